/*
 * Binds two makers into the markup editor, and neither builds a screen until the editor calls it.
 * The album maker creates a pick-one album list whose forwarder passes the picked items to the
 * request's onPick. The document maker copies the editor's request into media picking's own
 * request type and hands it to the bound document picker maker.
 */
#include "media/picking/TRMediaPickingMarkUpSource.h"

#include "markup/editor/TRMarkUpPickerSeams.h"
#include "media/picking/TRMediaItemPickerViewController.h"
#include "media/picking/TRMediaPickingSeams.h"

namespace {

// Hands the picked items to the editor's request.
class TRMarkUpAlbumPickForwarder : public TRMediaItemPickerViewControllerDelegate {
public:
    explicit TRMarkUpAlbumPickForwarder(TRMarkUpAlbumPickRequest request)
        : request_(std::move(request)) {}
    void mediaPickerDidPickedMediasInGroup(TRMediaItemPickerViewController&,
                                           const std::optional<TRMediaItemList>& medias,
                                           const std::shared_ptr<KSMediaItemGroup>&) override {
        // A pick that arrives without a list reaches the editor as an empty list.
        if (request_.onPick)
            request_.onPick(medias.value_or(TRMediaItemList{}));
    }

private:
    TRMarkUpAlbumPickRequest request_;
};

// The album list keeps its delegate weakly; this one keeps the forwarder.
class TRMarkUpAlbumPicker : public TRMediaItemPickerViewController {
public:
    // The base is initialised before the member, so it reads the parameter before the move empties
    // it.
    explicit TRMarkUpAlbumPicker(std::shared_ptr<TRMarkUpAlbumPickForwarder> forwarder)
        : TRMediaItemPickerViewController(TRMediaItemPickerModePickOne, 1, forwarder),
          forwarder_(std::move(forwarder)) {}

private:
    std::shared_ptr<TRMarkUpAlbumPickForwarder> forwarder_;
};

} // namespace

void TRMediaPickingBindMarkUpEditor() {
    TRMarkUpSetAlbumPickerMaker(
        [](const TRMarkUpAlbumPickRequest& request) -> std::shared_ptr<platform::ViewController> {
            return std::make_shared<TRMarkUpAlbumPicker>(
                std::make_shared<TRMarkUpAlbumPickForwarder>(request));
        });
    TRMarkUpSetDocumentPickerMaker([](const TRMarkUpDocumentPickRequest& request)
                                       -> std::shared_ptr<platform::ViewController> {
        // Looked up at each request, not captured at binding, so the maker bound at that moment is
        // used; with none bound the editor gets a null screen.
        const auto& maker = TRMediaPickingDocumentPickerMakerBound();
        if (!maker)
            return nullptr;
        TRMediaPickingDocumentRequest forwarded;
        forwarded.contentType = request.contentType;
        forwarded.enableContentTypeChange = request.enableContentTypeChange;
        forwarded.enableBlock = request.enableBlock;
        forwarded.onFinish = request.onFinish;
        return maker(forwarded);
    });
}
