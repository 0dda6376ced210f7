/*
 * Answers the requests of a shared item: its page and static files, map data, icons, media, JSON
 * operations, exports and uploads. httpResponseForMethodURI decodes the target once and hands it
 * to the POST or GET routes, which go by prefix or suffix in a fixed order. Exports and uploads
 * need the share's running exclusive action: the request checks its input, queues a job on that
 * action and answers at once with the action's serial. JSON work on the store and the preparing of
 * an upload run in a deferred response, with copies of what they need from the connection.
 */
#include "webshare/server/TRWebShareHTTPConnection.h"

#include <algorithm>
#include <cctype>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "http/core/responses/HTTPFileResponse.h"
#include "io/import/TRUserItemImportDAO.h"
#include "model/item/TRItem.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "webshare/actions/TRWebShareAction.h"
#include "webshare/actions/TRWebShareFailureTexts.h"
#include "webshare/actions/TRWebShareItemJobs.h"
#include "webshare/actions/TRWebShareUploadSet.h"
#include "webshare/server/TRWebShareDeferredResponse.h"
#include "webshare/server/TRWebShareHTTPServer.h"

namespace {

// A text shorter than the prefix is no match: compare cuts the range to the text's end, so "/js"
// against "/json" differs.
bool itemConnStartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool itemConnEndsWith(const std::string& text, std::string_view suffix) {
    // The size test comes first because the subtraction below is unsigned and would wrap for a
    // text shorter than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The item ids of the store's fixed system items end here.
constexpr uint64_t kItemConnLastSystemItemID = 10000;

} // namespace

// Null when the share's server is of another kind, so callers have to test the result.
std::shared_ptr<TRWebShareHTTPServer> TRWebShareHTTPConnection::itemServer() const {
    return std::dynamic_pointer_cast<TRWebShareHTTPServer>(shareServer());
}

TRItemExportType
TRWebShareHTTPConnection::itemExportTypeFromString(const std::optional<std::string>& text) {
    // 0 stands for no type, both for an absent name and for one the table does not hold;
    // exportResponse refuses it.
    if (!text)
        return 0;
    std::string lower = *text;
    // Names match in any case, so "KMZ" is found as "kmz". The character goes in as unsigned
    // because tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    static const std::pair<const char*, TRItemExportType> table[] = {
        {"trz", TRItemExportTypeTRZ},
        {"kml", TRItemExportTypeKML},
        {"kmz", TRItemExportTypeKMZ},
        {"gpx", TRItemExportTypeGPX},
        {"csv", TRItemExportTypeCSV},
        {"tab", TRItemExportTypeMapInfo},
        {"shp", TRItemExportTypeShapefile},
        {"geojson", TRItemExportTypeGeoJSON},
        {"original_file", TRItemExportTypeOriginalFile},
        {"dxf", TRItemExportTypeDXF},
    };
    for (const auto& [name, type] : table)
        if (lower == name)
            return type;
    return 0;
}

std::shared_ptr<HTTPResponse>
TRWebShareHTTPConnection::httpResponseForMethodURI(const std::string& method,
                                                   const std::string& path) {
    auto uri = decodedURI(path);
    // A target that cannot be decoded gets no response object, the same as a method other than
    // POST and GET.
    if (!uri)
        return nullptr;
    if (method == "POST")
        return responseForPost(*uri);
    // GET takes both forms: the decoded one picks the route, the one as sent goes to the file
    // lookups.
    if (method == "GET")
        return responseForGet(*uri, path);
    return nullptr;
}

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::responseForPost(const std::string& uri) {
    // Only the start of the target counts, so "/json/atomic" lands here too and is told apart in
    // jsonResponse.
    if (itemConnStartsWith(uri, "/json"))
        return jsonResponse(uri);
    if (itemConnStartsWith(uri, "/export"))
        return exportResponse();
    if (itemConnStartsWith(uri, "/upload"))
        return uploadResponse();
    return nullptr;
}

