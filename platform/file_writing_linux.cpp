#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_writing.h"

namespace platform {
namespace {

bool writeAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string replaceFileWithContents(const std::string& destination, std::string_view contents,
                                    unsigned mode) {
  std::string temporary = destination + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  bool written = writeAll(fd, contents) && ::fchmod(fd, mode & 0777) == 0 && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && ::rename(temporary.c_str(), destination.c_str()) == 0) return {};
  if (written) error = errno;
  ::unlink(temporary.c_str());
  return std::strerror(error);
}

}  // namespace platform
