// The icon reader on .icns files built from the fuzzer's entries (the old RLE kinds with their
// masks, exact or a little off, PNG entries and others) and on raw bytes. libicns is not
// instrumented, but the reader hands it each old entry in memory that ends where the entry ends,
// before an inaccessible page: a read past an entry stops the run here, as ASan stops one in the
// reader's own code. An old entry made exactly as the format wants, the first of its size, with
// an exact mask, must come out with the model's pixels.

#include <fuzzer/FuzzedDataProvider.h>
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "appbundle/icon.h"
#include "fuzz/support.h"
#include "platform/exception.h"
#include "tests/support/desktop_test_support.h"

namespace {

using appbundle::testing_support::solidPng;

const std::string kPath = "f.icns";

std::string bigEndian32(std::uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

struct OldKind {
  const char* image;
  const char* mask;
  unsigned size;
};
constexpr OldKind kOldKinds[] = {
    {"is32", "s8mk", 16}, {"il32", "l8mk", 32}, {"ih32", "h8mk", 48}, {"it32", "t8mk", 128}};

// The pixels an exact old entry stands for: RGB from its runs, alpha from its mask.
struct Expected {
  unsigned size = 0;
  std::vector<std::uint8_t> rgb;  // three planes, one after the other
};

struct Entry {
  std::string type;
  std::string data;
  // An old image made exactly, with its model; or an exact mask; or a square PNG of `pngSize`.
  bool exact = false;
  Expected model;
  unsigned pngSize = 0;
};

Entry entryOf(std::string type, std::string data) {
  Entry entry;
  entry.type = std::move(type);
  entry.data = std::move(data);
  return entry;
}

// Runs chosen by the fuzzer that fill each channel exactly.
Entry oldImage(FuzzedDataProvider& input, const OldKind& kind) {
  Entry entry = entryOf(kind.image, kind.image == std::string("it32") ? std::string(4, '\0') : "");
  entry.model.size = kind.size;
  const std::size_t pixels = std::size_t(kind.size) * kind.size;
  if (input.ConsumeBool() && input.ConsumeBool()) {
    // Plain colour, four bytes a pixel; its channel order is libicns's affair.
    entry.data = input.ConsumeBytesAsString(pixels * 4);
    entry.data.resize(pixels * 4, '\x7f');
    entry.exact = true;
    entry.model.size = 0;
    return entry;
  }
  for (int channel = 0; channel < 3; ++channel) {
    for (std::size_t filled = 0; filled < pixels;) {
      std::size_t left = pixels - filled;
      // Repeated runs when the input is spent: the longest, so that the entry stays small.
      if (left >= 3 && !input.ConsumeBool()) {
        std::size_t run =
            input.ConsumeIntegralInRange<std::size_t>(3, std::min<std::size_t>(130, left));
        std::uint8_t value = input.ConsumeIntegral<std::uint8_t>();
        entry.data += char(0x80 + run - 3);
        entry.data += char(value);
        entry.model.rgb.insert(entry.model.rgb.end(), run, value);
        filled += run;
      } else {
        std::size_t run =
            input.ConsumeIntegralInRange<std::size_t>(1, std::min<std::size_t>(128, left));
        std::string bytes = input.ConsumeBytesAsString(run);
        bytes.resize(run, '\x33');
        entry.data += char(run - 1);
        entry.data += bytes;
        entry.model.rgb.insert(entry.model.rgb.end(), bytes.begin(), bytes.end());
        filled += run;
      }
    }
  }
  // From four bytes a pixel on, libicns takes the data as plain colour instead; and it skips
  // four zero bytes at the start of any kind's runs, not only it32's.
  bool zeros = entry.data.starts_with(std::string(4, '\0'));
  entry.exact = entry.data.size() < pixels * 4 && zeros == (kind.size == 128);
  return entry;
}

// Cuts, lengthens or changes a byte of the data: the entry is then no longer known to be exact.
void damage(FuzzedDataProvider& input, Entry& entry) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return;
    case 1:
      entry.data.resize(
          entry.data.size() -
          std::min(entry.data.size(), input.ConsumeIntegralInRange<std::size_t>(1, 8)));
      break;
    case 2:
      entry.data += input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 8));
      break;
    case 3:
      if (!entry.data.empty()) {
        entry.data[input.ConsumeIntegralInRange<std::size_t>(0, entry.data.size() - 1)] =
            char(input.ConsumeIntegral<std::uint8_t>());
      }
      break;
  }
  entry.exact = false;
}

Entry nextEntry(FuzzedDataProvider& input) {
  const OldKind& kind = kOldKinds[input.ConsumeIntegralInRange<std::size_t>(0, 3)];
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      Entry entry = oldImage(input, kind);
      damage(input, entry);
      return entry;
    }
    case 1: {
      Entry entry =
          entryOf(kind.mask, input.ConsumeBytesAsString(std::size_t(kind.size) * kind.size));
      entry.data.resize(std::size_t(kind.size) * kind.size, '\xff');
      entry.exact = true;
      damage(input, entry);
      return entry;
    }
    case 2: {
      unsigned width = input.ConsumeIntegralInRange(1u, 64u);
      unsigned height = input.ConsumeBool() ? width : input.ConsumeIntegralInRange(1u, 64u);
      std::uint8_t shade = input.ConsumeIntegral<std::uint8_t>();
      Entry entry = entryOf(input.PickValueInArray({"icp4", "icp5", "ic07", "ic10"}),
                            solidPng(width, height, {shade, shade, shade, shade}));
      entry.pngSize = width == height ? width : 0;
      if (input.ConsumeBool()) {
        entry.data.resize(input.ConsumeIntegralInRange<std::size_t>(0, entry.data.size()));
        entry.pngSize = 0;
      }
      return entry;
    }
    default:
      return entryOf(input.PickValueInArray({"icl8", "ICN#", "ic09", "TOC ", "info", "name"}),
                     input.ConsumeRandomLengthString(64));
  }
}

