#include <cstdio>
#include <exception>
#include <string_view>

#include "appbundle/bundled_runtime.h"
#include "appbundle/create_options.h"
#include "appbundle/info_plist.h"
#include "appbundle/tool.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"
#include "platform/jar_file.h"
#include "platform/process.h"
#include "platform/property_list.h"
#include "platform/strings.h"
#include "platform/subprocess.h"
#include "platform/unicode.h"

namespace appbundle {
namespace {

[[noreturn]] void fail(const std::string& reason) {
  throw platform::Exception("CreateError", reason);
}

// The text as it can be shown: each byte that starts no valid UTF-8 sequence as \xHH.
std::string shown(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    if (platform::decodeUtf8(text, at, length)) {
      out.append(text, at, length);
      at += length;
    } else {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      unsigned char byte = static_cast<unsigned char>(text[at++]);
      out += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xf];
    }
  }
  return out;
}

bool isUtf8(const std::string& text) {
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    if (!platform::decodeUtf8(text, at, length)) return false;
  }
  return true;
}

void checkName(const std::string& name) {
  if (name.empty()) fail("--name: the name is empty");
  // The launcher, the desktop and the property list take the name as UTF-8 text.
  if (!isUtf8(name)) fail("--name '" + shown(name) + "': the name is not UTF-8 text");
  if (name.find_first_of(std::string("/:\0", 3)) != std::string::npos) {
    fail("--name '" + name + "': a name cannot hold \"/\", \":\" or NUL");
  }
  if (name == "." || name == "..") fail("--name '" + name + "': not a name");
}

void checkIdentifier(const std::optional<std::string>& identifier) {
  if (!identifier) return;
  bool valid = !identifier->empty();
  for (char c : *identifier) {
    valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.');
  }
  if (!valid) {
    fail("--identifier '" + *identifier + "': only letters, digits, \"-\" and \".\" are allowed");
  }
}

platform::JarFile readJar(const std::string& option, const std::string& path) {
  platform::FileKind kind = platform::fileKind(path);
  if (!kind.exists) fail(option + " " + path + ": no such file");
  if (kind.isDirectory) fail(option + " " + path + ": a folder, not a jar");
  // Never opened otherwise: a named pipe would wait for a writer.
  if (platform::entryStatus(path).kind != platform::EntryKind::RegularFile) {
    fail(option + " " + path + ": not a regular file");
  }
  if (!platform::isReadableFile(path)) fail(option + " " + path + ": cannot be read");
  std::string error;
  std::optional<platform::JarFile> jar = platform::readJarFile(path, error);
  if (!jar) fail(option + " " + path + ": not a jar (" + error + ")");
  return *jar;
}

// Anything below the folder that cannot be copied is refused by name before anything is made.
void checkCopyable(const std::string& option, const std::string& folder) {
  try {
    platform::checkCopyable(folder);
  } catch (const platform::Exception& refusal) {
    fail(option + " " + folder + ": " + refusal.reason());
  }
}

// The launch copies this jar of Contents/Java into the user's caches: a plain file name.
void checkApplicationJar(const std::optional<std::string>& jar) {
  if (!jar) return;
  if (jar->empty() || *jar == "." || *jar == ".." ||
      jar->find_first_of(std::string("/\0", 2)) != std::string::npos) {
    fail("--application-jar '" + shown(*jar) +
         "': not the file name of a jar in Contents/Java (a name such as app.jar, without \"/\")");
  }
}

void checkInputFolder(const std::string& folder) {
  platform::FileKind kind = platform::fileKind(folder);
  if (!kind.exists) fail("--input " + folder + ": no such folder");
  if (!kind.isDirectory) fail("--input " + folder + ": not a folder");
  if (!platform::contentsOfDirectory(folder)) fail("--input " + folder + ": cannot be read");
  checkCopyable("--input", folder);
}

// The icon's kind, by its suffix, checked against the file's first bytes.
std::string checkIcon(const std::string& icon) {
  std::string suffix = platform::hasSuffix(icon, ".icns")  ? "icns"
                       : platform::hasSuffix(icon, ".png") ? "png"
                                                           : "";
  if (suffix.empty()) fail("--icon " + icon + ": an .icns or .png file is needed");
  platform::FileKind kind = platform::fileKind(icon);
  if (!kind.exists || kind.isDirectory) fail("--icon " + icon + ": no such file");
  std::string error;
  std::optional<std::string> bytes = platform::readFile(icon, &error);
  if (!bytes) fail("--icon " + icon + ": cannot be read (" + error + ")");
  std::string_view magic = suffix == "png" ? std::string_view("\x89PNG\r\n\x1a\n", 8) : "icns";
  if (!std::string_view(*bytes).starts_with(magic)) {
    fail("--icon " + icon + ": not an ." + suffix + " file");
  }
  return suffix;
}

