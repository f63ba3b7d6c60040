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

std::string Bundle::mainBundlePath() {
  std::string folder = base::folderOf(platform::requireExecutablePath());
  constexpr std::string_view kMacOS = "/Contents/MacOS";
  if (base::hasSuffix(folder, kMacOS) && folder.size() > kMacOS.size()) {
    folder.resize(folder.size() - kMacOS.size());
  }
  return folder;
}

Bundle Bundle::mainBundle() {
  std::string folder = mainBundlePath();
  // A relaunched process takes the settings that the first process read and handed over.
  std::optional<std::string> bytes = platform::takeHandoffBytes();
  if (std::optional<formats::Handoff> handed =
          bytes ? formats::readHandoff(*bytes, folder) : std::nullopt) {
    return withSettings(std::move(folder), std::move(handed->settings));
  }
  return remembered(std::move(folder));
}

Bundle Bundle::remembered(std::string path) {
  std::string file = path + "/Contents/Info.plist";
  FileMemo memo("settings", file, platform::fileStatus(file));
  std::optional<formats::PropertyList> settings = memo.remembered();
  if (settings && settings->kind == formats::PropertyList::Kind::Dictionary) {
    return withSettings(std::move(path), std::move(*settings));
  }
  Bundle bundle = atPath(std::move(path));
  if (!bundle.infoError_ && bundle.hasInfoFile_) memo.remember(bundle.info_);
  return bundle;
}

Bundle Bundle::withSettings(std::string path, formats::PropertyList info) {
  Bundle bundle;
  bundle.path_ = std::move(path);
  bundle.info_ = std::move(info);
  return bundle;
}

Bundle Bundle::atPath(std::string path) {
  Bundle bundle;
  bundle.path_ = std::move(path);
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

void Bundle::applyLauncherSettings(const std::string& executableName) {
  const formats::PropertyList* launchers = info_.find(keys::AppBundleLaunchers);
  if (launchers == nullptr) return;
  if (launchers->kind != formats::PropertyList::Kind::Dictionary) {
    reportWrongKind(keys::AppBundleLaunchers, "a dictionary of dictionaries", false);
    return;
  }
  const formats::PropertyList* own = launchers->find(executableName);
  if (own == nullptr) return;
  if (own->kind != formats::PropertyList::Kind::Dictionary) {
    reportWrongKind(keys::AppBundleLaunchers, "a dictionary", true);
    return;
  }
  // A copy: the entries replace those of the dictionary that holds them.
  std::vector<formats::PropertyList::Entry> settings = own->dictionary;
  for (formats::PropertyList::Entry& setting : settings) {
    if (setting.key == keys::AppBundleLaunchers) continue;
    auto same = [&](const formats::PropertyList::Entry& entry) { return entry.key == setting.key; };
    auto found = std::find_if(info_.dictionary.begin(), info_.dictionary.end(), same);
    if (found != info_.dictionary.end()) {
      found->value = std::move(setting.value);
    } else {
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
  if (value->kind != formats::PropertyList::Kind::String) {
    reportWrongKind(key, "a string", false);
    return std::nullopt;
  }
  return value->string;
}

std::optional<std::vector<std::string>> Bundle::stringArraySetting(const std::string& key) const {
  const formats::PropertyList* value = info_.find(key);
  if (value == nullptr) return std::nullopt;
  if (value->kind != formats::PropertyList::Kind::Array) {
    reportWrongKind(key, "an array of strings", false);
    return std::nullopt;
  }
  std::vector<std::string> strings;
  for (const formats::PropertyList& entry : value->array) {
    if (entry.kind == formats::PropertyList::Kind::String) {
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
  if (value->kind != formats::PropertyList::Kind::Dictionary) {
    reportWrongKind(key, "a dictionary of strings", false);
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, entry] : value->dictionary) {
    if (entry.kind == formats::PropertyList::Kind::String) {
      entries.emplace_back(name, entry.string);
    } else {
      reportWrongKind(key, "a string", true);
    }
  }
  return entries;
}

}  // namespace launch
