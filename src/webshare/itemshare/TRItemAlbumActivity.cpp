/*
 * Counts the photos and videos under the shared items, then saves them to the album on a
 * background queue. The availability check and the save both read the shared items again from the
 * sheet's items, so nothing is kept on the activity between them. saveItems reports to the
 * delegate screen as one operation: it starts it, passes on the progress, and ends it as either
 * cancelled or completed. The count has to come first, because it gives both the total for the
 * progress and the numbers in the success message.
 */
#include "webshare/itemshare/TRItemActivities.h"

#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/photos/PhotoLibrary.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/media/TRStaticMediaInfo.h"
#include "uikit/screen/TRBasicViewController.h"
#include "webshare/itemshare/TRItemActivitySupport.h"

// Saving the photos and videos under the shared items into the album.

std::shared_ptr<TRSaveToCameraRollActivity> TRSaveToCameraRollActivity::activity() {
    return std::make_shared<TRSaveToCameraRollActivity>();
}

bool TRSaveToCameraRollActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    if (!platform::photos::PhotoLibrary::shared())
        return false;
    auto share = TRItemActivityShareOfItems(items);
    if (!share)
        return false;
    // Stays false when the query does not run its block, so the activity is then not offered.
    bool has = false;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        has =
            dao.hasMediaAttachmentFromRootItemsIncludePhotoCustomPropertyValue(share->items, true);
    });
    return has;
}

void TRSaveToCameraRollActivity::performWithActivityItems(const KSActivityItems& items) {
    auto share = TRItemActivityShareOfItems(items);
    if (!share)
        return;
    // The queued block holds the activity itself, so it stays alive until the save ends even if
    // the sheet has let go of it.
    auto self = std::static_pointer_cast<TRSaveToCameraRollActivity>(shared_from_this());
    platform::DispatchQueue::global()->async(
        [self, roots = std::move(share->items)] { self->saveItems(roots); });
}

namespace {
// With 3 images and 0 videos the image text is used, with 3 and 2 the combined one, and with none
// at all there is no message.
std::optional<std::string> itemAlbumSavedMessage(uint64_t images, uint64_t videos) {
    if (images > 0 && videos > 0)
        return KSFormat(
            TRItemActivityString("Activity_Save_To_Camera_Roll_Succeed_Image_And_Video_Fmt"),
            (unsigned long long)images, (unsigned long long)videos);
    if (images > 0)
        return KSFormat(TRItemActivityString("Activity_Save_To_Camera_Roll_Succeed_Image_Fmt"),
                        (unsigned long long)images);
    if (videos > 0)
        return KSFormat(TRItemActivityString("Activity_Save_To_Camera_Roll_Succeed_Video_Fmt"),
                        (unsigned long long)videos);
    return std::nullopt;
}
} // namespace

void TRSaveToCameraRollActivity::saveItems(const std::vector<std::shared_ptr<TRItem>>& roots) {
    auto screen = delegate();
    if (!screen)
        return;
    auto op = selfOperation();
    screen->operationOperatingWithMessageCancelableSupportProgress(
        op, TRItemActivityString("Activity_Save_To_Camera_Roll_Saving"), false, true);
    // The same flag stops the count and the save and decides the ending below.
    const KSQuitFlag* quit = screen->operationPointerOfDidClickCancel(*op);
    std::weak_ptr<TRBasicViewController> weak = screen;
    uint64_t imageCount = 0, videoCount = 0;
    KSError error;
    TRUserDataDAO::accessWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        if (auto counts = dao.staticMediaAttachmentFromRootItemsOnlyCountQuit(roots, true, quit)) {
            imageCount = counts->imageCount;
            videoCount = counts->videoCount;
        }
        // Asked before the counts are judged, since a cancelled count may leave both at zero and
        // would look like items without media.
        if (KSQuitRequested(quit))
            return false;
        if (!KSExpect(imageCount + videoCount > 0))
            return true;
        return dao.enumerateImageFilesOfItemsFromRootItemsFilesCountBlockOnProgressQuit(
            roots, imageCount + videoCount,
            [](const std::shared_ptr<KSMediaItem>& media, KSError* saveError) {
                return KSMediaItemSaveToAlbumSync(media, saveError);
            },
            [weak, op](float rate) {
                if (auto s = weak.lock())
                    s->operationDidChangeProgress(op, rate);
            },
            quit, e);
    });
    // Cancelling is looked at before the error, so an error that came from stopping early is not
    // reported as a failure.
    if (KSQuitRequested(quit)) {
        screen->operationDidCancel(op);
        return;
    }
    screen->operationDidCompleteSucceedMessageError(op, itemAlbumSavedMessage(imageCount, videoCount),
                                                    error ? std::optional<KSError>(error)
                                                          : std::nullopt);
}
