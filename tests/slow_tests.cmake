# Read by ctest after the discovered tests: the tests that take seconds each (a linked runtime,
# lintian, rpmlint, a real program's window, the walks through a published repository) carry the
# label "slow", so that a quick loop can leave them out: ctest --test-dir build -LE slow
foreach(name
    AppbundlePackage.AJlinkedBundleDependsOnNoJavaAndPassesLintian
    AppbundlePackage.LintianAndRpmlintFindNoErrors
    AppbundlePackage.MetadataTheCommandAndTheNamedDependenciesReachBothPackages
    AppbundlePackage.TwoRunsWithSourceDateEpochGiveTheSameBytes
    Java/DesktopRuntime.CreateRecordsWhetherTheProgramShowsWindows/17
    Java/DesktopRuntime.CreateRecordsWhetherTheProgramShowsWindows/25
    Java/DesktopRuntime.AProgramWithWindowsNeverRunsOnAHeadlessRuntime/17
    Java/DesktopRuntime.AProgramWithWindowsNeverRunsOnAHeadlessRuntime/25
    AppbundlePublishWalk.AptVerifiesOffersVersionOneThenTheUpgradeWhichInstallsAndUpgrades
    AppbundlePublishWalk.RpmRepositoryIsSignedReadsBackAndKeepsTheNewest
    XServerTest.ARealProgramMadeIntoABundleShowsItsWindow
    DebianPrograms.RhinoAnswersInATerminal
    DebianProgramsOnTheXServer.GpsPruneDrawsTheTrackItOpens
    DebianProgramsOnTheXServer.FreeplaneStagedFromDebiansFoldersOpensItsWindow)
  set_tests_properties(${name} PROPERTIES LABELS slow)
endforeach()
