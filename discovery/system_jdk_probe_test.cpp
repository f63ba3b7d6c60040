/*
 * Runs findJDKDylib against a temporary tree in which java_home is a small shell script, and
 * compares both the path it yields and the lines it logs. A table covers tools that run and report
 * something, one test covers a home path the version cannot be cut from, and one covers a tool
 * that cannot be started. In each, the tool is put in place first, then the search runs inside
 * loggedBy, which returns the lines; the closure stores the path in a local that is read only
 * afterwards.
 */
#include "discovery/system_jdk_probe.h"

#include <gtest/gtest.h>

#include "tests/support/fake_runtime_system.h"

namespace discovery {
namespace {

using testing::FakeRuntimeSystem;
using testing::javaHomeTool;
using testing::kJavaHome;
using testing::loggedBy;
using Lines = std::vector<std::string>;

// The component "jdk1.8.0_202.jdk" holds the "jdk1." the probe looks for, and the "/" after it
// ends the version piece; the major version read from it is 8.
constexpr const char* kHome8 = "/Library/Java/JavaVirtualMachines/jdk1.8.0_202.jdk/Contents/Home";
constexpr const char* kLibrary8 =
    "/Library/Java/JavaVirtualMachines/jdk1.8.0_202.jdk/Contents/Home/jre/lib/jli/libjli.dylib";
// Goes to the error stream, where the probe looks for the word "Unable". The single quotes keep
// the inner double quotes as they are.
constexpr const char* kUnable = "echo 'Unable to find any JVMs matching version \"1.7+\".' >&2";

struct Case {
  const char* what;
  std::string tool;  // the script's body after its argument check
  int required;
  bool trace;
  bool exact;
  std::optional<std::string> found;
  // The complete log in order, so an empty list demands silence.
  Lines log;
};

TEST(SystemJDKProbeTest, QualifiesTheReportedHomeByVersion) {
  const std::string prints8 = std::string("echo ") + kHome8;
  // The four lines a traced, successful search logs, in the order the probe reaches them. The
  // piece keeps its ".jdk" ending because it runs up to the next "/".
  const Lines qualifies8 = {std::string("Found a JDK candidate ") + kHome8,
                            "Found a Java jdk1.8.0_202.jdk JDK", "Looks like major version 8",
                            "JRE version qualifies"};
  // The exact-mismatch message is expected even with tracing off, unlike the other lines here.
  // "Unable" wins over a usable home on standard output because the error stream is checked first.
  // With a stray \377 the error stream is no text, so its "Unable" goes unseen and the output
  // decides. An output that is not UTF-8, or that says "jdk-11.0.2" and so lacks "jdk1.", counts
  // as major version 0, which misses a required 7.
  const Case cases[] = {
      {"exact match", prints8, 8, true, true, kLibrary8, qualifies8},
      {"exact match, quiet", prints8, 8, false, true, kLibrary8, {}},
      {"minimum met", prints8, 7, true, false, kLibrary8, qualifies8},
      {"exact mismatch, quiet",
       prints8,
       7,
       false,
       true,
       std::nullopt,
       {"Cound not find exact JDK version"}},
      {"minimum missed",
       prints8,
       9,
       true,
       false,
       std::nullopt,
       {std::string("Found a JDK candidate ") + kHome8, "Found a Java jdk1.8.0_202.jdk JDK",
        "Looks like major version 8"}},
      {"home path is trimmed",
       "printf ' /Library/Java/JavaVirtualMachines/jdk1.7.0_80.jdk/Contents/Home \\n\\n'",
       7,
       false,
       false,
       "/Library/Java/JavaVirtualMachines/jdk1.7.0_80.jdk/Contents/Home/jre/lib/jli/libjli.dylib",
       {}},
      {"Unable, whatever the output",
       prints8 + "\n" + kUnable,
       7,
       true,
       false,
       std::nullopt,
       {"No matching JDK found."}},
      {"Unable, quiet", kUnable, 7, false, true, std::nullopt, {}},
      {"error stream not UTF-8",
       prints8 + "; printf 'Unable \\377' >&2",
       8,
       false,
       true,
       kLibrary8,
       {}},
      {"output not UTF-8", "printf '/jdk1.8.0_202.jdk/\\377\\n'", 7, true, false, std::nullopt, {}},
      {"output not UTF-8, exact",
       "printf '/jdk1.8.0_202.jdk/\\377\\n'",
       7,
       true,
       true,
       std::nullopt,
       {"Cound not find exact JDK version"}},
      {"no 1.N numbering",
       "echo /Library/Java/JavaVirtualMachines/jdk-11.0.2.jdk/Contents/Home",
       7,
       true,
       false,
       std::nullopt,
       {}},
      {"no 1.N numbering, exact",
       "echo /Library/Java/JavaVirtualMachines/jdk-11.0.2.jdk/Contents/Home",
       7,
       true,
       true,
       std::nullopt,
       {"Cound not find exact JDK version"}},
  };
  for (const Case& c : cases) {
    // A fresh tree for each row, so that no row runs the script of the one before.
    FakeRuntimeSystem tree;
    tree.writeTool(kJavaHome, javaHomeTool(c.tool));
    std::optional<std::string> found;
    Lines log =
        loggedBy([&] { found = findJDKDylib(tree.system(), c.required, c.trace, c.exact); });
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(log, c.log) << c.what;
  }
}

// The path stops at ".jdk" with no "/" behind it, so cutting out the version piece fails. The
// candidate line is logged before the cut, which is why two lines are expected.
TEST(SystemJDKProbeTest, VersionPieceWithoutSeparatorIsLoggedAsException) {
  FakeRuntimeSystem tree;
  tree.writeTool(kJavaHome,
                 javaHomeTool("echo /Library/Java/JavaVirtualMachines/jdk1.8.0_202.jdk"));
  std::optional<std::string> found;
  Lines log = loggedBy([&] { found = findJDKDylib(tree.system(), 7, true, false); });
  EXPECT_EQ(found, std::nullopt);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Found a JDK candidate /Library/Java/JavaVirtualMachines/jdk1.8.0_202.jdk");
  EXPECT_TRUE(log[1].starts_with("JDK search exception: 'substringToIndex: ")) << log[1];
  EXPECT_TRUE(log[1].ends_with("'")) << log[1];
}

// A tool that is there but cannot be started is always logged; a missing one only while tracing.
TEST(SystemJDKProbeTest, ToolThatCannotStartIsLoggedWithTheReason) {
  struct Fault {
    const char* what;
    bool present;
    const char* error;
  } faults[] = {{"missing", false, "No such file or directory"},
                {"no run bit", true, "Permission denied"}};
  for (const Fault& fault : faults) {
    for (bool trace : {false, true}) {
      FakeRuntimeSystem tree;
      // The script would print a home that meets version 7, so an empty result also shows that it
      // did not run.
      if (fault.present) tree.writeFile(kJavaHome, std::string("#!/bin/sh\necho ") + kHome8 + "\n");
      std::optional<std::string> found;
      Lines log = loggedBy([&] { found = findJDKDylib(tree.system(), 7, trace, false); });
      EXPECT_EQ(found, std::nullopt) << fault.what;
      if (!trace && !fault.present) {
        EXPECT_EQ(log, Lines{}) << fault.what;
        continue;
      }
      ASSERT_EQ(log.size(), 1u) << fault.what;
      EXPECT_TRUE(log[0].starts_with("JDK search exception: '")) << log[0];
      EXPECT_TRUE(log[0].ends_with("'")) << log[0];
      // The message must name the tool by its place in the temporary tree, not by the bare system
      // path.
      EXPECT_NE(log[0].find(tree.at(kJavaHome)), std::string::npos) << log[0];
      EXPECT_NE(log[0].find(fault.error), std::string::npos) << log[0];
    }
  }
}

}  // namespace
}  // namespace discovery
