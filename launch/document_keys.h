#pragma once

#include <string_view>

/// The Info.plist keys of documents, URLs and the one running instance, named once for the
/// launcher and its tool.
namespace launch {

inline constexpr std::string_view kDocumentTypesKey = "CFBundleDocumentTypes";
inline constexpr std::string_view kExportedTypesKey = "UTExportedTypeDeclarations";
inline constexpr std::string_view kImportedTypesKey = "UTImportedTypeDeclarations";
inline constexpr std::string_view kUrlTypesKey = "CFBundleURLTypes";
inline constexpr std::string_view kMultipleInstancesProhibitedKey = "LSMultipleInstancesProhibited";
inline constexpr std::string_view kOpenHandlerKey = "JVMOpenHandler";

}  // namespace launch
