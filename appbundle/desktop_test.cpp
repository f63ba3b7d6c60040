// The desktop verb: the entry's text, its quoting and mapping rules, install and uninstall into
// a temporary data folder, and the bad inputs that must leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "appbundle/desktop_entry.h"
#include "appbundle/mime_package.h"
#include "appbundle/tool.h"
#include "platform/subprocess.h"
#include "tests/support/desktop_test_support.h"
#include "tests/support/test_support.h"

namespace appbundle {
namespace {

using namespace testing_support;
using test_support::EnvironmentGuard;
using test_support::TempFolder;

TEST(DesktopEntryTest, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/Example.app/Contents/MacOS/Example", "/opt/Example.app/Contents/MacOS/Example"},
      {"/opt/My App.app/x", "\"/opt/My App.app/x\""},
      {"/opt/100%/x", "/opt/100%%/x"},
      {"/a\"b/$c/`d`/e\\f", "\"/a\\\"b/\\$c/\\`d\\`/e\\\\f\""},
      {"/a'b;c&d|e<f>g~h*i?j#k(l)m", "\"/a'b;c&d|e<f>g~h*i?j#k(l)m\""},
      {"/tab\there", "\"/tab\there\""},
      {"/ünïcödé/x=y", "/ünïcödé/x=y"},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(quoteExecArgument(argument), quoted) << argument;
  }
  // The value's own escape comes on top: a backslash in a quoted argument is four in the file.
  EXPECT_EQ(escapeValue(quoteExecArgument("/a\\b c")), "\"/a\\\\\\\\b c\"");
}

TEST(DesktopEntryTest, ApplicationCategoriesMapToFreedesktopOnes) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Utility;"},
      {"public.app-category.developer-tools", "Development;"},
      {"public.app-category.games", "Game;"},
      {"public.app-category.card-games", "Game;CardGame;"},
      {"public.app-category.word-games", "Game;"},
      {"public.app-category.music", "AudioVideo;Audio;Music;"},
      {"public.app-category.photography", "Graphics;Photography;"},
      {"public.app-category.weather", "Utility;"},
      {"public.app-category.", "Utility;"},
      {"developer-tools", "Utility;"},
      {"Public.App-Category.games", "Utility;"},
      {"Science", "Science;"},
  };
  for (const auto& [category, categories] : cases) {
    EXPECT_EQ(categoriesFor(category), categories) << category.value_or("(none)");
  }
}

// create's --category: Apple names as they are, freedesktop main categories as the Apple name
// that maps back to them, or as they are where none does.
TEST(DesktopEntryTest, CategoryNamesBecomeApplicationCategories) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Development", "public.app-category.developer-tools"},
      {"Game", "public.app-category.games"},
      {"Utility", "public.app-category.utilities"},
      {"Science", "Science"},
      {"public.app-category.card-games", "public.app-category.card-games"},
      {"public.app-category.toys", std::nullopt},
      {"development", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, category] : cases) {
    EXPECT_EQ(applicationCategoryFor(name), category) << name;
    // A main category comes back as the menu entry's first category.
    if (category && !name.starts_with("public.")) {
      EXPECT_TRUE(categoriesFor(category).starts_with(name + ";")) << name;
    }
  }
}

TEST(DesktopEntryTest, WindowClassAndFileNames) {
  EXPECT_EQ(windowClassFor("com.example.Main"), "com-example-Main");
  EXPECT_EQ(windowClassFor("Main"), "Main");
  for (const char* name : {"com.example.App", "Example", "a_b-c.9", "..a", "-x"}) {
    EXPECT_TRUE(isSafeFileName(name)) << name;
  }
  for (const char* name :
       {"", ".", "..", "../autostart/evil", "a/b", "My App", "a\nb", "ä", "a\\b"}) {
    EXPECT_FALSE(isSafeFileName(name)) << name;
  }
  EXPECT_FALSE(isSafeFileName(std::string_view("a\0b", 3)));
}

