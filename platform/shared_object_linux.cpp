#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>

#include "platform/file_system.h"
#include "platform/shared_object.h"

namespace platform {
namespace {

// A text or file that is not what it has to be, and why.
base::Failure invalid(std::string reason) {
  return {base::FailureKind::Format, std::move(reason)};
}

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

// A launcher library has a few dozen sections and a few hundred dynamic symbols; libelf makes a
// record for every section header when it opens a file, and the symbols are compared one by one.
constexpr std::size_t kMostSections = 4096;
constexpr std::size_t kMostSymbols = std::size_t{1} << 20;
constexpr std::size_t kMostStringBytes = std::size_t{64} << 20;
using NativeHeader = std::conditional_t<kClass == ELFCLASS64, Elf64_Ehdr, Elf32_Ehdr>;

struct FileCloser {
  void operator()(int* fd) const {
    ::close(*fd);
    delete fd;
  }
};
struct ElfCloser {
  void operator()(Elf* elf) const { elf_end(elf); }
};

bool isLittleEndian() {
  const std::uint16_t probe = 1;
  return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

// What the file's first bytes tell before libelf opens it: an ELF file of this machine's word
// size and byte order, whose section headers are few. Absent when it is one, else why not.
base::Result<void> checkOpened(int fd) {
  NativeHeader header{};
  ssize_t got = ::pread(fd, &header, sizeof header, 0);
  if (got < EI_NIDENT || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return invalid(std::string("is not an ELF file"));
  }
  unsigned char order = isLittleEndian() ? ELFDATA2LSB : ELFDATA2MSB;
  if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != order) {
    std::string kind = header.e_ident[EI_CLASS] == ELFCLASS32   ? "a 32-bit"
                       : header.e_ident[EI_CLASS] == ELFCLASS64 ? "a 64-bit"
                                                                : "an unknown";
    std::string endian = header.e_ident[EI_DATA] == ELFDATA2LSB   ? "little-endian"
                         : header.e_ident[EI_DATA] == ELFDATA2MSB ? "big-endian"
                                                                  : "unknown byte order";
    return invalid("is built for another machine (" + kind + ", " + endian +
                   " ELF file, this one is " + kMachineName + ")");
  }
  if (got < static_cast<ssize_t>(sizeof header)) return invalid(std::string("has no ELF header"));
  // A count of 0 with section headers present means the count lies elsewhere, past 65,279.
  if (header.e_shnum > kMostSections || (header.e_shnum == 0 && header.e_shoff != 0)) {
    return invalid("has more than " + std::to_string(kMostSections) + " section headers");
  }
  return {};
}

// The data of the section at `index`, when it lies in the file and is at most `limit` bytes.
Elf_Data* sectionData(Elf* elf, std::size_t index, std::size_t limit) {
  Elf_Scn* section = elf_getscn(elf, index);
  GElf_Shdr header;
  if (section == nullptr || gelf_getshdr(section, &header) == nullptr ||
      header.sh_type == SHT_NOBITS || header.sh_size > limit) {
    return nullptr;
  }
  return elf_getdata(section, nullptr);
}

// The symbol table's names are compared in place: each within the string table's bounds.
bool definesFunction(Elf* elf, Elf_Scn* section, const GElf_Shdr& header, std::string_view name) {
  if (header.sh_size > kMostSymbols * sizeof(Elf64_Sym)) return false;
  Elf_Data* data = elf_getdata(section, nullptr);
  Elf_Data* strings = sectionData(elf, header.sh_link, kMostStringBytes);
  if (data == nullptr || strings == nullptr || strings->d_buf == nullptr) return false;
  std::string_view table(static_cast<const char*>(strings->d_buf), strings->d_size);
  GElf_Sym symbol;
  for (int i = 0; gelf_getsym(data, i, &symbol) != nullptr; ++i) {
    // The name, with its terminating NUL, lies within the string table.
    if (symbol.st_name >= table.size() || table.size() - symbol.st_name <= name.size() ||
        table.compare(symbol.st_name, name.size(), name) != 0 ||
        table[symbol.st_name + name.size()] != '\0') {
      continue;
    }
    if (symbol.st_shndx != SHN_UNDEF && GELF_ST_TYPE(symbol.st_info) == STT_FUNC) return true;
  }
  return false;
}

// The text at `offset` in the string table section `index`, when it lies within the table.
std::optional<std::string> tableString(Elf* elf, std::size_t index, std::size_t offset) {
  Elf_Data* strings = sectionData(elf, index, kMostStringBytes);
  if (strings == nullptr || strings->d_buf == nullptr || offset >= strings->d_size) {
    return std::nullopt;
  }
  std::string_view table(static_cast<const char*>(strings->d_buf), strings->d_size);
  std::size_t end = table.find('\0', offset);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(table.substr(offset, end - offset));
}

// The names of the versions that the file asks of other objects, by their index (SHT_GNU_verneed).
bool readNeededVersions(Elf* elf, Elf_Scn* section, const GElf_Shdr& header,
                        std::map<unsigned, std::string>& names) {
  Elf_Data* data = elf_getdata(section, nullptr);
  if (data == nullptr) return false;
  std::size_t offset = 0;
  for (std::size_t files = 0; files < kMostSections; ++files) {
    GElf_Verneed need;
    if (gelf_getverneed(data, static_cast<int>(offset), &need) == nullptr) return false;
    std::size_t auxOffset = offset + need.vn_aux;
    for (unsigned i = 0; i < need.vn_cnt; ++i) {
      GElf_Vernaux aux;
      if (gelf_getvernaux(data, static_cast<int>(auxOffset), &aux) == nullptr) return false;
      std::optional<std::string> name = tableString(elf, header.sh_link, aux.vna_name);
      if (!name) return false;
      names[aux.vna_other & 0x7fff] = *name;
      if (aux.vna_next == 0) break;
      auxOffset += aux.vna_next;
    }
    if (need.vn_next == 0) return true;
    offset += need.vn_next;
  }
  return false;
}

}  // namespace

std::optional<ElfImports> elfImports(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<int, FileCloser> file(new int(fd));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !checkOpened(fd)) return std::nullopt;
  elf_version(EV_CURRENT);
  std::unique_ptr<Elf, ElfCloser> elf(elf_begin(fd, ELF_C_READ, nullptr));
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) return std::nullopt;

  ElfImports imports;
  Elf_Data* symbols = nullptr;
  Elf_Data* versions = nullptr;
  std::size_t symbolNames = 0;
  std::map<unsigned, std::string> versionNames;
  for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section != nullptr;
       section = elf_nextscn(elf.get(), section)) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr) return std::nullopt;
    if (header.sh_type == SHT_DYNAMIC) {
      Elf_Data* data = elf_getdata(section, nullptr);
      if (data == nullptr) return std::nullopt;
      GElf_Dyn entry;
      for (int i = 0; gelf_getdyn(data, i, &entry) != nullptr && entry.d_tag != DT_NULL; ++i) {
        if (entry.d_tag != DT_NEEDED) continue;
        std::optional<std::string> name = tableString(elf.get(), header.sh_link, entry.d_un.d_val);
        if (!name) return std::nullopt;
        imports.needed.push_back(*name);
      }
    } else if (header.sh_type == SHT_DYNSYM && symbols == nullptr) {
      if (header.sh_size > kMostSymbols * sizeof(Elf64_Sym)) return std::nullopt;
      symbols = elf_getdata(section, nullptr);
      symbolNames = header.sh_link;
    } else if (header.sh_type == SHT_GNU_versym) {
      versions = elf_getdata(section, nullptr);
    } else if (header.sh_type == SHT_GNU_verneed) {
      if (!readNeededVersions(elf.get(), section, header, versionNames)) return std::nullopt;
    }
  }
  if (symbols == nullptr) return imports;
  GElf_Sym symbol;
  for (int i = 1; gelf_getsym(symbols, i, &symbol) != nullptr; ++i) {
    if (symbol.st_shndx != SHN_UNDEF || symbol.st_name == 0) continue;
    std::optional<std::string> name = tableString(elf.get(), symbolNames, symbol.st_name);
    if (!name) return std::nullopt;
    ElfImports::Symbol undefined{*name, "", GELF_ST_BIND(symbol.st_info) == STB_WEAK};
    GElf_Versym version = 0;
    if (versions != nullptr && gelf_getversym(versions, i, &version) != nullptr) {
      auto found = versionNames.find(version & 0x7fff);
      if (found != versionNames.end()) undefined.version = found->second;
    }
    imports.undefined.push_back(std::move(undefined));
  }
  return imports;
}

