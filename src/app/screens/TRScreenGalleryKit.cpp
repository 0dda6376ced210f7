/*
 * Draws samples of the UI kit down the page, most of them under or beside a caption. Headers, tool
 * bars and badges come from loops that move a running y down by a fixed step, and the driver
 * settles once after the last sample. Headers, tool bars and description views are asked for their
 * fitting height before they get their final frame. The first two also lie over coloured stripes
 * and are aligned to the stripes' lower edge.
 */
#include "app/screens/TRScreenGalleryKit.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "platform/Format.h"
#include "ui/Label.h"
#include "uikit/controls/TRDescriptionView.h"
#include "uikit/header/TRBasicHeaderView.h"
#include "uikit/toolbar/TRToolBarView.h"
#include "uikit/views/KSRoundRectLabel.h"

using namespace platform;

namespace {

const Color kKitInk{0.13, 0.13, 0.15, 1};

void kitCaption(View& root, const std::string& text, const Rect& frame) {
    auto label = std::make_shared<Label>(frame);
    label->setFont(Font::systemFont(11));
    label->setTextColor(Color::white(0.35));
    label->setText(text);
    root.addSubview(label);
}

// Coloured stripes under the translucent looks.
void kitStripes(View& root, const Rect& frame) {
    const Color colours[] = {Color::rgb(90, 160, 90), Color::rgb(220, 200, 120),
                             Color::rgb(90, 140, 200)};
    // Six stripes share the width and the three colours run twice: a frame 390 wide gives stripes
    // of 65.
    double width = frame.width / 6;
    for (int i = 0; i < 6; ++i) {
        auto stripe =
            std::make_shared<View>(Rect{frame.x + i * width, frame.y, width, frame.height});
        stripe->setBackgroundColor(colours[i % 3]);
        root.addSubview(stripe);
    }
}

// The buttons a screen puts in its tool bar.
class KitToolBarSource : public TRToolBarViewDelegate {
public:
    explicit KitToolBarSource(bool backButton) : back_(backButton) {}
    // The order of these calls is the order in which the tools are asked for. The cast is to a
    // reference, so a container of another type throws std::bad_cast instead of being ignored.
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override {
        auto& tools = dynamic_cast<TRToolViewContainer&>(container);
        // Only the first tool differs between the two variants: 70 for the one captioned "back
        // button", 1 for the one captioned "spacer first".
        tools.addOrFindButtonOfViewID(back_ ? 70 : 1);
        tools.addOrFindButtonOfViewID(24);
        tools.addOrFindButtonOfViewID(62);
        tools.addOrFindButtonOfViewID(20);
        tools.addOrFindButtonOfViewIDWithStyleTitle(71, TRButtonToolStyleTextOnly,
                                                    std::string("Done"));
    }

private:
    bool back_;
};

} // namespace

