// The preferences: node names and folder names convert both ways as a model of Java's rule
// says; a prefs.xml written from the fuzzer's entries, in any of the spellings XML allows, reads
// back entry by entry in file order; raw bytes give a node of strings or none; and the
// effective default options follow a model of the override rule.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "formats/unicode.h"
#include "formats/user_defaults.h"
#include "fuzz/support.h"
#include "launch/jvm_options.h"
#include "platform/file_system.h"

namespace {

using formats::PropertyList;
using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr char kAlphabet[] = "!\"#$%&'(),-.:;<>@[]^`_{|}~abcdefghijklmnopqrstuvwxyz0123456789+?";

// Java's rule: printable ASCII other than "/", "." and "_" as it is, else "_" and the name's
// UTF-16BE bytes in the alternative Base64 alphabet, padded with "=".
std::string modelFolderName(const std::string& name) {
  bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return c > 0x1F && c < 0x7F && c != '/' && c != '.' && c != '_';
  });
  if (plain) return name;
  std::string bytes;
  for (char16_t unit : formats::utf16FromUtf8Lossy(name)) {
    bytes += static_cast<char>(unit >> 8);
    bytes += static_cast<char>(unit & 0xFF);
  }
  std::string out = "_";
  std::size_t bits = 0, buffer = 0;
  for (unsigned char byte : bytes) {
    buffer = (buffer << 8) | byte;
    for (bits += 8; bits >= 6; bits -= 6) out += kAlphabet[(buffer >> (bits - 6)) & 0x3F];
  }
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  while ((out.size() - 1) % 4 != 0) out += '=';
  return out;
}

void checkNames(const std::string& text) {
  std::string folder = formats::preferencesFolderName(text);
  fuzz::expect(folder == modelFolderName(text), "folder names follow Java's rule",
               fuzz::printable(text) + " gives " + fuzz::printable(folder));
  if (!text.empty() && base::isValidUtf8(text)) {
    fuzz::expect(formats::preferencesNodeName(folder) == text, "a folder name gives its node back",
                 fuzz::printable(text));
  }
  // Any folder name that names a node is the one spelling of that node.
  if (std::optional<std::string> node = formats::preferencesNodeName(text)) {
    fuzz::expect(!node->empty() && formats::preferencesFolderName(*node) == text,
                 "only a node's own spelling names it", fuzz::printable(text));
  }
}

// An attribute value as XML allows it: each character raw, as an entity or as a reference.
std::string attribute(FuzzedDataProvider& input, const std::string& text, char quote) {
  std::string out(1, quote);
  std::size_t length;
  for (std::size_t i = 0; i < text.size(); i += length) {
    char32_t point = base::decodeUtf8(text, i, length).value_or(0xFFFD);
    int spelling = input.ConsumeIntegralInRange(0, 3);
    static constexpr std::pair<char32_t, const char*> kEntities[] = {
        {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};
    const char* entity = nullptr;
    for (const auto& [c, name] : kEntities) {
      if (c == point) entity = name;
    }
    // Line breaks and tabs are normalised to spaces in an attribute unless written as references.
    bool mustEscape = point == '&' || point == '<' || point == static_cast<char32_t>(quote) ||
                      point == '\t' || point == '\n' || point == '\r';
    if (spelling == 1 && entity != nullptr) {
      out += entity;
    } else if (spelling == 2 || (mustEscape && entity == nullptr)) {
      out += "&#" + std::to_string(point) + ";";
    } else if (spelling == 3 || mustEscape) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "&#x%X;", static_cast<unsigned>(point));
      out += hex;
    } else {
      out.append(text, i, length);
    }
  }
  return out + quote;
}

// A text that XML can hold: no control character but tab and line breaks.
std::string xmlText(FuzzedDataProvider& input) {
  std::string text;
  for (int count = input.ConsumeIntegralInRange(0, 10); count > 0; --count) {
    char32_t point = input.ConsumeBool() ? input.ConsumeIntegralInRange<char32_t>(0x20, 0x7E)
                                         : input.ConsumeIntegralInRange<char32_t>(0, 0x10FFFF);
    if (point < 0x20 && point != '\t' && point != '\n' && point != '\r') point = ' ';
    if ((point >= 0xD800 && point <= 0xDFFF) || point == 0xFFFE || point == 0xFFFF) point = '?';
    formats::appendUtf8(text, point);
  }
  return text;
}

