/*
 * Checks the steps from settings to chosen runtime: reading the request, describing a library
 * path, and choosing between an in-bundle runtime and the search. Bundles are written as real
 * folders inside a FakeRuntimeSystem tree, so Bundle::atPath reads an actual Info.plist. The
 * search test looks through the fake system, while the in-bundle test uses the machine's own file
 * system in order to follow a real link. A last table covers discovery::homeOfLibrary, on which
 * the home in every description rests.
 */
#include "launch/runtime_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "discovery/runtime_layout.h"
#include "tests/support/fake_runtime_system.h"

namespace launch {
namespace {

using discovery::testing::FakeRuntimeSystem;

Bundle bundleWith(const FakeRuntimeSystem& tree, const std::string& settings) {
  std::string app = tree.at("/Apps/App.app");
  // The folder must exist first, because an ofstream creates the file but not its parents.
  std::filesystem::create_directories(app + "/Contents");
  // The stream is a temporary, closed at the end of this statement, so the settings are on disk
  // before the bundle is opened.
  std::ofstream(app + "/Contents/Info.plist")
      << "<plist version=\"1.0\"><dict>" << settings << "</dict></plist>";
  return Bundle::atPath(app);
}

// The rows also show that the string "yes" and the integer 1 count as true. With both preferences
// set, the expected request has both cleared and bothPreferred true. needsDesktop is not compared.
TEST(RuntimeChoiceTest, RequestReadsTheFiveSettingsAndClearsBothPreferences) {
  struct Case {
    std::string settings;
    RuntimeRequest expected;
  } cases[] = {
      {"", {}},
      {"<key>JVMRuntime</key><string>jdk.jdk</string><key>JVMVersion</key><string>1.8+</string>"
       "<key>JREExact</key><true/><key>JDKPreferred</key><true/>",
       {"jdk.jdk", "1.8+", false, true, true, false}},
      {"<key>JREPreferred</key><string>yes</string>", {{}, {}, true, false, false, false}},
      {"<key>JREPreferred</key><true/><key>JDKPreferred</key><integer>1</integer>",
       {{}, {}, false, false, false, true}},
  };
  for (const Case& c : cases) {
    // A new tree for each row keeps one row's Info.plist out of the next.
    FakeRuntimeSystem tree;
    RuntimeRequest request = readRuntimeRequest(bundleWith(tree, c.settings));
    EXPECT_EQ(request.runtimeName, c.expected.runtimeName) << c.settings;
    EXPECT_EQ(request.version, c.expected.version) << c.settings;
    EXPECT_EQ(request.jrePreferred, c.expected.jrePreferred) << c.settings;
    EXPECT_EQ(request.jdkPreferred, c.expected.jdkPreferred) << c.settings;
    EXPECT_EQ(request.exact, c.expected.exact) << c.settings;
    EXPECT_EQ(request.bothPreferred, c.expected.bothPreferred) << c.settings;
  }
}

// The JDK row alone holds "/jre/lib/jli/libjli.dylib", so its three derived paths differ from the
// library and from one another. The plug-in path has "/lib/jli" without "/jre" before it, so it is
// kept whole, as is the Linux path. An absent library leaves all the derived values absent.
TEST(RuntimeChoiceTest, DescribesEachFormOnce) {
  const std::string jdk = "/Library/Java/JavaVirtualMachines/jdk1.8.0_202.jdk/Contents/Home";
  const std::string plugin = "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home";
  struct Case {
    const char* name;
    std::optional<std::string> library;
    std::optional<std::string> folder, classPath, absolute, home;
  } cases[] = {
      {"JDK", jdk + "/jre/lib/jli/libjli.dylib", jdk + "/jre/lib/", jdk + "/jre/lib",
       jdk + "/jre/lib/libmlib_image.dylib", jdk},
      {"plug-in", plugin + "/lib/jli/libjli.dylib", plugin + "/lib/jli/libjli.dylib",
       plugin + "/lib/jli/libjli.dylib", plugin + "/lib/jli/libjli.dylib", plugin},
      {"installed", "/usr/lib/jvm/j17/lib/libjli.so", "/usr/lib/jvm/j17/lib/libjli.so",
       "/usr/lib/jvm/j17/lib/libjli.so", "/usr/lib/jvm/j17/lib/libjli.so", "/usr/lib/jvm/j17"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  // One tree serves all rows, since nothing is written to it: the expected homes follow from the
  // text of the paths.
  FakeRuntimeSystem tree;
  for (const Case& c : cases) {
    ChosenRuntime runtime = describeRuntime("/P", false, c.library, tree.system().files);
    EXPECT_EQ(runtime.libraryPath, c.library) << c.name;
    EXPECT_EQ(runtime.libraryFolder, c.folder) << c.name;
    EXPECT_EQ(runtime.classPathRuntime, c.classPath) << c.name;
    EXPECT_EQ(runtime.absoluteRuntimePath, c.absolute) << c.name;
    EXPECT_EQ(runtime.home, c.home) << c.name;
    EXPECT_EQ(runtime.inBundleRuntimeDirectory, "/P") << c.name;
  }
}

TEST(RuntimeChoiceTest, InBundleRuntimeWinsAndItsLinkedLibraryGivesTheRealHome) {
  FakeRuntimeSystem tree;
  tree.writeFile("/usr/lib/jvm/java-17/lib/libjli.so", "");
  Bundle bundle = bundleWith(tree, "<key>JVMRuntime</key><string>rt</string>");
  std::string jli = bundle.builtInPlugInsPath() + "/rt/Contents/Home/lib/jli";
  std::filesystem::create_directories(jli);
  // The link needs the target's place on the real disk, which tree.at gives, because the machine's
  // file system will follow it.
  std::filesystem::create_symlink(tree.at("/usr/lib/jvm/java-17/lib/libjli.so"),
                                  jli + "/libjli.dylib");

  // The bundle's files are the machine's own; only the search looks at the system tree.
  const platform::FileSystem files;
  const platform::TaskRunner tasks;
  const discovery::RuntimeSystem machine{files, tasks};
  ChosenRuntime runtime = chooseRuntime(bundle, readRuntimeRequest(bundle), machine, false);
  EXPECT_TRUE(runtime.inBundle);
  EXPECT_EQ(runtime.inBundleRuntimeDirectory, bundle.builtInPlugInsPath() + "/rt");
  EXPECT_EQ(runtime.libraryPath, jli + "/libjli.dylib");
  // The name "rt" has no ".jdk" suffix, so the path lacks "/jre" and is not rewritten. The library
  // path stays that of the link; only the home follows it.
  EXPECT_EQ(runtime.libraryFolder, jli + "/libjli.dylib");
  EXPECT_EQ(runtime.home, tree.at("/usr/lib/jvm/java-17"));

  // A bundled library that is no link, or is missing, has the bundle's own home.
  std::filesystem::remove(jli + "/libjli.dylib");
  // The in-bundle runtime is still chosen with its library gone, because chooseRuntime does not
  // ask whether the file exists.
  runtime = chooseRuntime(bundle, readRuntimeRequest(bundle), machine, false);
  EXPECT_EQ(runtime.home, bundle.builtInPlugInsPath() + "/rt/Contents/Home");
}

TEST(RuntimeChoiceTest, WithoutJVMRuntimeTheSearchChoosesAndThePlugInsPathStandsForTheRuntime) {
  FakeRuntimeSystem tree;
  tree.writeTool(discovery::testing::kPluginJava, discovery::testing::javaVersionTool("1.8.0_1"));
  Bundle bundle = bundleWith(tree, "");
  // Here the fake system is passed, so the result depends on the java tool written above and not
  // on what the machine has installed.
  ChosenRuntime runtime = chooseRuntime(bundle, readRuntimeRequest(bundle), tree.system(), false);
  EXPECT_FALSE(runtime.inBundle);
  EXPECT_EQ(runtime.inBundleRuntimeDirectory, bundle.builtInPlugInsPath());
  EXPECT_EQ(runtime.libraryPath, discovery::testing::kPluginLibrary);
}

// A "jre" folder above "lib" is dropped, so "/jvm/j8/jre/lib/amd64/jli/libjli.so" belongs to
// "/jvm/j8", but a folder named "jre8" is itself the home. There is no home without a "lib" folder
// above the library, nor when nothing stands before "/lib".
TEST(RuntimeLayoutTest, HomeOfALibraryInEachLayout) {
  struct Case {
    const char* library;
    std::optional<std::string> home;
  } cases[] = {
      {"/jvm/j17/lib/libjli.so", "/jvm/j17"},
      {"/jvm/j11/lib/jli/libjli.so", "/jvm/j11"},
      {"/jvm/j8/jre/lib/amd64/jli/libjli.so", "/jvm/j8"},
      {"/jvm/jre8/lib/amd64/jli/libjli.so", "/jvm/jre8"},
      {"/A.app/Contents/PlugIns/x.jdk/Contents/Home/jre/lib/jli/libjli.dylib",
       "/A.app/Contents/PlugIns/x.jdk/Contents/Home"},
      {"/A.app/Contents/PlugIns/x/Contents/Home/lib/jli/libjli.dylib",
       "/A.app/Contents/PlugIns/x/Contents/Home"},
      {"/build/tests/libjli.so", std::nullopt},
      {"/lib/libjli.so", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(discovery::homeOfLibrary(c.library), c.home) << c.library;
}

}  // namespace
}  // namespace launch
