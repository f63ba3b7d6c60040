/*
 * Feeds short samples of jdeps and jlink text to the parsers and compares what they pick out. The
 * samples mix wanted lines with warnings, repeats and near misses, so a parser that grew less
 * strict about a line's shape would be noticed here.
 */
#include "appbundle/jdk_tool_output.h"

#include <gtest/gtest.h>

namespace appbundle {
namespace {

TEST(JdkToolOutput, TheModuleListIsReadFromJdepsAnswerAloneNeverFromItsWarnings) {
  // The warnings stand both before and after the list, so its place in the output cannot be what
  // identifies it. "Warning: split package: a,b c.jar" has a comma like a list, but its pieces
  // contain spaces, and "java..base" fails for its double dot.
  const struct {
    const char* output;
    std::vector<std::string> modules;
  } cases[] = {
      {"java.base,java.logging\n", {"java.base", "java.logging"}},
      {"Warning: split package: org.w3c.dom jrt:/java.xml xmlapis.jar\njava.base,java.logging\n",
       {"java.base", "java.logging"}},
      {"java.base\nWarning: split package: a.b jrt:/java.xml a.jar\n", {"java.base"}},
      {"Warning: split package: a,b c.jar\n", {}},
      {"", {}},
      {"java..base\n", {}},
  };
  for (const auto& row : cases) EXPECT_EQ(moduleListOf(row.output), row.modules) << row.output;
}

// The summary's dependences, the archives' own and the modules alike; the lines of a verbose
// answer, "not found" and warnings are none.
TEST(JdkToolOutput, TheSummaryNamesWhatTheArchivesDependOn) {
  std::string output =
      "Warning: split package: org.w3c.dom jrt:/java.xml xmlapis.jar\n"
      "app.jar -> java.base\napp.jar -> java.desktop\napp.jar -> lib.jar\n"
      "app.jar -> not found\nlib.jar -> java.base\n"
      "   p.X                                     -> java.awt.Frame              java.desktop\n";
  // java.base is a target twice but is expected once, at its first place, which checks both the
  // dropping of repeats and the order.
  EXPECT_EQ(summaryTargetsOf(output),
            (std::vector<std::string>{"java.base", "java.desktop", "lib.jar"}));
  EXPECT_EQ(summaryTargetsOf(""), std::vector<std::string>{});
}

TEST(JdkToolOutput, MissingClassesAreNamedOnce) {
  // The "Error:" line has no arrow, and "app.jar -> not found" has nothing between arrow and
  // ending, so neither names a class. q.Y is missed by two classes and still gives one entry.
  std::string output =
      "Error: Missing dependencies: classes not found from the module path and classpath.\n"
      "To suppress this error, use --ignore-missing-deps to continue.\n\napp.jar\n"
      "   p.X                                     -> q.Y                      not found\n"
      "   p.Z                                     -> q.Y                      not found\n"
      "app.jar -> not found\n   p.X -> r.W not found\n";
  EXPECT_EQ(missingClassesOf(output), (std::vector<std::string>{"q.Y", "r.W"}));
}

TEST(JdkToolOutput, AFailureIsOneLineNotAStackTrace) {
  // The first row yields the exception's message without the trace. The others fall back to the
  // first line with text, in the last row past an empty line and without its indent.
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"Exception in thread \"main\" java.lang.module.FindException: Module absent not found, "
       "required by m\n\tat java.base/java.lang.module.Resolver.findFail(Resolver.java:893)\n",
       "Module absent not found, required by m"},
      {"Error: automatic module cannot be used with jlink: x from file:///x.jar\n",
       "Error: automatic module cannot be used with jlink: x from file:///x.jar"},
      {"\n  something else\nmore\n", "something else"},
  };
  for (const auto& row : cases) EXPECT_EQ(oneLineFailure(row.text), row.line);
  EXPECT_EQ(requiringModuleOf("Module absent not found, required by de.jensd.fx"), "de.jensd.fx");
  EXPECT_EQ(requiringModuleOf("Module absent not found"), "");
}

}  // namespace
}  // namespace appbundle
