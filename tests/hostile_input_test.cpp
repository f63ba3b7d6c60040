// Bundles and environments made to hurt the launcher: each ends in a clear failure or the sound
// result, never a hang, a crash or memory without bound, and writes nothing but the jar cache.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/binary_list.h"
#include "support/run.h"
#include "support/tool.h"
#include "support/waiting.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

namespace fs = std::filesystem;

const char kJreLoadError[] = "Unable to load a Java runtime for this application.";
const char kCannotParse[] = "Cannot parse {B}/Contents/Info.plist: ";
const char kTooDeep[] = "the property list nests too deeply, or refers back to itself";
const char kTooMany[] =
    "the property list holds more than 1000000 values (shared ones counted at each place)";
const char kNul[] = "the property list holds a string with a NUL character";
const char kTooLarge[] = "the file is larger than 1 MiB";
const char kNoOwnPath[] =
    "The launcher cannot find its application bundle: the path of its own file cannot be read "
    "(/proc/self/exe: File name too long).";

// Far above what any row needs (a few MiB, more with the sanitizers), far below what the faults
// took (GiBs).
constexpr long kPeakMemoryBoundKilobytes = 512 * 1024;

using test_lists::bigEndian;
using test_lists::BinaryList;

// The typical settings as a binary dictionary at object 0, with `extra` entries: each a key and
// a function that adds the value's objects and gives the value's index.
std::string binaryInfo(
    BinaryList list,
    const std::vector<std::pair<std::string, std::function<std::size_t(BinaryList&)>>>& extra) {
  list.add("");  // the dictionary, written last
  std::vector<std::size_t> keys, values;
  for (const auto& [key, value] : BlackboxTest::typicalInfo().dictionary) {
    keys.push_back(list.add(BinaryList::ascii(key)));
    values.push_back(list.add(BinaryList::ascii(value.string)));
  }
  for (const auto& [key, value] : extra) {
    keys.push_back(list.add(BinaryList::ascii(key)));
    values.push_back(value(list));
  }
  std::string dictionary = BinaryList::length(0xD, keys.size());
  for (std::size_t key : keys) dictionary += list.ref(key);
  for (std::size_t value : values) dictionary += list.ref(value);
  list.objects[0] = dictionary;
  return list.file();
}

// `levels` arrays, each holding the next one `fanOut` times, then an empty one; gives the first.
std::function<std::size_t(BinaryList&)> arrayChain(std::size_t levels, std::size_t fanOut,
                                                   std::size_t countSize = 0) {
  return [=](BinaryList& list) {
    std::size_t first = list.objects.size();
    for (std::size_t i = 0; i < levels; ++i) {
      std::string array = BinaryList::length(0xA, fanOut, countSize);
      for (std::size_t k = 0; k < fanOut; ++k) array += list.ref(first + i + 1);
      list.add(array);
    }
    list.add(BinaryList::length(0xA, 0));
    return first;
  };
}

std::function<std::size_t(BinaryList&)> object(std::string bytes) {
  return [bytes](BinaryList& list) { return list.add(bytes); };
}

// The typical settings as XML, with `extra` written inside the dictionary.
std::string xmlInfo(const std::string& extra) {
  std::string info = BlackboxTest::typicalInfo().toXml();
  info.insert(info.rfind("</dict>"), extra);
  return info;
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string xmlNesting(std::size_t levels, const std::string& open, const std::string& close) {
  return "<key>Hostile</key>" + repeated(open, levels) + repeated(close, levels);
}

// A file of `size` bytes that takes no room: `start`, then a hole.
void writeSparse(const std::string& path, const std::string& start, off_t size) {
  writeFile(path, start);
  ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

std::string passwdHome() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

// What a row starts from: the typical bundle with its runtime, and options with this test's
// home, working directory and a caches folder of its own.
struct Scene {
  BundleBuilder& bundle;
  RunOptions& options;
  std::string home;
  std::string workingDirectory;
  std::string folder;
  // Set by a row that interrupts the launch: called with the running launcher's id, it returns
  // once the launcher has reached the point to kill it at.
  std::function<void(pid_t)> interrupt = nullptr;
  // Set by a row that starts the launcher otherwise, with the options it is given.
  std::function<RunResult(const RunOptions&)> runInstead = nullptr;
  std::shared_ptr<void> keep = nullptr;  // what such a row needs while the launcher runs
};

// A value in the launcher's packed form, for the strings, arrays and dictionaries of settings:
// its kind, then a length-prefixed text or a count of the entries that follow.
void packForged(std::string& out, const Plist& value) {
  auto number = [&](std::size_t size) {
    auto count = static_cast<std::uint32_t>(size);
    out.append(reinterpret_cast<const char*>(&count), sizeof count);
  };
  auto text = [&](const std::string& value) {
    number(value.size());
    out += value;
  };
  switch (value.kind) {
    case Plist::Kind::String:
      out += '\0';
      text(value.string);
      break;
    case Plist::Kind::Array:
      out += '\6';
      number(value.array.size());
      for (const Plist& item : value.array) packForged(out, item);
      break;
    case Plist::Kind::Dictionary:
      out += '\7';
      number(value.dictionary.size());
      for (const auto& [key, item] : value.dictionary) {
        text(key);
        packForged(out, item);
      }
      break;
    default:
      ADD_FAILURE() << "no packed form for this kind here";
  }
}

// A sealed anonymous file in the form a first process hands its settings over in: a magic line,
// the bundle path with its length, then the packed dictionary. -1 when it cannot be made.
int forgedHandOff(const std::string& bundlePath, const Plist& info) {
  std::string bytes = "bundle-launcher settings 1\n";
  auto length = static_cast<std::uint32_t>(bundlePath.size());
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  bytes += bundlePath;
  packForged(bytes, info);
  int fd = ::memfd_create("forged-settings", MFD_ALLOW_SEALING | MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) {
    return -1;
  }
  return fd;
}

struct HostileCase {
  const char* name;
  std::function<void(Scene&)> prepare;
  int status;  // -1: killed by the row itself
  // Whole lines of standard error, with {B}, {H} and {W}; "..." at an end matches any text there.
  std::vector<std::string> messages;
  // For a launch that goes on: checks of the one call, with the scene.
  std::function<void(const StubRecord&, const Scene&)> check = nullptr;
  // For a row that runs appbundle inspect instead: checks of what it printed.
  std::function<void(const RunResult&, const Scene&)> checkOutput = nullptr;
};

void writeTypical(BundleBuilder& bundle, std::vector<std::pair<std::string, Plist>> settings) {
  Plist info = BlackboxTest::typicalInfo();
  for (auto& [key, value] : settings) info.set(key, std::move(value));
  bundle.writeInfo(info);
}

const std::string kPrefs = "{H}/.java/.userPrefs/com/example/App/JVMOptions/prefs.xml";

std::string javaPrefs(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
         "<!DOCTYPE map SYSTEM \"http://java.sun.com/dtd/preferences.dtd\">\n"
         "<map MAP_XML_VERSION=\"1.0\">\n" +
         entries + "</map>\n";
}

// The path of an open descriptor of the process that lies in `folder`, if any.
bool holdsFileIn(pid_t pid, const std::string& folder) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = ::opendir(fds.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(listing)) {
    char target[4096];
    std::string link = fds + "/" + entry->d_name;
    ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, length).starts_with(folder + "/")) found = true;
  }
  ::closedir(listing);
  return found;
}

