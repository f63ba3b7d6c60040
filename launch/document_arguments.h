#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Opened documents as the application receives them: a desktop passes a local file as a
/// file:// URI (for %U); the application's main gets its path.
namespace launch {

/// The path a `file:` URI names when it is a local file: "file:///p", "file://localhost/p" or
/// "file:/p" (the scheme in any case), percent-decoded. Absent for any other text, another
/// host, a query or fragment, a malformed or NUL escape, or a path that is not absolute.
std::optional<std::string> localFilePath(std::string_view argument);

}  // namespace launch
