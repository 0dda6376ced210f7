#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/net/URLSession.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// Errors of fetching one tile.
inline constexpr const char* TRDownloadMapTileErrorDomain = "TRDownloadMapTileError";

enum : int64_t {
    TRDownloadMapTileErrorInvalidSession = 1,
    TRDownloadMapTileErrorInvalidRequest = 2,
    TRDownloadMapTileErrorInvalidResponse = 3,
    TRDownloadMapTileErrorInvalidImage = 4,
    TRDownloadMapTileErrorWaitTimeOut = 5,
    TRDownloadMapTileErrorNotFound = 6,
    TRDownloadMapTileErrorIssuedRequest = 7, // 400-499 other than 404
    TRDownloadMapTileErrorIssuedServer = 8,  // 500-699
};

// The tile download manager. For now it holds only the fetch of one tile,
// which the online tile stores use as well.
class TRTiledMapDownloadManager {
public:
    static constexpr double defaultTileWaitSeconds = 20;

    // Fetches one tile over HTTP(S) and waits at most `waitSeconds` for the
    // answer (a transfer still running then is cancelled). Answers the bytes
    // of an image: the MIME type starts with "image" or the bytes start like
    // an image file. Errors of "TRDownloadMapTileError": 1 no session, 2 no
    // request, 3 no response, 4 not an image, 5 no answer in time, 6 status
    // 404, 7 other 4xx, 8 5xx and 6xx; the session's own error when the
    // transfer failed. Statuses outside 200-299 and 400-699, and an empty
    // body, give neither bytes nor an error. URLs of other schemes than
    // http and https are not fetched (URL error "unsupported URL").
    static std::optional<platform::Bytes>
    downloadMapTileWithSessionRequest(const std::shared_ptr<net::URLSession>& session,
                                      const std::optional<net::URLRequest>& request,
                                      KSError* error,
                                      double waitSeconds = defaultTileWaitSeconds);

    // The error of a code, with the localised text of its key (codes 7 and
    // 8 are made by the fetch with their status).
    static KSError downloadMapTileErrorWithCode(int64_t code);
};

// The short text of an HTTP status ("not found" for 404); nothing for a
// status without one.
std::optional<std::string> TRLocalizedStringForHTTPStatusCode(int64_t statusCode);
