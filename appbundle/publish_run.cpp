// appbundle publish, the verb: every input is checked before anything is written, the new
// repository is made in a folder aside inside it, and then swapped in.
//
// What readers fetch, and why the swap keeps them whole: apt reads dists/SUITE/InRelease (one
// signed file) and then, since it says Acquire-By-Hash, each index by its digest below
// by-hash/SHA256/; dnf reads repodata/repomd.xml and the files it names by their digests. The
// new dists/ and repodata/ are made aside, keep the index files of the generation before them,
// and each replaces the old folder in one step (renameat2 RENAME_EXCHANGE): a reader that read
// the old InRelease or repomd.xml still finds the files it names, and one that reads after the
// swap finds only new ones. New package files are put into pool/ and rpms/ before the swap, and
// the files pruned by --keep are removed after it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "appbundle/package.h"
#include "appbundle/publish.h"
#include "appbundle/publish_indexes.h"
#include "appbundle/tool.h"
#include "base/exception.h"
#include "base/strings.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"
#include "platform/subprocess.h"

namespace appbundle {
namespace {

namespace fs = std::filesystem;
using Tools = PublishTools;

// The lock lies inside the repository folder itself, so openRepository has to pass over this one
// name when it asks whether a folder without a record is empty.
constexpr const char* kLockFile = ".appbundle-repository.lock";

[[noreturn]] void fail(const std::string& reason) {
  failPublish(reason);
}

// splitText leaves out the empty part after the last separator, so output that ends in a newline
// gives one element per printed line. An empty line in the middle still counts, which lets
// readInput check a tool's answer by its number of fields.
std::vector<std::string> lines(const std::string& text) {
  return splitText(text, '\n');
}

// The signing key: exactly one secret key of the keyring that matches and can sign, by its
// fingerprint (which is also what rpmsign's macro is given: hexadecimal digits only).
std::string signingKey(const Tools& tools, const std::string& key) {
  // The `--` keeps a key name that begins with a dash from being taken as an option.
  // Colon-separated records are gpg's format for programs, which the loop below reads by position.
  platform::SubprocessResult run =
      runHelper(tools.gpg, {"--batch", "--with-colons", "--list-secret-keys", "--", key}, true);
  if (base::Result<void> ran = helperRan("gpg", run); !ran) fail(ran.failure().reason);
  if (run.exitStatus != 0) {
    fail("--sign-key " + key + ": no secret key of that name in the GnuPG keyring (" +
         helperMessage(run) + ")");
  }
  std::vector<std::string> fingerprints;
  bool usable = false;
  // A "sec" record sets this and the first "fpr" record after it clears it again. The "fpr"
  // records of subkeys therefore add nothing, and a key counts once, by its primary fingerprint.
  bool wantFingerprint = false;
  for (const std::string& line : lines(run.output)) {
    std::vector<std::string> fields = splitText(line, ':');
    if (fields.empty()) continue;
    // Counting from 0, field 1 of a "sec" record is the validity and field 11 the capabilities. A
    // key with validity `u` and capabilities `scESC` is usable; the same one with validity `e` is
    // not. A record too short to have field 11 is passed over.
    if (fields[0] == "sec" && fields.size() > 11) {
      // Validity 'e' expired, 'r' revoked, 'd' disabled; an upper-case S: it (or a subkey) signs.
      bool valid = fields[1].find_first_of("erd") == std::string::npos;
      usable = valid && fields[11].find('S') != std::string::npos;
      wantFingerprint = true;
    } else if (fields[0] == "fpr" && wantFingerprint && fields.size() > 9) {
      // A matching key that cannot sign is dropped here and not counted. An expired key and its
      // valid successor under the same name thus leave one fingerprint, and the choice is not
      // ambiguous.
      if (usable) fingerprints.push_back(fields[9]);
      wantFingerprint = false;
    }
  }
  if (fingerprints.empty()) {
    fail("--sign-key " + key +
         ": no secret key of that name that can sign (expired, revoked or "
         "without a signing key)");
  }
  if (fingerprints.size() > 1) {
    fail("--sign-key " + key + ": " + std::to_string(fingerprints.size()) +
         " secret keys match; give the fingerprint of one");
  }
  const std::string& fingerprint = fingerprints.front();
  // all_of is true for an empty range, so emptiness needs its own test. Lower-case digits are
  // refused too, since gpg prints fingerprints in upper case.
  if (fingerprint.empty() || !std::all_of(fingerprint.begin(), fingerprint.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
      })) {
    fail("--sign-key " + key + ": gpg gave no fingerprint for it");
  }
  return fingerprint;
}

// sha256sum prints the digest before the file's name, so the first 64 characters are the SHA-256
// in hexadecimal. With shorter output substr returns what there is, and the length test then
// refuses it.
std::string sha256Of(const Tools& tools, const std::string& path) {
  std::string text = runPublishTool(tools.sha256sum, {"--binary", "--", path}).output;
  std::string digest = text.substr(0, 64);
  if (digest.size() != 64) fail(path + ": sha256sum gave no digest");
  return digest;
}

// A package file as given, read by its distribution's tool.
struct Input {
  // As the user typed it, for messages; `path` is the absolute form that the tools are given.
  std::string argument;
  std::string path;
  // Its `file` stays empty here: mergedPackages fills it in on a copy, once the repository's
  // component is known.
  PublishedPackage package;
};

// Takes a package's identity from the package's own metadata, not from its file name; only the
// suffix decides which tool reads it. `tools` is not const because the first .deb or .rpm makes
// the tools of that kind be looked up.
Input readInput(Tools& tools, const std::string& argument) {
  std::error_code error;
  std::string path = fs::absolute(argument, error).lexically_normal().string();
  platform::FileStatus kind = platform::fileStatus(path);
  // is_regular_file follows links, so a link to a package file is accepted, while a folder, a
  // device or a pipe is refused.
  if (!kind.exists() || kind.isFolder() || !fs::is_regular_file(path, error)) {
    fail(argument + ": no such package file");
  }
  Input input;
  input.argument = argument;
  input.path = path;
  PublishedPackage& package = input.package;
  if (base::hasSuffix(path, ".deb")) {
    tools.findDebian();
    package.kind = PackageKind::Deb;
    // The doubled backslashes hand dpkg-deb a literal `\n`, which it turns into a newline itself.
    // This gives one field to a line, in the order in which they are read below.
    platform::SubprocessResult run = runHelper(
        tools.dpkgDeb,
        {"--show", "--showformat=${Package}\\n${Version}\\n${Architecture}\\n", "--", path}, true);
    if (base::Result<void> ran = helperRan("dpkg-deb", run); !ran) fail(ran.failure().reason);
    std::vector<std::string> fields = lines(run.output);
    if (run.exitStatus != 0 || fields.size() != 3) {
      fail(argument + ": not a Debian package (" + helperMessage(run) + ")");
    }
    package.name = fields[0];
    package.version = fields[1];
    package.architecture = fields[2];
  } else if (base::hasSuffix(path, ".rpm")) {
    tools.findRpm();
    package.kind = PackageKind::Rpm;
    // `--nosignature` lets the query read a package without checking its signature, so the
    // signer's key need not be in rpm's own keyring.
    platform::SubprocessResult run = runHelper(
        tools.rpm,
        {"--query", "--package", "--nosignature", "--queryformat",
         "%{NAME}\\n%{EPOCH}\\n%{VERSION}-%{RELEASE}\\n%{ARCH}\\n%{SOURCERPM}\\n", "--", path},
        true);
    if (base::Result<void> ran = helperRan("rpm", run); !ran) fail(ran.failure().reason);
    // Five lines, in the order of the query format. An epoch of 1 with 2.0-1 makes the version
    // `1:2.0-1`; an epoch that rpm prints as `(none)` adds no prefix.
    std::vector<std::string> fields = lines(run.output);
    if (run.exitStatus != 0 || fields.size() != 5) {
      fail(argument + ": not an RPM package (" + helperMessage(run) + ")");
    }
    // A binary package names the source package it was built from; a source package has no such
    // tag, and rpm prints `(none)` for it.
    if (fields[4] == "(none)")
      fail(argument + ": a source RPM package, which dnf does not install");
    package.name = fields[0];
    package.version = (fields[1] == "(none)" ? "" : fields[1] + ":") + fields[2];
    package.architecture = fields[3];
  } else {
    fail(argument + ": not a package (a .deb or .rpm file)");
  }
  // Has to come before the name and version are used any further: they become part of a file path
  // in mergedPackages and of a Lua expression in compareVersions.
  if (base::Result<void> checked = checkPublishedName(package); !checked)
    fail(argument + ": " + checked.failure().reason);
  package.digest = sha256Of(tools, path);
  return input;
}

// Gives keepNewest its order, by each distribution's own rules: positive when `a` is the newer,
// negative when `b` is, 0 when they are the same.
int compareVersions(const Tools& tools, PackageKind kind, const std::string& a,
                    const std::string& b) {
  if (a == b) return 0;
  if (kind == PackageKind::Deb) {
    platform::SubprocessResult run =
        runHelper(tools.dpkg, {"--compare-versions", a, "gt", b}, true);
    if (base::Result<void> ran = helperRan("dpkg", run); !ran) fail(ran.failure().reason);
    // dpkg exits with 0 when the relation holds and with 1 when it does not. Any other status is
    // an error of dpkg and must not be read as an answer.
    if (run.exitStatus != 0 && run.exitStatus != 1) fail("dpkg failed: " + helperMessage(run));
    return run.exitStatus == 0 ? 1 : -1;
  }
  // Both versions hold only letters, digits and ._+~^:- (checkPublishedName): no quote.
  std::string text = runPublishTool(tools.rpm, {"--eval", "%{lua:print(rpm.vercmp(\"" + a +
                                                              "\", \"" + b + "\"))}"})
                         .output;
  // rpm ends the printed number with a newline, which has to go before the comparison with "0".
  text = base::trimmingWhitespaceAndNewlines(text);
  return text == "0" ? 0 : (base::hasPrefix(text, "-") ? -1 : 1);
}

// ---- The repository folder ------------------------------------------------------------------

struct Repository {
  std::string folder;
  bool made = false;  // made by this run: removed again when it fails
  // Empty until the lock is taken. forgetNewRepository looks at it, so that a run refused because
  // another one holds the lock leaves that lock file alone.
  std::optional<int> lock;
  std::optional<RepositoryState> state;  // absent for a new one
};

// Fills the caller's object step by step instead of returning one: when a later step throws,
// `made` and `lock` already tell forgetNewRepository what there is to undo.
void openRepository(const std::string& argument, Repository& repository) {
  std::error_code error;
  std::string folder = fs::absolute(argument, error).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  repository.folder = folder;
  platform::FileStatus kind = platform::fileStatus(folder);
  if (kind.exists() && !kind.isFolder()) fail("--repository " + argument + ": not a folder");
  // Only the last folder of the path is made. A missing parent is refused, so a mistyped path does
  // not grow a whole tree.
  if (!kind.exists()) {
    std::string parent = fs::path(folder).parent_path().string();
    if (!platform::fileStatus(parent).isFolder()) {
      fail("--repository " + argument + ": its folder " + parent + " does not exist");
    }
    if (!platform::createDirectory(folder)) fail("--repository " + argument + ": cannot be made");
    repository.made = true;
  }
  std::string statePath = folder + "/" + kRepositoryStateFile;
  // Without a record the folder must be empty but for the lock file. Publishing into a folder of
  // other files could otherwise replace or mix with them.
  if (!platform::itemExists(statePath)) {
    base::Result<std::vector<std::string>> entries = platform::contentsOfDirectory(folder);
    if (!entries) fail("--repository " + argument + ": cannot be read");
    for (const std::string& entry : *entries) {
      if (entry != kLockFile) {
        fail("--repository " + argument +
             ": the folder holds files that appbundle publish did "
             "not write (" +
             entry + ", and no " + kRepositoryStateFile + "); give an empty or a new folder");
      }
    }
  }
  repository.lock = platform::lockFile(folder + "/" + kLockFile);
  if (!repository.lock) fail("--repository " + argument + ": another publish is writing to it");
  // Read after the lock is taken, so that the record cannot be one that another publish is about
  // to replace. The limit for its size is 64 MiB.
  if (platform::itemExists(statePath)) {
    base::Result<std::string> text = platform::readFile(statePath, std::size_t{64} << 20);
    if (!text) fail(statePath + ": cannot be read (" + text.failure().reason + ")");
    base::Result<RepositoryState> state = parseRepositoryState(*text);
    if (!state) {
      fail(statePath + ": not a record that appbundle publish wrote (" + state.failure().reason +
           ")");
    }
    repository.state = *state;
  }
}

// The repository's settings: those of its record, which the options may not change (but for
// the address it is served from), or for a new one the options' and defaults.
RepositoryState settingsOf(const Repository& repository, const PublishOptions& options,
                           const std::vector<Input>& inputs) {
  // Passes the value through when it is well formed and throws otherwise, so each setting below is
  // checked where it is assigned.
  auto check = [](const std::string& what, const std::string& value) {
    if (base::Result<void> checked = checkRepositoryWord(what, value); !checked)
      fail(checked.failure().reason);
    return value;
  };
  // The pair holds the Debian name first and the RPM name second, such as amd64 and x86_64 for the
  // same machine.
  std::optional<std::pair<std::string, std::string>> architecture;
  if (options.architecture) {
    architecture = architectureNames(*options.architecture);
    if (!architecture) {
      fail("--architecture " + *options.architecture + ": not an architecture this tool knows");
    }
  }
  // For an existing repository an option may repeat a recorded value but not change it. Without
  // `--url` the recorded address stays, and it is checked again either way.
  if (const std::optional<RepositoryState>& state = repository.state) {
    RepositoryState settings = *state;
    auto same = [](const char* option, const std::optional<std::string>& given,
                   const std::string& value) {
      if (given && *given != value) {
        fail(std::string(option) + " " + *given + ": the repository's is " + value +
             ", fixed when it was made");
      }
    };
    same("--suite", options.suite, settings.suite);
    same("--component", options.component, settings.component);
    same("--name", options.name, settings.name);
    // Comparing the Debian name is enough, since the pair ties the RPM name to it.
    if (architecture) same("--architecture", architecture->first, settings.debianArchitecture);
    if (options.url) settings.url = *options.url;
    if (base::Result<void> checked = checkRepositoryUrl(settings.url); !checked)
      fail("--url: " + checked.failure().reason);
    return settings;
  }
  RepositoryState settings;
  settings.suite = check("--suite", options.suite.value_or("stable"));
  settings.component = check("--component", options.component.value_or("main"));
  // The name becomes that of the key, .sources and .repo files, so one derived from the folder has
  // to pass the same check as one given with `--name`.
  if (options.name) {
    settings.name = check("--name", *options.name);
  } else {
    std::optional<std::string> name =
        packageNameFrom(fs::path(repository.folder).filename().string());
    if (!name) fail("--repository " + repository.folder + ": its name makes no name; give --name");
    settings.name = check("--name", *name);
  }
  // Without `--architecture` the first package that is not architecture-independent and has a
  // known architecture decides. A noarch .rpm followed by an amd64 .deb makes an amd64 repository.
  // A package of another architecture is not refused here but in mergedPackages.
  if (!architecture) {
    for (const Input& input : inputs) {
      if (input.package.architecture != "all" && input.package.architecture != "noarch") {
        architecture = architectureNames(input.package.architecture);
        if (architecture) break;
      }
    }
  }
  // With nothing but architecture-independent packages, the architecture that this program was
  // built for is used.
  if (!architecture) {
#if defined(__x86_64__)
    architecture = architectureNames("amd64");
#elif defined(__aarch64__)
    architecture = architectureNames("arm64");
#else
    fail("give the repository's architecture with --architecture");
#endif
  }
  settings.debianArchitecture = architecture->first;
  settings.rpmArchitecture = architecture->second;
  settings.url = options.url.value_or("file://" + repository.folder);
  if (base::Result<void> checked = checkRepositoryUrl(settings.url); !checked) {
    fail((options.url ? "--url: " : "the repository's folder makes no address: ") +
         checked.failure().reason + (options.url ? "" : "; give --url"));
  }
  return settings;
}

// The packages the repository will hold: what it had and the new ones, each refused that is of
// another architecture or that repeats a name and version with other contents.
std::vector<PublishedPackage> mergedPackages(const RepositoryState& settings,
                                             const std::vector<Input>& inputs,
                                             std::vector<const Input*>& added) {
  // `added` receives pointers into `inputs`, so that vector must not grow or be destroyed while
  // they are in use.
  std::vector<PublishedPackage> packages = settings.packages;
  for (const Input& input : inputs) {
    PublishedPackage package = input.package;
    bool deb = package.kind == PackageKind::Deb;
    const std::string& own = deb ? settings.debianArchitecture : settings.rpmArchitecture;
    if (package.architecture != own && package.architecture != (deb ? "all" : "noarch")) {
      fail(input.argument + ": a package for " + package.architecture +
           ", and the repository is for " + own + " (and " + (deb ? "all" : "noarch") + ")");
    }
    package.file = repositoryFileOf(package, settings.component);
    // The search also covers inputs accepted earlier in this loop, so one package given twice in a
    // single run is added once. The digest is that of the file as given, before an .rpm is signed,
    // which is what makes a repeated publish recognisable.
    auto same = std::find_if(packages.begin(), packages.end(), [&](const PublishedPackage& other) {
      return other.kind == package.kind && other.name == package.name &&
             other.version == package.version && other.architecture == package.architecture;
    });
    if (same != packages.end()) {
      if (same->digest != package.digest) {
        fail(input.argument + ": " + package.name + " " + package.version + " (" +
             package.architecture +
             ") is in the repository already, with other contents; give "
             "the new package a new version or release");
      }
      std::printf("already published: %s\n", same->file.c_str());
      continue;
    }
    packages.push_back(package);
    added.push_back(&input);
  }
  return packages;
}

// Tells a package that this run brings from one the record already held: the former has no file in
// the repository yet, so runPublish must neither look for it nor remove it there.
bool isAdded(const std::vector<const Input*>& added, const PublishedPackage& package) {
  return std::any_of(added.begin(), added.end(), [&](const Input* input) {
    return input->package.digest == package.digest && input->package.name == package.name &&
           input->package.version == package.version;
  });
}

// Removes the file and the folders above it that it leaves empty, up to the repository.
void removeWithEmptyFolders(const std::string& repository, const std::string& file) {
  // For `pool/main/liba/libabc/x.deb` the file goes first, then `libabc`, `liba` and `main`, as
  // long as each is empty. The loop ends before `pool` itself, and for an .rpm it ends at `rpms`
  // at once.
  platform::removeItem(repository + "/" + file);
  std::error_code error;
  fs::path folder = fs::path(file).parent_path();
  while (!folder.empty() && folder != "pool" && folder != "rpms") {
    if (!fs::remove(repository + "/" + folder.string(), error)) break;  // not empty
    folder = folder.parent_path();
  }
}

// After a failure: a folder this run made is removed, and the lock file that it left in an empty
// one, so that nothing is left of a repository that was never made.
void forgetNewRepository(const std::optional<Repository>& repository) {
  // A repository that had a record is left as it is. The handlers also call this before
  // openRepository has run, when there is no object yet.
  if (!repository || repository->state) return;
  if (repository->made) {
    platform::removeItem(repository->folder);
  } else if (repository->lock &&
             !platform::itemExists(repository->folder + "/" + kRepositoryStateFile)) {
    platform::unlockFile(*repository->lock, repository->folder + "/" + kLockFile, true);
  }
}

}  // namespace

