// appbundle publish: its options, the repository's record of itself, what stays when versions
// are pruned, and the files that users add. The verb itself is in publish_run.cpp.
#include "appbundle/publish.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "appbundle/option_table.h"
#include "base/strings.h"

namespace appbundle {
namespace {

// A text or file that is not what it has to be, and why.
base::Failure invalid(std::string reason) {
  return {base::FailureKind::Format, std::move(reason)};
}

using json = nlohmann::ordered_json;

// The record's own name and version, first in the file: a folder whose record lacks it was not
// made by this tool.
constexpr const char* kStateFormat = "appbundle publish repository 1";

// Reads the whole value as a decimal count. std::from_chars takes no sign or leading blank and
// stops at the first character that is not a digit, so the end is compared too: "12" gives 12,
// "12x" stops after two digits and is refused, and an empty or overflowing value comes back as an
// error. Zero is refused because keepNewest would then keep nothing.
std::size_t parseKeep(const std::string& value) {
  std::size_t keep = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), keep);
  if (error != std::errc() || end != value.data() + value.size() || keep == 0) {
    usageError("--keep takes a whole number of at least 1, not '" + value + "'");
  }
  return keep;
}

using Option = OptionRow<PublishOptions>;

// The rows that parsePublishOptions hands to applyOption: an option, whether it takes a value, and
// the function that stores it. The table is built on first use and shared after that; its lambdas
// capture nothing, so no state passes from one parse to the next.
const std::vector<Option>& optionTable() {
  using O = PublishOptions;
  using S = const std::string&;
  static const std::vector<Option> table = {
      {"--repository", true, [](O& o, S v) { setOnce(o.repository, "--repository", v); }},
      {"--sign-key", true, [](O& o, S v) { setOnce(o.signKey, "--sign-key", v); }},
      {"--suite", true, [](O& o, S v) { setOnce(o.suite, "--suite", v); }},
      {"--component", true, [](O& o, S v) { setOnce(o.component, "--component", v); }},
      {"--architecture", true, [](O& o, S v) { setOnce(o.architecture, "--architecture", v); }},
      {"--name", true, [](O& o, S v) { setOnce(o.name, "--name", v); }},
      {"--url", true, [](O& o, S v) { setOnce(o.url, "--url", v); }},
      {"--keep", true,
       [](O& o, S v) {
         // The repeat is tested before the value is read, so "--keep 2 --keep x" reports the
         // repeat and not the bad number.
         if (o.keep) usageError("--keep is given twice");
         o.keep = parseKeep(v);
       }},
      {"--help", false, [](O& o, S) { o.help = true; }},
      {"-h", false, [](O& o, S) { o.help = true; }},
  };
  return table;
}

bool isLowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAlnum(char c) {
  return isLowerAlnum(c) || (c >= 'A' && c <= 'Z');
}

// True when each character is an ASCII letter or digit or stands in `extra`; capitals count only
// with `upper`. An empty text passes, so a caller that needs at least one character has to test
// for it separately.
bool onlyOf(std::string_view text, std::string_view extra, bool upper) {
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return (upper ? isAlnum(c) : isLowerAlnum(c)) || extra.find(c) != std::string_view::npos;
  });
}

// The word stored as the record's "type". parseRepositoryState compares against the same two
// literals, so a change here has to be made there as well.
std::string kindName(PackageKind kind) {
  return kind == PackageKind::Deb ? "deb" : "rpm";
}

