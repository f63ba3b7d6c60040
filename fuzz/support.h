#pragma once

// What the fuzz targets share: a failed expectation that stops the run with its reason, a
// scratch folder of the process, files written into it, and the fuzzer's bytes as texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

/// Writes the expectation and the details to standard error and aborts, so that the fuzzer
/// keeps the input. (scripts/fuzz runs the kept input once more with standard error open.)
[[noreturn]] void fail(std::string_view expectation, std::string_view details);

inline void expect(bool holds, std::string_view expectation, std::string_view details = {}) {
  if (!holds) fail(expectation, details);
}

/// A text made readable for a failure message: printable ASCII as it is, other bytes as \xNN.
std::string printable(std::string_view bytes);

/// A folder of this process below /tmp, removed when the process ends normally.
const std::string& scratchFolder();

/// Writes the file, making its folders first.
void writeFile(const std::string& path, std::string_view bytes);

/// Makes the file `size` bytes long, without writing them (the rest reads as zeros).
void extendFile(const std::string& path, std::size_t size);

/// Removes a file or a folder with its contents, if it is there.
void removePath(const std::string& path);

/// Sets or unsets an environment variable for the rest of the run.
void setVariable(const char* name, const char* value);

/// Runs a program from an argument vector with no input; its standard output, or the failure
/// reported through `fail` when it does not end with status 0.
std::string runProgram(const std::vector<std::string>& arguments);

}  // namespace fuzz
