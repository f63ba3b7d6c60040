#include "discovery/system_jdk_probe.h"

#include "discovery/major_version.h"
#include "discovery/probe_steps.h"
#include "discovery/runtime_system.h"
#include "base/strings.h"

namespace discovery {
namespace {

constexpr const char* kJavaHome = "/usr/libexec/java_home";

// The found major version of the home path the tool printed; 0 when it names no "jdk1." JDK.
base::Result<int> majorVersionOfOutput(const std::optional<std::string>& output, bool trace) {
  if (!output) return 0;
  std::optional<std::size_t> start = base::rangeOf(*output, detail::kJDKVersionStart);
  if (!start) return 0;
  if (trace) platform::nsLog("Found a JDK candidate %@", *output);
  base::Result<std::string> piece = detail::jdkVersionPiece(*output, *start);
  if (!piece) return piece.failure();
  int major = extractMajorVersion(*piece);
  if (trace) {
    platform::nsLog("Found a Java %@ JDK", *piece);
    platform::nsLog("Looks like major version %d", major);
  }
  return major;
}

}  // namespace

std::optional<std::string> findJDKDylib(const RuntimeSystem& system, int required, bool trace,
                                        bool exact) {
  auto failed = [&](const base::Failure& failure) {
    return detail::searchFailed(system, kJavaHome, trace, "JDK search exception: '%@'", failure);
  };
  // Always "1.7+": the required version is applied to the one home path the tool reports.
  base::Result<platform::TaskOutput> output = system.tasks.run(kJavaHome, {"-v", "1.7+"});
  if (!output) return failed(output.failure());
  if (output->standardError && base::contains(*output->standardError, "Unable")) {
    if (trace) platform::nsLog("No matching JDK found.");
    return std::nullopt;
  }
  base::Result<int> major = majorVersionOfOutput(output->standardOutput, trace);
  if (!major) return failed(major.failure());
  if (!detail::meetsRequirement(*major, required, exact, "Cound not find exact JDK version")) {
    return std::nullopt;
  }
  if (trace) platform::nsLog("JRE version qualifies");
  // Only a required version below 1 lets an output that is not UTF-8 get this far.
  if (!output->standardOutput) return std::nullopt;
  return base::appendingPathComponent(base::trimmingWhitespaceAndNewlines(*output->standardOutput),
                                      detail::kJDKLibraryPath);
}

}  // namespace discovery
