#pragma once

#include <string>
#include <string_view>

namespace base {

/// A 128-bit digest of the bytes (XXH3), as 32 lower-case hexadecimal digits. The same bytes give
/// the same digest on every machine and in every build.
std::string digestHex(std::string_view bytes);

/// The same digest, of bytes given piece by piece (a file read in chunks).
class StreamingDigest {
 public:
  StreamingDigest();
  ~StreamingDigest();
  StreamingDigest(const StreamingDigest&) = delete;
  StreamingDigest& operator=(const StreamingDigest&) = delete;
  void add(std::string_view bytes);
  std::string hex() const;

 private:
  void* state_;
};

}  // namespace base
