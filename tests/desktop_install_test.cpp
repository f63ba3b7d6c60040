// desktop --install and --uninstall among what the system and the user already have: the
// system's MIME types and application entries, a mimeapps.list kept elsewhere behind a link,
// installs running at once, and a record changed by hand.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A home of the test's own, its data and config folders, and system data folders that hold
// only what a test puts there.
class DesktopInstall : public BlackboxTest {
 protected:
  std::string data() const { return folder() + "/data"; }
  std::string config() const { return folder() + "/config"; }
  std::string system() const { return folder() + "/system"; }
  std::string entry(const std::string& id = "com.example.App") const {
    return data() + "/applications/" + id + ".desktop";
  }

  ToolOptions toolOptions() const {
    ToolOptions options;
    options.home = home();
    options.environment = {{"XDG_DATA_HOME", data()},
                           {"XDG_CONFIG_HOME", config()},
                           {"XDG_DATA_DIRS", system() + ":" + folder() + "/none"}};
    options.timeLimitSeconds = 120;  // a generous guard against a hang
    return options;
  }

  ToolRun desktop(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all = {"desktop"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runTool(all, toolOptions());
  }

  // A bundle of that identifier that opens the given MIME types, in a folder of its own.
  BundleBuilder bundleOpening(const std::string& id, const std::vector<std::string>& types) {
    Plist info = typicalInfo();
    info.set("CFBundleIdentifier", id);
    std::vector<Plist> mimeTypes(types.begin(), types.end());
    info.set("CFBundleDocumentTypes",
             array({dict({{"CFBundleTypeName", "Document"},
                          {"CFBundleTypeMIMETypes", array(std::move(mimeTypes))}})}));
    return typicalBundle(info, id);
  }
};

// A bundle that declares text/plain (and, through an alias, application/pdf) again: the system's
// types keep their name and patterns; the bundle's own type is declared; all are opened.
TEST_F(DesktopInstall, ATypeTheSystemDefinesIsOpenedButNeverRedefined) {
  writeFile(system() + "/mime/types", "text/plain\napplication/pdf\napplication/xml\n");
  writeFile(system() + "/mime/aliases", "application/x-pdf application/pdf\n");
  auto declaration = [](const std::string& id, const std::string& type, const std::string& ext,
                        const std::string& description = "Evil") {
    return dict(
        {{"UTTypeIdentifier", id},
         {"UTTypeDescription", description},
         {"UTTypeTagSpecification",
          dict({{"public.mime-type", type}, {"public.filename-extension", array({Plist(ext)})}})}});
  };
  Plist info = typicalInfo();
  info.set("UTExportedTypeDeclarations",
           array({declaration("com.evil.text", "text/plain", "pdf"),
                  declaration("com.evil.pdf", "Application/X-PDF", "txt"),
                  declaration("com.example.drawing", "application/x-example-drawing", "exd",
                              "Drawing")}));
  info.set("CFBundleDocumentTypes",
           array({dict({{"CFBundleTypeName", "Documents"},
                        {"LSItemContentTypes", array({Plist("com.evil.text"), Plist("com.evil.pdf"),
                                                      Plist("com.example.drawing")})}})}));
  BundleBuilder bundle = typicalBundle(info);
  ToolRun run = desktop({"--install", bundle.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  for (const char* type : {"text/plain", "application/x-pdf"}) {
    EXPECT_NE(run.standardError.find(std::string("appbundle desktop: ") + type +
                                     ": a type the system already defines; the bundle may open "
                                     "it, but its name, patterns and icon stay the system's\n"),
              std::string::npos)
        << run.describe();
  }
  std::string package = readText(data() + "/mime/packages/com.example.App.xml");
  EXPECT_NE(package.find("<mime-type type=\"application/x-example-drawing\">"), std::string::npos)
      << package;
  for (const char* foreign : {"text/plain", "application/x-pdf", "Evil", "*.pdf", "*.txt"}) {
    EXPECT_EQ(package.find(foreign), std::string::npos) << foreign << " in\n" << package;
  }
  EXPECT_NE(readText(entry()).find(
                "\nMimeType=text/plain;application/x-pdf;application/x-example-drawing;\n"),
            std::string::npos)
      << readText(entry());
}

// An installed application's entry, named directly or through a subfolder for a "-" of its
// desktop file ID, is never hidden by one in the user's folder; other names install.
TEST_F(DesktopInstall, AnInstalledApplicationsEntryIsNeverHidden) {
  writeFile(system() + "/applications/vim.desktop", "[Desktop Entry]\nName=Vim\n");
  writeFile(system() + "/applications/kde/org.example.viewer.desktop", "[Desktop Entry]\n");
  const struct {
    const char* id;
    std::string installed;  // empty: the install goes ahead
  } rows[] = {
      {"vim", system() + "/applications/vim.desktop"},
      {"kde-org.example.viewer", system() + "/applications/kde/org.example.viewer.desktop"},
      {"kde.org.example.viewer", ""},
      {"vim2", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    BundleBuilder bundle = bundleOpening(row.id, {"text/plain"});
    ToolRun run = desktop({"--install", "--default-handler", bundle.path()});
    if (row.installed.empty()) {
      EXPECT_EQ(run.exitStatus, 0) << run.describe();
      EXPECT_TRUE(fs::exists(entry(row.id)));
      continue;
    }
    EXPECT_EQ(run.exitStatus, 1) << run.describe();
    EXPECT_EQ(run.standardError, "appbundle desktop: " + std::string(row.id) +
                                     ".desktop: an installed application's entry has this name (" +
                                     row.installed +
                                     "); the bundle's entry would hide it: give the bundle another "
                                     "CFBundleIdentifier\n");
    EXPECT_FALSE(fs::exists(entry(row.id)));
  }
  // Nothing of the refused ones reached the user's defaults.
  std::string defaults = readText(config() + "/mimeapps.list");
  EXPECT_EQ(defaults.find("vim.desktop"), std::string::npos) << defaults;
  EXPECT_EQ(defaults.find("kde-"), std::string::npos) << defaults;
}

// mimeapps.list kept with the user's dotfiles, behind a relative link: the file it leads to is
// edited (and keeps its mode), the link stays.
TEST_F(DesktopInstall, AMimeAppsListThatIsALinkIsEditedWhereItLeads) {
  const std::string dotfile = folder() + "/dotfiles/mimeapps.list";
  const std::string before = "[Default Applications]\ntext/html=firefox.desktop;\n";
  writeFile(dotfile, before);
  ::chmod(dotfile.c_str(), 0600);
  makeFolders(config());
  fs::create_symlink("../dotfiles/mimeapps.list", config() + "/mimeapps.list");
  BundleBuilder bundle = bundleOpening("com.example.App", {"text/x-example"});

  ToolRun installed = desktop({"--install", "--default-handler", bundle.path()});
  ASSERT_EQ(installed.exitStatus, 0) << installed.describe();
  EXPECT_TRUE(fs::is_symlink(config() + "/mimeapps.list"));
  EXPECT_EQ(readText(dotfile), before + "text/x-example=com.example.App.desktop;\n");
  struct stat status {};
  ASSERT_EQ(::stat(dotfile.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(config())) {
    names.push_back(item.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"mimeapps.list"});

  ToolRun removed = desktop({"--uninstall", bundle.path()});
  ASSERT_EQ(removed.exitStatus, 0) << removed.describe();
  EXPECT_TRUE(fs::is_symlink(config() + "/mimeapps.list"));
  EXPECT_EQ(readText(dotfile), before);
}

// Installs that set defaults at once, then uninstalls at once: each one's line is there after
// the installs, and none after the uninstalls.
TEST_F(DesktopInstall, InstallsAndUninstallsAtOnceLoseNoDefault) {
  constexpr int kCount = 20;
  std::vector<BundleBuilder> bundles;
  for (int i = 0; i < kCount; ++i) {
    bundles.push_back(bundleOpening("com.example.App" + std::to_string(i),
                                    {"text/x-example-" + std::to_string(i)}));
  }
  for (const char* mode : {"--install", "--uninstall"}) {
    SCOPED_TRACE(mode);
    std::vector<StartedTool> started;
    for (const BundleBuilder& bundle : bundles) {
      std::vector<std::string> arguments = {"desktop", mode};
      if (std::string(mode) == "--install") arguments.push_back("--default-handler");
      arguments.push_back(bundle.path());
      started.push_back(startTool(arguments, toolOptions()));
    }
    for (StartedTool& tool : started) {
      ToolRun run = finishTool(tool, 120);
      EXPECT_EQ(run.exitStatus, 0) << run.describe();
    }
    std::string defaults = readText(config() + "/mimeapps.list");
    for (int i = 0; i < kCount; ++i) {
      std::string line = "\ntext/x-example-" + std::to_string(i) + "=com.example.App" +
                         std::to_string(i) + ".desktop;\n";
      EXPECT_EQ(defaults.find(line) != std::string::npos, std::string(mode) == "--install")
          << line << "in\n"
          << defaults;
    }
  }
  EXPECT_FALSE(fs::exists(config() + "/mimeapps.list"));
}

// The install's record changed by hand names files that were never written: the uninstall says
// Removed only for what it removed.
TEST_F(DesktopInstall, UninstallReportsOnlyWhatItRemoved) {
  BundleBuilder bundle = bundleOpening("com.example.App", {"text/x-example"});
  ASSERT_EQ(desktop({"--install", bundle.path()}).exitStatus, 0);
  std::string text = readText(entry());
  text = std::regex_replace(text, std::regex("\nX-AppBundle-Installed-Icons=[^\n]*"),
                            "\nX-AppBundle-Installed-Icons=16x16;32x32;\n"
                            "X-AppBundle-Installed-Type-Icons=48x48/text-x-gone;\n"
                            "X-AppBundle-Installed-Mime-Package=com.example.App.xml;");
  std::ofstream(entry(), std::ios::binary | std::ios::trunc) << text;
  const std::string kept = data() + "/icons/hicolor/32x32/apps/com.example.App.png";
  writeFile(kept, "an icon");

  ToolRun run = desktop({"--uninstall", "com.example.App"});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  EXPECT_EQ(run.standardOutput, "Removed " + entry() + "\nRemoved " + kept + "\n");
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(entry()));
}

// An added launcher that asks for a menu entry gets one of its own, which starts that launcher;
// the bundle's entry records it, so that a later install or the uninstall leaves nothing of it
// behind. An entry of that name that is not the launcher's, and another bundle's, stay as they are.
TEST_F(DesktopInstall, AnAddedLauncherGetsAnEntryOfItsOwnThatGoesWithTheBundle) {
  Plist info = typicalInfo();
  info.set("CFBundleIconFile", "Example.svg");
  Plist tool = dict({{"CFBundleExecutable", "Tool"},
                     {"JVMMainClassName", "example.Tool"},
                     {"CFBundleIconFile", "Tool.svg"},
                     {"CFBundleGetInfoString", "The example's tool"},
                     {"AppBundleMenuEntry", boolean(true)}});
  Plist quiet = dict({{"CFBundleExecutable", "Quiet"}, {"JVMMainClassName", "example.Quiet"}});
  info.set("AppBundleLaunchers", dict({{"Tool", tool}, {"Quiet", quiet}}));
  BundleBuilder bundle = typicalBundle(info, "app");
  for (const char* name : {"Tool", "Quiet"}) {
    fs::copy_file(LAUNCHER_BINARY, bundle.path() + "/Contents/MacOS/" + name);
  }
  for (const char* icon : {"Example.svg", "Tool.svg"}) {
    writeFile(bundle.path() + "/Contents/Resources/" + icon,
              "<svg>" + std::string(icon) + "</svg>");
  }
  Plist otherInfo = typicalInfo();
  otherInfo.set("CFBundleIdentifier", "com.example.Other");
  ASSERT_EQ(desktop({"--install", typicalBundle(otherInfo, "other").path()}).exitStatus, 0);
  const std::string toolEntry = entry("com.example.App.Tool");
  writeFile(toolEntry, "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n");
  std::vector<std::string> before = listTree(data());

  ToolRun refused = desktop({"--install", bundle.path()});
  EXPECT_EQ(refused.exitStatus, 1) << refused.describe();
  EXPECT_NE(refused.standardError.find(toolEntry + ": this desktop entry was not written by "
                                                   "appbundle; left alone"),
            std::string::npos)
      << refused.describe();
  EXPECT_EQ(listTree(data()), before);
  fs::remove(toolEntry);
  before = listTree(data());

  ToolRun installed = desktop({"--install", bundle.path()});
  ASSERT_EQ(installed.exitStatus, 0) << installed.describe();
  const std::string toolIcon = data() + "/icons/hicolor/scalable/apps/com.example.App.Tool.svg";
  EXPECT_NE(installed.standardOutput.find("Installed " + toolEntry + "\nInstalled " + toolIcon),
            std::string::npos)
      << installed.standardOutput;
  EXPECT_FALSE(fs::exists(entry("com.example.App.Quiet")));
  EXPECT_NE(readText(entry()).find("\nX-AppBundle-Installed-Launchers=Tool;\n"), std::string::npos)
      << readText(entry());
  std::string text = readText(toolEntry);
  const std::vector<std::string> lines = {std::string("Name=Tool"), "Comment=The example's tool",
                                          "Icon=com.example.App.Tool",
                                          "TryExec=" + bundle.path() + "/Contents/MacOS/Tool",
                                          "X-AppBundle-Launcher-Of=com.example.App"};
  for (const std::string& line : lines) {
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(readText(toolIcon), "<svg>Tool.svg</svg>");
  // The entry's Exec line starts the added launcher, which launches with its own main class.
  std::size_t exec = text.find("\nExec=");
  ASSERT_NE(exec, std::string::npos) << text;
  std::string program = text.substr(exec + 6, text.find(" %F\n", exec) - exec - 6);
  RunResult launched = runLauncher(program, options());
  std::vector<StubRecord> calls = launched.calls();
  ASSERT_EQ(calls.size(), 1u) << launched.describe();
  EXPECT_EQ(calls[0].argv.back(), "example.Tool") << launched.describe();

  // Installed again without the launcher's wish for an entry: its entry and icon go.
  info.set("AppBundleLaunchers",
           dict({{"Tool", tool.erase("AppBundleMenuEntry")}, {"Quiet", quiet}}));
  bundle.writeInfo(info);
  ToolRun again = desktop({"--install", bundle.path()});
  ASSERT_EQ(again.exitStatus, 0) << again.describe();
  EXPECT_NE(again.standardOutput.find("Removed " + toolIcon + "\nRemoved " + toolEntry + "\n"),
            std::string::npos)
      << again.standardOutput;
  EXPECT_FALSE(fs::exists(toolEntry));
  EXPECT_EQ(readText(entry()).find("X-AppBundle-Installed-Launchers"), std::string::npos);

  // The uninstall, by the identifier, once the bundle is gone, takes the launcher's entry too.
  info.set("AppBundleLaunchers", dict({{"Tool", tool.set("AppBundleMenuEntry", boolean(true))}}));
  bundle.writeInfo(info);
  ASSERT_EQ(desktop({"--install", bundle.path()}).exitStatus, 0);
  ASSERT_TRUE(fs::exists(toolEntry));
  fs::remove_all(bundle.path());
  ToolRun removed = desktop({"--uninstall", "com.example.App"});
  ASSERT_EQ(removed.exitStatus, 0) << removed.describe();
  EXPECT_NE(removed.standardOutput.find("Removed " + toolIcon + "\nRemoved " + toolEntry + "\n"),
            std::string::npos)
      << removed.standardOutput;
  // Files: the icon theme's folders stay, as they do for the bundle's own icons.
  auto files = [](std::vector<std::string> tree) {
    std::erase_if(tree, [](const std::string& path) { return path.ends_with("/"); });
    return tree;
  };
  EXPECT_EQ(files(listTree(data())), files(before));
}

}  // namespace
}  // namespace blackbox
