// appbundle publish: a signed apt repository that apt-get, with its own state in a scratch root
// and trusting only the test's throwaway key, verifies, offers version 1 of a package from, and
// then the upgrade to version 2, which installs and upgrades in a scratch root; a signed rpm
// repository read back by gpg, rpm and createrepo_c's tools; each bad input refused with the
// repository left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/display.h"
#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

// Drives the tool's publish verb through runTool and judges the result with system programs
// started by runCommand, so the repositories are read by the tools that would consume them. The
// base fixture makes a GnuPG home and signing key in the test folder. The derived one also builds
// real packages, while the refusal test gets by with tiny ones from dpkg-deb. ScratchApt ties apt
// and dpkg to one root, so what dpkg installs is what apt then reports as installed. The walks
// depend on their order: later steps compare against files and state that earlier publishes and
// installs left behind.
constexpr char kSystemPath[] = "/usr/sbin:/usr/bin:/sbin:/bin";
constexpr char kPackage[] = "com.example.app";

// A file that can't be opened reads as an empty string, since the failed stream is at its end at
// once. A missing file therefore shows up as a failed comparison in the caller and not as an
// exception.
std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Looks in the same four folders that kSystemPath names, so a program found here is one that
// runCommand can also start by its bare name. Keep the two lists in step.
bool haveProgram(const std::string& name) {
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    if (::access((std::string(folder) + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A system tool in `workingDirectory`, with a clean environment and these variables, its
// output and error output together.
CommandResult runCommand(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& variables = {},
                         const std::string& workingDirectory = "/") {
  // Copied because execvpe takes pointers to writable characters, which the const arguments can't
  // give.
  std::vector<std::string> argv = arguments;
  std::vector<std::string> environment = {std::string("PATH=") + kSystemPath, "HOME=/nonexistent",
                                          "LC_ALL=C.UTF-8"};
  // The caller's variables come after the three fixed ones, and nothing is taken from the
  // environment of the test process. A GNUPGHOME or APT_CONFIG set on the machine therefore can't
  // leak into a check.
  environment.insert(environment.end(), variables.begin(), variables.end());
  // These point into the strings of argv and environment, so neither vector may change from here
  // until the child has called execvpe. The null pointer at the end of each list is what marks its
  // length.
  std::vector<char*> argPointers, envPointers;
  for (std::string& text : argv) argPointers.push_back(text.data());
  for (std::string& text : environment) envPointers.push_back(text.data());
  argPointers.push_back(nullptr);
  envPointers.push_back(nullptr);
  // A temporary file and not a pipe: the parent reads nothing until the child has ended, and a
  // child that filled a pipe would block for ever.
  FILE* out = std::tmpfile();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(out), 2);
    // Standard input is empty, so a program that asks a question gets end of file and doesn't wait
    // for a terminal.
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    // The child leaves with 126 when the folder can't be entered and with 127 when the program
    // can't be started. It uses _exit so that buffers and exit handlers copied from the test
    // process don't run a second time.
    if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    ::execvpe(argPointers[0], argPointers.data(), envPointers.data());
    ::_exit(127);
  }
  CommandResult result;
  int status = 0;
  // Just a normal exit sets exitStatus here; a child ended by a signal, or a failed fork, leaves
  // it as CommandResult made it.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  }
  std::fflush(out);
  // Parent and child share one file offset, which stands at the end of the child's output, so
  // without the rewind nothing would be read.
  std::rewind(out);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
    // Appended by count, so output with null bytes in it is kept whole.
    result.output.append(buffer, got);
  }
  std::fclose(out);
  return result;
}

// Every file below the folder with its bytes, and every folder: what a refused publish must
// leave as it was.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  // Two snapshots are equal when they hold the same paths with the same bytes; times and
  // permissions aren't compared. A folder that doesn't exist gives an empty map.
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const std::string& entry : listTree(folder)) {
    // Folders are the entries that end in a slash. They get an empty value, and the slash in the
    // key still tells them from an empty file.
    files[entry] = entry.back() == '/' ? "" : readText(folder + "/" + entry);
  }
  return files;
}

