#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The bundle's icon as the PNG files of an icon theme: one per size that the icon holds.
namespace appbundle {

/// Icon files beyond this size are refused before they are read.
inline constexpr std::size_t kMaxIconFileBytes = 32 * 1024 * 1024;
/// Images wider or higher than this are refused before they are decoded.
inline constexpr unsigned kMaxIconPixels = 2048;
/// The pixels decoded from one icon file at most, all its images together (four images of the
/// largest size): only the entries kept are decoded, each once, and later ones are skipped.
inline constexpr std::uint64_t kMaxDecodedIconPixels = 16 * 1024 * 1024;
/// The size that menus use most; made from a larger image where the icon lacks it.
inline constexpr unsigned kMenuIconSize = 48;

struct IconImage {
  /// Width and height in pixels (the theme folder "<N>x<N>").
  unsigned size = 0;
  std::string png;
};

struct IconSet {
  /// One image per size, smallest first.
  std::vector<IconImage> images;
  /// What was passed over and why ("... skipped: ..."), for the user.
  std::vector<std::string> skipped;
};

/// Reads an .icns file (PNG entries as they are; the old 32-bit RLE entries with their masks
/// through libicns, each checked to be whole first; others skipped with a note) or a .png file (as
/// it is); a 48x48 image is scaled from a larger square one where the icon lacks that size. Raises
/// base::Exception naming the file when it is missing, too large, truncated or no icon.
IconSet readIcon(const std::string& path);

/// The same, from the file's bytes; `path` only names it in messages.
IconSet iconFromBytes(const std::string& path, std::string_view bytes);

/// The icon theme folder of an SVG icon.
inline constexpr std::string_view kScalableIconFolder = "scalable";

/// An icon file as the files of an icon theme, by size folder: "<N>x<N>" with a PNG for each
/// image of an .icns or .png file, or "scalable" with an .svg file as it is.
struct ThemeIconFiles {
  std::vector<std::pair<std::string, std::string>> files;
  /// What was passed over and why, for the user.
  std::vector<std::string> skipped;
};

/// Reads an icon file for an icon theme; raises base::Exception naming the file as
/// readIcon does, also for an .svg file that cannot be read or is no SVG image.
ThemeIconFiles themeIconFiles(const std::string& path);

}  // namespace appbundle
