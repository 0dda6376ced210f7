/*
 * Shows one image under a title bar and lets the user zoom it. loadView builds the views and
 * recognisers, viewDidLoad fills in title and picture, and each layout of the root view calls back
 * into the controller to place everything. The callbacks from the root view, button and
 * recognisers go through a weak reference that is locked for the length of the call.
 */
#include "media/view/KSImageViewController.h"

#include "platform/Bundle.h"

using platform::Point;
using platform::Rect;

// The picture is what zooms.
class KSImageViewController::ZoomDelegate : public platform::ScrollViewDelegate {
public:
    explicit ZoomDelegate(KSImageViewController* owner) : owner_(owner) {}
    platform::View* viewForZoomingInScrollView(platform::ScrollView&) override {
        return owner_->imageView_.get();
    }

private:
    // A plain back pointer: the controller owns this delegate through zoomDelegate_.
    KSImageViewController* owner_;
};

namespace {

// The viewer behind a weak reference: its view, bar and recognisers may
// outlive it for a moment (a dismissal animating out).
KSImageViewController* imageViewerOf(const std::weak_ptr<platform::Responder>& weak,
                                     std::shared_ptr<platform::Responder>& keep) {
    // The caller's keep holds the viewer for as long as the returned pointer is used, so it must
    // stay in scope. When the viewer is gone the result is null.
    keep = weak.lock();
    return static_cast<KSImageViewController*>(keep.get());
}

} // namespace

// The screen's view: lays out the bar and the picture.
class KSImageViewController::ViewerView : public platform::View {
public:
    explicit ViewerView(std::weak_ptr<platform::Responder> owner) : owner_(std::move(owner)) {}
    void layoutSubviews() override {
        platform::View::layoutSubviews();
        std::shared_ptr<platform::Responder> keep;
        if (auto* viewer = imageViewerOf(owner_, keep))
            viewer->layoutViewer();
    }

private:
    std::weak_ptr<platform::Responder> owner_;
};

KSImageViewController::KSImageViewController(std::string title, std::shared_ptr<KSImage> image)
    : m_title(std::move(title)), m_image(std::move(image)) {}

void KSImageViewController::loadView() {
    // Taken once and copied into the callbacks. Capturing a shared_ptr instead would form a cycle,
    // since the controller owns the views and recognisers that hold them.
    std::weak_ptr<platform::Responder> weak = weak_from_this();
    auto root = std::make_shared<ViewerView>(weak);
    root->setBackgroundColor(platform::Color{1, 1, 1, 1});
    zoomDelegate_ = std::make_shared<ZoomDelegate>(this);
    // The views start with empty frames; layoutViewer gives them their real ones.
    scrollView_ = std::make_shared<platform::ScrollView>(Rect{});
    scrollView_->setDelegate(zoomDelegate_);
    scrollView_->setMinimumZoomScale(1);
    scrollView_->setMaximumZoomScale(kMaximumZoomScale);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    root->addSubview(scrollView_);
    imageView_ = std::make_shared<platform::ImageView>(Rect{});
    scrollView_->addSubview(imageView_);

    navigationBar_ = std::make_shared<platform::View>(Rect{});
    navigationBar_->setBackgroundColor(platform::Color{0.97, 0.97, 0.97, 1});
    aNavigationItem_ = std::make_shared<platform::Label>(Rect{});
    aNavigationItem_->setTextAlignment(platform::TextAlignment::Center);
    aNavigationItem_->setFont(platform::Font::boldSystemFont(17));
    navigationBar_->addSubview(aNavigationItem_);
    backButton_ = platform::Button::buttonWithType(platform::ButtonType::System);
    backButton_->setTitleForState(
        platform::Bundle::main()->localizedStringForKeyValueTable("Back", "", ""),
        platform::ControlStateNormal);
    backButton_->addTargetActionForControlEvents(
        this,
        [weak](platform::Control&, const platform::Event*) {
            std::shared_ptr<platform::Responder> keep;
            if (auto* viewer = imageViewerOf(weak, keep))
                viewer->clickBack();
        },
        platform::ControlEventTouchUpInside);
    navigationBar_->addSubview(backButton_);
    root->addSubview(navigationBar_);

    singleTap_ =
        std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer& r) {
            std::shared_ptr<platform::Responder> keep;
            if (auto* viewer = imageViewerOf(weak, keep))
                viewer->handleSingleTap(r);
        });
    doubleTap_ =
        std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer& r) {
            std::shared_ptr<platform::Responder> keep;
            if (auto* viewer = imageViewerOf(weak, keep))
                viewer->handleDoubleTap(r);
        });
    doubleTap_->setNumberOfTapsRequired(2);
    scrollView_->addGestureRecognizer(singleTap_);
    scrollView_->addGestureRecognizer(doubleTap_);
    setView(root);
}

