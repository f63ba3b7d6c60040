// appbundle create: each option reaches its key, the runtime forms, and every bad input gives one
// message naming it and leaves nothing behind.
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/display.h"
#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

// Binary mode and stream-buffer iterators keep each byte, so the result can be compared with a
// jar, an icon or an executable. A file that cannot be opened gives an empty string and no error,
// so a comparison with known content is what shows that the file exists.
std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Flattens a property list value into one line of text, calling itself for the items of arrays and
// dictionaries, so that a test can compare nested values as plain strings. An array of x and y
// gives "[x|y]", and a dictionary with a true flag gives "{flag=<true>}". Nothing is escaped: the
// string "<true>" and the boolean look alike, as do a "|" in a string and a separator, so the form
// serves comparison and cannot be parsed back.
std::string render(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      char* text = nullptr;
      // The library allocates a copy of the string for the caller, so the text is taken over into
      // a std::string before that copy is freed.
      plist_get_string_val(node, &text);
      std::string value = text;
      free(text);
      return value;
    }
    case PLIST_BOOLEAN: {
      uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return flag ? "<true>" : "<false>";
    }
    case PLIST_ARRAY: {
      std::string text = "[";
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        // The separator goes before each item except the first, so an empty array gives "[]" and
        // an empty string between two others shows as two bars in a row: "two words", "" and "xy
        // z" give "[two words||xy z]".
        text += (i ? "|" : "") + render(plist_array_get_item(node, i));
      }
      return text + "]";
    }
    case PLIST_DICT: {
      std::string text = "{";
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      // The end of the dictionary shows as a null item, so the loop has no condition of its own.
      // Each step allocates a key, which is freed once it has been copied into the text; the item
      // still belongs to the dictionary and must not be freed here.
      for (bool first = true;; first = false) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (item == nullptr) break;
        text += (first ? "" : "|") + std::string(key) + "=" + render(item);
        free(key);
      }
      free(it);
      return text + "}";
    }
    default:
      // A type that these tests do not expect, such as a number or a date, becomes a fixed text.
      // The comparison then fails with a readable difference that names the key.
      return "(other)";
  }
}

// The Info.plist's keys and values in the file's order; it must be XML.
std::vector<std::pair<std::string, std::string>> infoEntries(const std::string& bundle) {
  std::string xml = readText(bundle + "/Contents/Info.plist");
  EXPECT_TRUE(xml.starts_with("<?xml")) << "not an XML property list";
  plist_t root = nullptr;
  // The pointer starts as null and stays so when the text cannot be parsed, which the check below
  // relies on to tell a broken file from a good one.
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  std::vector<std::pair<std::string, std::string>> entries;
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) {
    // ADD_FAILURE marks the test as failed and lets the function go on to return a value; the
    // ASSERT macros contain a plain return and so compile only in functions returning void. The
    // caller gets an empty list, which is why tests that index from its end check the size first.
    ADD_FAILURE() << "no dictionary in the Info.plist";
    return entries;
  }
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root, &it);
  for (;;) {
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(root, it, &key, &item);
    if (item == nullptr) break;
    // Key and value are both copied into strings here. That has to happen before the key is freed
    // just below and before the whole tree, which owns the items, is freed after the loop.
    entries.emplace_back(key, render(item));
    free(key);
  }
  free(it);
  plist_free(root);
  return entries;
}

// Gives each test its own folder with three small jars, an empty destination and a JDK whose jdeps
// prints nothing. Tests run the tool through create, look at the bundle with infoEntries and
// listTree, and after a failure call expectNothingMade. The parameterized fixtures further down
// derive from it and add their own inputs to the same folder.
class AppbundleCreate : public BlackboxTest {
 protected:
  // The inputs are made in the constructor, which runs before SetUp, so a derived fixture's SetUp
  // can already copy app.jar. The three jars differ in what names the main class: app.jar has a
  // manifest with Main-Class, lib.jar has no manifest entry at all, and nomain.jar has a manifest
  // without Main-Class.
  AppbundleCreate() {
    makeFolders(dest());
    fakeRuntime("jdeps-jdk");
    makeFolders(jdepsJdk() + "/bin");
    // A script with nothing after its first line succeeds with empty output, so no desktop module
    // is reported. Tests that do not ask for the desktop therefore see JVMNeedsDesktop as false.
    writeFile(jdepsJdk() + "/bin/jdeps", "#!/bin/sh\n");
    fs::permissions(jdepsJdk() + "/bin/jdeps", fs::perms::owner_all);
    writeJar(input("app.jar"), {manifest("example.Main"), {"example/Main.class", "class"}});
    writeJar(input("lib.jar"), {{"lib/Util.class", "class"}});
    writeJar(input("nomain.jar"), {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n\n"},
                                   {"example/Main.class", "class"}});
  }

  std::string dest() const { return folder() + "/dest"; }
  std::string jdepsJdk() const { return folder() + "/jdeps-jdk"; }
  std::string input(const std::string& name) const { return folder() + "/" + name; }
  std::string bundle(const std::string& name = "Example") const {
    return dest() + "/" + name + ".app";
  }

  // Both parameters are taken by value because the call adds to them: the verb goes in front of
  // the arguments, and JAVA_HOME in front of the test's own environment entries. Home and working
  // directory are set last and replace whatever the test put there. With the working directory at
  // the test's folder, a relative path in an argument is taken from that folder.
  ToolRun create(std::vector<std::string> arguments, ToolOptions options = {}) const {
    arguments.insert(arguments.begin(), "create");
    // The JDK whose jdeps tells whether the application shows windows, unless the test names
    // one: a stand-in that finds no module, so that no bundle depends on this machine's JDK.
    options.environment.insert(options.environment.begin(), {"JAVA_HOME", jdepsJdk()});
    options.workingDirectory = folder();
    options.home = home();
    return runTool(arguments, options);
  }

  // A runtime image: a release file and the stand-in library as lib/libjli.so.
  std::string fakeRuntime(const std::string& name, bool release = true, bool library = true) const {
    // The two flags leave out one part each, which gives the images that the tool must refuse.
    // Copying the library throws when the target exists, so within one test a name can be used for
    // a single image with a library. The returned path has no slash at its end, as the expected
    // texts need.
    std::string home = folder() + "/" + name;
    makeFolders(home + "/lib");
    if (release) writeFile(home + "/release", "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"17.0.3\"\n");
    if (library) fs::copy_file(STUB_JLI_LIBRARY, home + "/lib/libjli.so");
    writeFile(home + "/lib/modules", "modules");
    return home;
  }

  // Only what a run was given as input is left in the destination: no bundle, no temporary.
  void expectNothingMade() const {
    // The check holds for tests whose destination was empty before the run, since whatever is
    // found counts as left behind. The text after the expectation is evaluated only on failure,
    // when the list has at least one entry, so front() is not called on an empty list.
    std::vector<std::string> left = listTree(dest());
    EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
  }
};

