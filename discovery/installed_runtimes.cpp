#include "discovery/installed_runtimes.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <utility>

#include "base/strings.h"
#include "discovery/major_version.h"
#include "discovery/release_file.h"
#include "discovery/runtime_layout.h"
#include "discovery/runtime_system.h"
#include "discovery/system_roots.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/user_folders.h"

namespace discovery {
namespace {

using platform::FileKind;

std::optional<std::string> absoluteVariable(const char* name) {
  std::optional<std::string> value = platform::environmentVariable(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

std::string join(const std::string& folder, const std::string& name) {
  return base::appendingPathComponent(folder, name);
}

// A root in the user's home folder, which a version manager's variable may move: the first
// override whose variable holds an absolute path wins.
struct UserRoot {
  struct Override {
    const char* variable;
    const char* below;
  };
  std::vector<Override> overrides;
  const char* belowHome;
};

const UserRoot kUserRoots[] = {
    {{{"SDKMAN_CANDIDATES_DIR", "java"}, {"SDKMAN_DIR", "candidates/java"}},
     ".sdkman/candidates/java"},
    {{{"ASDF_DATA_DIR", "installs/java"}}, ".asdf/installs/java"},
    {{}, ".local/share/mise/installs/java"},
    {{}, ".jdks"},
    {{}, ".gradle/jdks"},
};

// The roots below which every folder is a candidate, in the order they are asked.
std::vector<std::string> candidateRoots() {
  std::vector<std::string> roots(std::begin(kSystemJavaRoots), std::end(kSystemJavaRoots));
  std::string home = platform::homeFolder();
  for (const UserRoot& root : kUserRoots) {
    std::optional<std::string> moved;
    for (const UserRoot::Override& alternative : root.overrides) {
      if (auto folder = absoluteVariable(alternative.variable)) {
        moved = join(*folder, alternative.below);
        break;
      }
    }
    roots.push_back(moved.value_or(join(home, root.belowHome)));
  }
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
    if (files.fileKind(join(entry, "java")) == FileKind::RegularFile) {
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
    if (!parent.empty() && files.fileKind(join(parent, "release")) == FileKind::RegularFile) {
      return parent;
    }
  }
  return home;
}

// A candidate home, as found, and what is there.
struct Candidate {
  std::string home;
  platform::FileStatus status;
};

// The entries of a root that are folders or links to folders, hidden ones left out, in byte order.
std::vector<Candidate> rootEntries(const platform::FileSystem& files, const std::string& root) {
  std::vector<Candidate> candidates;
  base::Result<std::vector<std::string>> names = files.contentsOfDirectory(root);
  if (!names) return candidates;
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    if (name.starts_with(".")) continue;
    std::string home = join(root, name);
    platform::FileStatus status = files.fileStatus(home);
    if (status.kind == FileKind::Folder) candidates.push_back({std::move(home), status});
  }
  return candidates;
}

// The X11 toolkit library, which a headless runtime (Debian's openjdk-17-jre-headless, a jlink
// image without java.desktop) lacks: where Java 9 and later, and Java 8, keep it.
bool hasDesktopToolkit(const platform::FileSystem& files, const std::string& home) {
  for (const char* library : {"lib/libawt_xawt.so", "jre/lib/amd64/libawt_xawt.so"}) {
    if (files.fileKind(join(home, library)) == FileKind::RegularFile) return true;
  }
  return false;
}

ConsideredRuntime consider(const platform::FileSystem& files, const Candidate& candidate,
                           int required, bool exact, bool needsDesktop) {
  ConsideredRuntime runtime;
  const std::string& home = candidate.home;
  runtime.home = home;
  if (candidate.status.kind != FileKind::Folder) return runtime;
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
    if (files.fileKind(join(home, layout)) == FileKind::RegularFile) {
      // The library's path heads java.library.path and is LD_LIBRARY_PATH: a colon splits both.
      if (home.find(':') != std::string::npos) {
        runtime.verdict = Verdict::ColonInPath;
        return runtime;
      }
      runtime.library = layout;
      runtime.verdict =
          needsDesktop && !hasDesktopToolkit(files, home) ? Verdict::Headless : Verdict::Qualifies;
      return runtime;
    }
  }
  runtime.verdict = Verdict::NoLauncherLibrary;
  return runtime;
}

// The next number of a version text from `at` on ("1.8.0_402" gives 1, 8, 0, 402 in turn), with
// `at` moved past it; absent at the end of the text.
std::optional<unsigned long long> nextVersionNumber(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] < '0' || text[at] > '9')) ++at;
  if (at == text.size()) return std::nullopt;
  unsigned long long number = 0;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
  // A number too long for the type counts as the largest one.
  if (error == std::errc::result_out_of_range) number = ~0ULL;
  at = static_cast<std::size_t>(end - text.data());
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return number;
}

}  // namespace

