#include "appbundle/icon.h"

extern "C" {
#include <icns.h>
}
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/exception.h"
#include "base/result.h"
#include "platform/file_system.h"

namespace appbundle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpeg2000Signature = std::string_view("\0\0\0\x0cjP  ", 8);
constexpr std::string_view kIcnsMagic = "icns";

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw base::Exception(base::FailureKind::Icon, path + ": " + why);
}

struct Rgba {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, not premultiplied
};

// What is left of the pixels that one icon file may have decoded: each entry kept is decoded
// once, and a file of many large entries stops being decoded at the limit.
class PixelBudget {
 public:
  bool take(std::uint64_t pixels) {
    if (pixels > left_) return false;
    left_ -= pixels;
    return true;
  }

 private:
  std::uint64_t left_ = kMaxDecodedIconPixels;
};

const std::string& overBudget() {
  static const std::string why = "the icon's images together would decode to more than " +
                                 std::to_string(kMaxDecodedIconPixels) + " pixels";
  return why;
}

// libpng's input and its last error, for the callbacks below.
struct PngSource {
  std::string_view bytes;
  std::size_t at = 0;
  std::string error;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->bytes.size() - source->at) png_error(png, "the image is cut short");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  static_cast<PngSource*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// The ancillary chunks that hold compressed text or a colour profile: libpng would inflate each
// one (up to 8 MB apiece) while it reads the header, and an icon needs none of them. The other
// ancillary chunks cost no more than their own length.
constexpr png_byte kIgnoredChunks[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf";

// Each libpng call that may fail lies in a function of its own that holds no C++ object, since
// libpng leaves it by longjmp.
bool readPngInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                              int(sizeof kIgnoredChunks / 5));
  png_read_info(png, info);
  return true;
}

// Any PNG as 8-bit RGBA: palettes, transparency and grey expanded, 16 bits cut to 8.
bool readPngRows(png_structp png, png_infop info, png_bytepp rows, std::size_t rowBytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "the image does not convert to RGBA");
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

// An image that cannot be taken, and why.
base::Failure imageFailure(std::string why) {
  return {base::FailureKind::Icon, std::move(why)};
}

// A PNG whose header has been read: its size is known, its pixels not yet decoded.
class PngReader {
 public:
  explicit PngReader(std::string_view bytes) : source_{bytes, 0, {}} {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source_, onPngError, onPngWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      header_ = imageFailure("out of memory");
      return;
    }
    png_set_read_fn(png_, &source_, readPngBytes);
    if (!readPngInfo(png_, info_)) {
      header_ = imageFailure(source_.error);
      return;
    }
    width_ = png_get_image_width(png_, info_);
    height_ = png_get_image_height(png_, info_);
    if (width_ > kMaxIconPixels || height_ > kMaxIconPixels) {
      header_ = imageFailure("the image is larger than " + std::to_string(kMaxIconPixels) +
                             " pixels a side");
    }
  }
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  /// Whether the header was read; the failure says why not.
  const base::Result<void>& header() const { return header_; }
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }

  // The whole PNG is decoded, once its header is read, so that a truncated or corrupt file is
  // found here and not by the desktop that shows it. The failure says why it does not decode or
  // the budget is spent.
  base::Result<Rgba> decode(PixelBudget& budget) {
    if (!budget.take(std::uint64_t(width_) * height_)) return imageFailure(overBudget());
    std::size_t rowBytes = std::size_t(width_) * 4;
    Rgba out{width_, height_, std::vector<std::uint8_t>(rowBytes * height_)};
    std::vector<png_bytep> rows(height_);
    for (unsigned y = 0; y < height_; ++y) rows[y] = out.pixels.data() + y * rowBytes;
    if (!readPngRows(png_, info_, rows.data(), rowBytes)) return imageFailure(source_.error);
    return out;
  }

 private:
  PngSource source_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  unsigned width_ = 0;
  unsigned height_ = 0;
  base::Result<void> header_;
};

base::Result<Rgba> decodePng(std::string_view bytes, PixelBudget& budget) {
  PngReader reader(bytes);
  if (!reader.header()) return reader.header().failure();
  return reader.decode(budget);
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

std::string typeName(icns_type_t type) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((type >> shift) & 0xff);
    name += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return name;
}

