/*
 * Tests how the Java preferences tree is read. The first tests convert node names to folder names
 * and back. The fixture then points HOME at a temporary folder, where tests write prefs.xml files,
 * read the node back and compare it as text made by describe; captured standard error shows what
 * was logged. Further tests cover entity declarations, links, reading a single child and the
 * number of key comparisons. The last one lets a real Java write the tree, and is skipped where
 * Java is not installed.
 */
#include "formats/user_defaults.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_system.h"
#include "platform/task.h"
#include "tests/support/test_support.h"

namespace formats {
namespace {

// Each name is encoded and decoded again. For "_", U+005F gives the bytes 00 5F, which split into
// the six-bit values 0, 5 and 60: "!", "&" and "8" in the alphabet, then one "=" because the group
// is a byte short.
TEST(PreferencesFolderNameTest, JavaRuleBothWays) {
  struct Case {
    const char* node;
    const char* folder;
  } cases[] = {
      {"com", "com"},
      {"JVMOptions", "JVMOptions"},
      {"a b~!-+", "a b~!-+"},
      {"a.b", "_!'%!.g\"i"},
      {"_", "_!&8="},
      {"/", "_!#8="},
      {"\x7f", "_!(8="},
      {"\xc3\xa9", "_!<k="},              // é
      {"\xf0\x9f\x98\x80", "_2$3e!!=="},  // U+1F600, a surrogate pair
      {"Gr\xc3\xbc\xc3\x9f"
       "e.v1_\xf0\x9f\x98\x80",
       "_!%c!cg$8!;8!~@!u!(}!:@\"f2$3e!!=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(preferencesFolderName(c.node), c.folder) << c.node;
    EXPECT_EQ(preferencesNodeName(c.folder), c.node) << c.folder;
  }
  // Java applies the rule to the whole name, so the empty name has no character to encode.
  EXPECT_EQ(preferencesFolderName(""), "");
  // Bytes that are not UTF-8 stand for U+FFFD.
  EXPECT_EQ(preferencesFolderName("\xff"), "_??0=");
}

TEST(PreferencesFolderNameTest, FolderNamesJavaNeverWritesNameNoNode) {
  const char* folders[] = {
      "",
      "_",    // the empty name
      "a.b",  // a plain name must be all plain characters
      ".lock",
      "_!'%!.g\"",    // not a whole number of groups
      "_AGEALgBi",    // the standard alphabet
      "_!'%!.g\"i=",  // padding beyond the groups
      "_!!!!",        // an odd number of bytes
      "_2!!=",        // a lone surrogate
      "_!'%!}g\"j",   // "abc", which Java leaves plain
      "_!<l=",        // é with stray bits in the last character
  };
  for (const char* folder : folders) {
    // Some names fail while decoding; others decode but are refused because encoding the result
    // gives another spelling. "_!<l=" yields the bytes 00 E9 just as "_!<k=" does, and only the
    // latter is what preferencesFolderName returns.
    EXPECT_EQ(preferencesNodeName(folder), std::nullopt) << folder;
  }
}

// Dictionaries as "{key=value, child/={...}}", in their own order.
std::string describe(const PropertyList& value) {
  if (value.kind != PropertyList::Kind::Dictionary) {
    // The marker stands for kinds a preferences tree should not hold, so that one turning up makes
    // the comparison fail.
    return value.kind == PropertyList::Kind::String ? value.string : "<not a string>";
  }
  std::string text = "{";
  for (const auto& [key, entry] : value.dictionary) {
    // The text starts as "{", so a length above 1 means an entry is already there and needs a
    // separator.
    if (text.size() > 1) text += ", ";
    text += key + "=" + describe(entry);
  }
  return text + "}";
}

// Keeps a missing node ("absent") apart from one that exists but is empty ("{}").
std::string describe(const std::optional<PropertyList>& value) {
  return value ? describe(*value) : "absent";
}

// Kept apart from javaPrefs so that a test can put a different root element after the same header.
constexpr const char* kJavaHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<!DOCTYPE map SYSTEM \"http://java.sun.com/dtd/preferences.dtd\">\n";

std::string javaPrefs(const std::string& entries) {
  return std::string(kJavaHeader) + "<map MAP_XML_VERSION=\"1.0\">\n" + entries + "</map>\n";
}

class UserDefaultsTest : public testing::Test {
 protected:
  void write(const std::string& path, const std::string& text) {
    // The parent folders must exist first, as opening a stream creates only the file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // anything reads it. An existing file is replaced.
    std::ofstream(path) << text;
  }
  // Reads the application node while capturing its log lines.
  std::string readApp(std::vector<std::string>& logLines) {
    // Capturing has to start before the read and end after it, or log lines would escape the
    // count. Lines are appended to logLines, so callers pass a fresh vector for each read.
    testing::internal::CaptureStderr();
    std::string text = describe(userDefaultsDictionary("/com/example/App/"));
    std::istringstream log(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(log, line);) logLines.push_back(line);
    return text;
  }

  // The order of these members matters: each is built from those above it, and HOME can only be
  // set once the folder's path is known.
  test_support::TempFolder folder_{"launcher-prefs"};
  const std::string home_ = folder_.path();
  const std::string app_ = home_ + "/.java/.userPrefs/com/example/App";
  test_support::EnvironmentGuard environment_{"HOME", home_};
};

TEST_F(UserDefaultsTest, ReadsTheTreeAsJavaWritesIt) {
  write(app_ + "/prefs.xml",
        javaPrefs("  <entry key=\"zeta\" value=\"1\"/>\n"
                  "  <entry key=\"alpha\" value=\"a&amp;b &lt;&quot;&#233;\"/>\n"
                  "  <entry key=\"zeta\" value=\"3\"/>\n"));
  write(app_ + "/JVMOptions/prefs.xml", javaPrefs("  <entry key=\"heap\" value=\"-Xmx2g\"/>\n"
                                                  "  <entry key=\"gc\" value=\"-XX:+UseZGC\"/>\n"));
  std::filesystem::create_directories(app_ + "/JVMOptions/_!<k=");  // é, without prefs.xml
  std::filesystem::create_directories(app_ + "/Beta");
  std::filesystem::create_directories(app_ + "/not.a.node");
  write(app_ + "/notes", "a file is no node");

  std::vector<std::string> log;
  // The node's own entries come first, in file order: the second "zeta" changes the value to 3 but
  // keeps the first position. Children follow, sorted by folder name. "not.a.node" is left out
  // because a plain name holds no dot, "notes" because it is a file.
  EXPECT_EQ(readApp(log),
            "{zeta=3, alpha=a&b <\"\xc3\xa9, Beta/={}, "
            "JVMOptions/={heap=-Xmx2g, gc=-XX:+UseZGC, \xc3\xa9/={}}}");
  EXPECT_TRUE(log.empty());
  // Slashes at the ends of a key make no difference, since nodeFolder skips empty pieces.
  EXPECT_EQ(describe(userDefaultsDictionary("com/example/App/JVMOptions")),
            "{heap=-Xmx2g, gc=-XX:+UseZGC, \xc3\xa9/={}}");
}

TEST_F(UserDefaultsTest, MissingNodeFolderIsAbsent) {
  EXPECT_EQ(userDefaultsDictionary("/com/example/App/"), std::nullopt);
  // The path now exists but is a regular file, which must count as absent too.
  write(app_, "a file where the node's folder belongs");
  EXPECT_EQ(userDefaultsDictionary("/com/example/App/"), std::nullopt);
  EXPECT_EQ(userDefaultsDictionary("/com/other/"), std::nullopt);
}

TEST_F(UserDefaultsTest, UnreadablePrefsFileGivesAnEmptyNodeAndOneLogLine) {
  // Each text fails in its own way. The truncated one is cut at 150 characters, just after the
  // "<en" of its entry tag.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"truncated", javaPrefs("<entry key=\"a\" value=\"1\"/>").substr(0, 150)},
      {"not XML", "heap=-Xmx2g\n"},
      {"empty", ""},
      {"another root", std::string(kJavaHeader) + "<plist><entry key=\"a\" value=\"1\"/></plist>"},
      {"entry without value", javaPrefs("<entry key=\"a\" value=\"1\"/><entry key=\"b\"/>")},
      {"nested element", javaPrefs("<entry key=\"a\" value=\"1\"><map/></entry>")},
  };
  // A valid child shows that one bad file costs only its own node's entries, not the rest of the
  // tree.
  write(app_ + "/JVMOptions/prefs.xml", javaPrefs("<entry key=\"heap\" value=\"-Xmx2g\"/>"));
  const std::string prefix = "] Cannot read the preferences file " + app_ + "/prefs.xml: ";
  for (const Case& c : cases) {
    write(app_ + "/prefs.xml", c.text);
    std::vector<std::string> log;
    // Several texts hold a complete entry "a" before the point of failure. It must not show up,
    // because readOwnEntries fills a separate list and hands it over only when the whole file has
    // parsed.
    EXPECT_EQ(readApp(log), "{JVMOptions/={heap=-Xmx2g}}") << c.what;
    // Must stop the test on failure, as log[0] is used below.
    ASSERT_EQ(log.size(), 1u) << c.what;
    std::size_t at = log[0].find(prefix);
    EXPECT_NE(at, std::string::npos) << log[0];
    EXPECT_GT(log[0].size(), at + prefix.size()) << "a reason follows: " << log[0];
  }

  // A folder where the file belongs.
  std::filesystem::remove(app_ + "/prefs.xml");
  // The item exists, so it is not passed over like a missing prefs.xml; reading it fails and is
  // logged.
  std::filesystem::create_directories(app_ + "/prefs.xml");
  std::vector<std::string> log;
  EXPECT_EQ(readApp(log), "{JVMOptions/={heap=-Xmx2g}}");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(prefix), std::string::npos) << log[0];
}

TEST_F(UserDefaultsTest, NeverLoadsExternalEntitiesOrDocumentTypes) {
  std::string secret = home_ + "/secret.txt";
  write(secret, "SECRET");
  std::string dtd = home_ + "/prefs.dtd";
  // Loading this DTD would show in two ways: a default value for entries without one, and an
  // entity that pulls in the secret file.
  write(dtd, "<!ATTLIST entry value CDATA \"FROM-DTD\">\n<!ENTITY leak SYSTEM \"file://" + secret +
                 "\">\n");
  // Entry "d" has no value of its own. With the DTD left unread no default fills it in, so the
  // file that merely names the DTD is refused for that entry.
  const std::string map =
      "<map>\n<entry key=\"k\" value=\"&leak;\"/>\n<entry key=\"d\"/>\n</map>\n";
  const std::string files[] = {
      "<!DOCTYPE map [<!ENTITY leak SYSTEM \"file://" + secret + "\">]>\n" + map,
      "<!DOCTYPE map [<!ENTITY leak SYSTEM \"file://" + secret + "\">]>\n<map>&leak;</map>\n",
      "<!DOCTYPE map SYSTEM \"file://" + dtd + "\">\n" + map,
      "<!DOCTYPE map [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]>\n" + map,
  };
  for (const std::string& file : files) {
    write(app_ + "/prefs.xml", file);
    std::vector<std::string> log;
    std::string read = readApp(log);
    EXPECT_EQ(read.find("SECRET"), std::string::npos) << file;
    EXPECT_EQ(read.find("FROM-DTD"), std::string::npos) << file;
    // Refusal is logged once per file, so an empty result cannot pass for a successful read.
    EXPECT_EQ(log.size(), 1u) << file;
  }
}

TEST_F(UserDefaultsTest, EntityExpansionBombIsRefusedQuickly) {
  // Each level repeats the one before ten times: lol0 has 3 characters, lol1 has 30, and lol9
  // would have 3 billion. The parser is stopped at the first declaration, before any of it is
  // expanded.
  std::string declarations = "<!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    std::string previous = "&lol" + std::to_string(i - 1) + ";";
    declarations += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) declarations += previous;
    declarations += "\">\n";
  }
  write(app_ + "/prefs.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE map [\n" + declarations +
                                 "]>\n<map><entry key=\"k\" value=\"&lol9;\"/></map>\n");
  std::vector<std::string> log;
  // A steady clock is not moved by changes to the system time.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(readApp(log), "{}");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(UserDefaultsTest, LinksInTheTreeAreNotFollowed) {
  // Java writes real folders; two links back up the tree would make reading it explode.
  write(app_ + "/prefs.xml", javaPrefs("<entry key=\"k\" value=\"v\"/>"));
  std::filesystem::create_directory_symlink(app_, app_ + "/loop");
  // This link leads to the parent folder, the one above to the node itself. If both were followed,
  // the number of paths would grow exponentially with depth, and the depth limit alone would not
  // keep it small.
  std::filesystem::create_directory_symlink(app_ + "/..", app_ + "/up");
  std::filesystem::create_directory(app_ + "/JVMOptions");
  auto app = userDefaultsDictionary("/com/example/App/");
  ASSERT_TRUE(app);
  EXPECT_NE(app->find("k"), nullptr);
  // A real folder beside the links is still read.
  EXPECT_NE(app->find("JVMOptions/"), nullptr);
  EXPECT_EQ(app->find("loop/"), nullptr);
  EXPECT_EQ(app->find("up/"), nullptr);
}