TEST(DesktopEntryTest, InstalledIconSizesAreReadFromTheRecordOnly) {
  EXPECT_EQ(installedIconSizes("[Desktop Entry]\nName=x\n"), std::nullopt);
  EXPECT_EQ(installedIconSizes("X-AppBundle-Installed-Icons=\n"), std::vector<std::string>{});
  EXPECT_EQ(installedIconSizes("[Desktop Entry]\nX-AppBundle-Installed-Icons=16x16;48x48;"),
            (std::vector<std::string>{"16x16", "48x48"}));
  // Anything but "<N>x<N>" could name another file, and is dropped.
  EXPECT_EQ(installedIconSizes("X-AppBundle-Installed-Icons=../../x;16x32;0x0;08x08;x;"
                               "1x1/../a;-1x-1;32x32\n"),
            (std::vector<std::string>{"32x32"}));
}

constexpr Colour kGreen = {20, 160, 60, 255};

// A bundle in a temporary folder, and the data folder that --install writes to.
class DesktopVerbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = root_.path() + "/data";
    environment_.set("XDG_DATA_HOME", data_);
    // The system's entries and types are the test's own (none), not the machine's.
    environment_.set("XDG_DATA_DIRS", root_.path() + "/system");
    environment_.set("HOME", root_.path() + "/home");
    // No update-desktop-database unless a test puts one there.
    fs::create_directories(root_.path() + "/bin");
    environment_.set("PATH", root_.path() + "/bin");
    settings_ = {{"CFBundleName", "Example"},
                 {"CFBundleIdentifier", "com.example.App"},
                 {"CFBundleExecutable", "Example"},
                 {"CFBundleIconFile", "Example"},
                 {"JVMMainClassName", "com.example.Main"}};
  }

  std::string bundle() const { return root_.path() + "/apps/Example.app"; }

  void writeBundle() {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
    for (const auto& [key, value] : settings_) {
      plist += "<key>" + key + "</key><string>" + value + "</string>\n";
    }
    plist += extraSettings_ + "</dict></plist>\n";
    writeWhole(bundle() + "/Contents/Info.plist", plist);
    std::string executable = bundle() + "/Contents/MacOS/Example";
    writeWhole(executable, "#!/bin/sh\n");
    ::chmod(executable.c_str(), 0755);
    writeWhole(
        bundle() + "/Contents/Resources/Example.icns",
        icnsFile({{"ic07", solidPng(128, 128, kGreen)}, {"icp5", solidPng(32, 32, kGreen)}}));
  }

  struct Outcome {
    int status;
    std::string output;
    std::string error;
  };

  Outcome desktop(const std::vector<std::string>& arguments) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = runDesktop(arguments);
    std::fflush(stdout);
    std::string output = testing::internal::GetCapturedStdout();
    return {status, output, testing::internal::GetCapturedStderr()};
  }

  std::string entryPath() const { return data_ + "/applications/com.example.App.desktop"; }

  // desktop-file-validate finds nothing to say about the entry.
  void expectValid(const std::string& path) {
    std::optional<std::string> validator = std::nullopt;
    for (const char* candidate : {"/usr/bin/desktop-file-validate"}) {
      if (fs::exists(candidate)) validator = candidate;
    }
    if (!validator) {
      GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    }
    std::string log = root_.path() + "/validate.log";
    std::string command = *validator + " '" + path + "' > '" + log + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readWhole(log);
    EXPECT_EQ(readWhole(log), "") << path;
  }

  TempFolder root_{"appbundle-desktop"};
  std::string data_;
  EnvironmentGuard environment_;
  std::vector<std::pair<std::string, std::string>> settings_;
  // More entries for the Info.plist, as XML.
  std::string extraSettings_;
};

TEST_F(DesktopVerbTest, PrintWritesTheEntryAndNothingElse) {
  settings_.push_back({"LSApplicationCategoryType", "public.app-category.developer-tools"});
  settings_.push_back({"CFBundleGetInfoString", "Example 1.0, &amp; 100% free"});
  writeBundle();
  Outcome outcome = desktop({"--print", bundle()});
  EXPECT_EQ(outcome.status, 0) << outcome.error;
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.output,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Example\n"
            "Comment=Example 1.0, & 100% free\n"
            "Exec=" +
                bundle() +
                "/Contents/MacOS/Example %F\n"
                "TryExec=" +
                bundle() +
                "/Contents/MacOS/Example\n"
                "Icon=com.example.App\n"
                "Terminal=false\n"
                "Categories=Development;\n"
                "StartupWMClass=com-example-Main\n");
  EXPECT_FALSE(fs::exists(data_));
  writeWhole(root_.path() + "/printed.desktop", outcome.output);
  expectValid(root_.path() + "/printed.desktop");
}

