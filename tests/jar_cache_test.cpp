// The copy of the application jar in the user's caches folder, and its place on the class path.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

namespace fs = std::filesystem;

// Each number and the text after it must change together, because the number sets a file's time
// and the text is what the trace line must show for it. The later date lies 366 days after this
// one (31,622,400 seconds, 2020 being a leap year) and the earlier one 365 days before it.
constexpr long long kSourceDate = 1577934245;  // 2020-01-02 03:04:05 UTC
constexpr char kSourceDateText[] = "2020-01-02 03:04:05 +0000";
constexpr long long kLaterDate = 1609556645;  // 2021-01-02 03:04:05 UTC
constexpr char kLaterDateText[] = "2021-01-02 03:04:05 +0000";
constexpr long long kEarlierDate = 1546398245;  // 2019-01-02 03:04:05 UTC
constexpr char kEarlierDateText[] = "2019-01-02 03:04:05 +0000";

// A file that cannot be opened reads as an empty string, so a missing copy shows up as a failed
// comparison and not as an exception.
std::string readWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Gives whole seconds, dropping the nanoseconds, and -1 when stat fails, which equals none of the
// dates above.
long long modificationTime(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return info.st_mtim.tv_sec;
}

// Sorted, since a directory is listed in no particular order and callers compare the whole list.
// Hidden names are included, so a leftover temporary file would show. A folder that cannot be read
// gives an empty list: the error_code overloads end the loop instead of throwing.
std::vector<std::string> folderEntries(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class BlackboxJarCache : public BlackboxTest {
 protected:
  // The path under the default cache root, used when XDG_CACHE_HOME does not move it. The name
  // goes in without its ".jar".
  std::string cachedJar(const std::string& name = "Example") const {
    return home() + "/.cache/Brevanta/Research/" + name + ".jar";
  }

  // Takes info by value, so the key set here does not reach the caller's copy.
  BundleBuilder bundleWithJar(Plist info, const std::string& content = "the application jar") {
    info.set("JVMApplicationBundle", "app.jar");
    BundleBuilder bundle = typicalBundle(info);
    bundle.addJavaFile("app.jar", content);
    // The date is set after the file is written, because writing would stamp it with the current
    // time.
    setModificationTime(bundle.javaDirectory() + "/app.jar", kSourceDate);
    return bundle;
  }

  /// An earlier copy in the cache, with its own content and date.
  void placeCachedCopy(const std::string& content, long long date) {
    writeFile(cachedJar(), content);
    setModificationTime(cachedJar(), date);
  }

  // Assigning the environment replaces whatever entries options() had put there. The method needs
  // this-> because the local variable of the same name hides it.
  RunResult runTraced(const BundleBuilder& bundle) const {
    RunOptions options = this->options();
    options.environment = {{"TRACE", "1"}};
    return run(bundle, options);
  }

  // The whole line must match; a line that merely contains the text does not count.
  static bool hasLine(const RunResult& result, const std::string& line) {
    std::vector<std::string> texts = result.logTexts();
    return std::find(texts.begin(), texts.end(), line) != texts.end();
  }
};

struct CacheCase {
  const char* name;
  std::optional<long long> cachedDate;  // a cached copy already there, of other content
  // Chooses both the content and the date expected after the launch: the bundle's jar, or the copy
  // that was there before.
  bool copied;
  std::string traceLine;  // with {S} for the source date and {C} for the cached copy's
  // When empty, the test does not look for such a line at all; it does not assert that there is
  // none.
  std::optional<std::string> removeLine;
};

// The rows cover no copy, an equal date, a newer copy and an older one. Only a source that is
// strictly newer replaces a copy: 1577934245 against 1577934245 leaves it alone, against
// 1546398245 it does not. The digit after "Remove destination" is 1 in the row where a copy had to
// go and 0 where there was none.
const CacheCase kCacheCases[] = {
    {"FirstLaunchCopies", std::nullopt, true, "File dates {S} vs. (null)", "Remove destination 0"},
    {"SameDateIsNotCopied", kSourceDate, false, "Cache file is newer or same date  {S} vs. {C}",
     std::nullopt},
    {"OlderSourceDoesNotRefresh", kLaterDate, false,
     "Cache file is newer or same date  {S} vs. {C}", std::nullopt},
    {"NewerSourceReplacesTheCopy", kEarlierDate, true, "File dates {S} vs. {C}",
     "Remove destination 1"},
};

class BlackboxJarCacheDates : public BlackboxJarCache,
                              public ::testing::WithParamInterface<CacheCase> {};

TEST_P(BlackboxJarCacheDates, CopiesOnlyWhenTheSourceIsNewer) {
  const CacheCase& row = GetParam();
  BundleBuilder bundle = bundleWithJar(typicalInfo());
  if (row.cachedDate) placeCachedCopy("an earlier copy", *row.cachedDate);

  RunResult result = runTraced(bundle);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  // The cached jar leads the class path whether or not this launch copied it.
  EXPECT_EQ(calls[0].classPathHead, cachedJar());
  EXPECT_EQ(readWhole(cachedJar()), row.copied ? "the application jar" : "an earlier copy");
  // A row with copied false must have a cachedDate, as it is dereferenced here.
  EXPECT_EQ(modificationTime(cachedJar()), row.copied ? kSourceDate : *row.cachedDate)
      << "a copy keeps the source's date";

  // Any date other than the first two gets the earlier text, so a further date in the table needs
  // a branch of its own.
  auto dateText = [](long long date) {
    return date == kSourceDate  ? kSourceDateText
           : date == kLaterDate ? kLaterDateText
                                : kEarlierDateText;
  };
  std::string line = row.traceLine;
  // Every row's text must hold {S}, and {C} too if it has a cachedDate: find would otherwise
  // return npos and replace would throw. The 3 is the length of the placeholder.
  line.replace(line.find("{S}"), 3, kSourceDateText);
  if (row.cachedDate) line.replace(line.find("{C}"), 3, dateText(*row.cachedDate));
  EXPECT_TRUE(hasLine(result, line)) << line << "\n" << result.describe();
  if (row.removeLine) {
    EXPECT_TRUE(hasLine(result, *row.removeLine)) << result.describe();
  }
  std::string copyLine = "Copy " + bundle.javaDirectory() + "/app.jar to cache: " + cachedJar();
  // Comparing with row.copied checks both ways: the line must be there after a copy and absent
  // without one.
  EXPECT_EQ(hasLine(result, copyLine), row.copied) << result.describe();
  EXPECT_EQ(folderEntries(home() + "/.cache/Brevanta/Research"),
            std::vector<std::string>{"Example.jar"});
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BlackboxJarCacheDates, ::testing::ValuesIn(kCacheCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy keeps the source's time to the nanosecond, or every launch would copy again.
TEST_F(BlackboxJarCache, SecondLaunchFindsTheCopyCurrent) {
  BundleBuilder bundle = bundleWithJar(typicalInfo());
  // Overrides the whole-second date set by bundleWithJar. A copy that kept only the seconds would
  // be 123456789 ns older than its source, and the second launch would find the source newer.
  setModificationTime(bundle.javaDirectory() + "/app.jar", kSourceDate, 123456789);
  ASSERT_EQ(runTraced(bundle).exitStatus, 0);
  RunResult second = runTraced(bundle);
  ASSERT_EQ(second.exitStatus, 0) << second.describe();
  EXPECT_TRUE(hasLine(second, std::string("Cache file is newer or same date  ") + kSourceDateText +
                                  " vs. " + kSourceDateText))
      << second.describe();
  ASSERT_EQ(second.calls().size(), 1u);
  EXPECT_EQ(second.calls()[0].classPathHead, cachedJar());
}

// Builds the bundle without bundleWithJar, which would write app.jar and point the key at it. The
// launch must still succeed, with Classes alone on the class path.
TEST_F(BlackboxJarCache, UnreadableApplicationJarMakesNoFolder) {
  Plist info = typicalInfo();
  info.set("JVMApplicationBundle", "missing.jar");
  BundleBuilder bundle = typicalBundle(info);
  RunResult result = runTraced(bundle);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  EXPECT_TRUE(hasLine(result, "Cannot Read " + bundle.javaDirectory() + "/missing.jar"))
      << result.describe();
  EXPECT_FALSE(fs::exists(home() + "/.cache/Brevanta"));
  ASSERT_EQ(result.calls().size(), 1u);
  EXPECT_EQ(result.calls()[0].argv[1], "-Djava.class.path=" + bundle.javaDirectory() + "/Classes");
}

// A key that leads out of the Java directory names a jar that `appbundle create` would refuse:
// nothing is copied from there, the class path gets no cached entry, and a line says why.
TEST_F(BlackboxJarCache, AnApplicationJarOutsideTheJavaDirectoryIsNeverCopied) {
  // The names with a slash point at files written below, so they are refused for their form and
  // not for want of a file. The last two show that looking for a slash is not enough.
  for (const char* name : {"lib/app.jar", "../Resources/app.jar", "..", "."}) {
    SCOPED_TRACE(name);
    Plist info = typicalInfo();
    info.set("JVMApplicationBundle", name);
    BundleBuilder bundle = typicalBundle(info);
    writeFile(bundle.javaDirectory() + "/lib/app.jar", "a jar in a subfolder");
    writeFile(bundle.path() + "/Contents/Resources/app.jar", "a jar beside the Java directory");
    RunResult result = run(bundle, options());
    ASSERT_EQ(result.exitStatus, 0) << result.describe();
    // The full list is compared, so this must be the only line logged, and it must appear without
    // TRACE being set here.
    EXPECT_EQ(result.logTexts(),
              std::vector<std::string>{"JVMApplicationBundle " + std::string(name) +
                                       " is not the file name of a jar in the Java directory (a "
                                       "name such as app.jar, without \"/\"); no copy is cached"})
        << result.describe();
    EXPECT_FALSE(fs::exists(home() + "/.cache/Brevanta")) << result.describe();
    ASSERT_EQ(result.calls().size(), 1u);
    EXPECT_TRUE(result.calls()[0].argv[1].starts_with(
        "-Djava.class.path=" + bundle.javaDirectory() + "/Classes"))
        << result.calls()[0].argv[1];
  }
}

struct NameCase {
  const char* name;
  // A Plist and not a string, so that a row can hold a value of another kind, such as integer(5).
  // Empty means that the key is absent.
  std::optional<Plist> bundleName;
  std::string cachedName;
};

// A name that could lead out of the cache folder gives way to the executable's name.
const NameCase kNameCases[] = {
    {"BundleName", Plist("MyApp"), "MyApp"},
    {"NoBundleName", std::nullopt, "Example"},
    {"EmptyBundleName", Plist(""), "Example"},
    {"DotDot", Plist(".."), "Example"},
    {"Dot", Plist("."), "Example"},
    {"Slash", Plist("../../evil"), "Example"},
    {"BundleNameOfTheWrongKind", integer(5), "Example"},
};

class BlackboxJarCacheName : public BlackboxJarCache,
                             public ::testing::WithParamInterface<NameCase> {};

TEST_P(BlackboxJarCacheName, NamesTheCopyInsideTheCacheFolder) {
  const NameCase& row = GetParam();
  Plist info = typicalInfo();
  // Erased first, so that the row without a name has no key whatever typicalInfo() put there.
  info.erase("CFBundleName");
  if (row.bundleName) info.set("CFBundleName", *row.bundleName);
  BundleBuilder bundle = bundleWithJar(info);

  RunResult result = run(bundle);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  ASSERT_EQ(result.calls().size(), 1u) << result.describe();
  EXPECT_EQ(result.calls()[0].classPathHead, cachedJar(row.cachedName));
  EXPECT_EQ(readWhole(cachedJar(row.cachedName)), "the application jar");
  // Beside the jar cache, only the folder for the JVM's crash reports, and the launcher's memos
  // of what it read (bundle-launcher/), which a launch may leave.
  EXPECT_EQ(folderEntries(home()), (std::vector<std::string>{".cache", ".local"}));
  std::vector<std::string> caches = folderEntries(home() + "/.cache");
  // Removes the entry if it is there and does nothing otherwise, so both outcomes pass.
  std::erase(caches, "bundle-launcher");
  // Used unchecked, "../../evil" would climb from Brevanta/Research to .cache/evil.jar, which this
  // list would show.
  EXPECT_EQ(caches, std::vector<std::string>{"Brevanta"});
  EXPECT_EQ(folderEntries(home() + "/.cache/Brevanta"), std::vector<std::string>{"Research"});
  EXPECT_EQ(folderEntries(home() + "/.cache/Brevanta/Research"),
            std::vector<std::string>{row.cachedName + ".jar"});
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxJarCacheName, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The variable replaces the .cache folder itself; the subfolders below it stay the same, and
// nothing may be written under the default root.
TEST_F(BlackboxJarCache, CacheFolderFromXdgCacheHome) {
  BundleBuilder bundle = bundleWithJar(typicalInfo());
  RunOptions options = this->options();
  options.environment = {{"XDG_CACHE_HOME", folder() + "/xdg-cache"}};
  RunResult result = run(bundle, options);
  ASSERT_EQ(result.calls().size(), 1u) << result.describe();
  std::string cached = folder() + "/xdg-cache/Brevanta/Research/Example.jar";
  EXPECT_EQ(result.calls()[0].classPathHead, cached);
  EXPECT_EQ(readWhole(cached), "the application jar");
  EXPECT_FALSE(fs::exists(home() + "/.cache/Brevanta"));
}

// A double click starts several launches at once; each must find a whole jar, never a torn one.
TEST_F(BlackboxJarCache, LaunchesAtOnceAllSeeAWholeJar) {
  // 50 MiB, or 52,428,800 bytes, a multiple of 8, so the loop below fills it to the end. The
  // larger the jar, the longer a copy takes and the more the launches overlap.
  constexpr std::size_t kSize = 50u << 20;
  std::string content(kSize, '\0');
  // The fixed seed gives the same bytes on each run, and random content means that a missing or
  // misplaced block changes the digest.
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
    std::uint64_t value = random();
    std::memcpy(content.data() + i, &value, 8);
  }
  BundleBuilder bundle = bundleWithJar(typicalInfo(), content);
  std::optional<std::string> digest = fileDigest(bundle.javaDirectory() + "/app.jar");
  content.clear();

  constexpr int kLaunches = 8;
  for (int round = 0; round < 2; ++round) {
    // The second round races on a copy that is older than the jar in the bundle.
    if (round == 1) setModificationTime(cachedJar(), kEarlierDate);
    std::vector<StartedRun> started;
    // All are started before any is waited for; finishing each one inside this loop would run them
    // one after another, with no race.
    for (int i = 0; i < kLaunches; ++i)
      started.push_back(startLauncher(bundle.executable(), options()));
    for (const StartedRun& each : started) {
      RunResult result = finishLauncher(each);
      ASSERT_EQ(result.exitStatus, 0) << result.describe();
      std::vector<StubRecord> calls = result.calls();
      ASSERT_EQ(calls.size(), 1u) << result.describe();
      EXPECT_EQ(calls[0].classPathHead, cachedJar());
      // The size tells a jar cut short from one of full length with wrong bytes, which only the
      // digest catches.
      EXPECT_EQ(calls[0].classPathHeadSize, static_cast<long long>(kSize)) << "round " << round;
      EXPECT_EQ(calls[0].classPathHeadDigest, digest) << "round " << round;
    }
    EXPECT_EQ(fileDigest(cachedJar()), digest);
    // In the second round this shows that the backdated copy was replaced, since its date was
    // kEarlierDate before the launches.
    EXPECT_EQ(modificationTime(cachedJar()), kSourceDate);
    // Launches that lost the race must leave no partial or temporary file beside the jar.
    EXPECT_EQ(folderEntries(home() + "/.cache/Brevanta/Research"),
              std::vector<std::string>{"Example.jar"});
  }
}

}  // namespace
}  // namespace blackbox
