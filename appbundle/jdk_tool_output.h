#pragma once

#include <string>
#include <string_view>
#include <vector>

/// What `create` reads of the answers of the JDK's jdeps and jlink: jdeps's module list, never
/// its warnings; the classes it found missing; and a failure in one line, not a stack trace.
namespace appbundle {

/// The modules of jdeps --print-module-deps: the last line of its output that is a list of
/// module names ("java.base,java.desktop"). Its warnings ("Warning: split package: ...") and
/// any other line are never taken for modules. Empty when no line is such a list.
std::vector<std::string> moduleListOf(std::string_view output);

/// What jdeps's summary (-s) names as depended on ("app.jar -> java.desktop"), each once, in
/// order: the modules, and the class path's archives and folders by their file names; never
/// "not found", its warnings or any other line.
std::vector<std::string> summaryTargetsOf(std::string_view output);

/// The classes that jdeps reports missing ("   p.X  ->  q.Y  not found"), each once, in order.
std::vector<std::string> missingClassesOf(std::string_view output);

/// A tool's failure in one line: the message of a Java exception ("Exception in thread "main"
/// java.lang.module.FindException: Module x not found, required by y" gives "Module x not found,
/// required by y"), or else the first line that is not empty ("Error: ...").
std::string oneLineFailure(std::string_view text);

/// The module that a resolution failure names as the one that requires ("..., required by y"
/// gives "y"); empty when the text names none.
std::string requiringModuleOf(std::string_view failure);

}  // namespace appbundle
