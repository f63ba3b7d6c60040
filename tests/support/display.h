#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace blackbox {

/// A program's exit status (-1 when it did not start or end normally) and its standard output.
struct CommandResult {
  int exitStatus = -1;
  std::string output;
};

/// Runs a program found on /usr/bin:/bin with `arguments` (argv[0] first) in a small
/// environment of PATH, HOME (a throwaway folder) and `environment`, and waits for it.
CommandResult runCommand(const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::string, std::string>>& environment = {});

/// An X server of its own (Xvfb), on the display number that it picks itself (-displayfd), so
/// that tests running side by side never race for one. Stopped at the end.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  /// Empty when the server could not start; `failure()` then says why.
  const std::string& name() const { return name_; }
  const std::string& failure() const { return failure_; }
  void stop();

  /// The id of the first window that `xdotool search` finds with these arguments
  /// ("--name", "^Example$"), waiting for it to be mapped within the time limit.
  std::optional<std::string> awaitWindow(const std::vector<std::string>& search,
                                         int timeLimitSeconds = 60) const;
  /// Runs an X client on this display.
  CommandResult run(const std::vector<std::string>& arguments) const;

 private:
  int pid_ = -1;
  std::string name_;
  std::string failure_;
};

/// The folder where the display tests keep their screenshots (made when missing).
std::string artefactFolder();

}  // namespace blackbox
