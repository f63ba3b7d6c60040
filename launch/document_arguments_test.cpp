/*
 * Holds localFilePath to a table of texts and the paths they give, or nothing where the text names
 * no local file.
 */
#include "launch/document_arguments.h"

#include <gtest/gtest.h>

namespace launch {
namespace {

TEST(DocumentArgumentsTest, OnlyLocalFileUrisBecomePaths) {
  // The pairs own their strings, so the case built with a length of 15 keeps its raw null
  // character and the b after it; as a plain literal it would end after 13 characters.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"file:///home/me/My%20File.txt", "/home/me/My File.txt"},
      {"file://localhost/tmp/a", "/tmp/a"},
      {"FILE:///tmp/a", "/tmp/a"},
      {"file:/tmp/a", "/tmp/a"},
      {"file:///tmp/100%25%20sure", "/tmp/100% sure"},
      {"file:///tmp/%C3%A9t%c3%a9", "/tmp/\xc3\xa9t\xc3\xa9"},
      {"file:///tmp/%FF%FE", "/tmp/\xff\xfe"},  // bytes that are not UTF-8 stay bytes
      {"file:///tmp/a%2Fb", "/tmp/a/b"},
      {"file:///tmp/\xc3\xa9", "/tmp/\xc3\xa9"},
      {"file://server/share/a", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file:relative/a", std::nullopt},
      {"file:///tmp/a?query", std::nullopt},
      {"file:///tmp/a#part", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
      {std::string("file:///tmp/a\0b", 15), std::nullopt},
      {"https://example.com/a%20b", std::nullopt},
      {"/tmp/plain path", std::nullopt},
      {"fil:///tmp/a", std::nullopt},
      {"", std::nullopt},
  };
  // The argument is printed when a case fails, which tells the rows apart.
  for (const auto& [argument, path] : cases) EXPECT_EQ(localFilePath(argument), path) << argument;
}

}  // namespace
}  // namespace launch
