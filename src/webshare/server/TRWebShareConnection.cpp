/*
 * Handles the requests of one web share connection: it claims the server's exclusive action,
 * stores uploads, reports on the action as JSON and builds page, file and error answers.
 * conflictForMethodAtPath installs the action and expectsRequestBodyFromMethodAtPath sets the
 * request type; the body hooks rely on both, so these must run before prepareForBodyWithSize,
 * processBodyData and finishBody. The current action lives in the server and is shared between
 * connections, while the request type, parameters, file names and open descriptor belong to this
 * connection. The first storage error is kept until failUploadIfNotStored turns it into an answer.
 */
#include "webshare/server/TRWebShareConnection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSMIMEType.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEncoding.h"
#include "foundation/text/KSStringEscaping.h"
#include "http/core/HTTPRealPaths.h"
#include "http/core/responses/HTTPDataResponse.h"
#include "http/core/responses/HTTPDynamicFileResponse.h"
#include "http/core/responses/HTTPFileResponse.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "webshare/actions/TRWebShareAction.h"
#include "webshare/actions/TRWebShareFailureTexts.h"
#include "webshare/server/TRWebShareServer.h"

namespace {

// A form body is a handful of fields, held in memory whole: one announced
// larger than this is refused before it is read (413), and a chunked one
// that grows past it is cut there.
constexpr size_t kShareConnFormBodyLimit = 1u << 20;
// The most a form buffer reserves before its bytes have arrived: the
// announced length is the client's word.
constexpr size_t kShareConnFormReserveLimit = 1u << 20;

std::mutex& shareConnLeafletMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& shareConnLeafletOverride() {
    // Allocated once and never freed, so it stays usable while other statics are destroyed at
    // exit.
    static auto* directory = new std::optional<std::string>();
    return *directory;
}

bool shareConnHasPrefix(const std::string& text, std::string_view prefix) {
    // A text shorter than the prefix compares unequal, so "/up" does not match "/upload" and no
    // length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

TRWebShareParameters shareConnParametersOf(const platform::Dictionary& dictionary) {
    TRWebShareParameters parameters;
    // Values that are not strings are dropped, so a parameter found in the map is plain text.
    for (const auto& [key, value] : dictionary)
        if (value.isString())
            parameters[key] = value.stringValue();
    return parameters;
}

// Picks out the part that carries the file: its Content-Disposition must have the name "qqfile".
// The three part callbacks all ask this, so other fields of a multipart form are ignored and
// cannot touch the open file.
bool shareConnIsQQFilePart(const std::shared_ptr<MultipartMessageHeader>& header) {
    if (!header)
        return false;
    auto field = header->field("Content-Disposition");
    if (!field)
        field = header->field("content-disposition");
    if (!field)
        return false;
    auto name = field->params().find("name");
    return name != field->params().end() && name->second == "qqfile";
}

// The JSON escapes of an answer text undone (the inverse of the shared
// escape: \" \\ \/ \b \t \n \f \r).
std::string shareConnUnescapeJSON(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A lone backslash at the very end has nothing to escape and is kept as it is, which also
        // keeps the ++i below within the text.
        if (c != '\\' || i + 1 == text.size()) {
            result += c;
            continue;
        }
        char n = text[++i];
        switch (n) {
        case 'b':
            result += '\b';
            break;
        case 't':
            result += '\t';
            break;
        case 'n':
            result += '\n';
            break;
        case 'f':
            result += '\f';
            break;
        case 'r':
            result += '\r';
            break;
        default:
            // Quote, backslash and slash stand for themselves once the backslash is gone.
            result += n;
            break;
        }
    }
    return result;
}

} // namespace

TRWebShareConnection::TRWebShareConnection(std::shared_ptr<platform::AsyncSocket> asyncSocket,
                                           std::shared_ptr<HTTPConfig> configuration)
    : HTTPConnection(std::move(asyncSocket), std::move(configuration)) {}

TRWebShareConnection::~TRWebShareConnection() {
    // Only the descriptor is released here; removing the file of a broken upload is the work of
    // die().
    if (uploadFileStream_ >= 0)
        ::close(uploadFileStream_);
}

// --- Shared state ---

