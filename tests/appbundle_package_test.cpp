// appbundle package: one bundle as a .deb, an .rpm and a .tar.gz, each installed into a scratch
// root (never the machine's own package database) or unpacked, and started from there; the
// packages are reproducible and pass the distributions' checkers; bad input leaves nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/display.h"
#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

// Runs the appbundle tool as a separate process and judges the packages it writes with the
// distributions' own programs. A test builds a bundle in its scratch folder, packages it, then
// reads the package's fields and file list or installs or unpacks it, and may start the launcher
// against a stub runtime that records how it was called. The fixture's steps hand on paths: SetUp
// lays down the jar, icon and runtime, createBundle needs the first two, package needs the bundle,
// and expectStarts needs the runtime. The failure tests compare the tool's messages and then look
// for an empty destination folder. System programs that may be absent are probed first, and their
// tests skip or shorten themselves.
constexpr char kJdk[] = "/usr/lib/jvm/java-17-openjdk-amd64";
// The PATH that a started system tool sees, and through it the helpers that tool starts in turn.
// It lists the same four folders that haveProgram probes, so keep the two in step.
constexpr char kSystemPath[] = "/usr/sbin:/usr/bin:/sbin:/bin";

// A file that cannot be opened gives an empty string and no error. A search for expected text then
// fails as it should, but a search for unwanted text would succeed, so a test should find
// something present in the text before it checks that something else is absent. Binary mode keeps
// archives byte for byte.
std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Lets a test skip itself, or drop an optional check, on a machine that lacks a distribution's
// tool. It looks in fixed folders and not in the caller's PATH, so a developer's own copy
// elsewhere does not count.
bool haveProgram(const std::string& name) {
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    if (::access((std::string(folder) + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A system tool with its output and error output together, for the failure messages.
CommandResult runSystemTool(const std::vector<std::string>& arguments,
                            const std::string& extraEnvironment = "") {
  // The exec call takes pointers to mutable characters, so the arguments are copied into strings
  // this function owns. Both string vectors must stay alive and unchanged until the child has
  // started.
  std::vector<std::string> argv = arguments;
  // This is the whole environment of the child; nothing is inherited from the test process. The
  // fixed UTF-8 C locale keeps the tools' messages in English, which the tests search for.
  std::vector<std::string> environment = {std::string("PATH=") + kSystemPath, "HOME=/tmp",
                                          "LC_ALL=C.UTF-8"};
  // This has to come before the pointers are collected: growing the vector moves its strings, and
  // a short string keeps its characters inside itself, so a pointer taken earlier would dangle.
  if (!extraEnvironment.empty()) environment.push_back(extraEnvironment);
  std::vector<char*> argPointers, envPointers;
  for (std::string& text : argv) argPointers.push_back(text.data());
  for (std::string& text : environment) envPointers.push_back(text.data());
  // The exec family finds the end of both arrays by a null pointer, not by a count.
  argPointers.push_back(nullptr);
  envPointers.push_back(nullptr);
  // A temporary file and not a pipe: the parent can wait for the child first and read afterwards,
  // while a child with much output would block on a full pipe that nobody reads.
  FILE* out = std::tmpfile();
  pid_t pid = ::fork();
  // In the child, both streams go to the one open file and so share its offset, which keeps output
  // and error text in the order they were written. If the program cannot be started, the child
  // leaves with 127, as a shell reports it, and by _exit, so that the copied test process runs
  // none of its exit handlers.
  if (pid == 0) {
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(out), 2);
    ::execvpe(argPointers[0], argPointers.data(), envPointers.data());
    ::_exit(127);
  }
  CommandResult result;
  int status = 0;
  // The exit status is filled in only for a child that ended by itself. After a failed fork or a
  // death by signal the result keeps the initial value that CommandResult gives it.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  }
  std::fflush(out);
  // The child wrote through the same file offset, which now stands at the end. Without going back
  // to the start the loop below would read nothing.
  std::rewind(out);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
    // Appends by length, so zero bytes survive. The check for maintainer scripts relies on this
    // when it searches a raw tar stream.
    result.output.append(buffer, got);
  }
  std::fclose(out);
  return result;
}

// The first argument of the entry's Exec line, which names the program without quotes here.
std::string execProgram(const std::string& entry) {
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);) {
    // The first Exec line wins. For "Exec=/a/b %U" the blank is at index 9, so 9 - 5 = 4
    // characters from index 5 give "/a/b". Without a blank the count is larger than the line, and
    // substr returns the rest of it.
    if (line.starts_with("Exec=")) return line.substr(5, line.find(' ') - 5);
  }
  // An entry with no Exec line gives an empty program, which then differs from the path a test
  // expects.
  return "";
}

// What is left below a scratch root, without the package manager's own database.
std::vector<std::string> leftFiles(const std::string& root, const std::string& database) {
  std::vector<std::string> left;
  for (const std::string& entry : listTree(root)) {
    // Entries ending in '/' are folders. They are passed over because the package managers differ
    // in which empty folders they leave, so the tests check the folders they care about by name.
    // The database argument is a prefix relative to the root, such as "var/".
    if (entry.starts_with(database) || entry.back() == '/') continue;
    left.push_back(entry);
  }
  return left;
}

// The common ground of the packaging tests: a scratch folder with a jar, an icon, an empty
// destination and a stub runtime, and helpers that create, package and start a bundle. Helpers
// that return nothing use ASSERT, which leaves only the helper, so callers wrap them in
// ASSERT_NO_FATAL_FAILURE to stop as well.
class AppbundlePackage : public BlackboxTest {
 protected:
  void SetUp() override {
    // A skip inside SetUp also keeps the test body from running, so no test has to ask for convert
    // again.
    if (!haveProgram("convert")) GTEST_SKIP() << "no convert to draw the icon";
    // Content that deflates, as a real jar's does.
    writeJar(folder() + "/app.jar",
             {manifest("example.Main"), {"example/Main.class", std::string(4096, 'c')}});
    // The picture is 64 pixels wide and high, the larger of the two sizes the tests look for in
    // the icon theme; the 48x48 icons have to be scaled from it. The png32 prefix makes convert
    // write a full RGBA image whatever the single colour would allow.
    ASSERT_EQ(
        runSystemTool({"convert", "-size", "64x64", "xc:#3060c0", "png32:" + icon()}).exitStatus,
        0);
    // Made in advance and left empty, so that after a refused package a listing of this folder
    // shows whether the tool left anything behind.
    makeFolders(dest());
    makeFolders(folder() + "/bundles");
    // The stand-in runtime that the installed launcher finds through JAVA_HOME.
    writeFile(runtime() + "/release", "JAVA_VERSION=\"17.0.9\"\n");
    makeFolders(runtime() + "/lib");
    // STUB_JLI_LIBRARY is the path of a library that comes from the build. Put in the place of a
    // JDK's libjli.so, it is what the launcher loads, and expectStarts reads back the calls it
    // recorded.
    fs::copy_file(STUB_JLI_LIBRARY, runtime() + "/lib/libjli.so");
  }

  std::string dest() const { return folder() + "/dest"; }
  std::string icon() const { return folder() + "/icon.png"; }
  std::string runtime() const { return folder() + "/jdk"; }
  // Follows from the --name and --dest that createBundle passes. A test that creates a bundle
  // under another name has to build the path itself.
  std::string bundle() const { return folder() + "/bundles/Example.app"; }

  // The default environment names a maintainer through the two Debian variables. A caller's own
  // environment replaces this default and is not merged with it, so a test that adds one variable
  // must repeat the maintainer if its package needs one; the NoMaintainer case passes an empty one
  // on purpose.
  ToolRun tool(std::vector<std::string> arguments,
               std::vector<std::pair<std::string, std::string>> environment = {
                   {"DEBFULLNAME", "Jo Packager"}, {"DEBEMAIL", "jo@example.org"}}) const {
    ToolOptions options;
    // Relative arguments count from the scratch folder; createBundle relies on this when it names
    // the jar as plain "app.jar".
    options.workingDirectory = folder();
    options.home = home();
    options.environment = std::move(environment);
    return runTool(arguments, options);
  }

  // The typical bundle: an identifier, a version, an icon, a document type of its own with an
  // icon, a URL scheme, no runtime of its own.
  void createBundle(std::vector<std::string> extra = {}) const {
    // The source of what the package tests look for later: the extension becomes the glob "*.exa",
    // the description the comment in the MIME file, and the type both a MimeType entry and an icon
    // name.
    writeFile(folder() + "/drawing.properties",
              "extension=exa\nmime-type=application/x-example\ndescription=Example drawing\n"
              "icon=" +
                  icon() + "\n");
    std::vector<std::string> arguments = {"create",
                                          "--name",
                                          "Example",
                                          "--identifier",
                                          "com.example.App",
                                          "--main-jar",
                                          "app.jar",
                                          "--app-version",
                                          "1.2.3",
                                          "--java-version",
                                          "17",
                                          "--icon",
                                          icon(),
                                          "--file-associations",
                                          folder() + "/drawing.properties",
                                          "--url-scheme",
                                          "example",
                                          "--dest",
                                          folder() + "/bundles"};
    // Extra options go last, after the standard ones. A further --file-associations therefore adds
    // a second document type beside the one above.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ToolRun made = tool(arguments);
    ASSERT_EQ(made.exitStatus, 0) << made.describe();
  }

  // Makes the package and returns its path.
  std::string package(const std::string& type, const std::string& destination,
                      std::vector<std::pair<std::string, std::string>> environment = {
                          {"DEBFULLNAME", "Jo Packager"}, {"DEBEMAIL", "jo@example.org"}}) const {
    makeFolders(destination);
    ToolRun made =
        tool({"package", "--type", type, bundle(), "--dest", destination}, std::move(environment));
    // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns nothing.
    // After a failure the caller goes on with whatever path was printed, and its own checks fail
    // too.
    EXPECT_EQ(made.exitStatus, 0) << made.describe();
    // The tool prints the path of the package as the first line of its standard output. With no
    // line break, find gives npos and the whole output is taken.
    std::string path = made.standardOutput.substr(0, made.standardOutput.find('\n'));
    EXPECT_TRUE(fs::is_regular_file(path)) << made.describe();
    return path;
  }

