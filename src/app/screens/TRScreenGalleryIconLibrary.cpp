/*
 * Shows the icon library for two gallery pictures, one plain and one with icons being selected.
 * Both go through one helper, which fills the store with drawn icons, puts the screen up and turns
 * the main loop until it has loaded. The selecting picture then changes that same screen, so it
 * depends on the helper having returned one. The store check and the filling run once per process
 * and keep their results.
 */
#include "app/screens/TRScreenGalleryIconLibrary.h"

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
#include "style/icons/TRIconsViewController.h"

using namespace platform;

namespace {

// The gallery's icons live in a store it made in a fresh temporary home,
// never in a person's own; a store the gallery's other pictures made is
// shared.
bool iconLibraryGalleryStoreIsOurs() {
    static const bool ours = TRScreenGalleryStoreIsOurs("tervio-screens-icon-library-");
    return ours;
}

// One sample icon: its colour and the outline to draw. A kind outside the listed ones is drawn as
// a ring, the default case below.
struct IconLibraryGalleryShape {
    uint8_t r, g, b;
    int kind; // 0 disc, 1 square, 2 triangle, 3 ring
};

// A 48-pixel icon (24 points) of one shape and colour.
std::shared_ptr<KSImage> iconLibraryGalleryPicture(const IconLibraryGalleryShape& shape) {
    const uint32_t side = 48;
    std::vector<uint8_t> rgba(size_t(side) * side * 4, 0);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // Offsets from the picture's middle to the pixel's centre; r is used by the two round
            // shapes only.
            const double dx = x + 0.5 - 24, dy = y + 0.5 - 24, r = std::hypot(dx, dy);
            bool in = false;
            switch (shape.kind) {
            case 0:
                in = r <= 20;
                break;
            // 17 pixels on each side of the middle, so a square of 34 by 34.
            case 1:
                in = std::fabs(dx) <= 17 && std::fabs(dy) <= 17;
                break;
            // The half width grows by 0.6 a row: 0.6 at row 7, which is two pixels, and 21.6 at
            // row 42, which is 44. The test y >= 6 must come first, as y - 6 is unsigned and would
            // wrap in the rows above.
            case 2:
                in = y >= 6 && y <= 42 && std::fabs(dx) <= (y - 6) * 0.6;
                break;
            // The band between the radii 12 and 20; the hole inside stays transparent like the
            // outside.
            default:
                in = r <= 20 && r >= 12;
                break;
            }
            if (!in)
                continue;
            uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
            p[0] = shape.r;
            p[1] = shape.g;
            p[2] = shape.b;
            p[3] = 255;
        }
    return std::make_shared<KSImage>(side, side, std::move(rgba), 2.0);
}

// Nine custom icons stored once.
bool iconLibraryGalleryIconsStored() {
    // Existing custom icons are not looked for, so the nine are added beside those another gallery
    // picture has stored. The first failure ends the loop for good, and icons added before it
    // remain.
    static bool stored = [] {
        if (!iconLibraryGalleryStoreIsOurs())
            return false;
        const IconLibraryGalleryShape shapes[] = {
            {220, 60, 50, 0},  {40, 140, 220, 1}, {40, 170, 90, 2},
            {240, 170, 30, 3}, {140, 70, 200, 0}, {30, 160, 170, 1},
            {90, 90, 90, 2},   {230, 90, 160, 3}, {120, 180, 40, 0},
        };
        int n = 0;
        for (const auto& shape : shapes) {
            auto bytes = KSImageCodecEncodePNG(*iconLibraryGalleryPicture(shape), {});
            const std::string name = KSFormat("gallery-icon-%d.png", ++n);
            const std::string path = paths::join(paths::temporary(), name);
            // The encoder's result is tested before it is used, and the file must exist before the
            // store is asked to take it in.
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

// Gives null when the icons could not be stored, and nothing is shown then.
std::shared_ptr<TRIconsViewController> iconLibraryGalleryScreen(View& root, TestDriver& driver) {
    if (!iconLibraryGalleryIconsStored())
        return nullptr;
    auto screen = std::make_shared<TRIconsViewController>();
    TRScreenGallerySetup::showScreen(root, driver, screen);
    // Stops when the screen has loaded or the limit of 5 is reached; the screen is returned in
    // both cases.
    RunLoop::runMainUntil([&] { return screen->hasLoaded(); }, 5);
    driver.settle();
    return screen;
}

} // namespace

namespace TRScreenGalleryIconLibrary {

void iconLibrary(View& root, TestDriver& driver) {
    iconLibraryGalleryScreen(root, driver);
}

void iconLibrarySelecting(View& root, TestDriver& driver) {
    auto screen = iconLibraryGalleryScreen(root, driver);
    if (!screen)
        return;
    // Editing is switched on before the grid is fetched, so the cells are selected in the layout
    // that editing shows.
    screen->updateUIForEditingAnimated(true, false);
    auto grid = screen->gridViewOfSection(TRIconsViewController::kCustomSection);
    // Indexes count from 0: these are the second and the fifth icon of the custom grid.
    for (uint64_t index : {1, 4})
        grid->selectCellWithIndex(index, false);
    // Tells the screen about the selection as a tap would, so it can bring its buttons up to date.
    // One call is made, after both cells are selected.
    screen->collectionScrollViewDidSelectedCellAtIndex(*grid, 4);
    driver.settle();
}

} // namespace TRScreenGalleryIconLibrary
