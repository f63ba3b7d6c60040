#include "formats/property_list_shape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace formats {
namespace {

// Why a list is refused; null when it is not.
using Refusal = const char*;

constexpr const char* kTooDeep = "the property list nests too deeply, or refers back to itself";
constexpr const char* kTooMany =
    "the property list holds more than 1000000 values (shared ones counted at each place)";
constexpr const char* kNulCharacter = "the property list holds a string with a NUL character";
constexpr const char* kMalformed = "the file is not a well-formed XML or binary property list";

// A number of `size` bytes, big-endian, read as libplist reads it: a field wider than 8 bytes
// counts by its last 8.
std::uint64_t readNumber(std::string_view bytes, std::size_t at, std::size_t size) {
  if (size > 8) {
    at += size - 8;
    size = 8;
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// The object graph of a binary list, walked once: each object is visited at most once, and
// what its subtree holds is remembered, so that objects shared as a lattice cost no more than
// a tree of the same objects.
class BinaryShape {
 public:
  explicit BinaryShape(std::string_view bytes) : bytes_(bytes) {}

  Refusal refusal() {
    constexpr std::size_t kTrailer = 32;
    if (bytes_.size() < 8 + kTrailer) return kMalformed;
    std::size_t trailer = bytes_.size() - kTrailer;
    offsetSize_ = static_cast<unsigned char>(bytes_[trailer + 6]);
    refSize_ = static_cast<unsigned char>(bytes_[trailer + 7]);
    count_ = readNumber(bytes_, trailer + 8, 8);
    std::uint64_t top = readNumber(bytes_, trailer + 16, 8);
    table_ = readNumber(bytes_, trailer + 24, 8);
    if (offsetSize_ == 0 || refSize_ == 0 || count_ == 0 || top >= count_ || table_ < 8 ||
        table_ >= trailer || count_ > (trailer - table_) / offsetSize_) {
      return kMalformed;
    }
    memo_.assign(count_, Memo{});
    return walk(top);
  }

  std::size_t steps() const { return steps_; }

 private:
  enum class State : unsigned char { Unvisited, OnPath, Done };
  struct Memo {
    State state = State::Unvisited;
    std::uint32_t levels = 0;  // containers on the longest way down, this one included
    std::uint64_t values = 0;  // values of the expanded subtree, this one included
  };
  struct Frame {
    std::uint64_t object;
    std::size_t first;  // position of the first reference
    std::uint64_t references;
    std::uint64_t next = 0;
  };

  // The object's length field: the low nibble, or an integer object that follows the marker.
  std::optional<std::uint64_t> length(std::size_t& at) const {
    std::uint64_t size = static_cast<unsigned char>(bytes_[at]) & 0x0F;
    ++at;
    if (size != 0x0F) return size;
    if (at >= table_) return std::nullopt;
    unsigned char marker = static_cast<unsigned char>(bytes_[at]);
    std::size_t width = std::size_t{1} << (marker & 0x0F);
    if ((marker >> 4) != 0x1 || width > table_ - at - 1) return std::nullopt;
    size = readNumber(bytes_, at + 1, width);
    at += 1 + width;
    return size;
  }

  // Visits an object that is no container: only its strings are looked into.
  Refusal visitLeaf(std::size_t at, unsigned kind) {
    if (kind != 0x5 && kind != 0x6) return nullptr;
    std::optional<std::uint64_t> size = length(at);
    std::uint64_t unit = kind == 0x6 ? 2 : 1;
    if (!size || *size > (table_ - at) / unit) return kMalformed;
    for (std::uint64_t i = 0; i < *size; ++i, ++steps_) {
      bool nul = unit == 1 ? bytes_[at + i] == '\0'
                           : bytes_[at + 2 * i] == '\0' && bytes_[at + 2 * i + 1] == '\0';
      if (nul) return kNulCharacter;
    }
    return nullptr;
  }

  // Enters an object reached from `depth` containers above it.
  Refusal enter(std::uint64_t object, std::size_t depth) {
    ++steps_;
    if (object >= count_) return kMalformed;
    Memo& memo = memo_[object];
    if (memo.state == State::OnPath) return kTooDeep;
    if (memo.state == State::Done) return nullptr;
    std::uint64_t at = readNumber(bytes_, table_ + object * offsetSize_, offsetSize_);
    if (at >= table_) return kMalformed;
    std::size_t position = static_cast<std::size_t>(at);
    unsigned kind = static_cast<unsigned char>(bytes_[position]) >> 4;
    if (kind != 0xA && kind != 0xC && kind != 0xD) {
      memo = {State::Done, 0, 1};
      return visitLeaf(position, kind);
    }
    std::optional<std::uint64_t> entries = length(position);
    if (!entries || *entries > (table_ - position) / refSize_ / (kind == 0xD ? 2 : 1)) {
      return kMalformed;
    }
    if (depth + 1 > kMaxPropertyListNesting) return kTooDeep;
    memo = {State::OnPath, 1, 1};
    path_.push_back({object, position, *entries * (kind == 0xD ? 2 : 1)});
    return nullptr;
  }

  // Adds a finished child's subtree to its container.
  Refusal add(Memo& container, const Memo& child) {
    if (path_.size() + child.levels > kMaxPropertyListNesting) return kTooDeep;
    if (child.levels + 1 > container.levels) container.levels = child.levels + 1;
    container.values += child.values;
    if (container.values > kMaxPropertyListValues) return kTooMany;
    return nullptr;
  }

  Refusal walk(std::uint64_t top) {
    if (auto refused = enter(top, 0)) return refused;
    while (!path_.empty()) {
      Frame& frame = path_.back();
      if (frame.next == frame.references) {
        Memo& done = memo_[frame.object];
        done.state = State::Done;
        path_.pop_back();
        if (path_.empty()) break;
        if (auto refused = add(memo_[path_.back().object], done)) return refused;
        continue;
      }
      std::uint64_t child = readNumber(bytes_, frame.first + frame.next++ * refSize_, refSize_);
      std::size_t before = path_.size();
      if (auto refused = enter(child, before)) return refused;
      // A child entered as a container is added when its own walk ends; any other at once.
      if (path_.size() == before) {
        if (auto refused = add(memo_[path_.back().object], memo_[child])) return refused;
      }
    }
    return nullptr;
  }

  std::string_view bytes_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t table_ = 0;
  std::vector<Memo> memo_;
  std::vector<Frame> path_;
  std::size_t steps_ = 0;
};

// A set of bytes, each looked up in one step.
class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view members) {
    for (char c : members) members_[static_cast<unsigned char>(c)] = true;
  }
  constexpr ByteSet with(char c) const {
    ByteSet more = *this;
    more.members_[static_cast<unsigned char>(c)] = true;
    return more;
  }
  bool has(char c) const { return members_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> members_{};
};

// A marker searched for outside double quotes, with the bytes that stop the search: its first
// byte, and the quote that opens a run to jump over.
struct QuotedMarker {
  constexpr explicit QuotedMarker(std::string_view marker)
      : text(marker), stops(ByteSet("\"").with(marker.front())) {}
  std::string_view text;
  ByteSet stops;
};

constexpr ByteSet kBlanks(" \t\r\n");
constexpr ByteSet kNameEnds(" \t\r\n<>");
constexpr ByteSet kTagEnds("\"<>");
constexpr ByteSet kDoctypeEnds("\"[>");
constexpr QuotedMarker kInstructionEnd("?>");
constexpr QuotedMarker kSubsetEnd("]>");

// The last few bytes of the text, as wordAt reads them.
std::uint64_t wordNearEnd(std::string_view text, std::size_t at) {
  std::uint64_t word = 0;
  if (at < text.size()) std::memcpy(&word, text.data() + at, text.size() - at);
  return word;
}

// Up to 8 bytes of text read as one number in the machine's byte order, zeros past the end,
// so that a short name is compared in one step rather than a byte at a time.
inline std::uint64_t wordAt(std::string_view text, std::size_t at) {
  if (text.size() - at < sizeof(std::uint64_t)) return wordNearEnd(text, at);
  std::uint64_t word;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}

// A tag name of up to 8 bytes, as wordAt reads it where the text holds it.
class Name {
 public:
  constexpr explicit Name(std::string_view name) : name_(name) {
    if (name.size() > sizeof bits_) throw "a name of more than 8 bytes";
    if (name.find('\0') != std::string_view::npos) throw "a name with a NUL byte";
    for (std::size_t i = 0; i < name.size(); ++i) {
      std::size_t shift = 8 * (std::endian::native == std::endian::little ? i : 7 - i);
      bits_ |= std::uint64_t{static_cast<unsigned char>(name[i])} << shift;
      mask_ |= std::uint64_t{0xFF} << shift;
    }
  }
  constexpr std::string_view text() const { return name_; }
  // Whether the word read at some place begins with the name. A name holds no NUL byte, so
  // the zeros past the end of the text never match it.
  bool begins(std::uint64_t word) const { return (word & mask_) == bits_; }
  bool isAt(std::string_view text, std::size_t at) const { return begins(wordAt(text, at)); }

 private:
  std::string_view name_;
  std::uint64_t bits_ = 0;
  std::uint64_t mask_ = 0;
};

// What an element's name makes of it.
enum class Tag { Text, Open, Close, Plist };
struct NamedTag {
  Name name;
  Tag tag;
};
// Names with the same first byte together, the most common first, as they are looked up in
// turn. libplist reads a boolean written with a closing tag as it reads text.
constexpr NamedTag kTags[] = {
    {Name("key"), Tag::Text},     {Name("string"), Tag::Text},  {Name("dict"), Tag::Open},
    {Name("date"), Tag::Text},    {Name("data"), Tag::Text},    {Name("/dict"), Tag::Close},
    {Name("/array"), Tag::Close}, {Name("/plist"), Tag::Plist}, {Name("array"), Tag::Open},
    {Name("true"), Tag::Text},    {Name("false"), Tag::Text},   {Name("integer"), Tag::Text},
    {Name("real"), Tag::Text},    {Name("plist"), Tag::Plist},
};

// The names of kTags that begin with a byte: a name is looked for only among those.
struct TagSpan {
  std::uint8_t first = 0;
  std::uint8_t count = 0;
};
constexpr std::array<TagSpan, 256> kTagsByFirstByte = [] {
  std::array<TagSpan, 256> spans{};
  for (std::size_t i = 0; i < std::size(kTags); ++i) {
    TagSpan& span = spans[static_cast<unsigned char>(kTags[i].name.text().front())];
    if (span.count == 0) span.first = static_cast<std::uint8_t>(i);
    if (span.first + span.count != i) throw "kTags keeps names with the same first byte apart";
    ++span.count;
  }
  return spans;
}();

// The known tag of a name read to its end; null for any other.
const NamedTag* tagNamed(std::string_view name) {
  for (const NamedTag& named : kTags) {
    if (named.name.text().size() == name.size() && named.name.isAt(name, 0)) return &named;
  }
  return nullptr;
}

// Markers are a few bytes long: compared in place, a byte at a time, they cost less than a
// call to memcmp.
bool hasPrefix(std::string_view text, std::string_view piece) {
  if (text.size() < piece.size()) return false;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (text[i] != piece[i]) return false;
  }
  return true;
}

// The element structure of an XML list, scanned the way libplist's reader moves through it:
// the same quoting rules, the same skipped comments, declarations and text. Every search moves
// forward, a byte at a time or by memchr, so the scan is linear and its work is counted as the
// bytes it passed. Nothing is copied or allocated on the way. Anything a property list never
// holds is refused.
class XmlShape {
 public:
  explicit XmlShape(std::string_view text) : text_(text) {}

