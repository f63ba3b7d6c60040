/*
 * Checks what the packaging helpers accept, refuse and write, by handing them literal text and
 * small structs and comparing the results; no package is built here. Many cases sit in tables,
 * with the input printed on a mismatch so that the failing row can be found. Refusal takes three
 * forms, depending on the helper: an absent optional, a failed result carrying a reason, or a
 * thrown base::Exception. The maintainer cases share one global map that stands in for the process
 * environment and is replaced before each case.
 */
#include "appbundle/package.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "appbundle/mime_package.h"
#include "appbundle/package_recipe.h"
#include "appbundle/package_symbols.h"
#include "base/exception.h"
#include "base/strings.h"

namespace appbundle {
namespace {

// An absent `package` means that no valid name can be made from the identifier.
struct NameCase {
  const char* identifier;
  std::optional<std::string> package;
};

// Capitals become small, and a run of other characters becomes one dash, or nothing at either end:
// "__Odd__Name.." gives "odd-name". In "Ünïcode App" the non-ASCII letters count as such
// characters, hence "n-code-app". A lone "x" is too short to be a name.
TEST(PackageName, IsTheIdentifierInTheCharactersBothDistributionsAllow) {
  const NameCase cases[] = {
      {"com.example.App", "com.example.app"},
      {"org.Example_Tool", "org.example-tool"},
      {"My App", "my-app"},
      {"__Odd__Name..", "odd-name"},
      {"Ünïcode App", "n-code-app"},
      {"x", std::nullopt},
      {"___", std::nullopt},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(packageNameFrom(c.identifier), c.package) << c.identifier;
    // Each derived name must also pass the check for names, so the two functions cannot drift
    // apart unnoticed.
    if (c.package) {
      EXPECT_TRUE(checkPackageName(*c.package)) << *c.package;
    }
  }
  // Each of these breaks a rule of its own: too short, a capital, an underscore, a leading dash, a
  // blank, a leading dot.
  for (const char* bad : {"a", "Upper", "under_score", "-dash", "with space", ".dot"}) {
    EXPECT_FALSE(checkPackageName(bad)) << bad;
  }
}

TEST(PackageVersion, OnlyVersionsThatBothDistributionsOrderAreTaken) {
  for (const char* good : {"1", "1.2.3", "2.0~beta1", "1.0+git20240101", "10.4b"}) {
    EXPECT_TRUE(checkPackageVersion(good)) << good;
  }
  // A version has to begin with a digit. A dash and a colon are refused because Debian uses them
  // to set off the revision and the epoch.
  for (const char* bad : {"", "v1.0", "1.0 beta", "1.0-2", "1_0", "beta", "1.0:2"}) {
    base::Result<void> checked = checkPackageVersion(bad);
    // Asserts rather than expects, because the reason can only be read from a failed result.
    ASSERT_FALSE(checked) << bad;
    const std::string& why = checked.failure().reason;
    // The reason must name the Info.plist key that holds a bundle's version, so that the reader
    // knows what to change.
    EXPECT_NE(why.find("CFBundleShortVersionString"), std::string::npos) << why;
  }
  EXPECT_TRUE(checkPackageRelease("1"));
  // Staging joins version and release with a dash, so a dash inside the release would make the
  // split ambiguous.
  EXPECT_FALSE(checkPackageRelease("1-2"));
  EXPECT_FALSE(checkPackageRelease("rc1"));
}

// Global because fakeVariable is a plain function and can capture nothing.
std::map<std::string, std::string> environment;
// A name that is not in the map gives an absent value, which differs from a variable set to empty
// text.
std::optional<std::string> fakeVariable(const std::string& name) {
  auto found = environment.find(name);
  if (found == environment.end()) return std::nullopt;
  return found->second;
}

struct MaintainerCase {
  const char* name;
  std::optional<std::string> option;
  std::map<std::string, std::string> environment;
  std::optional<std::string> maintainer;  // absent: refused, with a message asking for it
};

// The option wins over the variables, and DEBFULLNAME wins over a name inside DEBEMAIL; NAME and
// EMAIL serve when the Debian ones are not set. The result needs both a name and exactly one
// address with an @, all on one line.
TEST(PackageMaintainer, ComesFromTheOptionElseTheVariablesOfDebiansTools) {
  const MaintainerCase cases[] = {
      {"option", "Jo Doe <jo@example.org>", {{"DEBEMAIL", "x@y.z"}}, "Jo Doe <jo@example.org>"},
      {"variables",
       std::nullopt,
       {{"DEBFULLNAME", "Jo Doe"}, {"DEBEMAIL", "jo@example.org"}},
       "Jo Doe <jo@example.org>"},
      {"name in DEBEMAIL",
       std::nullopt,
       {{"DEBEMAIL", "Jo Doe <jo@example.org>"}},
       "Jo Doe <jo@example.org>"},
      {"DEBFULLNAME over DEBEMAIL's name",
       std::nullopt,
       {{"DEBFULLNAME", "Joanna"}, {"DEBEMAIL", "Jo Doe <jo@example.org>"}},
       "Joanna <jo@example.org>"},
      {"EMAIL and NAME",
       std::nullopt,
       {{"NAME", "Jo"}, {"EMAIL", "jo@example.org"}},
       "Jo <jo@example.org>"},
      {"none", std::nullopt, {}, std::nullopt},
      {"address without name", std::nullopt, {{"DEBEMAIL", "jo@example.org"}}, std::nullopt},
      {"no address", "Jo Doe", {}, std::nullopt},
      {"no @", "Jo <jo>", {}, std::nullopt},
      {"two addresses", "Jo <a@b.c>, Al <d@e.f>", {}, std::nullopt},
      {"line break", "Jo\nX <a@b.c>", {}, std::nullopt},
      {"blank in address", "Jo <a @b.c>", {}, std::nullopt},
  };
  for (const MaintainerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole map, so no variable of an earlier case remains.
    environment = c.environment;
    if (c.maintainer) {
      EXPECT_EQ(packageMaintainer(c.option, fakeVariable), *c.maintainer);
      continue;
    }
    try {
      packageMaintainer(c.option, fakeVariable);
      // Reached only when the call above did not throw. It records the failure without throwing,
      // so the handler below does not run for it.
      ADD_FAILURE() << "taken";
    } catch (const base::Exception& failure) {
      EXPECT_NE(failure.reason().find("--maintainer"), std::string::npos) << failure.reason();
    }
  }
}

// The flag selects the full runtime, and without it the headless one is enough. Debian's
// default-jre packages carry epoch 2 and a 1.x version, so 17 is asked for as 2:1.17. The RPM form
// uses the plain number, except that Java 8 is written 1.8.
TEST(PackageJavaDependency, AsksForAtLeastTheVersionAndTheDesktopWhenUsed) {
  EXPECT_EQ(debianJavaDependency({17, true}), "default-jre (>= 2:1.17) | java17-runtime");
  EXPECT_EQ(debianJavaDependency({21, false}),
            "default-jre-headless (>= 2:1.21) | java21-runtime-headless");
  EXPECT_EQ(rpmJavaRequirement({17, true}), "jre >= 17");
  EXPECT_EQ(rpmJavaRequirement({8, false}), "jre-headless >= 1.8");
}

// Two libraries of one package, as Debian's C library describes them.
constexpr char kLibcSymbols[] =
    "ld-linux-x86-64.so.2 libc6 #MINVER#\n"
    "| libc6 (>> 2.36), libc6 (<< 2.37)\n"
    " _dl_find_object@GLIBC_2.35 2.35\n"
    " _dl_catch_error@GLIBC_PRIVATE 0 1\n"
    "libc.so.6 libc6 #MINVER#\n"
    "| libc6 (>> 2.36), libc6 (<< 2.37)\n"
    "* Build-Depends-Package: libc-dev\n"
    " __libc_start_main@GLIBC_2.2.5 2.2.5\n"
    " __libc_start_main@GLIBC_2.34 2.34\n"
    " arc4random_buf@GLIBC_2.36 2.36\n"
    " memfd_create@GLIBC_2.27 2.27\n"
    " __libc_dlopen_mode@GLIBC_PRIVATE 0 1\n";

// The order of `needed` matters, since a symbol is taken from the first library whose section has
// it. An empty version in `undefined` is looked up as "Base", and a third value of true marks a
// weak symbol.
struct SymbolsCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> needed;
  std::vector<platform::ElfImports::Symbol> undefined;
  std::optional<std::string> dependency;
};

// In the first case libc.so.6 asks for 2.36 and the loader for 2.35; both share one template, so
// the higher wins, and the weak __gmon_start__ that no section has is ignored. With nothing used,
// the smallest main entry counts: 2.2.5, not the 0 of the private symbol, whose trailing 1 marks
// an alternative. The last case fails because its two templates differ.
TEST(PackageSymbols, TheNewestVersionUsedElseDpkgShlibdepsDecides) {
  // One text serves both sonames, because readSection picks out the section that belongs to the
  // soname it is given.
  const std::string libc = kLibcSymbols;
  const SymbolsCase cases[] = {
      {"newest used",
       {{"libc.so.6", libc}, {"ld-linux-x86-64.so.2", libc}},
       {{"__libc_start_main", "GLIBC_2.34"},
        {"arc4random_buf", "GLIBC_2.36"},
        {"_dl_find_object", "GLIBC_2.35"},
        {"__gmon_start__", "", true}},
       "libc6 (>= 2.36)"},
      {"the version asked for, not the name",
       {{"libc.so.6", libc}},
       {{"__libc_start_main", "GLIBC_2.2.5"}, {"memfd_create", "GLIBC_2.27"}},
       "libc6 (>= 2.27)"},
      {"a library of which nothing is used keeps its smallest, private ones aside",
       {{"libc.so.6", libc}},
       {},
       "libc6 (>= 2.2.5)"},
      {"a marked symbol",
       {{"libx.so.1", "libx.so.1 libx1 #MINVER#\n#MISSING: 2# y@Base 1.0\n"}},
       {},
       std::nullopt},
      {"a private symbol's strict dependency",
       {{"libc.so.6", libc}},
       {{"__libc_dlopen_mode", "GLIBC_PRIVATE"}},
       std::nullopt},
      {"a symbol no library has", {{"libc.so.6", libc}}, {{"nowhere", "GLIBC_2.34"}}, std::nullopt},
      {"no section for the library", {{"libm.so.6", libc}}, {}, std::nullopt},
      {"tagged entries",
       {{"libstdc++.so.6",
         "libstdc++.so.6 libstdc++6 #MINVER#\n (c++)\"operator new(unsigned "
         "long)@GLIBCXX_3.4\" 4.1.1\n"}},
       {{"_Znwm", "GLIBCXX_3.4"}},
       std::nullopt},
      {"an included file",
       {{"libx.so.1", "libx.so.1 libx1 #MINVER#\n#include \"more\"\n"}},
       {},
       std::nullopt},
      {"an epoch",
       {{"libx.so.1", "libx.so.1 libx1 #MINVER#\n x@Base 1:2.0\n"}},
       {{"x", ""}},
       std::nullopt},
      {"two packages",
       {{"libc.so.6", libc}, {"libx.so.1", "libx.so.1 libx1 #MINVER#\n x@Base 1.0\n"}},
       {{"x", ""}, {"memfd_create", "GLIBC_2.27"}},
       std::nullopt},
  };
  for (const SymbolsCase& c : cases) {
    EXPECT_EQ(packaging::symbolsDependency(c.needed, c.undefined), c.dependency) << c.name;
  }
}

// These are machine numbers from the ELF header. Zero is ELF's value for no machine and must give
// no architecture, not a default one.
TEST(PackageArchitecture, IsTheLaunchersMachineInEachDistributionsName) {
  std::optional<PackageArchitecture> x86 = architectureOfMachine(62);  // EM_X86_64
  ASSERT_TRUE(x86);
  EXPECT_EQ(x86->debian, "amd64");
  EXPECT_EQ(x86->rpm, "x86_64");
  std::optional<PackageArchitecture> arm = architectureOfMachine(183);  // EM_AARCH64
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->debian, "arm64");
  EXPECT_EQ(arm->rpm, "aarch64");
  EXPECT_FALSE(architectureOfMachine(0));
}

