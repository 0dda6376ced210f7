#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/media/KSMediaItem.h"
#include "ui/ViewController.h"

// The screens the markup editor opens to pick a fill image live on floors
// above it: the album picker (media picking) and the document picker.
// Media picking binds both makers at start-up; without a maker the fill
// image's source is not offered.

// The album picker in its pick-one-image mode.
struct TRMarkUpAlbumPickRequest {
    // The picked items (the last one counts).
    std::function<void(const std::vector<std::shared_ptr<KSMediaItem>>& items)> onPick;
};
using TRMarkUpAlbumPickerMaker =
    std::function<std::shared_ptr<platform::ViewController>(const TRMarkUpAlbumPickRequest&)>;
void TRMarkUpSetAlbumPickerMaker(TRMarkUpAlbumPickerMaker maker);
const TRMarkUpAlbumPickerMaker& TRMarkUpAlbumPickerMakerBound();

// The document picker on image files.
struct TRMarkUpDocumentPickRequest {
    int32_t contentType = 1;
    bool enableContentTypeChange = true;
    // Which document types may be picked (document type numbers).
    std::function<bool(int32_t documentType)> enableBlock;
    // The picked file's path, or nil when the picker was left.
    std::function<void(const std::optional<std::string>& path)> onFinish;
};
using TRMarkUpDocumentPickerMaker =
    std::function<std::shared_ptr<platform::ViewController>(const TRMarkUpDocumentPickRequest&)>;
void TRMarkUpSetDocumentPickerMaker(TRMarkUpDocumentPickerMaker maker);
const TRMarkUpDocumentPickerMaker& TRMarkUpDocumentPickerMakerBound();
