/*
 * Stages the share sheet, the photo source sheet, the album list and an album grid with photos
 * chosen. The pictures are drawn in memory, encoded as JPEG, written to a temporary folder and
 * added to a folder photo library, which is then installed as the shared one. Scenes that pick
 * photos install that library before they create their picker. The two picker scenes then poll
 * with sharingGalleryWait until the groups, items or thumbnails have arrived, while the two sheets
 * just advance or settle the driver.
 */
#include "app/screens/TRScreenGallerySharing.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/screens/TRScreenGallerySetup.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "media/picking/TRMediaItemPickerViewController.h"
#include "media/picking/TRMediaPickingController.h"
#include "media/share/KSActivitySheet.h"
#include "media/share/KSGenericActivities.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"

using namespace platform;

namespace {

const Color kSharingInk = Color::rgb(40, 44, 52);

// A landscape-like picture of a hue: sky over ground, a sun.
platform::Bytes sharingGalleryPhoto(double hue, uint32_t width, uint32_t height) {
    // Four bytes a pixel, all starting at 255. The loops write only the first three, so the fourth
    // stays 255. The size_t cast keeps the size from being multiplied in 32 bits.
    KSImage image(width, height, std::vector<uint8_t>(size_t(width) * height * 4, 255));
    image.setAlphaInfo(KSImageAlphaNoneSkipLast);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = image.pixelAt(x, y);
            const bool sky = y < height * 0.55;
            const double t = double(y) / height;
            // Distance from the sun's centre. At 240 by 180 the centre is (168, 50.4), and pixels
            // nearer than 21.6 are painted as sun.
            const double sun = std::hypot(x - width * 0.7, y - height * 0.28);
            if (sky && sun < height * 0.12) {
                p[0] = 250, p[1] = 220, p[2] = 120;
            } else if (sky) {
                p[0] = uint8_t(90 + 60 * t), p[1] = uint8_t(150 + 40 * t), p[2] = 230;
            } else {
                // Expects hue from 0 to 1, which takes red from 60 to 180 and green from 150 down
                // to 90. A hue far outside that range would leave the byte range, where the
                // conversion from double is undefined.
                p[0] = uint8_t(60 + 120 * hue), p[1] = uint8_t(150 - 60 * hue),
                p[2] = uint8_t(70 + 40 * t);
            }
        }
    // A failed encode comes back as empty bytes, so a caller can tell it only by the size.
    return KSImageCodecEncodeJPEG(image, {}, 0.85f, false).value_or(platform::Bytes{});
}

// A photo library of its own for the pictures: two albums of real JPEGs.
void sharingGalleryLibrary() {
    // The library is built once in a process; later calls return at once and leave the shared
    // library as it is.
    static bool made = false;
    const std::string root = paths::join(paths::temporary(), "gallery-photo-library");
    if (!made) {
        std::error_code ignored;
        // Clears what an earlier run left in the folder before the library opens it, so the albums
        // hold just the photos added below. Errors are ignored, as the folder may not exist.
        std::filesystem::remove_all(root, ignored);
        auto library = std::make_shared<photos::FolderPhotoLibrary>(root);
        const std::string sources = paths::join(paths::temporary(), "gallery-photo-sources");
        std::filesystem::create_directories(sources, ignored);
        // Counts on across both albums, 1 to 9 for the first and 10 to 12 for the second, so no
        // two source files share a name and each creation date is an hour after the one before.
        int n = 0;
        for (const auto& [album, count] :
             {std::pair<std::string, int>{"Field trip", 9}, {"Birds", 3}})
            for (int i = 0; i < count; ++i) {
                const std::string path =
                    paths::join(sources, "photo" + std::to_string(++n) + ".jpg");
                // The hue steps through 0, 0.25, 0.5, 0.75 and 1, then starts again with the sixth
                // photo of an album.
                auto bytes = sharingGalleryPhoto((i % 5) / 4.0, 240, 180);
                // The stream is a temporary, so the file is flushed and closed at the end of this
                // statement, before the library is given its path.
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           std::streamsize(bytes.size()));
                photos::PhotoSidecar sidecar;
                sidecar.mediaType = photos::AssetMediaTypeImage;
                sidecar.creationDate = 1.7e9 + n * 3600;
                KSError error;
                // A failure is logged and the loop goes on, which leaves the album a photo short.
                // albumGridSeveral waits for exactly nine items and would then use up its whole
                // wait.
                if (!library->addAssetToAlbum(album, path, sidecar, std::nullopt, &error))
                    KSLogError("The gallery's photo was not added: %@", error.description());
            }
        photos::PhotoLibrary::setShared(library);
        made = true;
    }
}

// Polls for at most 400 rounds. Each gives the main run loop a timeout of 0.02 and moves the
// driver on by 0.05, so the driver advances by up to 20 in all. Running out isn't reported: the
// caller carries on either way, after a last advance of 1. The condition is asked many times, so
// it must have no side effects.
void sharingGalleryWait(TestDriver& driver, const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
        RunLoop::runMainUntil(done, 0.02);
        driver.advance(0.05);
    }
    driver.advance(1);
}

