/*
 * Answers file and WebDAV requests on a connection by collecting the request body and then
 * choosing a response object for the method. A body is prepared, fed in chunks and finished before
 * httpResponseForMethodURI() reads it, and it is dropped in finishResponse(). It lives either in
 * memory or in a temporary file, depending on its announced size. A failure to store it is only
 * recorded on the way and becomes an error response at the end.
 */
#include "http/webdav/DAVConnection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files/KSFileUtilities.h"
#include "http/core/responses/HTTPAsyncFileResponse.h"
#include "http/core/responses/HTTPErrorResponse.h"
#include "http/core/responses/HTTPFileResponse.h"
#include "http/webdav/DAVFileResponses.h"
#include "http/webdav/DAVResponse.h"
#include "platform/Console.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"

namespace {

// The scratch folder of large request bodies (a private sub-folder each).
constexpr const char* kBodyFolderName = "com.kesora.webdav";

// The methods handed to DAVResponse; GET, HEAD, PUT and DELETE have responses of their own.
bool isDAVMethod(const std::string& method) {
    return method == "OPTIONS" || method == "PROPFIND" || method == "MKCOL" || method == "MOVE" ||
           method == "COPY" || method == "LOCK" || method == "UNLOCK";
}

void logLine(const std::string& line) {
    platform::consoleWriteLine(line);
}

} // namespace

bool DAVConnection::supportsMethodAtPath(const std::string& method, const std::string&) {
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" ||
           isDAVMethod(method);
}

bool DAVConnection::expectsRequestBodyFromMethodAtPath(const std::string& method,
                                                       const std::string&) {
    if (method == "PUT" || method == "LOCK")
        return true;
    // For these two a body is optional, so the header decides; its mere presence counts, even with
    // a length of 0.
    if (method == "PROPFIND" || method == "MKCOL")
        return request().headerField("Content-Length").has_value();
    return false;
}

