#include "formats/jar_file.h"

#include <strings.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/exception.h"
#include "base/strings.h"
#include "formats/jar_manifest.h"
#include "platform/file_tree.h"
#include "platform/jar_manifest.h"

namespace formats {
namespace {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

using Archive = std::unique_ptr<zip_t, ZipCloser>;
using Entry = std::unique_ptr<zip_file_t, int (*)(zip_file_t*)>;

// At most `size` bytes of the entry; absent when it cannot be read.
std::optional<std::string> readEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
  Entry file(zip_fopen_index(archive, index, 0), zip_fclose);
  if (!file) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_uint64_t got = 0;
  while (got < size) {
    zip_int64_t part = zip_fread(file.get(), bytes.data() + got, size - got);
    if (part <= 0) break;
    got += static_cast<zip_uint64_t>(part);
  }
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

[[noreturn]] void rewriteFailure(const std::string& path, const std::string& why) {
  throw base::Exception(base::FailureKind::File,
                        "Cannot rewrite the manifest of " + path + ": " + why);
}

}  // namespace

std::optional<int> newestClassFileVersion(const std::string& path) {
  int code = 0;
  Archive archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive) return std::nullopt;
  std::optional<int> newest;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr || !base::hasSuffix(name, ".class") || base::hasPrefix(name, "META-INF/") ||
        base::hasSuffix(name, "module-info.class")) {
      continue;
    }
    // The magic number, the minor and the major version, big-endian.
    std::optional<std::string> head = readEntry(archive.get(), static_cast<zip_uint64_t>(i), 8);
    if (!head || head->size() < 8 || head->compare(0, 4, "\xCA\xFE\xBA\xBE") != 0) continue;
    int major =
        (static_cast<unsigned char>((*head)[6]) << 8) | static_cast<unsigned char>((*head)[7]);
    if (!newest || major > *newest) newest = major;
  }
  return newest;
}

bool dropManifestAttribute(const std::string& path, const std::string& name) {
  int code = 0;
  Archive archive(zip_open(path.c_str(), 0, &code));
  auto fail = [&path](const std::string& why) { rewriteFailure(path, why); };
  if (!archive) fail("not a zip file");
  zip_int64_t index = zip_name_locate(archive.get(), "META-INF/MANIFEST.MF", 0);
  zip_stat_t info;
  zip_stat_init(&info);
  if (index < 0) return false;
  if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &info) != 0 ||
      (info.valid & ZIP_STAT_SIZE) == 0) {
    fail(zip_strerror(archive.get()));
  }
  std::optional<std::string> manifest =
      readEntry(archive.get(), static_cast<zip_uint64_t>(index), info.size);
  if (!manifest || manifest->size() != info.size) fail("its manifest cannot be read");
  if (!manifestMainAttribute(*manifest, name)) return false;
  std::string text = withoutManifestMainAttribute(*manifest, name);
  // libzip reads the buffer when the archive is closed, and frees it then (the last argument).
  void* copy = std::malloc(text.size() + 1);
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  zip_source_t* source = zip_source_buffer(archive.get(), copy, text.size(), 1);
  if (source == nullptr) {
    std::free(copy);
    fail(zip_strerror(archive.get()));
  }
  if (zip_file_replace(archive.get(), static_cast<zip_uint64_t>(index), source, 0) != 0) {
    zip_source_free(source);
    fail(zip_strerror(archive.get()));
  }
  if (zip_close(archive.get()) != 0) fail(zip_strerror(archive.get()));
  archive.release();
  return true;
}

std::optional<std::string> JarFile::manifestAttribute(const std::string& name) const {
  if (!manifest) return std::nullopt;
  return manifestMainAttribute(*manifest, name);
}

bool JarFile::holdsClass(const std::string& className) const {
  std::string entry = base::replacingOccurrences(className, ".", "/") + ".class";
  if (entries.contains(entry)) return true;
  constexpr std::string_view kVersions = "META-INF/versions/";
  for (auto it = entries.lower_bound(std::string(kVersions)); it != entries.end(); ++it) {
    if (!base::hasPrefix(*it, kVersions)) break;
    std::size_t slash = it->find('/', kVersions.size());
    if (slash != std::string::npos && it->compare(slash + 1, std::string::npos, entry) == 0) {
      return true;
    }
  }
  return false;
}

bool JarFile::isSigned() const {
  constexpr std::string_view kMetaInf = "META-INF/";
  for (auto it = entries.lower_bound(std::string(kMetaInf)); it != entries.end(); ++it) {
    if (!base::hasPrefix(*it, kMetaInf)) break;
    std::string_view rest = std::string_view(*it).substr(kMetaInf.size());
    if (rest.find('/') == std::string_view::npos && rest.size() > 3 &&
        ::strcasecmp(std::string(rest.substr(rest.size() - 3)).c_str(), ".SF") == 0) {
      return true;
    }
  }
  return false;
}

namespace {

bool isModuleDescriptor(std::string_view name) {
  return name == "module-info.class" ||
         (name.starts_with("META-INF/versions/") && name.ends_with("/module-info.class"));
}

}  // namespace

bool isModularJar(const JarFile& jar) {
  for (const std::string& entry : jar.entries) {
    if (isModuleDescriptor(entry)) return true;
  }
  return false;
}

void dropModuleDescriptors(const std::string& path) {
  int code = 0;
  Archive archive(zip_open(path.c_str(), 0, &code));
  if (!archive)
    throw base::Exception(base::FailureKind::File, "Cannot rewrite " + path + ": not a zip file");
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (name != nullptr && isModuleDescriptor(name) &&
        zip_delete(archive.get(), static_cast<zip_uint64_t>(i)) != 0) {
      throw base::Exception(base::FailureKind::File,
                            "Cannot rewrite " + path + ": " + zip_strerror(archive.get()));
    }
  }
  if (zip_close(archive.get()) != 0) {
    throw base::Exception(base::FailureKind::File,
                          "Cannot rewrite " + path + ": " + zip_strerror(archive.get()));
  }
  archive.release();
}

std::optional<std::string> readJarEntry(const std::string& path, const std::string& name) {
  constexpr zip_uint64_t kLargest = 64u << 20;
  int code = 0;
  Archive archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive) return std::nullopt;
  zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), 0);
  zip_stat_t info;
  zip_stat_init(&info);
  if (index < 0 || zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &info) != 0 ||
      (info.valid & ZIP_STAT_SIZE) == 0 || info.size > kLargest) {
    return std::nullopt;
  }
  std::optional<std::string> bytes =
      readEntry(archive.get(), static_cast<zip_uint64_t>(index), info.size);
  if (!bytes || bytes->size() != info.size) return std::nullopt;
  return bytes;
}

base::Result<JarFile> readJarFile(const std::string& path) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    zip_error_t reason;
    zip_error_init_with_code(&reason, code);
    base::Failure failure{base::FailureKind::Format, zip_error_strerror(&reason)};
    zip_error_fini(&reason);
    return failure;
  }
  JarFile jar;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0)) {
      jar.entries.insert(name);
    }
  }
  platform::JarManifestRead manifest = platform::readJarManifest(path);
  switch (manifest.outcome) {
    case platform::JarManifestRead::Outcome::Read:
      jar.manifest = std::move(manifest.text);
      break;
    case platform::JarManifestRead::Outcome::NoManifest:
      break;
    case platform::JarManifestRead::Outcome::NotReadable:
    case platform::JarManifestRead::Outcome::NoZipLibrary:
      return base::Failure{base::FailureKind::Format, "cannot read its manifest"};
  }
  return jar;
}

}  // namespace formats
