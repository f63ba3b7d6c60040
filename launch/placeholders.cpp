/*
 * Expands the placeholders of a launch text, appending the result to the caller's string. What the
 * values hold decides the path: with an environment lookup, the scanner here walks the text from
 * "$" to "$"; without one, a plain replacement of one or both placeholders does the work.
 */
#include "launch/placeholders.h"

#include "base/strings.h"

namespace launch {
namespace {

constexpr std::string_view kAppRoot = "$APP_ROOT";
constexpr std::string_view kJvmRuntime = "$JVM_RUNTIME";

bool startsName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool inName(char c) {
  return startsName(c) || (c >= '0' && c <= '9');
}

// The one pass with the environment's variables: at each "$", the placeholders, then "$$",
// then "${NAME}" and "$NAME"; anything else is copied as it is.
void appendWithEnvironment(std::string& out, std::string_view text, const Placeholders& values) {
  const EnvironmentLookup& lookUp = *values.environment;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('$', start)) != std::string_view::npos;) {
    out.append(text, start, at - start);
    std::string_view rest = text.substr(at);
    if (rest.starts_with(kAppRoot)) {
      out += values.appRoot;
      start = at + kAppRoot.size();
    } else if (rest.starts_with(kJvmRuntime)) {
      // Without a runtime the placeholder is copied and stepped over whole; left to the last
      // branch, it would be looked up as a variable named JVM_RUNTIME.
      out += values.jvmRuntime ? *values.jvmRuntime : kJvmRuntime;
      start = at + kJvmRuntime.size();
    } else if (rest.starts_with("$$")) {
      // In "$$$HOME" the first two give "$" and the third starts the variable.
      out += '$';
      start = at + 2;
    } else {
      bool braced = rest.size() > 1 && rest[1] == '{';
      std::size_t nameStart = braced ? 2 : 1;
      std::size_t nameEnd = nameStart;
      if (nameEnd < rest.size() && startsName(rest[nameEnd])) {
        while (nameEnd < rest.size() && inName(rest[nameEnd])) ++nameEnd;
      }
      std::size_t length = nameEnd;
      // The length counts from the "$": "${HOME}" has nameEnd 6 and length 7. A missing "}" gives
      // 0, which prevents the lookup.
      if (braced) length = nameEnd < rest.size() && rest[nameEnd] == '}' ? nameEnd + 1 : 0;
      std::optional<std::string> value;
      if (nameEnd > nameStart && length > 0) {
        value = lookUp(std::string(rest.substr(nameStart, nameEnd - nameStart)));
      }
      // Tests presence, not content: a variable set to the empty string expands to nothing.
      if (value) {
        out += *value;
        start = at + length;
      } else {
        // Not a name, or one that is not set: the "$" stays, and what follows is read on.
        out += '$';
        start = at + 1;
      }
    }
  }
  out.append(text, start);
}

}  // namespace

void appendExpanded(std::string& out, std::string_view text, const Placeholders& values) {
  if (values.environment) {
    appendWithEnvironment(out, text, values);
  } else if (values.jvmRuntime) {
    // Both go in one call, since a second replacement would also expand a "$JVM_RUNTIME" that the
    // bundle path brought in.
    base::appendReplacingOccurrences(
        out, text, {{"$APP_ROOT", values.appRoot}, {"$JVM_RUNTIME", *values.jvmRuntime}});
  } else {
    base::appendReplacingOccurrences(out, text, "$APP_ROOT", values.appRoot);
  }
}

std::string expanded(std::string_view text, const Placeholders& values) {
  std::string out;
  appendExpanded(out, text, values);
  return out;
}

}  // namespace launch
