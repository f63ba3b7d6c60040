#include "platform/alert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const std::string kReason = "It's \"broken\":\n<b>bold</b> & $HOME `x` \\ --help";

// A socket that accepts connections (into its backlog) for as long as it lives: all that the
// alert asks of a display before it starts a dialog program.
class Listener {
 public:
  // On the loopback interface, as the X display "127.0.0.1:<port - 6000>".
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback socket: " << std::strerror(errno);
    }
    port_ = ntohs(address.sin_port);
  }
  // At a path, as a Wayland compositor's socket.
  explicit Listener(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0) {
      ADD_FAILURE() << path << ": " << std::strerror(errno);
    }
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::string xDisplay() const { return "127.0.0.1:" + std::to_string(port_ - 6000); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The gate a stand-in dialog waits at before it records that it has ended: a FIFO that the
// test holds open, and a thread that lets the dialog through (one line) each time inotify
// reports that a dialog opened it. The dialog thus ends only after the test has seen it
// running, whatever the machine's load.
class DialogGate {
 public:
  explicit DialogGate(std::string path) : path_(std::move(path)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
    // Read and write: never blocks, and keeps the line buffered for a dialog that opens later.
    fifo_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    watch_ = ::inotify_init1(IN_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    EXPECT_GE(fifo_, 0);
    EXPECT_GE(watch_, 0);
    EXPECT_GE(stop_, 0);
    EXPECT_GE(::inotify_add_watch(watch_, path_.c_str(), IN_OPEN), 0);
    thread_ = std::thread([this] {
      while (true) {
        pollfd fds[] = {{watch_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (fds[1].revents != 0) return;
        alignas(inotify_event) char events[4096];
        ssize_t got = ::read(watch_, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if ((event->mask & IN_OPEN) != 0) (void)!::write(fifo_, "\n", 1);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    });
  }
  ~DialogGate() {
    std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    for (int fd : {fifo_, watch_, stop_}) ::close(fd);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fifo_ = -1;
  int watch_ = -1;
  int stop_ = -1;
  std::thread thread_;
};

class AlertTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ + "/bin");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                             "DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE"}) {
      environment_.set(name, std::nullopt);
    }
    environment_.set("PATH", root_ + "/bin");
    environment_.set("XDG_RUNTIME_DIR", root_);
  }

  // A stand-in dialog that records each argument to a file of its own, its standard input and
  // NO_AT_BRIDGE, writes warnings of its own to its standard output and error, then waits at
  // its gate and records that it has ended, so that a caller that did not wait would miss the
  // last file. It exits with `status`.
  void makeFakeDialog(const std::string& folder, const std::string& name, int status = 0) {
    fs::create_directories(folder);
    std::string record = root_ + "/" + name;
    std::string path = folder + "/" + name;
    std::string r = "'" + record + "'";
    auto& gate = gates_[name];
    if (!gate) gate = std::make_unique<DialogGate>(record + ".gate");
    std::ofstream(path)
        << "#!/bin/sh\nPATH=/usr/bin:/bin\nmkdir " + r +
               "\ni=0\nfor a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > " + r +
               "/$i; done\necho $# > " + r + "/count\ncat > " + r +
               "/input\nprintf '%s' \"${NO_AT_BRIDGE-unset}\" > " + r +
               "/no_at_bridge\necho 'Gtk-WARNING: out'\necho 'Gtk-WARNING: err' >&2\n"
               "read _ < '" +
               gate->path() + "'\n: > " + r + "/ended\nexit " + std::to_string(status) + "\n";
    ::chmod(path.c_str(), 0755);
  }

  std::vector<std::string> recordedArguments(const std::string& name) {
    std::string record = root_ + "/" + name;
    std::vector<std::string> arguments;
    int count = std::stoi("0" + readFile(record + "/count"));
    for (int i = 1; i <= count; ++i)
      arguments.push_back(readFile(record + "/" + std::to_string(i)));
    return arguments;
  }

  bool ran(const std::string& name) const { return fs::exists(root_ + "/" + name); }

  // Shows the alert with a stand-in `program` alone on the PATH; gives what the alert wrote on
  // standard error.
  std::string alertWithOnly(const std::string& program, const std::string& reason,
                            const std::string& details) {
    std::string folder = root_ + "/only-" + program;
    makeFakeDialog(folder, program);
    setEnvironmentVariable("PATH", folder);
    testing::internal::CaptureStderr();
    showCriticalAlert("Example", reason, details);
    return testing::internal::GetCapturedStderr();
  }

  test_support::TempFolder folder_{"launcher-alert"};
  const std::string root_ = folder_.path();
  std::map<std::string, std::unique_ptr<DialogGate>> gates_;
  test_support::EnvironmentGuard environment_;
};

TEST_F(AlertTest, WithoutGraphicalSessionOnlyWritesTheReasonLine) {
  makeFakeDialog(root_ + "/bin", "zenity");
  makeFakeDialog(root_ + "/bin", "kdialog");
  setEnvironmentVariable("DISPLAY", "");
  testing::internal::CaptureStderr();
  showCriticalAlert("Example", kReason);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kReason + "\n");
  EXPECT_FALSE(fs::exists(root_ + "/zenity"));
  EXPECT_FALSE(fs::exists(root_ + "/kdialog"));
}

TEST_F(AlertTest, ShowsZenityWithTheReasonVerbatimAndWaitsForIt) {
  Listener xServer;
  Listener compositor(root_ + "/wayland-9");
  std::string xDisplay = xServer.xDisplay();
  struct Case {
    const char* variable;
    const char* value;
  } cases[] = {{"DISPLAY", xDisplay.c_str()}, {"WAYLAND_DISPLAY", "wayland-9"}};
  // An earlier folder on the path without zenity, and an empty entry, are passed over.
  setEnvironmentVariable("PATH", root_ + "/empty::" + root_ + "/bin");
  makeFakeDialog(root_ + "/bin", "zenity");
  makeFakeDialog(root_ + "/bin", "kdialog");
  for (const Case& c : cases) {
    fs::remove_all(root_ + "/zenity");
    unsetEnvironmentVariable("DISPLAY");
    setEnvironmentVariable(c.variable, c.value);
    testing::internal::CaptureStderr();
    showCriticalAlert("Example \"App\"", kReason);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kReason + "\n") << c.variable;
    EXPECT_TRUE(fs::exists(root_ + "/zenity/ended")) << c.variable;
    EXPECT_EQ(recordedArguments("zenity"),
              (std::vector<std::string>{"--error", "--no-markup", "--title=Example \"App\"",
                                        "--text=" + kReason}))
        << c.variable;
    unsetEnvironmentVariable(c.variable);
  }
  EXPECT_FALSE(fs::exists(root_ + "/kdialog"));
}

