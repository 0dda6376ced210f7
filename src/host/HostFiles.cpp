#include "host/HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSFreeSpace.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringEncoding.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"

namespace platform::host {

namespace {

constexpr const char* kHostFilesErrorDomain = "HostFilesError";

KSError hostFilesError(int64_t code, const std::string& message) {
    return KSError::errorWithDomainCodeSimpleMessage(kHostFilesErrorDomain, code, message);
}

// Copies every byte of `in` into `out` and syncs it, giving back to the
// reservation what lands; answers 0 or the cause of the failure (an errno
// value).
int hostFilesCopyBytes(int in, int out, KSFreeSpaceReservation& room,
                       const std::function<bool()>& cancelled) {
    std::array<char, 64 * 1024> buffer{};
    int code = 0;
    while (code == 0) {
        if (cancelled && cancelled()) {
            code = ECANCELED;
            break;
        }
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n == 0 ? 0 : errno;
            break;
        }
        for (ssize_t done = 0; done < n && code == 0;) {
            ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                code = w < 0 ? errno : EIO;
            } else {
                done += w;
                room.didWrite(uint64_t(w));
            }
        }
    }
    if (code == 0 && ::fsync(out) != 0)
        code = errno;
    return code;
}

// A copy grows under a name of its own process, which says whose it is;
// the original's name is left out: a name near the longest a folder takes
// would not fit with more around it.
constexpr const char* kHostFilesCopyPrefix = ".opening-";
constexpr const char* kHostFilesCopySuffix = ".part";

std::string hostFilesCopyName(int pid) {
    return KSFormat("%s%d%s", kHostFilesCopyPrefix, pid, kHostFilesCopySuffix);
}

// The process id in the name of a copy; nothing for any other name.
std::optional<int64_t> hostFilesPidOfCopy(std::string_view name) {
    std::string_view prefix = kHostFilesCopyPrefix;
    std::string_view suffix = kHostFilesCopySuffix;
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return std::nullopt;
    std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoll(std::string(digits));
}

// The work file the copy is written to before it takes its name: an
// unnamed file in the folder where the file system makes one (nothing is
// left behind however the program ends), else ".opening-<pid>.part", which
// one copy at a time uses (`partLock` then holds it).
struct HostFilesWorkFile {
    int fd = -1;
    std::string partPath;
    std::unique_lock<std::mutex> partLock;
};

std::mutex& hostFilesPartMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

int hostFilesOpenWorkFile(const std::string& folder, HostFilesWorkFile* work) {
    work->fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (work->fd >= 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    work->partLock = std::unique_lock<std::mutex>(hostFilesPartMutex());
    work->partPath = paths::join(folder, hostFilesCopyName(int(getpid())));
    ::unlink(work->partPath.c_str());
    work->fd = ::open(work->partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return work->fd >= 0 ? 0 : errno;
}

// Gives the work file the name `target`; EEXIST when the name is taken.
int hostFilesNameWorkFile(const HostFilesWorkFile& work, const std::string& target) {
    int result = work.partPath.empty()
                     ? ::linkat(AT_FDCWD, KSFormat("/proc/self/fd/%d", work.fd).c_str(), AT_FDCWD,
                                target.c_str(), AT_SYMLINK_FOLLOW)
                     : ::link(work.partPath.c_str(), target.c_str());
    return result == 0 ? 0 : errno;
}

void hostFilesDropWorkFile(HostFilesWorkFile& work) {
    if (work.fd >= 0)
        ::close(work.fd);
    work.fd = -1;
    if (!work.partPath.empty())
        ::unlink(work.partPath.c_str());
}

// Writes the whole original into a new work file in the folder, with room
// reserved for it on the folder's disk first; the error otherwise.
bool hostFilesFillWorkFile(int in, uint64_t size, const std::string& name,
                           const std::string& folder, HostFilesWorkFile* work,
                           const std::function<bool()>& cancelled, KSError* error) {
    int code = hostFilesOpenWorkFile(folder, work);
    if (code == 0) {
        KSFreeSpaceShortage shortage;
        std::unique_ptr<KSFreeSpaceReservation> room = KSFreeSpaceReservation::reserveOnDiskOf(
            work->fd, size, KSFreeSpaceSpareBytes, &shortage);
        if (!room) {
            KSSetError(error,
                       hostFilesError(3, KSFormat("Not enough free space to copy %@ into %@: %@.",
                                                  name, folder, shortage.description())));
            return false;
        }
        code = hostFilesCopyBytes(in, work->fd, *room, cancelled);
    }
    if (code == 0)
        return true;
    KSSetError(error, hostFilesError(3, KSFormat("Cannot copy %@ into %@: %s.", name, folder,
                                                 std::strerror(code))));
    return false;
}

// The handed file, opened once and only when it is a regular file; -1 with
// the error otherwise.
int hostFilesOpenOriginal(const std::string& path, const std::string& shown, struct stat* info,
                          KSError* error) {
    auto notAFile = [&] {
        KSSetError(error,
                   hostFilesError(1, KSFormat("%@ is not a file that can be opened.", shown)));
        return -1;
    };
    // Looked at first, so no device or FIFO is even opened; what is opened
    // is what counts.
    if (path.empty() || ::stat(path.c_str(), info) != 0 || !S_ISREG(info->st_mode))
        return notAFile();
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        KSSetError(error,
                   hostFilesError(1, KSFormat("Cannot open %@: %s.", shown, std::strerror(errno))));
        return -1;
    }
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        ::close(fd);
        return notAFile();
    }
    return fd;
}

} // namespace

