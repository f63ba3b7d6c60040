#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/strings.h"
#include "platform/subprocess.h"
#include "platform/task.h"

namespace platform {
namespace {

std::optional<std::string> decoded(std::string bytes) {
  if (!base::isValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

base::Failure cannotStart(const std::string& path, int error) {
  return {base::FailureKind::InvalidArgument, "Cannot start '" + path + "': " + std::strerror(error)};
}

}  // namespace

base::Result<TaskOutput> runTask(const std::string& path,
                                 const std::vector<std::string>& arguments) {
  // A tool that is not there fails as its start would, without the cost of starting a process:
  // the runtime probes ask for such tools on every launch.
  if (::access(path.c_str(), F_OK) != 0) return cannotStart(path, errno);
  SubprocessOptions options;
  options.input = InputStream::EmptyPipe;
  options.output = OutputStream::Capture;
  options.error = OutputStream::Capture;
  SubprocessResult run = runSubprocess(path, arguments, options);
  if (!run.started()) return cannotStart(path, run.startError);
  return TaskOutput{decoded(std::move(run.output)), decoded(std::move(run.error)), run.exitStatus};
}

}  // namespace platform