const char* verdictText(Verdict verdict) {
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
    case Verdict::ColonInPath:
      return "its path contains a colon (:)";
    case Verdict::Headless:
      return "headless: no X11 toolkit (lib/libawt_xawt.so)";
  }
  return "";
}

std::string ConsideredRuntime::describe() const {
  std::string text = version ? "Java " + *version + ", " : "";
  return text + verdictText(verdict);
}

std::optional<std::string> InstalledSearch::libraryPath() const {
  if (!chosen) return std::nullopt;
  const ConsideredRuntime& runtime = considered[*chosen];
  return join(runtime.home, runtime.library);
}

bool isHigherVersion(const std::string& left, const std::string& right) {
  // The numbers compared in turn, as lists: where one list ends first, the longer is higher.
  std::size_t leftAt = 0, rightAt = 0;
  while (true) {
    std::optional<unsigned long long> a = nextVersionNumber(left, leftAt);
    std::optional<unsigned long long> b = nextVersionNumber(right, rightAt);
    if (!a || !b) return a && !b;
    if (*a != *b) return *a > *b;
  }
}

InstalledSearch findInstalledRuntime(const RuntimeSystem& system, int required, bool exact,
                                     bool trace, bool needsDesktop) {
  const platform::FileSystem& files = system.files;
  InstalledSearch search;
  search.required = required;
  search.exact = exact;
  search.needsDesktop = needsDesktop;
  if (trace) platform::nsLog("Looking for installed Java runtimes");

  // A folder is known by its device and inode, whatever links lead to it; what is not there, by
  // its path.
  std::set<std::pair<std::uint64_t, std::uint64_t>> seenFolders;
  std::set<std::string> seenPaths;
  // Considers a candidate once per folder it leads to; returns whether it was new.
  auto add = [&](const Candidate& candidate) {
    bool isNew = candidate.status.kind == FileKind::Missing
                     ? seenPaths.insert(candidate.home).second
                     : seenFolders.emplace(candidate.status.device, candidate.status.inode).second;
    if (!isNew) return false;
    search.considered.push_back(consider(files, candidate, required, exact, needsDesktop));
    const ConsideredRuntime& runtime = search.considered.back();
    if (trace) platform::nsLog("Installed runtime '%@': %@", runtime.home, runtime.describe());
    return true;
  };
  auto choose = [&](std::size_t index) {
    search.chosen = index;
    if (trace) platform::nsLog("Chose the installed runtime '%@'", search.considered[index].home);
  };
  // Chooses the candidate just added when it qualifies.
  auto choseLast = [&] {
    if (search.considered.back().verdict != Verdict::Qualifies) return false;
    choose(search.considered.size() - 1);
    return true;
  };

  // JAVA_HOME, then the default java, win whenever they qualify.
  search.lookedIn.push_back("JAVA_HOME");
  auto named = [&](const std::string& home) { return Candidate{home, files.fileStatus(home)}; };
  if (auto javaHome = absoluteVariable("JAVA_HOME");
      javaHome && add(named(*javaHome)) && choseLast()) {
    return search;
  }
  search.lookedIn.push_back("the default java");
  if (auto javaHome = defaultJavaHome(files); javaHome && add(named(*javaHome)) && choseLast()) {
    return search;
  }
  for (const std::string& root : candidateRoots()) {
    search.lookedIn.push_back(root);
    for (const Candidate& candidate : rootEntries(files, root)) add(candidate);
  }

  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < search.considered.size(); ++i) {
    const ConsideredRuntime& runtime = search.considered[i];
    if (runtime.verdict != Verdict::Qualifies) continue;
    if (!best || isHigherVersion(*runtime.version, *search.considered[*best].version)) best = i;
  }
  if (best) choose(*best);
  if (!best && needsDesktop) search.installHint = desktopRuntimeInstallHint(files, required);
  return search;
}

