/* Stand-in for a Java runtime's launcher library, for the black-box tests.
 *
 * Every call of JLI_Launch appends one record to the file named by STUB_JLI_RECORD: all fourteen
 * arguments, the process and thread ids, the working directory, the whole environment, and the size
 * and digest of the first class path entry as the call sees it (so that a torn cached jar shows).
 * STUB_JLI_RETURN gives the value to return. With STUB_JLI_REENTER set to a count n, the first call
 * enters the executable's main once more on a new thread, with STUB_JLI_REENTER_ARG0 .. ARG<n-1> as
 * its argument vector, as the macOS runtime library does, and waits for it. STUB_JLI_SLEEP_MS makes
 * every call stay that many milliseconds inside JLI_Launch after its record, as an application
 * that runs for a while. Each record also names what the process holds open (the target of
 * every descriptor), every shared object it has mapped, and the calling thread's blocked and the
 * process's ignored signals (as /proc/self/status gives them, in hexadecimal).
 *
 * Record form: "record <length>\n", then <length> bytes of fields, then "end\n". A field is
 * "<name> <length>:<bytes>\n", or "<name> -\n" for a null string. A reader that finds a record
 * without its end has caught a write in progress and stops there. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

typedef struct {
  char* data;
  size_t size;
  size_t capacity;
} Buffer;

static void append(Buffer* buffer, const void* bytes, size_t length) {
  if (buffer->size + length > buffer->capacity) {
    size_t capacity = buffer->capacity == 0 ? 4096 : buffer->capacity;
    while (capacity < buffer->size + length) capacity *= 2;
    char* grown = realloc(buffer->data, capacity);
    if (grown == NULL) abort();
    buffer->data = grown;
    buffer->capacity = capacity;
  }
  memcpy(buffer->data + buffer->size, bytes, length);
  buffer->size += length;
}

static void appendText(Buffer* buffer, const char* text) {
  append(buffer, text, strlen(text));
}

static void field(Buffer* buffer, const char* name, const char* value) {
  char header[64];
  appendText(buffer, name);
  if (value == NULL) {
    appendText(buffer, " -\n");
    return;
  }
  size_t length = strlen(value);
  snprintf(header, sizeof header, " %zu:", length);
  appendText(buffer, header);
  append(buffer, value, length);
  appendText(buffer, "\n");
}

static void numberField(Buffer* buffer, const char* name, long long value) {
  char text[32];
  snprintf(text, sizeof text, "%lld", value);
  field(buffer, name, text);
}

static void vectorField(Buffer* buffer, const char* name, int count, const char** vector) {
  char nullName[64];
  snprintf(nullName, sizeof nullName, "%s.null", name);
  numberField(buffer, nullName, vector == NULL);
  if (vector == NULL) return;
  for (int i = 0; i < count; ++i) field(buffer, name, vector[i]);
}

/* FNV-1a, 64 bits: enough to tell a whole copy of a jar from a torn one. */
static void recordClassPathHead(Buffer* buffer, int argc, char** argv) {
  static const char kOption[] = "-Djava.class.path=";
  const char* option = NULL;
  for (int i = 0; argv != NULL && i < argc; ++i) {
    if (argv[i] != NULL && strncmp(argv[i], kOption, sizeof kOption - 1) == 0) {
      option = argv[i] + sizeof kOption - 1;
      break;
    }
  }
  if (option == NULL) return;
  size_t length = strcspn(option, ":");
  char* head = strndup(option, length);
  long long size = -1;
  uint64_t digest = 14695981039346656037ULL;
  struct stat info;
  int file = open(head, O_RDONLY | O_CLOEXEC);
  if (file >= 0 && fstat(file, &info) == 0 && S_ISREG(info.st_mode)) {
    static unsigned char chunk[1 << 16];
    ssize_t got;
    size = 0;
    while ((got = read(file, chunk, sizeof chunk)) > 0) {
      for (ssize_t i = 0; i < got; ++i) digest = (digest ^ chunk[i]) * 1099511628211ULL;
      size += got;
    }
  }
  if (file >= 0) close(file);
  char hex[32];
  snprintf(hex, sizeof hex, "%016llx", (unsigned long long)digest);
  field(buffer, "classpath.head", head);
  numberField(buffer, "classpath.head.size", size);
  field(buffer, "classpath.head.digest", size >= 0 ? hex : NULL);
  free(head);
}

/* The target of every open descriptor but the one that lists them. */
static void recordDescriptors(Buffer* buffer) {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == NULL) return;
  struct dirent* entry;
  while ((entry = readdir(folder)) != NULL) {
    if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(folder)) continue;
    char path[300], target[4096];
    snprintf(path, sizeof path, "/proc/self/fd/%s", entry->d_name);
    ssize_t length = readlink(path, target, sizeof target - 1);
    target[length > 0 ? length : 0] = '\0';
    char text[4400];
    snprintf(text, sizeof text, "%s %s", entry->d_name, target);
    field(buffer, "fd", text);
  }
  closedir(folder);
}

