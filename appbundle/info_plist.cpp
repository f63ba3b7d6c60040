/*
 * Builds the property list that describes an application bundle, from the options given for it and
 * the facts gathered about it. Each entry of the kKeys table pairs a key with a function that
 * makes its value, and bundleInfo runs through the table once, in order. A function returns
 * nullopt to leave its key out, and the small builders at the top carry that convention: an absent
 * text, an empty list or an unset flag becomes a missing key, not an empty value.
 */
#include "appbundle/info_plist.h"

#include <functional>

#include "launch/info_keys.h"

namespace appbundle {
namespace {

using formats::PropertyList;
using Value = std::optional<PropertyList>;

// Leaves `kind` at PropertyList's default, where the other builders set it.
PropertyList string(const std::string& text) {
  PropertyList value;
  value.string = text;
  return value;
}

// Only an absent text drops the key; a text that is present but empty is still written.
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

// Keeps the order of the pairs and does not merge repeated keys.
Value stringDictionary(const std::vector<std::pair<std::string, std::string>>& entries) {
  if (entries.empty()) return std::nullopt;
  PropertyList value;
  value.kind = PropertyList::Kind::Dictionary;
  for (const auto& [key, entry] : entries) value.dictionary.push_back({key, string(entry)});
  return value;
}

// Writes false as well as true, for keys where false must be stated; trueWhen is for those where a
// missing key is enough.
PropertyList boolean(bool set) {
  PropertyList value;
  value.kind = PropertyList::Kind::Boolean;
  value.boolean = set;
  return value;
}

Value trueWhen(bool set) {
  if (!set) return std::nullopt;
  return boolean(true);
}

// Leaves out the entries without a value, but always returns a dictionary, if need be an empty
// one. Callers therefore dereference the result unchecked. The list is taken by value so that its
// entries can be moved out.
Value dictionaryOf(std::vector<std::pair<std::string, Value>> entries) {
  PropertyList value;
  value.kind = PropertyList::Kind::Dictionary;
  for (auto& [key, entry] : entries) {
    if (entry) value.dictionary.push_back({key, std::move(*entry)});
  }
  return value;
}

Value arrayOf(std::vector<PropertyList> entries) {
  if (entries.empty()) return std::nullopt;
  PropertyList value;
  value.kind = PropertyList::Kind::Array;
  value.array = std::move(entries);
  return value;
}

// Each association's own type, named after the bundle and its first extension.
std::string typeIdentifier(const CreateOptions& options, const FileAssociation& association) {
  // Needs at least one extension. Without an identifier, the name "Notes" and the extensions
  // "note", "txt" give "Notes.note". Two associations that share a first extension would share the
  // type, too.
  return options.identifier.value_or(options.name) + "." + association.extensions.front();
}

// One dictionary for each association, tied to its declaration in exportedTypes by the identifier:
// both must get it from typeIdentifier, or the document type would refer to a type that is not
// declared.
Value documentTypes(const CreateOptions& options, const BundleFacts& facts) {
  std::vector<PropertyList> types;
  for (const FileAssociation& association : facts.fileAssociations) {
    // A name is always written, with the first extension standing in for a missing description.
    // The MIME type is wrapped in an array here, while exportedTypes writes it as a single string.
    types.push_back(*dictionaryOf({
        {"CFBundleTypeName",
         string(association.description.value_or(association.extensions.front()))},
        {"CFBundleTypeRole", string("Editor")},
        {"LSItemContentTypes", stringArray({typeIdentifier(options, association)})},
        {"CFBundleTypeExtensions", stringArray(association.extensions)},
        {"CFBundleTypeMIMETypes",
         association.mimeType ? stringArray({*association.mimeType}) : std::nullopt},
        {"CFBundleTypeIconFile", optionalString(association.icon)},
    }));
  }
  return arrayOf(std::move(types));
}

Value exportedTypes(const CreateOptions& options, const BundleFacts& facts) {
  std::vector<PropertyList> types;
  for (const FileAssociation& association : facts.fileAssociations) {
    // Unlike the document type's name, a missing description is simply left out here. The tag
    // dictionary always appears, if only with the extensions.
    types.push_back(*dictionaryOf({
        {"UTTypeIdentifier", string(typeIdentifier(options, association))},
        {"UTTypeDescription", optionalString(association.description)},
        {"UTTypeIconFile", optionalString(association.icon)},
        {"UTTypeTagSpecification",
         dictionaryOf({{"public.filename-extension", stringArray(association.extensions)},
                       {"public.mime-type", optionalString(association.mimeType)}})},
    }));
  }
  return arrayOf(std::move(types));
}

Value urlTypes(const CreateOptions& options) {
  // Tested here because the dictionary below always has its name and so is never dropped: without
  // this line, a bundle with no schemes would get an entry with a name alone.
  if (options.urlSchemes.empty()) return std::nullopt;
  // All schemes share one entry, named after the identifier or, without one, the bundle's name.
  return arrayOf(
      {*dictionaryOf({{"CFBundleURLName", string(options.identifier.value_or(options.name))},
                      {"CFBundleURLSchemes", stringArray(options.urlSchemes)}})});
}

// One row of the table. The value function gets both sources, though most rows use one;
// documentTypes and exportedTypes have this signature and stand in the table directly, while
// urlTypes needs a lambda to drop the facts.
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
    {launch::keys::CFBundleGetInfoString, [](O o, F) { return optionalString(o.description); }},
    {launch::keys::NSHumanReadableCopyright, [](O o, F) { return optionalString(o.copyright); }},
    {launch::keys::AppBundleVendor, [](O o, F) { return optionalString(o.vendor); }},
    {launch::keys::LSApplicationCategoryType, [](O, F f) { return optionalString(f.category); }},
    {launch::keys::JVMRuntime, [](O, F f) { return optionalString(f.runtimeName); }},
    {launch::keys::JVMVersion, [](O, F f) { return optionalString(f.javaVersion); }},
    {launch::keys::JVMMainClassName,
     [](O, F f) { return f.mainClass.empty() ? std::nullopt : Value(string(f.mainClass)); }},
    {launch::keys::JVMMainModule, [](O, F f) { return optionalString(f.mainModule); }},
    {launch::keys::JVMApplicationBundle, [](O o, F) { return optionalString(o.applicationJar); }},
    {launch::keys::JVMClassPath, [](O, F f) { return stringArray(f.classPath); }},
    {launch::keys::JVMModulePath, [](O, F f) { return stringArray(f.modulePath); }},
    {launch::keys::JVMOptions,
     [](O o, F f) {
       // A copy, as the facts are const. The order matters: manifest options, then module options,
       // then those given for the bundle. Where the JVM lets the last of a repeated option win, as
       // with -Xmx256m followed by -Xmx1g, the bundle's own comes out on top if the order is kept
       // up to the launch.
       std::vector<std::string> entries = f.manifestOptions;
       entries.insert(entries.end(), f.moduleOptions.begin(), f.moduleOptions.end());
       entries.insert(entries.end(), o.javaOptions.begin(), o.javaOptions.end());
       // The key is left out only when all three lists are empty.
       return stringArray(entries);
     }},
    {launch::keys::JVMDefaultOptions, [](O o, F) { return stringDictionary(o.defaultOptions); }},
    {launch::keys::JVMArguments, [](O o, F) { return stringArray(o.fixedArguments); }},
    {launch::keys::JVMDefaultArguments, [](O o, F) { return stringArray(o.arguments); }},
    {launch::keys::WorkingDirectory, [](O o, F) { return optionalString(o.workingDirectory); }},
    {launch::keys::JVMRunPrivileged, [](O o, F) { return trueWhen(o.privileged); }},
    {launch::keys::JVMStartupCache, [](O o, F) { return trueWhen(o.startupCache); }},
    {launch::keys::JVMNeedsDesktop, [](O, F f) { return Value(boolean(f.needsDesktop)); }},
    {launch::keys::CFBundleDocumentTypes, documentTypes},
    {launch::keys::UTExportedTypeDeclarations, exportedTypes},
    {launch::keys::CFBundleURLTypes, [](O o, F) { return urlTypes(o); }},
    {launch::keys::LSMultipleInstancesProhibited,
     [](O o, F) { return trueWhen(o.singleInstance); }},
    {launch::keys::JVMOpenHandler, [](O o, F) { return optionalString(o.openHandler); }},
    {launch::keys::AppBundleWMClass, [](O o, F) { return optionalString(o.wmClass); }},
    {launch::keys::AppBundleTerminal, [](O o, F) { return trueWhen(o.terminal); }},
};

}  // namespace

// Depends on its arguments alone and reports no missing input: without an identifier or a version,
// for instance, the list just lacks those keys.
PropertyList bundleInfo(const CreateOptions& options, const BundleFacts& facts) {
  PropertyList info;
  info.kind = PropertyList::Kind::Dictionary;
  for (const Key& key : kKeys) {
    // The condition asks whether there is a value, not what it is. With needsDesktop false,
    // JVMNeedsDesktop is still written, as false, while an unset singleInstance leaves no key
    // behind.
    if (Value value = key.value(options, facts)) info.dictionary.push_back({key.name, *value});
  }
  return info;
}

}  // namespace appbundle
