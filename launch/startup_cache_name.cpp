#include "launch/startup_cache_name.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>

#include "base/digest.h"
#include "base/strings.h"
#include "launch/jar_cache.h"
#include "platform/jar_manifest.h"

namespace launch {
namespace {

// Bumped whenever what the cache's name covers changes, so that older names are never taken.
constexpr const char* kNameFormat = "startup cache 2";

// Options that set class sharing or AOT themselves, by the -XX name they carry.
constexpr std::string_view kSharingOptionNames[] = {
    "SharedArchiveFile",   "ArchiveClassesAtExit", "AutoCreateSharedArchive",
    "SharedClassListFile", "DumpLoadedClassList",  "RecordDynamicDumpInfo",
    "SharedBaseAddress",   "VMOptionsFile",        "Flags",
};

// Options that bring files the name would not follow (a module path, patched modules) or another
// class path or main class than the launcher's.
constexpr std::string_view kModuleOptions[] = {
    "--module-path",  "-p",   "--upgrade-module-path",
    "--patch-module", "-cp",  "-classpath",
    "--class-path",   "-jar", "-m",
    "--module",
};

// The system properties through which the same module paths can be given.
constexpr std::string_view kModuleProperties[] = {
    "-Djdk.module.path=", "-Djdk.module.upgrade.path=", "-Djdk.module.patch."};

// The environment variables whose options reach the JVM; all of them are part of the name.
constexpr const char* kOptionVariables[] = {"JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS",
                                            "_JAVA_OPTIONS"};

std::string_view xxName(std::string_view option) {
  option.remove_prefix(4);  // "-XX:"
  if (!option.empty() && (option[0] == '+' || option[0] == '-')) option.remove_prefix(1);
  return option.substr(0, option.find('='));
}

bool isHexKey(std::string_view text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<std::uint64_t> parseNumber(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Percent-escapes of a manifest URL decoded; a malformed escape is kept as it is.
std::string decodeUrlPath(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      decoded += static_cast<char>(value);
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// ---- What the cache's name covers ----------------------------------------------------------

// One line per fact, each value preceded by its length, so that no two sets of facts give the
// same text.
class NameInputs {
 public:
  void add(std::string_view label, std::string_view value) {
    append(label);
    text_ += ' ';
    appendNumber(value.size());
    text_ += ':';
    append(value);
    text_ += '\n';
  }
  // A file as the JVM will find it: what it is, its size and modification time, and what a copy
  // of another file cannot keep (`cp -p`, `rsync -t` set the time back): the inode and the status
  // change time, which every write, every setting of the time and every rename sets to now.
  // Written straight into the text: a class path of a thousand jars makes as many of these.
  void addFile(std::string_view label, const std::string& path,
               const platform::FileStatus& status) {
    description_.clear();
    if (status.isFolder()) {
      description_ = "folder";
    } else if (!status.exists()) {
      description_ = "missing";
    } else {
      description_ = status.isRegularFile() ? "file " : "other ";
      appendNumber(description_, status.size);
      description_ += ' ';
      appendDate(description_, status.modified);
      description_ += " inode ";
      appendNumber(description_, status.inode);
      description_ += " changed ";
      appendDate(description_, status.changed);
    }
    append(label);
    text_ += ' ';
    appendNumber(path.size() + 1 + description_.size());
    text_ += ':';
    append(path);
    text_ += ' ';
    append(description_);
    text_ += '\n';
  }
  const std::string& text() const { return text_; }

 private:
  void append(std::string_view part) { text_.append(part.data(), part.size()); }
  void appendNumber(std::uint64_t number) { appendNumber(text_, number); }
  template <class Number>
  static void appendNumber(std::string& to, Number number) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    to.append(digits, end);
  }
  static void appendDate(std::string& to, const base::Date& date) {
    appendNumber(to, date.seconds);
    to += '.';
    appendNumber(to, date.nanoseconds);
  }
  std::string text_;
  std::string description_;
};

// Why no cache is kept for this launch, for the trace; empty when nothing stands in the way.
using Refusal = std::string;

// The class path entries and manifest Class-Path files that the name follows, repeats included:
// far more than any application has, and a bound on the work of a jar whose manifest names
// itself under ever new spellings.
constexpr std::size_t kMostClassPathFiles = 10000;

// What the walk over the class path has met: each file or folder once, by its device and inode
// (a missing one by its path), however many spellings lead to it.
struct ClassPathWalk {
  std::set<std::pair<std::uint64_t, std::uint64_t>> files;
  std::set<std::string> missing;
  std::size_t named = 0;
};

// Adds a class path entry, and the jars that its manifest's Class-Path names, as the JVM opens
// them. A folder with anything in it refuses the cache: the JVM cannot archive from one.
Refusal addClassPathEntry(NameInputs& inputs, const std::string& entry, bool fromManifest,
                          ClassPathWalk& walk, const KeyReading& reading) {
  if (++walk.named > kMostClassPathFiles) {
    return "the class path and its manifests name more than " +
           std::to_string(kMostClassPathFiles) + " files";
  }
  platform::FileStatus status = reading.files.fileStatus(entry);
  bool first = status.exists() ? walk.files.insert({status.device, status.inode}).second
                               : walk.missing.insert(entry).second;
  if (!first) return {};
  inputs.addFile(fromManifest ? "manifest class path" : "class path", entry, status);
  if (!status.exists()) return {};
  if (status.isFolder()) {
    auto names = reading.files.contentsOfDirectory(entry);
    if (!names || !names->empty()) return "the class path folder '" + entry + "' is not empty";
    return {};
  }
  if (!status.isRegularFile()) return {};
  // Read where the JVM finds it: a relative entry in the working directory.
  JarFacts jar = reading.memo.factsOf(
      base::hasPrefix(entry, "/") ? entry : reading.workingDirectory + "/" + entry, status);
  using Outcome = platform::JarManifestRead::Outcome;
  if (jar.outcome == Outcome::NoZipLibrary) {
    return "libzip, which reads the jars' manifests, cannot be loaded";
  }
  if (jar.outcome != Outcome::Read || !jar.classPath) return {};
  const std::optional<std::string>& classPath = jar.classPath;
  std::string folder = base::folderOf(entry);
  for (const std::string& file : manifestClassPathFiles(*classPath, folder)) {
    if (Refusal refusal = addClassPathEntry(inputs, file, true, walk, reading); !refusal.empty()) {
      return refusal;
    }
  }
  return {};
}

// The modules of the launch's own module path: each entry, and each jar or jmod of a folder,
// as the JVM finds them. An exploded module (a folder of classes) refuses the cache: the JVM
// archives none of it, and its classes could change unseen.
Refusal addModulePath(NameInputs& inputs, std::string_view option, bool& relative,
                      const platform::FileSystem& files) {
  std::string_view list = option.substr(option.find('=') + 1);
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t colon = std::min(list.find(':', at), list.size());
    std::string entry(list.substr(at, colon - at));
    at = colon + 1;
    if (entry.empty()) continue;
    relative = relative || !base::hasPrefix(entry, "/");
    platform::FileStatus status = files.fileStatus(entry);
    inputs.addFile("module path", entry, status);
    if (!status.isFolder()) continue;
    if (files.isReadableFile(entry + "/module-info.class")) {
      return "the module path entry '" + entry + "' is an exploded module";
    }
    std::vector<std::string> names =
        files.contentsOfDirectory(entry).value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string path = entry + "/" + name;
      platform::FileStatus module = files.fileStatus(path);
      if (module.isFolder()) {
        return "the module path folder '" + entry + "' holds an exploded module (" + name + ")";
      }
      inputs.addFile("module", path, module);
    }
  }
  return {};
}

// Everything the cache depends on, or why there can be no cache.
Refusal describeInputs(NameInputs& inputs, const std::vector<std::string>& jvmOptions,
                       const std::string& mainClass, const EnvironmentChanges& changes,
                       std::size_t launcherModuleOptions, const KeyReading& reading) {
  std::size_t ownFrom = jvmOptions.size() - std::min(launcherModuleOptions, jvmOptions.size());
  bool relative = false;
  for (std::size_t i = ownFrom; i < jvmOptions.size(); ++i) {
    inputs.add("launcher module option", jvmOptions[i]);
    if (Refusal refusal = addModulePath(inputs, jvmOptions[i], relative, reading.files);
        !refusal.empty()) {
      return refusal;
    }
  }
  for (std::size_t i = 0; i < ownFrom; ++i) {
    const std::string& option = jvmOptions[i];
    if (optionForbidsStartupCache(option)) {
      return "the option '" + option + "' sets class sharing, an options file or modules";
    }
    inputs.add("option", option);
  }
  inputs.add("main class", mainClass);
  for (const char* variable : kOptionVariables) {
    // The variable as the JVM will find it: after the launch's own changes.
    std::optional<std::string> value = reading.environment(variable);
    for (const auto& [name, changed] : changes) {
      if (name == variable) value = changed;
    }
    if (value && optionsTextForbidsStartupCache(*value)) {
      return std::string(variable) + " sets class sharing, an options file or modules";
    }
    inputs.add(variable, value ? "=" + *value : "unset");
  }

  std::vector<std::string> entries = classPathEntries(jvmOptions);
  ClassPathWalk walk;
  for (const std::string& entry : entries) {
    relative = relative || !base::hasPrefix(entry, "/");
    if (Refusal refusal = addClassPathEntry(inputs, entry, false, walk, reading);
        !refusal.empty()) {
      return refusal;
    }
  }
  for (const std::string& option : jvmOptions) {
    if (std::optional<std::string> agent = agentFile(option)) {
      relative = relative || !base::hasPrefix(*agent, "/");
      inputs.addFile("agent", *agent, reading.files.fileStatus(*agent));
    }
  }
  // Relative paths are found from the working directory, which is then part of the name.
  if (relative) inputs.add("working directory", reading.workingDirectory);
  return {};
}

}  // namespace

std::string extensionOf(StartupCacheMechanism mechanism, bool configuration) {
  if (mechanism == StartupCacheMechanism::DynamicArchive) return "jsa";
  return configuration ? "aotconf" : "aot";
}

bool optionForbidsStartupCache(std::string_view option) {
  if (base::hasPrefix(option, "-Xshare")) return true;
  if (base::hasPrefix(option, "-XX:")) {
    std::string_view name = xxName(option);
    if (base::hasPrefix(name, "AOT")) return true;
    for (std::string_view forbidden : kSharingOptionNames) {
      if (name == forbidden) return true;
    }
    return false;
  }
  for (std::string_view module : kModuleOptions) {
    if (option == module || (base::hasPrefix(option, module) && option.size() > module.size() &&
                             option[module.size()] == '=')) {
      return true;
    }
  }
  for (std::string_view property : kModuleProperties) {
    if (base::hasPrefix(option, property)) return true;
  }
  return base::hasPrefix(option, "@");
}

bool optionsTextForbidsStartupCache(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find_first_not_of(" \t\n\r", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t\n\r", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    // Quotes may wrap a word; what matters is the option inside.
    while (!word.empty() && (word.front() == '"' || word.front() == '\'')) word.remove_prefix(1);
    if (optionForbidsStartupCache(word)) return true;
    at = end;
  }
  return false;
}

std::vector<std::string> classPathEntries(const std::vector<std::string>& jvmOptions) {
  constexpr std::string_view kOption = "-Djava.class.path=";
  std::optional<std::string_view> value;
  for (const std::string& option : jvmOptions) {
    if (base::hasPrefix(option, kOption)) {
      value = std::string_view(option).substr(kOption.size());
    }
  }
  std::vector<std::string> entries;
  if (!value) return entries;
  std::size_t at = 0;
  for (;;) {
    std::size_t colon = value->find(':', at);
    std::string_view entry =
        value->substr(at, colon == std::string_view::npos ? colon : colon - at);
    // An empty entry is the working directory, as the JVM takes it.
    entries.emplace_back(entry.empty() ? "." : entry);
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  // The class path option always ends in an entry, but a cached jar is followed by ":" alone.
  if (!value->empty() && value->back() == ':') entries.pop_back();
  return entries;
}

std::vector<std::string> manifestClassPathFiles(std::string_view value,
                                                const std::string& jarFolder) {
  std::vector<std::string> files;
  std::size_t at = 0;
  while (at < value.size()) {
    std::size_t start = value.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    std::size_t end = value.find(' ', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view url = value.substr(start, end - start);
    at = end;
    std::size_t colon = url.find(':');
    std::size_t slash = url.find('/');
    bool hasScheme =
        colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash);
    if (hasScheme) {
      if (!base::hasPrefix(url, "file:")) continue;
      url.remove_prefix(5);
      if (base::hasPrefix(url, "//")) {
        url.remove_prefix(2);
        url.remove_prefix(std::min(url.find('/'), url.size()));  // the host, normally empty
      }
      files.push_back(decodeUrlPath(url));
    } else if (base::hasPrefix(url, "/")) {
      files.push_back(decodeUrlPath(url));
    } else {
      files.push_back(jarFolder + "/" + decodeUrlPath(url));
    }
  }
  return files;
}

std::optional<std::string> agentFile(std::string_view option) {
  for (std::string_view prefix : {"-javaagent:", "-agentpath:"}) {
    if (base::hasPrefix(option, prefix)) {
      std::string_view rest = option.substr(prefix.size());
      return std::string(rest.substr(0, rest.find('=')));
    }
  }
  return std::nullopt;
}

std::optional<CacheFileName> parseCacheFileName(std::string_view name) {
  if (name.size() == 37 && name.ends_with(".lock") && isHexKey(name.substr(0, 32))) {
    CacheFileName lock;
    lock.key = std::string(name.substr(0, 32));
    lock.extension = "lock";
    return lock;
  }
  std::size_t dash = name.find('-');
  std::size_t dot = name.find('.');
  if (dash != 32 || dot == std::string_view::npos || dot < dash) return std::nullopt;
  CacheFileName parsed;
  parsed.key = std::string(name.substr(0, dash));
  parsed.extension = std::string(name.substr(dot + 1));
  if (!isHexKey(parsed.key) ||
      (parsed.extension != "jsa" && parsed.extension != "aot" && parsed.extension != "aotconf")) {
    return std::nullopt;
  }
  std::string_view middle = name.substr(dash + 1, dot - dash - 1);
  if (middle == "failed") {
    parsed.failed = true;
  } else if (base::hasPrefix(middle, "tmp")) {
    std::optional<std::uint64_t> pid = parseNumber(middle.substr(3));
    if (!pid) return std::nullopt;
    parsed.pid = static_cast<long>(*pid);
  } else {
    std::size_t digestDash = middle.find('-');
    if (digestDash != std::string_view::npos) {
      std::string_view digest = middle.substr(digestDash + 1);
      if (parsed.extension != "aotconf" || !isHexKey(digest)) return std::nullopt;
      parsed.digest = std::string(digest);
      middle = middle.substr(0, digestDash);
    }
    parsed.size = parseNumber(middle);
    if (!parsed.size) return std::nullopt;
  }
  return parsed;
}

std::string completeCacheName(const std::string& key, std::uint64_t size,
                              const std::string& extension) {
  return key + "-" + std::to_string(size) + "." + extension;
}

std::string completeCacheName(const std::string& key, std::uint64_t size,
                              const std::string& extension, const std::string& digest) {
  return key + "-" + std::to_string(size) + "-" + digest + "." + extension;
}

std::string temporaryCacheName(const std::string& key, long pid, const std::string& extension) {
  return key + "-tmp" + std::to_string(pid) + "." + extension;
}

std::string failureNoteName(const std::string& key, const std::string& extension) {
  return key + "-failed." + extension;
}

std::string lockFileName(const std::string& key) {
  return key + ".lock";
}

bool headerNamesRuntime(std::string_view header, const RuntimeVersion& version) {
  if (version.text.empty()) return false;
  std::string mark = "(" + version.text;
  for (const char* end : {")", "+", "-"}) {
    if (base::contains(header, mark + end)) return true;
    if (version.exact) break;
  }
  return false;
}

std::string startupCacheFolder(const std::string& cachesFolder,
                               const std::optional<std::string>& identifier,
                               const std::optional<std::string>& name,
                               const std::string& executableName) {
  std::string folder = isSafeCacheName(identifier) ? *identifier
                       : isSafeCacheName(name)     ? *name
                                                   : executableName;
  return cachesFolder + "/" + folder + "/startup";
}

const char* describeMechanism(StartupCacheMechanism mechanism) {
  switch (mechanism) {
    case StartupCacheMechanism::DynamicArchive:
      return "dynamic AppCDS archive";
    case StartupCacheMechanism::AotCache:
      return "AOT cache";
    case StartupCacheMechanism::None:
      break;
  }
  return "none";
}

StartupCacheKey startupCacheKey(StartupCacheMechanism mechanism, const ChosenRuntime& runtime,
                                const RuntimeFacts& facts,
                                const std::vector<std::string>& jvmOptions,
                                const std::string& mainClass, const EnvironmentChanges& changes,
                                std::size_t launcherModuleOptions, const KeyReading& reading) {
  NameInputs inputs;
  inputs.add("format", kNameFormat);
  inputs.add("mechanism", describeMechanism(mechanism));
  inputs.add("runtime library", runtime.libraryPath.value_or(""));
  inputs.add("runtime home", runtime.home.value_or(""));
  inputs.add("runtime version", facts.runtimeVersion.text);
  inputs.addFile("release", "release", facts.release);
  inputs.addFile("virtual machine", "lib/server/libjvm.so", facts.virtualMachine);
  Refusal refusal =
      describeInputs(inputs, jvmOptions, mainClass, changes, launcherModuleOptions, reading);
  if (!refusal.empty()) return {{}, std::move(refusal)};
  return {base::digestHex(inputs.text()), {}};
}

}  // namespace launch