namespace TRScreenGalleryKit {

void headers(View& root, TestDriver& driver) {
    double y = 50;
    for (int32_t style = 1; style <= 6; ++style) {
        kitCaption(root, KSFormat("Header style %d", style), Rect{20, y, 350, 16});
        y += 18;
        kitStripes(root, Rect{0, y, 390, 64});
        auto header = std::make_shared<TRTitleHeaderView>(Rect{0, y, 390, 64});
        // Style and title are set before the height is asked for, so that the measurement can take
        // both into account.
        header->setStyle(style);
        header->setTitle(style == 2 ? "Editing a track" : "Field notes");
        double height = header->heightThatFitsBoundSize(Size{390, 200});
        // Keeps the lower edge at y + 64, level with the stripes, whatever the height: a header 44
        // high would start at y + 20.
        header->setFrame(Rect{0, y + 64 - height, 390, height});
        root.addSubview(header);
        // With the 18 for the caption a sample takes 112, so the six captions stand at 50, 162 and
        // so on down to 610.
        y += 64 + 30;
    }
    driver.settle();
}

void toolBars(View& root, TestDriver& driver) {
    double y = 50;
    for (int32_t style = 1; style <= 4; ++style) {
        for (bool back : {true, false}) {
            kitCaption(root,
                       KSFormat("Tool bar style %d, %@", style,
                                std::string(back ? "back button" : "spacer first")),
                       Rect{20, y, 350, 16});
            y += 18;
            kitStripes(root, Rect{0, y, 390, 61});
            auto source = std::make_shared<KitToolBarSource>(back);
            auto bar = std::make_shared<TRToolBarView>(source, style);
            root.addSubview(bar);
            // The tools are loaded before the bar is measured, and while source is still held by
            // this pass of the loop.
            bar->reloadAllToolViews();
            double height = bar->heightThatFitsBoundSize(Size{390, 200});
            bar->setFrame(Rect{0, y + 61 - height, 390, height});
            // A sample takes 18 + 61 + 22 = 101, which puts the eighth and last caption at 757.
            y += 61 + 22;
        }
    }
    driver.settle();
}

void badges(View& root, TestDriver& driver) {
    struct Badge {
        const char* caption;
        const char* text;
        // The fourth number of KSColorMake is the opacity in percent: 100 is solid, 50 half
        // transparent and 0 no colour at all.
        KSColor color;
        bool border;
        bool gradient;
        bool indent;
    } kinds[] = {
        {"plain", "3", KSColorMake(220, 40, 40, 100), false, false, false},
        {"border and shadow", "12", KSColorMake(220, 40, 40, 100), true, false, false},
        {"glossy", "128", KSColorMake(0, 122, 255, 100), true, true, false},
        {"indented text", "New", KSColorMake(35, 153, 26, 100), false, false, true},
        {"half transparent", "7", KSColorMake(0, 0, 0, 50), true, true, false},
        {"empty, least size", "", KSColorMake(255, 150, 0, 100), true, false, false},
        {"no colour: text only", "Text", KSColorMake(220, 40, 40, 0), true, true, false},
    };
    double y = 50;
    for (const auto& kind : kinds) {
        kitCaption(root, kind.caption, Rect{20, y + 14, 180, 16});
        auto badge = std::make_shared<KSRoundRectLabel>(Rect{200, y, 160, 44});
        badge->setText(kind.text);
        badge->setFont(Font::boldSystemFont(15));
        // White text would have no badge behind it in the last row, so that row gets dark ink. The
        // test compares the whole colour: if the row's colour changes, this value must change with
        // it.
        badge->setTextColor(kind.color == KSColorMake(220, 40, 40, 0) ? kKitInk
                                                                      : Color{1, 1, 1, 1});
        badge->setTextAlignment(TextAlignment::Center);
        badge->setRoundRectBGColor(kind.color);
        badge->setHasBorder(kind.border);
        badge->setHasGradient(kind.gradient);
        badge->setIndentTextFromBG(kind.indent);
        root.addSubview(badge);
        y += 60;
    }
    driver.settle();
}

void descriptionView(View& root, TestDriver& driver) {
    EdgeInsets insets{20, 24, 20, 24};
    auto view = std::make_shared<TRDescriptionView>(
        KSImageNamed("file_icon_folder"),
        std::string("There are no items in this folder yet. Import a file, or add points on the "
                    "map, and they will be listed here."),
        std::string("How to import"), nullptr, insets);
    view->setBackgroundColor(Color{1, 1, 1, 1});
    // Measured at 350, the same width the frame gets, so the text wraps as it was measured.
    double height = view->bestHeightThatFitsWidth(350);
    view->setFrame(Rect{20, 80, 350, height});
    root.addSubview(view);
    auto labelOnly = std::make_shared<TRDescriptionView>(
        nullptr, std::string("A label alone: the insets and the text."), std::nullopt, nullptr,
        insets);
    labelOnly->setBackgroundColor(Color{1, 1, 1, 1});
    // Starts 20 below the first view: with a height of 200 that view ends at 280 and this one
    // begins at 300.
    labelOnly->setFrame(Rect{20, 100 + height, 350, labelOnly->bestHeightThatFitsWidth(350)});
    root.addSubview(labelOnly);
    driver.settle();
}

} // namespace TRScreenGalleryKit
