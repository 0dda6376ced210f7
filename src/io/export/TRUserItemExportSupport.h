#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "platform/KSError.h"
#include "platform/Value.h"

class TRItem;

// An exporter: one object per export type, registered with the export
// front. It writes the subtrees of the root items to the path the caller
// prepared (a file or a folder, as its type asks).
class TRUserItemExportSupport {
public:
    virtual ~TRUserItemExportSupport() = default;

    // Options may be null: every option then takes its fallback. The quit
    // flag may be null. Answers YES when the file or folder is complete.
    virtual bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) = 0;
};

using TRUserItemExportSupportRef = std::shared_ptr<TRUserItemExportSupport>;
