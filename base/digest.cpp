/*
 * Computes XXH3 128-bit digests, either in one call or piece by piece, and writes both through
 * hexOf so that equal bytes give equal text. The streaming state is reset on construction and
 * freed on destruction, so pieces can be added at once.
 */
#include "base/digest.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstddef>

namespace base {

namespace {

// Two digits a byte, by table: the launcher names files with digests at every start.
std::string hexOf(XXH128_hash_t hash) {
  // The canonical form fixes the byte order, so the digits do not depend on the machine's
  // endianness.
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, hash);
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(2 * sizeof canonical.digest, '0');
  for (std::size_t i = 0; i < sizeof canonical.digest; ++i) {
    // High half first: the byte 0x9a becomes "9a".
    hex[2 * i] = kDigits[canonical.digest[i] >> 4];
    hex[2 * i + 1] = kDigits[canonical.digest[i] & 0xf];
  }
  return hex;
}

}  // namespace

std::string digestHex(std::string_view bytes) {
  return hexOf(XXH3_128bits(bytes.data(), bytes.size()));
}

StreamingDigest::StreamingDigest() : state_(XXH3_createState()) {
  XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

StreamingDigest::~StreamingDigest() {
  XXH3_freeState(static_cast<XXH3_state_t*>(state_));
}

void StreamingDigest::add(std::string_view bytes) {
  XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), bytes.data(), bytes.size());
}

// Reading the digest leaves the state unchanged, so more bytes may be added afterwards.
std::string StreamingDigest::hex() const {
  return hexOf(XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state_)));
}

}  // namespace base
