#pragma once

#include <string>

// The program's folders. The home folder comes from the TERVIO_HOME
// environment variable, else the per-user data folder
// ($XDG_DATA_HOME/tervio or ~/.local/share/tervio); Documents, Library,
// Library/Caches, Library/Preferences and tmp lie inside it and are created
// when first asked for. tmp is the program's private temporary folder.
namespace platform::paths {

std::string home();
std::string documents();
std::string library();
std::string caches();
std::string preferences();
std::string temporary();

// The bundle folder (the installed resources/): TERVIO_BUNDLE, else a
// "resources" folder beside the executable or one of its parent folders.
std::string bundle();
std::string executableDirectory();

// Joins two path parts with exactly one slash.
std::string join(const std::string& a, const std::string& b);

} // namespace platform::paths
