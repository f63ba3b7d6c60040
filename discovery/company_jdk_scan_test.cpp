/*
 * Runs the scan against a fake file tree and checks both the path it yields and the exact lines it
 * logs. A table covers order, filtering and version matching; separate tests cover a folder that
 * can't be listed and a listing that throws. The scan runs inside a lambda given to loggedBy,
 * which returns the lines logged meanwhile, while the result comes out through a captured
 * variable.
 */
#include "discovery/company_jdk_scan.h"

#include <gtest/gtest.h>

#include "base/exception.h"
#include "tests/support/fake_runtime_system.h"

namespace discovery {
namespace {

using testing::FakeRuntimeSystem;
using testing::kVirtualMachines;
using testing::loggedBy;
using Lines = std::vector<std::string>;

std::string home(const std::string& entry) {
  return std::string(kVirtualMachines) + "/" + entry + "/Contents/Home";
}

std::string library(const std::string& entry) {
  return home(entry) + "/jre/lib/jli/libjli.dylib";
}

// One scan and its outcome. The log must match in full and in order, so an empty one asserts
// silence.
struct Case {
  const char* what;
  Lines folders;  // JDK folders in the JavaVirtualMachines folder
  Lines files;    // plain files there
  int required;
  bool trace;
  bool exact;
  std::optional<std::string> found;
  Lines log;
};

TEST(CompanyJDKScanTest, TakesTheFirstMarkedEntryInDescendingOrderThatQualifies) {
  const std::string b45 = "brevanta-jdk1.8.0_45.jdk", b202 = "brevanta-jdk1.8.0_202.jdk",
                    b7 = "brevanta-jdk1.7.0_80.jdk";
  // The PATH lines show how far a traced scan got. With a minimum of 7, "1.8" sorts before "1.7"
  // and 8 is enough, so b7 gets no line. With exactly 7, b202 is rejected with a message and b7
  // follows. A name without 1.N numbering counts as version 0: it fails quietly against a minimum,
  // but logs the mismatch when the match must be exact.
  const Case cases[] = {
      {"characters, not numbers",
       {b202, b45},
       {},
       8,
       true,
       false,
       library(b45),
       {"PATH: " + home(b45), "Found a Java " + home(b45) + " JDK"}},
      {"exact match, descending", {b202, b45}, {}, 8, false, true, library(b45), {}},
      {"minimum: 1.8 comes first",
       {b7, b202},
       {},
       7,
       true,
       false,
       library(b202),
       {"PATH: " + home(b202), "Found a Java " + home(b202) + " JDK"}},
      {"exact: 1.8 is passed over",
       {b7, b202},
       {},
       7,
       true,
       true,
       library(b7),
       {"PATH: " + home(b202), "Cound not find exact Brevanta JRE version", "PATH: " + home(b7),
        "Found a Java " + home(b7) + " JDK"}},
      {"exact, quiet",
       {b7, b202},
       {},
       7,
       false,
       true,
       library(b7),
       {"Cound not find exact Brevanta JRE version"}},
      {"the whole name orders",
       {b202, "zulu-brevanta-jdk1.7.0_80.jdk"},
       {},
       7,
       false,
       false,
       library("zulu-brevanta-jdk1.7.0_80.jdk"),
       {}},
      {"none meets the minimum",
       {b7, b202},
       {},
       9,
       true,
       false,
       std::nullopt,
       {"PATH: " + home(b202), "PATH: " + home(b7)}},
      {"mark is case-sensitive",
       {"Brevanta-jdk1.8.0_202.jdk", "jdk1.8.0_202.jdk", "BREVANTA-jdk1.8.0_202.jdk"},
       {},
       7,
       true,
       true,
       std::nullopt,
       {}},
      {"no 1.N numbering",
       {"brevanta-jdk-11.jdk"},
       {},
       7,
       true,
       false,
       std::nullopt,
       {"PATH: " + home("brevanta-jdk-11.jdk")}},
      {"no 1.N numbering, exact",
       {"brevanta-jdk-11.jdk"},
       {},
       7,
       false,
       true,
       std::nullopt,
       {"Cound not find exact Brevanta JRE version"}},
      {"a plain file counts", {"jdk1.9.0.jdk"}, {b202}, 8, false, false, library(b202), {}},
      {"empty folder", {}, {}, 7, true, true, std::nullopt, {}},
  };
  // Each row gets a new tree, so entries of one row can't be found by the next.
  for (const Case& c : cases) {
    FakeRuntimeSystem tree;
    tree.makeFolder(kVirtualMachines);
    for (const std::string& entry : c.folders) tree.makeFolder(home(entry));
    // These entries have no Contents/Home below them, yet one can still be chosen, because the
    // scan goes by names only. In the row that uses this, "jdk1.9.0.jdk" has the higher version
    // but lacks the mark.
    for (const std::string& entry : c.files) {
      tree.writeFile(std::string(kVirtualMachines) + "/" + entry, "");
    }
    std::optional<std::string> found;
    Lines log = loggedBy(
        [&] { found = findBrevantaJDKDylib(tree.system(), c.required, c.trace, c.exact); });
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(log, c.log) << c.what;
  }
}

TEST(CompanyJDKScanTest, UnlistableFolderYieldsNothingSilently) {
  FakeRuntimeSystem missing;
  FakeRuntimeSystem plainFile;
  // The marked name is the file's text, not an entry, so it must not be found.
  plainFile.writeFile(kVirtualMachines, "brevanta-jdk1.8.0_202.jdk");
  for (const FakeRuntimeSystem* tree : {&missing, &plainFile}) {
    std::optional<std::string> found;
    Lines log = loggedBy([&] { found = findBrevantaJDKDylib(tree->system(), 7, true, true); });
    EXPECT_EQ(found, std::nullopt);
    // Nothing is logged although trace is on, since the scan's first trace line comes only once it
    // has a marked entry.
    EXPECT_EQ(log, Lines{});
  }
}

// A listing that raises the exception (base::Exception) stands for any failure inside the scan.
class RaisingFiles : public platform::FileSystem {
 public:
  // Overriding the listing is enough, as it is the only file operation the scan calls.
  base::Result<std::vector<std::string>> contentsOfDirectory(const std::string&) const override {
    // Thrown rather than returned as a failed Result: a returned failure ends the scan silently,
    // while only an exception reaches its catch block.
    throw base::Exception(base::FailureKind::File, "listing failed");
  }
};

// Trace is off here, so the expected line also shows that an exception is logged regardless of it.
TEST(CompanyJDKScanTest, PlatformExceptionIsLoggedWithItsReason) {
  RaisingFiles files;
  platform::TaskRunner tasks;
  std::optional<std::string> found;
  Lines log = loggedBy([&] { found = findBrevantaJDKDylib({files, tasks}, 7, false, false); });
  EXPECT_EQ(found, std::nullopt);
  EXPECT_EQ(log, Lines{"JDK search exception: 'listing failed'"});
}

}  // namespace
}  // namespace discovery