// The first wrapped line is exactly 80 characters long with its leading blank, so "column" has to
// move down. An empty line becomes " ." because a truly empty one would end the field in a Debian
// control file.
TEST(PackageDescription, IsWrappedAndMarksEmptyLinesAsDebianAsks) {
  std::string extended =
      "First paragraph, long enough to be broken: it goes on and on past the eightieth column "
      "of the terminal.\n\nSecond.";
  EXPECT_EQ(debianDescription("Example application", extended),
            "Example application\n"
            " First paragraph, long enough to be broken: it goes on and on past the eightieth\n"
            " column of the terminal.\n"
            " .\n"
            " Second.");
  // Without an extended text there is no trailing line break either; callers add their own.
  EXPECT_EQ(debianDescription("Synopsis", ""), "Synopsis");
  // wrapText itself leaves empty lines empty and ends with a line break; the " ." form belongs to
  // debianDescription.
  EXPECT_EQ(wrapText("a\n\nb", ""), "a\n\nb\n");
  // A word longer than the line is kept whole, since breaking it would change a path or an
  // address.
  std::string unbroken(100, 'x');
  EXPECT_EQ(wrapText(unbroken, " "), " " + unbroken + "\n");
}

TEST(PackageText, BundleTextCannotStartAMacroOrAnElement) {
  // rpm reads "%%" as a plain percent sign, so doubling each one keeps the text from being
  // expanded.
  EXPECT_EQ(escapeRecipeText("100% %{_bindir} %(rm -rf /)"), "100%% %%{_bindir} %%(rm -rf /)");
  // The ampersands of the entities must not be escaped again: "<" has to give "&lt;" and not
  // "&amp;lt;".
  EXPECT_EQ(xmlEscaped("<a href=\"x\" title='y'>&</a>"),
            "&lt;a href=&quot;x&quot; title=&apos;y&apos;&gt;&amp;&lt;/a&gt;");
}

