/*
 * Checks how user overrides are merged into the bundle's default options, comparing whole lists so
 * that the order counts as well as the values.
 */
#include "launch/jvm_options.h"

#include <gtest/gtest.h>

namespace launch {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using Values = std::vector<std::string>;

// The last row gives its overrides in another order than the defaults: a and b still keep their
// places, and only the new key c is appended.
TEST(JvmOptionsTest, OverridesReplaceInPlaceAndNewKeysFollow) {
  struct Case {
    Entries defaults;
    Entries overrides;
    Values expected;
  } cases[] = {
      {{{"heap", "-Xmx512m"}, {"gc", "-XX:+UseG1GC"}},
       {{"heap", "-Xmx2g"}, {"log", "-Dlog=1"}},
       {"-Xmx2g", "-XX:+UseG1GC", "-Dlog=1"}},
      {{{"heap", "-Xmx512m"}}, {}, {"-Xmx512m"}},
      {{}, {{"log", "-Dlog=1"}}, {"-Dlog=1"}},
      {{{"a", "1"}, {"b", "2"}}, {{"b", "3"}, {"c", "4"}, {"a", "5"}}, {"5", "3", "4"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(effectiveDefaultOptions(c.defaults, c.overrides), c.expected);
}

}  // namespace
}  // namespace launch
