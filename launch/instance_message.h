#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What a later launch hands to the running instance: its working directory and its program
/// arguments, in a form of the launcher's own ("BLH1", a 32-bit little-endian count, then each
/// text as a 32-bit length and its bytes).
namespace launch {

/// The largest message either side accepts: more than any command line the system allows.
inline constexpr std::size_t kInstanceMessageLimit = std::size_t{4} << 20;

struct InstanceMessage {
  std::string workingDirectory;
  std::vector<std::string> arguments;
};

/// The message's bytes; absent when they would be over the limit.
std::optional<std::string> encodeInstanceMessage(const InstanceMessage& message);

/// The message, when the bytes are exactly one well-formed message within the limit, with no
/// NUL in a text; else absent.
std::optional<InstanceMessage> decodeInstanceMessage(std::string_view bytes);

}  // namespace launch
