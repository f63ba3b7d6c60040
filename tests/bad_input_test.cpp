// Settings and files that are malformed or of the wrong kind: never a crash, never a hang, a
// clear message, and the launch goes on where the setting can be done without.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/binary_list.h"
#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

namespace fs = std::filesystem;

// The text the launcher falls back on. The rows with a broken string table expect it word for
// word, so it also shows that nothing from such a table is used.
const char kJreLoadError[] = "Unable to load a Java runtime for this application.";

// One row of the table. The status decides which fields count: with a status other than 0 the test
// stops after the messages and checks that no launch was recorded, so tail and classPath are not
// looked at.
struct BadInputCase {
  // Becomes part of the test's name, so it may hold letters, digits and underscores and must
  // differ from row to row.
  const char* name;
  // Runs on a bundle that is already complete and valid, so a row need spoil just the one thing it
  // is about. The home folder is passed for rows that plant preferences, caches or runtimes there.
  std::function<void(BundleBuilder&, const std::string& home)> prepare;
  int status;
  // Each must be a whole line of standard error (a log line's text, or a plain line), with {B}
  // and {H}; a text ending in "..." needs only to start a line, one starting with "..." to end it.
  std::vector<std::string> messages;
  // When the launch goes on: the entries after the eight fixed ones, with {B} and {H}.
  std::vector<std::string> tail = {};
  // When the launch goes on: the class path option, with {B} and {H}; empty for any.
  std::string classPath = "";
};

// Writes a whole Info.plist, the typical settings with the given ones set on top, so a row that
// calls it replaces the file the test wrote before. The settings are taken by value because their
// values are moved out.
void writeTypical(BundleBuilder& bundle, std::vector<std::pair<std::string, Plist>> settings) {
  Plist info = BlackboxTest::typicalInfo();
  for (auto& [key, value] : settings) info.set(key, std::move(value));
  bundle.writeInfo(info);
}

// Builds the launcher's exact log text. The kind carries its own article: "JVMOptions" and "an
// array of strings" give "Info.plist key JVMOptions is not an array of strings; it is ignored".
std::string wrongKind(const std::string& key, const std::string& kind) {
  return "Info.plist key " + key + " is not " + kind + "; it is ignored";
}

