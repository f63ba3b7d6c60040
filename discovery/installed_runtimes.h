#pragma once

#include <optional>
#include <string>
#include <vector>

#include "discovery/runtime_system.h"

/// The Java runtimes installed on this machine the way Linux keeps them: JAVA_HOME, the default
/// `java`, the distribution's folders and those of the usual version managers. The search asks
/// them last, when the probes of the fixed locations found nothing. A runtime's version comes
/// from its `release` file; no runtime is started.
namespace discovery {

/// Why a considered runtime was passed over, or that it qualifies.
enum class Verdict {
  Qualifies,
  NotAFolder,
  NoReleaseFile,
  NoVersion,
  TooOld,
  NotTheExactVersion,
  NoLauncherLibrary,
  ColonInPath,
  Headless,  // last: the hand-off of a plan checks verdicts against it
};

/// "qualifies", or why it does not: "not a folder", "no release file", "no version in its release
/// file", "too old", "not the exact version", "no launcher library", "its path contains a colon
/// (:)" (the runtime library's path is the first entry of java.library.path, which a colon
/// would split), "headless: no X11 toolkit (lib/libawt_xawt.so)" (for a bundle that needs the
/// desktop).
const char* verdictText(Verdict verdict);

/// One runtime that the search looked at.
struct ConsideredRuntime {
  std::string home;                    // as found, links not resolved
  std::optional<std::string> version;  // JAVA_VERSION of its release file
  int majorVersion = 0;
  Verdict verdict = Verdict::NotAFolder;
  std::string library;  // the launcher library below the home, once it qualifies

  /// "Java 17.0.15, too old", "no release file", "Java 21.0.2, qualifies".
  std::string describe() const;
};

/// What the search of the installed runtimes did.
struct InstalledSearch {
  int required = 0;
  bool exact = false;
  /// The bundle needs the desktop: a runtime without the X11 toolkit does not qualify.
  bool needsDesktop = false;
  /// When a bundle that needs the desktop found none: what to install on this distribution.
  std::optional<std::string> installHint;
  /// The places looked in, in order: "JAVA_HOME", "the default java", then each root's path.
  std::vector<std::string> lookedIn;
  /// Every runtime considered, in order, each resolved runtime once.
  std::vector<ConsideredRuntime> considered;
  /// The index of the chosen one in `considered`.
  std::optional<std::size_t> chosen;

  /// The chosen runtime's home joined with its library, e.g. ".../java-17/lib/libjli.so".
  std::optional<std::string> libraryPath() const;
};

/// Considers the candidates in order and chooses: JAVA_HOME when it qualifies, else the default
/// java's runtime when it qualifies, else the qualifying one with the highest version, the
/// earlier on a tie. `required` and `exact` as for the probes; trace lines while `trace` is set.
/// With `needsDesktop`, a headless runtime (without lib/libawt_xawt.so) does not qualify.
InstalledSearch findInstalledRuntime(const RuntimeSystem& system, int required, bool exact,
                                     bool trace, bool needsDesktop = false);

/// What to install for a desktop runtime of at least Java `required` on this distribution, after
/// `/etc/os-release` (ID, then ID_LIKE): "sudo apt install openjdk-17-jre" on Debian 12;
/// absent for a distribution the launcher does not know.
std::optional<std::string> desktopRuntimeInstallHint(const platform::FileSystem& files,
                                                     int required);

/// Whether version text `left` is above `right`, comparing their numbers one by one
/// ("17.0.15" is above "17.0.9", "9" above "1.8.0_402").
bool isHigherVersion(const std::string& left, const std::string& right);

/// How many of the runtimes considered the details of a failure list; the others are counted.
inline constexpr std::size_t kListedRuntimes = 20;

/// The details of a launch failure where no installed runtime qualified: the runtimes
/// considered (the first `kListedRuntimes`, then "and N more"), what the bundle asked for (its
/// JVMVersion text) and where the search looked.
std::string noRuntimeDetails(const InstalledSearch& search,
                             const std::optional<std::string>& versionText);

/// The details of a launch failure where the chosen runtime's library could not be loaded.
std::string unloadableRuntimeDetails(const InstalledSearch& search,
                                     const std::string& loaderReason);

}  // namespace discovery
