// appbundle package: a bundle as a .deb, an .rpm or a .tar.gz, for other people's machines.
#include "appbundle/package.h"

#include <elf.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string_view>

#include "appbundle/bundled_runtime.h"
#include "appbundle/desktop_entry.h"
#include "appbundle/icon.h"
#include "appbundle/mime_package.h"
#include "appbundle/option_table.h"
#include "appbundle/package_recipe.h"
#include "appbundle/tool.h"
#include "base/strings.h"
#include "discovery/major_version.h"
#include "launch/bundle.h"
#include "launch/info_keys.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"
#include "platform/process.h"
#include "platform/subprocess.h"

namespace appbundle {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPackageError = "PackageError";

[[noreturn]] void fail(const std::string& reason) {
  throw platform::Exception(kPackageError, reason);
}

void setType(PackageOptions& options, const std::string& value) {
  if (options.type) usageError("--type is given twice");
  if (value == "deb") {
    options.type = PackageType::Deb;
  } else if (value == "rpm") {
    options.type = PackageType::Rpm;
  } else if (value == "tar.gz") {
    options.type = PackageType::TarGz;
  } else {
    usageError("--type takes deb, rpm or tar.gz, not '" + value + "'");
  }
}

using Option = OptionRow<PackageOptions>;

const std::vector<Option>& optionTable() {
  using O = PackageOptions;
  using S = const std::string&;
  static const std::vector<Option> table = {
      {"--type", true, setType},
      {"--dest", true, [](O& o, S v) { o.destination = v; }},
      {"--package-name", true, [](O& o, S v) { setOnce(o.packageName, "--package-name", v); }},
      {"--maintainer", true, [](O& o, S v) { setOnce(o.maintainer, "--maintainer", v); }},
      {"--license-file", true, [](O& o, S v) { setOnce(o.licenseFile, "--license-file", v); }},
      {"--license", true, [](O& o, S v) { setOnce(o.license, "--license", v); }},
      {"--release", true, [](O& o, S v) { o.release = v; }},
      {"--install-dir", true, [](O& o, S v) { setOnce(o.installDir, "--install-dir", v); }},
      {"--force", false, [](O& o, S) { o.force = true; }},
      {"--help", false, [](O& o, S) { o.help = true; }},
      {"-h", false, [](O& o, S) { o.help = true; }},
  };
  return table;
}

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

PackageOptions parsePackageOptions(const Arguments& arguments) {
  PackageOptions options;
  bool haveBundle = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    if (!platform::hasPrefix(argument, "-") || argument == "-") {
      if (haveBundle) usageError("unexpected argument '" + argument + "' (one BUNDLE only)");
      options.bundle = argument;
      haveBundle = true;
      continue;
    }
    i = applyOption(optionTable(), arguments, i, options);
  }
  if (options.help) return options;
  if (!options.type) usageError("--type deb, rpm or tar.gz is required");
  if (!haveBundle) usageError("the BUNDLE to package is missing");
  return options;
}

