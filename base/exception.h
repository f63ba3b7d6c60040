#pragma once

#include <exception>
#include <string>

namespace platform {

/// The platform's exception: a name and a reason. Launch failures carry the name
/// "JavaLaunchError"; the runtime probes and `main` catch this type and no other. A failure may
/// carry details beside its reason (what was looked at and why it did not do), shown after it.
class Exception : public std::exception {
 public:
  Exception(std::string name, std::string reason, std::string details = {})
      : name_(std::move(name)), reason_(std::move(reason)), details_(std::move(details)) {}

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  /// Empty when there are none.
  const std::string& details() const { return details_; }
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string name_;
  std::string reason_;
  std::string details_;
};

/// The name of every launch failure.
inline constexpr const char* kJavaLaunchError = "JavaLaunchError";

}  // namespace platform
