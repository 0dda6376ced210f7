/*
 * Lays out and animates an overlay split in two: rows in a strip at the top of the viewport and
 * tools in a strip at the bottom, with a stretched shadow image on the map side of both. Layout
 * starts with the tools, because the top of their shadow limits the room left for the rows; the
 * close button comes last, as it hangs on the bottom edge of the rows' box. The covered heights
 * are kept in two fields, which occupySizeInSuperview hands out. The slides change only transforms
 * and alpha, so the laid-out frames stay the resting place.
 */
#include "app/overlay/TROnMapOverlayBannerViewController.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

constexpr double kBannerDuration = 0.25;
// Room beside the tools, added to the side margins.
constexpr double kBannerToolSideGap = 8;

// Autoresizing is off because the layout code sets the frame of the container inside the box
// itself; a new box size must not stretch it as well.
std::shared_ptr<platform::View> bannerBox() {
    auto box = std::make_shared<platform::View>();
    box->setBackgroundColor(TRUIResourceManager::currentScheme().commonOpaqueBarBGColor());
    box->setAutoresizesSubviews(false);
    return box;
}

// Stretched over the full viewport width, while the layout takes the height from the image itself,
// so the edge keeps its thickness.
std::shared_ptr<platform::ImageView> bannerShadow(const char* name) {
    auto shadow = std::make_shared<platform::ImageView>(KSImageNamed(name));
    shadow->setContentMode(platform::ViewContentMode::ScaleToFill);
    return shadow;
}

// A view without an image counts as 0 high, and the layout then closes up as if there were no
// shadow.
double bannerImageHeight(const std::shared_ptr<platform::ImageView>& view) {
    return view && view->image() ? view->image()->height() : 0;
}

} // namespace

TROnMapOverlayBannerViewController::~TROnMapOverlayBannerViewController() {
    // Dropped while shown: its views leave the screen with it.
    if (infoContainerBox_)
        infoContainerBox_->removeFromSuperview();
    // The shadows are siblings of the boxes, not children, so they have to be removed by
    // themselves.
    if (infoContainerShadow_)
        infoContainerShadow_->removeFromSuperview();
    if (toolContainerBox_)
        toolContainerBox_->removeFromSuperview();
    if (toolContainerShadow_)
        toolContainerShadow_->removeFromSuperview();
}

std::shared_ptr<TROnMapOverlayBannerViewController>
TROnMapOverlayBannerViewController::bannerControllerForItemDelegate(
    const std::shared_ptr<TRItem>& item, const std::shared_ptr<Delegate>& delegate) {
    auto banner =
        make<TROnMapOverlayBannerViewController>(TROnMapOverlayContentTypeItem, item, delegate);
    banner->reloadAllData();
    return banner;
}

std::shared_ptr<TROnMapOverlayBannerViewController>
TROnMapOverlayBannerViewController::bannerControllerForContentTypeShowCloseButtonDelegate(
    int64_t contentType, bool showCloseButton, const std::shared_ptr<Delegate>& delegate) {
    auto banner = make<TROnMapOverlayBannerViewController>(int32_t(contentType), nullptr, delegate);
    banner->setCloseButtonHidden(!showCloseButton);
    banner->reloadAllData();
    return banner;
}

// May run again: the guards keep views that exist, and after deallocSubViews, which empties the
// fields, they are built anew. The base class goes first, since the containers are put into the
// boxes right after.
void TROnMapOverlayBannerViewController::initializeData() {
    TROnMapOverlayViewController::initializeData();
    if (!infoContainerBox_) {
        infoContainerBox_ = bannerBox();
        infoContainerBox_->addSubview(infoViewContainer());
    }
    if (!infoContainerShadow_)
        infoContainerShadow_ = bannerShadow("onmap_panel_shadow_bottom");
    if (!toolContainerBox_) {
        toolContainerBox_ = bannerBox();
        toolContainerBox_->addSubview(toolViewContainer());
    }
    if (!toolContainerShadow_)
        toolContainerShadow_ = bannerShadow("onmap_panel_shadow_top");
}