// rpmbuild looks for sections and conditionals after it expands a line: no line of the
// description may begin with '%', however the words fall.
TEST(PackageRecipe, NoDescriptionLineBeginsWithPercentAndEachPercentIsDoubled) {
  // The lengths are chosen to force breaks at the worst places. After 78 letters " %post" no
  // longer fits in 80 columns, and the 90 letters fill a line by themselves, so simple wrapping
  // would put "%post" and "%if" at the start of a line.
  std::string words = std::string(78, 'm') + " %post %(touch x) word " + std::string(90, 'w') +
                      " %if 1 %{lua:x} %global y";
  std::optional<std::string> body = recipeDescription(words + "\n\nSecond 100%.");
  ASSERT_TRUE(body);
  std::istringstream lines(*body);
  std::string joined;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) {
      EXPECT_NE(line[line.find_first_not_of(' ')], '%') << line;
    }
    // Puts the wrapped lines together again with one blank between them, and turns an empty line
    // into a single line break. The comparison below then shows that wrapping lost or reordered no
    // word, wherever the breaks fell.
    if (!line.empty()) joined += (joined.empty() || joined.back() == '\n' ? "" : " ") + line;
    if (line.empty()) joined += "\n";
  }
  EXPECT_EQ(joined, base::replacingOccurrences(words, "%", "%%") + "\nSecond 100%%.");
  // When a line of the given text itself begins with a percent sign, even behind blanks, there is
  // no description at all.
  EXPECT_EQ(recipeDescription("%post\nx"), std::nullopt);
  EXPECT_EQ(recipeDescription("a\n  %if 1"), std::nullopt);
}

