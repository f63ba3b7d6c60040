#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

/// Whether the file could be a Java runtime's launcher library here, judged from its ELF headers
/// alone: an ELF shared object for this machine's architecture and word size whose dynamic
/// symbol table defines the function JLI_Launch. The file is read, never loaded, so none of its
/// code runs. The failure gives the reason when it does not qualify.
base::Result<void> checkJliLibrary(const std::string& path);

/// The ELF machine (EM_X86_64, ...) that the file is built for; absent when it is no ELF file
/// that can be read.
std::optional<int> elfMachine(const std::string& path);

/// What an ELF file asks of the shared libraries it is linked with: the sonames it names, in the
/// order the loader loads them, and the dynamic symbols it leaves undefined, each with the version
/// it asks for ("GLIBC_2.34"; empty when none) and whether it is weak.
struct ElfImports {
  struct Symbol {
    std::string name;
    std::string version;
    bool weak = false;
  };
  std::vector<std::string> needed;
  std::vector<Symbol> undefined;
};

/// The imports of the ELF file at `path`, read, never loaded; absent when it is no ELF file of
/// this machine's word size that can be read whole.
std::optional<ElfImports> elfImports(const std::string& path);

/// Whether the file starts as an ELF file does.
bool isElfFile(const std::string& path);

/// This machine's architecture as the ELF headers name it ("x86-64", "AArch64").
std::string machineName();

}  // namespace platform
