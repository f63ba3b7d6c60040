// What the packages say about the application: names, versions, dependencies on Java, the
// description and the AppStream metainfo; and the names the packages' file lists can hold.
#include <elf.h>

#include <string>
#include <string_view>

#include "appbundle/mime_package.h"
#include "appbundle/package.h"
#include "appbundle/package_plan.h"
#include "base/exception.h"
#include "base/strings.h"

namespace appbundle {
namespace {

// A text or file that is not what it has to be, and why.
base::Failure invalid(std::string reason) {
  return {base::FailureKind::Format, std::move(reason)};
}

// The columns of an extended description's line, after its leading blank.
constexpr std::size_t kDescriptionWidth = 79;

// Compares ASCII ranges directly, so the answer does not depend on the locale, and a byte of a
// UTF-8 sequence, negative where char is signed, is simply refused.
bool isLowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAlnum(char c) {
  return isLowerAlnum(c) || (c >= 'A' && c <= 'Z');
}

// The first rule that fails decides the message, in which `what` names the source of the text. A
// hyphen is refused because it parts the version from the release in both package formats:
// "1.2~rc1+5" passes, "1.2-rc1" fails, and "v1.2" fails on its first character.
base::Result<void> checkVersionText(std::string_view what, std::string_view text,
                                    std::string_view extra) {
  if (text.empty()) return invalid(std::string(what) + " is empty");
  if (text[0] < '0' || text[0] > '9') {
    return invalid(std::string(what) + " '" + std::string(text) +
                   "' does not start with a digit, so the distributions cannot order it");
  }
  for (char c : text) {
    if (!isAlnum(c) && c != '.' && c != '+' && c != '~' && extra.find(c) == std::string::npos) {
      return invalid(
          std::string(what) + " '" + std::string(text) +
          "' holds a character that the distributions cannot order (only letters, digits, "
          "'.', '+' and '~' may stand in it)");
    }
  }
  return {};
}

}  // namespace

// A run of other bytes becomes a single '-', and that is written only once a permitted character
// follows, so such a run leaves no dash at either end: "My  App!" gives "my-app".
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
  // The ends are trimmed before the length is tested: ".A-" shrinks to "a", which is below
  // Debian's minimum of two characters, and planPackage then asks for --package-name. A name
  // returned here also passes checkPackageName.
  if (name.size() < 2) return std::nullopt;
  return name;
}

// Tests the name but does not repair it, unlike packageNameFrom: "MyApp" fails here and does not
// become "myapp". The length is tested first, so name[0] exists.
base::Result<void> checkPackageName(std::string_view name) {
  std::string quoted = "the package name '" + std::string(name) + "'";
  if (name.size() < 2) return invalid(quoted + " is shorter than two characters");
  if (!isLowerAlnum(name[0]))
    return invalid(quoted + " does not start with a lower-case letter or digit");
  for (char c : name) {
    if (!isLowerAlnum(c) && c != '.' && c != '+' && c != '-') {
      return invalid(quoted + " may hold only lower-case letters, digits, '.', '+' and '-'");
    }
  }
  return {};
}

base::Result<void> checkPackageVersion(std::string_view version) {
  return checkVersionText("The version (CFBundleShortVersionString)", version, "");
}

// The release follows the version's rules, so a text joined as version-release has exactly one
// hyphen and can be split again without doubt.
base::Result<void> checkPackageRelease(std::string_view release) {
  return checkVersionText("--release", release, "");
}

