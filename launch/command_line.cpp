#include "launch/command_line.h"

#include <cstring>
#include <string>

#include "launch/process_state.h"
#include "platform/log.h"
#include "platform/strings.h"

namespace launch {

// The runtime keeps the command line's strings for as long as it runs, which is the rest of the
// process: they are never released, and stay reachable here.
char* keptCopy(const std::string& text) {
  static auto* arena = new std::vector<char*>;
  arena->push_back(::strdup(text.c_str()));
  return arena->back();
}

std::size_t mainClassIndex(const JvmOptions& options) {
  return kFixedEntryCount + options.jvmOptions.size() + options.defaultOptions.size();
}

std::vector<char*> buildCommandLine(const char* executablePath, const std::string& bundlePath,
                                    const SelectedRuntime& runtime, const ClassPath& classPath,
                                    const JvmOptions& options,
                                    const std::vector<char*>& programArguments) {
  std::vector<char*> line;
  line.reserve(mainClassIndex(options) + 1 + options.jvmArguments.size() + programArguments.size());
  line.push_back(const_cast<char*>(executablePath));
  for (const std::string* fixed :
       {&classPath.option, &options.libraryPathOption, &options.libraryDirectoryProperty,
        &options.documentsDirectoryProperty, &options.applicationSupportDirectoryProperty,
        &options.cachesDirectoryProperty, &options.sandboxProperty}) {
    line.push_back(keptCopy(*fixed));
  }
  for (const std::string& option : options.jvmOptions) {
    // One pass: a bundle path holding "$JVM_RUNTIME" stays as it is.
    std::string expanded = platform::replacingOccurrences(
        option,
        {{"$APP_ROOT", bundlePath}, {"$JVM_RUNTIME", runtime.chosen.inBundleRuntimeDirectory}});
    if (isDebugging) platform::nsLog("Option Passed (and translated): %@ ", expanded);
    line.push_back(keptCopy(expanded));
  }
  for (const std::string& option : options.defaultOptions) {
    line.push_back(keptCopy(platform::replacingOccurrences(option, "$APP_ROOT", bundlePath)));
  }
  line.push_back(keptCopy(classPath.mainClassName));
  for (const std::string& argument : options.jvmArguments) {
    line.push_back(keptCopy(platform::replacingOccurrences(argument, "$APP_ROOT", bundlePath)));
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
