// What a later launch hands to the running instance, and the file URIs it converts: any bytes
// either decode into a message whose encoding is exactly those bytes, or are refused; a local
// file URI gives a path that, encoded again, decodes to the same path.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "launch/document_arguments.h"
#include "launch/instance_message.h"

namespace {

// Every byte after the leading "/" escaped, "/" included.
std::string percentEncoded(std::string_view path) {
  std::string out = "file:///";
  for (unsigned char c : path.substr(1)) {
    char escaped[4];
    std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
    out += escaped;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (std::optional<launch::InstanceMessage> message = launch::decodeInstanceMessage(bytes)) {
    fuzz::expect(launch::encodeInstanceMessage(*message) == std::string(bytes),
                 "a decoded message encodes back into the same bytes", fuzz::printable(bytes));
  }
  if (std::optional<std::string> path = launch::localFilePath(bytes)) {
    fuzz::expect(!path->empty() && path->front() == '/' && path->find('\0') == std::string::npos,
                 "a local file URI gives an absolute path without NUL", fuzz::printable(bytes));
    fuzz::expect(launch::localFilePath(percentEncoded(*path)) == *path,
                 "the path, percent-encoded again, reads back the same", fuzz::printable(bytes));
  }
  return 0;
}
