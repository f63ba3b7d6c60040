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

}  // namespace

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
  std::string made = work + "/rpms/" + plan.architecture.rpm + "/" + plan.outputName;
  if (!platform::renameFile(made, work + "/" + plan.outputName)) {
    fail(made + ": rpmbuild made no package of that name");
  }
}

}  // namespace appbundle::packaging
