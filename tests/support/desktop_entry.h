#pragma once

#include <string>
#include <vector>

namespace blackbox {

/// The value of `key` in a desktop entry's text, or "" when it has none.
std::string entryValue(const std::string& entry, const std::string& key);

/// The Exec value as a desktop starts it: the string escapes undone, split into arguments by the
/// quoting rules, `%%` as `%`, and the field codes expanded: %F and %f by the paths, %U and %u
/// by the URIs (%f and %u by their first only).
std::vector<std::string> execArguments(const std::string& value,
                                       const std::vector<std::string>& paths,
                                       const std::vector<std::string>& uris);

/// A local file's URI as a desktop makes it: "file://" and the path with every byte but
/// letters, digits, "/", "-", ".", "_" and "~" percent-encoded.
std::string fileUri(const std::string& path);

}  // namespace blackbox
