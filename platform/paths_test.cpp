#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

TEST(PathsTest, StandardizingPath) {
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(standardizingPath("~/x/"), "/home/u/x");
  EXPECT_EQ(standardizingPath("/a/./b//c/../d/"), "/a/b/d");
  EXPECT_EQ(standardizingPath("/.."), "/");
  EXPECT_EQ(standardizingPath("a/../../b"), "../b");
}

}  // namespace
}  // namespace platform
