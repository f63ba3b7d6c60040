/*
 * Checks which mechanism a runtime gets and which JVM options follow from it, without starting a
 * JVM or reading a runtime's folder. The mechanism selects the options for recording and for using
 * a cache; the AOT one has a create step between the two, with arguments of its own. Most lists
 * are compared whole, since order matters where a later option overrides an earlier one.
 */
#include "launch/startup_cache.h"

#include <gtest/gtest.h>

#include "launch/startup_cache_run.h"

namespace launch {
namespace {

using Mechanism = StartupCacheMechanism;

// The rows at 12 and 13, and at 24 and 25, stand on either side of a change of mechanism. Up to 24
// only the base archive counts; from 25 on it no longer matters, but bin/java and the spawn helper
// are both required.
TEST(StartupCacheTest, MechanismFollowsTheMajorVersionAndWhatTheRuntimeHolds) {
  struct Case {
    std::optional<int> major;
    bool baseArchive, javaTool, spawnHelper;
    Mechanism expected;
  } cases[] = {
      {std::nullopt, true, true, true, Mechanism::None},
      {8, true, true, true, Mechanism::None},
      {12, true, true, true, Mechanism::None},
      {13, true, false, false, Mechanism::DynamicArchive},
      {13, false, true, true, Mechanism::None},
      {17, true, true, true, Mechanism::DynamicArchive},
      {24, true, true, true, Mechanism::DynamicArchive},
      {24, false, true, true, Mechanism::None},
      {25, false, true, true, Mechanism::AotCache},
      {25, true, false, true, Mechanism::None},
      {25, true, true, false, Mechanism::None},
      {26, false, true, true, Mechanism::AotCache},
  };
  for (const Case& c : cases) {
    // The values are matched to the fields by position, so reordering the three flags in
    // RuntimeCacheSupport would swap them here without a compile error.
    RuntimeCacheSupport support{c.major, c.baseArchive, c.javaTool, c.spawnHelper};
    EXPECT_EQ(chooseStartupCacheMechanism(support), c.expected)
        << c.major.value_or(0) << " " << c.baseArchive << c.javaTool << c.spawnHelper;
  }
}

TEST(StartupCacheTest, OptionsPerMechanismNeverNameWhatTheRuntimeLacks) {
  EXPECT_EQ(cacheUseOptions(Mechanism::DynamicArchive, "/c/k-5.jsa"),
            (std::vector<std::string>{"-XX:SharedArchiveFile=/c/k-5.jsa", "-Xlog:cds*=off"}));
  EXPECT_EQ(cacheRecordOptions(Mechanism::DynamicArchive, "/c/k-tmp7.jsa"),
            (std::vector<std::string>{"-XX:ArchiveClassesAtExit=/c/k-tmp7.jsa", "-Xlog:cds*=off"}));
  EXPECT_EQ(
      cacheUseOptions(Mechanism::AotCache, "/c/k-5.aot"),
      (std::vector<std::string>{"-XX:AOTCache=/c/k-5.aot", "-Xlog:aot*=off", "-Xlog:cds*=off"}));
  // Only the first two options are fixed; the loop below checks the others by what they must not
  // contain.
  std::vector<std::string> record = cacheRecordOptions(Mechanism::AotCache, "/c/k-tmp7.aotconf");
  EXPECT_EQ(record[0], "-XX:AOTMode=record");
  EXPECT_EQ(record[1], "-XX:AOTConfiguration=/c/k-tmp7.aotconf");
  for (Mechanism mechanism : {Mechanism::DynamicArchive, Mechanism::AotCache}) {
    for (const auto& options :
         {cacheUseOptions(mechanism, "f"), cacheRecordOptions(mechanism, "f")}) {
      for (const std::string& option : options) {
        EXPECT_FALSE(option.starts_with("-Xshare")) << option;
        // A JVM refuses to start on an -XX option it does not know, and older runtimes such as
        // Java 17 know none of the AOT ones. The lower-case search covers the log tags.
        if (mechanism == Mechanism::DynamicArchive) {
          EXPECT_EQ(option.find("aot"), std::string::npos) << option;
          EXPECT_EQ(option.find("AOT"), std::string::npos) << option;
        }
      }
    }
  }
  EXPECT_TRUE(cacheUseOptions(Mechanism::None, "f").empty());
  // The filter looks only at the application's options, so its -Xlog goes while the step's own two
  // stay. Both ErrorFile options remain, and the step's wins by coming last.
  EXPECT_EQ(aotCreateArguments("/c/k-9.aotconf", "/c/k-tmp3.aot",
                               {"-Djava.class.path=a.jar", "-Xmx1g", "-javaagent:a.jar",
                                "-agentlib:jdwp=transport=dt_socket,server=y,address=5005",
                                "-Xlog:gc:file=gc.log", "-XX:StartFlightRecording=filename=a.jfr",
                                "-Dcom.sun.management.jmxremote.port=9010", "-Dx=1",
                                "-XX:ErrorFile=/app/hs_err.log"},
                               "/c/hs_err_pid%p.log"),
            (std::vector<std::string>{"-XX:AOTMode=create", "-XX:AOTConfiguration=/c/k-9.aotconf",
                                      "-XX:AOTCache=/c/k-tmp3.aot", "-Xlog:aot*=off",
                                      "-Xlog:cds*=off", "-Djava.class.path=a.jar", "-Xmx1g",
                                      "-javaagent:a.jar", "-Dx=1", "-XX:ErrorFile=/app/hs_err.log",
                                      "-XX:ErrorFile=/c/hs_err_pid%p.log"}));
}

}  // namespace
}  // namespace launch
