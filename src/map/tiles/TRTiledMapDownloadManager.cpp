#include "map/tiles/TRTiledMapDownloadManager.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"

namespace {

std::string localizedText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

const char* keyOfCode(int64_t code) {
    switch (code) {
    case TRDownloadMapTileErrorInvalidSession:
        return "DownloadMapTile_Error_Invalid_Session";
    case TRDownloadMapTileErrorInvalidRequest:
        return "DownloadMapTile_Error_Invalid_Request";
    case TRDownloadMapTileErrorInvalidResponse:
        return "DownloadMapTile_Error_Invalid_Response";
    case TRDownloadMapTileErrorInvalidImage:
        return "DownloadMapTile_Error_Invalid_Image";
    case TRDownloadMapTileErrorWaitTimeOut:
        return "DownloadMapTile_Error_WaitTimeOut";
    case TRDownloadMapTileErrorNotFound:
        return "DownloadMapTile_Error_404_NoFound";
    case TRDownloadMapTileErrorIssuedRequest:
        return "DownloadMapTile_Error_Issued_Request";
    case TRDownloadMapTileErrorIssuedServer:
        return "DownloadMapTile_Error_Issued_Server";
    default:
        return nullptr;
    }
}

KSError errorWithDescription(int64_t code, std::string description) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRDownloadMapTileErrorDomain, code, std::move(description), std::nullopt);
}

// "[403] forbidden": the status with its text, or the code's own text when
// the status has none.
KSError statusError(int64_t code, int64_t status) {
    std::string text = TRLocalizedStringForHTTPStatusCode(status).value_or(
        localizedText(keyOfCode(code)));
    return errorWithDescription(code, KSFormat("[%d] %@", status, text));
}

// Only the web's schemes: templates and scripts can produce "file://" or
// other URLs, which must not read local files into a tile cache.
bool isWebURL(const std::string& url) {
    size_t colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

// What the completion handler hands to the waiting fetch; shared, so a
// completion after the wait has given up finds it still alive.
struct FetchResult {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    std::shared_ptr<const platform::Bytes> data;
    net::URLResponseRef response;
    KSError error;
};

std::optional<platform::Bytes> tileOfAnswer(const FetchResult& result, KSError* error) {
    if (result.error) {
        KSSetError(error, result.error);
        return std::nullopt;
    }
    if (!result.response) {
        KSSetError(error, TRTiledMapDownloadManager::downloadMapTileErrorWithCode(
                              TRDownloadMapTileErrorInvalidResponse));
        return std::nullopt;
    }
    int64_t status = result.response->statusCode();
    if (status < 200 || status > 299) {
        if (status == 404)
            KSSetError(error, TRTiledMapDownloadManager::downloadMapTileErrorWithCode(
                                  TRDownloadMapTileErrorNotFound));
        else if (status >= 400 && status < 500)
            KSSetError(error, statusError(TRDownloadMapTileErrorIssuedRequest, status));
        else if (status >= 500 && status < 700)
            KSSetError(error, statusError(TRDownloadMapTileErrorIssuedServer, status));
        return std::nullopt;
    }
    if (!result.data || result.data->empty())
        return std::nullopt;
    auto mime = result.response->MIMEType();
    bool image = (mime && mime->starts_with("image")) ||
                 KSImageFileExtensionOfData(result.data.get(), false, std::nullopt).has_value();
    if (!image) {
        KSSetError(error, TRTiledMapDownloadManager::downloadMapTileErrorWithCode(
                              TRDownloadMapTileErrorInvalidImage));
        return std::nullopt;
    }
    return *result.data;
}

} // namespace

KSError TRTiledMapDownloadManager::downloadMapTileErrorWithCode(int64_t code) {
    const char* key = keyOfCode(code);
    return errorWithDescription(code, key ? localizedText(key) : std::string());
}

std::optional<platform::Bytes> TRTiledMapDownloadManager::downloadMapTileWithSessionRequest(
    const std::shared_ptr<net::URLSession>& session, const std::optional<net::URLRequest>& request,
    KSError* error, double waitSeconds) {
    if (!session) {
        KSSetError(error, downloadMapTileErrorWithCode(TRDownloadMapTileErrorInvalidSession));
        return std::nullopt;
    }
    if (!request) {
        KSSetError(error, downloadMapTileErrorWithCode(TRDownloadMapTileErrorInvalidRequest));
        return std::nullopt;
    }
    if (!isWebURL(request->url())) {
        KSError refused = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            net::URLErrorDomain, net::URLErrorUnsupportedURL, "unsupported URL", std::nullopt);
        refused.setUserInfoValue(net::URLErrorFailingURLStringKey, request->url());
        KSSetError(error, refused);
        return std::nullopt;
    }
    auto result = std::make_shared<FetchResult>();
    auto task = session->dataTaskWithRequestCompletionHandler(
        *request, [result](std::shared_ptr<const platform::Bytes> data,
                           net::URLResponseRef response, const KSError& failure) {
            std::lock_guard guard(result->mutex);
            result->data = std::move(data);
            result->response = std::move(response);
            result->error = failure;
            result->done = true;
            result->arrived.notify_all();
        });
    if (!task) { // the session was invalidated
        KSSetError(error, downloadMapTileErrorWithCode(TRDownloadMapTileErrorInvalidSession));
        return std::nullopt;
    }
    task->resume();
    std::unique_lock lock(result->mutex);
    if (!result->arrived.wait_until(lock, platform::steadyDeadlineAfter(waitSeconds),
                                    [&] { return result->done; })) {
        lock.unlock();
        KSLogError("Wait resource timeout for %@", request->url());
        // Nobody waits for this transfer any more: stop it rather than let
        // it hold a connection and a worker.
        task->cancel();
        KSSetError(error, downloadMapTileErrorWithCode(TRDownloadMapTileErrorWaitTimeOut));
        return std::nullopt;
    }
    return tileOfAnswer(*result, error);
}

std::optional<std::string> TRLocalizedStringForHTTPStatusCode(int64_t statusCode) {
    static const std::pair<int64_t, const char*> texts[] = {
        {100, "continue"},
        {101, "switching protocols"},
        {200, "no error"},
        {201, "created"},
        {202, "accepted"},
        {203, "non-authoritative information"},
        {204, "no content"},
        {205, "reset content"},
        {206, "partial content"},
        {300, "multiple choices"},
        {301, "moved permanently"},
        {302, "found"},
        {303, "see other"},
        {304, "not modified"},
        {305, "needs proxy"},
        {307, "temporarily redirected"},
        {308, "permanently redirected"},
        {400, "bad request"},
        {401, "unauthorized"},
        {402, "payment required"},
        {403, "forbidden"},
        {404, "not found"},
        {405, "method not allowed"},
        {406, "unacceptable"},
        {407, "proxy authentication required"},
        {408, "request timed out"},
        {409, "conflict"},
        {410, "no longer exists"},
        {411, "length required"},
        {412, "precondition failed"},
        {413, "request too large"},
        {414, "requested URL too long"},
        {415, "unsupported media type"},
        {416, "requested range not satisfiable"},
        {417, "expectation failed"},
        {429, "too many requests"},
        {500, "internal server error"},
        {501, "unimplemented"},
        {502, "bad gateway"},
        {503, "service unavailable"},
        {504, "gateway timed out"},
        {505, "unsupported version"},
    };
    for (const auto& [status, text] : texts)
        if (status == statusCode)
            return std::string(text);
    return std::nullopt;
}
