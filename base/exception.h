#pragma once

#include <exception>
#include <string>
#include <utility>

namespace base {

/// What failed, one kind for each place that reports a failure of its own. Every launch failure
/// is `JavaLaunch`; the tool's verbs have theirs; the last ones are the failures that a
/// `Result` (base/result.h) carries where a caller may tell them apart.
enum class FailureKind {
  JavaLaunch,
  File,
  Usage,
  Interrupted,
  Create,
  Desktop,
  DesktopEntry,
  DocumentTypes,
  FileAssociation,
  Icon,
  Package,
  Publish,
  Range,               // an index past the end of a text
  InvalidArgument,     // a tool that cannot be started
  RepositoryState,     // a repository's record that is not one of the tool's
  CommandLineTooLong,  // a program's arguments and environment over the system's limit
  Format,              // bytes that are not of the format they are read as
  System,              // a call into the system, or a library it loads, that failed
};

/// The kind's name as it is logged: "JavaLaunchError" for a launch failure, "FileError", ...
constexpr const char* failureName(FailureKind kind) {
  switch (kind) {
    case FailureKind::JavaLaunch:
      return "JavaLaunchError";
    case FailureKind::File:
      return "FileError";
    case FailureKind::Usage:
      return "UsageError";
    case FailureKind::Interrupted:
      return "Interrupted";
    case FailureKind::Create:
      return "CreateError";
    case FailureKind::Desktop:
      return "DesktopError";
    case FailureKind::DesktopEntry:
      return "DesktopEntryError";
    case FailureKind::DocumentTypes:
      return "DocumentTypesError";
    case FailureKind::FileAssociation:
      return "FileAssociationError";
    case FailureKind::Icon:
      return "IconError";
    case FailureKind::Package:
      return "PackageError";
    case FailureKind::Publish:
      return "PublishError";
    case FailureKind::Range:
      return "NSRangeException";
    case FailureKind::InvalidArgument:
      return "NSInvalidArgumentException";
    case FailureKind::RepositoryState:
      return "RepositoryStateError";
    case FailureKind::CommandLineTooLong:
      return "CommandLineTooLongError";
    case FailureKind::Format:
      return "FormatError";
    case FailureKind::System:
      return "SystemError";
  }
  return "Error";
}

/// The exception of the launch and the tool: a kind and a reason. The runtime probes and `main`
/// catch this type and no other. A failure may carry details beside its reason (what was looked
/// at and why it did not do), shown after it.
class Exception : public std::exception {
 public:
  Exception(FailureKind kind, std::string reason, std::string details = {})
      : kind_(kind), reason_(std::move(reason)), details_(std::move(details)) {}

  FailureKind kind() const { return kind_; }
  /// The kind's name, as logged.
  const char* name() const { return failureName(kind_); }
  const std::string& reason() const { return reason_; }
  /// Empty when there are none.
  const std::string& details() const { return details_; }
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  FailureKind kind_;
  std::string reason_;
  std::string details_;
};

}  // namespace base
