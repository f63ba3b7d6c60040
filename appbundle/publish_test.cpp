/*
 * Checks the parts of publishing that need neither gpg nor the distributions' tools: the
 * repository's record, the files written for users, the choice of versions to keep and the command
 * line's options. Everything works on values in memory, and no repository is made on disk. The
 * record and user-file tests start from the one state that typicalState builds, so a change there
 * alters the literal texts they expect.
 */
#include "appbundle/publish.h"

#include <gtest/gtest.h>

#include <map>

#include "base/exception.h"

namespace appbundle {
namespace {

RepositoryState typicalState() {
  RepositoryState state;
  state.name = "example";
  state.suite = "stable";
  state.component = "main";
  state.debianArchitecture = "amd64";
  state.rpmArchitecture = "x86_64";
  state.url = "https://apps.example.org/repo";
  // The epoch `1:` belongs to the version but is left out of the file name that the first test
  // expects.
  PublishedPackage deb{PackageKind::Deb, "libexample", "1:2.0-1",
                       "amd64",          "",           std::string(64, 'a')};
  // The places are computed, not written out, so that they match what the parser accepts for these
  // packages.
  deb.file = repositoryFileOf(deb, state.component);
  PublishedPackage rpm{PackageKind::Rpm, "example", "2.0-1", "noarch", "", std::string(64, 'b')};
  rpm.file = repositoryFileOf(rpm, state.component);
  state.packages = {deb, rpm};
  return state;
}

TEST(PublishRecord, ReadsBackWhatItWroteAndNamesFilesOnlyInTheRepositorysOwnFolders) {
  RepositoryState state = typicalState();
  EXPECT_EQ(state.packages[0].file, "pool/main/libe/libexample/libexample_2.0-1_amd64.deb");
  EXPECT_EQ(state.packages[1].file, "rpms/example-2.0-1.noarch.rpm");
  std::string text = formatRepositoryState(state);
  base::Result<RepositoryState> read = parseRepositoryState(text);
  ASSERT_TRUE(read) << read.failure().reason;
  // Comparing the two texts covers every field that the format writes, without a comparison for
  // the type.
  EXPECT_EQ(formatRepositoryState(*read), text);

  // A record that names a file elsewhere would have pruning remove it: refused.
  const std::pair<const char*, const char*> tampered[] = {
      {"pool/main/libe/libexample/libexample_2.0-1_amd64.deb", "pool/../../etc/passwd"},
      {"pool/main/libe/libexample/libexample_2.0-1_amd64.deb", "/etc/passwd"},
      {"pool/main/libe/libexample/libexample_2.0-1_amd64.deb", "rpms/x.deb"},
      {"rpms/example-2.0-1.noarch.rpm", "rpms/.hidden"},
      {"\"suite\": \"stable\"", "\"suite\": \"Stable Suite\""},
      {"appbundle publish repository 1", "something else"},
  };
  for (const auto& [from, to] : tampered) {
    std::string changed = text;
    // Replaces the first occurrence. If the format changes and `from` is no longer found,
    // `replace` throws std::out_of_range, so the case fails instead of passing with an unchanged
    // record.
    changed.replace(changed.find(from), std::string_view(from).size(), to);
    EXPECT_FALSE(parseRepositoryState(changed)) << to;
  }
  EXPECT_FALSE(parseRepositoryState("{"));
}

TEST(PublishUserFiles, SourcesAndRepoFilesNameTheKeyAndCheckSignatures) {
  RepositoryState state = typicalState();
  EXPECT_EQ(debianSourcesFile(state),
            "Types: deb\nURIs: https://apps.example.org/repo\nSuites: stable\nComponents: main\n"
            "Architectures: amd64\nSigned-By: /etc/apt/keyrings/example.gpg\n");
  EXPECT_EQ(rpmRepoFile(state),
            "[example]\nname=example\nbaseurl=https://apps.example.org/repo\nenabled=1\n"
            "gpgcheck=1\nrepo_gpgcheck=1\ngpgkey=https://apps.example.org/repo/example.asc\n");
  // In turn: another scheme, a space, a quote, no host, a relative file path, and a line break
  // that would add a second Signed-By field to the .sources file.
  for (const char* bad : {"ftp://host/repo", "https://host/a b", "https://host/\"x", "https://",
                          "file://relative", "https://host/\nSigned-By: /tmp/k"}) {
    EXPECT_FALSE(checkRepositoryUrl(bad)) << bad;
  }
}

TEST(PublishKeep, KeepsTheNewestVersionsOfEachPackageByTheDistributionsOrder) {
  auto package = [](PackageKind kind, const char* name, const char* version) {
    return PublishedPackage{kind, name, version, "amd64", "", ""};
  };
  std::vector<PublishedPackage> packages = {
      package(PackageKind::Deb, "app", "1.0-1"), package(PackageKind::Deb, "app", "10.0-1"),
      package(PackageKind::Deb, "app", "9.0-1"), package(PackageKind::Rpm, "app", "1.0-1"),
      package(PackageKind::Deb, "tool", "1.0-1")};
  // A stand-in order: the number before the first '.'.
  VersionOrder order = [](PackageKind, const std::string& a, const std::string& b) {
    // Compares numbers, because as text "9.0-1" would sort after "10.0-1".
    return std::stoi(a) - std::stoi(b);
  };
  std::vector<std::string> kept;
  for (const PublishedPackage& p : keepNewest(packages, 2, order)) {
    kept.push_back(p.name + " " + p.version);
  }
  // Of the three .deb versions of app, 1.0-1 is dropped. The "app 1.0-1" that remains is the .rpm,
  // which is counted apart from the .deb of the same name.
  EXPECT_EQ(kept, (std::vector<std::string>{"app 10.0-1", "app 9.0-1", "app 1.0-1", "tool 1.0-1"}));
  // Without a limit nothing is pruned.
  EXPECT_EQ(keepNewest(packages, std::nullopt, order).size(), packages.size());
}

TEST(PublishOptionsTable, RefusesWhatCannotWork) {
  // In turn: no repository, no key, no package, a limit of zero, a limit that is not a number, and
  // an option given twice. runPublish relies on the first two refusals when it dereferences these
  // options unchecked.
  for (const Arguments& arguments : std::vector<Arguments>{
           {"--sign-key", "k", "a.deb"},
           {"--repository", "r", "a.deb"},
           {"--repository", "r", "--sign-key", "k"},
           {"--repository", "r", "--sign-key", "k", "--keep", "0", "a.deb"},
           {"--repository", "r", "--sign-key", "k", "--keep", "two", "a.deb"},
           {"--repository", "r", "--repository", "s", "--sign-key", "k", "a.deb"}}) {
    EXPECT_THROW(parsePublishOptions(arguments), base::Exception)
        << testing::PrintToString(arguments);
  }
  // Covers both spellings of an option's value, after `=` and as the next argument, and packages
  // of both kinds in one call.
  PublishOptions options =
      parsePublishOptions({"--repository=r", "--sign-key", "k", "--keep", "3", "a.deb", "b.rpm"});
  EXPECT_EQ(options.keep, 3u);
  EXPECT_EQ(options.packages, (std::vector<std::string>{"a.deb", "b.rpm"}));
}

}  // namespace
}  // namespace appbundle
