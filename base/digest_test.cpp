#include "base/digest.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(DigestTest, ThirtyTwoHexDigitsThatFollowEveryByte) {
  std::string digest = digestHex("startup cache 1\n");
  EXPECT_EQ(digest.size(), 32u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
  EXPECT_EQ(digestHex("startup cache 1\n"), digest);
  EXPECT_NE(digestHex("startup cache 2\n"), digest);
  EXPECT_NE(digestHex(std::string("a\0b", 3)), digestHex(std::string("a\0c", 3)));
  // XXH3-128 of no bytes, as the library's canonical form writes it: names stay the same from one
  // build to the next.
  EXPECT_EQ(digestHex(""), "99aa06d3014798d86001c324468d497f");
}

}  // namespace
}  // namespace base