// The launch reads one child node: the node's own file, its other children and the child's own
// children are never opened, however many or broken they are.
TEST_F(UserDefaultsTest, ChildEntriesReadOnlyThatChild) {
  // Each broken file here would leave a log line if it were opened, so the silence checked below
  // shows that none was.
  write(app_ + "/prefs.xml", "not a preferences file");
  write(app_ + "/JVMOptions/prefs.xml", javaPrefs("<entry key=\"heap\" value=\"-Xmx2g\"/>"));
  write(app_ + "/JVMOptions/deeper/prefs.xml", "not a preferences file");
  for (int i = 0; i < 200; ++i) write(app_ + "/sibling" + std::to_string(i) + "/prefs.xml", "bad");
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe(userDefaultsChildEntries("/com/example/App/", "JVMOptions")),
            "{JVMOptions/={heap=-Xmx2g}}");
  // A missing child leaves an empty dictionary, while a missing node folder makes the whole result
  // absent.
  EXPECT_EQ(describe(userDefaultsChildEntries("/com/example/App/", "Missing")), "{}");
  EXPECT_EQ(describe(userDefaultsChildEntries("/com/other/", "JVMOptions")), "absent");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // A link in the child's place is not followed, as in the whole tree.
  std::filesystem::remove_all(app_ + "/JVMOptions");
  // The link's target is a real folder, so only the check for links keeps the child out.
  std::filesystem::create_directory_symlink(app_ + "/sibling0", app_ + "/JVMOptions");
  EXPECT_EQ(describe(userDefaultsChildEntries("/com/example/App/", "JVMOptions")), "{}");
}