// A Debian package made by hand with dpkg-deb: the smallest that shows a fault.
void writeTinyDeb(const std::string& path, const std::string& architecture,
                  const std::string& version, const std::string& content) {
  // The tree is built beside the package, as in one.deb.tree for one.deb, and removed once the
  // build has succeeded.
  std::string tree = path + ".tree";
  writeFile(tree + "/DEBIAN/control", "Package: " + std::string(kPackage) + "\nVersion: " +
                                          version + "\nArchitecture: " + architecture +
                                          "\nMaintainer: Jo Packager <jo@example.org>\n"
                                          "Description: tiny\n");
  writeFile(tree + "/usr/share/tiny/content", content);
  // With --root-owner-group the packed files belong to root whoever runs the test, so no root
  // rights are needed here.
  CommandResult built = runCommand({"dpkg-deb", "--root-owner-group", "--build", tree, path});
  // A fatal assertion returns from this helper alone, which is why callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(built.exitStatus, 0) << built.output;
  fs::remove_all(tree);
}

// Gives each test its own signing key and the publish calls that use it. The key lives in the test
// folder, so the user's own keyring is neither read nor changed.
class AppbundlePublish : public BlackboxTest {
 protected:
  void SetUp() override {
    for (const char* program : {"gpg", "gpgconf", "dpkg-deb", "apt-ftparchive"}) {
      // GTEST_SKIP returns from SetUp, so on a machine without one of these programs no key is
      // made and keyMade_ stays false.
      if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
    }
    // GnuPG warns about a home that others can enter, hence the mode 0700.
    ASSERT_EQ(::mkdir(gnupgHome().c_str(), 0700), 0);
    ASSERT_NO_FATAL_FAILURE(makeKey(gnupgHome(), kKeyUser));
    keyMade_ = true;
  }

  // GnuPG starts an agent for a home in the background, and it would outlive the test and its
  // folder. The two other homes are made by single tests, so each is looked for before its agent
  // is stopped.
  void TearDown() override {
    if (!keyMade_) return;
    for (const std::string& home :
         {gnupgHome(), folder() + "/other-gnupg", folder() + "/verify-gnupg"}) {
      if (fs::exists(home)) runCommand({"gpgconf", "--kill", "all"}, {"GNUPGHOME=" + home});
    }
  }

  static constexpr const char* kKeyUser = "Example Repository <repository@example.org>";

  std::string gnupgHome() const { return folder() + "/gnupg"; }
  std::string repository() const { return folder() + "/repository"; }

  // A signing key without a passphrase in its own GnuPG home.
  void makeKey(const std::string& home, const std::string& user) const {
    // Batch mode with an empty passphrase keeps gpg from prompting, here and at later signing. The
    // last three arguments are the algorithm, the usage and the expiry: an ed25519 key that can
    // sign and never expires.
    CommandResult made = runCommand(
        {"gpg", "--batch", "--passphrase", "", "--quick-gen-key", user, "ed25519", "sign", "never"},
        {"GNUPGHOME=" + home});
    ASSERT_EQ(made.exitStatus, 0) << made.output;
  }

  ToolRun publish(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "publish");
    ToolOptions options;
    options.workingDirectory = folder();
    options.home = home();
    // The tool finds the signing key through GNUPGHOME alone, so a test changes what can be signed
    // with by changing what is in that keyring.
    options.environment = {{"GNUPGHOME", gnupgHome()},
                           {"PATH", kSystemPath},
                           {"DEBFULLNAME", "Jo Packager"},
                           {"DEBEMAIL", "jo@example.org"}};
    return runTool(arguments, options);
  }

  // The list is appended unchanged after the fixed options, so it may hold options as well as
  // packages: the rpm walk passes {second, "--keep", "1"}. The name given here is the stem of the
  // files the tests read back, such as example.sources and example.repo.
  ToolRun publishTo(std::vector<std::string> packages) const {
    std::vector<std::string> arguments = {"--repository",           repository(), "--sign-key",
                                          "repository@example.org", "--name",     "example"};
    arguments.insert(arguments.end(), packages.begin(), packages.end());
    return publish(arguments);
  }

 private:
  // Set at the end of SetUp, once the key exists, and tells TearDown whether there is anything to
  // stop.
  bool keyMade_ = false;
};

