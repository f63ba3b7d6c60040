/*
 * Expands the LAUNCH_INFO_KEYS rows into one constant table and answers lookups from it, so a new
 * row needs no change here unless it brings a new kind.
 */
#include "launch/info_keys.h"

namespace launch {
namespace {

constexpr InfoKey kInfoKeys[] = {
#define LAUNCH_KEY_ROW(key, kind, use) {keys::key, KeyKind::kind, KeyUse::use},
    LAUNCH_INFO_KEYS(LAUNCH_KEY_ROW)
#undef LAUNCH_KEY_ROW
};

}  // namespace

std::span<const InfoKey> infoKeys() {
  return kInfoKeys;
}

// Compares exactly, case included, so "jvmdebug" does not find JVMDebug.
std::optional<InfoKey> findInfoKey(std::string_view name) {
  for (const InfoKey& key : kInfoKeys) {
    if (name == key.name) return key;
  }
  return std::nullopt;
}

std::string_view kindDescription(KeyKind kind) {
  switch (kind) {
    case KeyKind::String:
      return "string";
    case KeyKind::Boolean:
      return "boolean";
    case KeyKind::Presence:
      return "any";
    case KeyKind::StringArray:
      return "array of strings";
    case KeyKind::StringDictionary:
      return "dictionary of strings";
    case KeyKind::DictionaryArray:
      return "array of dictionaries";
    case KeyKind::DictionaryDictionary:
      return "dictionary of dictionaries";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace launch