std::shared_ptr<TRWebShareServer> TRWebShareConnection::shareServer() const {
    // Null without a configuration, or when the connection belongs to another kind of server;
    // callers test for it.
    return config() ? std::dynamic_pointer_cast<TRWebShareServer>(config()->server()) : nullptr;
}

std::shared_ptr<TRWebShareAction> TRWebShareConnection::currentExclusiveAction() const {
    auto server = shareServer();
    return server ? server->currentExclusiveAction() : nullptr;
}

std::shared_ptr<TRWebShareAction> TRWebShareConnection::requestedAction() const {
    auto serial = requestParameter("action");
    // A page that names no action means the current one. One that names a serial gets that action
    // or nothing, never the current one in its place.
    if (!serial)
        return currentExclusiveAction();
    auto server = shareServer();
    return server ? server->keptActionOfSerial(requestedActionSerial()) : nullptr;
}

uint64_t TRWebShareConnection::requestedActionSerial() const {
    auto text = requestParameter("action");
    if (!text)
        return 0;
    // Only the whole text as a number: "12x", "-1" or one past the largest
    // serial name no action (0), rather than another page's.
    uint64_t serial = 0;
    const char* end = text->data() + text->size();
    // from_chars takes no leading space or sign and reports overflow. "12" gives 12; an empty text
    // gives a fault and so 0.
    auto [at, fault] = std::from_chars(text->data(), end, serial);
    return fault == std::errc() && at == end ? serial : 0;
}

bool TRWebShareConnection::actionRuns() const {
    // Only the connection whose request installed the running action writes
    // an upload: a multipart body sent elsewhere meanwhile must not write
    // into the upload folder or count into the action's progress.
    auto action = currentExclusiveAction();
    return action && action->isRunning() && action->wasStartedByConnection(this);
}

std::optional<std::string> TRWebShareConnection::requestParameter(const char* name) const {
    auto entry = requestParameters_.find(name);
    if (entry == requestParameters_.end())
        return std::nullopt;
    return entry->second;
}

// --- Hooks ---

bool TRWebShareConnection::conflictForMethodAtPath(const std::string& method,
                                                   const std::string& path) {
    // Cleared for each request, so the choice made for an earlier one on this connection does not
    // carry over.
    forceToDieAfterResponse_ = false;
    if (method != "POST")
        return false;
    uint32_t actionID = TRWebShareActionIDNone;
    // Only these three kinds of POST need the exclusive action; other requests leave the current
    // one alone and never conflict.
    if (shareConnHasPrefix(path, "/upload"))
        actionID = TRWebShareActionIDUpload;
    else if (shareConnHasPrefix(path, "/json/atomic"))
        actionID = TRWebShareActionIDAtomic;
    else if (shareConnHasPrefix(path, "/export"))
        actionID = TRWebShareActionIDExport;
    else
        return false;
    // Set before the conflict test, so a refused request closes its connection after the answer
    // just as an accepted one does.
    forceToDieAfterResponse_ = true;
    auto server = shareServer();
    if (!server)
        return false;
    auto current = server->currentExclusiveAction();
    // Only a running action blocks a new one; a finished, failed or cancelled action is simply
    // replaced.
    if (current && current->isRunning())
        return true;
    // The action is made with this connection, which actionRuns and die later compare against. It
    // is marked running before it is installed, so whoever reads it from the server finds it
    // running already.
    auto action = TRWebShareAction::actionWithConnectionActionID(shared_from_this(), actionID);
    if (action)
        action->setStatus(TRWebShareActionStatusRunning);
    server->setCurrentExclusiveAction(action);
    return false;
}

