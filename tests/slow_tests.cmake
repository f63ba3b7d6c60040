# Read by ctest after the discovered tests: the tests that take seconds each (a linked runtime,
# lintian, rpmlint, a real program's window) carry the label "slow", so that a quick loop can
# leave them out: ctest --test-dir build -LE slow
foreach(name
    AppbundlePackage.AJlinkedBundleDependsOnNoJavaAndPassesLintian
    AppbundlePackage.LintianAndRpmlintFindNoErrors
    AppbundlePackage.TwoRunsWithSourceDateEpochGiveTheSameBytes
    XServerTest.ARealProgramMadeIntoABundleShowsItsWindow)
  set_tests_properties(${name} PROPERTIES LABELS slow)
endforeach()
