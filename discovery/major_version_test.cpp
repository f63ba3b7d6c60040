#include "discovery/major_version.h"

#include <gtest/gtest.h>

#include <climits>

namespace discovery {
namespace {

// The old numbering reads the number after the first "1."; a text that begins with another digit
// is read in today's numbering, as its leading number.
TEST(MajorVersionTest, ReadsBothNumberings) {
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
      {"9", 9},
      {"10", 10},
      {"11.0.2", 11},
      {"17.0.2", 17},
      {"12.1.3", 12},
      {"17", 17},
      {"17+", 17},
      {"21.0.2", 21},
      {"25-ea", 25},
      {"  21", 21},
      {"1", 1},
      {"1.8+", 8},
      {"1.8.0_402", 8},
      {" 1.8.0_402", 8},
      {"99999999999", INT_MAX},
      {"+17", 0},
      {"v17", 0},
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
