/*
 * Fills a table cell with one picture, an add button when there is no media, or a message when the
 * media has no picture. Each picture change reported by the base view switches between these
 * states, and layout places button and message over the same inset area. Clicks and taps go to the
 * controller, and the cell's height follows from the picture's proportions.
 */
#include "media/view/TRImageContentView.h"

#include <algorithm>

#include "platform/Bundle.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

constexpr double kImageCellEmptyHeight = 24;
constexpr double kImageCellMinimumHeight = 40;
constexpr double kImageCellMessageHeight = 15;

} // namespace

TRImageContentView::TRImageContentView(
    const Rect& frame, const std::optional<std::string>& title,
    const std::shared_ptr<TRImageContentViewController>& controller)
    : KSMediaPresentView(frame, controller, KSMediaPresentStyleFixed) {
    setBackgroundColor(platform::Color{0, 0, 0, 0});
    // layoutSubviews sets the frames itself, so automatic resizing would only interfere.
    setAutoresizesSubviews(false);
    const auto& scheme = TRUIResourceManager::currentScheme();
    addButton_ = scheme.defaultButtonWithTitleIcon(title, std::string("nav_icon_add"));
    addButton_->addTargetActionForControlEvents(
        this,
        [this](platform::Control&, const platform::Event*) {
            if (auto owner = imageController())
                owner->imageViewDidClickAdd(*this);
        },
        platform::ControlEventTouchUpInside);
    addSubview(addButton_);
    messageLabel_ = std::make_shared<platform::Label>(Rect{});
    messageLabel_->setTextColor(scheme.cellDescriptionColor());
    messageLabel_->setFont(scheme.cellDescriptionFont());
    messageLabel_->setUserInteractionEnabled(false);
    addSubview(messageLabel_);
    tap_ = std::make_shared<KSTapGestureRecognizer>(
        [this](platform::GestureRecognizer& r) { handleTap(r); });
    tap_->setNumberOfTouchesRequried(1);
    addGestureRecognizer(tap_);
    // The base constructor cannot reach this class's override, so the first state is set here,
    // once button and label exist.
    handleThumbnailDidChange();
    layoutSubviews();
}

TRImageContentView::~TRImageContentView() {
    // Whoever still holds the button or the recogniser must not reach us.
    tap_->removeAllTargetActions();
    addButton_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

std::shared_ptr<TRImageContentViewController> TRImageContentView::imageController() const {
    // The base holds the controller weakly and accepts other types, so the result is null when it
    // is gone or is not an image controller; callers must check.
    return std::dynamic_pointer_cast<TRImageContentViewController>(controller());
}

void TRImageContentView::handleThumbnailDidChange() {
    bool content = media() && media()->hasContent();
    addButton_->setHidden(content);
    // The message tells of media without a picture; over the add button it
    // would only cover its title.
    messageLabel_->setHidden(!content);
    // With media but no picture the centred message shows; with a picture the label stays visible
    // but empty.
    if (hasImage()) {
        messageLabel_->setText("");
        messageLabel_->setTextAlignment(platform::TextAlignment::Right);
    } else {
        messageLabel_->setText(platform::Bundle::main()->localizedStringForKeyValueTable(
            "Detail_Operation_AddImage_No_Thumbnail", std::nullopt));
        messageLabel_->setTextAlignment(platform::TextAlignment::Center);
    }
}

void TRImageContentView::layoutSubviews() {
    KSMediaPresentView::layoutSubviews();
    // Covers a layout call that comes before the constructor has made the button.
    if (!addButton_)
        return;
    Rect content = contentBounds();
    auto insets = contentInset();
    // contentBounds starts at (0, 0), so the insets move the area into place. With a top inset of
    // 5 and a content height of 45, the label lies at 5 + (45 - 15) / 2 = 20.
    Rect area{insets.left, insets.top, content.width, content.height};
    addButton_->setFrame(area);
    messageLabel_->setFrame(Rect{area.x, area.y + (area.height - kImageCellMessageHeight) / 2,
                                 area.width, kImageCellMessageHeight});
}

// The picture's height at the given width, at most twice the content width and at least 40, plus
// the vertical insets. With insets of 10 left and right and 5 above and below, width 320 leaves
// 300: a 400 x 300 picture gives 225 + 10 = 235, a 100 x 400 one is cut from 1200 to 600 and gives
// 610. No picture gives 24 + 10 = 34.
double TRImageContentView::bestHeightThatFitsWidth(double width) {
    auto insets = contentInset();
    double vertical = insets.top + insets.bottom;
    auto image = presentImage();
    if (!image || image->width() <= 0)
        return vertical + kImageCellEmptyHeight;
    double w = std::max(0.0, width - insets.left - insets.right);
    double h = std::min(w * image->height() / image->width(), 2 * w);
    return vertical + std::max(h, kImageCellMinimumHeight);
}

void TRImageContentView::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    isEditing_ = editing;
}

// The selection lasts from Began until the gesture ends in whatever way, so each closing state
// must clear it. Only Ended reports a tap, and only when a picture is there to open.
void TRImageContentView::handleTap(platform::GestureRecognizer& recognizer) {
    switch (recognizer.state()) {
    case platform::GestureRecognizerState::Began:
        setSelected(true, true);
        break;
    case platform::GestureRecognizerState::Ended:
        setSelected(false, true);
        if (media() && media()->hasContent() && hasImage()) {
            if (auto owner = imageController())
                owner->imageViewDidTapImage(*this);
        }
        break;
    case platform::GestureRecognizerState::Cancelled:
    case platform::GestureRecognizerState::Failed:
        setSelected(false, true);
        break;
    default:
        break;
    }
}
