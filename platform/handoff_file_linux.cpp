#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/handoff_file.h"

namespace platform {
namespace {

// Set on the file before it is handed over: nobody can change it after, and only a file made
// that way is read.
constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
// Far above any real bundle's settings: a larger list is read again from Info.plist.
constexpr std::size_t kMostHanded = 16u << 20;

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool readAll(int fd, std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<HandoffFile> HandoffFile::write(std::string_view bytes) {
  if (bytes.size() > kMostHanded) return std::nullopt;
  // Closed on exec until the relaunch's own exec, which alone lets it through.
  int fd = ::memfd_create("bundle-launcher-settings", MFD_ALLOW_SEALING | MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  HandoffFile handed(fd);
  if (!writeAll(fd, bytes) || ::fcntl(fd, F_ADD_SEALS, kSeals) != 0) return std::nullopt;
  return handed;
}

HandoffFile::HandoffFile(int fd) : fd_(fd), value_(std::to_string(fd)) {}

HandoffFile::HandoffFile(HandoffFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), value_(std::move(other.value_)) {}

HandoffFile::~HandoffFile() {
  if (fd_ >= 0) ::close(fd_);
}

void HandoffFile::keepOpenOnExec() const {
  ::fcntl(fd_, F_SETFD, 0);
}

std::optional<std::string> takeHandoffBytes() {
  const char* value = ::getenv(kHandoffVariable);
  if (value == nullptr) return std::nullopt;
  std::string_view text = value;
  int fd = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  bool named = error == std::errc() && end == text.data() + text.size() && fd > STDERR_FILENO;
  ::unsetenv(kHandoffVariable);
  if (!named || ::fcntl(fd, F_GET_SEALS) != kSeals) return std::nullopt;
  struct stat info;
  std::string bytes;
  bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              static_cast<std::uint64_t>(info.st_size) <= kMostHanded;
  if (read) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    read = readAll(fd, bytes);
  }
  ::close(fd);
  if (!read) return std::nullopt;
  return bytes;
}

void discardHandoffVariable() {
  // Only when set: a later entry of `main` runs beside the runtime's threads, which read the
  // environment.
  if (::getenv(kHandoffVariable) != nullptr) ::unsetenv(kHandoffVariable);
}

}  // namespace platform