// The walks through both repositories, with packages that `appbundle package` makes.
class AppbundlePublishWalk : public AppbundlePublish {
 protected:
  void SetUp() override {
    AppbundlePublish::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so without this
    // check the setup would go on without a key.
    if (IsSkipped() || HasFatalFailure()) return;
    if (::geteuid() != 0) GTEST_SKIP() << "installing into a scratch root needs root";
    // The class holds just the byte "c": the walks install the application and read its files but
    // don't start it.
    writeJar(folder() + "/app.jar", {manifest("example.Main"), {"example/Main.class", "c"}});
  }

  // The package of a tiny bundle of that version, made by the tool's own package verb.
  std::string package(const std::string& type, const std::string& version) const {
    // Both versions produce a bundle called Example.app, so each version gets its own folder, such
    // as bundles-1.0, and the second doesn't overwrite the first.
    std::string bundles = folder() + "/bundles-" + version;
    makeFolders(bundles);
    ToolOptions options;
    options.workingDirectory = folder();
    options.home = home();
    options.environment = {{"DEBFULLNAME", "Jo Packager"}, {"DEBEMAIL", "jo@example.org"}};
    ToolRun made =
        runTool({"create", "--name", "Example", "--identifier", "com.example.App", "--main-jar",
                 "app.jar", "--app-version", version, "--java-version", "17", "--dest", bundles},
                options);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(made.exitStatus, 0) << made.describe();
    ToolRun packaged =
        runTool({"package", "--type", type, bundles + "/Example.app", "--dest", bundles}, options);
    EXPECT_EQ(packaged.exitStatus, 0) << packaged.describe();
    // The path is the first line the verb prints. Without a line break find gives npos, and substr
    // then returns the whole output.
    return packaged.standardOutput.substr(0, packaged.standardOutput.find('\n'));
  }
};

// apt with its own state in a scratch root, which is also dpkg's root.
class ScratchApt {
 public:
  // The root must be an absolute path without a slash at its end, since paths inside it are joined
  // on with a leading slash.
  explicit ScratchApt(std::string root) : root_(std::move(root)) {
    for (const char* folder :
         {"/etc/apt/sources.list.d", "/etc/apt/apt.conf.d", "/etc/apt/preferences.d",
          "/etc/apt/trusted.gpg.d", "/var/lib/apt/lists/partial", "/var/cache/apt/archives/partial",
          "/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers", "/keys",
          "/downloads"}) {
      makeFolders(root_ + folder);
    }
    // An empty status file is a valid dpkg database with nothing installed, which is why the first
    // policy check can expect "Installed: (none)".
    writeFile(root_ + "/var/lib/dpkg/status", "");
    writeFile(root_ + "/var/lib/dpkg/available", "");
    // Dir moves apt's paths into the root, but the fetch methods are programs and must still come
    // from the machine. The sandbox user is root because apt would otherwise drop to an account
    // that may not be able to read the test folder. The architecture is fixed so that the host's
    // doesn't decide which packages are offered.
    writeFile(root_ + "/apt.conf", "Dir \"" + root_ +
                                       "/\";\n"
                                       "Dir::State::status \"" +
                                       root_ +
                                       "/var/lib/dpkg/status\";\n"
                                       "Dir::Bin::methods \"/usr/lib/apt/methods\";\n"
                                       "APT::Sandbox::User \"root\";\n"
                                       "Debug::NoLocking \"true\";\n"
                                       "APT::Architecture \"amd64\";\n"
                                       "APT::Architectures { \"amd64\"; };\n");
  }