// The launcher that was built or installed with this tool: the one beside it.
std::string launcherExecutable() {
  std::optional<std::string> self = platform::executablePath();
  std::string beside = self ? platform::folderOf(*self) + "/bundle-launcher" : "";
  if (!beside.empty() && platform::isReadableFile(beside)) return beside;
  if (platform::isReadableFile(APPBUNDLE_INSTALLED_LAUNCHER)) return APPBUNDLE_INSTALLED_LAUNCHER;
  fail("the launcher bundle-launcher is neither beside this tool (" + beside + ") nor at " +
       APPBUNDLE_INSTALLED_LAUNCHER);
}

// The jars and class folder that the launcher puts on the class path: Classes and every *.jar.
std::vector<std::string> classPathOf(const std::string& javaDirectory) {
  std::vector<std::string> entries;
  if (platform::fileKind(javaDirectory + "/Classes").isDirectory) {
    entries.push_back(javaDirectory + "/Classes");
  }
  for (const std::string& name :
       platform::contentsOfDirectory(javaDirectory).value_or(std::vector<std::string>{})) {
    if (platform::hasSuffix(name, ".jar")) entries.push_back(javaDirectory + "/" + name);
  }
  return entries;
}

void checkMainClass(const std::string& mainClass, const std::vector<std::string>& classPath) {
  std::string classFile = platform::replacingOccurrences(mainClass, ".", "/") + ".class";
  for (const std::string& entry : classPath) {
    if (platform::fileKind(entry).isDirectory) {
      if (platform::isReadableFile(entry + "/" + classFile)) return;
      continue;
    }
    std::string error;
    std::optional<platform::JarFile> jar = platform::readJarFile(entry, error);
    if (jar && jar->holdsClass(mainClass)) return;
  }
  fail("the main class " + mainClass + " is in none of the jars (--no-check skips this check)");
}

// Copies a jar or an input folder's entry into Contents/Java, refusing to overwrite one.
void addToJava(const std::string& source, const std::string& javaDirectory) {
  std::string destination = javaDirectory + "/" + platform::lastPathComponent(source);
  if (platform::itemExists(destination)) {
    fail("two inputs would both be Contents/Java/" + platform::lastPathComponent(source) + " (" +
         source + ")");
  }
  if (platform::fileKind(source).isDirectory) {
    platform::copyTree(source, destination);
  } else {
    platform::copyFile(source, destination);
  }
}

/// The bundle being assembled, in a temporary folder beside its destination; removed unless
/// it was moved into place.
class Assembly {
 public:
  explicit Assembly(const std::string& destination)
      : folder_(platform::makeFolderBeside(destination)) {}
  ~Assembly() {
    if (!moved_) platform::removeItem(folder_);
  }
  Assembly(const Assembly&) = delete;
  Assembly& operator=(const Assembly&) = delete;

  const std::string& folder() const { return folder_; }
  void moveTo(const std::string& destination, bool replace) {
    platform::moveIntoPlace(folder_, destination, replace);
    moved_ = true;
  }

 private:
  std::string folder_;
  bool moved_ = false;
};

struct CheckedInputs {
  std::string mainClass;
  std::optional<std::string> mainJar;  // the path to copy; absent when an input folder holds it
  std::optional<std::string> iconKind;
  std::optional<RuntimeHome> runtime;
  std::string launcher;
};

const char* runtimeOption(RuntimeForm form) {
  switch (form) {
    case RuntimeForm::Image:
      return "--runtime-image";
    case RuntimeForm::Jlink:
      return "--jlink";
    case RuntimeForm::Link:
      return "--link-runtime";
    case RuntimeForm::None:
      break;
  }
  return "";
}

