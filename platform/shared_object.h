#pragma once

#include <optional>
#include <string>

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

/// Whether the file starts as an ELF file does.
bool isElfFile(const std::string& path);

/// This machine's architecture as the ELF headers name it ("x86-64", "AArch64").
std::string machineName();

}  // namespace platform
