/*
 * Checks the search for installed Java runtimes, and the texts built from its result, against
 * small file trees made for each test. A case lists Items, which lay turns into folders, files,
 * links and pipes below a FakeRuntimeSystem; findInstalledRuntime then runs on that system and its
 * choice, candidates and log are compared with what the case expects. The tables go through check,
 * while tests of tracing, desktop bundles, failure details and cost build their trees by hand.
 * Process environment variables are an input too, so they have to be set before the search runs.
 * Wrappers around the file system count its calls or refuse a listing.
 */
#include "discovery/installed_runtimes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "discovery/release_file.h"
#include "tests/support/fake_runtime_system.h"

namespace discovery {
namespace {

using testing::FakeRuntimeSystem;
using testing::loggedBy;
using Lines = std::vector<std::string>;

// One thing laid out in the system tree of a case.
struct Item {
  // The kind decides which of the other members lay reads. Runtime stands for a folder, its
  // release file and its launcher library together; the other kinds make a single entry, so a case
  // can put together a runtime with one broken part.
  enum Kind { Runtime, File, Folder, Link, Pipe } kind;
  // Absolute as the search sees it, such as /usr/lib/jvm/a; tree.at turns it into the real place
  // on disk.
  std::string path;
  // Runtime: the release file's text ("-" for none); Link: its target; File: its contents.
  std::string text = "";
  // Runtime: where its launcher library lies below it ("" for none).
  std::string library = "lib/libjli.so";
};

// Wraps the version in the quoted form the search accepts: "17.0.9" becomes the line
// JAVA_VERSION="17.0.9". Cases that need a missing, unquoted or garbled release file build the
// Item directly instead.
Item runtime(std::string home, const std::string& version, std::string library = "lib/libjli.so") {
  return {Item::Runtime, std::move(home), "JAVA_VERSION=\"" + version + "\"\n", std::move(library)};
}
// The target is kept exactly as given and need not exist, which is how the dangling links and the
// loops are made. The library member keeps its default, which lay does not read for a link.
Item link(std::string path, std::string target) {
  return {Item::Link, std::move(path), std::move(target)};
}

// Makes one Item real inside the tree. It has to return void, because a failing ASSERT_EQ leaves
// the function with a plain return; that ends only this call, and the calling test goes on.
void lay(const FakeRuntimeSystem& tree, const Item& item) {
  switch (item.kind) {
    case Item::Runtime:
      tree.makeFolder(item.path);
      // Only "-" leaves the file out. An empty text still writes an empty release file, which
      // gives a different verdict: "no version in its release file" instead of "no release file".
      if (item.text != "-") tree.writeFile(item.path + "/release", item.text);
      // Three bytes of text are enough, since the search qualifies a runtime by finding this file
      // and does not load it.
      if (!item.library.empty()) tree.writeFile(item.path + "/" + item.library, "ELF");
      break;
    case Item::File:
      tree.writeFile(item.path, item.text);
      break;
    case Item::Folder:
      tree.makeFolder(item.path);
      break;
    case Item::Link:
      // create_symlink fails when the folder that is to hold the link is missing, so that folder
      // comes first. The same holds for mkfifo below.
      tree.makeFolder(std::filesystem::path(item.path).parent_path());
      // A relative target counts from the link's own folder: /usr/bin/java with the target
      // ../lib/jvm/j17/bin/java leads to /usr/lib/jvm/j17/bin/java. The target may be laid after
      // the link, as several cases do.
      std::filesystem::create_symlink(item.text, tree.at(item.path));
      break;
    case Item::Pipe:
      tree.makeFolder(std::filesystem::path(item.path).parent_path());
      // Opening a pipe for reading blocks until a writer comes, and none comes here. A search that
      // simply opened each entry named release would hang on it, so the file's kind has to be
      // found out first.
      ASSERT_EQ(::mkfifo(tree.at(item.path).c_str(), 0644), 0);
      break;
  }
}

// One row of a table: a machine, the variables set on it, the request, and the result expected of
// the search. Both the choice and the full list of candidates are compared, so a right choice made
// after looking at too many or too few places still fails.
struct Case {
  const char* name;
  std::vector<Item> machine;
  std::vector<std::pair<const char*, const char*>> environment;
  int required;
  bool exact;
  // Without a value, no runtime may qualify.
  std::optional<std::string> chosen;  // the library path yielded
  // In the order of the search, with each home spelled as it was found, a trailing slash included.
  Lines considered;                   // "<home>: <description>"
};

// Flattens the candidates into one line each, so that a mismatch in order, number, path or verdict
// shows up as readable text in a single comparison.
Lines describe(const InstalledSearch& search) {
  Lines lines;
  for (const ConsideredRuntime& runtime : search.considered) {
    lines.push_back(runtime.home + ": " + runtime.describe());
  }
  return lines;
}

// Runs one case on a tree of its own. The checks are EXPECT and carry the case's name, so one
// failing row neither hides the others nor leaves in doubt which it was.
void check(const Case& c) {
  FakeRuntimeSystem tree;
  for (const Item& item : c.machine) lay(tree, item);
  // Nothing here unsets these variables again. A JAVA_HOME left over from an earlier case would
  // appear as an extra candidate, so the cases depend on each new FakeRuntimeSystem starting from
  // a clean environment.
  for (const auto& [name, value] : c.environment) ::setenv(name, value, 1);
  InstalledSearch search;
  // The last argument turns tracing off, which is why the log is expected to be empty below, even
  // for cases full of unusable entries.
  Lines log =
      loggedBy([&] { search = findInstalledRuntime(tree.system(), c.required, c.exact, false); });
  EXPECT_EQ(search.libraryPath(), c.chosen) << c.name;
  EXPECT_EQ(describe(search), c.considered) << c.name;
  EXPECT_EQ(log, Lines{}) << c.name;
}

const char kJvm[] = "/usr/lib/jvm";

// Covers which places are searched, in what order, and which qualifying runtime wins.
TEST(InstalledRuntimesTest, OrderAndChoice) {
  // In the first case 17.0.15 beats 17.0.9 because 15 is above 9, though as text "17.0.9" would
  // sort higher; b and d tie, and b wins as the earlier. Where JAVA_HOME or the default java
  // qualifies, the expected list ends there, so the roots must not be searched at all. Byte order
  // puts "Z" (0x5A) before "a" (0x61). In the case of links four paths lead to one folder, and
  // only the first spelling, JAVA_HOME's with its slash, is listed.
  const Case cases[] = {
      {"highest version, numbers compared one by one",
       {runtime("/usr/lib/jvm/a", "17.0.9"), runtime("/usr/lib/jvm/b", "17.0.15"),
        runtime("/usr/lib/jvm/c", "11.0.2"), runtime("/usr/lib/jvm/d", "17.0.15")},
       {},
       11,
       false,
       "/usr/lib/jvm/b/lib/libjli.so",
       {"/usr/lib/jvm/a: Java 17.0.9, qualifies", "/usr/lib/jvm/b: Java 17.0.15, qualifies",
        "/usr/lib/jvm/c: Java 11.0.2, qualifies", "/usr/lib/jvm/d: Java 17.0.15, qualifies"}},
      {"JAVA_HOME wins when it qualifies, and ends the search",
       {runtime("/opt/mine", "21.0.2"), runtime("/usr/lib/jvm/j25", "25")},
       {{"JAVA_HOME", "/opt/mine"}},
       17,
       false,
       "/opt/mine/lib/libjli.so",
       {"/opt/mine: Java 21.0.2, qualifies"}},
      {"JAVA_HOME too old is passed over",
       {runtime("/opt/mine", "11"), runtime("/usr/lib/jvm/j25", "25")},
       {{"JAVA_HOME", "/opt/mine"}},
       17,
       false,
       "/usr/lib/jvm/j25/lib/libjli.so",
       {"/opt/mine: Java 11, too old", "/usr/lib/jvm/j25: Java 25, qualifies"}},
      {"the default java wins over a higher version",
       {runtime("/usr/lib/jvm/j17", "17.0.15"),
        runtime("/usr/lib/jvm/j25", "25"),
        link("/usr/bin/java", "../lib/jvm/j17/bin/java"),
        {Item::File, "/usr/lib/jvm/j17/bin/java"}},
       {},
       8,
       false,
       "/usr/lib/jvm/j17/lib/libjli.so",
       {"/usr/lib/jvm/j17: Java 17.0.15, qualifies"}},
      {"the default java of PATH before /usr/bin/java, relative entries skipped",
       {runtime("/usr/lib/jvm/j17", "17"),
        runtime("/opt/j21", "21"),
        link("/usr/bin/java", "../lib/jvm/j17/bin/java"),
        {Item::File, "/usr/lib/jvm/j17/bin/java"},
        {Item::File, "/opt/j21/bin/java"},
        {Item::File, "/rel/bin/java"}},
       {{"PATH", "rel/bin::/opt/j21/bin:/usr/bin"}},
       8,
       false,
       "/opt/j21/lib/libjli.so",
       {"/opt/j21: Java 21, qualifies"}},
      {"the default java inside a JDK 8's jre stands for the JDK",
       {runtime("/usr/lib/jvm/j8", "1.8.0_402", "jre/lib/amd64/jli/libjli.so"),
        {Item::File, "/usr/lib/jvm/j8/jre/bin/java"},
        link("/usr/bin/java", "../lib/jvm/j8/jre/bin/java")},
       {},
       8,
       false,
       "/usr/lib/jvm/j8/jre/lib/amd64/jli/libjli.so",
       {"/usr/lib/jvm/j8: Java 1.8.0_402, qualifies"}},
      {"a dangling default java gives no candidate",
       {link("/usr/bin/java", "../lib/jvm/gone/bin/java")},
       {},
       8,
       false,
       std::nullopt,
       {}},
      {"a default java outside a bin folder gives no candidate",
       {runtime("/usr/lib/jvm/j17", "17"),
        link("/usr/bin/java", "../lib/jvm/j17/java"),
        {Item::File, "/usr/lib/jvm/j17/java"}},
       {},
       8,
       false,
       "/usr/lib/jvm/j17/lib/libjli.so",
       {"/usr/lib/jvm/j17: Java 17, qualifies"}},
      {"exact",
       {runtime("/usr/lib/jvm/j17", "17.0.1"), runtime("/usr/lib/jvm/j21", "21")},
       {},
       17,
       true,
       "/usr/lib/jvm/j17/lib/libjli.so",
       {"/usr/lib/jvm/j17: Java 17.0.1, qualifies",
        "/usr/lib/jvm/j21: Java 21, not the exact version"}},
      {"at least",
       {runtime("/usr/lib/jvm/j8", "1.8.0_402", "jre/lib/amd64/jli/libjli.so"),
        runtime("/usr/lib/jvm/j11", "11.0.2", "lib/jli/libjli.so")},
       {},
       11,
       false,
       "/usr/lib/jvm/j11/lib/jli/libjli.so",
       {"/usr/lib/jvm/j11: Java 11.0.2, qualifies", "/usr/lib/jvm/j8: Java 1.8.0_402, too old"}},
      {"layouts of JDK 8 and of a JRE 8",
       {runtime("/usr/lib/jvm/jdk8", "1.8.0_402", "jre/lib/amd64/jli/libjli.so"),
        runtime("/usr/lib/jvm/jre8", "1.8.0_412", "lib/amd64/jli/libjli.so")},
       {},
       8,
       true,
       "/usr/lib/jvm/jre8/lib/amd64/jli/libjli.so",
       {"/usr/lib/jvm/jdk8: Java 1.8.0_402, qualifies",
        "/usr/lib/jvm/jre8: Java 1.8.0_412, qualifies"}},
      {"links between candidates count once, at the first place, as found",
       {runtime("/usr/lib/jvm/java-17", "17"), link("/usr/lib/jvm/java-1.17", "java-17"),
        link("/home/user/.jdks/same", "../../../usr/lib/jvm/java-17"),
        link("/usr/lib/jvm/default", "/usr/lib/jvm/java-17/.")},
       {{"JAVA_HOME", "/usr/lib/jvm/java-17/"}},
       21,
       false,
       std::nullopt,
       {"/usr/lib/jvm/java-17/: Java 17, too old"}},
      {"roots in order, entries in byte order",
       {runtime("/opt/java/a", "21"), runtime("/usr/java/b", "21"),
        runtime("/usr/lib64/jvm/c", "21"), runtime("/usr/local/java/d", "21"),
        runtime("/usr/lib/jvm/Z", "21"), runtime("/usr/lib/jvm/a", "21")},
       {},
       21,
       false,
       "/usr/lib/jvm/Z/lib/libjli.so",
       {"/usr/lib/jvm/Z: Java 21, qualifies", "/usr/lib/jvm/a: Java 21, qualifies",
        "/usr/lib64/jvm/c: Java 21, qualifies", "/usr/java/b: Java 21, qualifies",
        "/usr/local/java/d: Java 21, qualifies", "/opt/java/a: Java 21, qualifies"}},
      {"the user's roots",
       {runtime("/home/user/.sdkman/candidates/java/s", "11"),
        runtime("/home/user/.asdf/installs/java/a", "12"),
        runtime("/home/user/.local/share/mise/installs/java/m", "13"),
        runtime("/home/user/.jdks/j", "14"), runtime("/home/user/.gradle/jdks/g", "15")},
       {},
       8,
       false,
       "/home/user/.gradle/jdks/g/lib/libjli.so",
       {"/home/user/.sdkman/candidates/java/s: Java 11, qualifies",
        "/home/user/.asdf/installs/java/a: Java 12, qualifies",
        "/home/user/.local/share/mise/installs/java/m: Java 13, qualifies",
        "/home/user/.jdks/j: Java 14, qualifies", "/home/user/.gradle/jdks/g: Java 15, qualifies"}},
      {"the version managers' variables",
       {runtime("/sdk/candidates/java/s", "11"), runtime("/cand/java/c", "12"),
        runtime("/asdf/installs/java/a", "13"), runtime("/home/user/.asdf/installs/java/no", "14")},
       {{"SDKMAN_DIR", "/sdk"}, {"SDKMAN_CANDIDATES_DIR", "/cand"}, {"ASDF_DATA_DIR", "/asdf"}},
       8,
       false,
       "/asdf/installs/java/a/lib/libjli.so",
       {"/cand/java/c: Java 12, qualifies", "/asdf/installs/java/a: Java 13, qualifies"}},
      {"SDKMAN_DIR without SDKMAN_CANDIDATES_DIR; relative variables count for nothing",
       {runtime("/sdk/candidates/java/s", "11"), runtime("/home/user/.asdf/installs/java/a", "12")},
       {{"SDKMAN_DIR", "/sdk"}, {"ASDF_DATA_DIR", "asdf"}, {"JAVA_HOME", "sdk/candidates/java/s"}},
       8,
       false,
       "/home/user/.asdf/installs/java/a/lib/libjli.so",
       {"/sdk/candidates/java/s: Java 11, qualifies",
        "/home/user/.asdf/installs/java/a: Java 12, qualifies"}},
  };
  for (const Case& c : cases) check(c);
}

// Covers input that is missing, malformed or of the wrong kind: it must cost only the candidate
// concerned, and the search must go on to the next.
TEST(InstalledRuntimesTest, BadInputIsPassedOverWithItsReason) {
  // Exactly as long as the limit, so a version written after it lies wholly outside the part that
  // is read ("g-late"), while one written before it is found however long the rest is
  // ("h-early-in-a-big-one").
  std::string big(kReleaseFileLimit, '#');
  // A bad JAVA_HOME is listed with its reason, but an entry of a root that is no folder, or is
  // hidden, is left out of the list altogether. Verdicts have an order: "old:er" is both too old
  // and has a colon, and is reported as too old. A version without a number, "ea", keeps its text
  // yet counts as too old for Java 8.
  const Case cases[] = {
      {"JAVA_HOME missing, a file, or empty",
       {{Item::File, "/opt/file"}},
       {{"JAVA_HOME", "/opt/missing"}},
       8,
       false,
       std::nullopt,
       {"/opt/missing: not a folder"}},
      {"JAVA_HOME a file",
       {{Item::File, "/opt/file"}},
       {{"JAVA_HOME", "/opt/file"}},
       8,
       false,
       std::nullopt,
       {"/opt/file: not a folder"}},
      {"JAVA_HOME empty", {}, {{"JAVA_HOME", ""}}, 8, false, std::nullopt, {}},
      {"release files",
       {{Item::Runtime, "/usr/lib/jvm/a-missing", "-"},
        {Item::Runtime, "/usr/lib/jvm/b-empty", ""},
        {Item::Runtime, "/usr/lib/jvm/c-garbled", "\x01\xfe\xff garbage\n==\"\n"},
        {Item::Runtime, "/usr/lib/jvm/d-other-keys",
         "IMPLEMENTOR=\"x\"\nJAVA_RUNTIME_VERSION=\"17\"\n"},
        {Item::Runtime, "/usr/lib/jvm/e-unterminated", "JAVA_VERSION=\"17.0.1\n"},
        {Item::Runtime, "/usr/lib/jvm/f-unquoted", "JAVA_VERSION=17\n"},
        {Item::Runtime, "/usr/lib/jvm/g-late", big + "\nJAVA_VERSION=\"17\"\n"},
        {Item::Runtime, "/usr/lib/jvm/h-early-in-a-big-one", "JAVA_VERSION=\"17\"\n" + big + big},
        {Item::Runtime, "/usr/lib/jvm/i-no-number", "JAVA_VERSION=\"ea\"\n"},
        {Item::Folder, "/usr/lib/jvm/j-folder/release"},
        {Item::Folder, "/usr/lib/jvm/k-pipe"},
        {Item::Pipe, "/usr/lib/jvm/k-pipe/release"}},
       {},
       8,
       false,
       "/usr/lib/jvm/h-early-in-a-big-one/lib/libjli.so",
       {"/usr/lib/jvm/a-missing: no release file",
        "/usr/lib/jvm/b-empty: no version in its release file",
        "/usr/lib/jvm/c-garbled: no version in its release file",
        "/usr/lib/jvm/d-other-keys: no version in its release file",
        "/usr/lib/jvm/e-unterminated: no version in its release file",
        "/usr/lib/jvm/f-unquoted: no version in its release file",
        "/usr/lib/jvm/g-late: no version in its release file",
        "/usr/lib/jvm/h-early-in-a-big-one: Java 17, qualifies",
        "/usr/lib/jvm/i-no-number: Java ea, too old", "/usr/lib/jvm/j-folder: no release file",
        "/usr/lib/jvm/k-pipe: no release file"}},
      {"launcher libraries",
       {runtime("/usr/lib/jvm/none", "21", ""),
        runtime("/usr/lib/jvm/folder", "21", ""),
        {Item::Folder, "/usr/lib/jvm/folder/lib/libjli.so"},
        runtime("/usr/lib/jvm/dangling", "21", ""),
        link("/usr/lib/jvm/dangling/lib/libjli.so", "gone.so"),
        runtime("/usr/lib/jvm/linked", "21", "lib/real.so"),
        link("/usr/lib/jvm/linked/lib/libjli.so", "real.so")},
       {},
       8,
       false,
       "/usr/lib/jvm/linked/lib/libjli.so",
       {"/usr/lib/jvm/dangling: Java 21, no launcher library",
        "/usr/lib/jvm/folder: Java 21, no launcher library",
        "/usr/lib/jvm/linked: Java 21, qualifies",
        "/usr/lib/jvm/none: Java 21, no launcher library"}},
      // The library's path would be split where java.library.path and LD_LIBRARY_PATH are read.
      {"a colon in the home",
       {runtime("/opt/a:b", "21"), runtime("/usr/lib/jvm/c:d", "21"),
        runtime("/usr/lib/jvm/old:er", "7"), runtime("/usr/lib/jvm/plain", "17")},
       {{"JAVA_HOME", "/opt/a:b"}},
       8,
       false,
       "/usr/lib/jvm/plain/lib/libjli.so",
       {"/opt/a:b: Java 21, its path contains a colon (:)",
        "/usr/lib/jvm/c:d: Java 21, its path contains a colon (:)",
        "/usr/lib/jvm/old:er: Java 7, too old", "/usr/lib/jvm/plain: Java 17, qualifies"}},
      {"entries that are no runtime folders are not candidates",
       {{Item::File, "/usr/lib/jvm/a-file"},
        runtime("/usr/lib/jvm/.hidden", "21"),
        link("/usr/lib/jvm/dangling", "gone"),
        link("/usr/lib/jvm/loop", "loop"),
        link("/usr/lib/jvm/loop-a", "loop-b"),
        link("/usr/lib/jvm/loop-b", "loop-a"),
        link("/usr/lib/jvm/to-file", "a-file"),
        runtime("/usr/lib/jvm/real", "21")},
       {},
       8,
       false,
       "/usr/lib/jvm/real/lib/libjli.so",
       {"/usr/lib/jvm/real: Java 21, qualifies"}},
      {"a root that is a file, or a link loop",
       {{Item::File, "/usr/lib/jvm"}, link("/usr/java", "java")},
       {},
       8,
       false,
       std::nullopt,
       {}},
  };
  for (const Case& c : cases) check(c);
}

// Pins the exact wording and order of the trace: an opening line, one line for each candidate as
// it is considered, then the choice. Java 21 is asked for, so the list shows a refusal for age, a
// match and a missing release file.
TEST(InstalledRuntimesTest, TraceLinesFollowTheSearch) {
  FakeRuntimeSystem tree;
  lay(tree, runtime("/usr/lib/jvm/j17", "17.0.15"));
  lay(tree, runtime("/usr/lib/jvm/j21", "21.0.2"));
  lay(tree, {Item::Runtime, "/usr/lib/jvm/x", "-"});
  Lines log = loggedBy([&] { findInstalledRuntime(tree.system(), 21, false, true); });
  EXPECT_EQ(log, (Lines{"Looking for installed Java runtimes",
                        "Installed runtime '/usr/lib/jvm/j17': Java 17.0.15, too old",
                        "Installed runtime '/usr/lib/jvm/j21': Java 21.0.2, qualifies",
                        "Installed runtime '/usr/lib/jvm/x': no release file",
                        "Chose the installed runtime '/usr/lib/jvm/j21'"}));
}

// A bundle that shows windows passes over headless runtimes, JAVA_HOME's included, for a full one
// later in the order; a console bundle takes them.
TEST(InstalledRuntimesTest, HeadlessRuntimesAreNoCandidatesForADesktopBundle) {
  FakeRuntimeSystem tree;
  lay(tree, runtime("/usr/lib/jvm/headless-21", "21.0.2"));
  lay(tree, runtime("/usr/lib/jvm/full-17", "17.0.15"));
  // This file is what sets a full runtime apart from a headless one; the headless-21 runtime above
  // goes without it.
  lay(tree, {Item::File, "/usr/lib/jvm/full-17/lib/libawt_xawt.so", "ELF"});
  lay(tree, runtime("/usr/lib/jvm/java8", "1.8.0_402", "jre/lib/amd64/jli/libjli.so"));
  // In a JDK 8 the toolkit lies below jre/lib/amd64 and not in lib. The test does not look at this
  // runtime's verdict: 17.0.15 is the higher version, so full-17 is chosen whether or not this one
  // qualifies.
  lay(tree, {Item::File, "/usr/lib/jvm/java8/jre/lib/amd64/libawt_xawt.so", "ELF"});
  ::setenv("JAVA_HOME", "/usr/lib/jvm/headless-21", 1);

  InstalledSearch desktop = findInstalledRuntime(tree.system(), 8, false, false, true);
  ASSERT_TRUE(desktop.chosen);
  // JAVA_HOME is looked at first, so its runtime has index 0 although it does not qualify.
  EXPECT_EQ(desktop.considered[0].describe(),
            "Java 21.0.2, headless: no X11 toolkit (lib/libawt_xawt.so)");
  EXPECT_EQ(desktop.considered[*desktop.chosen].home, "/usr/lib/jvm/full-17");
  // The hint is for a search that found nothing, so a successful one leaves it empty.
  EXPECT_FALSE(desktop.installHint);

  // Same tree and same JAVA_HOME, with only needsDesktop changed: the headless runtime now
  // qualifies and wins at once by its place in the order.
  InstalledSearch console = findInstalledRuntime(tree.system(), 8, false, false, false);
  ASSERT_TRUE(console.chosen);
  EXPECT_EQ(console.considered[*console.chosen].home, "/usr/lib/jvm/headless-21");
}

// What to install, after the distribution's os-release: the newest Java it ships that meets the
// request, else its default package; none for a distribution not known.
TEST(InstalledRuntimesTest, InstallHintFollowsTheDistribution) {
  struct HintCase {
    const char* osRelease;
    int required;
    std::optional<std::string> hint;
  };
  // On Debian 12 a request for 11 gets the newer 17, but 21 is more than its versioned package
  // offers, so default-jre is named. Linux Mint is recognised through ID_LIKE; its own VERSION_ID,
  // 21.3, is no Ubuntu release number, so it too gets the default package. Values come with and
  // without quotes, and openSUSE Tumbleweed has no VERSION_ID at all.
  const HintCase cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n", 11,
       "sudo apt install openjdk-17-jre"},
      {"ID=debian\nVERSION_ID=\"12\"\n", 21, "sudo apt install default-jre"},
      {"ID=ubuntu\nID_LIKE=debian\nVERSION_ID=\"24.04\"\n", 17, "sudo apt install openjdk-25-jre"},
      {"ID=linuxmint\nID_LIKE=\"ubuntu debian\"\nVERSION_ID=\"21.3\"\n", 17,
       "sudo apt install default-jre"},
      {"ID=fedora\nVERSION_ID=41\n", 17, "sudo dnf install java-25-openjdk"},
      {"ID=\"rhel\"\nID_LIKE=\"fedora\"\nVERSION_ID=\"9\"\n", 17,
       "sudo dnf install java-21-openjdk"},
      {"ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n", 17,
       "sudo zypper install java-21-openjdk"},
      {"ID=arch\n", 17, "sudo pacman -S jre25-openjdk"},
      {"ID=plan9\n", 17, std::nullopt},
  };
  for (const HintCase& c : cases) {
    FakeRuntimeSystem tree;
    lay(tree, {Item::File, "/etc/os-release", c.osRelease});
    EXPECT_EQ(desktopRuntimeInstallHint(tree.system().files, c.required), c.hint) << c.osRelease;
  }
  // A tree in which no os-release was laid must give no hint, just like an unknown distribution.
  FakeRuntimeSystem none;
  EXPECT_EQ(desktopRuntimeInstallHint(none.system().files, 17), std::nullopt);
}

