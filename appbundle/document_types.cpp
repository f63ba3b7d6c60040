/*
 * Turns the type and URL settings of a bundle's Info.plist into MIME types, type declarations, URL
 * schemes and notes. Helpers take values out of the property list and throw on a malformed one, so
 * a bad setting ends the read with no partial result. A Reader loads the exported and imported
 * declarations first, declares the exported ones, walks the document types, which look identifiers
 * up among them, then the URL types. Last it drops declarations the system already defines. The
 * order matters: a document type can lend its icon only to a declaration made before it.
 */
#include "appbundle/document_types.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>

#include "base/strings.h"
#include "launch/info_keys.h"
#include "platform/desktop_database.h"
#include "platform/exception.h"

namespace appbundle {
namespace {

using formats::PropertyList;

// Does not return, so a caller may use the checked value right after the test, as
// typeDeclarations() does with *identifier.
[[noreturn]] void refuse(const std::string& reason) {
  throw platform::Exception("DocumentTypesError", reason);
}

// The uniform type identifiers of common formats, for LSItemContentTypes and UTTypeConformsTo
// that name a system type instead of one the bundle declares.
struct KnownType {
  std::string_view identifier;
  std::string_view mimeType;
};
// Searched by exact, case-sensitive match, and only for identifiers the bundle does not declare
// itself. Several identifiers may share a MIME type; list() then keeps that type once.
constexpr KnownType kKnownTypes[] = {
    {"public.plain-text", "text/plain"},
    {"public.utf8-plain-text", "text/plain"},
    {"public.text", "text/plain"},
    {"public.html", "text/html"},
    {"public.xml", "application/xml"},
    {"public.json", "application/json"},
    {"public.comma-separated-values-text", "text/csv"},
    {"public.rtf", "text/rtf"},
    {"public.png", "image/png"},
    {"public.jpeg", "image/jpeg"},
    {"public.tiff", "image/tiff"},
    {"com.compuserve.gif", "image/gif"},
    {"public.svg-image", "image/svg+xml"},
    {"com.adobe.pdf", "application/pdf"},
    {"public.zip-archive", "application/zip"},
    {"public.mp3", "audio/mpeg"},
};

std::string lowerCase(std::string_view text) {
  std::string out(text);
  // Changes only ASCII letters, whatever the locale, so the bytes of multi-byte UTF-8 characters
  // pass through whole.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
  return out;
}

bool isPlainText(std::string_view text) {
  if (text.empty() || !base::isValidUtf8(text)) return false;
  // The loop variable must be unsigned: as a signed char, a byte from 0x80 up would be negative,
  // fall below 0x20 and make "été" fail.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// A value that may be one string or an array of strings, as the keys allow both.
std::vector<std::string> strings(const PropertyList& dictionary, std::string_view key,
                                 const std::string& where) {
  // An absent key and an empty array both give an empty list, so callers loop without a test. Only
  // the kind of the value is checked here; callers check MIME types, extensions and schemes
  // themselves.
  const PropertyList* value = dictionary.find(key);
  if (value == nullptr) return {};
  if (value->kind == PropertyList::Kind::String) return {value->string};
  if (value->kind != PropertyList::Kind::Array) {
    refuse(where + ": " + std::string(key) + " is not a string or an array of strings");
  }
  std::vector<std::string> out;
  for (const PropertyList& entry : value->array) {
    if (entry.kind != PropertyList::Kind::String) {
      refuse(where + ": " + std::string(key) + " holds an entry that is not a string");
    }
    out.push_back(entry.string);
  }
  return out;
}

std::optional<std::string> string(const PropertyList& dictionary, std::string_view key,
                                  const std::string& where) {
  // An absent key is allowed and gives nullopt, but a key that is present with an empty string is
  // refused, so the callers' fallbacks cover absence alone.
  const PropertyList* value = dictionary.find(key);
  if (value == nullptr) return std::nullopt;
  if (value->kind != PropertyList::Kind::String) {
    refuse(where + ": " + std::string(key) + " is not a string");
  }
  if (!isPlainText(value->string)) {
    refuse(where + ": " + std::string(key) +
           " is empty, or holds a line break, a control character or bytes that are not UTF-8");
  }
  return value->string;
}

// The dictionaries of an array setting, each with the name messages give it.
std::vector<std::pair<const PropertyList*, std::string>> dictionaries(const launch::Bundle& bundle,
                                                                      std::string_view key) {
  const PropertyList* value = bundle.infoDictionary().find(key);
  std::vector<std::pair<const PropertyList*, std::string>> out;
  if (value == nullptr) return out;
  if (value->kind != PropertyList::Kind::Array) {
    refuse("The setting " + std::string(key) + " is not an array of dictionaries");
  }
  // The pairs point at the array's entries instead of copying them, so they must not outlive the
  // bundle's property list. Messages count from 1: index 0 is "CFBundleDocumentTypes entry 1".
  for (std::size_t i = 0; i < value->array.size(); ++i) {
    std::string where = std::string(key) + " entry " + std::to_string(i + 1);
    if (value->array[i].kind != PropertyList::Kind::Dictionary) {
      refuse("The setting " + where + " is not a dictionary");
    }
    out.emplace_back(&value->array[i], where);
  }
  return out;
}

std::string checkedMimeType(const std::string& type, const std::string& where) {
  if (!isValidMimeType(type)) {
    refuse(where + ": '" + type + "' is not a MIME type (type/subtype)");
  }
  // Lower case lets list(), declaration() and isPrivateMimeType() compare types byte for byte.
  return lowerCase(type);
}

// An extension becomes the pattern "*.<extension>": it may hold no "/" and no pattern
// character of its own.
std::string checkedExtension(const std::string& extension, const std::string& where) {
  if (!isPlainText(extension) || extension.find_first_of("/*?[]\\") != std::string::npos) {
    refuse(where + ": '" + extension + "' is not a file name extension");
  }
  // The case is kept for the pattern: "DRX" gives "*.DRX", while invented() lowers it for the
  // type's name.
  return extension;
}

std::optional<std::string> iconFile(const launch::Bundle& bundle, const PropertyList& dictionary,
                                    std::string_view key, const std::string& where) {
  std::optional<std::string> name = string(dictionary, key, where);
  if (!name) return std::nullopt;
  // With no "/" and neither "." nor "..", the joined path below names an entry directly inside
  // Contents/Resources.
  if (*name == "." || *name == ".." || name->find('/') != std::string::npos) {
    refuse(where + ": " + std::string(key) + " ('" + *name +
           "') is not a file name in Contents/Resources");
  }
  // "drawing" becomes "drawing.icns", while "notes.png" stays as it is. The path is put together
  // without looking whether the file exists.
  if (name->find('.') == std::string::npos) *name += ".icns";
  return bundle.bundlePath() + "/Contents/Resources/" + *name;
}

// One exported or imported entry after its checks. The parents in conformsTo stay type
// identifiers, because a parent may be declared later in the list; declareExported() resolves them
// once all entries are loaded.
struct TypeDeclaration {
  std::string identifier;
  std::optional<std::string> mimeType;
  std::vector<std::string> extensions;
  std::vector<std::string> conformsTo;
  std::optional<std::string> description;
  std::optional<std::string> iconFile;
  bool exported = false;
};

std::vector<TypeDeclaration> typeDeclarations(const launch::Bundle& bundle) {
  std::vector<TypeDeclaration> out;
  // Exported entries come first, so findDeclaration(), which returns the first match, prefers them
  // when both lists hold the same identifier.
  for (std::string_view key :
       {launch::keys::UTExportedTypeDeclarations, launch::keys::UTImportedTypeDeclarations}) {
    for (const auto& [dictionary, where] : dictionaries(bundle, key)) {
      TypeDeclaration type;
      type.exported = key == launch::keys::UTExportedTypeDeclarations;
      std::optional<std::string> identifier = string(*dictionary, "UTTypeIdentifier", where);
      if (!identifier) refuse(where + ": UTTypeIdentifier is missing");
      type.identifier = *identifier;
      type.description = string(*dictionary, "UTTypeDescription", where);
      type.conformsTo = strings(*dictionary, "UTTypeConformsTo", where);
      type.iconFile = iconFile(bundle, *dictionary, "UTTypeIconFile", where);
      if (const PropertyList* tags = dictionary->find("UTTypeTagSpecification")) {
        if (tags->kind != PropertyList::Kind::Dictionary) {
          refuse(where + ": UTTypeTagSpecification is not a dictionary");
        }
        std::vector<std::string> mimeTypes = strings(*tags, "public.mime-type", where);
        // Only the first MIME type listed is checked and kept, whereas every extension is.
        if (!mimeTypes.empty()) type.mimeType = checkedMimeType(mimeTypes.front(), where);
        for (const std::string& extension : strings(*tags, "public.filename-extension", where)) {
          type.extensions.push_back(checkedExtension(extension, where));
        }
      }
      out.push_back(std::move(type));
    }
  }
  return out;
}

class Reader {
 public:
  // The bundle is held by reference and must outlive the Reader. Loading the declarations happens
  // here, so construction can already throw.
  Reader(const launch::Bundle& bundle, std::string identifier)
      : bundle_(bundle), identifier_(lowerCase(identifier)), types_(typeDeclarations(bundle)) {}

  DocumentTypes read() {
    // Declaring these before the document types lets an entry that names one by identifier find it
    // and add an icon. Imported types are not declared, only looked up.
    for (const TypeDeclaration& type : types_) {
      if (type.exported) declareExported(type);
    }
    for (const auto& [dictionary, where] :
         dictionaries(bundle_, launch::keys::CFBundleDocumentTypes)) {
      readDocumentType(*dictionary, where);
    }
    for (const auto& [dictionary, where] : dictionaries(bundle_, launch::keys::CFBundleURLTypes)) {
      for (const std::string& scheme : strings(*dictionary, "CFBundleURLSchemes", where)) {
        std::string lower = checkedScheme(scheme, where);
        // The comparison is on the lowered scheme, so "Example" and "example" count as one.
        if (std::find(result_.urlSchemes.begin(), result_.urlSchemes.end(), lower) ==
            result_.urlSchemes.end()) {
          result_.urlSchemes.push_back(lower);
        }
        list("x-scheme-handler/" + lower);
      }
    }
    // Has to follow every declare() call, since it filters the finished list.
    keepOutSystemTypes();
    // The result is moved out, so a Reader is good for one read().
    return std::move(result_);
  }

 private:
  // A scheme as RFC 3986 has it: a letter, then letters, digits, "+", "-" and ".".
  static std::string checkedScheme(const std::string& scheme, const std::string& where) {
    bool valid = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                 std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                   // This test covers the first character too and limits letters to ASCII,
                   // whatever isalpha() accepts in the current locale. "ex+s" passes, "1http"
                   // fails on its first character and "a;b" fails here.
                   return (c < 0x80 && std::isalnum(c)) || c == '+' || c == '-' || c == '.';
                 });
    if (!valid) refuse(where + ": '" + scheme + "' is not a URL scheme");
    return lowerCase(scheme);
  }