TEST_F(AppbundleCreate, EachOptionReachesItsKeyInTheFixedOrder) {
  // The input folder has a subfolder called Classes. No option names it, yet the expected class
  // path lists $APP_ROOT/Contents/Java/Classes, so the tool must find it in what was copied. The
  // text file beside it must be copied and stay off the class path.
  makeFolders(input("extra/Classes/x"));
  writeFile(input("extra/Classes/x/Y.class"), "class");
  writeFile(input("extra/notes.txt"), "notes");
  // The icon needs the eight signature bytes of a PNG at its start, because the tool compares the
  // content with the file's extension; a file named .png that holds other bytes is refused in the
  // table of bad inputs below. What follows the signature is not a real image.
  writeFile(input("icon.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "image");
  // Options that may be repeated are given twice to show that their values are joined in order.
  // Quotes group words as in a shell: the value 'two words' '' x"y z" becomes the three arguments
  // "two words", an empty one and "xy z". $APP_ROOT reaches the tool unexpanded, since no shell is
  // involved, and must be written to the file as it stands.
  ToolRun run = create({"--name",
                        "Example",
                        "--identifier",
                        "com.example.App",
                        "--main-jar",
                        input("app.jar"),
                        "--jar",
                        input("lib.jar"),
                        "--input",
                        input("extra"),
                        "--app-version",
                        "2.1",
                        "--java-version",
                        "17+",
                        "--java-options",
                        "-Xss2m -Dtwo=\"two words\"",
                        "--java-options",
                        "-Dapp.root=$APP_ROOT",
                        "--default-option",
                        "heap=-Xmx1g",
                        "--default-option",
                        "gc=-XX:+UseZGC",
                        "--arguments",
                        "--first",
                        "--arguments",
                        "'two words' '' x\"y z\"",
                        "--fixed-arguments",
                        "--always \"$APP_ROOT/x\"",
                        "--working-directory",
                        "$APP_ROOT/Contents/Resources",
                        "--application-jar",
                        "app.jar",
                        "--privileged",
                        "--icon",
                        input("icon.png"),
                        "--category",
                        "Development",
                        "--description",
                        "An example",
                        "--copyright",
                        "(c) 2026 Example",
                        "--vendor",
                        "Example Inc.",
                        "--startup-cache",
                        "--needs-desktop",
                        "--class-path",
                        "$APP_ROOT/Contents/Resources/extra.jar",
                        "--dest",
                        dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  EXPECT_TRUE(run.standardOutput.starts_with(bundle() + "\n  runtime: none in the bundle; the "
                                                        "launcher searches for Java 17+\n"))
      << run.standardOutput;
  // The whole list is compared, so a key in another place or one key too many fails as well as a
  // wrong value. One option can fill several keys: --app-version 2.1 gives both version keys.
  // Other values are translated, as the category Development becomes Apple's developer-tools name,
  // and the icon is renamed after the bundle.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CFBundleName", "Example"},
      {"CFBundleIdentifier", "com.example.App"},
      {"CFBundleExecutable", "Example"},
      {"CFBundlePackageType", "APPL"},
      {"CFBundleInfoDictionaryVersion", "6.0"},
      {"CFBundleShortVersionString", "2.1"},
      {"CFBundleVersion", "2.1"},
      {"CFBundleIconFile", "Example.png"},
      {"CFBundleGetInfoString", "An example"},
      {"NSHumanReadableCopyright", "(c) 2026 Example"},
      {"AppBundleVendor", "Example Inc."},
      {"LSApplicationCategoryType", "public.app-category.developer-tools"},
      {"JVMVersion", "17+"},
      {"JVMMainClassName", "example.Main"},
      {"JVMApplicationBundle", "app.jar"},
      // The application jar comes first as its cached copy; then the jars in the order given.
      {"JVMClassPath",
       "[$APP_ROOT/Contents/Java/lib.jar|$APP_ROOT/Contents/Java/Classes|"
       "$APP_ROOT/Contents/Resources/extra.jar]"},
      {"JVMOptions", "[-Xss2m|-Dtwo=two words|-Dapp.root=$APP_ROOT]"},
      {"JVMDefaultOptions", "{heap=-Xmx1g|gc=-XX:+UseZGC}"},
      // As jpackage means them: --arguments are the defaults of a launch without any.
      {"JVMArguments", "[--always|$APP_ROOT/x]"},
      {"JVMDefaultArguments", "[--first|two words||xy z]"},
      {"WorkingDirectory", "$APP_ROOT/Contents/Resources"},
      {"JVMRunPrivileged", "<true>"},
      {"JVMStartupCache", "<true>"},
      {"JVMNeedsDesktop", "<true>"},
  };
  EXPECT_EQ(infoEntries(bundle()), expected);
  // Each copied file is listed with its folder, so a stray temporary or a second copy of a jar
  // would show here. The contents of the input folder land directly in Contents/Java, without the
  // name "extra" in between.
  const std::vector<std::string> tree = {
      "Contents/",
      "Contents/Info.plist",
      "Contents/Java/",
      "Contents/Java/Classes/",
      "Contents/Java/Classes/x/",
      "Contents/Java/Classes/x/Y.class",
      "Contents/Java/app.jar",
      "Contents/Java/lib.jar",
      "Contents/Java/notes.txt",
      "Contents/MacOS/",
      "Contents/MacOS/Example",
      "Contents/Resources/",
      "Contents/Resources/Example.png",
  };
  EXPECT_EQ(listTree(bundle()), tree);
  // The launcher is copied stripped, whatever the build type.
  EXPECT_LT(fs::file_size(bundle() + "/Contents/MacOS/Example"), fs::file_size(LAUNCHER_BINARY));
  // objdump -h prints the table of sections. The size comparison above shows that something was
  // removed, and this shows that the debug information is part of it.
  EXPECT_EQ(runCommand({"objdump", "-h", bundle() + "/Contents/MacOS/Example"})
                .output.find(".debug_info"),
            std::string::npos);
  EXPECT_EQ(::access((bundle() + "/Contents/MacOS/Example").c_str(), X_OK), 0);
  // The bundle may be installed for other users, so its top folder must be readable to them. The
  // mask picks one permission bit, and comparing it with itself makes the check independent of the
  // other bits.
  EXPECT_EQ(fs::status(bundle()).permissions() & fs::perms::others_read, fs::perms::others_read);
}

// jpackage's association files, URL schemes and the one instance become their keys, and the
// desktop verb registers what they say.
TEST_F(AppbundleCreate, DocumentTypesSchemesAndOneInstanceBecomeTheirKeys) {
  writeFile(input("icon.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "image");
  writeFile(input("drawing.properties"),
            "# jpackage's form\nextension=exa exb\nmime-type = application/x-example\n"
            "description=Example \\\n  drawing \\u00e9 \\uD83D\\uDE00\nicon=" +
                input("icon.png") + "\n");
  writeFile(input("notes.properties"), "extension: notes\n");
  ToolRun run = create({"--name", "Example", "--identifier", "com.example.App", "--main-jar",
                        input("app.jar"), "--file-associations", input("drawing.properties"),
                        "--file-associations", input("notes.properties"), "--url-scheme", "example",
                        "--url-scheme", "ex+s", "--single-instance", "--open-handler",
                        "example.Main.open", "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  std::vector<std::pair<std::string, std::string>> entries = infoEntries(bundle());
  // The comparison below steps back five entries from the end. With a shorter list that would
  // leave the vector, so the size is asserted first, which also covers the empty list of an
  // unreadable file.
  ASSERT_GE(entries.size(), 5u);
  // The first extension of a file names its type: "exa" gives the identifier com.example.App.exa
  // and the icon exa.png, while "exb" is just one more extension. The notes type shows what is
  // left out or filled in: its name falls back to the extension, and there is no MIME type, icon
  // or description.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CFBundleDocumentTypes",
       "[{CFBundleTypeName=Example drawing \u00e9 \U0001F600|CFBundleTypeRole=Editor|"
       "LSItemContentTypes=[com.example.App.exa]|CFBundleTypeExtensions=[exa|exb]|"
       "CFBundleTypeMIMETypes=[application/x-example]|CFBundleTypeIconFile=exa.png}|"
       "{CFBundleTypeName=notes|CFBundleTypeRole=Editor|"
       "LSItemContentTypes=[com.example.App.notes]|CFBundleTypeExtensions=[notes]}]"},
      {"UTExportedTypeDeclarations",
       "[{UTTypeIdentifier=com.example.App.exa|UTTypeDescription=Example drawing \u00e9 \U0001F600|"
       "UTTypeIconFile=exa.png|UTTypeTagSpecification={public.filename-extension=[exa|exb]|"
       "public.mime-type=application/x-example}}|{UTTypeIdentifier=com.example.App.notes|"
       "UTTypeTagSpecification={public.filename-extension=[notes]}}]"},
      {"CFBundleURLTypes", "[{CFBundleURLName=com.example.App|CFBundleURLSchemes=[example|ex+s]}]"},
      {"LSMultipleInstancesProhibited", "<true>"},
      {"JVMOpenHandler", "example.Main.open"},
  };
  EXPECT_EQ(std::vector(entries.end() - 5, entries.end()), expected);
  EXPECT_EQ(readText(bundle() + "/Contents/Resources/exa.png"), readText(input("icon.png")));

  ToolOptions options;
  options.home = home();
  ToolRun printed = runTool({"desktop", "--print", bundle()}, options);
  ASSERT_EQ(printed.exitStatus, 0) << printed.describe();
  // The notes type has no MIME type of its own, so the menu entry gets one made from its
  // identifier, in lower case: com.example.App.notes gives application/x-com.example.app-notes.
  // Each URL scheme follows as an x-scheme-handler type. The line breaks on both sides of the
  // searched text make it match the whole line, so an additional type would fail.
  EXPECT_NE(printed.standardOutput.find(
                "\nMimeType=application/x-example;application/x-com.example.app-notes;"
                "x-scheme-handler/example;x-scheme-handler/ex+s;\n"),
            std::string::npos)
      << printed.standardOutput;
  // %U in a desktop entry stands for a list of URLs, so the desktop can hand over files as well as
  // links of the registered schemes.
  EXPECT_NE(printed.standardOutput.find("/Contents/MacOS/Example %U\n"), std::string::npos);
}

TEST_F(AppbundleCreate, TheMainClassComesFromTheManifestAndOtherKeysStayOut) {
  ToolRun run = create({"--name", "Example", "--main-jar", input("app.jar"), "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  // With few options the list is short, and comparing all of it shows that no empty key is written
  // for an option that was not given. There is no JVMVersion either: the class entries of these
  // jars hold the word "class" and no class file header from which a version could be read.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CFBundleName", "Example"},          {"CFBundleExecutable", "Example"},
      {"CFBundlePackageType", "APPL"},      {"CFBundleInfoDictionaryVersion", "6.0"},
      {"JVMMainClassName", "example.Main"}, {"JVMClassPath", "[$APP_ROOT/Contents/Java/app.jar]"},
      {"JVMNeedsDesktop", "<false>"},
  };
  EXPECT_EQ(infoEntries(bundle()), expected);
}

// As with jpackage, a relative --main-jar may name a jar of an --input folder; it is copied once.
// A jar that its manifest names in the same input folder stays where the folder puts it.
TEST_F(AppbundleCreate, MainJarMayLieInAnInputFolder) {
  // The main jar's Class-Path is relative to the jar itself, so sub/util.jar is the file that the
  // input folder already brings. The jar is given as "main.jar", which does not exist in the
  // working directory, so it can be found only through the input folder. That folder is passed
  // with a slash at its end, which must not change the paths.
  makeFolders(input("lib/sub"));
  writeJar(input("lib/main.jar"),
           {{"META-INF/MANIFEST.MF",
             "Manifest-Version: 1.0\nMain-Class: example.Main\nClass-Path: sub/util.jar\n\n"},
            {"example/Main.class", "class"}});
  writeJar(input("lib/sub/util.jar"), {{"util/U.class", "class"}});
  ToolRun run = create({"--name", "Example", "--input", input("lib") + "/", "--main-jar",
                        "main.jar", "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  EXPECT_EQ(listTree(bundle() + "/Contents/Java"),
            (std::vector<std::string>{"main.jar", "sub/", "sub/util.jar"}));
  auto entries = infoEntries(bundle());
  // The main jar comes first and the jar that its manifest names follows. The subfolder is kept in
  // the entry, because the jar was not moved to the top of Contents/Java.
  EXPECT_NE(
      std::find(entries.begin(), entries.end(),
                std::pair<std::string, std::string>(
                    "JVMClassPath",
                    "[$APP_ROOT/Contents/Java/main.jar|$APP_ROOT/Contents/Java/sub/util.jar]")),
      entries.end());
}

// A jar in a folder of the input and a link to it from another folder, as a Debian program is
// staged (Freeplane's framework.jar is a link into the knopflerfish folder): whether the folders
// are copied into the input with their links or the input holds links to them, the class path
// names the jar where the manifest names it (the link), the manifest stays as it is, nothing is
// copied twice, and the links stay the same short relative links.
TEST_F(AppbundleCreate, AJarReachedThroughALinkIsUsedWhereItIs) {
  // Links out are followed to what anyone may read.
  fs::permissions(folder(), static_cast<fs::perms>(0755));
  std::string share = folder() + "/share";
  makeFolders(share + "/app");
  makeFolders(share + "/framework");
  writeJar(share + "/app/launcher.jar",
           {{"META-INF/MANIFEST.MF",
             "Manifest-Version: 1.0\nMain-Class: example.Main\nClass-Path: framework.jar\n\n"},
            {"example/Main.class", "class"}});
  writeJar(share + "/framework/framework-8.0.jar", {{"fw/F.class", "class"}});
  // This makes a chain of two links: app/framework.jar leads to framework/framework.jar, which
  // leads to framework-8.0.jar. Both are relative, so they still work when the two folders are
  // moved together.
  fs::create_symlink("framework-8.0.jar", share + "/framework/framework.jar");
  fs::create_symlink("../framework/framework.jar", share + "/app/framework.jar");
  // copy_symlinks keeps the links as links. The first input is thus a self-contained tree, while
  // the second, made below, holds nothing but two absolute links to folders outside it. Both must
  // give the same bundle.
  fs::copy(share, input("copied"), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  makeFolders(input("linked"));
  fs::create_symlink(share + "/app", input("linked/app"));
  fs::create_symlink(share + "/framework", input("linked/framework"));
  for (const char* staged : {"copied", "linked"}) {
    // Both rounds build a bundle of the same name in the same destination, so the second needs
    // --force to replace the first.
    ToolRun run = create({"--name", "Example", "--input", input(staged), "--main-jar",
                          "app/launcher.jar", "--dest", dest(), "--force"});
    ASSERT_EQ(run.exitStatus, 0) << staged << ": " << run.describe();
    // The two entries are the main jar and the framework jar. Zero copied means that the jar named
    // by the manifest was recognized among the input's own files, although it is reached there
    // through links.
    EXPECT_NE(run.standardOutput.find(
                  "  class path: 2 entries, 0 copied from the manifests' Class-Path\n"),
              std::string::npos)
        << staged << ": " << run.standardOutput;
    EXPECT_EQ(
        listTree(bundle() + "/Contents/Java"),
        (std::vector<std::string>{"app/", "app/framework.jar -> ../framework/framework.jar",
                                  "app/launcher.jar", "framework/", "framework/framework-8.0.jar",
                                  "framework/framework.jar -> framework-8.0.jar"}))
        << staged;
    auto entries = infoEntries(bundle());
    // The entry names the link, app/framework.jar. Naming the file behind it would give
    // framework/framework-8.0.jar, a path that appears in no manifest here.
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        std::pair<std::string, std::string>(
                            "JVMClassPath",
                            "[$APP_ROOT/Contents/Java/app/launcher.jar|"
                            "$APP_ROOT/Contents/Java/app/framework.jar]")),
              entries.end())
        << staged;
    ToolRun shown = runTool({"inspect", bundle()});
    // The heading appears in inspect's output when the jar in the bundle still has a Class-Path,
    // so finding it shows that the manifest was not rewritten.
    EXPECT_NE(shown.standardOutput.find("Class-Path of " + bundle() +
                                        "/Contents/Java/app/launcher.jar's manifest:\n"),
              std::string::npos)
        << staged << ": " << shown.standardOutput;
  }
}

// A main jar in a subfolder of the input, alone: the class path names it where it lies, so the
// launch finds its main class and inspect reports no error.
TEST_F(AppbundleCreate, AMainJarInASubfolderOfTheInputIsOnTheClassPath) {
  makeFolders(input("in/sub"));
  writeJar(input("in/sub/hello.jar"),
           {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: example.Main\n\n"},
            {"example/Main.class", "class"}});
  // The path sub/hello.jar is relative to the input folder, and the bundle keeps the subfolder. A
  // runtime image is given as well, because this test also starts the finished bundle.
  ToolRun run = create({"--name", "Example", "--input", input("in"), "--main-jar", "sub/hello.jar",
                        "--runtime-image", fakeRuntime("jre"), "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  auto entries = infoEntries(bundle());
  EXPECT_NE(std::find(entries.begin(), entries.end(),
                      std::pair<std::string, std::string>(
                          "JVMClassPath", "[$APP_ROOT/Contents/Java/sub/hello.jar]")),
            entries.end());
  ToolOptions quiet;
  quiet.home = home();
  ToolRun inspected = runTool({"inspect", bundle()}, quiet);
  EXPECT_EQ(inspected.exitStatus, 0) << inspected.describe();
  EXPECT_NE(
      inspected.standardOutput.find("  held by " + bundle() + "/Contents/Java/sub/hello.jar\n"),
      std::string::npos)
      << inspected.standardOutput;
  RunResult launched = runLauncher(bundle() + "/Contents/MacOS/Example", options());
  std::vector<StubRecord> calls = launched.calls();
  // The list is asserted to hold one call before it is indexed. The stub library records the
  // arguments that it is started with, so argv[1] is the option as the launcher passed it, with
  // $APP_ROOT replaced by the bundle's real path.
  ASSERT_EQ(calls.size(), 1u) << launched.describe();
  EXPECT_EQ(calls[0].argv[1], "-Djava.class.path=" + bundle() + "/Contents/Java/sub/hello.jar");
}

// A program whose jars lie in a folder of its input, named as `java -cp lib/*` names them: the
// JVM expands no "*" in the class path the launcher passes, so the bundle lists each jar.
TEST_F(AppbundleCreate, AFolderWildcardListsThatFoldersJars) {
  // The folder holds one example of each case: the main jar itself, a jar with a small initial,
  // one whose extension is in capitals, a jar one level deeper and a text file. The wildcard must
  // take the first three. It must not descend into sub, and notes.txt is no jar.
  makeFolders(input("in/lib/sub"));
  fs::copy_file(input("app.jar"), input("in/lib/app.jar"));
  fs::copy_file(input("lib.jar"), input("in/lib/b-util.jar"));
  fs::copy_file(input("lib.jar"), input("in/lib/Above.JAR"));
  fs::copy_file(input("lib.jar"), input("in/lib/sub/deeper.jar"));
  writeFile(input("in/lib/notes.txt"), "not a jar");
  ToolRun run = create({"--name", "Example", "--input", input("in"), "--main-jar", "lib/app.jar",
                        "--class-path", "$APP_ROOT/Contents/Java/lib/*", "--class-path",
                        "$APP_ROOT/Contents/Resources/extra.jar", "--runtime-image",
                        fakeRuntime("jre"), "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  // The three entries are the jars in lib. The path to extra.jar, which was given literally, is a
  // fourth element of the launched class path but is not part of this number.
  EXPECT_NE(run.standardOutput.find("  class path: 3 entries,"), std::string::npos)
      << run.standardOutput;
  RunResult launched = runLauncher(bundle() + "/Contents/MacOS/Example", options());
  std::vector<StubRecord> calls = launched.calls();
  ASSERT_EQ(calls.size(), 1u) << launched.describe();
  std::string java = bundle() + "/Contents/Java/";
  // The main jar comes first and is not repeated, although the wildcard matches it too. The others
  // follow in byte order, where the capital "A" of Above.JAR sorts before the small "b" of
  // b-util.jar. The literal path comes last, as it was given after the wildcard.
  EXPECT_EQ(calls[0].argv[1], "-Djava.class.path=" + java + "lib/app.jar:" + java +
                                  "lib/Above.JAR:" + java + "lib/b-util.jar:" + bundle() +
                                  "/Contents/Resources/extra.jar");
}

// The menu entry's window class and terminal: --wm-class wins over the main class's name, which
// create prints either way, and --terminal gives Terminal=true; desktop reads both keys.
TEST_F(AppbundleCreate, TheWindowClassAndTheTerminalReachTheMenuEntry) {
  // Each row holds the additional options and what must follow from them in three places: the line
  // that create prints, the last keys of the Info.plist and the desktop entry. In the default row
  // the window class is the main class with its dot turned into a hyphen, so example.Main gives
  // example-Main.
  struct {
    const char* name;
    std::vector<std::string> extra;
    const char* printed;  // create's line
    const char* wmClass;  // StartupWMClass
    const char* terminal;
    std::vector<std::pair<std::string, std::string>> keys;  // the last Info.plist keys
  } const rows[] = {
      {"default",
       {},
       "  window class: example-Main (from the main class; --wm-class sets another)\n",
       "example-Main",
       "false",
       {{"JVMClassPath", "[$APP_ROOT/Contents/Java/app.jar]"}, {"JVMNeedsDesktop", "<false>"}}},
      {"given",
       {"--wm-class", "TuxGuitar", "--terminal"},
       "  window class: TuxGuitar (--wm-class)\n",
       "TuxGuitar",
       "true",
       {{"AppBundleWMClass", "TuxGuitar"}, {"AppBundleTerminal", "<true>"}}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> arguments = {"--name", "Example", "--main-jar", input("app.jar"),
                                          "--dest", dest(),    "--force"};
    arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
    ToolRun run = create(arguments);
    ASSERT_EQ(run.exitStatus, 0) << row.name << ": " << run.describe();
    EXPECT_NE(run.standardOutput.find(row.printed), std::string::npos)
        << row.name << ": " << run.standardOutput;
    auto entries = infoEntries(bundle());
    ASSERT_GE(entries.size(), row.keys.size());
    // Comparing the tail alone keeps the rows short and still shows that a key is absent: in the
    // default row the last two are JVMClassPath and JVMNeedsDesktop, so no window class or
    // terminal key can follow them. The cast is there because iterator arithmetic is signed while
    // size() is not.
    EXPECT_EQ(std::vector(entries.end() - static_cast<long>(row.keys.size()), entries.end()),
              row.keys)
        << row.name;
    ToolOptions options;
    options.home = home();
    ToolRun printed = runTool({"desktop", "--print", bundle()}, options);
    ASSERT_EQ(printed.exitStatus, 0) << printed.describe();
    // The searched text begins and ends with a line break, so it matches the whole line; a key
    // that merely ends in "Terminal", or a longer value, would not count.
    EXPECT_NE(printed.standardOutput.find(std::string("\nTerminal=") + row.terminal + "\n"),
              std::string::npos)
        << row.name << ": " << printed.standardOutput;
    EXPECT_NE(printed.standardOutput.find(std::string("\nStartupWMClass=") + row.wmClass + "\n"),
              std::string::npos)
        << row.name << ": " << printed.standardOutput;
  }
}

// Jars that manifests name and that do not exist: with more than one, a line with their count,
// and --verbose lists each.
TEST_F(AppbundleCreate, ManySkippedManifestEntriesGiveOneLineUnlessVerbose) {
  // None of the three jars is made, so each is an entry to be skipped. With a single such entry
  // the tool names it at once, as a later test shows; three are enough to get the summary line.
  writeJar(input("main.jar"), {{"META-INF/MANIFEST.MF",
                                "Manifest-Version: 1.0\nMain-Class: example.Main\nClass-Path: "
                                "a.jar b.jar c.jar\n\n"},
                               {"example/Main.class", "class"}});
  ToolRun quiet = create({"--name", "Example", "--main-jar", input("main.jar"), "--dest", dest()});
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.describe();
  EXPECT_EQ(quiet.standardError,
            "appbundle create: warning: 3 jars that the manifests' Class-Path name do not exist: "
            "skipped, as java skips them (--verbose lists them)\n");
  ToolRun verbose = create({"--name", "Example", "--main-jar", input("main.jar"), "--dest", dest(),
                            "--force", "--verbose"});
  ASSERT_EQ(verbose.exitStatus, 0) << verbose.describe();
  std::string expected;
  for (const char* jar : {"a.jar", "b.jar", "c.jar"}) {
    expected += "appbundle create: warning: " + input("main.jar") + " names " + jar +
                ", which does not exist: skipped, as java skips it\n";
  }
  // Standard error is compared as a whole, so with --verbose the summary must be gone, and the
  // three warnings must come in the order in which the manifest lists the jars.
  EXPECT_EQ(verbose.standardError, expected);
}

// The jars the manifests name come into the bundle, each file once whatever path names it, in
// java's order after the jar that names them; a missing one is skipped with one warning, and no
// manifest in the bundle names a jar any more. Without copying, the manifests stay as they are.
TEST_F(AppbundleCreate, TheJarsTheManifestsNameComeIntoTheBundle) {
  std::string elsewhere = folder() + "/share";
  makeFolders(elsewhere + "/other");
  // Builds the manifest entry of a jar with the given Class-Path. The empty line at the end closes
  // the manifest's main section.
  auto named = [](const std::string& list) {
    return std::pair<std::string, std::string>(
        "META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nClass-Path: " + list + "\n\n");
  };
  // Signed: its manifest stays as it is, since the signature covers it (the jar it names comes
  // to the top of Contents/Java, not where the manifest names it).
  makeFolders(elsewhere + "/deps");
  writeJar(elsewhere + "/util.jar", {named("deps/dep.jar"), {"META-INF/UTIL.SF", "signature"}});
  writeJar(elsewhere + "/deps/dep.jar", {{"dep/D.class", "class"}});
  // This jar has the file name of input lib.jar but other content. Both have to fit in
  // Contents/Java, so one of them must be renamed, whereas link.jar below is the same file as
  // util.jar under a second name and must not be copied again.
  writeJar(elsewhere + "/other/lib.jar", {{"other/L.class", "class"}});
  fs::create_symlink(elsewhere + "/util.jar", elsewhere + "/link.jar");
  // The list mixes the cases: an absolute path, the jar itself, a jar that does not exist, a file:
  // URL that leads through a link to a jar already named, and the second lib.jar. In a manifest a
  // line that begins with a space continues the one before; the first of the two spaces is that
  // mark, and the second separates the names.
  writeJar(input("main.jar"),
           {{"META-INF/MANIFEST.MF",
             "Manifest-Version: 1.0\nMain-Class: example.Main\nClass-Path: " + elsewhere +
                 "/util.jar ./main.jar missing.jar\n  file:" + elsewhere + "/link.jar " +
                 elsewhere + "/other/lib.jar\n\n"},
            {"example/Main.class", "class"}});

  ToolRun run = create({"--name", "Example", "--main-jar", input("main.jar"), "--jar",
                        input("lib.jar"), "--link-runtime", fakeRuntime("jre"), "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  EXPECT_EQ(run.standardError, "appbundle create: warning: " + input("main.jar") +
                                   " names missing.jar, which does not exist: skipped, as java "
                                   "skips it\nappbundle create: note: Contents/Java/util.jar is "
                                   "signed, so its manifest keeps its Class-Path; the jars it "
                                   "names are in the bundle all the same\n");
  // Five entries are main.jar and lib.jar from the command line plus three copies: util.jar, the
  // dep.jar that it names, and the second lib.jar. The jar's reference to itself, the link and the
  // jar that does not exist add nothing.
  EXPECT_NE(run.standardOutput.find("  class path: 5 entries, 3 copied from the manifests' "
                                    "Class-Path\n"),
            std::string::npos)
      << run.standardOutput;
  // A jar's own dependencies follow directly after it, so dep.jar stands before lib-2.jar. The
  // copied lib.jar gets the number even though it comes earlier in the class path, because the one
  // given with --jar keeps its name. The --jar entry follows all that main.jar brings in.
  const std::vector<std::string> jars = {"main.jar", "util.jar", "dep.jar", "lib-2.jar", "lib.jar"};
  std::string expected = "-Djava.class.path=";
  std::string setting = "[";
  // One loop builds both forms of the list: the launch option joined by ":" with real paths, and
  // the rendered key joined by "|" with $APP_ROOT. Comparing with front() to find the first
  // element works because the names differ from each other.
  for (const std::string& jar : jars) {
    expected += (jar == jars.front() ? "" : ":") + bundle() + "/Contents/Java/" + jar;
    setting += (jar == jars.front() ? "" : "|") + std::string("$APP_ROOT/Contents/Java/") + jar;
  }
  auto entries = infoEntries(bundle());
  EXPECT_NE(std::find(entries.begin(), entries.end(),
                      std::pair<std::string, std::string>("JVMClassPath", setting + "]")),
            entries.end());
  RunResult launched = runLauncher(bundle() + "/Contents/MacOS/Example", options());
  std::vector<StubRecord> calls = launched.calls();
  ASSERT_EQ(calls.size(), 1u) << launched.describe();
  EXPECT_EQ(calls[0].argv[1], expected);
  ToolRun shown = runTool({"inspect", bundle()});
  // main.jar must have lost its Class-Path, or the JVM would look for jars at the places where
  // they lay on the build machine. The signed util.jar keeps its own, since a changed manifest
  // would no longer match the signature, so it must still be listed.
  EXPECT_EQ(shown.standardOutput.find("Class-Path of " + bundle() + "/Contents/Java/main.jar"),
            std::string::npos)
      << shown.standardOutput;
  EXPECT_NE(shown.standardOutput.find("Class-Path of " + bundle() + "/Contents/Java/util.jar"),
            std::string::npos)
      << shown.standardOutput;

  // The same jar is packed again without copying. The bundle then holds main.jar alone, and
  // inspect must show the paths outside the bundle to which its unchanged manifest leads.
  ToolRun kept = create({"--name", "Kept", "--main-jar", input("main.jar"), "--no-copy-class-path",
                         "--dest", dest()});
  ASSERT_EQ(kept.exitStatus, 0) << kept.describe();
  EXPECT_EQ(listTree(bundle("Kept") + "/Contents/Java"), std::vector<std::string>{"main.jar"});
  shown = runTool({"inspect", bundle("Kept")});
  EXPECT_NE(shown.standardOutput.find("Class-Path of " + bundle("Kept") +
                                      "/Contents/Java/main.jar's manifest:\n  " + elsewhere +
                                      "/util.jar -> " + elsewhere + "/util.jar\n"),
            std::string::npos)
      << shown.standardOutput;
}

// Without a runtime or --java-version, JVMVersion is what the newest class needs; a
// multi-release jar's newer versions do not count.
TEST_F(AppbundleCreate, JVMVersionFollowsTheNewestClassFile) {
  // Makes the first eight bytes of a class file: the magic number, two bytes of minor version and
  // two of major version, high byte first. Seven bytes are fixed and the last is the major
  // version. The length is passed explicitly because the text holds zero bytes, at which a plain C
  // string would end.
  auto classFile = [](int major) {
    return std::string("\xCA\xFE\xBA\xBE\x00\x00\x00", 7) + static_cast<char>(major);
  };
  for (const auto& [major, version] :
       {std::pair{52, "1.8+"}, std::pair{55, "11+"}, std::pair{61, "17+"}}) {
    // A class of version 50 lies beside the newer one, so taking the first class found would give
    // too low a version. The class of version 65 under META-INF/versions/21 would raise the result
    // if it counted. Between them the result must follow Other.class: 52 gives "1.8+", in Java's
    // old numbering, 55 gives "11+" and 61 gives "17+".
    writeJar(input("v.jar"), {manifest("example.Main"),
                              {"example/Main.class", classFile(50)},
                              {"example/Other.class", classFile(major)},
                              {"META-INF/versions/21/example/Main.class", classFile(65)}});
    // Each round has its own bundle name, so none of them needs --force and none can read the
    // Info.plist of the round before.
    std::string name = "V" + std::to_string(major);
    ToolRun run = create({"--name", name, "--main-jar", input("v.jar"), "--dest", dest()});
    ASSERT_EQ(run.exitStatus, 0) << run.describe();
    auto entries = infoEntries(bundle(name));
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        std::pair<std::string, std::string>("JVMVersion", version)),
              entries.end())
        << major;
  }
}

// A destination that is not there yet is made; native libraries go where java.library.path
// looks, beside the launcher.
TEST_F(AppbundleCreate, MakesTheDestinationAndPlacesNativeLibraries) {
  makeFolders(input("native"));
  writeFile(input("native/libexample.so"), "library");
  // Two levels are absent below the destination, so making a single folder would not be enough.
  std::string deeper = dest() + "/new/deeper";
  ToolRun run = create({"--name", "Example", "--main-jar", input("app.jar"), "--native-libs",
                        input("native"), "--dest", deeper});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  EXPECT_EQ(readText(deeper + "/Example.app/Contents/MacOS/libexample.so"), "library");
}

// Where binutils' strip is missing, the launcher is copied as it is, with a note.
TEST_F(AppbundleCreate, WithoutStripTheLauncherIsCopiedAsItIs) {
  makeFolders(input("empty-path"));
  ToolOptions options;
  // PATH leads to an empty folder, so no program can be found by its name. The jdeps script still
  // runs, because it is reached through JAVA_HOME and names its shell by an absolute path.
  options.environment = {{"PATH", input("empty-path")}};
  ToolRun run =
      create({"--name", "Example", "--main-jar", input("app.jar"), "--dest", dest()}, options);
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  EXPECT_EQ(run.standardError,
            "appbundle create: note: no strip (binutils) on PATH: the launcher is copied "
            "unstripped\n");
  // The copy must equal the built launcher byte for byte. Comparing the sizes would not notice a
  // changed byte, and an unreadable copy would give an empty string and fail here.
  EXPECT_EQ(readText(bundle() + "/Contents/MacOS/Example"), readText(LAUNCHER_BINARY));
}

// One way of giving the bundle a runtime: the option and the files that it must leave below
// Contents/PlugIns. The name becomes part of the test's name, where the framework allows letters,
// digits and underscores.
struct RuntimeFormCase {
  const char* name;
  const char* option;
  std::vector<std::string> expectedTree;  // below Contents/PlugIns, "{R}" for the runtime home
};

// The image form holds the files themselves, and its link for the launcher is relative, so the
// bundle can be moved. The link form holds nothing but one absolute link to the library of the
// runtime outside. In the image's list, outside.txt has no arrow because it was copied, "same"
// kept its link, and "dangling" does not appear.
const RuntimeFormCase kRuntimeForms[] = {
    {"Image",
     "--runtime-image",
     {"runtime/", "runtime/Contents/", "runtime/Contents/Home/", "runtime/Contents/Home/lib/",
      "runtime/Contents/Home/lib/jli/",
      "runtime/Contents/Home/lib/jli/libjli.dylib -> ../../lib/libjli.so",
      "runtime/Contents/Home/lib/libjli.so", "runtime/Contents/Home/lib/modules",
      "runtime/Contents/Home/lib/outside.txt", "runtime/Contents/Home/lib/same -> modules",
      "runtime/Contents/Home/release"}},
    {"Link",
     "--link-runtime",
     {"runtime/", "runtime/Contents/", "runtime/Contents/Home/", "runtime/Contents/Home/lib/",
      "runtime/Contents/Home/lib/jli/",
      "runtime/Contents/Home/lib/jli/libjli.dylib -> {R}/lib/libjli.so"}},
};

class AppbundleRuntimeForm : public AppbundleCreate,
                             public testing::WithParamInterface<RuntimeFormCase> {};

// The bundle carries its runtime in the launcher's Contents/Home/lib/jli layout, and the bundle
// made starts on it.
TEST_P(AppbundleRuntimeForm, TheBundleStartsOnItsRuntime) {
  std::string runtime = fakeRuntime("jre");
  // A link inside the image stays a link; one leading out of it to a file anyone may read
  // becomes a copy; a dangling one is left out, so that the copy stands on its own.
  fs::permissions(folder(), static_cast<fs::perms>(0755));
  writeFile(input("outside.txt"), "outside");
  // The three links cover the cases in turn: the target beside the link, the target outside the
  // image, and no target at all. With the link form they are made as well, but must have no
  // effect, since nothing of the runtime is copied then.
  fs::create_symlink("modules", runtime + "/lib/same");
  fs::create_symlink(input("outside.txt"), runtime + "/lib/outside.txt");
  fs::create_symlink("missing", runtime + "/lib/dangling");
  ToolRun run = create({"--name", "Example", "--main-jar", input("app.jar"), GetParam().option,
                        runtime, "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();

  std::vector<std::string> expected;
  for (const std::string& entry : GetParam().expectedTree) {
    expected.push_back(entry);
    // The table is built before any test has a folder, so "{R}" holds the place of the runtime's
    // path and is replaced here. An entry holds it at most once, so one replacement is enough; the
    // image form's entries have none and stay as they are.
    std::size_t at = expected.back().find("{R}");
    if (at != std::string::npos) expected.back().replace(at, 3, runtime);
  }
  EXPECT_EQ(listTree(bundle() + "/Contents/PlugIns"), expected);
  auto entries = infoEntries(bundle());
  EXPECT_NE(std::find(entries.begin(), entries.end(),
                      std::pair<std::string, std::string>("JVMRuntime", "runtime")),
            entries.end());

  // "this->" is needed because the new variable has the same name as the method and hides it from
  // its own initializer onward; without it the line would try to call the variable itself.
  RunOptions options = this->options();
  RunResult launched = runLauncher(bundle() + "/Contents/MacOS/Example", options);
  EXPECT_EQ(launched.exitStatus, 0) << launched.describe();
  std::vector<StubRecord> calls = launched.calls();
  ASSERT_EQ(calls.size(), 1u) << launched.describe();
  // The main class is read at index 8, so at least nine arguments must be there. The class path at
  // index 1 and the main class after the other options show that the launcher started the packed
  // application with the packed runtime.
  ASSERT_GE(calls[0].argv.size(), 9u);
  EXPECT_EQ(calls[0].argv[1], "-Djava.class.path=" + bundle() + "/Contents/Java/app.jar");
  EXPECT_EQ(calls[0].argv[8], "example.Main");
}

INSTANTIATE_TEST_SUITE_P(Forms, AppbundleRuntimeForm, testing::ValuesIn(kRuntimeForms),
                         [](const auto& info) { return std::string(info.param.name); });

// jdeps finds the modules, which jlink gets together with the added ones and its fixed options.
TEST_F(AppbundleCreate, JlinkGetsTheModulesJdepsFinds) {
  std::string jdk = fakeRuntime("jdk");
  std::string log = folder() + "/tools.log";
  makeFolders(jdk + "/bin");
  // The script appends its arguments to a log and then prints a module list, as jdeps does with
  // --print-module-deps. The log is what the test later checks, because the temporary folder that
  // the tools worked on has been renamed or removed by then.
  writeFile(jdk + "/bin/jdeps",
            "#!/bin/sh\necho \"jdeps $*\" >>" + log + "\necho 'java.base,java.desktop'\n");
  // jlink makes its image as the real one does: a release file and the launcher library.
  writeFile(jdk + "/bin/jlink", "#!/bin/sh\necho \"jlink $*\" >>" + log +
                                    "\nfor a; do out=$a; done\nmkdir -p \"$out/lib\"\n"
                                    "echo 'JAVA_VERSION=\"17.0.3\"' >\"$out/release\"\n"
                                    "cp " STUB_JLI_LIBRARY " \"$out/lib/libjli.so\"\n");
  fs::permissions(jdk + "/bin/jdeps", fs::perms::owner_all);
  fs::permissions(jdk + "/bin/jlink", fs::perms::owner_all);
  // The JDK's jmods folder decides which service modules it can offer. The last two are named
  // neither by jdeps nor by --add-modules, so if they appear in jlink's list, the tool must have
  // looked for them here.
  for (const char* module : {"java.base", "java.desktop", "jdk.crypto.ec", "jdk.accessibility"}) {
    writeFile(jdk + "/jmods/" + module + ".jmod", "jmod");
  }

  // java.base is both found by jdeps and added by hand, so the result must show that it is listed
  // once. The release file says 17.0.3, which is where the 17 after --multi-release comes from.
  ToolRun run =
      create({"--name", "Example", "--main-jar", input("app.jar"), "--jar", input("lib.jar"),
              "--jlink", jdk, "--add-modules", "jdk.zipfs,java.base", "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  std::string staged = readText(log);
  // The tools ran on the bundle being assembled, in its temporary folder beside the destination.
  std::size_t jarsAt = staged.find(" " + dest() + "/.Example.app.");
  ASSERT_NE(jarsAt, std::string::npos) << staged;
  // Cuts the temporary bundle's path out of the log, from behind the space up to "/Contents/". For
  // " /t/dest/.Example.app.ab/Contents/Java/app.jar" this gives "/t/dest/.Example.app.ab". Its
  // ending changes from run to run, so the expected lines have to be built from what was logged.
  std::string temporary = staged.substr(jarsAt + 1, staged.find("/Contents/", jarsAt) - jarsAt - 1);
  std::string expected = "jdeps --print-module-deps --multi-release 17 " + temporary +
                         "/Contents/Java/app.jar " + temporary + "/Contents/Java/lib.jar\n";
  // The folder listing decides the order of the jars; compare each line's words as sets.
  std::string firstLine = staged.substr(0, staged.find('\n') + 1);
  // Splits a line at blanks and sorts the words, so two lines are equal when they hold the same
  // words in whatever order. Repeated words stay, so a jar passed twice would still be noticed.
  auto words = [](const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;) out.push_back(word);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(words(firstLine), words(expected));
  // The service modules the JDK has follow: the accessibility bridge only with the desktop.
  EXPECT_NE(staged.find("jlink --add-modules java.base,java.desktop,jdk.zipfs,jdk.crypto.ec,"
                        "jdk.accessibility --strip-debug --no-header-files --no-man-pages "
                        "--generate-cds-archive --output " +
                        temporary + "/Contents/PlugIns/runtime/Contents/Home\n"),
            std::string::npos)
      << staged;
  // The link is made by the tool and not by jlink, whose script writes just the release file and
  // lib/libjli.so. It is relative, so it survives the move from the temporary folder to the final
  // one.
  EXPECT_EQ(
      fs::read_symlink(bundle() + "/Contents/PlugIns/runtime/Contents/Home/lib/jli/libjli.dylib"),
      "../../lib/libjli.so");

  // Every module, as jpackage links them, and jlink's options in place of the default ones.
  fs::remove(log);
  ToolRun all = create({"--name", "All", "--main-jar", input("app.jar"), "--jlink", jdk,
                        "--jlink-all-modules", "--jlink-options", "--strip-debug --compress=2",
                        "--dest", dest()});
  ASSERT_EQ(all.exitStatus, 0) << all.describe();
  std::string linked = readText(log);
  EXPECT_NE(
      linked.find("jlink --module-path " + jdk +
                  "/jmods --add-modules ALL-MODULE-PATH --strip-debug --compress=2 --output "),
      std::string::npos)
      << linked;
  // With all modules there is nothing to look up, so this JDK's jdeps must not run. The jdeps
  // under JAVA_HOME may run unnoticed, since that script writes no log.
  EXPECT_EQ(linked.find("jdeps"), std::string::npos) << linked;
}

TEST_F(AppbundleCreate, ForceReplacesTheOldBundleOnlyOnceTheNewOneIsComplete) {
  // The first bundle has version 1, and each later attempt asks for another number. The version in
  // the Info.plist therefore tells which run made the bundle that is there now.
  ASSERT_EQ(create({"--name", "Example", "--main-jar", input("app.jar"), "--app-version", "1",
                    "--dest", dest()})
                .exitStatus,
            0);
  // Reads the file again on each call, so it shows the state after the latest run. A bundle
  // without the key gives "(none)", which equals none of the expected numbers.
  auto version = [&]() {
    for (const auto& [key, value] : infoEntries(bundle())) {
      if (key == "CFBundleVersion") return value;
    }
    return std::string("(none)");
  };
  ToolRun again = create({"--name", "Example", "--main-jar", input("app.jar"), "--app-version", "2",
                          "--dest", dest()});
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_EQ(again.standardError,
            "appbundle create: " + bundle() + " already exists (--force replaces it)\n");
  EXPECT_EQ(version(), "1");

  // --force permits the replacement, but the main class is in no jar, so the run fails. The old
  // bundle must still be there with version 1, which would not hold if it were removed before the
  // new one had been checked.
  ToolRun failing = create({"--name", "Example", "--main-jar", input("app.jar"), "--main-class",
                            "example.Missing", "--app-version", "3", "--force", "--dest", dest()});
  EXPECT_EQ(failing.exitStatus, 1) << failing.describe();
  EXPECT_EQ(version(), "1");

  ToolRun forced = create({"--name", "Example", "--main-jar", input("app.jar"), "--app-version",
                           "4", "--force", "--dest", dest()});
  EXPECT_EQ(forced.exitStatus, 0) << forced.describe();
  EXPECT_EQ(version(), "4");
  std::vector<std::string> left = listTree(dest());
  // The old bundle must not stay behind under a temporary name. Such names begin with a dot, as
  // the log in the jlink test shows, so no entry of the listing may begin with one.
  EXPECT_EQ(left.front(), "Example.app/");
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [](const std::string& entry) { return entry.starts_with("."); }),
            0);
}

// One faulty command line and the exact message for it. Status 2 marks the errors that are
// followed by a hint to the help text, and status 1 those that are not; the test derives the
// expected second line from this number alone.
struct BadInputCase {
  const char* name;
  std::vector<std::string> arguments;  // after "create"; "{F}" is the test's folder
  int exitStatus;
  std::string message;  // the whole of standard error's first line, "{F}" expanded
};

// Each row has a single fault and is otherwise complete, so that no other message can come first.
// Rows without --dest get one from the test. The rows that name a destination need a special one:
// a file, a folder inside the input, or a path of which two levels would have to be made and
// removed again.
const BadInputCase kBadInputs[] = {
    {"NoName", {"--main-jar", "{F}/app.jar"}, 2, "appbundle create: --name is required"},
    {"UnknownOption",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--colour"},
     2,
     "appbundle create: unknown option '--colour'"},
    {"OptionWithoutValue",
     {"--name", "X", "--main-jar"},
     2,
     "appbundle create: --main-jar needs a value"},
    {"NoMainClassOrJar",
     {"--name", "X"},
     2,
     "appbundle create: --main-class, --main-jar or --module is required"},
    {"WindowClassOfTwoLines",
     {"--name", "X", "--main-class", "a.B", "--wm-class", "A\nB"},
     2,
     "appbundle create: --wm-class: not a window class (one line of text, not empty)"},
    {"TwoRuntimes",
     {"--name", "X", "--main-class", "a.B", "--jlink", "a", "--link-runtime", "b"},
     2,
     "appbundle create: only one of --runtime-image, --jlink and --link-runtime may be given"},
    {"ModuleWithMainJar",
     {"--name", "X", "-m", "app", "--main-jar", "app.jar"},
     2,
     "appbundle create: --module and --main-jar exclude each other (the main jar goes on "
     "--module-path)"},
    {"ModuleNotAName",
     {"--name", "X", "--module", "app/"},
     2,
     "appbundle create: --module 'app/': not NAME or NAME/CLASS"},
    {"DefaultOptionWithoutKey",
     {"--name", "X", "--main-class", "a.B", "--default-option", "-Xmx1g"},
     2,
     "appbundle create: --default-option takes KEY=OPTION, not '-Xmx1g'"},
    {"BadUrlScheme",
     {"--name", "X", "--main-class", "a.B", "--url-scheme", "a b"},
     2,
     "appbundle create: --url-scheme 'a b': not a URL scheme"},
    {"BadOpenHandler",
     {"--name", "X", "--main-class", "a.B", "--single-instance", "--open-handler", "open"},
     2,
     "appbundle create: --open-handler 'open': not CLASS.METHOD"},
    {"OpenHandlerWithoutOneInstance",
     {"--name", "X", "--main-class", "a.B", "--open-handler", "a.B.open"},
     2,
     "appbundle create: --open-handler needs --single-instance"},
    {"MissingAssociationFile",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--file-associations", "{F}/none.properties"},
     1,
     "appbundle create: --file-associations {F}/none.properties: no such file"},
    {"AssociationWithoutExtension",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--file-associations", "{F}/noext.properties"},
     1,
     "appbundle create: --file-associations {F}/noext.properties: extension: missing"},
    {"AssociationWithAnUnknownKey",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--file-associations", "{F}/odd.properties"},
     1,
     "appbundle create: --file-associations {F}/odd.properties: mime: unknown key (extension, "
     "mime-type, description and icon are known)"},
    // Half of a surrogate pair stands for no character: the file and its line are named.
    {"AssociationWithAFirstHalfAlone",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--file-associations", "{F}/high.properties"},
     1,
     "appbundle create: --file-associations {F}/high.properties: line 3: \\uD83D is the first "
     "half of a surrogate pair, and no second half (\\uDC00 to \\uDFFF) follows it"},
    {"AssociationWithASecondHalfAlone",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--file-associations", "{F}/low.properties"},
     1,
     "appbundle create: --file-associations {F}/low.properties: line 3: \\uDE00 is the second "
     "half of a surrogate pair, without its first half"},
    // The JVM expands no "*" in the class path the launcher passes.
    {"WildcardOutsideTheBundle",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--class-path", "/usr/share/java/*"},
     2,
     "appbundle create: --class-path /usr/share/java/*: a \"*\" stands only for the jars of a "
     "folder of the bundle ($APP_ROOT/Contents/Java/DIR/*)"},
    {"WildcardAboveTheJavaFolder",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--class-path", "$APP_ROOT/Contents/Java/../*"},
     2,
     "appbundle create: --class-path $APP_ROOT/Contents/Java/../*: a \"*\" stands only for the "
     "jars of a folder of the bundle ($APP_ROOT/Contents/Java/DIR/*)"},
    {"WildcardOfAFolderWithoutJars",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--input", "{F}/again", "--class-path",
      "$APP_ROOT/Contents/Java/lib/*"},
     1,
     "appbundle create: --class-path $APP_ROOT/Contents/Java/lib/*: the inputs bring no jar into "
     "that folder"},
    {"EmptyName",
     {"--name", "", "--main-jar", "{F}/app.jar"},
     1,
     "appbundle create: --name: the name is empty"},
    {"NameWithSlash",
     {"--name", "a/b", "--main-jar", "{F}/app.jar"},
     1,
     "appbundle create: --name 'a/b': a name cannot hold \"/\", \":\" or NUL"},
    {"NameWithColon",
     {"--name", "a:b", "--main-jar", "{F}/app.jar"},
     1,
     "appbundle create: --name 'a:b': a name cannot hold \"/\", \":\" or NUL"},
    {"BadIdentifier",
     {"--name", "X", "--identifier", "com/x", "--main-jar", "{F}/app.jar"},
     1,
     "appbundle create: --identifier 'com/x': only letters, digits, \"-\" and \".\" are allowed"},
    {"MissingMainJar",
     {"--name", "X", "--main-jar", "{F}/none.jar"},
     1,
     "appbundle create: --main-jar {F}/none.jar: no such file"},
    {"FolderAsJar",
     {"--name", "X", "--main-class", "a.B", "--jar", "{F}/dest"},
     1,
     "appbundle create: --jar {F}/dest: a folder, not a jar"},
    {"NotAJar",
     {"--name", "X", "--main-class", "a.B", "--jar", "{F}/text.jar"},
     1,
     "appbundle create: --jar {F}/text.jar: not a jar (Not a zip archive)"},
    {"MissingInput",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--input", "{F}/none"},
     1,
     "appbundle create: --input {F}/none: no such folder"},
    {"InputIsAFile",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--input", "{F}/app.jar"},
     1,
     "appbundle create: --input {F}/app.jar: not a folder"},
    {"MissingIcon",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--icon", "{F}/none.png"},
     1,
     "appbundle create: --icon {F}/none.png: no such file"},
    {"IconOfAnotherKind",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--icon", "{F}/icon.gif"},
     1,
     "appbundle create: --icon {F}/icon.gif: an .icns, .png or .svg file is needed"},
    {"IconNotWhatItSays",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--icon", "{F}/text.png"},
     1,
     "appbundle create: --icon {F}/text.png: not an .png file"},
    {"MissingRuntime",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--runtime-image", "{F}/none"},
     1,
     "appbundle create: --runtime-image {F}/none: no such folder"},
    {"RuntimeWithoutRelease",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--runtime-image", "{F}/norelease"},
     1,
     "appbundle create: --runtime-image {F}/norelease: no release file (not a Java runtime image)"},
    {"RuntimeWithoutLibrary",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--link-runtime", "{F}/nolibrary"},
     1,
     "appbundle create: --link-runtime {F}/nolibrary: no launcher library (lib/libjli.so)"},
    {"JlinkWithoutTool",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--jlink", "{F}/jre"},
     1,
     "appbundle create: --jlink {F}/jre: no bin/jlink (a JDK is needed)"},
    {"MainJarWithoutMainClass",
     {"--name", "X", "--main-jar", "{F}/nomain.jar"},
     1,
     "appbundle create: --main-jar {F}/nomain.jar: its manifest names no Main-Class; give "
     "--main-class"},
    {"MainClassNoJarHolds",
     {"--name", "X", "--main-jar", "{F}/lib.jar", "--main-class", "a.B"},
     1,
     "appbundle create: the main class a.B is in none of the jars (--no-check skips this check)"},
    {"ApplicationJarNotThere",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--application-jar", "other.jar"},
     1,
     "appbundle create: --application-jar other.jar: no such jar in Contents/Java"},
    {"TwoJarsOfOneName",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--jar", "{F}/again/app.jar"},
     1,
     "appbundle create: two inputs would both be Contents/Java/app.jar ({F}/again/app.jar)"},
    {"JdepsFails",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--jlink", "{F}/badjdk"},
     1,
     "appbundle create: jdeps failed: Error: cannot read the jars"},
    {"JlinkFails",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--jlink", "{F}/badjlink"},
     1,
     "appbundle create: jlink failed: Error: module not found: java.desktop"},
    {"DestinationIsAFile",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--dest", "{F}/app.jar"},
     1,
     "appbundle create: --dest {F}/app.jar: not a folder"},
    {"InputHoldsTheDestination",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--input", "{F}", "--dest", "{F}/dest/new"},
     1,
     "appbundle create: --input {F}: the folder holds the destination {F}/dest/new; give a "
     "--dest outside it"},
    {"MadeDestinationIsRemovedAgain",
     {"--name", "X", "--main-jar", "{F}/lib.jar", "--main-class", "a.B", "--dest",
      "{F}/dest/new/deeper"},
     1,
     "appbundle create: the main class a.B is in none of the jars (--no-check skips this check)"},
    {"UnclosedQuote",
     {"--name", "X", "--main-class", "a.B", "--java-options", "-Da=\"b"},
     2,
     "appbundle create: --java-options '-Da=\"b': a quote is not closed"},
    {"JlinkOptionsWithoutJlink",
     {"--name", "X", "--main-class", "a.B", "--jlink-options", "--strip-debug"},
     2,
     "appbundle create: --jlink-options needs --jlink"},
    {"UnknownCategory",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--category", "Toys"},
     1,
     "appbundle create: --category Toys: neither a freedesktop main category (Development, Game, "
     "...) nor an Apple one (public.app-category.developer-tools, ...)"},
    {"MissingNativeLibs",
     {"--name", "X", "--main-jar", "{F}/app.jar", "--native-libs", "{F}/none"},
     1,
     "appbundle create: --native-libs {F}/none: no such folder"},
};

class AppbundleBadInput : public AppbundleCreate, public testing::WithParamInterface<BadInputCase> {
 protected:
  // Writes the faulty files that the rows name, for every row alike, so a row needs no code of its
  // own. The valid jars come from the base fixture's constructor, which has already run.
  void SetUp() override {
    writeFile(input("text.jar"), "not a zip");
    writeFile(input("text.png"), "not a png");
    writeFile(input("icon.gif"), "GIF89a");
    writeFile(input("noext.properties"), "mime-type=text/x-a\n");
    writeFile(input("odd.properties"), "extension=a\nmime=text/x-a\n");
    writeFile(input("high.properties"), "extension=a\n# a comment\ndescription=x \\uD83Dy\n");
    writeFile(input("low.properties"), "extension=a\ndescription=\\\n  x\\uDE00\n");
    makeFolders(input("again"));
    // The same file name in a second folder: two jars given by path would both have to become
    // Contents/Java/app.jar.
    fs::copy_file(input("app.jar"), input("again/app.jar"));
    fakeRuntime("jre");
    fakeRuntime("norelease", false, true);
    fakeRuntime("nolibrary", true, false);
    // In the first JDK jdeps fails. In the second jdeps succeeds and jlink fails, so the message
    // must name the tool that really failed. Both have a bin/jlink, or the run would stop earlier
    // at the check for that file, as it does for "jre", which has no bin folder.
    for (const auto& [name, jdeps, jlink] :
         {std::tuple{"badjdk", "echo 'Error: cannot read the jars' >&2; exit 1", "exit 0"},
          std::tuple{"badjlink", "echo java.base,java.desktop",
                     "echo 'Error: module not found: java.desktop' >&2; exit 1"}}) {
      std::string jdk = fakeRuntime(name);
      makeFolders(jdk + "/bin");
      writeFile(jdk + "/bin/jdeps", std::string("#!/bin/sh\n") + jdeps + "\n");
      writeFile(jdk + "/bin/jlink", std::string("#!/bin/sh\n") + jlink + "\n");
      fs::permissions(jdk + "/bin/jdeps", fs::perms::owner_all);
      fs::permissions(jdk + "/bin/jlink", fs::perms::owner_all);
    }
  }
};

TEST_P(AppbundleBadInput, OneMessageNamingTheInputAndNothingLeft) {
  std::vector<std::string> arguments;
  for (const std::string& argument : GetParam().arguments) {
    arguments.push_back(argument);
    // A text can hold "{F}" more than once, as the message about a folder that holds the
    // destination does, so the replacement is repeated until none is left. This ends because the
    // folder's path does not contain the mark itself.
    for (std::size_t at; (at = arguments.back().find("{F}")) != std::string::npos;) {
      arguments.back().replace(at, 3, folder());
    }
  }
  bool hasDest = std::find(arguments.begin(), arguments.end(), "--dest") != arguments.end();
  // The destination goes in front and not at the end. The row in which --main-jar is the last word
  // would otherwise take "--dest" for its value, and the fault it is about would be gone.
  if (!hasDest) arguments.insert(arguments.begin(), {"--dest", dest()});
  ToolRun run = create(arguments);
  EXPECT_EQ(run.exitStatus, GetParam().exitStatus) << run.describe();
  std::string message = GetParam().message;
  for (std::size_t at; (at = message.find("{F}")) != std::string::npos;) {
    message.replace(at, 3, folder());
  }
  EXPECT_EQ(run.standardError.substr(0, run.standardError.find('\n')), message);
  // If there is no line break at all, find gives npos, and adding 1 wraps to 0, so the rest would
  // be the whole text and the comparison below would fail. A message must therefore end with a
  // line break, and after it comes either the hint alone or nothing.
  std::string rest = run.standardError.substr(run.standardError.find('\n') + 1);
  EXPECT_EQ(rest, GetParam().exitStatus == 2 ? "Try 'appbundle create --help'.\n" : "");
  // Standard output stays empty on failure, so a script that reads the bundle's path from there
  // gets nothing instead of a path that does not exist.
  EXPECT_EQ(run.standardOutput, "");
  expectNothingMade();
}

INSTANTIATE_TEST_SUITE_P(Inputs, AppbundleBadInput, testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// Inputs made to hurt the copy and the checks: each ends in one message naming the input, or in
// a bundle that stands on its own, within generous bounds of time and memory.
struct HostileCreateCase {
  const char* name;
  // Makes the input below the test's folder ({F}) and gives the arguments after "create".
  std::function<std::vector<std::string>(const std::string& folder)> prepare;
  int exitStatus;
  std::string message;  // standard error's first line, "{F}" expanded; empty: none
  // For a bundle made: checks of it.
  std::function<void(const std::string& bundle)> check = nullptr;
};

// Makes the folder "in" with one valid jar and returns its path. The rows add the troublesome
// entry to it, so whatever is refused is refused for that entry and not for lack of a main class.
std::string makeInput(const std::string& folder) {
  std::string input = folder + "/in";
  makeFolders(input);
  writeJar(input + "/app.jar", {manifest("example.Main"), {"example/Main.class", "class"}});
  return input;
}

// The assertion leaves this helper but not the row's function that called it; the test is marked
// as failed and the run goes on.
void makeFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// Only puts the arguments together. The folder "in" has to be made with makeInput, before or after
// this call but before the tool runs.
std::vector<std::string> inputArguments(const std::string& folder) {
  return {"--name", "Example", "--main-class", "example.Main", "--input", folder + "/in"};
}

// A runtime image: a release file, the stand-in library as lib/libjli.so.
std::string makeImage(const std::string& folder) {
  std::string home = folder + "/jre";
  makeFolders(home + "/lib");
  writeFile(home + "/release", "JAVA_VERSION=\"17.0.3\"\n");
  fs::copy_file(STUB_JLI_LIBRARY, home + "/lib/libjli.so");
  return home;
}

// Unlike inputArguments, this also makes the input folder with its jar. The image at jre is left
// to the row, which must have called makeImage.
std::vector<std::string> imageArguments(const std::string& folder) {
  std::string jar = makeInput(folder) + "/app.jar";
  return {"--name", "Example", "--main-jar", jar, "--runtime-image", folder + "/jre"};
}

// Counts files that take up space of their own. is_regular_file looks through a link at its
// target, so links are excluded separately; the iterator by default does not enter folders through
// links, so each file is counted once and a loop of links cannot trap it.
std::size_t regularFilesBelow(const std::string& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    count += entry.is_regular_file() && !entry.is_symlink();
  }
  return count;
}

// The first rows must fail before anything is made; the later ones either fail in the same way or
// give a bundle that is then examined. Texts with {F} are expanded by the test, while the
// functions get the real folder directly.
const HostileCreateCase kHostileCreates[] = {
    // Only regular files, folders and links are copied; the rest is refused before anything
    // is made, never opened so that it waits.
    {"NamedPipeInInput",
     [](const std::string& f) {
       // Opening a named pipe for reading waits until someone opens it for writing, which nobody
       // does here. A copy that simply opened each entry would hang until the time limit.
       makeFifo(makeInput(f) + "/pipe");
       return inputArguments(f);
     },
     1,
     "appbundle create: --input {F}/in: Cannot copy {F}/in/pipe: a named pipe, not a file or "
     "folder"},
    {"DeviceThroughALinkInInput",
     [](const std::string& f) {
       makeFolders(makeInput(f) + "/sub");
       // /dev/zero has no end, so reading it through the link would fill the disk. The link lies
       // one folder down, which shows that the check covers the whole tree, and the message names
       // the link and not the device.
       fs::create_symlink("/dev/zero", f + "/in/sub/zero");
       return inputArguments(f);
     },
     1,
     "appbundle create: --input {F}/in: Cannot copy {F}/in/sub/zero: a device, not a file or "
     "folder"},
    {"NamedPipeAsJar",
     [](const std::string& f) {
       makeFifo(f + "/pipe.jar");
       return std::vector<std::string>{"--name", "Example", "--main-class",
                                       "a.B",    "--jar",   f + "/pipe.jar"};
     },
     1, "appbundle create: --jar {F}/pipe.jar: not a regular file"},
    {"NamedPipeInRuntimeImage",
     [](const std::string& f) {
       makeFifo(makeImage(f) + "/lib/pipe");
       return imageArguments(f);
     },
     1,
     "appbundle create: --runtime-image {F}/jre: Cannot copy {F}/jre/lib/pipe: a named pipe, not "
     "a file or folder"},
    // Links cannot make the copy grow past the input.
    {"FoldersOfTwoLinksToTheNextLevel",
     [](const std::string& f) {
       // Outside the input (in a folder anyone may read), so that the links are followed rather
       // than kept.
       fs::permissions(f, static_cast<fs::perms>(0755));
       constexpr int kLevels = 40;  // 2^40 folders if each link were copied
       // Levels 0 to 40 make 41 folders, each with one small file. All but the last hold two
       // links, a and b, that both lead to the next level. The number of different paths doubles
       // with each level, while the number of files grows by one.
       for (int level = 0; level <= kLevels; ++level) {
         std::string folder = f + "/tree/d" + std::to_string(level);
         writeFile(folder + "/data", std::string(4096, 'x'));
         if (level == kLevels) continue;
         for (const char* name : {"a", "b"}) {
           fs::create_symlink("../d" + std::to_string(level + 1), folder + "/" + name);
         }
       }
       fs::create_symlink(f + "/tree/d0", makeInput(f) + "/levels");
       return inputArguments(f);
     },
     0, "",
     [](const std::string& bundle) {
       // app.jar and each level's file, once.
       EXPECT_EQ(regularFilesBelow(bundle + "/Contents/Java"), 42u);
       std::string levels = bundle + "/Contents/Java/levels";
       // Both paths go down four levels and end in the same folder, d4, whichever link is taken at
       // each step. The canonical paths agree only if the copy kept one folder per level and
       // linked to it.
       EXPECT_EQ(fs::canonical(levels + "/a/b/a/b/data"), fs::canonical(levels + "/b/a/b/a/data"));
     }},
    {"LinkToProcSelfPagemap",
     [](const std::string& f) {
       // The kernel produces the contents of such files at the moment they are read, and their
       // stated size tells nothing about how much comes. They are refused by the file system they
       // lie on, whatever their type says.
       fs::create_symlink("/proc/self/pagemap", makeInput(f) + "/pagemap");
       return inputArguments(f);
     },
     1,
     "appbundle create: --input {F}/in: Cannot copy {F}/in/pagemap: it lies on the kernel's proc "
     "file system"},
    {"LinkToSysfs",
     [](const std::string& f) {
       fs::create_symlink("/sys/kernel", makeInput(f) + "/kernel");
       return inputArguments(f);
     },
     1,
     "appbundle create: --input {F}/in: Cannot copy {F}/in/kernel: it lies on the kernel's sysfs "
     "file system"},
    {"RuntimeImageWithALinkToProc",
     [](const std::string& f) {
       fs::create_symlink("/proc", makeImage(f) + "/lib/proc");
       return imageArguments(f);
     },
     1,
     "appbundle create: --runtime-image {F}/jre: Cannot copy {F}/jre/lib/proc: it lies on the "
     "kernel's proc file system"},
    // What the launch and the desktop take as text or as a file name.
    {"NameNotUtf8",
     [](const std::string& f) {
       // Byte 0xFF occurs in no UTF-8 text. The message shows it as the four characters \xFF, so
       // the error output itself stays readable text.
       return std::vector<std::string>{"--name", "App\xff", "--main-jar",
                                       makeInput(f) + "/app.jar"};
     },
     1, "appbundle create: --name 'App\\xFF': the name is not UTF-8 text"},
    {"ApplicationJarOutsideContentsJava",
     [](const std::string& f) {
       // The name would be joined to Contents/Java, and the steps upward would lead out of the
       // bundle. It is refused for its form, before it matters whether such a file exists.
       return std::vector<std::string>{"--name",
                                       "Example",
                                       "--main-jar",
                                       makeInput(f) + "/app.jar",
                                       "--application-jar",
                                       "../../../etc/passwd"};
     },
     1,
     "appbundle create: --application-jar '../../../etc/passwd': not the file name of a jar in "
     "Contents/Java (a name such as app.jar, without \"/\")"},
    // A folder reached through a link holds a relative link that, taken from the link's place
    // in the copy, would lead out of the bundle.
    {"RelativeLinkInALinkedFolderOfTheImage",
     [](const std::string& f) {
       fs::permissions(f, static_cast<fs::perms>(0755));
       std::string home = makeImage(f);
       makeFolders(f + "/outside");
       fs::create_symlink(f + "/outside", home + "/lib/linked");
       // From its own folder this link leads to jre/release. Taken from lib/linked in the copied
       // image, the same text would mean lib/jre/release, which does not exist. The check below
       // wants it to lead to the release file of the copy.
       fs::create_symlink("../jre/release", f + "/outside/release");
       return imageArguments(f);
     },
     0, "",
     [](const std::string& bundle) {
       std::string home = bundle + "/Contents/PlugIns/runtime/Contents/Home";
       EXPECT_EQ(fs::canonical(home + "/lib/linked/release"), fs::canonical(home + "/release"));
     }},
    {"RelativeLinkInALinkedFolderOfTheInput",
     [](const std::string& f) {
       fs::permissions(f, static_cast<fs::perms>(0755));
       std::string input = makeInput(f);
       makeFolders(f + "/outside");
       fs::create_symlink(f + "/outside", input + "/linked");
       // In the source the link leads back into the input, to in/app.jar. In the bundle the same
       // text would mean Contents/Java/in/app.jar, which is not there, so it has to be written
       // anew to reach the copied jar.
       fs::create_symlink("../in/app.jar", f + "/outside/app.jar");
       return inputArguments(f);
     },
     0, "",
     [](const std::string& bundle) {
       EXPECT_EQ(fs::canonical(bundle + "/Contents/Java/linked/app.jar"),
                 fs::canonical(bundle + "/Contents/Java/app.jar"));
     }},
    // A sparse file would be written out whole (2 GiB of 1 MB).
    {"SparseFileInInput",
     [](const std::string& f) {
       std::string path = makeInput(f) + "/data.bin";
       writeFile(path, "");
       // Growing an empty file this way sets its size without writing data, so it takes up next to
       // no disk space. 2 << 30 bytes are 2048 MiB, the number in the message; the wide type is
       // needed because the value does not fit in a 32-bit int.
       fs::resize_file(path, std::uintmax_t{2} << 30);
       return inputArguments(f);
     },
     1,
     "appbundle create: --input {F}/in: Cannot copy {F}/in/data.bin: a sparse file of 2048 MiB, "
     "of which 0 MiB are data: a copy would write out its holes"},
    // A link that leads out of what is copied to what not everyone may read would put the
    // copier's own files into the bundle (/etc/shadow, a home's private folder): refused, by the
    // link's name, however it leads there.
    {"LinkToAPrivateFileOutsideTheInput",
     [](const std::string& f) {
       // The test's folder is opened to everyone here, so the one obstacle left is the file's own
       // mode 0600. The row after this one does the reverse: the file has ordinary permissions,
       // but the folder around it stays closed.
       fs::permissions(f, static_cast<fs::perms>(0755));
       writeFile(f + "/secret", "the packager's own");
       fs::permissions(f + "/secret", static_cast<fs::perms>(0600));
       fs::create_symlink(f + "/secret", makeInput(f) + "/notes.txt");
       return inputArguments(f);
     },
     1,
     "appbundle create: --input {F}/in: Cannot copy {F}/in/notes.txt: the link leads out of {F}/in "
     "to what not everyone may read (to {F}/secret)"},
    {"RelativeLinkThatClimbsOutOfTheImageIntoAPrivateFolder",
     [](const std::string& f) {
       // Readable, but in a folder that only its owner may enter.
       writeFile(f + "/secret", "the packager's own");
       // From jre/lib two steps up lead to the test's folder, just outside the image. The message
       // shows the link's text as it was written, while for the absolute link of the row above it
       // shows the full path.
       fs::create_symlink("../../secret", makeImage(f) + "/lib/notes.txt");
       return imageArguments(f);
     },
     1,
     "appbundle create: --runtime-image {F}/jre: Cannot copy {F}/jre/lib/notes.txt: the link "
     "leads out of {F}/jre to what not everyone may read (to ../../secret)"},
    {"LinkToAFolderOutsideTheNativeLibrariesThatHoldsAPrivateFile",
     [](const std::string& f) {
       fs::permissions(f, static_cast<fs::perms>(0755));
       writeFile(f + "/home/.ssh/id_ed25519", "the packager's own");
       // The linked folder "home" may be read by everyone, and just a folder inside it is private.
       // Checking the link's target alone would let it pass, so the check has to go on through all
       // that is reached by way of the link. The message accordingly names the folder and not the
       // link.
       fs::permissions(f + "/home/.ssh", static_cast<fs::perms>(0700));
       makeFolders(f + "/native");
       fs::create_symlink(f + "/home", f + "/native/home");
       std::vector<std::string> arguments = inputArguments(f);
       makeInput(f);
       arguments.insert(arguments.end(), {"--native-libs", f + "/native"});
       return arguments;
     },
     1,
     "appbundle create: --native-libs {F}/native: Cannot copy {F}/home/.ssh: it lies outside "
     "{F}/native and not everyone may read it"},
};

using blackbox::PrintTo;

class AppbundleHostileCreate : public AppbundleCreate,
                               public testing::WithParamInterface<HostileCreateCase> {};

// Far above what a row needs, far below what the faults took.
constexpr long kToolMemoryBoundKilobytes = 512 * 1024;

// Runs each row with a limit on time and memory, then treats the two outcomes separately. A failed
// run must leave the destination empty. A successful one must leave a bundle in which each link
// ends inside the bundle, and after that the row's own check is run, if it has one.
TEST_P(AppbundleHostileCreate, EndsClearlyWithinBoundsAndLeavesOnlyAWholeBundle) {
  const HostileCreateCase& row = GetParam();
  std::vector<std::string> arguments = row.prepare(folder());
  arguments.insert(arguments.end(), {"--dest", dest()});
  ToolOptions options;
  options.timeLimitSeconds = 120;
  ToolRun run = create(arguments, options);
  ASSERT_FALSE(run.timedOut) << run.describe();
  EXPECT_EQ(run.exitStatus, row.exitStatus) << run.describe();
  // A value above zero shows that the memory was really measured; with an unset zero the upper
  // bound below would hold without saying anything.
  EXPECT_GT(run.peakMemoryKilobytes, 0);
  EXPECT_LT(run.peakMemoryKilobytes, kToolMemoryBoundKilobytes);
  std::string message = row.message;
  for (std::size_t at; (at = message.find("{F}")) != std::string::npos;) {
    message.replace(at, 3, folder());
  }
  // For a successful row the message is empty. With no output there is no line break to find, and
  // the comparison takes the whole of standard error, so a success must not print a warning
  // either.
  EXPECT_EQ(run.standardError.substr(0, run.standardError.find('\n')), message) << run.describe();
  if (row.exitStatus != 0) {
    expectNothingMade();
    return;
  }
  // front() must not be called on an empty list, so an empty destination is turned into an empty
  // text, and the comparison then fails with a readable message.
  ASSERT_EQ(listTree(dest()).empty() ? "" : listTree(dest()).front(), "Example.app/");
  // Every link of the bundle leads to something inside it.
  std::string whole = fs::canonical(bundle()).string();
  for (const auto& entry : fs::recursive_directory_iterator(bundle())) {
    if (!entry.is_symlink()) continue;
    std::error_code error;
    // The form with an error code does not throw, so a dangling link is reported with its name and
    // the loop goes on to the others.
    std::string target = fs::canonical(entry.path(), error).string();
    EXPECT_TRUE(!error && target.starts_with(whole + "/")) << entry.path() << " -> " << target;
  }
  if (row.check) row.check(bundle());
}

INSTANTIATE_TEST_SUITE_P(Inputs, AppbundleHostileCreate, testing::ValuesIn(kHostileCreates),
                         [](const auto& info) { return std::string(info.param.name); });

// A second launcher: its own executable, whose settings of its own replace the bundle's for it
// alone, in the launch and in inspect.
TEST_F(AppbundleCreate, AnAddedLauncherRunsWithItsOwnSettings) {
  writeJar(
      input("tools.jar"),
      {manifest("example.Main"), {"example/Main.class", "class"}, {"example/Tool.class", "class"}});
  // The file gives each setting that the main launcher also has, with another value: main class,
  // arguments and Java options. The quoted part of the arguments must stay one word.
  writeFile(input("tool.properties"),
            "main-class=example.Tool\narguments=--mode \"two words\"\njava-options=-Xmx64m\n"
            "description=The example's tool\nlinux-shortcut=true\n");
  ToolRun run =
      create({"--name", "Example", "--main-jar", input("tools.jar"), "--java-options", "-Dmain=1",
              "--arguments", "main-argument", "--link-runtime", fakeRuntime("jre"),
              "--add-launcher", "Tool=" + input("tool.properties"), "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  EXPECT_TRUE(fs::is_regular_file(bundle() + "/Contents/MacOS/Tool"));

  // Starts one of the executables and returns the recorded arguments. A lambda with a result
  // cannot use ASSERT, so a run without a call gives an empty list, and the callers assert below
  // that it is not empty.
  auto launched = [&](const std::string& executable) {
    RunResult result = runLauncher(bundle() + "/Contents/MacOS/" + executable, options());
    std::vector<StubRecord> calls = result.calls();
    EXPECT_EQ(calls.size(), 1u) << result.describe();
    return calls.empty() ? std::vector<std::string>{} : calls[0].argv;
  };
  auto has = [](const std::vector<std::string>& argv, const std::string& word) {
    return std::find(argv.begin(), argv.end(), word) != argv.end();
  };
  std::vector<std::string> tool = launched("Tool");
  std::vector<std::string> main = launched("Example");
  ASSERT_FALSE(tool.empty());
  ASSERT_FALSE(main.empty());
  auto toolClass = std::find(tool.begin(), tool.end(), "example.Tool");
  ASSERT_NE(toolClass, tool.end()) << testing::PrintToString(tool);
  // All that follows the main class is passed to the application, so comparing the rest of the
  // list shows that the bundle's own argument was replaced and not added to.
  EXPECT_EQ(std::vector<std::string>(toolClass + 1, tool.end()),
            (std::vector<std::string>{"--mode", "two words"}));
  EXPECT_TRUE(has(tool, "-Xmx64m")) << testing::PrintToString(tool);
  // The three words belong to the main launcher. The opposite check further down makes sure that
  // the added launcher's settings do not reach the main one either.
  EXPECT_FALSE(has(tool, "-Dmain=1") || has(tool, "main-argument") || has(tool, "example.Main"))
      << testing::PrintToString(tool);
  EXPECT_TRUE(has(main, "example.Main") && has(main, "-Dmain=1") && has(main, "main-argument"))
      << testing::PrintToString(main);
  EXPECT_FALSE(has(main, "example.Tool") || has(main, "-Xmx64m")) << testing::PrintToString(main);

  // inspect shows each launcher, the added one with the command line that it launches with.
  ToolRun shown = runTool({"inspect", bundle()});
  EXPECT_EQ(shown.exitStatus, 0) << shown.describe();
  std::size_t section = shown.standardOutput.find("\nLauncher Tool:\nBundle: ");
  ASSERT_NE(section, std::string::npos) << shown.standardOutput;
  EXPECT_NE(shown.standardOutput.find("Main class: example.Tool", section), std::string::npos);
  // The search from the start and the search from the section's beginning must find the same
  // place. That shows that the tool's main class does not already appear in the part about the
  // main launcher.
  EXPECT_EQ(shown.standardOutput.find("Main class: example.Tool"),
            shown.standardOutput.find("Main class: example.Tool", section));

  // The three prefixes give a name equal to the bundle's own executable, a name with a path in it,
  // and an argument without "=", since "Tool" runs directly into the file's path.
  for (const char* bad : {"Other=", "../x=", "Tool"}) {
    ToolRun refused = create({"--name", "Other", "--main-jar", input("tools.jar"), "--add-launcher",
                              std::string(bad) + input("tool.properties"), "--dest", dest()});
    EXPECT_EQ(refused.exitStatus, 1) << bad << refused.describe();
    EXPECT_NE(refused.standardError.find("--add-launcher"), std::string::npos)
        << refused.describe();
  }
  writeFile(input("odd.properties"), "main-jar=other.jar\n");
  ToolRun unknown = create({"--name", "Other", "--main-jar", input("tools.jar"), "--add-launcher",
                            "Odd=" + input("odd.properties"), "--dest", dest()});
  EXPECT_NE(unknown.standardError.find("the property 'main-jar'"), std::string::npos)
      << unknown.describe();
  // It covers all four refused runs above, as they share the name Other; each of them would have
  // made this bundle had it been accepted.
  EXPECT_FALSE(fs::exists(bundle("Other")));
}

// The icon has one limit wherever it is read: real 1024 px icons are 1-4 MB, and desktop and
// package read up to 32 MiB.
TEST_F(AppbundleCreate, AnIconUpToTheIconLimitIsTaken) {
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
  // 3 << 20 bytes are 3 MiB, in the range of real icons, and the larger file below has 33 MiB,
  // just over the limit. The signature has to be there in both, so that the size alone decides.
  writeFile(input("large.png"), png + std::string(3 << 20, 'p'));
  ToolRun run =
      create({"--name", "Example", "--main-jar", input("lib.jar"), "--main-class",
              "example.Elsewhere", "--no-check", "--icon", input("large.png"), "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  EXPECT_EQ(readText(bundle() + "/Contents/Resources/Example.png"), readText(input("large.png")));

  writeFile(input("huge.png"), png + std::string(33 << 20, 'p'));
  // The arguments match those of the run that succeeded, apart from the name and the icon, so the
  // refusal can have no other cause.
  run = create({"--name", "Huge", "--main-jar", input("lib.jar"), "--main-class",
                "example.Elsewhere", "--no-check", "--icon", input("huge.png"), "--dest", dest()});
  EXPECT_EQ(run.exitStatus, 1) << run.describe();
  EXPECT_EQ(run.standardError, "appbundle create: --icon " + input("huge.png") +
                                   ": cannot be read (the file is larger than 32 MiB)\n");
  EXPECT_FALSE(fs::exists(dest() + "/Huge.app"));
}

TEST_F(AppbundleCreate, NoCheckTakesAMainClassThatNoJarHolds) {
  // lib.jar holds a single class and no manifest, so the main class is in none of the jars. The
  // table of bad inputs has a row of the same kind without --no-check, and there the run is
  // refused.
  ToolRun run = create({"--name", "Example", "--main-jar", input("lib.jar"), "--main-class",
                        "example.Elsewhere", "--no-check", "--dest", dest()});
  ASSERT_EQ(run.exitStatus, 0) << run.describe();
  auto entries = infoEntries(bundle());
  EXPECT_NE(std::find(entries.begin(), entries.end(),
                      std::pair<std::string, std::string>("JVMMainClassName", "example.Elsewhere")),
            entries.end());
}

// A write that fails half way (a full disk, here a file size limit) leaves nothing behind.
TEST_F(AppbundleCreate, AFullDiskLeavesNothingBehind) {
  // RLIMIT_FSIZE bounds each file: the launcher's copy fits under it, the jar does not.
  long launcherSize = static_cast<long>(fs::file_size(LAUNCHER_BINARY));
  // The class is 1 MiB larger than the launcher, while the limit set below is 256 KiB above the
  // launcher's size. The launcher's copy therefore fits, and the jar exceeds the limit by about
  // 768 KiB, whatever the size of the build's launcher.
  std::string big(static_cast<std::size_t>(launcherSize) + (1 << 20), '\0');
  unsigned state = 12345;
  // Fills the buffer with a fixed sequence of varying bytes. A buffer of zeros would shrink to
  // almost nothing if the jar were compressed and would then fit under the limit; these bytes
  // hardly shrink, and they are the same in each run.
  for (char& c : big) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  writeJar(input("big.jar"), {manifest("example.Main"), {"example/Main.class", big}});
  ToolOptions options;
  options.fileSizeLimit = launcherSize + 256 * 1024;
  ToolRun run =
      create({"--name", "Example", "--main-jar", input("big.jar"), "--dest", dest()}, options);
  EXPECT_EQ(run.exitStatus, 1) << run.describe();
  // The path in the message holds the temporary folder's changing ending, so the text is checked
  // from both sides of it. The end shows that it was the jar that failed, after the launcher had
  // been written.
  EXPECT_TRUE(
      run.standardError.starts_with("appbundle create: Cannot write " + dest() + "/.Example.app."))
      << run.standardError;
  EXPECT_TRUE(run.standardError.ends_with("/Contents/Java/big.jar: File too large\n"))
      << run.standardError;
  expectNothingMade();
}

// A destination that cannot be written: one message, and nothing made anywhere.
TEST_F(AppbundleCreate, AReadOnlyDestinationFailsWithOneMessage) {
  ToolOptions options;
  options.readOnlyFolder = dest();
  ToolRun run =
      create({"--name", "Example", "--main-jar", input("app.jar"), "--dest", dest()}, options);
  // The read-only folder needs a bind mount, which not every system lets the test make. The run
  // then ends with a status of its own, and the test is skipped, since the tool's behavior was not
  // tried at all.
  if (run.exitStatus == kCannotMountReadOnly) GTEST_SKIP() << "no read-only bind mount here";
  EXPECT_EQ(run.exitStatus, 1) << run.describe();
  // The whole of standard error is compared, so the failure must be told once, with the
  // destination's path and the system's reason, and with no second message from tidying up.
  EXPECT_EQ(run.standardError,
            "appbundle create: Cannot make a folder in " + dest() + ": Read-only file system\n");
  expectNothingMade();
}

TEST_F(AppbundleCreate, HelpListsTheOptions) {
  ToolRun run = create({"--help"});
  EXPECT_EQ(run.exitStatus, 0);
  for (const char* option : {"--name",
                             "--identifier",
                             "--main-class",
                             "--main-jar",
                             "--jar",
                             "--input",
                             "--app-version",
                             "--java-version",
                             "--java-options",
                             "--default-option",
                             "--arguments",
                             "--fixed-arguments",
                             "--working-directory",
                             "--application-jar",
                             "--privileged",
                             "--needs-desktop",
                             "--icon",
                             "--dest",
                             "--force",
                             "--no-check",
                             "--runtime-image",
                             "--jlink",
                             "--add-modules",
                             "--link-runtime",
                             "--jlink-options",
                             "--jlink-all-modules",
                             "--no-copy-class-path",
                             "--class-path",
                             "--native-libs",
                             "--startup-cache",
                             "--category",
                             "--description",
                             "--copyright",
                             "--vendor"}) {
    // The blanks around the name make it match as a whole word at the start of its column. Without
    // them "--jar" might be found inside a longer word, and "--jlink" would be satisfied by
    // "--jlink-options".
    EXPECT_NE(run.standardOutput.find(std::string("  ") + option + " "), std::string::npos)
        << option;
  }
}

}  // namespace
}  // namespace blackbox
