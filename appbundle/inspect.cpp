#include <cstdio>

#include "appbundle/tool.h"

namespace appbundle {

int runInspect(const Arguments&) {
  std::fputs("appbundle inspect: not built yet\n", stderr);
  return 2;
}

}  // namespace appbundle
