#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/media/KSMediaFunctions.h"
#include "platform/KSError.h"

class TRItem;

struct TRBrowserAlbumImportResult {
    // The placemarks made, in the order of the media.
    std::vector<std::shared_ptr<TRItem>> placemarks;
    bool cancelled = false;
    // The transaction could not be committed (or begun).
    KSError error;
};

// Photos and videos of the photo library as placemarks in one folder, in one
// store transaction that the calling thread (a background queue) holds from
// begin to end. Media without a valid location or without content are
// skipped. Each asset is exported to a temporary file, one at a time; the
// export only hands its file back and every store write runs here, since a
// write on the export's thread would wait for the lock this thread holds.
// A cancel (the flag) stops before the next media and rolls everything back.
// Progress gets (p + i - 1) / n for the i-th of n media.
TRBrowserAlbumImportResult
TRBrowserImportAlbumMediasAsPlacemarks(const std::vector<std::shared_ptr<KSMediaItem>>& medias,
                                       uint64_t categoryID, const KSMediaStopFlag& cancel,
                                       const std::function<void(double)>& progress);
