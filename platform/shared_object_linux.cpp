#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/shared_object.h"

namespace platform {
namespace {

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
constexpr const char* kMachineName = "x86-64";
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
constexpr const char* kMachineName = "AArch64";
#else
#error "no ELF machine known for this architecture"
#endif
constexpr int kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

struct FileCloser {
  void operator()(int* fd) const {
    ::close(*fd);
    delete fd;
  }
};
struct ElfCloser {
  void operator()(Elf* elf) const { elf_end(elf); }
};

bool definesFunction(Elf* elf, Elf_Scn* section, const GElf_Shdr& header, const char* name) {
  Elf_Data* data = elf_getdata(section, nullptr);
  if (data == nullptr || header.sh_entsize == 0) return false;
  std::size_t count = header.sh_size / header.sh_entsize;
  for (std::size_t i = 0; i < count; ++i) {
    GElf_Sym symbol;
    if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) continue;
    const char* symbolName = elf_strptr(elf, header.sh_link, symbol.st_name);
    if (symbolName != nullptr && std::strcmp(symbolName, name) == 0 &&
        symbol.st_shndx != SHN_UNDEF && GELF_ST_TYPE(symbol.st_info) == STT_FUNC) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string machineName() {
  return kMachineName;
}

std::optional<std::string> whyNotJliLibrary(const std::string& path) {
  // Non-blocking, so that a named pipe in the library's place cannot hold the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "cannot be read: " + std::string(std::strerror(errno));
  std::unique_ptr<int, FileCloser> file(new int(fd));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::string("is not a regular file");
  }
  elf_version(EV_CURRENT);
  std::unique_ptr<Elf, ElfCloser> elf(elf_begin(fd, ELF_C_READ, nullptr));
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) return std::string("is not an ELF file");

  GElf_Ehdr header;
  if (gelf_getehdr(elf.get(), &header) == nullptr) return std::string("has no ELF header");
  if (header.e_type != ET_DYN) return std::string("is not an ELF shared object");
  if (header.e_machine != kMachine || gelf_getclass(elf.get()) != kClass) {
    return "is built for another machine (ELF machine " + std::to_string(header.e_machine) +
           ", this one is " + kMachineName + ")";
  }
  for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section != nullptr;
       section = elf_nextscn(elf.get(), section)) {
    GElf_Shdr sectionHeader;
    if (gelf_getshdr(section, &sectionHeader) == nullptr) continue;
    if (sectionHeader.sh_type == SHT_DYNSYM &&
        definesFunction(elf.get(), section, sectionHeader, "JLI_Launch")) {
      return std::nullopt;
    }
  }
  return std::string("has no dynamic symbol JLI_Launch");
}

}  // namespace platform