// The failure names what to install, or says it in general words.
TEST(InstalledRuntimesTest, DetailsOfADesktopBundleSayWhatToInstall) {
  FakeRuntimeSystem tree;
  lay(tree, runtime("/usr/lib/jvm/headless-17", "17.0.15"));
  lay(tree, {Item::File, "/etc/os-release", "ID=debian\nVERSION_ID=\"12\"\n"});
  // Version 17.0.15 meets the request for 17, so the missing toolkit is the only reason left for
  // refusing this runtime.
  InstalledSearch search = findInstalledRuntime(tree.system(), 17, false, false, true);
  EXPECT_FALSE(search.chosen);
  std::string details = noRuntimeDetails(search, "17");
  EXPECT_NE(details.find("headless-17: Java 17.0.15, headless: no X11 toolkit"), std::string::npos)
      << details;
  EXPECT_TRUE(
      details.ends_with("\nThis application shows windows: it needs a Java runtime with "
                        "the desktop, not a headless one.\nTo install one: sudo apt "
                        "install openjdk-17-jre"))
      << details;
  // noRuntimeDetails works from the search result alone, so clearing the hint is enough to reach
  // the general advice, without a second tree for an unknown distribution.
  search.installHint.reset();
  EXPECT_TRUE(noRuntimeDetails(search, "17")
                  .ends_with("Install a Java runtime (not the headless one) with your "
                             "distribution's package manager."));
}

