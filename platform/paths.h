#pragma once

#include <string>
#include <string_view>

/// Paths as the user writes them, "~" standing for the home folder.
namespace platform {

/// Expands a leading "~", removes "." and empty components and a trailing separator, and
/// resolves ".." textually.
std::string standardizingPath(std::string_view path);

/// Expands a leading "~" or "~/" to the home folder.
std::string expandingTilde(std::string_view path);

}  // namespace platform