// The first match wins, so the order is part of the rules: "/base/" and "/leaflet/" stand before
// the ".html" refusal, and their pages stay reachable, while other targets ending in ".html" get
// the error page. The file lookup at the end takes what no route claimed.
std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::responseForGet(const std::string& uri,
                                                                       const std::string& rawPath) {
    if (uri == "/") {
        const auto& root = config()->documentRoot();
        if (!root)
            return nullptr;
        return HTTPFileResponse::initWithFilePathContentTypeForConnection(
            platform::paths::join(*root, "item/main.html"), std::string("text/html"),
            shared_from_this());
    }
    if (uri == "/appicon")
        return bundleImageResponse("appicon_80rr");
    // The request's own text goes on to the file lookup, which decodes it:
    // decoding the decoded URI again would turn "%25" into an escape.
    if (itemConnStartsWith(uri, "/base/"))
        return staticFileResponseForRawPath(rawPath);
    if (itemConnStartsWith(uri, "/leaflet/"))
        return leafletResponseForRawPath(rawPath);
    if (uri == "/basemap.json")
        return baseMapDescriptionResponse();
    if (itemConnStartsWith(uri, "/basemap.get"))
        return baseMapTileResponse();
    if (itemConnEndsWith(uri, ".html"))
        return errorPageWithMessage(localized("Share_Web_Page_Not_Allow_Access"),
                                    std::string("text/html"));
    // The message follows "//" so that it reads as a comment in the script the browser asked for.
    if (itemConnEndsWith(uri, "tervio.js"))
        return dataResponse("//" + localized("Share_Web_Page_Not_Allow_Access"), "text/javascript");
    if (itemConnStartsWith(uri, "/listicon.get"))
        return listIconResponse();
    if (itemConnStartsWith(uri, "/mapicon.get"))
        return mapIconResponse();
    if (itemConnStartsWith(uri, "/media.get"))
        return mediaResponse();
    if (itemConnStartsWith(uri, "/tile.get"))
        return tileResponse();
    if (itemConnStartsWith(uri, "/download.get?"))
        return downloadResponse();
    // What is left is looked up in the root's "item" folder: "/a.css" becomes "/item/a.css". The
    // result is nil when no such file lies inside the root.
    return staticFileResponseForRawPath("/item" + rawPath);
}

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::jsonResponse(const std::string& uri) {
    const bool atomic = itemConnStartsWith(uri, "/json/atomic");
    // Operations that leave the store alone are answered right here on the connection queue. Only
    // this path sets the action delegate, through which a query reaches this connection for the
    // progress, cancel and exclusive calls.
    if (!TRWebShareJSONQuery::operationUsesTheStore(requestParameter("operation"))) {
        TRWebShareJSONQuery query(static_cast<const HTTPConnection*>(this));
        query.setActionDelegate(this);
        std::optional<std::string> answer = query.JSONForRequestParameters(requestParameters());
        // An atomic call ends its action together with its answer; left running, the action would
        // make the next exclusive request conflict.
        if (atomic)
            finishAtomicCallWithAnswer(answer);
        return dataResponse(answer.value_or(""), TRWebShareJSONContentType);
    }
    // Store work runs off the connection queue: a long answer must not hold
    // the other connections of the share back.
    std::shared_ptr<TRWebShareAction> action = atomic ? currentExclusiveAction() : nullptr;
    // The work may outlive this request, so it takes its own copy of the parameters and the action
    // as it is now. Looking the action up later could find, and end, the one of another request.
    TRWebShareParameters parameters = requestParameters();
    // Used as a bare address that keeps nothing alive. The cast to HTTPConnection comes first
    // because a class with several bases can have a different address for each; every place here
    // that passes a sender does the same.
    const void* sender = static_cast<const HTTPConnection*>(this);
    return TRWebShareDeferredResponse::responseForConnectionWork(
        shared_from_this(),
        [parameters = std::move(parameters), action, atomic,
         sender](const std::atomic<bool>& abandoned)
            -> std::optional<TRWebShareDeferredResponse::Answer> {
            TRWebShareJSONQuery query(sender);
            // Lets the query notice that the connection has gone while it is still working.
            query.setAbandonedFlag(&abandoned);
            std::optional<std::string> answer = query.JSONForRequestParameters(parameters);
            if (atomic)
                finishAtomicCallOfActionWithAnswer(action, answer);
            // A missing answer becomes an empty body with status 200; passing nil on would give a
            // 404.
            return TRWebShareDeferredResponse::answerOfText(answer.value_or(""),
                                                            TRWebShareJSONContentType);
        });
}

