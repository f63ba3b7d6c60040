/*
 * Pins the marker name as "SUBPROC" joined directly to the argument, without a separator, and with
 * "(null)" standing in for a null pointer.
 */
#include "launch/relaunch.h"

#include <gtest/gtest.h>

namespace launch {
namespace {

TEST(RelaunchTest, MarkerNameIsSubprocFollowedByArgvZero) {
  EXPECT_EQ(relaunchMarkerName("/Applications/Example.app/Contents/MacOS/Example"),
            "SUBPROC/Applications/Example.app/Contents/MacOS/Example");
  EXPECT_EQ(relaunchMarkerName("Example"), "SUBPROCExample");
  EXPECT_EQ(relaunchMarkerName(nullptr), "SUBPROC(null)");
}

}  // namespace
}  // namespace launch