TEST_F(DesktopVerbTest, NamesAndPathsWithReservedCharactersStillValidate) {
  struct Case {
    const char* name;
    std::string bundleName;  // CFBundleName, as XML text
    std::string folder;      // where the bundle lies, below the test's folder
  } cases[] = {
      {"QuotesAndDollars", "Ex &quot;App&quot; $1 \\ 100%", "a \"b\" $c `d` \\e 100%"},
      {"Unicode", "Éxample ✓", "dossier été"},
  };
  for (const Case& c : cases) {
    settings_[0].second = c.bundleName;
    std::string at = root_.path() + "/" + c.folder + "/Example.app";
    writeBundle();
    fs::remove_all(at);
    fs::create_directories(fs::path(at).parent_path());
    fs::rename(bundle(), at);
    Outcome outcome = desktop({"--print", at});
    ASSERT_EQ(outcome.status, 0) << c.name << ": " << outcome.error;
    writeWhole(root_.path() + "/" + c.name + ".desktop", outcome.output);
    expectValid(root_.path() + "/" + c.name + ".desktop");
    fs::remove_all(at);
  }
}

TEST_F(DesktopVerbTest, InstallWritesTheEntryAndOneIconPerSizeAndUninstallRemovesThem) {
  writeBundle();
  // A stand-in for update-desktop-database that records its arguments.
  std::string record = root_.path() + "/update.log";
  writeWhole(root_.path() + "/bin/update-desktop-database",
             "#!/bin/sh\necho \"$@\" >> '" + record + "'\n");
  ::chmod((root_.path() + "/bin/update-desktop-database").c_str(), 0755);

  Outcome installed = desktop({"--install", bundle()});
  ASSERT_EQ(installed.status, 0) << installed.error;
  EXPECT_EQ(installed.error, "");
  EXPECT_EQ(filesBelow(data_), (std::vector<std::string>{
                                   "applications/com.example.App.desktop",
                                   "icons/hicolor/128x128/apps/com.example.App.png",
                                   "icons/hicolor/32x32/apps/com.example.App.png",
                                   "icons/hicolor/48x48/apps/com.example.App.png",
                               }));
  std::string entry = readWhole(entryPath());
  EXPECT_NE(entry.find("\nIcon=com.example.App\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nX-AppBundle-Installed-Icons=32x32;48x48;128x128;\n"), std::string::npos)
      << entry;
  Decoded menuIcon = decodePng(readWhole(data_ + "/icons/hicolor/48x48/apps/com.example.App.png"));
  EXPECT_EQ(menuIcon.width, 48u);
  expectValid(entryPath());
  EXPECT_EQ(readWhole(record), "-q " + data_ + "/applications\n");

  // Files that the install did not write stay, even where a pattern would take them.
  writeWhole(data_ + "/icons/hicolor/64x64/apps/com.example.App.png", "mine");
  writeWhole(data_ + "/applications/com.example.App.Other.desktop", "mine");
  Outcome removed = desktop({"--uninstall", bundle()});
  ASSERT_EQ(removed.status, 0) << removed.error;
  EXPECT_EQ(filesBelow(data_), (std::vector<std::string>{
                                   "applications/com.example.App.Other.desktop",
                                   "icons/hicolor/64x64/apps/com.example.App.png",
                               }));
  EXPECT_EQ(readWhole(record), "-q " + data_ + "/applications\n-q " + data_ + "/applications\n");
}

