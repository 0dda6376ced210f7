/*
 * Stacks two captioned arrival-reminder cells on the root view, one off and one on.
 */
#include "app/screens/TRScreenGalleryRemind.h"

#include <memory>
#include <string>

#include "detail/cells/TRRemindInfoCell.h"
#include "ui/Label.h"

using namespace platform;

namespace {

void remindCaption(View& root, const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect{20, y, 350, 20});
    label->setFont(Font::boldSystemFont(13));
    label->setTextColor(Color{0.13, 0.13, 0.15, 1});
    label->setText(text);
    root.addSubview(label);
}

// The switch state and the height both come from the same flag, so they cannot disagree; 44 is
// passed as the height for the off state.
std::shared_ptr<TRRemindInfoCell> remindCell(View& root, double y, bool on) {
    auto cell = std::make_shared<TRRemindInfoCell>(44, "remind");
    cell->setBackgroundColor(Color::whiteColor());
    cell->setOnAnimated(on, false);
    cell->setFrame(Rect{
        0, y, 390, TRRemindInfoCell::cellHeightForRemindEnabledWithRemindDisabledHeight(on, 44)});
    root.addSubview(cell);
    return cell;
}

} // namespace

namespace TRScreenGalleryRemind {

void remindCells(View& root, TestDriver& driver) {
    remindCaption(root, "Arrival reminder, off", 70);
    remindCell(root, 100, false);
    remindCaption(root, "Arrival reminder, on: repeating, 1200 m", 170);
    auto on = remindCell(root, 200, true);
    // The caption above repeats these values as text, so 1200 and the repeat flag must change in
    // both places.
    on->setRangeInmeterRepeat(1200, true);
    driver.settle();
}

} // namespace TRScreenGalleryRemind
