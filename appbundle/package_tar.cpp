// The tar.gz archive: the bundle as one folder, made by tar and gzip.
#include "appbundle/package_staging.h"
#include "platform/process.h"

namespace appbundle::packaging {

// The bundle as one folder, its links kept, its modes those of the packages (its programs
// stripped as in the packages); entries sorted, owners and (with SOURCE_DATE_EPOCH) times fixed,
// and gzip -n, so that two runs give the same bytes.
void makeTarGz(const Plan& plan, const std::string& work) {
  std::string root = work + "/root";
  copyBundleStripped(plan, root + "/" + plan.appFolderName);
  settleTree(plan, root);
  std::vector<std::string> arguments = {
      "--create",
      "--file",
      work + "/" + plan.outputName.substr(0, plan.outputName.size() - 3),
      "--sort=name",
      "--format=gnu",
      "--owner=0",
      "--group=0",
      "--numeric-owner"};
  if (platform::environmentVariable("SOURCE_DATE_EPOCH")) {
    // Every time that one, earlier or later than the copy's.
    arguments.push_back("--mtime=@" + std::to_string(static_cast<long long>(plan.time)));
  }
  arguments.insert(arguments.end(), {"--directory", root, "--", plan.appFolderName});
  runTool(plan.tar, arguments);
  std::string archive = work + "/" + plan.outputName;
  runTool(plan.gzip, {"-n", "-f", archive.substr(0, archive.size() - 3)});
}

}  // namespace appbundle::packaging
