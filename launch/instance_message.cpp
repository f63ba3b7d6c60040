/*
 * Packs a working directory and arguments into one byte string and unpacks it again. After the
 * magic comes a count of texts, then each text behind its length, the directory first. Decoding
 * consumes the view from the front and refuses the message at the first mismatch.
 */
#include "launch/instance_message.h"

#include <cstdint>

namespace launch {
namespace {

constexpr std::string_view kMagic = "BLH1";

// Lowest byte first, whatever the machine's order: 258 becomes 2, 1, 0, 0.
void appendNumber(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xff);
}

std::optional<std::uint32_t> takeNumber(std::string_view& bytes) {
  if (bytes.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  // The cast to uint8_t keeps a byte above 127 from being sign-extended over the higher bits.
  for (int i = 0; i < 4; ++i) value |= std::uint32_t(std::uint8_t(bytes[i])) << (8 * i);
  bytes.remove_prefix(4);
  return value;
}

std::optional<std::string> takeText(std::string_view& bytes) {
  std::optional<std::uint32_t> size = takeNumber(bytes);
  if (!size || *size > bytes.size()) return std::nullopt;
  std::string_view text = bytes.substr(0, *size);
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  bytes.remove_prefix(*size);
  return std::string(text);
}

}  // namespace

std::optional<std::string> encodeInstanceMessage(const InstanceMessage& message) {
  // The 8 covers the count and the directory's length: "/a" with the argument "x" takes 4 + 8 + 2
  // + 5 = 19 bytes.
  std::size_t size = kMagic.size() + 8 + message.workingDirectory.size();
  for (const std::string& argument : message.arguments) size += 4 + argument.size();
  if (size > kInstanceMessageLimit) return std::nullopt;
  std::string out(kMagic);
  out.reserve(size);
  // The directory counts as a text, hence the 1 added here and the decoder's loop from 1.
  appendNumber(out, std::uint32_t(message.arguments.size() + 1));
  appendNumber(out, std::uint32_t(message.workingDirectory.size()));
  out += message.workingDirectory;
  for (const std::string& argument : message.arguments) {
    appendNumber(out, std::uint32_t(argument.size()));
    out += argument;
  }
  return out;
}

std::optional<InstanceMessage> decodeInstanceMessage(std::string_view bytes) {
  if (bytes.size() > kInstanceMessageLimit || !bytes.starts_with(kMagic)) return std::nullopt;
  bytes.remove_prefix(kMagic.size());
  std::optional<std::uint32_t> count = takeNumber(bytes);
  // Each text takes at least its four bytes of length.
  if (!count || *count == 0 || *count > bytes.size() / 4) return std::nullopt;
  InstanceMessage message;
  std::optional<std::string> directory = takeText(bytes);
  if (!directory) return std::nullopt;
  message.workingDirectory = std::move(*directory);
  for (std::uint32_t i = 1; i < *count; ++i) {
    std::optional<std::string> argument = takeText(bytes);
    if (!argument) return std::nullopt;
    message.arguments.push_back(std::move(*argument));
  }
  // Bytes left over refuse the message too.
  if (!bytes.empty()) return std::nullopt;
  return message;
}

}  // namespace launch
