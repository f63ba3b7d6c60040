#include "discovery/probe_steps.h"
#include "discovery/runtime_search.h"
#include "platform/exception.h"
#include "platform/strings.h"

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
  try {
    platform::TaskOutput output = system.tasks.run(kPluginJava, {"-version"});
    if (!output.standardError) return std::nullopt;
    const std::string& error = *output.standardError;

    int major = 0;
    if (std::optional<std::size_t> marker = platform::rangeOf(error, kVersionLineMarker)) {
      std::string rest = platform::substringFromIndex(error, *marker + kVersionTextOffset);
      std::string version = platform::substringToIndex(
          rest, platform::rangeOf(rest, "\"").value_or(detail::kNotFound));
      major = extractMajorVersion(version);
      if (trace) {
        platform::nsLog("Found a Java %@ JRE", version);
        platform::nsLog("Looks like major version %d", major);
      }
    }
    if (!detail::meetsRequirement(major, required, exact, "Cound not find exact JRE version")) {
      return std::nullopt;
    }
    if (trace) platform::nsLog("JRE version qualifies");
    return kPluginLibrary;
  } catch (const platform::Exception& exception) {
    // The tool is never there on Linux: its absence is worth a line only while tracing.
    if (trace || system.files.entryKind(kPluginJava) != platform::EntryKind::Missing)
      platform::nsLog("JRE search exception: '%@'", exception.reason());
    return std::nullopt;
  }
}

}  // namespace discovery