// With the real update-mime-database, where it is installed: the glob maps to the type.
TEST_F(DesktopVerbTest, DocumentTypesAndSchemesAreRegisteredAndUninstallLeavesNothingOfThem) {
  extraSettings_ =
      "<key>CFBundleDocumentTypes</key><array><dict>"
      "<key>CFBundleTypeName</key><string>Example &amp; &lt;document&gt;</string>"
      "<key>CFBundleTypeExtensions</key><array><string>exa</string></array>"
      "<key>CFBundleTypeIconFile</key><string>Document.icns</string></dict>"
      "<dict><key>CFBundleTypeMIMETypes</key><array><string>text/plain</string></array></dict>"
      "</array><key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
      "<array><string>example</string></array></dict></array>";
  writeBundle();
  writeWhole(bundle() + "/Contents/Resources/Document.icns",
             icnsFile({{"icp5", solidPng(32, 32, kGreen)}}));
  bool realDatabase = fs::exists("/usr/bin/update-mime-database");
  if (realDatabase) {
    fs::create_symlink("/usr/bin/update-mime-database", root_.path() + "/bin/update-mime-database");
  }
  std::string config = root_.path() + "/config";
  environment_.set("XDG_CONFIG_HOME", config);
  std::string mine = "[Default Applications]\ntext/plain=editor.desktop;\n";
  writeWhole(config + "/mimeapps.list", mine);

  Outcome installed = desktop({"--install", "--default-handler", bundle()});
  ASSERT_EQ(installed.status, 0) << installed.error;
  EXPECT_EQ(installed.error, "");
  std::string entry = readWhole(entryPath());
  EXPECT_NE(entry.find("/Contents/MacOS/Example %U\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=application/x-com.example.app-exa;text/plain;"
                       "x-scheme-handler/example;\n"),
            std::string::npos)
      << entry;
  expectValid(entryPath());
  const std::string type = "application/x-com.example.app-exa";
  EXPECT_EQ(readWhole(data_ + "/mime/packages/com.example.App.xml"),
            mimePackageXml({{type, "Example & <document>", {"*.exa"}, {}, std::nullopt}}));
  EXPECT_TRUE(
      fs::exists(data_ + "/icons/hicolor/32x32/mimetypes/application-x-com.example.app-exa.png"));
  if (realDatabase) {
    EXPECT_NE(readWhole(data_ + "/mime/globs2").find(":" + type + ":*.exa\n"), std::string::npos)
        << readWhole(data_ + "/mime/globs2");
    EXPECT_NE(readWhole(data_ + "/mime/" + type + ".xml").find("Example &amp; &lt;document&gt;"),
              std::string::npos);
  }
  EXPECT_EQ(readWhole(config + "/mimeapps.list"),
            "[Default Applications]\ntext/plain=com.example.App.desktop;editor.desktop;\n" + type +
                "=com.example.App.desktop;\nx-scheme-handler/example=com.example.App."
                "desktop;\n");
  EXPECT_NE(installed.output.find("Default application for text/plain: com.example.App.desktop"),
            std::string::npos)
      << installed.output;

  Outcome removed = desktop({"--uninstall", bundle()});
  ASSERT_EQ(removed.status, 0) << removed.error;
  // Nothing of the bundle's is left, and no record of what was installed either.
  for (const std::string& file : filesBelow(data_)) ADD_FAILURE() << "left: " << file;
  EXPECT_EQ(readWhole(config + "/mimeapps.list"), mine);
  // A mimeapps.list that the install made goes with the uninstall.
  fs::remove(config + "/mimeapps.list");
  ASSERT_EQ(desktop({"--install", "--default-handler", bundle()}).status, 0);
  ASSERT_TRUE(fs::exists(config + "/mimeapps.list"));
  ASSERT_EQ(desktop({"--uninstall", bundle()}).status, 0);
  EXPECT_FALSE(fs::exists(config + "/mimeapps.list"));
  // By its identifier once the bundle is gone: the types, their icons and the defaults go too.
  writeWhole(config + "/mimeapps.list", mine);
  ASSERT_EQ(desktop({"--install", "--default-handler", bundle()}).status, 0);
  fs::remove_all(bundle());
  Outcome removedById = desktop({"--uninstall", "com.example.App"});
  ASSERT_EQ(removedById.status, 0) << removedById.error;
  for (const std::string& file : filesBelow(data_)) ADD_FAILURE() << "left: " << file;
  EXPECT_EQ(readWhole(config + "/mimeapps.list"), mine);
}

