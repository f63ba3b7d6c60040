// The folder properties from the user's folders, the user's overrides of the default options, the
// user's options file and the folder for the JVM's crash reports.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

// Runs the launcher against temporary bundles and home folders and compares the command line it
// hands to a stub runtime with the rows of three tables. A row is plain data whose placeholders,
// such as {H} for the home folder, can only be filled in once the test body has built its bundle.
// Each test then prepares files and settings, runs the launcher, requires exit status 0 and one
// recorded call, and compares a slice of argv. The slices share one layout: the folder properties
// at indices 3 to 7, the options from index 8, and the main class last.
struct FolderCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;  // with {H}
  std::vector<std::pair<std::string, std::string>> files;        // path with {H}, content
  std::vector<std::string> folders;                              // with {H}
  std::vector<std::string> expected;  // the five properties, in command line order
  // Created after the files and folders. A row must therefore list the link's parent under
  // folders, as both link rows do with {H}/.local/share.
  std::vector<std::pair<std::string, std::string>> links = {};  // path and target, with {H}
};

// The Library and ApplicationSupport properties follow the data folder, and SandboxEnabled tells
// whether a folder named Containers, or a link to one, lies in it. In XdgVariables the line
// "$HOME/Docs" of user-dirs.dirs becomes {H}/Docs, while the relative value "config" in the next
// row is ignored, so the same file there has no effect and {H}/Documents stays.
const FolderCase kFolderCases[] = {
    {"HomeFolderOnly",
     {},
     {},
     {},
     {"-DLibraryDirectory={H}/.local/share", "-DDocumentsDirectory={H}/Documents",
      "-DApplicationSupportDirectory={H}/.local/share", "-DCachesDirectory={H}/.cache",
      "-DSandboxEnabled=false"}},
    {"XdgVariables",
     {{"XDG_DATA_HOME", "{H}/data"},
      {"XDG_CACHE_HOME", "{H}/cache"},
      {"XDG_CONFIG_HOME", "{H}/config"}},
     {{"{H}/config/user-dirs.dirs",
       "# written by xdg-user-dirs\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"}},
     {},
     {"-DLibraryDirectory={H}/data", "-DDocumentsDirectory={H}/Docs",
      "-DApplicationSupportDirectory={H}/data", "-DCachesDirectory={H}/cache",
      "-DSandboxEnabled=false"}},
    {"RelativeXdgVariablesDoNotCount",
     {{"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"}},
     {{"{H}/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"}},
     {},
     {"-DLibraryDirectory={H}/.local/share", "-DDocumentsDirectory={H}/Documents",
      "-DApplicationSupportDirectory={H}/.local/share", "-DCachesDirectory={H}/.cache",
      "-DSandboxEnabled=false"}},
    {"UserDirsInTheDefaultConfigFolder",
     {},
     {{"{H}/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/shared docs\"\n"}},
     {},
     {"-DLibraryDirectory={H}/.local/share", "-DDocumentsDirectory=/srv/shared docs",
      "-DApplicationSupportDirectory={H}/.local/share", "-DCachesDirectory={H}/.cache",
      "-DSandboxEnabled=false"}},
    {"ContainersFolderMeansSandboxed",
     {},
     {},
     {"{H}/.local/share/Containers"},
     {"-DLibraryDirectory={H}/.local/share", "-DDocumentsDirectory={H}/Documents",
      "-DApplicationSupportDirectory={H}/.local/share", "-DCachesDirectory={H}/.cache",
      "-DSandboxEnabled=true"}},
    {"ContainersFileIsNoSandbox",
     {},
     {{"{H}/.local/share/Containers", "a file"}},
     {},
     {"-DLibraryDirectory={H}/.local/share", "-DDocumentsDirectory={H}/Documents",
      "-DApplicationSupportDirectory={H}/.local/share", "-DCachesDirectory={H}/.cache",
      "-DSandboxEnabled=false"}},
    {"ContainersBelowXdgDataHome",
     {{"XDG_DATA_HOME", "{H}/data"}},
     {},
     {"{H}/data/Containers", "{H}/.local/share"},
     {"-DLibraryDirectory={H}/data", "-DDocumentsDirectory={H}/Documents",
      "-DApplicationSupportDirectory={H}/data", "-DCachesDirectory={H}/.cache",
      "-DSandboxEnabled=true"}},
    {"ContainersLinkToAFolder",
     {},
     {},
     {"{H}/elsewhere", "{H}/.local/share"},
     {"-DLibraryDirectory={H}/.local/share", "-DDocumentsDirectory={H}/Documents",
      "-DApplicationSupportDirectory={H}/.local/share", "-DCachesDirectory={H}/.cache",
      "-DSandboxEnabled=true"},
     {{"{H}/.local/share/Containers", "{H}/elsewhere"}}},
    {"ContainersDanglingLink",
     {},
     {},
     {"{H}/.local/share"},
     {"-DLibraryDirectory={H}/.local/share", "-DDocumentsDirectory={H}/Documents",
      "-DApplicationSupportDirectory={H}/.local/share", "-DCachesDirectory={H}/.cache",
      "-DSandboxEnabled=false"},
     {{"{H}/.local/share/Containers", "{H}/missing"}}},
};

