#pragma once

#include <string>

namespace platform {

/// The critical alert. The reason, then the details when not empty, are always written to
/// standard error first. When an X server (DISPLAY) or a Wayland compositor (WAYLAND_DISPLAY)
/// accepts a connection, the first dialog program on the PATH that starts shows them, and the
/// call returns once the user has closed it: kdialog first on KDE, then zenity, kdialog, yad,
/// gxmessage and xmessage (X only). The title is `title`; the text is never taken as markup;
/// the details are the secondary text where the program has one, else follow a blank line.
/// The programs' own output goes nowhere. When no display can be reached or no program starts,
/// a critical notification (notify-send) carries the reason, but only on a session bus that is
/// already there.
void showCriticalAlert(const std::string& title, const std::string& reason,
                       const std::string& details = {});

}  // namespace platform
