/*
 * Draws a tag as a chip whose width follows its name, and turns taps into selection changes while
 * the chip is being edited. Both constructors build the subviews first and measure last, because
 * resizeToFit reads the title label, the add button and the mark. resizeToFit picks the width and
 * layoutSubviews places the pieces inside it, so the two have to use the same insets. A touch
 * previews the opposite colour, its end commits and reports the new state, and a cancel brings
 * back the colour of the stored state.
 */
#include "browser/tags/TRTagButton.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

constexpr double kTagChipInset = 9;
// 5 + 30 + 5, the button with its gap on both sides. It has to equal the title x that
// layoutSubviews adds up from those constants.
constexpr double kTagChipInsetWithButton = 40;
constexpr double kTagChipButtonX = 5;
constexpr double kTagChipButtonY = 2;
constexpr double kTagChipButtonSide = 30;
constexpr double kTagChipTitleY = 8;
constexpr double kTagChipTitleHeight = 17;
constexpr double kTagChipTitleFontSize = 15;
constexpr double kTagChipUnlimited = 1e7;

} // namespace

TRTagButton::TRTagButton(const std::string& title, bool belongsToFeatureClass, bool selected,
                         bool editable, const std::shared_ptr<TRTagButtonDelegate>& delegate)
    : platform::View(Rect{0, 0, kInitialSide, kInitialSide}), editable_(editable),
      selected_(selected), delegate_(delegate) {
    makeCommonViews();
    titleLabel_->setText(title);
    updateWithSelect(selected);
    // setBelongsToFeatureClass ends in resizeToFit itself, so either branch measures the chip
    // once.
    if (belongsToFeatureClass)
        setBelongsToFeatureClass(true);
    else
        resizeToFit();
}

TRTagButton::TRTagButton(ForAdding, const std::shared_ptr<TRTagButtonDelegate>& delegate)
    : platform::View(Rect{0, 0, kInitialSide, kInitialSide}), forAdding_(true),
      delegate_(delegate) {
    makeCommonViews();
    editingButton_ = std::make_shared<platform::Button>(platform::ButtonType::Custom);
    editingButton_->setImageForState(KSImageNamed("tag_button_add"), platform::ControlStateNormal);
    // The handler holds a weak copy of the delegate, so a tap after the delegate has gone does
    // nothing. editable_ stays false on this chip, so setEditing has no effect and its touches
    // keep going to the base class.
    editingButton_->addTargetActionForControlEvents(
        this,
        [weak = delegate_](platform::Control&, const platform::Event*) {
            if (auto d = weak.lock())
                d->tagButtonDidClickAdd();
        },
        platform::ControlEventTouchUpInside);
    addSubview(editingButton_);
    resizeToFit();
}

std::shared_ptr<TRTagButton>
TRTagButton::initForAddingAndWithDelegate(const std::shared_ptr<TRTagButtonDelegate>& delegate) {
    return std::make_shared<TRTagButton>(ForAdding{}, delegate);
}

void TRTagButton::makeCommonViews() {
    setBackgroundColor(platform::Color::clearColor());
    backgroundImage_ = KSUIImageView::initWithResizeableImage(KSImageNamed("detail_tag_bg"));
    addSubview(backgroundImage_);
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(platform::Font::systemFont(kTagChipTitleFontSize));
    titleLabel_->setLineBreakMode(platform::LineBreakMode::TruncateTail);
    titleLabel_->setBackgroundColor(platform::Color::clearColor());
    addSubview(titleLabel_);
}

void TRTagButton::setEditing(bool editing) {
    if (editable_)
        editing_ = editing;
}

void TRTagButton::setBelongsToFeatureClass(bool belongs) {
    if (belongs && !featureClassIconView_) {
        featureClassIconView_ =
            std::make_shared<platform::ImageView>(KSImageNamed("icon_featureclass_mark"));
        addSubview(featureClassIconView_);
    } else if (!belongs && featureClassIconView_) {
        featureClassIconView_->removeFromSuperview();
        featureClassIconView_.reset();
    }
    resizeToFit();
}

