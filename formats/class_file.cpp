/*
 * Reads class files from memory. Both public functions first call parse, which walks the whole
 * file with a Reader and keeps the constant pool, the class's own attributes and the indexes of
 * the class and its superclass. Names are then resolved through the pool by index. What parse
 * returns holds views into the caller's bytes, so those must stay alive until the results, which
 * own their strings, are built.
 */
#include "formats/class_file.h"

#include <cstdint>

#include "base/strings.h"

namespace formats {
namespace {

// Reads big-endian numbers from the bytes; a read past the end marks the reader failed.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  // Takes at most four bytes, the width of the result: 0x01 0x2C gives (1 << 8) | 0x2C = 300. A
  // failure sticks and every later read gives 0, so callers may read several fields and check
  // failed() once.
  std::uint32_t number(std::size_t size) {
    // at_ never passes the end, so the subtraction cannot wrap; at_ + size might where std::size_t
    // is narrow.
    if (failed_ || bytes_.size() - at_ < size) {
      failed_ = true;
      return 0;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // Without the cast, a byte such as 0xCA could be sign-extended and overwrite the higher bits
      // with ones.
      value = (value << 8) | static_cast<unsigned char>(bytes_[at_++]);
    }
    return value;
  }
  std::uint16_t u2() { return static_cast<std::uint16_t>(number(2)); }
  std::uint32_t u4() { return number(4); }
  // An empty view comes back both for size 0 and for a failure; only failed() tells them apart.
  std::string_view take(std::size_t size) {
    if (failed_ || bytes_.size() - at_ < size) {
      failed_ = true;
      return {};
    }
    std::string_view part = bytes_.substr(at_, size);
    at_ += size;
    return part;
  }
  void skip(std::size_t size) { take(size); }
  bool failed() const { return failed_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// The constant pool: each entry's tag, its text (Utf8) or the index it refers to.
struct Constant {
  // 0 stands in slots that hold no entry, and no lookup asks for that tag.
  std::uint8_t tag = 0;
  // A view into the class file's bytes, not a copy.
  std::string_view text;
  std::uint16_t reference = 0;
  std::uint16_t second = 0;  // a member reference's NameAndType, a NameAndType's descriptor
};

constexpr std::uint8_t kUtf8 = 1, kClass = 7, kModule = 19;

struct ParsedClass {
  // Indexed as the file numbers its entries, so slot 0 is there but stays blank.
  std::vector<Constant> pool;
  std::uint16_t thisClass = 0;
  std::uint16_t superClass = 0;
  // The class's own attributes, by name.
  std::vector<std::pair<std::string_view, std::string_view>> attributes;

  // Indexes come straight from the file: 0, one past the pool or one of another kind of entry
  // yields nothing.
  std::optional<std::string_view> utf8(std::uint16_t index) const {
    if (index == 0 || index >= pool.size() || pool[index].tag != kUtf8) return std::nullopt;
    return pool[index].text;
  }
  // The name that a Class or Module entry refers to.
  std::optional<std::string_view> named(std::uint16_t index, std::uint8_t tag) const {
    // Two steps: the index leads to a Class or Module entry, whose reference leads to the text. A
    // superclass index of 0 therefore comes out as absent.
    if (index == 0 || index >= pool.size() || pool[index].tag != tag) return std::nullopt;
    return utf8(pool[index].reference);
  }
};

// Passes over the fields or the methods, which share one layout. Checking failed() in both loops
// ends them at the first short read, however large the counts claim to be.
bool skipMembers(Reader& reader) {
  std::uint16_t count = reader.u2();
  for (std::uint16_t i = 0; i < count && !reader.failed(); ++i) {
    // Access flags, name index and descriptor index, two bytes each.
    reader.skip(6);
    std::uint16_t attributes = reader.u2();
    for (std::uint16_t a = 0; a < attributes && !reader.failed(); ++a) {
      reader.skip(2);
      // The inner read runs first and gives the length of the body to skip.
      reader.skip(reader.u4());
    }
  }
  return !reader.failed();
}

std::optional<ParsedClass> parse(std::string_view bytes) {
  Reader reader(bytes);
  // Fewer than four bytes read as 0, so they are refused here too.
  if (reader.u4() != 0xCAFEBABE) return std::nullopt;
  // The minor and major version; any version is accepted.
  reader.skip(4);
  ParsedClass parsed;
  // One more than the highest index: a count of 16 means entries 1 to 15.
  std::uint16_t count = reader.u2();
  parsed.pool.resize(count);
  for (std::uint16_t i = 1; i < count && !reader.failed(); ++i) {
    Constant& constant = parsed.pool[i];
    constant.tag = static_cast<std::uint8_t>(reader.number(1));
    switch (constant.tag) {
      case kUtf8:
        constant.text = reader.take(reader.u2());
        break;
      case kClass:
      case 8:   // String
      case 16:  // MethodType
      case kModule:
      case 20:  // Package
        constant.reference = reader.u2();
        break;
      case 15:  // MethodHandle
        // One byte of reference kind and a two-byte index.
        reader.skip(3);
        break;
      case 9:   // Fieldref
      case 10:  // Methodref
      case 11:  // InterfaceMethodref
      case 12:  // NameAndType
        constant.reference = reader.u2();
        constant.second = reader.u2();
        break;
      case 3:   // Integer
      case 4:   // Float
      case 17:  // Dynamic
      case 18:  // InvokeDynamic
        reader.skip(4);
        break;
      case 5:  // Long
      case 6:  // Double: eight bytes, and two entries of the pool
        reader.skip(8);
        // A Long at index 13 also occupies 14, and the next entry is 15. Without this step every
        // later index would point to the wrong entry.
        ++i;
        break;
      default:
        // The length of an unknown entry is unknown, so nothing after it could be found. A read
        // past the end also arrives here, as tag 0.
        return std::nullopt;
    }
  }
  // The class's access flags.
  reader.skip(2);
  parsed.thisClass = reader.u2();
  parsed.superClass = reader.u2();
  // The interfaces: a count, then two bytes for each.
  reader.skip(2 * static_cast<std::size_t>(reader.u2()));
  // Fields, then methods; the second call starts where the first stopped.
  if (!skipMembers(reader) || !skipMembers(reader)) return std::nullopt;
  std::uint16_t attributes = reader.u2();
  for (std::uint16_t a = 0; a < attributes && !reader.failed(); ++a) {
    std::optional<std::string_view> name = parsed.utf8(reader.u2());
    // Taken even when the name does not resolve, since the next attribute starts behind this body.
    std::string_view body = reader.take(reader.u4());
    if (name) parsed.attributes.emplace_back(*name, body);
  }
  if (reader.failed()) return std::nullopt;
  return parsed;
}

std::string dotted(std::string_view internalName) {
  return base::replacingOccurrences(std::string(internalName), "/", ".");
}

}  // namespace

std::optional<ClassNames> readClassNames(std::string_view bytes) {
  std::optional<ParsedClass> parsed = parse(bytes);
  if (!parsed) return std::nullopt;
  std::optional<std::string_view> name = parsed->named(parsed->thisClass, kClass);
  if (!name) return std::nullopt;
  ClassNames names{dotted(*name), std::nullopt, {}, false};
  // With no superclass entry, the field stays absent and the class still counts as read.
  if (std::optional<std::string_view> super = parsed->named(parsed->superClass, kClass)) {
    names.superclass = dotted(*super);
  }
  const std::vector<Constant>& pool = parsed->pool;
  for (std::uint16_t i = 1; i < pool.size(); ++i) {
    if (pool[i].tag == kClass) {
      // Array types can appear as Class entries too; "[Ljava/lang/String;" is then listed as
      // "[Ljava.lang.String;".
      if (std::optional<std::string_view> named = parsed->utf8(pool[i].reference)) {
        names.referencedClasses.push_back(dotted(*named));
      }
    }
    // Methodref javafx/application/Application.launch:(Ljava/lang/Class;[Ljava/lang/String;)V
    if (pool[i].tag == 10 &&
        parsed->named(pool[i].reference, kClass) ==
            std::optional<std::string_view>("javafx/application/Application")) {
      // A Methodref's second index leads to a NameAndType, which in turn refers to the method's
      // name and its descriptor. The range is checked here because the pool is indexed directly;
      // utf8 checks the other two itself. The entry's presence in the pool is enough; no method's
      // code is looked at.
      std::uint16_t type = pool[i].second;
      if (type < pool.size() && pool[type].tag == 12 &&
          parsed->utf8(pool[type].reference) == std::optional<std::string_view>("launch") &&
          parsed->utf8(pool[type].second) ==
              std::optional<std::string_view>("(Ljava/lang/Class;[Ljava/lang/String;)V")) {
        names.launchesJavafxApplication = true;
      }
    }
  }
  return names;
}

std::optional<ModuleDescriptor> readModuleDescriptor(std::string_view bytes) {
  std::optional<ParsedClass> parsed = parse(bytes);
  if (!parsed) return std::nullopt;
  std::optional<ModuleDescriptor> descriptor;
  // Kept apart until the loop ends, because ModuleMainClass may come before or after Module.
  std::optional<std::string> mainClass;
  for (const auto& [name, body] : parsed->attributes) {
    // Each body gets its own reader, so a read cannot run into the next attribute.
    Reader reader(body);
    if (name == "Module") {
      std::optional<std::string_view> module = parsed->named(reader.u2(), kModule);
      if (!module) return std::nullopt;
      ModuleDescriptor read{std::string(*module), {}, std::nullopt};
      // The module's flags and version index.
      reader.skip(4);
      std::uint16_t count = reader.u2();
      for (std::uint16_t i = 0; i < count && !reader.failed(); ++i) {
        std::optional<std::string_view> required = parsed->named(reader.u2(), kModule);
        // Flags and version are consumed even when the name does not resolve, which keeps the next
        // requirement aligned.
        std::uint16_t flags = reader.u2();
        reader.skip(2);
        // ACC_STATIC_PHASE
        if (required) read.requirements.push_back({std::string(*required), (flags & 0x0040) != 0});
      }
      if (reader.failed()) return std::nullopt;
      descriptor = std::move(read);
    } else if (name == "ModuleMainClass") {
      // A body too short for an index reads as 0, which names nothing, so the main class stays
      // absent.
      if (std::optional<std::string_view> main = parsed->named(reader.u2(), kClass)) {
        mainClass = dotted(*main);
      }
    }
  }
  // An ordinary class has no Module attribute, so it yields no descriptor, whatever else it holds.
  if (descriptor) descriptor->mainClass = mainClass;
  return descriptor;
}

}  // namespace formats
