#pragma once

#include "discovery/runtime_search.h"
#include "launch/runtime_choice.h"
#include "platform/bundle.h"
#include "platform/runtime_library.h"

namespace launch {

/// The runtime chosen for the launch, loaded.
struct SelectedRuntime {
  RuntimeRequest request;
  ChosenRuntime chosen;
  platform::JliLaunchFunction jliLaunch = nullptr;
};

/// The in-bundle runtime named by JVMRuntime, or the one the search finds; its library loaded
/// and JLI_Launch resolved. Raises the launch failure with the bundle's load message otherwise.
SelectedRuntime selectRuntime(const platform::Bundle& bundle,
                              const discovery::RuntimeSystem& runtimes);

/// The reason of the load failure: the bundle's message for the runtime it asked for.
std::string loadFailureReason(const platform::Bundle& bundle, const RuntimeRequest& request);

/// The details of the load failure: what the search of the installed runtimes saw, and why the
/// chosen one's library would not do; empty for the other forms.
std::string loadFailureDetails(const SelectedRuntime& runtime, const std::string& loaderReason);

/// Loads the chosen runtime's library and resolves JLI_Launch; raises the launch failure with
/// the bundle's load message when that fails.
SelectedRuntime loadRuntime(const platform::Bundle& bundle, const RuntimeRequest& request,
                            ChosenRuntime chosen);

}  // namespace launch