std::vector<std::uint8_t> decoded(const std::string& png, unsigned& width, unsigned& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

const appbundle::IconImage* imageOfSize(const appbundle::IconSet& set, unsigned size) {
  for (const appbundle::IconImage& image : set.images) {
    if (image.size == size) return &image;
  }
  return nullptr;
}

void checkRefusal(const std::string& reason, std::string_view bytes) {
  const std::string known[] = {
      kPath + ": the icon file is truncated or damaged",
      kPath + ": the icon holds no image that can be read",
      kPath + ": not an icon (neither an .icns file nor a PNG image)",
  };
  bool isKnown = std::find(std::begin(known), std::end(known), reason) != std::end(known) ||
                 reason.starts_with(kPath + ": not a readable PNG image: ");
  fuzz::expect(isKnown, "a refused icon gives one of the known reasons",
               reason + "\n" + fuzz::printable(bytes.substr(0, 200)));
}

// Every image decodes to its size; sizes are unique and in order; the pixels decoded in all
// stay within the bound; every note names the file.
void checkSet(const appbundle::IconSet& set, bool fromPng) {
  std::uint64_t pixels = 0;
  for (std::size_t i = 0; i < set.images.size(); ++i) {
    const appbundle::IconImage& image = set.images[i];
    fuzz::expect(i == 0 || set.images[i - 1].size < image.size, "sizes are unique, smallest first");
    unsigned width = 0, height = 0;
    fuzz::expect(!decoded(image.png, width, height).empty(), "every image is a whole PNG");
    fuzz::expect(fromPng ? std::max(width, height) == image.size
                         : width == image.size && height == image.size,
                 "every image has its size", std::to_string(width) + "x" + std::to_string(height));
    pixels += std::uint64_t(image.size) * image.size;
  }
  fuzz::expect(pixels <= appbundle::kMaxDecodedIconPixels +
                             appbundle::kMenuIconSize * appbundle::kMenuIconSize,
               "the images stay within the pixels decoded per file");
  for (const std::string& note : set.skipped) {
    fuzz::expect(note.starts_with(kPath + ": "), "every note names the file", note);
  }
}

// The exact old entries that are the first entries of their size, with an exact first mask,
// give the model's pixels.
void checkOldEntries(const appbundle::IconSet& set, const std::vector<Entry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    const OldKind* kind = nullptr;
    for (const OldKind& old : kOldKinds) {
      if (entry.type == old.image) kind = &old;
    }
    if (kind == nullptr || !entry.exact) continue;
    bool first = std::none_of(entries.begin(), entries.begin() + i, [&](const Entry& earlier) {
      return earlier.type == entry.type || earlier.pngSize == kind->size ||
             (earlier.pngSize == 0 && earlier.data.starts_with("\x89PNG"));
    });
    auto mask = std::find_if(entries.begin(), entries.end(),
                             [&](const Entry& other) { return other.type == kind->mask; });
    if (!first || mask == entries.end() || !mask->exact) continue;
    const appbundle::IconImage* image = imageOfSize(set, kind->size);
    std::string notes;
    for (const std::string& note : set.skipped) notes += note + "\n";
    fuzz::expect(image != nullptr, "an exact old entry is read", entry.type + "\n" + notes);
    if (entry.model.size == 0) continue;  // plain colour
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> pixels = decoded(image->png, width, height);
    std::size_t count = std::size_t(kind->size) * kind->size;
    for (std::size_t p = 0; p < count; ++p) {
      for (int c = 0; c < 3; ++c) {
        if (pixels[p * 4 + c] != entry.model.rgb[c * count + p]) {
          fuzz::fail("an exact old entry keeps its colour",
                     entry.type + ", entry " + std::to_string(i) + ", pixel " + std::to_string(p) +
                         ", channel " + std::to_string(c) + ": " +
                         std::to_string(pixels[p * 4 + c]) + " for " +
                         std::to_string(entry.model.rgb[c * count + p]));
        }
      }
      fuzz::expect(pixels[p * 4 + 3] == std::uint8_t(mask->data[p]),
                   "an exact old entry takes its mask's alpha", entry.type);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<Entry> entries;
  std::string bytes;
  if (input.ConsumeBool()) {
    bytes = input.ConsumeRemainingBytesAsString();
  } else {
    std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 10);
    for (std::size_t i = 0; i < count; ++i) entries.push_back(nextEntry(input));
    std::string body;
    for (const Entry& entry : entries) {
      body += entry.type + bigEndian32(std::uint32_t(entry.data.size() + 8)) + entry.data;
    }
    bytes = "icns" + bigEndian32(std::uint32_t(body.size() + 8)) + body;
  }
  try {
    appbundle::IconSet set = appbundle::iconFromBytes(kPath, bytes);
    fuzz::expect(!set.images.empty(), "an icon that is read holds an image");
    checkSet(set, bytes.starts_with("\x89PNG"));
    checkOldEntries(set, entries);
  } catch (const platform::Exception& failure) {
    checkRefusal(failure.reason(), bytes);
    fuzz::expect(entries.empty() || std::none_of(entries.begin(), entries.end(),
                                                 [](const Entry& e) { return e.pngSize != 0; }),
                 "an icon with a whole square PNG entry is read", failure.reason());
  }
  return 0;
}
