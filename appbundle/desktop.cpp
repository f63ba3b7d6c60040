#include <cstdio>

#include "appbundle/tool.h"

namespace appbundle {

int runDesktop(const Arguments&) {
  std::fputs("appbundle desktop: not built yet\n", stderr);
  return 2;
}

}  // namespace appbundle