// Each entry is found by its key once: many entries, or one key written many times, cost a
// number of key comparisons that grows with the entries, not with their square.
TEST(PreferencesFileTest, KeyComparisonsGrowLinearly) {
  // Large enough to tell the two kinds of growth apart: comparing each new key with all earlier
  // ones would take about 3.2 billion comparisons, against the 160000 allowed below.
  constexpr std::size_t kEntries = 80000;
  std::string distinct, repeated;
  for (std::size_t i = 0; i < kEntries; ++i) {
    distinct += "<entry key=\"k" + std::to_string(i) + "\" value=\"" + std::to_string(i) + "\"/>";
    repeated += "<entry key=\"k\" value=\"" + std::to_string(i) + "\"/>";
  }
  for (const std::string* entries : {&distinct, &repeated}) {
    std::size_t comparisons = 0;
    auto parsed = parsePreferencesFile(javaPrefs(*entries), &comparisons);
    ASSERT_TRUE(parsed) << parsed.failure().reason;
    EXPECT_EQ(parsed->size(), entries == &distinct ? kEntries : 1u);
    // Holds for both inputs: the last distinct key carries 79999, and the single repeated key ends
    // with the last value written to it.
    EXPECT_EQ(parsed->back().value.string, std::to_string(kEntries - 1));
    EXPECT_LE(comparisons, 2 * kEntries);
  }
}

