/*
 * Shows colour values in two forms: a slot in a colour grid and a swatch at the edge of a table
 * row. Both convert the packed colour with TRPlatformColorOfKSColor, whose empty result means no
 * colour; the slot then turns clear, the cell draws a cross. The slot is built whole and changes
 * its background with selection and highlight. The cell makes its swatch at the first setCellColor
 * and serves as the swatch's drawer, so a new colour appears through a redraw.
 */
#include "detail/editors/TRColorViews.h"

#include <algorithm>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

std::optional<platform::Color> TRPlatformColorOfKSColor(KSColor color) {
    if (KSColorIsNone(color))
        return std::nullopt;
    // The colour channels are bytes, but alpha is a percentage: 50 gives 0.5, 100 gives 1, and
    // larger values are held at 1.
    return platform::Color{KSColorRedByte(color) / 255.0, KSColorGreenByte(color) / 255.0,
                           KSColorBlueByte(color) / 255.0,
                           std::min(KSColorAlphaByte(color) / 100.0, 1.0)};
}

// ---- TRColorSlot

TRColorSlot::TRColorSlot(const Rect& frame) : KSCollectionScrollCell(frame) {
    setCornerRadius(8);
    setBackgroundColor(TRUIResourceManager::currentScheme().commonContentLightBGColor());
    colorView_ = std::make_shared<platform::View>(bounds());
    colorView_->setCornerRadius(6);
    colorView_->setBackgroundColor(platform::Color::clearColor());
    // With interaction off the colour view takes no touches itself and leaves them to the slot
    // around it.
    colorView_->setUserInteractionEnabled(false);
    addSubview(colorView_);
}

std::shared_ptr<TRColorSlot> TRColorSlot::slotWithColor(KSColor color) {
    auto slot = std::make_shared<TRColorSlot>(Rect{});
    slot->setPadding(4);
    slot->setColor(color);
    return slot;
}

void TRColorSlot::setColor(KSColor color) {
    color_ = color;
    colorView_->setBackgroundColor(
        TRPlatformColorOfKSColor(color).value_or(platform::Color::clearColor()));
}

// layoutSubviews reads the padding, so a change shows at the next layout pass.
void TRColorSlot::setPadding(double padding) {
    if (padding == padding_)
        return;
    padding_ = padding;
    setNeedsLayout();
}

// A slot 40 wide with padding 4 gives a colour view 32 wide at 4. One smaller than twice its
// padding, such as a slot still at its zero frame, gets a size of 0 instead of a negative one.
void TRColorSlot::layoutSubviews() {
    KSCollectionScrollCell::layoutSubviews();
    const Rect b = bounds();
    colorView_->setFrame(Rect{b.x + padding_, b.y + padding_, std::max(b.width - 2 * padding_, 0.0),
                              std::max(b.height - 2 * padding_, 0.0)});
}

// An unchanged state returns early, so a repeated call starts no new animation. The base call
// comes first because updateBackgroundAnimated reads the state it sets.
void TRColorSlot::setSelected(bool selected, bool animated) {
    if (selected == this->selected())
        return;
    KSCollectionScrollCell::setSelected(selected, animated);
    updateBackgroundAnimated(animated);
}

// Highlight and selection share one background, so a slot that loses its highlight while selected
// keeps the selected colour.
void TRColorSlot::setHighlighted(bool highlighted, bool animated) {
    if (highlighted == this->highlighted())
        return;
    KSCollectionScrollCell::setHighlighted(highlighted, animated);
    updateBackgroundAnimated(animated);
}

void TRColorSlot::updateBackgroundAnimated(bool animated) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const platform::Color color = selected() || highlighted() ? scheme.commonSelectedBGColor()
                                                              : scheme.commonContentLightBGColor();
    if (!animated) {
        setBackgroundColor(color);
        return;
    }
    // Held weakly so that the animation block does not keep the slot alive.
    std::weak_ptr<platform::View> weak = sharedView();
    platform::View::animateWithDurationAnimations(0.4, [weak, color] {
        if (auto self = weak.lock())
            self->setBackgroundColor(color);
    });
}

