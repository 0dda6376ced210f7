/*
 * Draws three gallery pictures: the icon editor on a stored pin, a placemark's preview row and a
 * shape's preview row. The editor needs a store, so it goes through the store check and adds the
 * pin once before it is shown; the two rows are built from objects in memory and touch no store.
 * The same drawn pin serves the editor and the placemark row. Changes made in the editor come back
 * through a delegate, which reads the store again and reports what it finds.
 */
#include "app/screens/TRScreenGalleryIconEditor.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/image/TRImage.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/icons/TRIconEditViewController.h"
#include "style/preview/TRStylePreviewCells.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/scheme/TRUIResourceManager.h"

using namespace platform;

namespace {

// The part that the gallery's store paths share. The longer prefix below starts with it, so a
// store made here also passes the check when another picture looks for the mark.
constexpr const char* kIconEditorGalleryStoreMark = "tervio-screens-";
constexpr const char* kIconEditorGalleryStorePrefix = "tervio-screens-icons-";

// The gallery's icons live in a store it made in a fresh temporary home,
// never in a person's own; a store the gallery's other pictures made is
// shared.
bool iconEditorGalleryStoreIsOurs() {
    static bool ours = [] {
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            // With a shared store already open, its path decides. A missing database or a path
            // without the mark gives false, and the store is left alone.
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            return path && path->find(kIconEditorGalleryStoreMark) != std::string::npos;
        }
        // Reached only when no shared store exists. The home has to be ready before the store is
        // built, as the store is meant to land in it.
        TRScreenGalleryTemporaryHome home(kIconEditorGalleryStorePrefix);
        if (!home.ready())
            return false;
        TRMapRegisterTiledMapItemClasses();
        return TRUserDataDAO::buildSharedDAO(nullptr);
    }();
    return ours;
}

// A map pin 48 x 64 pixels: a round orange head with a white dot over a
// point at the bottom centre.
std::shared_ptr<KSImage> iconEditorGalleryPin() {
    const uint32_t w = 48, h = 64;
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The head's centre is at (24, 22), so with a radius of 20 it covers rows 2 to 41.
            const double dx = x + 0.5 - 24, dy = y + 0.5 - 22;
            const double r = std::hypot(dx, dy);
            const bool head = r <= 20;
            // The point narrows evenly towards the bottom: its half width is 16 at row 22, 8 at
            // row 43 and about 0.76 at row 62, where two pixels are left. y stays below h, so the
            // unsigned h - y cannot wrap.
            const bool point = y >= 22 && std::fabs(dx) <= 20.0 * (h - y) / (h - 22.0) * 0.8;
            if (!head && !point)
                continue;
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            const bool dot = r <= 7;
            p[0] = dot ? 255 : 235;
            p[1] = dot ? 255 : 120;
            p[2] = dot ? 255 : 30;
            p[3] = 255;
        }
    return std::make_shared<KSImage>(w, h, std::move(rgba), 2.0);
}

// The pin stored once as a custom icon, its hot spot at the bottom centre.
std::shared_ptr<TRUserImage> iconEditorGalleryIcon() {
    // One record is shared by all calls, so an edit made to it is still there when the editor is
    // shown again. A null from a failed first try is kept as well.
    static std::shared_ptr<TRUserImage> icon = []() -> std::shared_ptr<TRUserImage> {
        if (!iconEditorGalleryStoreIsOurs())
            return nullptr;
        auto record = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        record->setHref(std::string("https://example.com/icons/pin-orange.png"));
        record->setOriginalFileType("png");
        // The hot spot is a fraction of the picture, with y counted from the bottom edge: 0.5 and
        // 0 are the pin's tip.
        record->setHotspotX(0.5f);
        record->setHotspotY(0.f);
        auto bytes = KSImageCodecEncodePNG(*iconEditorGalleryPin(), {});
        const std::string path = paths::join(paths::temporary(), "gallery-pin.png");
        if (!bytes || !KSFileWriteContents(path, *bytes))
            return nullptr;
        const bool added = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao,
                                                                        KSError* e) {
            return dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(record, path, true, {},
                                                                         nullptr, e);
        });
        // The record is handed out only once the store has taken it, since the editor and the
        // delegate work with a stored icon.
        return added ? record : nullptr;
    }();
    return icon;
}