void DAVConnection::prepareForBodyWithSize(uint64_t contentLength) {
    // Clears what an earlier request may have left, including its failure flag.
    dropRequestBody();
    // A chunked body (all bits set) has no known size: it goes to a file.
    if (contentLength <= kBodyMaxMemorySize) {
        // Set even for a length of 0: a PUT of an empty file then has an empty body, not a missing
        // one, which would end in the internal error below.
        requestContentBody_ = platform::Bytes();
        requestContentBody_->reserve(size_t(contentLength));
        return;
    }
    KSError error;
    requestContentFile_ =
        KSAutoRemoveTempFile::initWithFileNameParentDirName("body", kBodyFolderName, &error);
    // There is no O_CREAT, so the open succeeds only if the temporary file already exists.
    if (requestContentFile_)
        requestContentStream_ =
            ::open(requestContentFile_->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    // Covers both a missing temporary file and a failed open, as the descriptor is negative in
    // either case.
    if (requestContentStream_ < 0) {
        logLine(KSFormat("%@[%p]: Unable to keep the request body", "DAVConnection",
                         static_cast<void*>(this)));
        requestContentFailed_ = true;
    }
}

void DAVConnection::processBodyData(const platform::Bytes& postDataChunk) {
    if (requestContentFailed_)
        return;
    if (requestContentBody_) {
        requestContentBody_->insert(requestContentBody_->end(), postDataChunk.begin(),
                                    postDataChunk.end());
    } else if (requestContentStream_ < 0 ||
               !platform::writeAllBytes(requestContentStream_, postDataChunk.data(),
                                        postDataChunk.size())) {
        // A body that was not kept whole must not be written as if it were.
        logLine(KSFormat("%@[%p]: Unable to keep the request body", "DAVConnection",
                         static_cast<void*>(this)));
        requestContentFailed_ = true;
    }
}

void DAVConnection::finishBody() {
    if (requestContentStream_ >= 0) {
        // A write error may surface only at close, so a failure here also marks the body as
        // incomplete.
        if (::close(requestContentStream_) != 0)
            requestContentFailed_ = true;
        // Makes a second call harmless: dropRequestBody() comes through here again, and by then
        // the number could belong to another open file.
        requestContentStream_ = -1;
    }
}

void DAVConnection::dropRequestBody() {
    // Must come before the flag is cleared, since a failing close sets it, and before the file is
    // released, so that its descriptor is closed first.
    finishBody();
    requestContentBody_.reset();
    requestContentFile_.reset();
    requestContentFailed_ = false;
}

void DAVConnection::finishResponse() {
    // Done before the base class takes over, so nothing it starts next can see this request's
    // body.
    dropRequestBody();
    HTTPConnection::finishResponse();
}

std::shared_ptr<HTTPResponse> DAVConnection::fileResponseForPath(const std::string& path) {
    auto filePath = filePathForURI(path);
    struct stat st {};
    // Folders and other non-regular files get no response object, just like missing files.
    if (!filePath || ::stat(filePath->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    // A file of exactly the threshold size still gets the plain HTTPFileResponse.
    if (uint64_t(st.st_size) > kAsyncFileResponseThreshold)
        return HTTPAsyncFileResponse::initWithFilePathForConnection(*filePath, shared_from_this());
    return HTTPFileResponse::initWithFilePathForConnection(*filePath, shared_from_this());
}

std::shared_ptr<HTTPResponse> DAVConnection::httpResponseForMethodURI(const std::string& method,
                                                                      const std::string& path) {
    if (method == "GET" || method == "HEAD")
        return fileResponseForPath(path);
    // Folders are allowed here, unlike for GET, because methods such as PROPFIND and DELETE can
    // target them.
    auto filePath = filePathForURIAllowDirectory(path, true);
    const auto& root = config()->documentRoot();
    if (!filePath || !root)
        return nullptr;
    // Checked before any method looks at the body, so an incomplete one is never stored or parsed.
    if (requestContentFailed_)
        return HTTPErrorResponse::initWithErrorCode(method == "PUT" ? 403 : 500);
    DAVHeaderFields headers = request().allHeaderFields();

    std::string resourcePath;
    // The closing slash keeps sibling names apart: with root "/srv/share", "/srv/share/docs" gives
    // "docs", while "/srv/shared/docs" doesn't match and leaves resourcePath empty.
    std::string prefix = root->back() == '/' ? *root : *root + "/";
    if (filePath->size() > prefix.size() && filePath->compare(0, prefix.size(), prefix) == 0)
        resourcePath = filePath->substr(prefix.size());
    while (!resourcePath.empty() && resourcePath.back() == '/')
        resourcePath.pop_back();

    if (method == "PUT") {
        // At most one of the two holds a body. Neither does if prepareForBodyWithSize() was not
        // called for this PUT.
        if (requestContentFile_)
            return PUTResponse::initWithFilePathHeadersBodyFile(*filePath, headers,
                                                                requestContentFile_->path());
        if (requestContentBody_)
            return std::make_shared<PUTResponse>(*filePath, headers, *requestContentBody_);
        logLine("DAVConnection: Internal error");
        return nullptr;
    }
    if (method == "DELETE") {
        // The shared folder itself is not deleted.
        if (resourcePath.empty())
            return HTTPErrorResponse::initWithErrorCode(403);
        return std::make_shared<DELETEResponse>(*filePath);
    }
    if (!isDAVMethod(method))
        return nullptr;
    // Stays without a value when no body was prepared, which DAVResponse can tell from an empty
    // body.
    std::optional<platform::Bytes> body = requestContentBody_;
    if (requestContentFile_) {
        // XML bodies this large are no request of a WebDAV client.
        logLine(KSFormat("%@[%p]: Request body too large for %@", "DAVConnection",
                         static_cast<void*>(this), method));
        return HTTPErrorResponse::initWithErrorCode(413);
    }
    return std::make_shared<DAVResponse>(method, headers, body, resourcePath, *root);
}
