/* The least launch through a second process image, as the launcher's relaunch does: the first
 * image replaces itself with its own file once more, a marker in the environment; the marked one
 * loads the runtime library named by the first argument and calls its JLI_Launch, in the same
 * process. Built as it is and once more linked to libplist, which the launcher's first image
 * loads, it gives the floor of the relaunch.
 *
 *     least_relaunch LIBRARY [ARGUMENTS...] */
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

typedef int (*launch_function)(int, char**, int, const char**, int, const char**, const char*,
                               const char*, const char*, const char*, unsigned char, unsigned char,
                               unsigned char, int);

static int relaunch(char** argv) {
  size_t count = 0;
  while (environ[count] != NULL) ++count;
  char** environment = calloc(count + 2, sizeof *environment);
  if (environment == NULL) return 1;
  memcpy(environment, environ, count * sizeof *environment);
  environment[count] = "LEAST_RELAUNCHED=1";
  execve("/proc/self/exe", argv, environment);
  fprintf(stderr, "least_relaunch: %s\n", strerror(errno));
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: least_relaunch LIBRARY [ARGUMENTS...]\n", stderr);
    return 2;
  }
  if (getenv("LEAST_RELAUNCHED") == NULL) return relaunch(argv);
  void* library = dlopen(argv[1], RTLD_LAZY);
  launch_function launch = library != NULL ? (launch_function)dlsym(library, "JLI_Launch") : NULL;
  if (launch == NULL) {
    fprintf(stderr, "least_relaunch: %s\n", dlerror());
    return 1;
  }
  argv[1] = argv[0];
  launch(argc - 1, argv + 1, 0, NULL, 0, NULL, "", "", "java", "java", 0, 0, 0, 0);
  return 0;
}
