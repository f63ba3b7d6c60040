/*
 * Pins down, with literal input and whole expected results, the rules by which a launch is refused
 * a cache and a cache file is named and recognised. The expectations follow a cache's life:
 * options that rule it out, the files its key has to follow, names that are built and parsed back,
 * the version in a file's header, and the folder. None of the functions called is handed a file
 * system, so the paths need not exist. The tests share no state and can run in any order.
 */
#include "launch/startup_cache_name.h"

#include <gtest/gtest.h>

namespace launch {
namespace {

TEST(StartupCacheNameTest, OptionsOfTheirOwnForbidTheCache) {
  // Both signs of AOTClassLinking are listed because the sign stands between "-XX:" and the name,
  // where a match on "-XX:AOT" alone would miss it. VMOptionsFile, Flags and "@argfile" are
  // refused for what their files may contain.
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
  // Near misses. A forbidden option inside a property's value is only text, and "-pX" or
  // "--module-pathX" merely begins like a refused one, so those must match whole or up to "=".
  // "-Djdk.module.main" shares its beginning with the refused path and patch properties.
  for (const char* option :
       {"-Xmx512m", "-Dx=-Xshare:off", "-XX:+UseG1GC", "-XX:MaxRAM=1g", "-Xlog:cds",
        "-javaagent:a.jar", "-pX", "--module-pathX", "-Djava.class.path=a.jar",
        "--add-modules=java.sql", "--add-opens=java.base/java.lang=ALL-UNNAMED",
        "-Djdk.module.main=x"}) {
    EXPECT_FALSE(optionForbidsStartupCache(option)) << option;
  }
  // The option is found behind an opening quote, and the tab and newline of the next case separate
  // options as spaces do.
  EXPECT_TRUE(optionsTextForbidsStartupCache("-Dx=1  \"-XX:SharedArchiveFile=/a b\""));
  EXPECT_TRUE(optionsTextForbidsStartupCache("\t-Xshare:off\n"));
  EXPECT_FALSE(optionsTextForbidsStartupCache("-Dnote=-Xshare -Xmx1g"));
  EXPECT_FALSE(optionsTextForbidsStartupCache(""));
}

TEST(StartupCacheNameTest, ClassPathEntriesAsTheJvmReadsThem) {
  EXPECT_EQ(classPathEntries({"-Djava.class.path=/c/App.jar:/b/Classes:/b/a.jar", "-Dx=1"}),
            (std::vector<std::string>{"/c/App.jar", "/b/Classes", "/b/a.jar"}));
  // The last option replaces the earlier one whole, so /c/App.jar is gone, and the empty entry
  // between two colons stands for the working directory.
  EXPECT_EQ(classPathEntries({"-Djava.class.path=/c/App.jar:", "-Djava.class.path=x.jar::y.jar"}),
            (std::vector<std::string>{"x.jar", ".", "y.jar"}));
  // A colon at the end adds no "." entry, unlike an empty entry in the middle.
  EXPECT_EQ(classPathEntries({"-Djava.class.path=/c/App.jar:"}),
            (std::vector<std::string>{"/c/App.jar"}));
  // An empty value still yields one entry, the working directory; only a missing option yields
  // none.
  EXPECT_EQ(classPathEntries({"-Djava.class.path="}), (std::vector<std::string>{"."}));
  EXPECT_TRUE(classPathEntries({"-Dx=1"}).empty());
}

TEST(StartupCacheNameTest, ManifestClassPathResolvesAgainstTheJarsFolder) {
  // Decoding "%20" must not split the entry, so "../b%20c.jar" stays one file with a space in its
  // name. The ".." is kept as written, and so is the slash that ends a folder's entry.
  EXPECT_EQ(manifestClassPathFiles("lib/a.jar  ../b%20c.jar /abs/d.jar file:/e.jar "
                                   "file:///f/g.jar http://h/i.jar classes/",
                                   "/app/Java"),
            (std::vector<std::string>{"/app/Java/lib/a.jar", "/app/Java/../b c.jar", "/abs/d.jar",
                                      "/e.jar", "/f/g.jar", "/app/Java/classes/"}));
  EXPECT_TRUE(manifestClassPathFiles("   ", "/x").empty());
  // The path ends at the first "=", since the agent's own options may hold more of them.
  EXPECT_EQ(agentFile("-javaagent:/a/agent.jar=opt=1"), "/a/agent.jar");
  EXPECT_EQ(agentFile("-agentpath:/a/lib.so"), "/a/lib.so");
  // -agentlib gives a library's name, not its path, so there is no file to follow.
  EXPECT_EQ(agentFile("-agentlib:jdwp=transport=dt_socket"), std::nullopt);
}

TEST(StartupCacheNameTest, FileNamesRecordTheSizeOrTheMaker) {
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
  // A recorded configuration carries its digest; no other kind of file does.
  const std::string digest = "fedcba9876543210fedcba9876543210";
  EXPECT_EQ(completeCacheName(key, 9, "aotconf", digest), key + "-9-" + digest + ".aotconf");
  // The create step compares the configuration's bytes with the size and digest parsed here, and
  // refuses a name that lacks either.
  std::optional<CacheFileName> configuration =
      parseCacheFileName(key + "-9-" + digest + ".aotconf");
  ASSERT_TRUE(configuration);
  EXPECT_EQ(configuration->size, 9u);
  EXPECT_EQ(configuration->digest, digest);
  EXPECT_FALSE(parseCacheFileName(key + "-9-" + digest + ".aot"));
  EXPECT_FALSE(parseCacheFileName(key + "-9-xyz.aotconf"));
  EXPECT_EQ(lockFileName(key), key + ".lock");
  std::optional<CacheFileName> lock = parseCacheFileName(key + ".lock");
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->extension, "lock");
  EXPECT_FALSE(lock->failed);
  // Each name breaks one rule or more: no size, an unknown extension, a suffix after the
  // extension, or a lock name with anything beyond the key. "1x" and "+1" catch a number parser
  // that stops early or accepts a sign. The key ending in "g" still has 32 characters, so checking
  // its length alone would let it pass.
  for (std::string other : {key + ".jsa", key + "-.jsa", key + "-12.txt", key + "-tmp.jsa",
                            key + "-1x.jsa", std::string("0123-12.jsa"), key.substr(1) + "g-12.jsa",
                            std::string("App.jar"), key + "-12.jsa.part", key + "-+1.jsa",
                            key + "-failed.lock", key + "-12.lock", key + ".lock.jsa"}) {
    EXPECT_FALSE(parseCacheFileName(other)) << other;
  }
}

TEST(StartupCacheNameTest, HeaderMustNameTheRuntime) {
  std::string header = std::string("\xa8\xab\x0b\xf0", 4) +
                       "OpenJDK 64-Bit Server VM (17.0.15+6-Debian-1deb12u1) for linux-amd64";
  EXPECT_TRUE(headerNamesRuntime(header, {"17.0.15+6-Debian-1deb12u1", true}));
  // An exact version must be matched to its end: here "-Debian" follows "17.0.15+6" in the header,
  // so this is another build.
  EXPECT_FALSE(headerNamesRuntime(header, {"17.0.15+6", true}));
  EXPECT_FALSE(headerNamesRuntime(header, {"25.0.3+9-LTS", true}));
  // An empty version names no runtime, whether exact or not.
  EXPECT_FALSE(headerNamesRuntime(header, {"", true}));
  EXPECT_FALSE(headerNamesRuntime("", {"17.0.15+6-Debian-1deb12u1", true}));
  // Known only by JAVA_VERSION, as in a jlinked runtime: the version and its build.
  EXPECT_TRUE(headerNamesRuntime(header, {"17.0.15", false}));
  EXPECT_TRUE(headerNamesRuntime("VM (25-ea) for", {"25", false}));
  // A version known only by its start may also be the whole of it, closed by the bracket.
  EXPECT_TRUE(headerNamesRuntime("VM (21) for", {"21", false}));
  // "17.0.1" is followed by "5" in the header, so a plain prefix match would take 17.0.15 for it.
  EXPECT_FALSE(headerNamesRuntime(header, {"17.0.1", false}));
  EXPECT_FALSE(headerNamesRuntime(header, {"17.0.15", true}));
  EXPECT_FALSE(headerNamesRuntime(header, {"", false}));
}

TEST(StartupCacheNameTest, FolderTakesTheFirstSafeName) {
  EXPECT_EQ(startupCacheFolder("/c", "com.example.App", "App", "Exe"),
            "/c/com.example.App/startup");
  // A name of ".." would lead out of the caches folder, and "a/b" below would add a level. An
  // unfit name is passed over and the next one tried.
  EXPECT_EQ(startupCacheFolder("/c", "..", "App", "Exe"), "/c/App/startup");
  EXPECT_EQ(startupCacheFolder("/c", std::nullopt, "a/b", "Exe"), "/c/Exe/startup");
  EXPECT_EQ(startupCacheFolder("/c", "", ".", "Exe"), "/c/Exe/startup");
}

}  // namespace
}  // namespace launch
