#include "formats/handoff_bytes.h"

#include <cstdint>
#include <cstring>

#include "formats/packed_property_list.h"

namespace formats {
namespace {

constexpr std::string_view kMagic = "bundle-launcher settings 2\n";

template <class Number>
void appendNumber(std::string& bytes, Number number) {
  bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
}

template <class Number>
std::optional<std::string_view> takeCounted(std::string_view& bytes) {
  Number length = 0;
  if (bytes.size() < sizeof length) return std::nullopt;
  std::memcpy(&length, bytes.data(), sizeof length);
  bytes.remove_prefix(sizeof length);
  if (bytes.size() < length) return std::nullopt;
  std::string_view counted = bytes.substr(0, static_cast<std::size_t>(length));
  bytes.remove_prefix(static_cast<std::size_t>(length));
  return counted;
}

bool isDictionary(const std::optional<PropertyList>& value) {
  return value && value->kind == PropertyList::Kind::Dictionary;
}

}  // namespace

std::optional<std::string> handoffBytes(const std::string& bundlePath, const PropertyList& info,
                                        const PropertyList& plan) {
  if (bundlePath.size() > UINT32_MAX) return std::nullopt;
  std::string bytes(kMagic);
  appendNumber(bytes, static_cast<std::uint32_t>(bundlePath.size()));
  bytes += bundlePath;
  std::string settings = packPropertyList(info);
  appendNumber(bytes, static_cast<std::uint64_t>(settings.size()));
  bytes += settings;
  bytes += packPropertyList(plan);
  return bytes;
}

std::optional<Handoff> readHandoff(std::string_view bytes, const std::string& bundlePath) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  bytes.remove_prefix(kMagic.size());
  std::optional<std::string_view> path = takeCounted<std::uint32_t>(bytes);
  if (!path || *path != bundlePath) return std::nullopt;
  std::optional<std::string_view> settings = takeCounted<std::uint64_t>(bytes);
  if (!settings) return std::nullopt;
  std::optional<PropertyList> info = unpackPropertyList(*settings);
  std::optional<PropertyList> plan = unpackPropertyList(bytes);
  if (!isDictionary(info) || !isDictionary(plan)) return std::nullopt;
  return Handoff{std::move(*info), std::move(*plan)};
}

}  // namespace formats
