#pragma once

#include <optional>
#include <string>
#include <vector>

#include "discovery/runtime_system.h"
#include "formats/property_list.h"
#include "launch/bundle.h"
#include "launch/runtime_choice.h"

/// The plan that the first image of a launch makes once and hands to the relaunched image with
/// the settings (formats/handoff_bytes.h), so that the runtime search runs once per launch:
/// the first image takes the library folder for LD_LIBRARY_PATH from it, the relaunched image
/// loads the runtime it names and writes the search's lines as its own search would have.
namespace launch {

/// What the first image decided.
struct HandoffPlan {
  /// The runtime request and the trace flag the choice was made for: the relaunched image takes
  /// the plan only when its own settings and flag ask the same.
  RuntimeRequest request;
  bool tracing = false;
  ChosenRuntime runtime;
  /// The log lines the runtime search wrote, which each image writes where its search stands.
  std::vector<std::string> searchLines;
};

/// The first image's plan for the bundle, with the search's lines recorded rather than written.
HandoffPlan planFirstImage(const Bundle& bundle, const discovery::RuntimeSystem& runtimes,
                           bool tracing);

/// The folder the relaunched image's LD_LIBRARY_PATH names; absent where the plan leaves the
/// variable out (no runtime, or a folder the loader would read differently).
std::optional<std::string> relaunchLibraryPath(const HandoffPlan& plan);

/// The plan as a dictionary for the hand-off, and back; a dictionary that is not such a plan in
/// full (a value missing or of another kind) gives none.
formats::PropertyList encodeHandoffPlan(const HandoffPlan& plan);
std::optional<HandoffPlan> decodeHandoffPlan(const formats::PropertyList& dictionary);

/// The running executable's bundle and, in a relaunched image, the plan its first image handed
/// over with the settings.
struct MainBundle {
  Bundle bundle;
  std::optional<HandoffPlan> plan;
};
base::Result<MainBundle> takeMainBundle();

}  // namespace launch
