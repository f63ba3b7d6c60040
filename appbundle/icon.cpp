#include "appbundle/icon.h"

extern "C" {
#include <icns.h>
}
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/exception.h"
#include "platform/file_system.h"

namespace appbundle {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIconError = "IconError";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpeg2000Signature = std::string_view("\0\0\0\x0cjP  ", 8);
constexpr std::string_view kIcnsMagic = "icns";

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw platform::Exception(kIconError, path + ": " + why);
}

struct Rgba {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, not premultiplied
};

// The whole PNG is decoded, so that a truncated or corrupt file is found here and not by the
// desktop that shows it. Absent, with `why`, when it does not decode or is too large.
std::optional<Rgba> decodePng(std::string_view bytes, std::string& why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    why = image.message;
    return std::nullopt;
  }
  if (image.width > kMaxIconPixels || image.height > kMaxIconPixels) {
    png_image_free(&image);
    why = "the image is larger than " + std::to_string(kMaxIconPixels) + " pixels a side";
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Rgba out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    why = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::string encodePng(const Rgba& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = rgba.width;
  image.height = rgba.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.pixels.data(), 0, nullptr)) {
    return {};
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.pixels.data(), 0, nullptr)) {
    return {};
  }
  out.resize(size);
  return out;
}

// Area averaging with the colours weighted by their alpha, so that transparent pixels lend the
// edges none of their (meaningless) colour.
Rgba scaleDown(const Rgba& source, unsigned size) {
  Rgba out{size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 4)};
  for (unsigned y = 0; y < size; ++y) {
    unsigned y0 = y * source.height / size, y1 = std::max(y0 + 1, (y + 1) * source.height / size);
    for (unsigned x = 0; x < size; ++x) {
      unsigned x0 = x * source.width / size, x1 = std::max(x0 + 1, (x + 1) * source.width / size);
      std::uint64_t sum[4] = {0, 0, 0, 0}, count = 0;
      for (unsigned sy = y0; sy < y1; ++sy) {
        for (unsigned sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = &source.pixels[(std::size_t(sy) * source.width + sx) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t(p[c]) * p[3];
          sum[3] += p[3];
          ++count;
        }
      }
      std::uint8_t* q = &out.pixels[(std::size_t(y) * size + x) * 4];
      for (int c = 0; c < 3; ++c) q[c] = sum[3] ? std::uint8_t(sum[c] / sum[3]) : 0;
      q[3] = std::uint8_t(sum[3] / count);
    }
  }
  return out;
}

struct FamilyDeleter {
  void operator()(icns_family_t* family) const { std::free(family); }
};

std::string typeName(icns_type_t type) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((type >> shift) & 0xff);
    name += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return name;
}

// The old 32-bit entries: RLE-packed colour whose alpha lives in a mask entry of its own.
constexpr icns_type_t kRleTypes[] = {ICNS_16x16_32BIT_DATA, ICNS_32x32_32BIT_DATA,
                                     ICNS_48x48_32BIT_DATA, ICNS_128X128_32BIT_DATA};
// Entries that are no image of their own: masks, read with their images, and bookkeeping.
constexpr icns_type_t kCompanionTypes[] = {
    ICNS_16x16_8BIT_MASK,   ICNS_32x32_8BIT_MASK, ICNS_48x48_8BIT_MASK,  ICNS_128X128_8BIT_MASK,
    ICNS_TABLE_OF_CONTENTS, ICNS_ICON_VERSION,    0x6e616d65 /* name */, 0x696e666f /* info */};

template <class List>
bool holds(const List& list, icns_type_t type) {
  return std::find(std::begin(list), std::end(list), type) != std::end(list);
}

void addImage(IconSet& set, unsigned size, std::string png) {
  for (const IconImage& image : set.images) {
    if (image.size == size) return;  // the first entry of a size wins (a 2x entry may repeat it)
  }
  set.images.push_back({size, std::move(png)});
}

void addPngEntry(IconSet& set, const std::string& path, const std::string& entry,
                 std::string_view data) {
  std::string why;
  std::optional<Rgba> rgba = decodePng(data, why);
  if (!rgba) {
    set.skipped.push_back(path + ": entry " + entry + " skipped: " + why);
  } else if (rgba->width != rgba->height) {
    set.skipped.push_back(path + ": entry " + entry + " skipped: the image is not square");
  } else {
    addImage(set, rgba->width, std::string(data));
  }
}

void addRleEntry(IconSet& set, const std::string& path, icns_family_t* family, icns_type_t type) {
  icns_image_t image{};
  int status = icns_get_image32_with_mask_from_family(family, type, &image);
  if (status != ICNS_STATUS_OK || image.imageChannels != 4 || image.imagePixelDepth != 8 ||
      image.imageWidth != image.imageHeight) {
    set.skipped.push_back(path + ": entry " + typeName(type) + " skipped: it does not decode");
  } else {
    Rgba rgba{image.imageWidth, image.imageHeight,
              std::vector<std::uint8_t>(image.imageData, image.imageData + image.imageDataSize)};
    addImage(set, rgba.width, encodePng(rgba));
  }
  icns_free_image(&image);
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  return (std::uint32_t(std::uint8_t(bytes[at])) << 24) |
         (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) |
         std::uint32_t(std::uint8_t(bytes[at + 3]));
}