bool TRWebShareConnection::expectsRequestBodyFromMethodAtPath(const std::string& method,
                                                              const std::string&) {
    // Everything left from an earlier request on this connection is cleared here, before the body
    // hooks look at it. An old uploadWriteError_ would otherwise keep openUploadFile from storing
    // the next file.
    requestType_ = TRWebShareRequestTypeNone;
    requestParameters_.clear();
    uploadedFileNames_.clear();
    uploadWriteError_ = KSError();
    if (method == "POST") {
        // Compared by prefix because parameters may follow the type, as in "multipart/form-data;
        // boundary=abc".
        std::string contentType = request().headerField("Content-Type").value_or("");
        if (shareConnHasPrefix(contentType, "multipart/form-data"))
            requestType_ = TRWebShareRequestTypeMultipart;
        else if (shareConnHasPrefix(contentType, "application/octet-stream"))
            requestType_ = TRWebShareRequestTypeRawUpload;
        else if (shareConnHasPrefix(contentType, "application/x-www-form-urlencoded"))
            requestType_ = TRWebShareRequestTypeForm;
        // A POST of another content type is read as well, but its type stays None and the body
        // hooks drop its bytes.
        return true;
    }
    if (method == "GET") {
        requestType_ = TRWebShareRequestTypeGet;
        // A query that cannot be parsed leaves the parameters empty; the request itself goes on.
        if (auto query = parseGetParams())
            requestParameters_ = shareConnParametersOf(*query);
    }
    return false;
}

bool TRWebShareConnection::supportsMethodAtPath(const std::string& method,
                                                const std::string& path) {
    // POST is accepted on every path here; other methods are left to the base class.
    return method == "POST" || HTTPConnection::supportsMethodAtPath(method, path);
}

uint64_t TRWebShareConnection::maximumInMemoryBodySizeForMethodAtPath(const std::string& method,
                                                                      const std::string& path) {
    // Depends on requestType_, so the request must have been classified by
    // expectsRequestBodyFromMethodAtPath before this is asked.
    if (requestType_ == TRWebShareRequestTypeForm)
        return kShareConnFormBodyLimit;
    return HTTPConnection::maximumInMemoryBodySizeForMethodAtPath(method, path);
}

void TRWebShareConnection::resetBodyState() {
    uploadedFileNames_.clear();
    multipartFormParser_.reset();
    postFormBody_.clear();
    // clear() alone keeps the memory, and a connection could then hold up to 1 MiB of an old form
    // while it waits.
    postFormBody_.shrink_to_fit();
    closeUploadStream();
}

void TRWebShareConnection::prepareForBodyWithSize(uint64_t contentLength) {
    if (requestType_ == TRWebShareRequestTypeForm) {
        resetBodyState();
        // A form announced as 300 bytes reserves 300; a chunked one, announced as UINT64_MAX,
        // reserves the limit of 1048576.
        postFormBody_.reserve(
            size_t(std::min<uint64_t>(contentLength, kShareConnFormReserveLimit)));
        return;
    }
    // A body with no running action of this connection behind it is not stored: the state is reset
    // and processBodyData applies the same test to every chunk.
    if ((requestType_ != TRWebShareRequestTypeRawUpload &&
         requestType_ != TRWebShareRequestTypeMultipart) ||
        !actionRuns()) {
        resetBodyState();
        return;
    }
    auto action = currentExclusiveAction();
    // A chunked body has no length to measure progress against.
    action->setContentLength(contentLength == UINT64_MAX ? 0 : contentLength);
    // Loaded bytes and progress start again at zero, since processBodyData adds each chunk to what
    // is there.
    action->setContentLoaded(0);
    action->setProgress(0);
    if (requestType_ == TRWebShareRequestTypeMultipart) {
        std::string contentType = request().headerField("Content-Type").value_or("");
        size_t at = contentType.find("boundary=");
        std::optional<std::string> boundary;
        if (at != std::string::npos)
            boundary = contentType.substr(at + strlen("boundary="));
        multipartFormParser_ =
            MultipartFormDataParser::initWithBoundaryFormEncoding(boundary, KSUTF8StringEncoding);
        // The delegate calls are what open, fill and close the files. Without a parser no part is
        // ever seen, and processBodyData passes the bytes over.
        if (multipartFormParser_)
            multipartFormParser_->setDelegate(this);
    } else {
        openUploadFile();
    }
}

