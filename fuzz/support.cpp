/*
 * Gives the fuzz targets their files, environment variables and child processes, and one way to
 * report a broken expectation. Failures go through fail, which aborts so that the fuzzer records
 * the input as a crash; only clean-up and changes to variables pass over errors. Files belong
 * under one scratch folder, made on first use and removed at normal exit, but left behind by an
 * abort. Variables set here reach the programs run later, which inherit the environment.
 */
#include "fuzz/support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace fuzz {

// Does not return, and callers rely on that: they go on without checking again.
void fail(std::string_view expectation, std::string_view details) {
  std::string message = "\n== expectation failed: " + std::string(expectation) + "\n";
  if (!details.empty()) message += std::string(details) + "\n";
  // One write, before the abort makes the sanitizer report the stack.
  ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  std::abort();
}

std::string printable(std::string_view bytes) {
  std::string out;
  // The unsigned type matters: a negative char would print as ffffffe9 instead of e9. The
  // backslash is escaped too, so a printed \x0a always means the byte.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

namespace {

struct ScratchFolder {
  ScratchFolder() {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char name[] = "/tmp/launcher-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) fail("a scratch folder can be made", std::strerror(errno));
    path = name;
  }
  ~ScratchFolder() { removePath(path); }
  std::string path;
};

}  // namespace

const std::string& scratchFolder() {
  static ScratchFolder folder;
  return folder.path;
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::error_code ignored;
  // An error here is left to open, which then fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("the file can be written: " + path, std::strerror(errno));
  // write may take only part of the bytes, so the rest is offered again.
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) fail("the file can be written: " + path, std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

void extendFile(const std::string& path, std::size_t size) {
  // Growth reads as zero bytes; a smaller size would cut the file.
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) {
    fail("the file can be extended: " + path, std::strerror(errno));
  }
}

void removePath(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void setVariable(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

std::string runProgram(const std::vector<std::string>& arguments) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) fail("a pipe can be made", std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  // Returns the error itself rather than setting errno, and does not search PATH, so the first
  // argument must be a path.
  int error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (error != 0) fail("the program can be started: " + arguments[0], std::strerror(error));
  std::string text;
  char buffer[4096];
  // Reads to the end before waiting, since a child blocked on a full pipe would never exit. The
  // end comes only because the parent has closed its own write end.
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("the program's output can be read", std::strerror(errno));
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("the program ends with status 0: " + arguments[0], "output: " + printable(text));
  }
  return text;
}

}  // namespace fuzz
