/*
 * Presents an image viewer over a bare root controller and checks its layout, its zoom by double
 * taps and its handling of back. Each test starts with present(), then acts on the viewer through
 * taps or clickBack(). After each action the driver's clock is moved on before the result is read,
 * so that animations have ended by then.
 */
#include <gtest/gtest.h>

#include "MediaViewTestSupport.h"
#include "media/view/KSImageViewController.h"

using namespace media_view_test;
using platform::Point;
using platform::Rect;

namespace {

// Overriding the callback is what takes the click: the viewer then stays up, and closing it is
// left to the delegate.
class BackTaker : public KSImageViewControllerDelegate {
public:
    void viewControllerDidClickBack(KSImageViewController&) override { ++backs; }
    int backs = 0;
};

class ImageViewer : public MediaViewTest {
protected:
    std::shared_ptr<KSImageViewController> present() {
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        auto viewer = std::make_shared<KSImageViewController>("Survey photo",
                                                              std::make_shared<KSImage>(200, 100));
        root->presentViewControllerAnimatedCompletion(viewer, false, {});
        driver->advance(0.5);
        return viewer;
    }
    void TearDown() override {
        // The window lets go of the root before the base class takes down the driver and the
        // window.
        window->setRootViewController(nullptr);
        root.reset();
        MediaViewTest::TearDown();
    }
    std::shared_ptr<platform::ViewController> root;
};

} // namespace

TEST_F(ImageViewer, ShowsItsImageCentredAndZoomsByDoubleTaps) {
    auto viewer = present();
    EXPECT_EQ(viewer->aNavigationItem()->text(), "Survey photo");
    EXPECT_EQ(viewer->imageView()->image(), viewer->image());
    EXPECT_EQ(viewer->imageView()->contentMode(), platform::ViewContentMode::Center);
    EXPECT_EQ(viewer->imageView()->backgroundColor(), (platform::Color{1, 1, 1, 1}));
    Rect area = viewer->scrollView()->frame();
    EXPECT_EQ(area.y, viewer->navigationBar()->frame().height);

    // At the minimum: in around the finger to the maximum; then back out.
    Point centre{area.x + area.width / 2, area.y + area.height / 2};
    driver->tap(centre, 2);
    driver->advance(0.5);
    // A rect of the screen's size over the maximum: the picture area is
    // lower than the screen by the bar, so its height decides.
    Rect screen = viewer->view()->bounds();
    double scale = KSImageViewController::kMaximumZoomScale;
    // With a bar of 64 points, say, the height term on this 844-point window would be 780 / 844,
    // about 0.92 of the maximum.
    EXPECT_NEAR(viewer->scrollView()->zoomScale(),
                std::min(area.width * scale / screen.width, area.height * scale / screen.height),
                1e-9);
    driver->tap(centre, 2);
    driver->advance(0.5);
    EXPECT_NEAR(viewer->scrollView()->zoomScale(), 1, 1e-9);
    // One tap does nothing.
    driver->tap(centre);
    driver->advance(0.5);
    EXPECT_NEAR(viewer->scrollView()->zoomScale(), 1, 1e-9);
}

TEST_F(ImageViewer, BackGoesToTheDelegateWhenItTakesIt) {
    auto viewer = present();
    auto taker = std::make_shared<BackTaker>();
    viewer->setDelegate(taker);
    viewer->clickBack();
    // Leaves time for a dismissal to finish, so a viewer that is still presented shows that none
    // was begun.
    driver->advance(0.5);
    EXPECT_EQ(taker->backs, 1);
    EXPECT_EQ(root->presentedViewController(), viewer);

    // The plain base delegate does not take the click, so the viewer dismisses itself.
    viewer->setDelegate(std::make_shared<KSViewControllerDelegate>());
    viewer->clickBack();
    driver->advance(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}