std::string prefsXml(FuzzedDataProvider& input, const Entries& entries) {
  std::string out;
  if (input.ConsumeBool()) out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  if (input.ConsumeBool()) {
    out += "<!DOCTYPE map SYSTEM \"http://java.sun.com/dtd/preferences.dtd\">\n";
  }
  out += input.ConsumeBool() ? "<map MAP_XML_VERSION=\"1.0\">\n" : "<map>";
  for (const auto& [key, value] : entries) {
    char quote = input.ConsumeBool() ? '"' : '\'';
    std::string keyPart = "key=" + attribute(input, key, quote);
    std::string valuePart = "value=" + attribute(input, value, quote);
    if (input.ConsumeBool()) std::swap(keyPart, valuePart);
    out += input.ConsumeBool() ? "  <!-- <entry key=\"x\" value=\"y\"/> -->\n" : "";
    out += "<entry " + keyPart + " \t\n" + valuePart + (input.ConsumeBool() ? "/>" : "></entry>");
    out += "\n";
  }
  return out + "</map>\n";
}

// File order, a repeated key taking the later value in the earlier place.
std::vector<std::pair<std::string, std::string>> modelEntries(const Entries& entries) {
  std::vector<std::pair<std::string, std::string>> read;
  for (const auto& entry : entries) {
    const std::string& key = entry.first;
    const std::string& value = entry.second;
    auto same =
        std::find_if(read.begin(), read.end(), [&](auto& known) { return known.first == key; });
    if (same != read.end()) {
      same->second = value;
    } else {
      read.emplace_back(key, value);
    }
  }
  return read;
}

std::vector<std::pair<std::string, std::string>> stringEntries(
    const std::vector<PropertyList::Entry>& entries) {
  std::vector<std::pair<std::string, std::string>> strings;
  for (const PropertyList::Entry& entry : entries) {
    fuzz::expect(entry.value.kind == PropertyList::Kind::String,
                 "a node read from prefs.xml holds only strings");
    strings.emplace_back(entry.key, entry.value.string);
  }
  return strings;
}

const std::string& nodeFolder() {
  static const std::string folder = [] {
    fuzz::setVariable("HOME", fuzz::scratchFolder().c_str());
    return fuzz::scratchFolder() + "/.java/.userPrefs/com/example/App";
  }();
  return folder;
}

// The file read as the launch reads it: the JVMOptions child of the application's node, from
// the preferences tree below HOME.
std::vector<PropertyList::Entry> launchOptions(std::string_view file) {
  fuzz::writeFile(nodeFolder() + "/JVMOptions/prefs.xml", file);
  std::optional<PropertyList> node =
      formats::userDefaultsChildEntries("/com/example/App/", "JVMOptions");
  fuzz::expect(node.has_value() && node->kind == PropertyList::Kind::Dictionary &&
                   node->dictionary.size() == 1 && node->dictionary[0].key == "JVMOptions/" &&
                   node->dictionary[0].value.kind == PropertyList::Kind::Dictionary,
               "the node's folder gives its JVMOptions child alone");
  return node->dictionary[0].value.dictionary;
}

// Keys are found through an index: a bounded number of comparisons per entry, never one per
// earlier entry. (libstdc++ searches an index of up to 20 keys by comparing each.)
void expectLinear(std::size_t comparisons, std::string_view file) {
  std::size_t elements = std::count(file.begin(), file.end(), '<');
  fuzz::expect(
      comparisons <= 20 * elements, "reading prefs.xml compares few keys per entry",
      std::to_string(comparisons) + " comparisons for " + std::to_string(elements) + " elements");
}

void checkWrittenNode(FuzzedDataProvider& input) {
  Entries entries(input.ConsumeIntegralInRange(0, 6));
  for (auto& [key, value] : entries) {
    key = input.ConsumeIntegralInRange(0, 3) == 0 && !entries.empty() ? entries[0].first
                                                                      : xmlText(input);
    value = xmlText(input);
  }
  bool throughTree = input.ConsumeIntegralInRange(0, 7) == 0;
  std::string file = prefsXml(input, entries);
  std::size_t comparisons = 0;
  base::Result<std::vector<PropertyList::Entry>> read =
      formats::parsePreferencesFile(file, &comparisons);
  expectLinear(comparisons, file);
  fuzz::expect(bool(read), "a prefs.xml written as XML allows reads",
               (read ? std::string() : read.failure().reason) + "\n" + fuzz::printable(file));
  fuzz::expect(stringEntries(*read) == modelEntries(entries), "prefs.xml reads back in file order",
               fuzz::printable(file));
  if (throughTree) {
    fuzz::expect(stringEntries(launchOptions(file)) == modelEntries(entries),
                 "the launch reads the JVMOptions node's prefs.xml in file order",
                 fuzz::printable(file));
  }
}