// Returns the screen because the sheets need a view controller to be presented by.
std::shared_ptr<TRBasicViewController> sharingGalleryBackdrop(View& root, TestDriver& driver) {
    auto screen = TRScreenGallerySetup::fieldNotesScreen(
        {"Boundary walk", "Well 14", "North pasture", "Fence repairs", "Spring survey",
         "Soil samples", "Gate to the lane", "Old oak"},
        kSharingInk);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    return screen;
}

} // namespace

namespace TRScreenGallerySharing {

void shareSheet(View& root, TestDriver& driver) {
    auto screen = sharingGalleryBackdrop(root, driver);
    const std::string file = paths::join(paths::temporary(), "Boundary walk.gpx");
    // Written and closed within this statement, so the file is on disk before its path becomes an
    // activity item.
    std::ofstream(file) << "<gpx version=\"1.1\"/>";
    auto photo = KSImageCodecDecodeData(sharingGalleryPhoto(0.3, 120, 90), nullptr);
    KSActivityManager::
        presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
            screen, nullptr,
            {std::string("Boundary walk, 4.2 km"), KSMediaItem::initWithImageInMemory(photo),
             KSActivityFileItem::itemWithPath(file)},
            {KSSaveToCameraRollActivity::activity(), KSSendToiCloudActivity::activity(),
             KSExportToDocumentDirActivity::activity(), KSCreateQRCodeActivity::activity(),
             KSMailActivity::activity(), KSOpenInOtherAppsActivity::activity()},
            {}, nullptr);
    driver.settle();
}

void mediaSourceSheet(View& root, TestDriver& driver) {
    auto screen = sharingGalleryBackdrop(root, driver);
    // Comes before the sheet is opened, so the generated photos are already the shared library by
    // then.
    sharingGalleryLibrary();
    TRMediaPickingController::
        showActionSheetToSelectImageInViewControllerPhotoOnlyAtViewOnCompletionWithPreviewBlock(
            screen, false, screen->view(), [](const std::string&) {}, [] {});
    driver.advance(0.3);
}

void albumList(View& root, TestDriver& driver) {
    sharingGalleryLibrary();
    auto list =
        std::make_shared<TRMediaItemPickerViewController>(TRMediaItemPickerModePickOne, 3, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, list);
    sharingGalleryWait(driver, [&] {
        // An empty list has to count as not ready, since the loop below would find nothing missing
        // in it and end the wait at once.
        if (list->mediaGroups().empty())
            return false;
        for (const auto& group : list->mediaGroups())
            if (group->subitemCount() > 0 && !group->thumbnail())
                return false;
        return true;
    });
}

void albumGridSeveral(View& root, TestDriver& driver) {
    sharingGalleryLibrary();
    auto library = photos::PhotoLibrary::shared();
    // Found by title, which must match the album name used when the library is built. Without a
    // match it stays null and the grid is given no group.
    std::shared_ptr<KSMediaItemGroup> trip;
    for (const auto& collection : library->fetchAssetCollections(photos::AssetCollectionTypeAlbum,
                                                                 photos::AssetCollectionSubtypeAny))
        if (collection->localizedTitle == "Field trip")
            trip = std::make_shared<KSMediaItemGroup>(collection);
    auto grid = std::make_shared<TRMediaInGroupPickerViewController>();
    grid->setFilter(3);
    grid->setMode(TRMediaInGroupPickerModePickSeveral);
    grid->setGroup(trip);
    TRScreenGallerySetup::showScreen(root, driver, grid);
    // Nine is the number of photos put into this album. The items must be there before the cells'
    // frames are read and tapped below.
    sharingGalleryWait(driver, [&] { return grid->mediaItems().size() == 9; });
    auto cells = grid->contentScrollView();
    // Indexes count from zero, so these are the second, fifth and sixth photos.
    for (uint64_t index : {1u, 4u, 5u}) {
        // Each frame is converted out of the scroll view's coordinates before the tap is aimed at
        // its centre.
        const Rect frame = cells->convertRectToView(cells->frameForCellAtIndex(index), nullptr);
        driver.tap({frame.x + frame.width / 2, frame.y + frame.height / 2});
    }
    // Until the thumbnails on screen have arrived.
    sharingGalleryWait(driver, [&] {
        for (uint64_t i = 0; i < grid->mediaItems().size(); ++i) {
            // A null cell, or one of another type, fails the cast and is skipped, so only present
            // cells without an image prolong the wait.
            auto cell = std::dynamic_pointer_cast<KSMediaPresentView>(cells->cellAtIndex(i));
            if (cell && !cell->presentImage())
                return false;
        }
        return true;
    });
}

} // namespace TRScreenGallerySharing
