// Launch failures: the reason the user sees, with and without TRACE, and status 1.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

// The expected texts are written out in full because the test compares whole lines, so a changed
// word or full stop in the launcher's message fails the rows that use it.
const char kJreLoadError[] = "Unable to load a Java runtime for this application.";
const char kMainClassNameRequired[] =
    "The application's Info.plist names no main class (JVMMainClassName).";
const char kBundlePathContainsColon[] =
    "The application cannot start from a folder whose path contains a colon (:).";
const char kJavaDirectoryNotFound[] =
    "The application's Contents/Java folder is missing or cannot be read.";
// Expected in the log with or without TRACE, which is why its row lists it under alwaysWritten.
const char kBothPreferred[] = "Specifying both JRE- and JDK-preferred means neither is preferred";

// Where the search of the installed runtimes looks, with the test's home folder for "{H}".
const char kLookedIn[] =
    "Looked in: JAVA_HOME, the default java, /usr/lib/jvm, /usr/lib64/jvm, /usr/java, "
    "/usr/local/java, /opt/java, {H}/.sdkman/candidates/java, {H}/.asdf/installs/java, "
    "{H}/.local/share/mise/installs/java, {H}/.jdks, {H}/.gradle/jdks";

// What the details say was asked for, by JVMVersion text.
const std::map<std::string, std::string> kAskedFor = {{"1.8.0_202", "Java 8 or later"},
                                                      {"1.8", "Java 8 or later"},
                                                      {"1.6", "Java 7 or later"},
                                                      {"1.9", "Java 9 or later"},
                                                      {"17", "Java 17 or later"}};

// Rows fill this by position, so a row that needs a late field writes nullptr, "" and {} for the
// ones it passes over. New fields belong at the end, with a default.
struct FailureCase {
  // Becomes part of the test's name, so it must be unique in the table and hold nothing but
  // letters, digits and underscores.
  const char* name;
  std::vector<std::pair<std::string, Plist>> settings;  // over the typical ones
  // Taken out after the settings are applied, so a key in both lists ends up absent. Naming
  // "JVMRuntime" here also makes the test expect the search details after the reason.
  std::vector<std::string> erased;
  std::string reason;
  // Runs once the bundle is on disk, app.jar included, so it can remove or replace what was
  // written.
  std::function<void(BundleBuilder&)> prepare = nullptr;
  std::string parent = "";  // folder of the bundle, below the test's folder
  std::vector<std::pair<std::string, std::string>> environment = {};
  // An empty optional leaves the line before the fatal one unchecked.
  std::optional<std::string> lineBeforeFatal = std::nullopt;  // while tracing
  // Log lines that do not depend on TRACE. Without it they must be the whole log, in this order;
  // with it each must occur exactly once among the others.
  std::vector<std::string> alwaysWritten = {};
};

// The error code keeps a failed removal from throwing; the launch would then not give the row's
// reason, and the test fails there.
void removeJavaDirectory(BundleBuilder& bundle) {
  std::error_code error;
  std::filesystem::remove_all(bundle.javaDirectory(), error);
}

