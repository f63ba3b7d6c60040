#include "appbundle/tool.h"

#include <cstdio>
#include <string_view>

namespace appbundle {
namespace {

struct Verb {
  std::string_view name;
  int (*run)(const Arguments&);
  std::string_view summary;
};

constexpr Verb kVerbs[] = {
    {"create", runCreate, "make an application bundle from jars and options"},
    {"inspect", runInspect, "show what the launcher would do with a bundle, without starting it"},
    {"desktop", runDesktop, "write, install or remove the bundle's desktop menu entry"},
    {"package", runPackage, "make a .deb, .rpm or .tar.gz of a bundle for other machines"},
};

void printUsage(std::FILE* stream) {
  std::fputs("Usage: appbundle VERB [OPTION...]\n\nVerbs:\n", stream);
  for (const Verb& verb : kVerbs) {
    std::fprintf(stream, "  %-8.*s %.*s\n", static_cast<int>(verb.name.size()), verb.name.data(),
                 static_cast<int>(verb.summary.size()), verb.summary.data());
  }
  std::fputs("\n'appbundle VERB --help' describes a verb's options.\n", stream);
}

}  // namespace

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
    if (verb.name == verbName) return verb.run(Arguments(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "appbundle: unknown verb '%s'\n\n", argv[1]);
  printUsage(stderr);
  return 2;
}

}  // namespace appbundle
