/*
 * Draws platform-free control records into one transparent view and turns touches on them back
 * into records. Drawing and hit testing walk the same root record, whose bounds origin maps to
 * this view's origin, and treat hidden or nearly transparent records as absent. Indicator records
 * are left out of both walks: syncIndicatorViews gives them real subviews, which report taps here
 * as their delegate. The records are held weakly, so once their owner drops them nothing is drawn
 * or hit, and the next sync removes the indicator views.
 */
#include "map/platform/TRMapHeadlessControlsView.h"

#include <algorithm>

#include "foundation/image/KSImage.h"
#include "map/manager/TRMapHeadlessViews.h"
#include "model/item/TRBundleImages.h"
#include "platform/graphics/Text.h"
#include "ui/GestureRecognizers.h"
#include "ui/ImageView.h"

namespace {

// Draws one record and then its sub-records by recursion. The context state is saved on entry and
// restored at the end, so alpha and transform do not leak to the record's siblings.
void headlessControlsDrawRecord(platform::GraphicsContext& context,
                                const TRMapHeadlessView& record) {
    // Indicators are views of their own.
    if (record.isHidden() || record.alpha() < 0.01 ||
        dynamic_cast<const TRMapItemIndicatorViewRecord*>(&record))
        return;
    const KSGRect frame = record.frame();
    const KSGRect bounds = record.bounds();
    const KSGAffineTransform2D t = record.transform();
    context.saveState();
    context.setAlpha(record.alpha());
    // The transform turns the record about its centre, as a view's does.
    context.translate(frame.origin.x + frame.size.width / 2,
                      frame.origin.y + frame.size.height / 2);
    context.concat(platform::AffineTransform{t.a, t.b, t.c, t.d, t.tx, t.ty});
    // Back from the centre to the top left corner: from here on the record's own box starts at (0,
    // 0), and picture and text are placed in it.
    context.translate(-frame.size.width / 2, -frame.size.height / 2);
    const platform::Rect box{0, 0, frame.size.width, frame.size.height};

    // A picture set on the record itself wins; the name is looked up only when there is none.
    std::shared_ptr<KSImage> image = record.image();
    if (!image && record.imageName()) {
        image = TRBundleImageNamed(*record.imageName());
        // The named pictures of the controls (the ruler, the level's
        // background) are resizable: their ends keep their size and only
        // the middle point stretches.
        if (image && image->capInsets() == KSImageCapInsets{} &&
            (box.width != image->width() || box.height != image->height())) {
            // The caps go on a copy, so the image that the lookup returned keeps its own insets
            // for other users.
            auto resizable = std::make_shared<KSImage>(*image);
            // An image 21 wide gets caps of 10 on both sides, leaving 1 point in the middle to
            // stretch. The max keeps the cap at 0 for an image narrower than 1.
            const double capX = std::max(0.0, (image->width() - 1) / 2);
            const double capY = std::max(0.0, (image->height() - 1) / 2);
            resizable->setCapInsets(KSImageCapInsets{capY, capX, capY, capX});
            image = resizable;
        }
    }
    if (image && box.width > 0 && box.height > 0)
        platform::drawImageStretchedInRect(context, *image, box);
    if (auto label = dynamic_cast<const TRMapHeadlessLabel*>(&record);
        label && !label->text().empty()) {
        platform::TextAttributes attributes;
        attributes.font = label->font();
        attributes.color = label->textColor();
        attributes.alignment = platform::TextAlignment::Center;
        const KSGSize fit = label->sizeThatFits();
        // Centres the text vertically: a box 20 high and text 12 high give top 4. Text taller than
        // the box gets a negative top and overhangs equally above and below.
        const double top = (box.height - fit.height) / 2;
        platform::drawText(context, label->text(), platform::Rect{0, top, box.width, fit.height},
                           attributes);
    }
    // Sub-records are placed in this record's bounds.
    context.translate(-bounds.origin.x, -bounds.origin.y);
    // Sub-records come after the record's own picture and text and so lie over them, later ones
    // over earlier ones.
    for (const auto& sub : record.subviews())
        if (sub)
            headlessControlsDrawRecord(context, *sub);
    context.restoreState();
}

} // namespace

// Keeps only a weak reference to the records, so the caller must hold them for as long as they are
// to be shown. The clear, non-opaque background lets the map below show through.
TRMapHeadlessControlsView::TRMapHeadlessControlsView(std::shared_ptr<TRMapHeadlessView> records)
    : records_(records) {
    setAutoresizesSubviews(false);
    setOpaque(false);
    setBackgroundColor(platform::Color::clearColor());
}

std::shared_ptr<TRMapHeadlessControlsView>
TRMapHeadlessControlsView::makeWithRecords(std::shared_ptr<TRMapHeadlessView> records) {
    auto view = platform::View::make<TRMapHeadlessControlsView>(std::move(records));
    // Only touches on a record that takes them reach this view (hitTest),
    // so a tap it recognises lies on one.
    std::weak_ptr<platform::View> weak = view;
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    tap->setNumberOfTapsRequired(1);
    // The view holds the recogniser and the recogniser holds this handler, so a strong capture
    // would be a cycle that keeps the view alive. The static cast holds because weak was made from
    // this very view.
    tap->addTargetAction([weak](platform::GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<TRMapHeadlessControlsView>(weak.lock()))
            self->handleControlTapGesture(recognizer);
    });
    view->addGestureRecognizer(tap);
    return view;
}

