// Text of the bundle's in rpmbuild's build recipe, written so that no expansion can run it.
#include "appbundle/package_recipe.h"

#include "base/strings.h"

namespace appbundle {
namespace {

// The columns of a description's line.
constexpr std::size_t kWidth = 79;

bool beginsWithPercent(std::string_view line) {
  std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '%';
}

}  // namespace

std::optional<std::string> recipeDescription(std::string_view text) {
  std::string body;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = base::trimmingWhitespaceAndNewlines(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) body += "\n";
    if (beginsWithPercent(line)) return std::nullopt;
    while (!line.empty()) {
      // The last blank within the width that a word without '%' follows, else the first one.
      std::size_t cut = line.size();
      if (line.size() > kWidth) {
        std::size_t within = std::string::npos;
        std::size_t past = std::string::npos;
        for (std::size_t at = line.find(' '); at != std::string::npos;
             at = line.find(' ', at + 1)) {
          if (beginsWithPercent(std::string_view(line).substr(at))) continue;
          if (at > kWidth) {
            past = at;
            break;
          }
          within = at;
        }
        if (within != std::string::npos) {
          cut = within;
        } else if (past != std::string::npos) {
          cut = past;
        }
      }
      body += base::replacingOccurrences(line.substr(0, cut), "%", "%%") + "\n";
      line = base::trimmingWhitespaceAndNewlines(std::string_view(line).substr(cut));
    }
  }
  return body;
}

std::optional<std::string> recipeRegexLiteral(std::string_view text) {
  std::string regex;
  for (char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '/';
    if (c == '.' || c == '+') {
      // "\\" in a macro body stands for one backslash.
      regex += "\\\\";
    } else if (!plain) {
      return std::nullopt;
    }
    regex += c;
  }
  return regex;
}

}  // namespace appbundle
