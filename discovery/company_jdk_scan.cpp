/*
 * Picks a JDK by folder name alone and yields the path of its launcher library. The names are
 * listed, sorted in descending order and filtered by the mark; the major version read from each
 * home path is then checked against the request, and the first match ends the search. Failures
 * never reach the caller as such: they become an absent result.
 */
#include "discovery/company_jdk_scan.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/strings.h"
#include "discovery/major_version.h"
#include "discovery/probe_steps.h"
#include "discovery/runtime_system.h"

namespace discovery {
namespace {

constexpr const char* kVirtualMachines = "/Library/Java/JavaVirtualMachines";
constexpr const char* kCompanyMark = "brevanta";

std::string homePath(const std::string& entry) {
  return std::string(kVirtualMachines) + "/" + entry + "/Contents/Home";
}

// Without a version start in the path the result is 0, not a failure, so the scan passes over such
// an entry and goes on: "brevanta-jdk-11.jdk" gives 0 and misses a minimum of 7.
base::Result<int> majorVersionOfHome(const std::string& home) {
  std::optional<std::size_t> start = base::rangeOf(home, detail::kJDKVersionStart);
  if (!start) return 0;
  base::Result<std::string> piece = detail::jdkVersionPiece(home, *start);
  if (!piece) return piece.failure();
  return extractMajorVersion(*piece);
}

}  // namespace

std::optional<std::string> findBrevantaJDKDylib(const RuntimeSystem& system, int required,
                                                bool trace, bool exact) {
  try {
    base::Result<std::vector<std::string>> entries =
        system.files.contentsOfDirectory(kVirtualMachines);
    if (!entries) return std::nullopt;
    // Descending character order, digits as characters: "_45" comes before "_202".
    std::vector<std::string> names = std::move(*entries);
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& first, const std::string& second) {
                       // The swapped arguments make the order descending. The comparison must stay
                       // strict, as std::stable_sort requires.
                       return base::compare(second, first) < 0;
                     });

    for (const std::string& name : names) {
      if (!base::contains(name, kCompanyMark)) continue;
      std::string home = homePath(name);
      if (trace) platform::nsLog("PATH: %@", home);
      base::Result<int> major = majorVersionOfHome(home);
      // An unreadable version ends the whole scan, so later entries aren't tried.
      if (!major) {
        platform::nsLog("JDK search exception: '%@'", major.failure().reason);
        return std::nullopt;
      }
      // The message is logged on an exact mismatch even when trace is off.
      if (!detail::meetsRequirement(*major, required, exact,
                                    "Cound not find exact Brevanta JRE version")) {
        continue;
      }
      if (trace) platform::nsLog("Found a Java %@ JDK", home);
      return base::appendingPathComponent(base::trimmingWhitespaceAndNewlines(home),
                                          detail::kJDKLibraryPath);
    }
    return std::nullopt;
  } catch (const base::Exception& exception) {
    platform::nsLog("JDK search exception: '%@'", exception.reason());
    return std::nullopt;
  }
}

}  // namespace discovery
