/*
 * Tests icon reading on icon files built in memory: icnsFile packs entries, iconFromBytes turns
 * the bytes into an IconSet, and the helpers below compare its sizes, PNG bytes or decoded pixels.
 * Two outcomes are kept apart throughout. An entry that cannot be used leaves a note in `skipped`
 * while the rest of the icon is still read, whereas a file that yields no image raises an
 * exception with one exact reason. Disk files appear only in the last test, for the checks that
 * readIcon makes on a path.
 */
#include "appbundle/icon.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/exception.h"
#include "tests/support/desktop_test_support.h"
#include "tests/support/test_support.h"

namespace appbundle {
namespace {

using namespace testing_support;

// Keeps the set's own order, so comparing the result with a list also checks that sizes run
// smallest first and that none occurs twice.
std::vector<unsigned> sizesOf(const IconSet& set) {
  std::vector<unsigned> sizes;
  for (const IconImage& image : set.images) sizes.push_back(image.size);
  return sizes;
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The result refers into `set`, which must outlive it. On a miss the test is marked failed but
// goes on, so the reference has to point at something: the static empty image serves for that.
const IconImage& imageOfSize(const IconSet& set, unsigned size) {
  static const IconImage none;
  for (const IconImage& image : set.images) {
    if (image.size == size) return image;
  }
  ADD_FAILURE() << "no image of size " << size;
  return none;
}

// Every pixel of the PNG is the colour given, within `tolerance` per channel.
void expectSolid(const std::string& png, unsigned size, Colour colour, int tolerance = 0) {
  Decoded decoded = decodePng(png);
  // A fatal assertion returns from this helper only; the calling test carries on with its next
  // line.
  ASSERT_EQ(decoded.width, size);
  ASSERT_EQ(decoded.height, size);
  // Pixels are four bytes each in the order r, g, b, a, hence the step of 4 and the division by 4
  // in the message.
  for (std::size_t i = 0; i < decoded.pixels.size(); i += 4) {
    const std::uint8_t expected[4] = {colour.r, colour.g, colour.b, colour.a};
    for (int c = 0; c < 4; ++c) {
      // Fatal so that a wrong image gives one message, not one for each channel of, say, 48 * 48 =
      // 2304 pixels.
      ASSERT_LE(std::abs(int(decoded.pixels[i + c]) - int(expected[c])), tolerance)
          << "pixel " << i / 4 << " channel " << c;
    }
  }
}

constexpr Colour kBlue = {30, 90, 200, 255};
// Partly transparent, so a lost or replaced alpha channel shows up where the opaque blue would
// hide it.
constexpr Colour kOrange = {240, 140, 20, 200};

TEST(IconTest, PngEntriesAreTakenAsTheyAreAndALargerOneMakesTheMenuSize) {
  std::string png16 = solidPng(16, 16, kBlue), png256 = solidPng(256, 256, kBlue);
  // The entries are out of size order on purpose: 256, 16, 128 must come back sorted, with the 48
  // that was made put in its place among them.
  IconSet set = iconFromBytes("app.icns", icnsFile({{"TOC ", std::string(16, '\0')},
                                                    {"ic08", png256},
                                                    {"icp4", png16},
                                                    {"ic07", solidPng(128, 128, kBlue)}}));
  EXPECT_EQ(sizesOf(set), (std::vector<unsigned>{16, 48, 128, 256}));
  // Comparing whole files, not pixels, proves that the PNG was passed through without being
  // encoded again.
  EXPECT_EQ(imageOfSize(set, 16).png, png16);
  EXPECT_EQ(imageOfSize(set, 256).png, png256);
  // Made from the 128 entry, the next larger one.
  expectSolid(imageOfSize(set, 48).png, 48, kBlue);
  // The table of contents entry holds no image and is passed over without a note, unlike the
  // unread image kinds tested further down.
  EXPECT_TRUE(set.skipped.empty());
}

TEST(IconTest, OldRleEntriesAreDecodedWithTheirMasks) {
  // rleEntries gives the colour entry first and its mask second; other tests rely on that order
  // when they pick [0] or [1].
  std::vector<IcnsEntry> entries = rleEntries(ICNS_16x16_32BIT_DATA, ICNS_16x16_8BIT_MASK, kOrange);
  for (IcnsEntry& entry : rleEntries(ICNS_48x48_32BIT_DATA, ICNS_48x48_8BIT_MASK, kBlue)) {
    entries.push_back(entry);
  }
  IconSet set = iconFromBytes("old.icns", icnsFile(entries));
  EXPECT_EQ(sizesOf(set), (std::vector<unsigned>{16, 48}));
  // The alpha of 200 is checked too, and in these old kinds it comes from the separate mask entry.
  expectSolid(imageOfSize(set, 16).png, 16, kOrange);
  expectSolid(imageOfSize(set, 48).png, 48, kBlue);
  EXPECT_TRUE(set.skipped.empty());
}

TEST(IconTest, EntriesThatAreNotReadAreSkippedWithANote) {
  // Five entries fail, each for a different reason, and the last is good. The JPEG 2000 signature
  // is given an explicit length of 12 because it begins with zero bytes, where a plain literal
  // would end.
  IconSet set = iconFromBytes(
      "mixed.icns", icnsFile({{"ICN#", std::string(256, '\xff')},
                              {"ic09", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) + "more"},
                              {"ic10", "\x89PNG\r\n\x1a\n and then nothing"},
                              {"ic08", solidPng(64, 32, kBlue)},
                              {"ih32", std::string(10, '\x01')},  // too short to be the image
                              {"icp5", solidPng(32, 32, kBlue)}}));
  // No 48 appears although the icon lacks it: the menu size is only scaled down from a larger
  // image, and 32 is smaller.
  EXPECT_EQ(sizesOf(set), (std::vector<unsigned>{32}));
  // Fatal, because the lines below index the notes. They come in the order of the entries in the
  // file.
  ASSERT_EQ(set.skipped.size(), 5u);
  EXPECT_EQ(set.skipped[0], "mixed.icns: entry ICN# skipped: an image kind that is not read");
  EXPECT_EQ(set.skipped[1], "mixed.icns: entry ic09 skipped: JPEG 2000 images are not read");
  EXPECT_TRUE(set.skipped[2].starts_with("mixed.icns: entry ic10 skipped: ")) << set.skipped[2];
  EXPECT_EQ(set.skipped[3], "mixed.icns: entry ic08 skipped: the image is not square");
  // This entry is too short as well as without a mask; the missing mask is the reason reported.
  EXPECT_EQ(set.skipped[4], "mixed.icns: entry ih32 skipped: it has no mask entry h8mk");
}

// libicns trusts an entry's runs and its mask's length, and reads past the entry where they
// claim more: each old entry is checked to be whole before libicns sees it.
TEST(IconTest, OldEntriesThatAreNotWholeAreSkippedBeforeLibicnsReadsThem) {
  std::vector<IcnsEntry> good48 = rleEntries(ICNS_48x48_32BIT_DATA, ICNS_48x48_8BIT_MASK, kBlue);
  std::vector<IcnsEntry> good16 = rleEntries(ICNS_16x16_32BIT_DATA, ICNS_16x16_8BIT_MASK, kBlue);
  // A mask holds one byte a pixel, so 16 * 16 = 256 bytes.
  std::string mask16(256, '\xff');
  // Uncompressed colour takes four bytes a pixel, 1024 here; an entry of exactly that length is
  // read as plain colour, and one byte more is refused.
  const std::string plain16 = std::string(16 * 16 * 4, '\x40');
  // it32's own runs, after its four zero bytes.
  const std::string rle128 =
      rleEntries(ICNS_128X128_32BIT_DATA, ICNS_128X128_8BIT_MASK, kBlue)[0].data.substr(4);
  struct Row {
    const char* name;
    std::vector<IcnsEntry> entries;
    std::string note;  // after "old.icns: entry "; empty when the entry is read
  };
  // In the runs, a header byte below 0x80 announces header + 1 literal bytes and any other repeats
  // the next byte header - 125 times. So 0x7f promises 128 bytes where the row supplies two, and
  // two 0xff runs make 2 * 130 = 260 values, four past the 256 of a 16x16 channel.
  const Row rows[] = {
      {"MaskShorterThanItsImage",
       {good48[0], {"h8mk", std::string(16, '\xff')}},
       "ih32 skipped: its mask h8mk is not 2304 bytes (48x48)"},
      {"MaskLongerThanItsImage",
       {good48[0], {"h8mk", std::string(48 * 48 + 1, '\xff')}},
       "ih32 skipped: its mask h8mk is not 2304 bytes (48x48)"},
      {"NoMask", {good48[0]}, "ih32 skipped: it has no mask entry h8mk"},
      {"It32UnderFourBytes",
       {{"it32", std::string(2, '\0')}, {"t8mk", std::string(128 * 128, '\xff')}},
       "it32 skipped: it is not the colour of a 128x128 image"},
      {"RunHeaderWithoutItsByte",
       {{"is32", "\x80"}, {"s8mk", mask16}},
       "is32 skipped: it is not the colour of a 16x16 image"},
      {"LiteralRunPastTheEnd",
       {{"is32", "\x7f\x01\x02"}, {"s8mk", mask16}},
       "is32 skipped: it is not the colour of a 16x16 image"},
      {"RunPastItsChannel",
       {{"is32", repeated("\xff\x01", 2) + "\x7f" + std::string(128, '\x01') +
                     repeated("\xff\x01\xff\x01", 2)},
        {"s8mk", mask16}},
       "is32 skipped: it is not the colour of a 16x16 image"},
      {"BytesAfterTheThirdChannel",
       {{"is32", good16[0].data + std::string("\x00\x01", 2)}, good16[1]},
       "is32 skipped: it is not the colour of a 16x16 image"},
      {"PlainColourLongerThanTheImage",
       {{"is32", plain16 + "\x40"}, {"s8mk", mask16}},
       "is32 skipped: it is not the colour of a 16x16 image"},
      // libicns starts the runs after four zero bytes, whatever the kind, and only then.
      {"It32WhosePrefixIsNotZero",
       {{"it32", "\x01\x01\x01\x01" + rle128}, {"t8mk", std::string(128 * 128, '\xff')}},
       "it32 skipped: it is not the colour of a 128x128 image"},
      {"ZeroPrefixBeforeAnotherKindsRuns",
       {{"is32", std::string(4, '\0') + good16[0].data}, good16[1]},
       ""},
      {"PlainColourOfTheImagesSize", {{"is32", plain16}, {"s8mk", mask16}}, ""},
      {"WholeEntriesMaskFirst", {good16[1], good16[0]}, ""},
  };
  for (const Row& row : rows) {
    std::vector<IcnsEntry> entries = row.entries;
    // A good image beside the entry under test keeps the file readable, since an icon with no
    // usable image raises instead of returning notes. At 32 pixels it is also too small to bring
    // in a 48.
    entries.push_back({"icp5", solidPng(32, 32, kOrange)});
    IconSet set = iconFromBytes("old.icns", icnsFile(entries));
    if (row.note.empty()) {
      EXPECT_EQ(sizesOf(set), (std::vector<unsigned>{16, 32})) << row.name;
      EXPECT_TRUE(set.skipped.empty()) << row.name;
    } else {
      EXPECT_EQ(sizesOf(set), (std::vector<unsigned>{32})) << row.name;
      EXPECT_EQ(set.skipped, std::vector<std::string>{"old.icns: entry " + row.note}) << row.name;
    }
  }
  // Plain colour keeps its channels; the alpha is the mask's.
  IconSet plain = iconFromBytes("plain.icns", icnsFile({{"is32", plain16}, {"s8mk", mask16}}));
  // Every byte of plain16 is 0x40, the fourth of each pixel included, so an alpha of 0xff can only
  // come from the mask.
  expectSolid(imageOfSize(plain, 16).png, 16, {0x40, 0x40, 0x40, 0xff});
}

// Only the entries kept are decoded, and at most kMaxDecodedIconPixels of them in all.
TEST(IconTest, DecodedPixelsAreBoundedPerFile) {
  std::string png256 = solidPng(256, 256, kBlue);
  // A later entry of a size already kept is never decoded: this one, cut short, says nothing.
  IconSet set =
      iconFromBytes("repeat.icns", icnsFile({{"ic08", png256}, {"ic13", png256.substr(0, 100)}}));
  EXPECT_EQ(sizesOf(set), (std::vector<unsigned>{48, 256}));
  // The message is evaluated only on failure, when there is a first note to show.
  EXPECT_TRUE(set.skipped.empty()) << set.skipped[0];

  // Five of the largest images: four fill the bound, the fifth and the menu size are skipped.
  std::vector<IcnsEntry> entries;
  // Sizes 2048 down to 2044, all different because a repeated size would be passed over without a
  // note. All have the type ic10, so the size is taken from the PNG, not from the type. The first
  // four add up to 16752654 of 16777216 pixels; the 24562 left cannot hold the 4177936 of the
  // fifth.
  for (unsigned size = kMaxIconPixels; size > kMaxIconPixels - 5; --size) {
    entries.push_back({"ic10", solidPng(size, size, kBlue)});
  }
  set = iconFromBytes("large.icns", icnsFile(entries));
  EXPECT_EQ(sizesOf(set), (std::vector<unsigned>{2045, 2046, 2047, 2048}));
  const std::string bound = std::to_string(kMaxDecodedIconPixels);
  EXPECT_EQ(set.skipped,
            (std::vector<std::string>{
                "large.icns: entry ic10 skipped: the icon's images together would decode to more "
                "than " +
                    bound + " pixels",
                "large.icns: no 48x48 image made: the icon's images together would decode to "
                "more than " +
                    bound + " pixels"}));
}

TEST(IconTest, APngIconIsUsedAsItIsWithTheMenuSizeBeside) {
  std::string png = solidPng(96, 96, kOrange);
  IconSet set = iconFromBytes("icon.png", png);
  ASSERT_EQ(sizesOf(set), (std::vector<unsigned>{48, 96}));
  EXPECT_EQ(imageOfSize(set, 96).png, png);
  expectSolid(imageOfSize(set, 48).png, 48, kOrange);
  // One that is not square keeps its own size alone.
  std::string wide = solidPng(64, 32, kOrange);
  set = iconFromBytes("wide.png", wide);
  // A lone PNG need not be square, while an .icns entry of the same 64x32 shape is skipped.
  ASSERT_EQ(sizesOf(set), (std::vector<unsigned>{64}));
  EXPECT_EQ(set.images[0].png, wide);
}

struct BadIcon {
  const char* name;
  std::string bytes;
  std::string reason;  // after "<path>: "
};

TEST(IconTest, BadIconsAreRefusedWithOneReason) {
  std::string icns = icnsFile({{"ic08", solidPng(256, 256, kBlue)}});
  std::string png = solidPng(64, 64, kBlue);
  std::string overlongEntry = icns;
  // Eight bytes of file header and four of entry type come first, so byte 12 is the highest of the
  // big-endian entry length: setting it to 1 adds 16777216.
  overlongEntry[12] = '\x01';  // the entry's length now reaches past the file's end
  // An empty reason means that only the start of the message is checked. The 3000x1 image has few
  // pixels in all, so it is the limit on each side that refuses it.
  const BadIcon cases[] = {
      {"EntryLongerThanTheFile", overlongEntry, "the icon file is truncated or damaged"},
      {"TruncatedIcns", icns.substr(0, icns.size() / 2), "the icon file is truncated or damaged"},
      {"TruncatedPng", png.substr(0, png.size() - 20), ""},
      {"NotAnIcon", "<html>not an icon</html>",
       "not an icon (neither an .icns file nor a PNG image)"},
      {"EmptyFile", "", "not an icon (neither an .icns file nor a PNG image)"},
      {"NoReadableEntry", icnsFile({{"icl8", std::string(1024, '\0')}}),
       "the icon holds no image that can be read"},
      {"PngTooLarge", solidPng(3000, 1, kBlue),
       "not a readable PNG image: the image is larger than 2048 pixels a side"},
  };
  for (const BadIcon& c : cases) {
    try {
      iconFromBytes("/b/icon", c.bytes);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const platform::Exception& failure) {
      if (c.reason.empty()) {
        EXPECT_TRUE(failure.reason().starts_with("/b/icon: not a readable PNG image: "))
            << c.name << ": " << failure.reason();
      } else {
        EXPECT_EQ(failure.reason(), "/b/icon: " + c.reason) << c.name;
      }
    }
  }
}

TEST(IconTest, MissingAndEnormousFilesAreRefusedBeforeReading) {
  test_support::TempFolder folder("appbundle-desktop");
  // Far larger than a settings file, well within the icon's own limit.
  std::string large = folder.path() + "/large.icns";
  writeWhole(large,
             icnsFile({{"info", std::string(3 << 20, ' ')}, {"ic07", solidPng(128, 128, kBlue)}}));
  // The 3 MiB entry ahead of the image does not stop the reading, and 48 is made from the 128.
  EXPECT_EQ(sizesOf(readIcon(large)), (std::vector<unsigned>{48, 128}));

  std::string missing = folder.path() + "/missing.icns";
  std::string enormous = folder.path() + "/enormous.icns";
  writeWhole(enormous, "icns");
  // Grows the four-byte file to 33554433 bytes, one over the limit. Its content is no whole icon
  // either, so the size message shows that the size is checked first.
  fs::resize_file(enormous, kMaxIconFileBytes + 1);
  // A folder is reported like a missing file.
  const std::pair<std::string, std::string> cases[] = {
      {missing, missing + ": the icon file is missing"},
      {enormous, enormous + ": the icon file is larger than 32 MiB"},
      {folder.path(), folder.path() + ": the icon file is missing"},
  };
  for (const auto& [path, reason] : cases) {
    try {
      readIcon(path);
      ADD_FAILURE() << path << ": no failure";
    } catch (const platform::Exception& failure) {
      EXPECT_EQ(failure.reason(), reason);
    }
  }
}

}  // namespace
}  // namespace appbundle