void TRWebShareConnection::processBodyData(const platform::Bytes& postDataChunk) {
    if (requestType_ == TRWebShareRequestTypeForm) {
        // Once the limit is passed, the buffer becomes a single zero byte. Later chunks may be
        // appended behind it, but the zero stays in front, so finishBody still finds it.
        if (postFormBody_.size() + postDataChunk.size() <= kShareConnFormBodyLimit)
            postFormBody_.insert(postFormBody_.end(), postDataChunk.begin(), postDataChunk.end());
        else
            postFormBody_.assign(1, 0); // marks the form as unreadable
        return;
    }
    // Asked again for every chunk, as the action can be cancelled while the body is still
    // arriving; from then on nothing more is written.
    if ((requestType_ != TRWebShareRequestTypeRawUpload &&
         requestType_ != TRWebShareRequestTypeMultipart) ||
        !actionRuns())
        return;
    if (requestType_ == TRWebShareRequestTypeMultipart) {
        if (multipartFormParser_)
            multipartFormParser_->appendData(postDataChunk);
    } else {
        writeToUploadStream(postDataChunk);
    }
    // The whole chunk is counted, part headers and boundaries included, because the announced
    // content length it is measured against includes them too.
    if (auto action = currentExclusiveAction())
        action->updateProgressWithNewlyLoads(postDataChunk.size());
}

void TRWebShareConnection::finishBody() {
    if (requestType_ == TRWebShareRequestTypeForm) {
        std::string text(postFormBody_.begin(), postFormBody_.end());
        // Either the mark of an oversized form or a zero byte sent by the client: in both cases
        // the parameters stay empty instead of being taken from part of a form.
        if (text.find('\0') == std::string::npos)
            requestParameters_ = shareConnParametersOf(parseParams(text));
        postFormBody_.clear();
        postFormBody_.shrink_to_fit();
    } else if (requestType_ == TRWebShareRequestTypeMultipart) {
        // Ends the parsing, then closes a file whose part never got its end, as when the body
        // stops short.
        multipartFormParser_.reset();
        closeUploadStream();
    } else if (requestType_ == TRWebShareRequestTypeRawUpload) {
        closeUploadStream();
    }
}

bool TRWebShareConnection::shouldDie() {
    return forceToDieAfterResponse_ || HTTPConnection::shouldDie();
}

// Runs when the connection ends. An action started here that is still running with no job queued
// has lost its only source, so it is cancelled; one with a queued job no longer needs the
// connection and goes on.
void TRWebShareConnection::die() {
    // Closed before the paths are removed below, so no descriptor stays open on a deleted file.
    closeUploadStream();
    auto action = currentExclusiveAction();
    if (action && action->isRunning() && action->wasStartedByConnection(this) &&
        !action->hadJobQueued()) {
        action->cancel();
        // A torn upload is of no use to anyone.
        if (action->actionID() == TRWebShareActionIDUpload)
            for (const std::string& path : uploadedFilePaths())
                KSFileRemoveIfExistAtPath(path);
    }
    HTTPConnection::die();
}

// --- Upload file ---

std::string TRWebShareConnection::uploadFileTempDirectory() const {
    return TRWebShareServer::uploadFileTempDirectory();
}

// A raw upload names its file in the X-File-Name header, a multipart one in the "qqfile" parameter
// that processStartOfPartWithHeader sets. Either way the name comes from the client and passes
// through safeUploadFileNameOfSentName; for other request types there is none.
std::optional<std::string> TRWebShareConnection::uploadFileName() const {
    std::optional<std::string> sent;
    if (requestType_ == TRWebShareRequestTypeRawUpload)
        sent = request().headerField("X-File-Name");
    else if (requestType_ == TRWebShareRequestTypeMultipart)
        sent = requestParameter("qqfile");
    return safeUploadFileNameOfSentName(sent);
}

std::optional<std::string>
TRWebShareConnection::safeUploadFileNameOfSentName(const std::optional<std::string>& sent) {
    if (!sent)
        return std::nullopt;
    // Decoded before the separators are looked for: "a%2Fb.txt" becomes "a/b.txt" and then
    // "b.txt". In the other order the encoded slash would slip through into the name.
    auto decoded = KSString::stringByRemovingPercentEncoding(*sent);
    if (!decoded)
        return std::nullopt;
    // Only the last component counts: a name is never a path into other
    // folders ("../../database/data.sdb" is stored as "data.sdb").
    size_t slash = decoded->find_last_of("/\\");
    std::string last = slash == std::string::npos ? *decoded : decoded->substr(slash + 1);
    // What is left must name a file: "photos/" leaves nothing, the dot names are folders, and a
    // zero byte would cut the path short when it reaches open().
    if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string::npos)
        return std::nullopt;
    return KSFileSafeFileName(last, true);
}