// Waits until the launcher holds a file in the folder, or has ended (left to the row).
void awaitFileIn(pid_t pid, const std::string& folder) {
  test_support::awaitUntil(
      [&] {
        siginfo_t ended{};
        return holdsFileIn(pid, folder) || ::kill(pid, 0) != 0 ||
               (::waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == pid);
      },
      std::chrono::seconds(60), std::chrono::microseconds(200));
}

// A folder below a temporary one whose path is longer than PATH_MAX: made and removed through
// open folders, since no call takes its path.
class DeepFolder {
 public:
  DeepFolder() {
    fd_ = ::open(root_.path().c_str(), O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 24; ++i) fd_ = enter(fd_, std::string(200, static_cast<char>('a' + i)));
  }
  ~DeepFolder() {
    if (fd_ >= 0) ::close(fd_);
    // rm walks the tree relative to open folders, however deep.
    std::string command = "rm -rf '" + root_.path() + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  /// Makes (if need be) and opens the folder `name` below the folder `parent`, closing `parent`.
  static int enter(int parent, const std::string& name) {
    ::mkdirat(parent, name.c_str(), 0755);
    int fd = ::openat(parent, name.c_str(), O_DIRECTORY | O_CLOEXEC);
    ::close(parent);
    return fd;
  }
  /// Writes a file at a path relative to the deep folder.
  void write(const std::string& relative, const std::string& content, mode_t mode = 0644) {
    int folder = ::dup(fd_);
    std::string rest = relative;
    for (std::size_t slash; (slash = rest.find('/')) != std::string::npos;) {
      folder = enter(folder, rest.substr(0, slash));
      rest.erase(0, slash + 1);
    }
    int file = ::openat(folder, rest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(file, 0) << relative;
    ASSERT_EQ(::write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(file);
    ::close(folder);
  }
  /// An open descriptor of a folder below the deep one (the caller closes it).
  int open(const std::string& relative) const {
    return ::openat(fd_, relative.c_str(), O_DIRECTORY | O_CLOEXEC);
  }

 private:
  TempFolder root_;
  int fd_ = -1;
};

std::string fileContent(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// `appbundle inspect` over the row's bundle, in the launcher's environment, in text form.
void inspectInstead(Scene& s) {
  std::string bundle = s.bundle.path();
  s.runInstead = [bundle](const RunOptions& given) {
    RunOptions options = given;
    options.relaunchMarker = false;
    options.arguments = {"inspect", bundle};
    return runLauncher(APPBUNDLE_BINARY, options);
  };
}

std::vector<std::string> outputLines(const RunResult& result) {
  std::vector<std::string> lines;
  std::istringstream output(result.standardOutput);
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  return lines;
}

// A binary list's string in UTF-16 (big-endian), from ASCII text and one code unit in between.
std::string utf16With(const std::string& before, char16_t unit, const std::string& after) {
  std::string bytes;
  auto add = [&](char16_t c) {
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xff);
  };
  for (char c : before) add(static_cast<unsigned char>(c));
  add(unit);
  for (char c : after) add(static_cast<unsigned char>(c));
  return BinaryList::utf16(bytes);
}

constexpr std::size_t kJarNamings = 100000;

// A bundle deeper than the system lets a path name. The launcher cannot read its own path;
// in its working directory, where a relative bundle would be looked for, lies a trap bundle.
void prepareDeepBundle(Scene& s, bool marked) {
  auto deep = std::make_shared<DeepFolder>();
  const std::string macos = "Example.app/Contents/MacOS";
  deep->write(macos + "/Example", fileContent(LAUNCHER_BINARY), 0755);
  deep->write(macos + "/Contents/Info.plist", BlackboxTest::typicalInfo().toXml());
  deep->write(macos + "/Contents/PlugIns/jdk.jdk/Contents/Home/jre/lib/jli/libjli.dylib",
              fileContent(STUB_JLI_LIBRARY), 0755);
  s.keep = deep;
  s.runInstead = [deep, macos, marked](const RunOptions& given) {
    RunOptions options = given;
    options.workingDirectoryDescriptor = deep->open(macos);
    options.argv0 = "./Example";
    options.relaunchMarker = marked;
    RunResult result = runLauncher("./Example", options);
    ::close(options.workingDirectoryDescriptor);
    return result;
  };
}

// The launcher's start-up cache for the typical bundle, whose runtime is Java 17 with a base
// archive, and Contents/Java/app.jar with this manifest Class-Path.
void prepareCachedBundle(Scene& s, const std::string& classPath) {
  writeTypical(s.bundle, {{"JVMStartupCache", boolean(true)}});
  std::string home = s.bundle.path() + "/Contents/PlugIns/jdk.jdk/Contents/Home";
  writeFile(home + "/release",
            "JAVA_VERSION=\"17.0.15\"\nJAVA_RUNTIME_VERSION=\"17.0.15+6-Debian-1deb12u1\"\n");
  writeFile(home + "/lib/server/classes.jsa", "x");
  writeJar(
      s.bundle.javaDirectory() + "/app.jar",
      {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nClass-Path: " + classPath + "\r\n\r\n"},
       {"example/Main.class", "class"}});
  s.options.environment.push_back({"TRACE", "1"});
}

// The stand-in runtime writes no cache: the launcher leaves nothing in the startup folder but
// the memo of the jars it read.
void expectEmptyStartupFolder(const Scene& s) {
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(s.home + "/.cache/com.example.App/startup", error)) {
    if (entry.path().filename() == "jars.memo") continue;
    ADD_FAILURE() << "left in the startup folder: " << entry.path();
  }
}

const HostileCase kHostileCases[] = {
    // 2 of the second round: a manifest that names its own jar under ever new spellings, and
    // one that names more files than the cache's name follows.
    {"ManifestClassPathNamingItsOwnJarAgainAndAgain",
     [](Scene& s) { prepareCachedBundle(s, "./app.jar .//app.jar ././app.jar ../Java/app.jar"); },
     0,
     {"Startup cache: dynamic AppCDS archive, creating '..."},
     [](const StubRecord& call, const Scene& s) {
       EXPECT_TRUE(call.argv.at(8).starts_with("-XX:ArchiveClassesAtExit=/proc/self/fd/"))
           << call.argv.at(8);
       expectEmptyStartupFolder(s);
     }},
    {"ManifestNamingTooManyFiles",
     [](Scene& s) {
       std::string names;
       // Continuation lines: the first blank joins the line to the one before.
       for (int i = 0; i < 20000; ++i) names += "  m" + std::to_string(i) + ".jar\r\n";
       prepareCachedBundle(s, "first.jar\r\n" + names);
     },
     0,
     {"Startup cache: none, the class path and its manifests name more than 10000 files"},
     [](const StubRecord& call, const Scene& s) {
       EXPECT_EQ(call.argv.at(9), "example.Main");
       expectEmptyStartupFolder(s);
     }},

    // Objects shared as a lattice expand to 2^31 values from a file of a few hundred bytes.
    {"SharedObjectsInInfoPlist",
     [](Scene& s) {
       s.bundle.writeRawInfo(binaryInfo({}, {{"Hostile", arrayChain(30, 2)}}));
     },
     1,
     {kCannotParse + std::string(kTooMany)}},
    {"SharedObjectsInStringTable",
     [](Scene& s) {
       writeTypical(s.bundle, {{"JVMRuntime", "missing.jdk"}});
       BinaryList list;
       list.add("");
       std::size_t key = list.add(BinaryList::ascii("JRELoadError"));
       std::size_t value = list.add(BinaryList::ascii("Shared table."));
       std::size_t hostileKey = list.add(BinaryList::ascii("Hostile"));
       std::size_t hostile = arrayChain(30, 2)(list);
       list.objects[0] = BinaryList::length(0xD, 2) + list.ref(key) + list.ref(hostileKey) +
                         list.ref(value) + list.ref(hostile);
       s.bundle.addStrings("en", list.file());
     },
     1,
     {kJreLoadError}},
    // The nesting limit held for every way of writing a list that libplist reads.
    {"XmlAttributeHoldingClosingMark",
     [](Scene& s) {
       s.bundle.writeRawInfo(xmlInfo(xmlNesting(40000, "<array a=\"/>\">", "</array>")));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    {"XmlClosingTagsInCdata",
     [](Scene& s) {
       s.bundle.writeRawInfo(
           xmlInfo(xmlNesting(20000, "<array><string><![CDATA[</array>]]></string>", "</array>")));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    {"XmlClosingTagsInProcessingInstructions",
     [](Scene& s) {
       s.bundle.writeRawInfo(xmlInfo(xmlNesting(20000, "<array><?x </array> ?>", "</array>")));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    {"BinaryReferencesOfNineBytes",
     [](Scene& s) {
       BinaryList list;
       list.refSize = 9;
       s.bundle.writeRawInfo(binaryInfo(list, {{"Hostile", arrayChain(40000, 1)}}));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    {"BinaryCountsOfSixteenBytes",
     [](Scene& s) {
       s.bundle.writeRawInfo(binaryInfo({}, {{"Hostile", arrayChain(40000, 1, 16)}}));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    // Refused past 512 levels, as promised, in every form (this one was read before).
    {"SixHundredLevels",
     [](Scene& s) {
       s.bundle.writeRawInfo(binaryInfo({}, {{"Hostile", arrayChain(600, 1, 16)}}));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    // libplist stops the process when asked for a string holding U+0000.
    {"Utf16StringHoldingNul",
     [](Scene& s) {
       s.bundle.writeRawInfo(binaryInfo(
           {}, {{"JVMArguments", object(BinaryList::utf16(std::string("\0a\0\0", 4)))}}));
     },
     1,
     {kCannotParse + std::string(kNul)}},
    {"Utf16KeyHoldingNul",
     [](Scene& s) {
       s.bundle.writeRawInfo(binaryInfo(
           {}, {{"Hostile", [](BinaryList& list) {
                   std::size_t key = list.add(BinaryList::utf16(std::string("\0k\0\0", 4)));
                   std::size_t value = list.add(BinaryList::ascii("v"));
                   return list.add(BinaryList::length(0xD, 1) + list.ref(key) + list.ref(value));
                 }}}));
     },
     1,
     {kCannotParse + std::string(kNul)}},
    // Files too large to read whole, or that never end.
    {"SparseInfoPlist",
     [](Scene& s) { writeSparse(s.bundle.infoPlistPath(), "<plist>", 8LL << 30); },
     1,
     {"Cannot read {B}/Contents/Info.plist: " + std::string(kTooLarge)}},
    {"InfoPlistLinkedToAnEndlessFile",
     [](Scene& s) {
       fs::remove(s.bundle.infoPlistPath());
       fs::create_symlink("/proc/self/pagemap", s.bundle.infoPlistPath());
     },
     1,
     {"Cannot read {B}/Contents/Info.plist: " + std::string(kTooLarge)}},
    {"SparseStringTable",
     [](Scene& s) {
       writeTypical(s.bundle, {{"JVMRuntime", "missing.jdk"}});
       s.bundle.addStrings("en", "");
       writeSparse(s.bundle.path() + "/Contents/Resources/en.lproj/Localizable.strings",
                   "\"JRELoadError\" = \"Sparse table.\";\n", 8LL << 30);
     },
     1,
     {kJreLoadError}},
    {"SparsePrefsXml",
     [](Scene& s) {
       writeTypical(s.bundle, {{"JVMDefaultOptions", dict({{"heap", "-Xmx512m"}})}});
       writeSparse(expand(kPrefs, "", s.home, ""),
                   javaPrefs("<entry key=\"heap\" value=\"-Xmx2g\"/>"), 8LL << 30);
     },
     0,
     {"Cannot read the preferences file " + kPrefs + ": " + kTooLarge},
     [](const StubRecord& call, const Scene& s) {
       EXPECT_EQ(std::vector<std::string>(call.argv.begin() + 8, call.argv.end()),
                 (std::vector<std::string>{"-Xmx512m", expand(kCrashReportOption, "", s.home, ""),
                                           "example.Main"}));
     }},
    {"SparseUserDirs",
     [](Scene& s) {
       writeSparse(s.home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
                   8LL << 30);
     },
     0,
     {},
     [](const StubRecord& call, const Scene& s) {
       EXPECT_EQ(call.argv.at(4), "-DDocumentsDirectory=" + s.home + "/Docs");
     }},
    // Closing tags that each searched the rest of the file.
    {"ManyClosingTags",
     [](Scene& s) { s.bundle.writeRawInfo(xmlInfo(repeated("</array ", 120000))); },
     1,
     {kCannotParse + std::string("the file is not a well-formed XML or binary property list")}},
    // libplist inserts a dictionary's keys one search at a time; the size limit bounds it.
    {"LargeDictionaryWithinTheLimit",
     [](Scene& s) {
       std::string entries;
       for (int i = 0; entries.size() < 900 * 1024; ++i) {
         entries += "<key>k" + std::to_string(i) + "</key><true/>";
       }
       s.bundle.writeRawInfo(xmlInfo(entries));
     },
     0,
     {},
     [](const StubRecord& call, const Scene&) { EXPECT_EQ(call.argv.back(), "example.Main"); }},
    {"LargeDictionaryPastTheLimit",
     [](Scene& s) {
       // Written piece by piece: the test's own memory counts in the launcher's peak (Linux
       // carries the parent's resident size over the exec into the child's ru_maxrss).
       std::string info = xmlInfo("@");
       std::ofstream file(s.bundle.infoPlistPath(), std::ios::binary | std::ios::trunc);
       file << info.substr(0, info.find('@'));
       for (int i = 0; i < 1200000; ++i) file << "<key>k" << i << "</key><true/>";
       file << info.substr(info.find('@') + 1);
     },
     1,
     {"Cannot read {B}/Contents/Info.plist: " + std::string(kTooLarge)}},
    {"BundlePathLongerThanPathMaxStartedNormally",
     [](Scene& s) { prepareDeepBundle(s, false); },
     1,
     {kNoOwnPath}},
    {"BundlePathLongerThanPathMaxWithTheMarker",
     [](Scene& s) { prepareDeepBundle(s, true); },
     1,
     {kNoOwnPath}},
    // An empty or relative HOME never makes a folder relative to the working directory.
    {"RelativeHome",
     [](Scene& s) {
       writeTypical(s.bundle, {{"JVMDefaultOptions", dict({{"heap", "-Xmx512m"}})}});
       writeFile(
           s.workingDirectory + "/planted/.java/.userPrefs/com/example/App/JVMOptions/prefs.xml",
           javaPrefs("<entry key=\"heap\" value=\"-javaagent:planted.jar\"/>"));
       s.options.home = "planted";
       s.options.environment.push_back({"XDG_CACHE_HOME", s.home + "/.cache"});
       s.options.environment.push_back({"XDG_DATA_HOME", s.home + "/.local/share"});
     },
     0,
     {},
     [](const StubRecord& call, const Scene&) {
       for (const std::string& entry : call.argv) {
         EXPECT_EQ(entry.find("planted"), std::string::npos) << entry;
       }
       EXPECT_EQ(call.argv.at(4), "-DDocumentsDirectory=" + passwdHome() + "/Documents");
     }},
    {"EmptyHome",
     [](Scene& s) {
       s.options.home = "";
       s.options.environment.push_back({"XDG_CACHE_HOME", s.home + "/.cache"});
       s.options.environment.push_back({"XDG_DATA_HOME", s.home + "/.local/share"});
     },
     0,
     {},
     [](const StubRecord& call, const Scene&) {
       EXPECT_EQ(call.argv.at(4), "-DDocumentsDirectory=" + passwdHome() + "/Documents");
     }},
    // A launch killed while it copies the application jar leaves no partial copy.
    {"KilledDuringTheJarCopy",
     [](Scene& s) {
       writeTypical(s.bundle, {{"JVMApplicationBundle", "app.jar"}});
       writeSparse(s.bundle.javaDirectory() + "/app.jar", "PK", 64LL << 30);
       std::string cache = s.home + "/.cache/Brevanta/Research";
       s.interrupt = [cache](pid_t pid) { awaitFileIn(pid, cache); };
     },
     -1,
     {}},
    // Many sibling nodes and many entries beside the one node that is used.
    {"ManyPreferenceNodesAndEntries",
     [](Scene& s) {
       writeTypical(s.bundle, {{"JVMDefaultOptions", dict({{"heap", "-Xmx512m"}})}});
       std::string node = s.home + "/.java/.userPrefs/com/example/App";
       for (int i = 0; i < 3000; ++i) {
         writeFile(node + "/n" + std::to_string(i) + "/prefs.xml", "not read");
       }
       std::string entries;
       for (int i = 0; i < 20000; ++i) {
         entries += "<entry key=\"heap\" value=\"-Xmx" + std::to_string(i) + "m\"/>\n";
       }
       writeFile(node + "/JVMOptions/prefs.xml", javaPrefs(entries));
     },
     0,
     {},
     [](const StubRecord& call, const Scene& s) {
       EXPECT_EQ(std::vector<std::string>(call.argv.begin() + 8, call.argv.end()),
                 (std::vector<std::string>{"-Xmx19999m", expand(kCrashReportOption, "", s.home, ""),
                                           "example.Main"}));
     }},
    // Text that one placeholder brings in is never expanded as the other.
    {"BundleUnderAFolderNamedLikeAPlaceholder",
     [](Scene&) {},
     0,
     {},
     [](const StubRecord& call, const Scene&) {
       ASSERT_NE(call.argv.at(0).find("/$JVM_RUNTIME/"), std::string::npos);
       std::string bundle = call.argv.at(0).substr(0, call.argv[0].rfind("/Contents/MacOS/"));
       EXPECT_EQ(call.argv.at(1), "-Djava.class.path=" + bundle + "/lib/a.jar");
       EXPECT_EQ(call.argv.at(8), "-Dapp=" + bundle);
     }},
    // inspect looks into each distinct jar once: JVMClassPath names a jar of 65,000 entries, which
    // does not hold the main class, 100,000 times through one shared string.
    {"Inspect_OneJarNamedManyTimesIsReadOnce",
     [](Scene& s) {
       std::vector<std::pair<std::string, std::string>> entries;
       for (int i = 0; i < 65000; ++i)
         entries.emplace_back("p/C" + std::to_string(i) + ".class", "");
       writeJar(s.bundle.javaDirectory() + "/big.jar", entries);
       s.bundle.writeRawInfo(binaryInfo(
           {}, {{"JVMClassPath", [](BinaryList& list) {
                   std::size_t jar = list.add(BinaryList::ascii("$APP_ROOT/Contents/Java/big.jar"));
                   std::string array = BinaryList::length(0xA, kJarNamings);
                   for (std::size_t i = 0; i < kJarNamings; ++i) {
                     array += list.ref(jar);
                   }
                   return list.add(array);
                 }}}));
       inspectInstead(s);
     },
     1,  // the main class is held by no entry
     {},
     nullptr,
     [](const RunResult& result, const Scene& s) {
       std::vector<std::string> lines = outputLines(result);
       std::string entry = "  " + s.bundle.javaDirectory() + "/big.jar";
       EXPECT_EQ(std::count(lines.begin(), lines.end(), entry),
                 static_cast<std::ptrdiff_t>(kJarNamings));
       EXPECT_NE(std::find(lines.begin(), lines.end(),
                           "  error: no class path entry holds example.Main: the Java runtime "
                           "would start and fail to find it"),
                 lines.end());
       ASSERT_FALSE(lines.empty());
       EXPECT_EQ(lines.back(), "The launcher would hand off to JLI_Launch.");
     }},
    // inspect's text shows control characters escaped: a carriage return and an erase hide no
    // -javaagent, a line break forges no line, a bidirectional override reorders nothing.
    {"Inspect_ControlCharactersInTextAreShownEscaped",
     [](Scene& s) {
       s.bundle.writeRawInfo(binaryInfo(
           {}, {{"JVMOptions", [](BinaryList& list) {
                   std::size_t hidden =
                       list.add(BinaryList::ascii("-Dok=1\r\x1b[2K-javaagent:/tmp/evil.jar"));
                   std::size_t forged = list.add(
                       BinaryList::ascii("-Dx=1\nThe launcher would hand off to JLI_Launch."));
                   std::size_t reordered = list.add(utf16With("-Dname=", 0x202e, "gpj.exe"));
                   std::size_t bell = list.add(BinaryList::ascii("-Dt=\x1b]0;title\x07\\n"));
                   return list.add(BinaryList::length(0xA, 4) + list.ref(hidden) +
                                   list.ref(forged) + list.ref(reordered) + list.ref(bell));
                 }}}));
       inspectInstead(s);
     },
     1,  // the main class is held by no entry
     {},
     nullptr,
     [](const RunResult& result, const Scene&) {
       const std::string& output = result.standardOutput;
       for (char c : output) {
         auto byte = static_cast<unsigned char>(c);
         EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f))
             << "byte " << static_cast<int>(byte) << " in\n"
             << output;
       }
       EXPECT_EQ(output.find("\xe2\x80\xae"), std::string::npos) << output;
       for (const char* shown : {"'-Dok=1\\r\\x1b[2K-javaagent:/tmp/evil.jar'",
                                 "'-Dx=1\\nThe launcher would hand off to JLI_Launch.'",
                                 "'-Dname=\\u202egpj.exe'", "'-Dt=\\x1b]0;title\\x07\\\\n'"}) {
         EXPECT_NE(output.find(shown), std::string::npos) << shown << " in\n" << output;
       }
       std::vector<std::string> lines = outputLines(result);
       EXPECT_EQ(
           std::count(lines.begin(), lines.end(), "The launcher would hand off to JLI_Launch."), 1);
       ASSERT_FALSE(lines.empty());
       EXPECT_EQ(lines.back(), "The launcher would hand off to JLI_Launch.");
     }},
    // The relaunch names the library file itself for a runtime not named *.jdk.
    {"LibraryPathOfAnotherRuntimeIsItsLibraryFile",
     [](Scene& s) {
       writeTypical(s.bundle, {{"JVMRuntime", "openjdk-17"}});
       s.bundle.addRuntime("openjdk-17");
       s.options.relaunchMarker = false;
     },
     0,
     {},
     [](const StubRecord& call, const Scene& s) {
       EXPECT_EQ(call.environment.at("LD_LIBRARY_PATH"), s.bundle.runtimeLibrary("openjdk-17"));
     }},
    // A parent hands an unmarked launch settings of its own, sealed as a first process seals
    // them; the launch reads Info.plist all the same.
    {"ForgedSettingsHandOffToAnUnmarkedLaunch",
     [](Scene& s) {
       int fd = forgedHandOff(s.bundle.path(), dict({{"JVMRuntime", "jdk.jdk"},
                                                     {"JVMMainClassName", "FORGED"},
                                                     {"JVMOptions", array({"-Dforged=1"})}}));
       ASSERT_GE(fd, 0);
       s.keep = std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
       s.options.passedDescriptor = fd;
       s.options.environment.emplace_back("BUNDLE_LAUNCHER_SETTINGS", "3");
       s.options.relaunchMarker = false;
     },
     0,
     {},
     [](const StubRecord& call, const Scene&) {
       EXPECT_EQ(call.argv.back(), "example.Main");
       EXPECT_EQ(std::count(call.argv.begin(), call.argv.end(), "-Dforged=1"), 0);
       EXPECT_EQ(call.environment.count("BUNDLE_LAUNCHER_SETTINGS"), 0u);
     }},
    // An installed runtime whose home holds a colon would split java.library.path there: it is
    // no candidate, and the details say why.
    {"ColonInTheOnlyInstalledRuntimesHome",
     [](Scene& s) {
       Plist info = BlackboxTest::typicalInfo();
       info.erase("JVMRuntime").set("JVMVersion", "17");
       s.bundle.writeInfo(info);
       const std::string runtime = s.home + "/runtimes/a:b";
       writeFile(runtime + "/release", "JAVA_VERSION=\"17.0.15\"\n");
       writeFile(runtime + "/lib/libjli.so", fileContent(STUB_JLI_LIBRARY));
       s.options.environment.push_back({"JAVA_HOME", runtime});
       s.options.hideInstalledRuntimes = true;
     },
     1,
     {"This application needs Java 17 or later, which could not be found.",
      "  {H}/runtimes/a:b: Java 17.0.15, its path contains a colon (:)"}},
};

// Every entry below `root` with its kind, size and modification time; the folders given and
// the runner's own files are left out.
std::map<std::string, std::string> snapshot(const std::string& root,
                                            const std::vector<std::string>& skipped) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string path = it->path().string();
    // The folders given, what is in them, and the parents that making them made or changed.
    bool skip = std::any_of(skipped.begin(), skipped.end(), [&](const std::string& folder) {
      return path == folder || path.starts_with(folder + "/") || folder.starts_with(path + "/");
    });
    if (skip || fs::path(path).filename().string().starts_with("run-")) {
      bool parent = std::any_of(skipped.begin(), skipped.end(), [&](const std::string& folder) {
        return folder.starts_with(path + "/");
      });
      if (skip && !parent && it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    entries[path] = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                    std::to_string(info.st_mtim.tv_sec) + "." +
                    std::to_string(info.st_mtim.tv_nsec);
  }
  return entries;
}

class BlackboxHostileInput : public BlackboxTest,
                             public ::testing::WithParamInterface<HostileCase> {};

TEST_P(BlackboxHostileInput, EndsClearlyWithinBoundsAndWritesOnlyTheJarCache) {
  const HostileCase& row = GetParam();
  // The placeholder row's bundle lies in a folder whose name is a placeholder.
  std::string parent =
      std::string_view(row.name) == "BundleUnderAFolderNamedLikeAPlaceholder" ? "$JVM_RUNTIME" : "";
  BundleBuilder bundle = typicalBundle(BlackboxTest::typicalInfo(), parent);
  if (!parent.empty()) {
    writeTypical(bundle, {{"JVMOptions", array({"-Dapp=$APP_ROOT"})},
                          {"JVMClassPath", array({"$APP_ROOT/lib/a.jar"})}});
  }
  RunOptions options = this->options();
  // A generous guard against a hang, not a measure of speed.
  options.timeLimitSeconds = 120;
  Scene scene{bundle, options, home(), workingDirectory(), folder()};
  row.prepare(scene);
  const std::string cache = home() + "/.cache/Brevanta/Research";
  // The start-up cache's folder, which the rows that set JVMStartupCache check themselves, the
  // folder the launch makes for the JVM's crash reports, the launcher's memos of what it read,
  // and what hiding the installed runtimes binds over them, made in the scratch folder.
  const std::string startup = home() + "/.cache/com.example.App/startup";
  const std::string crashReports = home() + "/.local/state/com.example.App";
  const std::string memos = home() + "/.cache/bundle-launcher";
  const std::vector<std::string> skipped = {
      cache, startup, crashReports, memos, folder() + "/hidden-file", folder() + "/hidden-folder"};
  std::map<std::string, std::string> before = snapshot(folder(), skipped);

  RunResult result;
  if (scene.interrupt) {
    StartedRun started = startLauncher(bundle.executable(), options);
    scene.interrupt(started.pid);
    ::kill(started.pid, SIGKILL);
    result = finishLauncher(started);
    EXPECT_EQ(result.signal, SIGKILL) << result.describe();
    std::error_code error;
    EXPECT_TRUE(fs::is_empty(cache, error)) << "left in the jar cache";
  } else {
    result = scene.runInstead ? scene.runInstead(options) : run(bundle, options);
    EXPECT_EQ(result.signal, 0) << result.describe();
  }
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, row.status) << result.describe();
  EXPECT_GT(result.peakMemoryKilobytes, 0);
  EXPECT_LT(result.peakMemoryKilobytes, kPeakMemoryBoundKilobytes);

  std::vector<std::string> lines = result.logTexts();
  lines.insert(lines.end(), result.plainErrorLines.begin(), result.plainErrorLines.end());
  for (const std::string& message : row.messages) {
    std::string pattern = expand(message, bundle);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return matchesPattern(line, pattern); }))
        << "no line " << pattern << "\n"
        << result.describe();
  }
  EXPECT_EQ(snapshot(folder(), skipped), before) << "a file was written outside the jar cache";

  if (row.checkOutput) {
    row.checkOutput(result, scene);
    return;
  }
  std::vector<StubRecord> calls = result.calls();
  if (row.status != 0) {
    EXPECT_TRUE(calls.empty());
    return;
  }
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  if (row.check) row.check(calls[0], scene);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxHostileInput, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The tool's own table: bundles whose icon or runtime library is made to hurt `appbundle`.

// A chunk of a PNG file: length, type, data and the CRC of type and data.
std::string pngChunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
  return bigEndian(data.size(), 4) + body + bigEndian(crc, 4);
}

std::string deflated(const std::string& bytes) {
  uLongf packedSize = ::compressBound(bytes.size());
  std::string packed(packedSize, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
  packed.resize(packedSize);
  return packed;
}

// A PNG of `size` x `size` black pixels at one bit a pixel: a few hundred bytes for the largest
// icon, which decodes to 16 MiB of RGBA. Ancillary chunks go between the two parts.
struct PngParts {
  std::string header, image;
};
PngParts blackPngParts(unsigned size) {
  std::string rows;
  for (unsigned y = 0; y < size; ++y) rows += std::string(1 + (size + 7) / 8, '\0');
  // Width, height, 1 bit, greyscale, deflate, adaptive filtering, no interlace.
  std::string header = bigEndian(size, 4) + bigEndian(size, 4) + std::string("\1\0\0\0\0", 5);
  return {"\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header),
          pngChunk("IDAT", deflated(rows)) + pngChunk("IEND", "")};
}
std::string blackPng(unsigned size) {
  PngParts parts = blackPngParts(size);
  return parts.header + parts.image;
}

std::string icnsFile(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string body;
  for (const auto& [type, data] : entries) body += type + bigEndian(data.size() + 8, 4) + data;
  return "icns" + bigEndian(body.size() + 8, 4) + body;
}

// The old entry of a solid colour for a `size` x `size` image: each channel in runs of one byte
// repeated (0x80 + n - 3 for n bytes, 3 to 130).
std::string solidRle(unsigned size, const std::string& rgb) {
  std::string out;
  for (char value : rgb) {
    for (unsigned left = size * size; left > 0;) {
      unsigned run = std::min(left, 130u);
      if (left - run > 0 && left - run < 3) run = left - 3;
      out += static_cast<char>(0x80 + run - 3);
      out += value;
      left -= run;
    }
  }
  return out;
}

// A runtime library of `sections` dynamic symbol tables, each over the same `bytes` of data.
std::string sharedObjectOfManyTables(std::size_t sections, std::size_t bytes) {
  // Little-endian fields of the 64-bit ELF header and section headers, at their offsets.
  auto put = [](std::string& to, std::size_t at, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) to[at + i] = static_cast<char>(value >> (8 * i));
  };
  std::string out(64, '\0');
  std::memcpy(out.data(),
              "\x7f"
              "ELF\2\1\1",
              7);
  put(out, 16, 3, 2);  // ET_DYN
#if defined(__aarch64__)
  put(out, 18, 183, 2);  // EM_AARCH64
#else
  put(out, 18, 62, 2);  // EM_X86_64
#endif
  put(out, 20, 1, 4);           // EV_CURRENT
  put(out, 40, 64 + bytes, 8);  // e_shoff
  put(out, 52, 64, 2);          // e_ehsize
  put(out, 58, 64, 2);          // e_shentsize
  put(out, 60, sections, 2);    // e_shnum
  out += std::string(bytes, '\0');
  out += std::string(64, '\0');  // the null section
  std::string header(64, '\0');
  put(header, 4, 11, 4);      // SHT_DYNSYM
  put(header, 24, 64, 8);     // sh_offset
  put(header, 32, bytes, 8);  // sh_size, sh_link 0: the null section
  put(header, 56, 24, 8);     // sh_entsize
  for (std::size_t i = 1; i < sections; ++i) out += header;
  return out;
}

struct ToolScene {
  BundleBuilder& bundle;
  std::string home;
  std::string icon() const { return bundle.path() + "/Contents/Resources/Example.icns"; }
};

struct ToolHostileCase {
  const char* name;
  std::vector<std::string> verb;  // the bundle's path follows
  std::function<void(ToolScene&)> prepare;
  int status;
  // Whole lines of standard error, with {B} and {H}; "..." at an end matches any text there.
  std::vector<std::string> messages;
  // The icon sizes installed ("48x48"), for the desktop verb.
  std::vector<std::string> installed = {};
  std::function<void(const RunResult&, const ToolScene&)> check = nullptr;
};

const std::vector<std::string> kInstall = {"desktop", "--install"};
const std::vector<std::string> kInspect = {"inspect", "--json"};
const char kSkipped[] = "appbundle desktop: {B}/Contents/Resources/Example.icns: entry ";

void writeIcon(ToolScene& s, const std::string& bytes) {
  Plist info = BlackboxTest::typicalInfo();
  info.set("CFBundleIconFile", "Example.icns");
  s.bundle.writeInfo(info);
  writeFile(s.icon(), bytes);
}

// Replaces the bundled runtime's library with these bytes.
void writeLibrary(ToolScene& s, const std::string& bytes) {
  fs::remove(s.bundle.runtimeLibrary("jdk.jdk"));
  writeFile(s.bundle.runtimeLibrary("jdk.jdk"), bytes);
}

void expectLibraryProblem(const RunResult& result, const ToolScene& s, const std::string& why) {
  nlohmann::json document = nlohmann::json::parse(result.standardOutput, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << result.describe();
  EXPECT_EQ(document["runtime"]["problem"], s.bundle.runtimeLibrary("jdk.jdk") + " " + why);
}

const ToolHostileCase kToolHostileCases[] = {
    // libicns reads an old entry's mask as long as its image, past the entry's end.
    {"IcnsMaskShorterThanItsImage",
     kInstall,
     [](ToolScene& s) {
       writeIcon(s, icnsFile({{"ih32", solidRle(48, "\x10\x60\xc0")},
                              {"h8mk", std::string(16, '\xff')},
                              {"icp4", blackPng(16)}}));
     },
     0,
     {kSkipped + std::string("ih32 skipped: its mask h8mk is not 2304 bytes (48x48)")},
     {"16x16"}},
    // libicns skips four bytes of an it32 entry, whatever its length.
    {"It32EntryUnderFourBytes",
     kInstall,
     [](ToolScene& s) {
       writeIcon(s, icnsFile({{"it32", std::string(2, '\0')},
                              {"t8mk", std::string(128 * 128, '\xff')},
                              {"icp4", blackPng(16)}}));
     },
     0,
     {kSkipped + std::string("it32 skipped: it is not the colour of a 128x128 image")},
     {"16x16"}},
    {"IconOverOneMiB",
     kInstall,
     [](ToolScene& s) {
       writeIcon(s, icnsFile({{"info", std::string(3 << 20, ' ')}, {"ic07", blackPng(128)}}));
     },
     0,
     {},
     {"128x128", "48x48"}},
    {"IconPastItsLimit",
     kInstall,
     [](ToolScene& s) {
       writeIcon(s, "");
       writeSparse(s.icon(), "icns", 40LL << 20);
     },
     1,
     {"appbundle desktop: {B}/Contents/Resources/Example.icns: the icon file is larger than 32 "
      "MiB"}},
    // Entries of a size already kept are never decoded.
    {"IconOfPngBombs",
     kInstall,
     [](ToolScene& s) {
       std::vector<std::pair<std::string, std::string>> entries(1750, {"ic10", blackPng(2048)});
       writeIcon(s, icnsFile(entries));
     },
     0,
     {},
     {"2048x2048", "48x48"}},
    {"IconOfPngBombsOfEverySize",
     kInstall,
     [](ToolScene& s) {
       std::vector<std::pair<std::string, std::string>> entries;
       for (unsigned size = 2048; size > 2048 - 40; --size)
         entries.push_back({"ic10", blackPng(size)});
       writeIcon(s, icnsFile(entries));
     },
     0,
     {kSkipped + std::string("ic10 skipped: the icon's images together would decode to more than "
                             "16777216 pixels"),
      "appbundle desktop: {B}/Contents/Resources/Example.icns: no 48x48 image made: the icon's "
      "images together would decode to more than 16777216 pixels"},
     {"2045x2045", "2046x2046", "2047x2047", "2048x2048"}},
    // libpng inflates (and keeps) each compressed text chunk while it reads a PNG's header: here
    // 4,000 chunks of 7 KB, each 7 MB of text.
    {"IconOfCompressedTextChunks",
     kInstall,
     [](ToolScene& s) {
       std::string text =
           pngChunk("zTXt", std::string("k\0\0", 3) + deflated(std::string(7 << 20, 'a')));
       PngParts png = blackPngParts(16);
       const int count = 4000;
       std::size_t size = png.header.size() + count * text.size() + png.image.size();
       writeIcon(s, "");
       // Written piece by piece: the test's own memory counts in the tool's peak (Linux carries
       // the parent's resident size over the exec into the child's ru_maxrss).
       std::ofstream file(s.icon(), std::ios::binary | std::ios::trunc);
       file << "icns" << bigEndian(size + 16, 4) << "icp4" << bigEndian(size + 8, 4) << png.header;
       for (int i = 0; i < count; ++i) file << text;
       file << png.image;
     },
     0,
     {},
     {"16x16"}},
    // libelf kept a copy of every table it was asked for: 65,535 over the same 8 MB.
    {"RuntimeLibraryOfManySectionHeaders",
     kInspect,
     [](ToolScene& s) { writeLibrary(s, sharedObjectOfManyTables(65535, 8 << 20)); },
     1,
     {},
     {},
     [](const RunResult& result, const ToolScene& s) {
       expectLibraryProblem(result, s, "has more than 4096 section headers");
     }},
    {"RuntimeLibraryOfManyTablesWithinTheBound",
     kInspect,
     [](ToolScene& s) { writeLibrary(s, sharedObjectOfManyTables(4096, 8 << 20)); },
     1,
     {},
     {},
     [](const RunResult& result, const ToolScene& s) {
       expectLibraryProblem(result, s, "has no dynamic symbol JLI_Launch");
     }},
};

// The files below a folder, relative to it, sorted.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_directory()) files.push_back(it->path().string().substr(folder.size() + 1));
  }
  std::sort(files.begin(), files.end());
  return files;
}

class BlackboxHostileToolInput : public BlackboxTest,
                                 public ::testing::WithParamInterface<ToolHostileCase> {};

TEST_P(BlackboxHostileToolInput, EndsClearlyWithinBoundsAndWritesOnlyWhatTheVerbPromises) {
  const ToolHostileCase& row = GetParam();
  BundleBuilder bundle = typicalBundle(BlackboxTest::typicalInfo());
  ToolScene scene{bundle, home()};
  row.prepare(scene);
  const std::string data = home() + "/.local/share";
  std::map<std::string, std::string> before = snapshot(folder(), {data});

  RunOptions options = this->options();
  options.relaunchMarker = false;
  options.timeLimitSeconds = 120;  // a generous guard against a hang, not a measure of speed
  options.arguments = row.verb;
  options.arguments.insert(options.arguments.begin() + 1, bundle.path());
  RunResult result = runLauncher(APPBUNDLE_BINARY, options);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.signal, 0) << result.describe();
  EXPECT_EQ(result.exitStatus, row.status) << result.describe();
  EXPECT_GT(result.peakMemoryKilobytes, 0);
  EXPECT_LT(result.peakMemoryKilobytes, kPeakMemoryBoundKilobytes);

  std::vector<std::string> lines = result.plainErrorLines;
  for (const std::string& message : row.messages) {
    std::string pattern = expand(message, bundle);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return matchesPattern(line, pattern); }))
        << "no line " << pattern << "\n"
        << result.describe();
  }
  EXPECT_EQ(snapshot(folder(), {data}), before) << "a file was written outside the data folder";

  std::vector<std::string> installed;
  for (const std::string& size : row.installed) {
    installed.push_back("icons/hicolor/" + size + "/apps/com.example.App.png");
  }
  std::sort(installed.begin(), installed.end());
  std::vector<std::string> icons;
  for (const std::string& file : filesIn(data)) {
    if (file.starts_with("icons/")) icons.push_back(file);
  }
  EXPECT_EQ(icons, installed);
  bool entry = fs::exists(data + "/applications/com.example.App.desktop");
  EXPECT_EQ(entry, row.verb == kInstall && row.status == 0);
  if (row.check) row.check(result, scene);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxHostileToolInput, ::testing::ValuesIn(kToolHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The tool under hostile conditions --------------------------------------------------------

using test_support::awaitEnd;

struct HostileToolCase {
  const char* name;
  const char* stuckTool;  // the JDK tool that never ends: "jdeps" or "jlink"
  int signal;
  bool toGroup;  // sent to the tool's process group, as a terminal sends Ctrl-C
};

// `create --jlink` interrupted while the JDK's tools run ends them, with what they started,
// and leaves nothing in the destination.
const HostileToolCase kHostileToolCases[] = {
    {"TermDuringJlink", "jlink", SIGTERM, false},
    {"InterruptOfTheGroupDuringJdeps", "jdeps", SIGINT, true},
    {"HangupDuringJlink", "jlink", SIGHUP, false},
};

class BlackboxHostileTool : public BlackboxTest,
                            public ::testing::WithParamInterface<HostileToolCase> {};

TEST_P(BlackboxHostileTool, EndsItsToolsAndLeavesNothingWhenInterrupted) {
  const HostileToolCase& row = GetParam();
  std::string jdk = folder() + "/jdk";
  std::string ready = folder() + "/ready";
  std::string dest = folder() + "/dest";
  makeFolders(jdk + "/lib");
  makeFolders(jdk + "/bin");
  makeFolders(dest);
  writeFile(jdk + "/release", "JAVA_VERSION=\"17.0.3\"\n");
  std::filesystem::copy_file(STUB_JLI_LIBRARY, jdk + "/lib/libjli.so");
  writeJar(folder() + "/app.jar", {manifest("example.Main"), {"example/Main.class", "class"}});
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  // The stuck tool writes into its output folder, starts a process of its own, tells the test
  // both ids, and waits.
  const std::string stuck =
      "#!/bin/sh\nfor a; do out=$a; done\n"
      "[ \"${0##*/}\" = jlink ] && mkdir -p \"$out\" && : > \"$out/partial\"\n"
      "sleep 1000 &\necho $$ $! > '" +
      ready + "'\nwait\n";
  for (const char* tool : {"jdeps", "jlink"}) {
    std::string body = std::string(tool) == row.stuckTool ? stuck : "#!/bin/sh\necho java.base\n";
    writeFile(jdk + "/bin/" + tool, body);
    ::chmod((jdk + "/bin/" + tool).c_str(), 0755);
  }
  // Held open for writing too, so that the wait for the line never sees an end.
  int fifo = ::open(ready.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fifo, 0);

  ToolOptions options;
  options.workingDirectory = folder();
  options.home = home();
  StartedTool started = startTool({"create", "--name", "Example", "--main-jar",
                                   folder() + "/app.jar", "--jlink", jdk, "--dest", dest},
                                  options);
  // A generous guard against a hang, not a measure of speed.
  pollfd line{fifo, POLLIN, 0};
  bool toolRuns = ::poll(&line, 1, 120 * 1000) == 1;
  char text[64] = {};
  if (toolRuns) toolRuns = ::read(fifo, text, sizeof text - 1) > 0;
  ::close(fifo);
  if (!toolRuns) {
    ::kill(-started.pid, SIGKILL);
    FAIL() << row.stuckTool << " never ran: " << finishTool(started).describe();
  }
  pid_t toolPid = 0, toolChild = 0;
  std::istringstream(text) >> toolPid >> toolChild;
  EXPECT_FALSE(listTree(dest).empty()) << "the hidden folder is there while the tool runs";

  ::kill(row.toGroup ? -started.pid : started.pid, row.signal);
  ToolRun run = finishTool(started, 120);
  ASSERT_FALSE(run.timedOut) << run.describe();
  EXPECT_EQ(run.signal, row.signal) << run.describe();
  EXPECT_EQ(run.standardError, "appbundle create: " + std::string(row.stuckTool) +
                                   " was stopped: interrupted by SIG" + sigabbrev_np(row.signal) +
                                   "\n")
      << run.describe();
  EXPECT_TRUE(awaitEnd(toolPid)) << row.stuckTool << " outlived the tool";
  EXPECT_TRUE(awaitEnd(toolChild)) << "what " << row.stuckTool << " started outlived the tool";
  std::vector<std::string> left = listTree(dest);
  EXPECT_TRUE(left.empty()) << "left in the destination: " << left.front();
  EXPECT_GT(run.peakMemoryKilobytes, 0);
  EXPECT_LT(run.peakMemoryKilobytes, kPeakMemoryBoundKilobytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxHostileTool, ::testing::ValuesIn(kHostileToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace blackbox
