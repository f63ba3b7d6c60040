// The check that `inspect` makes of a runtime library instead of loading it: the fuzzer's bytes
// as the library file, raw or patched into a small shared object that defines JLI_Launch. Every
// answer is one of the known reasons; a file qualifies only when its header says it is a shared
// object for this machine and it holds the name; the check ends in bounded time and memory
// whatever the section headers claim.

#include <elf.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/support.h"
#include "platform/shared_object.h"

namespace {

#if defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#else
constexpr std::uint16_t kMachine = EM_X86_64;
#endif

template <class T>
void put(std::string& bytes, std::size_t at, T value) {
  if (bytes.size() < at + sizeof value) bytes.resize(at + sizeof value, '\0');
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A shared object of three sections: the null one, a string table and a dynamic symbol table
// whose one symbol is the function JLI_Launch.
std::string template64() {
  const std::string strings("\0JLI_Launch\0", 12);
  std::string bytes(sizeof(Elf64_Ehdr), '\0');
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = kMachine;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 3;
  std::size_t stringsAt = bytes.size();
  bytes += strings;
  while (bytes.size() % 8 != 0) bytes += '\0';
  Elf64_Sym symbols[2] = {};
  symbols[1].st_name = 1;
  symbols[1].st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
  symbols[1].st_shndx = 1;
  std::size_t symbolsAt = bytes.size();
  bytes.append(reinterpret_cast<const char*>(symbols), sizeof symbols);
  header.e_shoff = bytes.size();
  Elf64_Shdr sections[3] = {};
  sections[1].sh_type = SHT_STRTAB;
  sections[1].sh_offset = stringsAt;
  sections[1].sh_size = strings.size();
  sections[2].sh_type = SHT_DYNSYM;
  sections[2].sh_offset = symbolsAt;
  sections[2].sh_size = sizeof symbols;
  sections[2].sh_link = 1;
  sections[2].sh_entsize = sizeof(Elf64_Sym);
  bytes.append(reinterpret_cast<const char*>(sections), sizeof sections);
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

bool isKnownReason(const std::string& reason) {
  for (const char* known : {"is not an ELF file", "has no ELF header",
                            "is not an ELF shared object", "has no dynamic symbol JLI_Launch",
                            "is not a regular file", "has more than 4096 section headers"}) {
    if (reason == known) return true;
  }
  return reason.starts_with("is built for another machine (");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string bytes;
  if (input.ConsumeBool()) {
    bytes = input.ConsumeRemainingBytesAsString();
  } else {
    // Patches of the fuzzer's choosing over the template: a byte, a 16-, 32- or 64-bit field.
    bytes = template64();
    while (input.remaining_bytes() > 0) {
      std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() + 16);
      switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
          put(bytes, at, input.ConsumeIntegral<std::uint8_t>());
          break;
        case 1:
          put(bytes, at, input.ConsumeIntegral<std::uint16_t>());
          break;
        case 2:
          put(bytes, at, input.ConsumeIntegral<std::uint32_t>());
          break;
        case 3:
          put(bytes, at, input.ConsumeIntegral<std::uint64_t>());
          break;
        default:
          bytes.resize(std::min(bytes.size(), at));
          break;
      }
    }
  }
  static const std::string path = fuzz::scratchFolder() + "/libjli.so";
  fuzz::writeFile(path, bytes);
  base::Result<void> checked = platform::checkJliLibrary(path);
  if (checked) {
    Elf64_Ehdr header{};
    std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
    fuzz::expect(bytes.size() >= sizeof header &&
                     std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                     header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_type == ET_DYN &&
                     header.e_machine == kMachine,
                 "only a shared object of this machine qualifies", fuzz::printable(bytes));
    fuzz::expect(bytes.find(std::string("JLI_Launch\0", 11)) != std::string::npos,
                 "a qualifying file holds the name JLI_Launch", fuzz::printable(bytes));
  } else {
    const std::string& why = checked.failure().reason;
    fuzz::expect(isKnownReason(why), "the reason is one of the known ones", why);
  }
  if (bytes == template64()) {
    fuzz::expect(bool(checked), "the template qualifies",
                 checked ? std::string() : checked.failure().reason);
  }
  return 0;
}