// Everything that can be checked before anything is made.
CheckedInputs checkInputs(const CreateOptions& options, const std::string& bundlePath) {
  checkName(options.name);
  checkIdentifier(options.identifier);
  checkApplicationJar(options.applicationJar);
  platform::FileKind destination = platform::fileKind(options.destination);
  if (!destination.exists) fail("--dest " + options.destination + ": no such folder");
  if (!destination.isDirectory) fail("--dest " + options.destination + ": not a folder");
  if (platform::itemExists(bundlePath) && !options.force) {
    fail(bundlePath + " already exists (--force replaces it)");
  }

  CheckedInputs checked;
  std::optional<std::string> manifestMainClass;
  if (options.mainJar) {
    // As with jpackage, a relative --main-jar may name a jar of an --input folder.
    std::string path = *options.mainJar;
    bool inInput = false;
    if (!platform::hasPrefix(path, "/") && !platform::itemExists(path)) {
      for (const std::string& input : options.inputs) {
        if (platform::itemExists(input + "/" + path)) {
          path = input + "/" + path;
          inInput = true;
          break;
        }
      }
    }
    manifestMainClass = readJar("--main-jar", path).manifestAttribute("Main-Class");
    if (!inInput) checked.mainJar = path;
  }
  for (const std::string& jar : options.jars) readJar("--jar", jar);
  for (const std::string& input : options.inputs) checkInputFolder(input);
  if (options.mainClass) {
    checked.mainClass = *options.mainClass;
  } else if (manifestMainClass && !manifestMainClass->empty()) {
    checked.mainClass = *manifestMainClass;
  } else {
    fail("--main-jar " + *options.mainJar +
         ": its manifest names no Main-Class; give --main-class");
  }
  if (options.icon) checked.iconKind = checkIcon(*options.icon);
  if (options.runtimeForm != RuntimeForm::None) {
    checked.runtime = examineRuntimeHome(runtimeOption(options.runtimeForm), options.runtimeHome);
    if (options.runtimeForm == RuntimeForm::Image) {
      checkCopyable(runtimeOption(options.runtimeForm), options.runtimeHome);
    }
  }
  checked.launcher = launcherExecutable();
  return checked;
}

void assemble(const CreateOptions& options, const CheckedInputs& checked,
              const std::string& contents) {
  platform::makeFolders(contents + "/MacOS");
  platform::copyFile(checked.launcher, contents + "/MacOS/" + options.name);

  std::string java = contents + "/Java";
  platform::makeFolders(java);
  for (const std::string& input : options.inputs) {
    for (const std::string& name :
         platform::contentsOfDirectory(input).value_or(std::vector<std::string>{})) {
      if (platform::itemExists(java + "/" + name)) {
        fail("two inputs would both be Contents/Java/" + name + " (" + input + "/" + name + ")");
      }
    }
    // One copy of the whole folder, so that each folder in it is copied once, however many of
    // its entries lead to it.
    platform::copyFolderContents(input, java);
  }
  if (checked.mainJar) addToJava(*checked.mainJar, java);
  for (const std::string& jar : options.jars) addToJava(jar, java);
  if (options.applicationJar && !platform::isReadableFile(java + "/" + *options.applicationJar)) {
    fail("--application-jar " + *options.applicationJar + ": no such jar in Contents/Java");
  }
  std::vector<std::string> classPath = classPathOf(java);
  if (options.check) checkMainClass(checked.mainClass, classPath);

  BundleFacts facts{checked.mainClass, std::nullopt, std::nullopt};
  // Always there, as in every bundle: the place for icons, string tables and a working folder.
  platform::makeFolders(contents + "/Resources");
  if (options.icon) {
    facts.iconFile = options.name + "." + *checked.iconKind;
    platform::copyFile(*options.icon, contents + "/Resources/" + *facts.iconFile);
  }
  if (checked.runtime) {
    facts.runtimeName = kBundledRuntimeName;
    std::string home = bundledRuntimeHome(contents + "/PlugIns");
    if (options.runtimeForm == RuntimeForm::Image) copyRuntimeImage(*checked.runtime, home);
    if (options.runtimeForm == RuntimeForm::Jlink) {
      linkRuntimeImage(*checked.runtime, classPath, options.addModules, home);
    }
    if (options.runtimeForm == RuntimeForm::Link) linkInstalledRuntime(*checked.runtime, home);
  }
  platform::writeNewFile(contents + "/Info.plist",
                         platform::xmlPropertyList(bundleInfo(options, facts)));
}

}  // namespace

int runCreate(const Arguments& arguments) {
  // SIGINT, SIGTERM and SIGHUP end the tools that run (jdeps, jlink) and then the tool itself,
  // once the hidden folder is gone.
  platform::InterruptibleScope interruptible;
  try {
    CreateOptions options = parseCreateOptions(arguments);
    if (options.help) {
      std::fputs(createUsage(), stdout);
      return 0;
    }
    std::string destination = options.destination;
    while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
    std::string bundlePath = destination + "/" + options.name + ".app";
    CheckedInputs checked = checkInputs(options, bundlePath);

    Assembly assembly(bundlePath);
    assemble(options, checked, assembly.folder() + "/Contents");
    stopIfInterrupted();
    assembly.moveTo(bundlePath, options.force);
    std::printf("%s\n", bundlePath.c_str());
    return 0;
  } catch (const platform::Exception& failure) {
    std::fprintf(stderr, "appbundle create: %s\n", failure.reason().c_str());
    if (failure.name() != kUsageError) return 1;
    std::fputs("Try 'appbundle create --help'.\n", stderr);
    return 2;
  } catch (const std::exception& failure) {
    // Out of memory, say: still one message, and the half-made bundle is gone by now.
    std::fprintf(stderr, "appbundle create: %s\n", failure.what());
    return 1;
  }
}

}  // namespace appbundle
