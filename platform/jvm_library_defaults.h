#pragma once

#include <optional>
#include <string>

namespace platform {

/// The folders a Java virtual machine library searches for native libraries when no
/// java.library.path is given: the default compiled into its read-only data (the text that
/// begins "/usr/java/packages/lib"), as a colon-separated list, with a Java 8 library's
/// processor folder filled in. The file is read with libelf, loaded at the first call, and
/// never run. Absent when the file is no ELF file of this machine, holds no such text, or
/// libelf cannot be loaded.
std::optional<std::string> compiledLibraryFolders(const std::string& jvmLibraryPath);

}  // namespace platform
