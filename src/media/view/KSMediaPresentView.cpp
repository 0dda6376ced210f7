/*
 * Shows one picture or video frame in a cell, with selection and video overlays on top. The style
 * chosen at construction decides the behaviour: the page style scrolls and zooms a picture laid
 * out at its own size, while the others fill the area with it. A new picture resets the zoom,
 * computes fresh limits and then informs the controller. Size changes go through layout first and
 * then refit the zoom. The overlays belong to the cell and not to the scroll view, so they neither
 * scroll nor zoom.
 */
#include "media/view/KSMediaPresentView.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "ui/UIClock.h"

using platform::EdgeInsets;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kMediaVideoBarHeight = 18;
constexpr double kMediaSelectedIconInset = 5;
// Seconds the selection layer takes to fade in or out.
constexpr double kMediaSelectionFade = 0.2;
constexpr double kMediaSelectionAlpha = 0.3;

} // namespace

// The scroll view's delegate: the picture is what zooms, and it stays
// centred while it is smaller than the content area.
class KSMediaPresentView::ZoomDelegate : public platform::ScrollViewDelegate {
public:
    explicit ZoomDelegate(KSMediaPresentView* owner) : owner_(owner) {}
    platform::View* viewForZoomingInScrollView(platform::ScrollView&) override {
        return owner_->imageView_.get();
    }
    // Every zoom step changes the picture's shown size, so its margins have to be worked out
    // again.
    void scrollViewDidZoom(platform::ScrollView&) override { owner_->centreImageView(); }

private:
    KSMediaPresentView* owner_;
};

KSMediaPresentView::KSMediaPresentView(const Rect& frame) : KSCollectionScrollCell(frame) {
    initMediaView(KSMediaPresentStyleGrid);
}

KSMediaPresentView::KSMediaPresentView(
    const Rect& frame, const std::shared_ptr<KSMediaPresentViewController>& controller,
    int32_t style)
    : KSCollectionScrollCell(frame), controller_(controller) {
    initMediaView(style);
}

