/*
 * Shows a content view in a panel over an optional backdrop, as a bottom sheet, top banner,
 * centred card, padded viewport or full view. Construction builds the backdrop, then the shadow
 * image, then the group view that holds shadow and content. Every layout and measuring pass goes
 * through framesInBounds, which works out the frames for the mode, and one method then either
 * applies them or only reports a size. The two transit methods touch only alpha and transform,
 * while layout sets the group's bounds and centre, so a layout during an animation does not
 * disturb it.
 */
#include "uikit/snap/TRBasicSnapPanelView.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "ui/VisualEffectView.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/extension/KSUIButtonExtension.h"

namespace {

using platform::EdgeInsets;
using platform::Rect;
using platform::Size;

constexpr const char* kSnapShadowUpImage = "slide_panel_shadow_up_bg";
constexpr const char* kSnapShadowFullImage = "slide_panel_shadow_full_bg";
constexpr const char* kSnapBannerPlainImage = "slide_panel_top_banner_plain_bg";
constexpr const char* kSnapBannerImage = "slide_panel_top_banner_bg";
constexpr double kSnapSheetPadWidth = 400;
constexpr double kSnapSheetMinWidth = 160;
constexpr double kSnapSheetMaxWidth = 360;
// Scales of the hidden state: a card 300 wide shrinks to 185.4, a full view only to nine tenths.
constexpr double kSnapOutScaleCard = 0.618;
constexpr double kSnapOutScaleFull = 0.9;

bool snapIsSheet(int32_t mode) {
    return mode == TRSnapPanelViewModeBottomSheetBlur || mode == TRSnapPanelViewModeBottomSheetDim;
}

bool snapIsCard(int32_t mode) {
    return mode == TRSnapPanelViewModeCenterCard || mode == TRSnapPanelViewModeCenterCardAlike;
}

bool snapHasBlur(int32_t mode) {
    return mode == TRSnapPanelViewModeBottomSheetBlur || mode == TRSnapPanelViewModeViewport ||
           snapIsCard(mode);
}

// Half the image's width as the platform computes it, in single precision.
double snapHalfWidth(const KSImage& image) {
    // Rounds down, so an odd width still leaves a whole column to stretch: width 33 gives 16, and
    // the right cap is 33 - 16 - 1 = 16.
    return std::floor(static_cast<float>(image.width()) / 2.0f);
}

// The cap insets of each shadow image: the stretched row and column lie
// where the image's artwork is plain.
KSImageCapInsets snapCapInsets(const std::string& name, const KSImage& image) {
    const double w = image.width();
    const double h = image.height();
    const double half = snapHalfWidth(image);
    // In each case the two vertical caps add up to h - 1 and the two horizontal ones to w - 1,
    // which leaves one row and one column to stretch. Here that row is the last but one, so the
    // artwork above it keeps its height: h = 60 gives caps 58 and 1.
    if (name == kSnapShadowUpImage)
        return KSImageCapInsets{h - 2, half, 1, w - half - 1};
    if (name == kSnapShadowFullImage)
        return KSImageCapInsets{31, half, h - 32, w - half - 1};
    return KSImageCapInsets{1, half, h - 2, w - half - 1};
}

// Each side is capped on its own: 500 by 80 wanted from 320 by 200 offered gives 320 by 80.
Size snapCapped(Size wanted, Size offered) {
    return Size{std::min(wanted.width, offered.width), std::min(wanted.height, offered.height)};
}

// Offered sizes never go below zero: a view not laid out yet (zero bounds)
// must not hand its content a negative size.
Size snapOffered(double width, double height) {
    return Size{std::max(width, 0.0), std::max(height, 0.0)};
}

} // namespace

// Returns null without content, or when the content does not also derive from KSContentView, since
// the panel could not ask it for a size. Callers must check the result.
std::shared_ptr<TRBasicSnapPanelView> TRBasicSnapPanelView::initWithModeContentViewDelegate(
    int32_t mode, const std::shared_ptr<platform::View>& contentView,
    const std::shared_ptr<TRBasicSnapPanelViewDelegate>& delegate) {
    if (!contentView)
        return nullptr;
    if (!KSExpect(dynamic_cast<KSContentView*>(contentView.get()) != nullptr))
        return nullptr;
    return std::make_shared<TRBasicSnapPanelView>(mode, contentView, delegate);
}

TRBasicSnapPanelView::TRBasicSnapPanelView(
    int32_t mode, const std::shared_ptr<platform::View>& contentView,
    const std::shared_ptr<TRBasicSnapPanelViewDelegate>& delegate)
    : platform::View(Rect{}), mode_(mode), delegate_(delegate), contentView_(contentView) {
    // The panel follows its superview's size, and the new size reaches the content through
    // frameDidChange. Its own subviews are not autoresized, because their frames are computed and
    // would otherwise be changed twice.
    setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                        platform::ViewAutoresizingFlexibleHeight);
    setAutoresizesSubviews(false);
    initializeSubviews();
    // Set last, so that layoutSubviews does nothing until the subviews exist.
    initialized_ = true;
}

