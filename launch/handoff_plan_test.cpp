/*
 * Checks which library folder the first image plans for different settings, and that a plan
 * survives encoding and decoding unchanged or is refused. The choice tests run against a fake
 * system tree with a temporary bundle, while the encoding tests start from plans built by hand.
 * installedPlan supplies the fullest of these, and packed turns plans into comparable bytes.
 */
#include "launch/handoff_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/packed_property_list.h"
#include "launch/runtime_choice.h"
#include "tests/support/fake_runtime_system.h"

namespace launch {
namespace {

using discovery::testing::FakeRuntimeSystem;
using formats::PropertyList;

// Both a plug-in runtime and a system JDK are on offer in each case, so the settings alone decide.
// With no keys the plug-in wins, JDKPreferred moves the choice to the JDK, and setting both
// preferences goes back to the plug-in.
TEST(HandoffPlanTest, FirstImageChoosesTheRuntimeLibraryFolder) {
  const std::string jdkHome = "/Library/Java/JavaVirtualMachines/jdk1.8.0_202.jdk/Contents/Home";
  struct Case {
    const char* name;
    std::string settings;
    std::optional<std::string> folder;  // "@" stands for the PlugIns path
  } cases[] = {
      {"in-bundle .jdk", "<key>JVMRuntime</key><string>jdk1.8.0_202.jdk</string>",
       "@/jdk1.8.0_202.jdk/Contents/Home/jre/lib/"},
      {"in-bundle other", "<key>JVMRuntime</key><string>jre1.8.0_202.jre</string>",
       "@/jre1.8.0_202.jre/Contents/Home/lib/jli/libjli.dylib"},
      {"plug-in JRE", "",
       "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home/lib/jli/libjli.dylib"},
      {"system JDK", "<key>JDKPreferred</key><true/>", jdkHome + "/jre/lib/"},
      {"both preferences", "<key>JREPreferred</key><true/><key>JDKPreferred</key><true/>",
       "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home/lib/jli/libjli.dylib"},
      {"nothing found", "<key>JVMVersion</key><string>1.9</string>", std::nullopt},
  };
  for (const Case& c : cases) {
    // A new tree for each case keeps one case's Info.plist and tools out of the next.
    FakeRuntimeSystem tree;
    tree.writeTool(discovery::testing::kPluginJava,
                   discovery::testing::javaVersionTool("1.8.0_202"));
    tree.writeTool(discovery::testing::kJavaHome,
                   discovery::testing::javaHomeTool("echo " + jdkHome));
    std::string app = tree.at("/Apps/App.app");
    std::filesystem::create_directories(app + "/Contents");
    std::ofstream(app + "/Contents/Info.plist")
        << "<plist version=\"1.0\"><dict>" << c.settings << "</dict></plist>";
    Bundle bundle = Bundle::atPath(app);

    std::optional<HandoffPlan> plan;
    // Collects what is logged while planning; it must be empty, since the first image records the
    // search's lines instead of writing them.
    std::vector<std::string> lines =
        discovery::testing::loggedBy([&] { plan = planFirstImage(bundle, tree.system(), false); });
    std::optional<std::string> expected = c.folder;
    // The PlugIns path depends on the tree, so it is filled in only here: "@/jdk1.8.0_202.jdk/..."
    // becomes that path followed by "/jdk1.8.0_202.jdk/...".
    if (expected && expected->front() == '@') {
      expected = bundle.builtInPlugInsPath() + expected->substr(1);
    }
    EXPECT_EQ(plan->runtime.libraryFolder, expected) << c.name;
    EXPECT_EQ(relaunchLibraryPath(*plan), expected) << c.name;
    EXPECT_TRUE(lines.empty()) << c.name << ": " << lines.front();
    EXPECT_TRUE(plan->searchLines.empty()) << c.name << ": " << plan->searchLines.front();
  }
}

TEST(HandoffPlanTest, OnlyAnAbsoluteFolderWithoutColonGoesIntoTheLibraryPath) {
  EXPECT_TRUE(isSafeLibraryFolder("/Apps/App.app/Contents/PlugIns/jdk/Contents/Home/jre/lib/"));
  EXPECT_FALSE(isSafeLibraryFolder(std::nullopt));
  EXPECT_FALSE(isSafeLibraryFolder(""));
  EXPECT_FALSE(isSafeLibraryFolder("relative/lib"));
  // A colon separates the entries of LD_LIBRARY_PATH, so the loader would take this one folder for
  // two, "/a" and "b.app/...".
  EXPECT_FALSE(isSafeLibraryFolder("/a:b.app/Contents/PlugIns/x/Contents/Home/jre/lib/"));
}

// Sets an installed search with three runtimes, one of them without a version, so that nested
// dictionaries, arrays and an absent optional are all exercised. The chosen index 2 is the last
// valid one, which the range check at the end of the next test builds on.
HandoffPlan installedPlan() {
  HandoffPlan plan;
  plan.request.version = "17+";
  plan.request.exact = true;
  plan.tracing = true;
  plan.runtime.inBundleRuntimeDirectory = "/Apps/App.app/Contents/PlugIns";
  plan.runtime.libraryPath = plan.runtime.libraryFolder = plan.runtime.classPathRuntime =
      plan.runtime.absoluteRuntimePath = "/usr/lib/jvm/jdk-17/lib/libjli.so";
  plan.runtime.home = "/usr/lib/jvm/jdk-17";
  discovery::InstalledSearch search;
  search.required = 17;
  search.exact = true;
  search.lookedIn = {"JAVA_HOME", "the default java", "/usr/lib/jvm"};
  search.considered.push_back(
      {"/usr/lib/jvm/jdk-11", "11.0.2", 11, discovery::Verdict::NotTheExactVersion, ""});
  search.considered.push_back(
      {"/usr/lib/jvm/broken", std::nullopt, 0, discovery::Verdict::NoReleaseFile, ""});
  search.considered.push_back(
      {"/usr/lib/jvm/jdk-17", "17.0.9", 17, discovery::Verdict::Qualifies, "lib/libjli.so"});
  search.chosen = 2;
  plan.runtime.installed = search;
  plan.searchLines = {"Searching for a Java 17", "Looking for installed Java runtimes"};
  return plan;
}

// Comparing these bytes covers each field the encoding writes, including those the test does not
// compare one by one.
std::string packed(const HandoffPlan& plan) {
  return formats::packPropertyList(encodeHandoffPlan(plan));
}

TEST(HandoffPlanTest, PlanComesBackWholeAndOnlyWhole) {
  HandoffPlan inBundle;
  inBundle.request.runtimeName = "jdk.jdk";
  inBundle.runtime.inBundle = true;
  inBundle.runtime.libraryPath = "/Apps/App.app/Contents/PlugIns/jdk.jdk/Contents/Home/lib/jli";
  // A plan with an installed search, one from the bundle and a default one, the last showing that
  // unset optionals are no reason to refuse.
  for (const HandoffPlan& plan : {installedPlan(), inBundle, HandoffPlan()}) {
    std::optional<HandoffPlan> decoded = decodeHandoffPlan(encodeHandoffPlan(plan));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->request, plan.request);
    EXPECT_EQ(decoded->runtime.libraryPath, plan.runtime.libraryPath);
    EXPECT_EQ(packed(*decoded), packed(plan));
  }

