#pragma once

#include <dlfcn.h>

namespace platform {

/// Looks `name` up in a library that the launcher opened itself (dlopen) and stores it in
/// `function`, typed as the declaration this code was built with; returns whether the library
/// has it.
template <class Function>
bool lookUpSymbol(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  return function != nullptr;
}

}  // namespace platform
