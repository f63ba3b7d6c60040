// A second entry of main while the first hand-off is in progress, made by the stand-in runtime on
// a thread of its own, as the macOS runtime library does.
#include <algorithm>
#include <string>
#include <vector>

#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

// Serves three ends that must agree: the argv[0] given to the second entry, the suffix of its
// SUBPROC marker, and the value expected back in its recorded argv.
constexpr char kSecondArgv0[] = "second-entry";

// One row per run. trace puts TRACE=1 in the environment, while jvmDebug sets a key in Info.plist,
// so the two reach the launcher by different routes.
struct ReentryCase {
  const char* name;
  bool trace;
  bool jvmDebug;
  std::vector<std::string> firstArguments;
  std::vector<std::string> secondArguments;  // after argv[0]
};

const ReentryCase kReentryCases[] = {
    {"Traced", true, false, {"first-arg", "-x"}, {"second-arg"}},
    {"JVMDebugTracesOnlyTheSecondEntry", false, true, {"first-arg"}, {"second-arg"}},
    {"Untraced", false, false, {"first-arg"}, {"second-arg", "more"}},
    {"NoArgumentsAnywhere", false, false, {}, {}},
    {"SecondEntryArgumentsOnly", false, false, {}, {"second-arg"}},
};

class BlackboxReentry : public BlackboxTest, public ::testing::WithParamInterface<ReentryCase> {};

// Runs the bundle once, then compares the two recorded hand-offs: process, thread, environment and
// arguments first, then the log lines of each thread.
TEST_P(BlackboxReentry, SecondEntryReusesTheFirstEntrysProgramArguments) {
  const ReentryCase& row = GetParam();
  Plist info = typicalInfo();
  if (row.jvmDebug) info.set("JVMDebug", boolean(true));
  BundleBuilder bundle = typicalBundle(info);
  // The this-> is needed: the local variable hides the method of the same name, even in its own
  // initialiser.
  RunOptions options = this->options();
  options.arguments = row.firstArguments;
  // The count includes argv[0]: for {"second-arg", "more"} it is 3, with ARG0 to ARG2 following.
  // This assignment replaces the whole list, so later additions must come after it.
  options.environment = {{"STUB_JLI_REENTER", std::to_string(1 + row.secondArguments.size())},
                         {"STUB_JLI_REENTER_ARG0", kSecondArgv0},
                         {std::string("SUBPROC") + kSecondArgv0, "1"},
                         {"FOO", "$APP_ROOT/x"}};
  for (std::size_t i = 0; i < row.secondArguments.size(); ++i) {
    options.environment.emplace_back("STUB_JLI_REENTER_ARG" + std::to_string(i + 1),
                                     row.secondArguments[i]);
  }
  if (row.trace) options.environment.emplace_back("TRACE", "1");

  RunResult result = run(bundle, options);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 2u) << result.describe();
  const StubRecord& first = calls[0];
  const StubRecord& second = calls[1];
  // Two calls plus one reentry record, which comes last; the fixed index 2 below relies on this
  // count.
  ASSERT_EQ(result.records.size(), 3u);
  const StubRecord& reentry = result.records[2];
  EXPECT_EQ(reentry.kind, "reentry");
  EXPECT_TRUE(reentry.reentryStarted);
  EXPECT_TRUE(reentry.reentryFoundMain);
  EXPECT_EQ(reentry.reentryStatus, 0) << "the second entry's own status";

  // The first call expanded the environment for good; the second finds it so.
  EXPECT_EQ(first.environment.at("FOO"), bundle.path() + "/x");
  EXPECT_EQ(second.environment.at("FOO"), bundle.path() + "/x");
  EXPECT_EQ(first.pid, second.pid);
  // On Linux the main thread's id equals the process id, so this places the first hand-off on the
  // main thread.
  EXPECT_EQ(first.tid, first.pid);
  EXPECT_NE(second.tid, first.tid);

  // Only the end of argv is compared, since launcher options may precede the main class. For the
  // Traced row the tail is example.Main, first-arg, -x.
  std::vector<std::string> tail{"example.Main"};
  tail.insert(tail.end(), row.firstArguments.begin(), row.firstArguments.end());
  // Keeps end() - tail.size() below from reaching before the start of argv.
  ASSERT_GE(first.argv.size(), tail.size());
  EXPECT_EQ(first.argv[0], bundle.executable());
  EXPECT_EQ(std::vector<std::string>(first.argv.end() - tail.size(), first.argv.end()), tail);
  // The row's second arguments must leave no trace here: apart from argv[0], both calls get the
  // same list.
  EXPECT_EQ(second.argc, first.argc);
  ASSERT_EQ(second.argv.size(), first.argv.size());
  EXPECT_EQ(second.argv[0], kSecondArgv0);
  EXPECT_EQ(std::vector<std::string>(second.argv.begin() + 1, second.argv.end()),
            std::vector<std::string>(first.argv.begin() + 1, first.argv.end()));

  // The threads may interleave their lines, so order is checked only within each thread.
  std::vector<LogLine> firstThread, secondThread;
  for (const LogLine& line : result.log) {
    (line.tid == first.tid ? firstThread : secondThread).push_back(line);
    if (line.tid != first.tid) {
      EXPECT_EQ(line.tid, second.tid) << line.text;
    }
  }
  auto texts = [](const std::vector<LogLine>& lines) {
    std::vector<std::string> out;
    for (const LogLine& line : lines) out.push_back(line.text);
    return out;
  };
  if (row.trace) {
    ASSERT_FALSE(firstThread.empty());
    ASSERT_GE(secondThread.size(), 3u) << result.describe();
    EXPECT_EQ(firstThread[1].text, "----- Launching Main 0");
    // The number after "Launching Main" tells the entries apart: 0 for the first, 1 for the
    // second.
    EXPECT_EQ(secondThread[0].text, "LD_LIBRARY_PATH = (null)");
    EXPECT_EQ(secondThread[1].text, "----- Launching Main 1");
    EXPECT_EQ(secondThread[2].text, "Bundle Name 'com.example.App'");
    EXPECT_EQ(secondThread.back().text, "==== Finished Launch");
    EXPECT_EQ(firstThread.back().text, "==== Finished Launch");
    std::vector<std::string> second = texts(secondThread);
    // Although the program arguments come from the first entry, the traced Arg 0 is the second
    // entry's own.
    EXPECT_NE(std::find(second.begin(), second.end(), "Arg 0: '" + std::string(kSecondArgv0) + "'"),
              second.end());
  } else if (row.jvmDebug) {
    // JVMDebug counts only after a hand-off, and only from "Loading Application" on; the flag it
    // sets is the one the first entry reads once its hand-off returns.
    ASSERT_FALSE(secondThread.empty()) << result.describe();
    EXPECT_EQ(secondThread.front().text, "Loading Application: 'Example'");
    EXPECT_EQ(secondThread.back().text, "==== Finished Launch");
    EXPECT_EQ(texts(firstThread), std::vector<std::string>{"==== Finished Launch"});
  } else {
    EXPECT_TRUE(result.log.empty()) << result.describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxReentry, ::testing::ValuesIn(kReentryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace blackbox
