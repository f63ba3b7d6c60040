#pragma once

/* Where distributions and administrators put Java homes, in the order the search asks them.
 * Plain C, so that tests/hide_runtimes.c hides exactly the folders that the search looks in. */
static const char* const kSystemJavaRoots[] = {"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java",
                                               "/usr/local/java", "/opt/java"};
