#include "discovery/runtime_layout.h"

#include <algorithm>
#include <string_view>

#include "platform/runtime_library.h"

namespace discovery {
namespace {

// A layout of the launcher library below a home folder, in pieces: the processor's folder
// name, where the layout has one, stands between `head` and `tail`.
struct Layout {
  std::string_view head;
  bool architecture = false;
  std::string_view tail;
};

// The installed layouts in the order they are tried, then the bundle layouts.
constexpr Layout kLayouts[] = {
    {"lib/libjli.so", false, ""},
    {"lib/jli/libjli.so", false, ""},
    {"jre/lib/", true, "/jli/libjli.so"},
    {"lib/", true, "/jli/libjli.so"},
    {"jre/lib/jli/libjli.dylib", false, ""},
    {"lib/jli/libjli.dylib", false, ""},
};
constexpr std::size_t kInstalledLayoutCount = 4;

// The length of "/" and the layout when the path ends in them below some home folder, else 0.
// Matched piece by piece from the end: no path is built for it.
std::size_t matchedLength(std::string_view path, const Layout& layout,
                          std::string_view architecture) {
  std::string_view rest = path;
  for (std::string_view piece :
       {layout.tail, layout.architecture ? architecture : std::string_view(), layout.head}) {
    if (!rest.ends_with(piece)) return 0;
    rest.remove_suffix(piece.size());
  }
  if (rest.size() < 2 || rest.back() != '/') return 0;
  return path.size() - rest.size() + 1;
}

}  // namespace

const std::vector<std::string>& launcherLibraryLayouts() {
  // Made once: the search asks for them for every runtime it considers.
  static const std::vector<std::string> layouts = [] {
    std::string_view architecture = platform::javaArchitecture();
    std::vector<std::string> made;
    for (std::size_t i = 0; i < kInstalledLayoutCount; ++i) {
      const Layout& layout = kLayouts[i];
      std::string text(layout.head);
      if (layout.architecture) text += architecture;
      text += layout.tail;
      made.push_back(std::move(text));
    }
    return made;
  }();
  return layouts;
}

std::optional<std::string> homeOfLibrary(const std::string& libraryPath) {
  std::string_view architecture = platform::javaArchitecture();
  // The longest layout that fits wins, so that a JDK's home lies above its "jre" folder.
  std::size_t longest = 0;
  for (const Layout& layout : kLayouts) {
    longest = std::max(longest, matchedLength(libraryPath, layout, architecture));
  }
  if (longest == 0) return std::nullopt;
  return libraryPath.substr(0, libraryPath.size() - longest);
}

std::vector<std::string> jvmLibraryPaths(const std::string& home) {
  std::string architecture = platform::javaArchitecture();
  std::vector<std::string> paths;
  for (const std::string& folder :
       {std::string("/lib/"), "/jre/lib/" + architecture + "/", "/lib/" + architecture + "/"}) {
    for (const char* machine : {"server", "client", "zero", "minimal"}) {
      paths.push_back(home + folder + machine + "/libjvm.so");
    }
  }
  return paths;
}

}  // namespace discovery
