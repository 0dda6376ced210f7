/*
 * Registers the maker through which media picking gets a document picker, and turns the picker's
 * answer into a plain file path. The request's enable block filters documents by type, and its
 * finish block hears of a pick and of a cancel alike.
 */
#include "documents/picker/TRDocumentPickerMediaSource.h"

#include <memory>
#include <optional>
#include <string>

#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/text/KSURLExtension.h"
#include "media/picking/TRMediaPickingSeams.h"
#include "model/document/TRDocumentItem.h"

void TRDocumentPickerBindMediaPicking() {
    TRMediaPickingSetDocumentPickerMaker([](const TRMediaPickingDocumentRequest& request)
                                             -> std::shared_ptr<platform::ViewController> {
        auto enable = request.enableBlock;
        auto picker = std::make_shared<TRDocumentPickerViewController>(
            request.contentType, request.enableContentTypeChange,
            [enable](const TRDocumentItemPtr& document) {
                // No block enables every document; with a block a null document is refused.
                return !enable || (document && enable(int32_t(document->type())));
            },
            nullptr);
        auto onFinish = request.onFinish;
        picker->setPickCompletionBlock(
            [onFinish](const TRDocumentItemPtr& document, bool cancelled) {
                if (!onFinish)
                    return;
                // Stays nil for a cancel, a missing document, a document without an address and an
                // address without a path; the receiver sees no difference between them.
                std::optional<std::string> path;
                if (!cancelled && document && document->url()) {
                    std::string local = KSURL::path(*document->url());
                    if (!local.empty())
                        path = local;
                }
                onFinish(path);
            });
        return picker;
    });
}
