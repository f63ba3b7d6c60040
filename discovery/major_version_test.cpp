#include <gtest/gtest.h>

#include <climits>

#include "discovery/runtime_search.h"

namespace discovery {
namespace {

TEST(MajorVersionTest, ReadsTheNumberAfterTheFirstOneDot) {
  struct Case {
    std::optional<std::string> text;
    int major;
  } cases[] = {
      {std::nullopt, 0},
      {"", 0},
      {"1.", 0},
      {"1.8.0_202", 8},
      {"1.7+", 7},
      {"1.6.0_65", 6},
      {"1.8", 8},
      {"1.10.0", 10},
      {"9", 0},
      {"10", 0},
      {"11.0.2", 0},
      {"17.0.2", 0},
      {"12.1.3", 3},
      {"jdk1.8.0_202.jdk", 8},
      {"jdk-11.0.2.jdk", 0},
      {"1. 8.0", 8},
      {"1.-3", -3},
      {"1.x8", 0},
      {"1.2147483647", INT_MAX},
      {"1.99999999999999999999.0", INT_MAX},
      {"1.-99999999999999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractMajorVersion(c.text), c.major) << c.text.value_or("(absent)");
  }
}

}  // namespace
}  // namespace discovery