// Compares whole texts, since these are what a user reads when a launch fails; a change of
// wording, indentation or order has to be made here as well.
TEST(InstalledRuntimesTest, DetailsTellWhatWasFoundAskedForAndLookedAt) {
  FakeRuntimeSystem tree;
  lay(tree, runtime("/usr/lib/jvm/java-17-openjdk-amd64", "17.0.15"));
  lay(tree, {Item::Runtime, "/opt/java/broken", "-"});
  InstalledSearch search;
  loggedBy([&] { search = findInstalledRuntime(tree.system(), 21, false, false); });
  // Roots that do not exist on the machine are named too, so the same text fits the filled tree
  // and the empty one. The user's folders follow from a home of /home/user.
  const std::string lookedIn =
      "Looked in: JAVA_HOME, the default java, /usr/lib/jvm, /usr/lib64/jvm, /usr/java, "
      "/usr/local/java, /opt/java, /home/user/.sdkman/candidates/java, "
      "/home/user/.asdf/installs/java, /home/user/.local/share/mise/installs/java, "
      "/home/user/.jdks, /home/user/.gradle/jdks";
  EXPECT_EQ(noRuntimeDetails(search, "21"),
            "Java runtimes found on this computer:\n"
            "  /usr/lib/jvm/java-17-openjdk-amd64: Java 17.0.15, too old\n"
            "  /opt/java/broken: no release file\n"
            "Asked for: Java 21 or later (JVMVersion \"21\")\n" +
                lookedIn);

  FakeRuntimeSystem empty;
  // An exact request and an absent version text take the other wording: "Java 7 exactly" instead
  // of "or later", and "(no JVMVersion)" instead of the quoted text.
  loggedBy([&] { search = findInstalledRuntime(empty.system(), 7, true, false); });
  EXPECT_EQ(noRuntimeDetails(search, std::nullopt),
            "No Java runtime was found on this computer.\n"
            "Asked for: Java 7 exactly (no JVMVersion)\n" +
                lookedIn);

  // Asking for 17 makes the same runtime qualify that was too old for 21. The details then name
  // the chosen runtime alone; the broken one in /opt/java is not mentioned.
  loggedBy([&] { search = findInstalledRuntime(tree.system(), 17, false, false); });
  EXPECT_EQ(unloadableRuntimeDetails(search, "invalid ELF header"),
            "Java runtime chosen on this computer:\n"
            "  /usr/lib/jvm/java-17-openjdk-amd64: Java 17.0.15, qualifies\n"
            "Its launcher library could not be loaded: invalid ELF header");
}

