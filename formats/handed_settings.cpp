#include "formats/handed_settings.h"

#include <cstdint>
#include <cstring>

#include "formats/packed_property_list.h"

namespace formats {
namespace {

constexpr std::string_view kMagic = "bundle-launcher settings 1\n";

}  // namespace

std::optional<std::string> handedSettingsBytes(const std::string& bundlePath,
                                               const PropertyList& info) {
  if (bundlePath.size() > UINT32_MAX) return std::nullopt;
  std::string bytes(kMagic);
  auto length = static_cast<std::uint32_t>(bundlePath.size());
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  bytes += bundlePath;
  bytes += packPropertyList(info);
  return bytes;
}

std::optional<PropertyList> handedSettings(std::string_view bytes, const std::string& bundlePath) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  bytes.remove_prefix(kMagic.size());
  std::uint32_t length = 0;
  if (bytes.size() < sizeof length) return std::nullopt;
  std::memcpy(&length, bytes.data(), sizeof length);
  bytes.remove_prefix(sizeof length);
  if (bytes.size() < length || bytes.substr(0, length) != bundlePath) return std::nullopt;
  bytes.remove_prefix(length);
  std::optional<PropertyList> info = unpackPropertyList(bytes);
  if (!info || info->kind != PropertyList::Kind::Dictionary) return std::nullopt;
  return info;
}

}  // namespace formats
