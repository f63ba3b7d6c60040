/*
 * Checks how the command line of `create` becomes a CreateOptions and how an option value is split
 * into words. Accepted options are table rows that pair arguments with a predicate on the result,
 * run through a helper that supplies the options a valid command needs. Rejected command lines are
 * rows too, but go straight to parseCreateOptions, so that a row can leave those options out. The
 * tests share no state, and nothing here touches a bundle or a runtime on disk.
 */
#include "appbundle/create_options.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/exception.h"

namespace appbundle {
namespace {

// Completes a row into a valid command line. The extra options go last, so a row must not end in
// an option still waiting for its value: that option would take `--name`. Nor may a row give
// `--main-class` itself, since a second one is a usage error.
CreateOptions parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.end(), {"--name", "App", "--main-class", "a.Main"});
  return parseCreateOptions(arguments);
}

// `arguments` must not be empty, because the first one labels a failure.
struct OptionCase {
  std::vector<std::string> arguments;
  std::function<bool(const CreateOptions&)> holds;
};

TEST(CreateOptionsTest, EachOptionReachesItsField) {
  const OptionCase cases[] = {
      {{"--identifier", "com.x"}, [](const CreateOptions& o) { return o.identifier == "com.x"; }},
      {{"--identifier=com.y"}, [](const CreateOptions& o) { return o.identifier == "com.y"; }},
      {{"--main-jar", "m.jar"}, [](const CreateOptions& o) { return o.mainJar == "m.jar"; }},
      {{"--jar", "a.jar", "--jar", "b.jar"},
       [](const CreateOptions& o) {
         return o.jars == std::vector<std::string>{"a.jar", "b.jar"};
       }},
      {{"--input", "in"}, [](const CreateOptions& o) { return o.inputs.size() == 1; }},
      {{"--app-version", "1.2"}, [](const CreateOptions& o) { return o.appVersion == "1.2"; }},
      {{"--java-version", "17+"}, [](const CreateOptions& o) { return o.javaVersion == "17+"; }},
      {{"--java-options", "-Xss1m", "--java-options", "-Da=b=c"},
       [](const CreateOptions& o) {
         // A value may itself start with a dash: the argument after `--java-options` is taken as
         // its value, not as the next option.
         return o.javaOptions == std::vector<std::string>{"-Xss1m", "-Da=b=c"};
       }},
      {{"--default-option", "heap=-Xmx1g=x", "--default-option", "gc=-XX:+UseZGC"},
       [](const CreateOptions& o) {
         // Only the first `=` separates key from option: `heap=-Xmx1g=x` gives the key `heap` and
         // the option `-Xmx1g=x`.
         return o.defaultOptions == std::vector<std::pair<std::string, std::string>>{
                                        {"heap", "-Xmx1g=x"}, {"gc", "-XX:+UseZGC"}};
       }},
      {{"--arguments", "--x"}, [](const CreateOptions& o) { return o.arguments.size() == 1; }},
      {{"--working-directory", "$APP_ROOT"},
       [](const CreateOptions& o) { return o.workingDirectory == "$APP_ROOT"; }},
      {{"--application-jar", "a.jar"},
       [](const CreateOptions& o) { return o.applicationJar == "a.jar"; }},
      {{"--privileged"}, [](const CreateOptions& o) { return o.privileged; }},
      {{"--icon", "i.png"}, [](const CreateOptions& o) { return o.icon == "i.png"; }},
      {{"--dest", "out"}, [](const CreateOptions& o) { return o.destination == "out"; }},
      {{"--force"}, [](const CreateOptions& o) { return o.force; }},
      {{"--no-check"}, [](const CreateOptions& o) { return !o.check; }},
      {{"--runtime-image", "h"},
       [](const CreateOptions& o) {
         return o.runtimeForm == RuntimeForm::Image && o.runtimeHome == "h";
       }},
      {{"--jlink", "h", "--add-modules", "a,b", "--add-modules", "c"},
       [](const CreateOptions& o) {
         // Repeats add to the list rather than replace it: `a,b` and then `c` give three modules.
         return o.runtimeForm == RuntimeForm::Jlink &&
                o.addModules == std::vector<std::string>{"a", "b", "c"};
       }},
      {{"--link-runtime", "h"},
       [](const CreateOptions& o) { return o.runtimeForm == RuntimeForm::Link; }},
      {{"--module-path", "a:b/c", "--module-path=d", "-m", "app"},
       [](const CreateOptions& o) {
         // `a:b/c` is split at the colon, and `d` from the second option follows. The module is
         // named without a class, as `app/x.Main` would clash with the main class that parse()
         // adds.
         return o.modulePath == std::vector<std::string>{"a", "b/c", "d"} && o.module == "app";
       }},
  };
  for (const OptionCase& row : cases) {
    // A failed expectation lets the remaining rows run; an exception from parse() ends the whole
    // test.
    EXPECT_TRUE(row.holds(parse(row.arguments))) << row.arguments.front();
  }
  // With no row arguments, what remains are the defaults a plain command gets.
  CreateOptions plain = parse({});
  EXPECT_EQ(plain.name, "App");
  EXPECT_EQ(plain.mainClass, "a.Main");
  EXPECT_EQ(plain.destination, ".");
  EXPECT_TRUE(plain.check);
  EXPECT_EQ(plain.runtimeForm, RuntimeForm::None);
}

