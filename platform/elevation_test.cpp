/*
 * Checks the quoting functions by exact text, then runs the commands they build through a real
 * /bin/sh. The fixture provides a temporary tree, in which a generated script records how it was
 * started and small scripts take the place of the elevation tool. Because the started program runs
 * in the background, its records are read only after its done file has appeared. The tree is then
 * searched for a file called pwned, which the shell syntax in the paths and values would create if
 * it were run.
 */
#include "platform/elevation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/subprocess.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::EnvironmentGuard;

// A name that would run something if any of its characters reached the shell unquoted.
const std::string kHostileFolder =
    "it's \"q\" $HOME `touch pwned` \\ a\nb $(touch pwned); touch pwned & '\\'' * -x";
// The leading dash would make this an option if the name ever stood alone as a word. It holds no
// slash, since it must be a single file name.
const std::string kHostileScript = "-run 'me' $(touch pwned)|touch pwned";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeExecutable(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the text is complete before
  // the mode is set; Linux refuses to execute a file that is still open for writing.
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), 0755);
}

// The started program runs in the background, so its record is awaited rather than assumed.
bool waitForFile(const std::string& path) {
  return test_support::awaitUntil([&] { return fs::exists(path); }, std::chrono::seconds(20));
}

class ElevationTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(record_);
    // The shell runs here, so that a relative `touch pwned` would land inside the tree.
    fs::create_directory(root_ + "/cwd");
    // With a null buffer, getcwd allocates the result itself, so it is copied into savedDirectory_
    // and then freed.
    char* saved = ::getcwd(nullptr, 0);
    savedDirectory_ = saved;
    ::free(saved);
    ASSERT_EQ(::chdir((root_ + "/cwd").c_str()), 0);
  }
  // Leaves the tree before folder_ is destroyed, so that later tests do not start in a directory
  // of this one.
  void TearDown() override { EXPECT_EQ(::chdir(savedDirectory_.c_str()), 0); }

  // A program that records how it was started: its $0, its argument count and the marker.
  std::string makeRecordingScript(const std::string& folder, const std::string& name) {
    fs::create_directories(folder);
    std::string path = folder + "/" + name;
    // The done file comes last, so whoever waits for it finds the other records complete. Runs are
    // appended, so a second start would add a second line. The marker reads "unset" only when the
    // variable is absent; an empty value is recorded as empty.
    writeExecutable(path,
                    "#!/bin/sh\n"
                    "printf '%s' \"$0\" > '" +
                        record_ +
                        "/zero'\n"
                        "printf '%s' \"$#\" > '" +
                        record_ +
                        "/count'\n"
                        "printf '%s' \"${LAUNCHER_TEST_MARK-unset}\" > '" +
                        record_ +
                        "/mark'\n"
                        "echo run >> '" +
                        record_ +
                        "/runs'\n"
                        ": > '" +
                        record_ + "/done'\n");
    return path;
  }

  void expectNothingElseHappened() {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root_, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      EXPECT_NE(it->path().filename(), "pwned") << it->path();
    }
    // The walk above covers the shell's working directory, which lies inside the tree; the
    // directory the test program came from lies outside it and is checked by itself.
    EXPECT_FALSE(fs::exists(savedDirectory_ + "/pwned"));
  }

  // Members are initialised in the order they are declared: root_ needs folder_, and record_ needs
  // root_, so this order must stay.
  test_support::TempFolder folder_{"launcher-elevation"};
  const std::string root_ = folder_.path();
  const std::string record_ = root_ + "/record";
  std::string savedDirectory_;
};

TEST(ShellQuotingTest, SingleQuotedFormAndCommandShape) {
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"", "''"},
      {"/a b/c", "'/a b/c'"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"$x `y` \\ \"z\"", "'$x `y` \\ \"z\"'"},
  };
  for (const Case& c : cases) EXPECT_EQ(shellSingleQuoted(c.text), c.quoted) << c.text;

  // The map is ordered by name, so DISPLAY comes first in the command although XAUTHORITY is
  // listed first here.
  EXPECT_EQ(privilegedStartCommand("/path/to/exe", {{"XAUTHORITY", "/x"}, {"DISPLAY", ":0"}}),
            "DISPLAY=':0' XAUTHORITY='/x' '/path/to/exe' >/dev/null 2>&1 &");
  EXPECT_EQ(privilegedStartCommand("-x", {}), "'-x' >/dev/null 2>&1 &");
  // Only _ok9 is kept: 1A begins with a digit, one name is empty, and the others contain a space,
  // a hyphen or an equals sign.
  EXPECT_EQ(
      privilegedStartCommand(
          "/e", {{"1A", "v"}, {"A B", "v"}, {"", "v"}, {"A-B", "v"}, {"A=B", "v"}, {"_ok9", "v"}}),
      "_ok9='v' '/e' >/dev/null 2>&1 &");
}

TEST(AppleScriptSourceTest, EscapesBackslashesAndDoubleQuotes) {
  // The expected text is escaped once for AppleScript and again for C++. A command of one
  // backslash and one double quote becomes four characters, written here as eight.
  struct Case {
    const char* command;
    const char* source;
  } cases[] = {
      {"", "do shell script \"\" with administrator privileges"},
      {"'/a b' >/dev/null 2>&1 &",
       "do shell script \"'/a b' >/dev/null 2>&1 &\" with administrator privileges"},
      {"a\"b", "do shell script \"a\\\"b\" with administrator privileges"},
      {"a\\b", "do shell script \"a\\\\b\" with administrator privileges"},
      {"\\\"", "do shell script \"\\\\\\\"\" with administrator privileges"},
      {"'/x'\\''y'", "do shell script \"'/x'\\\\''y'\" with administrator privileges"},
  };
  for (const Case& c : cases) EXPECT_EQ(appleScriptSource(c.command), c.source) << c.command;
}

