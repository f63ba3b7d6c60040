// The package's plan: what the bundle and the options say, checked before anything is made.
#include "appbundle/package_plan.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "appbundle/java_desktop.h"
#include "appbundle/mime_package.h"
#include "appbundle/package_recipe.h"
#include "appbundle/tool.h"
#include "base/exception.h"
#include "base/strings.h"
#include "discovery/major_version.h"
#include "launch/info_keys.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"
#include "platform/process.h"
#include "platform/shared_object.h"

namespace appbundle::packaging {

namespace fs = std::filesystem;

// Does not return. Callers rely on this when they dereference an optional or a result right after
// a check that ends in fail.
void fail(const std::string& reason) {
  throw base::Exception(base::FailureKind::Package, reason);
}

// Runs the distribution's tool to its end (within the tool's time limit, stopped when the tool
// is interrupted); raises the exception with its own message when it fails.
platform::SubprocessResult runTool(const std::string& tool,
                                   const std::vector<std::string>& arguments) {
  std::string name = fs::path(tool).filename().string();
  platform::SubprocessResult run = runHelper(tool, arguments, true);
  // Whether the tool ran at all is settled before its exit status is looked at, so that a tool
  // that was stopped or never started is not reported as one that failed with a message.
  if (base::Result<void> ran = helperRan(name, run); !ran) fail(ran.failure().reason);
  if (run.exitStatus != 0) fail(name + " failed: " + helperMessage(run));
  return run;
}

// Each inner list holds names for one library, so libzip may be present under either of its two.
// The list is built on the first call and lives to the program's end, so the reference stays
// valid.
const std::vector<LoadedLibrary>& loadedLibraries() {
  static const std::vector<LoadedLibrary> libraries = {
      {{APPBUNDLE_PLIST_SONAME}},
      {{"libzip.so.5", "libzip.so.4"}},
      {{"libelf.so.1"}},
  };
  return libraries;
}

// The time is broken down in UTC, so the machine's time zone does not change the text. A result
// that does not fit the 64 bytes makes strftime return 0, and the text is then empty.
std::string dateText(std::time_t when, const char* format) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::size_t size = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, size);
}

// Empty parts are left out, so the closing ';' that desktop entries use adds none:
// "Utility;;Java;" gives "Utility" and "Java".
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

namespace {

// The tool on PATH, or a failure that names it and the Debian package that brings it.
std::string requiredTool(const std::string& name, const std::string& debianPackage) {
  std::optional<std::string> path = platform::findProgramOnPath(name);
  if (!path)
    fail(name + " is needed for this package type and is not on PATH (Debian's package " +
         debianPackage + " brings it)");
  return *path;
}

// The time the package is made: SOURCE_DATE_EPOCH when set, for reproducible packages.
std::time_t packageTime() {
  std::optional<std::string> epoch = platform::environmentVariable("SOURCE_DATE_EPOCH");
  if (!epoch) return std::time(nullptr);
  long long seconds = -1;
  auto [end, error] = std::from_chars(epoch->data(), epoch->data() + epoch->size(), seconds);
  // The whole text has to be a number: "12x" stops before the end, and an empty variable is an
  // error, not the same as an unset one. from_chars accepts a minus sign for a signed type, so
  // negative values are refused separately.
  if (error != std::errc() || end != epoch->data() + epoch->size() || seconds < 0) {
    fail("SOURCE_DATE_EPOCH '" + *epoch + "' is not a number of seconds");
  }
  return static_cast<std::time_t>(seconds);
}

launch::Bundle openBundle(const std::string& argument) {
  std::optional<std::string> folder = bundleFolderPath(argument);
  if (!folder) fail(argument + ": no such bundle folder");
  return launch::Bundle::atPath(*folder);
}

// The bundle's own runtime, when it has one: it must stand on its own, as a copied or jlinked
// runtime does, and not lead to a runtime of this machine, as a linked one does.
std::optional<std::string> ownRuntimeOf(const launch::Bundle& bundle) {
  // An absent or empty name means that the package depends on an installed Java; planPackage works
  // out that need only when this returns nothing.
  std::optional<std::string> name = bundle.stringSetting(launch::keys::JVMRuntime);
  if (!name || name->empty()) return std::nullopt;
  std::string folder = bundle.builtInPlugInsPath() + "/" + *name;
  // The name is tested before the folder is looked up, so a name such as "../x" is refused without
  // a look at the path it would make.
  if (!isPlainName(*name) || !platform::fileStatus(folder).isFolder()) {
    fail(bundle.bundlePath() + ": JVMRuntime names Contents/PlugIns/" + *name +
         ", which is not a folder of the bundle");
  }
  std::error_code error;
  // The iterator does not descend into folders that are reached by a link, so a link is judged
  // itself and its target is not walked.
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink()) continue;
    fs::path target = fs::read_symlink(it->path(), error);
    // Worked out on the text of the paths alone: in bin, a link to "../lib/x" resolves to lib/x
    // inside the runtime and passes, while "../../x" leaves it. An absolute target is refused even
    // when it points inside, since it would not hold at another place. The '/' behind the folder
    // keeps "jre2" from counting as part of "jre".
    fs::path resolved = (it->path().parent_path() / target).lexically_normal();
    if (target.is_absolute() || !base::hasPrefix(resolved.string(), folder + "/")) {
      fail(it->path().string() + " leads out of the bundle (to " + target.string() +
           "): a runtime linked to this machine's cannot be packaged; make the bundle with "
           "--runtime-image or --jlink");
    }
  }
  return name;
}

