/*
 * Draws a header's background box and separator line and keeps them in step with a numeric style.
 * Setting a style stores it, tells the delegate, then creates, recolours or removes the two
 * subviews and asks for layout. Layout gives the separator its strip at the bottom and the box the
 * rest. A header made in code starts with style 1, while one made from a nib starts with style 0
 * and no box or line.
 */
#include "uikit/header/TRBasicHeaderView.h"

#include <algorithm>

#include "foundation/runtime/KSDevice.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Color;
using platform::Rect;

namespace {

struct TRHeaderStyleLook {
    std::optional<Color> box;
    std::optional<Color> separator;
};

// Box and separator colours of styles 1-6.
TRHeaderStyleLook trheaderLookOfStyle(int32_t style) {
    const TRUIResourceManager& s = TRUIResourceManager::currentScheme();
    switch (style) {
    case 1:
        return {s.pageHeaderBGColorDefault(), Color{0, 0, 0, 0.5}};
    case 2:
        return {s.pageHeaderBGColorEdit(), Color::rgb(158, 206, 145)};
    case 3:
        return {s.commonContentDrakBGColor(), Color{0, 0, 0, 0.15}};
    case 4:
        return {s.pageHeaderBGColorDarkTransparent(), Color{1, 1, 1, 0.25}};
    case 5:
        return {s.pageHeaderBGColorWhiteTransparent(), Color{0, 0, 0, 0.25}};
    case 6:
        return {s.commonOpaqueBarBGColor(), Color::white(200 / 255.0, 0.5)};
    // Empty colours make applyStyleLook remove both subviews. Style 0 does not get here, as that
    // method returns first.
    default:
        return {};
    }
}

int64_t trheaderDarkStatusBarStyle() {
    return KSDevice::currentDeviceVersion() >= 13 ? TRStatusBarStyleDarkContent
                                                  : TRStatusBarStyleDefault;
}

} // namespace

// The look is applied directly, not through setStyle, which is virtual and would also notify a
// delegate. During construction a virtual call reaches only this class, so a subclass's
// initializeData does not run from here.
TRBasicHeaderView::TRBasicHeaderView(const Rect& frame) : View(frame) {
    setAutoresizesSubviews(false);
    visible_ = true;
    headerHeightInNib_ = 0;
    setBackgroundColor(std::nullopt);
    style_ = 1;
    applyStyleLook(1);
    TRBasicHeaderView::initializeData();
}

TRBasicHeaderView::TRBasicHeaderView(const Rect& frame, NibTag) : View(frame) {
    visible_ = true;
    headerHeightInNib_ = frame.height;
    style_ = 0;
    TRBasicHeaderView::initializeData();
}

std::shared_ptr<TRBasicHeaderView> TRBasicHeaderView::initWithCoder(const Rect& frame) {
    // Uses new because the constructor is protected, which std::make_shared could not call.
    return std::shared_ptr<TRBasicHeaderView>(new TRBasicHeaderView(frame, NibTag{}));
}

void TRBasicHeaderView::initializeData() {
    paddingTop_ = paddingLeft_ = paddingRight_ = 0;
    visible_ = true;
}

void TRBasicHeaderView::setStyle(int32_t style) {
    if (style == style_)
        return;
    // Stored before the delegate is told, so a delegate that asks for preferredStatusBarStyle gets
    // the new answer. The box and separator still have the old look at that moment.
    style_ = style;
    if (auto d = delegate_.lock())
        d->headerViewNeedsUpdateStyleBar(*this);
    applyStyleLook(style);
}

void TRBasicHeaderView::setStyleAnimated(int32_t style, bool animated) {
    if (!animated) {
        setStyle(style);
        return;
    }
    // The block uses the raw this pointer, so it first checks through the weak one that the header
    // still exists.
    std::weak_ptr<platform::View> weak = sharedView();
    View::animateWithDurationAnimations(0.2, [this, weak, style] {
        if (weak.lock())
            setStyle(style);
    });
}

void TRBasicHeaderView::applyStyleLook(int32_t style) {
    if (style == 0)
        return;
    TRHeaderStyleLook look = trheaderLookOfStyle(style);
    if (look.box) {
        if (!backgroundBox_) {
            backgroundBox_ = std::make_shared<platform::View>();
            backgroundBox_->setAutoresizingMask(platform::ViewAutoresizingNone);
            // Index 0 keeps the box beneath the other subviews, including those added before it.
            insertSubviewAtIndex(backgroundBox_, 0);
        }
        backgroundBox_->setBackgroundColor(look.box);
    } else if (backgroundBox_) {
        backgroundBox_->removeFromSuperview();
        backgroundBox_.reset();
    }
    if (look.separator) {
        if (!seperatorLine_) {
            seperatorLine_ = std::make_shared<platform::View>();
            addSubview(seperatorLine_);
        } else {
            // Subviews added since the line was made would otherwise cover it.
            bringSubviewToFront(seperatorLine_.get());
        }
        seperatorLine_->setBackgroundColor(look.separator);
    } else if (seperatorLine_) {
        seperatorLine_->removeFromSuperview();
        seperatorLine_.reset();
    }
    setNeedsLayout();
}

// Styles 0, 5 and 6 ask for dark status-bar content; the rest, unknown ones included, ask for
// light.
int64_t TRBasicHeaderView::preferredStatusBarStyle() const {
    return style_ == 0 || style_ == 5 || style_ == 6 ? trheaderDarkStatusBarStyle()
                                                     : TRStatusBarStyleLightContent;
}

double TRBasicHeaderView::shadowHeight() const {
    return seperatorLine_ && seperatorLine_->backgroundColor() ? 1 : 0;
}

// The offered size is ignored: the answer is the nib's height, or 0 for a header made in code.
double TRBasicHeaderView::heightThatFitsBoundSize(platform::Size) {
    return std::max(headerHeightInNib_, 0.0);
}

// The flag alone is not enough: a header that is hidden, has alpha 0 or has no superview reports
// false even after setIsVisible(true).
bool TRBasicHeaderView::isVisible() const {
    return visible_ && alpha() > 0 && !isHidden() && superview();
}

void TRBasicHeaderView::layoutSubviews() {
    if (autoresizesSubviews())
        View::layoutSubviews();
    double w = bounds().width, h = bounds().height, shadow = shadowHeight();
    // With height 64 and a line, the box covers 0-63 and the line sits at 63. Without a line the
    // box takes all 64. The lower bound keeps the box from a negative height when the bounds are
    // empty.
    if (backgroundBox_)
        backgroundBox_->setFrame(Rect{0, 0, w, std::max(h - shadow, 0.0)});
    if (seperatorLine_)
        seperatorLine_->setFrame(Rect{0, h - shadow, w, shadow});
}
