#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

/// The privileged restart: a shell command run with administrator rights.
namespace platform {

/// The text as one word in the shell's single-quote form: each single quote inside becomes a
/// closing quote, a backslash-escaped quote and an opening quote.
std::string shellSingleQuoted(std::string_view text);

/// The shell command that starts `executable` in the background, with no argument and its
/// output and errors sent to /dev/null. `variables` (name and value) are set in front of it,
/// each value quoted as one word; a name that is not a plain shell name is left out.
std::string privilegedStartCommand(const std::string& executable,
                                   const std::map<std::string, std::string>& variables);

/// The macOS form of the runner: the command as an AppleScript string literal (each backslash
/// and double quote escaped) inside `do shell script ... with administrator privileges`.
std::string appleScriptSource(std::string_view shellCommand);

/// Runs a shell command with administrator rights.
class ElevationTool {
 public:
  virtual ~ElevationTool() = default;
  /// True when the command was started; false when the tool is missing, the user refused the
  /// authorisation, or the run failed.
  virtual bool runPrivileged(const std::string& shellCommand) const = 0;
};

/// Runs `<tool> /bin/sh -c <command>` from an argument vector, with the standard streams
/// inherited, and waits for it; the result is there only when the tool exits with status 0
/// (pkexec answers 126 for a refusal and 127 when not authorised). Never throws. The launcher's
/// tool is "/usr/bin/pkexec".
class PolkitElevation : public ElevationTool {
 public:
  explicit PolkitElevation(std::string toolPath = "/usr/bin/pkexec")
      : toolPath_(std::move(toolPath)) {}
  bool runPrivileged(const std::string& shellCommand) const override;

 private:
  std::string toolPath_;
};

/// The graphical session's variables that the elevated command needs, since pkexec clears the
/// environment: DISPLAY, WAYLAND_DISPLAY and XAUTHORITY, those that are set.
std::map<std::string, std::string> graphicalSessionVariables();

}  // namespace platform
