/*
 * Shows the detail screen of a search result, taps its latitude row and draws the edit menu that
 * the tap leaves behind. copyMenu drives the screen through the test driver; the link to the
 * drawing is the shared MenuController, from which detailRowsDrawEditMenu reads items, target view
 * and target rect before building ordinary views from them. The order counts: the screen has to be
 * shown and settled before the row can be found, and the menu has to be read after the tap.
 */
#include "app/screens/TRScreenGalleryDetailRows.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "ui/Label.h"
#include "ui/MenuController.h"
#include "ui/TableView.h"

using namespace platform;

namespace {

constexpr double kDetailRowsMenuArrow = 8;

// The edit menu as the platform draws it: a dark rounded bar of the items,
// hairlines between them, and the arrow at the rect it points at. The view
// layer keeps the menu's items and frame but draws nothing itself.
class DetailRowsEditMenuView : public View {
public:
    // The frame covers the bar and the arrow together, and arrowX is in this view's own
    // coordinates. The clear background lets the screen show through beside the arrow and outside
    // the round corners.
    DetailRowsEditMenuView(const Rect& frame, double arrowX, bool arrowUp)
        : View(frame), arrowX_(arrowX), arrowUp_(arrowUp) {
        setBackgroundColor(Color::clearColor());
    }
    void drawRect(const Rect&) override {
        GraphicsContext* c = GraphicsContext::current();
        if (!c)
            return;
        Rect b = bounds();
        // The bar gives up 8 points of the height to the arrow, at the top when it points up and
        // at the bottom otherwise. In a view 44 high the bar runs from 8 to 44 with the arrow up,
        // and from 0 to 36 with it down.
        Rect bar{0, arrowUp_ ? kDetailRowsMenuArrow : 0, b.width, b.height - kDetailRowsMenuArrow};
        const double r = 8;
        Path path;
        // Starting one radius in from the corner lets the fourth arc end exactly where the outline
        // began.
        path.moveTo(Point{bar.x + r, bar.y});
        path.arcTo(Point{bar.maxX(), bar.y}, Point{bar.maxX(), bar.maxY()}, r);
        path.arcTo(Point{bar.maxX(), bar.maxY()}, Point{bar.x, bar.maxY()}, r);
        path.arcTo(Point{bar.x, bar.maxY()}, Point{bar.x, bar.y}, r);
        path.arcTo(Point{bar.x, bar.y}, Point{bar.maxX(), bar.y}, r);
        path.close();
        // The tip touches the outer edge of the frame and the base lies on the bar's edge. Both
        // shapes go into one path and one fill, so the translucent colour is laid down once.
        double tipY = arrowUp_ ? 0 : b.height;
        double baseY = arrowUp_ ? bar.y : bar.maxY();
        path.moveTo(Point{arrowX_ - kDetailRowsMenuArrow, baseY});
        path.lineTo(Point{arrowX_, tipY});
        path.lineTo(Point{arrowX_ + kDetailRowsMenuArrow, baseY});
        path.close();
        c->setFillColor(Color{0.12, 0.12, 0.13, 0.94});
        c->beginPath();
        c->addPath(path);
        c->fillPath();
    }

private:
    double arrowX_;
    bool arrowUp_;
};

// Lays the shared menu, when shown, over the screen as the platform would:
// centred over the rect it points at, kept inside the screen, its items on
// as many lines as the screen's width needs.
void detailRowsDrawEditMenu(View& root) {
    MenuController& menu = MenuController::sharedMenuController();
    auto target = menu.targetView();
    if (!menu.isMenuVisible() || !target)
        return;
    constexpr double kLine = 36;
    constexpr double kMargin = 8;
    TextAttributes attrs;
    attrs.font = Font::systemFont(14);
    std::vector<std::vector<std::pair<std::string, double>>> lines(1);
    double lineWidth = 0;
    double widest = 0;
    double room = root.bounds().width - 2 * kMargin;
    for (const auto& item : menu.menuItems()) {
        double width = measureText(item.title, attrs, Size{1e6, 1e6}).width + 24;
        // The check for an empty line lets a title wider than the whole room still take a line
        // instead of opening empty ones. With a screen 390 wide the room is 374: items of 150, 140
        // and 120 put the first two on one line (290), and the third would reach 410, so it starts
        // the next.
        if (!lines.back().empty() && lineWidth + width > room) {
            lines.emplace_back();
            lineWidth = 0;
        }
        lines.back().emplace_back(item.title, width);
        lineWidth += width;
        widest = std::max(widest, lineWidth);
    }
    // The target rect belongs to the target view, so it goes through window coordinates (the null
    // view) into those of root, where the bar is placed.
    Rect aim =
        root.convertRectFromView(target->convertRectToView(menu.targetRect(), nullptr), nullptr);
    double height = kLine * double(lines.size());
    double x = std::clamp(aim.x + aim.width / 2 - widest / 2, kMargin,
                          root.bounds().width - kMargin - widest);
    // The menu sits above its target unless too little space is left there. One line needs 36 + 8
    // = 44 points, so a target at y 40 gets the menu below it, with the arrow up.
    bool arrowUp = aim.y < height + kDetailRowsMenuArrow;
    double y = arrowUp ? aim.maxY() : aim.y - kDetailRowsMenuArrow - height;
    // The arrow's place is the target's centre less the bar's x, so it still points at the target
    // when the clamp has moved the bar sideways.
    auto bar = std::make_shared<DetailRowsEditMenuView>(
        Rect{x, y, widest, height + kDetailRowsMenuArrow}, aim.x + aim.width / 2 - x, arrowUp);
    double top = arrowUp ? kDetailRowsMenuArrow : 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        double left = 0;
        for (size_t i = 0; i < lines[l].size(); ++i) {
            const auto& [title, width] = lines[l][i];
            auto label = std::make_shared<Label>(Rect{left, top + kLine * double(l), width, kLine});
            label->setFont(attrs.font);
            label->setTextColor(Color::whiteColor());
            label->setTextAlignment(TextAlignment::Center);
            label->setText(title);
            bar->addSubview(label);
            left += width;
            // Only neighbours on the same line get a divider between them; it is inset by 8 at
            // both ends, which leaves 20 of the 36 points.
            if (i + 1 < lines[l].size()) {
                auto rule = std::make_shared<View>(
                    Rect{left - 0.5, top + kLine * double(l) + 8, 1, kLine - 16});
                rule->setBackgroundColor(Color::white(0.45));
                bar->addSubview(rule);
            }
        }
        if (l > 0) {
            auto rule = std::make_shared<View>(Rect{8, top + kLine * double(l), widest - 16, 0.5});
            rule->setBackgroundColor(Color::white(0.45));
            bar->addSubview(rule);
        }
    }
    root.addSubview(bar);
    // Drawn: the next picture starts without a menu.
    menu.setMenuVisible(false);
}

} // namespace

