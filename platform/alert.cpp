#include "platform/alert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/spawn.h"

namespace platform {
namespace {

bool isSetAndNotEmpty(const char* name) {
  std::optional<std::string> value = environmentVariable(name);
  return value && !value->empty();
}

bool isExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Empty and relative entries are skipped: the dialog is never taken from the working directory,
// which the bundle's settings may have chosen.
std::optional<std::string> findOnPath(std::string_view program) {
  std::string searchPath = environmentVariable("PATH").value_or("/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate = folder;
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

void writeToStandardError(const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t got = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    written += static_cast<std::size_t>(got);
  }
}

}  // namespace

void showCriticalAlert(const std::string& title, const std::string& reason,
                       const std::string& details) {
  writeToStandardError(reason + "\n");
  if (!details.empty()) writeToStandardError(details.back() == '\n' ? details : details + "\n");
  if (!isSetAndNotEmpty("DISPLAY") && !isSetAndNotEmpty("WAYLAND_DISPLAY")) return;
  std::string text = details.empty() ? reason : reason + "\n\n" + details;
  if (std::optional<std::string> zenity = findOnPath("zenity")) {
    runAndWait(*zenity, {"--error", "--no-markup", "--title=" + title, "--text=" + text});
  } else if (std::optional<std::string> kdialog = findOnPath("kdialog")) {
    runAndWait(*kdialog, {"--title", title, "--error", text});
  }
}

}  // namespace platform
