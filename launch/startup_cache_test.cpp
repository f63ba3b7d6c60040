#include "launch/startup_cache.h"

#include <gtest/gtest.h>

namespace launch {
namespace {

using Mechanism = StartupCacheMechanism;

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
    RuntimeCacheSupport support{c.major, c.baseArchive, c.javaTool, c.spawnHelper};
    EXPECT_EQ(chooseStartupCacheMechanism(support), c.expected)
        << c.major.value_or(0) << " " << c.baseArchive << c.javaTool << c.spawnHelper;
  }
}

TEST(StartupCacheTest, OptionsOfTheirOwnForbidTheCache) {
  for (const char* option : {"-Xshare:off",
                             "-Xshare:auto",
                             "-Xshare",
                             "-XX:SharedArchiveFile=a.jsa",
                             "-XX:ArchiveClassesAtExit=a.jsa",
                             "-XX:AOTCache=a.aot",
                             "-XX:+AOTClassLinking",
                             "-XX:-AOTClassLinking",
                             "-XX:AOTMode=off",
                             "-XX:AOTCacheOutput=x",
                             "-XX:+AutoCreateSharedArchive",
                             "-XX:VMOptionsFile=/tmp/o",
                             "-XX:Flags=.hotspotrc",
                             "--module-path",
                             "--module-path=/m",
                             "-p",
                             "-Djdk.module.path=/m",
                             "-Djdk.module.patch.0=x",
                             "-cp",
                             "-jar",
                             "@argfile"}) {
    EXPECT_TRUE(optionForbidsStartupCache(option)) << option;
  }
  for (const char* option :
       {"-Xmx512m", "-Dx=-Xshare:off", "-XX:+UseG1GC", "-XX:MaxRAM=1g", "-Xlog:cds",
        "-javaagent:a.jar", "-pX", "--module-pathX", "-Djava.class.path=a.jar",
        "--add-modules=java.sql", "--add-opens=java.base/java.lang=ALL-UNNAMED",
        "-Djdk.module.main=x"}) {
    EXPECT_FALSE(optionForbidsStartupCache(option)) << option;
  }
  EXPECT_TRUE(optionsTextForbidsStartupCache("-Dx=1  \"-XX:SharedArchiveFile=/a b\""));
  EXPECT_TRUE(optionsTextForbidsStartupCache("\t-Xshare:off\n"));
  EXPECT_FALSE(optionsTextForbidsStartupCache("-Dnote=-Xshare -Xmx1g"));
  EXPECT_FALSE(optionsTextForbidsStartupCache(""));
}

TEST(StartupCacheTest, OptionsPerMechanismNeverNameWhatTheRuntimeLacks) {
  EXPECT_EQ(cacheUseOptions(Mechanism::DynamicArchive, "/c/k-5.jsa"),
            (std::vector<std::string>{"-XX:SharedArchiveFile=/c/k-5.jsa", "-Xlog:cds*=off"}));
  EXPECT_EQ(cacheRecordOptions(Mechanism::DynamicArchive, "/c/k-tmp7.jsa"),
            (std::vector<std::string>{"-XX:ArchiveClassesAtExit=/c/k-tmp7.jsa", "-Xlog:cds*=off"}));
  EXPECT_EQ(
      cacheUseOptions(Mechanism::AotCache, "/c/k-5.aot"),
      (std::vector<std::string>{"-XX:AOTCache=/c/k-5.aot", "-Xlog:aot*=off", "-Xlog:cds*=off"}));
  std::vector<std::string> record = cacheRecordOptions(Mechanism::AotCache, "/c/k-tmp7.aotconf");
  EXPECT_EQ(record[0], "-XX:AOTMode=record");
  EXPECT_EQ(record[1], "-XX:AOTConfiguration=/c/k-tmp7.aotconf");
  for (Mechanism mechanism : {Mechanism::DynamicArchive, Mechanism::AotCache}) {
    for (const auto& options :
         {cacheUseOptions(mechanism, "f"), cacheRecordOptions(mechanism, "f")}) {
      for (const std::string& option : options) {
        EXPECT_FALSE(option.starts_with("-Xshare")) << option;
        if (mechanism == Mechanism::DynamicArchive) {
          EXPECT_EQ(option.find("aot"), std::string::npos) << option;
          EXPECT_EQ(option.find("AOT"), std::string::npos) << option;
        }
      }
    }
  }
  EXPECT_TRUE(cacheUseOptions(Mechanism::None, "f").empty());
  EXPECT_EQ(
      aotCreateArguments("/c/k-9.aotconf", "/c/k-tmp3.aot",
                         {"-Djava.class.path=a.jar", "-Xmx1g", "-javaagent:a.jar",
                          "-agentlib:jdwp=transport=dt_socket,server=y,address=5005",
                          "-Xlog:gc:file=gc.log", "-XX:StartFlightRecording=filename=a.jfr",
                          "-Dcom.sun.management.jmxremote.port=9010", "-Dx=1"}),
      (std::vector<std::string>{"-XX:AOTMode=create", "-XX:AOTConfiguration=/c/k-9.aotconf",
                                "-XX:AOTCache=/c/k-tmp3.aot", "-Xlog:aot*=off", "-Xlog:cds*=off",
                                "-Djava.class.path=a.jar", "-Xmx1g", "-javaagent:a.jar", "-Dx=1"}));
}