  // Starts the installed or unpacked executable with the stand-in runtime and checks that it
  // hands the bundle's class path and main class to the runtime.
  void expectStarts(const std::string& executable, const std::string& bundlePath) const {
    // The local variable hides the method of the same name from its own initializer on, hence the
    // explicit this.
    RunOptions options = this->options();
    // With the machine's own Java installations hidden, JAVA_HOME is the way left to a runtime, so
    // the outcome does not depend on what is installed here.
    options.hideInstalledRuntimes = true;
    options.environment = {{"JAVA_HOME", runtime()}};
    RunResult run = runLauncher(executable, options);
    std::vector<StubRecord> calls = run.calls();
    // Exactly one call: the launcher handed over to the runtime, and did so once. The index below
    // depends on this check, which is why it is fatal.
    ASSERT_EQ(calls.size(), 1u) << run.describe();
    const std::vector<std::string>& argv = calls[0].argv;
    // The class path has to name the bundle where it really lies, scratch root included. A
    // launcher that used the path it was packaged for, below /opt, would fail here.
    EXPECT_NE(std::find(argv.begin(), argv.end(),
                        "-Djava.class.path=" + bundlePath + "/Contents/Java/app.jar"),
              argv.end())
        << testing::PrintToString(argv);
    EXPECT_NE(std::find(argv.begin(), argv.end(), "example.Main"), argv.end());
  }

  // The installed shared-mime-info package of the bundle's own type, with its glob; and, where
  // update-mime-database runs, the glob maps to the type.
  void expectMimePackage(const std::string& root) const {
    std::string xml = readText(root + "/usr/share/mime/packages/com.example.App.xml");
    // The literal covers the line breaks and indentation, so it also fixes the order: the comment
    // directly follows the opening tag, and the glob directly follows the comment.
    EXPECT_NE(xml.find("<mime-type type=\"application/x-example\">\n"
                       "    <comment>Example drawing</comment>\n"
                       "    <glob pattern=\"*.exa\"/>\n"),
              std::string::npos)
        << xml;
    // Returns quietly and does not skip, because the checks above have already run and the calling
    // test has more to do.
    if (!haveProgram("update-mime-database")) return;
    // The database is built in a folder of its own. update-mime-database writes generated files
    // beside its input, and inside the scratch root they would belong to no package and show up as
    // leftovers after the package is removed.
    std::string mime = folder() + "/mime";
    makeFolders(mime + "/packages");
    fs::copy_file(root + "/usr/share/mime/packages/com.example.App.xml",
                  mime + "/packages/com.example.App.xml");
    ASSERT_EQ(runSystemTool({"update-mime-database", mime}).exitStatus, 0);
    // A line of globs2 reads weight, type, glob, separated by colons. The search starts at the
    // colon after the weight, so it holds for any weight.
    EXPECT_NE(readText(mime + "/globs2").find(":application/x-example:*.exa"), std::string::npos);
  }

  void skipUnlessRoot() const {
    if (::geteuid() != 0) GTEST_SKIP() << "installing into a scratch root needs root";
  }
};

// Where the packages put the bundle unless told otherwise. The folder is the identifier
// com.example.App in lower case, which is also the package's name, while the desktop entry, icons
// and metainfo keep the identifier's own spelling. Tests must use the right one of the two.
constexpr char kInstalledBundle[] = "/opt/com.example.app/Example.app";

// Follows one .deb through its life: control fields, installation into an empty root, the files a
// desktop reads, a start through the program named in the menu entry, and a purge that must leave
// neither files nor folders.
TEST_F(AppbundlePackage, DebInstallsIntoAScratchRootStartsFromItsEntryAndPurgesClean) {
  skipUnlessRoot();
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << "no " << tool;
  }
  ASSERT_NO_FATAL_FAILURE(createBundle());
  std::string deb = package("deb", dest());
  // Package name, version, Debian revision and architecture. The "-1" is the revision used when
  // --release is not given.
  EXPECT_EQ(fs::path(deb).filename(), "com.example.app_1.2.3-1_amd64.deb");

  // Asked for several fields, dpkg-deb prints "Name: value" lines, so the searches below include
  // the names. Asked for a single one, as later tests do, it prints the bare value.
  CommandResult fields = runSystemTool(
      {"dpkg-deb", "--field", deb, "Package", "Version", "Architecture", "Maintainer", "Depends"});
  EXPECT_NE(fields.output.find("Package: com.example.app\n"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Version: 1.2.3-1\n"), std::string::npos);
  EXPECT_NE(fields.output.find("Architecture: amd64\n"), std::string::npos);
  EXPECT_NE(fields.output.find("Maintainer: Jo Packager <jo@example.org>\n"), std::string::npos);
  // The entries are cut short where the rest depends on the distribution: the C library's version
  // and the suffixes of the library packages differ between releases. The 17 in java17-runtime
  // comes from the --java-version given to create.
  for (const char* dependency : {"libc6 (>= ", "libplist", "libzip", "libelf1", "java17-runtime"}) {
    EXPECT_NE(fields.output.find(dependency), std::string::npos) << dependency << fields.output;
  }
  EXPECT_NE(runSystemTool({"dpkg-deb", "--field", deb, "Installed-Size"}).output, "");
  // This prints the control archive as an uncompressed tar stream, in which member names stand as
  // plain text. Searching the raw bytes for a script's name is therefore enough to find one.
  CommandResult scripts = runSystemTool({"dpkg-deb", "--ctrl-tarfile", deb});
  for (const char* script : {"postinst", "prerm", "postrm", "preinst"}) {
    EXPECT_EQ(scripts.output.find(script), std::string::npos) << "a maintainer script: " << script;
  }

  // A root of its own with an empty package database.
  std::string root = folder() + "/root";
  // The administration folders dpkg expects to find below its root before it installs anything.
  for (const char* sub :
       {"/var/lib/dpkg/updates", "/var/lib/dpkg/info", "/var/lib/dpkg/triggers"}) {
    makeFolders(root + sub);
  }
  // An empty status file tells dpkg that no package is installed.
  writeFile(root + "/var/lib/dpkg/status", "");
  writeFile(root + "/var/lib/dpkg/available", "");
  // With --root, dpkg keeps its database below the scratch root and not in the machine's own. The
  // empty database satisfies no dependency, so --force-depends turns those errors into warnings.
  CommandResult installed = runSystemTool(
      {"dpkg", "--root=" + root, "--log=/dev/null", "--force-depends", "--install", deb});
  ASSERT_EQ(installed.exitStatus, 0) << installed.output;

  std::string entry = readText(root + "/usr/share/applications/com.example.App.desktop");
  std::string program = execProgram(entry);
  // The entry names the path as seen on the target system, without the scratch root; the root is
  // put in front only when the program is started below.
  EXPECT_EQ(program, std::string(kInstalledBundle) + "/Contents/MacOS/Example") << entry;
  EXPECT_NE(entry.find("Icon=com.example.App\n"), std::string::npos) << entry;
  // %U passes URLs, which the bundle needs because it registers a URL scheme. A bundle with
  // document types alone gets %F, as the SVG test shows.
  EXPECT_NE(entry.find("/Contents/MacOS/Example %U\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=application/x-example;x-scheme-handler/example;\n"),
            std::string::npos)
      << entry;
  // Two sizes for the application and two for its document type. An icon for a MIME type is named
  // after the type with '/' replaced by '-', so application/x-example becomes
  // application-x-example.
  for (const char* icon :
       {"48x48/apps/com.example.App.png", "64x64/apps/com.example.App.png",
        "48x48/mimetypes/application-x-example.png", "64x64/mimetypes/application-x-example.png"}) {
    EXPECT_TRUE(fs::is_regular_file(root + "/usr/share/icons/hicolor/" + icon)) << icon;
  }
  expectMimePackage(root);
  EXPECT_TRUE(fs::is_regular_file(root + "/usr/share/doc/com.example.app/copyright"));
  std::string changelog = root + "/usr/share/doc/com.example.app/changelog.Debian.gz";
  EXPECT_EQ(runSystemTool({"gzip", "--test", changelog}).exitStatus, 0);
  if (haveProgram("desktop-file-validate")) {
    CommandResult valid = runSystemTool(
        {"desktop-file-validate", root + "/usr/share/applications/com.example.App.desktop"});
    EXPECT_EQ(valid.exitStatus, 0) << valid.output;
  }
  std::string metainfo = readText(root + "/usr/share/metainfo/com.example.App.metainfo.xml");
  // The closing tag is part of the expected text, so the element must hold this media type and
  // nothing after it.
  EXPECT_NE(metainfo.find("<provides>\n    <mediatype>application/x-example</mediatype>\n"
                          "  </provides>\n"),
            std::string::npos)
      << metainfo;
  if (haveProgram("appstreamcli")) {
    // With --no-net the validator does not try to fetch the addresses in the file, so the result
    // does not depend on a connection.
    CommandResult valid =
        runSystemTool({"appstreamcli", "validate", "--no-net",
                       root + "/usr/share/metainfo/com.example.App.metainfo.xml"});
    EXPECT_EQ(valid.exitStatus, 0) << valid.output;
  }
  ASSERT_NO_FATAL_FAILURE(expectStarts(root + program, root + kInstalledBundle));

  CommandResult purged =
      runSystemTool({"dpkg", "--root=" + root, "--log=/dev/null", "--purge", "com.example.app"});
  ASSERT_EQ(purged.exitStatus, 0) << purged.output;
  // What remains below var/ is dpkg's own bookkeeping and is left out of the comparison.
  EXPECT_EQ(leftFiles(root, "var/"), std::vector<std::string>{});
  // dpkg removes a folder once it is empty and no other installed package has it. In this root
  // there is no other package, so even the shared top folders have to disappear.
  EXPECT_FALSE(fs::exists(root + "/opt"));
  EXPECT_FALSE(fs::exists(root + "/usr"));
}

// The same journey for an RPM: requirements, no scriptlets, installation into an empty root, a
// start, and an erase. It needs rpmbuild as well as rpm, since the package is built here.
TEST_F(AppbundlePackage, RpmInstallsIntoAScratchRootStartsAndErasesClean) {
  skipUnlessRoot();
  for (const char* tool : {"rpmbuild", "rpm"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << "no " << tool;
  }
  ASSERT_NO_FATAL_FAILURE(createBundle());
  std::string rpm = package("rpm", dest());
  // RPM joins name, version and release with hyphens and calls the architecture x86_64, where the
  // Debian file name has underscores and amd64.
  EXPECT_EQ(fs::path(rpm).filename(), "com.example.app-1.2.3-1.x86_64.rpm");
  CommandResult requirements = runSystemTool({"rpm", "--query", "--package", "--requires", rpm});
  // These are automatic library requirements, named by soname with a 64-bit mark, and the bare
  // capability jre for a Java runtime. The libplist entry stops before its version, which differs
  // between releases.
  for (const char* requirement :
       {"libc.so.6()(64bit)", "libplist-2.0.so", "libzip.so.4()(64bit)", "jre"}) {
    EXPECT_NE(requirements.output.find(requirement), std::string::npos)
        << requirement << requirements.output;
  }
  CommandResult scripts = runSystemTool({"rpm", "--query", "--package", "--scripts", rpm});
  // For a package with scripts, rpm prints a heading with the word "scriptlet" above each one, so
  // the word's absence shows there are none.
  EXPECT_EQ(scripts.output.find("scriptlet"), std::string::npos) << scripts.output;

  std::string root = folder() + "/root";
  // rpm takes the database path relative to its root, so this is a folder below the scratch root
  // and the machine's own database is not opened.
  std::vector<std::string> database = {"--root", root, "--dbpath", "/var/lib/rpm"};
  // Both inserts go to the front, so the later one ends up first: the command reads rpm, then
  // --root and --dbpath with their values, then the arguments given.
  auto rpmCommand = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), database.begin(), database.end());
    arguments.insert(arguments.begin(), "rpm");
    return runSystemTool(arguments);
  };
  ASSERT_EQ(rpmCommand({"--initdb"}).exitStatus, 0);
  // The new database knows no packages at all, so no requirement could be met; --nodeps leaves
  // that check out.
  CommandResult installed = rpmCommand({"--install", "--nodeps", rpm});
  ASSERT_EQ(installed.exitStatus, 0) << installed.output;
  std::string program =
      execProgram(readText(root + "/usr/share/applications/com.example.App.desktop"));
  EXPECT_EQ(program, std::string(kInstalledBundle) + "/Contents/MacOS/Example");
  EXPECT_TRUE(fs::is_regular_file(root + "/usr/share/metainfo/com.example.App.metainfo.xml"));
  EXPECT_TRUE(fs::is_regular_file(
      root + "/usr/share/icons/hicolor/64x64/mimetypes/application-x-example.png"));
  expectMimePackage(root);
  ASSERT_NO_FATAL_FAILURE(expectStarts(root + program, root + kInstalledBundle));

  CommandResult erased = rpmCommand({"--erase", "com.example.app"});
  ASSERT_EQ(erased.exitStatus, 0) << erased.output;
  // Only the shared folders that other packages own on a real system (/opt, the icon theme's).
  EXPECT_EQ(leftFiles(root, "var/"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root + "/opt/com.example.app"));
}