const char* packageUsage() {
  return R"(Usage: appbundle package --type deb|rpm|tar.gz BUNDLE [OPTION...]

Makes a package of BUNDLE for other machines, with the distributions' own tools: a Debian
package (dpkg-deb), an RPM package (rpmbuild) or a tar.gz archive of the bundle (tar).
The packages put the bundle into /opt/PACKAGE/NAME.app, its desktop entry, icons, the document
types it defines (a shared-mime-info package) and AppStream metainfo below /usr/share, and depend on what the launcher needs and, for a bundle without a
runtime of its own, on a Java runtime of at least its JVMVersion.

  --type TYPE          deb, rpm or tar.gz
  --dest DIR           where the package is written (default: the current folder)
  --package-name NAME  the package's name (default: the bundle identifier in lower case)
  --maintainer TEXT    "Name <address>" (default: DEBFULLNAME and DEBEMAIL)
  --license-file FILE  the license text for the package's copyright file
  --license SPDX       the license's SPDX expression (default: LicenseRef-proprietary)
  --release N          the package's release: Debian revision, RPM release (default: 1)
  --install-dir DIR    where the bundle is installed (default: /opt/PACKAGE)
  --force              replace a package file of the same name

With SOURCE_DATE_EPOCH set, two runs make the same .deb and .tar.gz, byte for byte.
)";
}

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
    if (value) *value = platform::trimmingWhitespaceAndNewlines(*value);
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
      if (!name) name = platform::trimmingWhitespaceAndNewlines(email->substr(0, open));
      *email = email->substr(open + 1, email->size() - open - 2);
    }
    if (!email || !name || name->empty()) {
      fail(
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
               !platform::trimmingWhitespaceAndNewlines(maintainer.substr(0, open)).empty() &&
               platform::isValidUtf8(maintainer);
  for (unsigned char c : maintainer) valid = valid && c >= 0x20 && c != 0x7f;
  for (std::size_t i = open + 1; valid && i + 1 < maintainer.size(); ++i) {
    valid = maintainer[i] != ' ';
  }
  if (!valid) {
    fail(source + ": the maintainer '" + maintainer +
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
    std::string line = platform::trimmingWhitespaceAndNewlines(text.substr(start, end - start));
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
      line = platform::trimmingWhitespaceAndNewlines(std::string_view(line).substr(cut));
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
  return platform::replacingOccurrences(text, "%", "%%");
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
    std::string paragraph = platform::trimmingWhitespaceAndNewlines(
        platform::replacingOccurrences(description.substr(start, end - start), "\n", " "));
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

namespace {

// ---- Reading the bundle ---------------------------------------------------------------------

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
         dir.find("/../") == std::string_view::npos && !platform::hasSuffix(dir, "/.") &&
         !platform::hasSuffix(dir, "/..");
}

std::optional<int> elfMachineOf(const std::string& path) {
  if (elf_version(EV_CURRENT) == EV_NONE) return std::nullopt;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::optional<int> machine;
  if (Elf* elf = elf_begin(fileno(file), ELF_C_READ, nullptr)) {
    GElf_Ehdr header;
    if (elf_kind(elf) == ELF_K_ELF && gelf_getehdr(elf, &header) != nullptr) {
      machine = header.e_machine;
    }
    elf_end(elf);
  }
  std::fclose(file);
  return machine;
}

bool isElfFile(const std::string& path) {
  std::optional<std::string> head = platform::readFilePrefix(path, 4);
  return head && *head ==
                     "\x7f"
                     "ELF";
}

// The tool on PATH, or a failure that names it and the Debian package that brings it.
std::string requiredTool(const std::string& name, const std::string& debianPackage) {
  std::optional<std::string> path = platform::findProgramOnPath(name);
  if (!path)
    fail(name + " is needed for this package type and is not on PATH (Debian's package " +
         debianPackage + " brings it)");
  return *path;
}

// Runs the distribution's tool to its end (within the tool's time limit, stopped when the tool
// is interrupted); raises the platform exception with its own message when it fails.
platform::SubprocessResult runTool(const std::string& tool,
                                   const std::vector<std::string>& arguments) {
  std::string name = fs::path(tool).filename().string();
  platform::SubprocessResult run = runHelper(tool, arguments, true);
  if (std::optional<std::string> stopped = helperFailure(name, run)) fail(*stopped);
  if (run.exitStatus != 0) fail(name + " failed: " + helperMessage(run));
  return run;
}

// Every jar below Contents/Java, and its Classes folder: what jdeps looks at.
std::vector<std::string> bundleClassPath(const std::string& bundlePath) {
  std::vector<std::string> entries;
  std::string java = bundlePath + "/Contents/Java";
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(java, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string path = it->path().string();
    if (it->is_regular_file() && platform::hasSuffix(path, ".jar")) entries.push_back(path);
  }
  if (platform::fileKind(java + "/Classes").isDirectory) entries.push_back(java + "/Classes");
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Whether the program uses java.desktop, as jdeps of an installed JDK tells; without a JDK, or
// when jdeps fails, the answer that can only be too much: yes.
bool usesJavaDesktop(const std::string& bundlePath) {
  std::vector<std::string> classPath = bundleClassPath(bundlePath);
  if (classPath.empty()) return true;
  std::optional<std::string> home;
  std::optional<std::string> javaHome = platform::environmentVariable("JAVA_HOME");
  if (javaHome && platform::isReadableFile(*javaHome + "/bin/jdeps")) home = *javaHome;
  if (!home) {
    if (std::optional<std::string> jdeps = platform::findProgramOnPath("jdeps")) {
      if (std::optional<std::string> real = platform::resolvedPath(*jdeps)) {
        home = fs::path(*real).parent_path().parent_path().string();
      }
    }
  }
  if (!home) return true;
  try {
    RuntimeHome jdk = examineRuntimeHome("jdeps", *home);
    std::vector<std::string> modules = requiredModules(jdk, classPath);
    return std::find(modules.begin(), modules.end(), "java.desktop") != modules.end();
  } catch (const platform::Exception&) {
    if (platform::interruption() != 0) throw;
    return true;
  }
}

// The Debian package of the installed library with this soname, as its shlibs file states the
// dependency ("libplist3 (>= 2.2.0)"), else the package alone; absent when no package has it.
std::optional<std::string> debianLibraryDependency(const std::string& dpkgQuery,
                                                   const std::string& soname) {
  platform::SubprocessResult owners = runHelper(dpkgQuery, {"-S", "*/" + soname}, true);
  if (std::optional<std::string> stopped = helperFailure("dpkg-query", owners)) fail(*stopped);
  if (owners.exitStatus != 0) return std::nullopt;
  std::string line = owners.output.substr(0, owners.output.find('\n'));
  std::size_t colon = line.find(": ");
  if (colon == std::string::npos) return std::nullopt;
  std::string qualified = line.substr(0, colon);
  std::string package = qualified.substr(0, qualified.find(':'));
  // "libplist-2.0.so.3" is "libplist-2.0 3" in a shlibs file.
  std::size_t so = soname.find(".so.");
  if (so == std::string::npos) return package;
  std::string key = soname.substr(0, so) + " " + soname.substr(so + 4) + " ";
  platform::SubprocessResult shlibs =
      runHelper(dpkgQuery, {"--control-show", qualified, "shlibs"}, true);
  if (std::optional<std::string> stopped = helperFailure("dpkg-query", shlibs)) fail(*stopped);
  std::string text = shlibs.exitStatus == 0 ? shlibs.output : "";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string shlib = text.substr(start, end - start);
    if (platform::hasPrefix(shlib, key)) {
      return platform::trimmingWhitespaceAndNewlines(shlib.substr(key.size()));
    }
    start = end + 1;
  }
  return package;
}

// The libraries that the launcher loads itself, by the sonames it tries (in that order).
struct LoadedLibrary {
  std::vector<std::string> sonames;
};
const std::vector<LoadedLibrary>& loadedLibraries() {
  static const std::vector<LoadedLibrary> libraries = {
      {{APPBUNDLE_PLIST_SONAME}},
      {{"libzip.so.5", "libzip.so.4"}},
  };
  return libraries;
}

std::string dateText(std::time_t when, const char* format) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::size_t size = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, size);
}

// The time the package is made: SOURCE_DATE_EPOCH when set, for reproducible packages.
std::time_t packageTime() {
  std::optional<std::string> epoch = platform::environmentVariable("SOURCE_DATE_EPOCH");
  if (!epoch) return std::time(nullptr);
  long long seconds = -1;
  auto [end, error] = std::from_chars(epoch->data(), epoch->data() + epoch->size(), seconds);
  if (error != std::errc() || end != epoch->data() + epoch->size() || seconds < 0) {
    fail("SOURCE_DATE_EPOCH '" + *epoch + "' is not a number of seconds");
  }
  return static_cast<std::time_t>(seconds);
}

std::vector<std::string> splitCategories(const std::string& categories) {
  std::vector<std::string> list;
  std::size_t start = 0;
  while (start < categories.size()) {
    std::size_t end = categories.find(';', start);
    if (end == std::string::npos) end = categories.size();
    if (end > start) list.push_back(categories.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

// The names of the runtime's libraries among its ELF files: what the RPM's dependencies on its
// own libraries name (libjvm.so).
std::vector<std::string> ownLibraryNames(const std::vector<std::string>& runtimeElf) {
  std::vector<std::string> names;
  for (const std::string& file : runtimeElf) {
    std::string name = fs::path(file).filename().string();
    if (name.find(".so") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The text as it can be shown in a message: control characters and bytes that start no valid
// UTF-8 sequence as \xHH.
std::string shownText(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    std::optional<char32_t> code = platform::decodeUtf8(text, at, length);
    if (!code || length == 0 || *code < 0x20 || *code == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at]));
      shown += hex;
      at += 1;
    } else {
      shown.append(text.substr(at, length));
      at += length;
    }
  }
  return shown;
}

/// Everything the package is made from, checked before anything is made.
struct Plan {
  PackageType type = PackageType::Deb;
  platform::Bundle bundle = platform::Bundle::atPath("/");
  DesktopEntry entry;
  std::string appFolderName;   // <Name>.app
  std::string executableName;  // in Contents/MacOS
  std::string package;
  std::string version;
  std::string release;
  std::string maintainer;
  std::string license;
  std::optional<std::string> licenseText;
  std::string installDir;
  PackageArchitecture architecture;
  std::optional<std::string> runtimeName;  // the bundle's own runtime in Contents/PlugIns
  std::optional<JavaNeed> java;
  std::optional<ThemeIconFiles> icon;
  std::string synopsis;
  std::string extendedDescription;
  std::time_t time = 0;
  std::string output;  // the package file
  std::string outputName;
  std::vector<std::string> mimeTypes;      // the metainfo's media types: no URL schemes
  std::optional<std::string> mimePackage;  // the types the bundle defines, as shared-mime-info
  // The document icons: each defined type's icon name ("application-x-...") and its files.
  std::vector<std::pair<std::string, ThemeIconFiles>> typeIcons;
  // The tools, found up front.
  std::string dpkgDeb, dpkgShlibdeps, dpkgQuery, env, rpmbuild, tar, gzip, strip;
};

platform::Bundle openBundle(const std::string& argument) {
  std::optional<std::string> folder = bundleFolderPath(argument);
  if (!folder) fail(argument + ": no such bundle folder");
  return platform::Bundle::atPath(*folder);
}

// The bundle's own runtime, when it has one: it must stand on its own, as a copied or jlinked
// runtime does, and not lead to a runtime of this machine, as a linked one does.
std::optional<std::string> ownRuntimeOf(const platform::Bundle& bundle) {
  std::optional<std::string> name = bundle.stringSetting(launch::keys::JVMRuntime);
  if (!name || name->empty()) return std::nullopt;
  std::string folder = bundle.builtInPlugInsPath() + "/" + *name;
  if (!isPlainName(*name) || !platform::fileKind(folder).isDirectory) {
    fail(bundle.bundlePath() + ": JVMRuntime names Contents/PlugIns/" + *name +
         ", which is not a folder of the bundle");
  }
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink()) continue;
    fs::path target = fs::read_symlink(it->path(), error);
    fs::path resolved = (it->path().parent_path() / target).lexically_normal();
    if (target.is_absolute() || !platform::hasPrefix(resolved.string(), folder + "/")) {
      fail(it->path().string() + " leads out of the bundle (to " + target.string() +
           "): a runtime linked to this machine's cannot be packaged; make the bundle with "
           "--runtime-image or --jlink");
    }
  }
  return name;
}

std::vector<std::string> runtimeElfFiles(const std::string& runtimeFolder);
std::string installedBundlePath(const Plan& plan);

// What the copy of the bundle would refuse (a link that leads out of the bundle, a sparse file,
// a named pipe), and what the system packages' tools would refuse only once the bundle is
// copied: a file name with a control character or bytes that are not UTF-8 (dpkg-deb takes no
// line break, rpmbuild none of them); for the RPM, a runtime library's name that its
// dependency filter cannot hold; for a menu entry, a program path that holds '%'.
void checkBundleContents(const Plan& plan) {
  const std::string& bundlePath = plan.bundle.bundlePath();
  try {
    platform::checkCopyable(bundlePath);
  } catch (const platform::Exception& refusal) {
    fail(refusal.reason());
  }
  if (plan.type == PackageType::TarGz) return;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(bundlePath, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    bool plain = platform::isValidUtf8(name);
    for (unsigned char c : name) plain = plain && c >= 0x20 && c != 0x7f;
    if (!plain) {
      fail(shownText(it->path().string()) +
           ": a file name with a control character (a line break, a tab) or bytes that are not "
           "UTF-8 cannot be in a .deb or an .rpm package");
    }
  }
  if (error) fail(bundlePath + ": cannot be read: " + error.message());
  std::string program = installedBundlePath(plan) + "/Contents/MacOS/" + plan.executableName;
  if (std::optional<std::string> why = whyNotMenuProgram(program)) fail(*why);
  if (plan.type != PackageType::Rpm || !plan.runtimeName) return;
  for (const std::string& name : ownLibraryNames(
           runtimeElfFiles(plan.bundle.builtInPlugInsPath() + "/" + *plan.runtimeName))) {
    if (!recipeRegexLiteral(name)) {
      fail(shownText(name) +
           ": the name of a library of the bundle's runtime holds a character that the RPM's "
           "dependency filter cannot hold (only letters, digits, '.', '_', '+' and '-' may)");
    }
  }
}

std::string readTextFile(const std::string& option, const std::string& path) {
  platform::FileKind kind = platform::fileKind(path);
  if (!kind.exists || kind.isDirectory) fail(option + " " + path + ": no such file");
  std::string why;
  std::optional<std::string> text = platform::readFile(path, &why);
  if (!text) fail(option + " " + path + ": cannot be read (" + why + ")");
  if (!platform::isValidUtf8(*text)) fail(option + " " + path + ": not UTF-8 text");
  return *text;
}

// The description: CFBundleGetInfoString as the synopsis when the bundle has it, and a
// paragraph made from the bundle's settings.
void describe(Plan& plan) {
  const DesktopEntry& entry = plan.entry;
  plan.synopsis = entry.comment ? *entry.comment : entry.name + " desktop application";
  plan.synopsis = platform::trimmingWhitespaceAndNewlines(plan.synopsis);
  if (!plan.synopsis.empty() && plan.synopsis.back() == '.') plan.synopsis.pop_back();
  plan.synopsis = platform::trimmingWhitespaceAndNewlines(plan.synopsis);
  if (plan.synopsis.empty() && plan.type != PackageType::TarGz) {
    fail("CFBundleGetInfoString '" + entry.comment.value_or("") +
         "' leaves the package no summary; give the bundle a description of some words");
  }
  std::string text = entry.name + " is a Java application";
  if (std::optional<std::string> mainClass =
          plan.bundle.stringSetting(launch::keys::JVMMainClassName)) {
    text += " (main class " + *mainClass + ")";
  }
  text += ", started by a native launcher from the application bundle " + plan.appFolderName + ".";
  if (plan.runtimeName) {
    text += " It carries its own Java runtime.";
  } else {
    text += " It runs on an installed Java runtime of version " + std::to_string(plan.java->major) +
            " or later.";
  }
  plan.extendedDescription = text;
}

std::string outputNameOf(const Plan& plan) {
  switch (plan.type) {
    case PackageType::Deb:
      return plan.package + "_" + plan.version + "-" + plan.release + "_" +
             plan.architecture.debian + ".deb";
    case PackageType::Rpm:
      return plan.package + "-" + plan.version + "-" + plan.release + "." + plan.architecture.rpm +
             ".rpm";
    case PackageType::TarGz:
      return plan.package + "-" + plan.version + "-linux-" + plan.architecture.rpm + ".tar.gz";
  }
  return "";
}

void findTools(Plan& plan) {
  switch (plan.type) {
    case PackageType::Deb:
      plan.dpkgDeb = requiredTool("dpkg-deb", "dpkg");
      plan.dpkgShlibdeps = requiredTool("dpkg-shlibdeps", "dpkg-dev");
      plan.dpkgQuery = requiredTool("dpkg-query", "dpkg");
      plan.env = requiredTool("env", "coreutils");
      break;
    case PackageType::Rpm:
      plan.rpmbuild = requiredTool("rpmbuild", "rpm");
      break;
    case PackageType::TarGz:
      plan.tar = requiredTool("tar", "tar");
      break;
  }
  plan.gzip = requiredTool("gzip", "gzip");
  plan.strip = requiredTool("strip", "binutils");
}

Plan planPackage(const PackageOptions& options) {
  Plan plan;
  plan.type = *options.type;
  std::string destination = options.destination;
  while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
  platform::FileKind destinationKind = platform::fileKind(destination);
  if (!destinationKind.exists) fail("--dest " + options.destination + ": no such folder");
  if (!destinationKind.isDirectory) fail("--dest " + options.destination + ": not a folder");
  std::error_code error;
  destination = fs::absolute(destination, error).lexically_normal().string();
  while (destination.size() > 1 && destination.back() == '/') destination.pop_back();

  plan.bundle = openBundle(options.bundle);
  plan.entry = describeBundle(plan.bundle);
  plan.executableName = fs::path(plan.entry.executable).filename().string();
  std::string bundleFolder = fs::path(plan.bundle.bundlePath()).filename().string();
  plan.appFolderName =
      isPackagedFileName(plan.entry.name) ? plan.entry.name + ".app" : bundleFolder;
  for (const std::string& name : {plan.appFolderName, plan.executableName}) {
    if (!isPackagedFileName(name)) {
      fail("the bundle's file name '" + name +
           "' holds a character that a package's file list cannot hold (\"\\*?[]{})");
    }
  }

  std::optional<std::string> version =
      plan.bundle.stringSetting(launch::keys::CFBundleShortVersionString);
  if (!version) {
    fail(plan.bundle.bundlePath() +
         ": the bundle has no version (CFBundleShortVersionString; create --app-version sets it)");
  }
  plan.version = *version;
  if (std::optional<std::string> why = whyNotPackageVersion(plan.version)) fail(*why);
  plan.release = options.release;
  if (std::optional<std::string> why = whyNotPackageRelease(plan.release)) fail(*why);

  if (options.packageName) {
    plan.package = *options.packageName;
    if (std::optional<std::string> why = whyNotPackageName(plan.package)) {
      fail("--package-name: " + *why);
    }
  } else {
    std::optional<std::string> name = packageNameFrom(plan.entry.id);
    if (!name) {
      fail("the identifier '" + plan.entry.id + "' makes no package name; give --package-name");
    }
    plan.package = *name;
  }
  plan.installDir = options.installDir.value_or("/opt/" + plan.package);
  if (!isSafeInstallDir(plan.installDir)) {
    fail("--install-dir " + plan.installDir +
         ": an absolute folder of letters, digits, '.', '_', '+' and '-' is needed");
  }
  if (plan.installDir == "/usr" || platform::hasPrefix(plan.installDir, "/usr/share") ||
      plan.installDir == "/opt") {
    fail("--install-dir " + plan.installDir + ": a folder of the application's own is needed");
  }

  plan.license = options.license.value_or("LicenseRef-proprietary");
  if (plan.license.empty() ||
      plan.license.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.+-() ") !=
          std::string::npos) {
    fail("--license '" + plan.license + "': an SPDX license expression is needed");
  }
  if (options.licenseFile) plan.licenseText = readTextFile("--license-file", *options.licenseFile);

  std::optional<int> machine = elfMachineOf(plan.entry.executable);
  std::optional<PackageArchitecture> architecture =
      machine ? architectureOfMachine(*machine) : std::nullopt;
  if (!architecture) {
    fail(plan.entry.executable + ": the launcher is not an executable of a known architecture");
  }
  plan.architecture = *architecture;

  plan.runtimeName = ownRuntimeOf(plan.bundle);
  checkBundleContents(plan);
  if (!plan.runtimeName) {
    plan.java = JavaNeed{
        discovery::requiredMajorVersion(plan.bundle.stringSetting(launch::keys::JVMVersion)),
        usesJavaDesktop(plan.bundle.bundlePath())};
  }
  if (plan.type != PackageType::TarGz) {
    plan.maintainer = packageMaintainer(options.maintainer, platform::environmentVariable);
    if (plan.entry.iconFile) plan.icon = themeIconFiles(*plan.entry.iconFile);
    const DocumentTypes& documents = plan.entry.documents;
    std::vector<std::string> notes = documents.notes;
    for (const std::string& type : documents.mimeTypes) {
      if (!platform::hasPrefix(type, "x-scheme-handler/")) plan.mimeTypes.push_back(type);
    }
    if (!documents.declared.empty()) plan.mimePackage = mimePackageXml(documents.declared);
    for (const MimeTypeDeclaration& type : documents.declared) {
      if (type.iconFile) {
        plan.typeIcons.emplace_back(mimeTypeIconName(type.type), themeIconFiles(*type.iconFile));
      }
    }
    if (plan.icon) notes.insert(notes.end(), plan.icon->skipped.begin(), plan.icon->skipped.end());
    for (const auto& [name, theme] : plan.typeIcons) {
      notes.insert(notes.end(), theme.skipped.begin(), theme.skipped.end());
    }
    for (const std::string& text : notes) {
      std::fprintf(stderr, "appbundle package: %s\n", text.c_str());
    }
  }
  plan.time = packageTime();
  describe(plan);

  plan.outputName = outputNameOf(plan);
  plan.output = destination + "/" + plan.outputName;
  if (platform::itemExists(plan.output) && !options.force) {
    fail(plan.output + " already exists (--force replaces it)");
  }
  findTools(plan);
  return plan;
}

// ---- Making the package ---------------------------------------------------------------------

/// The hidden work folder beside the package file; removed with everything in it at the end.
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& output) : folder_(platform::makeFolderBeside(output)) {}
  ~WorkFolder() { platform::removeItem(folder_); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& path() const { return folder_; }

 private:
  std::string folder_;
};

void writeFile(const std::string& path, std::string_view bytes) {
  platform::makeFolders(fs::path(path).parent_path().string());
  platform::writeNewFile(path, bytes);
}

// gzip -n: no name and no time in the header, so that the file is the same at every run.
void writeCompressed(const Plan& plan, const std::string& path, std::string_view text) {
  writeFile(path, text);
  runTool(plan.gzip, {"-n", "-9", "-f", path});
}

// Folders 0755, files 0755 when any execute bit is set and 0644 otherwise, whatever the bundle's
// files had from the umask that made them.
void normalizeModes(const std::string& root) {
  std::error_code error;
  constexpr fs::perms kAnyExecute =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(root, static_cast<fs::perms>(0755), error);
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_symlink()) continue;
    fs::perms mode = static_cast<fs::perms>(0644);
    if (it->is_directory() || (it->status().permissions() & kAnyExecute) != fs::perms::none) {
      mode = static_cast<fs::perms>(0755);
    }
    fs::permissions(it->path(), mode, error);
    if (error) fail(it->path().string() + ": its mode cannot be set: " + error.message());
  }
}