TRBasicSnapPanelView::~TRBasicSnapPanelView() = default;

// Picks the backdrop by mode; a top banner gets none. Whether one exists also decides what
// sizeThatFits reports. An existing backdrop is kept, so a repeated call adds no second one.
void TRBasicSnapPanelView::buildBackdrop() {
    if (fullFillBG_)
        return;
    if (snapHasBlur(mode_)) {
        auto blur = std::make_shared<platform::VisualEffectView>(platform::BlurEffectStyle::Dark);
        blur->setBackgroundColor(platform::Color{0, 0, 0, 0});
        fullFillBG_ = blur;
    } else if (mode_ == TRSnapPanelViewModeBottomSheetDim) {
        fullFillBG_ = std::make_shared<platform::View>();
        fullFillBG_->setBackgroundColor(platform::Color{0, 0, 0, 0.7});
    } else if (mode_ == TRSnapPanelViewModeFullView) {
        auto delegate = delegate_.lock();
        // During construction the delegate is handed a panel that has no group view yet, so it
        // should not rely on the panel's layout here. Without a delegate or an image the full view
        // simply has no backdrop.
        auto image = delegate ? delegate->fullscreenImageForSnapPanelView(*this) : nullptr;
        if (image) {
            auto imageView = std::make_shared<platform::ImageView>(image);
            imageView->setContentMode(platform::ViewContentMode::ScaleToFill);
            fullFillBG_ = imageView;
        }
    }
    if (fullFillBG_)
        addSubview(fullFillBG_);
}

// Chooses the shadow image and the paddings that match its border. Full view leaves early and
// keeps the paddings as they were initialised.
void TRBasicSnapPanelView::buildShadowImageView() {
    if (panelGroupBG_ || mode_ == TRSnapPanelViewModeFullView)
        return;
    std::string name;
    switch (mode_) {
    case TRSnapPanelViewModeBottomSheetBlur:
    case TRSnapPanelViewModeBottomSheetDim:
        name = kSnapShadowUpImage;
        // The bottom is 0 because a sheet stands on the lower edge of the bounds and shows no
        // shadow there.
        shadowPadding_ = EdgeInsets{12, 14, 0, 14};
        break;
    case TRSnapPanelViewModeViewport:
    case TRSnapPanelViewModeCenterCard:
    case TRSnapPanelViewModeCenterCardAlike:
        name = kSnapShadowFullImage;
        shadowPadding_ = EdgeInsets{20, 14, 16, 14};
        break;
    case TRSnapPanelViewModeTopBanner: {
        const bool phone = KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch();
        name = phone ? kSnapBannerPlainImage : kSnapBannerImage;
        shadowPadding_ = EdgeInsets{0, 0, phone ? 1.0 : 16.0, 0};
        break;
    }
    default:
        return;
    }
    // Set before the image is looked up, so a missing image costs only the background and the
    // content keeps its place. With the sheet's shadow padding this makes total insets of 16 at
    // the top, 18 at each side and 4 at the bottom.
    contentPadding_ = EdgeInsets{4, 4, 4, 4};
    auto image = KSImageNamed(name);
    if (!image) {
        KSLogError("Snap panel image %@ missing", name);
        return;
    }
    panelGroupBG_ =
        KSUIImageView::initWithResizeableImageCapInsets(image, snapCapInsets(name, *image));
    panelGroupBG_->setBackgroundColor(std::nullopt);
}

// The order sets the stacking: backdrop lowest, then the group, and within the group the shadow
// image under the content.
void TRBasicSnapPanelView::initializeSubviews() {
    buildBackdrop();
    buildShadowImageView();
    if (!panelGroup_) {
        panelGroup_ = std::make_shared<platform::View>();
        panelGroup_->setBackgroundColor(std::nullopt);
        panelGroup_->setAutoresizesSubviews(false);
        if (panelGroupBG_)
            panelGroup_->addSubview(panelGroupBG_);
        if (auto content = contentView_.lock())
            panelGroup_->addSubview(content);
        addSubview(panelGroup_);
    }
}

// Asked anew on each measuring or layout pass, so a changed answer takes effect at the next one.
EdgeInsets TRBasicSnapPanelView::viewportPadding() {
    if (auto delegate = delegate_.lock())
        return delegate->viewportPaddingForSnapPanelView(*this);
    return EdgeInsets{};
}

