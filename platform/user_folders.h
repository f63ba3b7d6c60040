#pragma once

#include <string>

/// The user's standard folders, after the XDG base directories. A variable counts only when it
/// holds an absolute path.
namespace platform {

/// `$HOME` when it holds an absolute path, else the user database's home folder (or "/").
std::string homeFolder();

/// `$XDG_DATA_HOME`, else ~/.local/share (the Library folder).
std::string libraryFolder();

/// `XDG_DOCUMENTS_DIR` from the user-dirs file, else ~/Documents.
std::string documentsFolder();

/// `$XDG_DATA_HOME`, else ~/.local/share (the Application Support folder).
std::string applicationSupportFolder();

/// `$XDG_CONFIG_HOME`, else ~/.config.
std::string configFolder();

/// `$XDG_STATE_HOME`, else ~/.local/state.
std::string stateFolder();

/// `$XDG_CACHE_HOME`, else ~/.cache.
std::string cachesFolder();

}  // namespace platform
