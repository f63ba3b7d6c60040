/*
 * Checks that a bundle name becomes the cached jar's name only when it is a single plain file
 * name, and that the executable's name replaces it otherwise.
 */
#include "launch/jar_cache.h"

#include <gtest/gtest.h>

namespace launch {
namespace {

TEST(JarCacheTest, CachedJarNameNeverLeavesTheCacheFolder) {
  struct Case {
    std::optional<std::string> bundleName;
    const char* expected;
  } cases[] = {
      {"MyApp", "MyApp.jar"},     {"My App", "My App.jar"},
      {".hidden", ".hidden.jar"}, {std::nullopt, "Example.jar"},
      {"", "Example.jar"},        {".", "Example.jar"},
      {"..", "Example.jar"},      {"../x", "Example.jar"},
      {"a/b", "Example.jar"},     {std::string("a\0b", 3), "Example.jar"},
  };
  // The NUL row is built with an explicit length of 3, as a plain literal would stop at "a".
  for (const Case& c : cases) {
    EXPECT_EQ(cachedJarName(c.bundleName, "Example"), c.expected) << c.bundleName.value_or("-");
  }
}

}  // namespace
}  // namespace launch
