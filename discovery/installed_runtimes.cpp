#include "discovery/installed_runtimes.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "discovery/release_file.h"
#include "discovery/runtime_layout.h"
#include "discovery/runtime_search.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/user_folders.h"

namespace discovery {
namespace {

using platform::EntryKind;

// Where distributions and administrators put Java homes, in the order they are asked.
constexpr const char* kSystemRoots[] = {"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java",
                                        "/usr/local/java", "/opt/java"};

std::optional<std::string> absoluteVariable(const char* name) {
  std::optional<std::string> value = platform::environmentVariable(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

std::string join(const std::string& folder, const std::string& name) {
  return platform::appendingPathComponent(folder, name);
}

// The roots below which every folder is a candidate, after the system's own: those of the
// version managers and the IDEs, in the user's home folder unless a variable moves them.
std::vector<std::string> candidateRoots() {
  std::vector<std::string> roots(std::begin(kSystemRoots), std::end(kSystemRoots));
  std::string home = platform::homeFolder();
  if (auto candidates = absoluteVariable("SDKMAN_CANDIDATES_DIR")) {
    roots.push_back(join(*candidates, "java"));
  } else {
    roots.push_back(
        join(absoluteVariable("SDKMAN_DIR").value_or(join(home, ".sdkman")), "candidates/java"));
  }
  roots.push_back(
      join(absoluteVariable("ASDF_DATA_DIR").value_or(join(home, ".asdf")), "installs/java"));
  roots.push_back(join(home, ".local/share/mise/installs/java"));
  roots.push_back(join(home, ".jdks"));
  roots.push_back(join(home, ".gradle/jdks"));
  return roots;
}

// The home of the `java` that PATH finds first (absolute entries only), else /usr/bin/java, with
// links resolved: the folder above "bin", or above "jre/bin" when that folder's parent is a JDK.
std::optional<std::string> defaultJavaHome(const platform::FileSystem& files) {
  std::string java = "/usr/bin/java";
  std::string searchPath = platform::environmentVariable("PATH").value_or("");
  std::string_view path = searchPath;
  while (!path.empty()) {
    std::size_t colon = std::min(path.find(':'), path.size());
    std::string entry(path.substr(0, colon));
    path.remove_prefix(std::min(colon + 1, path.size()));
    if (entry.empty() || entry.front() != '/') continue;
    if (files.entryKind(join(entry, "java")) == EntryKind::RegularFile) {
      java = join(entry, "java");
      break;
    }
  }
  std::optional<std::string> resolved = files.resolvedPath(java);
  constexpr std::string_view kTool = "/bin/java";
  if (!resolved || resolved->size() <= kTool.size() || !resolved->ends_with(kTool)) {
    return std::nullopt;
  }
  std::string home = resolved->substr(0, resolved->size() - kTool.size());
  if (home.ends_with("/jre")) {
    std::string parent = home.substr(0, home.size() - 4);
    if (!parent.empty() && files.entryKind(join(parent, "release")) == EntryKind::RegularFile) {
      return parent;
    }
  }
  return home;
}

// The entries of a root that are folders or links to folders, hidden ones left out, in byte order.
std::vector<std::string> rootEntries(const platform::FileSystem& files, const std::string& root) {
  std::vector<std::string> homes;
  std::optional<std::vector<std::string>> names = files.contentsOfDirectory(root);
  if (!names) return homes;
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    if (name.starts_with(".")) continue;
    std::string home = join(root, name);
    if (files.entryKind(home) == EntryKind::Folder) homes.push_back(std::move(home));
  }
  return homes;
}

ConsideredRuntime consider(const platform::FileSystem& files, const std::string& home, int required,
                           bool exact) {
  ConsideredRuntime runtime;
  runtime.home = home;
  if (files.entryKind(home) != EntryKind::Folder) return runtime;
  std::optional<ReleaseEntries> release = readReleaseFile(files, home);
  if (!release) {
    runtime.verdict = Verdict::NoReleaseFile;
    return runtime;
  }
  runtime.version = releaseValue(*release, "JAVA_VERSION");
  if (!runtime.version) {
    runtime.verdict = Verdict::NoVersion;
    return runtime;
  }
  runtime.majorVersion = extractMajorVersion(runtime.version);
  if (exact ? runtime.majorVersion != required : runtime.majorVersion < required) {
    runtime.verdict = exact ? Verdict::NotTheExactVersion : Verdict::TooOld;
    return runtime;
  }
  for (const std::string& layout : launcherLibraryLayouts()) {
    if (files.entryKind(join(home, layout)) == EntryKind::RegularFile) {
      runtime.library = layout;
      runtime.verdict = Verdict::Qualifies;
      return runtime;
    }
  }
  runtime.verdict = Verdict::NoLauncherLibrary;
  return runtime;
}

const char* reasonText(Verdict verdict) {
  switch (verdict) {
    case Verdict::Qualifies:
      return "qualifies";
    case Verdict::NotAFolder:
      return "not a folder";
    case Verdict::NoReleaseFile:
      return "no release file";
    case Verdict::NoVersion:
      return "no version in its release file";
    case Verdict::TooOld:
      return "too old";
    case Verdict::NotTheExactVersion:
      return "not the exact version";
    case Verdict::NoLauncherLibrary:
      return "no launcher library";
  }
  return "";
}

// The numbers of a version text, in order: "1.8.0_402" gives 1, 8, 0, 402.
std::vector<unsigned long long> versionNumbers(std::string_view text) {
  std::vector<unsigned long long> numbers;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    unsigned long long number = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), number);
    // A number too long for the type counts as the largest one.
    if (error == std::errc::result_out_of_range) number = ~0ULL;
    numbers.push_back(number);
    std::size_t next = static_cast<std::size_t>(end - text.data());
    while (next < text.size() && text[next] >= '0' && text[next] <= '9') ++next;
    i = next;
  }
  return numbers;
}

}  // namespace