// Lists what this request may have stored, for handing on or for removal. A multipart body can
// bring several files; a raw upload has at most one.
std::vector<std::string> TRWebShareConnection::uploadedFilePaths() const {
    std::vector<std::string> paths;
    if (requestType_ == TRWebShareRequestTypeMultipart) {
        for (const std::string& name : uploadedFileNames_) {
            std::string path = platform::paths::join(uploadFileTempDirectory(), name);
            // Two parts of the same name were written to the same path, the later replacing the
            // earlier, so the path is listed once.
            if (std::find(paths.begin(), paths.end(), path) == paths.end())
                paths.push_back(std::move(path));
        }
    } else if (auto path = uploadedFilePath()) {
        paths.push_back(*path);
    }
    return paths;
}

// Worked out anew from the request each time. During a multipart body it follows "qqfile" and so
// gives the path of the latest part only.
std::optional<std::string> TRWebShareConnection::uploadedFilePath() const {
    auto name = uploadFileName();
    if (!name)
        return std::nullopt;
    return platform::paths::join(uploadFileTempDirectory(), *name);
}

// Opens the target of the current upload. On failure the stream stays at -1, which makes
// writeToUploadStream drop the bytes that follow; folder and open errors are also kept in
// uploadWriteError_ for the answer.
void TRWebShareConnection::openUploadFile() {
    closeUploadStream();
    // After a refused write nothing more of the body is kept.
    if (uploadWriteError_)
        return;
    auto path = uploadedFilePath();
    if (!path) {
        KSLogError("Can not create upload stream for file Path: %@", std::string("(null)"));
        return;
    }
    // An older file of this name is removed first, so the upload begins with a new file.
    KSFileRemoveIfExistAtPath(*path);
    KSError folderError;
    if (!KSFileCreateDirectoryAtPath(uploadFileTempDirectory(), &folderError)) {
        KSLogError("Can not create upload stream for file Path: %@", *path);
        uploadWriteError_ = folderError;
        return;
    }
    // O_NOFOLLOW makes the open fail if the last component is a symbolic link, so the data cannot
    // land in the file it points to.
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        // Saved at once, because the logging call may change errno.
        int err = errno;
        KSLogError("Can not create upload stream for file Path: %@", *path);
        uploadWriteError_ = KSFileSystemError(err, *path);
        return;
    }
    uploadFileStream_ = fd;
    uploadFileStreamPath_ = *path;
}

void TRWebShareConnection::writeToUploadStream(std::span<const uint8_t> data) {
    if (uploadFileStream_ < 0)
        return;
    // write() may take fewer bytes than it was given: of 4096 it might store 1000, and the next
    // turn goes on at offset 1000 with 3096 left. An interrupted call is repeated without moving
    // on.
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(uploadFileStream_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that stores nothing without saying why is refused all the same.
            uploadWriteFailed(n < 0 ? errno : EIO);
            return;
        }
        done += size_t(n);
    }
}

// Gives up the current file: closes it, removes what was written and keeps the error. With the
// stream at -1 the remaining chunks are ignored.
void TRWebShareConnection::uploadWriteFailed(int errnoValue) {
    // Built first, as the path it names is cleared further down.
    KSError error = KSFileSystemError(errnoValue, uploadFileStreamPath_);
    KSLogError("HTTP Write Stream failed with error: %@", error.localizedDescription());
    // The first error is the cause worth telling; later ones do not replace it.
    if (!uploadWriteError_)
        uploadWriteError_ = error;
    if (uploadFileStream_ >= 0)
        ::close(uploadFileStream_);
    uploadFileStream_ = -1;
    if (!uploadFileStreamPath_.empty())
        KSFileRemoveIfExistAtPath(uploadFileStreamPath_);
    uploadFileStreamPath_.clear();
}

void TRWebShareConnection::closeUploadStream() {
    // Some file systems report a failed write only on close, so a failure here counts as a failed
    // upload and the file is removed.
    if (uploadFileStream_ >= 0 && ::close(uploadFileStream_) != 0) {
        int err = errno;
        // Set before uploadWriteFailed, which would otherwise close the same number again, by then
        // perhaps another file's. The path must still be set, as it says what to remove.
        uploadFileStream_ = -1;
        uploadWriteFailed(err);
    }
    uploadFileStream_ = -1;
    uploadFileStreamPath_.clear();
}

