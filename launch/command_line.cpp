#include "launch/command_line.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "launch/process_state.h"
#include "platform/log.h"
#include "platform/strings.h"

namespace launch {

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

std::size_t mainClassIndex(const JvmOptions& options) {
  return kFixedEntryCount + options.jvmOptions.size() + options.defaultOptions.size();
}

std::vector<char*> buildCommandLine(const char* executablePath, const std::string& bundlePath,
                                    const SelectedRuntime& runtime, const ClassPath& classPath,
                                    const JvmOptions& options,
                                    const std::vector<char*>& programArguments) {
  std::vector<char*> line;
  std::size_t entries =
      mainClassIndex(options) + 1 + options.jvmArguments.size() + programArguments.size();
  // One more for the null entry that the hand-off puts after the last one.
  line.reserve(entries + 1);
  line.push_back(const_cast<char*>(executablePath));
  for (const std::string* fixed :
       {&classPath.option, &options.libraryPathOption, &options.libraryDirectoryProperty,
        &options.documentsDirectoryProperty, &options.applicationSupportDirectoryProperty,
        &options.cachesDirectoryProperty, &options.sandboxProperty}) {
    line.push_back(keptCopy(*fixed));
  }
  // Every expansion is made in this one buffer, large enough for most, and copied from it.
  std::string expanded;
  expanded.reserve(256);
  for (const std::string& option : options.jvmOptions) {
    expanded.clear();
    // One pass: a bundle path holding "$JVM_RUNTIME" stays as it is.
    platform::appendReplacingOccurrences(
        expanded, option,
        {{"$APP_ROOT", bundlePath}, {"$JVM_RUNTIME", runtime.chosen.inBundleRuntimeDirectory}});
    if (isDebugging) platform::nsLog("Option Passed (and translated): %@ ", expanded);
    line.push_back(keptCopy(expanded));
  }
  auto appRootExpanded = [&](const std::string& text) {
    expanded.clear();
    platform::appendReplacingOccurrences(expanded, text, "$APP_ROOT", bundlePath);
    return keptCopy(expanded);
  };
  for (const std::string& option : options.defaultOptions) line.push_back(appRootExpanded(option));
  line.push_back(keptCopy(classPath.mainClassName));
  for (const std::string& argument : options.jvmArguments) {
    line.push_back(appRootExpanded(argument));
  }
  line.insert(line.end(), programArguments.begin(), programArguments.end());
  return line;
}

int handOff(const SelectedRuntime& runtime, std::vector<char*>& commandLine) {
  int count = static_cast<int>(commandLine.size());
  if (isDebugging) {
    platform::nsLog("Command line passed to application:");
    for (int i = 0; i < count; ++i) platform::nsLog("Arg %d: '%s'", i, commandLine[i]);
  }
  ++launchCount;
  if (isDebugging) platform::nsLog("Launching via new thread");
  // A null entry after the last counted one, as a C argument vector has.
  commandLine.push_back(nullptr);
  return runtime.jliLaunch(count, commandLine.data(), 0, nullptr, 0, nullptr, "", "", "java",
                           "java", 0, 0, 0, 0);
}

}  // namespace launch
