#include "platform/jar_file.h"

#include <zip.h>

#include <memory>

#include "platform/jar_manifest.h"
#include "platform/strings.h"

namespace platform {
namespace {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

std::optional<std::string> JarFile::manifestAttribute(const std::string& name) const {
  if (!manifest) return std::nullopt;
  return manifestMainAttribute(*manifest, name);
}

bool JarFile::holdsClass(const std::string& className) const {
  std::string entry = replacingOccurrences(className, ".", "/") + ".class";
  if (entries.contains(entry)) return true;
  constexpr std::string_view kVersions = "META-INF/versions/";
  for (auto it = entries.lower_bound(std::string(kVersions)); it != entries.end(); ++it) {
    if (!hasPrefix(*it, kVersions)) break;
    std::size_t slash = it->find('/', kVersions.size());
    if (slash != std::string::npos && it->compare(slash + 1, std::string::npos, entry) == 0) {
      return true;
    }
  }
  return false;
}

std::optional<JarFile> readJarFile(const std::string& path, std::string& error) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    zip_error_t reason;
    zip_error_init_with_code(&reason, code);
    error = zip_error_strerror(&reason);
    zip_error_fini(&reason);
    return std::nullopt;
  }
  JarFile jar;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0)) {
      jar.entries.insert(name);
    }
  }
  JarManifestRead manifest = readJarManifest(path);
  switch (manifest.outcome) {
    case JarManifestRead::Outcome::Read:
      jar.manifest = std::move(manifest.text);
      break;
    case JarManifestRead::Outcome::NoManifest:
      break;
    case JarManifestRead::Outcome::NotReadable:
    case JarManifestRead::Outcome::NoZipLibrary:
      error = "cannot read its manifest";
      return std::nullopt;
  }
  return jar;
}

}  // namespace platform
