#include "host/HostFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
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

// Copies every byte of `from` into the new file `to` and syncs it; answers
// 0 or the cause of the failure (an errno value).
int hostFilesCopyBytes(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        int code = errno;
        ::close(in);
        return code;
    }
    std::array<char, 64 * 1024> buffer{};
    int code = 0;
    while (code == 0) {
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
            if (w <= 0)
                code = w < 0 ? errno : EIO;
            else
                done += w;
        }
    }
    if (::fsync(out) != 0 && code == 0)
        code = errno;
    if (::close(out) != 0 && code == 0)
        code = errno;
    ::close(in);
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

} // namespace

std::string inboxFolder() {
    return paths::join(paths::documents(), "Inbox");
}

std::optional<std::string> copyIntoInbox(const std::string& path, KSError* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        KSSetError(error,
                   hostFilesError(1, KSFormat("%@ is not a file that can be opened.", path)));
        return std::nullopt;
    }
    std::string folder = inboxFolder();
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        KSSetError(error, hostFilesError(
                              2, KSFormat("Cannot make the folder %@: %@.", folder, ec.message())));
        return std::nullopt;
    }
    std::string name = std::filesystem::path(path).filename().string();
    std::string temp = paths::join(folder, hostFilesCopyName(int(getpid())));
    ::unlink(temp.c_str());
    if (int code = hostFilesCopyBytes(path, temp)) {
        ::unlink(temp.c_str());
        KSSetError(error, hostFilesError(3, KSFormat("Cannot copy %@ into %@: %s.", name, folder,
                                                     std::strerror(code))));
        return std::nullopt;
    }
    // A hard link never replaces a file that took the name meanwhile: try
    // the next free name instead.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::optional<std::string> unique = KSFileUniqueNameInDirectory(folder, name);
        if (!unique)
            break;
        std::string target = paths::join(folder, *unique);
        if (::link(temp.c_str(), target.c_str()) == 0) {
            ::unlink(temp.c_str());
            if (!KSFileSyncParentDirectoryOfPath(target, error))
                return std::nullopt;
            return KSURL::fileURLWithPath(target);
        }
        if (errno != EEXIST)
            break;
    }
    ::unlink(temp.c_str());
    KSSetError(error,
               hostFilesError(4, KSFormat("Cannot name the copy of %@ in %@.", path, folder)));
    return std::nullopt;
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
