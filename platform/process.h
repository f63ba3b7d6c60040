#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/// The running executable's own file, links resolved (on Linux the file /proc/self/exe names).
std::optional<std::string> executablePath();

/// The value of an environment variable, or absent when it is not set.
std::optional<std::string> environmentVariable(const std::string& name);

/// Sets an environment variable for this process and every program it runs.
/// Returns false when the system refuses the name (empty, or holding "=").
bool setEnvironmentVariable(const std::string& name, const std::string& value);

/// Removes an environment variable.
void unsetEnvironmentVariable(const std::string& name);

/// The environment as name and value pairs, in the order the process holds them.
std::vector<std::pair<std::string, std::string>> environment();

/// The real user id of the process.
unsigned realUserId();

}  // namespace platform
