#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launch/bundle.h"

namespace launch {

/// Whether the argument is a process serial number argument: "-psn_", one digit, "_" and one or
/// more digits, as the whole text.
bool isProcessSerialNumber(std::string_view argument);

/// Whether the bundle declares document types: CFBundleDocumentTypes is an array with entries.
bool declaresDocumentTypes(const Bundle& bundle);

/// The program arguments to pass on, in their order; with IgnorePSN set, without the process
/// serial number arguments; when the bundle declares document types (CFBundleDocumentTypes),
/// with each local file:// URI replaced by its path.
std::vector<std::string> keptProgramArguments(const Bundle& bundle,
                                              const std::vector<std::string>& arguments);

/// The program arguments of a launch that has none (after the filter): JVMDefaultArguments, with
/// "$APP_ROOT" expanded; empty without the key.
std::vector<std::string> defaultProgramArguments(const Bundle& bundle);

/// Replaces "$APP_ROOT" by the bundle path in every environment variable that holds it.
void expandAppRootInEnvironment(const std::string& bundlePath);

/// The variables that expandAppRootInEnvironment sets, with their new values. Changes nothing.
std::vector<std::pair<std::string, std::string>> appRootExpansions(const std::string& bundlePath);

}  // namespace launch
