/*
 * Gives the detail screen two makers, one for the album picker and one for the document picker.
 * Binding builds no picker; that happens when a maker is called with a request. Each maker copies
 * the request's callbacks into the picker it returns, through a delegate object for albums and a
 * completion block for documents.
 */
#include "documents/picker/TRDocumentPickerDetailSource.h"

#include <memory>
#include <utility>

#include "detail/screen/TRDetailPickerSeams.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "media/picking/TRMediaItemPickerViewController.h"
#include "model/document/TRDocumentItem.h"

namespace {

// Hands the album picker's answers to the detail screen's request.
class TRDetailAlbumPickForwarder : public TRMediaItemPickerViewControllerDelegate {
public:
    explicit TRDetailAlbumPickForwarder(TRDetailAlbumPickRequest request)
        : request_(std::move(request)) {}
    void mediaPickerDidPickedMediasInGroup(TRMediaItemPickerViewController&,
                                           const std::optional<TRMediaItemList>& medias,
                                           const std::shared_ptr<KSMediaItemGroup>&) override {
        // A missing list is passed on as an empty one, so onPick needs no case of its own for it.
        if (request_.onPick)
            request_.onPick(medias.value_or(TRMediaItemList{}));
    }
    // The list pops back to the detail screen itself; the screen only
    // forgets its target row.
    bool mediaPickerDidCancel(TRMediaItemPickerViewController&) override {
        if (request_.onCancel)
            request_.onCancel();
        return false;
    }

private:
    TRDetailAlbumPickRequest request_;
};

// The album list keeps its delegate weakly; this one keeps the forwarder.
class TRDetailAlbumPicker : public TRMediaItemPickerViewController {
public:
    // The base class is initialised first and gets a copy; the move into the member comes after
    // it, so the delegate is not passed on as null.
    TRDetailAlbumPicker(int32_t mode, int32_t filter,
                        std::shared_ptr<TRDetailAlbumPickForwarder> forwarder)
        : TRMediaItemPickerViewController(mode, filter, forwarder),
          forwarder_(std::move(forwarder)) {}

private:
    // The lasting owner: without it the forwarder would die as soon as the maker returned.
    std::shared_ptr<TRDetailAlbumPickForwarder> forwarder_;
};

} // namespace

void TRDocumentPickerBindDetailScreen() {
    TRDetailSetPickerMakers(
        [](const TRDetailAlbumPickRequest& request) -> std::shared_ptr<platform::ViewController> {
            auto picker = std::make_shared<TRDetailAlbumPicker>(
                request.mode, request.filter,
                std::make_shared<TRDetailAlbumPickForwarder>(request));
            picker->setTag(request.tag);
            return picker;
        },
        [](const TRDetailDocumentPickRequest& request)
            -> std::shared_ptr<platform::ViewController> {
            auto enable = request.enableBlock;
            TRDocumentPickerViewController::EnableBlock enableBlock;
            // Without a filter in the request the block stays empty instead of wrapping an empty
            // callback.
            if (enable)
                enableBlock = [enable](const TRDocumentItemPtr& document) {
                    // A null document is refused before its type is read.
                    return document && enable(int32_t(document->type()));
                };
            auto picker = std::make_shared<TRDocumentPickerViewController>(
                TRDocumentPickerContentType(request.contentType), request.enableContentTypeChange,
                enableBlock, nullptr);
            picker->setTag(request.tag);
            // Copied out because the block runs after the maker has returned, when the request
            // reference may no longer be valid.
            auto onPick = request.onPick;
            auto onCancel = request.onCancel;
            picker->setPickCompletionBlock(
                [onPick, onCancel](const TRDocumentItemPtr& document, bool cancelled) {
                    // Finishing without a document counts as a cancel even when cancelled is
                    // false. A real pick with no onPick does nothing and does not reach onCancel.
                    if (!cancelled && document) {
                        if (onPick)
                            onPick(document);
                    } else if (onCancel) {
                        onCancel();
                    }
                });
            return picker;
        });
}
