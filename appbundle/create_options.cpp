/*
 * Turns the arguments of create into a CreateOptions and holds the help text. parseCreateOptions
 * walks the arguments and lets applyOption find each one's row in optionTable; the row's setter
 * checks the single value and stores it. Rules that involve several options are checked after the
 * walk, so the order of the arguments does not matter to them. Errors go to usageError, and the
 * code after each such call relies on it not returning.
 */
#include "appbundle/create_options.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "appbundle/create_class_path.h"
#include "appbundle/option_table.h"
#include "base/exception.h"
#include "base/strings.h"

namespace appbundle {
namespace {

void setRuntime(CreateOptions& options, RuntimeForm form, const std::string& value) {
  // RuntimeForm::None doubles as "not given yet", so giving the same runtime option twice is
  // refused just like mixing two of them.
  if (options.runtimeForm != RuntimeForm::None) {
    usageError("only one of --runtime-image, --jlink and --link-runtime may be given");
  }
  options.runtimeForm = form;
  options.runtimeHome = value;
}

void addDefaultOption(CreateOptions& options, const std::string& value) {
  // Only the first "=" divides the value, so the option may contain more of them: "mem=-Da=b"
  // gives the key "mem" and the option "-Da=b". An empty key is refused, but an empty option after
  // the "=" is accepted.
  std::size_t equals = value.find('=');
  if (equals == std::string::npos || equals == 0) {
    usageError("--default-option takes KEY=OPTION, not '" + value + "'");
  }
  std::string key = value.substr(0, equals);
  for (const auto& [existing, option] : options.defaultOptions) {
    if (existing == key) usageError("--default-option " + key + " is given twice");
  }
  options.defaultOptions.emplace_back(key, value.substr(equals + 1));
}

void addModules(CreateOptions& options, const std::string& value) {
  // The condition is <= so that an empty last name is seen as well. For "a,b" the position goes 0,
  // 2, 4 and the loop ends past size 3; for "a," it reaches 2, equal to the size, and the empty
  // name found there is refused. An empty value fails in the same way.
  for (std::size_t at = 0; at <= value.size();) {
    std::size_t comma = value.find(',', at);
    if (comma == std::string::npos) comma = value.size();
    std::string module = value.substr(at, comma - at);
    if (module.empty()) usageError("--add-modules takes M,N,... without empty names");
    options.addModules.push_back(module);
    at = comma + 1;
  }
}

void addModulePath(CreateOptions& options, const std::string& value) {
  for (std::size_t at = 0; at <= value.size();) {
    // Without a further colon, find returns npos, the largest value of its type, and min turns
    // that into the end of the text. As in addModules, <= in the loop lets a trailing separator
    // show up as an empty entry. Entries of repeated options are appended in order.
    std::size_t colon = std::min(value.find(':', at), value.size());
    std::string entry = value.substr(at, colon - at);
    if (entry.empty()) usageError("--module-path takes PATH:PATH:... without empty entries");
    options.modulePath.push_back(entry);
    at = colon + 1;
  }
}

// NAME[/CLASS]: a module name and, if given, a class, both Java names joined by dots.
void setModule(CreateOptions& options, const std::string& value) {
  setOnce(options.module, "--module", value);
  std::size_t slash = value.find('/');
  // Bytes with the high bit set are let through, which admits the UTF-8 form of non-ASCII letters
  // without decoding them. A slash is not in the set, so "m/a/B" is refused: the part after the
  // first slash is "a/B".
  auto isName = [](std::string_view name) {
    bool valid = !name.empty() && name.front() != '.' && name.back() != '.';
    for (char c : name) {
      valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '.' || (c & 0x80));
    }
    return valid;
  };
  std::string_view text = value;
  // With no slash, substr(0, npos) is the whole text and the class part is not looked at.
  // "org.app/" does have a slash, so its empty class is refused.
  if (!isName(text.substr(0, slash)) ||
      (slash != std::string::npos && !isName(text.substr(slash + 1)))) {
    usageError("--module '" + value + "': not NAME or NAME/CLASS");
  }
}

// A URL scheme as RFC 3986 has it: a letter, then letters, digits, "+", "-" and ".".
void addUrlScheme(CreateOptions& options, const std::string& value) {
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The test for empty comes first because value[0] is read right after it. "x-app" passes, while
  // "1app" fails on its first character and "app:" on the colon, so the scheme is given bare.
  bool valid = !value.empty() && isLetter(value[0]);
  for (char c : value) {
    valid = valid && (isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
  }
  if (!valid) usageError("--url-scheme '" + value + "': not a URL scheme");
  options.urlSchemes.push_back(value);
}

// CLASS.METHOD: Java names joined by dots, at least a class and its method.
void setOpenHandler(CreateOptions& options, const std::string& value) {
  setOnce(options.openHandler, "--open-handler", value);
  // The dot required here makes sure there are at least two names, which the loop alone would not
  // notice: "main" is a valid single name but has no class.
  bool valid = value.find('.') != std::string::npos;
  // Each part between dots is checked by itself, up to and including an empty one after a last
  // dot, so "a..run" and "a.Main." are both refused. The loop stops at the first bad part.
  for (std::size_t at = 0; valid && at <= value.size();) {
    std::size_t dot = std::min(value.find('.', at), value.size());
    std::string_view name = std::string_view(value).substr(at, dot - at);
    // The test for empty guards name[0]. A digit may not start a part but may follow:
    // "app.Main2.open" passes, "app.2Main.open" does not.
    valid = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
    for (char c : name) {
      valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '$' || (c & 0x80));
    }
    at = dot + 1;
  }
  if (!valid) usageError("--open-handler '" + value + "': not CLASS.METHOD");
}

// The class a window manager knows the windows by: a text of one line, as StartupWMClass holds.
void setWindowClass(CreateOptions& options, const std::string& value) {
  setOnce(options.wmClass, "--wm-class", value);
  bool valid = !value.empty();
  // The cast matters where char is signed: bytes of UTF-8 sequences would be negative there and
  // fail the comparison with 0x20. What is refused are the ASCII control characters, tab and line
  // breaks among them, and DEL.
  for (char c : value) valid = valid && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
  // Not echoed: the value may hold the line break that makes it wrong.
  if (!valid) usageError("--wm-class: not a window class (one line of text, not empty)");
}

void setNeedsDesktop(CreateOptions& options, bool needs) {
  // The optional has three states: unset leaves the question to a default found elsewhere, and a
  // set one may only be repeated with the same value. Giving --needs-desktop twice is therefore
  // harmless, but giving both forms is an error in either order.
  if (options.needsDesktop && *options.needsDesktop != needs) {
    usageError("--needs-desktop and --no-needs-desktop exclude each other");
  }
  options.needsDesktop = needs;
}

// The JVM expands no "*" in the class path the launcher passes, so create lists a bundle
// folder's jars itself and refuses a "*" it cannot list.
void addClassPathEntry(CreateOptions& options, const std::string& value) {
  if (isFolderWildcard(value) && !isBundleFolderWildcard(value)) {
    usageError("--class-path " + value +
               ": a \"*\" stands only for the jars of a folder of the bundle "
               "($APP_ROOT/Contents/Java/DIR/*)");
  }
  options.classPath.push_back(value);
}

void addWords(std::vector<std::string>& list, const std::string& option, const std::string& value) {
  // The loop keeps the returned vector alive until it ends, so its words can be moved out. Words
  // of a repeated option are added after those already in the list.
  for (std::string& word : splitOptionWords(option, value)) list.push_back(std::move(word));
}

using Option = OptionRow<CreateOptions>;

const std::vector<Option>& optionTable() {
  using O = CreateOptions;
  using S = const std::string&;
  // A row holds the option's name, whether it takes a value, and the setter that stores it. The
  // setters for --name and --dest plainly assign, so the last one given wins, while those that
  // push onto a list collect every use. The table is built once, on the first call. A new option
  // also needs its lines in createUsage, which is not derived from these rows.
  static const std::vector<Option> table = {
      {"--name", true, [](O& o, S v) { o.name = v; }},
      {"--identifier", true, [](O& o, S v) { setOnce(o.identifier, "--identifier", v); }},
      {"--main-class", true, [](O& o, S v) { setOnce(o.mainClass, "--main-class", v); }},
      {"--main-jar", true, [](O& o, S v) { setOnce(o.mainJar, "--main-jar", v); }},
      {"--jar", true, [](O& o, S v) { o.jars.push_back(v); }},
      {"--input", true, [](O& o, S v) { o.inputs.push_back(v); }},
      {"--app-version", true, [](O& o, S v) { setOnce(o.appVersion, "--app-version", v); }},
      {"--java-version", true, [](O& o, S v) { setOnce(o.javaVersion, "--java-version", v); }},
      {"--java-options", true, [](O& o, S v) { addWords(o.javaOptions, "--java-options", v); }},
      {"--default-option", true, addDefaultOption},
      {"--arguments", true, [](O& o, S v) { addWords(o.arguments, "--arguments", v); }},
      {"--fixed-arguments", true,
       [](O& o, S v) { addWords(o.fixedArguments, "--fixed-arguments", v); }},
      {"--working-directory", true,
       [](O& o, S v) { setOnce(o.workingDirectory, "--working-directory", v); }},
      {"--application-jar", true,
       [](O& o, S v) { setOnce(o.applicationJar, "--application-jar", v); }},
      {"--privileged", false, [](O& o, S) { o.privileged = true; }},
      {"--needs-desktop", false, [](O& o, S) { setNeedsDesktop(o, true); }},
      {"--no-needs-desktop", false, [](O& o, S) { setNeedsDesktop(o, false); }},
      {"--icon", true, [](O& o, S v) { setOnce(o.icon, "--icon", v); }},
      {"--dest", true, [](O& o, S v) { o.destination = v; }},
      {"--force", false, [](O& o, S) { o.force = true; }},
      {"--no-check", false, [](O& o, S) { o.check = false; }},
      {"--runtime-image", true, [](O& o, S v) { setRuntime(o, RuntimeForm::Image, v); }},
      {"--jlink", true, [](O& o, S v) { setRuntime(o, RuntimeForm::Jlink, v); }},
      {"--link-runtime", true, [](O& o, S v) { setRuntime(o, RuntimeForm::Link, v); }},
      {"--add-modules", true, addModules},
      {"--module-path", true, addModulePath},
      {"--module", true, setModule},
      {"--file-associations", true, [](O& o, S v) { o.fileAssociations.push_back(v); }},
      {"--add-launcher", true, [](O& o, S v) { o.addLaunchers.push_back(v); }},
      {"--url-scheme", true, addUrlScheme},
      {"--single-instance", false, [](O& o, S) { o.singleInstance = true; }},
      {"--open-handler", true, setOpenHandler},
      {"--jlink-options", true, [](O& o, S v) { addWords(o.jlinkOptions, "--jlink-options", v); }},
      {"--jlink-all-modules", false, [](O& o, S) { o.jlinkAllModules = true; }},
      {"--no-copy-class-path", false, [](O& o, S) { o.copyClassPath = false; }},
      {"--class-path", true, addClassPathEntry},
      {"--native-libs", true, [](O& o, S v) { o.nativeLibs.push_back(v); }},
      {"--startup-cache", false, [](O& o, S) { o.startupCache = true; }},
      {"--category", true, [](O& o, S v) { setOnce(o.category, "--category", v); }},
      {"--description", true, [](O& o, S v) { setOnce(o.description, "--description", v); }},
      {"--copyright", true, [](O& o, S v) { setOnce(o.copyright, "--copyright", v); }},
      {"--vendor", true, [](O& o, S v) { setOnce(o.vendor, "--vendor", v); }},
      {"--wm-class", true, setWindowClass},
      {"--terminal", false, [](O& o, S) { o.terminal = true; }},
      {"--verbose", false, [](O& o, S) { o.verbose = true; }},
      {"--help", false, [](O& o, S) { o.help = true; }},
  };
  return table;
}

}  // namespace

