#include "launcher/entry.h"

#include <string>

#include "launch/launch.h"
#include "launch/process_state.h"
#include "launcher/relaunch.h"
#include "platform/alert.h"
#include "platform/exception.h"
#include "platform/log.h"
#include "platform/process.h"

namespace launcher {
int runMain(int argc, char** argv) {
  using launch::isDebugging;
  int status = 0;
  isDebugging = platform::environmentVariable("TRACE").has_value();
  if (std::optional<int> relaunched = relaunchIfFirstProcess(argc, argv)) return *relaunched;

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

  try {
    launch::launch(executable, launch::progargc, launch::progargv);
    if (isDebugging) platform::nsLog("==== Finished Launch\n");
  } catch (const platform::Exception& failure) {
    if (isDebugging) {
      platform::nsLog("Fatal Error: %@\n", failure.reason());
    } else {
      platform::showCriticalAlert(platform::executableName(), failure.reason(), failure.details());
    }
    status = 1;
  }
  return status;
}

}  // namespace launcher