// The text as it can be shown in a message: control characters and bytes that start no valid
// UTF-8 sequence as \xHH.
std::string shownText(std::string_view text) {
  // A line break in "a\nb" is shown as the four characters \x0A. After a bad byte the reading goes
  // on with the very next one, so valid characters behind it are still shown as they are.
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    std::optional<char32_t> code = base::decodeUtf8(text, at, length);
    if (!code || length == 0 || *code < 0x20 || *code == 0x7f) {
      char hex[8];
      // Through unsigned char the value stays within two hex digits; a negative char would be
      // widened to eight, more than the buffer holds.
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

// What the copy of the bundle would refuse (a link that leads out of the bundle, a sparse file,
// a named pipe), and what the system packages' tools would refuse only once the bundle is
// copied: a file name with a control character or bytes that are not UTF-8 (dpkg-deb takes no
// line break, rpmbuild none of them); for the RPM, a runtime library's name that its
// dependency filter cannot hold; for a menu entry, a program path that holds '%'.
void checkBundleContents(const Plan& plan) {
  // Needs the plan's type, install folder, file names and runtime name, so planPackage calls it
  // after these are set.
  const std::string& bundlePath = plan.bundle.bundlePath();
  try {
    platform::checkCopyable(bundlePath, platform::LinksOut::Refused);
  } catch (const base::Exception& refusal) {
    // Raised again through fail, so that the user sees the refusal as a failure of the packaging,
    // with its reason unchanged.
    fail(refusal.reason());
  }
  if (plan.type == PackageType::TarGz) return;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(bundlePath, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    bool plain = base::isValidUtf8(name);
    for (unsigned char c : name) plain = plain && c >= 0x20 && c != 0x7f;
    if (!plain) {
      fail(shownText(it->path().string()) +
           ": a file name with a control character (a line break, a tab) or bytes that are not "
           "UTF-8 cannot be in a .deb or an .rpm package");
    }
  }
  // An error ends the loop just as the last entry does. Without this test, names that were never
  // read would count as checked.
  if (error) fail(bundlePath + ": cannot be read: " + error.message());
  std::string program =
      plan.installDir + "/" + plan.appFolderName + "/Contents/MacOS/" + plan.executableName;
  if (base::Result<void> checked = checkMenuProgram(program); !checked)
    fail(checked.failure().reason);
  // The dependency filter concerns only an RPM that carries its own runtime; the other packages
  // are done here.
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

// `option` serves only the messages. A folder is refused along with a missing file, before reading
// is tried.
std::string readTextFile(const std::string& option, const std::string& path) {
  platform::FileStatus kind = platform::fileStatus(path);
  if (!kind.exists() || kind.isFolder()) fail(option + " " + path + ": no such file");
  base::Result<std::string> text = platform::readFile(path);
  if (!text) fail(option + " " + path + ": cannot be read (" + text.failure().reason + ")");
  if (!base::isValidUtf8(*text)) fail(option + " " + path + ": not UTF-8 text");
  return *text;
}

// The description: CFBundleGetInfoString as the synopsis when the bundle has it, and a
// paragraph made from the bundle's settings.
void describe(Plan& plan) {
  // Reads plan.java when there is no runtime name, so one of the two must be set before the call.
  const DesktopEntry& entry = plan.entry;
  plan.synopsis = entry.comment ? *entry.comment : entry.name + " desktop application";
  plan.synopsis = base::trimmingWhitespaceAndNewlines(plan.synopsis);
  // A synopsis is a phrase without a full stop. The text is trimmed again because a blank may have
  // stood before the dot: "Edits text ." ends as "Edits text". A description of just "." leaves
  // nothing, which the archive tolerates and the system packages do not.
  if (!plan.synopsis.empty() && plan.synopsis.back() == '.') plan.synopsis.pop_back();
  plan.synopsis = base::trimmingWhitespaceAndNewlines(plan.synopsis);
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

// For package "editor", version 1.2 and release 1 on x86_64 the names are
// "editor_1.2-1_amd64.deb", "editor-1.2-1.x86_64.rpm" and "editor-1.2-linux-x86_64.tar.gz". The
// archive's name does not show the release, so a new release of the same version meets the old
// file.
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

// Looks up the tools of the chosen type only, so a machine without rpmbuild can still make a .deb.
// gzip and strip are needed for all three types.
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

// The text as the copyright file's field: each line trimmed, empty ones left out, and the lines
// after the first indented by a blank as continuation lines are.
std::string copyrightField(const std::string& source, const std::string& text) {
  if (!base::isValidUtf8(text)) fail(source + ": not UTF-8 text");
  std::string field;
  std::size_t start = 0;
  // min turns npos into the text's size, and start then becomes size + 1, which ends the loop. An
  // empty text goes round once and gives an empty field.
  while (start <= text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line = base::trimmingWhitespaceAndNewlines(text.substr(start, end - start));
    start = end + 1;
    // Tested after trimming, so a tab around a line is dropped while one inside it is refused.
    for (unsigned char c : line) {
      if (c < 0x20 || c == 0x7f) fail(source + ": the copyright holds a control character");
    }
    if (!line.empty()) field += (field.empty() ? "" : "\n ") + line;
  }
  return field;
}

// The homepage, the copyright, the developer and the screenshots, the command and the
// dependencies that the user names.
void readMetadata(Plan& plan, const PackageOptions& options) {
  if (options.aboutUrl) {
    if (base::Result<void> checked = checkWebAddress("--about-url", *options.aboutUrl); !checked) {
      fail(checked.failure().reason);
    }
    plan.homepage = *options.aboutUrl;
  }
  for (const std::string& url : options.screenshots) {
    if (base::Result<void> checked = checkWebAddress("--screenshot", url); !checked)
      fail(checked.failure().reason);
    plan.screenshots.push_back(url);
  }
  std::optional<std::string> copyright = options.copyright;
  std::string source = "--copyright";
  if (!copyright) {
    copyright = plan.bundle.stringSetting(launch::keys::NSHumanReadableCopyright);
    source = "NSHumanReadableCopyright";
  }
  if (copyright) plan.copyright = copyrightField(source, *copyright);
  // The bundle's vendor is asked only when the option is absent. A blank option therefore leaves
  // the package without a developer and does not bring back the bundle's.
  std::optional<std::string> vendor = options.vendor;
  if (!vendor) vendor = plan.bundle.stringSetting(launch::keys::AppBundleVendor);
  if (vendor) {
    std::string name = base::trimmingWhitespaceAndNewlines(*vendor);
    if (!base::isValidUtf8(name)) fail("the vendor '" + name + "' is not UTF-8 text");
    if (!name.empty()) plan.developer = name;
  }
  if (options.command) {
    if (base::Result<void> checked = checkCommandName(*options.command); !checked)
      fail(checked.failure().reason);
    plan.command = *options.command;
  }
  // One option feeds both lists: the Debian form goes in as normalized, and the RPM form is
  // derived from that. The two options below each add to one list only.
  for (const std::string& text : options.depends) {
    for (const std::string& dependency : debianDependencyList("--depends", text)) {
      plan.debianDepends.push_back(dependency);
      plan.rpmRequires.push_back(rpmRequirementOf(dependency));
    }
  }
  for (const std::string& text : options.debDepends) {
    for (const std::string& dependency : debianDependencyList("--deb-depends", text)) {
      plan.debianDepends.push_back(dependency);
    }
  }
  for (const std::string& text : options.rpmRequires) {
    std::string requirement = base::trimmingWhitespaceAndNewlines(text);
    bool plain = !requirement.empty();
    // '%' would start a macro in RPM's recipe, and a line break would begin a new line there.
    // Bytes outside ASCII fail whether char is signed or not.
    for (char c : requirement) plain = plain && c >= ' ' && c <= '~' && c != '%' && c != '\\';
    if (!plain) {
      fail("--rpm-requires '" + text +
           "': a requirement in RPM's syntax is needed (printable ASCII, no '%' or '\\')");
    }
    plan.rpmRequires.push_back(requirement);
  }
}

}  // namespace

std::vector<std::string> runtimeElfFiles(const std::string& runtimeFolder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(runtimeFolder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // The link test comes first because is_regular_file follows links. A library with several
    // links to it is thus listed once, under its real name.
    if (!it->is_symlink() && it->is_regular_file() && platform::isElfFile(it->path().string())) {
      files.push_back(it->path().string());
    }
  }
  // The order in which a folder is read is not fixed; sorting gives the same list for the same
  // runtime.
  std::sort(files.begin(), files.end());
  return files;
}

// Takes the files of runtimeElfFiles and keeps names such as "libjvm.so" and "libz.so.1", but not
// a program such as "java". The order is the input's, and a name found in two folders appears
// twice.
std::vector<std::string> ownLibraryNames(const std::vector<std::string>& runtimeElf) {
  std::vector<std::string> names;
  for (const std::string& file : runtimeElf) {
    std::string name = fs::path(file).filename().string();
    if (name.find(".so") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The type must be set, since it is dereferenced unchecked. Failures are thrown, so a returned
// plan is complete for its type. Later steps read what earlier ones stored: the runtime's name
// comes before the check of the contents and the Java need, and the output's name needs package,
// version, release and architecture.
Plan planPackage(const PackageOptions& options) {
  Plan plan;
  plan.type = *options.type;
  std::string destination = options.destination;
  while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
  platform::FileStatus destinationKind = platform::fileStatus(destination);
  // A folder that is not there yet is made, as create makes its own.
  plan.destinationMissing = !destinationKind.exists();
  if (destinationKind.exists() && !destinationKind.isFolder()) {
    fail("--dest " + options.destination + ": not a folder");
  }
  std::error_code error;
  // Normalizing can bring back a trailing slash, as "out/." does, so the slashes are stripped a
  // second time. Without that, the output path would have two in a row.
  destination = fs::absolute(destination, error).lexically_normal().string();
  while (destination.size() > 1 && destination.back() == '/') destination.pop_back();

  plan.bundle = openBundle(options.bundle);
  plan.entry = describeBundle(plan.bundle);
  plan.executableName = fs::path(plan.entry.executable).filename().string();
  std::string bundleFolder = fs::path(plan.bundle.bundlePath()).filename().string();
  // The entry's name may hold characters that no file list takes, such as '/' or '*'; the folder
  // then keeps the bundle's own name. That one has no further substitute, so the loop below fails
  // on it.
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
  if (base::Result<void> checked = checkPackageVersion(plan.version); !checked)
    fail(checked.failure().reason);
  plan.release = options.release;
  if (base::Result<void> checked = checkPackageRelease(plan.release); !checked)
    fail(checked.failure().reason);

  // A name the user gives is checked and taken as it is; only one derived from the identifier is
  // adapted, and that one needs no check.
  if (options.packageName) {
    plan.package = *options.packageName;
    if (base::Result<void> checked = checkPackageName(plan.package); !checked) {
      fail("--package-name: " + checked.failure().reason);
    }
  } else {
    std::optional<std::string> name = packageNameFrom(plan.entry.id);
    if (!name) {
      fail("the identifier '" + plan.entry.id + "' makes no package name; give --package-name");
    }
    plan.package = *name;
  }
  // The default passes isSafeInstallDir, since a package name holds only characters that a folder
  // may have.
  plan.installDir = options.installDir.value_or("/opt/" + plan.package);
  if (!isSafeInstallDir(plan.installDir)) {
    fail("--install-dir " + plan.installDir +
         ": an absolute folder of letters, digits, '.', '_', '+' and '-' is needed");
  }
  // "/opt" is compared as a whole, so the default below it passes.
  if (plan.installDir == "/usr" || base::hasPrefix(plan.installDir, "/usr/share") ||
      plan.installDir == "/opt") {
    fail("--install-dir " + plan.installDir + ": a folder of the application's own is needed");
  }

  // Only the characters are checked, not whether the identifiers exist. Blanks and parentheses are
  // in the list for compound expressions such as "MIT OR (ISC AND Zlib)".
  plan.license = options.license.value_or("LicenseRef-proprietary");
  if (plan.license.empty() ||
      plan.license.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.+-() ") !=
          std::string::npos) {
    fail("--license '" + plan.license + "': an SPDX license expression is needed");
  }
  if (options.licenseFile) plan.licenseText = readTextFile("--license-file", *options.licenseFile);

  readMetadata(plan, options);

  // The architecture is read from the bundle's launcher, not from the machine that makes the
  // package.
  std::optional<int> machine = platform::elfMachine(plan.entry.executable);
  std::optional<PackageArchitecture> architecture =
      machine ? architectureOfMachine(*machine) : std::nullopt;
  if (!architecture) {
    fail(plan.entry.executable + ": the launcher is not an executable of a known architecture");
  }
  plan.architecture = *architecture;

  if (const formats::PropertyList* launchers =
          plan.bundle.infoDictionary().find(launch::keys::AppBundleLaunchers)) {
    for (const formats::PropertyList::Entry& launcher : launchers->dictionary) {
      std::string file = plan.bundle.bundlePath() + "/Contents/MacOS/" + launcher.key;
      // An entry whose file is missing, unreadable or not an ELF program is passed over without a
      // message. Only a real launcher with a name that the file list cannot hold stops the
      // package.
      if (isPlainName(launcher.key) && platform::isReadableFile(file) &&
          platform::isElfFile(file)) {
        if (!isPackagedFileName(launcher.key)) {
          fail("the launcher's file name '" + launcher.key +
               "' holds a character that a package's file list cannot hold (\"\\*?[]{})");
        }
        plan.addedExecutables.push_back(launcher.key);
      }
    }
  }
  plan.runtimeName = ownRuntimeOf(plan.bundle);
  checkBundleContents(plan);
  if (!plan.runtimeName) {
    // The bundle's own word on the desktop, where it has one, is what the launcher acts on;
    // only a bundle without it is asked of jdeps (a JVM's start, most of the package's time).
    // Without an answer from jdeps, the one that can only be too much: the desktop.
    const formats::PropertyList* needsDesktop =
        plan.bundle.infoDictionary().find(launch::keys::JVMNeedsDesktop);
    // Stays true when jdeps gives no result: a superfluous dependency on the desktop runtime does
    // no harm, while a missing one could leave the application unable to start.
    bool desktop = true;
    if (needsDesktop != nullptr) {
      desktop = needsDesktop->boolValue();
    } else if (base::Result<bool> uses = usesJavaDesktop(
                   bundleClassPath(plan.bundle.bundlePath()), jdepsHome())) {
      desktop = *uses;
    }
    plan.java = JavaNeed{
        discovery::requiredMajorVersion(plan.bundle.stringSetting(launch::keys::JVMVersion)),
        desktop};
  }
  // The archive has no maintainer, menu entries or file types, so a missing maintainer does not
  // stop it.
  if (plan.type != PackageType::TarGz) {
    plan.maintainer = packageMaintainer(options.maintainer, platform::environmentVariable);
    if (plan.entry.iconFile) plan.icon = themeIconFiles(*plan.entry.iconFile);
    for (DesktopEntry& entry : launcherEntries(plan.bundle, plan.entry)) {
      // The icon is looked up before the entry is moved into the plan, because a moved-from entry
      // may have lost its icon's path.
      std::optional<ThemeIconFiles> icon;
      if (entry.iconFile) icon = themeIconFiles(*entry.iconFile);
      plan.launcherEntries.emplace_back(std::move(entry), std::move(icon));
    }
    const DocumentTypes& documents = plan.entry.documents;
    std::vector<std::string> notes = documents.notes;
    for (const std::string& type : documents.mimeTypes) {
      // URL schemes stand among the types in this form, but they are not media types of files, so
      // they stay out of this list.
      if (!base::hasPrefix(type, "x-scheme-handler/")) plan.mimeTypes.push_back(type);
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
    // These are remarks, not failures: they go to stderr, and the packaging goes on.
    for (const std::string& text : notes) {
      std::fprintf(stderr, "appbundle package: %s\n", text.c_str());
    }
  }
  // Read once and kept in the plan, so that the steps after it can share one time and not each ask
  // the clock.
  plan.time = packageTime();
  describe(plan);

  plan.outputName = outputNameOf(plan);
  plan.output = destination + "/" + plan.outputName;
  // An existing package stops the run here, before the work of building one.
  if (platform::itemExists(plan.output) && !options.force) {
    fail(plan.output + " already exists (--force replaces it)");
  }
  // An RPM gets a second file next to it, which is guarded against overwriting in the same way.
  if (plan.type == PackageType::Rpm) {
    plan.lintConfigName = plan.package + ".rpmlintrc";
    plan.lintConfig = destination + "/" + plan.lintConfigName;
    if (platform::itemExists(*plan.lintConfig) && !options.force) {
      fail(*plan.lintConfig + " already exists (--force replaces it)");
    }
  }
  findTools(plan);
  return plan;
}

}  // namespace appbundle::packaging
