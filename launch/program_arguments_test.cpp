/*
 * Checks the process serial number pattern against near misses, such as a second digit, other
 * letter case or text around it.
 */
#include "launch/program_arguments.h"

#include <gtest/gtest.h>

namespace launch {
namespace {

TEST(ProgramArgumentsTest, ProcessSerialNumberMatchesOnlyTheWholeForm) {
  // The trailing newline must fail too, since each character after the second "_" has to be an
  // ASCII digit.
  struct Case {
    const char* argument;
    bool matches;
  } cases[] = {
      {"-psn_0_12345", true},     {"-psn_9_1", true},    {"-psn_12_5", false}, {"-psn_0_", false},
      {"-psn_0_5x", false},       {"--psn_0_5", false},  {"-PSN_0_5", false},  {"x-psn_0_5", false},
      {"-psn_a_5", false},        {"-psn_0_5\n", false}, {"-psn_0__5", false}, {"-psn_", false},
      {"-psn_0_\xd9\xa3", false},  // a non-ASCII digit
  };
  for (const Case& c : cases) EXPECT_EQ(isProcessSerialNumber(c.argument), c.matches) << c.argument;
}

}  // namespace
}  // namespace launch