TRMapHeadlessControlsView::~TRMapHeadlessControlsView() = default;

void TRMapHeadlessControlsView::drawRect(const platform::Rect& rect) {
    (void)rect;
    auto root = records_.lock();
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!root || !context)
        return;
    const KSGRect origin = root->bounds();
    context->saveState();
    // With a root bounds origin of (10, 0), a record at x 30 is drawn at x 20.
    // controlRecordAtPoint adds the same origin back, and the two must stay in step or taps would
    // miss what is drawn.
    context->translate(-origin.origin.x, -origin.origin.y);
    for (const auto& record : root->subviews())
        if (record)
            headlessControlsDrawRecord(*context, *record);
    context->restoreState();
}

// Builds a fresh map of the views still wanted, reusing those whose record is already known, then
// removes the views left over and swaps the map in. Only direct children of the root are
// considered. Call it after the manager has changed indicator records; nothing here runs it by
// itself.
void TRMapHeadlessControlsView::syncIndicatorViews() {
    auto root = records_.lock();
    std::map<const TRMapHeadlessView*, std::shared_ptr<TRMapItemIndicatorView>> kept;
    if (root) {
        for (const auto& record : root->subviews()) {
            auto indicator = std::dynamic_pointer_cast<TRMapItemIndicatorViewRecord>(record);
            if (!indicator)
                continue;
            std::shared_ptr<TRMapItemIndicatorView> view;
            if (auto found = indicators_.find(indicator.get()); found != indicators_.end()) {
                view = found->second;
                // Neither animated nor forced: a view whose angle and distance have not changed
                // does no work.
                view->setAngleDistanceAnimatedForce(indicator->angle(), indicator->distance(),
                                                    false, false);
            } else {
                view = TRMapItemIndicatorView::make(indicator->item(), *this, indicator->angle(),
                                                    indicator->distance(), this);
            }
            view->setHidden(indicator->isHidden());
            // Read only after the angle is applied, since the layout decides the frame. As the
            // layout is not animated, this is already the final place.
            const platform::Rect f = view->frame();
            indicator->setFrame(KSGRect{{f.x, f.y}, {f.width, f.height}});
            kept[indicator.get()] = view;
        }
    }
    // The record pointers serve purely as keys here and are not dereferenced, because a record
    // that has left the root may be gone by now.
    for (auto& [record, view] : indicators_)
        if (!kept.count(record))
            view->removeFromSuperview();
    indicators_ = std::move(kept);
}

std::shared_ptr<TRMapItemIndicatorView>
TRMapHeadlessControlsView::indicatorViewOfRecord(const TRMapHeadlessView* record) const {
    auto found = indicators_.find(record);
    return found == indicators_.end() ? nullptr : found->second;
}

// Indicators are laid out along the edges of this rectangle; without a provider they use the whole
// view.
platform::Rect TRMapHeadlessControlsView::viewportInContanerView() {
    return viewport_ ? viewport_() : bounds();
}

// Passes on every state the recogniser reports, while handleControlTapGesture acts on the ended
// state alone.
void TRMapHeadlessControlsView::handleIndicatorTapGesture(platform::GestureRecognizer& recognizer) {
    if (indicatorTap_)
        indicatorTap_(int32_t(recognizer.state()), recognizer.locationInView(this));
}

std::shared_ptr<TRMapHeadlessView>
TRMapHeadlessControlsView::controlRecordAtPoint(platform::Point point) const {
    auto root = records_.lock();
    if (!root)
        return nullptr;
    const KSGRect origin = root->bounds();
    const KSGPoint at{point.x + origin.origin.x, point.y + origin.origin.y};
    const auto& records = root->subviews();
    // Walks from the last record to the first, the reverse of the drawing order, so that where
    // records overlap the one on top gets the touch.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const auto& record = *it;
        if (!record || record->isHidden() || record->alpha() < 0.01 ||
            !record->isUserInteractionEnabled() ||
            dynamic_cast<const TRMapItemIndicatorViewRecord*>(record.get()))
            continue;
        const KSGRect f = record->frame();
        // The left and top edges belong to the record, the right and bottom ones do not: x 10 and
        // width 20 take 10 up to just below 30. Records that touch therefore never both claim a
        // point.
        if (at.x >= f.origin.x && at.x < f.origin.x + f.size.width && at.y >= f.origin.y &&
            at.y < f.origin.y + f.size.height)
            return record;
    }
    return nullptr;
}

void TRMapHeadlessControlsView::handleControlTapGesture(platform::GestureRecognizer& recognizer) {
    // Acting on the ended state alone calls the handler once for a completed tap.
    if (recognizer.state() != platform::GestureRecognizerState::Ended || !controlTap_)
        return;
    if (auto record = controlRecordAtPoint(recognizer.locationInView(this)))
        controlTap_(record, recognizer.numberOfTouches());
}

platform::View* TRMapHeadlessControlsView::hitTest(platform::Point point,
                                                   const platform::Event* event) {
    // Subviews keep their hits, so indicators stay tappable. A hit on this view itself counts only
    // over a control record; otherwise nil lets the touch go on to the map below.
    platform::View* hit = platform::View::hitTest(point, event);
    if (hit == this && !controlRecordAtPoint(point))
        return nullptr;
    return hit;
}