// Own views go before the base class part, the reverse of initializeData. With the fields empty, a
// later layout finds no boxes: the tool area answers the bottom of the viewport and the rows count
// as not shown.
void TROnMapOverlayBannerViewController::deallocSubViews() {
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             infoContainerBox_, infoContainerShadow_, toolContainerBox_, toolContainerShadow_})
        if (view)
            view->removeFromSuperview();
    infoContainerBox_.reset();
    infoContainerShadow_.reset();
    toolContainerBox_.reset();
    toolContainerShadow_.reset();
    TROnMapOverlayViewController::deallocSubViews();
}

void TROnMapOverlayBannerViewController::addViewsToPresenteeView(
    const std::shared_ptr<platform::View>& view) {
    // The order is the stacking order: each shadow lies under its box, and the close button is
    // last because it overlaps the edge of the rows' box and must stay on top.
    if (view)
        for (const auto& part : std::initializer_list<std::shared_ptr<platform::View>>{
                 infoContainerShadow_, infoContainerBox_, toolContainerShadow_, toolContainerBox_,
                 closeButton()})
            if (part)
                view->addSubview(part);
    TROnMapOverlayViewController::addViewsToPresenteeView(view);
    // Nothing counts as covered until resizeToFitViewportTargetRect has measured the views in
    // their new superview.
    infoOccupyHeight_ = 0;
    toolOccupyHeight_ = 0;
}

void TROnMapOverlayBannerViewController::removeViewsFromPresenteeView() {
    for (const auto& part : std::initializer_list<std::shared_ptr<platform::View>>{
             infoContainerShadow_, infoContainerBox_, toolContainerShadow_, toolContainerBox_,
             closeButton()})
        if (part)
            part->removeFromSuperview();
    TROnMapOverlayViewController::removeViewsFromPresenteeView();
    infoOccupyHeight_ = 0;
    toolOccupyHeight_ = 0;
}

// Answers zero on all sides once a dismissal has begun, even though the strips are still sliding
// out, so the space counts as free from the start of the animation.
platform::EdgeInsets TROnMapOverlayBannerViewController::occupySizeInSuperview() const {
    if (isDismissing())
        return {};
    return platform::EdgeInsets{infoOccupyHeight_, 0, toolOccupyHeight_, 0};
}

// shared_from_this needs a controller already held by a shared_ptr, so this cannot be called from
// a constructor. Without a delegate the margins are all 0.
platform::EdgeInsets TROnMapOverlayBannerViewController::contentMargins() {
    auto owner = delegate();
    if (!owner)
        return {};
    auto self = shared_from_this();
    return platform::EdgeInsets{owner->contentMarginTopForController(self),
                                owner->contentMarginLeftForController(self),
                                owner->contentMarginBottomForController(self),
                                owner->contentMarginRightForController(self)};
}

// Works upward from the bottom edge. With a viewport from 0 to 800, a bottom margin of 20, tools
// 44 high and a shadow of 6, the box starts at 736 and is 64 high, the shadow starts at 730, 70
// points count as covered and 730 is returned.
double TROnMapOverlayBannerViewController::layoutToolArea(const platform::Rect& v,
                                                          const platform::EdgeInsets& m) {
    auto tools = toolViewContainer();
    // An empty tool container counts as none: no bar and no lone shadow
    // strip at the bottom.
    if (!tools || tools->containerSubviews().empty() || !toolContainerBox_) {
        // The frames collapse onto the bottom edge, since an earlier layout may have left a full
        // bar there. toolOccupyHeight_ keeps the 0 that the caller set.
        if (toolContainerBox_)
            toolContainerBox_->setFrame({v.x, v.maxY(), v.width, 0});
        if (toolContainerShadow_)
            toolContainerShadow_->setFrame({v.x, v.maxY(), v.width, 0});
        return v.maxY();
    }
    const double available = v.maxY() - v.y - m.bottom;
    const platform::Size fit = tools->contentSizeThatFits(platform::Size{
        v.width - (m.left + kBannerToolSideGap) - (m.right + kBannerToolSideGap), available});
    const double height = std::min(fit.height, available);
    const platform::Rect box{v.x, v.maxY() - (m.bottom + height), v.width, m.bottom + height};
    toolContainerBox_->setFrame(box);
    // Placed at the top of the box, so the bottom margin shows as a strip of the bar's colour
    // under the tools. Centred on the whole box, not between the margins.
    tools->setFrame({(box.width - fit.width) / 2, 0, fit.width, height});
    const double shadowHeight = bannerImageHeight(toolContainerShadow_);
    // Along the box, so a viewport that does not start at the view's left
    // edge keeps the shadow under the box.
    toolContainerShadow_->setFrame({v.x, box.y - shadowHeight, v.width, shadowHeight});
    toolOccupyHeight_ = std::max(0.0, v.maxY() - (box.y - shadowHeight));
    return box.y - shadowHeight;
}

