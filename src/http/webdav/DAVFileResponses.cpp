/*
 * Changes the file system while the response object is being made, so the outcome is settled
 * before the HTTP side asks for a status. An upload, whether its body is in memory or in a file,
 * first passes refusal, then notes whether the target exists, then hands writeDurably a callback
 * that fills the new file. finishWrite turns the result into the status. A deletion needs no such
 * stages: it removes the item and syncs the parent folder.
 */
#include "http/webdav/DAVFileResponses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "platform/Console.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"
#include "platform/WorkFiles.h"

namespace {

void logLine(const std::string& line) {
    platform::consoleWriteLine(line);
}

std::string parentOf(const std::string& path) {
    // Gives "/" both for "/a" and for a path without a slash; "/srv/a.txt" gives "/srv".
    size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Grows the new content in a work file beside the target, syncs it, renames
// it over the target and syncs the folder: after a crash the target holds
// either its old or its whole new content.
bool writeDurably(const std::string& path, const std::function<bool(int fd)>& fill) {
    std::string temp = platform::workFilePathBeside(path, "put");
    // O_EXCL makes the open fail if the work file already exists, so two writers cannot share one.
    // The file lies beside the target because rename cannot cross file systems.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A replaced file passes its permission bits on to the new one; otherwise 0644 less the umask
    // stays.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    // The sync comes before the rename, or the name could point to content that is not yet on
    // disk. A failing close counts as a failed write too.
    bool ok = fill(fd) && KSFileSyncDescriptor(fd, temp, nullptr);
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return KSFileSyncParentDirectoryOfPath(path, nullptr);
    ::unlink(temp.c_str());
    return false;
}

bool copyFileInto(const std::string& source, int fd) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::vector<uint8_t> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        // A read interrupted by a signal is tried again. A result of 0 is the end of the file and
        // the one successful way out of the loop.
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!platform::writeAllBytes(fd, buffer.data(), size_t(got))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------
// PUTResponse

int64_t PUTResponse::refusal(const std::string& filePath, const DAVHeaderFields& headers) {
    if (DAVPaths::headerValue(headers, "Content-Range")) {
        logLine(
            KSFormat("PUTResponse: Content-Range not supported for upload to \"%@\"", filePath));
        return 400;
    }
    // A missing parent folder is refused, not created.
    if (KSDirectoryExistAtPath(filePath) || !KSDirectoryExistAtPath(parentOf(filePath))) {
        logLine(KSFormat("PUTResponse: Failed uploading to \"%@\"", filePath));
        return 403;
    }
    return 0;
}

void PUTResponse::finishWrite(const std::string& filePath, bool existed, bool written) {
    if (!written) {
        logLine(KSFormat("PUTResponse: Failed uploading to \"%@\"", filePath));
        status_ = 403;
        return;
    }
    status_ = existed ? 200 : 201;
}

PUTResponse::PUTResponse(const std::string& filePath, const DAVHeaderFields& headers,
                         const platform::Bytes& bodyData) {
    if (int64_t refused = refusal(filePath, headers)) {
        status_ = refused;
        return;
    }
    // Asked before writing: after the rename the target exists either way, and 201 could not be
    // told from 200.
    bool existed = KSFileExistAtPath(filePath);
    bool written = writeDurably(filePath, [&](int fd) {
        return platform::writeAllBytes(fd, bodyData.data(), bodyData.size());
    });
    finishWrite(filePath, existed, written);
}

std::shared_ptr<PUTResponse> PUTResponse::initWithFilePathHeadersBodyFile(
    const std::string& filePath, const DAVHeaderFields& headers, const std::string& bodyFile) {
    // The default constructor is private, so std::make_shared could not call it.
    auto response = std::shared_ptr<PUTResponse>(new PUTResponse());
    if (int64_t refused = response->refusal(filePath, headers)) {
        response->status_ = refused;
        return response;
    }
    bool existed = KSFileExistAtPath(filePath);
    bool written = writeDurably(filePath, [&](int fd) { return copyFileInto(bodyFile, fd); });
    response->finishWrite(filePath, existed, written);
    return response;
}

// ---------------------------------------------------------------------------
// DELETEResponse

DELETEResponse::DELETEResponse(const std::string& filePath) {
    if (!KSItemExistAtPath(filePath)) {
        status_ = 204;
        return;
    }
    std::error_code ec;
    // This overload reports a failure in ec instead of throwing.
    std::filesystem::remove_all(filePath, ec);
    if (ec) {
        logLine(KSFormat("DELETEResponse: Failed deleting \"%@\"", filePath));
        status_ = 404;
        return;
    }
    // The removal is a change to the parent folder's entries, so that folder is the one to sync.
    KSFileSyncParentDirectoryOfPath(filePath, nullptr);
}
