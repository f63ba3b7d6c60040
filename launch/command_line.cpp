#include "launch/command_line.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "launch/placeholders.h"
#include "launch/process_state.h"
#include "platform/log.h"

namespace launch {
namespace {

// The runtime keeps the command line's strings for as long as it runs, which is the rest of the
// process: they are never released, and stay reachable here.
char* keptCopy(std::string_view text) {
  static auto* arena = [] {
    auto* kept = new std::vector<char*>;
    // Room for a typical command line, so that the list is not copied again as it grows.
    kept->reserve(64);
    return kept;
  }();
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  arena->push_back(copy);
  return copy;
}

}  // namespace

std::size_t mainClassIndex(const JvmOptions& options) {
  return kFixedEntryCount + options.jvmOptions.size() + options.defaultOptions.size() +
         options.userFileOptions.size() + (options.crashReportOption ? 1 : 0) +
         options.moduleOptions.size();
}

std::vector<std::string> buildCommandLine(const std::string& executablePath,
                                          const std::string& bundlePath,
                                          const std::string& inBundleRuntimeDirectory,
                                          const std::string& classPathOption,
                                          const std::string& mainClass, const JvmOptions& options,
                                          const std::vector<std::string>& programArguments,
                                          const EnvironmentLookup& environment, bool trace) {
  std::vector<std::string> line;
  line.reserve(mainClassIndex(options) + 1 + options.jvmArguments.size() + programArguments.size());
  for (const std::string* fixed :
       {&executablePath, &classPathOption, &options.libraryPathOption,
        &options.libraryDirectoryProperty, &options.documentsDirectoryProperty,
        &options.applicationSupportDirectoryProperty, &options.cachesDirectoryProperty,
        &options.sandboxProperty}) {
    line.push_back(*fixed);
  }
  for (const std::string& option : options.jvmOptions) {
    std::string& expanded = line.emplace_back();
    appendExpanded(expanded, option, {bundlePath, inBundleRuntimeDirectory, &environment});
    if (trace) platform::nsLog("Option Passed (and translated): %@ ", expanded);
  }
  auto appRootExpanded = [&](const std::string& text) {
    appendExpanded(line.emplace_back(), text, {bundlePath, std::nullopt, &environment});
  };
  for (const std::string& option : options.defaultOptions) appRootExpanded(option);
  // The user's own options after the bundle's, so that the user's win; taken as written.
  line.insert(line.end(), options.userFileOptions.begin(), options.userFileOptions.end());
  if (options.crashReportOption) line.push_back(*options.crashReportOption);
  // The module path right before the main class or module, as the start-up cache expects it.
  line.insert(line.end(), options.moduleOptions.begin(), options.moduleOptions.end());
  line.push_back(mainClass);
  for (const std::string& argument : options.jvmArguments) appRootExpanded(argument);
  line.insert(line.end(), programArguments.begin(), programArguments.end());
  return line;
}

int handOff(platform::JliLaunchFunction jliLaunch, const std::vector<std::string>& commandLine) {
  int count = static_cast<int>(commandLine.size());
  std::vector<char*> line;
  // One more for the null entry after the last counted one, as a C argument vector has.
  line.reserve(commandLine.size() + 1);
  for (const std::string& entry : commandLine) line.push_back(keptCopy(entry));
  line.push_back(nullptr);
  if (isDebugging) {
    platform::nsLog("Command line passed to application:");
    for (int i = 0; i < count; ++i) platform::nsLog("Arg %d: '%s'", i, line[i]);
  }
  ++launchCount;
  if (isDebugging) platform::nsLog("Launching via new thread");
  return jliLaunch(count, line.data(), 0, nullptr, 0, nullptr, "", "", "java", "java", 0, 0, 0, 0);
}

}  // namespace launch