class BlackboxFolderProperties : public BlackboxTest,
                                 public ::testing::WithParamInterface<FolderCase> {};

TEST_P(BlackboxFolderProperties, NameTheUsersFolders) {
  const FolderCase& row = GetParam();
  BundleBuilder bundle = typicalBundle(typicalInfo());
  // Files, folders and links are made in this order because symlink creates no parent folders:
  // {H}/.local/share has to exist before Containers can be linked inside it.
  for (const auto& [path, content] : row.files) writeFile(expand(path, bundle), content);
  for (const std::string& made : row.folders) makeFolders(expand(made, bundle));
  for (const auto& [path, target] : row.links) {
    // symlink does not look at its target, so the row with the dangling link passes here too; the
    // difference shows only in the SandboxEnabled value the launcher reports.
    ASSERT_EQ(::symlink(expand(target, bundle).c_str(), expand(path, bundle).c_str()), 0);
  }
  // The local variable hides the fixture's method of the same name, so the call needs this->.
  RunOptions options = this->options();
  for (const auto& [name, value] : row.environment) {
    options.environment.emplace_back(name, expand(value, bundle));
  }

  RunResult result = run(bundle, options);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  // Fatal, because the lines below index calls[0], which does not exist when the launcher never
  // reached the runtime.
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  // The slice below ends at begin() + 8; with fewer entries its iterators would run past the end
  // of argv.
  ASSERT_GE(calls[0].argv.size(), 8u);
  // Compares indices 3 to 7 as one list, so a property in the wrong position fails just like a
  // wrong value.
  EXPECT_EQ(std::vector<std::string>(calls[0].argv.begin() + 3, calls[0].argv.begin() + 8),
            expand(row.expected, bundle));
}