void TRBasicSnapPanelView::setPanelBGHighlighted(bool highlighted) {
    if (mode_ != TRSnapPanelViewModeTopBanner)
        return;
    if (auto imageView = std::dynamic_pointer_cast<platform::ImageView>(panelGroup_))
        imageView->setHighlighted(highlighted);
}

// Puts the panel in its hidden state at once; it starts no animation itself. Sheets slide out
// below and banners above, staying opaque, while the other modes fade and shrink.
void TRBasicSnapPanelView::animationTransitOut() {
    if (fullFillBG_)
        fullFillBG_->setAlpha(0);
    if (!panelGroup_)
        return;
    // Bounds are not affected by the transform, so calling this twice gives the same offset.
    // Layout must have run first: with a height of 0 a sheet or banner would not move.
    const double height = panelGroup_->bounds().height;
    if (snapIsSheet(mode_)) {
        panelGroup_->setAlpha(1);
        panelGroup_->setTransform(platform::affineTransformMakeTranslation(0, height));
    } else if (mode_ == TRSnapPanelViewModeTopBanner) {
        panelGroup_->setAlpha(1);
        panelGroup_->setTransform(platform::affineTransformMakeTranslation(0, -height));
    } else if (mode_ == TRSnapPanelViewModeViewport || snapIsCard(mode_)) {
        panelGroup_->setAlpha(0);
        panelGroup_->setTransform(
            platform::affineTransformMakeScale(kSnapOutScaleCard, kSnapOutScaleCard));
    } else {
        panelGroup_->setAlpha(0);
        panelGroup_->setTransform(
            platform::affineTransformMakeScale(kSnapOutScaleFull, kSnapOutScaleFull));
    }
}

// Undoes every change of animationTransitOut, whatever the mode, so the panel returns to the place
// layout gave it.
void TRBasicSnapPanelView::animationTransitIn() {
    if (fullFillBG_)
        fullFillBG_->setAlpha(1);
    if (!panelGroup_)
        return;
    panelGroup_->setAlpha(1);
    panelGroup_->setTransform(platform::AffineTransform{});
}

// Lays out within the same call instead of waiting for the next layout pass, so the frames match
// the new bounds at once.
void TRBasicSnapPanelView::frameDidChange(const Rect& oldFrame) {
    platform::View::frameDidChange(oldFrame);
    layoutContentInBounds();
}

void TRBasicSnapPanelView::layoutContentInBounds() {
    if (contentView_.lock())
        caculateBestSizeAndLayoutInBoundsLayout(bounds(), true);
}

// A window wider than 400 gives 400 whatever the bounds. Otherwise the width is held between 160
// and 360: 120 gives 160, 320 stays 320 and 390 gives 360. The result may therefore exceed narrow
// bounds.
double TRBasicSnapPanelView::sheetWidthLimitForBoundsWidth(double width) {
    if (KSDevice::currentDeviceWindowWidth() > kSnapSheetPadWidth)
        return kSnapSheetPadWidth;
    if (width < kSnapSheetMinWidth)
        return kSnapSheetMinWidth;
    return std::min(width, kSnapSheetMaxWidth);
}

// The content is held weakly; once it is gone the cast of a null pointer yields null and an empty
// size is answered.
Size TRBasicSnapPanelView::wantedContentSize(Size offered) {
    auto view = contentView_.lock();
    auto* content = dynamic_cast<KSContentView*>(view.get());
    return content ? content->contentSizeThatFits(offered) : Size{};
}

