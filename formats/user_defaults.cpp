#include "formats/user_defaults.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/strings.h"
#include "formats/unicode.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/user_folders.h"

namespace formats {
namespace {

using Entries = std::vector<PropertyList::Entry>;

// Java's alternative Base64 alphabet puts punctuation where the capital letters would be, so that
// folder names survive a file system that folds case.
constexpr std::string_view kAltBase64 =
    "!\"#$%&'(),-.:;<>@[]^`_{|}~abcdefghijklmnopqrstuvwxyz0123456789+?";
static_assert(kAltBase64.size() == 64);

// A symbolic link to an ancestor folder would otherwise make the tree endless.
constexpr int kMaxDepth = 32;

bool isPlainFolderCharacter(unsigned char c) {
  return c >= 0x20 && c <= 0x7e && c != '/' && c != '.' && c != '_';
}

std::string altBase64(const std::vector<unsigned char>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    unsigned group = bytes[i] << 16;
    if (count > 1) group |= bytes[i + 1] << 8;
    if (count > 2) group |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      text += k <= count ? kAltBase64[(group >> (18 - 6 * k)) & 0x3f] : '=';
    }
  }
  return text;
}

std::optional<std::vector<unsigned char>> altBase64Bytes(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::size_t value = 0;
      if (i + k < text.size() - padding) {
        value = kAltBase64.find(text[i + k]);
        if (value == std::string_view::npos) return std::nullopt;
      }
      group = (group << 6) | static_cast<unsigned>(value);
    }
    std::size_t count = i + 4 == text.size() ? 3 - padding : 3;
    for (std::size_t k = 0; k < count; ++k) bytes.push_back((group >> (16 - 8 * k)) & 0xff);
  }
  return bytes;
}

// Entries in the order first set, found by key through an index, so that reading many entries
// costs no more than reading them once.
class KeyedEntries {
 public:
  KeyedEntries(Entries& entries, std::size_t* comparisons)
      : entries_(entries), index_(0, std::hash<std::string>(), CountedEqual{comparisons}) {
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
  }

  // An entry of the same name takes the new value where it stands.
  void set(std::string name, PropertyList value) {
    auto [at, added] = index_.emplace(name, entries_.size());
    if (!added) {
      entries_[at->second].value = std::move(value);
      return;
    }
    entries_.push_back({std::move(name), std::move(value)});
  }

 private:
  struct CountedEqual {
    std::size_t* comparisons;
    bool operator()(const std::string& left, const std::string& right) const {
      if (comparisons != nullptr) ++*comparisons;
      return left == right;
    }
  };

  Entries& entries_;
  std::unordered_map<std::string, std::size_t, std::hash<std::string>, CountedEqual> index_;
};

// Reads a prefs.xml as Java's preferences DTD shapes it: a `map` of empty `entry` elements.
class PreferencesParser {
 public:
  PreferencesParser(Entries& entries, std::size_t* comparisons)
      : entries_(entries, comparisons), parser_(XML_ParserCreate(nullptr)) {
    if (parser_ == nullptr) return;
    XML_SetUserData(parser_, this);
    // The DOCTYPE names Java's DTD on the network: it is never fetched.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(parser_, &PreferencesParser::start, &PreferencesParser::end);
    // Java writes no entity declarations; refusing them keeps entity expansion bombs out.
    XML_SetEntityDeclHandler(parser_, &PreferencesParser::entityDeclaration);
  }
  ~PreferencesParser() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  PreferencesParser(const PreferencesParser&) = delete;
  PreferencesParser& operator=(const PreferencesParser&) = delete;

  /// Reads the file into the entries; the failure says why it was not read.
  base::Result<void> parse(std::string_view bytes) {
    auto failed = [](std::string reason) {
      return base::Failure{base::FailureKind::Format, std::move(reason)};
    };
    if (parser_ == nullptr) return failed("out of memory");
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return failed("the file is too large");
    if (XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) ==
        XML_STATUS_OK) {
      return {};
    }
    std::string reason = failure_.empty() ? XML_ErrorString(XML_GetErrorCode(parser_)) : failure_;
    return failed(reason + " at line " + std::to_string(XML_GetCurrentLineNumber(parser_)));
  }

 private:
  static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<PreferencesParser*>(data);
    std::string_view element = name;
    int depth = self->depth_++;
    if (depth == 0 && element == "map") return;
    if (depth == 1 && element == "entry") {
      const char* key = nullptr;
      const char* value = nullptr;
      for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::string_view(a[0]) == "key") key = a[1];
        if (std::string_view(a[0]) == "value") value = a[1];
      }
      if (key == nullptr || value == nullptr) return self->fail("an entry lacks its key or value");
      PropertyList string;
      string.string = value;
      self->entries_.set(key, std::move(string));
      return;
    }
    self->fail("unexpected element <" + std::string(element) + ">");
  }

  static void end(void* data, const XML_Char*) { --static_cast<PreferencesParser*>(data)->depth_; }

  static void entityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) {
    static_cast<PreferencesParser*>(data)->fail("the file declares an entity");
  }

  void fail(std::string reason) {
    failure_ = std::move(reason);
    XML_StopParser(parser_, XML_FALSE);
  }

  KeyedEntries entries_;
  XML_Parser parser_;
  int depth_ = 0;
  std::string failure_;
};

