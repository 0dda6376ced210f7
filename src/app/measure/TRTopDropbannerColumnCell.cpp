/*
 * Builds and lays out the columns of the measuring banner. A column holds its value in a label and
 * a button at once, and setValueSubtitle writes both, so setValueTappable can swap them without
 * new text. A tap on the value button goes through handleClickValueButton to the delegate. The
 * button column hides both value views and puts a square button in the middle, whose tap runs an
 * action given at construction. Setters only mark the layout as stale; the frames are worked out
 * in layoutSubviews from the current texts.
 */
#include "app/measure/TRTopDropbannerColumnCell.h"

#include "foundation/runtime/KSDevice.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

// Stands for no limit on height, so that texts are measured against the column's width alone.
constexpr double kColumnUnbounded = 1e7;

// Takes a level from 0 to 255 and scales it to the 0 to 1 range of colour components: 82 becomes
// about 0.32.
Color columnGrey(double level) {
    return Color{level / 255, level / 255, level / 255, 1};
}

platform::Font columnFont(double size, bool bold) {
    return bold ? platform::Font::boldSystemFont(size) : platform::Font::systemFont(size);
}

} // namespace

TRTopDropbannerColumnCell::TRTopDropbannerColumnCell(uint64_t cellID, const std::string& title,
                                                     const std::optional<std::string>& value,
                                                     const std::optional<std::string>& subtitle,
                                                     bool centerlize, bool bold)
    : cellID_(cellID), centerlize_(centerlize) {
    const bool phone = KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch();
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setTextColor(columnGrey(82));
    titleLabel_->setFont(columnFont(phone ? 13 : 15, bold));
    titleLabel_->setNumberOfLines(1);
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    // A title too wide for the column shrinks to half its size at the least, so 13 points may go
    // down to 6.5.
    titleLabel_->setMinimumScaleFactor(0.5);
    titleLabel_->setText(title);
    addSubview(titleLabel_);

    valueLabel_ = std::make_shared<platform::Label>();
    valueLabel_->setTextColor(columnGrey(74));
    valueLabel_->setHighlightedTextColor(Color{27.0 / 255, 196.0 / 255, 35.0 / 255, 1});
    valueLabel_->setFont(platform::Font::systemFont(phone ? 26 : 32));
    valueLabel_->setAdjustsFontSizeToFitWidth(true);
    // Values may shrink further than titles, since a long number has to stay on the line: 26
    // points go down to 7.8 and 32 to 9.6.
    valueLabel_->setMinimumScaleFactor(0.3);
    valueLabel_->setBackgroundColor(Color::clearColor());
    valueLabel_->setText(value.value_or(""));
    addSubview(valueLabel_);

    // Made up front with the label's font and scale limit, so the value looks alike in either
    // view. It stays hidden until setValueTappable(true).
    valueButton_ = TRUIResourceManager::currentScheme().defaultButtonWithTitleIcon(value, std::nullopt);
    valueButton_->titleLabel()->setFont(valueLabel_->font());
    valueButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    valueButton_->titleLabel()->setMinimumScaleFactor(0.3);
    valueButton_->setHidden(true);
    valueButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { handleClickValueButton(); },
        platform::ControlEventTouchUpInside);
    addSubview(valueButton_);

    subtitleLabel_ = std::make_shared<platform::Label>();
    subtitleLabel_->setTextColor(columnGrey(82));
    subtitleLabel_->setFont(platform::Font::systemFont(phone ? 13 : 15));
    subtitleLabel_->setText(subtitle.value_or(""));
    addSubview(subtitleLabel_);
}

void TRTopDropbannerColumnCell::setTitle(const std::string& title) {
    titleLabel_->setText(title);
    setNeedsLayout();
}

void TRTopDropbannerColumnCell::setValueSubtitle(const std::optional<std::string>& value,
                                                 const std::optional<std::string>& subtitle) {
    // A nil value empties the label, while the button gets the nil itself as its title.
    valueLabel_->setText(value.value_or(""));
    valueButton_->setTitleForState(value, platform::ControlStateNormal);
    subtitleLabel_->setText(subtitle.value_or(""));
    setNeedsLayout();
}

void TRTopDropbannerColumnCell::setValueTappable(bool tappable) {
    valueButton_->setHidden(!tappable);
    valueLabel_->setHidden(tappable);
}

void TRTopDropbannerColumnCell::handleClickValueButton() {
    // Without a delegate a tap does nothing. The pointer doesn't keep the delegate alive, so
    // whoever sets it must clear it before the delegate goes away.
    if (delegate_)
        delegate_->topDropbannerColumnCellDidTapValueButton(*this, *valueButton_);
}

