// appbundle package: a bundle as a .deb, an .rpm or a .tar.gz, for other people's machines. This
// unit is the verb and its options; package_plan reads the bundle, package_staging lays out the
// installed tree, and package_deb, package_rpm and package_tar each write one type.
#include "appbundle/package.h"

#include <cstdio>
#include <string>

#include "appbundle/option_table.h"
#include "appbundle/package_plan.h"
#include "appbundle/package_staging.h"
#include "appbundle/tool.h"
#include "base/exception.h"
#include "base/strings.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace appbundle {
namespace {

// The type is tested before the value, so a second --type is refused even when it repeats the
// first.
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

// The table is built on the first call and shared by later ones. Rows through setOnce refuse a
// second use, the push_back rows collect every value in the order given, and for --dest and
// --release the last value wins, since those fields hold a default and cannot show whether they
// were set.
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
      {"--about-url", true, [](O& o, S v) { setOnce(o.aboutUrl, "--about-url", v); }},
      {"--copyright", true, [](O& o, S v) { setOnce(o.copyright, "--copyright", v); }},
      {"--vendor", true, [](O& o, S v) { setOnce(o.vendor, "--vendor", v); }},
      {"--screenshot", true, [](O& o, S v) { o.screenshots.push_back(v); }},
      {"--command", true, [](O& o, S v) { setOnce(o.command, "--command", v); }},
      {"--depends", true, [](O& o, S v) { o.depends.push_back(v); }},
      {"--deb-depends", true, [](O& o, S v) { o.debDepends.push_back(v); }},
      {"--rpm-requires", true, [](O& o, S v) { o.rpmRequires.push_back(v); }},
      {"--force", false, [](O& o, S) { o.force = true; }},
      {"--help", false, [](O& o, S) { o.help = true; }},
      {"-h", false, [](O& o, S) { o.help = true; }},
  };
  return table;
}

}  // namespace

// Options and the BUNDLE may come in any order. What must be present is checked only after the
// whole line is read.
PackageOptions parsePackageOptions(const Arguments& arguments) {
  PackageOptions options;
  bool haveBundle = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    // A lone "-" counts as the BUNDLE, not as an option.
    if (!base::hasPrefix(argument, "-") || argument == "-") {
      if (haveBundle) usageError("unexpected argument '" + argument + "' (one BUNDLE only)");
      options.bundle = argument;
      // A flag of its own, because an empty argument is also taken as the BUNDLE and
      // options.bundle could not tell that from none given.
      haveBundle = true;
      continue;
    }
    // applyOption returns the last index it used and the loop then steps past it: for "--type deb
    // My.app", i goes from 0 to 1 and the next round reads "My.app" at 2.
    i = applyOption(optionTable(), arguments, i, options);
  }
  // Help comes before the checks for required arguments, so "--help" alone is accepted. An unknown
  // option anywhere on the line still fails, as it is raised while reading.
  if (options.help) return options;
  if (!options.type) usageError("--type deb, rpm or tar.gz is required");
  if (!haveBundle) usageError("the BUNDLE to package is missing");
  return options;
}

