/*
 * Turns an application bundle's Info.plist settings into the text of a freedesktop desktop entry,
 * and reads recorded values back out of such text. describeBundle collects checked settings into a
 * DesktopEntry, launcherEntries derives further entries from the same bundle, and
 * formatDesktopEntry writes an entry out line by line. Unusable settings end in a thrown
 * base::Exception from the checks made while collecting, so the formatter checks nothing again and
 * only quotes and escapes. The category tables serve both directions: from a menu category name to
 * an Apple category, and from that to the Categories list.
 */
#include "appbundle/desktop_entry.h"

#include <charconv>
#include <filesystem>

#include "appbundle/window_class.h"
#include "base/exception.h"
#include "base/strings.h"
#include "launch/info_keys.h"
#include "platform/file_system.h"

namespace appbundle {
namespace {

namespace fs = std::filesystem;

// A text or file that is not what it has to be, and why.
base::Failure invalid(std::string reason) {
  return {base::FailureKind::Format, std::move(reason)};
}

// Being noreturn, this lets the checks below go on as if the tested condition holds.
[[noreturn]] void refuse(const std::string& reason) {
  throw base::Exception(base::FailureKind::DesktopEntry, reason);
}

// A value of the entry is one line of UTF-8; a line break or another control character in a
// bundle's text would end the line early, and so could add a key of its own.
bool isOneLineOfText(std::string_view text) {
  if (!base::isValidUtf8(text)) return false;
  // The bytes are read as unsigned so that those of multi-byte characters, 0x80 and up, do not
  // turn negative and fail the test for control characters.
  for (unsigned char byte : text) {
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

// Returns the text unchanged or throws; the text for what opens the error message, so it should
// name the source of the value.
std::string checkedText(const std::string& what, std::string text) {
  if (!isOneLineOfText(text)) {
    refuse(what +
           " holds a line break, a control character or bytes that are not UTF-8, which "
           "a desktop entry cannot hold");
  }
  return text;
}

// A missing setting and a blank one both give nullopt, so callers need one fallback for the two.
// Trimming serves only this test: a value such as " Foo " comes back with its spaces.
std::optional<std::string> checkedSetting(const launch::Bundle& bundle, const std::string& key) {
  std::optional<std::string> value = bundle.stringSetting(key);
  if (!value || base::trimmingWhitespaceAndNewlines(*value).empty()) return std::nullopt;
  return checkedText("The setting " + key, *value);
}

// For "/opt/Foo.app" this gives "Foo"; a folder named just ".app" gives an empty string, which
// callers have to handle.
std::string folderNameWithoutApp(const std::string& bundlePath) {
  std::string name = fs::path(bundlePath).filename().string();
  if (base::hasSuffix(name, ".app")) name.resize(name.size() - 4);
  return name;
}

std::string executableOf(const launch::Bundle& bundle) {
  std::string name = checkedSetting(bundle, "CFBundleExecutable")
                         .value_or(folderNameWithoutApp(bundle.bundlePath()));
  // The name must be a plain file name before it is joined to the path, or a setting with
  // separators could point outside Contents/MacOS.
  if (!base::isPlainFileName(name)) {
    refuse("The executable name '" + name + "' is not a file name in Contents/MacOS");
  }
  std::string path = bundle.bundlePath() + "/Contents/MacOS/" + name;
  std::error_code error;
  // With the error_code overload a missing file does not throw; it yields a status that is not a
  // regular file, and the test below refuses it.
  fs::file_status status = fs::status(path, error);
  constexpr fs::perms kAnyExecute =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  // One execute bit of the three is enough, whoever owns the file, so passing here does not prove
  // that the current user can run it.
  if (!fs::is_regular_file(status) || (status.permissions() & kAnyExecute) == fs::perms::none) {
    refuse(path + ": the bundle's executable is missing or cannot be run");
  }
  // The setting was checked already, but the folders leading to the bundle were not, and the whole
  // path goes into the entry.
  return checkedText("The executable's path", path);
}

// Only the name is checked; whether the icon file exists is left open.
std::optional<std::string> iconFileOf(const launch::Bundle& bundle) {
  std::optional<std::string> name = checkedSetting(bundle, "CFBundleIconFile");
  if (!name) return std::nullopt;
  if (!base::isPlainFileName(*name)) {
    refuse("The setting CFBundleIconFile ('" + *name +
           "') is not a file name in Contents/Resources");
  }
  // The setting may leave out the extension: "AppIcon" becomes "AppIcon.icns", while
  // "AppIcon.icns" stays as it is.
  if (fs::path(*name).extension().empty()) *name += ".icns";
  return bundle.bundlePath() + "/Contents/Resources/" + *name;
}

struct CategoryRow {
  std::string_view applicationCategory;  // after "public.app-category."
  // Copied into the Categories line as it stands, so each list must end with ";".
  std::string_view categories;
};

// Apple's application categories and the freedesktop main (and fitting additional) categories.
constexpr CategoryRow kCategories[] = {
    {"business", "Office;"},
    {"developer-tools", "Development;"},
    {"education", "Education;"},
    {"entertainment", "AudioVideo;"},
    {"finance", "Office;Finance;"},
    {"games", "Game;"},
    {"action-games", "Game;ActionGame;"},
    {"adventure-games", "Game;AdventureGame;"},
    {"arcade-games", "Game;ArcadeGame;"},
    {"board-games", "Game;BoardGame;"},
    {"card-games", "Game;CardGame;"},
    {"kids-games", "Game;KidsGame;"},
    {"puzzle-games", "Game;LogicGame;"},
    {"role-playing-games", "Game;RolePlaying;"},
    {"simulation-games", "Game;Simulation;"},
    {"sports-games", "Game;SportsGame;"},
    {"strategy-games", "Game;StrategyGame;"},
    {"graphics-design", "Graphics;"},
    {"medical", "Science;MedicalSoftware;"},
    {"music", "AudioVideo;Audio;Music;"},
    {"news", "Network;News;"},
    {"photography", "Graphics;Photography;"},
    {"productivity", "Office;"},
    {"reference", "Education;"},
    {"social-networking", "Network;Chat;"},
    {"utilities", "Utility;"},
    {"video", "AudioVideo;Video;"},
};

// The freedesktop main categories, with the Apple category that maps back to each, if any.
constexpr std::pair<std::string_view, std::string_view> kMainCategories[] = {
    {"AudioVideo", "entertainment"},
    {"Audio", "music"},
    {"Video", "video"},
    {"Development", "developer-tools"},
    {"Education", "education"},
    {"Game", "games"},
    {"Graphics", "graphics-design"},
    {"Network", ""},
    {"Office", "business"},
    {"Science", ""},
    {"Settings", ""},
    {"System", ""},
    {"Utility", "utilities"},
};

constexpr std::string_view kApplicationCategoryPrefix = "public.app-category.";

// One of these characters anywhere makes quoteExecArgument put the whole argument in double
// quotes.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

// Applies only the quoting of the Exec key; escapeValue must run on the result afterwards. For a$b
// c this gives "a\$b c" with its quotes, and escapeValue then doubles the backslash. Both layers
// are needed because a reader first undoes the value's escapes and then the quoting.
std::string quoteExecArgument(std::string_view argument) {
  bool quoted = argument.find_first_of(kReservedInExec) != std::string_view::npos;
  std::string out;
  if (quoted) out += '"';
  for (char c : argument) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    // A single "%" would start a field code, so it is doubled even when the argument needs no
    // quotes: 50% becomes 50%%.
    if (c == '%') out += '%';
  }
  if (quoted) out += '"';
  return out;
}

// Doubling the "%" in quoteExecArgument is not enough for the program itself, hence this separate
// test. It returns a failure instead of throwing.
base::Result<void> checkMenuProgram(std::string_view executable) {
  if (executable.find('%') == std::string_view::npos) return {};
  return invalid(
      std::string(executable) +
      ": a path holding \"%\" cannot be a menu entry's program (GLib refuses the entry); "
      "move or rename the bundle");
}

// Only backslashes need escaping here, since checkedText has already refused line breaks and other
// control characters in the settings.
std::string escapeValue(std::string_view value) {
  return base::replacingOccurrences(value, "\\", "\\\\");
}

// Accepts a main category or a full Apple category. "Game" becomes "public.app-category.games";
// "Network" has no single Apple counterpart in the table and is returned as it is, a form
// categoriesFor understands. Unknown names give nullopt.
std::optional<std::string> applicationCategoryFor(const std::string& name) {
  for (const auto& [main, apple] : kMainCategories) {
    if (main != name) continue;
    return apple.empty() ? name : std::string(kApplicationCategoryPrefix) + std::string(apple);
  }
  if (!base::hasPrefix(name, kApplicationCategoryPrefix)) return std::nullopt;
  std::string_view kind = std::string_view(name).substr(kApplicationCategoryPrefix.size());
  for (const CategoryRow& row : kCategories) {
    if (row.applicationCategory == kind) return name;
  }
  return std::nullopt;
}

// The result comes from the tables or from fixed text, never from the setting itself, so
// describeBundle can pass the setting in unchecked.
std::string categoriesFor(const std::optional<std::string>& applicationCategory) {
  constexpr std::string_view kPrefix = kApplicationCategoryPrefix;
  for (const auto& [main, apple] : kMainCategories) {
    // Only main categories without an Apple counterpart are expected under their own names;
    // applicationCategoryFor has translated the others.
    if (apple.empty() && applicationCategory == main) return std::string(main) + ";";
  }
  if (applicationCategory && base::hasPrefix(*applicationCategory, kPrefix)) {
    std::string_view kind = std::string_view(*applicationCategory).substr(kPrefix.size());
    for (const CategoryRow& row : kCategories) {
      if (row.applicationCategory == kind) return std::string(row.categories);
    }
    // A kind of game missing from the table still lands among the games:
    // "public.app-category.word-games" gives "Game;".
    if (base::hasSuffix(kind, "-games")) return "Game;";
  }
  return "Utility;";
}

// For example, "com.example.Main" becomes "com-example-Main".
std::string windowClassFor(std::string_view mainClass) {
  return base::replacingOccurrences(mainClass, ".", "-");
}

// The allowed set has no "/" and no space, and the two directory names are refused, so a name that
// passes stays within one folder.
bool isSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

namespace {

// The Info.plist is tested before any setting is read, so a missing or broken file is reported as
// such instead of silently leading to the folder name.
std::string nameOf(const launch::Bundle& bundle) {
  if (!platform::isReadableFile(bundle.infoPlistPath())) {
    refuse(bundle.infoPlistPath() + ": no Info.plist, so this is no application bundle");
  }
  if (bundle.infoDictionaryError()) refuse(*bundle.infoDictionaryError());
  std::optional<std::string> name = checkedSetting(bundle, "CFBundleName");
  if (!name) name = checkedSetting(bundle, "CFBundleDisplayName");
  if (!name) {
    name = checkedText("The bundle's folder name", folderNameWithoutApp(bundle.bundlePath()));
  }
  // Only the folder name can be empty at this point, because checkedSetting drops blank settings.
  if (name->empty()) refuse("The bundle has no name (CFBundleName)");
  return *name;
}

// Without an identifier the name has to serve as the id, under the stricter rule for file names: a
// bundle called "My App" then needs a CFBundleIdentifier.
std::string idOf(const launch::Bundle& bundle, const std::string& name) {
  std::optional<std::string> identifier = checkedSetting(bundle, "CFBundleIdentifier");
  std::string id = identifier.value_or(name);
  if (!isSafeFileName(id)) {
    refuse(std::string(identifier ? "The bundle identifier" : "The bundle name") + " '" + id +
           "' cannot name a desktop entry: only letters, digits, '.', '_' and '-' may, and "
           "neither '.' nor '..'");
  }
  return id;
}

}  // namespace

std::string desktopIdOf(const launch::Bundle& bundle) {
  return idOf(bundle, nameOf(bundle));
}

// The order matters: nameOf comes first because it verifies the Info.plist, and the id must be set
// before readDocumentTypes uses it.
DesktopEntry describeBundle(const launch::Bundle& bundle) {
  DesktopEntry entry;
  entry.name = nameOf(bundle);
  entry.id = idOf(bundle, entry.name);
  entry.comment = checkedSetting(bundle, "CFBundleGetInfoString");
  entry.executable = executableOf(bundle);
  entry.iconFile = iconFileOf(bundle);
  entry.categories = categoriesFor(bundle.stringSetting("LSApplicationCategoryType"));
  // An explicit window class wins; the main class is consulted only without one, and with neither
  // the entry gets no StartupWMClass line.
  entry.startupWmClass = checkedSetting(bundle, launch::keys::AppBundleWMClass);
  if (!entry.startupWmClass) {
    if (std::optional<std::string> mainClass = checkedSetting(bundle, "JVMMainClassName")) {
      // JavaFX names its windows after the Application subclass, dots and all; AWT after the
      // main class, with "-" for ".".
      std::optional<std::string> javafx =
          javafxWindowClass(*mainClass, bundleJars(bundle.bundlePath()));
      entry.startupWmClass = javafx ? *javafx : windowClassFor(*mainClass);
    }
  }
  entry.terminal = bundle.boolSetting(launch::keys::AppBundleTerminal);
  entry.documents = readDocumentTypes(bundle, entry.id);
  return entry;
}

// Launchers are opt-in: one without a true AppBundleMenuEntry is skipped, but one that asks for an
// entry and cannot have it throws, and no entries are returned.
std::vector<DesktopEntry> launcherEntries(const launch::Bundle& bundle, const DesktopEntry& main) {
  std::vector<DesktopEntry> entries;
  const formats::PropertyList* launchers = bundle.infoDictionary().find("AppBundleLaunchers");
  if (launchers == nullptr || launchers->kind != formats::PropertyList::Kind::Dictionary) {
    return entries;
  }
  for (const formats::PropertyList::Entry& launcher : launchers->dictionary) {
    const formats::PropertyList* wants = launcher.value.find("AppBundleMenuEntry");
    if (launcher.value.kind != formats::PropertyList::Kind::Dictionary || wants == nullptr ||
        !wants->boolValue()) {
      continue;
    }
    if (!isSafeFileName(launcher.key)) {
      refuse("The launcher name '" + launcher.key + "' cannot name a desktop entry");
    }
    // The launcher's settings go onto a copy, so they reach neither the caller's bundle nor the
    // next launcher.
    launch::Bundle own = bundle;
    own.applyLauncherSettings(launcher.key);
    DesktopEntry entry = describeBundle(own);
    // describeBundle filled these in from the bundle's settings, so they are replaced afterwards.
    // With a main id of "org.example.app", the launcher "Tool" gets "org.example.app.Tool".
    // Clearing the documents leaves the file types to the main entry.
    entry.id = main.id + "." + launcher.key;
    entry.name = launcher.key;
    entry.documents = DocumentTypes{};
    entries.push_back(std::move(entry));
  }
  return entries;
}

// An absent installedIconSizes writes no line, while an empty list writes the key with nothing
// after "="; recordedValues keeps the two apart when reading.
std::string formatDesktopEntry(const DesktopEntry& entry, bool hasIcon,
                               const std::optional<std::vector<std::string>>& installedIconSizes) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escapeValue(entry.name) + "\n";
  if (entry.comment) text += "Comment=" + escapeValue(*entry.comment) + "\n";
  text += "Exec=" + escapeValue(quoteExecArgument(entry.executable)) + " " +
          std::string(fieldCode(entry)) + "\n";
  // TryExec takes a plain path, so it gets the value's escaping but not the quoting of Exec.
  text += "TryExec=" + escapeValue(entry.executable) + "\n";
  // The icon is referred to by the entry's id, not by a path, so the installed icon files must
  // carry that name.
  if (hasIcon) text += "Icon=" + entry.id + "\n";
  text += entry.terminal ? "Terminal=true\n" : "Terminal=false\n";
  text += "Categories=" + entry.categories + "\n";
  if (entry.startupWmClass) text += "StartupWMClass=" + escapeValue(*entry.startupWmClass) + "\n";
  if (!entry.documents.mimeTypes.empty()) {
    text += "MimeType=";
    for (const std::string& type : entry.documents.mimeTypes) text += type + ";";
    text += "\n";
  }
  if (installedIconSizes) {
    text += std::string(kInstalledIconsKey) + "=";
    for (const std::string& size : *installedIconSizes) text += size + ";";
    text += "\n";
  }
  // Records are written without escaping, so their values must already be in the form the file
  // needs.
  for (const auto& [key, value] : entry.records) text += key + "=" + value + "\n";
  return text;
}

// "%U" lets the program receive URLs, needed once the bundle declares URL schemes; "%F" passes
// local files.
std::string_view fieldCode(const DesktopEntry& entry) {
  return entry.documents.urlSchemes.empty() ? "%F" : "%U";
}

// Uses the first line that starts with the key and "=". Without such a line the result is nullopt;
// a line with no values gives an empty list.
std::optional<std::vector<std::string>> recordedValues(std::string_view entryText,
                                                       std::string_view key) {
  std::string prefix = std::string(key) + "=";
  std::size_t start = 0;
  while (start < entryText.size()) {
    std::size_t end = entryText.find('\n', start);
    if (end == std::string_view::npos) end = entryText.size();
    std::string_view line = entryText.substr(start, end - start);
    start = end + 1;
    if (!base::hasPrefix(line, prefix)) continue;
    std::vector<std::string> values;
    std::string_view list = line.substr(prefix.size());
    while (!list.empty()) {
      std::size_t semicolon = list.find(';');
      // Empty items are dropped, so "48x48;;scalable;" gives two values; a last item without ";"
      // is kept, as substr then runs to the end.
      if (semicolon != 0) values.emplace_back(list.substr(0, semicolon));
      list = semicolon == std::string_view::npos ? std::string_view() : list.substr(semicolon + 1);
    }
    return values;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> installedIconSizes(std::string_view entryText) {
  std::optional<std::vector<std::string>> recorded = recordedValues(entryText, kInstalledIconsKey);
  if (!recorded) return std::nullopt;
  std::vector<std::string> sizes;
  for (const std::string& size : *recorded) {
    // The text may have been edited since it was written, so anything that is not a known form of
    // size is left out.
    if (size == "scalable" || isIconSizeName(size)) sizes.push_back(size);
  }
  return sizes;
}

// Accepts square sizes such as "48x48". "48x32" fails because its halves differ, "x" because there
// is no number, and "048x048" because of the leading zero, so each size has one spelling.
bool isIconSizeName(std::string_view size) {
  std::size_t x = size.find('x');
  if (x == std::string_view::npos || size.substr(0, x) != size.substr(x + 1)) return false;
  int pixels = 0;
  auto [end, error] = std::from_chars(size.data(), size.data() + x, pixels);
  // The number must fill the whole half before the "x"; one too large for an int is reported in
  // error and refused.
  return error == std::errc() && end == size.data() + x && pixels > 0 && size[0] != '0';
}

}  // namespace appbundle
