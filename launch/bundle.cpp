/*
 * Finds the application bundle of the running executable and answers questions about its
 * Info.plist settings, checked by kind. mainBundle works out the folder, then takes the settings a
 * first process handed over, or else goes through remembered, which tries the memo before atPath
 * reads and parses the file. The accessors search the resulting dictionary anew on each call, so
 * applyLauncherSettings must run before a setting is read if that executable's own values are to
 * count. settingProblem and the kind-checking accessors draw their rules from one table, shapeOf.
 */
#include "launch/bundle.h"

#include <algorithm>

#include "base/strings.h"
#include "formats/handoff_bytes.h"
#include "launch/file_memo.h"
#include "launch/info_keys.h"
#include "platform/file_system.h"
#include "platform/handoff_file.h"
#include "platform/log.h"
#include "platform/process.h"

namespace launch {

namespace {

using Kind = formats::PropertyList::Kind;

// How the launch reads a setting of each kind: the kind its value must have (else it is
// ignored), and the kind each of its entries must have (else the entry is skipped). Booleans and
// presence take any value.
struct Shape {
  Kind value;
  std::optional<Kind> entry;
  const char* whole;    // what the value is not, when ignored
  const char* part;     // what an entry is not, when skipped
  // A null pointer leaves out the words about skipping altogether; an empty text keeps them and
  // adds nothing.
  const char* skipped;  // how a skipped entry is told after that: " and is skipped (array)"...
};

// Gives no shape for the kinds that take any value, nor for a KeyKind without a case here.
// settingProblem then has nothing to report.
std::optional<Shape> shapeOf(KeyKind kind) {
  switch (kind) {
    case KeyKind::String:
      return Shape{Kind::String, std::nullopt, "a string", "", ""};
    case KeyKind::StringArray:
      return Shape{Kind::Array, Kind::String, "an array of strings", "a string", " (array)"};
    case KeyKind::StringDictionary:
      return Shape{Kind::Dictionary, Kind::String, "a dictionary of strings", "a string",
                   " (dictionary)"};
    case KeyKind::DictionaryArray:
      return Shape{Kind::Array, Kind::Dictionary, "an array of dictionaries", "a dictionary",
                   nullptr};
    case KeyKind::DictionaryDictionary:
      return Shape{Kind::Dictionary, Kind::Dictionary, "a dictionary of dictionaries",
                   "a dictionary", ""};
    case KeyKind::Boolean:
    case KeyKind::Presence:
      break;
  }
  return std::nullopt;
}

// kind must have a shape, as the optional is dereferenced unchecked; Boolean and Presence must not
// be passed here or to takesEntry.
bool takesValue(const formats::PropertyList& value, KeyKind kind) {
  return value.kind == shapeOf(kind)->value;
}

bool takesEntry(const formats::PropertyList& entry, KeyKind kind) {
  return entry.kind == shapeOf(kind)->entry;
}

}  // namespace

std::optional<std::string> settingProblem(const formats::PropertyList& value, KeyKind kind) {
  std::optional<Shape> shape = shapeOf(kind);
  if (!shape) return std::nullopt;
  if (value.kind != shape->value) return std::string("not ") + shape->whole + ": ignored";
  if (!shape->entry) return std::nullopt;
  std::size_t count = 0;
  // Both containers are counted without asking which one the value uses, and each comparison adds
  // 1 or 0. Two numbers in an array of strings give "2 entries are not a string and are skipped
  // (array)".
  for (const formats::PropertyList& entry : value.array) count += entry.kind != *shape->entry;
  for (const auto& [key, entry] : value.dictionary) count += entry.kind != *shape->entry;
  if (count == 0) return std::nullopt;
  std::string text =
      std::to_string(count) + (count == 1 ? " entry is" : " entries are") + " not " + shape->part;
  if (shape->skipped != nullptr) {
    text += std::string(count == 1 ? " and is skipped" : " and are skipped") + shape->skipped;
  }
  return text;
}

base::Result<std::string> launcherExecutablePath() {
  base::Result<std::string> path = platform::executablePath();
  if (!path) {
    return base::Failure{base::FailureKind::JavaLaunch,
                         "The launcher cannot find its application bundle: the path of its own "
                         "file cannot be read (/proc/self/exe: " +
                             path.failure().reason + ")."};
  }
  return path;
}

base::Result<std::string> Bundle::mainBundlePath() {
  base::Result<std::string> executable = launcherExecutablePath();
  if (!executable) return executable.failure();
  std::string folder = base::folderOf(*executable);
  constexpr std::string_view kMacOS = "/Contents/MacOS";
  // /opt/App/Contents/MacOS/run gives /opt/App, and /opt/tools/run gives /opt/tools. The size test
  // keeps a folder that is just /Contents/MacOS, since cutting it would leave an empty path.
  if (base::hasSuffix(folder, kMacOS) && folder.size() > kMacOS.size()) {
    folder.resize(folder.size() - kMacOS.size());
  }
  return folder;
}

base::Result<Bundle> Bundle::mainBundle() {
  base::Result<std::string> path = mainBundlePath();
  if (!path) return path.failure();
  std::string folder = std::move(*path);
  // A relaunched process takes the settings that the first process read and handed over.
  std::optional<std::string> bytes = platform::takeHandoffBytes();
  // Bytes that are missing, or that readHandoff turns down, lead on to remembered below.
  // readHandoff needs folder before it is moved into the bundle.
  if (std::optional<formats::Handoff> handed =
          bytes ? formats::readHandoff(*bytes, folder) : std::nullopt) {
    return withSettings(std::move(folder), std::move(handed->settings));
  }
  return remembered(std::move(folder));
}

Bundle Bundle::remembered(std::string path) {
  std::string file = path + "/Contents/Info.plist";
  // The status is taken before atPath reads the file, so the memo is given the file's state from
  // before the read.
  FileMemo memo("settings", file, platform::fileStatus(file));
  std::optional<formats::PropertyList> settings = memo.remembered();
  if (settings && settings->kind == formats::PropertyList::Kind::Dictionary) {
    return withSettings(std::move(path), std::move(*settings));
  }
  Bundle bundle = atPath(std::move(path));
  // A missing or unusable file is not remembered, so the next launch looks again and finds the
  // error anew. info_ is stored before applyLauncherSettings can change it, so the memo gets the
  // file's own values.
  if (!bundle.infoError_ && bundle.hasInfoFile_) memo.remember(bundle.info_);
  return bundle;
}

// Takes the settings as given, without a look at the disk: infoError_ stays absent and
// hasInfoFile_ false even when a file is there.
Bundle Bundle::withSettings(std::string path, formats::PropertyList info) {
  Bundle bundle;
  bundle.path_ = std::move(path);
  bundle.info_ = std::move(info);
  return bundle;
}

Bundle Bundle::atPath(std::string path) {
  Bundle bundle;
  bundle.path_ = std::move(path);
  // Set first, so the early returns and the failures below leave an empty dictionary, in which a
  // key reads as absent.
  bundle.info_.kind = formats::PropertyList::Kind::Dictionary;
  std::string file = bundle.infoPlistPath();
  if (!platform::itemExists(file)) return bundle;
  bundle.hasInfoFile_ = true;
  base::Result<std::string> bytes = platform::readFile(file);
  if (!bytes) {
    bundle.infoError_ = "Cannot read " + file + ": " + bytes.failure().reason;
    return bundle;
  }
  base::Result<formats::PropertyList> parsed = formats::parsePropertyList(*bytes);
  if (!parsed) {
    bundle.infoError_ = "Cannot parse " + file + ": " + parsed.failure().reason;
  } else if (parsed->kind != formats::PropertyList::Kind::Dictionary) {
    bundle.infoError_ = "Cannot use " + file + ": its top level is " +
                        formats::PropertyList::kindName(parsed->kind) + ", not a dictionary";
  } else {
    bundle.info_ = std::move(*parsed);
  }
  return bundle;
}

// The switch is tested before the key is entered, so a key met while reporting is off can still be
// reported later. An array with three wrong entries is logged once; reported_ is mutable because
// the const accessors end up here.
void Bundle::reportWrongKind(const std::string& key, const char* expected, bool entry) const {
  // Several steps read the same setting: it is named once.
  if (!reportsWrongKinds_ || !reported_.insert(key).second) return;
  if (entry) {
    platform::nsLog("Info.plist key %@ holds an entry that is not %@; the entry is skipped", key,
                    std::string(expected));
  } else {
    platform::nsLog("Info.plist key %@ is not %@; it is ignored", key, std::string(expected));
  }
}

// Replaces whole values at the top level: a dictionary among the executable's settings takes the
// place of the bundle's, and their entries are not merged.
void Bundle::applyLauncherSettings(const std::string& executableName) {
  const formats::PropertyList* launchers = info_.find(keys::AppBundleLaunchers);
  if (launchers == nullptr) return;
  if (!takesValue(*launchers, KeyKind::DictionaryDictionary)) {
    reportWrongKind(keys::AppBundleLaunchers, "a dictionary of dictionaries", false);
    return;
  }
  const formats::PropertyList* own = launchers->find(executableName);
  if (own == nullptr) return;
  if (!takesEntry(*own, KeyKind::DictionaryDictionary)) {
    reportWrongKind(keys::AppBundleLaunchers, "a dictionary", true);
    return;
  }
  // A copy: the entries replace those of the dictionary that holds them.
  std::vector<formats::PropertyList::Entry> settings = own->dictionary;
  for (formats::PropertyList::Entry& setting : settings) {
    // The table itself is left alone, so one nested in an executable's settings cannot replace it.
    if (setting.key == keys::AppBundleLaunchers) continue;
    auto same = [&](const formats::PropertyList::Entry& entry) { return entry.key == setting.key; };
    auto found = std::find_if(info_.dictionary.begin(), info_.dictionary.end(), same);
    if (found != info_.dictionary.end()) {
      found->value = std::move(setting.value);
    } else {
      // Growing the vector can move its entries and leave launchers and own dangling, so neither
      // is used once the copy is made.
      info_.dictionary.push_back(std::move(setting));
    }
  }
}

bool Bundle::boolSetting(const std::string& key) const {
  const formats::PropertyList* value = info_.find(key);
  return value != nullptr && value->boolValue();
}

std::optional<std::string> Bundle::stringSetting(const std::string& key) const {
  const formats::PropertyList* value = info_.find(key);
  if (value == nullptr) return std::nullopt;
  if (!takesValue(*value, KeyKind::String)) {
    reportWrongKind(key, "a string", false);
    return std::nullopt;
  }
  return value->string;
}

std::optional<std::vector<std::string>> Bundle::stringArraySetting(const std::string& key) const {
  const formats::PropertyList* value = info_.find(key);
  if (value == nullptr) return std::nullopt;
  if (!takesValue(*value, KeyKind::StringArray)) {
    reportWrongKind(key, "an array of strings", false);
    return std::nullopt;
  }
  // An array of "a", 5 and "b" gives "a" and "b", so positions can shift. An array without strings
  // gives an empty list, which differs from an absent setting.
  std::vector<std::string> strings;
  for (const formats::PropertyList& entry : value->array) {
    if (takesEntry(entry, KeyKind::StringArray)) {
      strings.push_back(entry.string);
    } else {
      reportWrongKind(key, "a string", true);
    }
  }
  return strings;
}

std::optional<std::vector<std::pair<std::string, std::string>>> Bundle::stringDictionarySetting(
    const std::string& key) const {
  const formats::PropertyList* value = info_.find(key);
  if (value == nullptr) return std::nullopt;
  if (!takesValue(*value, KeyKind::StringDictionary)) {
    reportWrongKind(key, "a dictionary of strings", false);
    return std::nullopt;
  }
  // A list of pairs keeps the dictionary's order and any repeated key.
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, entry] : value->dictionary) {
    if (takesEntry(entry, KeyKind::StringDictionary)) {
      entries.emplace_back(name, entry.string);
    } else {
      reportWrongKind(key, "a string", true);
    }
  }
  return entries;
}

}  // namespace launch
