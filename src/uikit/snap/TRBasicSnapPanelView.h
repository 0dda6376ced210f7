#pragma once

#include <cstdint>
#include <memory>

#include "foundation/image/KSImage.h"
#include "ui/ImageView.h"
#include "ui/View.h"
#include "uikit/snap/KSContentView.h"

class TRBasicSnapPanelView;

// Where the panel clings and what lies behind it.
enum TRSnapPanelViewMode : int32_t {
    // Sheet on the bottom edge over a dark blur.
    TRSnapPanelViewModeBottomSheetBlur = 0,
    // Sheet on the bottom edge over black at alpha 0.7.
    TRSnapPanelViewModeBottomSheetDim = 1,
    // The whole viewport over a dark blur.
    TRSnapPanelViewModeViewport = 2,
    // Full-width banner on the top edge, no backdrop.
    TRSnapPanelViewModeTopBanner = 3,
    // Card in the middle over a dark blur (the two behave alike).
    TRSnapPanelViewModeCenterCard = 4,
    TRSnapPanelViewModeCenterCardAlike = 5,
    // The whole view; the delegate's full-screen image, if any, behind it.
    TRSnapPanelViewModeFullView = 6,
};

class TRBasicSnapPanelViewDelegate {
public:
    virtual ~TRBasicSnapPanelViewDelegate() = default;
    // The room the screen's bars and safe area take.
    virtual platform::EdgeInsets viewportPaddingForSnapPanelView(TRBasicSnapPanelView& view) = 0;
    // The backdrop of mode 6; nil: none.
    virtual std::shared_ptr<KSImage> fullscreenImageForSnapPanelView(TRBasicSnapPanelView& view) {
        (void)view;
        return nullptr;
    }
};

// A panel that clings to one place of the view its mode gives (bottom
// sheet, top banner, centred card, the viewport or the whole view), drawn
// with a stretchable shadow image over a blurred, dimmed or no backdrop,
// with a content view laid out inside it. No dragging: the panel snaps to
// its place on every layout. Resizes with its superview; main thread only.
class TRBasicSnapPanelView : public platform::View {
public:
    // Nil without a content view, or when the view does not adopt
    // KSContentView. The content view is not retained here (the view tree
    // holds it), nor is the delegate.
    static std::shared_ptr<TRBasicSnapPanelView>
    initWithModeContentViewDelegate(int32_t mode,
                                    const std::shared_ptr<platform::View>& contentView,
                                    const std::shared_ptr<TRBasicSnapPanelViewDelegate>& delegate);
    // Use the maker above; this builds the panel for a content view that
    // adopts KSContentView.
    TRBasicSnapPanelView(int32_t mode, const std::shared_ptr<platform::View>& contentView,
                         const std::shared_ptr<TRBasicSnapPanelViewDelegate>& delegate);
    ~TRBasicSnapPanelView() override;

    int32_t mode() const { return mode_; }
    std::shared_ptr<TRBasicSnapPanelViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRBasicSnapPanelViewDelegate>& delegate) {
        delegate_ = delegate;
    }
    std::shared_ptr<platform::View> contentView() const { return contentView_.lock(); }
    // The backdrop (the first subview), or nil.
    const std::shared_ptr<platform::View>& fullFillBG() const { return fullFillBG_; }
    // The panel: holds the shadow image view, then the content view.
    const std::shared_ptr<platform::View>& panelGroup() const { return panelGroup_; }
    // The shadow image view; nil in mode 6 or when the image is missing.
    const std::shared_ptr<platform::ImageView>& panelGroupBG() const { return panelGroupBG_; }
    platform::EdgeInsets panelGroupBGShadowPadding() const { return shadowPadding_; }
    void setPanelGroupBGShadowPadding(const platform::EdgeInsets& p) { shadowPadding_ = p; }
    platform::EdgeInsets panelGroupContentPadding() const { return contentPadding_; }
    void setPanelGroupContentPadding(const platform::EdgeInsets& p) { contentPadding_ = p; }
    bool initialized() const { return initialized_; }

    // Builds the backdrop, the shadow image view and the panel the mode asks
    // for; each only once.
    void initializeSubviews();
    // The delegate's padding, or zero insets.
    platform::EdgeInsets viewportPadding();
    // Only a panel group that is an image view (never the case here) takes
    // the highlighted look, and only in mode 3.
    void setPanelBGHighlighted(bool highlighted);
    // The two end states of the show and hide transitions.
    void animationTransitOut();
    void animationTransitIn();

    // A new size or place, however it came, lays the panel out at once.
    void frameDidChange(const platform::Rect& oldFrame) override;
    // Lays the panel and its content out for the bounds now, once a
    // content view is set (the paddings may change while the frame stays).
    void layoutContentInBounds();
    // The panel's and the content's frames for the mode in `bounds`, applied
    // with `layout`; answers the size the view needs: the panel's without a
    // backdrop, else the bounds'.
    platform::Size caculateBestSizeAndLayoutInBoundsLayout(const platform::Rect& bounds,
                                                           bool layout);
    void layoutSubviews() override;
    platform::Size sizeThatFits(platform::Size size) const override;
    std::string className() const override { return "TRBasicSnapPanelView"; }

    // The sheet's width limit in modes 0 and 1 for bounds `width` wide.
    static double sheetWidthLimitForBoundsWidth(double width);

private:
    struct Frames {
        platform::Rect panel;
        platform::Rect content;
    };
    Frames framesInBounds(const platform::Rect& bounds);
    platform::Size wantedContentSize(platform::Size offered);
    void buildBackdrop();
    void buildShadowImageView();
    // Sets the panel's untransformed frame without touching its transform,
    // so a running transition keeps going.
    void setPanelFrameAsideFromTransform(const platform::Rect& frame);

    int32_t mode_;
    std::weak_ptr<TRBasicSnapPanelViewDelegate> delegate_;
    std::weak_ptr<platform::View> contentView_;
    std::shared_ptr<platform::View> fullFillBG_;
    std::shared_ptr<platform::View> panelGroup_;
    std::shared_ptr<platform::ImageView> panelGroupBG_;
    platform::EdgeInsets shadowPadding_;
    platform::EdgeInsets contentPadding_;
    bool initialized_ = false;
};
