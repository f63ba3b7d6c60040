// What the packages say about the application: names, versions, dependencies on Java, the
// description and the AppStream metainfo; and the names the packages' file lists can hold.
#include <elf.h>

#include <string>
#include <string_view>

#include "appbundle/mime_package.h"
#include "appbundle/package.h"
#include "appbundle/package_plan.h"
#include "base/strings.h"
#include "platform/exception.h"

namespace appbundle {
namespace {

// The columns of an extended description's line, after its leading blank.
constexpr std::size_t kDescriptionWidth = 79;

bool isLowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAlnum(char c) {
  return isLowerAlnum(c) || (c >= 'A' && c <= 'Z');
}

std::optional<std::string> whyNotVersionText(std::string_view what, std::string_view text,
                                             std::string_view extra) {
  if (text.empty()) return std::string(what) + " is empty";
  if (text[0] < '0' || text[0] > '9') {
    return std::string(what) + " '" + std::string(text) +
           "' does not start with a digit, so the distributions cannot order it";
  }
  for (char c : text) {
    if (!isAlnum(c) && c != '.' && c != '+' && c != '~' && extra.find(c) == std::string::npos) {
      return std::string(what) + " '" + std::string(text) +
             "' holds a character that the distributions cannot order (only letters, digits, "
             "'.', '+' and '~' may stand in it)";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> packageNameFrom(std::string_view identifier) {
  std::string name;
  bool pendingDash = false;
  for (char c : identifier) {
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (isLowerAlnum(lower) || lower == '.' || lower == '+' || lower == '-') {
      if (pendingDash && !name.empty()) name += '-';
      pendingDash = false;
      name += lower;
    } else {
      pendingDash = true;
    }
  }
  while (!name.empty() && !isLowerAlnum(name.front())) name.erase(name.begin());
  while (!name.empty() && !isLowerAlnum(name.back())) name.pop_back();
  if (name.size() < 2) return std::nullopt;
  return name;
}

std::optional<std::string> whyNotPackageName(std::string_view name) {
  std::string quoted = "the package name '" + std::string(name) + "'";
  if (name.size() < 2) return quoted + " is shorter than two characters";
  if (!isLowerAlnum(name[0])) return quoted + " does not start with a lower-case letter or digit";
  for (char c : name) {
    if (!isLowerAlnum(c) && c != '.' && c != '+' && c != '-') {
      return quoted + " may hold only lower-case letters, digits, '.', '+' and '-'";
    }
  }
  return std::nullopt;
}

std::optional<std::string> whyNotPackageVersion(std::string_view version) {
  return whyNotVersionText("The version (CFBundleShortVersionString)", version, "");
}

std::optional<std::string> whyNotPackageRelease(std::string_view release) {
  return whyNotVersionText("--release", release, "");
}

std::string packageMaintainer(const std::optional<std::string>& option,
                              std::optional<std::string> (*variable)(const std::string& name)) {
  auto nonEmpty = [&](const char* name) -> std::optional<std::string> {
    std::optional<std::string> value = variable(name);
    if (value) *value = base::trimmingWhitespaceAndNewlines(*value);
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  std::string maintainer;
  std::string source;
  if (option) {
    maintainer = *option;
    source = "--maintainer";
  } else {
    std::optional<std::string> email = nonEmpty("DEBEMAIL");
    if (!email) email = nonEmpty("EMAIL");
    std::optional<std::string> name = nonEmpty("DEBFULLNAME");
    if (!name) name = nonEmpty("NAME");
    if (email && email->find('<') != std::string::npos && email->back() == '>') {
      std::size_t open = email->find('<');
      if (!name) name = base::trimmingWhitespaceAndNewlines(email->substr(0, open));
      *email = email->substr(open + 1, email->size() - open - 2);
    }
    if (!email || !name || name->empty()) {
      packaging::fail(
          "the package needs a maintainer: give --maintainer \"Name <address>\" (or set "
          "DEBFULLNAME and DEBEMAIL)");
    }
    maintainer = *name + " <" + *email + ">";
    source = "DEBFULLNAME and DEBEMAIL";
  }
  // "Name <local@domain>": one line, no comma (which would make it a list), one address.
  std::size_t open = maintainer.find('<');
  std::size_t at = maintainer.find('@');
  bool valid = open != std::string::npos && open > 0 && maintainer[open - 1] == ' ' &&
               maintainer.back() == '>' && at != std::string::npos && at > open + 1 &&
               at + 2 < maintainer.size() &&
               maintainer.find_first_of("<>", open + 1) == maintainer.size() - 1 &&
               maintainer.find(',') == std::string::npos &&
               !base::trimmingWhitespaceAndNewlines(maintainer.substr(0, open)).empty() &&
               base::isValidUtf8(maintainer);
  for (unsigned char c : maintainer) valid = valid && c >= 0x20 && c != 0x7f;
  for (std::size_t i = open + 1; valid && i + 1 < maintainer.size(); ++i) {
    valid = maintainer[i] != ' ';
  }
  if (!valid) {
    packaging::fail(
        source + ": the maintainer '" + maintainer +
        "' is not of the form \"Name <address>\"; give --maintainer \"Name <address>\"");
  }
  return maintainer;
}

std::string debianJavaDependency(const JavaNeed& need) {
  std::string headless = need.desktop ? "" : "-headless";
  std::string major = std::to_string(need.major);
  // default-jre's versions are 2:1.<feature>-<revision>.
  return "default-jre" + headless + " (>= 2:1." + major + ") | java" + major + "-runtime" +
         headless;
}

std::string rpmJavaRequirement(const JavaNeed& need) {
  std::string version =
      need.major <= 8 ? "1." + std::to_string(need.major) : std::to_string(need.major);
  return std::string(need.desktop ? "jre" : "jre-headless") + " >= " + version;
}

std::optional<PackageArchitecture> architectureOfMachine(int elfMachine) {
  switch (elfMachine) {
    case EM_X86_64:
      return PackageArchitecture{"amd64", "x86_64", true};
    case EM_AARCH64:
      return PackageArchitecture{"arm64", "aarch64", true};
    case EM_386:
      return PackageArchitecture{"i386", "i686", false};
    case EM_RISCV:
      return PackageArchitecture{"riscv64", "riscv64", true};
    case EM_PPC64:
      return PackageArchitecture{"ppc64el", "ppc64le", true};
    case EM_S390:
      return PackageArchitecture{"s390x", "s390x", true};
    default:
      return std::nullopt;
  }
}

std::string wrapText(std::string_view text, std::string_view indent) {
  std::string wrapped;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = base::trimmingWhitespaceAndNewlines(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) wrapped += std::string(indent) + (indent.empty() ? "\n" : ".\n");
    // Lines of at most 80 columns with the indent, broken at blanks.
    while (!line.empty()) {
      std::size_t cut = line.size();
      if (cut > kDescriptionWidth) {
        cut = line.rfind(' ', kDescriptionWidth);
        if (cut == std::string::npos || cut == 0) cut = line.find(' ');
        if (cut == std::string::npos) cut = line.size();
      }
      wrapped += std::string(indent) + line.substr(0, cut) + "\n";
      line = base::trimmingWhitespaceAndNewlines(std::string_view(line).substr(cut));
    }
  }
  return wrapped;
}

std::string debianDescription(std::string_view synopsis, std::string_view extended) {
  std::string text(synopsis);
  std::string body = wrapText(extended, " ");
  if (!body.empty()) body.pop_back();
  return body.empty() ? text : text + "\n" + body;
}

std::string escapeRecipeText(std::string_view text) {
  return base::replacingOccurrences(text, "%", "%%");
}

std::string formatMetainfo(const Metainfo& metainfo) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<component type=\"desktop-application\">\n";
  text += "  <id>" + xmlEscaped(metainfo.id) + "</id>\n";
  text += "  <metadata_license>FSFAP</metadata_license>\n";
  text += "  <project_license>" + xmlEscaped(metainfo.license) + "</project_license>\n";
  text += "  <name>" + xmlEscaped(metainfo.name) + "</name>\n";
  text += "  <summary>" + xmlEscaped(metainfo.summary) + "</summary>\n";
  text += "  <description>\n";
  std::size_t start = 0;
  const std::string& description = metainfo.description;
  while (start < description.size()) {
    std::size_t end = description.find("\n\n", start);
    if (end == std::string::npos) end = description.size();
    std::string paragraph = base::trimmingWhitespaceAndNewlines(
        base::replacingOccurrences(description.substr(start, end - start), "\n", " "));
    if (!paragraph.empty()) text += "    <p>" + xmlEscaped(paragraph) + "</p>\n";
    start = end + 2;
  }
  text += "  </description>\n";
  text +=
      "  <launchable type=\"desktop-id\">" + xmlEscaped(metainfo.id) + ".desktop</launchable>\n";
  if (!metainfo.categories.empty()) {
    text += "  <categories>\n";
    for (const std::string& category : metainfo.categories) {
      text += "    <category>" + xmlEscaped(category) + "</category>\n";
    }
    text += "  </categories>\n";
  }
  if (!metainfo.mimeTypes.empty()) {
    text += "  <provides>\n";
    for (const std::string& type : metainfo.mimeTypes) {
      text += "    <mediatype>" + xmlEscaped(type) + "</mediatype>\n";
    }
    text += "  </provides>\n";
  }
  text += "  <releases>\n    <release version=\"" + xmlEscaped(metainfo.version) + "\" date=\"" +
          metainfo.releaseDate + "\"/>\n  </releases>\n";
  text += "</component>\n";
  return text;
}

namespace packaging {

bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// A name that the packages' file lists take as it is: RPM's %files expands glob patterns and
// quotes with '"'.
bool isPackagedFileName(std::string_view name) {
  return isPlainName(name) && name.find_first_of("\"\\*?[]{}") == std::string_view::npos;
}

// "com.example.App": two or more parts, none empty, as AppStream wants a component id.
bool isReverseDomainName(std::string_view id) {
  return id.find('.') != std::string_view::npos && id.front() != '.' && id.back() != '.' &&
         id.find("..") == std::string_view::npos;
}

// An absolute folder of plain characters, no "." or ".." step, not the root.
bool isSafeInstallDir(std::string_view dir) {
  if (dir.size() < 2 || dir[0] != '/' || dir.back() == '/') return false;
  for (char c : dir) {
    if (!isAlnum(c) && std::string_view("/._+-").find(c) == std::string_view::npos) return false;
  }
  return dir.find("//") == std::string_view::npos && dir.find("/./") == std::string_view::npos &&
         dir.find("/../") == std::string_view::npos && !base::hasSuffix(dir, "/.") &&
         !base::hasSuffix(dir, "/..");
}

}  // namespace packaging
}  // namespace appbundle
