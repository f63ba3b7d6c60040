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

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/tool.h"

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

std::string bigEndian(std::uint64_t value, std::size_t size) {
  std::string out;
  for (std::size_t i = size; i-- > 0;) {
    out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xff : 0);
  }
  return out;
}

// A binary property list written object by object, object 0 at the top.
struct BinaryList {
  std::size_t refSize = 4;
  std::size_t offsetSize = 4;
  std::vector<std::string> objects;

  std::size_t add(std::string object) {
    objects.push_back(std::move(object));
    return objects.size() - 1;
  }
  std::string ref(std::uint64_t object) const { return bigEndian(object, refSize); }

  static std::string length(unsigned kind, std::uint64_t count, std::size_t countSize = 0) {
    if (countSize == 0 && count < 15) return std::string(1, static_cast<char>(kind << 4 | count));
    if (countSize == 0) countSize = 8;
    int exponent = 0;
    while ((std::size_t{1} << exponent) < countSize) ++exponent;
    return std::string(1, static_cast<char>(kind << 4 | 0xF)) + static_cast<char>(0x10 | exponent) +
           bigEndian(count, countSize);
  }
  static std::string ascii(const std::string& text) { return length(0x5, text.size()) + text; }
  // UTF-16 text given as big-endian bytes.
  static std::string utf16(const std::string& bytes) {
    return length(0x6, bytes.size() / 2) + bytes;
  }

  // Object 0: a dictionary of the typical settings and the extra entries, whose values are
  // objects already added or added by `more` (which gets the index its first object will have).
  std::string file() const {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
      offsets.push_back(out.size());
      out += object;
    }
    std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets) out += bigEndian(offset, offsetSize);
    out += std::string(6, '\0') + static_cast<char>(offsetSize) + static_cast<char>(refSize);
    return out + bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
  }
};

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

// Waits, without a clock, until the launcher holds a file in the folder, or has ended.
void awaitFileIn(pid_t pid, const std::string& folder) {
  while (!holdsFileIn(pid, folder) && ::kill(pid, 0) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG | WNOWAIT) == pid) return;  // ended: left to the row
    ::usleep(200);
  }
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

// 8: a bundle deeper than the system lets a path name. The launcher cannot read its own path;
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

// The stand-in runtime writes no cache: the launcher leaves nothing in the startup folder.
void expectEmptyStartupFolder(const Scene& s) {
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(s.home + "/.cache/com.example.App/startup", error)) {
    ADD_FAILURE() << "left in the startup folder: " << entry.path();
  }
}