// The row's name becomes the end of the test's name, so it has to be unique in its table and made
// of characters GoogleTest accepts there; a space or a hyphen would not do.
INSTANTIATE_TEST_SUITE_P(Cases, BlackboxFolderProperties, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The form the Java Preferences API writes its nodes in.
std::string prefsXml(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<!DOCTYPE map SYSTEM \"http://java.sun.com/dtd/preferences.dtd\">\n";
  // A node without entries is written as a self-closing map; the first defaults row uses this for
  // the application's parent node.
  if (entries.empty()) return xml + "<map MAP_XML_VERSION=\"1.0\"/>\n";
  xml += "<map MAP_XML_VERSION=\"1.0\">\n";
  for (const auto& [key, value] : entries) {
    // Key and value go in as they are, without escaping. A row that wants special characters has
    // to write the entities itself, as "alt" does with &quot; and &amp;, or the XML would be
    // malformed.
    xml += "  <entry key=\"" + key + "\" value=\"" + value + "\"/>\n";
  }
  return xml + "</map>\n";
}

struct DefaultsCase {
  const char* name;
  // Its dots become folder levels below .userPrefs, so com.example.App is looked up in
  // com/example/App. The crash report folder, in contrast, uses the identifier undivided.
  std::string identifier;
  // With nullopt the test leaves JVMDefaultOptions unset, which is different from setting an empty
  // dictionary.
  std::optional<Plist> defaultOptions;
  std::vector<std::pair<std::string, std::string>> prefsFiles;  // below ~/.java/.userPrefs
  // Leaves out the crash report option, which the test appends itself.
  std::vector<std::string> expected;  // the default option entries, with {B}
};

// Has to stand before the table: the rows copy it during dynamic initialization, which runs in
// order of definition within a source file.
const Plist kHeapAndGc = dict({{"heap", "-Xmx512m"}, {"gc", "-XX:+UseG1GC"}});

// In the first row the stored "heap" replaces -Xmx512m at its own position, "gc" stays, and the
// unknown keys "zlog" and "alt" follow in the order of the file, not sorted. Stored options count
// only when the bundle sets JVMDefaultOptions and they lie in the JVMOptions child of the
// application's own node.
const DefaultsCase kDefaultsCases[] = {
    {"OverridesReplaceInPlaceAndAddAtTheEnd",
     "com.example.App",
     kHeapAndGc,
     {{"com/example/App/prefs.xml", prefsXml({})},
      {"com/example/App/JVMOptions/prefs.xml",
       prefsXml({{"heap", "-Xmx2g"},
                 {"zlog", "-Dlog=$APP_ROOT/log"},
                 {"alt", "-Dalt=&quot;x&amp;y&lt;&gt;&apos;&quot;"}})}},
     {"-Xmx2g", "-XX:+UseG1GC", "-Dlog={B}/log", "-Dalt=\"x&y<>'\""}},
    {"NoDefaultOptionsInTheBundle",
     "com.example.App",
     std::nullopt,
     {{"com/example/App/JVMOptions/prefs.xml", prefsXml({{"heap", "-Xmx2g"}})}},
     {}},
    {"NothingStored", "com.example.App", kHeapAndGc, {}, {"-Xmx512m", "-XX:+UseG1GC"}},
    {"NodeWithoutJVMOptionsChild",
     "com.example.App",
     kHeapAndGc,
     {{"com/example/App/prefs.xml", prefsXml({{"heap", "-Xmx2g"}})}},
     {"-Xmx512m", "-XX:+UseG1GC"}},
    {"OtherApplicationsNode",
     "com.example.App",
     kHeapAndGc,
     {{"com/example/Other/JVMOptions/prefs.xml", prefsXml({{"heap", "-Xmx2g"}})}},
     {"-Xmx512m", "-XX:+UseG1GC"}},
    // Java names the folder of a node whose name holds "_" in its own Base64 form.
    {"EncodedNodeName",
     "com.example.my_app",
     kHeapAndGc,
     {{"com/example/_!'0!e@\"f!'%!c!\"w/JVMOptions/prefs.xml", prefsXml({{"gc", "-XX:+UseZGC"}})}},
     {"-Xmx512m", "-XX:+UseZGC"}},
};

class BlackboxUserDefaults : public BlackboxTest,
                             public ::testing::WithParamInterface<DefaultsCase> {};

TEST_P(BlackboxUserDefaults, OverrideTheDefaultOptions) {
  const DefaultsCase& row = GetParam();
  Plist info = typicalInfo();
  info.set("CFBundleIdentifier", row.identifier);
  if (row.defaultOptions) info.set("JVMDefaultOptions", *row.defaultOptions);
  BundleBuilder bundle = typicalBundle(info);
  for (const auto& [path, content] : row.prefsFiles) {
    writeFile(home() + "/.java/.userPrefs/" + path, content);
  }

  RunResult result = run(bundle);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  std::vector<std::string> expected = expand(row.expected, bundle);
  // The crash report option follows them, before the main class.
  expected.push_back(home() + "/.local/state/" + row.identifier + "/hs_err_pid%p.log");
  // Puts the option's name in front of the path just added, giving
  // -XX:ErrorFile=<home>/.local/state/com.example.App/hs_err_pid%p.log. The %p stays as it is, for
  // the JVM to replace with its process id.
  expected.back().insert(0, "-XX:ErrorFile=");
  // Eight head entries and the main class make the 9. For NothingStored, two options and the crash
  // option give 12 entries: the slice covers 8 to 10 and the main class is at 11. The check is
  // fatal because a shorter argv would make the slice's iterators invalid.
  ASSERT_EQ(calls[0].argv.size(), 9 + expected.size());
  EXPECT_EQ(std::vector<std::string>(calls[0].argv.begin() + 8, calls[0].argv.end() - 1), expected);
  EXPECT_EQ(calls[0].argv.back(), "example.Main");
  // Overrides are applied silently, and so is the row whose stored options have no effect.
  EXPECT_TRUE(result.standardError.empty()) << result.describe();
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxUserDefaults, ::testing::ValuesIn(kDefaultsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The user's options file and the crash report option, which stand after the bundle's options
// and the preferences, before the main class.
struct UserOptionsCase {
  const char* name;
  std::vector<std::pair<std::string, Plist>> settings;           // over the typical ones
  std::vector<std::pair<std::string, std::string>> environment;  // with {H}
  // Receives the home folder as an argument because the table is built before any test has one. It
  // is null where a row needs no files.
  std::function<void(const std::string& home)> prepare;
  std::vector<std::string> expected;       // between the eight head entries and the main class
  std::vector<std::string> messages = {};  // patterns of the warnings, with {H}
  // A row that leaves this out expects the default folder; "" also demands that nothing appears at
  // {H}/.local/state.
  std::string crashReports = "{H}/.local/state/com.example.App";  // made 0700, or "" for none
};

// Begins with a slash because rows append it directly to the home path.
const char kOptionsFile[] = "/.config/com.example.App/jvm.options";
const char kCrashOption[] = "-XX:ErrorFile={H}/.local/state/com.example.App/hs_err_pid%p.log";

// Options come in the order bundle, preferences, user's file, then the launcher's own crash
// option. That last one is dropped when an earlier source already names an ErrorFile, or when the
// identifier cannot serve as a folder name. An options file that cannot be used is ignored whole:
// the valid first line -Da=1 of the rejected files never reaches the command line.
const UserOptionsCase kUserOptionsCases[] = {
    {"FileOptionsFollowTheBundlesAndThePreferences",
     {{"JVMOptions", array({"-Xmx1g"})}, {"JVMDefaultOptions", dict({{"stack", "-Xss1m"}})}},
     {},
     [](const std::string& home) {
       writeFile(home + "/.java/.userPrefs/com/example/App/JVMOptions/prefs.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map MAP_XML_VERSION=\"1.0\">"
                 "<entry key=\"stack\" value=\"-Xss2m\"/></map>\n");
       // Covers the line rules: comments, also indented ones, and blank lines are skipped,
       // surrounding blanks and the carriage return are trimmed, and inner spaces stay. The last
       // line counts without a line break, so three options remain.
       writeFile(home + kOptionsFile,
                 "# the user's own\n\n   \n-Xmx4g\n  -Dtitle=two words \r\n\t# indented comment\n"
                 "-Dempty=");
     },
     {"-Xmx1g", "-Xss2m", "-Xmx4g", "-Dtitle=two words", "-Dempty=", kCrashOption}},
    {"FileInTheXdgConfigFolder",
     {},
     {{"XDG_CONFIG_HOME", "{H}/config"}},
     [](const std::string& home) {
       // A decoy in the default place: with XDG_CONFIG_HOME set, this file must not be read as
       // well.
       writeFile(home + kOptionsFile, "-Dignored=1\n");
       writeFile(home + "/config/com.example.App/jvm.options", "-Dconfig=1\n");
     },
     {"-Dconfig=1", kCrashOption}},
    {"FileNotUtf8IsIgnored",
     {},
     {},
     [](const std::string& home) { writeFile(home + kOptionsFile, "-Da=1\n-Dname=\xff\xfe\n"); },
     {kCrashOption},
     {"Ignoring the JVM options file {H}/.config/com.example.App/jvm.options: not UTF-8 text"}},
    {"FileWithANulIsIgnored",
     {},
     {},
     [](const std::string& home) {
       // The explicit length keeps the NUL: 6 bytes, the NUL and 6 more make 13. Without it the
       // string would end after the first line and the file would be valid.
       writeFile(home + kOptionsFile, std::string("-Da=1\n\0-Db=2\n", 13));
     },
     {kCrashOption},
     {"Ignoring the JVM options file {H}/.config/com.example.App/jvm.options: not UTF-8 text"}},
    {"FileTooLargeIsIgnored",
     {},
     {},
     [](const std::string& home) {
       writeFile(home + kOptionsFile, "-Da=1\n");
       // Extends the file to 1048577 bytes, one past the limit. The added bytes read as NULs, so
       // the expected message also shows that the size is judged before the text.
       ASSERT_EQ(::truncate((home + kOptionsFile).c_str(), (1 << 20) + 1), 0);
     },
     {kCrashOption},
     {"Ignoring the JVM options file {H}/.config/com.example.App/jvm.options: the file is larger "
      "than 1 MiB"}},
    {"FileThatIsAFolderIsIgnored",
     {},
     {},
     [](const std::string& home) { makeFolders(home + kOptionsFile); },
     {kCrashOption},
     {"Ignoring the JVM options file {H}/.config/com.example.App/jvm.options: Is a directory"}},
    {"CrashReportsInTheXdgStateFolderWithPercentDoubled",
     {},
     {{"XDG_STATE_HOME", "{H}/state 100%"}},
     nullptr,
     {"-XX:ErrorFile={H}/state 100%%/com.example.App/hs_err_pid%p.log"},
     {},
     "{H}/state 100%/com.example.App"},
    {"BundleNamingItsErrorFileGetsNone",
     {{"JVMOptions", array({"-XX:ErrorFile=/var/log/example/crash-%p.log"})}},
     {},
     nullptr,
     {"-XX:ErrorFile=/var/log/example/crash-%p.log"},
     {},
     ""},
    {"DefaultOptionNamingTheErrorFileGetsNone",
     {{"JVMDefaultOptions", dict({{"crash", "-XX:ErrorFile=$APP_ROOT/crash.log"}})}},
     {},
     nullptr,
     {"-XX:ErrorFile={B}/crash.log"},
     {},
     ""},
    {"OptionsFileNamingTheErrorFileGetsNone",
     {},
     {},
     [](const std::string& home) {
       writeFile(home + kOptionsFile, "-XX:ErrorFile=/tmp/mine.log\n");
     },
     {"-XX:ErrorFile=/tmp/mine.log"},
     {},
     ""},
    // Outside text as a folder's name: one that would leave the user's folders names none.
    {"IdentifierThatIsNoFolderNameGetsNeither",
     {{"CFBundleIdentifier", "../../etc"}},
     {},
     [](const std::string& home) { writeFile(home + "/.config/jvm.options", "-Dclimbed=1\n"); },
     {},
     {},
     ""},
    {"NoIdentifierGetsNeither",
     {{"CFBundleIdentifier", integer(7)}},
     {},
     nullptr,
     {},
     {"Info.plist key CFBundleIdentifier is not a string; it is ignored"},
     ""},
};

class BlackboxUserOptions : public BlackboxTest,
                            public ::testing::WithParamInterface<UserOptionsCase> {};

TEST_P(BlackboxUserOptions, StandBeforeTheMainClass) {
  const UserOptionsCase& row = GetParam();
  Plist info = typicalInfo();
  for (const auto& [key, value] : row.settings) info.set(key, value);
  BundleBuilder bundle = typicalBundle(info);
  if (row.prepare) {
    // An ASSERT inside prepare leaves only that function; this wrapper stops the test as well, so
    // that the launcher is not run on a half-made scene.
    ASSERT_NO_FATAL_FAILURE(row.prepare(home()));
  }
  RunOptions options = this->options();
  for (const auto& [name, value] : row.environment) {
    options.environment.emplace_back(name, expand(value, bundle));
  }

  RunResult result = run(bundle, options);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  const std::vector<std::string>& argv = calls[0].argv;
  // Eight head entries and the main class are the minimum. With exactly nine the slice below is
  // empty, which is what the rows without a usable identifier expect.
  ASSERT_GE(argv.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 8, argv.end() - 1),
            expand(row.expected, bundle));
  EXPECT_EQ(argv.back(), "example.Main");

  std::vector<std::string> lines = result.logTexts();
  // Equal counts make an unexpected warning fail the row, even when the expected ones are all
  // there.
  EXPECT_EQ(lines.size(), row.messages.size()) << result.describe();
  for (const std::string& message : row.messages) {
    // The whole line has to equal the expanded message, but the order of the lines does not
    // matter.
    EXPECT_NE(std::find(lines.begin(), lines.end(), expand(message, bundle)), lines.end())
        << message << "\n"
        << result.describe();
  }
  std::error_code error;
  if (row.crashReports.empty()) {
    // The rows with "" set no XDG_STATE_HOME, so the default place is the one to look at. The
    // error_code overload reports a failed lookup without throwing.
    EXPECT_FALSE(std::filesystem::exists(home() + "/.local/state", error));
  } else {
    struct stat made {};
    // The path on disk has a single percent sign, "state 100%", while the option has "100%%",
    // since the JVM treats % in ErrorFile as the start of a placeholder.
    ASSERT_EQ(::stat(expand(row.crashReports, bundle).c_str(), &made), 0) << row.crashReports;
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    // The mask keeps the set-id and sticky bits besides the permissions, so the mode has to be
    // exactly 0700: crash reports are for the user alone.
    EXPECT_EQ(made.st_mode & 07777, 0700u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxUserOptions, ::testing::ValuesIn(kUserOptionsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace blackbox