void readOwnEntries(const std::string& folder, Entries& entries) {
  std::string path = folder + "/prefs.xml";
  if (!platform::itemExists(path)) return;
  base::Result<std::string> bytes = platform::readFile(path);
  Entries read;
  base::Result<void> parsed =
      bytes ? PreferencesParser(read, nullptr).parse(*bytes) : bytes.failure();
  if (!parsed) {
    platform::nsLog("Cannot read the preferences file %@: %@", path, parsed.failure().reason);
    return;
  }
  entries = std::move(read);
}

PropertyList readNode(const std::string& folder, int depth) {
  PropertyList node;
  node.kind = PropertyList::Kind::Dictionary;
  readOwnEntries(folder, node.dictionary);
  if (depth >= kMaxDepth) return node;
  std::vector<std::string> names =
      platform::contentsOfDirectory(folder).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  KeyedEntries entries(node.dictionary, nullptr);
  for (const std::string& name : names) {
    std::optional<std::string> child = preferencesNodeName(name);
    std::string path = folder + "/" + name;
    // Java writes real folders; a link could lead back up the tree.
    if (!child || !platform::isDirectoryNotLink(path)) continue;
    entries.set(*child + "/", readNode(path, depth + 1));
  }
  return node;
}

// The folder of the node under a key such as "/com/example/App/".
std::string nodeFolder(const std::string& key) {
  std::string folder = base::appendingPathComponent(platform::homeFolder(), ".java/.userPrefs");
  std::string_view rest = key;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (!piece.empty()) folder += "/" + preferencesFolderName(std::string(piece));
  }
  return folder;
}

}  // namespace

std::optional<PropertyList> userDefaultsDictionary(const std::string& key) {
  std::string folder = nodeFolder(key);
  if (!platform::fileStatus(folder).isFolder()) return std::nullopt;
  return readNode(folder, 0);
}

std::optional<PropertyList> userDefaultsChildEntries(const std::string& key,
                                                     const std::string& child) {
  std::string folder = nodeFolder(key);
  if (!platform::fileStatus(folder).isFolder()) return std::nullopt;
  PropertyList node;
  node.kind = PropertyList::Kind::Dictionary;
  std::string childFolder = folder + "/" + preferencesFolderName(child);
  // As in the whole tree: a child is a real folder, never a link.
  if (!child.empty() && platform::isDirectoryNotLink(childFolder)) {
    PropertyList entries;
    entries.kind = PropertyList::Kind::Dictionary;
    readOwnEntries(childFolder, entries.dictionary);
    node.dictionary.push_back({child + "/", std::move(entries)});
  }
  return node;
}

base::Result<std::vector<PropertyList::Entry>> parsePreferencesFile(std::string_view bytes,
                                                                    std::size_t* comparisons) {
  std::vector<PropertyList::Entry> entries;
  if (base::Result<void> parsed = PreferencesParser(entries, comparisons).parse(bytes); !parsed) {
    return parsed.failure();
  }
  return entries;
}

std::string preferencesFolderName(const std::string& nodeName) {
  if (std::all_of(nodeName.begin(), nodeName.end(),
                  [](char c) { return isPlainFolderCharacter(static_cast<unsigned char>(c)); })) {
    return nodeName;
  }
  std::vector<unsigned char> bytes;
  // Invalid UTF-8 reads as U+FFFD, as a lossy conversion would give it.
  for (char16_t unit : utf16FromUtf8Lossy(nodeName)) {
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
    bytes.push_back(static_cast<unsigned char>(unit & 0xff));
  }
  return "_" + altBase64(bytes);
}

std::optional<std::string> preferencesNodeName(const std::string& folderName) {
  if (folderName.empty()) return std::nullopt;
  std::optional<std::string> name = folderName;
  if (folderName.front() == '_') {
    std::optional<std::vector<unsigned char>> bytes = altBase64Bytes(folderName.substr(1));
    if (!bytes || bytes->size() % 2 != 0) return std::nullopt;
    std::u16string units;
    for (std::size_t i = 0; i < bytes->size(); i += 2) {
      units += static_cast<char16_t>((*bytes)[i] << 8 | (*bytes)[i + 1]);
    }
    // A lone surrogate has no UTF-8 form, so such a folder names no node.
    name = utf8FromUtf16(units);
  }
  // Only the one spelling Java writes counts, so two folders never stand for the same node.
  if (!name || name->empty() || preferencesFolderName(*name) != folderName) return std::nullopt;
  return name;
}

}  // namespace formats
