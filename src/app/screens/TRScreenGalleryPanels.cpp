/*
 * Shows two kinds of choice panel, a table and a grid, over the same list screen. Each picture
 * first puts the list screen up, then makes a panel from a count and a block that builds one cell
 * for an index, and adds it to the screen as a child. The panel asks for its cells through that
 * block, so the block carries its own copy of the data. The selection and dismiss handlers are
 * empty because the picture ends with the panel open.
 */
#include "app/screens/TRScreenGalleryPanels.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <memory>
#include <string>
#include <vector>

#include "ui/Label.h"
#include "ui/Window.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/collection/KSCollectionLayouts.h"
#include "uikit/panel/TRSimpleGridPanelController.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/screen/TRBasicViewController.h"

using namespace platform;

namespace {

// The list screen the panels are shown over.
class GalleryPanelsScreen : public TRBasicViewController {
public:
    GalleryPanelsScreen() { setTitle("Field notes"); }
    void loadContentView() override {
        // Laid out for a screen of 390 by 844 points.
        auto content = std::make_shared<View>(Rect{0, 0, 390, 844});
        content->setBackgroundColor(Color{1, 1, 1, 1});
        TRScreenGallerySetup::addListRows(*content,
                                          {"Boundary walk", "Well 14", "North pasture",
                                           "Fence repairs", "Spring survey", "Soil samples",
                                           "Gate to the lane", "Old oak", "Creek crossing"},
                                          Color{0.13, 0.13, 0.15, 1});
        setContentView(content);
    }
};

// The list screen is returned because the panel is later shown as its child, which needs a screen
// that is already up.
std::shared_ptr<TRBasicViewController> galleryPanelsMain(View& root, TestDriver& driver) {
    auto screen = std::make_shared<GalleryPanelsScreen>();
    TRScreenGallerySetup::showScreen(root, driver, screen);
    return screen;
}

// Only a checked row gets an accessory view; the others are left as the cell makes them.
std::shared_ptr<TRSimpleCell> galleryPanelsRow(const std::string& text, bool checked) {
    auto cell = std::make_shared<TRSimpleCell>(std::string("row"));
    cell->textLabel()->setText(text);
    if (checked)
        cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeCheckmark);
    return cell;
}

// A symbol of the grid: a coloured disc on a light tile.
class GalleryPanelsSymbolCell : public TRCollectionScrollBasicCell {
public:
    // A radius of 18, half the side of 36, turns the square into a circle; change both together.
    explicit GalleryPanelsSymbolCell(const Color& color) {
        disc_ = std::make_shared<View>(Rect{0, 0, 36, 36});
        disc_->setBackgroundColor(color);
        disc_->setCornerRadius(18);
        addSubview(disc_);
    }
    // The cell has no size yet when it is made, so the disc is centred here, on each layout. In a
    // cell of 60 by 60 its centre is at (30, 30) and it reaches from 12 to 48.
    void layoutSubviews() override {
        TRCollectionScrollBasicCell::layoutSubviews();
        const Rect b = bounds();
        disc_->setCenter(Point{b.x + b.width / 2, b.y + b.height / 2});
    }

private:
    std::shared_ptr<View> disc_;
};

} // namespace

namespace TRScreenGalleryPanels {

void simpleTablePanel(View& root, TestDriver& driver) {
    auto screen = galleryPanelsMain(root, driver);
    const std::vector<std::string> rows = {"Satellite", "Streets", "Terrain", "Contours",
                                           "Parcels"};
    // The block copies the names, since the panel may ask for cells after this function has
    // returned. The count comes from the same list, so the index stays in range. Index 1,
    // "Streets", carries the checkmark.
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            "Base map", std::string("Shown under every layer."), rows.size(),
            [rows](uint64_t row) { return galleryPanelsRow(rows[row], row == 1); }, [](uint64_t) {},
            [] {});
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    // The panel comes in with an animation; time has to move on for it to reach its final place.
    driver.advance(0.5);
}

void gridPanel(View& root, TestDriver& driver) {
    auto screen = galleryPanelsMain(root, driver);
    const Color colors[] = {Color::rgb(255, 59, 48),  Color::rgb(255, 149, 0),
                            Color::rgb(255, 204, 0),  Color::rgb(52, 199, 89),
                            Color::rgb(0, 199, 190),  Color::rgb(0, 122, 255),
                            Color::rgb(88, 86, 214),  Color::rgb(175, 82, 222),
                            Color::rgb(162, 132, 94), Color::rgb(142, 142, 147)};
    // A vector, unlike a reference to the local array, can be copied into the block and lives as
    // long as the panel holds it.
    std::vector<Color> palette(std::begin(colors), std::end(colors));
    // The grid has no footer text, while the table panel above shows one.
    auto panel = TRSimpleGridPanelController::
        controllerWithTitleFooterTextGridCountGridBlockOnSelectionDismiss(
            "Choose a symbol", std::nullopt, palette.size(),
            [palette](uint64_t index) -> std::shared_ptr<KSCollectionScrollCell> {
                return std::make_shared<GalleryPanelsSymbolCell>(palette[index]);
            },
            [](uint64_t) {}, [] {});
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.advance(0.5);
}

} // namespace TRScreenGalleryPanels
