#include <dlfcn.h>

#include "platform/runtime_library.h"

namespace platform {

JliLaunchFunction loadJliLaunch(const std::optional<std::string>& libraryPath) {
  void* handle = ::dlopen(libraryPath ? libraryPath->c_str() : nullptr, RTLD_LAZY);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<JliLaunchFunction>(::dlsym(handle, "JLI_Launch"));
}

}  // namespace platform
