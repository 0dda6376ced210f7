#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/KSError.h"

class TRPropertyRelationItem;
namespace platform {
class ViewController;
} // namespace platform

// A screen that attaches files to the file properties of items (the main
// map screen, the item detail screen).
class TRFilePropertyEditingSupportViewController {
public:
    using FilePropertyCompletion =
        std::function<void(bool succeeded, bool cancelled, const KSError& error)>;
    virtual ~TRFilePropertyEditingSupportViewController() = default;
    // Shows the document picker the way the screen prefers.
    virtual void showDocumentPickerViewControllerAnimated(
        const std::shared_ptr<platform::ViewController>& picker, bool animated) = 0;
    // The completion runs on the main thread, also when nothing was done.
    virtual void updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        const std::shared_ptr<TRPropertyRelationItem>& property, uint64_t itemID,
        const std::string& path, bool deleteSource, FilePropertyCompletion completion) = 0;
};