  // The sources file as written, its Signed-By pointed at the key's copy in the root.
  void addSources(const std::string& sources, const std::string& key) const {
    // Overwrites, because a test may call this again to swap the trusted key under the same name,
    // as the end of the apt walk does.
    fs::copy_file(key, root_ + "/keys/example.gpg", fs::copy_options::overwrite_existing);
    std::string text = readText(sources);
    std::string line = "Signed-By: /etc/apt/keyrings/example.gpg\n";
    // The whole line is matched with its line break, so a changed Signed-By line in the published
    // file fails the assertion below and apt is never run with a path outside the root.
    std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, line.size(), "Signed-By: " + root_ + "/keys/example.gpg\n");
    writeFile(root_ + "/etc/apt/sources.list.d/example.sources", text);
  }

  // apt-get or apt-cache with only this root's configuration: the file that APT_CONFIG names is
  // read first, and the Dir it sets makes every other configuration file the root's own (none
  // of the machine's apt.conf.d, keyrings or lists).
  CommandResult apt(const std::string& program, std::vector<std::string> arguments,
                    const std::string& workingDirectory = "/") const {
    arguments.insert(arguments.begin(), program);
    return runCommand(arguments, {"APT_CONFIG=" + root_ + "/apt.conf"}, workingDirectory);
  }

  // apt-get download into the root's downloads folder: the file it fetched.
  std::string download(const std::string& version) const {
    // The =version part asks for that exact version even if the repository offers a newer one.
    // apt-get download writes into the current folder, hence the working directory.
    CommandResult got =
        apt("apt-get", {"download", std::string(kPackage) + "=" + version}, root_ + "/downloads");
    EXPECT_EQ(got.exitStatus, 0) << got.output;
    // The name is put together and not read from apt's output: version 1.0-1 gives
    // com.example.app_1.0-1_amd64.deb.
    return root_ + "/downloads/" + kPackage + "_" + version + "_amd64.deb";
  }

  // The scratch database knows no other package, so dependencies can't be met there, and
  // --force-depends turns that error into a warning. With --root dpkg updates the same status file
  // that apt.conf names, which lets apt see the installed version. The log goes to /dev/null to
  // spare the machine's own.
  CommandResult dpkgInstall(const std::string& deb) const {
    return runCommand(
        {"dpkg", "--root=" + root_, "--log=/dev/null", "--force-depends", "--install", deb});
  }

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// The SHA256 entries of a Release file for the Packages indexes: digest and path.
std::vector<std::pair<std::string, std::string>> packagesDigests(const std::string& release) {
  std::vector<std::pair<std::string, std::string>> digests;
  // The leading line break ties the match to a whole line, so the word inside another field isn't
  // taken for the section.
  std::size_t section = release.find("\nSHA256:\n");
  if (section == std::string::npos) return digests;
  // Nine characters are skipped: the line break, the seven of "SHA256:" and the second line break.
  // Reading starts at the first entry.
  std::istringstream lines(release.substr(section + 9));
  // Entries are indented by a space, so the first line that isn't ends the section.
  for (std::string line; std::getline(lines, line) && line.starts_with(" ");) {
    std::istringstream fields(line);
    std::string digest, size, path;
    fields >> digest >> size >> path;
    // A match on part of the path takes compressed forms of the index too, each with its own
    // digest.
    if (path.find("/Packages") != std::string::npos) digests.emplace_back(digest, path);
  }
  return digests;
}

