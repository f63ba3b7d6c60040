#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Text of the bundle's in rpmbuild's build recipe. rpmbuild expands macros in every line
/// before it looks for section names ("%post") and conditionals ("%if", after blanks too), and
/// `%global` expands its body once when it is defined and again when it is used: text of the
/// bundle's may stand only where one expansion undoes its escaping, and no line of it may begin
/// with '%' once expanded.
namespace appbundle {

/// The description's body for the recipe: each paragraph broken at blanks into lines of at most
/// 80 columns, but never before a word that begins with '%', each '%' doubled. Absent when a
/// line would still begin with '%' (a paragraph that does).
std::optional<std::string> recipeDescription(std::string_view text);

/// A regular expression, for the body of a `%global`, that matches exactly this text: letters,
/// digits, '_', '-' and '/' as they are, '.' and '+' escaped. Absent for any other character, which
/// such a body could not hold safely.
std::optional<std::string> recipeRegexLiteral(std::string_view text);

}  // namespace appbundle