// --- Export ---

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::exportResponse() {
    // The action was installed when the request was accepted, but it may have been cancelled
    // since; then nothing is started and the page is told so.
    auto action = currentExclusiveAction();
    if (!action || !action->isRunning())
        return dataResponse(
            TRWebShareJSONQuery::JSONForErrorCodeMessageKey(TRWebShareJSONErrorActionCanceled,
                                                            "Share_Web_Error_Action_Canceled"),
            TRWebShareJSONContentType);
    // All 64 bits: item ids run past 2^32.
    auto idText = requestParameter("id");
    // An absent id becomes 0, which cannot get past the two checks below: there is either no such
    // item or the id lies in the system range.
    uint64_t itemID = idText ? uint64_t(KSString::longLongValue(*idText)) : 0;
    auto typeText = requestParameter("type");
    TRItemExportType exportType = itemExportTypeFromString(typeText);

    // Ends the action and builds the answer in one step, so that no refusal leaves the share
    // blocked. Without a message the action's error gets the localized unknown-error text.
    auto fail = [&](int32_t code, const std::optional<std::string>& message) {
        action->failIfRunning(
            KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                "TRWebShareError", code,
                message.value_or(localized("Share_Web_JSON_Query_UnknownError")), std::nullopt));
        return dataResponse(TRWebShareJSONQuery::JSONForErrorCodeErrorMessage(code, message),
                            TRWebShareJSONContentType);
    };

    std::shared_ptr<TRItem> item;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { item = dao.itemOfIDWithDetail(itemID, false, nullptr); });
    if (!item) {
        KSLogError("Web Browser Access export item not exists with id: %lu", itemID);
        return fail(TRWebShareJSONErrorItemNotExist, localized("Share_Web_Error_Item_Not_Exist"));
    }
    // The bound belongs to the system items: 10000 is refused, 10001 can be exported.
    if (itemID <= kItemConnLastSystemItemID) {
        KSLogError("Web Browser Access export system items with id: %lu", itemID);
        return fail(TRWebShareJSONErrorInvalidItemID, localized("Share_Web_Error_Invalid_ItemID"));
    }
    // The extension can depend on the item as well as on the type, so the item must be loaded by
    // now. Type 0 is not asked for one.
    std::optional<std::string> extension =
        exportType ? TRFileExtensionOfItemExportTypeAndItems(exportType, {item}) : std::nullopt;
    // A type whose writer is not part of this build, or that writes a folder
    // rather than one file, cannot be offered as a download either.
    if (exportType == 0 || !extension || !TRUserItemExportDAO::daoClassOfExportType(exportType)) {
        KSLogError("Web Browser Access export failed with undefined type: %@",
                   typeText.value_or("(null)"));
        return fail(TRWebShareJSONErrorBadType, localized("Share_Web_Error_Export_File_BadType"));
    }
    // A folder of its own per export: a page that exported the item before
    // fetches its file while another page exports the item again.
    std::string folder = platform::paths::join(
        TRWebShareServer::exportFileTempDirectory(),
        KSFormat("%llu.%llu", (unsigned long long)itemID, (unsigned long long)action->serial()));
    // Item 12345 exported by action 7 gets the folder "12345.7". A leftover of that name goes
    // first, so the export starts in an empty folder.
    KSFileRemoveIfExistAtPath(folder);
    std::string filePath = platform::paths::join(folder, "export." + *extension);
    KSError error;
    if (!KSFileCreateDirectoryAtPath(folder, &error)) {
        KSLogError("Can not create exporting temp directory: %@, error: %@", folder,
                   error.description());
        return fail(TRWebShareJSONErrorUnknown, error.localizedDescription());
    }
    // Making the empty file now brings a disk or path error into this answer, before any job is
    // queued.
    if (!KSFileCreateFileAtPath(filePath, &error)) {
        KSLogError("Can not create exporting temp file: %@, error: %@", filePath,
                   error.description());
        KSFileRemoveIfExistAtPath(folder);
        return fail(TRWebShareJSONErrorUnknown, error.localizedDescription());
    }
    // Recorded before the job is queued: the job may finish at once, and the action must already
    // know its file by then.
    action->setExportFile({itemID, exportType, folder, filePath});
    TRWebShareQueueExportJob(action, item, exportType, filePath, folder);
    // Sent while the export is still to run. The page passes this serial back as "action" to ask
    // about this very export, even after another has become the current one.
    return dataResponse(
        KSFormat("{\"exportStarted\":true, \"action\":%llu}", (unsigned long long)action->serial()),
        TRWebShareJSONContentType);
}

