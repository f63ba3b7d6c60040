#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/jvm_library_defaults.h"
#include "platform/library_symbol.h"
#include "platform/runtime_library.h"

namespace platform {
namespace {

// The few entry points used, looked up in the installed libelf at the first call: the launcher
// is not linked against it, so that a machine without it still launches (with nothing appended).
struct ElfLibrary {
  decltype(&elf_version) version = nullptr;
  decltype(&elf_begin) begin = nullptr;
  decltype(&elf_kind) kind = nullptr;
  decltype(&elf_getshdrstrndx) sectionNames = nullptr;
  decltype(&elf_nextscn) nextSection = nullptr;
  decltype(&gelf_getshdr) sectionHeader = nullptr;
  decltype(&elf_strptr) string = nullptr;
  decltype(&elf_rawdata) rawData = nullptr;
  decltype(&elf_end) end = nullptr;

  bool loaded() const {
    return version && begin && kind && sectionNames && nextSection && sectionHeader && string &&
           rawData && end;
  }
};

const ElfLibrary& elfLibrary() {
  static const ElfLibrary library = [] {
    ElfLibrary found;
    void* handle = ::dlopen("libelf.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return found;
    lookUpSymbol(handle, "elf_version", found.version);
    lookUpSymbol(handle, "elf_begin", found.begin);
    lookUpSymbol(handle, "elf_kind", found.kind);
    lookUpSymbol(handle, "elf_getshdrstrndx", found.sectionNames);
    lookUpSymbol(handle, "elf_nextscn", found.nextSection);
    lookUpSymbol(handle, "gelf_getshdr", found.sectionHeader);
    lookUpSymbol(handle, "elf_strptr", found.string);
    lookUpSymbol(handle, "elf_rawdata", found.rawData);
    lookUpSymbol(handle, "elf_end", found.end);
    if (!found.loaded() || found.version(EV_CURRENT) == EV_NONE) return ElfLibrary{};
    return found;
  }();
  return library;
}

// A virtual machine library is some tens of MiB with a few dozen sections, its read-only data a
// few MiB: anything far larger is not one, and is not looked into.
constexpr off_t kMostFileBytes = off_t{1} << 30;
constexpr std::size_t kMostSections = 4096;
constexpr std::size_t kMostDataBytes = std::size_t{256} << 20;
constexpr std::size_t kMostFolderBytes = 4096;

constexpr std::string_view kFirstFolder = "/usr/java/packages/lib";

// The default within the read-only data: the text from the first folder's name to its NUL, when
// the name stands as a whole entry (the extension folders' text names it with "/ext" after it).
std::optional<std::string> defaultIn(std::string_view data) {
  for (std::size_t at = data.find(kFirstFolder); at != std::string_view::npos;
       at = data.find(kFirstFolder, at + 1)) {
    std::size_t end = data.find('\0', at);
    if (end == std::string_view::npos || end - at > kMostFolderBytes) continue;
    std::string_view text = data.substr(at, end - at);
    std::string_view after = text.substr(kFirstFolder.size());
    // Java 8 names the processor's folder below the first one with a format directive.
    std::string folders;
    if (after.starts_with("/%s")) {
      folders = std::string(kFirstFolder) + "/" + javaArchitecture();
      after.remove_prefix(3);
    } else {
      folders = std::string(kFirstFolder);
    }
    if (!after.empty() && after.front() != ':') continue;
    // Only plain folder names: no other directive, nothing unprintable.
    bool plain = true;
    for (char c : after) {
      if (c == '%' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
        plain = false;
    }
    if (!plain) continue;
    folders.append(after);
    return folders;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> compiledLibraryFolders(const std::string& jvmLibraryPath) {
  // Non-blocking, so that a named pipe in the library's place cannot hold the launch.
  int fd = ::open(jvmLibraryPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMostFileBytes) {
    return std::nullopt;
  }
  // The headers are checked before libelf is loaded: a file that is no ELF file of this word
  // size costs no library.
  unsigned char ident[EI_NIDENT] = {};
  if (::pread(fd, ident, sizeof ident, 0) != static_cast<ssize_t>(sizeof ident) ||
      std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) {
    return std::nullopt;
  }
  const ElfLibrary& lib = elfLibrary();
  if (!lib.loaded()) return std::nullopt;
  // Mapped, not read: only the pages of the read-only data are touched.
  Elf* elf = lib.begin(fd, ELF_C_READ_MMAP, nullptr);
  if (elf == nullptr) return std::nullopt;
  struct ElfCloser {
    const ElfLibrary& lib;
    Elf* elf;
    ~ElfCloser() { lib.end(elf); }
  } elfCloser{lib, elf};
  std::size_t names = 0;
  if (lib.kind(elf) != ELF_K_ELF || lib.sectionNames(elf, &names) != 0) return std::nullopt;
  std::size_t count = 0;
  for (Elf_Scn* section = lib.nextSection(elf, nullptr);
       section != nullptr && count < kMostSections;
       section = lib.nextSection(elf, section), ++count) {
    GElf_Shdr header;
    if (lib.sectionHeader(section, &header) == nullptr || header.sh_type != SHT_PROGBITS ||
        header.sh_size > kMostDataBytes) {
      continue;
    }
    const char* name = lib.string(elf, names, header.sh_name);
    if (name == nullptr || std::strcmp(name, ".rodata") != 0) continue;
    Elf_Data* data = lib.rawData(section, nullptr);
    if (data == nullptr || data->d_buf == nullptr) return std::nullopt;
    return defaultIn(std::string_view(static_cast<const char*>(data->d_buf), data->d_size));
  }
  return std::nullopt;
}

}  // namespace platform
