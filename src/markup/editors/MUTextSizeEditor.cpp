/*
 * Maps a vertical drag or tap on a wedge-shaped track to a text size, with the largest size at the
 * top. Loading settles a range that contains the initial value, and layout then sizes the track
 * and puts the slider on it. Touches go through valueForY to a new size, which moves the slider
 * and is reported; the block's answer is ignored, so the editor stays open.
 */
#include "markup/editors/MUTextSizeEditor.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "platform/graphics/GraphicsContext.h"
#include "ui/GestureRecognizers.h"

using platform::Rect;

MUTextSizeGradientView::MUTextSizeGradientView() {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    // Touches are left to the scroll view, which carries the gesture recognizers.
    setUserInteractionEnabled(false);
}

void MUTextSizeGradientView::drawRect(const Rect&) {
    auto* context = platform::GraphicsContext::current();
    if (!context)
        return;
    Rect b = bounds();
    // A track 24 wide narrows to 8 at the bottom, the end of the small sizes.
    double bottomWidth = std::min(b.width / 2, 8.0);
    double mid = b.x + b.width / 2;
    platform::Path wedge;
    wedge.moveTo(platform::Point{b.x, b.y});
    wedge.lineTo(platform::Point{b.x + b.width, b.y});
    wedge.lineTo(platform::Point{mid + bottomWidth / 2, b.y + b.height});
    wedge.lineTo(platform::Point{mid - bottomWidth / 2, b.y + b.height});
    wedge.close();
    context->setFillColor(platform::Color::whiteColor());
    context->beginPath();
    context->addPath(wedge);
    context->fillPath();
}

namespace {

std::optional<double> textSizeOption(const MUEditor::Options& option, const char* key) {
    if (!option)
        return std::nullopt;
    auto it = option->find(key);
    if (it == option->end() || !it->second.isNumber())
        return std::nullopt;
    return it->second.doubleValue();
}

} // namespace

void MUTextSizeEditor::loadContentViewsWithInitialValue(const MUEditorValue& initialValue,
                                                        const Options& option) {
    contentIsResizable_ = true;
    double value = 48;
    if (auto number = std::get_if<float>(&initialValue))
        value = *number;
    // The range is widened to hold the value, with 4 as the floor. For 48, options without limits
    // give 38 to 58, and no options at all give 4 to 48.
    value = std::max(value, 4.0);
    double minimum = 0;
    double maximum = 0;
    if (option) {
        minimum =
            textSizeOption(option, kMUTextSizeEditorMinValue).value_or(std::max(value - 10, 4.0));
        maximum = textSizeOption(option, kMUTextSizeEditorMaxValue).value_or(value + 10);
    }
    minimum = std::max(std::min(minimum, value), 4.0);
    maximum = std::max(std::max(maximum, value), 4.0);
    value = std::clamp(value, minimum, maximum);
    // An empty range would make sliderYForValue divide by zero. A value of 4 without options ends
    // up with 4 to 14.
    if (maximum == minimum)
        maximum = minimum + 10;
    textSizeValue_ = value;
    textSizeMinValue_ = minimum;
    textSizeMaxValue_ = maximum;

    gradientView_ = std::make_shared<MUTextSizeGradientView>();
    scrollView()->addSubview(gradientView_);
    dragView_ = std::make_shared<platform::ImageView>(Rect{0, 0, 48, 48});
    dragView_->setImage(KSImageNamed("slideeditor_slider"));
    scrollView()->addSubview(dragView_);

    std::weak_ptr<platform::View> weakSelf = sharedView();
    auto pan = std::make_shared<platform::PanGestureRecognizer>();
    pan->addTargetAction([weakSelf](platform::GestureRecognizer& recognizer) {
        auto self = std::static_pointer_cast<MUTextSizeEditor>(weakSelf.lock());
        auto state = recognizer.state();
        if (self && (state == platform::GestureRecognizerState::Changed ||
                     state == platform::GestureRecognizerState::Ended))
            self->panAtY(recognizer.locationInView(self->scrollView().get()).y,
                         state == platform::GestureRecognizerState::Ended);
    });
    scrollView()->addGestureRecognizer(pan);
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    tap->addTargetAction([weakSelf](platform::GestureRecognizer& recognizer) {
        auto self = std::static_pointer_cast<MUTextSizeEditor>(weakSelf.lock());
        if (self && recognizer.state() == platform::GestureRecognizerState::Ended)
            self->tapAtY(recognizer.locationInView(self->scrollView().get()).y);
    });
    scrollView()->addGestureRecognizer(tap);
}

// The share is inverted because y grows downwards. On a track from 30 with height 176 and a range
// of 38 to 58, 48 lies at 118.
double MUTextSizeEditor::sliderYForValue(double value) const {
    Rect track = gradientView_->frame();
    double range = textSizeMaxValue_ - textSizeMinValue_;
    return track.y + (1 - (value - textSizeMinValue_) / range) * track.height;
}

// The inverse of sliderYForValue. Points beyond the track count as its nearer end, and a track
// without height gives the maximum.
double MUTextSizeEditor::valueForY(double y) const {
    Rect track = gradientView_->frame();
    double t = track.height > 0 ? std::clamp((y - track.y) / track.height, 0.0, 1.0) : 0.0;
    double value = textSizeMinValue_ + (1 - t) * (textSizeMaxValue_ - textSizeMinValue_);
    return std::clamp(value, textSizeMinValue_, textSizeMaxValue_);
}

void MUTextSizeEditor::layoutContentViews() {
    Rect sb = scrollView()->bounds();
    // The slider is 48 high, so a margin of 30 keeps it 6 points inside the scroll view at both
    // ends of the track.
    gradientView_->setFrame(Rect{(sb.width - 24) / 2, 30, 24, std::max(0.0, sb.height - 60)});
    moveSlider();
}

void MUTextSizeEditor::moveSlider() {
    Rect track = gradientView_->frame();
    dragView_->setCenter(
        platform::Point{track.x + track.width / 2, sliderYForValue(textSizeValue_)});
}

void MUTextSizeEditor::panAtY(double y, bool ended) {
    double value = valueForY(y);
    // Changes of 1 or less are held back during the drag to spare reports, and the final position
    // is taken when the finger lifts: from 48, 48.6 counts at the end alone.
    if (textSizeValue_ == 0 || std::fabs(value - textSizeValue_) > 1 || ended) {
        textSizeValue_ = value;
        moveSlider();
        reportValue(float(textSizeValue_));
    }
}

void MUTextSizeEditor::tapAtY(double y) {
    double value = valueForY(y);
    if (textSizeValue_ == 0 || std::fabs(value - textSizeValue_) > 1) {
        textSizeValue_ = value;
        moveSlider();
    }
    // Reported even when the tap was too close to move the slider, so a tap on the slider confirms
    // the current size.
    reportValue(float(textSizeValue_));
}
