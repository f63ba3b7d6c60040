#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// jpackage's file association files: a Java properties file with `extension`, `mime-type`,
/// `description` and `icon`, one association per file.
namespace appbundle {

struct FileAssociation {
  /// One or more, separated by blanks in the file ("exa exb").
  std::vector<std::string> extensions;
  std::optional<std::string> mimeType;
  std::optional<std::string> description;
  /// The icon file as the properties file names it.
  std::optional<std::string> icon;
};

/// The association in the text of such a file; `path` names it in messages. Raises
/// base::Exception for a key it does not know, a missing extension, an extension holding
/// "/" or a pattern character, or a MIME type that is not type/subtype.
FileAssociation parseFileAssociation(std::string_view text, const std::string& path);

/// The entries of a Java properties file, in file order: comments (`#`, `!`), `=`, `:` or blank
/// separators, backslash line continuations and escapes (`\t`, `\n`, `\uXXXX`, ...).
std::vector<std::pair<std::string, std::string>> parseProperties(std::string_view text);

}  // namespace appbundle
