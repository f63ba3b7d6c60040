/*
 * Turns a launch's runtime decision into a property-list dictionary and back, so that a relaunched
 * image need not search again. planFirstImage fills the plan and encodeHandoffPlan nests it
 * through Writer; takeMainBundle later picks up the handed-over bytes, gives their settings to the
 * Bundle and passes their plan to decodeHandoffPlan. Each encode function and its decode twin must
 * agree on keys and kinds. The Readers of one decoding share a single flag that a missing or
 * wrongly typed entry clears, so a plan comes back whole or not at all.
 */
#include "launch/handoff_plan.h"

#include <utility>

#include "formats/handoff_bytes.h"
#include "launch/runtime_choice.h"
#include "platform/handoff_file.h"
#include "platform/log.h"

namespace launch {
namespace {

using formats::PropertyList;
using Kind = PropertyList::Kind;

// Leaves the kind at PropertyList's default, which has to be Kind::String for Reader::string to
// accept the value.
PropertyList text(std::string value) {
  PropertyList list;
  list.string = std::move(value);
  return list;
}

PropertyList flag(bool value) {
  PropertyList list;
  list.kind = Kind::Boolean;
  list.boolean = value;
  return list;
}

PropertyList number(std::int64_t value) {
  PropertyList list;
  list.kind = Kind::Integer;
  list.integer = value;
  return list;
}

PropertyList ofKind(Kind kind) {
  PropertyList list;
  list.kind = kind;
  return list;
}

PropertyList texts(const std::vector<std::string>& values) {
  PropertyList list = ofKind(Kind::Array);
  for (const std::string& value : values) list.array.push_back(text(value));
  return list;
}

// A dictionary written entry by entry; an absent text leaves its entry out.
struct Writer {
  PropertyList list = ofKind(Kind::Dictionary);

  // Appends without looking for an equal key, so a caller must use each key once.
  Writer& put(std::string key, PropertyList value) {
    list.dictionary.push_back({std::move(key), std::move(value)});
    return *this;
  }
  // An unset optional adds no entry, which optionalString reads back as unset. An empty string is
  // still written, so the two stay distinct.
  Writer& put(std::string key, const std::optional<std::string>& value) {
    if (value) put(std::move(key), text(*value));
    return *this;
  }
};

// Reads a dictionary entry by entry; any entry missing or of another kind spoils the whole.
struct Reader {
  const PropertyList& list;
  // Refers to the flag in decodeHandoffPlan. Const methods can clear it through the reference, and
  // no method here sets it back to true.
  bool& sound;

  // A wrong kind counts as absent and leaves the flag alone; need() is what turns either case into
  // a refusal.
  const PropertyList* find(std::string_view key, Kind kind) const {
    const PropertyList* value = list.kind == Kind::Dictionary ? list.find(key) : nullptr;
    return value != nullptr && value->kind == kind ? value : nullptr;
  }
  const PropertyList* need(std::string_view key, Kind kind) const {
    const PropertyList* value = find(key, kind);
    if (value == nullptr) sound = false;
    return value;
  }
  // Gives an empty string as filler for a bad entry. Callers carry on without a check because the
  // cleared flag discards the result in the end.
  std::string string(std::string_view key) const {
    const PropertyList* value = need(key, Kind::String);
    return value != nullptr ? value->string : std::string();
  }
  // Absence alone gives nullopt and keeps the flag. An entry of another kind goes on to string(),
  // which clears it, so a number under "version" refuses the plan instead of passing for no
  // version.
  std::optional<std::string> optionalString(std::string_view key) const {
    if (list.find(key) == nullptr) return std::nullopt;
    return string(key);
  }
  bool boolean(std::string_view key) const {
    const PropertyList* value = need(key, Kind::Boolean);
    return value != nullptr && value->boolean;
  }
  std::int64_t integer(std::string_view key) const {
    const PropertyList* value = need(key, Kind::Integer);
    return value != nullptr ? value->integer : 0;
  }
  std::vector<std::string> strings(std::string_view key) const {
    std::vector<std::string> values;
    const PropertyList* value = need(key, Kind::Array);
    if (value == nullptr) return values;
    for (const PropertyList& entry : value->array) {
      // The loop goes on after a wrong entry: what it pushes no longer matters once the flag is
      // cleared.
      if (entry.kind != Kind::String) sound = false;
      values.push_back(entry.string);
    }
    return values;
  }
  // The nested reader carries the same flag, so a bad entry at any depth refuses the whole plan. A
  // missing dictionary yields a reader over kNone, which spares the callers a null check.
  Reader at(std::string_view key) const { return {deref(need(key, Kind::Dictionary)), sound}; }

