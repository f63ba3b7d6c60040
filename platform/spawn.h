#pragma once

#include <string>
#include <vector>

namespace platform {

/// Starts the program at `path` with `arguments` after argv[0] (the path itself), from an
/// argument vector and with the three standard streams inherited, and waits until it ends.
/// Returns its exit status, or -1 when it could not be started (an argument holding a NUL
/// character included), could not be waited for, or was ended by a signal. Never throws.
int runAndWait(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace platform
