/* A stand-in for a Java virtual machine library: only its read-only data matters, the default
   native library folders as the virtual machine compiles them in (a format whose directives
   the machine fills in). The extension folders' text comes first, as in the real library, to
   show that it is not taken for the default. */
#ifdef FAKE_JVM_JAVA8
#define FAKE_JVM_DEFAULT "%s%s/usr/java/packages/lib/%s:/usr/lib64:/lib64:/lib:/usr/lib"
#else
#define FAKE_JVM_DEFAULT "%s%s/usr/java/packages/lib:/opt/fake/jni:/usr/lib"
#endif

__attribute__((used, visibility("default"))) const char fake_jvm_extensions[] =
    "%s/lib/ext:/usr/java/packages/lib/ext";
__attribute__((used, visibility("default"))) const char fake_jvm_library_path[] = FAKE_JVM_DEFAULT;