// Each row runs twice, with and without TRACE, and must give the same reason both times.
const FailureCase kFailureCases[] = {
    {"NoRuntimeFound", {}, {"JVMRuntime"}, kJreLoadError},
    {"BundledRuntimeMissingIgnoresVersionAndPreference",
     {{"JVMRuntime", "missing.jdk"}, {"JVMVersion", "1.8"}, {"JDKPreferred", boolean(true)}},
     {},
     kJreLoadError,
     [](BundleBuilder& bundle) {
       // JVMRuntime stays set while its folder goes. No search of the installed runtimes is
       // expected then, so the reason stands alone, without the version or the JDK wish.
       std::error_code error;
       std::filesystem::remove_all(bundle.path() + "/Contents/PlugIns", error);
     }},
    {"VersionFormatsTheMajorVersion",
     {{"JVMVersion", "1.8.0_202"}},
     {"JVMRuntime"},
     "This application needs Java 8 or later, which could not be found."},
    {"JdkPreferredRaisesOldVersionsToSeven",
     {{"JVMVersion", "1.6"}, {"JDKPreferred", boolean(true)}},
     {"JVMRuntime"},
     "This application needs a Java Development Kit of version 7 or later, which could not be "
     "found."},
    {"BothPreferredMeansNeither",
     {{"JVMVersion", "1.9"}, {"JREPreferred", boolean(true)}, {"JDKPreferred", boolean(true)}},
     {"JVMRuntime"},
     "This application needs Java 9 or later, which could not be found.",
     nullptr,
     "",
     {},
     std::nullopt,
     {kBothPreferred}},
    // Today's numbering is read as its leading number, the old one as the number after "1.".
    {"TodaysNumberingShowsItsLeadingNumber",
     {{"JVMVersion", "17"}},
     {"JVMRuntime"},
     "This application needs Java 17 or later, which could not be found."},
    {"BundleTableTextIsFormatted",
     {{"JVMVersion", "1.8"}},
     {"JVMRuntime"},
     "Java 8 is required; 100% sure.",
     [](BundleBuilder& bundle) {
       // With JVMVersion "1.8" the %d becomes 8 and %% becomes a single percent sign. The comment
       // ahead of the entry must be skipped by the table's reader.
       bundle.addStrings(
           "en", "/* messages */\n\"JRExLoadFullError\" = \"Java %d is required; 100%% sure.\";\n");
     }},
    {"BundleTableTextWithOtherConversionsIsNotUsed",
     {{"JVMVersion", "1.8"}},
     {"JVMRuntime"},
     "This application needs Java 8 or later, which could not be found.",
     [](BundleBuilder& bundle) {
       // A %@ beside the %d rules the whole text out, and the built-in sentence is shown in its
       // place.
       bundle.addStrings("en", "\"JRExLoadFullError\" = \"Java %@ needs %d\";\n");
     }},
    {"LanguageFromTheEnvironment",
     {},
     {"JVMRuntime"},
     "Keine Java-Laufzeit gefunden.",
     [](BundleBuilder& bundle) {
       // Both tables have the key, so the German text can only come from LANG, with de_DE.UTF-8
       // matched to the table "de".
       bundle.addStrings("en", "\"JRELoadError\" = \"No Java runtime found.\";\n");
       bundle.addStrings("de", "\"JRELoadError\" = \"Keine Java-Laufzeit gefunden.\";\n");
     },
     "",
     {{"LANG", "de_DE.UTF-8"}}},
    {"LanguageListBeforeTheLocale",
     {},
     {"JVMRuntime"},
     "Keine Java-Laufzeit gefunden.",
     [](BundleBuilder& bundle) {
       // No table exists for "xx", so the list moves on to "de", which wins although LANG names
       // English and an English table is there.
       bundle.addStrings("en", "\"JRELoadError\" = \"No Java runtime found.\";\n");
       bundle.addStrings("de", "\"JRELoadError\" = \"Keine Java-Laufzeit gefunden.\";\n");
     },
     "",
     {{"LANGUAGE", "xx:de"}, {"LANG", "en_US.UTF-8"}}},
    {"KeyMissingInTheFirstLanguageFallsBack",
     {},
     {"JVMRuntime"},
     "No Java runtime found.",
     [](BundleBuilder& bundle) {
       bundle.addStrings("en", "\"JRELoadError\" = \"No Java runtime found.\";\n");
       // This table exists but lacks JRELoadError: the fallback goes key by key, and a table found
       // for the language does not end the search.
       bundle.addStrings("de", "\"MainClassNameRequired\" = \"Keine Hauptklasse.\";\n");
     },
     "",
     {{"LANG", "de"}}},
    {"DevelopmentRegion",
     {{"CFBundleDevelopmentRegion", "fr"}},
     {"JVMRuntime"},
     "Aucun Java.",
     [](BundleBuilder& bundle) {
       bundle.addStrings("en", "\"JRELoadError\" = \"No Java runtime found.\";\n");
       bundle.addStrings("fr", "\"JRELoadError\" = \"Aucun Java.\";\n");
     }},
    {"PropertyListTable",
     {},
     {"JVMRuntime"},
     "From a property list.",
     [](BundleBuilder& bundle) {
       // The same table as an XML property list instead of "key" = "value" lines.
       bundle.addStrings("en", dict({{"JRELoadError", "From a property list."}}).toXml());
     }},
    {"UnformattedTextIsShownAsItIs",
     {},
     {"JVMRuntime"},
     "Needs 100%d%% Java %@.",
     [](BundleBuilder& bundle) {
       // This message takes no version, so %d, %% and %@ must reach the user untouched.
       bundle.addStrings("en", "\"JRELoadError\" = \"Needs 100%d%% Java %@.\";\n");
     }},
    {"Utf16Table",
     {},
     {"JVMRuntime"},
     "No runtime \xE2\x80\x94 sorry.",
     [](BundleBuilder& bundle) {
       // The byte order mark FF FE announces little-endian UTF-16.
       std::string utf16 = "\xFF\xFE";
       // Every character of this text lies in the basic plane.
       std::u16string wide = u"\"JRELoadError\" = \"No runtime \u2014 sorry.\";\n";
       // Low byte first: the dash U+2014 is stored as 14 20, and the expected reason holds it as
       // the UTF-8 bytes E2 80 94.
       for (char16_t c : wide) {
         utf16 += static_cast<char>(c & 0xFF);
         utf16 += static_cast<char>(c >> 8);
       }
       bundle.addStrings("en", utf16);
     }},
    {"MainClassMissing",
     {},
     {"JVMMainClassName"},
     kMainClassNameRequired,
     nullptr,
     "",
     {},
     std::string("JavaLaunchError ") + kMainClassNameRequired},
    {"NeitherRuntimeNorMainClassReportsTheRuntime",
     {},
     {"JVMRuntime", "JVMMainClassName"},
     kJreLoadError},
    {"ColonInBundlePath", {}, {}, kBundlePathContainsColon, nullptr, "a:b"},
    {"JavaDirectoryMissing",
     {},
     {},
     kJavaDirectoryNotFound,
     removeJavaDirectory,
     "",
     {},
     "Java Directory {B}/Contents/Java"},
    {"JavaDirectoryIsAFile",
     {},
     {},
     kJavaDirectoryNotFound,
     [](BundleBuilder& bundle) {
       // The folder has to go first, since a file cannot be written where a folder stands.
       removeJavaDirectory(bundle);
       writeFile(bundle.javaDirectory(), "not a folder");
     }},
};

