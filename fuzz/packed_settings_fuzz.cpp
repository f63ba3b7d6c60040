// The settings a relaunched process takes from the first one, the start-up cache's memo of the
// jars and the launcher's memo of a bundle's settings: any bytes either unpack into a list (or
// memo) whose packing is those very bytes, or are refused; either way in bounded time and memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/class_path_memo.h"
#include "formats/packed_property_list.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<formats::PropertyList> list = formats::unpackPropertyList(bytes);
  if (list) {
    fuzz::expect(formats::packPropertyList(*list) == bytes,
                 "an unpacked list packs back into the same bytes", fuzz::printable(bytes));
  }
  if (std::optional<std::vector<formats::MemoEntry>> memo = formats::decodeMemo(bytes)) {
    fuzz::expect(formats::encodeMemo(*memo) == bytes,
                 "a decoded memo encodes back into the same bytes", fuzz::printable(bytes));
  }
  if (std::optional<formats::FileMemo> memo = formats::decodeFileMemo(bytes)) {
    fuzz::expect(formats::encodeFileMemo(*memo) == bytes,
                 "a decoded file memo encodes back into the same bytes", fuzz::printable(bytes));
  }
  return 0;
}
