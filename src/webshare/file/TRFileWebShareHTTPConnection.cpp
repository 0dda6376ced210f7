/*
 * Answers the browser's requests to the file share. A request is decoded, then routed by method
 * and address prefix to JSON calls, uploads, downloads, icons or static files; nil comes back when
 * no route fits. Paths sent by the browser for listings, uploads and downloads go through
 * TRFileWebShareDocuments against the shared folder before a file is touched. An upload needs a
 * running exclusive action: the request is checked at once, then a background job stores the file
 * and leaves the outcome in that action. The helpers at the top do the storing and order their
 * disk syncs so that a crash leaves no half-written file under its final name.
 */
#include "webshare/file/TRFileWebShareHTTPConnection.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "http/core/responses/HTTPDataResponse.h"
#include "http/core/responses/HTTPFileResponse.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRDocumentType.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"
#include "store/settings/TRAppInfo.h"
#include "webshare/actions/TRWebShareAction.h"
#include "webshare/actions/TRWebShareFailureTexts.h"
#include "webshare/file/TRFileWebShareDocuments.h"
#include "webshare/file/TRFileWebShareHTTPServer.h"
#include "webshare/json/TRWebShareJSONQuery.h"
#include "webshare/server/TRWebShareHTTPDownloadResponse.h"

namespace {

constexpr const char* kFileShareJSONType = "text/json";
// Upload answers carry JSON text as well, but go out under this type; the other JSON calls use the
// one above.
constexpr const char* kFileShareUploadAnswerType = "text/html";

// Compares the beginning only, and by case: "/json" also matches "/json/atomic" and "/jsonx".
bool fileShareStartsWith(const std::string& text, const char* prefix) {
    return text.starts_with(prefix);
}

// "zh" when the bundle's first localization the user prefers is Chinese.
std::string fileShareLanguage() {
    std::string bundlePath = platform::Bundle::main()->bundlePath();
    for (const std::string& language : platform::preferredLanguages()) {
        // Without a dash, find gives npos and the base is the whole text, so the same name is
        // merely tried twice.
        std::string base = language.substr(0, language.find('-'));
        // The full name goes before its base: "zh-Hans-CN" looks for "zh-Hans-CN.lproj", then for
        // "zh.lproj".
        for (const std::string& name : {language, base}) {
            if (name.empty() ||
                !KSDirectoryExistAtPath(platform::paths::join(bundlePath, name + ".lproj")))
                continue;
            bool chinese = name.size() >= 2 && (name[0] == 'z' || name[0] == 'Z') &&
                           (name[1] == 'h' || name[1] == 'H');
            // The first localization found decides, even if a later preferred language is Chinese
            // and is in the bundle too.
            return chinese ? "zh" : "en";
        }
    }
    return "en";
}

// The query part of a request target as sent, parsed (decoded once).
platform::Dictionary fileShareQueryOfRawPath(const std::string& rawPath) {
    size_t question = rawPath.find('?');
    if (question == std::string::npos)
        return {};
    // A target that ends in "?" is fine: substr at the very end gives an empty view and does not
    // throw.
    return HTTPConnection::parseParams(std::string_view(rawPath).substr(question + 1));
}

std::string fileShareErrorJSON(int32_t code, const char* key) {
    return TRWebShareJSONQuery::JSONForErrorCodeMessageKey(code, key);
}

// The upload copied from another volume into `destination`: the copy grows
// in a work file beside it and is on disk before it takes the name, so the
// folder never shows a part of the file, not even after a crash. The work
// files a killed program left in that folder go first.
bool fileShareCopyUpload(const std::string& uploadedPath, const std::string& destination,
                         KSError* error) {
    platform::removeStaleWorkFilesInFolder(
        std::filesystem::path(destination).parent_path().string(), false);
    std::string work = platform::workFilePathBeside(destination, "upload");
    KSError failure;
    // The chain stops at the first step that fails, so the sync runs only on a complete copy and
    // `failure` belongs to the step that failed.
    bool copied = KSFileCopyWithProgress(uploadedPath, work, nullptr, &failure, {}) &&
                  KSFileSyncFileAtPath(work, &failure);
    if (copied && ::rename(work.c_str(), destination.c_str()) != 0) {
        // errno is read right after the rename, before another call can overwrite it.
        failure = KSFileSystemError(errno, destination);
        copied = false;
    }
    if (copied)
        return true;
    // Reached on each failure, whether the copy, the sync or the rename failed; the work file must
    // not stay beside the user's files.
    KSFileRemoveIfExistAtPath(work);
    // EIO stands in when the failed step left no error, so the caller does not get false together
    // with an empty error.
    KSSetError(error, failure ? failure : KSFileSystemError(EIO, destination));
    return false;
}

// Moves the finished upload into the target folder under a name free
// there, durably: the file's bytes before the rename, the folders after.
bool fileShareStoreUpload(const std::string& uploadedPath, const std::string& folder,
                          KSError* error) {
    // Must be asked before the folder is made. Afterwards the whole path exists, and the sync at
    // the end could no longer tell from where the new levels start.
    std::string existing = KSFileExistingAncestorOfPath(folder);
    if (!KSFileCreateDirectoryAtPath(folder, error))
        return false;
    // The name comes from the temporary file. A taken name gives another one, so an upload does
    // not replace a file already in the folder.
    auto name = KSFileUniqueNameInDirectory(folder, KSString::lastPathComponent(uploadedPath));
    if (!name) {
        KSSetError(error, KSFileUtilitiesError(KSFileErrorCreateFailed));
        return false;
    }
    std::string destination = platform::paths::join(folder, *name);
    if (!KSFileSyncFileAtPath(uploadedPath, error))
        return false;
    if (::rename(uploadedPath.c_str(), destination.c_str()) != 0) {
        // EXDEV means the temporary file and the folder are on different volumes, where rename
        // cannot work; only then is the file copied. Other errors end the upload.
        if (errno != EXDEV) {
            KSSetError(error, KSFileSystemError(errno, destination));
            return false;
        }
        if (!fileShareCopyUpload(uploadedPath, destination, error))
            return false;
        // A rename takes the source away by itself, a copy leaves it behind.
        KSFileRemoveIfExistAtPath(uploadedPath);
    }
    return KSFileSyncDirectoryChain(folder, existing, error);
}

} // namespace

