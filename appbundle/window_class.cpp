/*
 * Finds which class gives a JavaFX application its window name, by following superclass names
 * through the class files in a set of jars. The jars' entry lists are read once, and each lookup
 * then goes through those lists in order, opening a jar only when it holds the class. The order of
 * the jars therefore decides which copy of a class counts.
 */
#include "appbundle/window_class.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/strings.h"
#include "formats/class_file.h"
#include "formats/jar_file.h"

namespace appbundle {
namespace {

constexpr const char* kJavafxApplication = "javafx.application.Application";

// Far more than any real class hierarchy is deep; a bound on a chain that loops.
constexpr int kDeepestChain = 64;

struct Jar {
  std::string path;
  std::set<std::string> entries;
};

// A jar that cannot be read is left out, and the search goes on with the others.
std::vector<Jar> readJars(const std::vector<std::string>& jars) {
  std::vector<Jar> read;
  for (const std::string& path : jars) {
    if (base::Result<formats::JarFile> jar = formats::readJarFile(path)) {
      read.push_back({path, std::move(jar->entries)});
    }
  }
  return read;
}

// The class as the first jar that holds it has it; absent when none holds it.
std::optional<formats::ClassNames> readClass(const std::string& className,
                                             const std::vector<Jar>& jars) {
  // "app.Main" is looked up as "app/Main.class".
  std::string entry = base::replacingOccurrences(className, ".", "/") + ".class";
  for (const Jar& jar : jars) {
    if (jar.entries.count(entry) == 0) continue;
    std::optional<std::string> bytes = formats::readJarEntry(jar.path, entry);
    // The first jar that lists the class settles the matter: if its entry cannot be read, later
    // jars are not tried.
    if (!bytes) return std::nullopt;
    return formats::readClassNames(*bytes);
  }
  return std::nullopt;
}

// Compares each superclass name before looking that class up, so the JavaFX jar itself need not be
// among the jars. For app.Main extending app.Base extending Application, the second pass returns
// true. A class that no jar holds, as java.lang.Object normally is, ends the walk with false.
bool reachesApplication(const std::string& className, const std::vector<Jar>& jars) {
  std::string current = className;
  for (int depth = 0; depth < kDeepestChain; ++depth) {
    std::optional<formats::ClassNames> read = readClass(current, jars);
    if (!read || !read->superclass) return false;
    if (*read->superclass == kJavafxApplication) return true;
    current = *read->superclass;
  }
  return false;
}

}  // namespace

bool isJavafxApplication(const std::string& className, const std::vector<std::string>& jars) {
  return reachesApplication(className, readJars(jars));
}

std::optional<std::string> javafxWindowClass(const std::string& mainClass,
                                             const std::vector<std::string>& jars) {
  std::vector<Jar> read = readJars(jars);
  if (reachesApplication(mainClass, read)) return mainClass;
  std::optional<formats::ClassNames> main = readClass(mainClass, read);
  // A main class that is no Application subclass counts only if its own class file shows that it
  // launches one.
  if (!main || !main->launchesJavafxApplication) return std::nullopt;
  std::optional<std::string> launched;
  for (const std::string& named : main->referencedClasses) {
    if (named == mainClass || !reachesApplication(named, read)) continue;
    // Two candidates: which one it launches is not told by the names alone.
    if (launched) return std::nullopt;
    launched = named;
  }
  return launched;
}

std::vector<std::string> bundleJars(const std::string& bundlePath) {
  namespace fs = std::filesystem;
  std::vector<std::string> jars;
  std::error_code error;
  // A missing folder sets the error, so the loop is not entered and the list is empty. A failed
  // step later ends the walk with the jars found so far.
  fs::recursive_directory_iterator it(bundlePath + "/Contents/Java",
                                      fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && it->path().extension() == ".jar") {
      jars.push_back(it->path().string());
    }
  }
  // Directory iteration has no set order; sorting makes the choice between two jars holding the
  // same class repeatable.
  std::sort(jars.begin(), jars.end());
  return jars;
}

}  // namespace appbundle
