// Version cutting and the probes' text handling, each against a model written here from the
// launcher's rules: extractMajorVersion, intValue, trimming, path joining, the version piece of
// a JDK path, and the three probes fed with the fuzzer's tool output and folder listing.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "discovery/company_jdk_scan.h"
#include "discovery/installed_runtimes.h"
#include "discovery/major_version.h"
#include "discovery/plugin_jre_probe.h"
#include "discovery/probe_steps.h"
#include "discovery/release_file.h"
#include "discovery/runtime_system.h"
#include "discovery/system_jdk_probe.h"
#include "fuzz/support.h"

namespace {

// Starts with a slash that modelJoined takes off again, so a home of /x gives
// /x/jre/lib/jli/libjli.dylib.
constexpr std::string_view kLibrary = "/jre/lib/jli/libjli.dylib";
constexpr std::string_view kPluginLibrary =
    "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home/lib/jli/libjli.dylib";

// intValue: blanks, an optional sign, decimal digits, saturated at the int range.
int modelIntValue(std::string_view text) {
  // Blanks are the space and the five bytes from \t to \r. " \t-12abc" skips two of them, takes
  // the minus and stops at "a", giving -12; a text without digits gives 0.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // Once the value passes INT_MAX + 1 no more digits are added, so the long long cannot overflow
  // however long the run is. The limit lies one above INT_MAX because "-2147483648" is a valid
  // int.
  bool overflow = false;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!overflow) value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) overflow = true;
  }
  if (overflow) return negative ? INT_MIN : INT_MAX;
  if (negative)
    return value > static_cast<long long>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Today's numbering ("17", "21.0.2"): the leading number of a text that, after blanks, starts
// with a digit but not with "1."; else the number after the first "1.", up to the next ".".
int modelMajorVersion(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::size_t first = text->find_first_not_of(" \t\n\v\f\r");
  // "17.0.1" is read from its start and gives 17, since the digits end at the dot. "11.0.2" passes
  // too, as its first two characters are "11", not "1.".
  if (first != std::string::npos && (*text)[first] >= '0' && (*text)[first] <= '9' &&
      text->compare(first, 2, "1.") != 0) {
    return modelIntValue(*text);
  }
  // The first "1." counts wherever it stands: "jdk1.8.0_292" leaves "8.0_292" and gives 8, while
  // "x21.3" finds it inside "21." and gives 3.
  std::size_t marker = text->find("1.");
  if (marker == std::string::npos) return 0;
  std::string rest = text->substr(marker + 2);
  return modelIntValue(rest.substr(0, rest.find('.')));
}

// The code points of UTF-8 text with their byte ranges; a byte that starts no valid sequence is
// one point of its own that is never white space.
struct Point {
  char32_t value;  // U+FFFFFFFF for a byte that is not UTF-8
  std::size_t begin, end;
};

// C2 A0, for instance, starts with 2 from the lead byte, then (2 << 6) | 0x20 gives U+00A0. The
// byte ranges follow one another without gaps, which lets modelTrimmed cut the text at the edge of
// a point.
std::vector<Point> utf8Points(std::string_view text) {
  std::vector<Point> points;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    // Bytes that cannot lead a sequence get length 0: the following bytes 80 to BF, C0 and C1,
    // which could lead nothing but overlong forms, and F5 upwards.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    char32_t value = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (byte(i + k) & 0xC0) == 0x80;
      value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    valid = valid && !(length == 3 && value < 0x800) && !(length == 4 && value < 0x10000) &&
            !(value >= 0xD800 && value <= 0xDFFF) && value <= 0x10FFFF;
    // Moves on by one byte alone, so what follows a broken lead is tried afresh: E2 82 41 gives
    // two invalid points and then "A".
    if (!valid) {
      points.push_back({0xFFFFFFFF, i, i + 1});
      ++i;
    } else {
      points.push_back({value, i, i + length});
      i += length;
    }
  }
  return points;
}

// The value 0xFFFFFFFF of an invalid byte matches nothing here, so such a byte stops the trimming.
// U+200B lies just past the range and does not count either.
bool isUnicodeWhiteSpace(char32_t c) {
  static constexpr char32_t kSpaces[] = {0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000};
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A) ||
         std::find(std::begin(kSpaces), std::end(kSpaces), c) != std::end(kSpaces);
}

std::string modelTrimmed(std::string_view text) {
  std::vector<Point> points = utf8Points(text);
  std::size_t first = 0, last = points.size();
  while (first < last && isUnicodeWhiteSpace(points[first].value)) ++first;
  while (last > first && isUnicodeWhiteSpace(points[last - 1].value)) --last;
  // For an empty or all-blank text no point is left, and points[first] could lie past the end.
  if (first == last) return "";
  return std::string(text.substr(points[first].begin, points[last - 1].end - points[first].begin));
}

