#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"

// What the media under some items count up to: images (and those that are
// image-valued properties), videos, and the first medium found. The store
// fills it while it walks the items.
class TRStaticMediaInfo {
public:
    TRStaticMediaInfo() { reset(); }

    // Counts and id 0, texts and image nil.
    void reset();

    uint64_t attachmentImageCount = 0;
    uint64_t imageCount = 0;
    uint64_t videoCount = 0;
    uint64_t firstMediaID = 0;
    // An extension.
    std::optional<std::string> firstMediaFileType;
    std::optional<std::string> firstMediaFilePath;
    std::shared_ptr<KSImage> firstImage;
};