// The text is written by hand, not made from optionTable, so a new row or a changed default has to
// be entered here too. It is a raw string: its line breaks and columns are printed as they stand.
const char* packageUsage() {
  return R"(Usage: appbundle package --type deb|rpm|tar.gz BUNDLE [OPTION...]

Makes a package of BUNDLE for other machines, with the distributions' own tools: a Debian
package (dpkg-deb), an RPM package (rpmbuild) or a tar.gz archive of the bundle (tar).
The packages put the bundle into /opt/PACKAGE/NAME.app, its desktop entry, icons, the document
types it defines (a shared-mime-info package) and AppStream metainfo below /usr/share, and depend on what the launcher needs and, for a bundle without a
runtime of its own, on a Java runtime of at least its JVMVersion.

  --type TYPE          deb, rpm or tar.gz
  --dest DIR           where the package is written, made when missing (default: the
                       current folder)
  --package-name NAME  the package's name (default: the bundle identifier in lower case)
  --maintainer TEXT    "Name <address>" (default: DEBFULLNAME and DEBEMAIL)
  --license-file FILE  the license text for the package's copyright file
  --license SPDX       the license's SPDX expression (default: LicenseRef-proprietary)
  --release N          the package's release: Debian revision, RPM release (default: 1)
  --install-dir DIR    where the bundle is installed (default: /opt/PACKAGE)
  --about-url URL      the application's homepage (Homepage, URL, AppStream)
  --copyright TEXT     the copyright line (default: the bundle's NSHumanReadableCopyright)
  --vendor NAME        the AppStream developer (default: the bundle's AppBundleVendor)
  --screenshot URL     an AppStream screenshot (repeatable; the first is the default)
  --command NAME       /usr/bin/NAME leads to the launcher
  --depends DEP        a dependency in Debian's syntax, for both packages (repeatable)
  --deb-depends DEP    a dependency of the .deb alone (repeatable)
  --rpm-requires DEP   a requirement of the .rpm alone, in RPM's syntax (repeatable)
  --force              replace a package file of the same name

With SOURCE_DATE_EPOCH set, two runs make the same .deb and .tar.gz, byte for byte.
)";
}

// Returns the exit status: 0 for a package made or help shown, 2 for a usage error, 1 for other
// failures. The package is built under a work folder and gets its final name only by a rename, so
// a half-written file never stands at plan.output.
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
    packaging::Plan plan = packaging::planPackage(options);
    // Declared outside the inner block so that it outlives the work folder. keep() is reached only
    // once the package is in place; any exception on the way skips it.
    MadeDestination destination(base::folderOf(plan.output), plan.destinationMissing);
    {
      // The block ends the work folder's life before destination.keep() and before the path is
      // printed.
      packaging::WorkFolder work(plan.output);
      // There is no default case: a new PackageType without a case here would make nothing, and
      // the move below would find no package.
      switch (plan.type) {
        case PackageType::Deb:
          packaging::makeDeb(plan, work.path());
          break;
        case PackageType::Rpm:
          packaging::makeRpm(plan, work.path());
          break;
        case PackageType::TarGz:
          packaging::makeTarGz(plan, work.path());
          break;
      }
      // The last look for a signal before anything leaves the work folder.
      stopIfInterrupted();
      // The rpmlint configuration goes first and the package last, so a package at its final path
      // has its configuration beside it. If this move fails, the package is never moved.
      if (plan.lintConfig &&
          !platform::renameFile(work.path() + "/" + plan.lintConfigName, *plan.lintConfig)) {
        packaging::fail(*plan.lintConfig +
                        ": the rpmlint configuration cannot be moved into place");
      }
      std::string made = work.path() + "/" + plan.outputName;
      if (!platform::renameFile(made, plan.output)) {
        // Takes back the configuration moved just before, which would otherwise stay behind
        // without its package.
        if (plan.lintConfig) platform::removeItem(*plan.lintConfig);
        packaging::fail(plan.output + ": the package cannot be moved into place");
      }
    }
    destination.keep();
    // Standard output carries only the path of the package, and errors go to standard error, so a
    // script can capture the result.
    std::printf("%s\n", plan.output.c_str());
    return 0;
  } catch (const base::Exception& failure) {
    std::fprintf(stderr, "appbundle package: %s\n", failure.reason().c_str());
    // Only a usage error goes on to the hint about --help; for other failures the command line was
    // understood and the hint would not help.
    if (failure.kind() != base::FailureKind::Usage) return 1;
    std::fputs("Try 'appbundle package --help'.\n", stderr);
    return 2;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "appbundle package: %s\n", failure.what());
    return 1;
  }
}

}  // namespace appbundle
