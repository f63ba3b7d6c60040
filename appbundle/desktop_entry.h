#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbundle/document_types.h"
#include "base/result.h"
#include "launch/bundle.h"

/// The freedesktop Desktop Entry of a bundle: what it says, and how it is written. Every text from
/// the bundle is checked here; a text that would break the entry raises base::Exception with
/// a reason naming the setting.
namespace appbundle {

struct DesktopEntry {
  /// The file name without ".desktop", also the icon's name in the icon theme.
  std::string id;
  std::string name;
  std::optional<std::string> comment;
  /// The bundle's executable, absolute.
  std::string executable;
  /// The icon file in Contents/Resources, when the bundle names one.
  std::optional<std::string> iconFile;
  std::string categories;
  std::optional<std::string> startupWmClass;
  /// Terminal=true: a program of the terminal, which the menu starts in one.
  bool terminal = false;
  /// The documents and URLs it opens: MimeType=, and the field code %U (URLs) or %F (paths).
  DocumentTypes documents;
  /// What an install wrote besides the app icons, as further keys of the entry ("X-AppBundle-
  /// Installed-..."), so that an uninstall removes exactly that.
  std::vector<std::pair<std::string, std::string>> records;
};

/// Reads the entry from the bundle's settings. `bundlePath` is absolute.
DesktopEntry describeBundle(const launch::Bundle& bundle);

/// The entries of the bundle's other executables that ask for a menu entry of their own
/// (AppBundleMenuEntry in their AppBundleLaunchers dictionary), each read from the bundle's
/// settings with the executable's over them: id "<the bundle's id>.<executable>", the
/// executable's name as its name, no document types (those are the bundle's own entry's).
std::vector<DesktopEntry> launcherEntries(const launch::Bundle& bundle, const DesktopEntry& main);

/// The entry's text. `hasIcon` writes Icon= with the entry's id; `installedIconSizes`, for an
/// installed entry, is the record of the icons the install wrote ("48x48", ...), kept in the
/// entry so that an uninstall removes exactly those.
std::string formatDesktopEntry(
    const DesktopEntry& entry, bool hasIcon,
    const std::optional<std::vector<std::string>>& installedIconSizes = std::nullopt);

/// The entry's id alone (the bundle identifier, else its name), checked as a file name; for an
/// uninstall, which must work for a bundle that no longer has its executable or icon.
std::string desktopIdOf(const launch::Bundle& bundle);

/// The key under which an installed entry records its icons.
inline constexpr std::string_view kInstalledIconsKey = "X-AppBundle-Installed-Icons";

/// The keys of an installed entry's other records: the MIME package, the document icons
/// ("<N>x<N>/<icon name>", "scalable/<icon name>" for an SVG one) and the default applications
/// set in mimeapps.list.
inline constexpr std::string_view kInstalledPackageKey = "X-AppBundle-Installed-Mime-Package";
inline constexpr std::string_view kInstalledTypeIconsKey = "X-AppBundle-Installed-Type-Icons";
inline constexpr std::string_view kInstalledDefaultsKey = "X-AppBundle-Installed-Defaults";

/// The keys that tie an installed bundle's entry to those of its other executables: in the
/// bundle's, the executables whose entries ("<id>.<executable>") the install wrote; in each of
/// those, the bundle's id, so that no install or uninstall takes one for another's.
inline constexpr std::string_view kInstalledLaunchersKey = "X-AppBundle-Installed-Launchers";
inline constexpr std::string_view kLauncherOfKey = "X-AppBundle-Launcher-Of";

/// The ";"-separated values an installed entry recorded under `key`, or absent when the text
/// has no such line.
std::optional<std::vector<std::string>> recordedValues(std::string_view entryText,
                                                       std::string_view key);

/// The field code of the entry's Exec line: "%U" when the bundle opens URLs, else "%F".
std::string_view fieldCode(const DesktopEntry& entry);

/// The icon sizes an installed entry recorded, or absent when the text carries no record (an
/// entry this tool did not write). Sizes that are neither "<N>x<N>" nor "scalable" (an SVG
/// icon) are dropped.
std::optional<std::vector<std::string>> installedIconSizes(std::string_view entryText);

/// Whether the text is an icon theme's size folder name, "<N>x<N>".
bool isIconSizeName(std::string_view size);

/// One argument of an Exec line, quoted as the Desktop Entry rules ask: in double quotes when
/// it holds a reserved character, with `"`, `` ` ``, `$` and `\` escaped inside, and `%` as `%%`.
std::string quoteExecArgument(std::string_view argument);

/// Whether the program at this path can be a menu entry's; the failure says why not: the
/// Desktop Entry rules write '%' as "%%", but GLib looks for the program under its Exec text
/// before it undoes that, and so refuses the entry (desktop-file-validate accepts it). One rule
/// for the desktop verb's entries and the packages'.
base::Result<void> checkMenuProgram(std::string_view executable);

/// A string value as the Desktop Entry rules escape it (`\` as `\\`).
std::string escapeValue(std::string_view value);

/// Categories= for an LSApplicationCategoryType ("public.app-category.games"), "Utility;" where
/// it maps to no freedesktop category.
std::string categoriesFor(const std::optional<std::string>& applicationCategory);

/// The LSApplicationCategoryType for a category given by name: an Apple category name as it is,
/// a freedesktop main category as the Apple category that maps back to it ("Development" gives
/// "public.app-category.developer-tools"), or as it is where none does ("Science"). Absent for
/// any other text.
std::optional<std::string> applicationCategoryFor(const std::string& name);

/// The window class Java's X11 toolkit gives the windows of a main class ("com.example.Main"
/// gives "com-example-Main").
std::string windowClassFor(std::string_view mainClass);

/// Whether the text may be a desktop file name: only A-Za-z0-9._- and neither "." nor "..".
bool isSafeFileName(std::string_view name);

}  // namespace appbundle