const BadInputCase kBadInputCases[] = {
    {"InfoPlistMalformed",
     [](BundleBuilder& bundle, const std::string&) {
       // The text stops after the key, with dict and plist still open.
       bundle.writeRawInfo("<?xml version=\"1.0\"?>\n<plist><dict><key>JVMMainClassName</key>");
     },
     1,
     {"...{B}/Contents/Info.plist..."}},
    {"InfoPlistEmpty",
     [](BundleBuilder& bundle, const std::string&) { bundle.writeRawInfo(""); },
     1,
     {"...{B}/Contents/Info.plist..."}},
    {"InfoPlistTopLevelIsAnArray",
     [](BundleBuilder& bundle, const std::string&) {
       // This list is well formed, so parsing succeeds and the refusal has to come from a check of
       // the top element's kind.
       bundle.writeInfo(array({"JVMMainClassName", "example.Main"}));
     },
     1,
     {"...{B}/Contents/Info.plist..."}},
    {"InfoPlistIsAFolder",
     [](BundleBuilder& bundle, const std::string&) {
       // The file has to go first: a folder cannot be created under a name that a file holds.
       fs::remove(bundle.infoPlistPath());
       makeFolders(bundle.infoPlistPath());
     },
     1,
     {"...{B}/Contents/Info.plist..."}},
    {"InfoPlistMissingIsAnEmptyDictionary",
     [](BundleBuilder& bundle, const std::string&) { fs::remove(bundle.infoPlistPath()); },
     1,
     {kJreLoadError}},
    // A launcher copied out of its bundle: no settings at all, which is what it says.
    {"NoInfoPlistButARuntime",
     [](BundleBuilder& bundle, const std::string& home) {
       // The row above removes the same file and ends with the runtime error. Here a runtime lies
       // in the home folder, and the message expected is about the missing Info.plist instead.
       fs::remove(bundle.infoPlistPath());
       std::string runtime = home + "/.jdks/jdk-17";
       writeFile(runtime + "/release", "JAVA_VERSION=\"17.0.2\"\n");
       // Must come before the copy, since copy_file does not create the folders above its target.
       makeFolders(runtime + "/lib");
       fs::copy_file(STUB_JLI_LIBRARY, runtime + "/lib/libjli.so");
     },
     1,
     {"The application has no Info.plist: the launcher runs from the Contents/MacOS folder of an "
      "application bundle.",
      "Looked for {B}/Contents/Info.plist"}},
    {"BinaryInfoPlist",
     [](BundleBuilder& bundle, const std::string&) {
       // The added option is the proof that the binary form was read: it has to turn up in the
       // launched command line.
       Plist info = BlackboxTest::typicalInfo();
       info.set("JVMOptions", array({"-Dbinary=yes"}));
       bundle.writeBinaryInfo(info);
     },
     0,
     {},
     {"-Dbinary=yes", kCrashReportOption, "example.Main"}},
    {"MainClassNameIsANumber",
     [](BundleBuilder& bundle, const std::string&) {
       // A main class of the wrong kind counts as none, so two messages are due: one for the
       // ignored key, one for the missing class.
       writeTypical(bundle, {{"JVMMainClassName", integer(42)}});
     },
     1,
     {wrongKind("JVMMainClassName", "a string"),
      "The application's Info.plist names no main class (JVMMainClassName)."}},
    {"WorkingDirectoryIsANumber",
     [](BundleBuilder& bundle, const std::string&) {
       writeTypical(bundle, {{"WorkingDirectory", integer(1)}});
     },
     0,
     {wrongKind("WorkingDirectory", "a string")},
     {kCrashReportOption, "example.Main"}},
    {"RuntimeIsANumber",
     [](BundleBuilder& bundle, const std::string&) {
       // The bundle does hold jdk.jdk, yet the launch ends: with the key ignored, the launcher
       // does not pick that runtime by itself.
       writeTypical(bundle, {{"JVMRuntime", integer(8)}});
     },
     1,
     {wrongKind("JVMRuntime", "a string"), kJreLoadError}},
    {"JVMOptionsIsAString",
     [](BundleBuilder& bundle, const std::string&) {
       // A lone string is not taken as a list of one: -Xmx1g must be missing from the command
       // line.
       writeTypical(bundle, {{"JVMOptions", "-Xmx1g"}});
     },
     0,
     {wrongKind("JVMOptions", "an array of strings")},
     {kCrashReportOption, "example.Main"}},
    {"JVMOptionsHoldsANumber",
     [](BundleBuilder& bundle, const std::string&) {
       // Here the array itself is kept and the bad entry alone is dropped; its neighbours stay, in
       // their order.
       writeTypical(bundle, {{"JVMOptions", array({"-Da=1", integer(5), "-Db=2"})}});
     },
     0,
     {"Info.plist key JVMOptions holds an entry that is not a string; the entry is skipped"},
     {"-Da=1", "-Db=2", kCrashReportOption, "example.Main"}},
    {"JVMArgumentsIsADictionary",
     [](BundleBuilder& bundle, const std::string&) {
       writeTypical(bundle, {{"JVMArguments", dict({{"a", "b"}})}});
     },
     0,
     {wrongKind("JVMArguments", "an array of strings")},
     {kCrashReportOption, "example.Main"}},
    {"JVMDefaultOptionsIsAnArray",
     [](BundleBuilder& bundle, const std::string&) {
       writeTypical(bundle, {{"JVMDefaultOptions", array({"-Xmx1g"})}});
     },
     0,
     {wrongKind("JVMDefaultOptions", "a dictionary of strings")},
     {kCrashReportOption, "example.Main"}},
    {"JVMClassPathIsAString",
     [](BundleBuilder& bundle, const std::string&) {
       // With the key ignored, a.jar does not reach the class path, which is then the Classes
       // folder alone.
       writeTypical(bundle, {{"JVMClassPath", "$APP_ROOT/a.jar"}});
     },
     0,
     {wrongKind("JVMClassPath", "an array of strings")},
     {kCrashReportOption, "example.Main"},
     "-Djava.class.path={B}/Contents/Java/Classes"},
    {"LocalizableStringsMalformed",
     [](BundleBuilder& bundle, const std::string&) {
       // Naming a runtime that the bundle lacks forces the load error, the message whose text the
       // string table could replace.
       writeTypical(bundle, {{"JVMRuntime", "missing.jdk"}});
       // Without its closing quote the first value runs on to the quote before the word other,
       // which then stands where a semicolon belongs.
       bundle.addStrings("en", "\"JRELoadError\" = \"unterminated\n\"other\" = ");
     },
     1,
     {kJreLoadError}},
    {"LocalizableStringsNotUtf8",
     [](BundleBuilder& bundle, const std::string&) {
       writeTypical(bundle, {{"JVMRuntime", "missing.jdk"}});
       // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, and FF never occurs
       // in UTF-8.
       bundle.addStrings("en", "\"JRELoadError\" = \"\xC3\x28\xFF runtime\";\n");
     },
     1,
     {kJreLoadError}},
    {"LocalizableStringsOddUtf16",
     [](BundleBuilder& bundle, const std::string&) {
       writeTypical(bundle, {{"JVMRuntime", "missing.jdk"}});
       // The length is given because the text holds zero bytes; without it the string would end
       // after three bytes. The count is even: what is odd is the last unit, D800, the first half
       // of a surrogate pair with no second half.
       bundle.addStrings("en", std::string("\xFF\xFE\"\0J\0\x00\xD8", 8));
     },
     1,
     {kJreLoadError}},
    {"PrefsXmlMalformed",
     [](BundleBuilder& bundle, const std::string& home) {
       // The default and the stored value differ, so the command line tells which one was used:
       // -Xmx512m shows that the cut-off file gave nothing.
       writeTypical(bundle, {{"JVMDefaultOptions", dict({{"heap", "-Xmx512m"}})}});
       writeFile(home + "/.java/.userPrefs/com/example/App/JVMOptions/prefs.xml",
                 "<?xml version=\"1.0\"?>\n<map><entry key=\"heap\" value=\"-Xmx2g\"");
     },
     0,
     {"...{H}/.java/.userPrefs/com/example/App/JVMOptions/prefs.xml..."},
     {"-Xmx512m", kCrashReportOption, "example.Main"}},
    {"PrefsXmlWithExternalEntity",
     [](BundleBuilder& bundle, const std::string& home) {
       writeTypical(bundle, {{"JVMDefaultOptions", dict({{"heap", "-Xmx512m"}})}});
       // Were the entity expanded, this text would become the heap option. The test searches the
       // launched command line for the word "secret" to rule that out.
       writeFile(home + "/secret", "-Dsecret=1");
       writeFile(home + "/.java/.userPrefs/com/example/App/JVMOptions/prefs.xml",
                 "<?xml version=\"1.0\"?>\n<!DOCTYPE map [<!ENTITY x SYSTEM \"file://" + home +
                     "/secret\">]>\n<map><entry key=\"heap\" value=\"&x;\"/></map>\n");
     },
     0,
     {},
     {"...example.Main"}},
    // Links back up the tree would make the node tree endless, and with two of them, endlessly
    // wide.
    {"PrefsTreeWithLinkLoops",
     [](BundleBuilder& bundle, const std::string& home) {
       writeTypical(bundle, {{"JVMDefaultOptions", dict({{"heap", "-Xmx512m"}})}});
       std::string node = home + "/.java/.userPrefs/com/example/App";
       writeFile(node + "/JVMOptions/prefs.xml",
                 "<?xml version=\"1.0\"?>\n<map><entry key=\"heap\" value=\"-Xmx2g\"/></map>\n");
       // A relative target starts from the folder that holds the link: "a" leads back to App
       // itself, while "b" and "c" both lead to example, the folder above App. The real prefs.xml
       // must still be found, and its -Xmx2g passed once.
       fs::create_directory_symlink(".", node + "/a");
       fs::create_directory_symlink("..", node + "/b");
       fs::create_directory_symlink("../..", node + "/JVMOptions/c");
     },
     0,
     {},
     {"-Xmx2g", kCrashReportOption, "example.Main"}},
    {"JavaDirectoryIsAFile",
     [](BundleBuilder& bundle, const std::string&) {
       writeTypical(bundle, {});
       fs::remove_all(bundle.javaDirectory());
       writeFile(bundle.javaDirectory(), "not a folder");
     },
     1,
     {"The application's Contents/Java folder is missing or cannot be read."}},
    {"CacheFolderIsAFile",
     [](BundleBuilder& bundle, const std::string& home) {
       writeTypical(bundle, {{"JVMApplicationBundle", "app.jar"}});
       bundle.addJavaFile("app.jar", "jar");
       // With a file in this place no folder can be made below it, so the jar cannot be cached.
       // The launch goes on all the same, and the class path still names the cached jar's path.
       writeFile(home + "/.cache", "a file where the caches folder belongs");
     },
     0,
     {},
     {kCrashReportOption, "example.Main"},
     "-Djava.class.path={H}/.cache/Brevanta/Research/Example.jar:{B}/Contents/Java/Classes"},
    {"CachedJarIsAFolder",
     [](BundleBuilder& bundle, const std::string& home) {
       writeTypical(bundle, {{"JVMApplicationBundle", "app.jar"}});
       bundle.addJavaFile("app.jar", "jar");
       // A file cannot be renamed over a folder, and the child folder keeps a plain remove from
       // clearing the way.
       makeFolders(home + "/.cache/Brevanta/Research/Example.jar/inside");
     },
     0,
     {},
     {kCrashReportOption, "example.Main"},
     "-Djava.class.path={H}/.cache/Brevanta/Research/Example.jar:{B}/Contents/Java/Classes"},
};

