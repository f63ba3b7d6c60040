#include "discovery/plugin_jre_probe.h"

#include <gtest/gtest.h>

#include "tests/support/fake_runtime_system.h"

namespace discovery {
namespace {

using testing::FakeRuntimeSystem;
using testing::javaVersionTool;
using testing::kPluginJava;
using testing::kPluginLibrary;
using testing::loggedBy;
using Lines = std::vector<std::string>;

// The plug-in's java tool: the body of its script, or absent when it is not installed.
struct Case {
  const char* what;
  std::optional<std::string> tool;
  int required;
  bool trace;
  bool exact;
  std::optional<std::string> found;
  Lines log;
};

void check(const Case& c) {
  FakeRuntimeSystem tree;
  if (c.tool) tree.writeTool(kPluginJava, *c.tool);
  std::optional<std::string> found;
  Lines log = loggedBy([&] { found = findJREDylib(tree.system(), c.required, c.trace, c.exact); });
  EXPECT_EQ(found, c.found) << c.what;
  EXPECT_EQ(log, c.log) << c.what;
}

TEST(PluginJREProbeTest, QualifiesByVersionExactOrMinimum) {
  const std::string java8 = javaVersionTool("1.8.0_202");
  const Lines found8 = {"Found a Java 1.8.0_202 JRE", "Looks like major version 8"};
  const Lines qualifies8 = {"Found a Java 1.8.0_202 JRE", "Looks like major version 8",
                            "JRE version qualifies"};
  const Case cases[] = {
      {"exact match", java8, 8, true, true, kPluginLibrary, qualifies8},
      {"exact match, quiet", java8, 8, false, true, kPluginLibrary, {}},
      {"exact mismatch",
       java8,
       7,
       true,
       true,
       std::nullopt,
       {"Found a Java 1.8.0_202 JRE", "Looks like major version 8",
        "Cound not find exact JRE version"}},
      {"exact mismatch, quiet",
       java8,
       7,
       false,
       true,
       std::nullopt,
       {"Cound not find exact JRE version"}},
      {"minimum met", java8, 7, true, false, kPluginLibrary, qualifies8},
      {"minimum missed", java8, 9, true, false, std::nullopt, found8},
      {"1.10 meets 9", javaVersionTool("1.10.0_1"), 9, false, false, kPluginLibrary, {}},
      {"no 1.N numbering", javaVersionTool("9.0.4"), 7, true, false, std::nullopt, {}},
      {"no 1.N numbering, exact",
       javaVersionTool("9.0.4"),
       7,
       true,
       true,
       std::nullopt,
       {"Cound not find exact JRE version"}},
      {"version on standard output only",
       "echo 'java version \"1.8.0_202\"'",
       7,
       true,
       false,
       std::nullopt,
       {}},
      {"error stream not UTF-8",
       "echo 'java version \"1.8.0_202\"' >&2; printf '\\377\\n' >&2",
       8,
       true,
       true,
       std::nullopt,
       {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(PluginJREProbeTest, VersionLineWithoutClosingQuoteIsLoggedAsException) {
  FakeRuntimeSystem tree;
  tree.writeTool(kPluginJava, "printf 'java version \"1.8.0_202\\n' >&2");
  std::optional<std::string> found;
  Lines log = loggedBy([&] { found = findJREDylib(tree.system(), 7, false, false); });
  EXPECT_EQ(found, std::nullopt);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("JRE search exception: 'substringToIndex: ")) << log[0];
  EXPECT_TRUE(log[0].ends_with("'")) << log[0];
}

// A tool that is there but cannot be started is always logged; a missing one only while tracing,
// since on Linux it is never there.
TEST(PluginJREProbeTest, ToolThatCannotStartIsLoggedWithTheReason) {
  struct Fault {
    const char* what;
    void (*make)(const FakeRuntimeSystem&);
    const char* error;
    bool loggedWithoutTrace;
  } faults[] = {
      {"missing", [](const FakeRuntimeSystem&) {}, "No such file or directory", false},
      {"no run bit",
       [](const FakeRuntimeSystem& tree) {
         tree.writeFile(kPluginJava, "#!/bin/sh\n" + javaVersionTool("1.8.0_202"));
       },
       "Permission denied", true},
      {"a folder", [](const FakeRuntimeSystem& tree) { tree.makeFolder(kPluginJava); },
       "Permission denied", true},
  };
  for (const Fault& fault : faults) {
    for (bool trace : {false, true}) {
      FakeRuntimeSystem tree;
      fault.make(tree);
      std::optional<std::string> found;
      Lines log = loggedBy([&] { found = findJREDylib(tree.system(), 7, trace, false); });
      EXPECT_EQ(found, std::nullopt) << fault.what;
      if (!trace && !fault.loggedWithoutTrace) {
        EXPECT_EQ(log, Lines{}) << fault.what;
        continue;
      }
      ASSERT_EQ(log.size(), 1u) << fault.what;
      EXPECT_TRUE(log[0].starts_with("JRE search exception: '")) << log[0];
      EXPECT_TRUE(log[0].ends_with("'")) << log[0];
      EXPECT_NE(log[0].find(tree.at(kPluginJava)), std::string::npos) << log[0];
      EXPECT_NE(log[0].find(fault.error), std::string::npos) << log[0];
    }
  }
}

}  // namespace
}  // namespace discovery
