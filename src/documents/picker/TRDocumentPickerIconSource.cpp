/*
 * Registers two makers through which the icon screens get an album picker for one medium and a
 * document picker. A maker is handed a request and answers a new screen with the request's
 * callbacks copied in: the album picker through a forwarder it owns itself, the document picker
 * through lambdas. Callbacks that are not set are passed over.
 */
#include "documents/picker/TRDocumentPickerIconSource.h"

#include <memory>
#include <utility>

#include "documents/picker/TRDocumentPickerViewController.h"
#include "media/picking/TRMediaItemPickerViewController.h"
#include "model/document/TRDocumentItem.h"
#include "style/icons/TRIconPickerSeams.h"

namespace {

// Hands the album picker's answers to the icon screen's request.
class TRIconAlbumPickForwarder : public TRMediaItemPickerViewControllerDelegate {
public:
    explicit TRIconAlbumPickForwarder(TRIconAlbumPickRequest request)
        : request_(std::move(request)) {}
    void mediaPickerDidPickedMediasInGroup(TRMediaItemPickerViewController&,
                                           const std::optional<TRMediaItemList>& medias,
                                           const std::shared_ptr<KSMediaItemGroup>&) override {
        if (request_.onPick)
            request_.onPick(medias.value_or(TRMediaItemList{}));
    }
    // The icon screens return to themselves.
    bool mediaPickerDidCancel(TRMediaItemPickerViewController&) override {
        // True goes back just when the request brought a cancel callback and it has run.
        if (!request_.onCancel)
            return false;
        request_.onCancel();
        return true;
    }

private:
    TRIconAlbumPickRequest request_;
};

// The album list keeps its delegate weakly; this one keeps the forwarder.
class TRIconAlbumPicker : public TRMediaItemPickerViewController {
public:
    // The base class is initialised before the member, so it gets the forwarder while the
    // parameter still holds it; the move comes afterwards.
    explicit TRIconAlbumPicker(std::shared_ptr<TRIconAlbumPickForwarder> forwarder)
        : TRMediaItemPickerViewController(TRMediaItemPickerModePickOne, 1, forwarder),
          forwarder_(std::move(forwarder)) {}

private:
    std::shared_ptr<TRIconAlbumPickForwarder> forwarder_;
};

} // namespace

void TRDocumentPickerBindIconScreens() {
    TRIconSetAlbumPickerMaker(
        [](const TRIconAlbumPickRequest& request) -> std::shared_ptr<platform::ViewController> {
            return std::make_shared<TRIconAlbumPicker>(
                std::make_shared<TRIconAlbumPickForwarder>(request));
        });
    TRIconSetDocumentPickerMaker(
        [](const TRIconDocumentPickRequest& request) -> std::shared_ptr<platform::ViewController> {
            // The block is copied out because the request is only a reference, while the picker's
            // lambda lives on after this call.
            auto enable = request.enableBlock;
            auto picker = std::make_shared<TRDocumentPickerViewController>(
                TRDocumentPickerContentType(request.contentType), request.enableContentTypeChange,
                [enable](const TRDocumentItemPtr& document) {
                    // Without a block every document is enabled; with one, a null document is
                    // refused.
                    return !enable || (document && enable(int32_t(document->type())));
                },
                nullptr);
            picker->setFooterTextNoDataFooterText(request.footerText, request.noDataFooterText);
            auto onPick = request.onPick;
            picker->setPickCompletionBlock(
                [onPick](const TRDocumentItemPtr& document, bool cancelled) {
                    // A cancelled pick or a null document ends here, so the request hears nothing
                    // when the person leaves the picker.
                    if (onPick && !cancelled && document)
                        onPick(document);
                });
            return picker;
        });
}
