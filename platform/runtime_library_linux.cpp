#include <dlfcn.h>

#include "platform/runtime_library.h"

namespace platform {

JliLaunchFunction loadJliLaunch(const std::optional<std::string>& libraryPath, std::string* error) {
  void* handle = ::dlopen(libraryPath ? libraryPath->c_str() : nullptr, RTLD_LAZY);
  void* entry = handle != nullptr ? ::dlsym(handle, "JLI_Launch") : nullptr;
  if (entry == nullptr && error != nullptr) {
    const char* reason = ::dlerror();
    *error = reason != nullptr ? reason : "JLI_Launch is not in the library";
  }
  return reinterpret_cast<JliLaunchFunction>(entry);
}

const char* javaArchitecture() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "aarch64";
#else
#error "no Java architecture name for this processor"
#endif
}

}  // namespace platform
