#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

/// Starts the program at `path` with `arguments` after argv[0] (the path itself), from an
/// argument vector and with the three standard streams inherited, and waits until it ends.
/// Returns its exit status, or -1 when it could not be started (an argument holding a NUL
/// character included), could not be waited for, or was ended by a signal. Never throws.
int runAndWait(const std::string& path, const std::vector<std::string>& arguments);

/// How a program run by `runQuietly` ended.
struct QuietRunResult {
  /// False when the program could not be started at all.
  bool started = false;
  /// Its exit status; -1 when it was ended by a signal or could not be waited for.
  int exitStatus = -1;
};

/// Like `runAndWait`, but the program's standard output and error go nowhere (its own warnings
/// never mix with ours), its standard input reads `input`, and `extraEnvironment` is added to
/// (or replaces in) the environment it gets. Never throws.
QuietRunResult runQuietly(const std::string& path, const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                          std::string_view input = {});

/// The first executable regular file of that name in a folder that `PATH` names
/// ("/usr/bin:/bin" when unset). Empty and relative entries are skipped: a program is never
/// taken from the working directory, which a bundle's settings may have chosen.
std::optional<std::string> findProgramOnPath(std::string_view program);

}  // namespace platform
