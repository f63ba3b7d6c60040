/*
 * Reads back the records that a stub wrote to a file, and computes file digests as text. A record
 * is "record <length>\n", a body of that many bytes and "end\n"; the body is a run of fields,
 * "name length:value\n" or "name -\n". readStubRecords checks the frame, parseFields splits the
 * body and toRecord sorts the fields into a StubRecord. Because values carry their length, they
 * may contain newlines, blanks or even "end".
 */
#include "support/record.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

namespace blackbox {
namespace {

// No value stands for a field written as "-", which stays distinct from an empty string, written
// as "0:".
struct Field {
  std::string name;
  std::optional<std::string> value;
};

// Reads the digits before `end` and drops them and `end` from the text. Everything up to `end` has
// to be numeric, so "12x:" and ":" fail; on failure the text is left as it was.
bool readNumber(std::string_view& text, std::size_t& number, char end) {
  std::size_t stop = text.find(end);
  if (stop == std::string_view::npos) return false;
  auto [next, error] = std::from_chars(text.data(), text.data() + stop, number);
  if (error != std::errc() || next != text.data() + stop) return false;
  text.remove_prefix(stop + 1);
  return true;
}

// "cwd 4:/tmp\n" gives the name "cwd" and the value "/tmp". One malformed field discards the whole
// body.
std::optional<std::vector<Field>> parseFields(std::string_view body) {
  std::vector<Field> fields;
  while (!body.empty()) {
    std::size_t blank = body.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    Field field{std::string(body.substr(0, blank)), std::nullopt};
    body.remove_prefix(blank + 1);
    if (body.starts_with("-\n")) {
      body.remove_prefix(2);
    } else {
      std::size_t length = 0;
      // The size is tested before body[length] is read; the extra byte is the newline that must
      // follow the value.
      if (!readNumber(body, length, ':') || body.size() < length + 1 || body[length] != '\n') {
        return std::nullopt;
      }
      field.value = std::string(body.substr(0, length));
      body.remove_prefix(length + 1);
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// Gives -1 for a missing value or one that does not begin with a number. Looser than readNumber:
// trailing text is ignored, so "12x" gives 12.
long long toNumber(const std::optional<std::string>& value) {
  long long number = -1;
  if (value) std::from_chars(value->data(), value->data() + value->size(), number);
  return number;
}

// Repeated "argv", "jargv", "appclassv", "fd" and "object" fields append in file order, while for
// a repeated single-valued field the last one wins. Unknown names are skipped. Fields copied from
// field.value keep the difference between null and empty; those taken from `text` lose it. The
// signal masks are hexadecimal, so "10" means 16.
StubRecord toRecord(const std::vector<Field>& fields) {
  StubRecord record;
  for (const Field& field : fields) {
    const std::string& name = field.name;
    const std::string text = field.value.value_or("");
    long long number = toNumber(field.value);
    if (name == "kind")
      record.kind = text;
    else if (name == "pid")
      record.pid = static_cast<long>(number);
    else if (name == "tid")
      record.tid = static_cast<long>(number);
    else if (name == "call")
      record.call = static_cast<int>(number);
    else if (name == "cwd")
      record.workingDirectory = text;
    else if (name == "argc")
      record.argc = static_cast<int>(number);
    else if (name == "argv")
      record.argv.push_back(text);
    else if (name == "jargc")
      record.jargc = static_cast<int>(number);
    else if (name == "jargv.null")
      record.jargvIsNull = number != 0;
    else if (name == "jargv")
      record.jargv.push_back(text);
    else if (name == "appclassc")
      record.appclassc = static_cast<int>(number);
    else if (name == "appclassv.null")
      record.appclassvIsNull = number != 0;
    else if (name == "appclassv")
      record.appclassv.push_back(text);
    else if (name == "fullversion")
      record.fullversion = field.value;
    else if (name == "dotversion")
      record.dotversion = field.value;
    else if (name == "pname")
      record.pname = field.value;
    else if (name == "lname")
      record.lname = field.value;
    else if (name == "javaargs")
      record.javaargs = static_cast<int>(number);
    else if (name == "cpwildcard")
      record.cpwildcard = static_cast<int>(number);
    else if (name == "javaw")
      record.javaw = static_cast<int>(number);
    else if (name == "ergo")
      record.ergo = static_cast<int>(number);
    else if (name == "classpath.head")
      record.classPathHead = field.value;
    else if (name == "classpath.head.size")
      record.classPathHeadSize = number;
    else if (name == "classpath.head.digest")
      record.classPathHeadDigest = field.value;
    else if (name == "reentry.started")
      record.reentryStarted = number != 0;
    else if (name == "reentry.found")
      record.reentryFoundMain = number != 0;
    else if (name == "reentry.status")
      record.reentryStatus = static_cast<int>(number);
    else if (name == "fd")
      record.descriptors.push_back(text);
    else if (name == "object")
      record.sharedObjects.push_back(text);
    else if (name == "signals.blocked")
      record.blockedSignals = std::stoull(text, nullptr, 16);
    else if (name == "signals.ignored")
      record.ignoredSignals = std::stoull(text, nullptr, 16);
    else if (name == "env") {
      // Only the first "=" separates, so "A=b=c" sets A to "b=c"; an entry without one is dropped.
      std::size_t equals = text.find('=');
      if (equals != std::string::npos) {
        record.environment[text.substr(0, equals)] = text.substr(equals + 1);
      }
    }
  }
  return record;
}

}  // namespace

// Stops at the first record that is incomplete or malformed and returns those before it, so a
// half-written last record costs only itself. A file that cannot be opened gives an empty list.
std::vector<StubRecord> readStubRecords(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The views point into `bytes`, which must live until parsing ends; parseFields copies names and
  // values into strings of their own.
  std::string_view rest = bytes;
  std::vector<StubRecord> records;
  constexpr std::string_view kHeader = "record ";
  constexpr std::string_view kEnd = "end\n";
  while (rest.starts_with(kHeader)) {
    rest.remove_prefix(kHeader.size());
    std::size_t length = 0;
    if (!readNumber(rest, length, '\n') || rest.size() < length + kEnd.size()) break;
    if (rest.substr(length, kEnd.size()) != kEnd) break;
    std::optional<std::vector<Field>> fields = parseFields(rest.substr(0, length));
    if (!fields) break;
    records.push_back(toRecord(*fields));
    rest.remove_prefix(length + kEnd.size());
  }
  return records;
}

// A 64-bit FNV-1a hash: each byte is XORed in before the multiplication, which wraps modulo 2^64.
// Swapping the two steps would change the digests.
std::optional<std::string> fileDigest(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::uint64_t digest = 14695981039346656037ULL;
  char chunk[1 << 16];
  // The last, short read sets the stream's failure state but still delivers bytes, so gcount
  // decides whether there is a tail to hash. A file of 65537 bytes takes two rounds, the second
  // with one byte.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    for (std::streamsize i = 0; i < file.gcount(); ++i) {
      // Without the unsigned cast, a byte above 127 could be sign-extended and disturb the upper
      // bits.
      digest = (digest ^ static_cast<unsigned char>(chunk[i])) * 1099511628211ULL;
    }
  }
  char hex[32];
  // Padding to 16 digits keeps leading zeros, so digests have one width and compare as text.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return hex;
}

}  // namespace blackbox
