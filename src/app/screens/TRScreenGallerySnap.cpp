/*
 * Shows a bottom sheet, a top banner or a centred card over a list screen. Each public function
 * pairs a panel mode with a content view and passes both to snapGalleryShow, which puts up the
 * host screen, wraps the content in a SnapGalleryPanel and has the host show it as a child. The
 * content views create their subviews once in the constructor and place them in layoutSubviews.
 * The heights they answer in contentSizeThatFits are written out by hand and must agree with the
 * offsets used there.
 */
#include "app/screens/TRScreenGallerySnap.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <memory>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "uikit/snap/TRBasicSnapPanelViewController.h"

using namespace platform;

namespace {

const Color kSnapGalleryInk{0.13, 0.13, 0.15, 1};
const Color kSnapGalleryGrey{0.45, 0.45, 0.5, 1};
// The divisor is a double on purpose: 122 / 255 in integers would be 0 and take the green out of
// the blue.
const Color kSnapGalleryAccent{0, 122 / 255.0, 1, 1};

// The label gets no frame here; the parent places it in its layoutSubviews, through the pointer
// returned.
std::shared_ptr<Label> snapGalleryLabel(View& parent, const std::string& text, double size,
                                        bool bold, const Color& color) {
    auto label = std::make_shared<Label>();
    label->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
    label->setTextColor(color);
    label->setText(text);
    parent.addSubview(label);
    return label;
}

std::shared_ptr<Button> snapGalleryButton(View& parent, const std::string& title, bool filled) {
    auto button = Button::buttonWithType(ButtonType::System);
    button->setTitleForState(title, ControlStateNormal);
    // An unfilled button keeps the system type's own colours, which sets Cancel apart from Save on
    // the card.
    if (filled) {
        button->setTitleColorForState(Color{1, 1, 1, 1}, ControlStateNormal);
        button->setBackgroundColor(kSnapGalleryAccent);
        button->setCornerRadius(8);
    }
    parent.addSubview(button);
    return button;
}

// Rows of a title and a value, then a button across the width: the size
// input sheet.
class SnapGallerySheetContent : public View, public KSContentView {
public:
    // Each row adds one entry to names_, values_ and lines_, so the three stay equally long and
    // layoutSubviews can use one index for all.
    SnapGallerySheetContent() {
        title_ = snapGalleryLabel(*this, "Size of the plot", 17, true, kSnapGalleryInk);
        const char* rows[][2] = {{"Width", "42.5 m"}, {"Height", "18.0 m"}, {"Area", "765 m²"}};
        for (const auto& row : rows) {
            names_.push_back(snapGalleryLabel(*this, row[0], 15, false, kSnapGalleryGrey));
            values_.push_back(snapGalleryLabel(*this, row[1], 15, false, kSnapGalleryInk));
            values_.back()->setTextAlignment(TextAlignment::Right);
            auto line = std::make_shared<View>();
            line->setBackgroundColor(Color::white(0.88));
            addSubview(line);
            lines_.push_back(line);
        }
        apply_ = snapGalleryButton(*this, "Apply", true);
    }
    // 44 for the title, three rows of 40 and 60 for the button make 224. The 3 is the
    // constructor's row count, so another row there needs a change here, or the button is laid out
    // below the height asked for.
    Size contentSizeThatFits(Size size) override { return Size{size.width, 44 + 3 * 40 + 60}; }
    void layoutSubviews() override {
        const double w = bounds().width;
        title_->setFrame(Rect{12, 8, w - 24, 28});
        double y = 44;
        for (size_t i = 0; i < names_.size(); ++i) {
            // Name and value each take half the width inside margins of 12. At a width of 390 the
            // name runs from 12 to 195 and the value from 195 to 378.
            names_[i]->setFrame(Rect{12, y, w / 2 - 12, 40});
            values_[i]->setFrame(Rect{w / 2, y, w / 2 - 12, 40});
            // A hairline on the row's lower edge: 39.5 plus its height of 0.5 is the full 40.
            lines_[i]->setFrame(Rect{12, y + 39.5, w - 24, 0.5});
            y += 40;
        }
        // After three rows y is 164, so the button covers 174 to 214 and leaves 10 below it in the
        // height of 224.
        apply_->setFrame(Rect{12, y + 10, w - 24, 40});
    }

private:
    std::shared_ptr<Label> title_;
    std::vector<std::shared_ptr<Label>> names_;
    std::vector<std::shared_ptr<Label>> values_;
    std::vector<std::shared_ptr<View>> lines_;
    std::shared_ptr<Button> apply_;
};

// The measuring banner's look: a value and what it measures, and a button.
class SnapGalleryBannerContent : public View, public KSContentView {
public:
    SnapGalleryBannerContent() {
        caption_ = snapGalleryLabel(*this, "Distance", 12, false, kSnapGalleryGrey);
        value_ = snapGalleryLabel(*this, "1.24 km", 22, true, kSnapGalleryInk);
        done_ = snapGalleryButton(*this, "Done", true);
    }
    // Fits the button with 10 above and below its 36; the value label ends at 50.
    Size contentSizeThatFits(Size size) override { return Size{size.width, 56}; }
    void layoutSubviews() override {
        const double w = bounds().width;
        // Both labels end at w - 108 and the button begins at w - 92, so long text stays 16 clear
        // of it.
        caption_->setFrame(Rect{12, 4, w - 120, 16});
        value_->setFrame(Rect{12, 20, w - 120, 30});
        done_->setFrame(Rect{w - 92, 10, 80, 36});
    }

private:
    std::shared_ptr<Label> caption_;
    std::shared_ptr<Label> value_;
    std::shared_ptr<Button> done_;
};

// A name to type, with cancel and save: the text-input card.
class SnapGalleryCardContent : public View, public KSContentView {
public:
    SnapGalleryCardContent() {
        title_ = snapGalleryLabel(*this, "Rename the point", 17, true, kSnapGalleryInk);
        title_->setTextAlignment(TextAlignment::Center);
        field_ = std::make_shared<TextField>();
        field_->setBorderStyle(TextBorderStyle::RoundedRect);
        field_->setFont(Font::systemFont(16));
        field_->setText("Gate to the lane");
        addSubview(field_);
        cancel_ = snapGalleryButton(*this, "Cancel", false);
        save_ = snapGalleryButton(*this, "Save", true);
    }
    // The offered size is ignored: the card asks for the same size whatever room there is.
    Size contentSizeThatFits(Size size) override {
        (void)size;
        return Size{280, 140};
    }
    void layoutSubviews() override {
        const double w = bounds().width;
        title_->setFrame(Rect{8, 8, w - 16, 28});
        field_->setFrame(Rect{12, 46, w - 24, 36});
        // The 36 taken off is two side margins and the gap between the buttons, 12 each. At a
        // width of 280 each button is 122 wide, Cancel from 12 to 134 and Save from 146 to 268.
        cancel_->setFrame(Rect{12, 94, (w - 36) / 2, 38});
        save_->setFrame(Rect{w / 2 + 6, 94, (w - 36) / 2, 38});
    }

private:
    std::shared_ptr<Label> title_;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<Button> save_;
};

// Turns a mode and a ready-made view into a panel by answering the base class's two hooks, so one
// class serves all three pictures.
class SnapGalleryPanel : public TRBasicSnapPanelViewController {
public:
    SnapGalleryPanel(int32_t mode, std::shared_ptr<View> content)
        : mode_(mode), content_(std::move(content)) {}
    int32_t defaultSnapPanelViewMode() const override { return mode_; }
    // Hands out the same view on each call; the panel shares ownership of it for its own lifetime.
    std::shared_ptr<View> panelContentView() override { return content_; }

private:
    int32_t mode_;
    std::shared_ptr<View> content_;
};

void snapGalleryShow(View& root, TestDriver& driver, int32_t mode, std::shared_ptr<View> content) {
    // Root must already be in a window, as the pointer is used unchecked. The insets are set
    // before anything is shown, so the host and panel are first laid out with them.
    root.window()->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    auto host = TRScreenGallerySetup::fieldNotesScreen(
        {"Boundary walk", "Well 14", "North pasture", "Fence repairs", "Spring survey",
         "Soil samples", "Gate to the lane", "Old oak", "Pond outflow", "East hedge", "Culvert",
         "Parking corner", "Barn roof"},
        kSnapGalleryInk);
    TRScreenGallerySetup::showScreen(root, driver, host);
    auto panel = std::make_shared<SnapGalleryPanel>(mode, std::move(content));
    // The host is shown first because it is the parent the panel is added to. The panel comes in
    // animated, and the advance that follows gives that animation time to run.
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.advance(0.5);
}

} // namespace

namespace TRScreenGallerySnap {

void snapPanelSheet(View& root, TestDriver& driver) {
    snapGalleryShow(root, driver, TRSnapPanelViewModeBottomSheetDim,
                    std::make_shared<SnapGallerySheetContent>());
}

void snapPanelBanner(View& root, TestDriver& driver) {
    snapGalleryShow(root, driver, TRSnapPanelViewModeTopBanner,
                    std::make_shared<SnapGalleryBannerContent>());
}

void snapPanelCard(View& root, TestDriver& driver) {
    snapGalleryShow(root, driver, TRSnapPanelViewModeCenterCard,
                    std::make_shared<SnapGalleryCardContent>());
}

} // namespace TRScreenGallerySnap