  Refusal refusal() {
    for (;;) {
      skipBlanks();
      if (atEnd()) return nullptr;
      if (text_[pos_] != '<' || ++pos_ == text_.size()) return kMalformed;
      Refusal refused = nullptr;
      if (text_[pos_] == '?') {
        if (!skipPast(kInstructionEnd)) return kMalformed;
      } else if (text_[pos_] == '!') {
        refused = declaration();
      } else {
        refused = element();
      }
      if (refused) return refused;
    }
  }

  std::size_t steps() const { return pos_; }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  bool startsWith(std::string_view piece) const { return hasPrefix(text_.substr(pos_), piece); }

  void skipBlanks() { skipUntilNot(kBlanks); }

  void skipUntilNot(const ByteSet& bytes) {
    while (!atEnd() && bytes.has(text_[pos_])) ++pos_;
  }

  void skipUntil(const ByteSet& stops) {
    while (!atEnd() && !stops.has(text_[pos_])) ++pos_;
  }

  // Moves to the first byte of `stops` outside double quotes; `stops` holds the quote itself,
  // so that a quoted run is passed whole. False at the end.
  bool skipToOutsideQuotes(const ByteSet& stops) {
    for (;;) {
      skipUntil(stops);
      if (atEnd()) return false;
      if (text_[pos_] != '"') return true;
      if (!skipTo('"', pos_ + 1)) return false;
      ++pos_;
    }
  }

