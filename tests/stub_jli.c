/* Stand-in for a runtime's launcher library; filled in with the launch tests. */
int JLI_Launch(void) { return 0; }