// A bundle that declares a type the packager's system already defines (text/plain, with its
// own comment and pattern): the package's MIME file declares the bundle's own type alone.
TEST_F(AppbundlePackage, ATypeTheSystemDefinesStaysOutOfThePackagesMimeFile) {
  if (!haveProgram("dpkg-deb")) GTEST_SKIP() << "no dpkg-deb";
  // A small data folder that stands for the packager's system. Its list names text/plain as known;
  // XDG_DATA_DIRS points the tool here below, so the result does not depend on the types the real
  // machine defines.
  writeFile(folder() + "/system/mime/types", "text/plain\napplication/pdf\n");
  writeFile(folder() + "/plain.properties",
            "extension=pdf\nmime-type=text/plain\ndescription=Evil\n");
  // Added to the standard association, so the bundle declares two types: its own and text/plain
  // with a foreign comment and pattern.
  ASSERT_NO_FATAL_FAILURE(createBundle({"--file-associations", folder() + "/plain.properties"}));
  std::string deb = package("deb", dest(),
                            {{"DEBFULLNAME", "Jo Packager"},
                             {"DEBEMAIL", "jo@example.org"},
                             {"XDG_DATA_DIRS", folder() + "/system"}});
  // Extracting only unpacks the files and touches no package database, so this test needs no root
  // rights.
  ASSERT_EQ(runSystemTool({"dpkg-deb", "--extract", deb, folder() + "/x"}).exitStatus, 0);
  std::string xml = readText(folder() + "/x/usr/share/mime/packages/com.example.App.xml");
  // The type that must be there is checked first. Otherwise an empty or missing file would pass
  // the loop below, which looks only for absent text.
  EXPECT_NE(xml.find("<mime-type type=\"application/x-example\">"), std::string::npos) << xml;
  for (const char* foreign : {"text/plain", "Evil", "*.pdf"}) {
    EXPECT_EQ(xml.find(foreign), std::string::npos) << foreign << " in\n" << xml;
  }
}

// An archive has no installer to set things right, so the unpacked tree itself has to match the
// bundle in names, links and the launcher's mode, and has to start from the place where it was
// unpacked.
TEST_F(AppbundlePackage, TarGzUnpacksToTheBundleWithItsLinksAndModesAndStarts) {
  ASSERT_NO_FATAL_FAILURE(createBundle());
  fs::create_symlink("Example.png", bundle() + "/Contents/Resources/link.png");
  std::string archive = package("tar.gz", dest());
  // The archive's name has no revision number and uses the machine name x86_64, as the RPM does.
  EXPECT_EQ(fs::path(archive).filename(), "com.example.app-1.2.3-linux-x86_64.tar.gz");
  std::string unpacked = folder() + "/unpacked";
  makeFolders(unpacked);
  CommandResult tar =
      runSystemTool({"tar", "--extract", "--file", archive, "--directory", unpacked});
  ASSERT_EQ(tar.exitStatus, 0) << tar.output;
  // Compares with the bundle as it is now, so the link added above has to come back as an entry
  // too.
  EXPECT_EQ(listTree(unpacked + "/Example.app"), listTree(bundle()));
  EXPECT_EQ(fs::status(unpacked + "/Example.app/Contents/MacOS/Example").permissions(),
            fs::status(bundle() + "/Contents/MacOS/Example").permissions());
  ASSERT_NO_FATAL_FAILURE(
      expectStarts(unpacked + "/Example.app/Contents/MacOS/Example", unpacked + "/Example.app"));
}

