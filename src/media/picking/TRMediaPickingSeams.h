#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/media/KSMediaItem.h"
#include "ui/ViewController.h"

// Screens media picking opens that live on floors above it: the document
// picker (the file source) and the media presentation screen (browsing an
// album). Their subsystems bind the makers at start-up; without a maker the
// file source is the desktop's file dialog and browsing opens nothing.

// What the file source asks of the document picker.
struct TRMediaPickingDocumentRequest {
    int32_t contentType = 1;
    bool enableContentTypeChange = true;
    // Which document types may be picked (TRDocumentItemType numbers).
    std::function<bool(int32_t documentType)> enableBlock;
    // The picked file's path, or nil when the picker was left.
    std::function<void(const std::optional<std::string>& path)> onFinish;
};
using TRMediaPickingDocumentPickerMaker =
    std::function<std::shared_ptr<platform::ViewController>(const TRMediaPickingDocumentRequest&)>;
void TRMediaPickingSetDocumentPickerMaker(TRMediaPickingDocumentPickerMaker maker);
const TRMediaPickingDocumentPickerMaker& TRMediaPickingDocumentPickerMakerBound();

// The presentation screen on one item of a list.
using TRMediaPresentationScreenMaker = std::function<std::shared_ptr<platform::ViewController>(
    const std::vector<std::shared_ptr<KSMediaItem>>& items, size_t index)>;
void TRMediaPickingSetPresentationScreenMaker(TRMediaPresentationScreenMaker maker);
const TRMediaPresentationScreenMaker& TRMediaPickingPresentationScreenMakerBound();
