#pragma once

#include <cstdint>

namespace base {

/// A point in time, as a file's modification date is kept.
struct Date {
  std::int64_t seconds = 0;
  long nanoseconds = 0;
  auto operator<=>(const Date&) const = default;
};

}  // namespace base
