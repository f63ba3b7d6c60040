/*
 * Hands the command line to runTool and returns its result as the exit status.
 */
#include "appbundle/tool.h"

int main(int argc, char** argv) {
  return appbundle::runTool(argc, argv);
}