TEST(CreateOptionsTest, UsageErrorsNameTheOption) {
  // Apart from the mistake under test, a row is complete, so no other error can be reported first.
  // Reasons are compared whole, so rewording a message means changing its row.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--main-class", "a.B"}, "--name is required"},
      {{"--name", "A"}, "--main-class, --main-jar or --module is required"},
      {{"--name", "A", "--module", "app", "--module-path", "a::b"},
       "--module-path takes PATH:PATH:... without empty entries"},
      {{"--name", "A", "-m", "app/x.Main", "--main-class", "y.Main"},
       "--main-class and --module NAME/CLASS both name the class"},
      {{"--name", "A", "--main-class", "a.B", "--main-class", "c.D"},
       "--main-class is given twice"},
      {{"--name", "A", "--main-class", "a.B", "--force=yes"}, "--force takes no value"},
      {{"--name", "A", "--main-class"}, "--main-class needs a value"},
      {{"--name", "A", "--main-class", "a.B", "-x"}, "unknown option '-x'"},
      {{"--name", "A", "--main-class", "a.B", "--default-option", "=x"},
       "--default-option takes KEY=OPTION, not '=x'"},
      {{"--name", "A", "--main-class", "a.B", "--default-option", "k=1", "--default-option", "k=2"},
       "--default-option k is given twice"},
      {{"--name", "A", "--main-class", "a.B", "--jlink", "j", "--add-modules", "a,,b"},
       "--add-modules takes M,N,... without empty names"},
  };
  for (const auto& [arguments, reason] : cases) {
    try {
      parseCreateOptions(arguments);
      // Reached only when the parser accepts the row; without it, a missing error would pass
      // unnoticed.
      ADD_FAILURE() << "no usage error for " << reason;
    } catch (const base::Exception& error) {
      EXPECT_EQ(error.kind(), base::FailureKind::Usage);
      EXPECT_EQ(error.reason(), reason);
    }
  }
}

// As jpackage splits --java-options: at blanks, quotes grouping and removed.
TEST(CreateOptionsTest, OptionValuesAreSplitIntoWords) {
  // Two blanks in a row make no empty word, but a quoted nothing does: `'' x` is two words. Double
  // quotes inside single ones are kept as text.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"-Xmx256m -Dfoo=bar", {"-Xmx256m", "-Dfoo=bar"}},
      {"-Dfoo=\"two words\"  -Da='b \"c\"'", {"-Dfoo=two words", "-Da=b \"c\""}},
      {"'' x", {"", "x"}},
      {"  ", {}},
  };
  for (const auto& [value, words] : cases) {
    EXPECT_EQ(splitOptionWords("--java-options", value), words) << value;
  }
  // The quote before `b` is never closed, which is an error rather than a word running to the end.
  EXPECT_THROW(splitOptionWords("--arguments", "a \"b"), base::Exception);
}

TEST(CreateOptionsTest, HelpNeedsNothingElse) {
  // `--name` is otherwise required, so this holds only if a request for help is exempt from that
  // check.
  EXPECT_TRUE(parseCreateOptions({"--help"}).help);
}

}  // namespace
}  // namespace appbundle