// The three parts are placed independently: title at the top edge, value at mid-height, subtitle
// at the bottom edge. In a column 60 high, a value 30 high starts at 15 and a subtitle 16 high at
// 44. Nothing keeps them apart when the column is too low for all of them.
void TRTopDropbannerColumnCell::layoutSubviews() {
    platform::View::layoutSubviews();
    const Rect B = bounds();
    const double cx = B.x + B.width / 2;
    auto place = [&](platform::View& view, Size size, double y) {
        // Centred, a text 40 wide in a column 100 wide starts 30 from the left edge; otherwise it
        // starts at the edge.
        double x = centerlize_ ? cx - size.width / 2 : B.x;
        view.setFrame(Rect{x, y, size.width, size.height});
    };
    Size title = KSUILabel::sizeThatFitsMaxSize(*titleLabel_, Size{B.width, kColumnUnbounded});
    place(*titleLabel_, title, B.y);
    Size value = KSUILabel::sizeThatFitsMaxSize(*valueLabel_, Size{B.width, kColumnUnbounded});
    place(*valueLabel_, value, B.y + (B.height - value.height) / 2);
    Size button = valueButton_->sizeThatFits(Size{B.width, kColumnUnbounded});
    // The button spans the whole column, unlike the labels, so the tap area doesn't shrink with a
    // short value. At full width the centred and the left-aligned x are the same.
    place(*valueButton_, Size{B.width, button.height}, B.y + (B.height - button.height) / 2);
    Size subtitle =
        KSUILabel::sizeThatFitsMaxSize(*subtitleLabel_, Size{B.width, kColumnUnbounded});
    place(*subtitleLabel_, subtitle, B.y + B.height - subtitle.height);
}

// The base gets no value, as the square button takes its place. Colour, image and subtitle are
// kept as the defaults that setButtonColorImageSubtitle returns to, so the image is copied here
// and not moved: the body still needs it.
TRTopDropbannerButtonColumnCell::TRTopDropbannerButtonColumnCell(
    uint64_t cellID, const std::string& title, const std::optional<std::string>& subtitle,
    bool centerlize, bool bold, const std::optional<Color>& buttonColor, double buttonRadius,
    std::shared_ptr<KSImage> buttonImage, Action action)
    : TRTopDropbannerColumnCell(cellID, title, std::nullopt, subtitle, centerlize, bold),
      defaultButtonImage_(buttonImage), defaultButtonColor_(buttonColor),
      defaultSubstitle_(subtitle), action_(std::move(action)) {
    loadSubViewsWithButtonColor(buttonColor, buttonRadius, buttonImage, bold);
}

void TRTopDropbannerButtonColumnCell::loadSubViewsWithButtonColor(
    const std::optional<Color>& color, double radius, const std::shared_ptr<KSImage>& image,
    bool bold) {
    // The base constructor has already made and styled the labels; what follows overrides that
    // style for a button column.
    titleLabel_->setNumberOfLines(1);
    titleLabel_->setLineBreakMode(platform::LineBreakMode::Clip);
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumScaleFactor(0.5);
    const bool phone = KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch();
    subtitleLabel_->setFont(columnFont(phone ? 10 : 12, bold));
    subtitleLabel_->setTextColor(columnGrey(182));
    subtitleLabel_->setAdjustsFontSizeToFitWidth(true);
    subtitleLabel_->setMinimumScaleFactor(0.7);
    // The base has hidden the value button already, so with the label hidden too only the square
    // button shows in the middle.
    valueLabel_->setHidden(true);
    // A repeated call replaces the button instead of stacking a second one over it. The stored
    // defaults stay as they were.
    if (button_)
        button_->removeFromSuperview();
    button_ = KSUIButton::buttonWithBackgroundImageOfColorCornerRadius(color, radius);
    if (image)
        button_->setImageForState(image, platform::ControlStateNormal);
    button_->addTargetActionForControlEvents(
        this,
        [this](platform::Control&, const platform::Event*) {
            // Calling an empty std::function throws, so a column made without an action ignores
            // taps.
            if (action_)
                action_(*this);
        },
        platform::ControlEventTouchUpInside);
    addSubview(button_);
}

void TRTopDropbannerButtonColumnCell::setButtonColorImageSubtitle(
    const std::optional<Color>& color, std::shared_ptr<KSImage> image,
    const std::optional<std::string>& subtitle) {
    // Each part falls back separately, so a new image with a nil colour shows on the default
    // colour. With no default image either, the button's image is cleared.
    button_->setImageForState(image ? image : defaultButtonImage_, platform::ControlStateNormal);
    KSUIButton::setBackgroundImageOfColor(*button_, color ? color : defaultButtonColor_);
    // Only nil brings back the default subtitle; an empty string blanks it.
    subtitleLabel_->setText(subtitle.value_or(defaultSubstitle_.value_or("")));
    setNeedsLayout();
}

void TRTopDropbannerButtonColumnCell::layoutSubviews() {
    TRTopDropbannerColumnCell::layoutSubviews();
    const Rect B = bounds();
    // The side follows from the width alone: a column 60 wide gets a 52 square, 4 from each side
    // when centred, or at the left edge with 8 free on the right.
    const double side = B.width - 8;
    double x = centerlize() ? B.x + (B.width - side) / 2 : B.x;
    button_->setFrame(Rect{x, B.y + (B.height - side) / 2, side, side});
}
