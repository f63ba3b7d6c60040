/*
 * Turns a file: URI for this machine into the plain path that it names. The scheme and host are
 * checked first, then the rest is percent-decoded in one pass; whatever does not fit gives no
 * path.
 */
#include "launch/document_arguments.h"

#include "base/strings.h"

namespace launch {
namespace {

// Whether the text starts with `prefix` (lower case), letters compared without their case, as
// URI schemes and host names are.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> localFilePath(std::string_view argument) {
  if (!startsWithIgnoringCase(argument, "file:")) return std::nullopt;
  std::string_view rest = argument.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    // startsWithIgnoringCase compares only the front, so the length of 9 keeps out a host such as
    // localhost2.
    if (!host.empty() && (host.size() != 9 || !startsWithIgnoringCase(host, "localhost"))) {
      return std::nullopt;
    }
    rest.remove_prefix(slash);
  }
  // Checked before decoding, so an escaped %3F is kept as a "?" in the name. The length of 3
  // brings the null character into the set.
  if (!rest.starts_with("/") ||
      rest.find_first_of(std::string_view("?#\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    int high = i + 2 < rest.size() ? base::hexDigitValue(rest[i + 1]) : -1;
    int low = high >= 0 ? base::hexDigitValue(rest[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
    // For %20 this is 2 * 16 + 0 = 32, a space.
    path += char(high * 16 + low);
    i += 2;
  }
  return path;
}

}  // namespace launch
