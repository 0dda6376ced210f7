/*
 * Builds hidden file names that carry their writer's identity, and later deletes the files whose
 * writer has ended. workFilePathBeside puts the pid, process token and random bits into the name,
 * parseWorkFileName takes them apart again, and sweep asks workFileWriterMayBeRunning before it
 * removes an entry. Writer and parser have to agree on the format, because a name that does not
 * parse is not treated as a work file. A writer whose token cannot be compared but whose pid runs
 * counts as alive, so its file stays.
 */
#include "platform/WorkFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr size_t kMaxTargetNameBytes = 200;
constexpr size_t kHexDigits = 16;

// An unreadable file gives an empty string, which startTimeOfPid then turns into "no start time"
// because it finds no ')'.
std::string firstLineOfFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Start times count from boot, so the same pid and start time can come up again after a restart;
// the boot identifier keeps such tokens apart.
const std::string& bootIdentifier() {
    // Never destroyed: threads still at work while the process exits read it.
    static const std::string* boot =
        new std::string(firstLineOfFile("/proc/sys/kernel/random/boot_id"));
    return *boot;
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot.
// The command name in field 2 may hold blanks and parentheses, so fields
// are counted from the last ')'.
std::optional<std::string> startTimeOfPid(int64_t pid) {
    std::string stat = firstLineOfFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The first field after the ')' is number 3, so the loop reads twenty fields to reach 22; a
    // shorter line ends in nullopt.
    for (int index = 3; index <= 22 && (fields >> field); ++index)
        if (index == 22)
            return field;
    return std::nullopt;
}

// The result is stored in file names and compared by other processes, so a changed hash would make
// a running writer's files look abandoned.
uint64_t fnv1a(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// This process's token, worked out again after a fork.
uint64_t ownProcessToken() {
    static std::mutex lock;
    static int64_t cachedPid = 0;
    static uint64_t cachedToken = 0;
    int64_t pid = ::getpid();
    std::lock_guard guard(lock);
    if (pid != cachedPid) {
        cachedToken = processTokenOfPid(pid);
        cachedPid = pid;
    }
    return cachedToken;
}

// Each thread has its own generator, so no lock is needed. A forked child may repeat its parent's
// numbers, but the pid in the name still differs.
uint64_t randomBits() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return random();
}

bool isHex(std::string_view text) {
    return text.size() == kHexDigits &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Ten digits at most, so std::stoll cannot overflow; 9999999999 passes here and is turned down
// later by the INT32_MAX check.
bool isDecimal(std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Splits off the part after the last `separator`; false when there is none.
bool splitLast(std::string_view& text, char separator, std::string_view* last) {
    size_t at = text.rfind(separator);
    if (at == std::string_view::npos)
        return false;
    *last = text.substr(at + 1);
    text = text.substr(0, at);
    return true;
}

size_t sweep(const fs::path& folder, bool recursive) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    size_t removed = 0;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::string name = path.filename().string();
        if (auto parsed = parseWorkFileName(name)) {
            // The set-aside tag is tested first, so such an item stays even when its writer is
            // long gone.
            if (parsed->tag == kWorkFileSetAsideTag || workFileWriterMayBeRunning(*parsed))
                continue;
            std::error_code removeError;
            // A work file may be a whole folder; remove_all takes its content too, yet it counts
            // as one.
            if (fs::remove_all(path, removeError) > 0 && !removeError)
                removed++;
            continue;
        }
        if (!recursive || name[0] == '.')
            continue;
        // The type the folder listing gave, links not followed: a store
        // folder of many files costs no call per file.
        std::error_code statusError;
        if (fs::is_directory(it->symlink_status(statusError)) && !statusError)
            removed += sweep(path, true);
    }
    return removed;
}

} // namespace

uint64_t processTokenOfPid(int64_t pid) {
    if (pid <= 0)
        return 0;
    auto start = startTimeOfPid(pid);
    if (!start)
        return 0;
    uint64_t token = fnv1a(bootIdentifier() + "/" + *start);
    // Zero is reserved for "unknown", so a hash that happens to be 0 becomes 1.
    return token == 0 ? 1 : token;
}

std::string workFilePathBeside(const std::string& path, std::string_view tag) {
    fs::path target(path);
    std::string name = target.filename().string();
    if (name.size() > kMaxTargetNameBytes)
        name.resize(kMaxTargetNameBytes);
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, "-%lld-%016llx-%016llx",
                  static_cast<long long>(::getpid()),
                  static_cast<unsigned long long>(ownProcessToken()),
                  static_cast<unsigned long long>(randomBits()));
    std::string workName = "." + name + "." + std::string(tag) + suffix;
    return (target.parent_path() / workName).string();
}

std::optional<WorkFileName> parseWorkFileName(std::string_view name) {
    if (name.size() < 2 || name[0] != '.')
        return std::nullopt;
    std::string_view rest = name.substr(1);
    std::string_view random, token, pid, tag;
    // Parts are taken from the right because the target name may itself hold '-' and '.'. With
    // "a-b.txt.tmp-42-<token>-<random>" the random part, the token and 42 come off first, then
    // "tmp", which leaves "a-b.txt".
    if (!splitLast(rest, '-', &random) || !isHex(random) || !splitLast(rest, '-', &token) ||
        !isHex(token) || !splitLast(rest, '-', &pid) || !isDecimal(pid) ||
        !splitLast(rest, '.', &tag) || tag.empty() ||
        tag.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos ||
        rest.empty())
        return std::nullopt;
    WorkFileName parsed;
    parsed.targetName = std::string(rest);
    parsed.tag = std::string(tag);
    parsed.pid = std::stoll(std::string(pid));
    parsed.processToken = std::stoull(std::string(token), nullptr, 16);
    return parsed;
}

bool workFileWriterMayBeRunning(const WorkFileName& name) {
    if (name.pid <= 0 || name.pid > INT32_MAX)
        return false;
    // Signal 0 delivers nothing and only tests that the pid exists; EPERM means it does, under
    // another user. The range check above matters because kill reads zero and negative pids as
    // process groups.
    if (::kill(pid_t(name.pid), 0) != 0 && errno != EPERM)
        return false;
    if (name.processToken == 0)
        return true;
    uint64_t current = name.pid == ::getpid() ? ownProcessToken() : processTokenOfPid(name.pid);
    // If pid 42 now belongs to a later process, its token differs from the one in the name and the
    // file counts as stale.
    return current == 0 || current == name.processToken;
}

size_t removeStaleWorkFilesInFolder(const std::string& folder, bool recursive) {
    if (folder.empty())
        return 0;
    return sweep(fs::path(folder), recursive);
}

} // namespace platform
