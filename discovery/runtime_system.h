#pragma once

#include "platform/file_system.h"
#include "platform/task.h"

namespace discovery {

/// What the runtime search looks at: files and folders, and the tools. The launcher passes the
/// real system; tests pass a tree laid out in a temporary folder.
struct RuntimeSystem {
  const platform::FileSystem& files;
  const platform::TaskRunner& tasks;
};

/// The machine itself.
const RuntimeSystem& installedSystem();

}  // namespace discovery
