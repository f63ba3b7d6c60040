/*
 * Writes MIME type declarations as a shared-mime-info XML package, and checks type names and
 * derives icon names from them. mimePackageXml escapes each value it inserts but does not call
 * isValidMimeType, so checking the types is up to its callers.
 */
#include "appbundle/mime_package.h"

#include "base/strings.h"

namespace appbundle {
namespace {

// Letters, digits and the signs that RFC 6838 allows in type names.
bool isTokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isTokenCharacter(c)) return false;
  }
  return true;
}

}  // namespace

// Both kinds of quotes are replaced too, so the result fits attribute values as well as element
// text. Working one character at a time means the ampersand of a replacement is not escaped again.
std::string xmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool isValidMimeType(std::string_view type) {
  std::size_t slash = type.find('/');
  // The split is at the first slash and a token cannot hold one, so "a/b/c" is refused, as are
  // "/b" and "a/".
  return slash != std::string_view::npos && isToken(type.substr(0, slash)) &&
         isToken(type.substr(slash + 1));
}

std::string mimeTypeIconName(std::string_view type) {
  // "text/plain" gives "text-plain", the form that icon themes use.
  return base::replacingOccurrences(type, "/", "-");
}

std::string mimePackageXml(const std::vector<MimeTypeDeclaration>& types) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const MimeTypeDeclaration& type : types) {
    xml += "  <mime-type type=\"" + xmlEscaped(type.type) + "\">\n";
    xml += "    <comment>" + xmlEscaped(type.comment) + "</comment>\n";
    for (const std::string& parent : type.subClassOf) {
      xml += "    <sub-class-of type=\"" + xmlEscaped(parent) + "\"/>\n";
    }
    for (const std::string& glob : type.globs) {
      xml += "    <glob pattern=\"" + xmlEscaped(glob) + "\"/>\n";
    }
    xml += "  </mime-type>\n";
  }
  xml += "</mime-info>\n";
  return xml;
}

}  // namespace appbundle