// The rows are shown whole or not at all. With a tool top of 730, a top margin of 20 and a shadow
// of 6 they have 704 points; rows of 120 then give a box of 140 and a covered height of 146 when
// the viewport starts at 0.
bool TROnMapOverlayBannerViewController::layoutInfoArea(const platform::Rect& v,
                                                        const platform::EdgeInsets& m,
                                                        double toolTop) {
    auto info = infoViewContainer();
    if (!info || !infoContainerBox_)
        return false;
    const double room = toolTop - v.y;
    const double shadowImage = bannerImageHeight(infoContainerShadow_);
    // The shadow is taken off as well, so the strip never runs into the tool area. Kept at 0 or
    // more, because a low viewport can leave less than the margin.
    const double rowsRoom = std::max(0.0, room - m.top - shadowImage);
    const platform::Size fit =
        info->contentSizeThatFits(platform::Size{v.width - m.left - m.right, rowsRoom});
    double boxHeight = 0, shadowHeight = 0;
    const bool shown = fit.height > 0 && fit.height <= rowsRoom;
    if (shown) {
        boxHeight = m.top + fit.height;
        shadowHeight = shadowImage;
        info->setFrame({m.left, m.top, fit.width, fit.height});
    } else {
        info->setFrame({m.left, m.top, fit.width, 0});
        // Without rows the box shrinks to the top margin, and the shadow stays only if it fits
        // too. With a margin of 20 and a shadow of 6, room for 26 keeps both, 25 keeps only the
        // box and 15 neither.
        if (room >= m.top) {
            boxHeight = m.top;
            shadowHeight = room >= m.top + shadowImage ? shadowImage : 0;
        }
    }
    infoContainerBox_->setFrame({v.x, v.y, v.width, boxHeight});
    if (infoContainerShadow_)
        infoContainerShadow_->setFrame({v.x, v.y + boxHeight, v.width, shadowHeight});
    // Counted from the superview's top, so it includes the viewport's own offset.
    infoOccupyHeight_ = v.y + boxHeight + shadowHeight;
    return shown;
}

