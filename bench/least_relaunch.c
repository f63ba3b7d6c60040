/* The least launch that starts a second process image, as the launcher's relaunch does: the first
 * image starts its own file once more with a marker in the environment and ends; the marked one
 * loads the runtime library named by the first argument and calls its JLI_Launch. Built as it is
 * and once more linked to libplist, which every image of the launcher loads, it gives the floor
 * of the relaunch.
 *
 *     least_relaunch LIBRARY [ARGUMENTS...] */
#include <dlfcn.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
  pid_t child;
  int error = posix_spawn(&child, "/proc/self/exe", NULL, NULL, argv, environment);
  if (error != 0) fprintf(stderr, "least_relaunch: %s\n", strerror(error));
  return error != 0;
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