// Joins "/a//" and "/b/" to "/a/b". One character of the path is kept, so "/" stays the root and
// takes no second slash; an empty path gets none, so "" and "/b" give the relative "b".
std::string modelJoined(std::string path, std::string_view component) {
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  while (!component.empty() && component.back() == '/') component.remove_suffix(1);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (component.empty()) return path;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(component);
}

// The version piece after "jdk1." up to the next "/"; absent where the launcher raises the
// range exception (no "/" follows).
std::optional<std::string> modelPiece(const std::string& text, std::size_t start) {
  // A start at the very end passes this test, but no slash can follow there, so the piece is
  // absent as well. A slash right at start gives an empty piece, which is not absent.
  if (start > text.size()) return std::nullopt;
  std::size_t slash = text.find('/', start);
  if (slash == std::string::npos) return std::nullopt;
  return text.substr(start, slash - start);
}

// A version read as 0 still passes when the required one is 0, or is negative and not exact.
bool modelMeets(int found, int required, bool exact) {
  return exact ? found == required : found >= required;
}

// The major version a JDK path shows; absent where the probe gives up on a range exception.
std::optional<int> modelJdkMajor(const std::string& text) {
  // The piece starts at "jdk1." itself, because modelMajorVersion looks for the "1.".
  // "/x/jdk1.8.0_292.jdk/Contents" cuts out "jdk1.8.0_292.jdk" and gives 8;
  // "/x/jdk-17.jdk/Contents" gives 0, which is a result and not a failure.
  std::size_t start = text.find("jdk1.");
  if (start == std::string::npos) return 0;
  std::optional<std::string> piece = modelPiece(text, start);
  if (!piece) return std::nullopt;
  return modelMajorVersion(*piece);
}

// Answers any command with the same prepared output and never with a failure, so no program is
// started.
struct FakeTools : platform::TaskRunner {
  platform::TaskOutput output;
  base::Result<platform::TaskOutput> run(const std::string&,
                                         const std::vector<std::string>&) const override {
    return output;
  }
};

// Lists the same names for any folder. Without names it fails as a missing folder would, and the
// two tool probes run with it in that state.
struct FakeFolders : platform::FileSystem {
  std::optional<std::vector<std::string>> names;
  base::Result<std::vector<std::string>> contentsOfDirectory(const std::string&) const override {
    if (!names) return base::Failure{base::FailureKind::File, "No such file or directory"};
    return *names;
  }
};

// A tool's stream as the task runner hands it on: absent, or valid UTF-8.
std::optional<std::string> toolStream(FuzzedDataProvider& input) {
  // A provider that has run out of bytes returns the lower bound, so a stream drawn after that is
  // absent rather than empty.
  if (input.ConsumeIntegralInRange(0, 7) == 0) return std::nullopt;
  std::string text = input.ConsumeRandomLengthString(300);
  if (!base::isValidUtf8(text)) return std::nullopt;
  return text;
}

void expectText(const std::optional<std::string>& found, const std::optional<std::string>& expected,
                std::string_view what, std::string_view input) {
  if (found == expected) return;
  fuzz::fail(what, "input: " + fuzz::printable(input) +
                       "\nfound: " + (found ? fuzz::printable(*found) : "(absent)") +
                       "\nexpected: " + (expected ? fuzz::printable(*expected) : "(absent)"));
}

// The text is raw fuzzer data and, unlike a tool's stream, need not be valid UTF-8, so the invalid
// points of modelTrimmed come into play. start can lie past its end.
void checkTextSteps(const std::string& text, std::size_t start) {
  int major = discovery::extractMajorVersion(text);
  fuzz::expect(major == modelMajorVersion(text), "extractMajorVersion follows the model",
               fuzz::printable(text) + " gives " + std::to_string(major));
  fuzz::expect(discovery::extractMajorVersion(std::nullopt) == 0, "an absent version reads 0");
  fuzz::expect(base::intValue(text) == modelIntValue(text), "intValue follows the model",
               fuzz::printable(text));
  expectText(base::trimmingWhitespaceAndNewlines(text), modelTrimmed(text),
             "trimming follows the model", text);

  std::optional<std::string> piece;
  // A failed cut becomes an absent piece to compare with the model. Its kind is checked apart,
  // because that comparison does not see it.
  base::Result<std::string> cut = discovery::detail::jdkVersionPiece(text, start);
  if (cut) {
    piece = *cut;
  } else {
    fuzz::expect(cut.failure().kind == base::FailureKind::Range, "a bad cut is the range failure");
  }
  expectText(piece, modelPiece(text, start), "jdkVersionPiece follows the model",
             text + " @" + std::to_string(start));
}