TEST_F(AlertTest, FallsBackToKdialogWhenNoZenityCanRun) {
  // A folder and a file without execute rights under the name do not count as zenity.
  fs::create_directories(root_ + "/a/zenity");
  fs::create_directories(root_ + "/b");
  std::ofstream(root_ + "/b/zenity") << "#!/bin/sh\n: > '" << root_ << "/zenity'\n";
  ::chmod((root_ + "/b/zenity").c_str(), 0644);
  makeFakeDialog(root_ + "/c", "kdialog");
  setEnvironmentVariable("PATH", root_ + "/a:" + root_ + "/b:" + root_ + "/c");
  Listener xServer;
  setEnvironmentVariable("DISPLAY", xServer.xDisplay());
  testing::internal::CaptureStderr();
  showCriticalAlert("Example", kReason);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kReason + "\n");
  EXPECT_TRUE(fs::exists(root_ + "/kdialog/ended"));
  EXPECT_EQ(recordedArguments("kdialog"),
            (std::vector<std::string>{"--title", "Example", "--error",
                                      "<qt><p style=\"white-space:pre-wrap\">It's "
                                      "&quot;broken&quot;:\n&lt;b&gt;bold&lt;/b&gt; &amp; $HOME "
                                      "`x` \\ --help</p></qt>"}));
  EXPECT_FALSE(fs::exists(root_ + "/zenity"));
}

TEST_F(AlertTest, NoDialogInstalledStillWritesTheReason) {
  setEnvironmentVariable("DISPLAY", ":99");
  testing::internal::CaptureStderr();
  showCriticalAlert("Example", "Plain reason");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Plain reason\n");
}

TEST_F(AlertTest, AnUnreachableDisplayGetsNoDialog) {
  makeFakeDialog(root_ + "/bin", "zenity");
  std::string closedDisplay = Listener().xDisplay();  // nobody listens there any more
  setEnvironmentVariable("DISPLAY", closedDisplay);
  setEnvironmentVariable("WAYLAND_DISPLAY", "wayland-absent");
  testing::internal::CaptureStderr();
  showCriticalAlert("Example", kReason);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kReason + "\n");
  EXPECT_FALSE(ran("zenity"));
}

