#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/media/KSMediaItem.h"

class TRBasicViewController;
class TRDocumentItem;

// Opening the album or the image-file picker from the icon library and the
// icon editor: the picker is pushed on the screen's navigation with the
// short "choose icon" back title. Without a bound maker nothing opens.
void TRIconPushAlbumPicker(
    TRBasicViewController& screen,
    std::function<void(const std::vector<std::shared_ptr<KSMediaItem>>& items)> onPick,
    std::function<void()> onCancel);

// The file picker offers image documents only, with the icon footers.
void TRIconPushFilePicker(
    TRBasicViewController& screen,
    std::function<void(const std::shared_ptr<TRDocumentItem>& document)> onPick);