// The old 32-bit entries: RLE-packed colour whose alpha lives in a mask entry of its own.
struct RleType {
  icns_type_t image;
  icns_type_t mask;
  unsigned size;
};
constexpr RleType kRleTypes[] = {
    {ICNS_16x16_32BIT_DATA, ICNS_16x16_8BIT_MASK, 16},
    {ICNS_32x32_32BIT_DATA, ICNS_32x32_8BIT_MASK, 32},
    {ICNS_48x48_32BIT_DATA, ICNS_48x48_8BIT_MASK, 48},
    {ICNS_128X128_32BIT_DATA, ICNS_128X128_8BIT_MASK, 128},
};
// Entries that are no image of their own: masks, read with their images, and bookkeeping.
constexpr icns_type_t kCompanionTypes[] = {
    ICNS_16x16_8BIT_MASK,   ICNS_32x32_8BIT_MASK, ICNS_48x48_8BIT_MASK,  ICNS_128X128_8BIT_MASK,
    ICNS_TABLE_OF_CONTENTS, ICNS_ICON_VERSION,    0x6e616d65 /* name */, 0x696e666f /* info */};

const RleType* rleType(icns_type_t type) {
  for (const RleType& rle : kRleTypes) {
    if (rle.image == type) return &rle;
  }
  return nullptr;
}

bool hasSize(const IconSet& set, unsigned size) {
  return std::any_of(set.images.begin(), set.images.end(),
                     [&](const IconImage& image) { return image.size == size; });
}

// The first entry of a size wins (a 2x entry may repeat it).
void addImage(IconSet& set, unsigned size, std::string png) {
  if (!hasSize(set, size)) set.images.push_back({size, std::move(png)});
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  return (std::uint32_t(std::uint8_t(bytes[at])) << 24) |
         (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) |
         std::uint32_t(std::uint8_t(bytes[at + 3]));
}

// One entry of the file as it lies there: its type and its data after the 8-byte header.
struct Entry {
  icns_type_t type = 0;
  std::string_view data;
};

// The file's entries, its own length and each entry's length checked; absent when they do
// not fit. The tool reads the headers itself: libicns sees only the entries it decodes.
std::optional<std::vector<Entry>> icnsEntries(std::string_view bytes) {
  if (bytes.size() < 8) return std::nullopt;
  std::size_t declared = bigEndian32(bytes, 4);
  if (declared < 8 || declared > bytes.size()) return std::nullopt;
  std::vector<Entry> entries;
  for (std::size_t offset = 8; offset < declared;) {
    if (offset + 8 > declared) return std::nullopt;
    std::size_t size = bigEndian32(bytes, offset + 4);
    if (size < 8 || size > declared - offset) return std::nullopt;
    entries.push_back({bigEndian32(bytes, offset), bytes.substr(offset + 8, size - 8)});
    offset += size;
  }
  return entries;
}

// Whether the data is exactly the colour of a `size` x `size` image as libicns reads it: plain,
// 4 bytes a pixel, or RLE-packed, each of the three channels in runs (a header byte below 0x80
// and that many plus one bytes; or a byte from 0x80 and one byte repeated that many less 125
// times) that end with the channel and, after the third, with the data. libicns trusts the
// runs and reads on past the data where they claim more.
bool isWholeColour(std::string_view data, unsigned size) {
  std::size_t pixels = std::size_t(size) * size;
  if (data.size() == pixels * 4) return true;
  if (data.size() > pixels * 4) return false;  // libicns would take its start as plain colour
  // The runs begin after four zero bytes where the data starts with them (as an it32 entry's
  // does), whatever the entry's kind: libicns tells them by their value alone.
  constexpr std::string_view kZeros("\0\0\0\0", 4);
  if (data.substr(0, 4) == kZeros) data.remove_prefix(4);
  std::size_t at = 0;
  for (int channel = 0; channel < 3; ++channel) {
    for (std::size_t filled = 0; filled < pixels;) {
      if (at >= data.size()) return false;
      unsigned header = std::uint8_t(data[at]);
      std::size_t run = header < 0x80 ? header + 1 : header - 125;
      std::size_t bytes = header < 0x80 ? run : 1;
      if (data.size() - at - 1 < bytes || pixels - filled < run) return false;
      at += 1 + bytes;
      filled += run;
    }
  }
  return at == data.size();
}