const HostileCase kHostileCases[] = {
    // 2 of the second round: a manifest that names its own jar under ever new spellings, and
    // one that names more files than the cache's name follows.
    {"2_ManifestClassPathNamingItsOwnJarAgainAndAgain",
     [](Scene& s) { prepareCachedBundle(s, "./app.jar .//app.jar ././app.jar ../Java/app.jar"); },
     0,
     {"Startup cache: dynamic AppCDS archive, creating '..."},
     [](const StubRecord& call, const Scene& s) {
       EXPECT_TRUE(call.argv.at(8).starts_with("-XX:ArchiveClassesAtExit=/proc/self/fd/"))
           << call.argv.at(8);
       expectEmptyStartupFolder(s);
     }},
    {"2_ManifestNamingTooManyFiles",
     [](Scene& s) {
       std::string names;
       // Continuation lines: the first blank joins the line to the one before.
       for (int i = 0; i < 20000; ++i) names += "  m" + std::to_string(i) + ".jar\r\n";
       prepareCachedBundle(s, "first.jar\r\n" + names);
     },
     0,
     {"Startup cache: none, the class path and its manifests name more than 10000 files"},
     [](const StubRecord& call, const Scene& s) {
       EXPECT_EQ(call.argv.at(8), "example.Main");
       expectEmptyStartupFolder(s);
     }},

    // 1: objects shared as a lattice expand to 2^31 values from a file of a few hundred bytes.
    {"1_SharedObjectsInInfoPlist",
     [](Scene& s) {
       s.bundle.writeRawInfo(binaryInfo({}, {{"Hostile", arrayChain(30, 2)}}));
     },
     1,
     {kCannotParse + std::string(kTooMany)}},
    {"1_SharedObjectsInStringTable",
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
    // 2: the nesting limit held for every way of writing a list that libplist reads.
    {"2_XmlAttributeHoldingClosingMark",
     [](Scene& s) {
       s.bundle.writeRawInfo(xmlInfo(xmlNesting(40000, "<array a=\"/>\">", "</array>")));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    {"2_XmlClosingTagsInCdata",
     [](Scene& s) {
       s.bundle.writeRawInfo(
           xmlInfo(xmlNesting(20000, "<array><string><![CDATA[</array>]]></string>", "</array>")));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    {"2_XmlClosingTagsInProcessingInstructions",
     [](Scene& s) {
       s.bundle.writeRawInfo(xmlInfo(xmlNesting(20000, "<array><?x </array> ?>", "</array>")));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    {"2_BinaryReferencesOfNineBytes",
     [](Scene& s) {
       BinaryList list;
       list.refSize = 9;
       s.bundle.writeRawInfo(binaryInfo(list, {{"Hostile", arrayChain(40000, 1)}}));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    {"2_BinaryCountsOfSixteenBytes",
     [](Scene& s) {
       s.bundle.writeRawInfo(binaryInfo({}, {{"Hostile", arrayChain(40000, 1, 16)}}));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    // Refused past 512 levels, as promised, in every form (this one was read before).
    {"2_SixHundredLevels",
     [](Scene& s) {
       s.bundle.writeRawInfo(binaryInfo({}, {{"Hostile", arrayChain(600, 1, 16)}}));
     },
     1,
     {kCannotParse + std::string(kTooDeep)}},
    // 3: libplist stops the process when asked for a string holding U+0000.
    {"3_Utf16StringHoldingNul",
     [](Scene& s) {
       s.bundle.writeRawInfo(binaryInfo(
           {}, {{"JVMArguments", object(BinaryList::utf16(std::string("\0a\0\0", 4)))}}));
     },
     1,
     {kCannotParse + std::string(kNul)}},
    {"3_Utf16KeyHoldingNul",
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
    // 5: files too large to read whole, or that never end.
    {"5_SparseInfoPlist",
     [](Scene& s) { writeSparse(s.bundle.infoPlistPath(), "<plist>", 8LL << 30); },
     1,
     {"Cannot read {B}/Contents/Info.plist: " + std::string(kTooLarge)}},
    {"5_InfoPlistLinkedToAnEndlessFile",
     [](Scene& s) {
       fs::remove(s.bundle.infoPlistPath());
       fs::create_symlink("/proc/self/pagemap", s.bundle.infoPlistPath());
     },
     1,
     {"Cannot read {B}/Contents/Info.plist: " + std::string(kTooLarge)}},
    {"5_SparseStringTable",
     [](Scene& s) {
       writeTypical(s.bundle, {{"JVMRuntime", "missing.jdk"}});
       s.bundle.addStrings("en", "");
       writeSparse(s.bundle.path() + "/Contents/Resources/en.lproj/Localizable.strings",
                   "\"JRELoadError\" = \"Sparse table.\";\n", 8LL << 30);
     },
     1,
     {kJreLoadError}},
    {"5_SparsePrefsXml",
     [](Scene& s) {
       writeTypical(s.bundle, {{"JVMDefaultOptions", dict({{"heap", "-Xmx512m"}})}});
       writeSparse(expand(kPrefs, "", s.home, ""),
                   javaPrefs("<entry key=\"heap\" value=\"-Xmx2g\"/>"), 8LL << 30);
     },
     0,
     {"Cannot read the preferences file " + kPrefs + ": " + kTooLarge},
     [](const StubRecord& call, const Scene&) {
       EXPECT_EQ(std::vector<std::string>(call.argv.begin() + 8, call.argv.end()),
                 (std::vector<std::string>{"-Xmx512m", "example.Main"}));
     }},
    {"5_SparseUserDirs",
     [](Scene& s) {
       writeSparse(s.home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
                   8LL << 30);
     },
     0,
     {},
     [](const StubRecord& call, const Scene& s) {
       EXPECT_EQ(call.argv.at(4), "-DDocumentsDirectory=" + s.home + "/Docs");
     }},
    // 6: closing tags that each searched the rest of the file.
    {"6_ManyClosingTags",
     [](Scene& s) { s.bundle.writeRawInfo(xmlInfo(repeated("</array ", 120000))); },
     1,
     {kCannotParse + std::string("the file is not a well-formed XML or binary property list")}},
    // 7: libplist inserts a dictionary's keys one search at a time; the size limit bounds it.
    {"7_LargeDictionaryWithinTheLimit",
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
    {"7_LargeDictionaryPastTheLimit",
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
    {"8_BundlePathLongerThanPathMaxStartedNormally",
     [](Scene& s) { prepareDeepBundle(s, false); },
     1,
     {kNoOwnPath}},
    {"8_BundlePathLongerThanPathMaxWithTheMarker",
     [](Scene& s) { prepareDeepBundle(s, true); },
     1,
     {kNoOwnPath}},
    // 9: an empty or relative HOME never makes a folder relative to the working directory.
    {"9_RelativeHome",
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
    {"9_EmptyHome",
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
    // 10: a launch killed while it copies the application jar leaves no partial copy.
    {"10_KilledDuringTheJarCopy",
     [](Scene& s) {
       writeTypical(s.bundle, {{"JVMApplicationBundle", "app.jar"}});
       writeSparse(s.bundle.javaDirectory() + "/app.jar", "PK", 64LL << 30);
       std::string cache = s.home + "/.cache/Brevanta/Research";
       s.interrupt = [cache](pid_t pid) { awaitFileIn(pid, cache); };
     },
     -1,
     {}},
    // 11: many sibling nodes and many entries beside the one node that is used.
    {"11_ManyPreferenceNodesAndEntries",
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
     [](const StubRecord& call, const Scene&) {
       EXPECT_EQ(std::vector<std::string>(call.argv.begin() + 8, call.argv.end()),
                 (std::vector<std::string>{"-Xmx19999m", "example.Main"}));
     }},
    // 12: text that one placeholder brings in is never expanded as the other.
    {"12_BundleUnderAFolderNamedLikeAPlaceholder",
     [](Scene&) {},
     0,
     {},
     [](const StubRecord& call, const Scene&) {
       ASSERT_NE(call.argv.at(0).find("/$JVM_RUNTIME/"), std::string::npos);
       std::string bundle = call.argv.at(0).substr(0, call.argv[0].rfind("/Contents/MacOS/"));
       EXPECT_EQ(call.argv.at(1), "-Djava.class.path=" + bundle + "/lib/a.jar");
       EXPECT_EQ(call.argv.at(8), "-Dapp=" + bundle);
     }},
    // 14: the relaunch names the library file itself for a runtime not named *.jdk.
    {"14_LibraryPathOfAnotherRuntimeIsItsLibraryFile",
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
    // 17: a parent hands an unmarked launch settings of its own, sealed as a first process seals
    // them; the launch reads Info.plist all the same.
    {"17_ForgedSettingsHandOffToAnUnmarkedLaunch",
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
  // Row 12's bundle lies in a folder whose name is a placeholder.
  std::string parent = std::string(row.name).starts_with("12_") ? "$JVM_RUNTIME" : "";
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
  // The start-up cache's folder, which the rows that set JVMStartupCache check themselves.
  const std::string startup = home() + "/.cache/com.example.App/startup";
  std::map<std::string, std::string> before = snapshot(folder(), {cache, startup});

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
  EXPECT_EQ(snapshot(folder(), {cache, startup}), before)
      << "a file was written outside the jar cache";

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

// ---- The tool under hostile conditions --------------------------------------------------------

// Whether the process has ended (gone, or a zombie that its new parent has still to reap).
bool hasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return text.empty() || (close != std::string::npos && close + 2 < text.size() &&
                          (text[close + 2] == 'Z' || text[close + 2] == 'X'));
}

// A killed process is gone as soon as the kill is delivered.
bool awaitEnd(pid_t pid) {
  for (int i = 0; i < 20000 && !hasEnded(pid); ++i) ::usleep(1000);
  return hasEnded(pid);
}

struct HostileToolCase {
  const char* name;
  const char* stuckTool;  // the JDK tool that never ends: "jdeps" or "jlink"
  int signal;
  bool toGroup;  // sent to the tool's process group, as a terminal sends Ctrl-C
};

// 15: `create --jlink` interrupted while the JDK's tools run ends them, with what they started,
// and leaves nothing in the destination.
const HostileToolCase kHostileToolCases[] = {
    {"15_TermDuringJlink", "jlink", SIGTERM, false},
    {"15_InterruptOfTheGroupDuringJdeps", "jdeps", SIGINT, true},
    {"15_HangupDuringJlink", "jlink", SIGHUP, false},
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