TEST(PackageRecipe, ARegularExpressionIsMadeOnlyOfPlainText) {
  // Four backslashes in the source are two in the resulting string, placed before each dot and
  // plus; slashes, dashes and underscores pass unchanged.
  EXPECT_EQ(recipeRegexLiteral("/opt/a.b/lib+x_y-z.so"), "/opt/a\\\\.b/lib\\\\+x_y-z\\\\.so");
  // Characters outside the plain set make the whole result absent; they are not escaped or
  // dropped.
  for (const char* text : {"lib%(touch x).so", "a b", "a\nb", "a(b", "a\\b", "a*b"}) {
    EXPECT_EQ(recipeRegexLiteral(text), std::nullopt) << text;
  }
}

TEST(PackageMetainfo, NamesTheEntryItsReleaseCategoriesAndMimeTypes) {
  // Filled by position, in the same order as stageSystemTree does it.
  Metainfo metainfo{"com.example.App",
                    "Example & Co",
                    "An example application",
                    "One paragraph\nover two lines.\n\nAnother.",
                    "MIT",
                    "1.2.3",
                    "2024-01-02",
                    {"Office", "Finance"},
                    {"application/x-example"},
                    "https://example.org/app?a=1&b=2",
                    "Example & Co Ltd",
                    {"https://example.org/one.png", "https://example.org/two.png"}};
  std::string xml = formatMetainfo(metainfo);
  // The parts that span lines also fix order and indentation. A single line break within a
  // paragraph becomes a blank, and an empty line starts a new <p>. The developer's id is the
  // application's id without its last part, and only the first screenshot is marked as the
  // default.
  for (const char* part : {
           "<component type=\"desktop-application\">",
           "<id>com.example.App</id>",
           "<name>Example &amp; Co</name>",
           "<project_license>MIT</project_license>",
           "<p>One paragraph over two lines.</p>\n    <p>Another.</p>",
           "<launchable type=\"desktop-id\">com.example.App.desktop</launchable>",
           "<category>Office</category>\n    <category>Finance</category>",
           "<url type=\"homepage\">https://example.org/app?a=1&amp;b=2</url>",
           "<developer id=\"com.example\">\n    <name>Example &amp; Co Ltd</name>\n  </developer>",
           "<screenshot type=\"default\">\n      <image>https://example.org/one.png</image>",
           "<screenshot>\n      <image>https://example.org/two.png</image>",
           "<content_rating type=\"oars-1.1\"/>",
           "<mediatype>application/x-example</mediatype>",
           "<release version=\"1.2.3\" date=\"2024-01-02\"/>",
       }) {
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  }
  // Fields without a value must leave out their element altogether, not write an empty one.
  metainfo.mimeTypes.clear();
  metainfo.homepage.reset();
  metainfo.developer.reset();
  metainfo.screenshots.clear();
  xml = formatMetainfo(metainfo);
  // "<url" and "<developer" are left open so that they match whatever attributes follow.
  for (const char* absent : {"<provides>", "<url", "<developer", "<screenshots>"}) {
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent << "\n" << xml;
  }
}