// The option wins outright, and `variable`, for which planPackage passes the environment's reader,
// is called only without it. Either way the text goes through the same test of its form at the
// end, and packaging::fail throws, so a text that is returned has passed it.
std::string packageMaintainer(const std::optional<std::string>& option,
                              std::optional<std::string> (*variable)(const std::string& name)) {
  // A variable that is set but blank counts as unset, so that the next one in order is tried: a
  // DEBEMAIL of blanks falls back to EMAIL.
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
    // The address variable may hold the full form. For "N <a@b>" the '<' is at 2 and the size is
    // 7, so substr(3, 3) leaves "a@b". The name in front serves only when neither name variable
    // gave one, and it has to be taken before *email is overwritten.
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
  // The first '@' must lie behind the '<', so one in the name fails. In "N <a@b>" open is 2, at is
  // 4 and the size is 7: 4 > 3 shows a local part, and 6 < 7 a domain. "N <a@>" has size 6 and
  // fails the second test.
  std::size_t at = maintainer.find('@');
  bool valid = open != std::string::npos && open > 0 && maintainer[open - 1] == ' ' &&
               maintainer.back() == '>' && at != std::string::npos && at > open + 1 &&
               at + 2 < maintainer.size() &&
               maintainer.find_first_of("<>", open + 1) == maintainer.size() - 1 &&
               maintainer.find(',') == std::string::npos &&
               !base::trimmingWhitespaceAndNewlines(maintainer.substr(0, open)).empty() &&
               base::isValidUtf8(maintainer);
  // As unsigned values the bytes of a non-ASCII name are 0x80 or more and pass; as signed ones
  // they would be below 0x20, and the name would be refused.
  for (unsigned char c : maintainer) valid = valid && c >= 0x20 && c != 0x7f;
  // `valid` is tested first because open is npos when there is no '<', and open + 1 would then
  // wrap round to 0.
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

// Either Debian's default runtime from the needed version on, or a package that provides the
// runtime of just that version. Major 17 without the desktop gives "default-jre-headless (>=
// 2:1.17) | java17-runtime-headless".
std::string debianJavaDependency(const JavaNeed& need) {
  std::string headless = need.desktop ? "" : "-headless";
  std::string major = std::to_string(need.major);
  // default-jre's versions are 2:1.<feature>-<revision>.
  return "default-jre" + headless + " (>= 2:1." + major + ") | java" + major + "-runtime" +
         headless;
}

// Java up to 8 is counted as 1.x: with the desktop, 8 gives "jre >= 1.8" and 11 gives "jre >= 11".
std::string rpmJavaRequirement(const JavaNeed& need) {
  std::string version =
      need.major <= 8 ? "1." + std::to_string(need.major) : std::to_string(need.major);
  return std::string(need.desktop ? "jre" : "jre-headless") + " >= " + version;
}

// Debian and RPM name the same machine differently, so both names are kept together. outputNameOf
// puts the Debian one in the .deb's name and the RPM one in the names of the .rpm and the archive.
// For a machine that is not listed the result is empty, and planPackage stops there.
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

// Line breaks of the text are kept, and lines are not joined: "a\n\nb" with a blank as the indent
// gives the lines " a", " ." and " b". The dot stands for an empty line, which would end the
// paragraph of a Debian control file. A line break at the very end adds no line.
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
        // The blank is looked for at index 79 or before, so the piece has at most 79 bytes. A
        // longer word is not broken: the cut moves to the first blank behind it, or to the line's
        // end, and the line runs over. Cutting at blanks also keeps UTF-8 sequences whole.
        cut = line.rfind(' ', kDescriptionWidth);
        if (cut == std::string::npos || cut == 0) cut = line.find(' ');
        if (cut == std::string::npos) cut = line.size();
      }
      wrapped += std::string(indent) + line.substr(0, cut) + "\n";
      // The rest begins with the blank at the cut. Left there, it would join the indent to make
      // two leading blanks, which Debian takes as a line to be shown verbatim.
      line = base::trimmingWhitespaceAndNewlines(std::string_view(line).substr(cut));
    }
  }
  return wrapped;
}

std::string debianDescription(std::string_view synopsis, std::string_view extended) {
  std::string text(synopsis);
  std::string body = wrapText(extended, " ");
  // The last line break goes, so the result ends without one in both cases, with an extended
  // description and without.
  if (!body.empty()) body.pop_back();
  return body.empty() ? text : text + "\n" + body;
}

base::Result<void> checkWebAddress(std::string_view option, std::string_view url) {
  std::string quoted = std::string(option) + " '" + std::string(url) + "'";
  std::size_t host = base::hasPrefix(url, "https://") ? 8 : base::hasPrefix(url, "http://") ? 7 : 0;
  if (host == 0) return invalid(quoted + ": an http:// or https:// address is needed");
  if (host == url.size() || url[host] == '/')
    return invalid(quoted + ": the address names no host");
  for (char c : url) {
    // Printable ASCII, and none of the characters that a URL never holds unencoded.
    if (c <= ' ' || c > '~' || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
      return invalid(quoted + ": a URL holds no blank, control character or any of \"<>\\^`{|}");
    }
  }
  return {};
}

// 255 bytes is the usual limit of a file name on Linux. '/' is not among the permitted characters,
// so the name cannot lead into another folder, and a leading '-' would read as an option on a
// command line.
base::Result<void> checkCommandName(std::string_view name) {
  std::string quoted = "--command '" + std::string(name) + "'";
  if (name.empty() || name.size() > 255) return invalid(quoted + ": a command name is needed");
  if (name[0] == '.' || name[0] == '-') return invalid(quoted + ": starts with '.' or '-'");
  for (char c : name) {
    if (!isAlnum(c) && std::string_view("._+-").find(c) == std::string_view::npos) {
      return invalid(quoted +
                     ": a command's name holds only letters, digits, '.', '_', '+' and '-'");
    }
  }
  return {};
}

