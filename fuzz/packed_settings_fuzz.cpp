// The settings a relaunched process takes from the first one: any bytes either unpack into a
// list whose packing is those very bytes, or are refused; either way in bounded time and memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "formats/packed_property_list.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<formats::PropertyList> list = formats::unpackPropertyList(bytes);
  if (list) {
    fuzz::expect(formats::packPropertyList(*list) == bytes,
                 "an unpacked list packs back into the same bytes", fuzz::printable(bytes));
  }
  return 0;
}
