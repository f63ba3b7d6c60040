#pragma once

#include <string>

namespace platform {

/// The critical alert: the reason is always written to standard error as a line of its own;
/// in a graphical session (DISPLAY or WAYLAND_DISPLAY set) it is also shown with zenity, or
/// kdialog, and the call returns once the user has closed it. Details, when not empty, follow the
/// reason on standard error and are the dialog's secondary text.
void showCriticalAlert(const std::string& title, const std::string& reason,
                       const std::string& details = {});

}  // namespace platform
