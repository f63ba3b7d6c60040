#include "launch/placeholders.h"

#include <gtest/gtest.h>

namespace launch {
namespace {

TEST(PlaceholdersTest, ExpandedInOnePassWhereTheyStandForSomething) {
  struct Case {
    const char* text;
    std::optional<std::string_view> jvmRuntime;
    const char* expected;
  } cases[] = {
      {"$APP_ROOT/lib:$APP_ROOTX", std::nullopt, "/A $JVM_RUNTIME.app/lib:/A $JVM_RUNTIME.appX"},
      {"$JVM_RUNTIME/ext", std::nullopt, "$JVM_RUNTIME/ext"},
      // The bundle path brings in "$JVM_RUNTIME", which stays; the runtime's "$APP_ROOT" too.
      {"$APP_ROOT|$JVM_RUNTIME", "/r/$APP_ROOT", "/A $JVM_RUNTIME.app|/r/$APP_ROOT"},
      {"$APP_$JVM_RUNTIMEROOT", "", "$APP_ROOT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expanded(c.text, {"/A $JVM_RUNTIME.app", c.jvmRuntime}), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace launch
