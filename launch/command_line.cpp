/*
 * Assembles the java command line and hands it to the runtime library. buildCommandLine expands
 * the settings into the separate parts of a CommandLine, entries flattens these into strings in a
 * fixed order, and handOff turns the strings into a C argument vector for JLI_Launch. The start-up
 * cache's options are put in only on flattening, so they can still differ from those planned.
 */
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
  // Set up on the first call and never deleted, so no destructor runs at exit while the runtime
  // may still read the strings.
  static auto* arena = [] {
    auto* kept = new std::vector<char*>;
    // Room for a typical command line, so that the list is not copied again as it grows.
    kept->reserve(64);
    return kept;
  }();
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  // A string_view need not end in a null character, so the bytes are copied by length and the end
  // is added by hand.
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  arena->push_back(copy);
  return copy;
}

// The prefix and the entries joined with ":".
std::string joined(std::string_view prefix, const std::vector<std::string>& entries) {
  // Counts one ":" per entry, one more than is used: "-Djava.class.path=" with entries a and b
  // reserves 18 + 2 + 2 = 22 for 21 characters.
  std::size_t size = prefix.size() + entries.size();
  for (const std::string& entry : entries) size += entry.size();
  std::string option;
  option.reserve(size);
  option += prefix;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entries go in as they are, so an empty last one shows as a closing ":".
    if (i > 0) option += ':';
    option += entries[i];
  }
  return option;
}

}  // namespace

std::string CommandLine::classPathOption() const {
  return joined("-Djava.class.path=", classPath);
}

std::optional<std::string> CommandLine::modulePathOption() const {
  if (modulePath.empty()) return std::nullopt;
  return joined("--module-path=", modulePath);
}

std::size_t CommandLine::mainEntryIndex() const {
  // The 2 is the executable and the class path option. Six properties, three options and a module
  // path give 2 + 6 + 3 + 1 = 12. The sum mirrors the order in entries: a list added before the
  // main entry there must be counted here too.
  return 2 + properties.size() + options.size() + (modulePath.empty() ? 0 : 1);
}

std::vector<std::string> CommandLine::entries(const std::vector<std::string>& withCache) const {
  std::vector<std::string> line;
  line.reserve(mainEntryIndex() + withCache.size() + 1 + jvmArguments.size() +
               programArguments.size());
  line.push_back(executable);
  line.push_back(classPathOption());
  line.insert(line.end(), properties.begin(), properties.end());
  line.insert(line.end(), withCache.begin(), withCache.end());
  line.insert(line.end(), options.begin(), options.end());
  if (std::optional<std::string> modules = modulePathOption()) line.push_back(std::move(*modules));
  line.push_back(mainEntry);
  line.insert(line.end(), jvmArguments.begin(), jvmArguments.end());
  line.insert(line.end(), programArguments.begin(), programArguments.end());
  return line;
}

CommandLine buildCommandLine(const std::string& executablePath, const std::string& bundlePath,
                             const std::string& inBundleRuntimeDirectory,
                             std::vector<std::string> classPath,
                             std::vector<std::string> modulePath, std::string mainEntry,
                             const JvmOptions& options, std::vector<std::string> programArguments,
                             const EnvironmentLookup& environment, bool trace) {
  CommandLine line;
  line.executable = executablePath;
  line.classPath = std::move(classPath);
  // Six properties, which with the executable and the class path option make up kFixedEntryCount.
  line.properties = {
      options.libraryPathOption,          options.libraryDirectoryProperty,
      options.documentsDirectoryProperty, options.applicationSupportDirectoryProperty,
      options.cachesDirectoryProperty,    options.sandboxProperty};
  line.options.reserve(options.jvmOptions.size() + options.defaultOptions.size() +
                       options.userFileOptions.size() + 1);
  for (const std::string& option : options.jvmOptions) {
    std::string& expanded = line.options.emplace_back();
    appendExpanded(expanded, option, {bundlePath, inBundleRuntimeDirectory, &environment});
    if (trace) platform::nsLog("Option Passed (and translated): %@ ", expanded);
  }
  // Unlike the JVM options above, the lists expanded here are given no folder for "$JVM_RUNTIME".
  auto appRootExpanded = [&](std::vector<std::string>& list, const std::string& text) {
    appendExpanded(list.emplace_back(), text, {bundlePath, std::nullopt, &environment});
  };
  for (const std::string& option : options.defaultOptions) appRootExpanded(line.options, option);
  // The user's own options after the bundle's, so that the user's win; taken as written.
  line.options.insert(line.options.end(), options.userFileOptions.begin(),
                      options.userFileOptions.end());
  if (options.crashReportOption) line.options.push_back(*options.crashReportOption);
  line.modulePath = std::move(modulePath);
  line.mainEntry = std::move(mainEntry);
  for (const std::string& argument : options.jvmArguments) {
    appRootExpanded(line.jvmArguments, argument);
  }
  line.programArguments = std::move(programArguments);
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
  // Counted before the call, since JLI_Launch may run the whole application before it returns, if
  // it returns at all.
  ++launchCount;
  if (isDebugging) platform::nsLog("Launching via new thread");
  // The zero counts with null arrays tell JLI_Launch that there are no built-in java arguments and
  // no application class path of its own, so all of it must be in `line`.
  return jliLaunch(count, line.data(), 0, nullptr, 0, nullptr, "", "", "java", "java", 0, 0, 0, 0);
}

}  // namespace launch
