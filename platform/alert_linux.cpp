#include "platform/alert.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/process.h"
#include "platform/subprocess.h"

namespace platform {
namespace {

// What one dialog shows of a text: at most this many lines and bytes. The whole text is on
// standard error; a dialog of thousands of lines helps nobody, and a text over the system's
// limit for one argument (128 KiB) would start no dialog at all.
constexpr std::size_t kDialogLines = 40;
constexpr std::size_t kDialogBytes = 16 * 1024;

// The number of lines of a text, a last one without a line break included.
std::size_t lineCount(std::string_view text) {
  std::size_t breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The text as a dialog shows it: its first whole lines within the bounds, then how many more
// there are.
std::string boundedForDialog(const std::string& text) {
  if (text.size() <= kDialogBytes && lineCount(text) <= kDialogLines) return text;
  std::size_t end = 0;
  for (std::size_t lines = 0; lines < kDialogLines; ++lines) {
    std::size_t next = text.find('\n', end);
    std::size_t after = next == std::string::npos ? text.size() : next + 1;
    if (after > kDialogBytes) break;
    end = after;
  }
  std::string shown = text.substr(0, end);
  if (end == 0) {
    // A first line longer than the bound: its start, cut where no UTF-8 character is split.
    std::size_t cut = kDialogBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    shown = text.substr(0, cut) + "...\n";
    std::size_t next = text.find('\n');
    end = next == std::string::npos ? text.size() : next + 1;
  }
  std::size_t more = lineCount(std::string_view(text).substr(end));
  if (more == 0) return shown.substr(0, shown.size() - 1);
  return shown + "and " + std::to_string(more) + " more line" + (more == 1 ? "" : "s") +
         " (the whole text is on standard error)";
}

struct AlertText {
  std::string title;
  std::string reason;
  std::string details;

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

// Qt guesses whether a text is rich text from its first line (a tag, "&lt;", "< b>" and more):
// the text is always given as rich text of our own, escaped, so that no guess can change it.
std::string qtPlainText(const std::string& text) {
  // Line breaks and runs of spaces kept, as in the plain text.
  return "<qt><p style=\"white-space:pre-wrap\">" + escapedMarkup(text) + "</p></qt>";
}

// yad (its text, markup or not) and notify-send (its body) undo C escapes (\n, \t, \\, \101):
// each backslash doubled comes out as the one it was.
std::string backslashesDoubled(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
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
  return {"--title=" + text.title, "--image=dialog-error",
          "--no-markup",           "--text=" + backslashesDoubled(text.combined()),
          "--button=OK:0",         "--center"};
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

// The dialog programs' own output (GTK's warnings, say) goes nowhere: it never mixes with ours.
SubprocessOptions quietOptions() {
  SubprocessOptions options;
  options.input = InputStream::Null;
  options.output = OutputStream::Null;
  options.error = OutputStream::Null;
  return options;
}

// The first program that starts ends the choice, whatever its status: the user may have
// closed its dialog, and must not get a second one.
bool showDialog(const AlertText& text, bool xReachable) {
  for (const DialogProgram* program : programsInOrder()) {
    if (program->needsX && !xReachable) continue;
    std::optional<std::string> path = findProgramOnPath(program->name);
    if (!path) continue;
    SubprocessOptions options = quietOptions();
    if (program->isGtk) options.environment.emplace_back("NO_AT_BRIDGE", "1");
    if (program->readsText) {
      options.input = InputStream::Text;
      options.inputText = text.combined();
    }
    if (runSubprocess(*path, program->arguments(text), options).started()) return true;
  }
  return false;
}

// Only with a session bus already there: notify-send would otherwise start a bus daemon that
// outlives us.
void showNotification(const AlertText& text) {
  if (!isSetAndNotEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
  std::optional<std::string> path = findProgramOnPath("notify-send");
  if (!path) return;
  // The body is markup to most notification servers, and its escapes are undone; the summary
  // is neither.
  runSubprocess(*path,
                {"--urgency=critical", "--app-name=" + text.title, "--", text.title,
                 backslashesDoubled(escapedMarkup(text.reason))},
                quietOptions());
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
  AlertText text{title, boundedForDialog(reason), boundedForDialog(details)};
  std::optional<std::string> display = environmentVariable("DISPLAY");
  std::optional<std::string> wayland = environmentVariable("WAYLAND_DISPLAY");
  bool xReachable = display && !display->empty() && canReachXServer(*display);
  bool waylandReachable = wayland && !wayland->empty() && canReachWaylandCompositor(*wayland);
  if ((xReachable || waylandReachable) && showDialog(text, xReachable)) return;
  showNotification(text);
}

}  // namespace platform
