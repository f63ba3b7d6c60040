#pragma once

#include <optional>

#include "launch/bundle.h"

/// One running instance per user and bundle (LSMultipleInstancesProhibited): a later launch
/// hands its program arguments and working directory to the running instance and ends; the
/// instance passes them to the application's JVMOpenHandler. Without the key nothing here runs:
/// no endpoint, no thread.
namespace launch {

/// For a bundle that sets the key: when an instance of this bundle runs for this user, hands it
/// this launch's program arguments (as the application would receive them) and working
/// directory, and returns 0, the launch's exit status. Otherwise, when `mayClaim`, makes this
/// process the instance (its endpoint, and a thread that takes later launches' messages) and
/// returns nothing, as it does without `mayClaim` or without the key. Raises the launch failure
/// when the instance cannot be told or does not answer.
std::optional<int> runAsOneInstance(const Bundle& bundle, int argumentCount, char** arguments,
                                    bool mayClaim);

}  // namespace launch
