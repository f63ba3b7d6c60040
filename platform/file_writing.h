#pragma once

#include <string>
#include <string_view>

/// Writing files so that a reader only ever sees a whole one.
namespace platform {

/// Writes `contents` to a temporary file beside `destination` (made with mkstemp, given the
/// mode `mode`), flushes it and renames it over `destination`. Returns an empty text when done,
/// else the system's reason; the destination is then left as it was and no temporary file
/// stays behind.
std::string replaceFileWithContents(const std::string& destination, std::string_view contents,
                                    unsigned mode = 0644);

}  // namespace platform
