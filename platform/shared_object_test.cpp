#include "platform/shared_object.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace platform {
namespace {

// The reason the file does not qualify, or "(qualifies)".
std::string verdict(const std::string& path) {
  base::Result<void> checked = checkJliLibrary(path);
  return checked ? "(qualifies)" : checked.failure().reason;
}

class SharedObjectTest : public testing::Test {
 protected:
  // A copy of this test program with its ELF header's type and machine set as given.
  // The program is large (a sanitizer build's is over 100 MB), so the copy is made whole by the
  // file system and only its header is rewritten.
  std::string patchedCopy(std::uint16_t type, std::uint16_t machine, unsigned char elfClass = 0) {
    std::string path = root_ + "/copy-" + std::to_string(type) + "-" + std::to_string(machine) +
                       "-" + std::to_string(elfClass);
    std::filesystem::copy_file("/proc/self/exe", path);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    Elf64_Ehdr header{};
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    header.e_type = type;
    header.e_machine = machine;
    if (elfClass != 0) header.e_ident[EI_CLASS] = elfClass;
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(&header), sizeof header);
    return path;
  }
  // A shared object made here: the ELF header, then each section's data, then the section
  // headers (a null one first).
  struct Section {
    Elf64_Shdr header;
    std::string data;
  };
  std::string built(const std::string& name, std::vector<Section> sections, int sectionCount = -1) {
    std::string bytes(sizeof(Elf64_Ehdr), '\0');
    auto* header = reinterpret_cast<Elf64_Ehdr*>(bytes.data());
    std::memcpy(header->e_ident, ELFMAG, SELFMAG);
    header->e_ident[EI_CLASS] = ELFCLASS64;
    header->e_ident[EI_DATA] = ELFDATA2LSB;
    header->e_ident[EI_VERSION] = EV_CURRENT;
    header->e_type = ET_DYN;
    header->e_machine = machineName() == "x86-64" ? EM_X86_64 : EM_AARCH64;
    header->e_version = EV_CURRENT;
    header->e_ehsize = sizeof(Elf64_Ehdr);
    header->e_shentsize = sizeof(Elf64_Shdr);
    sections.insert(sections.begin(), Section{});
    for (Section& section : sections) {
      if (section.data.empty()) continue;
      while (bytes.size() % 8 != 0) bytes += '\0';
      section.header.sh_offset = bytes.size();
      section.header.sh_size = section.data.size();
      bytes += section.data;
    }
    while (bytes.size() % 8 != 0) bytes += '\0';
    header = reinterpret_cast<Elf64_Ehdr*>(bytes.data());
    header->e_shoff = bytes.size();
    header->e_shnum = std::uint16_t(sectionCount >= 0 ? sectionCount : int(sections.size()));
    for (const Section& section : sections) {
      bytes.append(reinterpret_cast<const char*>(&section.header), sizeof section.header);
    }
    std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static Section strings(std::string text) {
    Section section{};
    section.header.sh_type = SHT_STRTAB;
    section.data = std::move(text);
    return section;
  }
  // A dynamic symbol table whose second symbol (after the null one) is a function named by the
  // string at `nameAt` of section `link`, defined in section `definedIn`.
  static Section symbols(std::uint32_t link, std::uint32_t nameAt, std::uint16_t definedIn = 1) {
    Elf64_Sym symbol[2] = {};
    symbol[1].st_name = nameAt;
    symbol[1].st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
    symbol[1].st_shndx = definedIn;
    Section section{};
    section.header.sh_type = SHT_DYNSYM;
    section.header.sh_link = link;
    section.header.sh_entsize = sizeof(Elf64_Sym);
    section.data.assign(reinterpret_cast<const char*>(symbol), sizeof symbol);
    return section;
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
    EXPECT_EQ(verdict(path), reason) << path;
  }
}

TEST_F(SharedObjectTest, ReadsTheFirstDynamicSymbolTableWithinItsBounds) {
  std::string thirtyTwoBit = patchedCopy(ET_DYN, EM_X86_64, ELFCLASS32);
  const std::string named = std::string("\0JLI_Launch\0", 12);
  const std::pair<std::string, std::string> cases[] = {
      {built("defines", {strings(named), symbols(1, 1)}), "(qualifies)"},
      // The name runs to the table's end without its terminating NUL.
      {built("unterminated", {strings(named.substr(0, 11)), symbols(1, 1)}),
       "has no dynamic symbol JLI_Launch"},
      {built("prefix", {strings(std::string("\0JLI_Launcher\0", 14)), symbols(1, 1)}),
       "has no dynamic symbol JLI_Launch"},
      {built("undefined", {strings(named), symbols(1, 1, SHN_UNDEF)}),
       "has no dynamic symbol JLI_Launch"},
      {built("name-past-the-table", {strings(named), symbols(1, 4000)}),
       "has no dynamic symbol JLI_Launch"},
      // Only the first table counts, as for the loader.
      {built("second-table", {strings(named), symbols(1, 20), symbols(1, 1)}),
       "has no dynamic symbol JLI_Launch"},
      {built("strings-of-the-null-section", {strings(named), symbols(0, 1)}),
       "has no dynamic symbol JLI_Launch"},
      // libelf would make a record for each claimed section header before any is read.
      {built("many-sections", {strings(named), symbols(1, 1)}, 4097),
       "has more than 4096 section headers"},
      {built("extended-count", {strings(named), symbols(1, 1)}, 0),
       "has more than 4096 section headers"},
      {thirtyTwoBit,
       "is built for another machine (a 32-bit, little-endian ELF file, this one is " +
           machineName() + ")"},
  };
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(verdict(path), reason) << path;
  }
}

// Another process may cut the file short while it is looked into (a runtime being replaced):
// what was read stays readable, and the look ends with a verdict or a reason, never SIGBUS.
TEST_F(SharedObjectTest, ALibraryCutShortWhileItIsReadGivesAReason) {
  // The tables lie past a large first section, so that a cut leaves their pages beyond the end.
  Section filler{};
  filler.header.sh_type = SHT_PROGBITS;
  filler.data.assign(std::size_t{4} << 20, 'x');
  std::string path =
      built("cut", {filler, strings(std::string("\0JLI_Launch\0", 12)), symbols(2, 1)});
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Cut to its header, then made whole again: the zeros of the grown file, and its last pages.
  const std::size_t tail = bytes.size() - 8192;
  pid_t child = ::fork();
  if (child == 0) {
    std::atomic<bool> stop = false;
    std::thread cutter([&] {
      int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      while (!stop) {
        if (::ftruncate(fd, 64) != 0 || ::ftruncate(fd, off_t(bytes.size())) != 0 ||
            ::pwrite(fd, bytes.data() + tail, bytes.size() - tail, off_t(tail)) !=
                ssize_t(bytes.size() - tail)) {
          ::_exit(2);
        }
      }
      ::close(fd);
    });
    for (int i = 0; i < 2000; ++i) checkJliLibrary(path);
    stop = true;
    cutter.join();
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "status " + std::to_string(status));
}

}  // namespace
}  // namespace platform
