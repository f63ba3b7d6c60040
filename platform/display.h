#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Whether a graphical session can be reached, found by connecting to it: a dialog program
/// exits with the same status when it cannot open the display as when the user closes it, so
/// the question is answered before any of them is started.
namespace platform {

/// Where an X display name ("[host]:<n>[.<screen>]") points: the local server's Unix socket, or
/// a host and TCP port (6000 + n).
struct XServerAddress {
  /// The socket's path for a local server (an empty host, "unix", or a path-like host).
  std::string unixSocket;
  std::string host;
  int port = 0;
};

/// Absent when the name is not of that form.
std::optional<XServerAddress> parseXDisplay(std::string_view display);

/// Whether a connection to the X server that `display` names can be opened, within a second or
/// two. The connection is closed at once; nothing is said to the server.
bool canReachXServer(std::string_view display);

/// Whether the Wayland compositor's socket accepts a connection: `name` as WAYLAND_DISPLAY
/// gives it, an absolute path or one relative to $XDG_RUNTIME_DIR.
bool canReachWaylandCompositor(std::string_view name);

}  // namespace platform
