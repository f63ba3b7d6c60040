/*
 * Finds the text for a launch failure and puts the required Java version into it. A bundle's own
 * text comes first; the table of English texts stands behind it, both when the bundle has none for
 * the key and when the bundle's text cannot take the version. Looking up and filling in are
 * separate steps, so a text from failureMessage still holds its %d.
 */
#include "launch/failure_messages.h"

#include <string_view>

#include "formats/localized_strings.h"

namespace launch {
namespace {

struct BuiltInText {
  std::string_view key;
  std::string_view text;
};

constexpr BuiltInText kBuiltInTexts[] = {
    {"JRELoadError", "Unable to load a Java runtime for this application."},
    {"JRExLoadFullError", "This application needs Java %d or later, which could not be found."},
    {"JDKxLoadFullError",
     "This application needs a Java Development Kit of version %d or later, which could not be "
     "found."},
    {"MainClassNameRequired",
     "The application's Info.plist names no main class (JVMMainClassName)."},
    {"InfoPlistNotFound",
     "The application has no Info.plist: the launcher runs from the Contents/MacOS folder of an "
     "application bundle."},
    {"BundlePathContainsColon",
     "The application cannot start from a folder whose path contains a colon (:)."},
    {"JavaDirectoryNotFound",
     "The application's Contents/Java folder is missing or cannot be read."},
};

std::string builtInText(const std::string& key) {
  for (const BuiltInText& entry : kBuiltInTexts) {
    if (entry.key == key) return std::string(entry.text);
  }
  // An unknown key stands in for its own text.
  return key;
}

/// The text with its one %d replaced by `version` and every %% by %, or absent when the text's
/// conversions are anything else.
std::optional<std::string> substituteMajorVersion(std::string_view text, int version) {
  std::string out;
  int conversions = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    // Steps past the character after "%", so "%%d" comes out as a plain "%d" and counts as no
    // conversion.
    char conversion = text[++i];
    if (conversion == '%') {
      out += '%';
    } else if (conversion == 'd' && ++conversions == 1) {
      out += std::to_string(version);
    } else {
      return std::nullopt;
    }
  }
  // A text without %d is turned down too, or the version would go unsaid.
  if (conversions != 1) return std::nullopt;
  return out;
}

}  // namespace

std::string failureMessage(const std::string& bundlePath,
                           const std::optional<std::string>& developmentRegion,
                           const std::string& key) {
  return formats::localizedString(bundlePath, developmentRegion, key).value_or(builtInText(key));
}

std::string formatWithMajorVersion(const std::string& text, const std::string& key, int version) {
  if (std::optional<std::string> formatted = substituteMajorVersion(text, version)) {
    return *formatted;
  }
  std::string fallback = builtInText(key);
  // A built-in text with no %d, such as JRELoadError's, comes back as it stands.
  return substituteMajorVersion(fallback, version).value_or(fallback);
}

}  // namespace launch