// An entry as libicns reads it: the header in this machine's byte order, then the data, in
// memory of its own that ends where the entry ends, at a page boundary before an inaccessible
// page. Should libicns read past an entry all the same, the tool stops there rather than
// copy other memory into an icon.
class GuardedElement {
 public:
  GuardedElement(icns_type_t type, std::string_view data) {
    std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::size_t size = data.size() + 8;
    length_ = (size + page - 1) / page * page + page;
    void* mapped =
        ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    base_ = static_cast<char*>(mapped);
    if (::mprotect(base_ + length_ - page, page, PROT_NONE) != 0) return;
    char* at = base_ + length_ - page - size;
    icns_size_t elementSize = icns_size_t(size);
    std::memcpy(at, &type, sizeof type);
    std::memcpy(at + sizeof type, &elementSize, sizeof elementSize);
    std::memcpy(at + 8, data.data(), data.size());
    element_ = reinterpret_cast<icns_element_t*>(at);
  }
  ~GuardedElement() {
    if (base_ != nullptr) ::munmap(base_, length_);
  }
  GuardedElement(const GuardedElement&) = delete;
  GuardedElement& operator=(const GuardedElement&) = delete;

  /// Absent when no memory could be had.
  icns_element_t* get() const { return element_; }

 private:
  char* base_ = nullptr;
  std::size_t length_ = 0;
  icns_element_t* element_ = nullptr;
};

struct ImageFreer {
  icns_image_t image{};
  ~ImageFreer() { icns_free_image(&image); }
};

// The image's colour and its mask's alpha, each decoded by libicns from an entry checked first.
base::Result<Rgba> decodeRle(const RleType& type, std::string_view data, std::string_view mask) {
  std::size_t pixels = std::size_t(type.size) * type.size;
  std::string size = std::to_string(type.size) + "x" + std::to_string(type.size);
  if (!isWholeColour(data, type.size)) {
    return imageFailure("it is not the colour of a " + size + " image");
  }
  if (mask.size() != pixels) {
    return imageFailure("its mask " + typeName(type.mask) + " is not " + std::to_string(pixels) +
                        " bytes (" + size + ")");
  }
  GuardedElement colourElement(type.image, data), maskElement(type.mask, mask);
  ImageFreer colour, alpha;
  if (!colourElement.get() || !maskElement.get() ||
      icns_get_image_from_element(colourElement.get(), &colour.image) != ICNS_STATUS_OK ||
      icns_get_mask_from_element(maskElement.get(), &alpha.image) != ICNS_STATUS_OK) {
    return imageFailure("it does not decode");
  }
  const icns_image_t& c = colour.image;
  const icns_image_t& a = alpha.image;
  if (c.imageWidth != type.size || c.imageHeight != type.size || c.imageChannels != 4 ||
      c.imagePixelDepth != 8 || c.imageDataSize != pixels * 4 || a.imageDataSize != pixels ||
      a.imageChannels != 1 || a.imagePixelDepth != 8) {
    return imageFailure("it does not decode");
  }
  Rgba rgba{type.size, type.size, std::vector<std::uint8_t>(c.imageData, c.imageData + pixels * 4)};
  for (std::size_t i = 0; i < pixels; ++i) rgba.pixels[i * 4 + 3] = a.imageData[i];
  return rgba;
}

void addPngEntry(IconSet& set, PixelBudget& budget, const std::string& path,
                 const std::string& entry, std::string_view data) {
  PngReader reader(data);
  std::string why;
  if (!reader.header()) {
    why = reader.header().failure().reason;
  } else if (reader.width() != reader.height()) {
    why = "the image is not square";
  } else if (hasSize(set, reader.width())) {
    return;  // only the entries kept are decoded
  } else if (base::Result<Rgba> decoded = reader.decode(budget)) {
    addImage(set, reader.width(), std::string(data));
    return;
  } else {
    why = decoded.failure().reason;
  }
  set.skipped.push_back(path + ": entry " + entry + " skipped: " + why);
}

void addRleEntry(IconSet& set, PixelBudget& budget, const std::string& path,
                 const std::vector<Entry>& entries, const Entry& entry, const RleType& type) {
  if (hasSize(set, type.size)) return;
  // The image's mask is the first mask entry of its size, wherever it lies.
  auto mask = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& other) { return other.type == type.mask; });
  auto decoded = [&]() -> base::Result<Rgba> {
    if (mask == entries.end()) return imageFailure("it has no mask entry " + typeName(type.mask));
    if (!budget.take(std::uint64_t(type.size) * type.size)) return imageFailure(overBudget());
    return decodeRle(type, entry.data, mask->data);
  };
  if (base::Result<Rgba> rgba = decoded()) {
    addImage(set, type.size, encodePng(*rgba));
  } else {
    set.skipped.push_back(path + ": entry " + typeName(entry.type) +
                          " skipped: " + rgba.failure().reason);
  }
}