std::string TRFileWebShareHTTPConnection::JSONForConfig() {
    // The language is "zh" or "en" and needs no escaping; the app name is free text and does.
    return "{ \"language\":\"" + fileShareLanguage() + "\", \"app_name\":\"" +
           KSString::stringByAddingDashExcapseForJsonString(
               TRAppInfo::appLocalizedName().value_or("")) +
           "\"}";
}

// Nil when the connection belongs to a server of another type; sharedFolder then falls back to the
// Documents folder.
std::shared_ptr<TRFileWebShareHTTPServer> TRFileWebShareHTTPConnection::fileServer() const {
    return std::dynamic_pointer_cast<TRFileWebShareHTTPServer>(config()->server());
}

std::string TRFileWebShareHTTPConnection::sharedFolder() const {
    auto server = fileServer();
    return server ? server->sharedFolder() : platform::paths::documents();
}

std::string TRFileWebShareHTTPConnection::uploadFileTempDirectory() const {
    return TRFileWebShareHTTPServer::uploadFileTempDirectory();
}

// Both forms of the address are passed on: the decoded one selects the route, the raw one serves
// where a later step must decode by itself. Methods other than POST and GET, and addresses that
// cannot be decoded, give nil.
std::shared_ptr<HTTPResponse>
TRFileWebShareHTTPConnection::httpResponseForMethodURI(const std::string& method,
                                                       const std::string& path) {
    auto uri = decodedURI(path);
    if (!uri)
        return nullptr;
    if (method == "POST")
        return responseForPost(*uri, path);
    if (method == "GET")
        return responseForGet(*uri, path);
    return nullptr;
}

// ---- POST

std::shared_ptr<HTTPResponse>
TRFileWebShareHTTPConnection::responseForPost(const std::string& uri, const std::string& rawPath) {
    // Covers "/json" and "/json/atomic" alike; jsonResponse tells them apart once the answer is
    // known.
    if (fileShareStartsWith(uri, "/json"))
        return jsonResponse(uri);
    if (fileShareStartsWith(uri, "/export"))
        return exportResponse();
    if (fileShareStartsWith(uri, "/upload"))
        return uploadResponse(rawPath);
    return nullptr;
}

// Selects the call by the "operation" parameter. An unknown or absent operation leaves `answer`
// nil, which is sent as an empty body.
std::shared_ptr<HTTPResponse> TRFileWebShareHTTPConnection::jsonResponse(const std::string& uri) {
    std::string operation = requestParameter("operation").value_or("");
    std::optional<std::string> answer;
    if (operation == "config")
        answer = JSONForConfig();
    else if (operation == "list")
        answer = TRFileWebShareDocuments::JSONForListOfPath(sharedFolder(),
                                                            requestParameter("path").value_or(""));
    else if (operation == "progress")
        answer = JSONForProgressOfType(requestParameter("type"));
    else if (operation == "cancel")
        answer = JSONForCancel();
    else if (operation == "exclusive")
        answer = JSONForExclusive();
    else if (operation == "clearExclusive")
        answer = JSONForClearExclusive();
    else if (operation == "search")
        answer = "{}";
    // Gets the optional itself, before nil is turned into an empty text below, so the atomic call
    // can still tell "no answer" from an empty one.
    if (fileShareStartsWith(uri, "/json/atomic"))
        finishAtomicCallWithAnswer(answer);
    return dataResponse(answer.value_or(""), kFileShareJSONType);
}

