// The class path option: from JVMClassPath with its placeholders, or from the Java directory.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

constexpr char kOption[] = "-Djava.class.path=";

// The last two members have defaults, so a row that expects no scanned entries and no skipped
// names ends after its start.
struct ClassPathCase {
  const char* name;
  std::vector<std::pair<std::string, Plist>> settings;  // over the typical ones
  std::vector<std::string> files;                       // below Contents/Java
  std::vector<std::string> folders;                     // below Contents/Java
  std::vector<std::string> danglingLinks;               // below Contents/Java
  std::string start;                                    // the option's start, in this order
  std::vector<std::string> listed = {};  // then each after a ":", in the listing's order
  int ignoredLines = 0;                  // "Ignore bundle name app.jar" while tracing
};

// An empty list still counts as a list, so a.jar is not scanned in there. In the scan rows
// "app.jar" is matched as a suffix: app.jar and myapp.jar are both skipped, which gives 2 ignored
// lines. With "es" the names notes and Classes match, yet Classes stays in the start because it
// does not come from the scan.
const ClassPathCase kClassPathCases[] = {
    {"ListWithBothPlaceholders",
     {{"JVMClassPath", array({"$APP_ROOT/Contents/Java/a.jar", "$JVM_RUNTIME/ext/b.jar"})}},
     {},
     {},
     {},
     "{B}/Contents/Java/a.jar:{B}/Contents/PlugIns/jdk.jdk/Contents/Home/jre/lib/ext/b.jar"},
    {"ListWithRuntimeOutsideTheJreLayout",
     {{"JVMRuntime", "Runtime.JDK"},
      {"JVMClassPath", array({"$APP_ROOT/Contents/Java/a.jar", "$JVM_RUNTIME/ext/b.jar"})}},
     {},
     {},
     {},
     "{B}/Contents/Java/a.jar:"
     "{B}/Contents/PlugIns/Runtime.JDK/Contents/Home/lib/jli/libjli.dylib/ext/b.jar"},
    {"ListKeepsRepeatsAndPlainText",
     {{"JVMClassPath", array({"$APP_ROOT/x", "$APP_ROOT/x", "$APP_ROOT$APP_ROOT", "rel/c.jar"})}},
     {},
     {},
     {},
     "{B}/x:{B}/x:{B}{B}:rel/c.jar"},
    {"EmptyList", {{"JVMClassPath", array({})}}, {"a.jar"}, {}, {}, ""},
    {"EmptyListWithCachedJar",
     {{"JVMClassPath", array({})}, {"JVMApplicationBundle", "app.jar"}},
     {"app.jar"},
     {},
     {},
     "{H}/.cache/Brevanta/Research/Example.jar:"},
    {"ListIsNotFilteredByTheApplicationJar",
     {{"JVMClassPath", array({"$APP_ROOT/Contents/Java/app.jar"})},
      {"JVMApplicationBundle", "app.jar"}},
     {"app.jar", "other.jar"},
     {},
     {},
     "{H}/.cache/Brevanta/Research/Example.jar:{B}/Contents/Java/app.jar"},
    {"ScanTakesJarsAndSkipsTheApplicationJar",
     {{"JVMApplicationBundle", "app.jar"}},
     {"a.jar", "b.JAR", "notes.txt", "app.jar", "myapp.jar", ".hidden.jar", "jar"},
     {"Classes", "lib.jar"},
     {},
     "{H}/.cache/Brevanta/Research/Example.jar:{B}/Contents/Java/Classes",
     {"{B}/Contents/Java/a.jar", "{B}/Contents/Java/.hidden.jar", "{B}/Contents/Java/lib.jar"},
     2},
    {"ExclusionIsBySuffixOfAnyName",
     {{"JVMApplicationBundle", "es"}},
     {"a.jar", "notes", "bes.jar"},
     {"Classes"},
     {},
     "{B}/Contents/Java/Classes",
     {"{B}/Contents/Java/a.jar", "{B}/Contents/Java/bes.jar"},
     2},
    {"ScanWithUnreadableApplicationJar",
     {{"JVMApplicationBundle", "app.jar"}},
     {"a.jar"},
     {},
     {"app.jar"},
     "{B}/Contents/Java/Classes",
     {"{B}/Contents/Java/a.jar"},
     1},
    {"ScanWithoutApplicationJar",
     {},
     {"a.jar", "b.jar"},
     {},
     {},
     "{B}/Contents/Java/Classes",
     {"{B}/Contents/Java/a.jar", "{B}/Contents/Java/b.jar"}},
    {"ScanOfAnEmptyFolder", {}, {}, {}, {}, "{B}/Contents/Java/Classes"},
};

class BlackboxClassPath : public BlackboxTest,
                          public ::testing::WithParamInterface<ClassPathCase> {};

TEST_P(BlackboxClassPath, BuildsTheClassPathOption) {
  const ClassPathCase& row = GetParam();
  Plist info = typicalInfo();
  for (const auto& [key, value] : row.settings) info.set(key, value);
  BundleBuilder bundle = typicalBundle(info);
  for (const std::string& file : row.files) bundle.addJavaFile(file, "content of " + file);
  for (const std::string& made : row.folders) bundle.addJavaFolder(made);
  for (const std::string& link : row.danglingLinks) {
    // The target is not created, so the link is listed by name but cannot be read as a jar.
    std::string target = bundle.javaDirectory() + "/missing-target";
    ASSERT_EQ(::symlink(target.c_str(), (bundle.javaDirectory() + "/" + link).c_str()), 0);
  }
  // The local variable hides the method of the same name, so this-> is needed to reach it.
  RunOptions options = this->options();
  options.environment = {{"TRACE", "1"}};

  RunResult result = run(bundle, options);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  // Guards the argv[1] below; argv[0] is the program itself.
  ASSERT_GE(calls[0].argv.size(), 2u);
  const std::string& option = calls[0].argv[1];
  std::string start = kOption + expand(row.start, bundle);
  ASSERT_TRUE(option.starts_with(start)) << option << "\nexpected to start with\n" << start;

  // The listing order is the system's own, so the listed entries are compared as a set.
  std::vector<std::string> listed;
  // For the row whose start already ends in ":" nothing is left here, and the loop does not run.
  std::string rest = option.substr(start.size());
  while (!rest.empty()) {
    ASSERT_EQ(rest.front(), ':') << option;
    // Searching from 1 steps over the leading colon. For ":/x/a.jar:/x/b.jar" next is 9, the entry
    // is the 8 characters "/x/a.jar", and rest becomes ":/x/b.jar".
    std::size_t next = rest.find(':', 1);
    listed.push_back(rest.substr(1, next == std::string::npos ? std::string::npos : next - 1));
    rest = next == std::string::npos ? "" : rest.substr(next);
  }
  std::vector<std::string> expected = expand(row.listed, bundle);
  // Both sides are sorted as vectors, so an entry listed twice still fails the comparison.
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected) << option;

  std::string applicationJar;
  for (const auto& [key, value] : row.settings) {
    if (key == "JVMApplicationBundle") applicationJar = value.string;
  }
  int ignored = 0;
  for (const std::string& text : result.logTexts()) {
    if (!text.starts_with("Ignore bundle name ")) continue;
    // The line names the setting, not the entry that was skipped: myapp.jar is also reported as
    // app.jar.
    EXPECT_EQ(text, "Ignore bundle name " + applicationJar);
    ++ignored;
  }
  EXPECT_EQ(ignored, row.ignoredLines) << result.describe();
}

// GoogleTest builds the test names from this, so row names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BlackboxClassPath, ::testing::ValuesIn(kClassPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace blackbox