// The entry is written last; when it cannot be, the package, the document icons and the
// defaults that this run wrote go again.
TEST_F(DesktopVerbTest, AFailedInstallTakesBackItsTypesAndDefaults) {
  extraSettings_ =
      "<key>CFBundleDocumentTypes</key><array><dict>"
      "<key>CFBundleTypeExtensions</key><array><string>exa</string></array>"
      "<key>CFBundleTypeIconFile</key><string>Document.icns</string></dict></array>";
  writeBundle();
  writeWhole(bundle() + "/Contents/Resources/Document.icns",
             icnsFile({{"icp5", solidPng(32, 32, kGreen)}}));
  std::string config = root_.path() + "/config";
  environment_.set("XDG_CONFIG_HOME", config);
  std::string mine = "[Default Applications]\ntext/plain=editor.desktop;\n";
  writeWhole(config + "/mimeapps.list", mine);
  writeWhole(data_ + "/applications", "not a folder");
  Outcome failed = desktop({"--install", "--default-handler", bundle()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(filesBelow(data_), std::vector<std::string>{"applications"});
  EXPECT_EQ(readWhole(config + "/mimeapps.list"), mine);
}

// Without --default-handler the user's defaults are never touched.
TEST_F(DesktopVerbTest, TheDefaultApplicationIsSetOnlyWhenAskedFor) {
  extraSettings_ =
      "<key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeMIMETypes</key>"
      "<array><string>text/plain</string></array></dict></array>";
  writeBundle();
  environment_.set("XDG_CONFIG_HOME", root_.path() + "/config");
  ASSERT_EQ(desktop({"--install", bundle()}).status, 0);
  EXPECT_FALSE(fs::exists(root_.path() + "/config"));
  // Only with --install.
  EXPECT_EQ(desktop({"--uninstall", "--default-handler", bundle()}).status, 2);
  EXPECT_EQ(desktop({"--print", "--default-handler", bundle()}).status, 2);
}

// An SVG icon, the application's or a document's, goes to the scalable folder as it is; --list
// shows the install, and the entry goes by its identifier once the bundle is gone.
TEST_F(DesktopVerbTest, ScalableIconListAndUninstallOfAGoneBundle) {
  settings_[3].second = "Example.svg";  // CFBundleIconFile
  extraSettings_ =
      "<key>CFBundleDocumentTypes</key><array><dict>"
      "<key>CFBundleTypeExtensions</key><array><string>exa</string></array>"
      "<key>CFBundleTypeIconFile</key><string>Document.svg</string></dict></array>";
  writeBundle();
  const std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
  writeWhole(bundle() + "/Contents/Resources/Example.svg", svg);
  writeWhole(bundle() + "/Contents/Resources/Document.svg", svg);
  Outcome installed = desktop({"--install", bundle()});
  ASSERT_EQ(installed.status, 0) << installed.error;
  EXPECT_EQ(filesBelow(data_),
            (std::vector<std::string>{
                "applications/com.example.App.desktop",
                "icons/hicolor/scalable/apps/com.example.App.svg",
                "icons/hicolor/scalable/mimetypes/application-x-com.example.app-exa.svg",
                "mime/packages/com.example.App.xml",
            }));
  EXPECT_EQ(readWhole(data_ + "/icons/hicolor/scalable/apps/com.example.App.svg"), svg);
  expectValid(entryPath());
  writeWhole(data_ + "/applications/other.desktop", "[Desktop Entry]\nName=Not ours\n");

  Outcome listed = desktop({"--list"});
  EXPECT_EQ(listed.status, 0) << listed.error;
  EXPECT_EQ(listed.output, "com.example.App\t" + bundle() + "/Contents/MacOS/Example\n");

  fs::remove_all(bundle());
  EXPECT_EQ(desktop({"--uninstall", "../x"}).status, 1);
  Outcome removed = desktop({"--uninstall", "com.example.App"});
  ASSERT_EQ(removed.status, 0) << removed.error;
  EXPECT_EQ(filesBelow(data_), std::vector<std::string>{"applications/other.desktop"});
  EXPECT_EQ(desktop({"--list"}).output, "");
}

TEST_F(DesktopVerbTest, AnInstallOverAnEarlierOneRemovesTheSizesNoLongerThere) {
  writeBundle();
  ASSERT_EQ(desktop({"--install", bundle()}).status, 0);
  writeWhole(bundle() + "/Contents/Resources/Example.icns",
             icnsFile({{"icp4", solidPng(16, 16, kGreen)}}));
  Outcome again = desktop({"--install", bundle()});
  ASSERT_EQ(again.status, 0) << again.error;
  EXPECT_EQ(filesBelow(data_), (std::vector<std::string>{
                                   "applications/com.example.App.desktop",
                                   "icons/hicolor/16x16/apps/com.example.App.png",
                               }));
}

TEST_F(DesktopVerbTest, WithoutAnIconTheEntryHasNone) {
  settings_.erase(settings_.begin() + 3);  // CFBundleIconFile
  writeBundle();
  Outcome installed = desktop({"--install", bundle()});
  ASSERT_EQ(installed.status, 0) << installed.error;
  EXPECT_EQ(filesBelow(data_), std::vector<std::string>{"applications/com.example.App.desktop"});
  EXPECT_EQ(readWhole(entryPath()).find("Icon="), std::string::npos);
  expectValid(entryPath());
}

struct BadInput {
  const char* name;
  std::function<void(std::vector<std::pair<std::string, std::string>>& settings)> settings;
  std::function<void(const std::string& bundle, const std::string& data)> prepare;
  std::string message;  // after "appbundle desktop: "; {B} the bundle, {D} the data folder
};

std::string expandPaths(std::string text, const std::string& bundle, const std::string& data) {
  for (const auto& [mark, value] :
       {std::pair<std::string, std::string>{"{B}", bundle}, {"{D}", data}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 3, value);
  }
  return text;
}

void setSetting(std::vector<std::pair<std::string, std::string>>& settings, const std::string& key,
                const std::string& value) {
  for (auto& entry : settings) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  settings.push_back({key, value});
}

const BadInput kBadInputs[] = {
    {"NoInfoPlist", nullptr,
     [](const std::string& bundle, const std::string&) {
       fs::remove(bundle + "/Contents/Info.plist");
     },
     "{B}/Contents/Info.plist: no Info.plist, so this is no application bundle"},
    {"IdentifierLeavingTheFolder",
     [](auto& settings) { setSetting(settings, "CFBundleIdentifier", "../autostart/evil"); },
     nullptr,
     "The bundle identifier '../autostart/evil' cannot name a desktop entry: only letters, "
     "digits, '.', '_' and '-' may, and neither '.' nor '..'"},
    {"IdentifierDotDot", [](auto& settings) { setSetting(settings, "CFBundleIdentifier", ".."); },
     nullptr,
     "The bundle identifier '..' cannot name a desktop entry: only letters, digits, '.', '_' and "
     "'-' may, and neither '.' nor '..'"},
    {"NameWithALineBreak",
     [](auto& settings) { setSetting(settings, "CFBundleName", "Example\nExec=/bin/evil"); },
     nullptr,
     "The setting CFBundleName holds a line break, a control character or bytes that are not "
     "UTF-8, which a desktop entry cannot hold"},
    {"CommentWithAControlCharacter",
     [](auto& settings) { setSetting(settings, "CFBundleGetInfoString", "a&#x1b;[31mb"); }, nullptr,
     "The setting CFBundleGetInfoString holds a line break, a control character or bytes that "
     "are not UTF-8, which a desktop entry cannot hold"},
    {"ExecutableMissing", nullptr,
     [](const std::string& bundle, const std::string&) {
       fs::remove(bundle + "/Contents/MacOS/Example");
     },
     "{B}/Contents/MacOS/Example: the bundle's executable is missing or cannot be run"},
    {"ExecutableNameWithASlash",
     [](auto& settings) { setSetting(settings, "CFBundleExecutable", "../../bin/sh"); }, nullptr,
     "The executable name '../../bin/sh' is not a file name in Contents/MacOS"},
    {"IconMissing", nullptr,
     [](const std::string& bundle, const std::string&) {
       fs::remove(bundle + "/Contents/Resources/Example.icns");
     },
     "{B}/Contents/Resources/Example.icns: the icon file is missing"},
    {"IconNotAnIcon", nullptr,
     [](const std::string& bundle, const std::string&) {
       writeWhole(bundle + "/Contents/Resources/Example.icns", "GIF89a");
     },
     "{B}/Contents/Resources/Example.icns: not an icon (neither an .icns file nor a PNG image)"},
    {"IconTruncated", nullptr,
     [](const std::string& bundle, const std::string&) {
       std::string path = bundle + "/Contents/Resources/Example.icns";
       fs::resize_file(path, fs::file_size(path) - 100);
     },
     "{B}/Contents/Resources/Example.icns: the icon file is truncated or damaged"},
    {"IconNameOutsideResources",
     [](auto& settings) { setSetting(settings, "CFBundleIconFile", "../../../etc/passwd"); },
     nullptr,
     "The setting CFBundleIconFile ('../../../etc/passwd') is not a file name in "
     "Contents/Resources"},
    // The icons are written before the entry: the failure takes them back.
    {"DestinationUnwritable", nullptr,
     [](const std::string&, const std::string& data) { writeWhole(data + "/applications", ""); },
     "{D}/applications: the folder cannot be made"},
    {"ForeignEntryInTheWay", nullptr,
     [](const std::string&, const std::string& data) {
       writeWhole(data + "/applications/com.example.App.desktop", "[Desktop Entry]\nName=Mine\n");
     },
     "{D}/applications/com.example.App.desktop: this desktop entry was not written by appbundle; "
     "left alone"},
};

TEST_F(DesktopVerbTest, BadInputsGiveOneMessageAndLeaveNothingBehind) {
  for (const BadInput& c : kBadInputs) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::remove_all(root_.path() + "/apps");
    SetUp();
    if (c.settings) c.settings(settings_);
    writeBundle();
    if (c.prepare) c.prepare(bundle(), data_);
    std::vector<std::string> before = filesBelow(data_);
    for (const char* mode : {"--print", "--install"}) {
      if (std::string_view(c.name).starts_with("Destination") && mode == std::string("--print")) {
        continue;
      }
      if (std::string_view(c.name) == "ForeignEntryInTheWay" && mode == std::string("--print")) {
        continue;
      }
      Outcome outcome = desktop({mode, bundle()});
      EXPECT_EQ(outcome.status, 1) << mode;
      EXPECT_EQ(outcome.output, "") << mode;
      EXPECT_EQ(outcome.error,
                "appbundle desktop: " + expandPaths(c.message, bundle(), data_) + "\n")
          << mode;
      EXPECT_EQ(filesBelow(data_), before) << mode;
    }
  }
}

// desktop-file-validate takes "%%" in Exec, but GLib looks for the program before it reads "%%"
// as "%", finds none and refuses the entry (`gio launch` cannot load it): no menu entry then.
TEST_F(DesktopVerbTest, InstallRefusesABundlePathHoldingAPercentSign) {
  writeBundle();
  std::string at = root_.path() + "/100% apps/Example.app";
  fs::create_directories(fs::path(at).parent_path());
  fs::rename(bundle(), at);
  Outcome outcome = desktop({"--install", at});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.error, "appbundle desktop: " + at +
                               "/Contents/MacOS/Example: a path holding \"%\" cannot be a menu "
                               "entry's program (GLib refuses the entry); move or rename the "
                               "bundle\n");
  EXPECT_EQ(filesBelow(data_), std::vector<std::string>{});
}

