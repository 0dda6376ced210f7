/*
 * Covers a view with a colour or a blur and reports finished taps to its weakly held delegate,
 * once readyForTap has been switched on.
 */
#include "uikit/busy/TRCommonMaskView.h"

#include "ui/GestureRecognizers.h"
#include "ui/VisualEffectView.h"

TRCommonMaskView::TRCommonMaskView(const std::optional<platform::Color>& color,
                                   const std::shared_ptr<TRCommonMaskViewDelegate>& delegate)
    : delegate_(delegate) {
    addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>(
        [this](platform::GestureRecognizer& r) { handleTap(r); }));
    if (color) {
        setBackgroundColor(*color);
    } else {
        setBackgroundColor(platform::Color{0, 0, 0, 0});
        setAutoresizesSubviews(false);
        // The blur gets its frame from layoutSubviews, which stretches it over the bounds.
        addSubview(std::make_shared<platform::VisualEffectView>(platform::BlurEffectStyle::Dark));
    }
}

void TRCommonMaskView::handleTap(platform::GestureRecognizer& recognizer) {
    // Taps are dropped while the flag is off, which is how it starts.
    if (!readyForTap_ || recognizer.state() != platform::GestureRecognizerState::Ended)
        return;
    if (auto d = delegate())
        d->maskViewDidTapped(*this);
}

void TRCommonMaskView::layoutSubviews() {
    for (const auto& v : subviews())
        v->setFrame(bounds());
}
