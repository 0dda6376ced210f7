/*
 * Opens the media browser on three generated photos and waits until the first is fully presented.
 * Each photo is painted, saved as a JPEG with camera and position metadata, and wrapped in an item
 * with its own ID and coordinate. The browser gets a delegate that reports what its footer asks
 * for, then the items, and is shown last. The wait ends once the image, the caption and the info
 * panel of the first item are all ready. A photo that can't be written ends the whole thing before
 * any screen is made.
 */
#include "app/screens/TRScreenGalleryMediaPresent.h"

#include <memory>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "media/present/TRMediaPresentViewController.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"

using namespace platform;

namespace {

// Fields under a sky of the hue, 1200 x 900 pixels.
std::shared_ptr<KSImage> presentGalleryField(const Color& sky, const Color& land) {
    // Laid out on 600 x 450 points and doubled by the scale of 2. The gradient ends at 0.55 of the
    // height, y 247.5, where the land begins.
    const double w = 600, h = 450;
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(w, h, true, 2, [&](GraphicsContext& c) {
        c.drawLinearGradient(Gradient{{{0, sky}, {1, Color::rgb(235, 240, 245)}}}, Point{0, 0},
                             Point{0, h * 0.55}, true, true);
        c.setFillColor(land);
        c.fillRect(Rect{0, h * 0.55, w, h * 0.45});
        c.setFillColor(Color::rgb(250, 250, 240));
        c.fillEllipseInRect(Rect{w * 0.7, h * 0.12, 60, 60});
        c.setFillColor(Color::rgb(90, 70, 40));
        // Six posts 4 points wide; the 2 taken off centres each on its mark. The marks are 90
        // points apart, from x 60 to x 510. The rail drawn afterwards at y 238.5 crosses them all.
        for (int i = 0; i < 6; ++i)
            c.fillRect(Rect{w * (0.1 + 0.15 * i) - 2, h * 0.5, 4, h * 0.12});
        c.fillRect(Rect{0, h * 0.53, w, 3});
    });
}

// The caller's values vary from photo to photo, while the camera, the time and the longitude are
// the same for all. Latitude and longitude are unsigned amounts with a letter for the hemisphere,
// so a southern place would need S and not a minus sign. An altitude reference of 0 means above
// sea level, and T gives the direction from true north.
Dictionary presentGalleryMetadata(double latitude, double altitude, double direction,
                                  const std::string& description) {
    Dictionary tiff{{"Model", Value(std::string("Field Camera"))},
                    {"Software", Value(TRAppInfo::appSoftwareNameSaveToExif())},
                    {"ImageDescription", Value(description)},
                    {"DateTime", Value(std::string("2024:05:17 14:03:09"))}};
    Dictionary exif{{"ExposureTime", Value(1.0 / 250)},
                    {"FNumber", Value(2.8)},
                    {"FocalLength", Value(4.2)},
                    {"ISOSpeedRatings", Value(Array{Value(int64_t(100))})}};
    Dictionary gps{
        {"Latitude", Value(latitude)},      {"LatitudeRef", Value(std::string("N"))},
        {"Longitude", Value(8.5417)},       {"LongitudeRef", Value(std::string("E"))},
        {"Altitude", Value(altitude)},      {"AltitudeRef", Value(int64_t(0))},
        {"ImgDirection", Value(direction)}, {"ImgDirectionRef", Value(std::string("T"))}};
    return Dictionary{{KSImagePropertyTIFFDictionary, Value(tiff)},
                      {KSImagePropertyExifDictionary, Value(exif)},
                      {KSImagePropertyGPSDictionary, Value(gps)}};
}

// Hands on what the footer asks of the opener.
class PresentGalleryOpener : public TRMediaPresentViewControllerDelegate {
public:
    // Reports the item's ID and answers true, as the delete handler below does. Neither touches
    // the item or its file.
    bool mediaVCClickShowOnMapForMedia(const Browser&,
                                       const std::shared_ptr<KSMediaItem>& media) override {
        TRScreenGallery::report(KSFormat("located %llu", (unsigned long long)media->dataID()));
        return true;
    }
    bool mediaVCClickDeleteForMedia(const Browser&,
                                    const std::shared_ptr<KSMediaItem>& media) override {
        TRScreenGallery::report(KSFormat("deleted %llu", (unsigned long long)media->dataID()));
        return true;
    }
};

// Handed out by reference so that each new screen can replace the opener; null until the first one
// is made.
std::shared_ptr<PresentGalleryOpener>& presentGalleryOpener() {
    static auto* opener = new std::shared_ptr<PresentGalleryOpener>; // lives for the process
    return *opener;
}

} // namespace

