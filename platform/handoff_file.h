#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The environment variable that names the handed settings' file in the relaunched process.
inline constexpr const char* kHandoffVariable = "BUNDLE_LAUNCHER_SETTINGS";

/// The bundle's settings as the first process read them, in a sealed anonymous file that the
/// relaunched process image inherits, so that it neither reads Info.plist again nor loads the
/// library that reads it. The file is closed on exec until `keepOpenOnExec`, and closes with
/// this object when the exec does not happen.
class HandoffFile {
 public:
  /// Writes the settings' bytes (formats/handoff_bytes.h makes them); absent when the system
  /// offers no such file, or the settings are too large for one (the relaunched process then
  /// reads Info.plist itself).
  static std::optional<HandoffFile> write(std::string_view bytes);

  HandoffFile(HandoffFile&& other) noexcept;
  HandoffFile& operator=(HandoffFile&&) = delete;
  ~HandoffFile();

  /// The value of kHandoffVariable for the relaunched process.
  const std::string& variableValue() const { return value_; }

  /// Lets the file through the next exec, the relaunch's; nothing else may exec after this.
  void keepOpenOnExec() const;

 private:
  explicit HandoffFile(int fd);

  int fd_;
  std::string value_;
};

/// In the relaunched process: the bytes of the settings the first process handed over, or absent.
/// Removes kHandoffVariable from the environment and closes the file it names, so that
/// neither reaches the Java runtime; a descriptor that is not such a sealed file is left alone,
/// whatever the variable says.
std::optional<std::string> takeHandoffBytes();

/// In a process that takes no handed settings (one without the relaunch marker): removes
/// kHandoffVariable from the environment, so that the settings are read from Info.plist.
/// The descriptor it names is the caller's, not a first process's, and is left alone.
void discardHandoffVariable();

}  // namespace platform
