#pragma once
// What the desktop verb's tests share: icon files made on the spot.

extern "C" {
#include <icns.h>
}
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace appbundle::testing_support {

namespace fs = std::filesystem;

struct Colour {
  std::uint8_t r, g, b, a;
};

inline std::string solidPng(unsigned width, unsigned height, Colour colour) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = colour.r;
    pixels[i + 1] = colour.g;
    pixels[i + 2] = colour.b;
    pixels[i + 3] = colour.a;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

/// The decoded pixels of a PNG (RGBA), with its size; empty when it does not decode.
struct Decoded {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

inline Decoded decodePng(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

inline std::string bigEndian32(std::uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

/// One entry of an .icns file: its four-letter type and its data.
struct IcnsEntry {
  std::string type;
  std::string data;
};

inline std::string icnsFile(const std::vector<IcnsEntry>& entries) {
  std::string body;
  for (const IcnsEntry& entry : entries) {
    body += entry.type + bigEndian32(std::uint32_t(entry.data.size() + 8)) + entry.data;
  }
  return "icns" + bigEndian32(std::uint32_t(body.size() + 8)) + body;
}

/// The old kind of entry, packed by libicns: 32-bit RLE colour (is32, il32, ...) and its 8-bit
/// mask (s8mk, l8mk, ...), for a solid colour and a solid alpha.
inline std::vector<IcnsEntry> rleEntries(icns_type_t imageType, icns_type_t maskType,
                                         Colour colour) {
  icns_family_t* family = nullptr;
  icns_create_family(&family);
  icns_image_t image{};
  icns_init_image_for_type(imageType, &image);
  for (std::size_t i = 0; i < image.imageDataSize; i += 4) {
    image.imageData[i] = colour.r;
    image.imageData[i + 1] = colour.g;
    image.imageData[i + 2] = colour.b;
    image.imageData[i + 3] = 255;
  }
  icns_image_t mask{};
  icns_init_image_for_type(maskType, &mask);
  std::memset(mask.imageData, colour.a, mask.imageDataSize);
  icns_element_t* element = nullptr;
  icns_new_element_from_image(&image, imageType, &element);
  icns_add_element_in_family(&family, element);
  ::free(element);
  icns_new_element_from_mask(&mask, maskType, &element);
  icns_add_element_in_family(&family, element);
  ::free(element);
  icns_size_t size = 0;
  icns_byte_t* data = nullptr;
  icns_export_family_data(family, &size, &data);
  std::string bytes(reinterpret_cast<char*>(data), size);
  ::free(data);
  ::free(family);
  icns_free_image(&image);
  icns_free_image(&mask);
  // The exported file's entries, as big-endian headers and data, after its own header.
  std::vector<IcnsEntry> entries;
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    std::uint32_t length = (std::uint8_t(bytes[at + 4]) << 24) |
                           (std::uint8_t(bytes[at + 5]) << 16) |
                           (std::uint8_t(bytes[at + 6]) << 8) | std::uint8_t(bytes[at + 7]);
    entries.push_back({bytes.substr(at, 4), bytes.substr(at + 8, length - 8)});
    at += length;
  }
  return entries;
}

inline std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeWhole(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

/// Every regular file below the folder, relative to it, sorted.
inline std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace appbundle::testing_support
