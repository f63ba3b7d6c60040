#include <cstdio>

#include "appbundle/tool.h"

namespace appbundle {

int runCreate(const Arguments&) {
  std::fputs("appbundle create: not built yet\n", stderr);
  return 2;
}

}  // namespace appbundle
