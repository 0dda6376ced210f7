#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/media/KSMediaItem.h"
#include "ui/ViewController.h"

class TRDocumentItem;

// The album and document pickers the icon screens open to take a picture
// live on floors above them (media picking, the document picker). The
// application binds both makers at start-up; without a maker the source is
// not offered.

// The album picker in its pick-one-image mode (filter 1: photos).
struct TRIconAlbumPickRequest {
    // The picked items (the last one counts).
    std::function<void(const std::vector<std::shared_ptr<KSMediaItem>>& items)> onPick;
    // The picker was left without a pick.
    std::function<void()> onCancel;
};
using TRIconAlbumPickerMaker =
    std::function<std::shared_ptr<platform::ViewController>(const TRIconAlbumPickRequest&)>;
void TRIconSetAlbumPickerMaker(TRIconAlbumPickerMaker maker);
const TRIconAlbumPickerMaker& TRIconAlbumPickerMakerBound();

// The document picker; it closes itself before it reports a pick.
struct TRIconDocumentPickRequest {
    int32_t contentType = 1;
    bool enableContentTypeChange = true;
    // Which document types may be picked (document type numbers).
    std::function<bool(int32_t documentType)> enableBlock;
    std::optional<std::string> footerText;
    std::optional<std::string> noDataFooterText;
    std::function<void(const std::shared_ptr<TRDocumentItem>& document)> onPick;
};
using TRIconDocumentPickerMaker =
    std::function<std::shared_ptr<platform::ViewController>(const TRIconDocumentPickRequest&)>;
void TRIconSetDocumentPickerMaker(TRIconDocumentPickerMaker maker);
const TRIconDocumentPickerMaker& TRIconDocumentPickerMakerBound();
