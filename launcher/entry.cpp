#include "launcher/entry.h"

#include <exception>
#include <new>
#include <string>

#include "base/exception.h"
#include "base/result.h"
#include "launch/launch.h"
#include "launch/process_state.h"
#include "launch/relaunch.h"
#include "platform/alert.h"
#include "platform/log.h"
#include "platform/process.h"

namespace launcher {
namespace {

void reportFailure(const std::string& reason, const std::string& details) {
  if (launch::isDebugging) {
    platform::nsLog("Fatal Error: %@\n", reason);
  } else {
    platform::showCriticalAlert(platform::executableName(), reason, details);
  }
}

// Reports a launch failure; the launch's exit status then.
int reportFailure(const base::Failure& failure) {
  reportFailure(failure.reason, failure.details);
  return 1;
}

}  // namespace

int runGuarded(const std::function<void()>& part) {
  try {
    part();
    return 0;
  } catch (const base::Exception& failure) {
    reportFailure(failure.reason(), failure.details());
  } catch (const std::bad_alloc&) {
    reportFailure("The launcher ran out of memory.", "");
  } catch (const std::exception& failure) {
    reportFailure(std::string("The launch failed: ") + failure.what(), "");
  }
  return 1;
}

int runMain(int argc, char** argv) {
  using launch::isDebugging;
  isDebugging = platform::environmentVariable("TRACE").has_value();
  // A launch failure comes back as a value; the guard is for what no step expects.
  std::optional<base::Result<launch::RelaunchResult>> relaunched;
  if (runGuarded([&] { relaunched.emplace(launch::relaunchIfFirstProcess(argc, argv)); }) != 0) {
    return 1;
  }
  if (!*relaunched) return reportFailure((*relaunched).failure());
  if ((*relaunched)->status) return *(*relaunched)->status;

  if (isDebugging) {
    auto libraryPath = platform::environmentVariable("LD_LIBRARY_PATH");
    platform::nsLog("LD_LIBRARY_PATH = %s\n",
                    libraryPath ? libraryPath->c_str() : static_cast<const char*>(nullptr));
    platform::nsLog("----- Launching Main %d\n", launch::launchCount);
  }
  if (argc > 1 && launch::launchCount == 0) {
    launch::progargc = argc - 1;
    launch::progargv = argv + 1;
  }
  // A process started with an empty argument vector still hands the runtime a program path.
  const char* executable = argv != nullptr && argc > 0 ? argv[0] : nullptr;
  static std::string ownPath;
  if (executable == nullptr) {
    ownPath = platform::executablePath().value_or("");
    executable = ownPath.c_str();
  }

  // The application's own status: what JLI_Launch returned once its main ended (1 for an
  // uncaught exception, as with java), 0 after the privileged restart was started.
  std::optional<base::Result<int>> status;
  if (runGuarded([&] {
        status.emplace(launch::launch(executable, launch::progargc, launch::progargv,
                                      std::move((*relaunched)->plan)));
        if (*status && isDebugging) platform::nsLog("==== Finished Launch\n");
      }) != 0) {
    return 1;
  }
  if (!*status) return reportFailure((*status).failure());
  return **status;
}

}  // namespace launcher
