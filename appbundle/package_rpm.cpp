// The RPM package: rpmbuild builds it from the staged tree and a build recipe made here.
#include <filesystem>

#include "appbundle/package_recipe.h"
#include "appbundle/package_staging.h"
#include "base/strings.h"
#include "platform/file_system.h"

namespace appbundle::packaging {
namespace {

namespace fs = std::filesystem;

std::string quotedRecipePath(const std::string& path) {
  return "\"" + escapeRecipeText(path) + "\"";
}

// The text as a regular expression that matches it alone (Python's, as rpmlint reads it).
std::string regexOf(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view(".^$*+?{}[]\\|()").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// rpmlint's filters for what it reports of such a package by design, each with its reason, and
// each as narrow as the report allows: those of a bundled runtime match only its files.
std::string rpmlintConfig(const Plan& plan) {
  std::string text =
      "# rpmlint's configuration for the package " + plan.package +
      ", written by appbundle package:\n"
      "#   rpmlint --rpmlintrc " +
      plan.lintConfigName + " " + plan.outputName +
      "\n# Each filter says why rpmlint's report does not apply to such a package.\n\n"
      "# The package is not signed when it is made; sign it where it is published (rpmsign, or a\n"
      "# repository's key).\n"
      "addFilter(\"E: no-signature$\")\n";
  if (base::hasPrefix(plan.installDir, "/opt/")) {
    text +=
        "# The application is a self-contained bundle, installed as one folder below /opt as\n"
        "# other self-contained applications are (--install-dir chooses another folder).\n"
        "addFilter(\"E: dir-or-file-in-opt " +
        regexOf(plan.installDir) + "(/|$)\")\n";
  }
  if (plan.runtimeName) {
    std::string runtime =
        regexOf(installedBundlePath(plan) + "/Contents/PlugIns/" + *plan.runtimeName + "/");
    text +=
        "\n# The bundle carries its own Java runtime, laid out and linked as the JDK builds it. "
        "Its\n"
        "# libraries are the runtime's own, which it loads by path and which no other program\n"
        "# links: they find each other through $ORIGIN, and have the unversioned sonames that the\n"
        "# runtime names them by and the GNU hash table alone.\n"
        "addFilter(\"E: binary-or-shlib-defines-rpath " +
        runtime + ".* \\(RUNPATH: \\$ORIGIN[^ ]*\\)$\")\n" + "addFilter(\"E: invalid-soname " +
        runtime + "\")\n" + "addFilter(\"E: missing-hash-section " + runtime + "\")\n" +
        "# A package with any shared library counts to rpmlint as a library package of the "
        "system,\n"
        "# whose other files would belong elsewhere; the application is no such package.\n"
        "addFilter(\"E: (non-versioned-file|executable)-in-library-package /\")\n";
  }
  return text;
}

}  // namespace

void makeRpm(const Plan& plan, const std::string& work) {
  std::string root = work + "/root";
  Staged staged = stageSystemTree(plan, root);
  settleTree(plan, root);
  // RPM's convention, unlike Debian's: shared libraries are executable.
  for (const std::string& file : staged.runtimeElf) {
    if (fs::path(file).filename().string().find(".so") == std::string::npos) continue;
    std::error_code error;
    fs::permissions(file, static_cast<fs::perms>(0755), error);
    if (error) fail(file + ": its mode cannot be set: " + error.message());
  }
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
  for (const std::string& requirement : plan.rpmRequires)
    recipe += "Requires: " + requirement + "\n";
  if (plan.homepage) recipe += "URL: " + escapeRecipeText(*plan.homepage) + "\n";
  recipe +=
      "%global debug_package %{nil}\n"
      "%global __os_install_post %{nil}\n"
      "%global _build_id_links none\n";
  // A bundled runtime's libraries are the bundle's own: they provide nothing to the system, and
  // what they need of each other is inside the package. A %global body is expanded twice, so
  // only checked text goes into one: the install folder, and the runtime's library names, which
  // the plan found plain (checkBundleContents).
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
    if (!base::hasPrefix(file, "/usr/share/doc/")) recipe += quotedRecipePath(file) + "\n";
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
  writeFile(work + "/" + plan.lintConfigName, rpmlintConfig(plan));
  std::string made = work + "/rpms/" + plan.architecture.rpm + "/" + plan.outputName;
  if (!platform::renameFile(made, work + "/" + plan.outputName)) {
    fail(made + ": rpmbuild made no package of that name");
  }
}

}  // namespace appbundle::packaging
