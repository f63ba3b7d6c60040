/*
 * Looks the command line's first argument up in a table of verbs and returns the status of the
 * verb it finds, and gives those verbs shared helpers. A program run through runHelper is judged
 * in two steps: helperRan tells whether it ran to its end, and helperMessage puts a failed run
 * into words. Interruption is polled from the platform layer, either through a run's result or
 * directly by stopIfInterrupted, which throws so that destructors such as MadeDestination's can
 * clean up.
 */
#include "appbundle/tool.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "base/exception.h"
#include "base/strings.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"

namespace appbundle {
namespace {

struct Verb {
  std::string_view name;
  int (*run)(const Arguments&);
  std::string_view summary;
};

// The order here is the order in the usage text. The name column there is 8 wide and these names
// have at most 7 letters, so a longer one would push its summary out of line.
constexpr Verb kVerbs[] = {
    {"create", runCreate, "make an application bundle from jars and options"},
    {"inspect", runInspect, "show what the launcher would do with a bundle, without starting it"},
    {"desktop", runDesktop, "write, install or remove the bundle's desktop menu entry"},
    {"package", runPackage, "make a .deb, .rpm or .tar.gz of a bundle for other machines"},
    {"publish", runPublish,
     "add packages to a signed apt and dnf repository that users upgrade from"},
};

void printUsage(std::FILE* stream) {
  std::fputs("Usage: appbundle VERB [OPTION...]\n\nVerbs:\n", stream);
  for (const Verb& verb : kVerbs) {
    // A string_view need not end in a NUL, so each text is printed with its length as the
    // precision, which printf takes as an int.
    std::fprintf(stream, "  %-8.*s %.*s\n", static_cast<int>(verb.name.size()), verb.name.data(),
                 static_cast<int>(verb.summary.size()), verb.summary.data());
  }
  std::fputs("\n'appbundle VERB --help' describes a verb's options.\n", stream);
}

}  // namespace

platform::SubprocessResult runHelper(const std::string& path,
                                     const std::vector<std::string>& arguments, bool capture) {
  platform::SubprocessOptions options;
  options.input = platform::InputStream::Null;
  if (capture) {
    options.output = platform::OutputStream::Capture;
    options.error = platform::OutputStream::Capture;
  }
  options.ownProcessGroup = true;
  options.timeLimit = kHelperTimeLimit;
  return platform::runSubprocess(path, arguments, options);
}

// Success means only that the program ended by itself in time. A nonzero exit status or a fatal
// signal passes here, so the caller must look at those separately.
base::Result<void> helperRan(const std::string& name, const platform::SubprocessResult& run) {
  // Tested first, so that an interrupted run is reported with its own kind whatever else the
  // result says.
  if (run.interrupted) {
    return base::Failure{
        base::FailureKind::Interrupted,
        name + " was stopped: interrupted by " + platform::signalName(platform::interruption())};
  }
  if (!run.started()) {
    return base::Failure{base::FailureKind::System,
                         name + " could not be started: " + std::strerror(run.startError)};
  }
  if (run.timedOut) {
    return base::Failure{base::FailureKind::System, name + " did not finish within " +
                                                        std::to_string(kHelperTimeLimit.count()) +
                                                        " minutes and was stopped"};
  }
  return {};
}

std::string helperMessage(const platform::SubprocessResult& run) {
  std::string text = base::trimmingWhitespaceAndNewlines(run.error);
  if (text.empty()) text = base::trimmingWhitespaceAndNewlines(run.output);
  if (text.empty()) {
    text = run.signal != 0 ? "ended by " + platform::signalName(run.signal)
                           : "exit status " + std::to_string(run.exitStatus);
  }
  return text;
}

void stopIfInterrupted() {
  if (int signal = platform::interruption()) {
    throw base::Exception(base::FailureKind::Interrupted,
                          "interrupted by " + platform::signalName(signal));
  }
}

std::optional<std::string> bundleFolderPath(const std::string& argument) {
  std::error_code error;
  // Normalizing works on the text alone: from /home/u, "out/../App/" becomes "/home/u/App/", and a
  // symbolic link before ".." is not followed.
  std::filesystem::path path = std::filesystem::absolute(argument, error).lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // The error left by absolute() is tested before is_directory() overwrites it.
  if (error || !std::filesystem::is_directory(text, error)) return std::nullopt;
  return text;
}

int runTool(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  std::string_view verbName = argv[1];
  if (verbName == "--help" || verbName == "-h" || verbName == "help") {
    printUsage(stdout);
    return 0;
  }
  for (const Verb& verb : kVerbs) {
    // The argc check above keeps argv + 2 within the array's end; a verb given alone gets an empty
    // list.
    if (verb.name == verbName) return verb.run(Arguments(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "appbundle: unknown verb '%s'\n\n", argv[1]);
  printUsage(stderr);
  return 2;
}

// Finds the topmost folder that has to be made, by climbing until a parent exists. With only /a
// there, "/a/b/c" gives /a/b, so removing that one item undoes the whole chain. The climb must
// come before makeFolders, after which every parent exists.
MadeDestination::MadeDestination(const std::string& folder, bool missing) {
  if (!missing) return;
  std::string first = folder;
  while (!platform::itemExists(base::folderOf(first))) first = base::folderOf(first);
  platform::makeFolders(folder);
  first_ = first;
}

// Nothing is removed when the folder was already there or keep() was called, since both leave
// first_ empty.
MadeDestination::~MadeDestination() {
  if (first_) platform::removeItem(*first_);
}

}  // namespace appbundle
