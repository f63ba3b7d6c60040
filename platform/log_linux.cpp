#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/log.h"
#include "platform/process.h"

namespace platform {
namespace {

std::string renderArgument(const LogArgument& argument) {
  if (const auto* text = std::get_if<std::optional<std::string>>(&argument)) {
    return text->value_or("(null)");
  }
  if (const auto* date = std::get_if<base::Date>(&argument)) return describeDate(*date);
  if (const auto* number = std::get_if<int>(&argument)) return std::to_string(*number);
  const char* cString = std::get<const char*>(argument);
  return cString != nullptr ? cString : "(null)";
}

}  // namespace

std::string renderFormat(const char* format, std::span<const LogArgument> arguments) {
  std::string out;
  std::size_t next = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%' || p[1] == '\0') {
      out += *p;
      continue;
    }
    ++p;
    if (*p == '%') {
      out += '%';
    } else if (next < arguments.size()) {
      out += renderArgument(arguments[next++]);
    }
  }
  return out;
}

std::string describeDate(const base::Date& date) {
  std::time_t seconds = static_cast<std::time_t>(date.seconds);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return text;
}

namespace {

// The lines of this thread's innermost LogRecording; none writes them to standard error. One
// per thread: a plan is recorded on the launch's thread while others (the one-instance
// listener's) write their lines as they come.
thread_local std::vector<std::string>* recordedLines = nullptr;

}  // namespace

LogRecording::LogRecording(std::vector<std::string>& lines) : previous_(recordedLines) {
  recordedLines = &lines;
}

LogRecording::~LogRecording() {
  recordedLines = previous_;
}

void writeLogLine(std::string_view text) {
  if (recordedLines != nullptr) {
    recordedLines->emplace_back(text);
    return;
  }
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char prefix[128];
  std::snprintf(prefix, sizeof prefix, "%s.%03ld ", stamp, static_cast<long>(now.tv_usec / 1000));

  std::string line = prefix;
  line += executableName();
  line += '[' + std::to_string(getpid()) + ':' + std::to_string(syscall(SYS_gettid)) + "] ";
  line += text;
  if (line.back() != '\n') line += '\n';

  // One write, so that the lines of several processes never interleave.
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace platform