  void list(const std::string& type) {
    // A linear search over the vector keeps the order of first appearance, which a sorted set
    // would lose.
    if (std::find(result_.mimeTypes.begin(), result_.mimeTypes.end(), type) ==
        result_.mimeTypes.end()) {
      result_.mimeTypes.push_back(type);
    }
  }

  // The pointer is into result_.declared and may dangle once declare() appends, so use it at once
  // and do not store it.
  MimeTypeDeclaration* declaration(const std::string& type) {
    for (MimeTypeDeclaration& declared : result_.declared) {
      if (declared.type == type) return &declared;
    }
    return nullptr;
  }

  void declare(MimeTypeDeclaration type) {
    // A second declaration of a type is merged into the first: new patterns are added and a
    // missing icon is filled in, while the first comment and parents stay. Two entries for
    // application/vnd.example.v with "v" and "w" give one declaration with "*.v" and "*.w".
    if (MimeTypeDeclaration* earlier = declaration(type.type)) {
      for (std::string& glob : type.globs) {
        if (std::find(earlier->globs.begin(), earlier->globs.end(), glob) == earlier->globs.end()) {
          earlier->globs.push_back(glob);
        }
      }
      if (!earlier->iconFile) earlier->iconFile = type.iconFile;
      return;
    }
    result_.declared.push_back(std::move(type));
  }

