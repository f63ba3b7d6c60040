#include "launch/jvm_options.h"

#include <unordered_map>

#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "platform/user_defaults.h"
#include "platform/user_folders.h"

namespace launch {

std::vector<std::pair<std::string, std::string>> userOptionOverrides(
    const std::optional<std::string>& identifier) {
  std::vector<std::pair<std::string, std::string>> overrides;
  // Without an identifier there is no key to keep the application's defaults under.
  if (!identifier || identifier->empty()) return overrides;
  std::string key = "/" + platform::replacingOccurrences(*identifier, ".", "/") + "/";
  // Only the node that is used is read: its siblings may be many.
  std::optional<platform::PropertyList> defaults =
      platform::userDefaultsChildEntries(key, "JVMOptions");
  if (!defaults) return overrides;
  const platform::PropertyList* options = defaults->find("JVMOptions/");
  if (options == nullptr || options->kind != platform::PropertyList::Kind::Dictionary) {
    return overrides;
  }
  for (const auto& [name, value] : options->dictionary) {
    if (value.kind == platform::PropertyList::Kind::String)
      overrides.emplace_back(name, value.string);
  }
  return overrides;
}

std::vector<std::string> effectiveDefaultOptions(
    const std::vector<std::pair<std::string, std::string>>& defaults,
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::pair<std::string, std::string>> effective = defaults;
  // Each key's first entry, found through an index: the overrides may be many.
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < effective.size(); ++i) index.emplace(effective[i].first, i);
  for (const auto& override : overrides) {
    auto [entry, added] = index.emplace(override.first, effective.size());
    if (added) {
      effective.push_back(override);
    } else {
      effective[entry->second].second = override.second;
    }
  }
  std::vector<std::string> values;
  for (auto& [key, value] : effective) values.push_back(std::move(value));
  return values;
}

JvmOptions gatherJvmOptions(const platform::Bundle& bundle,
                            const std::optional<std::string>& absoluteRuntimePath) {
  JvmOptions options;
  options.libraryPathOption = "-Djava.library.path=" + absoluteRuntimePath.value_or("(null)") +
                              ":" + bundle.bundlePath() + "/Contents/MacOS";
  options.jvmOptions = bundle.stringArraySetting("JVMOptions").value_or(std::vector<std::string>{});
  if (auto defaults = bundle.stringDictionarySetting("JVMDefaultOptions")) {
    options.defaultOptions =
        effectiveDefaultOptions(*defaults, userOptionOverrides(bundle.bundleIdentifier()));
  }
  options.jvmArguments =
      bundle.stringArraySetting("JVMArguments").value_or(std::vector<std::string>{});

  std::string library = platform::libraryFolder();
  options.libraryDirectoryProperty = "-DLibraryDirectory=" + library;
  platform::FileKind containers =
      platform::fileKind(platform::appendingPathComponent(library, "Containers"));
  options.sandboxProperty = std::string("-DSandboxEnabled=") +
                            (containers.exists && containers.isDirectory ? "true" : "false");
  options.documentsDirectoryProperty = "-DDocumentsDirectory=" + platform::documentsFolder();
  options.applicationSupportDirectoryProperty =
      "-DApplicationSupportDirectory=" + platform::applicationSupportFolder();
  options.cachesDirectoryProperty = "-DCachesDirectory=" + platform::cachesFolder();
  return options;
}

}  // namespace launch