// The path comes from standard output; standard error can only veto it. With
// "/x/jdk1.8.0.jdk/Contents/Home\n" and 8 required, the version is cut from the raw text and the
// newline goes before the library path is joined on.
void checkJavaHomeProbe(const platform::TaskOutput& output, int required, bool exact) {
  FakeTools tools;
  tools.output = output;
  FakeFolders folders;
  discovery::RuntimeSystem system{folders, tools};
  std::optional<std::string> expected;
  const std::optional<std::string>& out = output.standardOutput;
  bool unable = output.standardError && output.standardError->find("Unable") != std::string::npos;
  // An absent output counts as version 0 here, but the test for out below still leaves nothing
  // expected. An empty output with 0 required and no veto does give a result, the relative library
  // path.
  std::optional<int> major = out ? modelJdkMajor(*out) : 0;
  if (!unable && major && modelMeets(*major, required, exact) && out) {
    expected = modelJoined(modelTrimmed(*out), kLibrary);
  }
  expectText(discovery::findJDKDylib(system, required, false, exact), expected,
             "the java_home probe follows the model", out.value_or("(absent)"));
}

// The expected path is fixed, so the version in standard error decides merely whether there is
// one. Error text without the marker counts as version 0, while an absent stream expects nothing
// whatever is required.
void checkPluginProbe(const platform::TaskOutput& output, int required, bool exact) {
  FakeTools tools;
  tools.output = output;
  FakeFolders folders;
  discovery::RuntimeSystem system{folders, tools};
  std::optional<std::string> expected;
  if (const std::optional<std::string>& error = output.standardError) {
    std::optional<int> major = 0;
    std::size_t marker = error->find("java version \"1.");
    if (marker != std::string::npos) {
      // The marker is 16 characters long, and skipping 14 keeps its "1.": from java version
      // "1.8.0_292" the cut is 1.8.0_292, which modelMajorVersion reads as 8. Without the closing
      // quote the version is absent, not 0.
      std::string rest = error->substr(marker + 14);
      std::size_t quote = rest.find('"');
      major = quote == std::string::npos ? std::nullopt
                                         : std::optional(modelMajorVersion(rest.substr(0, quote)));
    }
    if (major && modelMeets(*major, required, exact)) expected = std::string(kPluginLibrary);
  }
  expectText(discovery::findJREDylib(system, required, false, exact), expected,
             "the plug-in probe follows the model", output.standardError.value_or("(absent)"));
}

void checkCompanyScan(const std::optional<std::vector<std::string>>& names, int required,
                      bool exact) {
  FakeTools tools;
  FakeFolders folders;
  folders.names = names;
  discovery::RuntimeSystem system{folders, tools};
  std::optional<std::string> expected;
  if (names) {
    std::vector<std::string> sorted = *names;
    // Descending order of bytes, not of versions: a name ending in jdk1.9.0 comes before the same
    // name ending in jdk1.10.0. With 8 required the scan takes the 9, since the first match wins.
    std::stable_sort(sorted.begin(), sorted.end(), std::greater<>());
    for (const std::string& name : sorted) {
      if (name.find("brevanta") == std::string::npos) continue;
      std::string home = "/Library/Java/JavaVirtualMachines/" + name + "/Contents/Home";
      std::optional<int> major = modelJdkMajor(home);
      if (!major) break;  // the range exception ends the scan
      if (!modelMeets(*major, required, exact)) continue;
      expected = modelJoined(modelTrimmed(home), kLibrary);
      break;
    }
  }
  std::string listing;
  for (const std::string& name : names.value_or(std::vector<std::string>{})) listing += name + "|";
  expectText(discovery::findBrevantaJDKDylib(system, required, false, exact), expected,
             "the company scan follows the model", listing);
}