TEST_F(AppbundlePublishWalk, AptVerifiesOffersVersionOneThenTheUpgradeWhichInstallsAndUpgrades) {
  for (const char* program : {"apt-get", "dpkg", "dpkg-shlibdeps"}) {
    if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
  }
  std::string first = package("deb", "1.0");
  std::string second = package("deb", "2.0");
  ToolRun published = publishTo({first});
  ASSERT_EQ(published.exitStatus, 0) << published.describe();
  // Compared whole, so an added, missing or reordered field fails as well as a wrong value.
  EXPECT_EQ(readText(repository() + "/example.sources"),
            "Types: deb\nURIs: file://" + repository() +
                "\nSuites: stable\nComponents: main\nArchitectures: amd64\n"
                "Signed-By: /etc/apt/keyrings/example.gpg\n");
  std::string key = readText(repository() + "/example.gpg");
  EXPECT_FALSE(key.starts_with("-----BEGIN")) << "the key for Signed-By is binary";
  EXPECT_TRUE(
      fs::exists(repository() + "/pool/main/c/com.example.app/" + kPackage + "_1.0-1_amd64.deb"));

  ScratchApt apt(folder() + "/root");
  ASSERT_NO_FATAL_FAILURE(
      apt.addSources(repository() + "/example.sources", repository() + "/example.gpg"));
  CommandResult updated = apt.apt("apt-get", {"update"});
  ASSERT_EQ(updated.exitStatus, 0) << updated.output;
  // apt-get update can exit with 0 although it warned about or ignored something, so its output is
  // searched too.
  EXPECT_EQ(updated.output.find("W:"), std::string::npos) << updated.output;
  EXPECT_EQ(updated.output.find("Ign:"), std::string::npos) << updated.output;
  CommandResult policy = apt.apt("apt-cache", {"policy", kPackage});
  // Both lines are matched as one text, which also checks that they belong together. The bundle's
  // version 1.0 has become the package version 1.0-1.
  EXPECT_NE(policy.output.find("Installed: (none)\n  Candidate: 1.0-1\n"), std::string::npos)
      << policy.output;

  CommandResult installed = apt.dpkgInstall(apt.download("1.0-1"));
  ASSERT_EQ(installed.exitStatus, 0) << installed.output;
  std::string plist = apt.root() + "/opt/com.example.app/Example.app/Contents/Info.plist";
  EXPECT_NE(readText(plist).find("<string>1.0</string>"), std::string::npos);

  // Version 2 beside version 1; a reader that read the old InRelease before the swap still
  // finds the indexes it names, by their digests.
  std::string oldRelease = readText(repository() + "/dists/stable/Release");
  // Just the new package is passed; version 1 is in the repository from the first publish. The old
  // Release had to be read before this call, as it is about to be replaced.
  published = publishTo({second});
  ASSERT_EQ(published.exitStatus, 0) << published.describe();
  std::vector<std::pair<std::string, std::string>> oldIndexes = packagesDigests(oldRelease);
  ASSERT_EQ(oldIndexes.size(), 2u) << oldRelease;
  for (const auto& [digest, path] : oldIndexes) {
    // The index's file name is cut off and the digest put in its place: main/binary-amd64/Packages
    // becomes main/binary-amd64/by-hash/SHA256/ and the digest.
    std::string byHash = repository() + "/dists/stable/" + path.substr(0, path.rfind('/')) +
                         "/by-hash/SHA256/" + digest;
    CommandResult sum = runCommand({"sha256sum", byHash});
    // sha256sum prints 64 hexadecimal digits before the file name. If the file is missing the
    // output is an error message, which can't equal the digest, so this line covers existence and
    // contents together.
    EXPECT_EQ(sum.output.substr(0, 64), digest) << path << ": " << sum.output;
  }
  updated = apt.apt("apt-get", {"update"});
  ASSERT_EQ(updated.exitStatus, 0) << updated.output;
  policy = apt.apt("apt-cache", {"policy", kPackage});
  // Installed comes from dpkg's status file in the root and Candidate from the lists just fetched,
  // so this line needs both the earlier install and the second update.
  EXPECT_NE(policy.output.find("Installed: 1.0-1\n  Candidate: 2.0-1\n"), std::string::npos)
      << policy.output;
  CommandResult upgraded = apt.dpkgInstall(apt.download("2.0-1"));
  ASSERT_EQ(upgraded.exitStatus, 0) << upgraded.output;
  EXPECT_NE(readText(plist).find("<string>2.0</string>"), std::string::npos);
  // No shell is involved, so ${Version} and ${Status} reach dpkg-query as they stand. The format
  // has no line break, and so neither has the expected text.
  CommandResult status = runCommand({"dpkg-query", "--admindir=" + apt.root() + "/var/lib/dpkg",
                                     "--show", "--showformat=${Version} ${Status}", kPackage});
  EXPECT_EQ(status.output, "2.0-1 install ok installed");

  // The signature is what apt trusts: with another key in Signed-By the update fails.
  std::string otherHome = folder() + "/other-gnupg";
  ASSERT_EQ(::mkdir(otherHome.c_str(), 0700), 0);
  ASSERT_NO_FATAL_FAILURE(makeKey(otherHome, "Someone Else <else@example.org>"));
  CommandResult exported = runCommand(
      {"gpg", "--batch", "--output", folder() + "/other.gpg", "--export", "else@example.org"},
      {"GNUPGHOME=" + otherHome});
  ASSERT_EQ(exported.exitStatus, 0) << exported.output;
  ASSERT_NO_FATAL_FAILURE(
      apt.addSources(repository() + "/example.sources", folder() + "/other.gpg"));
  updated = apt.apt("apt-get", {"update"});
  // The output is checked and not the exit status, because apt may fall back on the indexes it
  // fetched earlier and still exit with 0.
  EXPECT_NE(updated.output.find("NO_PUBKEY"), std::string::npos) << updated.output;
}

