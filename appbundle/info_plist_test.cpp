/*
 * Builds information dictionaries from hand-filled options and facts and checks two properties of
 * them: the sequence of their keys, and that the XML written from one parses back to the same
 * content. Both tests reduce a dictionary to its key sequence with keys(), so a key that moves
 * fails them just as one that is lost. The second test also looks into single values, picked for
 * what an XML round trip could damage.
 */
#include "appbundle/info_plist.h"

#include <gtest/gtest.h>

#include "formats/property_list.h"

namespace appbundle {
namespace {

// Takes the names in stored order, without sorting, so that comparing two results compares the
// order too.
std::vector<std::string> keys(const formats::PropertyList& info) {
  std::vector<std::string> names;
  for (const auto& [key, value] : info.dictionary) names.push_back(key);
  return names;
}

// The options are set in another order than the keys are expected in: privileged is filled second,
// yet JVMRunPrivileged is 23rd in the list. A key newly written for these inputs must be added to
// the list at its exact place.
TEST(InfoPlistTest, KeysComeInTheirFixedOrderWhateverTheOptionsOrder) {
  CreateOptions options;
  options.name = "App";
  options.privileged = true;
  options.workingDirectory = "$APP_ROOT";
  options.arguments = {"a"};
  options.fixedArguments = {"b"};
  options.defaultOptions = {{"heap", "-Xmx1g"}};
  options.javaOptions = {"-Xss1m"};
  options.applicationJar = "app.jar";
  options.javaVersion = "17";
  options.appVersion = "1.0";
  options.identifier = "com.example.App";
  options.description = "An application";
  options.copyright = "(c) 2026";
  options.vendor = "Example";
  options.startupCache = true;
  options.openHandler = "a.Main.open";
  options.singleInstance = true;
  options.urlSchemes = {"example"};
  BundleFacts facts;
  facts.mainClass = "a.Main";
  facts.runtimeName = "runtime";
  facts.iconFile = "App.icns";
  facts.javaVersion = "17";
  facts.category = "public.app-category.games";
  facts.classPath = {"$APP_ROOT/Contents/Java/a.jar", "$APP_ROOT/Contents/Java/b.jar"};
  facts.fileAssociations = {{{"exa"}, std::nullopt, std::nullopt, std::nullopt}};
  const std::vector<std::string> expected = {
      "CFBundleName",
      "CFBundleIdentifier",
      "CFBundleExecutable",
      "CFBundlePackageType",
      "CFBundleInfoDictionaryVersion",
      "CFBundleShortVersionString",
      "CFBundleVersion",
      "CFBundleIconFile",
      "CFBundleGetInfoString",
      "NSHumanReadableCopyright",
      "AppBundleVendor",
      "LSApplicationCategoryType",
      "JVMRuntime",
      "JVMVersion",
      "JVMMainClassName",
      "JVMApplicationBundle",
      "JVMClassPath",
      "JVMOptions",
      "JVMDefaultOptions",
      "JVMArguments",
      "JVMDefaultArguments",
      "WorkingDirectory",
      "JVMRunPrivileged",
      "JVMStartupCache",
      "JVMNeedsDesktop",
      "CFBundleDocumentTypes",
      "UTExportedTypeDeclarations",
      "CFBundleURLTypes",
      "LSMultipleInstancesProhibited",
      "JVMOpenHandler",
  };
  EXPECT_EQ(keys(bundleInfo(options, facts)), expected);
}

// The XML that libplist writes reads back as the same dictionary, kinds and order included.
TEST(InfoPlistTest, TheXmlReadsBackTheSame) {
  CreateOptions options;
  // The name holds characters that XML gives a meaning of its own, so it survives only if the
  // writer escapes them and the parser undoes that.
  options.name = "A <&> \"B\"";
  options.javaOptions = {"-Dx=<y>", "-Dz=&"};
  // "b" stands before "a" on purpose: a writer or parser that sorted the keys would bring "a" to
  // the front and fail the check of the first entry below.
  options.defaultOptions = {{"b", "2"}, {"a", "1"}};
  options.privileged = true;
  BundleFacts facts;
  facts.mainClass = "x.Main";
  formats::PropertyList info = bundleInfo(options, facts);
  base::Result<formats::PropertyList> read =
      formats::parsePropertyList(formats::xmlPropertyList(info));
  // Must be an ASSERT, which ends the test here, since the lines below dereference the parsed
  // result.
  ASSERT_TRUE(read) << read.failure().reason;
  EXPECT_EQ(keys(*read), keys(info));
  EXPECT_EQ(read->find("CFBundleName")->string, "A <&> \"B\"");
  EXPECT_EQ(read->find("JVMOptions")->array.at(0).string, "-Dx=<y>");
  const auto& [firstKey, firstValue] = read->find("JVMDefaultOptions")->dictionary.at(0);
  EXPECT_EQ(firstKey, "b");
  EXPECT_EQ(firstValue.string, "2");
  // The kind is checked beside the value, so a flag that came back as a string would fail.
  EXPECT_EQ(read->find("JVMRunPrivileged")->kind, formats::PropertyList::Kind::Boolean);
  EXPECT_TRUE(read->find("JVMRunPrivileged")->boolean);
  // No arguments were set, so the key has to be absent, not present with an empty array.
  EXPECT_EQ(read->find("JVMArguments"), nullptr);
}

}  // namespace
}  // namespace appbundle
