#pragma once

#include <optional>
#include <string>
#include <vector>

#include "appbundle/create_options.h"
#include "appbundle/file_associations.h"
#include "formats/property_list.h"

namespace appbundle {

/// What `create` found out beside the options.
struct BundleFacts {
  std::string mainClass;                     // empty: the main module's descriptor names it
  std::optional<std::string> mainModule;     // JVMMainModule
  std::vector<std::string> modulePath;       // JVMModulePath
  std::optional<std::string> runtimeName;    // JVMRuntime, when the bundle carries a runtime
  std::optional<std::string> iconFile;       // CFBundleIconFile
  std::optional<std::string> javaVersion;    // JVMVersion: given, or what the classes need
  std::vector<std::string> classPath;        // JVMClassPath, when the order matters
  std::vector<std::string> manifestOptions;  // JVMOptions from the main jar's manifest, first
  std::vector<std::string> moduleOptions;    // JVMOptions for the modules, after those
  std::optional<std::string> category;       // LSApplicationCategoryType
  bool needsDesktop = true;                  // JVMNeedsDesktop: given, or what jdeps finds
  /// The --file-associations, each with its icon's file name in Contents/Resources.
  std::vector<FileAssociation> fileAssociations;
};

/// The bundle's information dictionary, its keys always in one order (so that two bundles made
/// from the same options have the same Info.plist, and a diff shows only what changed).
formats::PropertyList bundleInfo(const CreateOptions& options, const BundleFacts& facts);

}  // namespace appbundle