// --- Upload and import ---

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::uploadResponse() {
    // The category comes from the query of the URL, since the body carries the files. If it is
    // absent or not a string it stays 0, which startImportOfUpload refuses.
    uint64_t categoryID = 0;
    if (auto query = request().urlQuery()) {
        platform::Dictionary parameters = parseParams(*query);
        auto entry = parameters.find("category_id");
        if (entry != parameters.end() && entry->second.isString())
            categoryID = uint64_t(KSString::longLongValue(entry->second.stringValue()));
    }
    std::vector<std::string> paths = uploadedFilePaths();
    auto action = currentExclusiveAction();
    // With the action gone no job will take over the files the body has already written, so they
    // are removed here.
    if (!action || !action->isRunning()) {
        for (const std::string& path : paths)
            KSFileRemoveIfExistAtPath(path);
        return dataResponse(
            TRWebShareJSONQuery::JSONForErrorCodeMessageKey(TRWebShareJSONErrorInvalidItemID,
                                                            "Share_Web_Error_Action_Canceled"),
            "text/html");
    }
    // Asked before the import checks, because the partly written file has been removed and would
    // otherwise be reported as missing, without the real cause.
    if (auto notStored = failUploadIfNotStored())
        return dataResponse(*notStored, "text/html");
    // Gathering a set and unpacking a zip take a while: off the queue.
    const void* sender = static_cast<const HTTPConnection*>(this);
    // Read here because it is a virtual call on the connection, and the work holds only values.
    // The work also ignores the abandoned flag: once begun, it runs through to the queued job or
    // to a failure.
    std::string uploadFolder = uploadFileTempDirectory();
    return TRWebShareDeferredResponse::responseForConnectionWork(
        shared_from_this(),
        [categoryID, paths, action, sender, uploadFolder](
            const std::atomic<bool>&) -> std::optional<TRWebShareDeferredResponse::Answer> {
            return TRWebShareDeferredResponse::answerOfText(
                startImportOfUpload(action, categoryID, paths, uploadFolder, sender), "text/html");
        });
}

// Checks the upload step by step and hands it to the import job. Each failed check fails the
// action, has the files removed and returns the error JSON; success returns the action's serial.
// It runs off the connection queue and therefore works only with its arguments.
std::string TRWebShareHTTPConnection::startImportOfUpload(
    const std::shared_ptr<TRWebShareAction>& action, uint64_t categoryID,
    const std::vector<std::string>& paths, const std::string& uploadFolder, const void* sender) {
    // One lost file fails the whole upload. The empty list is caught here too: all_of is true for
    // an empty range, so the size check would call it a file of size zero.
    bool missing = paths.empty() || std::any_of(paths.begin(), paths.end(), [](const auto& path) {
                       return !KSFileExistAtPath(path);
                   });
    // The category is judged before the files, so a request wrong in both is answered with the
    // invalid id.
    if (categoryID == 0)
        return failUploadOfActionWithLogMessageKey(action, paths, "Invalid category ID for upload",
                                                   "Share_Web_Error_Invalid_ItemID");
    if (missing)
        return failUploadOfActionWithLogMessageKey(
            action, paths, "uploaded file can not be found before importing.",
            "Share_Web_Error_Upload_File_NotExist");
    // A set may hold an empty companion; only a request of nothing but
    // empty files has nothing to import.
    if (std::all_of(paths.begin(), paths.end(),
                    [](const auto& path) { return KSFileSizeAtPath(path) == 0; }))
        return failUploadOfActionWithLogMessageKey(action, paths, "uploaded file has size of zero.",
                                                   "Share_Web_Error_Upload_File_Invalid");
    KSError setError;
    std::optional<TRWebShareUploadSet> set =
        TRWebShareUploadSetOfFiles(paths, uploadFolder, &setError);
    // No set has two meanings: with an error the preparing itself failed and its cause is passed
    // on; without one there was nothing to import.
    if (!set && setError)
        return failUploadOfActionWithLogError(
            action, paths,
            KSFormat("uploaded files could not be made ready: %@", setError.description()),
            setError);
    if (!set)
        return failUploadOfActionWithLogMessageKey(
            action, paths, "uploaded file can not be found before importing.",
            "Share_Web_Error_Upload_File_NotExist");
    // From here on removePath stands for the uploaded files: a failure below removes it in place
    // of the single paths, and the job is given it for its own cleanup.
    auto importDAO = TRUserItemImportDAO::initWithFilePath(set->importPath);
    if (!importDAO)
        return failUploadOfActionWithLogMessageKey(
            action, {set->removePath},
            KSFormat("Can not init Import DAO fro file at path: %@", set->importPath),
            "Share_Web_Error_Upload_File_NotSupport");
    // A client that left meanwhile cancelled the action: the job sees it and
    // removes the files.
    action->setItemImportDAO(importDAO);
    // Queued last, when the action already holds its import DAO, as the job may start on another
    // thread at once.
    TRWebShareQueueImportJob(action, categoryID, set->removePath, sender);
    return KSFormat("{\"uploadStart\": true, \"action\":%llu}",
                    (unsigned long long)action->serial());
}