// Returns the exit status: 0 for success or help, 2 for wrong usage, 1 for any other failure.
int runPublish(const Arguments& arguments) {
  platform::InterruptibleScope interruptible;
  // Declared outside the `try` so that the handlers can still reach it.
  std::optional<Repository> repository;
  try {
    PublishOptions options = parsePublishOptions(arguments);
    // Answered before any tool is looked for, so help works on a machine without gpg.
    if (options.help) {
      std::fputs(publishUsage(), stdout);
      return 0;
    }
    Tools tools;
    tools.gpg = requiredPublishTool("gpg", "gnupg");
    tools.env = requiredPublishTool("env", "coreutils");
    tools.gzip = requiredPublishTool("gzip", "gzip");
    tools.sha256sum = requiredPublishTool("sha256sum", "coreutils");
    std::string fingerprint = signingKey(tools, *options.signKey);
    std::vector<Input> inputs;
    // The packages are read before the repository is opened, so an unreadable one is refused
    // before a folder is made or a lock taken.
    for (const std::string& argument : options.packages) {
      inputs.push_back(readInput(tools, argument));
    }
    repository.emplace();
    openRepository(*options.repository, *repository);
    RepositoryState next = settingsOf(*repository, options, inputs);
    std::vector<const Input*> added;
    std::vector<PublishedPackage> merged = mergedPackages(next, inputs, added);
    // Goes over the recorded packages as well as the new ones. Adding a .deb to a repository that
    // also holds .rpms needs the RPM tools too, because both indexes are made anew.
    for (const PublishedPackage& package : merged) {
      (package.kind == PackageKind::Deb) ? tools.findDebian() : tools.findRpm();
      // The new generation links to the recorded files, so each must be there before any work
      // begins.
      if (!isAdded(added, package) &&
          !platform::fileStatus(repository->folder + "/" + package.file).exists()) {
        fail(repository->folder + "/" + package.file +
             ": the repository's record names this file, which is missing");
      }
    }
    // Pruning sees old and new packages together, so a package given in this run can itself be
    // dropped when enough newer versions exist.
    next.packages = keepNewest(merged, options.keep,
                               [&](PackageKind kind, const std::string& a, const std::string& b) {
                                 return compareVersions(tools, kind, a, b);
                               });
    // Built from what pruning left, so a new package that was dropped at once is not copied. The
    // place comes from `package.file`, as that of the input was never filled in.
    std::vector<std::pair<std::string, std::string>> newFiles;  // given path, repository file
    for (const PublishedPackage& package : next.packages) {
      for (const Input* input : added) {
        if (input->package.digest == package.digest && input->package.name == package.name &&
            input->package.version == package.version) {
          newFiles.emplace_back(input->path, package.file);
        }
      }
    }
    const std::string& folder = repository->folder;
    {
      // The destructor removes the folder on every way out of this block, by an exception too. It
      // lies inside the repository, so the renames below stay on one file system.
      struct Work {
        std::string path;
        ~Work() { platform::removeItem(path); }
      } work{platform::makeFolderBeside(folder + "/publish")};
      buildRepository(tools, work.path, folder, next, fingerprint, newFiles);
      stopIfInterrupted();

      // Into place: the new package files first (nothing names them yet), then the indexes,
      // then the users' files and the record.
      std::vector<std::string> moved;
      try {
        for (const auto& [given, file] : newFiles) {
          platform::makeFolders(fs::path(folder + "/" + file).parent_path().string());
          if (!platform::renameFile(work.path + "/" + file, folder + "/" + file)) {
            fail(folder + "/" + file + ": cannot be put into place");
          }
          moved.push_back(file);
        }
      } catch (...) {
        // Takes back the package files already moved, since the record in place does not name them
        // and no later pruning would find them.
        for (const std::string& file : moved) removeWithEmptyFolders(folder, file);
        throw;
      }
      for (const char* index : {"dists", "repodata"}) {
        // A repository of one kind of package has just one of the two folders.
        if (platform::fileStatus(work.path + "/" + index).isFolder()) {
          platform::moveIntoPlace(work.path + "/" + index, folder + "/" + index, true);
        }
      }
      for (const std::string& name :
           {next.name + ".gpg", next.name + ".asc", next.name + ".sources", next.name + ".repo",
            std::string(kRepositoryStateFile)}) {
        // The record is the last in the list, so it names the new packages only once their files
        // and indexes are in place.
        if (platform::itemExists(work.path + "/" + name) &&
            !platform::renameFile(work.path + "/" + name, folder + "/" + name)) {
          fail(folder + "/" + name + ": cannot be put into place");
        }
      }
    }
    std::set<std::string> kept;
    for (const PublishedPackage& package : next.packages) kept.insert(package.file);
    for (const PublishedPackage& package : merged) {
      if (kept.count(package.file)) continue;
      // With `--keep 2` and 1.0 and 9.0 recorded, adding 10.0 removes the file of 1.0. Adding 0.5
      // instead reports 0.5 as pruned but removes nothing, because its file was never put into
      // place.
      if (!isAdded(added, package)) removeWithEmptyFolders(folder, package.file);
      std::printf("pruned: %s %s (%s)\n", package.name.c_str(), package.version.c_str(),
                  package.architecture.c_str());
    }
    for (const auto& [given, file] : newFiles) std::printf("added: %s\n", file.c_str());
    for (const char* suffix : {".gpg", ".asc", ".sources", ".repo"}) {
      std::string file = folder + "/" + next.name + suffix;
      if (platform::itemExists(file)) std::printf("for users: %s\n", file.c_str());
    }
    // Held until pruning is done, so that no other publish reads the folder halfway. The `false`
    // contrasts with forgetNewRepository, which passes `true` to have the lock file removed.
    platform::unlockFile(*repository->lock, folder + "/" + kLockFile, false);
    return 0;
  } catch (const base::Exception& failure) {
    forgetNewRepository(repository);
    std::fprintf(stderr, "appbundle publish: %s\n", failure.reason().c_str());
    if (failure.kind() != base::FailureKind::Usage) return 1;
    std::fputs("Try 'appbundle publish --help'.\n", stderr);
    return 2;
  } catch (const std::exception& failure) {
    forgetNewRepository(repository);
    std::fprintf(stderr, "appbundle publish: %s\n", failure.what());
    return 1;
  }
}

}  // namespace appbundle