// Debian's installed size: KiB, each file rounded up, folders and links one each.
unsigned long long installedKilobytes(const std::string& root) {
  unsigned long long total = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename() == "DEBIAN" && it->is_directory()) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_symlink() && it->is_regular_file()) {
      total += (it->file_size() + 1023) / 1024;
    } else {
      total += 1;
    }
  }
  return total;
}

// The ELF files of the bundle's own runtime.
std::vector<std::string> runtimeElfFiles(const std::string& runtimeFolder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(runtimeFolder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink() && it->is_regular_file() && isElfFile(it->path().string())) {
      files.push_back(it->path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A copy of the bundle with the symbol tables out, as the distributions' own packages have their
// programs and libraries (the launcher keeps its dynamic symbols, main among them). Returns the
// ELF files of the bundle's own runtime.
std::vector<std::string> copyBundleStripped(const Plan& plan, const std::string& destination) {
  platform::makeFolders(fs::path(destination).parent_path().string());
  platform::copyTree(plan.bundle.bundlePath(), destination);
  std::string launcher = destination + "/Contents/MacOS/" + plan.executableName;
  runTool(plan.strip, {"--remove-section=.comment", "--remove-section=.note", launcher});
  std::vector<std::string> runtimeElf;
  if (plan.runtimeName) {
    runtimeElf = runtimeElfFiles(destination + "/Contents/PlugIns/" + *plan.runtimeName);
    for (const std::string& file : runtimeElf) {
      runTool(plan.strip,
              {"--remove-section=.comment", "--remove-section=.note", "--strip-unneeded", file});
    }
  }
  return runtimeElf;
}

struct Staged {
  std::string root;
  std::string bundle;                   // the bundle's copy in the root
  std::vector<std::string> runtimeElf;  // its runtime's ELF files
  std::vector<std::string> files;       // below /usr/share, as installed ("/usr/share/...")
};

std::string installedBundlePath(const Plan& plan) {
  return plan.installDir + "/" + plan.appFolderName;
}

// The system packages' tree: the bundle, its menu entry, icons, metainfo and documents.
Staged stageSystemTree(const Plan& plan, const std::string& root) {
  Staged staged;
  staged.root = root;
  staged.bundle = root + installedBundlePath(plan);
  staged.runtimeElf = copyBundleStripped(plan, staged.bundle);

  auto add = [&](const std::string& installed, std::string_view bytes) {
    writeFile(root + installed, bytes);
    staged.files.push_back(installed);
  };
  const std::string& id = plan.entry.id;
  DesktopEntry entry = plan.entry;
  entry.executable = installedBundlePath(plan) + "/Contents/MacOS/" + plan.executableName;
  add("/usr/share/applications/" + id + ".desktop",
      formatDesktopEntry(entry, plan.icon.has_value()));
  // The application's icon under its id, each document icon under its type's icon name.
  auto addIcon = [&](const ThemeIconFiles& theme, const std::string& context,
                     const std::string& name) {
    for (const auto& [size, bytes] : theme.files) {
      add("/usr/share/icons/hicolor/" + size + "/" + context + "/" + name +
              (size == kScalableIconFolder ? ".svg" : ".png"),
          bytes);
    }
  };
  if (plan.icon) addIcon(*plan.icon, "apps", id);
  for (const auto& [name, theme] : plan.typeIcons) addIcon(theme, "mimetypes", name);
  if (plan.mimePackage) add("/usr/share/mime/packages/" + id + ".xml", *plan.mimePackage);

  Metainfo metainfo{id,
                    plan.entry.name,
                    plan.synopsis,
                    plan.extendedDescription,
                    plan.license,
                    plan.version,
                    dateText(plan.time, "%Y-%m-%d"),
                    splitCategories(plan.entry.categories),
                    plan.mimeTypes};
  if (isReverseDomainName(id)) {
    add("/usr/share/metainfo/" + id + ".metainfo.xml", formatMetainfo(metainfo));
  } else {
    std::fprintf(stderr,
                 "appbundle package: no AppStream metainfo: its id '%s' must be a reverse domain "
                 "name (com.example.App), which the bundle identifier gives "
                 "(create --identifier)\n",
                 id.c_str());
  }

  std::string doc = "/usr/share/doc/" + plan.package;
  std::string copyright =
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
      "Upstream-Name: " +
      plan.entry.name + "\n\nFiles: *\nCopyright: " + "Copyright " + dateText(plan.time, "%Y") +
      " " + plan.maintainer + "\nLicense: " + plan.license;
  std::string licenseText = plan.licenseText.value_or(
      "The license of this application was not given when it was packaged.");
  copyright += debianDescription("", licenseText) + "\n";
  add(doc + "/copyright", copyright);

  std::string fullVersion = plan.version + "-" + plan.release;
  std::string changelog = plan.package + " (" + fullVersion + ") unstable; urgency=medium\n\n" +
                          "  * Packaged from the application bundle " + plan.appFolderName +
                          ".\n\n -- " + plan.maintainer + "  " +
                          dateText(plan.time, "%a, %d %b %Y %H:%M:%S +0000") + "\n";
  // Debian names the changelog of a package with a revision changelog.Debian.gz.
  std::string changelogName =
      plan.type == PackageType::Deb ? "/changelog.Debian.gz" : "/changelog.gz";
  writeCompressed(plan, root + doc + changelogName.substr(0, changelogName.size() - 3), changelog);
  staged.files.push_back(doc + changelogName);
  return staged;
}

// The launcher's libraries as dpkg-shlibdeps computes them (it reads debian/control in the
// folder it runs in), and those of a bundled runtime, whose own libraries it finds in the
// runtime's folders.
std::string shlibsDependencies(const Plan& plan, const Staged& staged, const std::string& work) {
  std::string folder = work + "/shlibs";
  writeFile(folder + "/debian/control", "");
  std::vector<std::string> arguments = {"-C", folder, plan.dpkgShlibdeps, "-O",
                                        "--ignore-missing-info"};
  std::vector<std::string> libraryFolders;
  for (const std::string& file : staged.runtimeElf) {
    std::string parent = fs::path(file).parent_path().string();
    if (std::find(libraryFolders.begin(), libraryFolders.end(), parent) == libraryFolders.end()) {
      libraryFolders.push_back(parent);
    }
  }
  for (const std::string& parent : libraryFolders) arguments.push_back("-l" + parent);
  arguments.push_back("-e" + staged.bundle + "/Contents/MacOS/" + plan.executableName);
  for (const std::string& file : staged.runtimeElf) arguments.push_back("-e" + file);
  std::string text = runTool(plan.env, arguments).output;
  constexpr std::string_view kPrefix = "shlibs:Depends=";
  std::size_t at = text.find(kPrefix);
  if (at == std::string::npos) return "";
  std::string line = text.substr(at + kPrefix.size());
  return platform::trimmingWhitespaceAndNewlines(line.substr(0, line.find('\n')));
}

std::string debianDependencies(const Plan& plan, const Staged& staged, const std::string& work) {
  std::vector<std::string> depends;
  std::string shlibs = shlibsDependencies(plan, staged, work);
  if (!shlibs.empty()) depends.push_back(shlibs);
  for (const LoadedLibrary& library : loadedLibraries()) {
    std::string alternatives;
    for (const std::string& soname : library.sonames) {
      if (std::optional<std::string> dependency = debianLibraryDependency(plan.dpkgQuery, soname)) {
        alternatives += (alternatives.empty() ? "" : " | ") + *dependency;
      }
    }
    if (alternatives.empty()) {
      fail("no installed Debian package has " + library.sonames.front() +
           ", which the launcher loads; install it to package for Debian");
    }
    depends.push_back(alternatives);
  }
  if (plan.java) depends.push_back(debianJavaDependency(*plan.java));
  std::string text;
  for (const std::string& dependency : depends) text += (text.empty() ? "" : ", ") + dependency;
  return text;
}

// The one lintian override that a bundle in /opt needs, and those of a bundled runtime, each
// with its reason; and the launcher's embedded expat.
std::string lintianOverrides(const Plan& plan) {
  std::string installed = installedBundlePath(plan).substr(1);
  std::string text;
  if (platform::hasPrefix(plan.installDir, "/opt/")) {
    text +=
        "# The application is a self-contained bundle, installed as one folder below /opt as\n"
        "# other self-contained applications are.\n" +
        plan.package + ": dir-or-file-in-opt [opt/*]\n";
  }
  text +=
      "# The launcher links expat statically: one shared library less to load at each of its\n"
      "# two starts per launch (about 0.04 ms each).\n" +
      plan.package + ": embedded-library expat [" + installed + "/Contents/MacOS/" +
      plan.executableName + "]\n";
  if (plan.runtimeName) {
    text +=
        "# The Java runtime that the bundle carries is the one it was made and tested with, laid\n"
        "# out as the runtime lays itself out; the launcher finds its library through this "
        "link.\n" +
        plan.package + ": lengthy-symlink * [" + installed + "/Contents/PlugIns/" +
        *plan.runtimeName + "/*]\n";
  }
  return text;
}

// The staged tree as every package type gives it, whatever the umask and the times of the copy:
// the modes of normalizeModes, and with SOURCE_DATE_EPOCH, every item's time that one.
void settleTree(const Plan& plan, const std::string& root) {
  normalizeModes(root);
  if (platform::environmentVariable("SOURCE_DATE_EPOCH")) {
    platform::setTreeTimes(root, static_cast<std::int64_t>(plan.time));
  }
}

void makeDeb(const Plan& plan, const std::string& work) {
  std::string root = work + "/root";
  Staged staged = stageSystemTree(plan, root);
  writeFile(root + "/usr/share/lintian/overrides/" + plan.package, lintianOverrides(plan));
  std::string depends = debianDependencies(plan, staged, work);
  std::string control =
      "Package: " + plan.package + "\nVersion: " + plan.version + "-" + plan.release +
      "\nArchitecture: " + plan.architecture.debian + "\nMaintainer: " + plan.maintainer +
      "\nInstalled-Size: " + std::to_string(installedKilobytes(root)) + "\nDepends: " + depends +
      "\nSection: misc\nPriority: optional\n" +
      "Description: " + debianDescription(plan.synopsis, plan.extendedDescription) + "\n";
  platform::makeFolders(root + "/DEBIAN");
  platform::writeNewFile(root + "/DEBIAN/control", control);
  settleTree(plan, root);
  std::string made = work + "/" + plan.outputName;
  runTool(plan.dpkgDeb, {"--root-owner-group", "-Zxz", "--build", root, made});
}

std::string quotedRecipePath(const std::string& path) {
  return "\"" + escapeRecipeText(path) + "\"";
}

void makeRpm(const Plan& plan, const std::string& work) {
  std::string root = work + "/root";
  Staged staged = stageSystemTree(plan, root);
  settleTree(plan, root);
  std::string wide = plan.architecture.wide ? "()(64bit)" : "";
  std::string recipe =
      "Name: " + plan.package + "\nVersion: " + plan.version + "\nRelease: " + plan.release +
      "\nSummary: " + escapeRecipeText(plan.synopsis) + "\nLicense: " + plan.license +
      "\nGroup: Applications/System\nPackager: " + escapeRecipeText(plan.maintainer) + "\n";
  for (const LoadedLibrary& library : loadedLibraries()) {
    std::string alternatives;
    for (const std::string& soname : library.sonames) {
      alternatives += (alternatives.empty() ? "" : " or ") + soname + wide;
    }
    recipe +=
        "Requires: " + (library.sonames.size() > 1 ? "(" + alternatives + ")" : alternatives) +
        "\n";
  }
  if (plan.java) recipe += "Requires: " + rpmJavaRequirement(*plan.java) + "\n";
  recipe +=
      "%global debug_package %{nil}\n"
      "%global __os_install_post %{nil}\n"
      "%global _build_id_links none\n";
  // A bundled runtime's libraries are the bundle's own: they provide nothing to the system, and
  // what they need of each other is inside the package. A %global body is expanded twice, so
  // only checked text goes into one: the install folder, and the runtime's library names, which
  // the plan found plain (ownLibraryNames).
  recipe += "%global __provides_exclude_from ^" + *recipeRegexLiteral(plan.installDir) + "/\n";
  std::string ownLibraries;
  for (const std::string& name : ownLibraryNames(staged.runtimeElf)) {
    std::optional<std::string> pattern = recipeRegexLiteral(name);
    if (!pattern) fail(name + ": a runtime library's name that the RPM recipe cannot hold");
    ownLibraries += (ownLibraries.empty() ? "" : "|") + *pattern;
  }
  if (!ownLibraries.empty()) recipe += "%global __requires_exclude ^(" + ownLibraries + ")\\\\(\n";
  std::optional<std::string> description = recipeDescription(plan.extendedDescription);
  if (!description) fail("the description has a line that begins with '%', which RPM cannot hold");
  recipe += "\n%description\n" + *description + "\n%files\n" + "%defattr(-,root,root,-)\n" +
            quotedRecipePath(plan.installDir) + "\n";
  for (const std::string& file : staged.files) {
    if (!platform::hasPrefix(file, "/usr/share/doc/")) recipe += quotedRecipePath(file) + "\n";
  }
  recipe += "%dir " + quotedRecipePath("/usr/share/doc/" + plan.package) + "\n";
  recipe += "%doc " + quotedRecipePath("/usr/share/doc/" + plan.package + "/changelog.gz") + "\n";
  recipe += "%license " + quotedRecipePath("/usr/share/doc/" + plan.package + "/copyright") + "\n";
  recipe += "\n%changelog\n* " + dateText(plan.time, "%a %b %d %Y") + " " +
            escapeRecipeText(plan.maintainer) + " - " + plan.version + "-" + plan.release +
            "\n- Packaged from the application bundle " + escapeRecipeText(plan.appFolderName) +
            "\n";
  std::string recipeFile = work + "/" + plan.package + ".recipe";
  writeFile(recipeFile, recipe);
  runTool(plan.rpmbuild, {"-bb", "--quiet", "--noclean", "--nodeps", "--define",
                          "_topdir " + work + "/rpmbuild", "--define", "_rpmdir " + work + "/rpms",
                          "--buildroot", root, "--target", plan.architecture.rpm, recipeFile});
  std::string made = work + "/rpms/" + plan.architecture.rpm + "/" + plan.outputName;
  if (!platform::renameFile(made, work + "/" + plan.outputName)) {
    fail(made + ": rpmbuild made no package of that name");
  }
}

// The bundle as one folder, its links kept, its modes those of the packages (its programs
// stripped as in the packages); entries sorted, owners and (with SOURCE_DATE_EPOCH) times fixed,
// and gzip -n, so that two runs give the same bytes.
void makeTarGz(const Plan& plan, const std::string& work) {
  std::string root = work + "/root";
  copyBundleStripped(plan, root + "/" + plan.appFolderName);
  settleTree(plan, root);
  std::vector<std::string> arguments = {
      "--create",
      "--file",
      work + "/" + plan.outputName.substr(0, plan.outputName.size() - 3),
      "--sort=name",
      "--format=gnu",
      "--owner=0",
      "--group=0",
      "--numeric-owner"};
  if (platform::environmentVariable("SOURCE_DATE_EPOCH")) {
    // Every time that one, earlier or later than the copy's.
    arguments.push_back("--mtime=@" + std::to_string(static_cast<long long>(plan.time)));
  }
  arguments.insert(arguments.end(), {"--directory", root, "--", plan.appFolderName});
  runTool(plan.tar, arguments);
  std::string archive = work + "/" + plan.outputName;
  runTool(plan.gzip, {"-n", "-f", archive.substr(0, archive.size() - 3)});
}

}  // namespace

int runPackage(const Arguments& arguments) {
  // SIGINT, SIGTERM and SIGHUP end the tools that run (dpkg-deb, rpmbuild, tar, ...) and then the
  // tool itself, once the work folder is gone.
  platform::InterruptibleScope interruptible;
  try {
    PackageOptions options = parsePackageOptions(arguments);
    if (options.help) {
      std::fputs(packageUsage(), stdout);
      return 0;
    }
    Plan plan = planPackage(options);
    {
      WorkFolder work(plan.output);
      switch (plan.type) {
        case PackageType::Deb:
          makeDeb(plan, work.path());
          break;
        case PackageType::Rpm:
          makeRpm(plan, work.path());
          break;
        case PackageType::TarGz:
          makeTarGz(plan, work.path());
          break;
      }
      stopIfInterrupted();
      std::string made = work.path() + "/" + plan.outputName;
      if (!platform::renameFile(made, plan.output)) {
        fail(plan.output + ": the package cannot be moved into place");
      }
    }
    std::printf("%s\n", plan.output.c_str());
    return 0;
  } catch (const platform::Exception& failure) {
    std::fprintf(stderr, "appbundle package: %s\n", failure.reason().c_str());
    if (failure.name() != kUsageError) return 1;
    std::fputs("Try 'appbundle package --help'.\n", stderr);
    return 2;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "appbundle package: %s\n", failure.what());
    return 1;
  }
}

}  // namespace appbundle
