// The jar reading that `inspect` uses to find the main class: a jar written with libzip from the
// fuzzer's entries reads back exactly those names and that manifest, and `holdsClass` follows a
// model of the class lookup (the class's own path, or the same below a version folder of
// META-INF/versions); raw bytes as a jar give a jar or libzip's reason, never a crash.

#include <fuzzer/FuzzedDataProvider.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "formats/jar_file.h"
#include "fuzz/support.h"

namespace {

// The class's entry name, and whether a jar of these names holds it.
bool modelHoldsClass(const std::set<std::string>& names, const std::string& className) {
  std::string entry = className;
  for (char& c : entry) {
    if (c == '.') c = '/';
  }
  entry += ".class";
  if (names.contains(entry)) return true;
  const std::string versions = "META-INF/versions/";
  for (const std::string& name : names) {
    if (!name.starts_with(versions)) continue;
    std::size_t slash = name.find('/', versions.size());
    if (slash != std::string::npos && name.substr(slash + 1) == entry) return true;
  }
  return false;
}

std::string nameFrom(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return "META-INF/MANIFEST.MF";
    case 1:
      return "META-INF/versions/" + std::to_string(input.ConsumeIntegralInRange(9, 25)) + "/" +
             input.PickValueInArray({"a/B.class", "a.class", "B.class"});
    case 2:
      return input.PickValueInArray({"a/B.class", "a.class", "B.class", "a/", "a/b/C.class"});
    default: {
      // Printable ASCII: libzip reads other bytes of a name not marked UTF-8 as CP437.
      std::string name = input.ConsumeRandomLengthString(24);
      for (char& c : name) c = static_cast<char>(0x20 + static_cast<unsigned char>(c) % 0x5f);
      return name;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  static const std::string path = fuzz::scratchFolder() + "/app.jar";
  fuzz::removePath(path);
  std::optional<std::map<std::string, std::string>> written;
  if (input.ConsumeBool()) {
    fuzz::writeFile(path, input.ConsumeRemainingBytesAsString());
  } else {
    written.emplace();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    fuzz::expect(archive != nullptr, "a jar can be made");
    std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t i = 0; i < count; ++i) {
      std::string name = nameFrom(input);
      std::string content = input.ConsumeRandomLengthString(256);
      // libzip refuses an empty name, and one that is already there.
      if (name.empty() || name.find('\0') != std::string::npos || written->contains(name)) continue;
      void* copy = content.empty() ? nullptr : std::malloc(content.size());
      if (copy != nullptr) std::memcpy(copy, content.data(), content.size());
      zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
      if (zip_file_add(archive, name.c_str(), source, 0) < 0) {
        zip_source_free(source);
        continue;
      }
      (*written)[name] = content;
    }
    fuzz::expect(zip_close(archive) == 0, "the jar can be written");
  }
  base::Result<formats::JarFile> jar = formats::readJarFile(path);
  std::string error = jar ? std::string() : jar.failure().reason;
  if (!written) {
    fuzz::expect(bool(jar) || !error.empty(), "a jar that cannot be read says why");
  } else if (written->empty() && !jar) {
    // libzip writes no file for an archive without entries.
  } else {
    fuzz::expect(bool(jar), "a jar written with libzip reads back", error);
    std::set<std::string> names;
    for (const auto& [name, content] : *written) names.insert(name);
    std::string listed;
    for (const std::string& name : jar->entries) listed += fuzz::printable(name) + "\n";
    fuzz::expect(jar->entries == names, "the jar's names are the ones written", listed);
    auto manifest = written->find("META-INF/MANIFEST.MF");
    fuzz::expect(manifest == written->end() ? !jar->manifest : jar->manifest == manifest->second,
                 "the manifest is the one written");
  }
  if (jar) {
    for (const char* className : {"a.B", "a", "B", "a.b.C"}) {
      fuzz::expect(jar->holdsClass(className) == modelHoldsClass(jar->entries, className),
                   "the class lookup follows the model", className);
    }
  }
  return 0;
}
