#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appbundle/publish.h"
#include "platform/subprocess.h"

/// The repository's indexes and users' files, made by the distributions' tools in a folder
/// aside, for `appbundle publish` to swap in.
namespace appbundle {

/// The platform exception's name for a publish failure.
inline constexpr const char* kPublishError = "PublishError";

[[noreturn]] void failPublish(const std::string& reason);

/// The program on PATH, or a failure naming the Debian package that brings it.
std::string requiredPublishTool(const std::string& name, const std::string& debianPackage);

/// Runs a tool to its end, its output captured; a failure with its own words when it fails.
platform::SubprocessResult runPublishTool(const std::string& tool,
                                          const std::vector<std::string>& arguments);

/// The text's parts between each `separator`; an empty one after the last is left out.
std::vector<std::string> splitText(std::string_view text, char separator);

/// The tools that publishing runs, found on PATH when first needed.
struct PublishTools {
  std::string gpg, env, gzip, sha256sum;
  std::string dpkgDeb, dpkg, aptFtparchive;
  std::string rpm, rpmsign, createrepo;

  void findDebian();
  void findRpm();
};

/// Makes in `work` (a new folder inside `repository`) what `next` holds: for its .debs the pool
/// (links to the repository's files, copies of the new ones) and dists/ signed by the key of
/// `fingerprint`; for its .rpms rpms/ (the new ones signed) and repodata/ with its signature;
/// the public key as NAME.gpg and NAME.asc, NAME.sources, NAME.repo and the record. Each index
/// file of the generation in `repository` stays findable by its digest in the new one.
/// `newFiles` pairs each given package file with its place in the repository.
void buildRepository(const PublishTools& tools, const std::string& work,
                     const std::string& repository, const RepositoryState& next,
                     const std::string& fingerprint,
                     const std::vector<std::pair<std::string, std::string>>& newFiles);

}  // namespace appbundle