void TRScreenGalleryMediaPresent::screen(View& root, TestDriver& driver) {
    struct Shot {
        const char* name;
        Color sky, land;
        double latitude, altitude, direction;
        const char* description;
    };
    // The photos differ in colours and in their numbers, so moving to another one visibly changes
    // the image, the caption and the panel.
    const Shot shots[] = {
        {"north-gate.jpg", Color::rgb(70, 130, 200), Color::rgb(90, 150, 70), 47.3769, 412, 90,
         "North gate, fence line"},
        {"creek.jpg", Color::rgb(120, 100, 190), Color::rgb(150, 130, 60), 47.3781, 405, 200,
         "Creek crossing"},
        {"barn.jpg", Color::rgb(200, 120, 80), Color::rgb(110, 120, 60), 47.3795, 398, 315,
         "Old barn"},
    };
    std::vector<std::shared_ptr<KSMediaItem>> items;
    for (size_t i = 0; i < std::size(shots); ++i) {
        const Shot& shot = shots[i];
        auto path = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(
            KSMediaTemporaryDirectoryName, shot.name);
        KSError error;
        // The path is tested before the save uses it. One failure gives up on the screen, so the
        // list is complete whenever the code below is reached.
        if (!path || !KSImageSaveToURL(presentGalleryField(shot.sky, shot.land),
                                       presentGalleryMetadata(shot.latitude, shot.altitude,
                                                              shot.direction, shot.description),
                                       KSImageSaveFormatJPEG, *path, &error, 0.9f)) {
            KSLogError("The gallery's photo was not written: %@", error.localizedDescription());
            return;
        }
        auto item = KSMediaItem::initWithFilePath(*path);
        // IDs run from 101 to 103 and are what the reports print, as in "located 101".
        item->setDataID(101 + i);
        // The longitude repeats the one written into the metadata above; change both together, or
        // the item and its file will disagree.
        item->setCoordinate({shot.latitude, 8.5417});
        items.push_back(item);
    }
    auto screen = std::make_shared<TRMediaPresentViewController>();
    // The opener is stored in the static holder first, which keeps it alive after this function
    // returns.
    presentGalleryOpener() = std::make_shared<PresentGalleryOpener>();
    screen->setDelegate(presentGalleryOpener());
    screen->setDeleteButtonEnable(true);
    screen->setLocatingButtonEnable(true);
    screen->setDidSaveMarkupBlock(
        [](const std::shared_ptr<KSMediaItem>&, const std::string& path,
           const std::optional<Bytes>&) { TRScreenGallery::report("markup " + path); });
    // The first item is the one presented, and it is also the one the wait below looks at. Taking
    // the front is allowed because the list has three items by now.
    screen->setPresentMediaItemWithArray(items.front(), items);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    // The photo, its captions and the panel load in the background; the
    // bars stay until two seconds have passed.
    auto loaded = [&] {
        auto page = std::dynamic_pointer_cast<TRMediaPresentView>(
            screen->contentScrollView()->cellAtIndex(0));
        return page && page->fullScreenImageLoaded() && !page->timestampLabel()->text().empty() &&
               screen->infoPanelMediaIndex() == 0;
    };
    // The UI clock moves in small steps, at most one second over 100 turns, which stays under the
    // two seconds after which the bars go. When the limit is reached, the picture is taken as it
    // stands.
    for (int i = 0; i < 100 && !loaded(); ++i) {
        RunLoop::runMainUntil(loaded, 0.02);
        driver.advance(0.01);
    }
    driver.settle();
}