IconSet readIcns(const std::string& path, std::string_view bytes, PixelBudget& budget) {
  icns_set_print_errors(0);
  std::optional<std::vector<Entry>> entries = icnsEntries(bytes);
  if (!entries) refuse(path, "the icon file is truncated or damaged");
  IconSet set;
  for (const Entry& entry : *entries) {
    std::string name = typeName(entry.type);
    if (entry.data.substr(0, kPngSignature.size()) == kPngSignature) {
      addPngEntry(set, budget, path, name, entry.data);
    } else if (const RleType* rle = rleType(entry.type)) {
      addRleEntry(set, budget, path, *entries, entry, *rle);
    } else if (entry.data.substr(0, kJpeg2000Signature.size()) == kJpeg2000Signature) {
      set.skipped.push_back(path + ": entry " + name + " skipped: JPEG 2000 images are not read");
    } else if (std::find(std::begin(kCompanionTypes), std::end(kCompanionTypes), entry.type) ==
               std::end(kCompanionTypes)) {
      set.skipped.push_back(path + ": entry " + name + " skipped: an image kind that is not read");
    }
  }
  return set;
}

// Menus ask for 48x48 first; where the icon lacks it, the next larger image stands in, scaled.
void addMenuSize(IconSet& set, PixelBudget& budget, const std::string& path) {
  const IconImage* larger = nullptr;
  for (const IconImage& image : set.images) {
    if (image.size == kMenuIconSize) return;
    if (image.size > kMenuIconSize && (!larger || image.size < larger->size)) larger = &image;
  }
  if (!larger) return;
  base::Result<Rgba> rgba = decodePng(larger->png, budget);
  if (!rgba) {
    set.skipped.push_back(path + ": no " + std::to_string(kMenuIconSize) + "x" +
                          std::to_string(kMenuIconSize) + " image made: " + rgba.failure().reason);
    return;
  }
  addImage(set, kMenuIconSize, encodePng(scaleDown(*rgba, kMenuIconSize)));
}

}  // namespace

IconSet iconFromBytes(const std::string& path, std::string_view bytes) {
  IconSet set;
  PixelBudget budget;
  if (bytes.substr(0, kPngSignature.size()) == kPngSignature) {
    base::Result<Rgba> rgba = decodePng(bytes, budget);
    if (!rgba) refuse(path, "not a readable PNG image: " + rgba.failure().reason);
    set.images.push_back({std::max(rgba->width, rgba->height), std::string(bytes)});
    if (rgba->width == rgba->height) addMenuSize(set, budget, path);
  } else {
    if (bytes.substr(0, kIcnsMagic.size()) != kIcnsMagic) {
      refuse(path, "not an icon (neither an .icns file nor a PNG image)");
    }
    set = readIcns(path, bytes, budget);
    if (set.images.empty()) refuse(path, "the icon holds no image that can be read");
    addMenuSize(set, budget, path);
  }
  std::sort(set.images.begin(), set.images.end(),
            [](const IconImage& a, const IconImage& b) { return a.size < b.size; });
  return set;
}

IconSet readIcon(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) refuse(path, "the icon file is missing");
  std::uintmax_t size = fs::file_size(path, error);
  std::string tooLarge =
      "the icon file is larger than " + std::to_string(kMaxIconFileBytes >> 20) + " MiB";
  if (error || size > kMaxIconFileBytes) refuse(path, tooLarge);
  // The icon's own limit, checked again while reading: a file may grow, and some never end.
  base::Result<std::string> bytes = platform::readFile(path, kMaxIconFileBytes);
  if (!bytes) refuse(path, "cannot be read: " + bytes.failure().reason);
  return iconFromBytes(path, *bytes);
}

ThemeIconFiles themeIconFiles(const std::string& path) {
  ThemeIconFiles theme;
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".svg") == 0) {
    base::Result<std::string> bytes = platform::readFile(path, kMaxIconFileBytes);
    if (!bytes) refuse(path, "cannot be read: " + bytes.failure().reason);
    if (bytes->find("<svg") == std::string::npos) refuse(path, "not an SVG image");
    theme.files.emplace_back(kScalableIconFolder, std::move(*bytes));
    return theme;
  }
  IconSet icon = readIcon(path);
  theme.skipped = std::move(icon.skipped);
  for (IconImage& image : icon.images) {
    std::string size = std::to_string(image.size);
    theme.files.emplace_back(size + "x" + size, std::move(image.png));
  }
  return theme;
}

}  // namespace appbundle
