#pragma once

#include <string>
#include <vector>

/// The companion tool: one verb per unit (create, inspect, desktop, package), all over the
/// launcher's own core library. Each verb takes the arguments after its name and returns the exit
/// status: 0 done, 1 failed (one message naming the input), 2 a usage error.
namespace appbundle {

using Arguments = std::vector<std::string>;

/// The platform exception's name for a usage error (exit status 2); any other is a failure (1).
inline constexpr const char* kUsageError = "UsageError";

int runCreate(const Arguments& arguments);
int runInspect(const Arguments& arguments);
int runDesktop(const Arguments& arguments);
int runPackage(const Arguments& arguments);

/// The whole command line: the verb, then its arguments.
int runTool(int argc, char** argv);

}  // namespace appbundle