  static const PropertyList& deref(const PropertyList* value) {
    // Static because the Reader keeps a reference to it after this call returns.
    static const PropertyList kNone;
    return value != nullptr ? *value : kNone;
  }
};

PropertyList encodeRequest(const RuntimeRequest& request) {
  Writer writer;
  writer.put("runtimeName", request.runtimeName)
      .put("version", request.version)
      .put("jrePreferred", flag(request.jrePreferred))
      .put("jdkPreferred", flag(request.jdkPreferred))
      .put("exact", flag(request.exact))
      .put("bothPreferred", flag(request.bothPreferred))
      .put("needsDesktop", flag(request.needsDesktop));
  return writer.list;
}

RuntimeRequest decodeRequest(const Reader& reader) {
  RuntimeRequest request;
  request.runtimeName = reader.optionalString("runtimeName");
  request.version = reader.optionalString("version");
  request.jrePreferred = reader.boolean("jrePreferred");
  request.jdkPreferred = reader.boolean("jdkPreferred");
  request.exact = reader.boolean("exact");
  request.bothPreferred = reader.boolean("bothPreferred");
  request.needsDesktop = reader.boolean("needsDesktop");
  return request;
}

PropertyList encodeInstalled(const discovery::InstalledSearch& search) {
  Writer writer;
  writer.put("required", number(search.required))
      .put("exact", flag(search.exact))
      .put("needsDesktop", flag(search.needsDesktop))
      .put("installHint", search.installHint)
      .put("lookedIn", texts(search.lookedIn));
  PropertyList considered = ofKind(Kind::Array);
  for (const discovery::ConsideredRuntime& runtime : search.considered) {
    Writer entry;
    entry.put("home", text(runtime.home))
        .put("version", runtime.version)
        .put("majorVersion", number(runtime.majorVersion))
        .put("verdict", number(static_cast<std::int64_t>(runtime.verdict)))
        .put("library", text(runtime.library));
    considered.array.push_back(std::move(entry.list));
  }
  writer.put("considered", std::move(considered));
  // An index into "considered", left out when the search chose nothing.
  if (search.chosen) writer.put("chosen", number(static_cast<std::int64_t>(*search.chosen)));
  return writer.list;
}

discovery::InstalledSearch decodeInstalled(const Reader& reader) {
  discovery::InstalledSearch search;
  search.required = static_cast<int>(reader.integer("required"));
  search.exact = reader.boolean("exact");
  search.needsDesktop = reader.boolean("needsDesktop");
  search.installHint = reader.optionalString("installHint");
  search.lookedIn = reader.strings("lookedIn");
  // Has to be decoded ahead of "chosen", whose range check needs the final size of
  // search.considered.
  if (const PropertyList* considered = reader.need("considered", Kind::Array)) {
    for (const PropertyList& entry : considered->array) {
      Reader runtimeReader{entry, reader.sound};
      if (entry.kind != Kind::Dictionary) reader.sound = false;
      discovery::ConsideredRuntime runtime;
      runtime.home = runtimeReader.string("home");
      runtime.version = runtimeReader.optionalString("version");
      runtime.majorVersion = static_cast<int>(runtimeReader.integer("majorVersion"));
      std::int64_t verdict = runtimeReader.integer("verdict");
      // Headless is the upper bound, so a verdict added with a higher number needs this check
      // raised, or plans that hold it are refused.
      if (verdict < 0 || verdict > static_cast<std::int64_t>(discovery::Verdict::Headless)) {
        reader.sound = false;
      }
      runtime.verdict = static_cast<discovery::Verdict>(verdict);
      runtime.library = runtimeReader.string("library");
      search.considered.push_back(std::move(runtime));
    }
  }
  if (reader.list.find("chosen") != nullptr) {
    std::int64_t chosen = reader.integer("chosen");
    // The sign is tested before the cast to unsigned that the comparison with size() needs. With
    // three runtimes considered, 0 to 2 are valid and 3 refuses the plan.
    if (chosen < 0 || static_cast<std::uint64_t>(chosen) >= search.considered.size()) {
      reader.sound = false;
    } else {
      search.chosen = static_cast<std::size_t>(chosen);
    }
  }
  return search;
}

PropertyList encodeRuntime(const ChosenRuntime& runtime) {
  Writer writer;
  writer.put("inBundle", flag(runtime.inBundle))
      .put("inBundleRuntimeDirectory", text(runtime.inBundleRuntimeDirectory))
      .put("libraryPath", runtime.libraryPath)
      .put("libraryFolder", runtime.libraryFolder)
      .put("classPathRuntime", runtime.classPathRuntime)
      .put("absoluteRuntimePath", runtime.absoluteRuntimePath)
      .put("home", runtime.home);
  if (runtime.installed) writer.put("installed", encodeInstalled(*runtime.installed));
  return writer.list;
}

ChosenRuntime decodeRuntime(const Reader& reader) {
  ChosenRuntime runtime;
  runtime.inBundle = reader.boolean("inBundle");
  runtime.inBundleRuntimeDirectory = reader.string("inBundleRuntimeDirectory");
  runtime.libraryPath = reader.optionalString("libraryPath");
  runtime.libraryFolder = reader.optionalString("libraryFolder");
  runtime.classPathRuntime = reader.optionalString("classPathRuntime");
  runtime.absoluteRuntimePath = reader.optionalString("absoluteRuntimePath");
  runtime.home = reader.optionalString("home");
  // No "installed" entry is valid and leaves the optional unset; one that is no dictionary clears
  // the flag through at().
  if (reader.list.find("installed") != nullptr)
    runtime.installed = decodeInstalled(reader.at("installed"));
  return runtime;
}

}  // namespace

HandoffPlan planFirstImage(const Bundle& bundle, const discovery::RuntimeSystem& runtimes,
                           bool tracing) {
  HandoffPlan plan;
  plan.request = readRuntimeRequest(bundle);
  plan.tracing = tracing;
  // Must stand before chooseRuntime, so that the search's lines land in plan.searchLines. The
  // request is read earlier and stays outside the recording.
  platform::LogRecording recording(plan.searchLines);
  plan.runtime = chooseRuntime(bundle, plan.request, runtimes, tracing);
  return plan;
}

// Works the folder out anew from the request and the runtime rather than storing it, so the plan
// cannot hold a folder that disagrees with its runtime.
std::optional<std::string> relaunchLibraryPath(const HandoffPlan& plan) {
  return assessRuntime(plan.request, plan.runtime).libraryPathVariable;
}

PropertyList encodeHandoffPlan(const HandoffPlan& plan) {
  Writer writer;
  writer.put("request", encodeRequest(plan.request))
      .put("tracing", flag(plan.tracing))
      .put("runtime", encodeRuntime(plan.runtime))
      .put("searchLines", texts(plan.searchLines));
  return writer.list;
}

std::optional<HandoffPlan> decodeHandoffPlan(const PropertyList& dictionary) {
  bool sound = dictionary.kind == Kind::Dictionary;
  Reader reader{dictionary, sound};
  HandoffPlan plan;
  plan.request = decodeRequest(reader.at("request"));
  plan.tracing = reader.boolean("tracing");
  plan.runtime = decodeRuntime(reader.at("runtime"));
  plan.searchLines = reader.strings("searchLines");
  // One test at the end covers every reader above; until here the plan may hold filler values.
  if (!sound) return std::nullopt;
  return plan;
}

base::Result<MainBundle> takeMainBundle() {
  base::Result<std::string> path = Bundle::mainBundlePath();
  if (!path) return path.failure();
  std::string folder = std::move(*path);
  std::optional<std::string> bytes = platform::takeHandoffBytes();
  std::optional<formats::Handoff> handed =
      bytes ? formats::readHandoff(*bytes, folder) : std::nullopt;
  // Without bytes, or with bytes that readHandoff does not accept for this folder, the bundle is
  // built from the folder alone and there is no plan. The folder is moved only now because
  // readHandoff needed it.
  if (!handed) return MainBundle{Bundle::remembered(std::move(folder)), std::nullopt};
  // Settings and plan are judged apart: if the plan does not decode, the handed settings are still
  // used and only the plan is absent.
  return MainBundle{Bundle::withSettings(std::move(folder), std::move(handed->settings)),
                    decodeHandoffPlan(handed->plan)};
}

}  // namespace launch
