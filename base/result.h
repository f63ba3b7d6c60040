#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/exception.h"

namespace base {

/// Why an operation gave no value: its kind and a reason (FailureKind::Range, "substringToIndex:
/// Index 9 out of bounds; string length 3").
struct Failure {
  FailureKind kind;
  std::string reason;
  /// More for the user after the reason (what a runtime search saw, say); mostly empty.
  std::string details = {};

  /// The kind's name, as logged ("NSRangeException").
  const char* name() const { return failureName(kind); }
};

/// A value, or the failure in its place.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}

  explicit operator bool() const { return value_.has_value(); }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  /// The value, or `fallback` in place of the failure.
  T value_or(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
  /// Only when there is no value.
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

/// Done, or the failure in its place: the result of a step or a check that gives no value.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  explicit operator bool() const { return !failure_.has_value(); }
  /// Only when it failed.
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

}  // namespace base
