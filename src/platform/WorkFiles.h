#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Work files: the hidden files a write grows beside its target before it
// renames them into place (a copy, an image, the settings file). A process
// killed in the middle leaves them behind, so they all carry one name that
// says whose they are:
//
//     .<target name>.<tag>-<pid>-<process token>-<random>
//
// The target name is cut to 200 bytes; the tag is lower-case letters; the
// pid is decimal; the process token (16 hex digits) tells the writing
// process from a later one that got the same pid (its start time since
// boot and the boot's identifier); the random part (16 hex digits) keeps
// two writes of one process apart.
struct WorkFileName {
    std::string targetName; // as cut
    std::string tag;
    int64_t pid = 0;
    uint64_t processToken = 0;
};

// A new work-file path beside `path` for this process.
std::string workFilePathBeside(const std::string& path, std::string_view tag);
// The parts of a work-file name (a last path component); nothing for any
// other name.
std::optional<WorkFileName> parseWorkFileName(std::string_view name);

// The token of a running process; 0 when it cannot be told (no such
// process, or no /proc).
uint64_t processTokenOfPid(int64_t pid);
// Whether the process that named a work file may still be writing it: the
// pid runs and, where both tokens are known, it is the same process.
bool workFileWriterMayBeRunning(const WorkFileName& name);

// The tag of an item set aside while another takes its place: for a moment
// it is the only copy of that item, so it is never swept.
inline constexpr const char* kWorkFileSetAsideTag = "old";

// Removes the work files in `folder` whose writer has ended, and with
// `recursive` those in its sub-folders that are not hidden. Files of a
// running process (this one included) and set-aside items stay. Answers
// how many were removed.
size_t removeStaleWorkFilesInFolder(const std::string& folder, bool recursive);

} // namespace platform