  // Any entry missing, or of another kind, anywhere in the plan: the plan is refused whole.
  PropertyList whole = encodeHandoffPlan(installedPlan());
  // A work list that grows as nested dictionaries are found. It is walked by index because
  // push_back may move its storage.
  std::vector<PropertyList*> dictionaries{&whole};
  std::size_t spoiled = 0;
  for (std::size_t at = 0; at < dictionaries.size(); ++at) {
    for (PropertyList::Entry& entry : dictionaries[at]->dictionary) {
      PropertyList kept = entry.value;
      entry.value = PropertyList();
      // Picks a kind that surely differs: an Integer becomes a Boolean, anything else an Integer.
      entry.value.kind = kept.kind == PropertyList::Kind::Integer ? PropertyList::Kind::Boolean
                                                                  : PropertyList::Kind::Integer;
      EXPECT_FALSE(decodeHandoffPlan(whole)) << entry.key;
      // Restored before the next entry is tried, so each refusal has one cause. Pointers into the
      // value are taken only afterwards, since this assignment replaces its contents.
      entry.value = std::move(kept);
      ++spoiled;
      if (entry.value.kind == PropertyList::Kind::Dictionary) dictionaries.push_back(&entry.value);
      // An array is not walked by itself, so the first considered runtime is added by hand to have
      // its fields tried too.
      if (entry.key == "considered") dictionaries.push_back(&entry.value.array[0]);
    }
  }
  // Guards against a walk that silently stops short: installedPlan yields 29 entries, 4 at the
  // top, 6 in the request, 8 in the runtime, 6 in the search and 5 in the first considered
  // runtime.
  EXPECT_GT(spoiled, 20u);
  PropertyList outOfRange = encodeHandoffPlan(installedPlan());
  for (auto& entry : outOfRange.dictionary) {
    if (entry.key != "runtime") continue;
    for (auto& field : entry.value.dictionary) {
      if (field.key != "installed") continue;
      for (auto& item : field.value.dictionary) {
        // The kind stays right and only the value is wrong: three runtimes are considered, so
        // index 3 is one past the end.
        if (item.key == "chosen") item.value.integer = 3;
      }
    }
  }
  EXPECT_FALSE(decodeHandoffPlan(outOfRange)) << "a chosen runtime beyond those considered";
}

}  // namespace
}  // namespace launch