TEST(StartupCacheTest, ClassPathEntriesAsTheJvmReadsThem) {
  EXPECT_EQ(classPathEntries({"-Djava.class.path=/c/App.jar:/b/Classes:/b/a.jar", "-Dx=1"}),
            (std::vector<std::string>{"/c/App.jar", "/b/Classes", "/b/a.jar"}));
  EXPECT_EQ(classPathEntries({"-Djava.class.path=/c/App.jar:", "-Djava.class.path=x.jar::y.jar"}),
            (std::vector<std::string>{"x.jar", ".", "y.jar"}));
  EXPECT_EQ(classPathEntries({"-Djava.class.path=/c/App.jar:"}),
            (std::vector<std::string>{"/c/App.jar"}));
  EXPECT_EQ(classPathEntries({"-Djava.class.path="}), (std::vector<std::string>{"."}));
  EXPECT_TRUE(classPathEntries({"-Dx=1"}).empty());
}

TEST(StartupCacheTest, ManifestClassPathResolvesAgainstTheJarsFolder) {
  EXPECT_EQ(manifestClassPathFiles("lib/a.jar  ../b%20c.jar /abs/d.jar file:/e.jar "
                                   "file:///f/g.jar http://h/i.jar classes/",
                                   "/app/Java"),
            (std::vector<std::string>{"/app/Java/lib/a.jar", "/app/Java/../b c.jar", "/abs/d.jar",
                                      "/e.jar", "/f/g.jar", "/app/Java/classes/"}));
  EXPECT_TRUE(manifestClassPathFiles("   ", "/x").empty());
  EXPECT_EQ(agentFile("-javaagent:/a/agent.jar=opt=1"), "/a/agent.jar");
  EXPECT_EQ(agentFile("-agentpath:/a/lib.so"), "/a/lib.so");
  EXPECT_EQ(agentFile("-agentlib:jdwp=transport=dt_socket"), std::nullopt);
}

TEST(StartupCacheTest, FileNamesRecordTheSizeOrTheMaker) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(completeCacheName(key, 4096, "jsa"), key + "-4096.jsa");
  EXPECT_EQ(temporaryCacheName(key, 77, "aotconf"), key + "-tmp77.aotconf");
  std::optional<CacheFileName> complete = parseCacheFileName(key + "-4096.aot");
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->key, key);
  EXPECT_EQ(complete->size, 4096u);
  EXPECT_EQ(complete->pid, std::nullopt);
  EXPECT_EQ(complete->extension, "aot");
  std::optional<CacheFileName> temporary = parseCacheFileName(key + "-tmp77.aotconf");
  ASSERT_TRUE(temporary);
  EXPECT_EQ(temporary->pid, 77);
  EXPECT_EQ(temporary->size, std::nullopt);
  EXPECT_EQ(failureNoteName(key, "aot"), key + "-failed.aot");
  std::optional<CacheFileName> failed = parseCacheFileName(key + "-failed.aot");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->failed);
  EXPECT_EQ(failed->size, std::nullopt);
  EXPECT_EQ(failed->pid, std::nullopt);
  EXPECT_EQ(lockFileName(key), key + ".lock");
  std::optional<CacheFileName> lock = parseCacheFileName(key + ".lock");
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->extension, "lock");
  EXPECT_FALSE(lock->failed);
  for (std::string other : {key + ".jsa", key + "-.jsa", key + "-12.txt", key + "-tmp.jsa",
                            key + "-1x.jsa", std::string("0123-12.jsa"), key.substr(1) + "g-12.jsa",
                            std::string("App.jar"), key + "-12.jsa.part", key + "-+1.jsa",
                            key + "-failed.lock", key + "-12.lock", key + ".lock.jsa"}) {
    EXPECT_FALSE(parseCacheFileName(other)) << other;
  }
}

TEST(StartupCacheTest, HeaderMustNameTheRuntime) {
  std::string header = std::string("\xa8\xab\x0b\xf0", 4) +
                       "OpenJDK 64-Bit Server VM (17.0.15+6-Debian-1deb12u1) for linux-amd64";
  EXPECT_TRUE(headerNamesRuntime(header, {"17.0.15+6-Debian-1deb12u1", true}));
  EXPECT_FALSE(headerNamesRuntime(header, {"17.0.15+6", true}));
  EXPECT_FALSE(headerNamesRuntime(header, {"25.0.3+9-LTS", true}));
  EXPECT_FALSE(headerNamesRuntime(header, {"", true}));
  EXPECT_FALSE(headerNamesRuntime("", {"17.0.15+6-Debian-1deb12u1", true}));
  // Known only by JAVA_VERSION, as in a jlinked runtime: the version and its build.
  EXPECT_TRUE(headerNamesRuntime(header, {"17.0.15", false}));
  EXPECT_TRUE(headerNamesRuntime("VM (25-ea) for", {"25", false}));
  EXPECT_TRUE(headerNamesRuntime("VM (21) for", {"21", false}));
  EXPECT_FALSE(headerNamesRuntime(header, {"17.0.1", false}));
  EXPECT_FALSE(headerNamesRuntime(header, {"17.0.15", true}));
  EXPECT_FALSE(headerNamesRuntime(header, {"", false}));
}

TEST(StartupCacheTest, FolderTakesTheFirstSafeName) {
  EXPECT_EQ(startupCacheFolder("/c", "com.example.App", "App", "Exe"),
            "/c/com.example.App/startup");
  EXPECT_EQ(startupCacheFolder("/c", "..", "App", "Exe"), "/c/App/startup");
  EXPECT_EQ(startupCacheFolder("/c", std::nullopt, "a/b", "Exe"), "/c/Exe/startup");
  EXPECT_EQ(startupCacheFolder("/c", "", ".", "Exe"), "/c/Exe/startup");
}

}  // namespace
}  // namespace launch