// `debian` holds one item for each comma-separated dependency, with its spacing made regular, and
// `rpm` the requirement made from each.
struct DependencyCase {
  const char* given;
  std::vector<std::string> debian;
  std::vector<std::string> rpm;
};

// Debian's strict "<<" and ">>" become "<" and ">", and the ":any" qualifier is dropped.
// Alternatives joined by "|" become one parenthesised "or" expression: "a1 (<< 2:1.0~rc1) | b2:any
// (>> 3)" gives "(a1 < 2:1.0~rc1 or b2 > 3)".
TEST(PackageDependencies, DebianSyntaxIsCheckedAndBecomesRpmRequirements) {
  const DependencyCase cases[] = {
      {"libfoo1", {"libfoo1"}, {"libfoo1"}},
      {" libfoo1 ( >=1.2-3 ) ", {"libfoo1 (>= 1.2-3)"}, {"libfoo1 >= 1.2-3"}},
      {"a1 (<< 2:1.0~rc1) | b2:any (>> 3)",
       {"a1 (<< 2:1.0~rc1) | b2:any (>> 3)"},
       {"(a1 < 2:1.0~rc1 or b2 > 3)"}},
      {"x11-utils, zenity (= 4)", {"x11-utils", "zenity (= 4)"}, {"x11-utils", "zenity = 4"}},
  };
  for (const DependencyCase& c : cases) {
    std::vector<std::string> debian = debianDependencyList("--depends", c.given);
    EXPECT_EQ(debian, c.debian) << c.given;
    std::vector<std::string> rpm;
    // The conversion is given the checked list, not the raw option text, just as its input is
    // expected to be in regular form.
    for (const std::string& dependency : debian) rpm.push_back(rpmRequirementOf(dependency));
    EXPECT_EQ(rpm, c.rpm) << c.given;
  }
  // A trailing comma or bar leaves an empty item, which is refused like empty input. A line break
  // is refused too, as it could begin another field in the package's description.
  for (const char* bad : {"", "Foo", "a1 (~ 1)", "a1 (>= )", "a1 (>= 1", "a1,", "a1 | ",
                          "a1\nRequires: b", "a1 (>= 1) [amd64]", "a1:"}) {
    EXPECT_THROW(debianDependencyList("--depends", bad), base::Exception) << bad;
  }
}

