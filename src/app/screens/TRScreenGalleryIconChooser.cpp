/*
 * Shows the icon chooser for a gallery picture, after making sure the store holds some custom
 * icons to choose from. The sample pictures are drawn pixel by pixel, encoded as PNG, written to
 * the temporary directory and added through the shared data object. The store check comes first,
 * then the icons, then the screen; if the store is refused or an icon cannot be stored, no screen
 * is shown. Both results are kept in statics, so the work is done once per process.
 */
#include "app/screens/TRScreenGalleryIconChooser.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryStore.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/icons/TRChooseIconViewController.h"

using namespace platform;

namespace {

// The chooser's icons live in a store the gallery made in a fresh temporary
// home (shared with the gallery's other icon pictures), never in a
// person's own.
bool iconChooserGalleryStoreIsOurs() {
    static const bool ours = TRScreenGalleryStoreIsOurs("tervio-screens-icon-chooser-");
    return ours;
}

// A 48-pixel picture (24 points): a coloured disc with a white centre, or
// a line through three points for the content thumbnail.
std::shared_ptr<KSImage> iconChooserGalleryPicture(uint8_t r, uint8_t g, uint8_t b, bool line) {
    const uint32_t side = 48;
    // The buffer starts as all zeros, so each pixel the loop skips stays fully transparent.
    std::vector<uint8_t> rgba(size_t(side) * side * 4, 0);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // Adding 0.5 measures from the pixel's centre: columns 23 and 24 give -0.5 and 0.5, so
            // the disc is symmetrical about 24.
            const double dx = x + 0.5 - 24, dy = y + 0.5 - 24, d = std::hypot(dx, dy);
            bool in = false, white = false;
            if (line) {
                // Two segments: (6,40) to (22,12) to (42,30).
                double px = x + 0.5, py = y + 0.5;
                // Distance from the pixel to a segment. t is the place of the nearest point along
                // it: for (6,40) to (22,12), the pixel point (14,26) gives (128 + 392) / 1040 =
                // 0.5, the middle. The two ends must differ, or the division is by zero.
                auto near = [&](double ax, double ay, double bx, double by) {
                    double vx = bx - ax, vy = by - ay;
                    double t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy);
                    // Without the clamp the line would run on past its ends; with it the ends are
                    // round.
                    t = std::fmax(0, std::fmin(1, t));
                    return std::hypot(px - ax - t * vx, py - ay - t * vy) <= 2.5;
                };
                in = near(6, 40, 22, 12) || near(22, 12, 42, 30);
            } else {
                in = d <= 20;
                // The white centre lies inside the disc, as 7 is less than 20.
                white = d <= 7;
            }
            if (!in)
                continue;
            uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
            p[0] = white ? 255 : r;
            p[1] = white ? 255 : g;
            p[2] = white ? 255 : b;
            p[3] = 255;
        }
    return std::make_shared<KSImage>(side, side, std::move(rgba), 2.0);
}

// Custom icons stored once, unless the store already has some.
bool iconChooserGalleryIconsStored() {
    // The first result stands for the whole process. A failure is not tried again, and icons added
    // before it stay in the store.
    static bool stored = [] {
        if (!iconChooserGalleryStoreIsOurs())
            return false;
        bool any = false;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            any = !dao.allUserImagesOfTypeLoadData(TRUserImageTypeUserIcon, false).empty();
        });
        // Custom icons left by other gallery pictures count too; the five discs are then not
        // added.
        if (any)
            return true;
        const uint8_t colours[][3] = {{220, 60, 50}, {40, 140, 220}, {40, 170, 90},
                                      {240, 170, 30}, {140, 70, 200}};
        int n = 0;
        for (const auto& c : colours) {
            auto bytes =
                KSImageCodecEncodePNG(*iconChooserGalleryPicture(c[0], c[1], c[2], false), {});
            // The counter goes up before use, so the names run from 1 to 5 and no two icons share
            // a file or an href.
            const std::string name = KSFormat("gallery-chooser-%d.png", ++n);
            const std::string path = paths::join(paths::temporary(), name);
            if (!bytes || !KSFileWriteContents(path, *bytes))
                return false;
            auto record = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
            record->setHref("files/" + name);
            record->setOriginalFileType("png");
            if (!TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
                    return dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(
                        record, path, true, {}, nullptr, e);
                }))
                return false;
        }
        return true;
    }();
    return stored;
}

} // namespace

namespace TRScreenGalleryIconChooser {

void iconChooser(View& root, TestDriver& driver) {
    if (!iconChooserGalleryIconsStored())
        return;
    // A function, not a picture: each call draws a new icon, which is never added to the store
    // here.
    auto thumbnail = [] {
        auto icon = std::make_shared<TRUserImage>(TRUserImageTypeItemIcon);
        icon->setImage(iconChooserGalleryPicture(30, 110, 220, true));
        return icon;
    };
    auto screen = TRChooseIconViewController::controllerWithPreviousIconID(
        0, true, thumbnail, 0, nullptr, [](const std::shared_ptr<TRUserImage>&) {});
    TRScreenGallerySetup::showScreen(root, driver, screen);
    // The emptiness test must stand before the look at the first icon. If the limit of 5 runs out,
    // the picture is taken as it is.
    RunLoop::runMainUntil(
        [&] {
            return screen->hasLoaded() && !screen->systemIcons().empty() &&
                   screen->systemIcons()[0]->image() != nullptr;
        },
        5);
    driver.settle();
}

} // namespace TRScreenGalleryIconChooser