TEST_F(ElevationTest, HostilePathStartsExactlyThatExecutableOnceWithNoArguments) {
  // With the variable cleared in this process, the marker the script records can only come from
  // the assignment in the command.
  EnvironmentGuard mark("LAUNCHER_TEST_MARK", std::nullopt);
  std::string script = makeRecordingScript(root_ + "/" + kHostileFolder, kHostileScript);
  const std::string markValue = "v'\"$(touch pwned)`touch pwned`\\\n;touch pwned";
  std::string command = privilegedStartCommand(
      script,
      {{"LAUNCHER_TEST_MARK", markValue}, {"X;touch pwned;Y", "v"}, {"$(touch pwned)", "v"}});

  // What the elevation tool runs once the user has agreed.
  ASSERT_EQ(runSubprocess("/bin/sh", {"-c", command}).exitStatus, 0);
  ASSERT_TRUE(waitForFile(record_ + "/done"));

  // The kernel hands the script's path to its interpreter, which shows it as $0, so equality here
  // means that every character of the name, the newline included, came through the shell
  // unchanged.
  EXPECT_EQ(readFile(record_ + "/zero"), script);
  EXPECT_EQ(readFile(record_ + "/count"), "0");
  EXPECT_EQ(readFile(record_ + "/mark"), markValue);
  EXPECT_EQ(readFile(record_ + "/runs"), "run\n");
  expectNothingElseHappened();
}

TEST_F(ElevationTest, GrantingToolRunsTheCommandThroughTheShell) {
  std::string tool = root_ + "/grant";
  // The tool notes its argument count and first two arguments, then becomes the command it was
  // given, so the shell's exit status is the one runPrivileged sees.
  writeExecutable(tool, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + root_ +
                            "/tool-args'\nexec \"$@\"\n");
  std::string script = makeRecordingScript(root_ + "/" + kHostileFolder, kHostileScript);

  EXPECT_TRUE(PolkitElevation(tool).runPrivileged(privilegedStartCommand(script, {})));
  ASSERT_TRUE(waitForFile(record_ + "/done"));
  // The three arguments are /bin/sh, -c and the whole command; the third is not written down, but
  // the script's own records show that it arrived intact.
  EXPECT_EQ(readFile(root_ + "/tool-args"), "3\n/bin/sh\n-c\n");
  EXPECT_EQ(readFile(record_ + "/zero"), script);
  EXPECT_EQ(readFile(record_ + "/count"), "0");
  EXPECT_EQ(readFile(record_ + "/mark"), "unset");
  expectNothingElseHappened();
}

TEST_F(ElevationTest, RefusedFailedOrMissingToolGivesNoResult) {
  struct Case {
    const char* name;
    const char* body;  // empty: the tool is not there
  } cases[] = {
      {"refused", "exit 126"}, {"not-authorised", "exit 127"},
      {"failed", "exit 1"},    {"killed", "kill -KILL $$"},
      {"missing", ""},
  };
  // None of these tools runs its arguments, so this file could appear only if the command were run
  // without the tool's consent.
  std::string ran = root_ + "/ran";
  for (const Case& c : cases) {
    std::string tool = root_ + "/" + c.name;
    if (*c.body) writeExecutable(tool, std::string("#!/bin/sh\n") + c.body + "\n");
    EXPECT_FALSE(PolkitElevation(tool).runPrivileged("touch '" + ran + "'")) << c.name;
  }
  EXPECT_FALSE(fs::exists(ran));

  // A command that cannot pass as one argument is not cut short and run.
  std::string grant = root_ + "/grant";
  writeExecutable(grant, "#!/bin/sh\nexec \"$@\"\n");
  // The length 3 keeps the null byte and the x after it. Cut at the null byte, the text would be a
  // complete touch command with its closing quote, and the file would appear.
  EXPECT_FALSE(PolkitElevation(grant).runPrivileged("touch '" + ran + std::string("'\0x", 3)));
  EXPECT_FALSE(fs::exists(ran));
}

TEST(GraphicalSessionVariablesTest, TakesTheSessionVariablesThatAreSet) {
  EnvironmentGuard display("DISPLAY", ":5");
  EnvironmentGuard wayland("WAYLAND_DISPLAY", std::nullopt);
  EnvironmentGuard authority("XAUTHORITY", "/home/u/.Xauthority");
  EXPECT_EQ(graphicalSessionVariables(),
            (std::map<std::string, std::string>{{"DISPLAY", ":5"},
                                                {"XAUTHORITY", "/home/u/.Xauthority"}}));
  // Locals are destroyed in reverse order, so these guards end before the earlier ones on the same
  // variables.
  EnvironmentGuard wayland2("WAYLAND_DISPLAY", "wayland-0");
  EnvironmentGuard noDisplay("DISPLAY", std::nullopt);
  EXPECT_EQ(graphicalSessionVariables(),
            (std::map<std::string, std::string>{{"WAYLAND_DISPLAY", "wayland-0"},
                                                {"XAUTHORITY", "/home/u/.Xauthority"}}));
}

}  // namespace
}  // namespace platform