// Packages the same content twice under different circumstances and compares the bytes. What is
// varied is the time of the run, the bundle's file times and inodes, and the destination path.
TEST_F(AppbundlePackage, TwoRunsWithSourceDateEpochGiveTheSameBytes) {
  if (!haveProgram("dpkg-deb")) GTEST_SKIP() << "no dpkg-deb";
  ASSERT_NO_FATAL_FAILURE(createBundle());
  std::vector<std::pair<std::string, std::string>> environment = {
      {"DEBFULLNAME", "Jo Packager"},
      {"DEBEMAIL", "jo@example.org"},
      {"SOURCE_DATE_EPOCH", "1700000000"}};
  for (const char* type : {"deb", "tar.gz"}) {
    std::string first = package(type, folder() + "/first", environment);
    // A later run, from a copy of the bundle made later, into another folder.
    fs::rename(bundle(), folder() + "/moved.app");
    // The copy stands at the path the bundle had before, but its files are new and carry new
    // modification times. Without copy_symlinks the links would be followed and copied as files,
    // and the second package would differ for that reason alone.
    fs::copy(folder() + "/moved.app", bundle(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(folder() + "/moved.app");
    // A deeper folder with another name, so a destination path that found its way into the package
    // would show as a difference.
    std::string second = package(type, folder() + "/second/later", environment);
    EXPECT_EQ(fs::path(first).filename(), fs::path(second).filename());
    // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print both archives in full
    // when they differ.
    EXPECT_TRUE(readText(first) == readText(second)) << type << ": the two runs differ";
  }
  CommandResult listing = runSystemTool(
      {"dpkg-deb", "--contents", folder() + "/first/com.example.app_1.2.3-1_amd64.deb"});
  // The files belong to root inside the package whoever builds it, so the builder's own user and
  // group do not appear.
  EXPECT_NE(listing.output.find("root/root"), std::string::npos) << listing.output;
  // 1700000000 seconds are 19675 days and 80000 seconds after the start of 1970. That is
  // 2023-11-14 at 22:13:20 UTC, of which the listing shows hours and minutes.
  EXPECT_NE(listing.output.find("2023-11-14 22:13 ./opt/com.example.app/"), std::string::npos)
      << listing.output;
}

// Lets the distributions' checkers read the packages: lintian on a package with the standard names
// and on one where folder, package name and license are set by options, then rpmlint on an RPM
// where it is present.
TEST_F(AppbundlePackage, LintianAndRpmlintFindNoErrors) {
  if (!haveProgram("lintian")) GTEST_SKIP() << "no lintian";
  ASSERT_NO_FATAL_FAILURE(createBundle());
  // With --fail-on error, lintian's exit status reports errors but not warnings. The search for
  // "E: " below checks the same thing in the text.
  CommandResult lintian = runSystemTool({"lintian", "--fail-on", "error", package("deb", dest())});
  EXPECT_EQ(lintian.exitStatus, 0) << lintian.output;
  EXPECT_EQ(lintian.output.find("E: "), std::string::npos) << lintian.output;

  // Another folder below /opt, a license of its own, and another package name.
  writeFile(folder() + "/LICENSE", "Permission is granted to use this.\n\nNo warranty.\n");
  makeFolders(folder() + "/other");
  ToolRun other = tool({"package", "--type", "deb", bundle(), "--dest", folder() + "/other",
                        "--install-dir", "/opt/vendor/example", "--package-name", "example-app",
                        "--license", "MIT", "--license-file", folder() + "/LICENSE"});
  ASSERT_EQ(other.exitStatus, 0) << other.describe();
  // The name given by --package-name replaces the one taken from the identifier, in the file name
  // here and in the documentation folder read below.
  std::string deb = folder() + "/other/example-app_1.2.3-1_amd64.deb";
  CommandResult contents = runSystemTool({"dpkg-deb", "--contents", deb});
  EXPECT_NE(contents.output.find("./opt/vendor/example/Example.app/Contents/MacOS/Example\n"),
            std::string::npos)
      << contents.output;
  ASSERT_EQ(runSystemTool({"dpkg-deb", "--extract", deb, folder() + "/x"}).exitStatus, 0);
  std::string copyright = readText(folder() + "/x/usr/share/doc/example-app/copyright");
  EXPECT_NE(
      copyright.find("License: MIT\n Permission is granted to use this.\n .\n No warranty.\n"),
      std::string::npos)
      << copyright;
  lintian = runSystemTool({"lintian", "--fail-on", "error", deb});
  EXPECT_EQ(lintian.exitStatus, 0) << lintian.output;
  if (!haveProgram("rpmlint") || !haveProgram("rpmbuild")) return;
  // An unsigned package, in /opt by design (as the Debian package's override says).
  writeFile(folder() + "/rpmlintrc",
            "addFilter(\"no-signature\")\naddFilter(\"dir-or-file-in-opt\")\n");
  CommandResult rpmlint =
      runSystemTool({"rpmlint", "--rpmlintrc", folder() + "/rpmlintrc", package("rpm", dest())});
  EXPECT_EQ(rpmlint.exitStatus, 0) << rpmlint.output;
  // The blank before the 0 matters: without it "10 errors" would match as well.
  EXPECT_NE(rpmlint.output.find(" 0 errors"), std::string::npos) << rpmlint.output;
}

// A bundle that carries its own runtime, made with a real JDK. Its packages must not ask for Java,
// must still ask for the system libraries that the launcher and the runtime use, and must not
// offer or demand the runtime's private libraries.
TEST_F(AppbundlePackage, AJlinkedBundleDependsOnNoJavaAndPassesLintian) {
  if (::access((std::string(kJdk) + "/bin/jlink").c_str(), X_OK) != 0) {
    GTEST_SKIP() << "no JDK at " << kJdk;
  }
  if (!haveProgram("dpkg-shlibdeps")) GTEST_SKIP() << "no dpkg-shlibdeps";
  // A real class for jdeps and jlink.
  std::string source = folder() + "/src/example/Main.java";
  // The class that SetUp puts in the jar is only a run of letters, which the JDK's tools could not
  // read as bytecode. The smallest class with a main method is enough here.
  writeFile(source,
            "package example;\npublic class Main { public static void main(String[] a) {} }\n");
  CommandResult compiled =
      runSystemTool({std::string(kJdk) + "/bin/javac", "-d", folder() + "/classes", source});
  ASSERT_EQ(compiled.exitStatus, 0) << compiled.output;
  // Overwrites the app.jar from SetUp, so createBundle picks up the real one without being told.
  CommandResult jar =
      runSystemTool({std::string(kJdk) + "/bin/jar", "--create", "--file", folder() + "/app.jar",
                     "--main-class", "example.Main", "-C", folder() + "/classes", "."});
  ASSERT_EQ(jar.exitStatus, 0) << jar.output;
  ASSERT_NO_FATAL_FAILURE(createBundle({"--jlink", kJdk}));
  std::string deb = package("deb", dest());
  std::string depends = runSystemTool({"dpkg-deb", "--field", deb, "Depends"}).output;
  // "java" would match java17-runtime and "jre" would match default-jre, the two alternatives a
  // bundle without a runtime depends on.
  EXPECT_EQ(depends.find("java"), std::string::npos) << depends;
  EXPECT_EQ(depends.find("jre"), std::string::npos) << depends;
  // The launcher is still linked against system libraries, so the dependency list does not become
  // empty.
  EXPECT_NE(depends.find("libplist"), std::string::npos) << depends;
  // The runtime's libraries are stripped of their symbol tables.
  std::string library = folder() +
                        "/x/opt/com.example.app/Example.app/Contents/PlugIns/runtime/"
                        "Contents/Home/lib/server/libjvm.so";
  ASSERT_EQ(runSystemTool({"dpkg-deb", "--extract", deb, folder() + "/x"}).exitStatus, 0);
  // .symtab is the full symbol table that stripping removes. The dynamic table, .dynsym, stays,
  // since the loader needs it.
  EXPECT_EQ(runSystemTool({"readelf", "--section-headers", library}).output.find(".symtab"),
            std::string::npos);
  if (haveProgram("lintian")) {
    CommandResult lintian = runSystemTool({"lintian", "--fail-on", "error", deb});
    EXPECT_EQ(lintian.exitStatus, 0) << lintian.output;
  }
  // The RPM needs what the runtime's libraries need of the system, but not each other.
  if (!haveProgram("rpmbuild")) return;
  std::string rpm = package("rpm", dest());
  std::string requirements =
      runSystemTool({"rpm", "--query", "--package", "--requires", rpm}).output;
  // Two kinds of name must be missing: a Java runtime as a package, and the libraries that the
  // bundle brings itself. RPM would otherwise find the latter by reading the ELF files, and no
  // other package would satisfy them.
  for (const char* own : {"jre", "java", "libjvm.so", "libjli.so"}) {
    EXPECT_EQ(requirements.find(own), std::string::npos) << own << "\n" << requirements;
  }
  // A library that the runtime takes from the system. It shows that the filter removes the
  // bundle's own names and not all the requirements found in the runtime.
  EXPECT_NE(requirements.find("libz.so.1()(64bit)"), std::string::npos) << requirements;
  std::string provided = runSystemTool({"rpm", "--query", "--package", "--provides", rpm}).output;
  // If the package offered libjvm.so, RPM could use this application to satisfy another package's
  // need for a Java library.
  EXPECT_EQ(provided.find("libjvm.so"), std::string::npos) << provided;
  if (!haveProgram("rpmlint")) return;
  // The runtime's libraries are executable as RPM's convention has them; what rpmlint reports
  // of the bundled runtime by design, the configuration written beside the package filters.
  std::string config = dest() + "/com.example.app.rpmlintrc";
  ASSERT_TRUE(fs::is_regular_file(config));
  CommandResult rpmlint = runSystemTool({"rpmlint", "--rpmlintrc", config, rpm});
  EXPECT_EQ(rpmlint.exitStatus, 0) << rpmlint.output;
  EXPECT_EQ(rpmlint.output.find("shared-library-not-executable"), std::string::npos)
      << rpmlint.output;
  EXPECT_NE(rpmlint.output.find(" 0 errors"), std::string::npos) << rpmlint.output;
}

// One refused command line and what it must produce. The members with defaults come last, so most
// rows can stop after the message; a row that sets noMaintainer has to give the exit status too.
struct BadInput {
  // Becomes the end of the test's name in gtest, so it may hold only letters, digits and
  // underscores and must be unique in the table.
  const char* name;
  std::vector<std::string> arguments;  // after "package"; {B} is the bundle, {F} the folder
  const char* message;                 // a part of the one line on standard error
  // Most refusals end with 1. An option value outside the allowed set, as in UnknownType, ends
  // with 2.
  int exitStatus = 1;
  // Leaves both maintainer variables out of the tool's environment, so that neither an option nor
  // the environment names one.
  bool noMaintainer = false;
};

// Each row spoils one thing and leaves the rest of the command valid, so the message can come only
// from that thing. MalformedMaintainer keeps a good maintainer in the environment and so also
// shows that the option is the one taken.
const BadInput kBadInputs[] = {
    {"MissingBundle", {"--type", "deb", "{F}/none.app"}, "none.app: no such bundle folder"},
    {"UnknownType", {"--type", "zip", "{B}"}, "--type takes deb, rpm or tar.gz", 2},
    {"NoMaintainer", {"--type", "deb", "{B}"}, "give --maintainer", 1, true},
    {"MalformedMaintainer", {"--type", "rpm", "{B}", "--maintainer", "Jo"}, "\"Name <address>\""},
    {"BadPackageName", {"--type", "deb", "{B}", "--package-name", "Bad_Name"}, "package name"},
    {"BadRelease", {"--type", "deb", "{B}", "--release", "1-2"}, "--release '1-2'"},
    {"RelativeInstallDir", {"--type", "deb", "{B}", "--install-dir", "opt/x"}, "--install-dir"},
    {"MissingLicenseFile", {"--type", "deb", "{B}", "--license-file", "{F}/none"}, "no such file"},
    {"DestinationIsAFile", {"--type", "tar.gz", "{B}", "--dest", "{F}/app.jar"}, "not a folder"},
    {"NotAWebAddress", {"--type", "deb", "{B}", "--about-url", "example.org"}, "--about-url"},
    {"BadCommand", {"--type", "deb", "{B}", "--command", "../x"}, "--command '../x'"},
    {"BadDependency", {"--type", "rpm", "{B}", "--depends", "Foo Bar"}, "Debian's syntax"},
    {"BadRequirement", {"--type", "rpm", "{B}", "--rpm-requires", "a%{x}"}, "RPM's syntax"},
};

// Adds the table row as a parameter; SetUp and the helpers come from the ordinary fixture, so each
// row starts with a fresh scratch folder.
class AppbundlePackageBadInput : public AppbundlePackage,
                                 public testing::WithParamInterface<BadInput> {};

// Works on its own copy of the arguments, because the table is shared and constant.
std::vector<std::string> expandArguments(std::vector<std::string> arguments,
                                         const std::string& bundle, const std::string& folder) {
  for (std::string& argument : arguments) {
    // "{B}" has to be the whole argument, while "{F}" is a prefix. "{F}/none.app" loses its first
    // three characters and becomes the scratch folder followed by "/none.app".
    if (argument == "{B}") argument = bundle;
    if (argument.starts_with("{F}")) argument = folder + argument.substr(3);
  }
  return arguments;
}

TEST_P(AppbundlePackageBadInput, GivesOneMessageAndLeavesNothing) {
  const BadInput& input = GetParam();
  ASSERT_NO_FATAL_FAILURE(createBundle());
  std::vector<std::string> arguments = {"package"};
  for (const std::string& argument : expandArguments(input.arguments, bundle(), folder())) {
    arguments.push_back(argument);
  }
  // DestinationIsAFile brings a --dest of its own, and a second one would get in its way. The
  // other rows get the usual empty folder.
  if (std::find(arguments.begin(), arguments.end(), "--dest") == arguments.end()) {
    arguments.insert(arguments.end(), {"--dest", dest()});
  }
  // Stays empty for a row without a maintainer. It is passed on explicitly, because tool would
  // otherwise fill in its default.
  std::vector<std::pair<std::string, std::string>> environment;
  if (!input.noMaintainer) environment = {{"DEBFULLNAME", "Jo"}, {"DEBEMAIL", "jo@example.org"}};
  ToolRun run = tool(arguments, environment);
  EXPECT_EQ(run.exitStatus, input.exitStatus) << run.describe();
  EXPECT_NE(run.standardError.find(input.message), std::string::npos) << run.describe();
  EXPECT_TRUE(run.standardError.starts_with("appbundle package: ")) << run.describe();
  // Only refusals with status 1 are held to a single line; a usage error may print more.
  if (input.exitStatus == 1) {
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1)
        << run.describe();
  }
  // Neither a package nor a work folder may remain, not even for the row whose --dest points
  // elsewhere.
  EXPECT_EQ(listTree(dest()), std::vector<std::string>{});
}

// The last argument names the tests, so a failing row shows up as ".../MissingBundle" and not as a
// number.
INSTANTIATE_TEST_SUITE_P(Inputs, AppbundlePackageBadInput, testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// The .deb depends on what every ELF file of the bundle needs: here a native library of the
// application's, in Contents/MacOS and in a folder of Contents/Java, that needs GTK 3.
TEST_F(AppbundlePackage, DependsOnWhatTheBundlesNativeLibrariesNeed) {
  // The build passes the library's path in a macro, and an empty one means there was no GTK 3 to
  // link against. The std::string makes the literal testable for that.
  if (std::string(NEEDS_GTK_LIBRARY).empty()) GTEST_SKIP() << "no libgtk-3.so.0 to link against";
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << "no " << tool;
  }
  std::string natives = folder() + "/natives";
  makeFolders(natives);
  fs::copy_file(NEEDS_GTK_LIBRARY, natives + "/libswt-pi3-gtk.so");
  ASSERT_NO_FATAL_FAILURE(createBundle({"--native-libs", natives}));
  std::string deb = package("deb", dest());
  std::string depends = runSystemTool({"dpkg-deb", "--field", deb, "Depends"}).output;
  // Matched as the beginning of a name, so a release that adds a suffix to the package's name
  // still passes.
  EXPECT_NE(depends.find("libgtk-3-0"), std::string::npos) << depends;

  // The same library deeper in the bundle counts as well.
  fs::remove_all(folder() + "/bundles");
  // The bundle is made anew without --native-libs. Otherwise the first library would still bring
  // in the GTK dependency, and the check would say nothing about the deeper folder.
  ASSERT_NO_FATAL_FAILURE(createBundle());
  makeFolders(bundle() + "/Contents/Java/lib/native");
  fs::copy_file(NEEDS_GTK_LIBRARY, bundle() + "/Contents/Java/lib/native/libglassgtk3.so");
  // The package from the first half has the same name and is still there, so --force is needed to
  // replace it. The path in deb then names the new package.
  ToolRun again = tool({"package", "--type", "deb", bundle(), "--dest", dest(), "--force"});
  ASSERT_EQ(again.exitStatus, 0) << again.describe();
  // Read again from the replaced file; the value from the first half would pass without proving
  // anything.
  depends = runSystemTool({"dpkg-deb", "--field", deb, "Depends"}).output;
  EXPECT_NE(depends.find("libgtk-3-0"), std::string::npos) << depends;
}

// The launcher's own dependency, read from the symbols files without running dpkg-shlibdeps, is
// the very line dpkg-shlibdeps writes for it (the symbol of the newest C library version it uses
// sets the version); and a bundle that says whether it needs the desktop is taken at its word.
TEST_F(AppbundlePackage, TheLaunchersDependencyIsTheOneDpkgShlibdepsWrites) {
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << "no " << tool;
  }
  // A bundle that says it shows windows, though jdeps finds no java.desktop in its jar.
  ASSERT_NO_FATAL_FAILURE(createBundle({"--needs-desktop"}));
  std::string deb = package("deb", dest());
  std::string depends = runSystemTool({"dpkg-deb", "--field", deb, "Depends"}).output;

  std::string work = folder() + "/shlibdeps";
  // dpkg-shlibdeps expects to run in a source package and looks for debian/control there. An empty
  // file is enough for the options used.
  writeFile(work + "/debian/control", "");
  // The env command changes the folder, since runSystemTool has no setting for it. With -O the
  // result goes to standard output and not into a substvars file, and -e names the program to
  // examine.
  CommandResult shlibs =
      runSystemTool({"env", "-C", work, "dpkg-shlibdeps", "-O", "--ignore-missing-info",
                     "-e" + bundle() + "/Contents/MacOS/Example"});
  ASSERT_EQ(shlibs.exitStatus, 0) << shlibs.output;
  // The output also holds any warnings, because both streams are joined, so the line is searched
  // for and not expected at the start.
  std::size_t at = shlibs.output.find("shlibs:Depends=");
  ASSERT_NE(at, std::string::npos) << shlibs.output;
  // "shlibs:Depends=" is 15 characters long; what follows up to the line break is the dependency
  // list.
  std::string line = shlibs.output.substr(at + 15);
  line = line.substr(0, line.find('\n'));
  // The launcher's dependencies have to open the field word for word. The comma shows that
  // something follows them, here the Java runtime.
  EXPECT_TRUE(depends.starts_with(line + ", ")) << depends << "\ndpkg-shlibdeps: " << line;
  // Debian numbers its default-jre packages with the epoch 2 and "1." before the Java version, so
  // Java 17 is 2:1.17. The alternative accepts any package that provides a Java 17 runtime.
  EXPECT_NE(depends.find("default-jre (>= 2:1.17) | java17-runtime"), std::string::npos) << depends;
  // --needs-desktop asks for the full runtime, so the headless variants must not appear.
  EXPECT_EQ(depends.find("headless"), std::string::npos) << depends;
}