std::string
TRWebShareConnection::failUploadWithLogMessageKey(const std::optional<std::string>& uploadedPath,
                                                  const std::string& logLine,
                                                  const char* messageKey) {
    std::vector<std::string> paths;
    if (uploadedPath)
        paths.push_back(*uploadedPath);
    // With no path given the list is empty and nothing is removed; the action still fails.
    return failUploadOfActionWithLogMessageKey(currentExclusiveAction(), paths, logLine,
                                               messageKey);
}

std::string TRWebShareConnection::failUploadOfActionWithLogMessageKey(
    const std::shared_ptr<TRWebShareAction>& action, const std::vector<std::string>& paths,
    const std::string& logLine, const char* messageKey) {
    return failUploadOfActionWithLogError(
        action, paths, logLine,
        KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            "TRWebShareError", TRWebShareJSONErrorInvalidItemID, localized(messageKey),
            std::nullopt));
}

// The common end of a failed upload: logs the line, removes the files, fails the action if there
// is one and returns the JSON for the page. The log line stays here; the page is told only the
// message of the error.
std::string TRWebShareConnection::failUploadOfActionWithLogError(
    const std::shared_ptr<TRWebShareAction>& action, const std::vector<std::string>& paths,
    const std::string& logLine, const KSError& error) {
    KSLogError("%@", logLine);
    for (const std::string& path : paths)
        KSFileRemoveIfExistAtPath(path);
    if (action)
        action->failIfRunning(error);
    return TRWebShareJSONQuery::JSONForErrorCodeErrorMessage(TRWebShareJSONErrorInvalidItemID,
                                                             TRWebShareMessageOfError(error));
}

// Nullopt means that no storage error was noted and the caller can go on. Ask only once the body
// is finished, because closing the file can still bring an error.
std::optional<std::string> TRWebShareConnection::failUploadIfNotStored() {
    if (!uploadWriteError_)
        return std::nullopt;
    return failUploadOfActionWithLogError(
        currentExclusiveAction(), uploadedFilePaths(),
        KSFormat("uploaded file could not be stored: %@", uploadWriteError_.description()),
        TRWebShareErrorWithMessageKeyCause("Share_Web_Error_Upload_File_NotStored",
                                           uploadWriteError_));
}

// --- Multipart parts ---

void TRWebShareConnection::processStartOfPartWithHeader(
    const std::shared_ptr<MultipartMessageHeader>& header) {
    if (!shareConnIsQQFilePart(header))
        return;
    // Closes the file of an earlier part whose end was not seen, so two parts never share a
    // stream.
    closeUploadStream();
    auto field = header->field("Content-Disposition");
    if (!field)
        field = header->field("content-disposition");
    // A "qqfile" part without a file name opens nothing, and its content is dropped since the
    // stream is closed.
    auto filename = field->params().find("filename");
    if (filename == field->params().end())
        return;
    // The parameters are replaced whole, so uploadFileName now answers for this part and no longer
    // for the one before.
    requestParameters_ = {{"qqfile", filename->second}};
    // Noted before the file is opened, so the path is on the list for removal even if opening or
    // writing fails.
    if (auto name = uploadFileName())
        uploadedFileNames_.push_back(*name);
    openUploadFile();
}

void TRWebShareConnection::processContentWithHeader(
    std::span<const uint8_t> data, const std::shared_ptr<MultipartMessageHeader>& header) {
    if (shareConnIsQQFilePart(header))
        writeToUploadStream(data);
}

void TRWebShareConnection::processEndOfPartWithHeader(
    const std::shared_ptr<MultipartMessageHeader>& header) {
    if (shareConnIsQQFilePart(header))
        closeUploadStream();
}

// --- JSON operations about the action ---