// ---- TRColorCell

TRColorCell::TRColorCell(const std::string& reuseIdentifier,
                         const std::shared_ptr<TRSimpleCellDelegate>& delegate)
    : TRSimpleCell(reuseIdentifier, delegate) {}

// The invalid colour is compared here and nowhere else, so setInvalidColor has to come before this
// call to count.
void TRColorCell::setCellColor(KSColor color) {
    if (!swatch_) {
        swatch_ = std::make_shared<KSCustomDrawView>(Rect{0, 0, kSwatchSide, kSwatchSide});
        swatch_->setClipsToBounds(true);
        swatch_->setBackgroundColor(platform::Color::clearColor());
        // This pointer shares ownership with the cell but points at its drawer base. It needs a
        // cell that already has a shared owner, which rules out doing this in the constructor.
        swatch_->setDrawer(std::shared_ptr<KSCustomDrawViewDrawer>(
            sharedView(), static_cast<KSCustomDrawViewDrawer*>(this)));
        contentView()->addSubview(swatch_);
        setNeedsLayout();
    }
    const bool invalid = !KSColorIsNone(invalidColor_) && color == invalidColor_;
    drawColor_ = invalid ? std::nullopt : TRPlatformColorOfKSColor(color);
    swatch_->setNeedsDisplay();
}

// The size comes from the view's bounds, not from rect. For the 30-point swatch the box is 26 wide
// at 2, and its border, 2 wide and centred on that edge, covers 1 to 3.
void TRColorCell::drawCustomViewInRect(KSCustomDrawView& view, const Rect& rect) {
    (void)rect;
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context)
        return;
    const Rect b = view.bounds();
    // Inset so the border and its shadow stay inside the clipped swatch.
    const Rect box{b.x + 2, b.y + 2, b.width - 4, b.height - 4};
    context->saveState();
    context->setShadow(platform::Size{0, 0}, 3);
    context->setFillColor(drawColor_.value_or(platform::Color::whiteColor()));
    context->setStrokeColor(platform::Color::whiteColor());
    context->setLineWidth(2);
    context->beginPath();
    context->addPath(KSCreateRoundedRectPath(KSGRectFromPlatform(box), 5));
    context->drawPath(platform::PathDrawingMode::FillStroke);
    // Drops the shadow, so the cross below is drawn without it.
    context->restoreState();
    if (drawColor_)
        return;
    context->saveState();
    context->setStrokeColor(platform::Color{1, 0, 0, 0.8});
    context->setLineWidth(4);
    context->setLineCap(platform::LineCap::Round);
    platform::Path cross;
    // For a side of 30 the cross runs from 10 to 20, and the round caps of the 4-wide line add 2
    // at each end.
    cross.moveTo(platform::Point{10, 10});
    cross.lineTo(platform::Point{b.width - 10, b.height - 10});
    cross.moveTo(platform::Point{b.width - 10, 10});
    cross.lineTo(platform::Point{10, b.height - 10});
    context->beginPath();
    context->addPath(cross);
    context->strokePath();
    context->restoreState();
}

void TRColorCell::layoutSubviews() {
    // The base places the labels, so it has to run before they are cut to make room for the
    // swatch.
    TRSimpleCell::layoutSubviews();
    if (!swatch_)
        return;
    platform::View* content = contentView();
    const Rect cb = content->bounds();
    const double x = cb.maxX() - content->layoutMargins().right - kSwatchSide;
    swatch_->setFrame(Rect{x, (cb.height - kSwatchSide) / 2, kSwatchSide, kSwatchSide});
    for (platform::Label* label : {textLabel(), detailTextLabel()}) {
        if (!label)
            continue;
        Rect f = label->frame();
        // With a content width of 320 and a right margin of 16, x is 274, so a label reaching past
        // 264 is narrowed. One that starts beyond 264 gets width 0.
        if (f.maxX() > x - 10) {
            f.width = std::max(x - 10 - f.x, 0.0);
            label->setFrame(f);
        }
    }
}
