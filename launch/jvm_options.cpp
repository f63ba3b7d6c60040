/*
 * Collects the JVM options from the bundle, the user's stored preferences, the user's options file
 * and the launcher itself. gatherJvmOptions() drives the rest and keeps each source in a field of
 * its own. The preferences are merged into the bundle's default options key by key, whereas the
 * file's options stay a separate list. optionOrigins() later repeats the order of that merge to
 * tell where each option came from, so a change to the merge has to be made in both places.
 */
#include "launch/jvm_options.h"

#include <string_view>
#include <unordered_map>

#include "base/strings.h"
#include "discovery/runtime_layout.h"
#include "formats/user_defaults.h"
#include "launch/file_memo.h"
#include "launch/info_keys.h"
#include "platform/file_system.h"
#include "platform/jvm_library_defaults.h"
#include "platform/log.h"
#include "platform/user_folders.h"

namespace launch {

std::vector<std::pair<std::string, std::string>> userOptionOverrides(
    const std::optional<std::string>& identifier) {
  std::vector<std::pair<std::string, std::string>> overrides;
  // Without an identifier there is no key to keep the application's defaults under.
  if (!identifier || identifier->empty()) return overrides;
  // The key is the identifier as a path with a slash at both ends: "org.example.app" becomes
  // "/org/example/app/". The two extra bytes reserved are for those slashes.
  std::string key;
  key.reserve(identifier->size() + 2);
  key += '/';
  base::appendReplacingOccurrences(key, *identifier, ".", "/");
  key += '/';
  // Only the node that is used is read: its siblings may be many.
  std::optional<formats::PropertyList> defaults =
      formats::userDefaultsChildEntries(key, "JVMOptions");
  if (!defaults) return overrides;
  const formats::PropertyList* options = defaults->find("JVMOptions/");
  if (options == nullptr || options->kind != formats::PropertyList::Kind::Dictionary) {
    return overrides;
  }
  // Only string values can be options; entries of another kind are passed over without failing the
  // rest.
  for (const auto& [name, value] : options->dictionary) {
    if (value.kind == formats::PropertyList::Kind::String)
      overrides.emplace_back(name, value.string);
  }
  return overrides;
}

std::vector<std::string> effectiveDefaultOptions(
    const std::vector<std::pair<std::string, std::string>>& defaults,
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> values;
  values.reserve(defaults.size() + overrides.size());
  // The values go in at the same positions as their defaults, which is what lets the index below
  // hold positions in `defaults` and use them in `values`.
  for (const auto& entry : defaults) values.push_back(entry.second);
  if (overrides.empty()) return values;
  // Each key's first entry, found through an index: the overrides may be many. The keys are
  // those of the two lists, which outlive the index.
  std::unordered_map<std::string_view, std::size_t> index;
  // emplace() keeps the first position of a repeated key, so an override replaces the first of the
  // duplicates and leaves the later ones as they are.
  for (std::size_t i = 0; i < defaults.size(); ++i) index.emplace(defaults[i].first, i);
  for (const auto& [key, value] : overrides) {
    // The size is taken before the push, so it is the new value's position. For defaults a=1, b=2
    // and overrides b=3, c=4, a=5, the values go from {1, 2} to {1, 3}, {1, 3, 4} and {5, 3, 4}.
    auto [entry, added] = index.emplace(key, values.size());
    if (added) {
      values.push_back(value);
    } else {
      values[entry->second] = value;
    }
  }
  return values;
}

namespace {

constexpr std::string_view kCrashReportOption = "-XX:ErrorFile=";

// The identifier as one folder's name below the user's folders: outside text, so one that
// would climb out of them or name a folder further down names none.
bool namesOneFolder(const std::string& identifier) {
  // The length of 2 is given so that the NUL belongs to the searched set; without it the view
  // would end at the slash.
  return !identifier.empty() && identifier != "." && identifier != ".." &&
         identifier.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// A match on the prefix is enough, whatever file follows it, as the question is only whether the
// option has been given already.
bool namesCrashReport(const std::vector<std::string>& options) {
  for (const std::string& option : options) {
    if (option.starts_with(kCrashReportOption)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> optionFileLines(std::string_view text) {
  std::vector<std::string> lines;
  constexpr std::string_view blanks = " \t\r\f\v";
  while (!text.empty()) {
    // Without a final newline `end` is npos: substr() then takes all that is left and the text
    // becomes empty, which ends the loop.
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::size_t first = line.find_first_not_of(blanks);
    // Only a "#" that comes first after the blanks makes a comment; "-Dcolor=#fff" is kept whole.
    if (first == std::string_view::npos || line[first] == '#') continue;
    // A carriage return counts as a blank, so files with CRLF line ends work: "  -Xmx1g \r" gives
    // "-Xmx1g". The search from the end cannot fail, since a character that is no blank was found
    // above.
    line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
    lines.emplace_back(line);
  }
  return lines;
}

std::vector<std::string> readUserOptionsFile(const std::string& path) {
  // Nothing there, not even a dangling link: no options, and nothing to say.
  if (!platform::itemExists(path)) return {};
  base::Result<std::string> text = platform::readFile(path);
  // A NUL is valid UTF-8 and so needs its own test. Turning bad content into a failure lets it
  // share the warning below with read errors.
  if (text && (!base::isValidUtf8(*text) || text->find('\0') != std::string::npos)) {
    text = base::Failure{base::FailureKind::Format, "not UTF-8 text"};
  }
  if (!text) {
    platform::nsLog("Ignoring the JVM options file %@: %@", path, text.failure().reason);
    return {};
  }
  return optionFileLines(*text);
}

std::string crashReportOptionFor(const std::string& folder) {
  std::string option(kCrashReportOption);
  // Only the folder is escaped, before the file name is added, so the "%p" that the JVM replaces
  // with its process id stays single. "/home/a%b" gives
  // "-XX:ErrorFile=/home/a%%b/hs_err_pid%p.log".
  base::appendReplacingOccurrences(option, folder, "%", "%%");
  option += "/hs_err_pid%p.log";
  return option;
}

// Gives one origin for each option, matched by position alone, so the blocks must follow the
// command line: JVMOptions, default options, the file's options, then the crash report option.
// Defaults heap and gc with overrides heap and log give "preferences", "bundle", "preferences".
std::vector<std::string> optionOrigins(const Bundle& bundle, const JvmOptions& options) {
  std::vector<std::string> origins(options.jvmOptions.size(), "bundle");
  std::unordered_map<std::string_view, bool> overridden;
  for (const auto& entry : options.userOverrides) overridden.emplace(entry.first, false);
  if (!options.defaultOptions.empty()) {
    auto defaults = bundle.stringDictionarySetting(keys::JVMDefaultOptions)
                        .value_or(std::vector<std::pair<std::string, std::string>>{});
    // As the default options are made: the bundle's entries in place, then the keys only the
    // overrides have.
    std::unordered_map<std::string_view, bool> seen;
    for (const auto& entry : defaults) {
      // A repeated key keeps the bundle's value, because the merge overrides only its first entry.
      if (!seen.emplace(entry.first, true).second) {
        origins.emplace_back("bundle");
        continue;
      }
      auto found = overridden.find(entry.first);
      origins.emplace_back(found != overridden.end() ? "preferences" : "bundle");
      if (found != overridden.end()) found->second = true;
    }
    for (const auto& entry : options.userOverrides) {
      if (!seen.contains(entry.first)) origins.emplace_back("preferences");
    }
  }
  if (options.userOptionsFile) {
    // Each option from the file gets the file's path as its origin; an empty or missing file adds
    // nothing.
    origins.insert(origins.end(), options.userFileOptions.size(), *options.userOptionsFile);
  }
  if (options.crashReportOption) origins.emplace_back("launcher");
  return origins;
}

std::optional<std::string> runtimeLibraryFolders(const std::optional<std::string>& runtimeHome) {
  if (!runtimeHome) return std::nullopt;
  // Goes through the candidate libraries in order and stops at the first that yields folders. One
  // that exists but tells nothing is not remembered, and the next is tried.
  for (const std::string& library : discovery::jvmLibraryPaths(*runtimeHome)) {
    platform::FileStatus status = platform::fileStatus(library);
    if (!status.exists()) continue;
    // Read once per library file: reading it loads libelf and looks through megabytes.
    FileMemo memo("runtimes", library, status);
    if (std::optional<formats::PropertyList> known = memo.remembered()) {
      // A remembered value of any other kind is ignored, and the library is read again and
      // remembered anew.
      if (known->kind == formats::PropertyList::Kind::String) return known->string;
    }
    if (std::optional<std::string> folders = platform::compiledLibraryFolders(library)) {
      formats::PropertyList value;
      value.string = *folders;
      memo.remember(value);
      return folders;
    }
  }
  return std::nullopt;
}

JvmOptions gatherJvmOptions(const Bundle& bundle,
                            const std::optional<std::string>& absoluteRuntimePath,
                            const std::optional<std::string>& runtimeHome) {
  JvmOptions options;
  // The order is the runtime's entry, the bundle's Contents/MacOS, then the runtime's own folders,
  // so the application's libraries are found before the system's. A missing runtime path is
  // written as "(null)" and still takes its place in the list.
  options.libraryPathOption =
      base::concatenated({"-Djava.library.path=",
                          absoluteRuntimePath ? std::string_view(*absoluteRuntimePath) : "(null)",
                          ":", bundle.bundlePath(), "/Contents/MacOS"});
  // The option replaces the runtime's own default, which system JNI libraries rely on.
  if (std::optional<std::string> folders = runtimeLibraryFolders(runtimeHome)) {
    options.libraryPathOption.append(":").append(*folders);
  }
  options.jvmOptions =
      bundle.stringArraySetting(keys::JVMOptions).value_or(std::vector<std::string>{});
  // The user's preferences count only when the bundle has a JVMDefaultOptions dictionary, even an
  // empty one; without it they are not read at all.
  if (auto defaults = bundle.stringDictionarySetting(keys::JVMDefaultOptions)) {
    options.userOverrides = userOptionOverrides(bundle.stringSetting(keys::CFBundleIdentifier));
    options.defaultOptions = effectiveDefaultOptions(*defaults, options.userOverrides);
  }
  std::optional<std::string> identifier = bundle.stringSetting(keys::CFBundleIdentifier);
  // An identifier such as "a/b" or ".." gives neither an options file nor a crash report folder,
  // since both paths are built from it.
  if (identifier && namesOneFolder(*identifier)) {
    options.userOptionsFile =
        base::concatenated({platform::configFolder(), "/", *identifier, "/jvm.options"});
    options.userFileOptions = readUserOptionsFile(*options.userOptionsFile);
    // All three lists must be filled by now: an ErrorFile option in any of them, the user's file
    // included, keeps the launcher from adding its own.
    if (!namesCrashReport(options.jvmOptions) && !namesCrashReport(options.defaultOptions) &&
        !namesCrashReport(options.userFileOptions)) {
      options.crashReportFolder = base::concatenated({platform::stateFolder(), "/", *identifier});
      options.crashReportOption = crashReportOptionFor(*options.crashReportFolder);
    }
  }
  options.jvmArguments =
      bundle.stringArraySetting(keys::JVMArguments).value_or(std::vector<std::string>{});

  std::string library = platform::libraryFolder();
  options.libraryDirectoryProperty = base::concatenated({"-DLibraryDirectory=", library});
  // The sandbox property below is "true" only when "Containers" exists in the library folder and
  // is itself a folder; a plain file of that name gives "false".
  platform::FileStatus containers =
      platform::fileStatus(base::appendingPathComponent(library, "Containers"));
  options.sandboxProperty = base::concatenated(
      {"-DSandboxEnabled=", containers.exists() && containers.isFolder() ? "true" : "false"});
  options.documentsDirectoryProperty =
      base::concatenated({"-DDocumentsDirectory=", platform::documentsFolder()});
  options.applicationSupportDirectoryProperty =
      base::concatenated({"-DApplicationSupportDirectory=", platform::applicationSupportFolder()});
  options.cachesDirectoryProperty =
      base::concatenated({"-DCachesDirectory=", platform::cachesFolder()});
  return options;
}

}  // namespace launch
