#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "launch/bundle.h"
#include "launch/instance_message.h"

/// One running instance per user and bundle (LSMultipleInstancesProhibited): a later launch
/// hands its program arguments and working directory to the running instance and ends; the
/// instance passes them to the application's JVMOpenHandler. Without the key nothing here runs:
/// no endpoint, no thread.
namespace launch {

/// The one-instance step of a launch of a bundle that sets the key, as planned.
struct OneInstancePlan {
  std::string identity;     // CFBundleIdentifier, else the bundle path: names the endpoint
  InstanceMessage message;  // the program arguments as the application would receive them
  std::optional<std::string> handler;  // JVMOpenHandler
};

/// The step for a launch of the bundle with `programArguments`, from the current folder; absent
/// without the key, or after the process's first hand-off. Reads only.
std::optional<OneInstancePlan> planOneInstance(const Bundle& bundle,
                                               const std::vector<std::string>& programArguments,
                                               int launchCount);

/// Carries the step out. When an instance of the bundle runs for this user, hands it the
/// launch's message and returns 0, the launch's exit status. Otherwise, when `mayClaim`, makes
/// this process the instance (its endpoint, and a thread that takes later launches' messages)
/// and returns nothing, as it does without `mayClaim`, or once this process has become the
/// instance or handed over. The launch failure when the instance cannot be told or does not
/// answer.
base::Result<std::optional<int>> carryOutOneInstance(const OneInstancePlan& plan, bool mayClaim);

/// The name of the running instance's endpoint when an instance of the bundle listens there
/// now, and would take the launch; absent otherwise. Only looks: the instance is handed nothing.
std::optional<std::string> runningInstance(const OneInstancePlan& plan);

}  // namespace launch