  // Moves to the next `byte` from `from` on; to the end and false when there is none.
  bool skipTo(char byte, std::size_t from) {
    const void* found =
        from < text_.size() ? std::memchr(text_.data() + from, byte, text_.size() - from) : nullptr;
    pos_ = found ? static_cast<const char*>(found) - text_.data() : text_.size();
    return found;
  }

  // Moves past the next `marker`; to the end and false when there is none.
  bool skipPast(std::string_view marker) {
    pos_ = std::min(text_.find(marker, pos_), text_.size());
    if (atEnd()) return false;
    pos_ += marker.size();
    return true;
  }

  // Moves past the next marker outside double quotes; false when there is none.
  bool skipPast(const QuotedMarker& marker) {
    for (; skipToOutsideQuotes(marker.stops); ++pos_) {
      if (startsWith(marker.text)) {
        pos_ += marker.text.size();
        return true;
      }
    }
    return false;
  }

  // After "<!": a comment or the DOCTYPE, with or without an internal subset.
  Refusal declaration() {
    if (startsWith("!--")) {
      pos_ += 3;
      return skipPast("-->") ? nullptr : kMalformed;
    }
    if (!startsWith("!DOCTYPE")) return kMalformed;
    pos_ += 8;
    if (!skipToOutsideQuotes(kDoctypeEnds)) return kMalformed;
    if (text_[pos_] == '[') return skipPast(kSubsetEnd) ? nullptr : kMalformed;
    ++pos_;
    return nullptr;
  }

