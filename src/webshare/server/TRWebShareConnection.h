#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "http/core/HTTPConnection.h"
#include "http/multipart/MultipartFormDataParser.h"
#include "platform/KSError.h"
#include "webshare/json/TRWebShareJSONQuery.h"

class HTTPDataResponse;
class TRWebShareAction;
class TRWebShareServer;

// Kind of the body of the request under way.
inline constexpr int32_t TRWebShareRequestTypeNone = 0;
inline constexpr int32_t TRWebShareRequestTypeRawUpload = 1; // "application/octet-stream"
inline constexpr int32_t TRWebShareRequestTypeMultipart = 2; // "multipart/form-data"
inline constexpr int32_t TRWebShareRequestTypeForm = 3;      // "application/x-www-form-urlencoded"
inline constexpr int32_t TRWebShareRequestTypeGet = 4;       // GET with its query

// What the connections of the item share and the file share have in common:
// the request body handling (forms, raw and multipart uploads written into
// the share's upload folder as they arrive), the exclusive-action rule with
// its JSON operations, the error page, static files and the Leaflet files.
// Subclasses answer their own routes in httpResponseForMethodURI.
//
// Every hook runs on the server's connection queue. The server must be a
// TRWebShareServer.
class TRWebShareConnection : public HTTPConnection,
                             public MultipartFormDataParserDelegate,
                             public TRWebShareJSONActionDelegate {
public:
    TRWebShareConnection(std::shared_ptr<platform::AsyncSocket> asyncSocket,
                         std::shared_ptr<HTTPConfig> configuration);
    ~TRWebShareConnection() override;

    // --- Hooks ---
    // The exclusive-action rule: a POST to "/upload…", "/json/atomic…" or
    // "/export…" closes after its answer and conflicts while the share's
    // action runs; otherwise it installs a new running action.
    bool conflictForMethodAtPath(const std::string& method, const std::string& path) override;
    bool expectsRequestBodyFromMethodAtPath(const std::string& method,
                                            const std::string& path) override;
    bool supportsMethodAtPath(const std::string& method, const std::string& path) override;
    // Forms are kept in memory: at most 1 MiB. Uploads stream to a file.
    uint64_t maximumInMemoryBodySizeForMethodAtPath(const std::string& method,
                                                    const std::string& path) override;
    void prepareForBodyWithSize(uint64_t contentLength) override;
    void processBodyData(const platform::Bytes& postDataChunk) override;
    void finishBody() override;
    bool shouldDie() override;
    // A client that leaves while its action runs with no job under way (the
    // body never completed, or the job not yet begun) ends that action:
    // otherwise it would block the share for good.
    void die() override;

    // --- Multipart parts: only the part named "qqfile" counts ---
    void
    processStartOfPartWithHeader(const std::shared_ptr<MultipartMessageHeader>& header) override;
    void processContentWithHeader(std::span<const uint8_t> data,
                                  const std::shared_ptr<MultipartMessageHeader>& header) override;
    void processEndOfPartWithHeader(const std::shared_ptr<MultipartMessageHeader>& header) override;

    // --- JSON operations about the share's current action ---
    std::optional<std::string>
    JSONForProgressOfType(const std::optional<std::string>& type) override;
    std::optional<std::string> JSONForCancel() override;
    std::optional<std::string> JSONForExclusive() override;
    std::optional<std::string> JSONForClearExclusive() override;

    // --- For the subclasses ---
    int32_t requestType() const { return requestType_; }
    const TRWebShareParameters& requestParameters() const { return requestParameters_; }
    // The parameter, or nil.
    std::optional<std::string> requestParameter(const char* name) const;
    std::shared_ptr<TRWebShareServer> shareServer() const;
    std::shared_ptr<TRWebShareAction> currentExclusiveAction() const;
    // The action the request asks about: the kept one of its "action"
    // parameter (the serial its page was answered when it started it), nil
    // when the share no longer keeps it; without the parameter the current
    // one.
    std::shared_ptr<TRWebShareAction> requestedAction() const;
    // The request's "action" parameter read whole as a serial; 0 (no
    // action) when it is absent or not a whole decimal number.
    uint64_t requestedActionSerial() const;
    bool forceToDieAfterResponse() const { return forceToDieAfterResponse_; }

    // The folder uploads are written to.
    virtual std::string uploadFileTempDirectory() const;
    // The upload's file name: the last component of what the client sent
    // ("X-File-Name" or the "qqfile" part's "filename", percent escapes
    // removed), made safe for a file name. Nil when nothing usable is left
    // (none sent, undecodable, empty, "." or "..").
    std::optional<std::string> uploadFileName() const;
    // The same rule for a name as sent.
    static std::optional<std::string>
    safeUploadFileNameOfSentName(const std::optional<std::string>& sent);
    // The upload folder + that name, or nil.
    std::optional<std::string> uploadedFilePath() const;
    // Every file the request's body brought, in the order they came: the
    // raw upload's one file, or each "qqfile" part with a file name (a
    // browser sends the files chosen together as several such parts).
    std::vector<std::string> uploadedFilePaths() const;
    // The upload's error answer: logs the line, removes the uploaded file,
    // fails the running action with the localized message and answers
    // error 3 with it.
    std::string failUploadWithLogMessageKey(const std::optional<std::string>& uploadedPath,
                                            const std::string& logLine, const char* messageKey);
    // The same for the action of the upload, from any thread; the paths
    // (files or a set's folder) are removed.
    static std::string
    failUploadOfActionWithLogMessageKey(const std::shared_ptr<TRWebShareAction>& action,
                                        const std::vector<std::string>& paths,
                                        const std::string& logLine, const char* messageKey);
    // The same with an error that names the cause: the action fails with it
    // and the answer's message is TRWebShareMessageOfError of it.
    static std::string
    failUploadOfActionWithLogError(const std::shared_ptr<TRWebShareAction>& action,
                                   const std::vector<std::string>& paths,
                                   const std::string& logLine, const KSError& error);
    // The first write of the request's upload that the disk refused (or the
    // upload file that could not be made); no error when every byte was
    // stored. Such an upload is never used: a part of a file is not the file.
    const KSError& uploadWriteError() const { return uploadWriteError_; }
    // When the upload's body could not be stored whole: fails the upload
    // (its files removed) with the localized "Share_Web_Error_Upload_File_NotStored"
    // and the cause, and answers the error JSON; nil otherwise.
    std::optional<std::string> failUploadIfNotStored();

    // The request target freed of percent escapes once (nil when it cannot
    // be decoded), and as sent.
    std::optional<std::string> decodedURI(const std::string& path) const;

    // "error.html" of the document root with "%%ERROR_TITLE%%" (the title, or
    // the localized "Share_Web_Error_Page_Title") and "%%ERROR_MESSAGE%%" (the
    // message, one blank, then the localized "Share_Web_Error_Page_ContactUs")
    // replaced, sent chunked.
    std::shared_ptr<HTTPResponse>
    errorPageWithTitleMessage(const std::optional<std::string>& title,
                              const std::optional<std::string>& message,
                              const std::optional<std::string>& contentType = std::nullopt);
    std::shared_ptr<HTTPResponse>
    errorPageWithMessage(const std::optional<std::string>& message,
                         const std::optional<std::string>& contentType = std::nullopt);

    // A file of the document root for the request path as sent (its escapes
    // are decoded once, here) with the MIME type of its name; nil when there
    // is no such file inside the root.
    std::shared_ptr<HTTPResponse> staticFileResponseForRawPath(const std::string& rawPath);
    // "/leaflet/<file>": the file of the installed Leaflet folder, kept inside
    // it; nil for anything else.
    std::shared_ptr<HTTPResponse> leafletResponseForRawPath(const std::string& rawPath);
    // The folder "/leaflet/" answers from (Debian's libjs-leaflet).
    static std::string leafletDirectory();
    static void setLeafletDirectoryForTesting(std::optional<std::string> directory);

    static std::shared_ptr<HTTPResponse> dataResponse(const std::string& text,
                                                      const std::string& contentType);
    static std::string localized(const char* key);

    // After a "/json/atomic" operation answered `answer`: a running action
    // ends, done; failed with the answer's message when it is an error.
    void finishAtomicCallWithAnswer(const std::optional<std::string>& answer);
    // The same for the action the atomic call started, from any thread.
    static void finishAtomicCallOfActionWithAnswer(const std::shared_ptr<TRWebShareAction>& action,
                                                   const std::optional<std::string>& answer);

private:
    void resetBodyState();
    // Opens the file of uploadedFilePath() afresh for the body to come.
    void openUploadFile();
    void writeToUploadStream(std::span<const uint8_t> data);
    // Ends the upload file; a close that fails (a delayed write error)
    // counts as a refused write.
    void closeUploadStream();
    // Keeps the first refused write, closes the stream and removes the part
    // written: the disk gets its room back while the body is still drained.
    void uploadWriteFailed(int errnoValue);
    bool actionRuns() const;

    int32_t requestType_ = TRWebShareRequestTypeNone;
    TRWebShareParameters requestParameters_;
    std::shared_ptr<MultipartFormDataParser> multipartFormParser_;
    bool forceToDieAfterResponse_ = false;
    platform::Bytes postFormBody_;
    // The upload file being written; -1 when none is open.
    int uploadFileStream_ = -1;
    std::string uploadFileStreamPath_;
    KSError uploadWriteError_;
    // The safe names of the files of a multipart body, in their order.
    std::vector<std::string> uploadedFileNames_;
};
