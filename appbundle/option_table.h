#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbundle/tool.h"
#include "base/strings.h"
#include "platform/exception.h"

/// A verb's options as a table of rows, read the same way by every verb that has one.
namespace appbundle {

[[noreturn]] inline void usageError(const std::string& reason) {
  throw platform::Exception(kUsageError, reason);
}

/// Sets an option that may be given once.
inline void setOnce(std::optional<std::string>& field, const std::string& option,
                    const std::string& value) {
  if (field) usageError(option + " is given twice");
  field = value;
}

template <typename Options>
struct OptionRow {
  std::string_view name;
  bool takesValue;
  std::function<void(Options&, const std::string&)> apply;
};

/// Applies the option at `arguments[at]`, given as "--name VALUE", "--name=VALUE" or a flag, by
/// its row of the table; returns the index of the last argument it used. An unknown option, a
/// missing value and a value given to a flag are usage errors.
template <typename Options>
std::size_t applyOption(const std::vector<OptionRow<Options>>& table, const Arguments& arguments,
                        std::size_t at, Options& options) {
  std::string argument = arguments[at];
  std::optional<std::string> value;
  if (std::size_t equals = argument.find('=');
      base::hasPrefix(argument, "--") && equals != std::string::npos) {
    value = argument.substr(equals + 1);
    argument.resize(equals);
  }
  const OptionRow<Options>* option = nullptr;
  for (const OptionRow<Options>& row : table) {
    if (row.name == argument) option = &row;
  }
  if (option == nullptr) usageError("unknown option '" + arguments[at] + "'");
  if (option->takesValue && !value) {
    if (at + 1 == arguments.size()) usageError(argument + " needs a value");
    value = arguments[++at];
  } else if (!option->takesValue && value) {
    usageError(argument + " takes no value");
  }
  option->apply(options, value.value_or(""));
  return at;
}

}  // namespace appbundle
