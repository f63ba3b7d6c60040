/* The least that any launcher does in its own process: load the runtime library named by the
 * first argument and call its JLI_Launch with the remaining arguments. Its time is the floor that
 * bench/startup compares the launcher's own work with.
 *
 *     least_launcher LIBRARY [ARGUMENTS...] */
#include <dlfcn.h>
#include <stdio.h>

typedef int (*launch_function)(int, char**, int, const char**, int, const char**, const char*,
                               const char*, const char*, const char*, unsigned char, unsigned char,
                               unsigned char, int);

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: least_launcher LIBRARY [ARGUMENTS...]\n", stderr);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_LAZY);
  if (library == NULL) {
    fprintf(stderr, "least_launcher: %s\n", dlerror());
    return 1;
  }
  launch_function launch = (launch_function)dlsym(library, "JLI_Launch");
  if (launch == NULL) {
    fprintf(stderr, "least_launcher: %s\n", dlerror());
    return 1;
  }
  argv[1] = argv[0];
  launch(argc - 1, argv + 1, 0, NULL, 0, NULL, "", "", "java", "java", 0, 0, 0, 0);
  return 0;
}
