#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The endpoint of an application's one running instance: a Unix socket in a folder only the
/// user can enter, guarded by a lock file beside it while a launch looks for the instance or
/// takes its place. Every descriptor is close-on-exec, so that the application's own children
/// never hold them.
namespace platform {

/// The user's private folder for endpoints: `$XDG_RUNTIME_DIR/bundle-launcher` when that
/// variable names a folder of this user that only the user can enter, else
/// `/tmp/bundle-launcher-<uid>`; made when missing. Absent, with the reason in `why`, when the
/// folder is another user's, a link, or open to others.
std::optional<std::string> privateEndpointFolder(std::string* why = nullptr);

struct Claim {
  enum class Outcome {
    /// This process listens at the endpoint now: `listener` is its descriptor.
    Claimed,
    /// The running instance took the message and answered.
    HandedOver,
    /// Neither: `reason` says why.
    Failed,
  };
  Outcome outcome = Outcome::Failed;
  int listener = -1;
  /// The socket file this process bound, so that it removes only its own.
  std::uint64_t endpointDevice = 0;
  std::uint64_t endpointInode = 0;
  std::string reason;
  /// Failed because the instance closed the connection unanswered: it was ending, and a look
  /// once more finds its endpoint gone or unanswered.
  bool instanceEnded = false;
};

/// Holding the lock `<folder>/<name>.lock`: connects to `<folder>/<name>.socket` and, when a
/// process of this user listens there, hands it `message` and waits (at most `answerSeconds`)
/// for its answer, which comes once the application has had the message; else, when `mayClaim`,
/// replaces the endpoint that nobody listens at with its own. Without `mayClaim`, finding no
/// instance is Failed with an empty reason.
Claim claimOrHandOver(const std::string& folder, const std::string& name, std::string_view message,
                      bool mayClaim, int answerSeconds = 60);

/// A connection that brought a message.
struct HandedMessage {
  int connection = -1;
  std::string message;
};

/// Waits for the next connection of a process of this user (SO_PEERCRED) and reads its message,
/// which ends when the sender shuts its side; a connection of another user, or a message over
/// `limit` bytes, is closed unread and the wait goes on. Absent when the listener fails.
std::optional<HandedMessage> acceptMessage(int listener, std::size_t limit);

/// Answers a handed message (one byte) and closes its connection.
void answerMessage(const HandedMessage& message, bool taken);

/// Closes a claimed endpoint, and removes `<folder>/<name>.socket` when it is still the file this
/// process bound (another instance may have replaced it since).
void closeOwnEndpoint(const std::string& folder, const std::string& name, const Claim& claim);

/// Whether a thread of this process has that name (its `comm`, at most 15 bytes).
bool processHasThreadNamed(std::string_view name);

}  // namespace platform
