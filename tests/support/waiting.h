#pragma once
// How the tests wait: on a condition that the program under test brings about, with a deadline,
// never for a fixed time. Shared by the unit tests and the black-box tests (it uses nothing of
// the launcher's).

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace test_support {

/// Asks `arrived` until it holds or `timeout` has passed, asking again every `every`; whether it
/// held. It is asked once more at the deadline, so a condition met late still counts.
template <typename Predicate>
bool awaitUntil(Predicate&& arrived, std::chrono::steady_clock::duration timeout,
                std::chrono::steady_clock::duration every = std::chrono::milliseconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!arrived()) {
    if (std::chrono::steady_clock::now() >= deadline) return arrived();
    std::this_thread::sleep_for(every);
  }
  return true;
}

/// Whether the process has ended: gone, or a zombie that its parent has still to reap.
inline bool hasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return text.empty() || (close != std::string::npos && close + 2 < text.size() &&
                          (text[close + 2] == 'Z' || text[close + 2] == 'X'));
}

/// Waits for a process that should end (a killed one ends as soon as the kill is delivered);
/// whether it did within `timeout`.
inline bool awaitEnd(pid_t pid,
                     std::chrono::steady_clock::duration timeout = std::chrono::seconds(20)) {
  return awaitUntil([pid] { return hasEnded(pid); }, timeout, std::chrono::milliseconds(1));
}

}  // namespace test_support