std::string inboxFolder() {
    return paths::join(paths::documents(), "Inbox");
}

std::optional<std::string> copyIntoInbox(const std::string& path, KSError* error,
                                         const std::function<bool()>& cancelled) {
    const std::string shown = KSString::stringByReplacingInvalidUTF8(path);
    struct stat info {};
    int in = hostFilesOpenOriginal(path, shown, &info, error);
    if (in < 0)
        return std::nullopt;
    std::string folder = inboxFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        ::close(in);
        KSSetError(error, hostFilesError(
                              2, KSFormat("Cannot make the folder %@: %@.", folder, ec.message())));
        return std::nullopt;
    }
    std::string name =
        KSString::stringByReplacingInvalidUTF8(std::filesystem::path(path).filename().string());
    HostFilesWorkFile work;
    bool filled =
        hostFilesFillWorkFile(in, uint64_t(info.st_size), name, folder, &work, cancelled, error);
    ::close(in);
    if (!filled) {
        hostFilesDropWorkFile(work);
        return std::nullopt;
    }
    // A new name never replaces a file that took the name meanwhile: try
    // the next free name instead.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::optional<std::string> unique = KSFileUniqueNameInDirectory(folder, name);
        if (!unique)
            break;
        std::string target = paths::join(folder, *unique);
        int linked = hostFilesNameWorkFile(work, target);
        if (linked == 0) {
            hostFilesDropWorkFile(work);
            if (!KSFileSyncParentDirectoryOfPath(target, error))
                return std::nullopt;
            return KSURL::fileURLWithPath(target);
        }
        if (linked != EEXIST)
            break;
    }
    hostFilesDropWorkFile(work);
    KSSetError(error,
               hostFilesError(4, KSFormat("Cannot name the copy of %@ in %@.", shown, folder)));
    return std::nullopt;
}

InboxCopies copyFilesIntoInbox(const std::vector<std::string>& paths,
                               const std::function<bool()>& cancelled) {
    InboxCopies result;
    for (const std::string& path : paths) {
        if (cancelled && cancelled())
            break;
        KSError error;
        std::optional<std::string> url = copyIntoInbox(path, &error, cancelled);
        if (url) {
            result.copies.emplace_back(path, *url);
            continue;
        }
        std::string reason = error.simpleMessage().value_or(error.localizedDescription());
        KSLogError("Cannot open %@: %@", KSString::stringByReplacingInvalidUTF8(path), reason);
        result.failures.push_back(reason);
    }
    return result;
}

size_t removeLeftoverInboxCopies() {
    std::error_code ec;
    size_t removed = 0;
    for (std::filesystem::directory_iterator it(inboxFolder(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::optional<int64_t> pid = hostFilesPidOfCopy(it->path().filename().string());
        if (!pid)
            continue;
        // As the store's sweep tells a running writer: by its process id.
        WorkFileName writer;
        writer.pid = *pid;
        if (workFileWriterMayBeRunning(writer))
            continue;
        std::error_code removeError;
        if (std::filesystem::remove(it->path(), removeError) && !removeError)
            removed++;
    }
    return removed;
}

bool isOpenableURL(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "mailto")
        return colon + 1 < url.size();
    if (scheme != "http" && scheme != "https" && scheme != "file")
        return false;
    // The others name a place: "//" and then something.
    return url.compare(colon + 1, 2, "//") == 0 && colon + 3 < url.size();
}

} // namespace platform::host