std::optional<std::string>
TRWebShareConnection::JSONForProgressOfType(const std::optional<std::string>& type) {
    uint32_t actionID = TRWebShareAction::actionIDFormTypeString(type);
    // The type asked for must match the action: an upload page asking about an export gets status
    // 0, as it does when there is no action at all.
    auto action = requestedAction();
    if (!action || action->actionID() != actionID)
        return std::string("{\"status\":0}");
    // Kept for its page until this answer has told it the end.
    if (!action->isRunning())
        action->setEndWasReported();
    // A finished import also tells what it left out.
    if (std::string notice = action->finishedNotice();
        action->status() == TRWebShareActionStatusDone && !notice.empty())
        return KSFormat("{\"status\":%d, \"progress\":%.3f, \"message\":\"%@\"}",
                        int(action->status()), double(action->progress()),
                        KSString::stringByAddingDashExcapseForJsonString(notice));
    // An action with an error answers in another shape, with "error" and a message instead of a
    // status. The message is escaped because it is placed inside a JSON string.
    if (KSError error = action->lastError())
        return "{\"error\":true, \"errorMessage\":\"" +
               KSString::stringByAddingDashExcapseForJsonString(TRWebShareMessageOfError(error)) +
               "\"}";
    // Three decimals, so half done reads "progress":0.500.
    return KSFormat("{\"status\":%d, \"progress\":%.3f}", int(action->status()),
                    double(action->progress()));
}

std::optional<std::string> TRWebShareConnection::JSONForCancel() {
    auto action = requestedAction();
    // Only a running action can be cancelled; one already ended, or unknown, answers false and
    // keeps its result.
    if (action && action->isRunning()) {
        action->cancel();
        return std::string("{\"succeed\":true}");
    }
    return std::string("{\"succeed\":false}");
}

std::optional<std::string> TRWebShareConnection::JSONForExclusive() {
    auto action = currentExclusiveAction();
    return std::string(action && action->isRunning() ? "{\"idle\":false}" : "{\"idle\":true}");
}

std::optional<std::string> TRWebShareConnection::JSONForClearExclusive() {
    // Unlike JSONForCancel this takes no notice of an "action" parameter and does not ask whether
    // the action runs; it answers success even when there is nothing to clear.
    if (auto action = currentExclusiveAction())
        action->cancel();
    return std::string("{\"succeed\":true}");
}

void TRWebShareConnection::finishAtomicCallWithAnswer(const std::optional<std::string>& answer) {
    finishAtomicCallOfActionWithAnswer(currentExclusiveAction(), answer);
}

// Settles the action from the JSON about to be sent: an answer that begins with an error fails it,
// anything else, no answer included, finishes it as done. An action that has already ended is left
// as it is.
void TRWebShareConnection::finishAtomicCallOfActionWithAnswer(
    const std::shared_ptr<TRWebShareAction>& action, const std::optional<std::string>& answer) {
    if (!action || !action->isRunning())
        return;
    // An error answer carries a code (or true) after "error"; a listing
    // that says "error":false succeeded.
    static constexpr std::string_view errorStart = "{\"error\":";
    // The test looks only at the start of the text, so the key must come first and without spaces:
    // {"error":12 and {"error":true fail, {"error":false does not. The size check comes before the
    // character after the colon is read.
    bool failed = answer && answer->compare(0, errorStart.size(), errorStart) == 0 &&
                  answer->size() > errorStart.size() &&
                  (std::isdigit(static_cast<unsigned char>((*answer)[errorStart.size()])) ||
                   answer->compare(errorStart.size(), 4, "true") == 0);
    if (!failed) {
        action->finishIfRunning(TRWebShareActionStatusDone);
        return;
    }
    // The operation failed: the action fails with the answer's message, so a
    // poll of its progress tells the page what went wrong.
    static constexpr std::string_view messageStart = "\"errorMessage\":\"";
    std::string message;
    size_t at = answer->find(messageStart);
    // Searched from the end, as the message may hold escaped quotes of its own: "No \"x\"" is
    // taken whole and becomes No "x" once unescaped. The text must therefore close right after the
    // message.
    size_t end = answer->rfind("\"}");
    if (at != std::string::npos && end != std::string::npos && end >= at + messageStart.size())
        message = shareConnUnescapeJSON(std::string_view(*answer).substr(
            at + messageStart.size(), end - at - messageStart.size()));
    else
        message = localized("Share_Web_JSON_Query_UnknownError");
    action->failIfRunning(KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        "TRWebShareError", TRWebShareJSONErrorUnknown, message, std::nullopt));
}

// --- Answers ---

std::string TRWebShareConnection::localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

std::shared_ptr<HTTPResponse> TRWebShareConnection::dataResponse(const std::string& text,
                                                                 const std::string& contentType) {
    return HTTPDataResponse::initWithDataContentType(platform::Bytes(text.begin(), text.end()),
                                                     contentType);
}

