#include "appbundle/info_plist.h"

#include <functional>

namespace appbundle {
namespace {

using platform::PropertyList;
using Value = std::optional<PropertyList>;

PropertyList string(const std::string& text) {
  PropertyList value;
  value.string = text;
  return value;
}

Value optionalString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return string(*text);
}

Value stringArray(const std::vector<std::string>& entries) {
  if (entries.empty()) return std::nullopt;
  PropertyList value;
  value.kind = PropertyList::Kind::Array;
  for (const std::string& entry : entries) value.array.push_back(string(entry));
  return value;
}

Value stringDictionary(const std::vector<std::pair<std::string, std::string>>& entries) {
  if (entries.empty()) return std::nullopt;
  PropertyList value;
  value.kind = PropertyList::Kind::Dictionary;
  for (const auto& [key, entry] : entries) value.dictionary.push_back({key, string(entry)});
  return value;
}

Value trueWhen(bool set) {
  if (!set) return std::nullopt;
  PropertyList value;
  value.kind = PropertyList::Kind::Boolean;
  value.boolean = true;
  return value;
}

struct Key {
  const char* name;
  std::function<Value(const CreateOptions&, const BundleFacts&)> value;
};

using O = const CreateOptions&;
using F = const BundleFacts&;

// The order in which the keys are written.
const Key kKeys[] = {
    {"CFBundleName", [](O o, F) { return Value(string(o.name)); }},
    {"CFBundleIdentifier", [](O o, F) { return optionalString(o.identifier); }},
    {"CFBundleExecutable", [](O o, F) { return Value(string(o.name)); }},
    {"CFBundlePackageType", [](O, F) { return Value(string("APPL")); }},
    {"CFBundleInfoDictionaryVersion", [](O, F) { return Value(string("6.0")); }},
    {"CFBundleShortVersionString", [](O o, F) { return optionalString(o.appVersion); }},
    {"CFBundleVersion", [](O o, F) { return optionalString(o.appVersion); }},
    {"CFBundleIconFile", [](O, F f) { return optionalString(f.iconFile); }},
    {"CFBundleGetInfoString", [](O o, F) { return optionalString(o.description); }},
    {"NSHumanReadableCopyright", [](O o, F) { return optionalString(o.copyright); }},
    {"AppBundleVendor", [](O o, F) { return optionalString(o.vendor); }},
    {"LSApplicationCategoryType", [](O, F f) { return optionalString(f.category); }},
    {"JVMRuntime", [](O, F f) { return optionalString(f.runtimeName); }},
    {"JVMVersion", [](O, F f) { return optionalString(f.javaVersion); }},
    {"JVMMainClassName", [](O, F f) { return Value(string(f.mainClass)); }},
    {"JVMApplicationBundle", [](O o, F) { return optionalString(o.applicationJar); }},
    {"JVMClassPath", [](O, F f) { return stringArray(f.classPath); }},
    {"JVMOptions",
     [](O o, F f) {
       std::vector<std::string> entries = f.manifestOptions;
       entries.insert(entries.end(), o.javaOptions.begin(), o.javaOptions.end());
       return stringArray(entries);
     }},
    {"JVMDefaultOptions", [](O o, F) { return stringDictionary(o.defaultOptions); }},
    {"JVMArguments", [](O o, F) { return stringArray(o.arguments); }},
    {"WorkingDirectory", [](O o, F) { return optionalString(o.workingDirectory); }},
    {"JVMRunPrivileged", [](O o, F) { return trueWhen(o.privileged); }},
    {"JVMStartupCache", [](O o, F) { return trueWhen(o.startupCache); }},
};

}  // namespace

PropertyList bundleInfo(const CreateOptions& options, const BundleFacts& facts) {
  PropertyList info;
  info.kind = PropertyList::Kind::Dictionary;
  for (const Key& key : kKeys) {
    if (Value value = key.value(options, facts)) info.dictionary.push_back({key.name, *value});
  }
  return info;
}

}  // namespace appbundle