  std::string invented(const std::string& extension, const std::string& where) const {
    // For the identifier "com.example.App", the extension "DRX" gives
    // "application/x-com.example.app-drx". "drx" gives the same name, and declare() then joins
    // their patterns.
    std::string type = "application/x-" + identifier_ + "-" + lowerCase(extension);
    // checkedExtension() lets through text that a MIME type cannot hold, such as "été", so the
    // finished name is checked again.
    if (!isValidMimeType(type)) {
      refuse(where + ": the extension '" + extension + "' cannot name a MIME type");
    }
    return type;
  }

  const TypeDeclaration* findDeclaration(const std::string& identifier) const {
    for (const TypeDeclaration& type : types_) {
      if (type.identifier == identifier) return &type;
    }
    return nullptr;
  }

  // The MIME type a type identifier stands for, when the bundle or the table knows one.
  std::optional<std::string> mimeTypeOf(const std::string& identifier) const {
    // The bundle's own declaration decides alone: once the identifier is found here, the table is
    // not asked, even when the declaration yields no MIME type.
    if (const TypeDeclaration* type = findDeclaration(identifier)) {
      if (type->mimeType) return type->mimeType;
      if (type->exported && !type->extensions.empty()) {
        // The first extension names the type for all of them: "notes" and "nts" give one type
        // ending in "-notes" that has both patterns.
        return invented(type->extensions.front(), identifier);
      }
      return std::nullopt;
    }
    for (const KnownType& known : kKnownTypes) {
      if (known.identifier == identifier) return std::string(known.mimeType);
    }
    return std::nullopt;
  }

