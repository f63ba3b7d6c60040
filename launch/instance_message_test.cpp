/*
 * These tests pin down the message format from both ends: what is encoded decodes to the same
 * fields, and bytes that are not one whole message give no value. The refused inputs are mostly
 * made by damaging one good message, so each row differs from it in one respect.
 */
#include "launch/instance_message.h"

#include <gtest/gtest.h>

namespace launch {
namespace {

TEST(InstanceMessageTest, WhatIsHandedOverReadsBackTheSame) {
  const InstanceMessage cases[] = {
      {"/", {}},
      {"", {""}},
      {"/home/me/dossier été",
       {"/tmp/My File.txt", "100% \xff\xfe bytes", "https://x.example/?a=b"}},
  };
  for (const InstanceMessage& message : cases) {
    std::optional<std::string> bytes = encodeInstanceMessage(message);
    ASSERT_TRUE(bytes);
    // The cases cover no arguments, empty texts, and bytes that are not UTF-8, which have to come
    // through unchanged.
    std::optional<InstanceMessage> read = decodeInstanceMessage(*bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->workingDirectory, message.workingDirectory);
    EXPECT_EQ(read->arguments, message.arguments);
  }
}

TEST(InstanceMessageTest, AnythingButOneWholeMessageIsRefused) {
  std::string good = *encodeInstanceMessage({"/w", {"ab", "c"}});
  std::string nul = *encodeInstanceMessage({"/w", {std::string("a\0b", 3)}});
  // The count includes the working directory, so a count of 0 is refused. Lengths are passed to
  // std::string explicitly because the literals contain NULs that would otherwise end them.
  const std::pair<const char*, std::string> cases[] = {
      {"Empty", ""},
      {"OtherMagic", "BLH2" + good.substr(4)},
      {"CutShort", good.substr(0, good.size() - 1)},
      {"FollowedByMore", good + "x"},
      {"NoWorkingDirectory", std::string("BLH1\0\0\0\0", 8)},
      {"CountOverTheBytes", std::string("BLH1\xff\xff\xff\x7f", 8) + good.substr(8)},
      {"LengthOverTheBytes", std::string("BLH1\1\0\0\0\xff\xff\xff\xff", 12)},
      {"HoldsNul", nul},
      {"OverTheLimit", "BLH1" + std::string(kInstanceMessageLimit, '\0')},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(decodeInstanceMessage(bytes)) << name;
  // A command line past the limit is never sent.
  EXPECT_FALSE(encodeInstanceMessage({"/", {std::string(kInstanceMessageLimit, 'a')}}));
}

}  // namespace
}  // namespace launch
