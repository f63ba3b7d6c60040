#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A shared-mime-info package: the MIME types an application defines, with their file name
/// patterns, as the XML file that goes into a `mime/packages` folder (the user's, or the
/// system's /usr/share/mime/packages) and that update-mime-database reads.
namespace appbundle {

struct MimeTypeDeclaration {
  /// "application/x-com.example.app-exa".
  std::string type;
  /// The type's name for people ("Example document").
  std::string comment;
  /// File name patterns ("*.exa").
  std::vector<std::string> globs;
  /// Types it is a kind of ("application/xml").
  std::vector<std::string> subClassOf;
  /// The icon file (absolute) of documents of this type, when the bundle names one.
  std::optional<std::string> iconFile;
};

/// The package's XML text: every type with its comment, parents and globs, each text escaped.
std::string mimePackageXml(const std::vector<MimeTypeDeclaration>& types);

/// Text for an XML element or attribute value: `&`, `<`, `>`, `"` and `'` as references.
std::string xmlEscaped(std::string_view text);

/// Whether the text is a MIME type a desktop entry and a package can hold: a media type and a
/// subtype of letters, digits and `!#$&^_.+-`, joined by one `/`.
bool isValidMimeType(std::string_view type);

/// The name of a MIME type's icon in an icon theme ("application/pdf" gives "application-pdf").
std::string mimeTypeIconName(std::string_view type);

}  // namespace appbundle