/* The SigBlk and SigIgn lines of /proc/self/status. */
static void recordSignals(Buffer* buffer) {
  FILE* status = fopen("/proc/self/status", "re");
  if (status == NULL) return;
  char line[256];
  while (fgets(line, sizeof line, status) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (strncmp(line, "SigBlk:\t", 8) == 0) field(buffer, "signals.blocked", line + 8);
    if (strncmp(line, "SigIgn:\t", 8) == 0) field(buffer, "signals.ignored", line + 8);
  }
  fclose(status);
}

static int recordObject(struct dl_phdr_info* info, size_t size, void* context) {
  (void)size;
  if (info->dlpi_name != NULL && info->dlpi_name[0] != '\0')
    field(context, "object", info->dlpi_name);
  return 0;
}

static void writeRecord(Buffer* body) {
  const char* path = getenv("STUB_JLI_RECORD");
  if (path == NULL) return;
  Buffer record = {0};
  char header[64];
  snprintf(header, sizeof header, "record %zu\n", body->size);
  appendText(&record, header);
  append(&record, body->data, body->size);
  appendText(&record, "end\n");
  int file = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (file >= 0) {
    size_t written = 0;
    while (written < record.size) {
      ssize_t got = write(file, record.data + written, record.size - written);
      if (got <= 0) break;
      written += (size_t)got;
    }
    fsync(file);
    close(file);
  }
  free(record.data);
}

static void commonFields(Buffer* buffer, const char* kind, int call) {
  field(buffer, "kind", kind);
  numberField(buffer, "pid", getpid());
  numberField(buffer, "tid", syscall(SYS_gettid));
  numberField(buffer, "call", call);
}

typedef struct {
  int argc;
  char** argv;
  int status;
  int found;
} Reentry;

static void* enterMainAgain(void* context) {
  Reentry* reentry = context;
  int (*entry)(int, char**) = (int (*)(int, char**))dlsym(RTLD_DEFAULT, "main");
  reentry->found = entry != NULL;
  if (entry != NULL) reentry->status = entry(reentry->argc, reentry->argv);
  return NULL;
}

static void reenter(int call) {
  static Reentry reentry;
  reentry.argc = atoi(getenv("STUB_JLI_REENTER"));
  if (reentry.argc < 0) reentry.argc = 0;
  /* Never released: the launcher keeps pointers into the vector of every entry of main. */
  reentry.argv = calloc((size_t)reentry.argc + 1, sizeof(char*));
  for (int i = 0; i < reentry.argc; ++i) {
    char name[64];
    snprintf(name, sizeof name, "STUB_JLI_REENTER_ARG%d", i);
    const char* value = getenv(name);
    reentry.argv[i] = strdup(value != NULL ? value : "");
  }
  pthread_t thread;
  int started = pthread_create(&thread, NULL, enterMainAgain, &reentry) == 0;
  if (started) pthread_join(thread, NULL);

  Buffer body = {0};
  commonFields(&body, "reentry", call);
  numberField(&body, "reentry.started", started);
  numberField(&body, "reentry.found", reentry.found);
  numberField(&body, "reentry.status", reentry.status);
  writeRecord(&body);
  free(body.data);
}

int JLI_Launch(int argc, char** argv, int jargc, const char** jargv, int appclassc,
               const char** appclassv, const char* fullversion, const char* dotversion,
               const char* pname, const char* lname, unsigned char javaargs,
               unsigned char cpwildcard, unsigned char javaw, int ergo) {
  static int calls = 0;
  int call = ++calls;

  Buffer body = {0};
  commonFields(&body, "call", call);
  char* directory = getcwd(NULL, 0);
  field(&body, "cwd", directory);
  free(directory);
  numberField(&body, "argc", argc);
  vectorField(&body, "argv", argc, (const char**)argv);
  numberField(&body, "jargc", jargc);
  vectorField(&body, "jargv", jargc, jargv);
  numberField(&body, "appclassc", appclassc);
  vectorField(&body, "appclassv", appclassc, appclassv);
  field(&body, "fullversion", fullversion);
  field(&body, "dotversion", dotversion);
  field(&body, "pname", pname);
  field(&body, "lname", lname);
  numberField(&body, "javaargs", javaargs);
  numberField(&body, "cpwildcard", cpwildcard);
  numberField(&body, "javaw", javaw);
  numberField(&body, "ergo", ergo);
  recordClassPathHead(&body, argc, argv);
  for (char** variable = environ; variable != NULL && *variable != NULL; ++variable) {
    field(&body, "env", *variable);
  }
  recordDescriptors(&body);
  recordSignals(&body);
  dl_iterate_phdr(recordObject, &body);
  writeRecord(&body);
  free(body.data);

  const char* sleepText = getenv("STUB_JLI_SLEEP_MS");
  if (sleepText != NULL) {
    long milliseconds = atol(sleepText);
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }

  if (call == 1 && getenv("STUB_JLI_REENTER") != NULL) reenter(call);

  const char* result = getenv("STUB_JLI_RETURN");
  return result != NULL ? atoi(result) : 0;
}
