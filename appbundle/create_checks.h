#pragma once

#include <optional>
#include <string>

/// The checks of `create`'s inputs that need no other: each raises the exception of kind Create
/// with one message naming the option.
namespace appbundle {

/// --name: UTF-8 text, not empty, without "/", ":" or NUL, not "." or "..".
void checkName(const std::string& name);

/// --identifier: letters, digits, "-" and ".".
void checkIdentifier(const std::optional<std::string>& identifier);

/// --application-jar: the plain file name of a jar in Contents/Java, which the launch copies
/// into the user's caches.
void checkApplicationJar(const std::optional<std::string>& jar);

/// An icon file: its kind by its suffix ("icns", "png", "svg"), checked against its first bytes.
std::string checkIcon(const std::string& icon);

}  // namespace appbundle