std::vector<std::string> splitOptionWords(const std::string& option, const std::string& value) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word.empty() because a pair of quotes with nothing between them is still a
  // word: -a "" gives two words, the second one empty.
  bool inWord = false;
  char quote = 0;
  for (char c : value) {
    if (quote != 0) {
      // Only the quote that opened the group closes it, so "it's" in double quotes keeps its
      // apostrophe. There is no escape character; a backslash is copied like any other character.
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      // Quotes may also start in the middle of a word and do not split it: -Dname="a b" becomes
      // the single word -Dname=a b.
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      // Several blanks in a row add nothing, since inWord is already false at the second. The
      // clear that follows gives the moved-from string a known state before it is used again.
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote != 0) usageError(option + " '" + value + "': a quote is not closed");
  // The last word has no blank after it to end it, so it is added here.
  if (inWord) words.push_back(std::move(word));
  return words;
}

CreateOptions parseCreateOptions(const Arguments& arguments) {
  CreateOptions options;
  // Records that --name occurred, not that it has a usable value: an empty name passes the parser
  // and is refused by checkName.
  bool named = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Both "--name X" and "--name=X".
    named = named || arguments[i] == "--name" || base::hasPrefix(arguments[i], "--name=");
    // jpackage's short name of --module.
    if (arguments[i] == "-m") {
      if (i + 1 == arguments.size()) usageError("-m needs a value");
      // The value is consumed here, and the loop's own increment then moves past it. Both
      // spellings go through setModule, so they share one field and the same checks.
      setModule(options, arguments[++i]);
      continue;
    }
    // applyOption hands back the index of the last argument it used, so a value given as a
    // separate argument is not read as an option in the next round.
    i = applyOption(optionTable(), arguments, i, options);
  }
  // Help wins over the rules below, so --help works without --name. The caller has to look at
  // options.help first, because what is returned here may lack the required options.
  if (options.help) return options;
  if (!named) usageError("--name is required");
  // These two only shape what jlink builds, so they are refused with the other runtime forms and
  // with none.
  if (options.runtimeForm != RuntimeForm::Jlink) {
    if (!options.jlinkOptions.empty()) usageError("--jlink-options needs --jlink");
    if (options.jlinkAllModules) usageError("--jlink-all-modules needs --jlink");
  }
  if (options.openHandler && !options.singleInstance) {
    usageError("--open-handler needs --single-instance");
  }
  if (options.module && options.mainJar) {
    usageError("--module and --main-jar exclude each other (the main jar goes on --module-path)");
  }
  // --main-class may still go with a bare --module NAME; planModules then uses it before the main
  // class recorded in the module's descriptor.
  if (options.module && options.mainClass && options.module->find('/') != std::string::npos) {
    usageError("--main-class and --module NAME/CLASS both name the class");
  }
  // --module is enough by itself, since planModules can take the class from the descriptor and
  // fails if there is none.
  if (!options.mainClass && !options.mainJar && !options.module) {
    usageError("--main-class, --main-jar or --module is required");
  }
  return options;
}

