#include "discovery/runtime_layout.h"

#include "platform/runtime_library.h"
#include "platform/strings.h"

namespace discovery {

std::vector<std::string> launcherLibraryLayouts() {
  std::string architecture = platform::javaArchitecture();
  return {"lib/libjli.so", "lib/jli/libjli.so", "jre/lib/" + architecture + "/jli/libjli.so",
          "lib/" + architecture + "/jli/libjli.so"};
}

std::optional<std::string> homeOfLibrary(const std::string& libraryPath) {
  std::vector<std::string> layouts = launcherLibraryLayouts();
  layouts.insert(layouts.end(), {"jre/lib/jli/libjli.dylib", "lib/jli/libjli.dylib"});
  // The longest layout that fits wins, so that a JDK's home lies above its "jre" folder.
  std::optional<std::string> home;
  std::size_t longest = 0;
  for (const std::string& layout : layouts) {
    std::string suffix = "/" + layout;
    if (suffix.size() > longest && libraryPath.size() > suffix.size() &&
        platform::hasSuffix(libraryPath, suffix)) {
      home = libraryPath.substr(0, libraryPath.size() - suffix.size());
      longest = suffix.size();
    }
  }
  return home;
}

}  // namespace discovery
