/*
 * Works out the program arguments and environment values that a launch passes on. Arguments that
 * were given are filtered and converted as the bundle's settings ask, while the defaults come from
 * the bundle alone. Changes to the environment are first collected as a list and then applied, so
 * the list can also be had without changing anything.
 */
#include "launch/program_arguments.h"

#include "base/strings.h"
#include "launch/document_arguments.h"
#include "launch/info_keys.h"
#include "launch/placeholders.h"
#include "platform/process.h"

namespace launch {
namespace {

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool isProcessSerialNumber(std::string_view argument) {
  constexpr std::string_view prefix = "-psn_";
  if (!argument.starts_with(prefix)) return false;
  argument.remove_prefix(prefix.size());
  // The shortest match left is one digit, "_" and one digit, and testing the size first keeps both
  // index reads in range. "-psn_12_5" leaves "12_5", which fails because its second character is
  // no "_".
  if (argument.size() < 3 || !isAsciiDigit(argument[0]) || argument[1] != '_') return false;
  argument.remove_prefix(2);
  for (char c : argument) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

bool declaresDocumentTypes(const Bundle& bundle) {
  const formats::PropertyList* types = bundle.infoDictionary().find(keys::CFBundleDocumentTypes);
  return types != nullptr && types->kind == formats::PropertyList::Kind::Array &&
         !types->array.empty();
}

std::vector<std::string> keptProgramArguments(const Bundle& bundle,
                                              const std::vector<std::string>& arguments) {
  std::vector<std::string> kept = arguments;
  if (bundle.boolSetting(keys::IgnorePSN)) std::erase_if(kept, isProcessSerialNumber);
  if (declaresDocumentTypes(bundle)) {
    for (std::string& argument : kept) {
      // An argument for which no local path comes back stays as it was given.
      if (std::optional<std::string> path = localFilePath(argument)) argument = std::move(*path);
    }
  }
  return kept;
}

std::vector<std::string> defaultProgramArguments(const Bundle& bundle) {
  std::vector<std::string> defaults =
      bundle.stringArraySetting(keys::JVMDefaultArguments).value_or(std::vector<std::string>{});
  // With no runtime and no environment lookup, "$JVM_RUNTIME", "$NAME" and "$$" stay as written.
  for (std::string& argument : defaults) argument = expanded(argument, {bundle.bundlePath(), {}});
  return defaults;
}

std::vector<std::pair<std::string, std::string>> appRootExpansions(const std::string& bundlePath) {
  std::vector<std::pair<std::string, std::string>> expansions;
  for (const auto& [name, value] : platform::environmentHolding("$APP_ROOT")) {
    std::string changed = expanded(value, {bundlePath, std::nullopt});
    // Values that expansion leaves as they were are not listed, so they are not set again.
    if (changed != value) expansions.emplace_back(name, std::move(changed));
  }
  return expansions;
}

void expandAppRootInEnvironment(const std::string& bundlePath) {
  // The list is complete before the first variable is set, so the environment is not changed while
  // it is being searched.
  for (const auto& [name, value] : appRootExpansions(bundlePath)) {
    platform::setEnvironmentVariable(name, value);
  }
}

}  // namespace launch