TEST_F(AppbundlePublishWalk, RpmRepositoryIsSignedReadsBackAndKeepsTheNewest) {
  for (const char* program : {"rpmbuild", "rpm", "rpmsign", "createrepo_c", "mergerepo_c"}) {
    if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
  }
  std::string first = package("rpm", "1.0");
  std::string second = package("rpm", "2.0");
  ToolRun published = publishTo({first});
  ASSERT_EQ(published.exitStatus, 0) << published.describe();
  std::string url = "file://" + repository();
  EXPECT_EQ(readText(repository() + "/example.repo"),
            "[example]\nname=example\nbaseurl=" + url +
                "\nenabled=1\ngpgcheck=1\nrepo_gpgcheck=1\ngpgkey=" + url + "/example.asc\n");
  // Kept from before the second publish, so the last loop can look for the files it names.
  std::string oldRepomd = readText(repository() + "/repodata/repomd.xml");
  published = publishTo({second, "--keep", "1"});
  ASSERT_EQ(published.exitStatus, 0) << published.describe();

  // The metadata's signature, checked by gpg with nothing but the published key.
  std::string verifyHome = folder() + "/verify-gnupg";
  ASSERT_EQ(::mkdir(verifyHome.c_str(), 0700), 0);
  // gpgv accepts a signature by a key in the given keyring without asking how far that key is
  // trusted. The new, empty home makes sure no other key can help.
  CommandResult verified =
      runCommand({"gpgv", "--keyring", repository() + "/example.gpg",
                  repository() + "/repodata/repomd.xml.asc", repository() + "/repodata/repomd.xml"},
                 {"GNUPGHOME=" + verifyHome});
  EXPECT_EQ(verified.exitStatus, 0) << verified.output;
  // The same check through gpg itself, where --no-default-keyring is needed to leave the published
  // key as the one source.
  CommandResult checked =
      runCommand({"gpg", "--batch", "--no-default-keyring", "--keyring",
                  repository() + "/example.gpg", "--verify",
                  repository() + "/repodata/repomd.xml.asc", repository() + "/repodata/repomd.xml"},
                 {"GNUPGHOME=" + verifyHome});
  EXPECT_EQ(checked.exitStatus, 0) << checked.output;

  // The package's own signature, as dnf's gpgcheck=1 checks it, with rpm's keyring in a
  // scratch database.
  std::string database = folder() + "/rpmdb";
  makeFolders(database);
  CommandResult imported =
      runCommand({"rpm", "--dbpath", database, "--import", repository() + "/example.asc"});
  ASSERT_EQ(imported.exitStatus, 0) << imported.output;
  std::string rpm = repository() + "/rpms/com.example.app-2.0-1.x86_64.rpm";
  CommandResult signature = runCommand({"rpm", "--dbpath", database, "--checksig", rpm});
  // The whole line is compared because a package without a signature could still pass on its
  // digests; the word "signatures" shows that one was checked against the imported key.
  EXPECT_EQ(signature.output, rpm + ": digests signatures OK\n");

  // --keep 1: only version 2 is left, and createrepo_c's tools read it back.
  EXPECT_EQ(listTree(repository() + "/rpms"),
            std::vector<std::string>{"com.example.app-2.0-1.x86_64.rpm"});
  std::string merged = folder() + "/merged";
  CommandResult read =
      runCommand({"mergerepo_c", "--repo", url, "--outputdir", merged, "--no-database"});
  ASSERT_EQ(read.exitStatus, 0) << read.output;
  // The metadata's file name begins with a checksum, so it is found with a wildcard. runCommand
  // starts programs directly, and it takes sh to expand one.
  CommandResult primary = runCommand({"sh", "-c", "zcat " + merged + "/repodata/*-primary.xml.gz"});
  EXPECT_NE(primary.output.find("<name>com.example.app</name>"), std::string::npos)
      << primary.output;
  EXPECT_NE(primary.output.find("ver=\"2.0\" rel=\"1\""), std::string::npos) << primary.output;
  EXPECT_EQ(primary.output.find("ver=\"1.0\""), std::string::npos) << primary.output;
  // The files the old repomd.xml named are still there for a reader that read it before.
  for (std::size_t at = oldRepomd.find("href=\"repodata/"); at != std::string::npos;
       at = oldRepomd.find("href=\"repodata/", at + 1)) {
    // Six characters are skipped, those of href=", so the name starts at repodata/ and runs up to
    // the closing quote.
    std::size_t start = at + 6;
    std::string file = oldRepomd.substr(start, oldRepomd.find('"', start) - start);
    EXPECT_TRUE(fs::exists(repository() + "/" + file)) << file;
  }
}

