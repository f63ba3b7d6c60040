#pragma once

#include <string>
#include <string_view>

namespace base {

/// A 128-bit digest of the bytes (XXH3), as 32 lower-case hexadecimal digits. The same bytes give
/// the same digest on every machine and in every build.
std::string digestHex(std::string_view bytes);

}  // namespace base
