#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KSMediaItem;
class TRDocumentItem;
namespace platform {
class ViewController;
} // namespace platform

// The album picker and the document picker live on floors above the detail
// screen; the program binds their makers at start-up. The tag tells the
// screen which target a pick serves (0 the item's media, 1 a photo value,
// 2 a file value). Unbound, a source opens nothing.

struct TRDetailAlbumPickRequest {
    int32_t mode = 3;
    int32_t filter = 1;
    int64_t tag = 0;
    std::function<void(const std::vector<std::shared_ptr<KSMediaItem>>& medias)> onPick;
    std::function<void()> onCancel;
};
using TRDetailAlbumPickerMaker =
    std::function<std::shared_ptr<platform::ViewController>(const TRDetailAlbumPickRequest&)>;

struct TRDetailDocumentPickRequest {
    int32_t contentType = 1;
    bool enableContentTypeChange = true;
    // Which document types may be picked; none means every type.
    std::function<bool(int32_t documentType)> enableBlock;
    int64_t tag = 0;
    std::function<void(const std::shared_ptr<TRDocumentItem>& document)> onPick;
    std::function<void()> onCancel;
};
using TRDetailDocumentPickerMaker =
    std::function<std::shared_ptr<platform::ViewController>(const TRDetailDocumentPickRequest&)>;

void TRDetailSetPickerMakers(TRDetailAlbumPickerMaker album, TRDetailDocumentPickerMaker document);
TRDetailAlbumPickerMaker TRDetailAlbumPickerMakerBound();
TRDetailDocumentPickerMaker TRDetailDocumentPickerMakerBound();
