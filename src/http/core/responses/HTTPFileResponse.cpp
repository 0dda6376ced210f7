/*
 * Serves a file as a response body in pieces, through a descriptor that is opened at the first
 * seek or read and closed in the destructor. The factory settles the resolved path and the length
 * up front; from then on fileOffset_ tracks the position, and the body is complete when it reaches
 * fileLength_. A failed open, seek, read or allocation ends in abort(), which tells the connection
 * and sets aborted_, so later seeks and reads return without touching the file.
 */
#include "http/core/responses/HTTPFileResponse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "http/core/HTTPConnection.h"
#include "platform/Console.h"
#include "platform/Format.h"

std::shared_ptr<HTTPFileResponse> HTTPFileResponse::initWithFilePathContentTypeForConnection(
    const std::optional<std::string>& filePath, std::optional<std::string> contentType,
    const std::shared_ptr<HTTPConnection>& connection) {
    if (!filePath) {
        platform::consoleWriteLine(KSFormat("%@: Init failed - Nil filePath", "HTTPFileResponse"));
        return nullptr;
    }
    // The connection resolved and looked at the file of its request already.
    if (connection)
        if (const HTTPResolvedFile* file = connection->resolvedFileForPath(*filePath))
            return std::make_shared<HTTPFileResponse>(file->realPath, file->size,
                                                      std::move(contentType), connection);
    char resolved[PATH_MAX];
    // When realpath fails, the path is kept as given, and the stat below decides whether the file
    // can be served.
    std::string path = ::realpath(filePath->c_str(), resolved) ? std::string(resolved) : *filePath;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        platform::consoleWriteLine(
            KSFormat("%@: Init failed - Unable to get file attributes. filePath: %@",
                     "HTTPFileResponse", path));
        return nullptr;
    }
    return std::make_shared<HTTPFileResponse>(path, uint64_t(st.st_size), std::move(contentType),
                                              connection);
}

std::shared_ptr<HTTPFileResponse>
HTTPFileResponse::initWithFilePathForConnection(const std::optional<std::string>& filePath,
                                                const std::shared_ptr<HTTPConnection>& connection) {
    return initWithFilePathContentTypeForConnection(filePath, std::nullopt, connection);
}

HTTPFileResponse::HTTPFileResponse(std::string filePath, uint64_t fileLength,
                                   std::optional<std::string> contentType,
                                   const std::shared_ptr<HTTPConnection>& connection)
    : connection_(connection), filePath_(std::move(filePath)), fileLength_(fileLength),
      contentType_(std::move(contentType)) {}

HTTPFileResponse::~HTTPFileResponse() {
    if (fileFD_ >= 0)
        ::close(fileFD_);
}

void HTTPFileResponse::abort() {
    // The connection is held weakly and may be gone already; aborted_ is set in either case, so
    // the response stays stopped.
    if (auto connection = connection_.lock())
        connection->responseDidAbort(this);
    aborted_ = true;
}

bool HTTPFileResponse::openFile() {
    fileFD_ = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fileFD_ < 0) {
        platform::consoleWriteLine(KSFormat("%@[%p]: Unable to open file. filePath: %@",
                                            "HTTPFileResponse", static_cast<const void*>(this),
                                            filePath_));
        abort();
        return false;
    }
    return true;
}

bool HTTPFileResponse::openFileIfNeeded() {
    if (aborted_)
        return false;
    if (fileFD_ >= 0)
        return true;
    return openFile();
}

void HTTPFileResponse::setOffset(uint64_t offset) {
    if (!openFileIfNeeded())
        return;
    fileOffset_ = offset;
    if (::lseek(fileFD_, off_t(offset), SEEK_SET) == -1) {
        platform::consoleWriteLine(KSFormat("%@[%p]: lseek failed - errno(%i) filePath(%@)",
                                            "HTTPFileResponse", static_cast<const void*>(this),
                                            errno, filePath_));
        abort();
    }
}

platform::Bytes HTTPFileResponse::readDataOfLength(uint64_t length) {
    if (!openFileIfNeeded())
        return {};
    // The minimum keeps the unsigned subtraction from wrapping when the offset lies past the end:
    // length 100 and offset 120 leave 0 bytes, not a huge count.
    uint64_t bytesLeft = fileLength_ - std::min(fileOffset_, fileLength_);
    uint64_t bytesToRead = std::min(length, bytesLeft);
    // The bytes are read straight into the answer, with no copy after.
    platform::Bytes out;
    try {
        out.resize(bytesToRead);
    } catch (const std::bad_alloc&) {
        platform::consoleWriteLine(KSFormat("%@[%p]: Unable to allocate buffer", "HTTPFileResponse",
                                            static_cast<const void*>(this)));
        abort();
        return {};
    }
    uint64_t got = 0;
    // One read may answer fewer bytes than asked, so the loop goes on until the piece is full; a
    // call interrupted by a signal is repeated.
    while (got < bytesToRead) {
        ssize_t n = ::read(fileFD_, out.data() + got, bytesToRead - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            platform::consoleWriteLine(
                KSFormat("%@: Error(%i) reading file(%@)", "HTTPFileResponse", errno, filePath_));
            abort();
            return {};
        }
        // bytesToRead never exceeds what fileLength_ still promises, so an end here means that the
        // file holds less than the size taken at the start. The bytes read so far are discarded.
        if (n == 0) {
            platform::consoleWriteLine(
                KSFormat("%@: Read EOF on file(%@)", "HTTPFileResponse", filePath_));
            abort();
            return {};
        }
        got += uint64_t(n);
    }
    // The offset moves only after a whole piece, so a failed read leaves it where it was.
    fileOffset_ += got;
    return out;
}

HTTPHeaderFields HTTPFileResponse::httpHeaders() {
    if (!contentType_)
        return {};
    return {{"Content-Type", *contentType_}};
}
