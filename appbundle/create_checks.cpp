/*
 * Checks a bundle's name, identifier, application jar and icon, each on its own and without shared
 * state. A bad value ends in fail, which throws, so a check that returns has accepted its value.
 * Only checkIcon looks at the file system, and only it hands something back: the suffix it settled
 * on.
 */
#include "appbundle/create_checks.h"

#include <string_view>

#include "appbundle/icon.h"
#include "base/exception.h"
#include "base/strings.h"
#include "platform/file_system.h"

namespace appbundle {
namespace {

[[noreturn]] void fail(const std::string& reason) {
  throw base::Exception(base::FailureKind::Create, reason);
}

// The text as it can be shown: each byte that starts no valid UTF-8 sequence as \xHH.
std::string shown(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    if (base::decodeUtf8(text, at, length)) {
      out.append(text, at, length);
      at += length;
    } else {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      // A bad byte is consumed alone, so decoding starts afresh at the next one: the bytes 61 FF
      // 62 come out as a\xFFb.
      unsigned char byte = static_cast<unsigned char>(text[at++]);
      out += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xf];
    }
  }
  return out;
}

bool isUtf8(const std::string& text) {
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    if (!base::decodeUtf8(text, at, length)) return false;
  }
  return true;
}

}  // namespace

void checkName(const std::string& name) {
  if (name.empty()) fail("--name: the name is empty");
  // The launcher, the desktop and the property list take the name as UTF-8 text.
  if (!isUtf8(name)) fail("--name '" + shown(name) + "': the name is not UTF-8 text");
  // The explicit length 3 keeps the NUL in the set; read as a plain C string, the literal would
  // end before it.
  if (name.find_first_of(std::string("/:\0", 3)) != std::string::npos) {
    fail("--name '" + name + "': a name cannot hold \"/\", \":\" or NUL");
  }
  if (name == "." || name == "..") fail("--name '" + name + "': not a name");
}

void checkIdentifier(const std::optional<std::string>& identifier) {
  if (!identifier) return;
  // An absent identifier has already passed, but an empty one must start out invalid, since the
  // loop would find no fault in it.
  bool valid = !identifier->empty();
  for (char c : *identifier) {
    valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.');
  }
  if (!valid) {
    fail("--identifier '" + *identifier + "': only letters, digits, \"-\" and \".\" are allowed");
  }
}

void checkApplicationJar(const std::optional<std::string>& jar) {
  if (!jar) return;
  if (jar->empty() || *jar == "." || *jar == ".." ||
      jar->find_first_of(std::string("/\0", 2)) != std::string::npos) {
    // This value has had no UTF-8 check, hence the escaping in the message.
    fail("--application-jar '" + shown(*jar) +
         "': not the file name of a jar in Contents/Java (a name such as app.jar, without \"/\")");
  }
}

std::string checkIcon(const std::string& icon) {
  std::string suffix = base::hasSuffix(icon, ".icns")  ? "icns"
                       : base::hasSuffix(icon, ".png") ? "png"
                       : base::hasSuffix(icon, ".svg") ? "svg"
                                                       : "";
  if (suffix.empty()) fail("--icon " + icon + ": an .icns, .png or .svg file is needed");
  platform::FileStatus kind = platform::fileStatus(icon);
  if (!kind.exists() || kind.isFolder()) fail("--icon " + icon + ": no such file");
  // The icon's own limit, as wherever an icon is read (the settings files' is not the icon's).
  base::Result<std::string> bytes = platform::readFile(icon, kMaxIconFileBytes);
  if (!bytes) fail("--icon " + icon + ": cannot be read (" + bytes.failure().reason + ")");
  std::string_view magic = suffix == "png" ? std::string_view("\x89PNG\r\n\x1a\n", 8) : "icns";
  // PNG and ICNS files open with a fixed signature, but an SVG is text whose root element may
  // follow an XML declaration or comments, so its tag is looked for anywhere.
  bool matches = suffix == "svg" ? bytes->find("<svg") != std::string::npos
                                 : std::string_view(*bytes).starts_with(magic);
  if (!matches) {
    fail("--icon " + icon + ": not an ." + suffix + " file");
  }
  return suffix;
}

}  // namespace appbundle
