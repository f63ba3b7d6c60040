#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shared_object.h"

namespace appbundle::packaging {

/// The dependency that dpkg-shlibdeps writes for an ELF file with these imports, from the Debian
/// symbols files of the packages that hold its libraries (each needed soname with the text of its
/// package's symbols file, in the file's order): the template of the soname's section with
/// "#MINVER#" as "(>= V)", V the highest minimal version of the symbols the file uses ("libc6 (>=
/// 2.36)"). Absent where the answer would need more of dpkg-shlibdeps than that: a section that
/// is missing or uses tags, patterns or includes, a symbol found in none, a symbol of an
/// alternative dependency, a version that is not plain digits and dots, or libraries of more than
/// one dependency template.
std::optional<std::string> symbolsDependency(
    const std::vector<std::pair<std::string, std::string>>& neededSymbolsFiles,
    const std::vector<platform::ElfImports::Symbol>& undefined);

}  // namespace appbundle::packaging
