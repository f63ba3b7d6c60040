#include <dlfcn.h>
#include <zip.h>

#include <algorithm>

#include "platform/jar_manifest.h"
#include "platform/library_symbol.h"

namespace platform {
namespace {

// The few entry points used, looked up in the installed libzip at the first call. Only the
// declarations of <zip.h> are used here; the executable is not linked against the library.
struct ZipLibrary {
  decltype(&zip_open) open = nullptr;
  decltype(&zip_name_locate) locate = nullptr;
  decltype(&zip_stat_index) statIndex = nullptr;
  decltype(&zip_fopen_index) openIndex = nullptr;
  decltype(&zip_fread) read = nullptr;
  decltype(&zip_fclose) close = nullptr;
  decltype(&zip_discard) discard = nullptr;

  bool loaded() const {
    return open && locate && statIndex && openIndex && read && close && discard;
  }
};

const ZipLibrary& zipLibrary() {
  static const ZipLibrary library = [] {
    ZipLibrary found;
    // The version the launcher was built against first; the others where that one is gone.
    for (const char* name : {LAUNCHER_ZIP_SONAME, "libzip.so.5", "libzip.so.4"}) {
      void* handle = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL);
      if (handle == nullptr) continue;
      lookUpSymbol(handle, "zip_open", found.open);
      lookUpSymbol(handle, "zip_name_locate", found.locate);
      lookUpSymbol(handle, "zip_stat_index", found.statIndex);
      lookUpSymbol(handle, "zip_fopen_index", found.openIndex);
      lookUpSymbol(handle, "zip_fread", found.read);
      lookUpSymbol(handle, "zip_fclose", found.close);
      lookUpSymbol(handle, "zip_discard", found.discard);
      if (found.loaded()) break;
      found = {};
    }
    return found;
  }();
  return library;
}

// The main section comes first; a signed jar's per-entry sections after it can be large.
constexpr zip_uint64_t kMostRead = 1 << 20;

}  // namespace

JarManifestRead readJarManifest(const std::string& jarPath) {
  using Outcome = JarManifestRead::Outcome;
  const ZipLibrary& zip = zipLibrary();
  if (!zip.loaded()) return {Outcome::NoZipLibrary, {}};
  int error = 0;
  zip_t* archive = zip.open(jarPath.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return {Outcome::NotReadable, {}};

  JarManifestRead result{Outcome::NoManifest, {}};
  // By its exact name, as the java launcher finds it (for Main-Class and Class-Path).
  zip_int64_t index = zip.locate(archive, "META-INF/MANIFEST.MF", 0);
  zip_stat_t info;
  if (index >= 0 && zip.statIndex(archive, static_cast<zip_uint64_t>(index), 0, &info) == 0 &&
      (info.valid & ZIP_STAT_SIZE) != 0) {
    result.outcome = Outcome::NotReadable;
    if (zip_file_t* file = zip.openIndex(archive, static_cast<zip_uint64_t>(index), 0)) {
      std::string bytes(static_cast<std::size_t>(std::min(info.size, kMostRead)), '\0');
      zip_int64_t got = zip.read(file, bytes.data(), bytes.size());
      if (got >= 0 && static_cast<zip_uint64_t>(got) == bytes.size()) {
        result = {Outcome::Read, std::move(bytes)};
      }
      zip.close(file);
    }
  }
  zip.discard(archive);
  return result;
}

}  // namespace platform
