/*
 * Lets the user pick an opacity by dragging or tapping along a vertical track. Both gestures end
 * in touchAtY, which turns a y in the scroll view into a value, moves the slider and reports the
 * value; sliderYForValue is the inverse mapping. Both read the track's current frame, so
 * layoutContentViews has to set that frame before the slider can be placed.
 */
#include "markup/editors/MUAlphaEditor.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "platform/graphics/GraphicsContext.h"
#include "uikit/drawing/KSDrawingHelpers.h"

using platform::Rect;

MUAlphaGradientView::MUAlphaGradientView() {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(false);
}

// Without a colour, color() falls back to white.
void MUAlphaGradientView::setColor(std::optional<platform::Color> color) {
    color_ = color;
    setNeedsDisplay();
}

void MUAlphaGradientView::drawRect(const Rect&) {
    auto* context = platform::GraphicsContext::current();
    if (!context)
        return;
    Rect b = bounds();
    platform::Color top = color();
    platform::Color bottom = top;
    // Both stops share one colour and differ only in opacity, so any alpha in the colour that was
    // set is ignored.
    top.alpha = 0;
    bottom.alpha = 1;
    // The clip would otherwise stay in force for whatever is drawn next in this context.
    context->saveState();
    platform::Path clip = KSCreateRoundedRectPath(KSGRectFromPlatform(b), b.width / 2);
    context->beginPath();
    context->addPath(clip);
    context->clip();
    context->drawLinearGradient(platform::Gradient{{{0, top}, {1, bottom}}},
                                platform::Point{b.x, b.y}, platform::Point{b.x, b.y + b.height},
                                false, false);
    context->restoreState();
}

void MUAlphaEditor::loadContentViewsWithInitialValue(const MUEditorValue& initialValue,
                                                     const Options&) {
    contentIsResizable_ = true;
    // An initial value that is not a float leaves the editor fully opaque.
    double value = 1;
    if (auto number = std::get_if<float>(&initialValue))
        value = *number;
    alphaValue_ = std::clamp(value, 0.0, 1.0);

    gradientView_ = std::make_shared<MUAlphaGradientView>();
    scrollView()->addSubview(gradientView_);
    dragView_ = std::make_shared<platform::ImageView>(Rect{0, 0, 48, 48});
    dragView_->setImage(KSImageNamed("slideeditor_slider"));
    scrollView()->addSubview(dragView_);

    auto pan = std::make_shared<platform::PanGestureRecognizer>();
    // The editor's own scroll view holds the recognizers, so their handlers keep only a weak
    // pointer to avoid a cycle.
    std::weak_ptr<platform::View> weakSelf = sharedView();
    pan->addTargetAction([weakSelf](platform::GestureRecognizer& recognizer) {
        auto self = std::static_pointer_cast<MUAlphaEditor>(weakSelf.lock());
        if (self && recognizer.state() == platform::GestureRecognizerState::Changed)
            self->touchAtY(recognizer.locationInView(self->scrollView().get()).y);
    });
    scrollView()->addGestureRecognizer(pan);
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    tap->addTargetAction([weakSelf](platform::GestureRecognizer& recognizer) {
        auto self = std::static_pointer_cast<MUAlphaEditor>(weakSelf.lock());
        if (self && recognizer.state() == platform::GestureRecognizerState::Ended)
            self->touchAtY(recognizer.locationInView(self->scrollView().get()).y);
    });
    scrollView()->addGestureRecognizer(tap);
}

double MUAlphaEditor::sliderYForValue(double value) const {
    Rect track = gradientView_->frame();
    // The slider stops 12 short of each end, half the track's width. In a scroll view 300 high the
    // track starts at 30 and is 240 high, so value 0 is at 42, 0.5 at 150 and 1 at 258.
    return track.y + 12 + value * (track.height - 24);
}

void MUAlphaEditor::layoutContentViews() {
    Rect sb = scrollView()->bounds();
    gradientView_->setFrame(Rect{(sb.width - 24) / 2, 30, 24, std::max(0.0, sb.height - 60)});
    Rect track = gradientView_->frame();
    dragView_->setCenter(platform::Point{track.x + track.width / 2, sliderYForValue(alphaValue_)});
}

void MUAlphaEditor::touchAtY(double y) {
    Rect track = gradientView_->frame();
    double span = track.height - 24;
    // A track with no room to move keeps the current value and avoids a division by zero.
    double value = span > 0 ? std::clamp((y - track.y - 12) / span, 0.0, 1.0) : alphaValue_;
    // The comparison is with the last accepted value, so a slow drag still gets through once its
    // small steps add up to more than 0.01. The report below is sent even when nothing changed.
    if (std::fabs(value - alphaValue_) > 0.01) {
        alphaValue_ = value;
        dragView_->setCenter(
            platform::Point{track.x + track.width / 2, sliderYForValue(alphaValue_)});
    }
    reportValue(float(alphaValue_));
}
