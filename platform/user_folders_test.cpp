#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace platform {
namespace {

using test_support::EnvironmentGuard;

// HOME counts only when absolute, as the XDG variables do: an empty or relative one would put
// the preferences and the jar cache in the working directory.
TEST(UserFoldersTest, HomeCountsOnlyWhenAbsolute) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const std::string database = entry->pw_dir;
  struct Case {
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {
      {"/home/someone", "/home/someone"}, {std::nullopt, database}, {"", database},
      {"relative/home", database},        {"./home", database},
  };
  EnvironmentGuard cache("XDG_CACHE_HOME", "cache");  // relative: ignored as well
  EnvironmentGuard data("XDG_DATA_HOME", std::nullopt);
  for (const Case& c : cases) {
    EnvironmentGuard home("HOME", c.home);
    EXPECT_EQ(homeFolder(), c.expected) << c.home.value_or("(unset)");
    EXPECT_EQ(cachesFolder(), c.expected + "/.cache") << c.home.value_or("(unset)");
    EXPECT_EQ(libraryFolder(), c.expected + "/.local/share") << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace platform