// Delayed calls and callbacks that hold a plain pointer to this view are cut off here, before the
// members go away.
KSMediaPresentView::~KSMediaPresentView() {
    platform::UIClock::cancelPreviousPerformRequests(this);
    handleStopPlay();
    // Whoever still holds the scroll view or the button must not reach us.
    if (doubleTap_)
        doubleTap_->removeAllTargetActions();
    if (playButton_)
        playButton_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

void KSMediaPresentView::initMediaView(int32_t style) {
    // A style outside the known range is treated as the grid style.
    style_ = (style >= KSMediaPresentStyleGrid && style <= KSMediaPresentStyleFixed)
                 ? style
                 : KSMediaPresentStyleGrid;
    loaders_ = KSMediaPresentLoaders::standard();
    zoomDelegate_ = std::make_shared<ZoomDelegate>(this);
    scrollView_ = std::make_shared<platform::ScrollView>(Rect{});
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setAlwaysBounceHorizontal(false);
    scrollView_->setAlwaysBounceVertical(false);
    scrollView_->setClipsToBounds(true);
    scrollView_->setDelegate(zoomDelegate_);
    bool page = style_ == KSMediaPresentStylePage;
    scrollView_->setScrollEnabled(page);
    scrollView_->setBouncesZoom(page);
    if (page)
        scrollView_->setDecelerationRate(platform::ScrollViewDecelerationRateFast);
    addSubview(scrollView_);

    imageView_ = std::make_shared<platform::ImageView>(Rect{});
    imageView_->setContentMode(platform::ViewContentMode::ScaleAspectFill);
    imageView_->setClipsToBounds(true);
    scrollView_->addSubview(imageView_);

    if (style_ == KSMediaPresentStyleGrid)
        waitDurationForLoadFullscreen_ = -1;
    else if (page)
        waitDurationForLoadFullscreen_ = 0.5;
    else
        waitDurationForLoadFullscreen_ = 0;
    if (page) {
        // The block captures a plain this, which is why the destructor removes the recogniser's
        // targets.
        doubleTap_ = std::make_shared<platform::TapGestureRecognizer>(
            [this](platform::GestureRecognizer& r) { handleDoubleTap(r); });
        doubleTap_->setNumberOfTapsRequired(2);
        doubleTap_->setNumberOfTouchesRequired(1);
        scrollView_->addGestureRecognizer(doubleTap_);
    }
    // Run from the constructor, this reaches this class's own version, not an override further
    // down. The scroll and image views must exist by now, as the layout uses both unchecked.
    layoutSubviews();
}

// Built from the view's shared owner, so a block can hold the view without keeping it alive.
std::weak_ptr<KSMediaPresentView> KSMediaPresentView::weakSelf() {
    return std::static_pointer_cast<KSMediaPresentView>(sharedView());
}

std::shared_ptr<KSImage> KSMediaPresentView::defaultThumbnail() {
    // Built once on first use and shared by all callers, so changing its pixels would change it
    // everywhere. Only every fourth byte, the alpha, is written; the colour bytes stay as the new
    // image has them.
    static const auto image = [] {
        auto black = std::make_shared<KSImage>(64, 64);
        auto& pixels = black->rgba();
        for (size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
        return black;
    }();
    return image;
}

// ---- geometry ----

void KSMediaPresentView::setContentInset(const EdgeInsets& insets) {
    if (insets == contentInset_)
        return;
    contentInset_ = insets;
    setNeedsLayout();
}

// The size left inside the insets, always at origin zero; callers add the left and top insets
// themselves. A width of 100 with insets of 60 on both sides gives 0, not -20.
Rect KSMediaPresentView::contentBounds() const {
    Rect b = bounds();
    return Rect{0, 0, std::max(0.0, b.width - contentInset_.left - contentInset_.right),
                std::max(0.0, b.height - contentInset_.top - contentInset_.bottom)};
}

void KSMediaPresentView::layoutSubviews() {
    Rect content = contentBounds();
    // The scroll view comes first because the picture's layout reads its bounds.
    scrollView_->setFrame(
        Rect{contentInset_.left, contentInset_.top, content.width, content.height});
    layoutImageView();
    layoutOverlays();
}

void KSMediaPresentView::frameDidChange(const Rect& oldFrame) {
    KSCollectionScrollCell::frameDidChange(oldFrame);
    Rect now = frame();
    // A mere move changes nothing inside the cell, so only a new size goes on.
    if (now.width == oldFrame.width && now.height == oldFrame.height)
        return;
    layoutSubviews();
    if (style_ != KSMediaPresentStylePage || !presentImage())
        return;
    // Keep the zoom the user chose as far as the new limits allow, but never
    // show less than the whole picture fitted.
    double previous = scrollView_->zoomScale();
    double fit = updateZoomScales();
    // std::clamp needs an upper limit no smaller than the lower one, hence the inner max.
    double kept =
        std::clamp(previous, scrollView_->minimumZoomScale(),
                   std::max(scrollView_->minimumZoomScale(), scrollView_->maximumZoomScale()));
    // The fit is a floor of its own, since a small picture's minimum lies below it. A 100 x 100
    // picture shrunk to scale 1 goes to 1.5 when the area becomes 150 x 150.
    scrollView_->setZoomScale(std::max(kept, fit));
    centreImageView();
}

// Outside the page style the picture view and the content size both equal the scroll area, leaving
// nothing to scroll. In the page style the size belongs to the zoom, so only the position is
// corrected.
void KSMediaPresentView::layoutImageView() {
    if (style_ == KSMediaPresentStylePage) {
        centreImageView();
        return;
    }
    Rect area = scrollView_->bounds();
    imageView_->setFrame(Rect{0, 0, area.width, area.height});
    scrollView_->setContentSize(Size{area.width, area.height});
}

void KSMediaPresentView::centreImageView() {
    if (style_ != KSMediaPresentStylePage)
        return;
    Rect area = scrollView_->bounds();
    Rect shown = imageView_->frame();
    // A side shorter than the area gets equal margins, a longer one starts at zero so that
    // scrolling reaches all of it. In an area 300 wide, a picture shown 200 wide gets its centre
    // at 150 and one 600 wide at 300.
    double x = shown.width < area.width ? (area.width - shown.width) / 2 : 0;
    double y = shown.height < area.height ? (area.height - shown.height) / 2 : 0;
    // Setting the centre moves the picture without touching its zoomed size.
    imageView_->setCenter(platform::Point{x + shown.width / 2, y + shown.height / 2});
}

// Sets the zoom limits for the current picture and area and returns the scale at which the whole
// picture just fits. It does not change the zoom itself; callers do that afterwards. Without a
// usable picture or area, or outside the page style, all three values are 1.
double KSMediaPresentView::updateZoomScales() {
    auto image = presentImage();
    Size area{scrollView_->bounds().width, scrollView_->bounds().height};
    double minimum = 1;
    double maximum = 1;
    double fitting = 1;
    if (style_ == KSMediaPresentStylePage && image && image->width() > 0 && image->height() > 0 &&
        area.width > 0 && area.height > 0) {
        KSGSize picture{image->width(), image->height()};
        KSGSize box{area.width, area.height};
        KSGSize fit = KSGSizeFitInSize(KSGFitModeAspectFit, picture, box);
        KSGSize fill = KSGSizeFitInSize(KSGFitModeAspectFill, picture, box);
        fitting = fit.width / picture.width;
        if (media_ && media_->isVideo()) {
            // Equal limits leave a video no room to zoom.
            minimum = maximum = fitting;
        } else if (picture.width < fit.width) {
            // A small picture is shown enlarged and may shrink to its size.
            minimum = 1;
            // For a 100 x 100 picture in a 300 x 300 area the fit is 3, so the limits are 1 and 3.
            maximum = std::max(fitting, 2.0);
        } else {
            minimum = fitting;
            // The maximum is twice the filling scale when filling needs enlargement, else 2. A 300
            // x 600 picture in a 400 x 400 area fits at 200 x 400 and fills at 400 x 800: the
            // minimum is 0.67 and the maximum 800 / 300 = 2.67.
            maximum = picture.width < fill.width ? fill.width * 2 / picture.width : 2;
        }
    }
    scrollView_->setMinimumZoomScale(minimum);
    scrollView_->setMaximumZoomScale(maximum);
    return fitting;
}

void KSMediaPresentView::handleDoubleTap(platform::GestureRecognizer& recognizer) {
    if (recognizer.state() != platform::GestureRecognizerState::Ended)
        return;
    double zoom = scrollView_->zoomScale();
    double lo = scrollView_->minimumZoomScale();
    double hi = scrollView_->maximumZoomScale();
    // Goes to the limit farther from the current zoom, and to the upper one on a tie. Between 0.5
    // and 2, a zoom of 1 goes to 2 and a zoom of 1.5 goes back to 0.5.
    double target = std::abs(zoom - lo) > std::abs(hi - zoom) ? lo : hi;
    scrollView_->setZoomScaleAnimated(target, true);
}

// ---- the picture ----

void KSMediaPresentView::setPresentImage(const std::shared_ptr<KSImage>& image) {
    // Raised even when the same picture is set again, so a tag remembered before this call no
    // longer matches.
    ++loadingTag_;
    if (image == imageView_->image())
        return;
    imageView_->setImage(image);
    if (image) {
        if (media_ && media_->isVideo())
            showVideoControls();
        else
            removeVideoControls();
        // The previous picture's zoom is cleared before the new bounds are set, so that they are
        // not taken as already scaled.
        scrollView_->setMinimumZoomScale(1);
        scrollView_->setMaximumZoomScale(1);
        scrollView_->setZoomScale(1);
        if (style_ == KSMediaPresentStylePage) {
            imageView_->setBounds(Rect{0, 0, image->width(), image->height()});
            imageView_->setCenter(platform::Point{image->width() / 2, image->height() / 2});
            scrollView_->setContentSize(Size{image->width(), image->height()});
            // The limits must be renewed before the zoom is set: a fit of 0.5 would lie outside
            // the 1 to 1 range still in force.
            double fit = updateZoomScales();
            scrollView_->setZoomScale(fit);
            centreImageView();
        } else {
            layoutImageView();
        }
    } else {
        removeVideoControls();
    }
    // Reached for a cleared picture as well as a new one, but not when the picture is unchanged.
    handleThumbnailDidChange();
    if (auto owner = controller())
        owner->presentImageDidChangeForMediaView(*this);
}

// ---- selection ----

void KSMediaPresentView::setSelected(bool selected, bool animated) {
    // Repeating the current state must stop here, or a second icon and layer would be added over
    // the first.
    if (selected == this->selected())
        return;
    KSCollectionScrollCell::setSelected(selected, animated);
    if (selected) {
        if (style_ == KSMediaPresentStyleGrid) {
            selectedIcon_ = std::make_shared<platform::ImageView>(
                KSImageNamed("libKSResources.bundle/media_icon_select"));
            addSubview(selectedIcon_);
        }
        selectedBackground_ = std::make_shared<platform::View>(Rect{});
        selectedBackground_->setBackgroundColor(platform::Color{1, 1, 1, 1});
        selectedBackground_->setUserInteractionEnabled(false);
        // Inserted right above the play button or scroll view, the layer ends up beneath the icon
        // added just before, which keeps its full colour.
        insertSubviewAboveSubview(selectedBackground_,
                                  playButton_ ? static_cast<platform::View*>(playButton_.get())
                                              : scrollView_.get());
        selectedBackground_->setAlpha(animated ? 0 : kMediaSelectionAlpha);
        layoutOverlays();
        if (animated) {
            // The block holds its own reference, so the fade can finish even if the member is
            // cleared meanwhile.
            auto layer = selectedBackground_;
            platform::View::animateWithDurationAnimations(
                kMediaSelectionFade, [layer] { layer->setAlpha(kMediaSelectionAlpha); });
        }
        return;
    }
    if (selectedIcon_) {
        selectedIcon_->removeFromSuperview();
        selectedIcon_.reset();
    }
    // Moving the layer out empties the member at once. Selecting again during the fade then builds
    // a new layer, and the old one removes itself when its fade ends.
    if (auto layer = std::move(selectedBackground_)) {
        if (!animated) {
            layer->removeFromSuperview();
            return;
        }
        platform::View::animateWithDurationAnimationsCompletion(
            kMediaSelectionFade, [layer] { layer->setAlpha(0); },
            [layer](bool) { layer->removeFromSuperview(); });
    }
}

// ---- overlays ----

void KSMediaPresentView::layoutOverlays() {
    // Works in the cell's coordinates, so the insets are added back. A 100 x 100 cell with insets
    // of 10 has its area at (10, 10) sized 80 x 80, and the video bar starts at y = 10 + 80 - 18 =
    // 72.
    Rect content = contentBounds();
    Rect area{contentInset_.left, contentInset_.top, content.width, content.height};
    if (playButton_)
        playButton_->setCenter(platform::Point{area.x + area.width / 2, area.y + area.height / 2});
    Rect bar{area.x, area.y + area.height - kMediaVideoBarHeight, area.width, kMediaVideoBarHeight};
    if (videoBarBackground_)
        videoBarBackground_->setFrame(bar);
    if (videoBarLabel_)
        videoBarLabel_->setFrame(bar);
    if (selectedIcon_) {
        Rect b = selectedIcon_->bounds();
        // The icon keeps its own size in the lower right corner: 20 x 20 in that same cell lands
        // at x = y = 10 + 80 - 5 - 20 = 65.
        selectedIcon_->setFrame(Rect{area.x + area.width - kMediaSelectedIconInset - b.width,
                                     area.y + area.height - kMediaSelectedIconInset - b.height,
                                     b.width, b.height});
    }
    if (selectedBackground_)
        selectedBackground_->setFrame(area);
}
