#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

/// The endpoint of an application's one running instance: a Unix socket in a folder only the
/// user can enter, guarded by a lock file beside it while a launch looks for the instance or
/// takes its place. Every descriptor is close-on-exec, so that the application's own children
/// never hold them.
namespace platform {

/// The user's private folder for endpoints: `$XDG_RUNTIME_DIR/bundle-launcher` when that
/// variable names a folder of this user that only the user can enter, else
/// `<caches folder>/bundle-launcher` (`$XDG_CACHE_HOME`, else ~/.cache), a place no other user
/// can make first; made when missing. The failure says why when the folder is another user's, a
/// link, or open to others, or cannot be made.
base::Result<std::string> privateEndpointFolder();

/// The longest socket path the system can bind and connect to by name; a longer one is reached
/// through the open folder (`/proc/self/fd/<n>/<name>`).
std::size_t longestSocketPath();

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

/// Whether a process of this user listens at `<folder>/<name>.socket` now. Only looks: the
/// connection it makes is closed at once, which the instance takes as a launch that gave up.
bool isInstanceListening(const std::string& folder, const std::string& name);

/// The running instance's answer to a later launch, one byte on its connection.
enum class Answer : char {
  /// The application has the launch's arguments.
  Taken = 'Y',
  /// The message was no well-formed message.
  Refused = 'N',
  /// The application's handler could not be called with them.
  NotHandled = 'H',
};

/// The instance's side of its endpoint: takes later launches' connections and reads each on its
/// own, with a deadline for the whole message, so that an idle or slow sender holds up no other.
/// A message ends when its sender shuts its side. Connections of another user (SO_PEERCRED), and
/// those over the limit or past the deadline, are closed unread. A connection whose message was
/// read stays open until it is answered, or until its launch gives up and closes it.
class MessageServer {
 public:
  using Ticket = std::uint64_t;
  /// Called on the serving thread with each whole message.
  using Handler = std::function<void(Ticket ticket, std::string message)>;

  MessageServer(int listener, std::size_t limit, std::chrono::milliseconds deadline);
  MessageServer(const MessageServer&) = delete;
  MessageServer& operator=(const MessageServer&) = delete;
  ~MessageServer();

  /// Serves on the calling thread until the listener is shut down or fails; then closes every
  /// connection still open (their launches learn that the instance ended).
  void serve(const Handler& handler);

  /// Answers the message's launch and closes its connection; may be called from any thread.
  /// False when the launch no longer waits (it gave up), or the message was answered before.
  bool answer(Ticket ticket, Answer answer);

  /// The connections open now: being read, or waiting for their answer.
  std::size_t openConnections() const;

 private:
  struct Connection {
    int fd = -1;
    std::string message;
    std::chrono::steady_clock::time_point deadline;
    bool whole = false;
  };
  void acceptWaiting();
  std::optional<std::string> readSome(Connection& connection, bool& closed);
  void closeLocked(Ticket ticket);

  int listener_;
  std::size_t limit_;
  std::chrono::milliseconds deadline_;
  mutable std::mutex mutex_;
  std::map<Ticket, Connection> connections_;
  Ticket next_ = 1;
};

/// Closes a claimed endpoint, and removes `<folder>/<name>.socket` when it is still the file this
/// process bound (another instance may have replaced it since).
void closeOwnEndpoint(const std::string& folder, const std::string& name, const Claim& claim);

/// Whether a thread of this process has that name (its `comm`, at most 15 bytes).
bool processHasThreadNamed(std::string_view name);

}  // namespace platform
