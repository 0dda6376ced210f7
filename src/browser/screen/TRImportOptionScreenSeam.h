#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Value.h"
#include "ui/ViewController.h"

class TRDocumentItem;

// The import option screen, which sits floors above the screens that import
// a file (the import screen, the browser's album import): they open it
// through this maker, bound at start-up. The completion gets the chosen
// folder, the import options and whether the user went back instead.
using TRImportOptionScreenCompletion =
    std::function<void(uint64_t categoryID, const platform::Dictionary& options, bool cancelled)>;
using TRImportOptionScreenMaker = std::function<std::shared_ptr<platform::ViewController>(
    const std::shared_ptr<TRDocumentItem>& item, uint64_t categoryID,
    const std::optional<platform::Dictionary>& options, bool enableSetRemoveFile,
    TRImportOptionScreenCompletion completion)>;

void TRSetImportOptionScreenMaker(TRImportOptionScreenMaker maker);
// Null until bound (nothing can be imported through the screens then).
std::shared_ptr<platform::ViewController>
TRMakeImportOptionScreen(const std::shared_ptr<TRDocumentItem>& item, uint64_t categoryID,
                         const std::optional<platform::Dictionary>& options,
                         bool enableSetRemoveFile, TRImportOptionScreenCompletion completion);
