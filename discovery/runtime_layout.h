#pragma once

#include <optional>
#include <string>
#include <vector>

/// Where a Java runtime keeps its launcher library below its home folder.
namespace discovery {

/// The places of `libjli.so` below an installed runtime's home, in the order they are tried:
/// Java 9 and later, the same with a "jli" folder, then the Java 8 layouts of a JDK and of a
/// JRE, whose folders carry the processor's name.
const std::vector<std::string>& launcherLibraryLayouts();

/// The home folder of the runtime whose launcher library is at `libraryPath`, in one of the
/// installed layouts or the bundle layouts ("Contents/Home/jre/lib/jli/libjli.dylib" gives
/// "Contents/Home"); absent when the path ends in none of them.
std::optional<std::string> homeOfLibrary(const std::string& libraryPath);

/// The places of the Java virtual machine library below a runtime's home, in the order they are
/// tried: the server, client, zero and minimal machines of Java 9 and later, then those of the
/// Java 8 layouts of a JDK and of a JRE.
std::vector<std::string> jvmLibraryPaths(const std::string& home);

}  // namespace discovery