  void declareExported(const TypeDeclaration& type) {
    std::optional<std::string> mimeType = mimeTypeOf(type.identifier);
    if (!mimeType) {
      // An exported type that cannot be named is noted and skipped, so the rest of the bundle is
      // still read.
      result_.notes.push_back(type.identifier +
                              ": an exported type without a MIME type or extension; left out");
      return;
    }
    MimeTypeDeclaration declared;
    declared.type = *mimeType;
    declared.comment = type.description.value_or(type.identifier);
    for (const std::string& parent : type.conformsTo) {
      std::optional<std::string> parentType = mimeTypeOf(parent);
      // Parents that resolve to no MIME type are dropped. The second test stops a type from being
      // its own parent: one declared as text/plain that conforms to public.text would resolve to
      // text/plain twice.
      if (parentType && *parentType != *mimeType) declared.subClassOf.push_back(*parentType);
    }
    for (const std::string& extension : type.extensions) declared.globs.push_back("*." + extension);
    declared.iconFile = type.iconFile;
    declare(std::move(declared));
  }

  static bool isPrivateMimeType(const std::string& type) {
    // Expects a type already checked and lowered by checkedMimeType(). "application/vnd.example.v"
    // leaves "vnd.example.v", which is private; "text/plain" leaves "plain", which is not.
    std::string_view subtype = std::string_view(type).substr(type.find('/') + 1);
    return subtype.starts_with("x-") || subtype.starts_with("vnd.");
  }

