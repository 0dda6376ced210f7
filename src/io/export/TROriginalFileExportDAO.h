#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/export/TRUserItemExportSupport.h"

// The stored file of one offline tiled map or image overlay, copied to the
// path (export type 10). Options are not read.
class TROriginalFileExportDAO : public TRUserItemExportSupport {
public:
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) override;
};