// Leaves selected_ alone, which is what lets touchesBegan show a state that touchesCancelled can
// still take back.
void TRTagButton::updateWithSelect(bool selected) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    titleLabel_->setTextColor(selected ? scheme.commonTitleColor() : scheme.commonTextLightColor());
}

bool TRTagButton::showsEditingButton() const {
    return editingButton_ && editingButton_->superview() == this && !editingButton_->isHidden() &&
           editingButton_->alpha() > 0;
}

// Keeps the origin and height and sets the width. A name measuring 60 without a button gives 9 +
// 60 + 9 = 78; a mark 16 wide adds 16 + 9 for 103. Names wider than 250 are held at kMaxTitleWidth
// and the label truncates them.
void TRTagButton::resizeToFit() {
    const bool button = showsEditingButton();
    const double leading = button ? kTagChipInsetWithButton : kTagChipInset;
    const std::string text = title();
    double titleWidth = 0;
    if (!text.empty())
        titleWidth =
            std::min(titleLabel_->sizeThatFits(Size{kTagChipUnlimited, kTagChipUnlimited}).width,
                     kMaxTitleWidth);
    double width = 0;
    if (!text.empty())
        width = leading + titleWidth + kTagChipInset;
    else if (button)
        width = kTagChipInsetWithButton;
    if (featureClassIconView_)
        width += featureClassIconView_->bounds().width + kTagChipInset;
    Rect frame = this->frame();
    frame.width = width;
    setFrame(frame);
    setNeedsLayout();
}

void TRTagButton::layoutSubviews() {
    platform::View::layoutSubviews();
    const Rect bounds = this->bounds();
    backgroundImage_->setFrame(bounds);
    const bool button = showsEditingButton();
    if (editingButton_)
        editingButton_->setFrame(
            Rect{kTagChipButtonX, kTagChipButtonY, kTagChipButtonSide, kTagChipButtonSide});
    double right = bounds.width - kTagChipInset;
    if (featureClassIconView_) {
        const Rect mark = featureClassIconView_->bounds();
        const double x = bounds.width - kTagChipInset - mark.width;
        featureClassIconView_->setFrame(
            Rect{x, (bounds.height - mark.height) / 2, mark.width, mark.height});
        // The name stops before the mark instead of running under it.
        right = x - kTagChipInset;
    }
    const double x =
        button ? kTagChipButtonX + kTagChipButtonSide + kTagChipButtonX : kTagChipInset;
    // In the 103 wide chip the mark starts at 78 and right is 69, leaving the label 69 - 9 = 60,
    // just what was measured. The add chip is 40 wide, so right - x is 31 - 40 = -9 and the limit
    // of 0 applies.
    titleLabel_->setFrame(Rect{x, kTagChipTitleY, std::max(right - x, 0.0), kTagChipTitleHeight});
}

void TRTagButton::touchesBegan(const platform::TouchList& touches, const platform::Event& event) {
    if (!editing_) {
        platform::View::touchesBegan(touches, event);
        return;
    }
    updateWithSelect(!selected_);
}

void TRTagButton::touchesMoved(const platform::TouchList& touches, const platform::Event& event) {
    if (!editing_)
        platform::View::touchesMoved(touches, event);
}

void TRTagButton::touchesEnded(const platform::TouchList& touches, const platform::Event& event) {
    if (!editing_) {
        platform::View::touchesEnded(touches, event);
        return;
    }
    // Still the state from before the touch, as touchesBegan changed just the colour. The flip
    // comes before the delegate call, so the delegate reads the new state from isSelected().
    const bool wasSelected = selected_;
    selected_ = !selected_;
    updateWithSelect(selected_);
    auto d = delegate();
    if (!d)
        return;
    if (wasSelected)
        d->tagButtonDidDeselect(*this);
    else
        d->tagButtonDidSelect(*this);
}

void TRTagButton::touchesCancelled(const platform::TouchList& touches,
                                   const platform::Event& event) {
    if (!editing_) {
        platform::View::touchesCancelled(touches, event);
        return;
    }
    updateWithSelect(selected_);
}
