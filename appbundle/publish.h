#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbundle/tool.h"
#include "base/result.h"

/// `appbundle publish`: adds .debs to a signed apt repository and .rpms to a signed dnf/yum
/// repository in one static folder. The indexes are made and signed by the distributions' own
/// tools (apt-ftparchive, createrepo_c, rpmsign, gpg); this unit keeps the repository's record of
/// what it holds, chooses what stays, and writes the files that users add.
namespace appbundle {

/// The options of `appbundle publish`, as given.
struct PublishOptions {
  std::optional<std::string> repository;
  std::optional<std::string> signKey;
  std::optional<std::string> suite;
  std::optional<std::string> component;
  std::optional<std::string> architecture;
  std::optional<std::string> name;
  std::optional<std::string> url;
  std::optional<std::size_t> keep;
  std::vector<std::string> packages;
  bool help = false;
};

/// Reads the options; raises the exception of kind Usage for a usage error.
PublishOptions parsePublishOptions(const Arguments& arguments);

/// The text of `appbundle publish --help`.
const char* publishUsage();

enum class PackageKind { Deb, Rpm };

/// One package that the repository holds.
struct PublishedPackage {
  PackageKind kind = PackageKind::Deb;
  std::string name;
  /// Debian's "[epoch:]upstream[-revision]", RPM's "[epoch:]version-release".
  std::string version;
  std::string architecture;
  /// Its file, relative to the repository folder ("pool/main/c/com.example.app/...deb").
  std::string file;
  /// The SHA-256 of the package as it was given (an .rpm is signed on its way in).
  std::string digest;
};

/// What the repository is and holds: the record it keeps of itself, beside its indexes.
struct RepositoryState {
  std::string name;
  std::string suite;
  std::string component;
  /// Debian's and RPM's name of the one architecture it serves ("amd64", "x86_64").
  std::string debianArchitecture;
  std::string rpmArchitecture;
  std::string url;
  std::vector<PublishedPackage> packages;
};

/// The record's file name in the repository folder, which also tells that this tool wrote it.
inline constexpr const char* kRepositoryStateFile = ".appbundle-repository.json";

std::string formatRepositoryState(const RepositoryState& state);

/// The record read back; a failure when the text is not one that `formatRepositoryState`
/// writes, or names a file outside the repository's own folders.
base::Result<RepositoryState> parseRepositoryState(std::string_view text);

/// Debian's and RPM's names of an architecture given by either ("x86_64" and "amd64" alike);
/// absent for one that neither names.
std::optional<std::pair<std::string, std::string>> architectureNames(std::string_view name);

/// Whether the text can name a repository, suite or component (lower-case letters, digits, '.',
/// '_' and '-', starting with a letter or digit); the failure says why not.
base::Result<void> checkRepositoryWord(std::string_view what, std::string_view text);

/// Whether the text can be the address the repository is served from (http://, https:// or
/// file:// with no blank, quote or control character); the failure says why not.
base::Result<void> checkRepositoryUrl(std::string_view url);

/// Whether the name and version that a package file carries can be published; the failure says
/// why not (characters that a pool file name cannot hold).
base::Result<void> checkPublishedName(const PublishedPackage& package);

/// The package's file in the repository: a Debian pool ("pool/<component>/<c>/<name>/
/// <name>_<version>_<arch>.deb", "lib" names under their first four letters) or "rpms/".
std::string repositoryFileOf(const PublishedPackage& package, std::string_view component);

/// The deb822 sources file that users put into /etc/apt/sources.list.d/.
std::string debianSourcesFile(const RepositoryState& state);

/// The .repo file that users put into /etc/yum.repos.d/.
std::string rpmRepoFile(const RepositoryState& state);

/// Where users put the public key for apt (the sources file's Signed-By).
std::string aptKeyringPath(const RepositoryState& state);

/// Orders two versions of one package kind as its distribution does: negative, zero, positive.
using VersionOrder = std::function<int(PackageKind, const std::string&, const std::string&)>;

/// The packages with, for each name, architecture and kind, only the newest `keep` versions
/// (all when absent); the order of the list is otherwise kept.
std::vector<PublishedPackage> keepNewest(const std::vector<PublishedPackage>& packages,
                                         std::optional<std::size_t> keep,
                                         const VersionOrder& order);

}  // namespace appbundle
