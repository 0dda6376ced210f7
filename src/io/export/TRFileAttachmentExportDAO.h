#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/export/TRUserItemExportSupport.h"

// The attached files of the items in the subtrees of the root items (export
// type 13): entries of a zip archive, or files below an existing folder.
class TRFileAttachmentExportDAO : public TRUserItemExportSupport {
public:
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) override;
};