// One refused call: the arguments are filled in and run against the good repository, and the
// message must appear somewhere in the tool's error output.
struct BadInput {
  const char* name;
  std::vector<std::string> arguments;  // after the repository; {K} the key, {F} the test folder
  const char* message;
  // False where the refusal comes from comparing with what the repository already holds, its
  // architecture, suite or package contents. A new folder has nothing to compare with.
  bool anyRepository;  // refused into a new folder too
};

TEST_F(AppbundlePublish, BadInputIsRefusedAndLeavesTheRepositoryAsItWas) {
  // The local string hides the method of the same name from here on, even in its own initializer,
  // so this-> is needed to reach the method.
  std::string folder = this->folder();
  ASSERT_NO_FATAL_FAILURE(writeTinyDeb(folder + "/one.deb", "amd64", "1.0-1", "one"));
  // Same package, version and architecture as one.deb, so the bytes are the one thing that
  // differs.
  ASSERT_NO_FATAL_FAILURE(writeTinyDeb(folder + "/same.deb", "amd64", "1.0-1", "other bytes"));
  ASSERT_NO_FATAL_FAILURE(writeTinyDeb(folder + "/arm.deb", "arm64", "2.0-1", "arm"));
  // text.deb has the right ending with wrong contents, and notes.txt has the wrong ending; the two
  // are refused with different messages.
  writeFile(folder + "/text.deb", "not a package\n");
  writeFile(folder + "/notes.txt", "not a package\n");
  ToolRun made = publishTo({folder + "/one.deb"});
  ASSERT_EQ(made.exitStatus, 0) << made.describe();

  // A key whose public half alone is in the keyring.
  std::string otherHome = folder + "/other-gnupg";
  ASSERT_EQ(::mkdir(otherHome.c_str(), 0700), 0);
  ASSERT_NO_FATAL_FAILURE(makeKey(otherHome, "Public Only <public@example.org>"));
  CommandResult exported = runCommand(
      {"gpg", "--batch", "--output", folder + "/public.gpg", "--export", "public@example.org"},
      {"GNUPGHOME=" + otherHome});
  ASSERT_EQ(exported.exitStatus, 0) << exported.output;
  // The export holds no secret part, so after the import the test's keyring finds this key but
  // can't sign with it.
  CommandResult imported = runCommand({"gpg", "--batch", "--import", folder + "/public.gpg"},
                                      {"GNUPGHOME=" + gnupgHome()});
  ASSERT_EQ(imported.exitStatus, 0) << imported.output;

  const BadInput cases[] = {
      {"unknown key", {"--sign-key", "nobody@example.org", "{F}/one.deb"}, "no secret key", true},
      {"key without its secret",
       {"--sign-key", "public@example.org", "{F}/one.deb"},
       "--sign-key public@example.org: no secret key",
       true},
      {"not a Debian package",
       {"--sign-key", "{K}", "{F}/text.deb"},
       "text.deb: not a Debian package",
       true},
      {"no package at all",
       {"--sign-key", "{K}", "{F}/notes.txt"},
       "notes.txt: not a package (a .deb or .rpm file)",
       true},
      {"another architecture",
       {"--sign-key", "{K}", "{F}/arm.deb"},
       "arm.deb: a package for arm64, and the repository is for amd64",
       false},
      {"same version, other contents",
       {"--sign-key", "{K}", "{F}/same.deb"},
       "com.example.app 1.0-1 (amd64) is in the repository already, with other contents",
       false},
      {"a good package beside a bad one",
       {"--sign-key", "{K}", "{F}/arm.deb", "{F}/one.deb"},
       "a package for arm64",
       false},
      {"another suite",
       {"--sign-key", "{K}", "--suite", "testing", "{F}/one.deb"},
       "--suite testing: the repository's is stable",
       false},
  };
  // Taken once for the whole table: a refused call must change nothing, so the same snapshot holds
  // for each row and for the lock check after it.
  std::map<std::string, std::string> before = snapshot(repository());
  for (const BadInput& row : cases) {
    SCOPED_TRACE(row.name);
    // The repository goes first so that its path is at index 1, where the steps below replace it
    // with other folders.
    std::vector<std::string> arguments = {"--repository", repository()};
    for (std::string argument : row.arguments) {
      if (argument == "{K}") argument = "repository@example.org";
      // The placeholder is three characters long, so "{F}/one.deb" becomes the test folder
      // followed by "/one.deb".
      if (argument.starts_with("{F}")) argument = folder + argument.substr(3);
      arguments.push_back(argument);
    }
    ToolRun refused = publish(arguments);
    EXPECT_EQ(refused.exitStatus, 1) << refused.describe();
    EXPECT_NE(refused.standardError.find(row.message), std::string::npos) << refused.describe();
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print the bytes of every package when
    // it fails.
    EXPECT_TRUE(snapshot(repository()) == before) << "the repository changed";
    if (!row.anyRepository) continue;
    // Into a new folder: none is made.
    arguments[1] = folder + "/new-repository";
    refused = publish(arguments);
    EXPECT_EQ(refused.exitStatus, 1) << refused.describe();
    EXPECT_FALSE(fs::exists(folder + "/new-repository"));
    // Into an empty folder: it stays empty.
    makeFolders(folder + "/empty");
    arguments[1] = folder + "/empty";
    refused = publish(arguments);
    EXPECT_EQ(refused.exitStatus, 1) << refused.describe();
    EXPECT_EQ(listTree(folder + "/empty"), std::vector<std::string>{});
  }

  // While another publish holds the repository's lock, a second one is refused at once.
  int lock = ::open((repository() + "/.appbundle-repository.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // The lock is held until this call returns, so a publish that waited for it would hang the test
  // and not fail it.
  ToolRun concurrent = publishTo({folder + "/one.deb"});
  ::close(lock);
  EXPECT_EQ(concurrent.exitStatus, 1) << concurrent.describe();
  EXPECT_NE(concurrent.standardError.find("another publish is writing to it"), std::string::npos)
      << concurrent.describe();
  EXPECT_TRUE(snapshot(repository()) == before) << "the repository changed";

  // A folder that something else wrote is left alone.
  writeFile(folder + "/site/index.html", "<html></html>\n");
  ToolRun foreign = publish({"--repository", folder + "/site", "--sign-key",
                             "repository@example.org", folder + "/one.deb"});
  EXPECT_EQ(foreign.exitStatus, 1) << foreign.describe();
  EXPECT_NE(foreign.standardError.find("holds files that appbundle publish did not write"),
            std::string::npos)
      << foreign.describe();
  // The listing must be index.html alone, so the refused call may leave no file of its own behind.
  EXPECT_EQ(listTree(folder + "/site"), std::vector<std::string>{"index.html"});
}

}  // namespace
}  // namespace blackbox
