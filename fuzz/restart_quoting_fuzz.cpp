// The privileged restart's command: every word quoted by shellSingleQuoted comes back from
// /bin/sh exactly as it went in, the variables that are plain shell names stand in front of the
// executable in name order, and the AppleScript literal unescapes to the command.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/elevation.h"

namespace {

constexpr std::string_view kBackground = " >/dev/null 2>&1 &";

// A text that can stand in an argument vector or the environment: no NUL.
std::string cText(FuzzedDataProvider& input, std::size_t maxLength) {
  std::string text = input.ConsumeRandomLengthString(maxLength);
  std::erase(text, '\0');
  return text;
}

bool isPlainShellName(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::vector<std::string> splitAtNul(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1) {
    words.push_back(text.substr(start, nul - start));
  }
  fuzz::expect(start == text.size(), "every word printed ends with a NUL");
  return words;
}

std::string describe(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += "[" + fuzz::printable(word) + "] ";
  return out;
}

// The literal's text with its escapes undone, and whether the rest is exactly the runner's form.
void expectAppleScriptRoundTrip(const std::string& command) {
  std::string source = platform::appleScriptSource(command);
  constexpr std::string_view kStart = "do shell script \"";
  constexpr std::string_view kEnd = "\" with administrator privileges";
  fuzz::expect(source.starts_with(kStart), "the AppleScript starts with do shell script");
  std::string unescaped;
  std::size_t at = kStart.size();
  for (; at < source.size() && source[at] != '"'; ++at) {
    if (source[at] == '\\') ++at;
    fuzz::expect(at < source.size(), "no escape ends the AppleScript", fuzz::printable(source));
    unescaped += source[at];
  }
  fuzz::expect(std::string_view(source).substr(at) == kEnd,
               "the literal ends with the privileges clause", fuzz::printable(source));
  fuzz::expect(unescaped == command, "the AppleScript literal unescapes to the command",
               fuzz::printable(source));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::map<std::string, std::string> variables;
  for (int count = input.ConsumeIntegralInRange(0, 3); count > 0; --count) {
    std::string name = cText(input, 12);
    variables[name] = cText(input, 200);
  }
  std::string word = cText(input, 200);
  std::string executable = input.ConsumeRemainingBytesAsString();
  std::erase(executable, '\0');

  std::string command = platform::privilegedStartCommand(executable, variables);
  fuzz::expect(command.ends_with(kBackground), "the command runs in the background, silent",
               fuzz::printable(command));
  std::string words = command.substr(0, command.size() - kBackground.size());

  std::vector<std::string> expected = {word};
  for (const auto& [name, value] : variables) {
    if (isPlainShellName(name)) expected.push_back(name + "=" + value);
  }
  expected.push_back(executable);

  // printf takes the assignments as plain words, so the shell shows how it split them.
  std::string script = "printf '%s\\0' " + platform::shellSingleQuoted(word) + " " + words;
  std::vector<std::string> parsed = splitAtNul(fuzz::runProgram({"/bin/sh", "-c", script}));
  fuzz::expect(parsed == expected, "the shell reads back the quoted words",
               "script: " + fuzz::printable(script) + "\nread: " + describe(parsed) +
                   "\nexpected: " + describe(expected));
  expectAppleScriptRoundTrip(command);
  return 0;
}
