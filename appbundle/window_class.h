#pragma once

#include <optional>
#include <string>
#include <vector>

/// The class that the toolkit gives the application's windows (X11's WM_CLASS), which a menu
/// entry's StartupWMClass must name for the desktop to match the windows to it.
namespace appbundle {

/// Whether the class is a JavaFX Application subclass: its superclass chain, read from the class
/// files of the jars, reaches javafx.application.Application.
bool isJavafxApplication(const std::string& className, const std::vector<std::string>& jars);

/// The class whose name JavaFX gives the application's windows, when the main class starts a
/// JavaFX application: the main class itself when it is an Application subclass, or else the one
/// Application subclass that it names and hands to Application.launch(Class, String...).
std::optional<std::string> javafxWindowClass(const std::string& mainClass,
                                             const std::vector<std::string>& jars);

/// The jars below a bundle's Contents/Java, in the order of their paths.
std::vector<std::string> bundleJars(const std::string& bundlePath);

}  // namespace appbundle
