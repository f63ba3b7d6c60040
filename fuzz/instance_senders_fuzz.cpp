// The running instance's endpoint under later launches that send their messages in pieces,
// slowly, past the limit, never, or give up half way: the bytes are a script of what up to four
// senders do. Every sender that ended a message within the limit is answered, with exactly its
// bytes passed on; a well-behaved launch after them is answered while the others still hang;
// and once all have closed, the instance holds no connection of theirs.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/support.h"
#include "platform/instance_endpoint.h"

namespace {

constexpr std::size_t kLimit = 4096;
constexpr std::chrono::milliseconds kDeadline{1000};

struct Endpoint {
  std::string socketPath;
  platform::MessageServer* server = nullptr;
  std::mutex mutex;
  std::vector<std::string> messages;
};

Endpoint& endpoint() {
  static Endpoint* made = [] {
    auto* e = new Endpoint;
    std::string folder = fuzz::scratchFolder() + "/endpoint";
    fuzz::writeFile(folder + "/.keep", "");
    platform::Claim claim = platform::claimOrHandOver(folder, "fuzz", "", true);
    fuzz::expect(claim.outcome == platform::Claim::Outcome::Claimed, "the endpoint is claimed",
                 claim.reason);
    e->socketPath = folder + "/fuzz.socket";
    e->server = new platform::MessageServer(claim.listener, kLimit, kDeadline);
    std::thread([e] {
      e->server->serve([e](platform::MessageServer::Ticket ticket, std::string message) {
        {
          std::lock_guard<std::mutex> guard(e->mutex);
          e->messages.push_back(message);
        }
        e->server->answer(ticket, platform::Answer::Taken);
      });
    }).detach();
    return e;
  }();
  return *made;
}

int connectToEndpoint() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, endpoint().socketPath.c_str(), sizeof(address.sun_path) - 1);
  fuzz::expect(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0,
               "a sender connects", std::strerror(errno));
  return fd;
}

// The answer byte, or 0 when the connection closed unanswered, within `milliseconds`; -1 when
// nothing came in that time.
int awaitAnswer(int fd, int milliseconds) {
  pollfd wait{fd, POLLIN, 0};
  if (::poll(&wait, 1, milliseconds) != 1) return -1;
  char byte = 0;
  ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return got == 1 ? static_cast<unsigned char>(byte) : 0;
}

struct Sender {
  int fd = -1;
  std::string sent;
  bool ended = false;   // shut its side: the message is whole
  bool closed = false;  // gave up
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Endpoint& e = endpoint();
  {
    std::lock_guard<std::mutex> guard(e.mutex);
    e.messages.clear();
  }
  Sender senders[4];
  for (Sender& sender : senders) sender.fd = connectToEndpoint();
  int paused = 0;
  for (std::size_t at = 0; at + 1 < size; at += 2) {
    Sender& sender = senders[data[at] & 3];
    unsigned kind = (data[at] >> 2) & 3, amount = data[at + 1];
    if (sender.closed || sender.ended) continue;
    switch (kind) {
      case 0: {  // a piece of the message
        std::string piece(amount % 64 + 1, char('a' + (data[at] & 3)));
        piece.back() = char(amount);
        ssize_t sent = ::send(sender.fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (sent > 0) sender.sent += piece.substr(0, std::size_t(sent));
        break;
      }
      case 1: {  // a slow sender's pause, a few milliseconds in all
        int pause = std::min<int>(amount % 8, 30 - paused);
        if (pause > 0) {
          timespec time{0, pause * 1'000'000L};
          ::nanosleep(&time, nullptr);
          paused += pause;
        }
        break;
      }
      case 2:
        ::shutdown(sender.fd, SHUT_WR);
        sender.ended = true;
        break;
      default:
        ::close(sender.fd);
        sender.closed = true;
    }
  }

  // A launch after them, while the others may still hang, is answered in its own time.
  int final = connectToEndpoint();
  const std::string finalMessage = "a well-behaved launch";
  fuzz::expect(::send(final, finalMessage.data(), finalMessage.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(finalMessage.size()) &&
                   ::shutdown(final, SHUT_WR) == 0,
               "the last launch sends its message");
  fuzz::expect(awaitAnswer(final, 500) == 'Y', "the last launch is answered at once");
  ::close(final);

  std::vector<std::string> expected = {finalMessage};
  for (Sender& sender : senders) {
    if (sender.closed) continue;
    if (sender.ended) {
      int answer = awaitAnswer(sender.fd, 5000);
      if (sender.sent.size() <= kLimit) {
        fuzz::expect(answer == 'Y', "a message ended within the limit is answered",
                     fuzz::printable(sender.sent));
        expected.push_back(sender.sent);
      } else {
        fuzz::expect(answer == 0, "a message over the limit is closed unanswered");
      }
    }
    ::close(sender.fd);
  }
  std::vector<std::string> messages;
  {
    std::lock_guard<std::mutex> guard(e.mutex);
    messages = e.messages;
  }
  std::sort(expected.begin(), expected.end());
  std::sort(messages.begin(), messages.end());
  fuzz::expect(messages == expected, "exactly the whole messages are passed on, each once");

  // Closed by their senders, the connections are closed by the instance too.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (e.server->openConnections() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  fuzz::expect(e.server->openConnections() == 0, "no connection is left open");
  return 0;
}