std::string noRuntimeDetails(const InstalledSearch& search,
                             const std::optional<std::string>& versionText) {
  std::string details;
  if (search.considered.empty()) {
    details = "No Java runtime was found on this computer.\n";
  } else {
    details = "Java runtimes found on this computer:\n";
    std::size_t listed = std::min(search.considered.size(), kListedRuntimes);
    for (std::size_t i = 0; i < listed; ++i) {
      const ConsideredRuntime& runtime = search.considered[i];
      details += "  " + runtime.home + ": " + runtime.describe() + "\n";
    }
    if (listed < search.considered.size()) {
      details += "  and " + std::to_string(search.considered.size() - listed) + " more\n";
    }
  }
  details += "Asked for: Java " + std::to_string(search.required) +
             (search.exact ? " exactly" : " or later") + " (" +
             (versionText ? "JVMVersion \"" + *versionText + "\"" : "no JVMVersion") + ")\n";
  details += "Looked in:";
  for (std::size_t i = 0; i < search.lookedIn.size(); ++i) {
    details += (i == 0 ? " " : ", ") + search.lookedIn[i];
  }
  if (search.needsDesktop) {
    details +=
        "\nThis application shows windows: it needs a Java runtime with the desktop, not a "
        "headless one.\n";
    details += search.installHint ? "To install one: " + *search.installHint
                                  : std::string(
                                        "Install a Java runtime (not the headless one) "
                                        "with your distribution's package manager.");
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

namespace discovery {
namespace {

// The value of `key` in an os-release text: KEY=value lines, the value maybe quoted.
std::string osReleaseValue(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string_view value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return "";
}

struct Distribution {
  const char* id;
  const char* command;         // the install command, before the package
  const char* packageFormat;   // with "%" for the major version
  const char* defaultPackage;  // when no version it ships meets the request
};

const Distribution kDistributions[] = {
    {"debian", "sudo apt install ", "openjdk-%-jre", "default-jre"},
    {"ubuntu", "sudo apt install ", "openjdk-%-jre", "default-jre"},
    {"fedora", "sudo dnf install ", "java-%-openjdk", "java-latest-openjdk"},
    {"rhel", "sudo dnf install ", "java-%-openjdk", "java-latest-openjdk"},
    {"opensuse", "sudo zypper install ", "java-%-openjdk", "java-openjdk"},
    {"arch", "sudo pacman -S ", "jre%-openjdk", "jre-openjdk"},
};

// The Java versions each release ships, newest last.
struct Shipped {
  const char* id;
  const char* version;
  std::vector<int> javas;
};

const std::vector<Shipped>& shippedJavas() {
  static const std::vector<Shipped> table = {
      {"debian", "11", {11, 17}},
      {"debian", "12", {17}},
      {"debian", "13", {21, 25}},
      {"ubuntu", "22.04", {8, 11, 17, 21}},
      {"ubuntu", "24.04", {8, 11, 17, 21, 25}},
      {"fedora", "", {21, 25}},
      {"rhel", "8", {8, 11, 17, 21}},
      {"rhel", "9", {8, 11, 17, 21}},
      {"opensuse", "", {17, 21}},
      {"arch", "", {8, 11, 17, 21, 25}},
  };
  return table;
}

}  // namespace

std::optional<std::string> desktopRuntimeInstallHint(const platform::FileSystem& files,
                                                     int required) {
  std::optional<std::string> text = files.readFilePrefix("/etc/os-release", 64 << 10);
  if (!text) text = files.readFilePrefix("/usr/lib/os-release", 64 << 10);
  if (!text) return std::nullopt;
  std::string id = osReleaseValue(*text, "ID");
  std::string version = osReleaseValue(*text, "VERSION_ID");
  // The distribution itself first, then those it is like ("ubuntu debian" for Mint).
  std::vector<std::string> names{id};
  std::string likes = osReleaseValue(*text, "ID_LIKE");
  for (std::size_t at = 0; at < likes.size();) {
    std::size_t end = std::min(likes.find(' ', at), likes.size());
    if (end > at) names.push_back(likes.substr(at, end - at));
    at = end + 1;
  }
  for (std::size_t n = 0; n < names.size(); ++n) {
    std::string name = names[n];
    // openSUSE Leap and Tumbleweed both answer to the family's name.
    if (name.starts_with("opensuse")) name = "opensuse";
    for (const Distribution& distribution : kDistributions) {
      if (name != distribution.id) continue;
      std::string package = distribution.defaultPackage;
      for (const Shipped& shipped : shippedJavas()) {
        bool release = *shipped.version == '\0' || (n == 0 && version == shipped.version);
        if (name != shipped.id || !release || shipped.javas.back() < required) continue;
        package = distribution.packageFormat;
        package.replace(package.find('%'), 1, std::to_string(shipped.javas.back()));
      }
      return distribution.command + package;
    }
  }
  return std::nullopt;
}

}  // namespace discovery
