#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>

#include "platform/runtime_library.h"

namespace platform {

base::Result<JliLaunchFunction> loadJliLaunch(const std::optional<std::string>& libraryPath) {
  void* handle = ::dlopen(libraryPath ? libraryPath->c_str() : nullptr, RTLD_LAZY);
  void* entry = handle != nullptr ? ::dlsym(handle, "JLI_Launch") : nullptr;
  if (entry == nullptr) {
    const char* reason = ::dlerror();
    return base::Failure{base::FailureKind::System,
                         reason != nullptr ? reason : "JLI_Launch is not in the library"};
  }
  return reinterpret_cast<JliLaunchFunction>(entry);
}

void* loadedJvmSymbol(const char* name) {
  // The runtime's launcher library loads it by its path, which the loader's list of loaded
  // objects has; a handle of the same path only counts a reference more.
  std::string path;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        std::string_view object = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (!object.ends_with("/libjvm.so")) return 0;
        *static_cast<std::string*>(found) = object;
        return 1;
      },
      &path);
  if (path.empty()) return nullptr;
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  return handle != nullptr ? ::dlsym(handle, name) : nullptr;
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