// The file share exports nothing: the action the request opened is ended
// by its answer, or it would block every later upload.
std::shared_ptr<HTTPResponse> TRFileWebShareHTTPConnection::exportResponse() {
    auto action = currentExclusiveAction();
    // The result of finishIfRunning decides, not a separate look beforehand: if the action has
    // already ended, for example by a cancel, the browser gets the canceled error.
    if (!action || !action->finishIfRunning(TRWebShareActionStatusDone))
        return dataResponse(fileShareErrorJSON(TRWebShareJSONErrorActionCanceled,
                                               "Share_Web_Error_Action_Canceled"),
                            kFileShareJSONType);
    return dataResponse("", kFileShareJSONType);
}

// Checks the upload in the request, then hands the storing to a background job. The answer means
// only that the job was queued; success or failure shows up later in the action.
std::shared_ptr<HTTPResponse>
TRFileWebShareHTTPConnection::uploadResponse(const std::string& rawPath) {
    auto uploadedPath = uploadedFilePath();
    auto action = currentExclusiveAction();
    if (!action || !action->isRunning()) {
        // Without a running action no job will take over the received file, so it is deleted here.
        if (uploadedPath)
            KSFileRemoveIfExistAtPath(*uploadedPath);
        return dataResponse(
            fileShareErrorJSON(TRWebShareJSONErrorInvalidItemID, "Share_Web_Error_Action_Canceled"),
            kFileShareUploadAnswerType);
    }
    // The refusals below share this helper, which keeps log line, message key and answer type
    // together. Capturing by reference works because it is not used after the method returns.
    auto fail = [&](const std::string& line, const char* key) {
        return dataResponse(failUploadWithLogMessageKey(uploadedPath, line, key),
                            kFileShareUploadAnswerType);
    };
    // Asked before the path test, so an upload that could not be written gets its own message and
    // not the one about a missing name.
    if (auto notStored = failUploadIfNotStored())
        return dataResponse(*notStored, kFileShareUploadAnswerType);
    if (!uploadedPath)
        return fail("upload without a usable file name.", "Share_Web_Error_Upload_File_NotExist");
    // Taken from the raw target so that it is decoded exactly once: "a%2526b" must become "a%26b",
    // and a second decoding would turn it into "a&b", another folder.
    std::string folderText = fileShareQueryOfRawPath(rawPath)["path"].stringValue();
    std::string folder = sharedFolder();
    // Only a check, so that a bad target is refused in the answer itself; the path found is
    // dropped and the job resolves the text anew.
    if (!TRFileWebShareDocuments::resolvedPathForText(folder, folderText))
        return fail(KSFormat("upload target folder outside the shared folder: %@", folderText),
                    "Share_Web_Error_Upload_File_Invalid");
    if (!KSRegularFileExistAtPath(*uploadedPath))
        return fail("uploaded file can not be found before importing.",
                    "Share_Web_Error_Upload_File_NotExist");
    // Tested after existence, so a missing file and an empty one are reported with different
    // messages.
    if (KSFileSizeAtPath(*uploadedPath) == 0)
        return fail("uploaded file has size of zero.", "Share_Web_Error_Upload_File_Invalid");

    // Told to the action before the block is handed over, so there is no moment when a job is
    // pending but unknown to it. Both ways out of the block must call jobDidEnd.
    action->jobWasQueued();
    // The block holds copies and the action, but not the connection, which may be gone before the
    // job runs.
    std::string uploaded = *uploadedPath;
    platform::DispatchQueue::global(platform::QueuePriority::Background)
        ->async([action, uploaded, folder, folderText] {
            action->jobDidStart();
            action->setProgress(0.1f);
            // The action may have been canceled while the job waited in the queue; nothing is
            // stored then and the received file goes.
            if (!action->isRunning()) {
                KSFileRemoveIfExistAtPath(uploaded);
                action->jobDidEnd();
                return;
            }
            // Resolved again: the folder may have changed since the request.
            auto target = TRFileWebShareDocuments::resolvedPathForText(folder, folderText);
            KSError error;
            bool stored = false;
            if (target)
                stored = fileShareStoreUpload(uploaded, *target, &error);
            else
                error = KSFileUtilitiesError(KSFileErrorCreateFailed);
            // Covers a target that no longer resolves as well as a failed store. Removing the
            // upload does nothing if the rename has already moved it.
            if (!stored) {
                KSFileRemoveIfExistAtPath(uploaded);
                // An action that ended meanwhile makes the failure uninteresting, so it is not
                // logged; failIfRunning likewise applies only to a running action.
                if (action->isRunning())
                    KSLogError("import failed with error : %@", error.description());
                action->failIfRunning(TRWebShareErrorWithMessageKeyCause(
                    "Share_Web_Error_Upload_File_NotStored", error));
            } else {
                action->setProgress(1.0f);
                action->finishIfRunning(TRWebShareActionStatusDone);
            }
            // Comes after the outcome is set, so that whoever waits for the end of the job finds
            // the action in its final state.
            action->jobDidEnd();
        });
    // The serial tells the browser which action to follow; for serial 7 the body is
    // {"uploadStart": true, "action":7}.
    return dataResponse(
        KSFormat("{\"uploadStart\": true, \"action\":%llu}", (unsigned long long)action->serial()),
        kFileShareUploadAnswerType);
}

