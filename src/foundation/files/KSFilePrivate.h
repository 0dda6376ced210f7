#pragma once

#include <cstddef>
#include <string>
#include <system_error>

// Helpers shared by the file utilities, the readers and the directory
// manager; not part of their interface.
namespace ks_files {

std::string parentPath(const std::string& path);
std::string lastComponent(const std::string& path);
// A hidden, not yet existing name beside `path` for work in progress, by
// the work-file rule (platform/WorkFiles.h), so that one a killed process
// leaves behind can be told and swept.
std::string hiddenSiblingPath(const std::string& path, const char* tag);
// 0 nothing (not even a dangling link), 1 not a folder, 2 a folder; links
// are not followed.
int itemKind(const std::string& path);

enum class ReplaceStep { Done, RemovingOld, PlacingNew };
// Puts `item` at `destination`, replacing what is there only once the new
// item is in place (a file over a file in one rename).
ReplaceStep replaceItem(const std::string& item, const std::string& destination, int* errnoOut);
// A copy of a file, link or folder tree at a path where nothing exists.
bool copyTree(const std::string& source, const std::string& target, std::error_code& ec);
bool samePath(const std::string& a, const std::string& b);
// A new file opened for writing; -1 when something exists there.
int createExclusiveFile(const std::string& path);

} // namespace ks_files