// Reports what the store holds after each change of the editor.
class IconEditorGalleryDelegate : public TRIconEditViewControllerDelegate {
public:
    void iconEditViewControllerDidEditIcon(TRIconEditViewController&,
                                           const std::shared_ptr<TRUserImage>& icon) override {
        // Read from the table and not from the icon passed in, so the report shows what was really
        // saved.
        std::optional<std::string> row;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            // The doubled percent signs survive KSFormat as single ones, which SQLite's own printf
            // then fills in: a hot spot of 0.5 and 0 reads "0.50 0.00 units" and the two unit
            // numbers. The id is an integer, so it needs no quoting.
            row = dao.sqliteDB()->queryString(
                KSFormat("SELECT printf('%%.2f %%.2f units %%d %%d', hotspot_x, hotspot_y, "
                         "hotspot_xunits, hotspot_yunits) FROM t_image WHERE id = %llu",
                         icon->imageID()));
        });
        TRScreenGallery::report("stored hotspot: " + row.value_or("<none>"));
    }
    void iconEditViewControllerDidDeleteIconOfID(TRIconEditViewController&,
                                                 uint64_t imageID) override {
        TRScreenGallery::report(KSFormat("deleted icon %llu", imageID));
    }
    void iconEditViewControllerDidDismiss(TRIconEditViewController&) override {}
};

// A bare page of the scheme's background holding one row view.
void iconEditorGalleryPage(View& root, const std::shared_ptr<View>& row, double height) {
    // The row takes the root's width at the time of the call; it is placed once by its frame.
    root.setBackgroundColor(TRUIResourceManager::currentScheme().commonContentLightBGColor());
    row->setFrame(Rect{0, 120, root.bounds().width, height});
    root.addSubview(row);
}

} // namespace

namespace TRScreenGalleryIconEditor {

void iconEditor(View& root, TestDriver& driver) {
    auto icon = iconEditorGalleryIcon();
    if (!icon)
        return;
    // Static, so the delegate outlives this call while the editor stays on screen, however the
    // editor holds it.
    static auto delegate = std::make_shared<IconEditorGalleryDelegate>();
    auto editor = TRIconEditViewController::controllerWithIcon(icon);
    editor->setDelegate(delegate);
    TRScreenGallerySetup::showScreen(root, driver, editor);
}

void placemarkPreview(View& root, TestDriver& driver) {
    auto cell = TRPlacemarkStylePreviewCell::initWithReuseIdentifier("preview");
    // The pin's tip is its hot spot: it stays on the crosshair centre.
    auto label = TRImage::imageOfTextColorAlphaScale("Tower Bridge", KSColorWhite, 1, 1);
    // The hot spot 0.5 and 0 is the same as the stored pin's, and M_PI / 6 is 30 degrees. If the
    // text could not be drawn, the label's picture is passed as null.
    cell->setOriginalImageAlphaTextImageTextAlphaHotspotFxHotspotFyScaleRotate(
        iconEditorGalleryPin(), 1, label ? label->image() : nullptr, 1, 0.5, 0,
        1.5, M_PI / 6);
    iconEditorGalleryPage(root, cell, 200);
    driver.settle();
}

void shapePreview(View& root, TestDriver& driver) {
    std::vector<TRLocationCoordinate> points{
        {46.60, 8.00}, {46.62, 8.03}, {46.61, 8.07}, {46.64, 8.10}, {46.63, 8.14}};
    auto line = std::make_shared<TRUserPolyline>(std::make_shared<TRCoordinateList>(
        points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, uint32_t(points.size())));
    line->setLineWidth(3);
    auto view = std::make_shared<TRItemStylePreviewCellView>();
    // The thumbnail is set before the view is asked for its best height below, so the height can
    // take the picture into account.
    view->setImage(line->contentThumbnailForSize(240, 100));
    auto cell = std::make_shared<TRSimpleCell>(TableViewCellStyle::Default, 6, std::string());
    cell->setSubContentView(view);
    iconEditorGalleryPage(root, cell, view->bestHeightThatFitsWidth(root.bounds().width));
    driver.settle();
}

} // namespace TRScreenGalleryIconEditor