void checkRawNode(FuzzedDataProvider& input) {
  int route = input.ConsumeIntegralInRange(0, 15);
  bool throughTree = route < 2;
  std::string file = input.ConsumeRemainingBytesAsString();
  if (route == 0) {
    // A prefs.xml past the reading limit gives no entries, whatever it starts with.
    fuzz::writeFile(nodeFolder() + "/JVMOptions/prefs.xml", file);
    fuzz::extendFile(nodeFolder() + "/JVMOptions/prefs.xml", platform::kFileSizeLimit + 1);
    std::optional<PropertyList> node =
        formats::userDefaultsChildEntries("/com/example/App/", "JVMOptions");
    fuzz::expect(
        node && node->dictionary.size() == 1 && node->dictionary[0].value.dictionary.empty(),
        "a prefs.xml past 1 MiB gives no entries");
    return;
  }
  std::size_t comparisons = 0;
  base::Result<std::vector<PropertyList::Entry>> read =
      formats::parsePreferencesFile(file, &comparisons);
  expectLinear(comparisons, file);
  fuzz::expect(read || !read.failure().reason.empty(),
               "a prefs.xml that does not parse has a reason");
  std::vector<std::pair<std::string, std::string>> strings;
  if (read) strings = stringEntries(*read);
  for (std::size_t i = 0; i < strings.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      fuzz::expect(strings[i].first != strings[k].first, "a node holds each key once");
    }
  }
  // A file that does not parse gives the launch no entries.
  if (throughTree) {
    fuzz::expect(stringEntries(launchOptions(file)) == strings,
                 "the launch reads the entries the file gives");
  }
}

// Every default in its place, with the last override of its key; then the keys only the
// overrides have, in the order they first appear, each with its last value.
std::vector<std::string> modelDefaults(const Entries& defaults, const Entries& overrides) {
  auto lastOverride = [&](const std::string& key) -> std::optional<std::string> {
    std::optional<std::string> value;
    for (const auto& [name, text] : overrides) {
      if (name == key) value = text;
    }
    return value;
  };
  auto firstIndex = [](const Entries& list, const std::string& key) {
    return std::find_if(list.begin(), list.end(), [&](auto& entry) { return entry.first == key; }) -
           list.begin();
  };
  std::vector<std::string> values;
  for (std::size_t i = 0; i < defaults.size(); ++i) {
    std::optional<std::string> override = lastOverride(defaults[i].first);
    bool first = firstIndex(defaults, defaults[i].first) == static_cast<std::ptrdiff_t>(i);
    values.push_back(first && override ? *override : defaults[i].second);
  }
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    const std::string& key = overrides[i].first;
    if (firstIndex(defaults, key) == static_cast<std::ptrdiff_t>(defaults.size()) &&
        firstIndex(overrides, key) == static_cast<std::ptrdiff_t>(i)) {
      values.push_back(*lastOverride(key));
    }
  }
  return values;
}

void checkDefaults(FuzzedDataProvider& input) {
  Entries lists[2];
  for (Entries& list : lists) {
    list.resize(input.ConsumeIntegralInRange(0, 5));
    // Few distinct keys, so that overrides and repeats meet.
    for (auto& [key, value] : list) {
      key = std::string(1, static_cast<char>('a' + input.ConsumeIntegralInRange(0, 4)));
      value = input.ConsumeRandomLengthString(8);
    }
  }
  fuzz::expect(
      launch::effectiveDefaultOptions(lists[0], lists[1]) == modelDefaults(lists[0], lists[1]),
      "the effective default options follow the model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      checkNames(input.ConsumeRemainingBytesAsString());
      break;
    case 1:
      checkWrittenNode(input);
      break;
    case 2:
      checkRawNode(input);
      break;
    default:
      checkDefaults(input);
      break;
  }
  return 0;
}
