/*
 * Shows one page of a media presentation and keeps two camera captions beside it in the parent
 * view. A new item passed to setMedia() clears the captions and starts a metadata load; the answer
 * hops to the main queue and is written only if exifTag_ still has the value taken at the start.
 * The captions are siblings of the page, so the superview hooks add and remove them, and the
 * layout and frame hooks place them again. Styles other than the page style have no captions, and
 * the methods that touch them test for that.
 */
#include "media/present/TRMediaPresentView.h"

#include "foundation/image/KSImageCameraMetadata.h"
#include "foundation/media/KSMediaFunctions.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

// The photo's own pan begins only where the photo can move (zoomed in
// beyond the page);
// otherwise the swipe belongs to the page scroller around it.
class TRMediaPresentZoomPanDelegate : public platform::GestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override {
        auto* scroll = dynamic_cast<platform::ScrollView*>(recognizer.view());
        if (!scroll)
            return true;
        // The half point absorbs rounding. Content 320 wide in bounds 320 wide gives 320 > 320.5,
        // which is false, so the pan does not begin; zoomed to 640 it does. Either axis is enough.
        const platform::Size content = scroll->contentSize();
        const platform::EdgeInsets inset = scroll->contentInset();
        const platform::Rect b = scroll->bounds();
        return content.width + inset.left + inset.right > b.width + 0.5 ||
               content.height + inset.top + inset.bottom > b.height + 0.5;
    }
};

} // namespace

void TRMediaPresentShadowLabel::drawTextInRect(const platform::Rect& rect) {
    auto* context = platform::GraphicsContext::current();
    if (!context) {
        platform::Label::drawTextInRect(rect);
        return;
    }
    // The shadow belongs to the context, not to the label, so the state is restored to keep it off
    // whatever is drawn next.
    context->saveState();
    context->setShadow(platform::Size{1, 1}, 0, platform::Color{0, 0, 0, 1});
    platform::Label::drawTextInRect(rect);
    context->restoreState();
}

TRMediaPresentView::TRMediaPresentView(
    const platform::Rect& frame, const std::shared_ptr<KSMediaPresentViewController>& controller,
    int32_t style)
    : KSMediaPresentView(frame, controller, style) {
    // Both labels are made together or not at all, which is why testing photoInfoLabel_ alone
    // covers the two of them elsewhere.
    if (style != KSMediaPresentStylePage)
        return;
    zoomPanDelegate_ = std::make_shared<TRMediaPresentZoomPanDelegate>();
    zoomingView()->panGestureRecognizer()->setDelegate(zoomPanDelegate_);
    photoInfoLabel_ = makeLabel(platform::TextAlignment::Left);
    timestampLabel_ = makeLabel(platform::TextAlignment::Right);
}

std::shared_ptr<platform::Label> TRMediaPresentView::makeLabel(platform::TextAlignment alignment) {
    auto label = std::make_shared<TRMediaPresentShadowLabel>();
    label->setBackgroundColor(platform::Color::clearColor());
    label->setTextColor(platform::Color::white(1, 0.5));
    label->setFont(platform::Font::systemFont(12));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    label->setTextAlignment(alignment);
    return label;
}

bool TRMediaPresentView::widthScreenLayout() {
    // A screen of exactly 440 still counts as narrow. The answer picks both the caption width and
    // the short or long text format.
    return platform::currentDevice().screenWidth > kWideScreenWidth;
}

void TRMediaPresentView::setMedia(const std::shared_ptr<KSMediaItem>& media) {
    // Compared before the base call, which takes over the new item and would hide the difference.
    const bool changed = media != this->media();
    KSMediaPresentView::setMedia(media);
    if (changed)
        startReloadExifnformation();
}

void TRMediaPresentView::startReloadExifnformation() {
    // Raised before any return, so that even a change to no item or to a video outdates a load
    // still running.
    const uint8_t tag = ++exifTag_;
    if (!photoInfoLabel_)
        return;
    photoInfoLabel_->setText("");
    timestampLabel_->setText("");
    const auto& item = media();
    if (!item || !item->isImage())
        return;
    std::weak_ptr<TRMediaPresentView> weak =
        std::static_pointer_cast<TRMediaPresentView>(sharedView());
    KSMediaItemLoadMetadataAsync(
        item, false,
        [weak, tag](const std::optional<platform::Dictionary>& properties, const KSError&) {
            platform::DispatchQueue::main()->async([weak, tag, properties] {
                auto self = weak.lock();
                // A page that is gone, has moved on to another item or got no metadata leaves the
                // captions as they are.
                if (!self || self->exifTag_ != tag || !properties)
                    return;
                const bool shortFormat = !widthScreenLayout();
                self->photoInfoLabel_->setText(
                    KSDictionary::cameraShootParamAsShortFormt(*properties, shortFormat));
                self->timestampLabel_->setText(
                    KSDictionary::cameraLocalizedDatetimeStringAsShortFormt(*properties,
                                                                            shortFormat)
                        .value_or(""));
            });
        });
}

void TRMediaPresentView::prepareForReuse() {
    KSMediaPresentView::prepareForReuse();
    // Drops the answer of a load begun for the item shown before reuse.
    ++exifTag_;
}

void TRMediaPresentView::willMoveToSuperview(platform::View* superview) {
    KSMediaPresentView::willMoveToSuperview(superview);
    // A null superview means the page is leaving; its siblings would otherwise stay behind in the
    // old parent.
    if (superview || !photoInfoLabel_)
        return;
    photoInfoLabel_->removeFromSuperview();
    timestampLabel_->removeFromSuperview();
}

void TRMediaPresentView::didMoveToSuperview() {
    KSMediaPresentView::didMoveToSuperview();
    auto* parent = superview();
    if (!parent || !photoInfoLabel_)
        return;
    parent->addSubview(photoInfoLabel_);
    parent->addSubview(timestampLabel_);
    layoutLabels();
}

void TRMediaPresentView::layoutSubviews() {
    KSMediaPresentView::layoutSubviews();
    layoutLabels();
}

void TRMediaPresentView::frameDidChange(const platform::Rect& oldFrame) {
    KSMediaPresentView::frameDidChange(oldFrame);
    layoutLabels();
}

void TRMediaPresentView::layoutLabels() {
    if (!photoInfoLabel_)
        return;
    // The frame is in the parent's coordinates, as the labels are. A narrow page at x 320, sized
    // 320 by 480, puts both at y 440, the left one at x 340 and the right one at 640 - 20 - 140 =
    // 480.
    const platform::Rect page = frame();
    const double width = widthScreenLayout() ? kWideLabelWidth : kNarrowLabelWidth;
    const double y = page.y + page.height - kLabelInset - kLabelHeight;
    photoInfoLabel_->setFrame(platform::Rect{page.x + kLabelInset, y, width, kLabelHeight});
    timestampLabel_->setFrame(
        platform::Rect{page.x + page.width - kLabelInset - width, y, width, kLabelHeight});
}