const char* createUsage() {
  // In a raw string, quotes and line breaks stand as they are and need no escapes. The text must
  // not contain a closing parenthesis directly followed by a double quote, which would end the
  // literal early.
  return R"(Usage: appbundle create --name NAME (--main-class CLASS | --main-jar FILE | --module M)
       [OPTION...]

Makes NAME.app from jars and options, with the launcher as Contents/MacOS/NAME.

  --name NAME              the bundle's name: NAME.app, Contents/MacOS/NAME, CFBundleName
  --identifier ID          CFBundleIdentifier (letters, digits, "-" and ".")
  --main-class CLASS       JVMMainClassName; default: the Main-Class of --main-jar's manifest
  --main-jar FILE          the application's jar, into Contents/Java
  --jar FILE               one more jar, into Contents/Java (repeatable)
  --module-path PATH       folders of modules, or modules (modular jars; jmods with --jlink),
                           ":"-separated (repeatable): the modules the application needs go
                           into the bundle (JVMModulePath, or the --jlink runtime)
  --module, -m M[/CLASS]   JVMMainModule: the main module, found on --module-path; its class,
                           or --main-class, or the one its descriptor records
  --add-modules M,...      modules to resolve besides the main one (from --module-path or the
                           runtime); with --jlink also linked into the runtime
  --input DIR              a folder whose contents go into Contents/Java (repeatable)
  --app-version V          CFBundleShortVersionString and CFBundleVersion
  --java-version TEXT      JVMVersion: the Java the runtime search asks for ("17", "21+")
  --java-options OPTS      JVMOptions entries, split at spaces, quotes grouping (repeatable)
  --default-option KEY=OPT one JVMDefaultOptions entry, which the user may override (repeatable)
  --arguments ARGS         JVMDefaultArguments: the program arguments a launch without any
                           gets, as jpackage's --arguments; split as --java-options (repeatable)
  --fixed-arguments ARGS   JVMArguments: arguments before the program arguments of every
                           launch, split as --java-options (repeatable)
  --working-directory DIR  WorkingDirectory ("$APP_ROOT" stands for the bundle)
  --application-jar NAME   JVMApplicationBundle: the jar of Contents/Java that is cached
  --privileged             JVMRunPrivileged: start with administrator rights
  --needs-desktop          JVMNeedsDesktop: the application shows windows, so an installed
                           runtime without the X11 toolkit (a headless one) is never chosen;
                           default: whether jdeps finds java.desktop in the jars (yes when
                           there is no jdeps: --runtime-image's or --jlink's JDK, JAVA_HOME's,
                           the one on PATH)
  --no-needs-desktop       JVMNeedsDesktop false: a headless runtime will do
  --icon FILE              an .icns, .png or .svg icon, into Contents/Resources (CFBundleIconFile)
  --category NAME          LSApplicationCategoryType: a freedesktop main category (Development,
                           Game, ...) or an Apple one (public.app-category.developer-tools)
  --description TEXT       CFBundleGetInfoString (the menu entry's Comment)
  --copyright TEXT         NSHumanReadableCopyright
  --vendor NAME            AppBundleVendor: who makes the application
  --wm-class NAME          AppBundleWMClass: the class the windows have (the menu entry's
                           StartupWMClass); default: the main class with "-" for "."
  --terminal               AppBundleTerminal: a program of the terminal (Terminal=true)
  --startup-cache          JVMStartupCache: keep the JVM's start-up cache for the application
  --class-path ENTRY       a JVMClassPath entry after the bundle's jars ("$APP_ROOT/..."; repeatable);
                           "$APP_ROOT/Contents/Java/DIR/*" lists the jars of that folder
  --native-libs DIR        a folder whose contents go into Contents/MacOS, where
                           java.library.path looks (repeatable)
  --dest DIR               where NAME.app is made (default: the current folder)
  --force                  replace an existing NAME.app, once the new one is complete
  --no-check               do not check that a jar holds the main class
  --no-copy-class-path     leave the jars that manifests' Class-Path name where they are
  --verbose                list each jar a manifest names that does not exist, not only the count
  --file-associations FILE a document type from jpackage's properties file (extension,
                           mime-type, description, icon): CFBundleDocumentTypes (repeatable)
  --url-scheme SCHEME      a URL scheme the application opens: CFBundleURLTypes (repeatable)
  --add-launcher NAME=FILE another executable Contents/MacOS/NAME with settings of its own,
                           from jpackage's properties file (main-class, arguments,
                           java-options, icon, description, linux-shortcut) (repeatable)
  --single-instance        LSMultipleInstancesProhibited: a later launch hands its arguments to
                           the running instance
  --open-handler CLASS.METHOD
                           JVMOpenHandler: the static method (String[]) that receives them

The runtime, at most one of (none: the launcher searches the installed runtimes):
  --runtime-image HOME     copy the Java runtime image HOME into the bundle
  --jlink HOME             make a small runtime with HOME's jlink, for the modules the jars use
  --jlink-options OPTS     jlink's options, in place of --strip-debug --no-header-files
                           --no-man-pages --generate-cds-archive (split as --java-options)
  --jlink-all-modules      link every module of the JDK, as jpackage does, not only those needed
  --link-runtime HOME      link to the runtime HOME instead of copying it (for development)
)";
}

}  // namespace appbundle