// ---- GET

std::shared_ptr<HTTPResponse>
TRFileWebShareHTTPConnection::responseForGet(const std::string& uri, const std::string& rawPath) {
    // The start page is fixed: main.html in the "file" folder of the document root. Without a root
    // there is no page and the result is nil.
    if (uri == "/") {
        auto root = config()->documentRoot();
        if (!root)
            return nullptr;
        return HTTPFileResponse::initWithFilePathContentTypeForConnection(
            platform::paths::join(*root, "file/main.html"), "text/html", shared_from_this());
    }
    if (uri == "/appicon")
        return bundleImageResponse("appicon_80rr");
    if (uri == "/folder_icon")
        return bundleImageResponse("file_icon_folder");
    // Passes the raw path, not the decoded one used for the routing.
    if (fileShareStartsWith(uri, "/base/"))
        return staticFileResponseForRawPath(rawPath);
    // The decoded address still contains its query, so the "?" in the prefix demands parameters.
    // It also keeps "/download?" apart from "/download_icon".
    if (fileShareStartsWith(uri, "/file_icon?"))
        return fileIconResponse();
    if (fileShareStartsWith(uri, "/download_icon"))
        return bundleImageResponse("cell_button_download");
    if (fileShareStartsWith(uri, "/download?"))
        return downloadResponse();
    // Addresses ending in .html get the refusal page in place of the file. Those under "/base/"
    // have been answered above and are not affected.
    if (uri.ends_with(".html"))
        return errorPageWithMessage(localized("Share_Web_Page_Not_Allow_Access"), "text/html");
    // The remaining addresses name files of the share's own web folder: "/js/a.js" becomes
    // "/file/js/a.js".
    return staticFileResponseForRawPath("/file" + rawPath);
}

std::shared_ptr<HTTPResponse> TRFileWebShareHTTPConnection::downloadResponse() {
    std::string text = requestParameter("path").value_or("");
    auto path = TRFileWebShareDocuments::resolvedPathForText(sharedFolder(), text);
    // A folder inside the share resolves as well, but only a regular file can be downloaded.
    if (!path || !KSRegularFileExistAtPath(*path)) {
        // Logs the resolved path if there is one, otherwise the text as requested, which shows
        // whether resolving or the file test failed.
        KSLog("Exported file not exist at: %@", path.value_or(text));
        return nullptr;
    }
    // The download name is taken from the resolved path, so a symbolic link is saved under the
    // name of its target.
    return TRWebShareHTTPDownloadResponse::initWithFilePathDownloadNameForConnection(
        *path, KSString::lastPathComponent(*path), shared_from_this());
}

// Hands on just the last component of the path: the icon is chosen by document type, and the
// folder part of the request plays no role.
std::shared_ptr<HTTPResponse> TRFileWebShareHTTPConnection::fileIconResponse() {
    TRDocumentType type = TRDocumentTypeOfFileAtPath(
        KSString::lastPathComponent(requestParameter("path").value_or("")));
    return bundleImageResponse(
        TRDocumentItem::iconNameForTypeIsFromiCloudIsDownloading(type, false, false));
}

// The PNG form of a bundle image; an empty body when it cannot be loaded.
std::shared_ptr<HTTPResponse>
TRFileWebShareHTTPConnection::bundleImageResponse(const std::string& name) {
    // Stays empty when the image is not found and also when encoding fails; the type is image/png
    // in both cases.
    platform::Bytes png;
    if (auto image = KSImageNamed(name))
        png = KSImageCodecEncodePNG(*image, {}).value_or(platform::Bytes{});
    return HTTPDataResponse::initWithDataContentType(std::move(png), "image/png");
}
