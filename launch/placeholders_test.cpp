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

// In the option and argument lists the environment's variables are expanded as jpackage expands
// them: after the placeholders, and never what a value brings in.
TEST(PlaceholdersTest, VariablesOfTheEnvironmentWhereTheyAreSet) {
  const EnvironmentLookup environment = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") return "/home/jo";
    if (name == "EMPTY") return "";
    if (name == "APP_ROOT_X") return "no";
    if (name == "JVM_RUNTIME") return "no";
    if (name == "LOOP") return "$HOME";
    if (name == "X1_") return "x";
    return std::nullopt;
  };
  struct Case {
    const char* text;
    std::optional<std::string_view> jvmRuntime;
    const char* expected;
  } cases[] = {
      {"-Dh=$HOME/.app", std::nullopt, "-Dh=/home/jo/.app"},
      {"${HOME}x:$HOMEx", std::nullopt, "/home/jox:$HOMEx"},
      {"[$EMPTY][${EMPTY}]", std::nullopt, "[][]"},
      {"$$HOME $$$HOME $$", std::nullopt, "$HOME $/home/jo $"},
      {"$UNSET ${UNSET} $1 $ ${ ${HOME $-", std::nullopt, "$UNSET ${UNSET} $1 $ ${ ${HOME $-"},
      // The placeholders come first, by their text: "$APP_ROOT_X" is the bundle and "_X".
      {"$APP_ROOT_X", std::nullopt, "/b_X"},
      {"$JVM_RUNTIME/ext", std::nullopt, "$JVM_RUNTIME/ext"},
      {"$JVM_RUNTIME/ext", "/r", "/r/ext"},
      {"$$APP_ROOT", "/r", "$APP_ROOT"},
      {"$LOOP ${X1_}", std::nullopt, "$HOME x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expanded(c.text, {"/b", c.jvmRuntime, &environment}), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace launch
