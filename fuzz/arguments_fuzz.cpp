// The argument filter and the $APP_ROOT expansion against models written here: the process
// serial number form, the kept program arguments with and without IgnorePSN, the environment's
// expansion, and the command line with its tokens replaced in one pass over the original text.

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "fuzz/support.h"
#include "launch/bundle.h"
#include "launch/command_line.h"
#include "launch/program_arguments.h"

namespace {

// "-psn_", one digit, "_", one or more digits: the whole text.
bool modelIsSerialNumber(std::string_view text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() < 8 || text.substr(0, 5) != "-psn_" || !digit(text[5]) || text[6] != '_') {
    return false;
  }
  for (char c : text.substr(7)) {
    if (!digit(c)) return false;
  }
  return true;
}

// Each token is replaced where it stands in the original text; replaced text is never read again.
std::string modelExpanded(std::string_view text, std::string_view appRoot,
                          std::optional<std::string_view> jvmRuntime) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with("$APP_ROOT")) {
      out += appRoot;
      i += 9;
    } else if (jvmRuntime && rest.starts_with("$JVM_RUNTIME")) {
      out += *jvmRuntime;
      i += 12;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The variables the command line's model environment holds: one whose value holds a
// placeholder, one empty, one with a digit; every other name is not set.
std::optional<std::string> modelVariable(const std::string& name) {
  if (name == "A") return "$APP_ROOT";
  if (name == "EMPTY") return "";
  if (name == "X_1") return "${X_1}";
  return std::nullopt;
}

// The option lists' expansion, character by character: the placeholders first, then "$$", then
// "${NAME}" and "$NAME" where the name is set; any other "$" stays.
std::string modelListExpanded(std::string_view text, std::string_view appRoot,
                              std::optional<std::string_view> jvmRuntime) {
  auto isNameByte = [](char c, bool first) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (!first && c >= '0' && c <= '9');
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with("$APP_ROOT")) {
      out += appRoot;
      i += 9;
      continue;
    }
    if (rest.starts_with("$JVM_RUNTIME")) {
      out += jvmRuntime ? *jvmRuntime : "$JVM_RUNTIME";
      i += 12;
      continue;
    }
    if (rest.starts_with("$$")) {
      out += '$';
      i += 2;
      continue;
    }
    if (rest.front() == '$') {
      bool braced = rest.size() > 1 && rest[1] == '{';
      std::size_t n = braced ? 2 : 1;
      std::string name;
      while (n < rest.size() && isNameByte(rest[n], name.empty())) name += rest[n++];
      bool closed = !braced || (n < rest.size() && rest[n] == '}');
      std::optional<std::string> value;
      if (!name.empty() && closed) value = modelVariable(name);
      if (value) {
        out += *value;
        i += n + (braced ? 1 : 0);
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string cText(FuzzedDataProvider& input, std::size_t maxLength) {
  std::string text = input.ConsumeRandomLengthString(maxLength);
  std::erase(text, '\0');
  return text;
}

std::vector<std::string> cTexts(FuzzedDataProvider& input, int most, std::size_t maxLength) {
  std::vector<std::string> texts(input.ConsumeIntegralInRange(0, most));
  for (std::string& text : texts) text = cText(input, maxLength);
  return texts;
}

std::string describe(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += "[" + fuzz::printable(text) + "] ";
  return out;
}

// Two bundles on disk, one that asks for the serial number arguments to be dropped.
const launch::Bundle& bundle(bool ignoresSerialNumbers) {
  static const auto make = [](const char* name, const char* value) {
    std::string path = fuzz::scratchFolder() + "/" + name;
    fuzz::writeFile(path + "/Contents/Info.plist",
                    std::string("<plist><dict><key>IgnorePSN</key>") + value + "</dict></plist>");
    return launch::Bundle::atPath(path);
  };
  static const launch::Bundle ignoring = make("Ignoring.app", "<string>YES</string>");
  static const launch::Bundle keeping = make("Keeping.app", "<false/>");
  return ignoresSerialNumbers ? ignoring : keeping;
}

void checkSerialNumbers(FuzzedDataProvider& input) {
  bool ignores = input.ConsumeBool();
  std::vector<std::string> texts = cTexts(input, 6, 24);
  // The fuzzer's texts, or the form itself with fuzzed digits.
  for (std::string& text : texts) {
    if (!text.empty() && text[0] == 'p') text = "-psn_" + text.substr(1);
  }
  int count = input.ConsumeIntegralInRange<int>(0, static_cast<int>(texts.size()));
  std::vector<std::string> arguments(texts.begin(), texts.begin() + count);

  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i) {
    fuzz::expect(launch::isProcessSerialNumber(texts[i]) == modelIsSerialNumber(texts[i]),
                 "isProcessSerialNumber follows the model", fuzz::printable(texts[i]));
    if (!(ignores && modelIsSerialNumber(texts[i]))) expected.push_back(texts[i]);
  }
  std::vector<std::string> kept = launch::keptProgramArguments(bundle(ignores), arguments);
  fuzz::expect(kept == expected, "the kept arguments follow the model",
               "kept: " + describe(kept) + "\nexpected: " + describe(expected));
}

void checkEnvironment(FuzzedDataProvider& input) {
  std::string bundlePath = cText(input, 60);
  std::vector<std::string> values = cTexts(input, 4, 80);
  // putenv keeps these very strings, where setenv would keep a copy of every value for the rest
  // of the process; they stay alive until the variables are removed below.
  std::vector<std::string> names, entries;
  for (std::size_t i = 0; i < values.size(); ++i) {
    names.push_back("FUZZ_" + std::to_string(i));
    entries.push_back(names[i] + "=" + values[i]);
  }
  for (std::string& entry : entries) ::putenv(entry.data());
  launch::expandAppRootInEnvironment(bundlePath);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const char* found = ::getenv(names[i].c_str());
    std::string expected = modelExpanded(values[i], bundlePath, std::nullopt);
    fuzz::expect(found != nullptr && found == expected, "the environment is expanded once",
                 "value: " + fuzz::printable(values[i]) +
                     "\nbundle: " + fuzz::printable(bundlePath) +
                     "\nfound: " + fuzz::printable(found ? found : ""));
    ::unsetenv(names[i].c_str());
  }
}

void checkCommandLine(FuzzedDataProvider& input) {
  std::string bundlePath = cText(input, 60);
  std::string runtimeDirectory = cText(input, 60);
  std::string mainClass = cText(input, 30);
  std::vector<std::string> classPath = cTexts(input, 3, 30);
  launch::JvmOptions options;
  std::string* fixed[] = {
      &options.libraryPathOption,          &options.libraryDirectoryProperty,
      &options.documentsDirectoryProperty, &options.applicationSupportDirectoryProperty,
      &options.cachesDirectoryProperty,    &options.sandboxProperty};
  for (std::size_t i = 0; i < std::size(fixed); ++i) {
    *fixed[i] = "-D" + std::to_string(i) + "=$APP_ROOT";
  }
  options.jvmOptions = cTexts(input, 4, 80);
  options.defaultOptions = cTexts(input, 3, 80);
  options.jvmArguments = cTexts(input, 3, 80);
  std::vector<std::string> program = cTexts(input, 2, 20);
  std::string executable = "/b/Contents/MacOS/App";

  // The fixed entries are already expanded when they get here; they pass as they are.
  std::string classPathOption = "-Djava.class.path=";
  for (std::size_t i = 0; i < classPath.size(); ++i) {
    classPathOption += (i > 0 ? ":" : "") + classPath[i];
  }
  std::vector<std::string> expected = {executable,
                                       classPathOption,
                                       options.libraryPathOption,
                                       options.libraryDirectoryProperty,
                                       options.documentsDirectoryProperty,
                                       options.applicationSupportDirectoryProperty,
                                       options.cachesDirectoryProperty,
                                       options.sandboxProperty};
  for (const std::string& option : options.jvmOptions) {
    expected.push_back(modelListExpanded(option, bundlePath, runtimeDirectory));
  }
  for (const std::string& option : options.defaultOptions) {
    expected.push_back(modelListExpanded(option, bundlePath, std::nullopt));
  }
  expected.push_back(mainClass);
  for (const std::string& argument : options.jvmArguments) {
    expected.push_back(modelListExpanded(argument, bundlePath, std::nullopt));
  }
  expected.insert(expected.end(), program.begin(), program.end());

  const launch::EnvironmentLookup environment = [](const std::string& name) {
    return modelVariable(name);
  };
  std::vector<std::string> built =
      launch::buildCommandLine(executable, bundlePath, runtimeDirectory, classPath, {}, mainClass,
                               options, program, environment, false)
          .entries();
  fuzz::expect(built == expected, "the command line follows the model",
               "bundle: " + fuzz::printable(bundlePath) +
                   "\nruntime: " + fuzz::printable(runtimeDirectory) +
                   "\nbuilt: " + describe(built) + "\nexpected: " + describe(expected));
}

// The replacement itself, with the fuzzer's targets: they may be empty, overlap, or start alike.
void checkReplacements(FuzzedDataProvider& input) {
  std::string targets[2], replacements[2];
  for (int i = 0; i < 2; ++i) {
    targets[i] = input.ConsumeRandomLengthString(4);
    replacements[i] = input.ConsumeRandomLengthString(8);
  }
  std::string text = input.ConsumeRemainingBytesAsString();
  std::string expected;
  for (std::size_t i = 0; i < text.size();) {
    int match = !targets[0].empty() && text.compare(i, targets[0].size(), targets[0]) == 0   ? 0
                : !targets[1].empty() && text.compare(i, targets[1].size(), targets[1]) == 0 ? 1
                                                                                             : -1;
    if (match < 0) {
      expected += text[i++];
    } else {
      expected += replacements[match];
      i += targets[match].size();
    }
  }
  std::string replaced = base::replacingOccurrences(
      text, {{targets[0], replacements[0]}, {targets[1], replacements[1]}});
  fuzz::expect(replaced == expected, "the one-pass replacement follows the model",
               "text: " + fuzz::printable(text) + "\ntargets: " + fuzz::printable(targets[0]) +
                   " " + fuzz::printable(targets[1]) + "\nfound: " + fuzz::printable(replaced));
  std::string single = base::replacingOccurrences(text, targets[0], replacements[0]);
  std::string alone = base::replacingOccurrences(text, {{targets[0], replacements[0]}});
  fuzz::expect(single == alone, "one target replaces alike in both forms", fuzz::printable(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The command line's copies are kept for the life of the process, as a launch keeps them:
  // built for one input in eight, a long run stays within the fuzzer's memory limit.
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
    case 1:
      checkSerialNumbers(input);
      break;
    case 2:
    case 3:
      checkEnvironment(input);
      break;
    case 4:
      checkCommandLine(input);
      break;
    default:
      checkReplacements(input);
      break;
  }
  return 0;
}
