#pragma once

#include <optional>
#include <string>

namespace platform {

/// The entry point of a Java runtime's launcher library.
using JliLaunchFunction = int (*)(int argc, char** argv, int jargc, const char** jargv,
                                  int appclassc, const char** appclassv, const char* fullversion,
                                  const char* dotversion, const char* pname, const char* lname,
                                  unsigned char javaargs, unsigned char cpwildcard,
                                  unsigned char javaw, int ergo);

/// Loads the library lazily and looks up "JLI_Launch"; null when either fails. An absent path
/// asks the loader for the program itself. The library is never unloaded.
JliLaunchFunction loadJliLaunch(const std::optional<std::string>& libraryPath);

}  // namespace platform
