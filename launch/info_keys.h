#pragma once

#include <optional>
#include <span>
#include <string_view>

/// The Info.plist keys, each named once with the kind it is read as. A key is added with one row
/// of LAUNCH_INFO_KEYS: its constant, inspect's kind warning, the writer's name for it and the
/// documentation check (README's key table and the man page) all follow from that row.
namespace launch {

/// How a setting is read.
enum class KeyKind {
  String,
  Boolean,               // as `boolValue` reads it; absent is false
  Presence,              // only whether it is there counts, whatever its value
  StringArray,           // entries that are no strings are skipped
  StringDictionary,      // likewise
  DictionaryArray,       // an array of dictionaries, each read by the key's own rules
  DictionaryDictionary,  // a dictionary of dictionaries; entries that are none are skipped
};

/// Who reads the key: the launch itself, or only the system and the bundle's tools (keys that
/// `appbundle create` writes for them and the launch leaves alone).
enum class KeyUse { Launch, Bundle };

struct InfoKey {
  const char* name;
  KeyKind kind;
  KeyUse use;
};

// One row per key: its name, the kind it is read as, and who reads it.
#define LAUNCH_INFO_KEYS(KEY)                              \
  KEY(CFBundleName, String, Launch)                        \
  KEY(CFBundleIdentifier, String, Launch)                  \
  KEY(CFBundleDevelopmentRegion, String, Launch)           \
  KEY(JVMDebug, Boolean, Launch)                           \
  KEY(WorkingDirectory, String, Launch)                    \
  KEY(JVMRunPrivileged, Presence, Launch)                  \
  KEY(JVMRuntime, String, Launch)                          \
  KEY(JVMVersion, String, Launch)                          \
  KEY(JREPreferred, Boolean, Launch)                       \
  KEY(JDKPreferred, Boolean, Launch)                       \
  KEY(JREExact, Boolean, Launch)                           \
  KEY(JVMMainClassName, String, Launch)                    \
  KEY(JVMApplicationBundle, String, Launch)                \
  KEY(JVMClassPath, StringArray, Launch)                   \
  KEY(JVMModulePath, StringArray, Launch)                  \
  KEY(JVMMainModule, String, Launch)                       \
  KEY(JVMOptions, StringArray, Launch)                     \
  KEY(JVMDefaultOptions, StringDictionary, Launch)         \
  KEY(JVMArguments, StringArray, Launch)                   \
  KEY(JVMDefaultArguments, StringArray, Launch)            \
  KEY(IgnorePSN, Boolean, Launch)                          \
  KEY(JVMStartupCache, Boolean, Launch)                    \
  KEY(JVMNeedsDesktop, Boolean, Launch)                    \
  KEY(CFBundleDocumentTypes, DictionaryArray, Launch)      \
  KEY(LSMultipleInstancesProhibited, Boolean, Launch)      \
  KEY(JVMOpenHandler, String, Launch)                      \
  KEY(CFBundleExecutable, String, Bundle)                  \
  KEY(CFBundlePackageType, String, Bundle)                 \
  KEY(CFBundleInfoDictionaryVersion, String, Bundle)       \
  KEY(CFBundleShortVersionString, String, Bundle)          \
  KEY(CFBundleVersion, String, Bundle)                     \
  KEY(CFBundleIconFile, String, Bundle)                    \
  KEY(CFBundleGetInfoString, String, Bundle)               \
  KEY(NSHumanReadableCopyright, String, Bundle)            \
  KEY(AppBundleVendor, String, Bundle)                     \
  KEY(LSApplicationCategoryType, String, Bundle)           \
  KEY(UTExportedTypeDeclarations, DictionaryArray, Bundle) \
  KEY(UTImportedTypeDeclarations, DictionaryArray, Bundle) \
  KEY(CFBundleURLTypes, DictionaryArray, Bundle)           \
  KEY(AppBundleWMClass, String, Bundle)                    \
  KEY(AppBundleTerminal, Boolean, Bundle)                  \
  KEY(AppBundleLaunchers, DictionaryDictionary, Launch)    \
  KEY(AppBundleMenuEntry, Boolean, Bundle)                 \
  /* a new key: one row above this line */

/// The keys' names as constants: `keys::JVMMainClassName` is "JVMMainClassName".
namespace keys {
#define LAUNCH_KEY_NAME(key, kind, use) inline constexpr const char key[] = #key;
LAUNCH_INFO_KEYS(LAUNCH_KEY_NAME)
#undef LAUNCH_KEY_NAME
}  // namespace keys

/// Every key, in the table's order.
std::span<const InfoKey> infoKeys();

/// The key of that name; absent for a key the table lacks.
std::optional<InfoKey> findInfoKey(std::string_view name);

/// The kind as the README's key table names it: "string", "boolean", "any", "array of strings",
/// "dictionary of strings", "array of dictionaries".
std::string_view kindDescription(KeyKind kind);

}  // namespace launch
