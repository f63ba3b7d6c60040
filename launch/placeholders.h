#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

/// "$APP_ROOT" and "$JVM_RUNTIME" in the texts of a launch: the working directory, the class
/// path entries, the option and argument lists and the environment's values; and in the option
/// and argument lists, the environment's variables.
namespace launch {

/// A variable of the environment by name; absent when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// What the placeholders stand for in one kind of text.
struct Placeholders {
  std::string_view appRoot;                    // "$APP_ROOT": the bundle path, in every text
  std::optional<std::string_view> jvmRuntime;  // "$JVM_RUNTIME": absent where it stays as it is
  /// Where set, "$NAME" and "${NAME}" stand for the variable NAME where it is set (NAME a letter
  /// or "_" and then letters, digits and "_"), "$$" for one "$"; a name that is not set stays
  /// as written. "$APP_ROOT" and "$JVM_RUNTIME" are matched first and never looked up.
  const EnvironmentLookup* environment = nullptr;
};

/// Appends `text` to `out` with each placeholder replaced by its value, in one pass over the
/// text: what a value brings in is never expanded again.
void appendExpanded(std::string& out, std::string_view text, const Placeholders& values);

/// `text` expanded.
std::string expanded(std::string_view text, const Placeholders& values);

}  // namespace launch