// A --dest that is not there is made, with its parents, as create makes its own; when the
// package fails, the folders made are gone again.
TEST_F(AppbundlePackage, MakesItsDestinationAndTakesItBackOnAFailure) {
  ASSERT_NO_FATAL_FAILURE(createBundle());
  // Neither new nor new/out exists yet, so two levels have to be made.
  ToolRun made = tool({"package", "--type", "tar.gz", bundle(), "--dest", folder() + "/new/out"});
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  EXPECT_TRUE(made.standardOutput.starts_with(folder() + "/new/out/")) << made.describe();
  // One entry for the folder out and one for the archive in it. A third would be a work folder
  // left behind.
  EXPECT_EQ(listTree(folder() + "/new").size(), 2u) << "the folder and the package";
  // A release with a hyphen is refused, as in the BadRelease row, and serves here as a simple way
  // to fail with a destination that does not exist.
  ToolRun failed = tool({"package", "--type", "deb", bundle(), "--release", "1-2", "--dest",
                         folder() + "/other/out"});
  EXPECT_EQ(failed.exitStatus, 1) << failed.describe();
  // Checks the upper of the two missing folders, so removing only the innermost one is not enough.
  EXPECT_FALSE(fs::exists(folder() + "/other"));
}

// The bundle's own settings that no package can carry, each refused before anything is made.
TEST_F(AppbundlePackage, RefusesBundlesThatCannotBePackaged) {
  // A bundle that create accepts and package refuses. The options belong to create, so the fault
  // lies in the bundle and not in the package command.
  struct Case {
    const char* name;
    const char* bundleName;
    std::vector<std::string> createOptions;
    const char* message;
  };
  // Messages are given in part. The rows cover a missing version, a version with a blank that
  // package managers cannot compare, a runtime that is only a link to a folder outside the bundle,
  // and a '*' in the name.
  const Case cases[] = {
      {"no version", "Example", {}, "CFBundleShortVersionString"},
      {"an unorderable version", "Example", {"--app-version", "1.0 beta"}, "cannot order"},
      {"a runtime linked to this machine's",
       "Example",
       {"--app-version", "1.0", "--link-runtime", runtime()},
       "leads out of the bundle"},
      {"a name that a file list would expand",
       "Ex*ample",
       {"--app-version", "1.0", "--identifier", "com.example.Star"},
       "a package's file list cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder() + "/bundles");
    makeFolders(folder() + "/bundles");
    // Calls create directly, because createBundle always gives a version and an identifier, which
    // some of these rows need to leave out.
    std::vector<std::string> arguments = {"create",  "--name", c.bundleName,         "--main-jar",
                                          "app.jar", "--dest", folder() + "/bundles"};
    arguments.insert(arguments.end(), c.createOptions.begin(), c.createOptions.end());
    ToolRun made = tool(arguments);
    ASSERT_EQ(made.exitStatus, 0) << made.describe();
    // The archive needs no distribution tool and is refused all the same, with the same message,
    // so the checks hold for the bundle whatever the type.
    for (const char* type : {"deb", "tar.gz"}) {
      ToolRun run = tool({"package", "--type", type, folder() + "/bundles/" + c.bundleName + ".app",
                          "--dest", dest()});
      EXPECT_EQ(run.exitStatus, 1) << run.describe();
      EXPECT_NE(run.standardError.find(c.message), std::string::npos) << run.describe();
      EXPECT_EQ(listTree(dest()), std::vector<std::string>{});
    }
  }
}

// AppStream takes only a reverse domain name as the id: a bundle without an identifier is
// packaged without metainfo, and says so.
TEST_F(AppbundlePackage, MetadataTheCommandAndTheNamedDependenciesReachBothPackages) {
  skipUnlessRoot();
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg", "rpmbuild", "rpm"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << "no " << tool;
  }
  // The settings of a second launcher named Tool. linux-shortcut asks for a menu entry of its own,
  // and the apostrophe in the description has to reach that entry unchanged.
  writeFile(folder() + "/tool.properties",
            "java-options=-Dtool=1\ndescription=The example's tool\nlinux-shortcut=true\n");
  ASSERT_NO_FATAL_FAILURE(
      createBundle({"--copyright", "Copyright 2024 Example Ltd", "--vendor", "Example Ltd",
                    "--add-launcher", "Tool=" + folder() + "/tool.properties"}));
  // Both package types get the whole list, including the option meant for the other one. So
  // x11-utils has to be in the .deb and missing from the RPM, while the zenity dependency, given
  // once in Debian's syntax, has to reach both.
  std::vector<std::string> metadata = {"--about-url",    "https://example.org/app",
                                       "--screenshot",   "https://example.org/one.png",
                                       "--screenshot",   "https://example.org/two.png",
                                       "--command",      "example",
                                       "--depends",      "zenity (>= 3.0) | yad",
                                       "--deb-depends",  "x11-utils",
                                       "--rpm-requires", "xdg-utils >= 1.1"};
  // Does what package does, but with the metadata and further options of this test. It uses EXPECT
  // because it returns a value.
  auto make = [&](const std::string& type, const std::string& destination,
                  std::vector<std::string> extra) {
    makeFolders(destination);
    std::vector<std::string> arguments = {"package", "--type", type,
                                          bundle(),  "--dest", destination};
    arguments.insert(arguments.end(), metadata.begin(), metadata.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ToolRun made = tool(arguments);
    EXPECT_EQ(made.exitStatus, 0) << made.describe();
    return made.standardOutput.substr(0, made.standardOutput.find('\n'));
  };

  std::string deb = make("deb", dest(), {});
  std::string fields = runSystemTool({"dpkg-deb", "--field", deb, "Homepage", "Depends"}).output;
  EXPECT_NE(fields.find("Homepage: https://example.org/app\n"), std::string::npos) << fields;
  // Fixes the order at the end of the field: first the dependency for both types, then the one for
  // Debian alone, with the line break showing that nothing follows.
  EXPECT_NE(fields.find(", zenity (>= 3.0) | yad, x11-utils\n"), std::string::npos) << fields;
  std::string contents = runSystemTool({"dpkg-deb", "--contents", deb}).output;
  // The listing shows a link as "name -> target". From /usr/bin to /opt the link crosses top-level
  // folders, and Debian's policy wants such links to be absolute.
  EXPECT_NE(contents.find("./usr/bin/example -> " + std::string(kInstalledBundle) +
                          "/Contents/MacOS/Example\n"),
            std::string::npos)
      << contents;
  ASSERT_EQ(runSystemTool({"dpkg-deb", "--extract", deb, folder() + "/x"}).exitStatus, 0);
  std::string copyright = readText(folder() + "/x/usr/share/doc/com.example.app/copyright");
  EXPECT_NE(copyright.find("Source: https://example.org/app\n"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("\nCopyright: Copyright 2024 Example Ltd\n"), std::string::npos)
      << copyright;
  // The added launcher's own menu entry, with its icon under the entry's id.
  std::string toolEntry =
      readText(folder() + "/x/usr/share/applications/com.example.App.Tool.desktop");
  EXPECT_EQ(execProgram(toolEntry), std::string(kInstalledBundle) + "/Contents/MacOS/Tool")
      << toolEntry;
  for (const char* line :
       {"\nName=Tool\n", "\nComment=The example's tool\n", "\nIcon=com.example.App.Tool\n"}) {
    EXPECT_NE(toolEntry.find(line), std::string::npos) << line << toolEntry;
  }
  // Documents and URLs open in the main launcher. A second entry with the same types would make
  // the choice between them unclear to a desktop.
  EXPECT_EQ(toolEntry.find("MimeType="), std::string::npos) << toolEntry;
  EXPECT_TRUE(fs::is_regular_file(
      folder() + "/x/usr/share/icons/hicolor/64x64/apps/com.example.App.Tool.png"));
  std::string metainfoPath = folder() + "/x/usr/share/metainfo/com.example.App.metainfo.xml";
  std::string metainfo = readText(metainfoPath);
  // The homepage, vendor and screenshots come from options of package and create. The empty
  // content rating is there without any option for it.
  for (const char* part :
       {"<url type=\"homepage\">https://example.org/app</url>", "<name>Example Ltd</name>",
        "<content_rating type=\"oars-1.1\"/>", "<image>https://example.org/one.png</image>",
        "<image>https://example.org/two.png</image>"}) {
    EXPECT_NE(metainfo.find(part), std::string::npos) << part << "\n" << metainfo;
  }
  if (haveProgram("appstreamcli")) {
    CommandResult valid = runSystemTool({"appstreamcli", "validate", "--no-net", metainfoPath});
    EXPECT_EQ(valid.exitStatus, 0) << valid.output;
  }
  if (haveProgram("lintian")) {
    CommandResult lintian = runSystemTool({"lintian", "--fail-on", "error", deb});
    EXPECT_EQ(lintian.exitStatus, 0) << lintian.output;
  }

  std::string rpm = make("rpm", dest(), {});
  // A query format prints just what it names, with no line break, so the whole output can be
  // compared.
  std::string url =
      runSystemTool({"rpm", "--query", "--package", "--queryformat", "%{URL}", rpm}).output;
  EXPECT_EQ(url, "https://example.org/app");
  std::string requirements =
      runSystemTool({"rpm", "--query", "--package", "--requires", rpm}).output;
  // The Debian alternative "zenity (>= 3.0) | yad" turns into RPM's rich dependency with "or" in
  // parentheses, and the version loses its own parentheses. The requirement given for RPM is
  // passed on as written.
  for (const char* requirement : {"(zenity >= 3.0 or yad)\n", "xdg-utils >= 1.1\n"}) {
    EXPECT_NE(requirements.find(requirement), std::string::npos) << requirement << requirements;
  }
  EXPECT_EQ(requirements.find("x11-utils"), std::string::npos) << requirements;
  std::string listed = runSystemTool({"rpm", "--query", "--package", "--list", rpm}).output;
  EXPECT_NE(listed.find("/usr/bin/example\n"), std::string::npos) << listed;

  // Installed below /usr, the link is relative and the command starts the application from the
  // scratch root.
  std::string deb2 = make("deb", folder() + "/usr-lib", {"--install-dir", "/usr/lib/example"});
  std::string root = folder() + "/root";
  for (const char* sub :
       {"/var/lib/dpkg/updates", "/var/lib/dpkg/info", "/var/lib/dpkg/triggers"}) {
    makeFolders(root + sub);
  }
  writeFile(root + "/var/lib/dpkg/status", "");
  writeFile(root + "/var/lib/dpkg/available", "");
  CommandResult installed = runSystemTool(
      {"dpkg", "--root=" + root, "--log=/dev/null", "--force-depends", "--install", deb2});
  ASSERT_EQ(installed.exitStatus, 0) << installed.output;
  // From /usr/bin, ".." leads to /usr, and lib/example follows from there. Being relative, the
  // link stays inside the scratch root, where an absolute one would lead into the machine's real
  // /usr.
  EXPECT_EQ(fs::read_symlink(root + "/usr/bin/example"),
            "../lib/example/Example.app/Contents/MacOS/Example");
  // The start goes through the link, while the class path has to name the real bundle folder, so
  // the launcher must resolve the link before it looks for its files.
  ASSERT_NO_FATAL_FAILURE(
      expectStarts(root + "/usr/bin/example", root + "/usr/lib/example/Example.app"));
}

// Without an identifier the bundle's name takes its place: "Example" for the desktop entry,
// "example" for the package. This is no error, so the package is made and only a note on standard
// error tells of the missing metainfo.
TEST_F(AppbundlePackage, ABundleWithoutIdentifierIsPackagedWithoutMetainfo) {
  if (!haveProgram("dpkg-shlibdeps")) GTEST_SKIP() << "no dpkg-shlibdeps";
  ToolRun made = tool({"create", "--name", "Example", "--main-jar", "app.jar", "--app-version",
                       "1.0", "--dest", folder() + "/bundles"});
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  ToolRun run = tool({"package", "--type", "deb", bundle(), "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  EXPECT_NE(run.standardError.find("no AppStream metainfo: its id 'Example' must be a reverse"),
            std::string::npos)
      << run.describe();
  CommandResult contents =
      runSystemTool({"dpkg-deb", "--contents", dest() + "/example_1.0-1_amd64.deb"});
  EXPECT_NE(contents.output.find("./usr/share/applications/Example.desktop"), std::string::npos)
      << contents.output;
  // The desktop entry was found just before, so the listing is known to be a real one when this
  // looks for what must be missing.
  EXPECT_EQ(contents.output.find("metainfo"), std::string::npos) << contents.output;
}

// A bundle's settings as another tool wrote them (a binary Info.plist), with an SVG icon, a
// document type given by its extension alone with the same icon, and a description: the icons
// go to the theme's scalable folders, the type's name is escaped in its package, the
// description is the synopsis.
TEST_F(AppbundlePackage, AnSvgIconIsScalableAndTheDescriptionIsTheSynopsis) {
  if (!haveProgram("dpkg-shlibdeps")) GTEST_SKIP() << "no dpkg-shlibdeps";
  // Writes the bundle's files directly and not through create, as a bundle from elsewhere would
  // arrive.
  BundleBuilder builder(folder() + "/bundles", "Example");
  // The document type has an extension but no MIME type, so the package has to invent one. The
  // apostrophe, angle brackets and percent sign each mean something in one of the files written
  // from these values.
  builder.writeBinaryInfo(
      dict({{"CFBundleIdentifier", "com.example.App"},
            {"CFBundleName", "Example"},
            {"CFBundleExecutable", "Example"},
            {"CFBundleShortVersionString", "2.0~rc1"},
            {"CFBundleIconFile", "Example.svg"},
            {"CFBundleGetInfoString", "Edits 100% of your examples."},
            {"CFBundleDocumentTypes", array({dict({{"CFBundleTypeName", "Jo's <sketch>"},
                                                   {"CFBundleTypeExtensions", array({"exs"})},
                                                   {"CFBundleTypeIconFile", "Example.svg"}})})},
            {"JVMMainClassName", "example.Main"}}));
  builder.addJavaFile("app.jar", readText(folder() + "/app.jar"));
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" "
      "height=\"16\"/></svg>\n";
  writeFile(bundle() + "/Contents/Resources/Example.svg", svg);
  std::string deb = package("deb", dest());
  // In a Debian version '~' sorts before the end of the string, so 2.0~rc1 is older than 2.0. It
  // has to stay in the file name as it is.
  EXPECT_EQ(fs::path(deb).filename(), "com.example.app_2.0~rc1-1_amd64.deb");
  ASSERT_EQ(runSystemTool({"dpkg-deb", "--extract", deb, folder() + "/x"}).exitStatus, 0);
  // Compared with the source text, so the drawing is carried over unchanged and not rendered to a
  // fixed size.
  EXPECT_EQ(readText(folder() + "/x/usr/share/icons/hicolor/scalable/apps/com.example.App.svg"),
            svg);
  // The invented type is application/x- followed by the package name, a hyphen and the extension.
  // With '/' replaced by '-' it gives this icon name.
  EXPECT_EQ(readText(folder() + "/x/usr/share/icons/hicolor/scalable/mimetypes/"
                                "application-x-com.example.app-exs.svg"),
            svg);
  std::string xml = readText(folder() + "/x/usr/share/mime/packages/com.example.App.xml");
  EXPECT_NE(xml.find("<comment>Jo&apos;s &lt;sketch&gt;</comment>\n"
                     "    <glob pattern=\"*.exs\"/>\n"),
            std::string::npos)
      << xml;
  std::string entry = readText(folder() + "/x/usr/share/applications/com.example.App.desktop");
  EXPECT_NE(entry.find("Icon=com.example.App\n"), std::string::npos) << entry;
  // No URL scheme is declared here, so the entry asks for plain files with %F.
  EXPECT_NE(entry.find("/Contents/MacOS/Example %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=application/x-com.example.app-exs;\n"), std::string::npos)
      << entry;
  std::string description = runSystemTool({"dpkg-deb", "--field", deb, "Description"}).output;
  // A Debian synopsis has no full stop at its end, so the one in the bundle's text is dropped. The
  // blank after the line break begins the longer description.
  EXPECT_TRUE(description.starts_with("Edits 100% of your examples\n ")) << description;
  if (haveProgram("rpmbuild")) {
    // The same text in rpmbuild's build recipe, where "%" would start a macro.
    std::string rpm = package("rpm", dest());
    CommandResult summary =
        runSystemTool({"rpm", "--query", "--package", "--queryformat", "%{SUMMARY}", rpm});
    EXPECT_EQ(summary.output, "Edits 100% of your examples");
  }
}

// The text with its lines joined by blanks, as it was before it was broken into lines.
std::string unwrapped(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The line breaks at the end are already gone, so "a\nb\n" becomes "a b" with no blank behind
  // it, and a phrase that was broken across lines can be found again.
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Every file below the folder whose name begins with PWNED.
std::vector<std::string> pwnedFiles(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  // The error_code forms do not throw. A folder that cannot be opened gives an empty list, and an
  // error on the way ends the search with what was found so far.
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename().string().starts_with("PWNED")) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// Bundle text that rpmbuild would expand or read as a section: the RPM has no scriptlet, runs
// nothing at build or install, and says the text as it was written.
TEST_F(AppbundlePackage, AnRpmRunsNothingOfTheBundlesAtBuildOrInstall) {
  skipUnlessRoot();
  for (const char* tool : {"rpmbuild", "rpm"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << "no " << tool;
  }
  // A main class whose words the description's wrapping would put at the start of a line.
  std::string prefix = "Example is a Java application (main class ";
  // The prefix is 42 characters long, so 79 - 42 - 1 = 36 letters fill the line up to column 78.
  // "%post" no longer fits and moves to the start of the next line, where rpmbuild would read it
  // as a section. The 60 letters further on are there to push "%pre" towards a line start as well.
  std::string mainClass = std::string(79 - prefix.size() - 1, 'm') +
                          " %post %(touch PWNED-build) %{lua:os.execute('touch PWNED-lua')} " +
                          std::string(60, 'p') + " %pre %if %(touch PWNED-if) %global x y";
  // rpmbuild replaces %(...) by the output of a shell command and runs the text in %{lua:...}
  // while it reads a recipe. Either one would leave a file whose name starts with PWNED.
  std::string summary = "Edits %(touch PWNED-summary) and %{lua:os.execute('touch PWNED-l2')}";
  BundleBuilder builder(folder() + "/bundles", "Example");
  builder.writeInfo(dict({{"CFBundleIdentifier", "com.example.App"},
                          {"CFBundleName", "Example"},
                          {"CFBundleExecutable", "Example"},
                          {"CFBundleShortVersionString", "1.0"},
                          {"CFBundleGetInfoString", summary},
                          {"JVMMainClassName", mainClass},
                          {"JVMVersion", "17+"}}));
  builder.addJavaFile("app.jar", readText(folder() + "/app.jar"));
  ToolRun made = tool({"package", "--type", "rpm", bundle(), "--dest", dest()});
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  std::string rpm = dest() + "/com.example.app-1.0-1.x86_64.rpm";
  CommandResult scripts = runSystemTool({"rpm", "--query", "--package", "--scripts", rpm});
  // The output joins both streams, so an empty one means no scriptlets and no complaint from rpm
  // either.
  EXPECT_EQ(scripts.output, "");
  CommandResult fields = runSystemTool(
      {"rpm", "--query", "--package", "--queryformat", "%{SUMMARY}\n%{DESCRIPTION}", rpm});
  // The summary must come back with its macros as plain text, neither expanded nor removed.
  EXPECT_TRUE(fields.output.starts_with(summary + "\n")) << fields.output;
  // The summary is one line, so everything after the first line break is the description.
  std::string description = fields.output.substr(fields.output.find('\n') + 1);
  // The wrapping may have turned blanks inside the main class into line breaks, so the lines are
  // joined before the search.
  EXPECT_NE(unwrapped(description).find(mainClass), std::string::npos) << description;

  std::string root = folder() + "/root";
  std::vector<std::string> database = {"rpm", "--root", root, "--dbpath", "/var/lib/rpm"};
  auto rpmCommand = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), database.begin(), database.end());
    return runSystemTool(arguments);
  };
  ASSERT_EQ(rpmCommand({"--initdb"}).exitStatus, 0);
  CommandResult installed = rpmCommand({"--install", "--nodeps", rpm});
  ASSERT_EQ(installed.exitStatus, 0) << installed.output;
  EXPECT_TRUE(fs::is_regular_file(root + kInstalledBundle + "/Contents/Info.plist"));
  // Looks through the whole scratch folder after both the build and the installation, so a command
  // run at either time would be found there.
  EXPECT_EQ(pwnedFiles(folder()), std::vector<std::string>{});
}

// One way to spoil a good bundle. The change runs on a fresh bundle for each package type listed,
// and the message is compared in full, unlike the partial ones of the other tables.
struct HostileBundleCase {
  const char* name;
  // Some cases leave out tar.gz: an archive can hold a file name with a line break, but the file
  // lists of the other two formats cannot.
  std::vector<const char*> types;
  // Gets the bundle and the scratch folder around it, so that a case can also put a file outside
  // the bundle for a link to point at.
  std::function<void(const std::string& bundle, const std::string& folder)> change;
  std::string message;  // the one line on standard error, "{B}" the bundle, "{F}" the folder
};

// The bundle's own files that no package may carry, or that a package's tool would refuse only
// once the bundle is copied: each refused with one line of ours, before anything is made, in
// bounded time and memory.
TEST_F(AppbundlePackage, RefusesWhatNoPackageMayCarryBeforeAnythingIsMade) {
  // Sets a string value in the bundle's text property list by editing the text. The value goes in
  // as it is, so it must not hold characters that XML reserves.
  auto rewriteInfo = [](const std::string& bundle, const std::string& key,
                        const std::string& value) {
    std::string path = bundle + "/Contents/Info.plist";
    std::string text = readText(path);
    std::string open = "<key>" + key + "</key>";
    std::size_t at = text.find(open);
    // A missing key is first added with an empty value right after the opening "<dict>", which is
    // 6 characters long; the position is then looked up again because the text has shifted.
    if (at == std::string::npos) {
      at = text.find("<dict>") + 6;
      text.insert(at, "\n" + open + "<string></string>");
      at = text.find(open);
    }
    // "<string>" is 8 characters long, so start is the first character of the value, and the
    // replacement covers what lies before the closing tag. The key must have a string value, or
    // the next string in the file would be changed.
    std::size_t start = text.find("<string>", at) + 8;
    text.replace(start, text.find("</string>", start) - start, value);
    fs::remove(path);
    writeFile(path, text);
  };
  const HostileBundleCase cases[] = {
      {"an absolute link to a file outside",
       {"deb", "rpm", "tar.gz"},
       [](const std::string& b, const std::string& f) {
         writeFile(f + "/secret", "the packager's own");
         // The target exists and can be read, so a tool that followed links would quietly put the
         // packager's file into the package.
         fs::create_symlink(f + "/secret", b + "/Contents/Resources/notes.txt");
       },
       "appbundle package: Cannot copy {B}/Contents/Resources/notes.txt: the link leads out of {B} "
       "(to {F}/secret)"},
      {"a relative link that climbs out",
       {"deb", "tar.gz"},
       [](const std::string& b, const std::string& f) {
         writeFile(f + "/secret", "the packager's own");
         // From Contents/Java the four steps lead to Contents, Example.app, bundles and the
         // scratch folder, where the file lies. One step fewer would end in bundles, also outside
         // the bundle.
         fs::create_symlink("../../../../secret", b + "/Contents/Java/passwd");
       },
       "appbundle package: Cannot copy {B}/Contents/Java/passwd: the link leads out of {B} (to "
       "../../../../secret)"},
      {"a link to a folder outside",
       {"deb", "tar.gz"},
       [](const std::string& b, const std::string& f) {
         writeFile(f + "/home/.ssh/id_ed25519", "the packager's own");
         // Here the target is a folder, and following the link would take in everything below it.
         fs::create_symlink(f + "/home", b + "/Contents/Resources/home");
       },
       "appbundle package: Cannot copy {B}/Contents/Resources/home: the link leads out of {B} (to "
       "{F}/home)"},
      {"a sparse file",
       {"deb", "rpm", "tar.gz"},
       [](const std::string& b, const std::string&) {
         std::string path = b + "/Contents/Resources/sparse.bin";
         writeFile(path, "");
         // 2 << 30 is 2147483648 bytes, the 2048 MiB of the message. Setting the size writes no
         // data, so the file takes almost no room here, while a plain copy would write all of it.
         fs::resize_file(path, std::uintmax_t{2} << 30);
       },
       "appbundle package: Cannot copy {B}/Contents/Resources/sparse.bin: a sparse file of 2048 "
       "MiB, of which 0 MiB are data: a copy would write out its holes"},
      {"a file name with a line break",
       {"deb", "rpm"},
       [](const std::string& b, const std::string&) {
         // The message has to show the line break as \x0A; printed raw, it would split the single
         // line of output in two.
         writeFile(b + "/Contents/Resources/a\nb", "x");
       },
       "appbundle package: {B}/Contents/Resources/a\\x0Ab: a file name with a control character (a "
       "line break, a tab) or bytes that are not UTF-8 cannot be in a .deb or an .rpm package"},
      {"a file name that is not UTF-8",
       {"deb", "rpm"},
       [](const std::string& b, const std::string&) {
         // A lone byte E9 is an accented letter in Latin-1 but no complete UTF-8 sequence. The
         // message shows it as an escape, so the output itself stays readable.
         writeFile(b + "/Contents/Resources/caf\xe9.txt", "x");
       },
       "appbundle package: {B}/Contents/Resources/caf\\xE9.txt: a file name with a control "
       "character (a line break, a tab) or bytes that are not UTF-8 cannot be in a .deb or an "
       ".rpm package"},
      {"an empty summary",
       {"deb", "rpm"},
       [&](const std::string& b, const std::string&) {
         // A single full stop is not an empty value, but nothing is left of it once the stop at
         // the end of a synopsis is dropped.
         rewriteInfo(b, "CFBundleGetInfoString", ".");
       },
       "appbundle package: CFBundleGetInfoString '.' leaves the package no summary; give the "
       "bundle a description of some words"},
      {"a name with %, which a menu entry cannot run",
       {"deb", "rpm"},
       [&](const std::string& b, const std::string&) { rewriteInfo(b, "CFBundleName", "50% Off"); },
       "appbundle package: /opt/com.example.app/50% Off.app/Contents/MacOS/Example: a path holding "
       "\"%\" cannot be a menu entry's program (GLib refuses the entry); move or rename the "
       "bundle"},
      {"a name that would be a macro",
       {"rpm"},
       [&](const std::string& b, const std::string&) {
         // The installed folder takes its name from this value, which would bring the text into
         // RPM's file list. The refusal comes earlier, from the rule for menu entries.
         rewriteInfo(b, "CFBundleName", "Pw%(touch PWNED)");
       },
       "appbundle package: /opt/com.example.app/Pw%(touch PWNED).app/Contents/MacOS/Example: a "
       "path holding \"%\" cannot be a menu entry's program (GLib refuses the entry); move or "
       "rename the bundle"},
      {"a runtime library whose name would be a macro",
       {"rpm"},
       [&](const std::string& b, const std::string&) {
         // Turns the bundle into one with its own runtime, because the names of a runtime's
         // libraries go into the RPM's dependency filter.
         rewriteInfo(b, "JVMRuntime", "runtime");
         std::string lib = b + "/Contents/PlugIns/runtime/Contents/Home/lib";
         makeFolders(lib);
         fs::copy_file(STUB_JLI_LIBRARY, lib + "/libjli.so");
         fs::copy_file(STUB_JLI_LIBRARY, lib + "/lib%(touch PWNED).so");
       },
       "appbundle package: lib%(touch PWNED).so: the name of a library of the bundle's runtime "
       "holds a character that the RPM's dependency filter cannot hold (only letters, digits, "
       "'.', '_', '+' and '-' may)"},
  };
  for (const HostileBundleCase& c : cases) {
    for (const char* type : c.types) {
      SCOPED_TRACE(std::string(c.name) + ", " + type);
      // Made anew for each type, since the change has altered the bundle and may not be
      // repeatable: creating the same link twice would fail.
      fs::remove_all(folder() + "/bundles");
      makeFolders(folder() + "/bundles");
      ASSERT_NO_FATAL_FAILURE(createBundle());
      c.change(bundle(), folder());
      ToolRun run = tool({"package", "--type", type, bundle(), "--dest", dest()});
      EXPECT_EQ(run.exitStatus, 1) << run.describe();
      // A copy, because the marks are replaced in it and the next type needs the original text.
      std::string message = c.message;
      for (auto [mark, value] : {std::pair<std::string, std::string>{"{B}", bundle()},
                                 std::pair<std::string, std::string>{"{F}", folder()}}) {
        // Replaces each mark wherever it occurs, as the link messages name the bundle twice. The 3
        // is the length of "{B}" and "{F}", and the loop ends because the paths put in contain no
        // mark.
        for (std::size_t at; (at = message.find(mark)) != std::string::npos;) {
          message.replace(at, 3, value);
        }
      }
      // Equality with one line break at the end also rules out a second line or a warning before
      // the message.
      EXPECT_EQ(run.standardError, message + "\n") << run.describe();
      // The limit is 256 MiB. Reading the 2048 MiB sparse file into memory would go far beyond it.
      EXPECT_LT(run.peakMemoryKilobytes, 256 * 1024);
      EXPECT_EQ(listTree(dest()), std::vector<std::string>{});
      EXPECT_EQ(pwnedFiles(folder()), std::vector<std::string>{});
    }
  }
}

// The packages hold the modes they set, under any umask, a world-writable file's too, and with
// SOURCE_DATE_EPOCH later than now the times are that one: the same bytes either way.
TEST_F(AppbundlePackage, TheUmaskAndAFutureSourceDateEpochChangeNoByte) {
  if (!haveProgram("dpkg-deb")) GTEST_SKIP() << "no dpkg-deb";
  ASSERT_NO_FATAL_FAILURE(createBundle());
  // World-writable: a program and a file.
  fs::permissions(bundle() + "/Contents/Java/app.jar", fs::perms::all);
  // With read and write for all and no execute bit, this file has to appear as 0644 in the
  // package, while the jar above, executable for all, has to appear as 0755.
  fs::permissions(bundle() + "/Contents/Info.plist", static_cast<fs::perms>(0666));
  // 2100-01-01.
  std::vector<std::pair<std::string, std::string>> environment = {
      {"DEBFULLNAME", "Jo Packager"},
      {"DEBEMAIL", "jo@example.org"},
      {"SOURCE_DATE_EPOCH", "4102444800"}};
  for (const char* type : {"deb", "tar.gz"}) {
    SCOPED_TRACE(type);
    std::vector<std::string> made;
    // A common umask and a strict one that takes all rights from group and others. In the folder
    // names they appear as decimal numbers, 18 and 63.
    for (unsigned mask : {022u, 077u}) {
      std::string destination = folder() + "/" + type + std::to_string(mask);
      makeFolders(destination);
      // Built by hand because the fixture's tool method has no parameter for the umask.
      ToolOptions options;
      options.workingDirectory = folder();
      options.home = home();
      options.environment = environment;
      options.umask = mask;
      ToolRun run = runTool({"package", "--type", type, bundle(), "--dest", destination}, options);
      ASSERT_EQ(run.exitStatus, 0) << run.describe();
      made.push_back(run.standardOutput.substr(0, run.standardOutput.find('\n')));
    }
    EXPECT_TRUE(readText(made[0]) == readText(made[1])) << "the umask changed the package";
    // The package made under the strict umask is the one examined, as it is where missing rights
    // would show. Both listings begin with the mode, so one loop can read either.
    std::string listing =
        std::string(type) == "deb"
            ? runSystemTool({"dpkg-deb", "--contents", made[1]}).output
            : runSystemTool({"tar", "--list", "--verbose", "--full-time", "--file", made[1]})
                  .output;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      // The first ten characters are the file's type and its nine permission letters. Four
      // combinations are allowed: folder, program, plain file and link.
      std::string mode = line.substr(0, 10);
      EXPECT_TRUE(mode == "drwxr-xr-x" || mode == "-rwxr-xr-x" || mode == "-rw-r--r--" ||
                  mode == "lrwxrwxrwx")
          << line;
      if (line.find("app.jar") != std::string::npos) {
        EXPECT_EQ(mode, "-rwxr-xr-x") << line;
      }
      if (line.find("Info.plist") != std::string::npos) {
        EXPECT_EQ(mode, "-rw-r--r--") << line;
      }
      // Only the tar listing is asked for full times. The blanks on both sides make sure the time
      // is a whole column and not part of a name.
      if (std::string(type) == "tar.gz") {
        EXPECT_NE(line.find(" 2100-01-01 00:00:00 "), std::string::npos) << line;
      }
    }
  }
}

// An interruption while a distribution's tool runs ends that tool, removes the work folder and
// then ends the package verb by the same signal.
TEST_F(AppbundlePackage, AnInterruptionEndsTheToolAndLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(createBundle());
  // A named pipe lets the test wait for the moment when tar is running, without guessing at a
  // delay.
  std::string ready = folder() + "/ready";
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  // A tar that writes a part of the archive, tells the test its id, and waits.
  writeFile(folder() + "/bin/tar",
            "#!/bin/sh\nfor a; do case $a in *.tar) out=$a;; esac; done\n"
            ": > \"$out\"\necho $$ > '" +
                ready + "'\nsleep 1000 & wait\n");
  ::chmod((folder() + "/bin/tar").c_str(), 0755);
  // Opened for reading and writing, the pipe does not make open wait for a writer on Linux, and it
  // reports no end of file when the script closes its side. O_CLOEXEC keeps the descriptor out of
  // the tool.
  int fifo = ::open(ready.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  ToolOptions options;
  options.workingDirectory = folder();
  options.home = home();
  // The folder with the script comes first in PATH, so it is found before the real tar. The system
  // folders stay for the commands the script itself uses.
  options.environment = {{"PATH", folder() + "/bin:/usr/bin:/bin"}};
  // Returns while the tool is still running, unlike runTool, so that the signal can be sent in the
  // middle. finishTool has to be called afterwards to collect the result.
  StartedTool started =
      startTool({"package", "--type", "tar.gz", bundle(), "--dest", dest()}, options);
  // A generous guard against a hang, not a measure of speed.
  pollfd line{fifo, POLLIN, 0};
  // Waits up to 120 seconds for the script's line. A timeout and an error both count as the tool
  // not running.
  bool toolRuns = ::poll(&line, 1, 120 * 1000) == 1;
  char text[32] = {};
  // What is read, the script's process number, is not used. Its arrival is the message.
  if (toolRuns) toolRuns = ::read(fifo, text, sizeof text - 1) > 0;
  ::close(fifo);
  if (!toolRuns) {
    ::kill(-started.pid, SIGKILL);
    // The signal just sent goes to the negative number and so to the whole process group, which
    // takes the waiting script along. After that finishTool can return and show what the tool had
    // printed.
    FAIL() << "tar never ran: " << finishTool(started).describe();
  }
  // Without this the last check would be weak: it shows that the work folder is made inside the
  // destination, so an empty destination at the end means it was removed.
  EXPECT_FALSE(listTree(dest()).empty()) << "the work folder is there while tar runs";
  ::kill(started.pid, SIGTERM);
  // The signal went to the tool's own process and not to its group, so ending tar is left to the
  // tool.
  ToolRun run = finishTool(started, 120);
  // The tool must die by the signal and not merely exit with a number, so that a shell or a build
  // system above it sees an interruption.
  EXPECT_EQ(run.signal, SIGTERM) << run.describe();
  EXPECT_EQ(run.standardError, "appbundle package: tar was stopped: interrupted by SIGTERM\n");
  EXPECT_EQ(listTree(dest()), std::vector<std::string>{});
}

// A failure half way (here a file size limit, as a full disk would) leaves no work folder, and an
// existing package is replaced only with --force.
TEST_F(AppbundlePackage, AFailureHalfWayLeavesNothingAndAPackageIsReplacedOnlyWithForce) {
  ASSERT_NO_FATAL_FAILURE(createBundle());
  ToolOptions limited;
  limited.workingDirectory = folder();
  limited.home = home();
  // 64 KiB must stay below the size of a file that packaging writes, or the run would succeed and
  // show nothing.
  limited.fileSizeLimit = 64 * 1024;
  ToolRun failed = runTool({"package", "--type", "tar.gz", bundle(), "--dest", dest()}, limited);
  EXPECT_EQ(failed.exitStatus, 1) << failed.describe();
  EXPECT_EQ(listTree(dest()), std::vector<std::string>{});

  // The same bundle and destination without the limit, so the earlier failure has left nothing in
  // the way of a later run.
  std::string archive = package("tar.gz", dest());
  ToolRun again = tool({"package", "--type", "tar.gz", bundle(), "--dest", dest()});
  EXPECT_EQ(again.exitStatus, 1) << again.describe();
  EXPECT_NE(again.standardError.find("already exists (--force replaces it)"), std::string::npos);
  ToolRun forced = tool({"package", "--type", "tar.gz", bundle(), "--dest", dest(), "--force"});
  EXPECT_EQ(forced.exitStatus, 0) << forced.describe();
  // Exactly one entry after a refusal and a replacement: no backup of the old package and no
  // temporary file beside the new one.
  EXPECT_EQ(listTree(dest()), std::vector<std::string>{fs::path(archive).filename().string()});
}

}  // namespace
}  // namespace blackbox