std::string ConsideredRuntime::describe() const {
  std::string text = version ? "Java " + *version + ", " : "";
  return text + reasonText(verdict);
}

std::optional<std::string> InstalledSearch::libraryPath() const {
  if (!chosen) return std::nullopt;
  const ConsideredRuntime& runtime = considered[*chosen];
  return join(runtime.home, runtime.library);
}

bool isHigherVersion(const std::string& left, const std::string& right) {
  return versionNumbers(left) > versionNumbers(right);
}

InstalledSearch findInstalledRuntime(const RuntimeSystem& system, int required, bool exact,
                                     bool trace) {
  const platform::FileSystem& files = system.files;
  InstalledSearch search;
  search.required = required;
  search.exact = exact;
  if (trace) platform::nsLog("Looking for installed Java runtimes");

  std::unordered_set<std::string> seen;
  // Considers a candidate once per resolved folder; returns whether it was new.
  auto add = [&](const std::string& home) {
    if (!seen.insert(files.resolvedPath(home).value_or(home)).second) return false;
    search.considered.push_back(consider(files, home, required, exact));
    const ConsideredRuntime& runtime = search.considered.back();
    if (trace) platform::nsLog("Installed runtime '%@': %@", runtime.home, runtime.describe());
    return true;
  };
  auto choose = [&](std::size_t index) {
    search.chosen = index;
    if (trace) platform::nsLog("Chose the installed runtime '%@'", search.considered[index].home);
    return search;
  };
  auto lastQualifies = [&] { return search.considered.back().verdict == Verdict::Qualifies; };

  // JAVA_HOME, then the default java, win whenever they qualify.
  search.lookedIn.push_back("JAVA_HOME");
  if (auto javaHome = absoluteVariable("JAVA_HOME"); javaHome && add(*javaHome)) {
    if (lastQualifies()) return choose(search.considered.size() - 1);
  }
  search.lookedIn.push_back("the default java");
  if (auto javaHome = defaultJavaHome(files); javaHome && add(*javaHome)) {
    if (lastQualifies()) return choose(search.considered.size() - 1);
  }
  for (const std::string& root : candidateRoots()) {
    search.lookedIn.push_back(root);
    for (const std::string& home : rootEntries(files, root)) add(home);
  }

  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < search.considered.size(); ++i) {
    const ConsideredRuntime& runtime = search.considered[i];
    if (runtime.verdict != Verdict::Qualifies) continue;
    if (!best || isHigherVersion(*runtime.version, *search.considered[*best].version)) best = i;
  }
  if (best) return choose(*best);
  return search;
}

std::string noRuntimeDetails(const InstalledSearch& search,
                             const std::optional<std::string>& versionText) {
  std::string details;
  if (search.considered.empty()) {
    details = "No Java runtime was found on this computer.\n";
  } else {
    details = "Java runtimes found on this computer:\n";
    for (const ConsideredRuntime& runtime : search.considered) {
      details += "  " + runtime.home + ": " + runtime.describe() + "\n";
    }
  }
  details += "Asked for: Java " + std::to_string(search.required) +
             (search.exact ? " exactly" : " or later") + " (" +
             (versionText ? "JVMVersion \"" + *versionText + "\"" : "no JVMVersion") + ")\n";
  details += "Looked in:";
  for (std::size_t i = 0; i < search.lookedIn.size(); ++i) {
    details += (i == 0 ? " " : ", ") + search.lookedIn[i];
  }
  return details;
}

std::string unloadableRuntimeDetails(const InstalledSearch& search,
                                     const std::string& loaderReason) {
  std::string details = "Java runtime chosen on this computer:\n";
  if (search.chosen) {
    const ConsideredRuntime& runtime = search.considered[*search.chosen];
    details += "  " + runtime.home + ": " + runtime.describe() + "\n";
  }
  return details + "Its launcher library could not be loaded: " + loaderReason;
}

}  // namespace discovery
