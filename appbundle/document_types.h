#pragma once

#include <string>
#include <vector>

#include "appbundle/mime_package.h"
#include "launch/bundle.h"

/// The documents and URLs a bundle opens, as a desktop knows them: MIME types, the types the
/// bundle itself defines (with their file name patterns and icons) and URL schemes. Read from
/// CFBundleDocumentTypes, UTExportedTypeDeclarations, UTImportedTypeDeclarations and
/// CFBundleURLTypes.
namespace appbundle {

struct DocumentTypes {
  /// The entry's MimeType= list, in the order of the settings, each type once; a URL scheme is
  /// "x-scheme-handler/<scheme>".
  std::vector<std::string> mimeTypes;
  /// The types that only this bundle defines, for its shared-mime-info package: exported type
  /// declarations, private ("x-", "vnd.") MIME types given with extensions, and document types
  /// given only by extensions, named "application/x-<identifier>-<extension>"; never one that
  /// the system's MIME database already defines (that one is only opened, with a note).
  std::vector<MimeTypeDeclaration> declared;
  /// URL schemes, lower case.
  std::vector<std::string> urlSchemes;
  /// What was left out and why, for the user.
  std::vector<std::string> notes;
};

/// Reads the bundle's types; `identifier` is the desktop entry's id, which names invented
/// types. A setting of the wrong kind, or a MIME type, extension, scheme or icon name that the
/// desktop files cannot hold, raises platform::Exception naming the setting.
DocumentTypes readDocumentTypes(const launch::Bundle& bundle, const std::string& identifier);

}  // namespace appbundle
