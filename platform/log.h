#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/date.h"

namespace platform {

/// One argument of a log line: %@ takes a string (absent renders "(null)") or a date,
/// %d an int, %s a C string (null renders "(null)").
using LogArgument = std::variant<std::optional<std::string>, base::Date, int, const char*>;

namespace detail {

enum class Conversion { Object, Int, CString };

template <class T>
consteval Conversion conversionOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, int>) {
    return Conversion::Int;
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*> ||
                       (std::is_array_v<U> && std::is_same_v<std::remove_extent_t<U>, char>)) {
    return Conversion::CString;
  } else {
    static_assert(std::is_same_v<U, std::string> || std::is_same_v<U, std::optional<std::string>> ||
                      std::is_same_v<U, base::Date>,
                  "a log argument is a string, an optional string, a date, an int or a C string");
    return Conversion::Object;
  }
}

/// True when the conversions of `text` (%@, %d, %s; %% is a plain percent sign) are
/// exactly `expected`, in order.
consteval bool conversionsMatch(const char* text, std::initializer_list<Conversion> expected) {
  auto next = expected.begin();
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    Conversion found;
    if (*p == '@') {
      found = Conversion::Object;
    } else if (*p == 'd') {
      found = Conversion::Int;
    } else if (*p == 's') {
      found = Conversion::CString;
    } else {
      return false;
    }
    if (next == expected.end() || *next != found) return false;
    ++next;
  }
  return next == expected.end();
}

}  // namespace detail

/// A format text of the launcher's own, checked at compile time against the argument types.
/// Only a string literal can make one, so outside text never becomes a format.
template <class... Args>
class LogFormat {
 public:
  template <std::size_t N>
  consteval LogFormat(const char (&text)[N]) : text_(text) {
    if (!detail::conversionsMatch(text, {detail::conversionOf<Args>()...})) {
      throw "the log format's conversions do not match its arguments";
    }
  }
  const char* text() const { return text_; }

 private:
  const char* text_;
};

/// Renders a checked format text with its arguments.
std::string renderFormat(const char* format, std::span<const LogArgument> arguments);

/// Renders a date as "2026-12-31 04:00:00 +0000".
std::string describeDate(const base::Date& date);

/// Writes one line to standard error in Foundation's form:
/// "2026-12-31 04:00:00.123 Example[1234:1235] text", with a single write.
void writeLogLine(std::string_view text);

/// Keeps the log lines this thread writes while it lives, in order, instead of writing them: a
/// launch plan records the lines of its steps (the runtime search's among them) and the launch
/// writes them as it carries the plan out. Scopes nest; the innermost keeps the lines. Lines of
/// other threads are written as they come.
class LogRecording {
 public:
  explicit LogRecording(std::vector<std::string>& lines);
  ~LogRecording();
  LogRecording(const LogRecording&) = delete;
  LogRecording& operator=(const LogRecording&) = delete;

 private:
  std::vector<std::string>* previous_;
};

/// The launcher's one logging function.
template <class... Args>
void nsLog(LogFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  const LogArgument arguments[] = {LogArgument(args)..., LogArgument(0)};
  writeLogLine(renderFormat(format.text(), std::span(arguments, sizeof...(Args))));
}

}  // namespace platform