TEST(PackageMetadata, WebAddressesAndCommandNamesAreChecked) {
  for (const char* good : {"https://example.org", "http://example.org/a%20b?x=1#y"}) {
    EXPECT_TRUE(checkWebAddress("--about-url", good)) << good;
  }
  for (const char* bad :
       {"example.org", "ftp://example.org", "https://", "https:///x", "https://example.org/a b",
        "https://example.org/\nURL: x", "https://example.org/<x>"}) {
    base::Result<void> checked = checkWebAddress("--about-url", bad);
    ASSERT_FALSE(checked) << bad;
    // The reason begins with the option's name and the opening quote of the value, so the user can
    // tell which of several addresses is meant.
    EXPECT_TRUE(checked.failure().reason.starts_with("--about-url '")) << checked.failure().reason;
  }
  for (const char* good : {"example", "ex_ample-2.0", "g++"}) {
    EXPECT_TRUE(checkCommandName(good)) << good;
  }
  // The name is appended to /usr/bin/ when the link is staged, so a slash or ".." would lead out
  // of that folder. The last entry is a letter in UTF-8, refused as not ASCII.
  for (const char* bad : {"", ".hidden", "-x", "a/b", "a b", "..", "\xc3\xa9"}) {
    EXPECT_FALSE(checkCommandName(bad)) << bad;
  }
}

// Values may follow an option as the next argument or after "=", and the bundle may stand between
// options.
TEST(PackageOptionsParsing, TakesTheTypeTheBundleAndTheOptions) {
  PackageOptions options = parsePackageOptions(
      {"--type", "rpm", "A.app", "--dest=out", "--release", "3", "--install-dir", "/opt/a"});
  EXPECT_EQ(options.type, PackageType::Rpm);
  EXPECT_EQ(options.bundle, "A.app");
  EXPECT_EQ(options.destination, "out");
  EXPECT_EQ(options.release, "3");
  EXPECT_EQ(options.installDir, "/opt/a");
  options = parsePackageOptions({"--type", "deb", "A.app", "--depends", "a", "--depends=b",
                                 "--rpm-requires", "c", "--screenshot", "s1", "--screenshot", "s2",
                                 "--command", "app"});
  // Options that can be repeated collect their values in the order given, whichever of the two
  // forms is used.
  EXPECT_EQ(options.depends, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(options.rpmRequires, std::vector<std::string>{"c"});
  EXPECT_EQ(options.screenshots, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(options.command, "app");
  // Asking for help needs neither a type nor a bundle.
  EXPECT_TRUE(parsePackageOptions({"--help"}).help);
  // In turn: no type, no bundle, an unknown type, a repeated type, a second bundle, an unknown
  // option, a missing value, a value for an option that takes none, and two options that may be
  // given only once.
  const std::vector<Arguments> usageErrors = {
      {"A.app"},
      {"--type", "deb"},
      {"--type", "zip", "A.app"},
      {"--type", "deb", "--type", "rpm", "A.app"},
      {"--type", "deb", "A.app", "B.app"},
      {"--type", "deb", "A.app", "--unknown"},
      {"--type", "deb", "A.app", "--dest"},
      {"--type", "deb", "A.app", "--force=yes"},
      {"--type", "deb", "A.app", "--about-url", "https://a.org", "--about-url", "https://b.org"},
      {"--type", "deb", "A.app", "--command", "a", "--command", "b"},
  };
  for (const Arguments& arguments : usageErrors) {
    try {
      parsePackageOptions(arguments);
      ADD_FAILURE() << "taken: " << testing::PrintToString(arguments);
    } catch (const base::Exception& failure) {
      // The kind is checked as well, so that a mistake on the command line stays distinct from
      // other failures.
      EXPECT_EQ(failure.kind(), base::FailureKind::Usage);
    }
  }
}

}  // namespace
}  // namespace appbundle