// Counts what the search asks of the file system.
class CountingFiles : public platform::FileSystem {
 public:
  // Keeps a reference and no copy, so the wrapped file system has to outlive this object.
  explicit CountingFiles(const platform::FileSystem& inner) : inner_(inner) {}
  base::Result<std::vector<std::string>> contentsOfDirectory(
      const std::string& path) const override {
    ++calls;
    return inner_.contentsOfDirectory(path);
  }
  platform::FileStatus fileStatus(const std::string& path) const override {
    ++calls;
    return inner_.fileStatus(path);
  }
  std::optional<std::string> resolvedPath(const std::string& path) const override {
    ++calls;
    return inner_.resolvedPath(path);
  }
  std::optional<std::string> readFilePrefix(const std::string& path,
                                            std::size_t limit) const override {
    ++calls;
    // Reads are counted in both numbers, so calls is the total and reads the part of it that
    // opened a file.
    ++reads;
    return inner_.readFilePrefix(path, limit);
  }
  // Mutable because the overridden methods are const and still have to count.
  mutable std::size_t calls = 0, reads = 0;

 private:
  const platform::FileSystem& inner_;
};

// A root whose listing the system refuses (as it would for a folder without read permission).
class UnlistableRoot : public CountingFiles {
 public:
  UnlistableRoot(const platform::FileSystem& inner, std::string root)
      : CountingFiles(inner), root_(std::move(root)) {}
  base::Result<std::vector<std::string>> contentsOfDirectory(
      const std::string& path) const override {
    // Matches the exact spelling of the root only. Its status and the paths below it are still
    // answered, so the root looks like an existing folder up to the moment it is listed. The
    // refused listing is not counted in calls.
    if (path == root_) return base::Failure{base::FailureKind::File, "Permission denied"};
    return CountingFiles::contentsOfDirectory(path);
  }