// Works out both frames and applies nothing. The panel's frame is in this view's coordinates, the
// content's in the panel's own, which is why the content's origin is made of insets alone.
TRBasicSnapPanelView::Frames TRBasicSnapPanelView::framesInBounds(const Rect& b) {
    const EdgeInsets S = shadowPadding_;
    const EdgeInsets C = contentPadding_;
    const double T = S.top + C.top;
    const double L = S.left + C.left;
    const double B = S.bottom + C.bottom;
    const double R = S.right + C.right;
    const EdgeInsets V = viewportPadding();
    const double X = b.x, Y = b.y, W = b.width, H = b.height;
    Frames f;
    if (snapIsSheet(mode_)) {
        const double P = sheetWidthLimitForBoundsWidth(W);
        // The larger inset wins, they are not added. In bounds of 390 by 800 with a width limit of
        // 360 and a viewport bottom of 34, the content is offered 324 by 750. If it wants 324 by
        // 200, the panel becomes 360 by 250 at (15, 550).
        const double bottom = std::max(B, V.bottom);
        const Size offered = snapOffered(P - L - R - V.left - V.right, H - T - bottom - V.top);
        const Size c = snapCapped(wantedContentSize(offered), offered);
        const double width = L + c.width + R;
        const double height = T + c.height + bottom;
        f.panel = Rect{X + V.left + (W - V.left - V.right) / 2 - width / 2, Y + H - height, width,
                       height};
        f.content = Rect{L, T, c.width, c.height};
    } else if (mode_ == TRSnapPanelViewModeViewport) {
        // The panel fills the padded bounds and the content takes what is left, without being
        // asked for a size. An area of 300 by 200 leaves 264 by 156.
        const KSGRect r = KSGRectInsetByEdgeInsets(KSGRectFromPlatform(b),
                                                   KSGEdgeInsets{V.top, V.left, V.bottom, V.right});
        f.panel = KSPlatformRect(r);
        f.content =
            Rect{L, T, std::max(r.size.width - L - R, 0.0), std::max(r.size.height - T - B, 0.0)};
    } else if (mode_ == TRSnapPanelViewModeTopBanner) {
        // The banner spans the full width, and only its height follows the content. On a phone
        // with a viewport top of 44, content 60 high gives 44 + 60 + 5 = 109.
        const double left = std::max(L, V.left);
        const double top = std::max(T, V.top);
        const Size offered = snapOffered(W - left - std::max(R, V.right), H - top - B - V.bottom);
        const Size c = snapCapped(wantedContentSize(offered), offered);
        f.panel = Rect{X, Y, W, top + c.height + B};
        f.content = Rect{left, top, c.width, c.height};
    } else if (snapIsCard(mode_)) {
        // The content is offered the whole bounds and its answer is used uncapped. The content is
        // what gets centred, not the panel, whose top and bottom insets differ: 200 by 100 in 400
        // by 600 without viewport padding puts a panel of 236 by 144 at (82, 226).
        const Size c = wantedContentSize(Size{W, H});
        // Centred on the middle of the area inside the viewport padding.
        f.panel = Rect{X + V.left + (W - V.left - V.right) / 2 - c.width / 2 - L,
                       Y + V.top + (H - V.top - V.bottom) / 2 - c.height / 2 - T, L + c.width + R,
                       T + c.height + B};
        f.content = Rect{L, T, c.width, c.height};
    } else {
        // The panel covers the bounds and only the content keeps clear of the viewport padding,
        // down to a size of zero at the least.
        const double left = std::max(L, V.left);
        const double top = std::max(T, V.top);
        f.panel = b;
        f.content = Rect{left, top, std::max(W - left - std::max(R, V.right), 0.0),
                         std::max(H - top - std::max(B, V.bottom), 0.0)};
    }
    return f;
}

void TRBasicSnapPanelView::setPanelFrameAsideFromTransform(const Rect& frame) {
    // The frame is that of the untransformed panel: its bounds take the size
    // and its centre the frame's anchor point, so a panel in the middle of a
    // slide or zoom keeps animating towards the right place.
    const platform::Point anchor = panelGroup_->anchorPoint();
    const Rect old = panelGroup_->bounds();
    panelGroup_->setBounds(Rect{old.x, old.y, frame.width, frame.height});
    // With the anchor in the middle, a frame of 360 by 250 at (15, 550) gives the centre (195,
    // 675).
    panelGroup_->setCenter(
        platform::Point{frame.x + anchor.x * frame.width, frame.y + anchor.y * frame.height});
}

// Shared by layout and measuring; with layout false no view is touched.
Size TRBasicSnapPanelView::caculateBestSizeAndLayoutInBoundsLayout(const Rect& bounds,
                                                                   bool layout) {
    const Frames f = framesInBounds(bounds);
    if (layout) {
        if (fullFillBG_)
            fullFillBG_->setFrame(bounds);
        if (panelGroup_)
            setPanelFrameAsideFromTransform(f.panel);
        // Must follow the group's sizing, as the shadow image takes the group's new bounds.
        if (panelGroupBG_ && panelGroup_)
            panelGroupBG_->setFrame(panelGroup_->bounds());
        if (auto content = contentView_.lock())
            content->setFrame(f.content);
    }
    // Without a backdrop the view needs only the panel's size; with one it fills all it was given.
    if (!fullFillBG_)
        return Size{f.panel.width, f.panel.height};
    return Size{bounds.width, bounds.height};
}

void TRBasicSnapPanelView::layoutSubviews() {
    platform::View::layoutSubviews();
    if (initialized_)
        caculateBestSizeAndLayoutInBoundsLayout(bounds(), true);
}

// The cast is needed because the shared method is not const. The origin of 0 has no effect on the
// size returned.
Size TRBasicSnapPanelView::sizeThatFits(Size size) const {
    // Only measures: nothing of the view changes.
    return const_cast<TRBasicSnapPanelView*>(this)->caculateBestSizeAndLayoutInBoundsLayout(
        Rect{0, 0, size.width, size.height}, false);
}