void TROnMapOverlayBannerViewController::resizeToFitViewportTargetRect(
    const platform::Rect& viewport, const platform::Rect& targetRect) {
    infoOccupyHeight_ = 0;
    toolOccupyHeight_ = 0;
    // Frames describe the resting place, so a translation left by a slide has to be cleared before
    // they are set.
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             infoContainerBox_, infoContainerShadow_, toolContainerBox_, toolContainerShadow_,
             closeButton()})
        if (view)
            view->setTransform(platform::AffineTransform{});
    const platform::EdgeInsets margins = contentMargins();
    auto button = closeButton();
    // The button keeps clear of the superview's right safe area even when the viewport reaches
    // under it: a superview 812 wide with an inset of 44 gives a limit of 768. Without a superview
    // the viewport's edge counts.
    double rightLimit = viewport.maxX();
    if (button)
        if (auto* holder = button->superview())
            rightLimit =
                std::min(rightLimit, holder->bounds().maxX() - holder->safeAreaInsets().right);
    // Must come before layoutInfoArea, which needs this value as its lower limit.
    const double toolTop = layoutToolArea(viewport, margins);
    const bool rows = layoutInfoArea(viewport, margins, toolTop);
    if (button) {
        const platform::Size side{button->bounds().width, button->bounds().height};
        if (rows) {
            const double boxBottom = infoContainerBox_->frame().maxY();
            // Centred on the box's bottom edge, so half of it overlaps the rows. A button 30 high
            // on a box ending at 140 reaches down to 155.
            button->setCenter({rightLimit - side.width / 2, boxBottom});
            // The button hangs below the box: the map's part under the
            // banner starts below it, so nothing the map puts at its top
            // edge (the scale ruler) lies under the button.
            infoOccupyHeight_ = std::max(infoOccupyHeight_, button->frame().maxY());
        } else {
            // Out of sight beyond the right edge.
            const double y = infoContainerBox_ ? infoContainerBox_->frame().maxY() : viewport.y;
            // The centre lies one and a half widths past the edge, which leaves a full button
            // width between the edge and the button.
            button->setCenter({viewport.maxX() + side.width + side.width / 2, y});
        }
    }
    TROnMapOverlayViewController::resizeToFitViewportTargetRect(viewport, targetRect);
}

// ---- Animations ----

void TROnMapOverlayBannerViewController::moveAwayAndFade(bool fade) {
    // The distances come from the current frames, so the layout has to be done before an animation
    // starts. The shadows and the close button travel as far as the box they belong to.
    const double up = infoContainerBox_ ? infoContainerBox_->frame().height : 0;
    const double down = toolContainerBox_ ? toolContainerBox_->frame().height : 0;
    const std::pair<std::shared_ptr<platform::View>, double> moves[] = {
        {infoContainerBox_, -up},  {infoContainerShadow_, -up},  {closeButton(), -up},
        {toolContainerBox_, down}, {toolContainerShadow_, down},
    };
    for (const auto& [view, dy] : moves) {
        if (!view)
            continue;
        view->setTransform(platform::affineTransformMakeTranslation(0, dy));
        if (fade)
            view->setAlpha(0);
    }
}

void TROnMapOverlayBannerViewController::playPresentAnimationWithCompletion(
    std::function<void()> completion) {
    // Put at the start of the slide without animation. Alpha is left alone here; the animation
    // sets it to 1, which also brings back views that an earlier dismissal faded out.
    moveAwayAndFade(false);
    // Weak, so the animation does not keep the controller alive. The completion is captured by
    // itself and runs even if the controller is gone by then.
    std::weak_ptr<TROnMapOverlayViewController> weak = shared_from_this();
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        kBannerDuration, 0, platform::ViewAnimationOptionCurveEaseOut,
        [weak] {
            auto self = std::static_pointer_cast<TROnMapOverlayBannerViewController>(weak.lock());
            if (!self)
                return;
            for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
                     self->infoContainerBox_, self->infoContainerShadow_, self->closeButton(),
                     self->toolContainerBox_, self->toolContainerShadow_})
                if (view) {
                    view->setTransform(platform::AffineTransform{});
                    view->setAlpha(1);
                }
        },
        [completion = std::move(completion)](bool) {
            if (completion)
                completion();
        });
}

void TROnMapOverlayBannerViewController::playDismissAnimationWithCompletion(
    std::function<void()> completion) {
    std::weak_ptr<TROnMapOverlayViewController> weak = shared_from_this();
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        kBannerDuration, 0, platform::ViewAnimationOptionCurveEaseIn,
        [weak] {
            // Unlike the presentation, this moves the views inside the animation and fades them on
            // the way.
            if (auto self =
                    std::static_pointer_cast<TROnMapOverlayBannerViewController>(weak.lock()))
                self->moveAwayAndFade(true);
        },
        [completion = std::move(completion)](bool) {
            if (completion)
                completion();
        });
}
