#include "platform/property_list_shape.h"

#include <cstdint>
#include <vector>

namespace platform {
namespace {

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

  std::optional<std::string> refusal() {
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
  std::optional<std::string> visitLeaf(std::size_t at, unsigned kind) {
    if (kind != 0x5 && kind != 0x6) return std::nullopt;
    std::optional<std::uint64_t> size = length(at);
    std::uint64_t unit = kind == 0x6 ? 2 : 1;
    if (!size || *size > (table_ - at) / unit) return kMalformed;
    for (std::uint64_t i = 0; i < *size; ++i, ++steps_) {
      bool nul = unit == 1 ? bytes_[at + i] == '\0'
                           : bytes_[at + 2 * i] == '\0' && bytes_[at + 2 * i + 1] == '\0';
      if (nul) return kNulCharacter;
    }
    return std::nullopt;
  }

  // Enters an object reached from `depth` containers above it.
  std::optional<std::string> enter(std::uint64_t object, std::size_t depth) {
    ++steps_;
    if (object >= count_) return kMalformed;
    Memo& memo = memo_[object];
    if (memo.state == State::OnPath) return kTooDeep;
    if (memo.state == State::Done) return std::nullopt;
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
    return std::nullopt;
  }

  // Adds a finished child's subtree to its container.
  std::optional<std::string> add(Memo& container, const Memo& child) {
    if (path_.size() + child.levels > kMaxPropertyListNesting) return kTooDeep;
    if (child.levels + 1 > container.levels) container.levels = child.levels + 1;
    container.values += child.values;
    if (container.values > kMaxPropertyListValues) return kTooMany;
    return std::nullopt;
  }

  std::optional<std::string> walk(std::uint64_t top) {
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
    return std::nullopt;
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

// The element structure of an XML list, scanned the way libplist's reader moves through it:
// the same quoting rules, the same skipped comments, declarations and text. Every search moves
// forward, so the scan is linear. Anything a property list never holds is refused.
class XmlShape {
 public:
  explicit XmlShape(std::string_view text) : text_(text) {}

  std::optional<std::string> refusal() {
    for (;;) {
      skipBlanks();
      if (atEnd()) return std::nullopt;
      if (text_[pos_] != '<' || ++pos_ == text_.size()) return kMalformed;
      std::optional<std::string> refused;
      if (text_[pos_] == '?') {
        if (!skipPast("?>", true)) return kMalformed;
      } else if (text_[pos_] == '!') {
        refused = declaration();
      } else {
        refused = element();
      }
      if (refused) return refused;
    }
  }

  std::size_t steps() const { return steps_; }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  bool startsWith(std::string_view piece) const { return text_.substr(pos_).starts_with(piece); }

  void skipBlanks() {
    while (!atEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                        text_[pos_] == '\n')) {
      ++pos_;
      ++steps_;
    }
  }

  // Moves to the first of `stops`, outside double quotes when `quotes`; false at the end.
  bool skipTo(std::string_view stops, bool quotes) {
    bool quoted = false;
    for (; !atEnd(); ++pos_, ++steps_) {
      if (quotes && text_[pos_] == '"') quoted = !quoted;
      if (!quoted && stops.find(text_[pos_]) != std::string_view::npos) return true;
    }
    return false;
  }

  // Moves past the next `marker`, outside double quotes when `quotes`; false when there is none.
  bool skipPast(std::string_view marker, bool quotes) {
    bool quoted = false;
    for (; !atEnd(); ++pos_, ++steps_) {
      if (quotes && text_[pos_] == '"') quoted = !quoted;
      if (!quoted && startsWith(marker)) {
        pos_ += marker.size();
        return true;
      }
    }
    return false;
  }

  // After "<!": a comment or the DOCTYPE, with or without an internal subset.
  std::optional<std::string> declaration() {
    if (startsWith("!--")) {
      pos_ += 3;
      return skipPast("-->", false) ? std::nullopt : std::optional<std::string>(kMalformed);
    }
    if (!startsWith("!DOCTYPE")) return kMalformed;
    pos_ += 8;
    for (;;) {
      if (!skipTo(" \t\r\n[>", true)) return kMalformed;
      if (text_[pos_] == '[') {
        return skipPast("]>", true) ? std::nullopt : std::optional<std::string>(kMalformed);
      }
      if (text_[pos_] == '>') {
        ++pos_;
        return std::nullopt;
      }
      skipBlanks();
    }
  }

  // After "<": a tag, its attributes and, for a text element, its text and closing tag.
  std::optional<std::string> element() {
    std::size_t start = pos_;
    if (!skipTo(" \r\n\t<>", false)) return kMalformed;
    std::string_view name = text_.substr(start, pos_ - start);
    if (text_[pos_] != '>' && !skipTo("<>", true)) return kMalformed;
    if (text_[pos_] != '>') return kMalformed;
    bool empty = text_[pos_ - 1] == '/';
    if (empty && name.ends_with('/')) name.remove_suffix(1);
    ++pos_;

    if (name == "plist" || name == "/plist") return std::nullopt;
    if (name == "/array" || name == "/dict") {
      if (depth_ == 0) return kMalformed;
      --depth_;
      return std::nullopt;
    }
    if (++values_ > kMaxPropertyListValues) return kTooMany;
    if (name == "array" || name == "dict") {
      if (!empty && ++depth_ > kMaxPropertyListNesting) return kTooDeep;
      return std::nullopt;
    }
    // libplist reads a boolean written with a closing tag as it reads text.
    constexpr std::string_view kTextElements[] = {"key",  "string", "integer", "real",
                                                  "date", "data",   "true",    "false"};
    for (std::string_view text : kTextElements) {
      if (name == text) return empty ? std::nullopt : textOf(name);
    }
    return kMalformed;
  }

  // The text of an element up to its closing tag, with comments and CDATA sections in it.
  std::optional<std::string> textOf(std::string_view name) {
    for (;;) {
      if (!skipTo("<", false)) return kMalformed;
      if (startsWith("<!--")) {
        pos_ += 4;
        if (!skipPast("-->", false)) return kMalformed;
      } else if (startsWith("<![CDATA[")) {
        pos_ += 9;
        if (!skipPast("]]>", false)) return kMalformed;
      } else if (startsWith("</")) {
        pos_ += 2;
        if (!startsWith(name)) return kMalformed;
        pos_ += name.size();
        skipBlanks();
        if (atEnd() || text_[pos_] != '>') return kMalformed;
        ++pos_;
        return std::nullopt;
      } else {
        return kMalformed;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t values_ = 0;
  std::size_t steps_ = 0;
};

}  // namespace

PropertyListShape checkPropertyListShape(std::string_view bytes) {
  PropertyListShape shape;
  if (bytes.starts_with("bplist00")) {
    BinaryShape binary(bytes);
    shape.refusal = binary.refusal();
    shape.steps = binary.steps();
  } else {
    XmlShape xml(bytes);
    shape.refusal = xml.refusal();
    shape.steps = xml.steps();
  }
  return shape;
}

}  // namespace platform
