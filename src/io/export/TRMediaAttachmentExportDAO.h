#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/export/TRUserItemExportSupport.h"

// The photos and media of the items in the subtrees of the root items
// (export type 11), prepared by the store as the options ask (size limit,
// HEIC, EXIF banner, internal names): entries of a zip archive stored
// without compression, or files below an existing folder.
class TRMediaAttachmentExportDAO : public TRUserItemExportSupport {
public:
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) override;
};