// Tests added with TEST_F share this fixture but have no parameter, so they must not call
// GetParam.
class BlackboxBadInput : public BlackboxTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BlackboxBadInput, EndsWithAClearMessageAndNoCrash) {
  const BadInputCase& row = GetParam();
  BundleBuilder bundle(folder(), "Example");
  bundle.addJavaFolder("").addRuntime("jdk.jdk");
  // The valid starting point has to be written before prepare runs; afterwards it would undo what
  // the row spoiled.
  writeTypical(bundle, {});
  row.prepare(bundle, home());

  RunOptions options = this->options();
  options.timeLimitSeconds = 30;
  // Keeps the rows that expect a load failure from depending on the Java installed on the machine.
  options.hideInstalledRuntimes = true;
  RunResult result = run(bundle, options);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.signal, 0) << result.describe();
  EXPECT_EQ(result.exitStatus, row.status) << result.describe();

  // Log texts and plain lines are pooled, so a row need not say which form its message takes.
  // Lines beyond those listed are allowed: an empty list does not demand silence.
  std::vector<std::string> lines = result.logTexts();
  lines.insert(lines.end(), result.plainErrorLines.begin(), result.plainErrorLines.end());
  for (const std::string& message : row.messages) {
    std::string pattern = blackbox::expand(message, bundle.path(), home(), workingDirectory());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return matchesPattern(line, pattern); }))
        << "no line " << pattern << "\n"
        << result.describe();
  }

  std::vector<StubRecord> calls = result.calls();
  if (row.status != 0) {
    EXPECT_TRUE(calls.empty());
    return;
  }
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  const std::vector<std::string>& argv = calls[0].argv;
  std::vector<std::string> tail = expand(row.tail, bundle);
  // The loose form, for a row that cannot foretell the whole command line: the last entry must
  // match what follows the three dots, and no entry may hold "secret".
  if (!tail.empty() && tail[0].starts_with("...")) {
    EXPECT_EQ(argv.back(), tail[0].substr(3));
    for (const std::string& entry : argv) EXPECT_EQ(entry.find("secret"), std::string::npos);
  } else {
    // Checked before the slice below, which would run past the end of a shorter list. For the row
    // with options -Da=1 and -Db=2 the size is 8 + 4 = 12.
    ASSERT_EQ(argv.size(), 8 + tail.size()) << result.describe();
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 8, argv.end()), tail);
  }
  if (!row.classPath.empty()) {
    EXPECT_EQ(argv[1], expand(row.classPath, bundle));
  }
  // Also covers the row whose WorkingDirectory is ignored: the application stays in the folder
  // where the launcher was started.
  EXPECT_EQ(calls[0].workingDirectory, workingDirectory());
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxBadInput, ::testing::ValuesIn(kBadInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A binary property list whose top dictionary holds {"Deep": [[[...]]]}, nested `depth` deep.
std::string deepBinaryPlist(std::uint32_t depth) {
  // Objects refer to each other by their position, so the order of the add calls is part of the
  // format. For a depth of 2, object 2 refers to 3, object 3 to 4, and object 4 is the empty array
  // added last.
  test_lists::BinaryList list;
  list.add("\xD1" + list.ref(1) + list.ref(2));     // 0: the dictionary
  list.add(test_lists::BinaryList::ascii("Deep"));  // 1: its key
  for (std::uint32_t i = 0; i < depth; ++i) {       // 2 ..: each array holds the next one
    list.add("\xA1" + list.ref(3 + i));
  }
  list.add("\xA0");
  return list.file();
}

// However deep a property list nests, the launcher reads it or refuses the file; it never
// overflows its stack.
TEST_F(BlackboxBadInput, DeeplyNestedPropertyListsNeverCrash) {
  // The XML forms nest this deep, the binary one 100000 * 6 / 10 = 60000.
  constexpr int kDepth = 100000;
  std::string deep = "<key>Deep</key>";
  for (int i = 0; i < kDepth; ++i) deep += "<array>";
  for (int i = 0; i < kDepth; ++i) deep += "</array>";
  std::string info = BlackboxTest::typicalInfo().toXml();
  // The last closing tag is the top dictionary's, so the deep value becomes an entry of that
  // dictionary; it brings its own key, which keeps keys and values paired.
  info.insert(info.rfind("</dict>"), deep);
  std::string table = dict({{"JRELoadError", "Deep table."}}).toXml();
  table.insert(table.rfind("</dict>"), deep);
  // Each form fills one of the two texts, and an empty strings field tells the loop to write the
  // Info.plist form.
  struct Form {
    const char* name;
    std::string infoPlist;
    std::string strings;  // the string table, with no runtime to load
  };
  // libplist takes its time over a deep binary list, so that one is less deep.
  const Form forms[] = {{"XML Info.plist", info, ""},
                        {"binary Info.plist", deepBinaryPlist(kDepth * 6 / 10), ""},
                        {"XML string table", "", table}};
  for (const Form& form : forms) {
    BundleBuilder bundle(folder(), "Example");
    bundle.addJavaFolder("").addRuntime("jdk.jdk");
    if (form.strings.empty()) {
      bundle.writeRawInfo(form.infoPlist);
    } else {
      writeTypical(bundle, {{"JVMRuntime", "missing.jdk"}});
      bundle.addStrings("en", form.strings);
    }
    RunOptions options = this->options();
    options.timeLimitSeconds = 30;
    RunResult result = run(bundle, options);
    ASSERT_FALSE(result.timedOut) << form.name << "\n" << result.describe();
    // A stack overflow would end the process by a signal, which is what this rules out.
    EXPECT_EQ(result.signal, 0) << form.name << "\n" << result.describe();
    if (!form.strings.empty()) {
      EXPECT_EQ(result.exitStatus, 1) << form.name << "\n" << result.describe();
      // Either text will do, the table's or the built-in one; what matters is that the user is
      // told something.
      EXPECT_FALSE(result.plainErrorLines.empty()) << form.name;
    } else if (result.exitStatus == 1) {
      // A refusal has to name the file it refuses.
      EXPECT_NE(result.standardError.find(bundle.infoPlistPath()), std::string::npos)
          << form.name << "\n"
          << result.describe();
    } else {
      EXPECT_EQ(result.exitStatus, 0) << form.name << "\n" << result.describe();
    }
  }
}

// A named pipe where a file belongs has no writer: reading it would wait for ever.
TEST_F(BlackboxBadInput, NamedPipesInPlaceOfFilesNeverHang) {
  const std::pair<const char*, std::string> places[] = {
      {"Info.plist", "{B}/Contents/Info.plist"},
      {"preferences", "{H}/.java/.userPrefs/com/example/App/JVMOptions/prefs.xml"},
      {"application jar", "{B}/Contents/Java/app.jar"},
  };
  for (const auto& [label, place] : places) {
    TempFolder scratch;
    BundleBuilder bundle(scratch.path(), "Example");
    bundle.addJavaFolder("").addRuntime("jdk.jdk");
    // The jar and the default options are set so that the launcher has a reason to look at the jar
    // and the stored preferences.
    writeTypical(bundle, {{"JVMApplicationBundle", "app.jar"},
                          {"JVMDefaultOptions", dict({{"heap", "-Xmx512m"}})}});
    std::string path = blackbox::expand(place, bundle.path(), home(), workingDirectory());
    // mkfifo fails where something already exists, as the Info.plist just written does. For the
    // other two places there may be nothing to remove, which is no error.
    fs::remove(path);
    makeFolders(fs::path(path).parent_path().string());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
    RunOptions options = this->options();
    // Opening a pipe for reading blocks until a writer comes, so a launcher that did so would run
    // into this limit.
    options.timeLimitSeconds = 10;
    RunResult result = run(bundle, options);
    EXPECT_FALSE(result.timedOut) << label << "\n" << result.describe();
    EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << label << "\n"
                                                                  << result.describe();
    // The bundle is new for each place but the home folder is shared: the preferences pipe would
    // otherwise still be there when the jar's turn comes.
    fs::remove_all(home() + "/.java");
  }
}

// A setting of the wrong kind is named once per launch, however many steps read it, and whether
// tracing or not.
TEST_F(BlackboxBadInput, WrongKindIsLoggedOnce) {
  BundleBuilder bundle(folder(), "Example");
  bundle.addJavaFolder("").addRuntime("jdk.jdk");
  // Four settings are of the wrong kind; the default options are valid, and no message about them
  // is looked for.
  writeTypical(bundle, {{"JVMOptions", "-Xmx1g"},
                        {"CFBundleName", integer(3)},
                        {"CFBundleIdentifier", integer(4)},
                        {"JVMApplicationBundle", integer(5)},
                        {"JVMDefaultOptions", dict({{"heap", "-Xmx1g"}})}});
  for (bool tracing : {false, true}) {
    RunOptions options = this->options();
    if (tracing) options.environment = {{"TRACE", "1"}};
    RunResult result = run(bundle, options);
    ASSERT_EQ(result.exitStatus, 0) << result.describe();
    std::vector<std::string> texts = result.logTexts();
    for (const std::string& line :
         {wrongKind("JVMOptions", "an array of strings"), wrongKind("CFBundleName", "a string"),
          wrongKind("CFBundleIdentifier", "a string"),
          wrongKind("JVMApplicationBundle", "a string")}) {
      // Exactly one fails both a missing message and a repeated one.
      EXPECT_EQ(std::count(texts.begin(), texts.end(), line), 1)
          << line << (tracing ? " (tracing)\n" : "\n") << result.describe();
    }
  }
}

}  // namespace
}  // namespace blackbox
