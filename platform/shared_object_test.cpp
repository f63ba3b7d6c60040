#include "platform/shared_object.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/test_support.h"

namespace platform {
namespace {

class SharedObjectTest : public testing::Test {
 protected:
  // A copy of this test program with its ELF header's type and machine set as given.
  std::string patchedCopy(std::uint16_t type, std::uint16_t machine) {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* header = reinterpret_cast<Elf64_Ehdr*>(bytes.data());
    header->e_type = type;
    header->e_machine = machine;
    std::string path = root_ + "/copy-" + std::to_string(type) + "-" + std::to_string(machine);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  test_support::TempFolder folder_{"launcher-elf"};
  const std::string root_ = folder_.path();
};

TEST_F(SharedObjectTest, SaysWhyAFileIsNoLauncherLibrary) {
  std::ofstream(root_ + "/text") << "#!/bin/sh\n";
  ::mkfifo((root_ + "/pipe").c_str(), 0600);
  const std::pair<std::string, std::string> cases[] = {
      {root_ + "/missing", "cannot be read: No such file or directory"},
      {root_ + "/text", "is not an ELF file"},
      {root_ + "/pipe", "is not a regular file"},
      {root_, "is not a regular file"},
      {patchedCopy(ET_EXEC, EM_X86_64), "is not an ELF shared object"},
      {patchedCopy(ET_DYN, EM_ARM),
       "is built for another machine (ELF machine 40, this one is " + machineName() + ")"},
      // This program is a shared object for this machine, but defines no JLI_Launch.
      {patchedCopy(ET_DYN, machineName() == "x86-64" ? EM_X86_64 : EM_AARCH64),
       "has no dynamic symbol JLI_Launch"},
  };
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(whyNotJliLibrary(path).value_or("(qualifies)"), reason) << path;
  }
}

}  // namespace
}  // namespace platform
