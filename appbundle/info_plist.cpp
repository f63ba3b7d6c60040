#include "appbundle/info_plist.h"

#include <functional>

#include "launch/info_keys.h"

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
    {launch::keys::CFBundleName, [](O o, F) { return Value(string(o.name)); }},
    {launch::keys::CFBundleIdentifier, [](O o, F) { return optionalString(o.identifier); }},
    {launch::keys::CFBundleExecutable, [](O o, F) { return Value(string(o.name)); }},
    {launch::keys::CFBundlePackageType, [](O, F) { return Value(string("APPL")); }},
    {launch::keys::CFBundleInfoDictionaryVersion, [](O, F) { return Value(string("6.0")); }},
    {launch::keys::CFBundleShortVersionString, [](O o, F) { return optionalString(o.appVersion); }},
    {launch::keys::CFBundleVersion, [](O o, F) { return optionalString(o.appVersion); }},
    {launch::keys::CFBundleIconFile, [](O, F f) { return optionalString(f.iconFile); }},
    {launch::keys::JVMRuntime, [](O, F f) { return optionalString(f.runtimeName); }},
    {launch::keys::JVMVersion, [](O o, F) { return optionalString(o.javaVersion); }},
    {launch::keys::JVMMainClassName, [](O, F f) { return Value(string(f.mainClass)); }},
    {launch::keys::JVMApplicationBundle, [](O o, F) { return optionalString(o.applicationJar); }},
    {launch::keys::JVMOptions, [](O o, F) { return stringArray(o.javaOptions); }},
    {launch::keys::JVMDefaultOptions, [](O o, F) { return stringDictionary(o.defaultOptions); }},
    {launch::keys::JVMArguments, [](O o, F) { return stringArray(o.arguments); }},
    {launch::keys::WorkingDirectory, [](O o, F) { return optionalString(o.workingDirectory); }},
    {launch::keys::JVMRunPrivileged, [](O o, F) { return trueWhen(o.privileged); }},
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