  void readDocumentType(const PropertyList& dictionary, const std::string& where) {
    // Without a name, the position text such as "CFBundleDocumentTypes entry 2" becomes the
    // comment of the types declared here.
    std::string name = string(dictionary, "CFBundleTypeName", where).value_or(where);
    std::optional<std::string> role = string(dictionary, "CFBundleTypeRole", where);
    std::optional<std::string> icon = iconFile(bundle_, dictionary, "CFBundleTypeIconFile", where);
    std::vector<std::string> extensions;
    for (const std::string& extension : strings(dictionary, "CFBundleTypeExtensions", where)) {
      // "*" stands for every file on macOS; a desktop has no such type.
      if (extension != "*") extensions.push_back(checkedExtension(extension, where));
    }
    std::vector<std::string> types;
    for (const std::string& type : strings(dictionary, "CFBundleTypeMIMETypes", where)) {
      std::string checked = checkedMimeType(type, where);
      types.push_back(checked);
      // A private type is the bundle's own: it gets the extensions as its patterns.
      if (isPrivateMimeType(checked) && !extensions.empty()) {
        // Patterns are the third field and parents the fourth; the loop below fills the patterns.
        // Each private type of the entry gets all its extensions.
        MimeTypeDeclaration declared{checked, name, {}, {}, icon};
        for (const std::string& extension : extensions) declared.globs.push_back("*." + extension);
        declare(std::move(declared));
      }
    }
    for (const std::string& identifier : strings(dictionary, "LSItemContentTypes", where)) {
      std::optional<std::string> type = mimeTypeOf(identifier);
      // An unknown identifier costs a note and not a refusal, because the entry's other types can
      // still be opened.
      if (!type) {
        result_.notes.push_back(where + ": the type " + identifier +
                                " has no MIME type that this tool knows; left out");
        continue;
      }
      types.push_back(*type);
      // The lookup gives null for a type the bundle has not declared, such as image/png from the
      // table, so that type gets no icon. An icon from UTTypeIconFile is kept.
      if (MimeTypeDeclaration* declared = declaration(*type); declared && !declared->iconFile) {
        declared->iconFile = icon;
      }
    }
    // Extensions name types only when nothing above gave one. An entry with text/plain and "txt"
    // invents nothing, but one whose identifiers are all unknown falls back to its extensions.
    if (types.empty()) {
      for (const std::string& extension : extensions) {
        std::string type = invented(extension, where);
        declare({type, name, {"*." + extension}, {}, icon});
        types.push_back(type);
      }
    }
    // A type the application declares but does not open.
    if (role == "None") return;
    // An absent role is not equal to "None", so such an entry counts as opened. Declarations were
    // made above and stay for a "None" entry too.
    for (const std::string& type : types) list(type);
  }

  // A type the system's database defines is the system's: a bundle that declared it again would
  // change its name, patterns and icon for every application. The bundle may still open it.
  void keepOutSystemTypes() {
    // Spares the query of the system's database when there is nothing to filter.
    if (result_.declared.empty()) return;
    std::set<std::string> system = platform::systemMimeTypes();
    // Only the declarations shrink; result_.mimeTypes still lists the type. declare() keeps types
    // unique, so each one removed adds a single note.
    std::erase_if(result_.declared, [&](const MimeTypeDeclaration& type) {
      if (!system.count(type.type)) return false;
      result_.notes.push_back(type.type +
                              ": a type the system already defines; the bundle may open it, but "
                              "its name, patterns and icon stay the system's");
      return true;
    });
  }

  const launch::Bundle& bundle_;
  std::string identifier_;
  // Unchanged after construction, so pointers from findDeclaration() stay valid as long as the
  // Reader.
  std::vector<TypeDeclaration> types_;
  DocumentTypes result_;
};

}  // namespace

DocumentTypes readDocumentTypes(const launch::Bundle& bundle, const std::string& identifier) {
  return Reader(bundle, identifier).read();
}

}  // namespace appbundle