TEST_F(DesktopVerbTest, UninstallRefusesWhatItDidNotInstall) {
  writeBundle();
  Outcome nothing = desktop({"--uninstall", bundle()});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.error, "appbundle desktop: " + entryPath() +
                               ": no desktop entry is installed for this bundle\n");
  writeWhole(entryPath(), "[Desktop Entry]\nName=Mine\n");
  Outcome foreign = desktop({"--uninstall", bundle()});
  EXPECT_EQ(foreign.status, 1);
  EXPECT_TRUE(fs::exists(entryPath()));
}

TEST_F(DesktopVerbTest, UsageErrors) {
  writeBundle();
  const std::vector<std::string> cases[] = {{},
                                            {bundle()},
                                            {"--print"},
                                            {"--print", "--install", bundle()},
                                            {"--print", bundle(), bundle()},
                                            {"--list", bundle()},
                                            {"--frobnicate", bundle()}};
  for (const std::vector<std::string>& arguments : cases) {
    Outcome outcome = desktop(arguments);
    EXPECT_EQ(outcome.status, 2) << ::testing::PrintToString(arguments);
    EXPECT_NE(outcome.error.find("Usage: appbundle desktop"), std::string::npos);
  }
  EXPECT_EQ(desktop({"--help"}).status, 0);
}

}  // namespace
}  // namespace appbundle
