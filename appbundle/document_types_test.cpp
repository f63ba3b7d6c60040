// The bundle's document types and URL schemes as a desktop knows them, the shared-mime-info
// package they make, and the edits of the user's default applications.
#include "appbundle/document_types.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <fstream>

#include "appbundle/mime_defaults.h"
#include "appbundle/mime_package.h"
#include "platform/exception.h"
#include "tests/support/test_support.h"

namespace appbundle {
namespace {

using test_support::TempFolder;

// Writes a real Info.plist to disk and opens it through launch::Bundle, so the tests cover the way
// from XML text to DocumentTypes and not just the Reader.
class DocumentTypesTest : public ::testing::Test {
 protected:
  // A bundle whose Info.plist holds these XML entries besides its identifier.
  launch::Bundle bundleWith(const std::string& entries) {
    // Existing folders are no error and the stream below truncates the file, so one test may call
    // this repeatedly; each call replaces the plist of the bundle before.
    std::filesystem::create_directories(root_.path() + "/A.app/Contents");
    std::ofstream(root_.path() + "/A.app/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>com.example.App</string>" << entries
        << "</dict></plist>\n";
    // The stream above is a temporary, closed at the end of its statement, so the plist is fully
    // written before the bundle is opened.
    return launch::Bundle::atPath(root_.path() + "/A.app");
  }
  // The Resources folder is not created: icon paths are compared as text, which works because
  // iconFile() does not look for the file.
  std::string resources() const { return root_.path() + "/A.app/Contents/Resources/"; }

  TempFolder root_{"document-types"};
};

TEST_F(DocumentTypesTest, EveryKindOfDeclarationGivesItsTypes) {
  // Each document type takes another path: extensions alone, a shared MIME type, a private type
  // given as a plain string with "*" among its extensions, four identifiers (exported, from the
  // table, unknown, imported), and a role of "None".
  launch::Bundle bundle = bundleWith(R"(
    <key>CFBundleDocumentTypes</key><array>
      <dict><key>CFBundleTypeName</key><string>Drawing</string>
        <key>CFBundleTypeRole</key><string>Editor</string>
        <key>CFBundleTypeExtensions</key><array><string>drw</string><string>DRX</string></array>
        <key>CFBundleTypeIconFile</key><string>drawing</string></dict>
      <dict><key>CFBundleTypeName</key><string>Text</string>
        <key>CFBundleTypeMIMETypes</key><array><string>text/plain</string></array>
        <key>CFBundleTypeExtensions</key><array><string>txt</string></array></dict>
      <dict><key>CFBundleTypeName</key><string>Vendor</string>
        <key>CFBundleTypeMIMETypes</key><string>application/vnd.example.v</string>
        <key>CFBundleTypeExtensions</key><array><string>v</string><string>*</string></array></dict>
      <dict><key>LSItemContentTypes</key>
        <array><string>com.example.notes</string><string>public.png</string>
          <string>com.other.thing</string><string>org.imported.type</string></array>
        <key>CFBundleTypeIconFile</key><string>notes.png</string></dict>
      <dict><key>CFBundleTypeRole</key><string>None</string>
        <key>CFBundleTypeExtensions</key><array><string>hidden</string></array></dict>
    </array>
    <key>UTExportedTypeDeclarations</key><array>
      <dict><key>UTTypeIdentifier</key><string>com.example.notes</string>
        <key>UTTypeDescription</key><string>Notes &amp; more</string>
        <key>UTTypeConformsTo</key><array><string>public.xml</string></array>
        <key>UTTypeTagSpecification</key><dict>
          <key>public.filename-extension</key><array><string>notes</string></array></dict></dict>
    </array>
    <key>UTImportedTypeDeclarations</key><array>
      <dict><key>UTTypeIdentifier</key><string>org.imported.type</string>
        <key>UTTypeTagSpecification</key><dict>
          <key>public.mime-type</key><string>application/x-imported</string></dict></dict>
    </array>
    <key>CFBundleURLTypes</key><array>
      <dict><key>CFBundleURLSchemes</key><array><string>Example</string><string>ex+s</string>
      </array></dict></array>)");
  // The capital in "App" is deliberate input: the invented names below must come out with "app".
  DocumentTypes types = readDocumentTypes(bundle, "com.example.App");
  // Document types come in the order of the settings and URL handlers last. The exported notes
  // type stands where its document type names it, not first, because declaring a type does not
  // list it. The "hidden" type is missing for its "None" role, and "txt" invents nothing beside
  // text/plain.
  EXPECT_EQ(types.mimeTypes, (std::vector<std::string>{
                                 "application/x-com.example.app-drw",
                                 "application/x-com.example.app-drx",
                                 "text/plain",
                                 "application/vnd.example.v",
                                 "application/x-com.example.app-notes",
                                 "image/png",
                                 "application/x-imported",
                                 "x-scheme-handler/example",
                                 "x-scheme-handler/ex+s",
                             }));
  // "Example" is lowered here as well as in its handler type.
  EXPECT_EQ(types.urlSchemes, (std::vector<std::string>{"example", "ex+s"}));
  // Declared: the exported type (named after its extension, having no MIME type), the
  // private vendor type, and the extension-only ones, the unopened one too; never text/plain,
  // image/png or the imported type, which others define.
  ASSERT_EQ(types.declared.size(), 5u);
  // First because read() declares exported types before it reads any document type.
  const MimeTypeDeclaration& notes = types.declared[0];
  EXPECT_EQ(notes.type, "application/x-com.example.app-notes");
  // Parsing the plist has already turned &amp; into a bare ampersand; escaping it again is left to
  // the package writer.
  EXPECT_EQ(notes.comment, "Notes & more");
  // The parent public.xml is not declared by the bundle, so its MIME type comes from the built-in
  // table.
  EXPECT_EQ(notes.subClassOf, std::vector<std::string>{"application/xml"});
  EXPECT_EQ(notes.globs, std::vector<std::string>{"*.notes"});
  // The exported entry has no icon of its own, so it takes the one of the document type that names
  // it. The name already has an extension and gets no ".icns".
  EXPECT_EQ(notes.iconFile, resources() + "notes.png");
  const MimeTypeDeclaration& drawing = types.declared[1];
  EXPECT_EQ(drawing.type, "application/x-com.example.app-drw");
  EXPECT_EQ(drawing.comment, "Drawing");
  EXPECT_EQ(drawing.globs, std::vector<std::string>{"*.drw"});
  // The setting says "drawing" without a dot, so ".icns" is added.
  EXPECT_EQ(drawing.iconFile, resources() + "drawing.icns");
  EXPECT_EQ(types.declared[2].type, "application/x-com.example.app-drx");
  // The type's name is lowered to "drx", but the pattern keeps the capitals of the setting.
  EXPECT_EQ(types.declared[2].globs, std::vector<std::string>{"*.DRX"});
  EXPECT_EQ(types.declared[3].type, "application/vnd.example.v");
  // The "*" beside "v" is dropped without a refusal and leaves no "*.*" pattern.
  EXPECT_EQ(types.declared[3].globs, std::vector<std::string>{"*.v"});
  // Declared although it is missing from mimeTypes: the role is looked at after the declarations
  // are made.
  EXPECT_EQ(types.declared[4].type, "application/x-com.example.app-hidden");
  // Stops the test before notes[0] is read from an empty list. A declared type found in the
  // machine's own MIME database would add a note and shorten the declared list, so the sample
  // types need names that no system defines.
  ASSERT_EQ(types.notes.size(), 1u);
  EXPECT_NE(types.notes[0].find("com.other.thing"), std::string::npos) << types.notes[0];
}

TEST_F(DocumentTypesTest, ABundleWithoutTypesHasNone) {
  // All settings are absent, which counts as empty and not as an error. The temporary bundle lives
  // until the call has returned, and the result holds its own strings.
  DocumentTypes types = readDocumentTypes(bundleWith(""), "com.example.App");
  EXPECT_TRUE(types.mimeTypes.empty());
  EXPECT_TRUE(types.declared.empty());
  EXPECT_TRUE(types.urlSchemes.empty());
}

TEST_F(DocumentTypesTest, WhatADesktopFileCannotHoldIsRefusedNamingTheSetting) {
  // Each pair is a plist fragment and the complete reason expected for it. "été" passes the
  // extension check and fails only when a type is to be named after it, hence its different
  // wording. The &#10; in the type name is a real line break once the XML is parsed.
  const std::pair<std::string, std::string> cases[] = {
      {"<key>CFBundleDocumentTypes</key><dict/>",
       "The setting CFBundleDocumentTypes is not an array of dictionaries"},
      {"<key>CFBundleDocumentTypes</key><array><string>x</string></array>",
       "The setting CFBundleDocumentTypes entry 1 is not a dictionary"},
      {"<key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeMIMETypes</key>"
       "<array><string>text/plain;x=1</string></array></dict></array>",
       "CFBundleDocumentTypes entry 1: 'text/plain;x=1' is not a MIME type (type/subtype)"},
      {"<key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeExtensions</key>"
       "<array><string>a/b</string></array></dict></array>",
       "CFBundleDocumentTypes entry 1: 'a/b' is not a file name extension"},
      {"<key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeExtensions</key>"
       "<array><string>été</string></array></dict></array>",
       "CFBundleDocumentTypes entry 1: the extension 'été' cannot name a MIME type"},
      {"<key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeName</key>"
       "<string>a&#10;MimeType=x/y</string></dict></array>",
       "CFBundleDocumentTypes entry 1: CFBundleTypeName is empty, or holds a line break, a "
       "control character or bytes that are not UTF-8"},
      {"<key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeIconFile</key>"
       "<string>../../x.icns</string></dict></array>",
       "CFBundleDocumentTypes entry 1: CFBundleTypeIconFile ('../../x.icns') is not a file name "
       "in Contents/Resources"},
      {"<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
       "<array><string>1http</string></array></dict></array>",
       "CFBundleURLTypes entry 1: '1http' is not a URL scheme"},
      {"<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
       "<array><string>a;b</string></array></dict></array>",
       "CFBundleURLTypes entry 1: 'a;b' is not a URL scheme"},
      {"<key>UTExportedTypeDeclarations</key><array><dict/></array>",
       "UTExportedTypeDeclarations entry 1: UTTypeIdentifier is missing"},
  };
  for (const auto& [entries, message] : cases) {
    // Replaces the previous case's plist in the same folder, so the cases have to run one after
    // another.
    launch::Bundle bundle = bundleWith(entries);
    try {
      readDocumentTypes(bundle, "com.example.App");
      // Reached only if nothing was thrown. It records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "accepted: " << entries;
    } catch (const platform::Exception& failure) {
      // The whole text is compared, so a change to any of these messages in the reader has to be
      // made here too.
      EXPECT_EQ(failure.reason(), message);
    }
  }
}

// The package as update-mime-database reads it: well-formed, every text escaped.
TEST(MimePackageTest, TextsAreEscapedAndTheFileIsWellFormed) {
  // The fields are type, comment, patterns, parents and icon, in that order. The comment holds all
  // five characters XML reserves, and the pattern an ampersand, so both element text and attribute
  // values are tested.
  std::string xml = mimePackageXml({{"application/x-a",
                                     "A <&> \"quoted\" 'too'",
                                     {"*.a&b"},
                                     {"application/xml"},
                                     std::nullopt}});
  // An exact comparison: indentation and the order of elements count, with the parent written
  // before the pattern although the struct holds them the other way round.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-a\">\n"
            "    <comment>A &lt;&amp;&gt; &quot;quoted&quot; &apos;too&apos;</comment>\n"
            "    <sub-class-of type=\"application/xml\"/>\n"
            "    <glob pattern=\"*.a&amp;b\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  // Expat gives a second opinion that does not depend on the expected string above. The final
  // argument 1 marks the end of the input, so an element left open would be an error too.
  XML_Parser parser = XML_ParserCreate(nullptr);
  EXPECT_EQ(XML_Parse(parser, xml.data(), int(xml.size()), 1), XML_STATUS_OK);
  XML_ParserFree(parser);
  // The slash becomes a hyphen, as an icon name is also a file name.
  EXPECT_EQ(mimeTypeIconName("application/x-a"), "application-x-a");
  // The last one has the form the reader builds from the scheme "ex+s".
  for (const char* good : {"text/plain", "application/vnd.a+xml", "x-scheme-handler/ex+s"}) {
    EXPECT_TRUE(isValidMimeType(good)) << good;
  }
  // "a/é" stands for the names invented() must refuse, and "a/b;c" for a type with parameters; a
  // semicolon would also split the entry in a desktop file's MimeType= list.
  for (const char* bad : {"", "text", "text/", "/plain", "a/b/c", "a b/c", "a/b;c", "a/é"}) {
    EXPECT_FALSE(isValidMimeType(bad)) << bad;
  }
}

// One edit of a mimeapps-style text: the text before, the direction, the text after and the types
// reported as changed.
struct DefaultsRow {
  const char* name;
  std::string before;
  bool set;  // withDefaultApplication, else withoutDefaultApplication
  std::string after;
  // Lists the types whose lines were altered, added or removed, in the order of the types passed
  // in; empty when the text stays as it was.
  std::vector<std::string> changed;
};

TEST(MimeDefaultsTest, OnlyTheGivenTypesLinesChange) {
  // image/png is left out on purpose: rows that contain it show that its line survives even when
  // it names app.desktop.
  const std::vector<std::string> types = {"text/x-a", "x-scheme-handler/ex"};
  // Setting puts app.desktop in front and keeps the others: "b.desktop;app.desktop" becomes
  // "app.desktop;b.desktop;", with the spaces around "=" gone. A missing line is added at the end
  // of its group, before the blank line. A line that already starts with app.desktop is not
  // reported. Removing deletes a line left without applications and does not touch [Added
  // Associations].
  const DefaultsRow rows[] = {
      {"NoFile", "", true,
       "[Default Applications]\ntext/x-a=app.desktop;\nx-scheme-handler/ex=app.desktop;\n", types},
      {"OtherGroupsAndCommentsStay",
       "# mine\n[Added Associations]\ntext/x-a=other.desktop;\n\n[Default Applications]\n"
       "text/x-a=other.desktop;\nimage/png=viewer.desktop;\n\n[Removed Associations]\n",
       true,
       "# mine\n[Added Associations]\ntext/x-a=other.desktop;\n\n[Default Applications]\n"
       "text/x-a=app.desktop;other.desktop;\nimage/png=viewer.desktop;\n"
       "x-scheme-handler/ex=app.desktop;\n\n[Removed Associations]\n",
       types},
      {"AlreadyFirstIsNoChange",
       "[Default Applications]\ntext/x-a=app.desktop;\nx-scheme-handler/ex = "
       "b.desktop;app.desktop\n",
       true,
       "[Default "
       "Applications]\ntext/x-a=app.desktop;\nx-scheme-handler/ex=app.desktop;b.desktop;\n",
       {"x-scheme-handler/ex"}},
      {"RemovedWhereItIs",
       "[Default Applications]\ntext/x-a=app.desktop;other.desktop;\nx-scheme-handler/ex=app."
       "desktop;\nimage/png=app.desktop;\n",
       false, "[Default Applications]\ntext/x-a=other.desktop;\nimage/png=app.desktop;\n", types},
      {"RemovedNowhereElse",
       "[Added Associations]\ntext/x-a=app.desktop;\n",
       false,
       "[Added Associations]\ntext/x-a=app.desktop;\n",
       {}},
  };
  for (const DefaultsRow& row : rows) {
    // The application and the types are the same for all rows, so the rows differ only in text and
    // direction.
    DefaultsChange change = row.set ? withDefaultApplication(row.before, "app.desktop", types)
                                    : withoutDefaultApplication(row.before, "app.desktop", types);
    // The row's name is printed on failure, since all rows share these two checks.
    EXPECT_EQ(change.text, row.after) << row.name;
    EXPECT_EQ(change.changed, row.changed) << row.name;
  }
}

}  // namespace
}  // namespace appbundle
