#include "launch/placeholders.h"

#include "base/strings.h"

namespace launch {

void appendExpanded(std::string& out, std::string_view text, const Placeholders& values) {
  if (values.jvmRuntime) {
    base::appendReplacingOccurrences(
        out, text, {{"$APP_ROOT", values.appRoot}, {"$JVM_RUNTIME", *values.jvmRuntime}});
  } else {
    base::appendReplacingOccurrences(out, text, "$APP_ROOT", values.appRoot);
  }
}

std::string expanded(std::string_view text, const Placeholders& values) {
  std::string out;
  appendExpanded(out, text, values);
  return out;
}

}  // namespace launch