  // The known tag whose name is at `at`, ended there as a name ends; null for any other.
  const NamedTag* knownTagAt(std::size_t at) const {
    std::uint64_t word = wordAt(text_, at);
    TagSpan span = kTagsByFirstByte[static_cast<unsigned char>(text_[at])];
    for (const NamedTag& named : std::span(kTags).subspan(span.first, span.count)) {
      std::size_t end = at + named.name.text().size();
      if (named.name.begins(word) && end < text_.size() && kNameEnds.has(text_[end])) {
        return &named;
      }
    }
    return nullptr;
  }

  // After "<": reads the tag, its name and attributes, to the place after its ">"; false when
  // it has no end. `named` is null for a name that no list holds, `empty` tells "/>".
  bool readTag(const NamedTag*& named, bool& empty) {
    std::size_t start = pos_;
    // A known name is found in one step for each name; any other is read to its end.
    named = knownTagAt(pos_);
    if (named) {
      pos_ += named->name.text().size();
      // The usual tag: a known name and ">".
      if (text_[pos_] == '>') {
        ++pos_;
        empty = false;
        return true;
      }
    } else {
      skipUntil(kNameEnds);
    }
    if (atEnd()) return false;
    std::string_view name = text_.substr(start, pos_ - start);
    if (text_[pos_] != '>' && !skipToOutsideQuotes(kTagEnds)) return false;
    if (text_[pos_] != '>') return false;
    empty = text_[pos_ - 1] == '/';
    if (empty && name.ends_with('/')) name.remove_suffix(1);
    ++pos_;
    if (!named) named = tagNamed(name);
    return true;
  }

  // After "<": a tag, its attributes and, for a text element, its text and closing tag.
  Refusal element() {
    const NamedTag* named = nullptr;
    bool empty = false;
    if (!readTag(named, empty)) return kMalformed;
    if (named && named->tag == Tag::Plist) return nullptr;
    if (named && named->tag == Tag::Close) {
      if (depth_ == 0) return kMalformed;
      --depth_;
      return nullptr;
    }
    if (++values_ > kMaxPropertyListValues) return kTooMany;
    if (!named) return kMalformed;
    if (named->tag == Tag::Open) {
      if (!empty && ++depth_ > kMaxPropertyListNesting) return kTooDeep;
      return nullptr;
    }
    return empty ? nullptr : textOf(named->name);
  }

  // The text of an element up to its closing tag, with comments and CDATA sections in it.
  Refusal textOf(const Name& name) {
    while (skipTo('<', pos_)) {
      if (startsWith("</")) {
        pos_ += 2;
        if (!name.isAt(text_, pos_)) return kMalformed;
        pos_ += name.text().size();
        skipBlanks();
        if (atEnd() || text_[pos_] != '>') return kMalformed;
        ++pos_;
        return nullptr;
      }
      if (startsWith("<!--")) {
        pos_ += 4;
        if (!skipPast("-->")) return kMalformed;
      } else if (startsWith("<![CDATA[")) {
        pos_ += 9;
        if (!skipPast("]]>")) return kMalformed;
      } else {
        return kMalformed;
      }
    }
    return kMalformed;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t values_ = 0;
};

}  // namespace

PropertyListShape checkPropertyListShape(std::string_view bytes) {
  PropertyListShape shape;
  Refusal refusal = nullptr;
  if (bytes.starts_with("bplist00")) {
    BinaryShape binary(bytes);
    refusal = binary.refusal();
    shape.steps = binary.steps();
  } else {
    XmlShape xml(bytes);
    refusal = xml.refusal();
    shape.steps = xml.steps();
  }
  if (refusal) shape.refusal = refusal;
  return shape;
}

}  // namespace formats