void KSImageViewController::viewDidLoad() {
    KSViewController::viewDidLoad();
    // Without this the first tap of a double tap would already count as a single tap. Both
    // recognisers must exist by now, which loadView sees to.
    singleTap_->requireGestureRecognizerToFail(doubleTap_);
    aNavigationItem_->setText(m_title);
    imageView_->setBackgroundColor(platform::Color{1, 1, 1, 1});
    // Centre mode draws the picture at its own size instead of scaling it to the view.
    imageView_->setContentMode(platform::ViewContentMode::Center);
    imageView_->setImage(m_image);
}

// Places the bar below the top safe area and gives the rest to the picture. With a top inset of 20
// the bar is 64 high, and a button 30 high sits at y = 20 + (44 - 30) / 2 = 27.
void KSImageViewController::layoutViewer() {
    Rect b = view()->bounds();
    double top = view()->safeAreaInsets().top;
    navigationBar_->setFrame(Rect{0, 0, b.width, top + kBarHeight});
    backButton_->sizeToFit();
    Rect back = backButton_->bounds();
    backButton_->setFrame(Rect{8, top + (kBarHeight - back.height) / 2, back.width, back.height});
    // The same margin is kept on both sides so that the title stays centred on the screen. A
    // button 60 wide gives 76 per side, leaving 168 of 320; the width never drops below zero.
    double side = back.width + 16;
    aNavigationItem_->setFrame(Rect{side, top, std::max(0.0, b.width - 2 * side), kBarHeight});
    Rect area{0, top + kBarHeight, b.width, std::max(0.0, b.height - top - kBarHeight)};
    // An unchanged area returns here, so a mere relayout does not throw away the user's zoom.
    if (scrollView_->frame() == area)
        return;
    scrollView_->setFrame(area);
    // The zoom goes back to 1 before the picture's frame is set, because the frame and content
    // size below are meant unscaled.
    scrollView_->setZoomScale(1);
    imageView_->setFrame(Rect{0, 0, area.width, area.height});
    scrollView_->setContentSize(platform::Size{area.width, area.height});
}

void KSImageViewController::handleSingleTap(platform::GestureRecognizer& recognizer) {
    (void)recognizer;
}

void KSImageViewController::handleDoubleTap(platform::GestureRecognizer& recognizer) {
    if (recognizer.state() != platform::GestureRecognizerState::Ended)
        return;
    // When zoomed in, the target is a rectangle as large as the scroll area. The unzoomed picture
    // view has that same size, so fitting the rectangle leads back to scale 1.
    if (scrollView_->zoomScale() != scrollView_->minimumZoomScale()) {
        scrollView_->zoomToRectAnimated(scrollView_->bounds(), true);
        return;
    }
    Point at = recognizer.locationInView(imageView_.get());
    Rect b = view()->bounds();
    double scale = scrollView_->maximumZoomScale();
    // The rectangle is the screen size divided by the largest scale, centred on the finger. For a
    // 400 x 800 view at scale 4 it is 100 x 200, and a tap at (200, 300) puts its origin at (150,
    // 200).
    double w = b.width / scale;
    double h = b.height / scale;
    scrollView_->zoomToRectAnimated(Rect{at.x - w / 2, at.y - h / 2, w, h}, true);
}

void KSImageViewController::clickBack() {
    // A delegate that implements the back interface takes over completely: the viewer then does
    // not dismiss itself.
    if (auto taker = std::dynamic_pointer_cast<KSImageViewControllerDelegate>(delegate())) {
        taker->viewControllerDidClickBack(*this);
        return;
    }
    dismissViewControllerAnimatedCompletion(true, {});
}