 private:
  std::string root_;
};

TEST(InstalledRuntimesTest, ARootThatCannotBeListedIsPassedOver) {
  FakeRuntimeSystem tree;
  // At version 21 this runtime would win over the 17 below if it were seen, so the choice also
  // proves that the refused root added no candidate.
  lay(tree, runtime("/usr/lib/jvm/hidden", "21"));
  lay(tree, runtime("/usr/lib64/jvm/seen", "17"));
  UnlistableRoot files(tree.system().files, "/usr/lib/jvm");
  // Puts the wrapper in place of the tree's own files and keeps its tasks, so the search runs
  // unchanged on top of it.
  RuntimeSystem system{files, tree.system().tasks};
  InstalledSearch search = findInstalledRuntime(system, 8, false, false);
  EXPECT_EQ(describe(search), Lines{"/usr/lib64/jvm/seen: Java 17, qualifies"});
  EXPECT_EQ(search.libraryPath(), "/usr/lib64/jvm/seen/lib/libjli.so");
}

// Guards the cost of the search: the work must grow in step with the number of entries, also while
// each new candidate is checked against those already seen.
TEST(InstalledRuntimesTest, ThousandsOfEntriesAreEachLookedAtOnce) {
  FakeRuntimeSystem tree;
  constexpr std::size_t kEntries = 3000;
  for (std::size_t i = 0; i < kEntries; ++i) {
    // Java 11 falls short of the 17 asked for below, so no candidate qualifies and all of them
    // have to be examined.
    lay(tree, runtime("/usr/lib/jvm/r" + std::to_string(10000 + i), "11"));
  }
  CountingFiles files(tree.system().files);
  RuntimeSystem counted{files, tree.system().tasks};
  InstalledSearch search = findInstalledRuntime(counted, 17, false, false);
  EXPECT_EQ(search.considered.size(), kEntries);
  EXPECT_FALSE(search.chosen);
  // One release file per candidate, and a few examinations each: kind, resolution, release.
  EXPECT_EQ(files.reads, kEntries);
  // With 3000 entries the limit is 12040 calls: four for each candidate, and 40 for the fixed
  // places and the listing of the roots. Comparing each candidate with the others through the file
  // system would take millions.
  EXPECT_LE(files.calls, 4 * kEntries + 40);
}

// The comparison is strict, so equal versions are not higher than each other; the choice of the
// earlier runtime on a tie rests on this. "17.0.1" is above "17" because it has a further number,
// and "_402" against "_312" decides only after 1, 8 and 0 are equal. A text without a number is
// not above "1". The long row of nines does not fit a 64-bit integer and must still compare as the
// larger, without wrapping round.
TEST(InstalledRuntimesTest, VersionsComparedNumberByNumber) {
  struct Case {
    const char* left;
    const char* right;
    bool higher;
  } cases[] = {
      {"17.0.15", "17.0.9", true},
      {"17.0.9", "17.0.15", false},
      {"17", "17", false},
      {"17.0.1", "17", true},
      {"9", "1.8.0_402", true},
      {"1.8.0_402", "1.8.0_312", true},
      {"25-ea", "21.0.2", true},
      {"ea", "1", false},
      {"99999999999999999999999", "1", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isHigherVersion(c.left, c.right), c.higher) << c.left << " " << c.right;
}

}  // namespace
}  // namespace discovery
