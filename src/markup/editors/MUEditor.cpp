/*
 * Builds the bar shared by the style editors, slides it in under its button and out again, and
 * hands values and the dismissal to the owner's blocks. The subclass adds its content during
 * initWithInitialValue, which must run before the bar is shown, since placement and layout use the
 * views and sizes made there. A dismissal clears isShowing_, animates, then lets finishDismiss run
 * the block and remove the view. Handlers hold weak references, so a pending one does not keep the
 * editor alive.
 */
#include "markup/editors/MUEditor.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"

using platform::Rect;
using platform::View;

bool MUEditor::reportValue(const MUEditorValue& value) {
    if (!valueChangeBlock_)
        return false;
    auto block = valueChangeBlock_; // the block may release the editor's caller
    return block(value);
}

// The local reference keeps the editor alive to the last line, because the block or the removal
// may drop the last other one. The block runs while the view is still in its container.
void MUEditor::finishDismiss() {
    auto keep = sharedView();
    if (dissmissBlock_) {
        auto block = dissmissBlock_;
        block();
    }
    removeFromSuperview();
}

std::shared_ptr<platform::Button> MUEditorImageButton(const std::string& imageName) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setImageForState(KSImageNamed(imageName), platform::ControlStateNormal);
    button->setImageForState(KSImageNamed(imageName + "_hl"), platform::ControlStateHighlighted);
    return button;
}

void MUBarEditor::initWithInitialValue(const MUEditorValue& initialValue, const Options& option) {
    backgroundView_ = std::make_shared<platform::ImageView>();
    if (auto image = KSImageNamed("slideeditor_bg")) {
        auto stretchable = std::make_shared<KSImage>(*image);
        // Caps of height - 2 and 1 leave a single row to stretch, so the bar can grow without
        // distorting its ends. They are set on a copy to leave the named image as it is.
        stretchable->setCapInsets(
            KSImageCapInsets{image->height() - 2, image->width() / 2, 1, image->width() / 2});
        backgroundView_->setImage(stretchable);
    }
    addSubview(backgroundView_);

    closeButton_ = MUEditorImageButton("markup_btn_back");
    closeButton_->setFrame(Rect{0, 0, 48, 48});
    std::weak_ptr<View> weakSelf = sharedView();
    closeButton_->addTargetActionForControlEvents(
        this,
        [weakSelf](platform::Control&, const platform::Event*) {
            if (auto self = std::static_pointer_cast<MUBarEditor>(weakSelf.lock()))
                self->dismissFromContainer();
        },
        platform::ControlEventTouchUpInside);
    addSubview(closeButton_);

    scrollView_ = std::make_shared<platform::ScrollView>();
    scrollView_->setDirectionalLockEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setBackgroundColor(std::nullopt);
    scrollView_->setOpaque(false);
    scrollView_->setAutoresizesSubviews(false);
    addSubview(scrollView_);

    loadContentViewsWithInitialValue(initialValue, option);
    if (contentIsResizable_)
        scrollView_->setScrollEnabled(false); // the content follows the drag itself
    else
        scrollView_->setContentSize(platform::Size{contentWidth_, contentFullHeight_});
}

Rect MUBarEditor::frameThatFits(const Rect& bounds) const {
    auto target = targetView_.lock();
    auto container = container_.lock();
    if (!target)
        return Rect{};
    // The bar leaves 50 points free above it, adds 60 and 16 for the insets and stops at 400.
    // Content of 532 gets a bar of 400 in a container of 1000, but 270 in one of 320, and the rest
    // scrolls.
    double height = bounds.height;
    double avail = height - 50;
    double contentHeight = contentFullHeight_;
    if (contentIsResizable_)
        contentHeight = std::clamp(avail - 60 - 16, 0.0, 236.0);
    double h = std::min({contentHeight + 60 + 16, avail, 400.0});
    platform::Point centre = target->center();
    if (container && target->superview())
        centre = target->superview()->convertPointToView(centre, container.get());
    return Rect{centre.x - 28, height - h, 56, h};
}

void MUBarEditor::showInContainerAtTargetView(const std::shared_ptr<View>& container,
                                              const std::shared_ptr<View>& targetView) {
    if (isShowing_ || !container)
        return;
    isShowing_ = true;
    // Both references must be set before frameThatFits, which gives an empty rectangle without a
    // target.
    targetView_ = targetView;
    container_ = container;
    Rect bounds = container->bounds();
    if (contentIsResizable_) {
        contentFullHeight_ = std::clamp(bounds.height - 50 - 60 - 16, 0.0, 236.0);
        scrollView_->setContentSize(platform::Size{contentWidth_, contentFullHeight_});
    }
    Rect frame = frameThatFits(bounds);
    setFrame(frame);
    editorWillShow();
    container->addSubview(sharedView());
    layoutIfNeeded();
    // The laid-out centre is where the slide ends; it starts one bar height lower. A bar of 400 in
    // a container of 1000 moves its centre from 1200 to 800.
    platform::Point shown = center();
    setCenter(platform::Point{shown.x, shown.y + frame.height});
    std::weak_ptr<View> weakSelf = sharedView();
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.25, 0, platform::ViewAnimationOptionCurveEaseOut,
        [weakSelf, shown] {
            if (auto self = weakSelf.lock())
                self->setCenter(shown);
        },
        nullptr);
}

void MUBarEditor::dismissFromContainer() {
    if (!isShowing_)
        return;
    // Cleared before the animation, so another tap or outside touch meanwhile starts no second
    // dismissal.
    isShowing_ = false;
    std::weak_ptr<View> weakSelf = sharedView();
    platform::Point hidden{center().x, center().y + bounds().height};
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.25, 0, platform::ViewAnimationOptionCurveEaseIn,
        [weakSelf, hidden] {
            if (auto self = weakSelf.lock())
                self->setCenter(hidden);
        },
        [weakSelf](bool) {
            if (auto self = std::static_pointer_cast<MUBarEditor>(weakSelf.lock())) {
                self->editorDidDismiss();
                self->finishDismiss();
            }
        });
}

void MUBarEditor::layoutSubviews() {
    Rect b = bounds();
    backgroundView_->setFrame(b);
    closeButton_->setCenter(platform::Point{b.x + b.width / 2, b.y + 30});
    // The default insets leave 48 by 324 of a bar of 56 by 400. The close button ends at 54, above
    // the content's start at 60.
    scrollView_->setFrame(platform::insetRect(b, contentEdgeInsets_));
    if (contentIsResizable_) {
        Rect sb = scrollView_->bounds();
        scrollView_->setContentSize(platform::Size{sb.width, sb.height});
    }
    layoutContentViews();
}

View* MUBarEditor::hitTest(platform::Point point, const platform::Event* event) {
    // A touch anywhere else closes the editor and goes on to what it meets.
    if (isShowing_ && !pointInside(point, event)) {
        dismissFromContainer();
        return nullptr;
    }
    return MUEditor::hitTest(point, event);
}