class BlackboxLaunchFailure : public BlackboxTest,
                              public ::testing::WithParamInterface<std::tuple<FailureCase, bool>> {
};

TEST_P(BlackboxLaunchFailure, ReportsTheReasonAndEndsWithStatusOne) {
  const auto& [row, tracing] = GetParam();
  Plist info = typicalInfo();
  // The jar cache would run between the colon test and the Java directory listing; it must not.
  info.set("JVMApplicationBundle", "app.jar");
  // Settings come before erasures, and both before the bundle is built from the finished list.
  for (const auto& [key, value] : row.settings) info.set(key, value);
  for (const std::string& key : row.erased) info.erase(key);
  BundleBuilder bundle = typicalBundle(info, row.parent);
  bundle.addJavaFile("app.jar", "jar");
  if (row.prepare) row.prepare(bundle);
  RunOptions options = this->options();
  options.environment = row.environment;
  if (tracing) options.environment.emplace_back("TRACE", "1");
  // Otherwise a Java installed on the test machine could be found, and rows without JVMRuntime
  // would not fail.
  options.hideInstalledRuntimes = true;

  RunResult result = run(bundle, options);
  EXPECT_EQ(result.exitStatus, 1) << result.describe();
  EXPECT_TRUE(result.calls().empty()) << result.describe();
  std::vector<std::string> texts = result.logTexts();
  if (tracing) {
    // Stops here on an empty log, because back() needs at least one element.
    ASSERT_FALSE(texts.empty()) << result.describe();
    EXPECT_EQ(texts.back(), "Fatal Error: " + row.reason) << result.describe();
    if (row.lineBeforeFatal) {
      // Keeps size() - 2 from wrapping around when the fatal line is the only one.
      ASSERT_GE(texts.size(), 2u);
      EXPECT_EQ(texts[texts.size() - 2], expand(*row.lineBeforeFatal, bundle));
    }
    // While tracing, the reason goes to the log alone.
    EXPECT_TRUE(result.plainErrorLines.empty()) << "no alert while tracing\n" << result.describe();
    for (const std::string& line : row.alwaysWritten) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), line), 1) << line;
    }
  } else {
    // The probes' tools are never there on Linux, and so not worth a line; what is written
    // always belongs to the row.
    EXPECT_EQ(texts, row.alwaysWritten) << result.describe();
    std::vector<std::string> expected = {row.reason};
    // Where the installed runtimes were searched, the details follow the reason.
    bool searched = std::count(row.erased.begin(), row.erased.end(), "JVMRuntime") > 0;
    // The last detail line depends on the row. For JVMVersion "1.8.0_202" it reads: Asked for:
    // Java 8 or later (JVMVersion "1.8.0_202").
    if (searched) {
      auto version =
          std::find_if(row.settings.begin(), row.settings.end(),
                       [](const auto& setting) { return setting.first == "JVMVersion"; });
      // at() throws for a version that kAskedFor lacks, so a new row with another JVMVersion and
      // no JVMRuntime needs an entry there too.
      std::string asked = version == row.settings.end()
                              ? "Java 7 or later (no JVMVersion)"
                              : kAskedFor.at(version->second.string) + " (JVMVersion \"" +
                                    version->second.string + "\")";
      expected.insert(expected.end(), {"No Java runtime was found on this computer.",
                                       "Asked for: " + asked, expand(kLookedIn, bundle)});
    }
    // Compares the complete list, so an extra, missing or reordered line fails.
    EXPECT_EQ(result.plainErrorLines, expected) << result.describe();
  }
  EXPECT_FALSE(std::filesystem::exists(home() + "/.cache/Brevanta")) << "the jar cache ran";
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxLaunchFailure,
                         ::testing::Combine(::testing::ValuesIn(kFailureCases), ::testing::Bool()),
                         [](const auto& info) {
                           // Gives names such as NoRuntimeFound_Trace and NoRuntimeFound_NoTrace.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Trace" : "_NoTrace");
                         });

}  // namespace
}  // namespace blackbox