// Looks through the PATH folders in order and returns the first executable match. An unset PATH
// gives no folders and so no result; empty parts are skipped.
std::optional<std::string> onPath(const std::string& tool) {
  const char* path = ::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/" + tool;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Java's own Preferences API writes the tree, which proves the folder naming and the file format.
TEST_F(UserDefaultsTest, ReadsWhatJavaPreferencesWrite) {
  std::optional<std::string> javac = onPath("javac");
  std::optional<std::string> java = onPath("java");
  if (!javac || !java) GTEST_SKIP() << "java and javac are not on the PATH";
  write(home_ + "/src/WritePrefs.java", R"(import java.util.prefs.Preferences;
public class WritePrefs {
  public static void main(String[] args) throws Exception {
    Preferences app = Preferences.userRoot().node("com/example/App");
    app.put("chars", "a&b<c\"d'\u00e9");
    Preferences options = app.node("JVMOptions");
    options.put("heap", "-Xmx2g");
    options.put("gc", "-XX:+UseG1GC");  // Java writes the keys sorted
    app.node("Gr\u00fc\u00dfe.v1_\uD83D\uDE00").put("k", "v");
    app.flush();
    app.sync();
  }
}
)");
  base::Result<platform::TaskOutput> compiled =
      platform::runTask(*javac, {"-d", home_ + "/classes", home_ + "/src/WritePrefs.java"});
  ASSERT_TRUE(compiled) << compiled.failure().reason;
  // Checking for the class file catches a failed compilation, and the compiler's own messages then
  // explain it.
  ASSERT_TRUE(platform::isReadableFile(home_ + "/classes/WritePrefs.class"))
      << *compiled->standardError;
  base::Result<platform::TaskOutput> ran =
      platform::runTask(*java, {"-Duser.home=" + home_, "-cp", home_ + "/classes", "WritePrefs"});
  ASSERT_TRUE(ran) << ran.failure().reason;
  ASSERT_TRUE(platform::isReadableFile(app_ + "/JVMOptions/prefs.xml")) << *ran->standardError;

  // The name mixes a dot, an underscore, non-ASCII letters and a surrogate pair, so its folder
  // name must be encoded.
  const std::string child =
      "Gr\xc3\xbc\xc3\x9f"
      "e.v1_\xf0\x9f\x98\x80";
  // Compares the folder Java created with the name computed here, before any reading.
  EXPECT_TRUE(platform::fileStatus(app_ + "/" + preferencesFolderName(child)).isFolder());
  std::vector<std::string> log;
  // "JVMOptions" comes first because children are sorted by folder name, and "J" sorts before the
  // "_" that starts the encoded one.
  EXPECT_EQ(readApp(log), "{chars=a&b<c\"d'\xc3\xa9, JVMOptions/={gc=-XX:+UseG1GC, heap=-Xmx2g}, " +
                              child + "/={k=v}}");
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace formats
