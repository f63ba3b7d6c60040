#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/// The running executable's own file, links resolved (on Linux the file /proc/self/exe names);
/// absent when the system cannot tell it, with the reason in `error`.
std::optional<std::string> executablePath(std::string* error = nullptr);

/// The running executable's own file, as `executablePath`; raises the launch failure when the
/// system cannot tell it (a path longer than the system allows), so that no relative folder
/// ever stands in for the bundle.
std::string requireExecutablePath();

/// The file name of the running executable (the last component of `executablePath`), computed
/// once; "launcher" when the system cannot tell.
const std::string& executableName();

/// The value of an environment variable, or absent when it is not set.
std::optional<std::string> environmentVariable(const std::string& name);

/// Sets an environment variable for this process and every program it runs.
/// Returns false when the system refuses the name (empty, or holding "=").
bool setEnvironmentVariable(const std::string& name, const std::string& value);

/// Removes an environment variable.
void unsetEnvironmentVariable(const std::string& name);

/// The environment as name and value pairs, in the order the process holds them.
std::vector<std::pair<std::string, std::string>> environment();

/// Starts a fresh run of `path` in a child process: the child runs `prepare` (which may change
/// its environment), then replaces itself with `path` and `arguments`. The caller waits only
/// until the child has replaced itself, never for the program. Returns 0 then; otherwise the
/// system's error number, after "fork error" or "execv error" has been written to standard
/// error as `perror` writes it.
int startReplacingChild(const std::function<void()>& prepare, const std::string& path,
                        char* const* arguments);

/// The real user id of the process.
unsigned realUserId();

}  // namespace platform