namespace TRScreenGalleryDetailRows {

void copyMenu(View& root, TestDriver& driver) {
    TRDetailScreenBindAppParts();
    // A search result, stored nowhere: its coordinate rows copy in view mode.
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{52.5163, 13.3777}, TRCoordinateTypeReal, TRAnnotationTypeSearchResult);
    place->setTitle(std::string("Brandenburg Gate"));
    place->setSubtitle(std::string("Pariser Platz, Berlin"));
    place->setRecordAltitude(34);
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        place, TRDetailOpenModeView, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    RunLoop::drainMain();
    driver.settle();
    auto* table = screen->tableView();
    // INT64_MAX is the answer when the screen has no such row, and the scene then stops with the
    // plain screen showing.
    int64_t row = screen->firstCellRowIndexForInformationWithCellID(TRDetailCellIDLatitude);
    if (!table || row == INT64_MAX)
        return;
    IndexPath latitude{TRDetailInfoSectionInformations, row};
    // The tap is given in window coordinates, at the middle of the row as the table has laid it
    // out.
    Rect rect = table->convertRectToView(table->rectForRowAtIndexPath(latitude), nullptr);
    driver.tap(Point{rect.x + rect.width / 2, rect.y + rect.height / 2});
    driver.settle();
    // Over the screen's view, so it leaves with the screen.
    detailRowsDrawEditMenu(*screen->view());
    driver.settle();
}

} // namespace TRScreenGalleryDetailRows
