/*
 * Builds, measures and lays out a block of an image, a text and a button. The constructor hides
 * the parts it was given nothing for, and both measuring and layout read those hidden flags, so a
 * part hidden or shown later is taken into account at the next pass. A tap goes from the button
 * through clickButton to the delegate, if it still exists.
 */
#include "uikit/controls/TRDescriptionView.h"

#include <algorithm>

#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

TRDescriptionView::TRDescriptionView(std::shared_ptr<KSImage> image,
                                     const std::optional<std::string>& text,
                                     const std::optional<std::string>& buttonTitle,
                                     const std::shared_ptr<TRDescriptionViewDelegate>& delegate,
                                     const platform::EdgeInsets& contentInsets)
    : View(Rect{}), insets_(contentInsets), delegate_(delegate) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    setBackgroundColor(platform::Color::clearColor());
    // Subview frames are set by layoutSubviews, so resizing this view must not shift them as well.
    setAutoresizesSubviews(false);

    imageView_ = std::make_shared<platform::ImageView>(image);
    imageView_->setBackgroundColor(platform::Color::clearColor());
    imageView_->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    imageView_->setHidden(!image);
    addSubview(imageView_);

    label_ = std::make_shared<platform::Label>();
    label_->setBackgroundColor(platform::Color::clearColor());
    label_->setNumberOfLines(0);
    label_->setTextColor(scheme.cellFooterColor());
    label_->setFont(scheme.normalTextFont());
    label_->setText(text.value_or(std::string()));
    label_->setHidden(!text || text->empty());
    addSubview(label_);

    button_ = scheme.defaultButtonWithTitleIcon(buttonTitle, std::string("nav_icon_help"));
    button_->setAutoresizingMask(platform::ViewAutoresizingFlexibleLeftMargin |
                                 platform::ViewAutoresizingFlexibleTopMargin);
    button_->setHidden(!buttonTitle || buttonTitle->empty());
    // The button reports to this view rather than to the delegate, so a delegate set later
    // receives the taps too.
    button_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { clickButton(); },
        platform::ControlEventTouchUpInside);
    addSubview(button_);
    setNeedsLayout();
}

void TRDescriptionView::clickButton() {
    auto delegate = delegate_.lock();
    if (!delegate)
        return;
    // The delegate may let this view go (a list that fills replaces its
    // empty-list text): keep it until the button is on again.
    auto keep = sharedView();
    // The button is off while the delegate runs. It is turned on afterwards in every case, so a
    // delegate that disables it during the call has no lasting effect.
    button_->setEnabled(false);
    delegate->descriptionViewDidClickButton(*this);
    button_->setEnabled(true);
}

Size TRDescriptionView::imageSizeForWidth(double width) const {
    const auto& image = imageView_->image();
    if (!image)
        return Size{};
    Size size{image->width(), image->height()};
    // An image of 400 by 200 in a width of 300 becomes 300 by 150. A narrower image keeps its size
    // and is not enlarged.
    if (size.width > width && size.width > 0)
        size = Size{width, size.height * width / size.width};
    return size;
}

// Gaps count only between parts that show. With insets of 10 above and below, an image 100 high, a
// text 40 high and a button, the height is 20 + 100 + 5 + 40 + 10 + 38 = 213.
double TRDescriptionView::bestHeightThatFitsWidth(double width) {
    double w = std::max(width - insets_.left - insets_.right, 0.0);
    bool imageShown = !imageView_->isHidden(), labelShown = !label_->isHidden(),
         buttonShown = !button_->isHidden();
    double height = insets_.top + insets_.bottom;
    if (imageShown) {
        height += imageSizeForWidth(w).height;
        if (labelShown || buttonShown)
            height += 5;
    }
    if (labelShown) {
        height += KSUILabel::heightThatFitsWidth(*label_, w);
        if (buttonShown)
            height += 10;
    }
    // A fixed allowance for the button, which is not measured here; layoutSubviews places it at
    // its own size.
    if (buttonShown)
        height += 38;
    return height;
}

// Goes down the same parts with the same gaps of 5 and 10 as bestHeightThatFitsWidth, so change
// the two together. In the example there, the image starts at 10, the text at 115 and the button
// at 165.
void TRDescriptionView::layoutSubviews() {
    View::layoutSubviews();
    double w = std::max(bounds().width - insets_.left - insets_.right, 0.0);
    double y = insets_.top;
    if (!imageView_->isHidden()) {
        Size size = imageSizeForWidth(w);
        imageView_->setFrame(Rect{insets_.left + (w - size.width) / 2, y, size.width, size.height});
        // The gap is added without asking what follows, because y is used only if a later part
        // shows.
        y += size.height + 5;
    }
    if (!label_->isHidden()) {
        double height = KSUILabel::heightThatFitsWidth(*label_, w);
        label_->setFrame(Rect{insets_.left, y, w, height});
        y += height + 10;
    }
    if (!button_->isHidden()) {
        Size size{button_->bounds().width, button_->bounds().height};
        button_->setFrame(Rect{insets_.left + (w - size.width) / 2, y, size.width, size.height});
    }
}
