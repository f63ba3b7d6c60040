#include "launch/relaunch.h"

#include <vector>

#include "base/strings.h"
#include "formats/handoff_bytes.h"
#include "launch/handoff_plan.h"
#include "launch/one_instance.h"
#include "launch/process_state.h"
#include "platform/handoff_file.h"
#include "platform/log.h"
#include "platform/process.h"

namespace launch {
namespace {

// Set once a process has taken the launch path because it could not relaunch (no marker can be
// named after its argv[0], or its command line leaves no room for the relaunch), so that a later
// entry of `main` in the same process never tries again.
bool isRelaunchRefused = false;

// What the relaunched process image starts with, made from the settings before the exec.
struct Relaunch {
  // The settings as read here, for the relaunched process; absent when they could not be read
  // (the relaunched process reads them again and reports why).
  std::optional<platform::HandoffFile> settings;
  platform::ProgramEnvironment environment;
  HandoffPlan plan;
};

Relaunch prepareRelaunch(const std::string& markerName, Bundle bundle) {
  // The relaunched process uses the same settings and reports what is wrong with them.
  bundle.setReportsWrongKinds(false);
  // The runtime is chosen with the settings of this executable, as the relaunched image plans.
  bundle.applyLauncherSettings(platform::executableName());
  // The launch's runtime, chosen once: this image takes its library folder, the relaunched one
  // the whole plan.
  HandoffPlan plan = planFirstImage(bundle, discovery::installedSystem(), isDebugging);
  for (const std::string& line : plan.searchLines) platform::writeLogLine(line);
  if (isDebugging) {
    platform::nsLog("Java Runtime Path (absolute): '%@'", plan.runtime.libraryFolder);
  }
  // A folder the loader would read differently is left out; the relaunched process then reports
  // the missing runtime, or the colon, with its usual launch failure.
  std::optional<std::string> folder = relaunchLibraryPath(plan);
  std::optional<std::string> bytes =
      bundle.infoDictionaryError()
          ? std::nullopt
          : formats::handoffBytes(bundle.bundlePath(), bundle.infoDictionary(),
                                  encodeHandoffPlan(plan));
  std::optional<platform::HandoffFile> settings =
      bytes ? platform::HandoffFile::write(*bytes) : std::nullopt;
  std::optional<std::string> handed;
  if (settings) handed = settings->variableValue();
  return {
      std::move(settings),
      platform::environmentWith(
          {{markerName, "1"}, {"LD_LIBRARY_PATH", folder}, {platform::kHandoffVariable, handed}}),
      std::move(plan)};
}

}  // namespace

std::string relaunchMarkerName(const char* argv0) {
  return std::string("SUBPROC") + (argv0 != nullptr ? argv0 : "(null)");
}

base::Result<RelaunchResult> relaunchIfFirstProcess(int argc, char** argv) {
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  std::string markerName = relaunchMarkerName(argv0);
  isSubprocess = platform::environmentVariable(markerName).has_value();
  // Only the relaunched image takes handed settings: any other process reads Info.plist, whatever
  // a caller put in the variable.
  if (!isSubprocess) platform::discardHandoffVariable();
  // A process relaunches only before its first hand-off: an entry of `main` made by the runtime
  // while that hand-off is in progress launches in place, whatever argv[0] it brings.
  if (isSubprocess || isRelaunchRefused || launchCount > 0) return RelaunchResult{};
  // The system refuses a name holding "=": such a process would relaunch without end.
  if (markerName.find('=') != std::string::npos) {
    isRelaunchRefused = true;
    return RelaunchResult{};
  }
  base::Result<std::string> executable = launcherExecutablePath();
  if (!executable) return executable.failure();
  // The running executable's own file: argv[0] may be a bare name found through the search
  // path, or relative to another folder.
  static char* emptyArguments[] = {nullptr};
  char* const* arguments = argc > 0 ? argv : emptyArguments;
  base::Result<Bundle> main = Bundle::mainBundle();
  if (!main) return main.failure();
  Bundle& bundle = *main;
  // A later launch of an application that allows one instance ends here, in the user's process.
  std::vector<std::string> programArguments(argc > 1 ? argv + 1 : argv,
                                            argc > 1 ? argv + argc : argv);
  if (std::optional<OneInstancePlan> instance =
          planOneInstance(bundle, programArguments, launchCount)) {
    base::Result<std::optional<int>> handedOver = carryOutOneInstance(*instance, false);
    if (!handedOver) return handedOver.failure();
    if (*handedOver) return RelaunchResult{*handedOver, std::nullopt};
  }
  Relaunch relaunch = prepareRelaunch(markerName, std::move(bundle));
  const platform::ProgramEnvironment& environment = relaunch.environment;
  // The same process goes on as the relaunched image: its id, its terminal, its parent's wait,
  // its signal mask and ignored signals stay the application's.
  if (relaunch.settings) relaunch.settings->keepOpenOnExec();
  base::Failure failure = platform::execProgram(*executable, arguments, environment);
  // The command line reached this process but is over the system's limit with what the relaunch
  // adds: the launch goes on here, without the marker, on the runtime this image chose, and the
  // settings' file closes with `relaunch`. A marker too long for any environment is a failed
  // exec.
  if (failure.kind == base::FailureKind::CommandLineTooLong &&
      platform::withinStringLimit(arguments, environment)) {
    isRelaunchRefused = true;
    if (isDebugging) {
      platform::nsLog("Launching without relaunch: the command line is too long");
    }
    return RelaunchResult{std::nullopt, std::move(relaunch.plan)};
  }
  platform::writeSystemError("execv error", failure);
  return RelaunchResult{1, std::nullopt};
}

}  // namespace launch