// A file of the record: below pool/ or rpms/, plain steps only, so that pruning never removes
// anything else.
bool isRepositoryFile(std::string_view file, PackageKind kind) {
  std::string_view folder = kind == PackageKind::Deb ? "pool/" : "rpms/";
  if (!base::hasPrefix(file, folder)) return false;
  std::string_view rest = file.substr(folder.size());
  std::size_t start = 0;
  // The bound is <= so that an empty last step is still looked at: for "a/" the second round
  // starts at 2, the length, finds an empty step and refuses it. For "a/b" the start moves 0, 2, 4
  // and the loop ends. An empty rest is refused in the first round.
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view step = rest.substr(start, end - start);
    // A leading dot is refused, which rules out "." and ".." as well as hidden files, so the path
    // cannot climb out of its folder.
    if (step.empty() || step.front() == '.' || !onlyOf(step, "._+~^:-", true)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

PublishOptions parsePublishOptions(const Arguments& arguments) {
  PublishOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is taken as a package name, not as an option.
    if (!base::hasPrefix(argument, "-") || argument == "-") {
      options.packages.push_back(argument);
      continue;
    }
    // What follows "--" is taken as packages unread, so a file whose name starts with "-" can be
    // given.
    if (argument == "--") {
      options.packages.insert(options.packages.end(), arguments.begin() + i + 1, arguments.end());
      break;
    }
    // applyOption gives back the index to go on from, and the loop's own increment then steps past
    // it, so that an option's value is not read as a package.
    i = applyOption(optionTable(), arguments, i, options);
  }
  // Help is answered before the required options are tested, so that "--help" works alone.
  // Defaults are not filled in here: an option that was not given stays absent for the caller.
  if (options.help) return options;
  if (!options.repository) usageError("--repository DIR is required");
  if (!options.signKey) usageError("--sign-key KEY is required");
  if (options.packages.empty()) usageError("the PACKAGE files to publish are missing");
  return options;
}

const char* publishUsage() {
  return R"(Usage: appbundle publish --repository DIR --sign-key KEY [OPTION...] PACKAGE...

Adds each .deb PACKAGE to a signed apt repository and each .rpm PACKAGE to a signed dnf/yum
repository, both in DIR: a static folder that any web server can serve. The indexes are made by
the distributions' own tools: apt-ftparchive (apt-utils) for apt, createrepo_c (createrepo-c)
for dnf; gpg signs them (InRelease, Release.gpg, repodata/repomd.xml.asc) and rpmsign signs each
.rpm, all with KEY, a secret key of your GnuPG keyring (GNUPGHOME).

The apt repository is a pool: pool/COMPONENT/... and dists/SUITE/COMPONENT/binary-ARCH; the
rpm repository is rpms/ and repodata/. Beside them DIR holds what users add:
  NAME.gpg      the public key, binary (apt's Signed-By; /etc/apt/keyrings/NAME.gpg)
  NAME.asc      the public key, armored (dnf's gpgkey)
  NAME.sources  for /etc/apt/sources.list.d/ (deb822, with Signed-By)
  NAME.repo     for /etc/yum.repos.d/ (gpgcheck=1, repo_gpgcheck=1)

A newer version of a package is added beside the older ones. Readers see the old indexes or the
new, never a mix: the new ones are made in a folder aside and swapped in. Nothing is written
when an input is refused.

  --repository DIR     the repository folder (made when missing; must be empty or one that
                       appbundle publish made)
  --sign-key KEY       the GnuPG key that signs: a fingerprint, key id or user id
  --suite SUITE        the apt suite (default: stable)
  --component NAME     the apt component (default: main)
  --architecture ARCH  the one architecture the repository serves, Debian's or RPM's name
                       (default: that of the packages, else this machine's)
  --name NAME          the name of the key and the user files (default: DIR's name)
  --url URL            where users reach DIR (default: file://DIR)
  --keep N             keep only the newest N versions of each package

The suite, component, architecture and name are fixed when the repository is made.
)";
}

// Looks the name up on both sides of the table and gives the pair as (Debian, RPM) whichever side
// matched: "aarch64" and "arm64" both give ("arm64", "aarch64"). Callers rely on that order.
std::optional<std::pair<std::string, std::string>> architectureNames(std::string_view name) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"amd64", "x86_64"},    {"arm64", "aarch64"},   {"i386", "i686"},   {"armhf", "armv7hl"},
      {"riscv64", "riscv64"}, {"ppc64el", "ppc64le"}, {"s390x", "s390x"},
  };
  for (const auto& [debian, rpm] : kNames) {
    if (name == debian || name == rpm) return std::make_pair(debian, rpm);
  }
  return std::nullopt;
}

base::Result<void> checkRepositoryWord(std::string_view what, std::string_view text) {
  // The empty test comes first because front() needs a character. With no '/' allowed and no
  // leading '.' or '-', the word can stand as one step of a path such as dists/SUITE and cannot be
  // taken for an option.
  if (text.empty() || !isLowerAlnum(text.front()) || !onlyOf(text, "._-", false)) {
    return invalid(
        std::string(what) + " '" + std::string(text) +
        "' may hold only lower-case letters, digits, '.', '_' and '-', and starts with a "
        "letter or digit");
  }
  return {};
}

base::Result<void> checkRepositoryUrl(std::string_view url) {
  bool known = base::hasPrefix(url, "https://") || base::hasPrefix(url, "http://") ||
               base::hasPrefix(url, "file:///");
  bool plain = std::all_of(url.begin(), url.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    // Only printable ASCII without the blank passes. A line break has to be refused above all,
    // since the address is written into the line-based .sources and .repo files, where it would
    // start a new field.
    return u > 0x20 && u < 0x7f && c != '"' && c != '\'' && c != '\\';
  });
  if (!known || !plain || url.find("://", 0) + 3 == url.size()) {
    return invalid("the address '" + std::string(url) +
                   "' is not an http://, https:// or file:/// URL of plain characters");
  }
  return {};
}

// Applies the rules of the package's own kind. A Debian name needs two characters and has no
// capitals or '_'; an RPM name may have both. A version may hold ':' for an epoch, and '^' only
// for RPM. None of the three parts may hold '/', so none can add a folder to the path that
// repositoryFileOf builds.
base::Result<void> checkPublishedName(const PublishedPackage& package) {
  bool deb = package.kind == PackageKind::Deb;
  const std::string& name = package.name;
  const std::string& version = package.version;
  bool nameOk = deb ? name.size() >= 2 && isLowerAlnum(name.front()) && onlyOf(name, ".+-", false)
                    : !name.empty() && isAlnum(name.front()) && onlyOf(name, "._+-", true);
  bool versionOk = !version.empty() && isAlnum(version.front()) &&
                   onlyOf(version, deb ? ".+~:-" : "._+~^:-", true);
  bool architectureOk = !package.architecture.empty() && onlyOf(package.architecture, "_-", false);
  if (nameOk && versionOk && architectureOk) return {};
  return invalid("the package " + name + " " + version + " (" + package.architecture +
                 ") has a name, version or architecture that a repository file name cannot hold");
}

std::string repositoryFileOf(const PublishedPackage& package, std::string_view component) {
  std::string version = package.version;
  // The epoch is left out of the file name, up to the first colon: "1:2.0-3" becomes "2.0-3". The
  // record still holds the full version, which keepNewest needs for its order.
  if (std::size_t colon = version.find(':'); colon != std::string::npos) {
    version = version.substr(colon + 1);
  }
  if (package.kind == PackageKind::Rpm) {
    return "rpms/" + package.name + "-" + version + "." + package.architecture + ".rpm";
  }
  const std::string& name = package.name;
  // The pool is split by first letter, and "lib" names by four: "libfoo" 2.0-3 for amd64 in main
  // gives pool/main/libf/libfoo/libfoo_2.0-3_amd64.deb, while "foo" goes below pool/main/f/. A
  // package named just "lib" has no fourth letter and goes below "l".
  std::string prefix =
      base::hasPrefix(name, "lib") && name.size() > 3 ? name.substr(0, 4) : name.substr(0, 1);
  return "pool/" + std::string(component) + "/" + prefix + "/" + name + "/" + name + "_" + version +
         "_" + package.architecture + ".deb";
}

// The file name matches the NAME.gpg that buildRepository exports, so users can copy that file
// into the folder unchanged.
std::string aptKeyringPath(const RepositoryState& state) {
  return "/etc/apt/keyrings/" + state.name + ".gpg";
}

std::string debianSourcesFile(const RepositoryState& state) {
  return "Types: deb\nURIs: " + state.url + "\nSuites: " + state.suite +
         "\nComponents: " + state.component + "\nArchitectures: " + state.debianArchitecture +
         "\nSigned-By: " + aptKeyringPath(state) + "\n";
}

// The key's address is built from the url and NAME.asc, which buildRepository writes at the top of
// the repository. baseurl is that same top folder, because repodata/ lies directly in it.
std::string rpmRepoFile(const RepositoryState& state) {
  return "[" + state.name + "]\nname=" + state.name + "\nbaseurl=" + state.url +
         "\nenabled=1\ngpgcheck=1\nrepo_gpgcheck=1\ngpgkey=" + state.url + "/" + state.name +
         ".asc\n";
}

// Writes the fields that parseRepositoryState demands, so a field added to one has to be added to
// the other. The RPM architecture is not written: the reader derives it from the Debian name.
std::string formatRepositoryState(const RepositoryState& state) {
  json packages = json::array();
  for (const PublishedPackage& package : state.packages) {
    packages.push_back({{"type", kindName(package.kind)},
                        {"name", package.name},
                        {"version", package.version},
                        {"architecture", package.architecture},
                        {"file", package.file},
                        {"sha256", package.digest}});
  }
  // The JSON type keeps the order of insertion, which is what puts "format" first in the file.
  json record = {{"format", kStateFormat},
                 {"name", state.name},
                 {"suite", state.suite},
                 {"component", state.component},
                 {"architecture", state.debianArchitecture},
                 {"url", state.url},
                 {"packages", packages}};
  return record.dump(2) + "\n";
}

// Checks each setting and entry again instead of relying on the file, because its names and paths
// are later joined into paths of the repository. The first thing that does not fit ends the
// reading with a failure; no partly filled state is returned.
base::Result<RepositoryState> parseRepositoryState(std::string_view text) {
  auto failure = [](const std::string& reason) {
    return base::Failure{base::FailureKind::RepositoryState, reason};
  };
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line tests.
  json record = json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return failure("not JSON");
  if (record.value("format", json()) != kStateFormat) return failure("not of this tool's format");
  // A missing key and a value of another type give the same absent result, so a number where a
  // text belongs is refused and not converted.
  auto field = [&](const json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  RepositoryState state;
  std::optional<std::string> name = field(record, "name"), suite = field(record, "suite"),
                             component = field(record, "component"),
                             architecture = field(record, "architecture"),
                             url = field(record, "url");
  if (!name || !suite || !component || !architecture || !url) {
    return failure("a setting of the repository is missing");
  }
  std::optional<std::pair<std::string, std::string>> names = architectureNames(*architecture);
  // The architecture has to be the Debian name itself: "x86_64" is found in the table, but its
  // pair starts with "amd64", so the record is refused.
  if (!checkRepositoryWord("", *name) || !checkRepositoryWord("", *suite) ||
      !checkRepositoryWord("", *component) || !names || names->first != *architecture ||
      !checkRepositoryUrl(*url)) {
    return failure("a setting of the repository is not valid");
  }
  state.name = *name;
  state.suite = *suite;
  state.component = *component;
  state.debianArchitecture = names->first;
  state.rpmArchitecture = names->second;
  state.url = *url;
  auto packages = record.find("packages");
  if (packages == record.end() || !packages->is_array()) return failure("no list of packages");
  for (const json& entry : *packages) {
    if (!entry.is_object()) return failure("a package entry is not an object");
    std::optional<std::string> type = field(entry, "type");
    PublishedPackage package;
    package.kind = type == "rpm" ? PackageKind::Rpm : PackageKind::Deb;
    std::optional<std::string> packageName = field(entry, "name"),
                               version = field(entry, "version"),
                               packageArchitecture = field(entry, "architecture"),
                               file = field(entry, "file"), digest = field(entry, "sha256");
    // The type is tested here, after it was turned into a kind: a missing or unknown type became
    // Deb above and is refused now.
    if ((type != "deb" && type != "rpm") || !packageName || !version || !packageArchitecture ||
        !file || !digest) {
      return failure("a package entry lacks a field");
    }
    package.name = *packageName;
    package.version = *version;
    package.architecture = *packageArchitecture;
    package.file = *file;
    package.digest = *digest;
    // The file has to lie in the folder of its own kind, so an rpm entry that points below pool/
    // is refused.
    if (!checkPublishedName(package) || !isRepositoryFile(package.file, package.kind) ||
        package.digest.size() != 64 || !onlyOf(package.digest, "", false)) {
      return failure("the entry of " + package.file + " is not valid");
    }
    state.packages.push_back(std::move(package));
  }
  return state;
}

// Groups the packages by kind, name and architecture, sorts each group newest first and marks its
// first `keep` members. It works on indexes, so the result can be gathered in the order of the
// input.
std::vector<PublishedPackage> keepNewest(const std::vector<PublishedPackage>& packages,
                                         std::optional<std::size_t> keep,
                                         const VersionOrder& order) {
  if (!keep) return packages;
  using Key = std::tuple<PackageKind, std::string, std::string>;
  std::map<Key, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const PublishedPackage& package = packages[i];
    groups[{package.kind, package.name, package.architecture}].push_back(i);
  }
  std::vector<bool> kept(packages.size(), false);
  for (auto& [key, members] : groups) {
    // Equal versions stay in list order, so of two the earlier one is kept first. With `keep` 2
    // and versions 1.0, 1.2, 1.1 at 0, 1, 2, the order becomes 1, 2, 0; indexes 1 and 2 are
    // marked, and the result is 1.2, 1.1.
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
      return order(packages[a].kind, packages[a].version, packages[b].version) > 0;
    });
    // A group with fewer members than `keep` is kept whole.
    for (std::size_t i = 0; i < members.size() && i < *keep; ++i) kept[members[i]] = true;
  }
  std::vector<PublishedPackage> result;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (kept[i]) result.push_back(packages[i]);
  }
  return result;
}

}  // namespace appbundle
