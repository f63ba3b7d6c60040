#pragma once

#include <optional>
#include <string>

/// A jar's manifest, read with libzip. The library is loaded only when a manifest is first asked
/// for, so that launches that never read one do not pay for it.
namespace platform {

struct JarManifestRead {
  enum class Outcome {
    Read,          // `text` holds META-INF/MANIFEST.MF (at most its first MiB)
    NoManifest,    // a zip file without a manifest
    NotReadable,   // not a zip file that can be read
    NoZipLibrary,  // libzip could not be loaded, so nothing is known
  };
  Outcome outcome = Outcome::NotReadable;
  std::string text;
};

/// The jar's manifest: the entry named exactly META-INF/MANIFEST.MF, as the java launcher takes
/// it; another spelling is no manifest. Every reader of a jar's manifest reads it here.
JarManifestRead readJarManifest(const std::string& jarPath);

}  // namespace platform
