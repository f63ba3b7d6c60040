#include "launcher/entry.h"

int main(int argc, char** argv) {
  return launcher::runMain(argc, argv);
}
