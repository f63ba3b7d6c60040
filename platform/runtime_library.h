#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace platform {

/// The entry point of a Java runtime's launcher library.
using JliLaunchFunction = int (*)(int argc, char** argv, int jargc, const char** jargv,
                                  int appclassc, const char** appclassv, const char* fullversion,
                                  const char* dotversion, const char* pname, const char* lname,
                                  unsigned char javaargs, unsigned char cpwildcard,
                                  unsigned char javaw, int ergo);

/// Loads the library lazily and looks up "JLI_Launch"; the failure gives the loader's reason when
/// either fails. An absent path asks the loader for the program itself. The library is never
/// unloaded.
base::Result<JliLaunchFunction> loadJliLaunch(const std::optional<std::string>& libraryPath);

/// A symbol of the Java virtual machine library that this process has already loaded (the
/// runtime's launcher library loads it), or null while none is loaded; never loads one.
void* loadedJvmSymbol(const char* name);

/// The name a Java runtime gives this machine's processor in its folder layout ("amd64" on
/// x86-64, "aarch64" on ARM64).
const char* javaArchitecture();

}  // namespace platform