std::string machineName() {
  return kMachineName;
}

std::optional<int> elfMachine(const std::string& path) {
  if (elf_version(EV_CURRENT) == EV_NONE) return std::nullopt;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::optional<int> machine;
  if (Elf* elf = elf_begin(fileno(file), ELF_C_READ, nullptr)) {
    GElf_Ehdr header;
    if (elf_kind(elf) == ELF_K_ELF && gelf_getehdr(elf, &header) != nullptr) {
      machine = header.e_machine;
    }
    elf_end(elf);
  }
  std::fclose(file);
  return machine;
}

bool isElfFile(const std::string& path) {
  std::optional<std::string> head = readFilePrefix(path, 4);
  return head && *head ==
                     "\x7f"
                     "ELF";
}

base::Result<void> checkJliLibrary(const std::string& path) {
  // Non-blocking, so that a named pipe in the library's place cannot hold the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return invalid("cannot be read: " + std::string(std::strerror(errno)));
  std::unique_ptr<int, FileCloser> file(new int(fd));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return invalid(std::string("is not a regular file"));
  }
  if (base::Result<void> opened = checkOpened(fd); !opened) return opened;
  elf_version(EV_CURRENT);
  // Read, not mapped: a file cut short meanwhile (a runtime being replaced) then gives a short
  // read and a reason, where a mapping's pages past the new end would raise SIGBUS. libelf reads
  // only the headers and the tables asked for, each within the bounds above.
  std::unique_ptr<Elf, ElfCloser> elf(elf_begin(fd, ELF_C_READ, nullptr));
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) return invalid(std::string("is not an ELF file"));

  GElf_Ehdr header;
  if (gelf_getehdr(elf.get(), &header) == nullptr) return invalid(std::string("has no ELF header"));
  if (header.e_type != ET_DYN) return invalid(std::string("is not an ELF shared object"));
  if (header.e_machine != kMachine || gelf_getclass(elf.get()) != kClass) {
    return invalid("is built for another machine (ELF machine " + std::to_string(header.e_machine) +
                   ", this one is " + kMachineName + ")");
  }
  // The first dynamic symbol table is the one the loader reads.
  for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section != nullptr;
       section = elf_nextscn(elf.get(), section)) {
    GElf_Shdr sectionHeader;
    if (gelf_getshdr(section, &sectionHeader) == nullptr) continue;
    if (sectionHeader.sh_type != SHT_DYNSYM) continue;
    if (definesFunction(elf.get(), section, sectionHeader, "JLI_Launch")) return {};
    break;
  }
  return invalid(std::string("has no dynamic symbol JLI_Launch"));
}

}  // namespace platform
