#pragma once

// For the discovery tests only: a system tree in a temporary folder, and the log lines a call
// writes.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "discovery/runtime_system.h"

namespace discovery::testing {

/// A machine laid out below a temporary folder: every absolute path that the probes list or run
/// is looked up below it. Tools are real shell scripts.
class FakeRuntimeSystem {
 public:
  /// The variables that the search of installed runtimes reads, saved and set for the tree:
  /// HOME is "/home/user" in it, PATH "/usr/bin:/bin", the others unset.
  static constexpr const char* kVariables[] = {
      "HOME", "PATH", "JAVA_HOME", "SDKMAN_CANDIDATES_DIR", "SDKMAN_DIR", "ASDF_DATA_DIR"};
  static constexpr const char* kHome = "/home/user";

  FakeRuntimeSystem() {
    for (const char* name : kVariables) {
      const char* value = ::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", kHome, 1);
    ::setenv("PATH", "/usr/bin:/bin", 1);
    char folder[] = "/tmp/runtime-search-XXXXXX";
    if (::mkdtemp(folder) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    // Resolved, so that resolved paths inside the tree start with it.
    root_ = platform::resolvedPath(folder).value_or(folder);
  }
  ~FakeRuntimeSystem() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FakeRuntimeSystem(const FakeRuntimeSystem&) = delete;
  FakeRuntimeSystem& operator=(const FakeRuntimeSystem&) = delete;

  const RuntimeSystem& system() const { return system_; }

  /// Where a system path lies in the tree.
  std::string at(const std::string& systemPath) const { return root_ + systemPath; }

  void makeFolder(const std::string& systemPath) const {
    std::error_code ignored;
    std::filesystem::create_directories(at(systemPath), ignored);
  }

  void writeFile(const std::string& systemPath, const std::string& contents,
                 bool executable = false) const {
    makeFolder(std::filesystem::path(systemPath).parent_path());
    std::ofstream(at(systemPath), std::ios::binary) << contents;
    ::chmod(at(systemPath).c_str(), executable ? 0755 : 0644);
  }

  /// An executable shell script at the tool's path, with `body` after its "#!/bin/sh" line.
  void writeTool(const std::string& systemPath, const std::string& body) const {
    writeFile(systemPath, "#!/bin/sh\n" + body + "\n", true);
  }

 private:
  class Files : public platform::FileSystem {
   public:
    explicit Files(const FakeRuntimeSystem& tree) : tree_(tree) {}
    base::Result<std::vector<std::string>> contentsOfDirectory(
        const std::string& path) const override {
      return platform::FileSystem::contentsOfDirectory(tree_.at(path));
    }
    platform::FileStatus fileStatus(const std::string& path) const override {
      return platform::FileSystem::fileStatus(tree_.at(path));
    }
    // Links in the tree point with relative targets, so that they stay inside it.
    std::optional<std::string> resolvedPath(const std::string& path) const override {
      std::optional<std::string> resolved = platform::FileSystem::resolvedPath(tree_.at(path));
      if (!resolved || !resolved->starts_with(tree_.root_ + "/")) return resolved;
      return resolved->substr(tree_.root_.size());
    }
    std::optional<std::string> readFilePrefix(const std::string& path,
                                              std::size_t limit) const override {
      return platform::FileSystem::readFilePrefix(tree_.at(path), limit);
    }

   private:
    const FakeRuntimeSystem& tree_;
  };

  class Tasks : public platform::TaskRunner {
   public:
    explicit Tasks(const FakeRuntimeSystem& tree) : tree_(tree) {}
    base::Result<platform::TaskOutput> run(
        const std::string& path, const std::vector<std::string>& arguments) const override {
      return platform::TaskRunner::run(tree_.at(path), arguments);
    }

   private:
    const FakeRuntimeSystem& tree_;
  };

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::string root_;
  Files files_{*this};
  Tasks tasks_{*this};
  RuntimeSystem system_{files_, tasks_};
};

inline constexpr const char* kPluginJava =
    "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home/bin/java";
inline constexpr const char* kPluginLibrary =
    "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home/lib/jli/libjli.dylib";
inline constexpr const char* kVirtualMachines = "/Library/Java/JavaVirtualMachines";
inline constexpr const char* kJavaHome = "/usr/libexec/java_home";

/// The body of a `java` tool that answers "-version" as a real one does, on standard error.
inline std::string javaVersionTool(const std::string& version) {
  return "[ \"$#\" = 1 ] && [ \"$1\" = -version ] || exit 2\n"
         "echo 'java version \"" +
         version + "\"' >&2\n" + "echo 'Java(TM) SE Runtime Environment (build " + version +
         "-b08)' >&2\n" +
         "echo 'Java HotSpot(TM) 64-Bit Server VM (build 25.202-b08, mixed mode)' >&2";
}

/// The body of a "java_home" tool that, asked for "-v 1.7+", prints `body`'s output.
inline std::string javaHomeTool(const std::string& body) {
  return "[ \"$#\" = 2 ] && [ \"$1\" = -v ] && [ \"$2\" = 1.7+ ] || exit 2\n" + body;
}

/// The texts of the log lines that `call` writes, without their date and process prefix.
inline std::vector<std::string> loggedBy(const std::function<void()>& call) {
  ::testing::internal::CaptureStderr();
  call();
  std::istringstream captured(::testing::internal::GetCapturedStderr());
  std::vector<std::string> texts;
  for (std::string line; std::getline(captured, line);) {
    std::size_t end = line.find("] ");
    texts.push_back(end == std::string::npos ? line : line.substr(end + 2));
  }
  return texts;
}

}  // namespace discovery::testing