namespace {

// "name[:qualifier] [(relation version)]", as one normalized text; absent for another form.
std::optional<std::string> debianRelation(std::string_view text) {
  // "libfoo1:any(>=1.2)" comes out as "libfoo1:any (>= 1.2)". rpmRequirementOf finds its parts by
  // this spacing, so a change to it has to be made in both.
  std::string item = base::trimmingWhitespaceAndNewlines(text);
  std::size_t open = item.find('(');
  std::string name = base::trimmingWhitespaceAndNewlines(item.substr(0, open));
  std::size_t colon = name.find(':');
  std::string qualifier = colon == std::string::npos ? "" : name.substr(colon + 1);
  if (colon != std::string::npos) name.erase(colon);
  if (!checkPackageName(name)) return std::nullopt;
  for (char c : qualifier) {
    if (!isLowerAlnum(c) && c != '-') return std::nullopt;
  }
  // "libfoo1:" leaves an empty qualifier, which the loop above lets through; without this test the
  // colon would be dropped silently.
  if (colon != std::string::npos && qualifier.empty()) return std::nullopt;
  std::string relation = name + (qualifier.empty() ? "" : ":" + qualifier);
  if (open == std::string::npos) return relation;
  if (item.back() != ')') return std::nullopt;
  std::string inner = item.substr(open + 1, item.size() - open - 2);
  // Where the version starts. "()" and "(>=)" have none and end here; "(1.2)" gives 0, hence an
  // empty operator, which the list of relations below refuses.
  std::size_t opEnd = inner.find_first_not_of("<>= ");
  if (opEnd == std::string::npos) return std::nullopt;
  std::string op = base::replacingOccurrences(inner.substr(0, opEnd), " ", "");
  std::string version = base::trimmingWhitespaceAndNewlines(inner.substr(opEnd));
  if (op != "<<" && op != "<=" && op != "=" && op != ">=" && op != ">>") return std::nullopt;
  if (version.empty() || version[0] < '0' || version[0] > '9') return std::nullopt;
  // ':' and '-' are permitted here, though not in this package's own version, because a dependency
  // may name an epoch and a revision, as in "1:2.3-4".
  for (char c : version) {
    if (!isAlnum(c) && std::string_view(".+~:-").find(c) == std::string_view::npos) {
      return std::nullopt;
    }
  }
  return relation + " (" + op + " " + version + ")";
}

// Empty parts are kept and there is at least one part: "a,,b" gives three and an empty text gives
// one. debianRelation refuses an empty part, so a stray comma is reported, not passed over.
std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

// Commas part the dependencies and '|' the alternatives within one: "libfoo|libbar,libbaz" gives
// the two entries "libfoo | libbar" and "libbaz". One bad alternative fails the whole option.
std::vector<std::string> debianDependencyList(std::string_view option, std::string_view text) {
  std::vector<std::string> list;
  for (const std::string& dependency : splitAt(text, ',')) {
    std::string alternatives;
    for (const std::string& alternative : splitAt(dependency, '|')) {
      std::optional<std::string> relation = debianRelation(alternative);
      if (!relation) {
        packaging::fail(std::string(option) + " '" + std::string(text) +
                        "': a dependency in Debian's syntax is needed, as in \"libfoo1 (>= 1.2) | "
                        "libbar\" (package names of lower-case letters, digits, '.', '+', '-'; "
                        "relations <<, <=, =, >=, >>)");
      }
      alternatives += (alternatives.empty() ? "" : " | ") + *relation;
    }
    list.push_back(alternatives);
  }
  return list;
}

// Expects an entry in the form that debianDependencyList returns, and does not check it again.
// "libfoo1:any (>> 1.2) | libbar" becomes "(libfoo1 > 1.2 or libbar)".
std::string rpmRequirementOf(std::string_view debianDependency) {
  std::vector<std::string> alternatives;
  for (std::string alternative : splitAt(debianDependency, '|')) {
    alternative = base::trimmingWhitespaceAndNewlines(alternative);
    std::size_t open = alternative.find(" (");
    std::string name = alternative.substr(0, open);
    name = name.substr(0, name.find(':'));  // RPM has no architecture qualifiers
    std::string text = name;
    if (open != std::string::npos) {
      // Cuts off " (" in front and ")" behind: in "libfoo1 (>= 1.2)" open is 7 and the size is 16,
      // so substr(9, 6) gives ">= 1.2".
      std::string inner = alternative.substr(open + 2, alternative.size() - open - 3);
      std::string op = inner.substr(0, inner.find(' '));
      if (op == "<<") op = "<";
      if (op == ">>") op = ">";
      text += " " + op + " " + inner.substr(inner.find(' ') + 1);
    }
    alternatives.push_back(text);
  }
  // RPM wants parentheses around a requirement with "or", while a single one stays a plain
  // requirement.
  if (alternatives.size() == 1) return alternatives.front();
  std::string joined;
  for (const std::string& text : alternatives) joined += (joined.empty() ? "" : " or ") + text;
  return "(" + joined + ")";
}

// RPM starts a macro at '%' and reads "%%" as the plain character, so "100%" has to be written as
// "100%%".
std::string escapeRecipeText(std::string_view text) {
  return base::replacingOccurrences(text, "%", "%%");
}

// The metainfo's texts are escaped on their way in, but releaseDate is inserted as it stands and
// must hold no markup characters. Lists that are empty leave out their whole element.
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
  // An empty line parts the paragraphs, and a single line break becomes a blank: "a\nb\n\nc" gives
  // the paragraphs "a b" and "c". Further line breaks in a row are trimmed away and make no empty
  // paragraph.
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
  if (metainfo.homepage) {
    text += "  <url type=\"homepage\">" + xmlEscaped(*metainfo.homepage) + "</url>\n";
  }
  if (metainfo.developer) {
    // AppStream 1.0's element, with an id of the identifier's domain, and the older element
    // that the readers before it know.
    std::string domain = metainfo.id.substr(0, metainfo.id.rfind('.'));
    // "com.example.App" gives the id "com.example". For "example.App" only "example" is left,
    // which is no domain with two parts, so the attribute is omitted.
    std::string id =
        domain.find('.') == std::string::npos ? "" : " id=\"" + xmlEscaped(domain) + "\"";
    text += "  <developer" + id + ">\n    <name>" + xmlEscaped(*metainfo.developer) +
            "</name>\n  </developer>\n";
    text += "  <developer_name>" + xmlEscaped(*metainfo.developer) + "</developer_name>\n";
  }
  if (!metainfo.screenshots.empty()) {
    text += "  <screenshots>\n";
    for (std::size_t i = 0; i < metainfo.screenshots.size(); ++i) {
      text += std::string(i == 0 ? "    <screenshot type=\"default\">\n" : "    <screenshot>\n") +
              "      <image>" + xmlEscaped(metainfo.screenshots[i]) +
              "</image>\n    </screenshot>\n";
    }
    text += "  </screenshots>\n";
  }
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
  // No violence, language or other content that an age rating weighs: a desktop tool's answer.
  text += "  <content_rating type=\"oars-1.1\"/>\n";
  text += "  <releases>\n    <release version=\"" + xmlEscaped(metainfo.version) + "\" date=\"" +
          metainfo.releaseDate + "\"/>\n  </releases>\n";
  text += "</component>\n";
  return text;
}