TEST_F(AlertTest, TheFirstProgramThatStartsEndsTheChoiceWhateverItsStatus) {
  // Closing zenity's dialog exits with 1, as failing to open the display would.
  makeFakeDialog(root_ + "/bin", "zenity", 1);
  makeFakeDialog(root_ + "/bin", "kdialog");
  makeFakeDialog(root_ + "/bin", "xmessage");
  Listener xServer;
  setEnvironmentVariable("DISPLAY", xServer.xDisplay());
  testing::internal::CaptureStderr();
  showCriticalAlert("Example", kReason);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(root_ + "/zenity/ended"));
  EXPECT_FALSE(ran("kdialog"));
  EXPECT_FALSE(ran("xmessage"));
}

TEST_F(AlertTest, OnKdeKdialogComesFirst) {
  const std::pair<const char*, const char*> cases[] = {{"KDE", "kdialog"},
                                                       {"ubuntu:KDE", "kdialog"},
                                                       {"GNOME", "zenity"},
                                                       {"XKDE:KDEX", "zenity"},
                                                       {"", "zenity"}};
  Listener xServer;
  setEnvironmentVariable("DISPLAY", xServer.xDisplay());
  for (const auto& [desktop, chosen] : cases) {
    fs::remove_all(root_ + "/zenity");
    fs::remove_all(root_ + "/kdialog");
    makeFakeDialog(root_ + "/bin", "zenity");
    makeFakeDialog(root_ + "/bin", "kdialog");
    setEnvironmentVariable("XDG_CURRENT_DESKTOP", desktop);
    testing::internal::CaptureStderr();
    showCriticalAlert("Example", kReason);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran(chosen)) << desktop;
    EXPECT_FALSE(ran(std::string(chosen) == "zenity" ? "kdialog" : "zenity")) << desktop;
  }
}

TEST_F(AlertTest, EachProgramGetsTheTextAndDetailsItsWayAndItsOutputGoesNowhere) {
  const std::string reason = "-x <b>bold</b> & more\nsecond line";
  const std::string details = "Looked in: <JAVA_HOME>\n  /usr/lib/jvm";
  const std::string combined = reason + "\n\n" + details;
  const std::vector<std::string> xmessage = {"-center",  "-title", "Example", "-buttons", "OK:0",
                                             "-default", "OK",     "-file",   "-"};
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    std::string input;
    std::string noAtBridge;
  } cases[] = {
      {"zenity", {"--error", "--no-markup", "--title=Example", "--text=" + combined}, "", "1"},
      {"kdialog",
       {"--title", "Example", "--detailederror",
        "<qt><p style=\"white-space:pre-wrap\">-x &lt;b&gt;bold&lt;/b&gt; &amp; more\nsecond "
        "line</p></qt>",
        "<qt><p style=\"white-space:pre-wrap\">Looked in: &lt;JAVA_HOME&gt;\n  "
        "/usr/lib/jvm</p></qt>"},
       "",
       "unset"},
      {"yad",
       {"--title=Example", "--image=dialog-error", "--no-markup", "--text=" + combined,
        "--button=OK:0", "--center"},
       "",
       "1"},
      {"gxmessage", xmessage, combined, "1"},
      {"xmessage", xmessage, combined, "unset"},
  };
  Listener xServer;
  setEnvironmentVariable("DISPLAY", xServer.xDisplay());
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(alertWithOnly(c.program, reason, details), reason + "\n" + details + "\n")
        << c.program;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.program;
    EXPECT_TRUE(fs::exists(root_ + "/" + c.program + "/ended")) << c.program;
    EXPECT_EQ(recordedArguments(c.program), c.arguments) << c.program;
    EXPECT_EQ(readFile(root_ + "/" + c.program + "/input"), c.input) << c.program;
    EXPECT_EQ(readFile(root_ + "/" + c.program + "/no_at_bridge"), c.noAtBridge) << c.program;
  }
}

TEST_F(AlertTest, XmessageNeedsAnXServer) {
  makeFakeDialog(root_ + "/bin", "xmessage");
  Listener compositor(root_ + "/wayland-1");
  setEnvironmentVariable("WAYLAND_DISPLAY", "wayland-1");
  testing::internal::CaptureStderr();
  showCriticalAlert("Example", kReason);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ran("xmessage"));
}

