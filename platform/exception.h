#pragma once

#include <exception>
#include <string>

namespace platform {

/// The platform's exception: a name and a reason. Launch failures carry the name
/// "JavaLaunchError"; the runtime probes and `main` catch this type and no other.
class Exception : public std::exception {
 public:
  Exception(std::string name, std::string reason)
      : name_(std::move(name)), reason_(std::move(reason)) {}

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string name_;
  std::string reason_;
};

/// The name of every launch failure.
inline constexpr const char* kJavaLaunchError = "JavaLaunchError";

}  // namespace platform