namespace packaging {

bool isPlainName(std::string_view name) {
  // The length 2 is given because the literal would otherwise end at its NUL, and a name with a
  // NUL in it would pass.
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
  // The search for a '.' comes first and fails for an empty id, which keeps front() and back()
  // from being called on one.
  return id.find('.') != std::string_view::npos && id.front() != '.' && id.back() != '.' &&
         id.find("..") == std::string_view::npos;
}

// An absolute folder of plain characters, no "." or ".." step, not the root.
bool isSafeInstallDir(std::string_view dir) {
  // The size rules out the empty text and "/". No trailing '/' means that a path can be appended
  // with one slash.
  if (dir.size() < 2 || dir[0] != '/' || dir.back() == '/') return false;
  for (char c : dir) {
    if (!isAlnum(c) && std::string_view("/._+-").find(c) == std::string_view::npos) return false;
  }
  // "/./" and "/../" find a step in the middle, and the suffixes find one at the end, where no
  // slash follows. Names that merely begin with a dot, such as "/opt/.app", pass.
  return dir.find("//") == std::string_view::npos && dir.find("/./") == std::string_view::npos &&
         dir.find("/../") == std::string_view::npos && !base::hasSuffix(dir, "/.") &&
         !base::hasSuffix(dir, "/..");
}

}  // namespace packaging
}  // namespace appbundle
