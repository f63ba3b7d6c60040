#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace blackbox {

/// One record that the stand-in runtime library wrote: a call of JLI_Launch ("call"), or the end
/// of the second entry of main that its first call started ("reentry").
struct StubRecord {
  std::string kind;
  long pid = 0;
  long tid = 0;
  int call = 0;

  std::string workingDirectory;
  int argc = 0;
  std::vector<std::string> argv;
  int jargc = 0;
  bool jargvIsNull = false;
  std::vector<std::string> jargv;
  int appclassc = 0;
  bool appclassvIsNull = false;
  std::vector<std::string> appclassv;
  std::optional<std::string> fullversion, dotversion, pname, lname;
  int javaargs = -1, cpwildcard = -1, javaw = -1, ergo = -1;
  std::map<std::string, std::string> environment;
  /// Every open descriptor, as its number, a blank and what it refers to.
  std::vector<std::string> descriptors;
  /// The path of every shared object mapped into the process.
  std::vector<std::string> sharedObjects;
  /// The calling thread's blocked signals and the process's ignored ones, as masks.
  unsigned long long blockedSignals = 0, ignoredSignals = 0;

  /// The first class path entry, with its size and digest (-1 and absent when it is no file).
  std::optional<std::string> classPathHead;
  long long classPathHeadSize = -1;
  std::optional<std::string> classPathHeadDigest;

  bool reentryStarted = false;
  bool reentryFoundMain = false;
  int reentryStatus = -1;
};

/// The whole records in the file, in the order written; a record still being written is left out.
std::vector<StubRecord> readStubRecords(const std::string& path);

/// The file's digest in the form the stand-in library records, or absent when it cannot be read.
std::optional<std::string> fileDigest(const std::string& path);

}  // namespace blackbox