std::optional<std::string> TRWebShareConnection::decodedURI(const std::string& path) const {
    return KSString::stringByRemovingPercentEncoding(path);
}

std::shared_ptr<HTTPResponse>
TRWebShareConnection::errorPageWithTitleMessage(const std::optional<std::string>& title,
                                                const std::optional<std::string>& message,
                                                const std::optional<std::string>& contentType) {
    // Null without a document root, because the page is made from the error.html kept there;
    // callers have to expect that.
    const auto& root = config() ? config()->documentRoot() : std::nullopt;
    if (!root)
        return nullptr;
    // The contact line is always part of the text; a message, if given, goes in front of it.
    std::string text = localized("Share_Web_Error_Page_ContactUs");
    if (message)
        text = *message + " " + text;
    platform::Dictionary replacements;
    replacements["ERROR_TITLE"] =
        platform::Value(title ? *title : localized("Share_Web_Error_Page_Title"));
    replacements["ERROR_MESSAGE"] = platform::Value(text);
    // The "%%" is the separator that marks the two keys in the template where their values are put
    // in.
    return HTTPDynamicFileResponse::
        initWithFilePathContentTypeForConnectionSeparatorReplacementDictionary(
            platform::paths::join(*root, "error.html"), contentType, shared_from_this(), "%%",
            std::move(replacements));
}

std::shared_ptr<HTTPResponse>
TRWebShareConnection::errorPageWithMessage(const std::optional<std::string>& message,
                                           const std::optional<std::string>& contentType) {
    return errorPageWithTitleMessage(std::nullopt, message, contentType);
}

std::shared_ptr<HTTPResponse>
TRWebShareConnection::staticFileResponseForRawPath(const std::string& rawPath) {
    // Directories are not accepted: a path that names one, or that names no regular file, gives
    // null and leaves the answer to the caller.
    auto path = filePathForURIAllowDirectory(rawPath, false);
    if (!path || !KSRegularFileExistAtPath(*path))
        return nullptr;
    return HTTPFileResponse::initWithFilePathContentTypeForConnection(
        *path, KSMIMETypeOfPath(KSString::lastPathComponent(*path)), shared_from_this());
}

std::string TRWebShareConnection::leafletDirectory() {
    std::lock_guard lock(shareConnLeafletMutex());
    // The override and the default are both returned by value, so the caller's copy stays good
    // after the lock is released.
    return shareConnLeafletOverride().value_or("/usr/share/javascript/leaflet");
}

void TRWebShareConnection::setLeafletDirectoryForTesting(std::optional<std::string> directory) {
    std::lock_guard lock(shareConnLeafletMutex());
    // Passing nullopt brings the default directory back.
    shareConnLeafletOverride() = std::move(directory);
}

std::shared_ptr<HTTPResponse>
TRWebShareConnection::leafletResponseForRawPath(const std::string& rawPath) {
    static constexpr std::string_view prefix = "/leaflet/";
    if (!shareConnHasPrefix(rawPath, prefix))
        return nullptr;
    // "/leaflet/leaflet.js?v=1" gives "leaflet.js". The query is cut before decoding, so an
    // encoded "%3F" remains part of the file name.
    std::string encoded = rawPath.substr(prefix.size());
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    auto relative = KSString::stringByRemovingPercentEncoding(encoded);
    if (!relative || relative->empty() || relative->find('\0') != std::string::npos)
        return nullptr;
    std::string directory = leafletDirectory();
    auto root = HTTPRealPaths::resolvedRootWithSlash(directory);
    // Standardized after decoding and before the test below, so that ".." steps, sent plainly or
    // as "%2e%2e", are already resolved when the path is compared with the root. Checking first
    // would judge a path other than the one opened.
    std::string path = KSString::stringByStandardizingPath(directory + "/" + *relative);
    if (!root || !HTTPRealPaths::isInsideResolvedRoot(path, *root) ||
        !KSRegularFileExistAtPath(path))
        return nullptr;
    return HTTPFileResponse::initWithFilePathContentTypeForConnection(
        path, KSMIMETypeOfPath(KSString::lastPathComponent(path)), shared_from_this());
}
