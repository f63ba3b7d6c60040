// appbundle publish: the new generation of the repository, made aside by the distributions'
// tools: apt-ftparchive writes the Packages and Release indexes, createrepo_c the repodata,
// rpmsign signs each new .rpm and gpg signs the indexes. Nothing here writes an index by hand.
#include "appbundle/publish_indexes.h"

#include <filesystem>

#include "appbundle/tool.h"
#include "base/exception.h"
#include "base/strings.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"

namespace appbundle {

namespace fs = std::filesystem;

// Does not return. Callers count on that: requiredPublishTool reads the path right after its test.
void failPublish(const std::string& reason) {
  throw base::Exception(base::FailureKind::Publish, reason);
}

// The Debian package only serves the message, so that the user learns what to install.
std::string requiredPublishTool(const std::string& name, const std::string& debianPackage) {
  std::optional<std::string> path = platform::findProgramOnPath(name);
  if (!path) {
    failPublish(name + " is needed to publish and is not on PATH (Debian's package " +
                debianPackage + " brings it)");
  }
  return *path;
}

// Tells two failures apart: a tool that did not run properly, reported by helperRan, and one that
// ran and ended with a status other than 0. Both throw, so a caller that gets a result back can
// use its output without a test of its own.
platform::SubprocessResult runPublishTool(const std::string& tool,
                                          const std::vector<std::string>& arguments) {
  std::string name = fs::path(tool).filename().string();
  platform::SubprocessResult run = runHelper(tool, arguments, true);
  if (base::Result<void> ran = helperRan(name, run); !ran) failPublish(ran.failure().reason);
  if (run.exitStatus != 0) failPublish(name + " failed: " + helperMessage(run));
  return run;
}

// Empty parts between two separators are kept, but a separator at the end adds none: "a\n" gives
// one part, and " a  b" split at blanks gives "", "a", "", "b". releaseDigests skips the empty
// ones.
std::vector<std::string> splitText(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Looks up the tools for .deb files, apart from those for .rpm files, so that each set can be
// asked for without the other. dpkgDeb doubles as the mark that the search was made, and a later
// call returns at once.
void PublishTools::findDebian() {
  if (!dpkgDeb.empty()) return;
  dpkgDeb = requiredPublishTool("dpkg-deb", "dpkg");
  dpkg = requiredPublishTool("dpkg", "dpkg");
  aptFtparchive = requiredPublishTool("apt-ftparchive", "apt-utils");
}

// The same for .rpm files, with `rpm` as the mark.
void PublishTools::findRpm() {
  if (!rpm.empty()) return;
  rpm = requiredPublishTool("rpm", "rpm");
  rpmsign = requiredPublishTool("rpmsign", "rpm");
  createrepo = requiredPublishTool("createrepo_c", "createrepo-c");
}

namespace {

std::string parentOf(const std::string& path) {
  return fs::path(path).parent_path().string();
}

// Makes the folders first, because a path such as dists/SUITE/COMPONENT/binary-ARCH does not exist
// yet in a new tree.
void writeFile(const std::string& path, std::string_view bytes) {
  platform::makeFolders(parentOf(path));
  platform::writeNewFile(path, bytes);
}

// A file of the generation before, in the new one: a hard link, or a copy where none can be made.
void linkOrCopy(const std::string& from, const std::string& to) {
  platform::makeFolders(parentOf(to));
  std::error_code error;
  // The error_code form does not throw, so a link that cannot be made, as between two file
  // systems, leads to the copy. A linked file shares its content with the old generation and must
  // not be changed in place afterwards.
  fs::create_hard_link(from, to, error);
  if (error) platform::copyFile(from, to);
}

// Only a missing file gives an absent result. One that exists but cannot be read within the limit
// of 64 MiB stops the publishing, so it is not mistaken for a first run.
std::optional<std::string> readOptionalFile(const std::string& path) {
  if (!platform::fileStatus(path).exists()) return std::nullopt;
  base::Result<std::string> text = platform::readFile(path, std::size_t{64} << 20);
  if (!text) failPublish(path + ": cannot be read (" + text.failure().reason + ")");
  return std::move(*text);
}

// A name that a generation's index lists, which may stand in a folder of its own.
bool isPlainIndexName(std::string_view name) {
  // Refuses a '/' and a leading '.', so a name read from an index cannot lead out of the folder it
  // is joined to.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos;
}

// The SHA256 and SHA512 sections of a Release file that apt-ftparchive wrote: each file's
// algorithm ("SHA256"), digest and path. apt fetches by the strongest one that the file lists.
struct ReleaseDigest {
  std::string algorithm, digest, path;
};

// Walks the lines with the current section as its state. An unindented line opens a section or,
// for any other field, clears the state, so the entries below "MD5Sum:" are passed over. An
// indented line holds digest, size and path, padded with blanks: after "SHA256:", the line " ab12
// 1234 main/binary-amd64/Packages" gives {"SHA256", "ab12", "main/binary-amd64/Packages"}.
std::vector<ReleaseDigest> releaseDigests(const std::string& text) {
  std::vector<ReleaseDigest> digests;
  std::string algorithm;
  for (const std::string& line : splitText(text, '\n')) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      algorithm = line == "SHA256:" || line == "SHA512:" ? line.substr(0, 6) : "";
      continue;
    }
    if (algorithm.empty()) continue;
    std::vector<std::string> fields;
    for (const std::string& field : splitText(line, ' ')) {
      if (!field.empty()) fields.push_back(field);
    }
    // The digest is checked as a name because buildApt uses it as a file name below by-hash/.
    if (fields.size() == 3 && isPlainIndexName(fields[0])) {
      digests.push_back({algorithm, fields[0], fields[2]});
    }
  }
  return digests;
}

// The files of the repomd.xml that createrepo_c wrote, each as href="repodata/NAME".
std::vector<std::string> repomdFiles(const std::string& text) {
  std::vector<std::string> names;
  constexpr std::string_view kHref = "href=\"repodata/";
  // Each search starts behind the prefix found last, so the loop moves forward even when a name is
  // refused. href="repodata/ab-primary.xml.gz" gives "ab-primary.xml.gz".
  for (std::size_t at = text.find(kHref); at != std::string::npos; at = text.find(kHref, at)) {
    at += kHref.size();
    std::size_t end = text.find('"', at);
    if (end == std::string::npos) break;
    std::string name = text.substr(at, end - at);
    if (isPlainIndexName(name)) names.push_back(name);
  }
  return names;
}

// Signs without prompting and writes an armored signature to a file of its own, leaving the signed
// file as it is. The file has to be final by then, as a later change would make the signature
// fail.
void signDetached(const PublishTools& tools, const std::string& fingerprint,
                  const std::string& file, const std::string& signature) {
  runPublishTool(tools.gpg, {"--batch", "--yes", "--local-user", fingerprint, "--armor",
                             "--detach-sign", "--output", signature, "--", file});
}

// Each package of `kind` in the new tree: the new ones copied from where they were given, the
// others linked from the repository.
void placePackages(const std::string& work, const std::string& repository,
                   const RepositoryState& next, PackageKind kind,
                   const std::vector<std::pair<std::string, std::string>>& newFiles,
                   const std::function<void(const std::string&)>& onNew) {
  // Only the packages of the next state are placed, so pruning needs no deletion: a package
  // dropped from that list is simply not carried into the new tree.
  for (const PublishedPackage& package : next.packages) {
    if (package.kind != kind) continue;
    std::string target = work + "/" + package.file;
    // Each pair in newFiles is the path given and the file in the repository, matched here by the
    // latter. A package without a pair has to be in the old repository already.
    auto given = std::find_if(newFiles.begin(), newFiles.end(),
                              [&](const auto& entry) { return entry.second == package.file; });
    if (given == newFiles.end()) {
      linkOrCopy(repository + "/" + package.file, target);
      continue;
    }
    platform::makeFolders(parentOf(target));
    // A new package is copied, never linked, because onNew may rewrite it: signing through a link
    // would change the user's own file.
    platform::copyFile(given->first, target);
    if (onNew) onNew(target);
  }
}

// Each step reads what the one before it wrote: the pool, then Packages, its gzip form, the
// Release that lists both, the by-hash links taken from Release, and last the signatures over
// Release. Changing an earlier file afterwards would leave digests or signatures that no longer
// match.
void buildApt(const PublishTools& tools, const std::string& work, const std::string& repository,
              const RepositoryState& next, const std::string& fingerprint,
              const std::vector<std::pair<std::string, std::string>>& newFiles) {
  placePackages(work, repository, next, PackageKind::Deb, newFiles, nullptr);
  std::string suite = "dists/" + next.suite;
  std::string binary = next.component + "/binary-" + next.debianArchitecture;
  std::string packages = work + "/" + suite + "/" + binary + "/Packages";
  // Running inside the work folder with a relative path makes the index name its files as
  // pool/..., relative to the repository's top, and not by the temporary folder.
  writeFile(packages, runPublishTool(tools.env, {"-C", work, tools.aptFtparchive, "packages",
                                                 "pool/" + next.component})
                          .output);
  // -k leaves the plain Packages beside the .gz, and -n leaves out name and time, so the same
  // index compresses to the same bytes and keeps its digest.
  runPublishTool(tools.gzip, {"-n", "-9", "-k", packages});

  // This run starts in the suite's folder, since the paths in a Release file are relative to it.
  std::vector<std::string> arguments = {"-C", work + "/" + suite, tools.aptFtparchive};
  std::string prefix = "APT::FTPArchive::Release::";
  for (const auto& [field, value] :
       std::vector<std::pair<std::string, std::string>>{{"Origin", next.name},
                                                        {"Label", next.name},
                                                        {"Suite", next.suite},
                                                        {"Codename", next.suite},
                                                        {"Architectures", next.debianArchitecture},
                                                        {"Components", next.component},
                                                        {"Acquire-By-Hash", "yes"}}) {
    arguments.insert(arguments.end(), {"-o", prefix + field + "=" + value});
  }
  arguments.insert(arguments.end(), {"release", "."});
  std::string release = runPublishTool(tools.env, arguments).output;
  // The output is written only after the tool has ended, so Release does not list itself.
  std::string releaseFile = work + "/" + suite + "/Release";
  writeFile(releaseFile, release);

  // The indexes by their digests, this generation's and the one's before it, which a reader
  // that fetched the old InRelease before the swap asks for after it.
  std::string byHash = "/" + binary + "/by-hash/";
  for (const ReleaseDigest& entry : releaseDigests(release)) {
    // The prefix matches both Packages and Packages.gz. Each is listed under two algorithms and so
    // gets up to two links, such as by-hash/SHA256/DIGEST.
    if (base::hasPrefix(entry.path, binary + "/Packages")) {
      linkOrCopy(work + "/" + suite + "/" + entry.path,
                 work + "/" + suite + byHash + entry.algorithm + "/" + entry.digest);
    }
  }
  // Only digests named in the last Release are carried over, so files from generations before that
  // drop out by themselves. On a first run there is no Release and nothing to carry.
  if (std::optional<std::string> old = readOptionalFile(repository + "/" + suite + "/Release")) {
    for (const ReleaseDigest& entry : releaseDigests(*old)) {
      std::string name = byHash + entry.algorithm + "/" + entry.digest;
      std::string from = repository + "/" + suite + name;
      std::string to = work + "/" + suite + name;
      // An index that did not change has the same digest in both generations and is already in
      // place.
      if (platform::fileStatus(from).exists() && !platform::fileStatus(to).exists())
        linkOrCopy(from, to);
    }
  }
  runPublishTool(tools.gpg, {"--batch", "--yes", "--local-user", fingerprint, "--clearsign",
                             "--output", work + "/" + suite + "/InRelease", "--", releaseFile});
  signDetached(tools, fingerprint, releaseFile, releaseFile + ".gpg");
  writeFile(work + "/" + next.name + ".sources", debianSourcesFile(next));
}

void buildRpm(const PublishTools& tools, const std::string& work, const std::string& repository,
              const RepositoryState& next, const std::string& fingerprint,
              const std::vector<std::pair<std::string, std::string>>& newFiles) {
  // dnf with gpgcheck=1 checks each package's own signature: the new ones are signed here (the
  // key is named by its fingerprint, hexadecimal digits, so the macro expands to nothing else).
  placePackages(work, repository, next, PackageKind::Rpm, newFiles, [&](const std::string& file) {
    // rpmsign rewrites the package, so this has to happen before createrepo_c runs, whose metadata
    // records each package's checksum and size.
    runPublishTool(tools.rpmsign, {"--addsign", "--define", "_gpg_name " + fingerprint, "--define",
                                   "__gpg " + tools.gpg, file});
  });
  // createrepo_c finds the .rpms below the folder (none below pool/ or dists/).
  runPublishTool(tools.createrepo, {"--quiet", work});
  std::string repodata = work + "/repodata";
  // The files listed by the old repomd.xml are kept for one more generation, for a reader that
  // fetched that list before the swap. A name that the new generation also has keeps the new file.
  if (std::optional<std::string> old = readOptionalFile(repository + "/repodata/repomd.xml")) {
    for (const std::string& name : repomdFiles(*old)) {
      std::string from = repository + "/repodata/" + name;
      if (platform::fileStatus(from).exists() &&
          !platform::fileStatus(repodata + "/" + name).exists()) {
        linkOrCopy(from, repodata + "/" + name);
      }
    }
  }
  // Signed after createrepo_c has written repomd.xml; the .repo file sets repo_gpgcheck=1, which
  // makes dnf ask for this signature.
  signDetached(tools, fingerprint, repodata + "/repomd.xml", repodata + "/repomd.xml.asc");
  writeFile(work + "/" + next.name + ".repo", rpmRepoFile(next));
}

}  // namespace

