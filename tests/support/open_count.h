#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace blackbox {

/// How often a file is opened while this lives, by whatever process. Its closes are watched as
/// well: the system merges an event into an equal one just before it that was not read yet.
class OpenCount {
 public:
  explicit OpenCount(const std::string& path) : watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    EXPECT_GE(::inotify_add_watch(watch_, path.c_str(), IN_OPEN | IN_CLOSE), 0) << path;
  }
  ~OpenCount() { ::close(watch_); }
  OpenCount(const OpenCount&) = delete;
  OpenCount& operator=(const OpenCount&) = delete;

  int count() {
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(watch_, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->mask & IN_OPEN) ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }

 private:
  int watch_;
  int opens_ = 0;
};

}  // namespace blackbox
