#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbundle/tool.h"
#include "base/result.h"

/// `appbundle package`: a bundle as a Debian package, an RPM package or a tar.gz archive. The
/// packages themselves are written by the distributions' own tools (dpkg-deb, rpmbuild, tar);
/// this unit works out what goes into them: the layout, the metadata and the dependencies.
namespace appbundle {

enum class PackageType { Deb, Rpm, TarGz };

/// The options of `appbundle package`, as given.
struct PackageOptions {
  std::optional<PackageType> type;
  std::string bundle;
  std::string destination = ".";
  std::optional<std::string> packageName;
  std::optional<std::string> maintainer;
  std::optional<std::string> licenseFile;
  std::optional<std::string> license;
  std::string release = "1";
  std::optional<std::string> installDir;
  std::optional<std::string> aboutUrl;   // the homepage
  std::optional<std::string> copyright;  // over NSHumanReadableCopyright
  std::optional<std::string> vendor;     // over AppBundleVendor
  std::vector<std::string> screenshots;  // URLs, the first the default
  std::optional<std::string> command;    // /usr/bin/<command> leads to the launcher
  std::vector<std::string> depends;      // Debian syntax, for both packages
  std::vector<std::string> debDepends;   // the .deb alone
  std::vector<std::string> rpmRequires;  // the .rpm alone, RPM syntax
  bool force = false;
  bool help = false;
};

/// Reads the options; raises the exception of kind Usage for a usage error.
PackageOptions parsePackageOptions(const Arguments& arguments);

/// The text of `appbundle package --help`.
const char* packageUsage();

/// The package name made from a bundle identifier or name: lower case, every run of characters
/// that neither distribution allows (anything but a-z, 0-9, '.', '+', '-') as one '-', trimmed of
/// what may not start or end a name. Absent when nothing usable is left (fewer than two
/// characters).
std::optional<std::string> packageNameFrom(std::string_view identifier);

/// Whether the text can be a package name of both distributions (lower-case letters, digits,
/// '.', '+', '-', starting with a letter or digit, at least two characters); the failure says why
/// not.
base::Result<void> checkPackageName(std::string_view name);

/// Whether the text can be the upstream version of both distributions, which must be able to
/// order it: it starts with a digit and holds only letters, digits, '.', '+' and '~' (no '-',
/// which separates the release, no blank or '_'). The failure says why not.
base::Result<void> checkPackageVersion(std::string_view version);

/// The same for a release (the Debian revision, the RPM release): digits, letters, '.', '+', '~',
/// starting with a digit.
base::Result<void> checkPackageRelease(std::string_view release);

/// The maintainer as "Name <address>": `option` when given, else DEBFULLNAME (or NAME) with
/// DEBEMAIL (or EMAIL) as Debian's tools take them (DEBEMAIL may be "Name <address>" itself).
/// `variable` reads the environment. Raises the exception when there is none, or it is
/// not of that form, with a message that asks for --maintainer.
std::string packageMaintainer(const std::optional<std::string>& option,
                              std::optional<std::string> (*variable)(const std::string& name));

/// What a bundle without its own runtime needs of an installed Java runtime.
struct JavaNeed {
  int major = 0;         // at least this feature version
  bool desktop = false;  // the program uses java.desktop (AWT, Swing)
};

/// The Debian dependency: the default runtime of at least that version, else Debian's virtual
/// runtime package of that version (each runtime provides those of every older version too).
std::string debianJavaDependency(const JavaNeed& need);

/// The RPM requirement on the capability that the distributions' Java runtimes provide.
std::string rpmJavaRequirement(const JavaNeed& need);

/// The Debian architecture and the RPM one of an ELF machine (EM_X86_64 gives amd64 and x86_64);
/// absent for a machine that this tool does not name.
struct PackageArchitecture {
  std::string debian;
  std::string rpm;
  bool wide = true;  // 64-bit: RPM's soname capabilities carry "(64bit)"
};
std::optional<PackageArchitecture> architectureOfMachine(int elfMachine);

/// The Description field of a Debian control file: the synopsis, then the extended description
/// with each line indented by one blank and each empty line as " .".
std::string debianDescription(std::string_view synopsis, std::string_view extended);

/// The text with every line broken at blanks into lines of at most 80 columns with `indent`
/// before each; an empty line stays one (with "." after a non-empty indent, as Debian marks it).
std::string wrapText(std::string_view text, std::string_view indent);

/// Text for rpmbuild's build recipe, where '%' would start a macro.
std::string escapeRecipeText(std::string_view text);

/// What the AppStream metainfo file says about the application.
struct Metainfo {
  std::string id;  // the desktop entry's id
  std::string name;
  std::string summary;
  std::string description;
  std::string license;  // an SPDX expression
  std::string version;
  std::string releaseDate;  // YYYY-MM-DD
  std::vector<std::string> categories;
  std::vector<std::string> mimeTypes;
  std::optional<std::string> homepage;
  std::optional<std::string> developer;
  std::vector<std::string> screenshots;
};

/// Whether the text can be a web address of the application (an http or https URL with a host,
/// of printable ASCII without blanks); the failure says why not, naming it by `option`.
base::Result<void> checkWebAddress(std::string_view option, std::string_view url);

/// Whether the text can be a command's name in /usr/bin (letters, digits, '.', '_', '+', '-', not
/// starting with '.' or '-'); the failure says why not.
base::Result<void> checkCommandName(std::string_view name);

/// The dependencies of a --depends (or --deb-depends) value in Debian's syntax: a list split at
/// ',' of alternatives split at '|', each a package name with an optional relation to a version
/// ("libfoo1 (>= 1.2)"). Raises the platform exception with the reason for text of another form.
std::vector<std::string> debianDependencyList(std::string_view option, std::string_view text);

/// One Debian dependency ("a (>= 1) | b") as an RPM requirement ("(a >= 1 or b)").
std::string rpmRequirementOf(std::string_view debianDependency);

/// The metainfo file (/usr/share/metainfo/<id>.metainfo.xml).
std::string formatMetainfo(const Metainfo& metainfo);

}  // namespace appbundle
