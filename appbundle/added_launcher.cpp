/*
 * Turns one --add-launcher value into an AddedLauncher and, as a separate step, reduces a
 * launcher's finished property list to what sets it apart from the bundle's. The reading checks
 * the name before it touches the file, then takes the properties one by one; the first thing wrong
 * ends it with an exception, so a caller gets a whole launcher or none. The comparison works on
 * two dictionaries that its caller has built and shares no state with the reading.
 */
#include "appbundle/added_launcher.h"

#include "appbundle/create_options.h"
#include "appbundle/file_associations.h"
#include "base/exception.h"
#include "base/strings.h"
#include "platform/file_system.h"

namespace appbundle {
namespace {

[[noreturn]] void fail(const std::string& reason) {
  throw base::Exception(base::FailureKind::Create, reason);
}

// Compares with ASCII ranges, so the locale has no say. A '/' is refused like any other character,
// which keeps the name a single path component, and 255 bytes is the usual limit for a file name
// on Linux.
bool isExecutableName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.' || name[0] == '-') return false;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '+' || c == '-';
    if (!plain) return false;
  }
  return true;
}

formats::PropertyList emptyLike(const formats::PropertyList& value) {
  formats::PropertyList empty;
  empty.kind = value.kind;
  return empty;
}

}  // namespace

AddedLauncher readAddedLauncher(const std::string& value, const std::string& bundleExecutable) {
  // The first '=' divides the value, so the path may hold more of them: "tool=a=b.conf" gives the
  // name "tool" and the file "a=b.conf". "=x" passes here and fails the name check below.
  std::size_t equals = value.find('=');
  if (equals == std::string::npos) fail("--add-launcher " + value + ": NAME=FILE is needed");
  AddedLauncher launcher;
  launcher.name = value.substr(0, equals);
  launcher.file = value.substr(equals + 1);
  std::string option = "--add-launcher " + launcher.name;
  if (!isExecutableName(launcher.name)) {
    fail(option +
         ": a launcher's name holds only letters, digits, '.', '_', '+' and '-', and "
         "does not start with '.' or '-'");
  }
  if (launcher.name == bundleExecutable) {
    fail(option + ": the bundle's own executable has that name (--name)");
  }
  platform::FileStatus kind = platform::fileStatus(launcher.file);
  if (!kind.exists() || kind.isFolder()) fail(option + ": " + launcher.file + ": no such file");
  base::Result<std::string> text = platform::readFile(launcher.file);
  if (!text)
    fail(option + ": " + launcher.file + ": cannot be read (" + text.failure().reason + ")");
  for (const auto& [key, property] : parseProperties(*text)) {
    std::string where = option + " (" + launcher.file + ", " + key + ")";
    if (key == "main-class") {
      launcher.mainClass = property;
    } else if (key == "arguments") {
      launcher.arguments = splitOptionWords(where, property);
    } else if (key == "java-options") {
      launcher.javaOptions = splitOptionWords(where, property);
    } else if (key == "icon") {
      launcher.icon = property;
    } else if (key == "description") {
      launcher.description = property;
    } else if (key == "linux-shortcut") {
      if (property != "true" && property != "false") fail(where + ": true or false is needed");
      launcher.menuEntry = property == "true";
    } else {
      fail(option + ": " + launcher.file + ": the property '" + key +
           "' is none of main-class, arguments, java-options, icon, description and "
           "linux-shortcut");
    }
  }
  return launcher;
}

formats::PropertyList launcherSettings(const formats::PropertyList& bundle,
                                       const formats::PropertyList& launcher) {
  formats::PropertyList settings;
  settings.kind = formats::PropertyList::Kind::Dictionary;
  for (const formats::PropertyList::Entry& entry : launcher.dictionary) {
    const formats::PropertyList* own = bundle.find(entry.key);
    // Values are compared by their XML text, so an array or dictionary that differs anywhere is
    // taken over whole, not merged.
    if (own == nullptr || formats::xmlPropertyList(*own) != formats::xmlPropertyList(entry.value)) {
      settings.dictionary.push_back(entry);
    }
  }
  // The launcher's settings are laid over the bundle's, so a key left out here would let the
  // bundle's value show through; the empty value covers it.
  for (const formats::PropertyList::Entry& entry : bundle.dictionary) {
    if (launcher.find(entry.key) == nullptr) {
      settings.dictionary.push_back({entry.key, emptyLike(entry.value)});
    }
  }
  return settings;
}

}  // namespace appbundle