TEST_F(AlertTest, ANotificationOnlyWhereNoDialogShowsAndASessionBusIsThere) {
  struct Case {
    const char* name;
    bool display;
    bool dialog;
    bool bus;
    bool notified;
  } cases[] = {
      {"NoDisplay", false, false, true, true},
      {"NoDialogProgram", true, false, true, true},
      {"NoBus", false, false, false, false},
      {"DialogShown", true, true, true, false},
  };
  Listener xServer;
  for (const Case& c : cases) {
    fs::remove_all(root_ + "/bin");
    fs::remove_all(root_ + "/notify-send");
    makeFakeDialog(root_ + "/bin", "notify-send");
    if (c.dialog) makeFakeDialog(root_ + "/bin", "zenity");
    if (c.display) {
      setEnvironmentVariable("DISPLAY", xServer.xDisplay());
    } else {
      unsetEnvironmentVariable("DISPLAY");
    }
    if (c.bus) {
      setEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root_ + "/bus");
    } else {
      unsetEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    }
    testing::internal::CaptureStderr();
    showCriticalAlert("Example", "A <b>reason</b> & \\n more", "the details");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "A <b>reason</b> & \\n more\nthe details\n")
        << c.name;
    EXPECT_EQ(ran("notify-send"), c.notified) << c.name;
    if (c.notified) {
      EXPECT_EQ(
          recordedArguments("notify-send"),
          (std::vector<std::string>{"--urgency=critical", "--app-name=Example", "--", "Example",
                                    "A &lt;b&gt;reason&lt;/b&gt; &amp; \\\\n more"}))
          << c.name;
    }
  }
}

// Texts that each program would take for markup or escapes, were they not escaped for it: Qt's
// rich text guess (a first line with "&lt;", or a tag with a blank in it), and yad's C escapes.
TEST_F(AlertTest, NoProgramTakesTheTextForMarkupOrEscapes) {
  const std::string reason = "&lt; is no tag < b>nor this</b>";
  const std::string details = "C:\\new\\table \\t \\101 \\\\ end";
  const std::string combined = reason + "\n\n" + details;
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    std::string input;
  } cases[] = {
      {"zenity", {"--error", "--no-markup", "--title=Example", "--text=" + combined}, ""},
      {"kdialog",
       {"--title", "Example", "--detailederror",
        "<qt><p style=\"white-space:pre-wrap\">&amp;lt; is no tag &lt; b&gt;nor "
        "this&lt;/b&gt;</p></qt>",
        "<qt><p style=\"white-space:pre-wrap\">C:\\new\\table \\t \\101 \\\\ end</p></qt>"},
       ""},
      {"yad",
       {"--title=Example", "--image=dialog-error", "--no-markup",
        "--text=" + reason + "\n\nC:\\\\new\\\\table \\\\t \\\\101 \\\\\\\\ end", "--button=OK:0",
        "--center"},
       ""},
      {"gxmessage",
       {"-center", "-title", "Example", "-buttons", "OK:0", "-default", "OK", "-file", "-"},
       combined},
  };
  Listener xServer;
  setEnvironmentVariable("DISPLAY", xServer.xDisplay());
  for (const Case& c : cases) {
    EXPECT_EQ(alertWithOnly(c.program, reason, details), reason + "\n" + details + "\n")
        << c.program;
    EXPECT_EQ(recordedArguments(c.program), c.arguments) << c.program;
    EXPECT_EQ(readFile(root_ + "/" + c.program + "/input"), c.input) << c.program;
  }
}

// Far more text than one argument may hold: the dialog still shows, with the first lines and
// how many more there are; standard error has the whole text.
TEST_F(AlertTest, TextOverTheArgumentLimitStillShowsADialog) {
  std::string details;
  for (int i = 0; i < 3000; ++i) details += "  /home/me/.jdks/jdk-" + std::to_string(i) + ": bad\n";
  details += "Looked in: /home/me/.jdks";
  const std::string longLine(200 * 1024, 'x');
  struct Case {
    const char* name;
    std::string reason, details;
    std::string shownReason, shownDetails;
  } cases[] = {
      {"ManyLines", "No Java.", details, "No Java.",
       details.substr(0, details.find("  /home/me/.jdks/jdk-40:")) +
           "and 2961 more lines (the whole text is on standard error)"},
      {"OneLongLine", longLine + "\nsecond", "",
       longLine.substr(0, 16 * 1024) + "...\nand 1 more line (the whole text is on standard error)",
       ""},
  };
  Listener xServer;
  setEnvironmentVariable("DISPLAY", xServer.xDisplay());
  makeFakeDialog(root_ + "/bin", "zenity");
  for (const Case& c : cases) {
    fs::remove_all(root_ + "/zenity");
    testing::internal::CaptureStderr();
    showCriticalAlert("Example", c.reason, c.details);
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, c.reason + "\n" + (c.details.empty() ? "" : c.details + "\n")) << c.name;
    ASSERT_TRUE(fs::exists(root_ + "/zenity/ended")) << c.name << ": no dialog";
    std::string shown =
        c.shownDetails.empty() ? c.shownReason : c.shownReason + "\n\n" + c.shownDetails;
    EXPECT_EQ(recordedArguments("zenity").at(3), "--text=" + shown) << c.name;
  }
}

}  // namespace
}  // namespace platform