// KEY="value" lines: a key of letters, digits and "_", the value up to the next quote.
discovery::ReleaseEntries modelReleaseEntries(std::string_view text) {
  discovery::ReleaseEntries entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::size_t equals = line.find('=');
    if (equals == 0 || equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    bool plain = std::all_of(key.begin(), key.end(), [](char c) {
      return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    // For JAVA_VERSION="17.0.2" equals is 12 and the quotes stand at 13 and 20, so the value is
    // the 6 characters from 14. Searching past the end of a short line finds nothing, and the size
    // is tested before the index is used. Text after the closing quote is ignored.
    std::size_t closing = line.find('"', equals + 2);
    if (!plain || line.size() <= equals + 1 || line[equals + 1] != '"' ||
        closing == std::string_view::npos) {
      continue;
    }
    entries.emplace_back(key, line.substr(equals + 2, closing - equals - 2));
  }
  return entries;
}

void checkReleaseFile(FuzzedDataProvider& input) {
  std::string text = input.ConsumeRemainingBytesAsString();
  discovery::ReleaseEntries entries = discovery::parseReleaseFile(text);
  fuzz::expect(entries == modelReleaseEntries(text), "the release file reader follows the model",
               fuzz::printable(text));
  // The test comes before the decrement, so the unsigned index does not wrap when the list is
  // empty. The inner search needs no bound, as entry i itself holds the key. For A="1" and then
  // A="2", both rounds must get "1".
  for (std::size_t i = entries.size(); i-- > 0;) {
    const std::string& key = entries[i].first;
    std::size_t first = 0;
    while (entries[first].first != key) ++first;
    fuzz::expect(discovery::releaseValue(entries, key) == entries[first].second,
                 "a release value is the first of its key");
  }
}

// The runs of digits as numbers without leading zeros, each at most 2^64 - 1 (a longer one
// counts as that); texts compare by these numbers one by one, a shorter list below its longer
// continuation.
std::vector<std::string> modelNumbers(std::string_view text) {
  // Numbers stay texts, so a run of any length is handled without overflow. "1.08-b3" gives 1, 8
  // and 3, and "000" keeps one zero.
  constexpr std::string_view kLargest = "18446744073709551615";
  std::vector<std::string> numbers;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::string_view digits = text.substr(i, end - i);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // With leading zeros gone, a longer number is the larger one, and numbers of equal length
    // compare as texts.
    bool tooLong =
        digits.size() > kLargest.size() || (digits.size() == kLargest.size() && digits > kLargest);
    numbers.emplace_back(tooLong ? kLargest : digits);
    i = end;
  }
  return numbers;
}

bool modelHigher(std::string_view left, std::string_view right) {
  std::vector<std::string> a = modelNumbers(left), b = modelNumbers(right);
  // "1.10" is above "1.9" because 10 has more digits, and "1.8.0" is above "1.8" by its extra
  // number. "1.8" and "1.08" give equal lists, so neither is higher.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i].size() != b[i].size()) return a[i].size() > b[i].size();
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return a.size() > b.size();
}

void checkVersionOrder(FuzzedDataProvider& input) {
  std::string left = input.ConsumeRandomLengthString(40);
  std::string right = input.ConsumeRemainingBytesAsString();
  bool higher = discovery::isHigherVersion(left, right);
  fuzz::expect(higher == modelHigher(left, right), "versions compare number by number",
               fuzz::printable(left) + " against " + fuzz::printable(right));
  // False both ways is allowed, as for "1.8" and "1.08"; true both ways would contradict a strict
  // order. This check and the next do not depend on the model.
  fuzz::expect(!(higher && discovery::isHigherVersion(right, left)),
               "no two versions are each above the other");
  fuzz::expect(!discovery::isHigherVersion(left, left), "no version is above itself");
}

}  // namespace

// FuzzedDataProvider takes numbers from the end of the data and these strings from its front.
// Changing a range or the order of the draws therefore gives kept inputs another meaning. The
// required version reaches below 1, so versions read as 0 can match too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  int required = input.ConsumeIntegralInRange(-2, 30);
  bool exact = input.ConsumeBool();
  // 3 has no case of its own and goes to the folder scan at the end.
  switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0: {
      std::size_t start = input.ConsumeIntegralInRange<std::size_t>(0, 64);
      checkTextSteps(input.ConsumeRemainingBytesAsString(), start);
      break;
    }
    case 1: {
      platform::TaskOutput output;
      output.standardError = toolStream(input);
      output.standardOutput = toolStream(input);
      checkJavaHomeProbe(output, required, exact);
      break;
    }
    case 2: {
      platform::TaskOutput output;
      output.standardOutput = toolStream(input);
      output.standardError = toolStream(input);
      checkPluginProbe(output, required, exact);
      break;
    }
    case 4:
      checkReleaseFile(input);
      break;
    case 5:
      checkVersionOrder(input);
      break;
    default: {
      std::optional<std::vector<std::string>> names;
      // False leaves names absent, which makes the listing fail; true with no bytes left gives an
      // empty folder. A name can hold any bytes, a slash included.
      if (input.ConsumeBool()) {
        names.emplace();
        while (input.remaining_bytes() > 0 && names->size() < 16) {
          names->push_back(input.ConsumeRandomLengthString(40));
        }
      }
      checkCompanyScan(names, required, exact);
      break;
    }
  }
  return 0;
}