// The file's own length and every entry's length fit, checked before libicns sees it (which
// keeps memory it took when it refuses a file). Returns the bytes the file declares, or absent.
std::optional<std::string_view> wholeIcnsData(std::string_view bytes) {
  if (bytes.size() < 8) return std::nullopt;
  std::size_t declared = bigEndian32(bytes, 4);
  if (declared < 8 || declared > bytes.size()) return std::nullopt;
  for (std::size_t offset = 8; offset < declared;) {
    if (offset + 8 > declared) return std::nullopt;
    std::size_t size = bigEndian32(bytes, offset + 4);
    if (size < 8 || size > declared - offset) return std::nullopt;
    offset += size;
  }
  return bytes.substr(0, declared);
}

IconSet readIcns(const std::string& path, std::string_view bytes) {
  icns_set_print_errors(0);
  std::optional<std::string_view> whole = wholeIcnsData(bytes);
  if (!whole) refuse(path, "the icon file is truncated or damaged");
  icns_family_t* imported = nullptr;
  std::string copy(*whole);  // libicns takes a writable buffer
  int status = icns_import_family_data(icns_size_t(copy.size()),
                                       reinterpret_cast<icns_byte_t*>(copy.data()), &imported);
  std::unique_ptr<icns_family_t, FamilyDeleter> family(imported);
  if (status != ICNS_STATUS_OK || !family) refuse(path, "the icon file is truncated or damaged");

  IconSet set;
  // After the import, the family holds its headers in this machine's byte order. An entry may
  // begin at any byte, so its header is copied out rather than read in place.
  const auto* base = reinterpret_cast<const char*>(family.get());
  std::size_t total = std::min<std::size_t>(family->resourceSize, copy.size());
  for (std::size_t offset = 8; offset + 8 <= total;) {
    icns_type_t type = 0;
    icns_size_t elementSize = 0;
    std::memcpy(&type, base + offset, sizeof type);
    std::memcpy(&elementSize, base + offset + sizeof type, sizeof elementSize);
    std::size_t size = std::size_t(elementSize);
    if (elementSize < 8 || offset + size > total) break;
    std::string_view data(base + offset + 8, size - 8);
    std::string entry = typeName(type);
    if (data.substr(0, kPngSignature.size()) == kPngSignature) {
      addPngEntry(set, path, entry, data);
    } else if (holds(kRleTypes, type)) {
      addRleEntry(set, path, family.get(), type);
    } else if (data.substr(0, kJpeg2000Signature.size()) == kJpeg2000Signature) {
      set.skipped.push_back(path + ": entry " + entry + " skipped: JPEG 2000 images are not read");
    } else if (!holds(kCompanionTypes, type)) {
      set.skipped.push_back(path + ": entry " + entry + " skipped: an image kind that is not read");
    }
    offset += size;
  }
  return set;
}

// Menus ask for 48x48 first; where the icon lacks it, the next larger image stands in, scaled.
void addMenuSize(IconSet& set, const std::string& path) {
  const IconImage* larger = nullptr;
  for (const IconImage& image : set.images) {
    if (image.size == kMenuIconSize) return;
    if (image.size > kMenuIconSize && (!larger || image.size < larger->size)) larger = &image;
  }
  if (!larger) return;
  std::string why;
  std::optional<Rgba> rgba = decodePng(larger->png, why);
  if (!rgba) refuse(path, why);
  addImage(set, kMenuIconSize, encodePng(scaleDown(*rgba, kMenuIconSize)));
}

}  // namespace

IconSet iconFromBytes(const std::string& path, std::string_view bytes) {
  IconSet set;
  if (bytes.substr(0, kPngSignature.size()) == kPngSignature) {
    std::string why;
    std::optional<Rgba> rgba = decodePng(bytes, why);
    if (!rgba) refuse(path, "not a readable PNG image: " + why);
    set.images.push_back({std::max(rgba->width, rgba->height), std::string(bytes)});
    if (rgba->width == rgba->height) addMenuSize(set, path);
  } else {
    if (bytes.substr(0, kIcnsMagic.size()) != kIcnsMagic) {
      refuse(path, "not an icon (neither an .icns file nor a PNG image)");
    }
    set = readIcns(path, bytes);
    if (set.images.empty()) refuse(path, "the icon holds no image that can be read");
    addMenuSize(set, path);
  }
  std::sort(set.images.begin(), set.images.end(),
            [](const IconImage& a, const IconImage& b) { return a.size < b.size; });
  return set;
}

IconSet readIcon(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) refuse(path, "the icon file is missing");
  std::uintmax_t size = fs::file_size(path, error);
  if (error || size > kMaxIconFileBytes) {
    refuse(path,
           "the icon file is larger than " + std::to_string(kMaxIconFileBytes >> 20) + " MiB");
  }
  std::string why;
  std::optional<std::string> bytes = platform::readFile(path, &why);
  if (!bytes) refuse(path, "cannot be read: " + why);
  return iconFromBytes(path, *bytes);
}

}  // namespace appbundle
