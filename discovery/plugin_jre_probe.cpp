#include "discovery/plugin_jre_probe.h"

#include "discovery/major_version.h"
#include "discovery/probe_steps.h"
#include "discovery/runtime_system.h"
#include "base/strings.h"

namespace discovery {
namespace {

constexpr const char* kPluginJava =
    "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home/bin/java";
constexpr const char* kPluginLibrary =
    "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home/lib/jli/libjli.dylib";
constexpr const char* kVersionLineMarker = "java version \"1.";
// From the start of the marker to the first character after its opening quote.
constexpr std::size_t kVersionTextOffset = 14;

}  // namespace

std::optional<std::string> findJREDylib(const RuntimeSystem& system, int required, bool trace,
                                        bool exact) {
  auto failed = [&](const base::Failure& failure) {
    return detail::searchFailed(system, kPluginJava, trace, "JRE search exception: '%@'", failure);
  };
  base::Result<platform::TaskOutput> output = system.tasks.run(kPluginJava, {"-version"});
  if (!output) return failed(output.failure());
  if (!output->standardError) return std::nullopt;
  const std::string& error = *output->standardError;

  int major = 0;
  if (std::optional<std::size_t> marker = base::rangeOf(error, kVersionLineMarker)) {
    base::Result<std::string> rest = base::substringFromIndex(error, *marker + kVersionTextOffset);
    if (!rest) return failed(rest.failure());
    base::Result<std::string> version =
        base::substringToIndex(*rest, base::rangeOf(*rest, "\"").value_or(detail::kNotFound));
    if (!version) return failed(version.failure());
    major = extractMajorVersion(*version);
    if (trace) {
      platform::nsLog("Found a Java %@ JRE", *version);
      platform::nsLog("Looks like major version %d", major);
    }
  }
  if (!detail::meetsRequirement(major, required, exact, "Cound not find exact JRE version")) {
    return std::nullopt;
  }
  if (trace) platform::nsLog("JRE version qualifies");
  return kPluginLibrary;
}

}  // namespace discovery