// Builds the whole generation below `work` and only reads from `repository`, so a failure on the
// way leaves the published files as they were. A kind with no package in `next` gets no index and
// no user file.
void buildRepository(const PublishTools& tools, const std::string& work,
                     const std::string& repository, const RepositoryState& next,
                     const std::string& fingerprint,
                     const std::vector<std::pair<std::string, std::string>>& newFiles) {
  auto has = [&](PackageKind kind) {
    return std::any_of(next.packages.begin(), next.packages.end(),
                       [&](const PublishedPackage& package) { return package.kind == kind; });
  };
  if (has(PackageKind::Deb)) buildApt(tools, work, repository, next, fingerprint, newFiles);
  stopIfInterrupted();
  if (has(PackageKind::Rpm)) buildRpm(tools, work, repository, next, fingerprint, newFiles);
  stopIfInterrupted();
  std::string key = runPublishTool(tools.gpg, {"--batch", "--export", fingerprint}).output;
  std::string armored =
      runPublishTool(tools.gpg, {"--batch", "--armor", "--export", fingerprint}).output;
  // The status alone is not enough here: an empty export would otherwise be written as a key file
  // that verifies nothing.
  if (key.empty() || armored.empty()) failPublish("gpg exported no public key for " + fingerprint);
  writeFile(work + "/" + next.name + ".gpg", key);
  writeFile(work + "/" + next.name + ".asc", armored);
  // The record comes last, so a build that stopped early leaves a work folder without one.
  writeFile(work + "/" + kRepositoryStateFile, formatRepositoryState(next));
}

}  // namespace appbundle
