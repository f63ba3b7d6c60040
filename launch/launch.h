#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "discovery/runtime_system.h"
#include "launch/launch_plan.h"
#include "platform/elevation.h"
#include "platform/runtime_library.h"

namespace launch {

/// The system the launch works against: the installed runtimes and the elevation tool.
struct LaunchSystem {
  const discovery::RuntimeSystem& runtimes;
  const platform::ElevationTool& elevation;
};

/// The machine itself.
const LaunchSystem& installedLaunchSystem();

/// The bundle-driven launch: plans the launch of the running executable's bundle and carries the
/// plan out, stage by stage, handing the Java command line to JLI_Launch, whose result it
/// returns (0 when the running instance took the launch, or the privileged restart was started
/// instead), or the launch failure. `firstImagePlan` is the plan this very process made as a
/// first image that could not relaunch.
base::Result<int> launch(const char* executablePath, int argumentCount, char** arguments,
                         std::optional<HandoffPlan> firstImagePlan = std::nullopt,
                         const LaunchSystem& system = installedLaunchSystem());

/// Carries a plan out as it grows: each call carries out the steps planned since the last one,
/// in their order.
class PlanCarrier {
 public:
  PlanCarrier(const LaunchPlan& plan, const platform::ElevationTool& elevation)
      : plan_(plan), elevation_(elevation) {}

  /// The launch's result when a step ended it (the hand-over to the running instance, a
  /// privileged restart that was started, the hand-off); absent when the planned steps are done
  /// and the launch goes on; the launch failure that ended it where it stands.
  using Outcome = base::Result<std::optional<int>>;
  Outcome carryOut();

 private:
  static Outcome goOn();
  Outcome perform(const LaunchStep& step);

  const LaunchPlan& plan_;
  const platform::ElevationTool& elevation_;
  std::size_t stepsDone_ = 0;
  platform::JliLaunchFunction jliLaunch_ = nullptr;
  /// The start-up cache's options as carrying its step out made them.
  std::vector<std::string> startupCacheOptions_;
};

}  // namespace launch
