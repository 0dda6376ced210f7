/*
 * Draws a map-like backdrop into the root view and opens a shadow menu from its header button, for
 * a gallery picture. The backdrop helper hands back the button, because its position decides where
 * the menu is presented. The cells are made and configured first, then grouped into two sections,
 * one of map choices and one of a separator, an indicator row and a switch row. The menu is
 * presented last, and the driver settles before the function returns.
 */
#include "app/screens/TRScreenGalleryShadowMenu.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

using namespace platform;

namespace {

// A map-like screen under the menu: fields and a lane, a header with the
// button that opens the menu. Answers that button.
std::shared_ptr<View> shadowMenuBackdrop(View& root) {
    // Views are added back to front: the land goes in first, so the fields, lane and header bar
    // are drawn over it.
    auto land = std::make_shared<View>(root.bounds());
    land->setBackgroundColor(Color::rgb(206, 222, 190));
    root.addSubview(land);
    const Rect fields[] = {{20, 160, 160, 220},
                           {210, 140, 170, 180},
                           {40, 420, 300, 160},
                           {200, 620, 170, 190},
                           {10, 640, 160, 150}};
    // Paired with the fields by index. The loop takes its count from the fields alone, so a field
    // added there needs a colour here or the read runs past this array.
    const Color fieldColours[] = {Color::rgb(180, 206, 150), Color::rgb(226, 214, 160),
                                  Color::rgb(170, 200, 140), Color::rgb(214, 226, 176),
                                  Color::rgb(190, 212, 160)};
    for (size_t i = 0; i < std::size(fields); ++i) {
        auto field = std::make_shared<View>(fields[i]);
        field->setBackgroundColor(fieldColours[i]);
        root.addSubview(field);
    }
    // Lies in the gap between the fields: the upper ones end at 380 at the lowest, the next begins
    // at 420, and the lane covers 396 to 408.
    auto lane = std::make_shared<View>(Rect{0, 396, 390, 12});
    lane->setBackgroundColor(Color::rgb(245, 240, 225));
    root.addSubview(lane);

    auto bar = std::make_shared<View>(Rect{0, 0, 390, 100});
    bar->setBackgroundColor(Color::rgb(40, 110, 180));
    root.addSubview(bar);
    auto title = std::make_shared<Label>(Rect{20, 56, 250, 30});
    title->setFont(Font::boldSystemFont(20));
    title->setTextColor(Color{1, 1, 1, 1});
    title->setText("North pasture");
    root.addSubview(title);
    auto button = std::make_shared<Button>(Rect{300, 52, 76, 38});
    button->setTitleForState(std::string("Layers"), ControlStateNormal);
    button->setTitleColorForState(Color{1, 1, 1, 1}, ControlStateNormal);
    root.addSubview(button);
    return button;
}

std::shared_ptr<TRShadowMenuCell> shadowMenuChoice(const std::string& title, bool checked) {
    // The row block writes through both pointers without a null check, so whoever calls it must
    // pass both. It sets close to false on each call.
    auto cell = TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        title, std::nullopt, nullptr, [](KSSimpleCell&, bool* close, KSSimpleCellCheckAction* a) {
            *a = 4;
            *close = false;
        });
    cell->setChecked(checked);
    return cell;
}

} // namespace

namespace TRScreenGalleryShadowMenu {

void shadowMenu(View& root, TestDriver& driver) {
    auto button = shadowMenuBackdrop(root);

    // One choice is checked, so the picture shows a marked row between two unmarked ones.
    std::vector<std::shared_ptr<KSSimpleCell>> maps = {
        shadowMenuChoice("Standard map", false),
        shadowMenuChoice("Satellite", true),
        shadowMenuChoice("Terrain", false),
    };
    auto layers = TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        "Map layers", std::nullopt, nullptr, {});
    layers->setAccessoryViewOfType(TRShadowMenuCellAccessoryTypeIndicator);
    auto grid = TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        "Coordinate grid", std::string("Every 100 m"), nullptr, nullptr, {});
    grid->setAccessoryViewWithSwitch(true);
    grid->setTurnOnSwitchWhenSelected(true);
    grid->setDidChangeSwitchBlock([](KSSimpleCell&, Switch&, bool*) {});
    std::vector<std::shared_ptr<KSSimpleCell>> more = {
        TRShadowMenuCell::seperatorLineCell(),
        layers,
        grid,
    };
    auto menu = std::make_shared<TRShadowMenu>(std::vector<KSShadowMenu::SectionPtr>{
        KSSimpleCellSection::sectionWithCells(maps), KSSimpleCellSection::sectionWithCells(more)});
    // The menu is presented in root, so the target has to be in root's coordinates. The button
    // sits directly in root, so its bounds {0, 0, 76, 38} become {300, 52, 76, 38}.
    Rect target = button->convertRectToView(button->bounds(), &root);
    menu->presentInViewViewportTargetRectAnimation(&root, root.bounds(), target, 0);
    driver.settle();
}

} // namespace TRScreenGalleryShadowMenu
