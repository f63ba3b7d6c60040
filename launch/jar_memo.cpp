/*
 * Remembers what earlier launches read from the class path's jars, so that unchanged jars need not
 * be opened. read() loads the stored entries, factsOf() answers from them or from the jar itself
 * and notes each answer, and update() encodes the noted answers. It therefore has to be called
 * after the last factsOf().
 */
#include "launch/jar_memo.h"

#include "formats/jar_manifest.h"
#include "launch/file_memo.h"

namespace launch {
namespace {

using Outcome = platform::JarManifestRead::Outcome;

// Far above a memo of kMostClassPathFiles jars: a larger file is no memo of ours.
constexpr std::size_t kMostMemoBytes = 64u << 20;

// Guards the cast in factsOf(): a stored byte above NotReadable's value is not accepted as an
// outcome.
bool isOutcome(std::uint8_t value) {
  return value <= static_cast<std::uint8_t>(Outcome::NotReadable);
}

}  // namespace

std::string jarMemoPath(const std::string& startupFolder) {
  return startupFolder + "/jars.memo";
}

JarMemo JarMemo::read(const std::string& file) {
  JarMemo memo;
  std::optional<std::string> bytes = platform::readFilePrefix(file, kMostMemoBytes);
  std::optional<std::vector<formats::MemoEntry>> entries =
      bytes ? formats::decodeMemo(*bytes) : std::nullopt;
  if (!entries) {
    // A file that was read but does not decode has to be replaced, while one that gave no bytes
    // needs no write by itself.
    memo.changed_ = bytes.has_value();
    return memo;
  }
  for (formats::MemoEntry& entry : *entries) {
    if (!isOutcome(entry.outcome)) continue;
    std::string path = entry.path;
    memo.remembered_.insert_or_assign(std::move(path), std::move(entry));
  }
  // The counts differ when an entry was dropped or a path came twice: three entries with two for
  // one path leave two, and the file is rewritten.
  memo.changed_ = memo.remembered_.size() != entries->size();
  return memo;
}

JarFacts JarMemo::factsOf(const std::string& path, const platform::FileStatus& status) {
  formats::JarIdentity identity = identityOf(status);
  auto found = remembered_.find(path);
  if (found != remembered_.end() && found->second.identity == identity) {
    asked_.push_back(found->second);
    return {static_cast<Outcome>(found->second.outcome), found->second.classPath};
  }
  changed_ = true;
  JarFacts facts;
  platform::JarManifestRead manifest = platform::readJarManifest(path);
  facts.outcome = manifest.outcome;
  if (manifest.outcome == Outcome::Read) {
    facts.classPath = formats::manifestMainAttribute(manifest.text, "Class-Path");
  }
  // Without libzip nothing is known of the jar: nothing is remembered of it either.
  if (manifest.outcome != Outcome::NoZipLibrary) {
    asked_.push_back({path, identity, static_cast<std::uint8_t>(facts.outcome), facts.classPath});
  }
  return facts;
}

std::optional<std::string> JarMemo::update() const {
  // With no jar read anew, a smaller count means some remembered jars were not asked for: five
  // remembered and four asked gives a new memo of four.
  if (!changed_ && asked_.size() == remembered_.size()) return std::nullopt;
  return formats::encodeMemo(asked_);
}

}  // namespace launch
