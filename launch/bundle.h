#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "formats/property_list.h"
#include "launch/info_keys.h"

namespace launch {

/// The running executable's own file; the launch failure when the system cannot tell it (a path
/// longer than the system allows), so that no relative folder ever stands in for the bundle.
base::Result<std::string> launcherExecutablePath();

/// What the launch makes of `value` as a setting of `kind`, in words: "not a string: ignored",
/// "1 entry is not a string and is skipped (array)"...; absent when it takes the value whole.
/// The setting accessors below read by the same rules.
std::optional<std::string> settingProblem(const formats::PropertyList& value, KeyKind kind);

/// The application bundle: where the executable lies, and its information dictionary.
class Bundle {
 public:
  /// The bundle of the running executable: `<B>` when the executable lies in
  /// `<B>/Contents/MacOS/`, otherwise the executable's own folder; its settings are those a
  /// first process handed over, else `remembered`'s. The launch failure when the system cannot
  /// tell the executable's path.
  static base::Result<Bundle> mainBundle();

  /// The bundle at `path` as `atPath` reads it, its settings taken from the memo of an earlier
  /// launch (launch/file_memo.h) while its Info.plist is the very file that launch read, so that
  /// such a launch neither loads libplist nor parses.
  static Bundle remembered(std::string path);

  /// The running executable's bundle folder, as `mainBundle` finds it.
  static base::Result<std::string> mainBundlePath();

  /// The bundle at `path` with settings already read (those a first process handed over).
  static Bundle withSettings(std::string path, formats::PropertyList info);

  /// The bundle at `path` (absolute, no trailing separator).
  static Bundle atPath(std::string path);

  const std::string& bundlePath() const { return path_; }
  std::string builtInPlugInsPath() const { return path_ + "/Contents/PlugIns"; }
  std::string infoPlistPath() const { return path_ + "/Contents/Info.plist"; }

  /// Why the Info.plist that is there could not be read or parsed; absent when it was read,
  /// or when there is none (an empty dictionary, as on macOS).
  const std::optional<std::string>& infoDictionaryError() const { return infoError_; }
  const formats::PropertyList& infoDictionary() const { return info_; }

  /// Whether the key is present, whatever its value.
  bool hasSetting(const std::string& key) const { return info_.find(key) != nullptr; }

  /// A boolean setting as `boolValue` reads it; absent reads as false.
  bool boolSetting(const std::string& key) const;

  /// The settings of the other kinds. A value of another kind counts as absent and is logged
  /// once per bundle, naming the key and the kind expected; so is an entry of the wrong kind,
  /// which is skipped.
  std::optional<std::string> stringSetting(const std::string& key) const;
  std::optional<std::vector<std::string>> stringArraySetting(const std::string& key) const;
  std::optional<std::vector<std::pair<std::string, std::string>>> stringDictionarySetting(
      const std::string& key) const;

  /// The settings of one of the bundle's executables: each key of `executableName`'s dictionary
  /// in AppBundleLaunchers replaces the bundle's own (or is added). Without such a dictionary the
  /// settings stay as they are; an entry that is no dictionary is reported and skipped.
  void applyLauncherSettings(const std::string& executableName);

  /// Leaves settings of the wrong kind unreported, for a process that hands the launch on to
  /// another that reports them.
  void setReportsWrongKinds(bool reports) { reportsWrongKinds_ = reports; }

  /// The `CFBundleIdentifier` setting, for the platform's own use (the launch reads it by the
  /// key table's constant).
  std::optional<std::string> bundleIdentifier() const {
    return stringSetting("CFBundleIdentifier");
  }

 private:
  void reportWrongKind(const std::string& key, const char* expected, bool entry) const;

  std::string path_;
  formats::PropertyList info_;
  std::optional<std::string> infoError_;
  bool hasInfoFile_ = false;  // an Info.plist was there to read
  bool reportsWrongKinds_ = true;
  mutable std::set<std::string> reported_;
};

}  // namespace launch
