#include "launch/jvm_options.h"

#include <string_view>
#include <unordered_map>

#include "base/strings.h"
#include "discovery/runtime_layout.h"
#include "formats/user_defaults.h"
#include "launch/info_keys.h"
#include "platform/file_system.h"
#include "platform/jvm_library_defaults.h"
#include "platform/log.h"
#include "platform/user_folders.h"

namespace launch {

std::vector<std::pair<std::string, std::string>> userOptionOverrides(
    const std::optional<std::string>& identifier) {
  std::vector<std::pair<std::string, std::string>> overrides;
  // Without an identifier there is no key to keep the application's defaults under.
  if (!identifier || identifier->empty()) return overrides;
  std::string key;
  key.reserve(identifier->size() + 2);
  key += '/';
  base::appendReplacingOccurrences(key, *identifier, ".", "/");
  key += '/';
  // Only the node that is used is read: its siblings may be many.
  std::optional<formats::PropertyList> defaults =
      formats::userDefaultsChildEntries(key, "JVMOptions");
  if (!defaults) return overrides;
  const formats::PropertyList* options = defaults->find("JVMOptions/");
  if (options == nullptr || options->kind != formats::PropertyList::Kind::Dictionary) {
    return overrides;
  }
  for (const auto& [name, value] : options->dictionary) {
    if (value.kind == formats::PropertyList::Kind::String)
      overrides.emplace_back(name, value.string);
  }
  return overrides;
}

std::vector<std::string> effectiveDefaultOptions(
    const std::vector<std::pair<std::string, std::string>>& defaults,
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> values;
  values.reserve(defaults.size() + overrides.size());
  for (const auto& entry : defaults) values.push_back(entry.second);
  if (overrides.empty()) return values;
  // Each key's first entry, found through an index: the overrides may be many. The keys are
  // those of the two lists, which outlive the index.
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < defaults.size(); ++i) index.emplace(defaults[i].first, i);
  for (const auto& [key, value] : overrides) {
    auto [entry, added] = index.emplace(key, values.size());
    if (added) {
      values.push_back(value);
    } else {
      values[entry->second] = value;
    }
  }
  return values;
}

std::optional<std::string> runtimeLibraryFolders(const std::optional<std::string>& runtimeHome) {
  if (!runtimeHome) return std::nullopt;
  for (const std::string& library : discovery::jvmLibraryPaths(*runtimeHome)) {
    if (std::optional<std::string> folders = platform::compiledLibraryFolders(library)) {
      return folders;
    }
  }
  return std::nullopt;
}

JvmOptions gatherJvmOptions(const Bundle& bundle,
                            const std::optional<std::string>& absoluteRuntimePath,
                            const std::optional<std::string>& runtimeHome) {
  JvmOptions options;
  options.libraryPathOption =
      base::concatenated({"-Djava.library.path=",
                          absoluteRuntimePath ? std::string_view(*absoluteRuntimePath) : "(null)",
                          ":", bundle.bundlePath(), "/Contents/MacOS"});
  // The option replaces the runtime's own default, which system JNI libraries rely on.
  if (std::optional<std::string> folders = runtimeLibraryFolders(runtimeHome)) {
    options.libraryPathOption.append(":").append(*folders);
  }
  options.jvmOptions =
      bundle.stringArraySetting(keys::JVMOptions).value_or(std::vector<std::string>{});
  if (auto defaults = bundle.stringDictionarySetting(keys::JVMDefaultOptions)) {
    options.userOverrides = userOptionOverrides(bundle.stringSetting(keys::CFBundleIdentifier));
    options.defaultOptions = effectiveDefaultOptions(*defaults, options.userOverrides);
  }
  options.jvmArguments =
      bundle.stringArraySetting(keys::JVMArguments).value_or(std::vector<std::string>{});

  std::string library = platform::libraryFolder();
  options.libraryDirectoryProperty = base::concatenated({"-DLibraryDirectory=", library});
  platform::FileKind containers =
      platform::fileKind(base::appendingPathComponent(library, "Containers"));
  options.sandboxProperty = base::concatenated(
      {"-DSandboxEnabled=", containers.exists && containers.isDirectory ? "true" : "false"});
  options.documentsDirectoryProperty =
      base::concatenated({"-DDocumentsDirectory=", platform::documentsFolder()});
  options.applicationSupportDirectoryProperty =
      base::concatenated({"-DApplicationSupportDirectory=", platform::applicationSupportFolder()});
  options.cachesDirectoryProperty =
      base::concatenated({"-DCachesDirectory=", platform::cachesFolder()});
  return options;
}

}  // namespace launch
