#include "platform/alert.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/process.h"
#include "platform/spawn.h"

namespace platform {
namespace {

struct AlertText {
  const std::string& title;
  const std::string& reason;
  const std::string& details;

  // For a program without a secondary text: the details after a blank line.
  std::string combined() const { return details.empty() ? reason : reason + "\n\n" + details; }
};

// Text for a program that reads markup (Pango or Qt rich text), shown as it is.
std::string escapedMarkup(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Qt shows a text as rich text when its first line looks like it holds a tag; such a text is
// given as rich text of our own, escaped, so that it still shows exactly as written.
std::string qtPlainText(const std::string& text) {
  std::string_view firstLine = std::string_view(text).substr(0, text.find('\n'));
  bool looksRich = false;
  for (std::size_t at = firstLine.find('<'); at != std::string_view::npos && !looksRich;
       at = firstLine.find('<', at + 1)) {
    char next = at + 1 < firstLine.size() ? firstLine[at + 1] : '\0';
    looksRich = std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!';
  }
  if (!looksRich) return text;
  // Line breaks and runs of spaces kept, as in the plain text.
  return "<qt><p style=\"white-space:pre-wrap\">" + escapedMarkup(text) + "</p></qt>";
}

std::vector<std::string> zenityArguments(const AlertText& text) {
  return {"--error", "--no-markup", "--title=" + text.title, "--text=" + text.combined()};
}

std::vector<std::string> kdialogArguments(const AlertText& text) {
  if (text.details.empty()) return {"--title", text.title, "--error", qtPlainText(text.reason)};
  return {"--title", text.title, "--detailederror", qtPlainText(text.reason),
          qtPlainText(text.details)};
}

std::vector<std::string> yadArguments(const AlertText& text) {
  return {"--title=" + text.title,     "--image=dialog-error", "--no-markup",
          "--text=" + text.combined(), "--button=OK:0",        "--center"};
}

// The xmessage family reads the text from standard input, so that a text that begins with "-"
// is never taken for an option.
std::vector<std::string> xmessageArguments(const AlertText& text) {
  return {"-center", "-title", text.title, "-buttons", "OK:0", "-default", "OK", "-file", "-"};
}

struct DialogProgram {
  std::string_view name;
  std::vector<std::string> (*arguments)(const AlertText&);
  /// The text goes to standard input.
  bool readsText;
  /// Only an X server will do (no Wayland).
  bool needsX;
  /// GTK's accessibility bridge warns on every desktop without it.
  bool isGtk;
};

// In order of preference: the best looking first, the one every X desktop has last.
constexpr DialogProgram kDialogPrograms[] = {
    {"zenity", zenityArguments, false, false, true},
    {"kdialog", kdialogArguments, false, false, false},
    {"yad", yadArguments, false, false, true},
    {"gxmessage", xmessageArguments, true, false, true},
    {"xmessage", xmessageArguments, true, true, false},
};

bool isSetAndNotEmpty(const char* name) {
  std::optional<std::string> value = environmentVariable(name);
  return value && !value->empty();
}

bool isKdeSession() {
  std::string desktops = environmentVariable("XDG_CURRENT_DESKTOP").value_or("");
  std::size_t start = 0;
  while (start <= desktops.size()) {
    std::size_t end = std::min(desktops.find(':', start), desktops.size());
    if (desktops.compare(start, end - start, "KDE") == 0) return true;
    start = end + 1;
  }
  return false;
}

std::vector<const DialogProgram*> programsInOrder() {
  std::vector<const DialogProgram*> order;
  for (const DialogProgram& program : kDialogPrograms) order.push_back(&program);
  if (isKdeSession()) {
    auto kdialog = std::find_if(order.begin(), order.end(),
                                [](const DialogProgram* p) { return p->name == "kdialog"; });
    std::rotate(order.begin(), kdialog, kdialog + 1);
  }
  return order;
}

// The first program that starts ends the choice, whatever its status: the user may have
// closed its dialog, and must not get a second one.
bool showDialog(const AlertText& text, bool xReachable) {
  for (const DialogProgram* program : programsInOrder()) {
    if (program->needsX && !xReachable) continue;
    std::optional<std::string> path = findProgramOnPath(program->name);
    if (!path) continue;
    std::vector<std::pair<std::string, std::string>> environment;
    if (program->isGtk) environment.emplace_back("NO_AT_BRIDGE", "1");
    QuietRunResult run = runQuietly(*path, program->arguments(text), environment,
                                    program->readsText ? text.combined() : std::string());
    if (run.started) return true;
  }
  return false;
}

// Only with a session bus already there: notify-send would otherwise start a bus daemon that
// outlives us.
void showNotification(const AlertText& text) {
  if (!isSetAndNotEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
  std::optional<std::string> path = findProgramOnPath("notify-send");
  if (!path) return;
  // The body is markup to most notification servers; the summary never is.
  runQuietly(*path,
             {"--urgency=critical", "--app-name=" + text.title, "--", text.title,
              escapedMarkup(text.reason)},
             {});
}

void writeToStandardError(const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t got = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    written += static_cast<std::size_t>(got);
  }
}

}  // namespace

void showCriticalAlert(const std::string& title, const std::string& reason,
                       const std::string& details) {
  writeToStandardError(reason + "\n");
  if (!details.empty()) writeToStandardError(details.back() == '\n' ? details : details + "\n");
  AlertText text{title, reason, details};
  std::optional<std::string> display = environmentVariable("DISPLAY");
  std::optional<std::string> wayland = environmentVariable("WAYLAND_DISPLAY");
  bool xReachable = display && !display->empty() && canReachXServer(*display);
  bool waylandReachable = wayland && !wayland->empty() && canReachWaylandCompositor(*wayland);
  if ((xReachable || waylandReachable) && showDialog(text, xReachable)) return;
  showNotification(text);
}

}  // namespace platform
