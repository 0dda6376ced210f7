/*
 * Stacks title views down root, each under a caption, from a small table of modes, texts and
 * flags. Each view is set up completely, asked for the height it wants at a width of 390 and only
 * then framed, so where a row starts depends on the content of those above it.
 */
#include "app/screens/TRScreenGalleryDetailTitle.h"

#include <memory>
#include <string>

#include "detail/screen/TRDetailTitleView.h"
#include "foundation/image/KSImageNamed.h"
#include "ui/Label.h"

using namespace platform;

namespace {

void detailTitleGalleryCaption(View& root, const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect{20, y, 350, 20});
    label->setFont(Font::boldSystemFont(13));
    label->setTextColor(Color{0.13, 0.13, 0.15, 1});
    label->setText(text);
    root.addSubview(label);
}

// One picture of the stack; editing and icon are chosen apart from the mode in info, so a mode can
// be shown with or without them.
struct DetailTitleGalleryRow {
    const char* caption;
    TRStyleSupportInfo info;
    bool editing;
    bool icon;
    const char* title;
    const char* subtitle;
};

} // namespace

namespace TRScreenGalleryDetailTitle {

void titleViews(View& root, TestDriver& driver) {
    const DetailTitleGalleryRow rows[] = {
        {"Mode 0, viewing, no icon", {0, 0}, false, false, "Harbour Office", "Opens at nine"},
        {"Mode 1, viewing", {1, 0}, false, true, "Track of Sunday", "Along the river"},
        {"Mode 2, editing: the icon chooser", {2, 0}, true, true, "Old Mill", "Built 1820"},
        {"Mode 2, editing an unstored item", {2, 1}, true, true, "", ""},
        {"Mode 3, viewing: the style screen",
         {3, 0},
         false,
         true,
         "Trees",
         "Oaks and beeches of the park, counted in spring; the old ones carry a mark "
         "and a number, the young ones only a ribbon."},
    };
    auto icon = KSImageNamed("icon_pin_track_start");
    double y = 60;
    for (const auto& row : rows) {
        detailTitleGalleryCaption(root, row.caption, y);
        y += 24;
        auto view = TRDetailTitleView::instanceWithInputAccessoryViewDelegate(nullptr, nullptr);
        view->setStyleSupportInfo(row.info);
        view->setTitle(std::string(row.title));
        view->setSubtitle(std::string(row.subtitle));
        // Of the rows above, only the first meets both conditions, so it alone shows the star.
        view->showStar(!row.editing && row.info.mode == 0);
        if (row.icon)
            view->setIconImageRotate(icon, 0);
        view->setEditingAnimated(row.editing, false);
        // Measured last, because text, icon and editing state are all in place by now. A first
        // view 60 high would run from 84 to 144, and the next caption would start at 156.
        double height = view->bestHeightThatFitsWidth(390);
        view->setFrame(Rect{0, y, 390, height});
        root.addSubview(view);
        y += height + 12;
    }
    driver.settle();
}

} // namespace TRScreenGalleryDetailTitle
