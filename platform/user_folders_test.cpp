#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/process.h"

namespace platform {
namespace {

// Sets a variable for the test's scope and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), saved_(environmentVariable(name_)) {
    set(value);
  }
  ~ScopedVariable() { set(saved_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setEnvironmentVariable(name_, *value);
    } else {
      unsetEnvironmentVariable(name_);
    }
  }
  std::string name_;
  std::optional<std::string> saved_;
};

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
  ScopedVariable cache("XDG_CACHE_HOME", "cache");  // relative: ignored as well
  ScopedVariable data("XDG_DATA_HOME", std::nullopt);
  for (const Case& c : cases) {
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(homeFolder(), c.expected) << c.home.value_or("(unset)");
    EXPECT_EQ(cachesFolder(), c.expected + "/.cache") << c.home.value_or("(unset)");
    EXPECT_EQ(libraryFolder(), c.expected + "/.local/share") << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace platform
