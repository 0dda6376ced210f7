/*
 * Checks the photo cell in its two states: a message with an add button, or a picture that opens
 * on tap. The cell is 320 x 100 at y 100 with insets of 10, so its inside is 300 x 80. Each test
 * sets media and reads the layout back, and the owner's two counters tell an add from a tap on the
 * picture. Touch points are in the window, so y 150 is the cell's middle.
 */
#include <gtest/gtest.h>

#include "MediaViewTestSupport.h"
#include "media/view/TRImageContentView.h"
#include "support/Screenshots.h"

using namespace media_view_test;
using platform::Point;
using platform::Rect;

namespace {

class PhotoCellOwner : public TRImageContentViewController {
public:
    void imageViewDidClickAdd(TRImageContentView&) override { ++adds; }
    void imageViewDidTapImage(TRImageContentView&) override { ++taps; }
    int adds = 0;
    int taps = 0;
};

class ImageContentView : public MediaViewTest {
protected:
    std::shared_ptr<TRImageContentView> cell() {
        auto view = std::make_shared<TRImageContentView>(Rect{0, 100, 320, 100},
                                                         std::string("Add Photo"), owner);
        view->setContentInset(platform::EdgeInsets{10, 10, 10, 10});
        view->setBackgroundColor(platform::Color{1, 1, 1, 1});
        return show(view);
    }
    std::shared_ptr<PhotoCellOwner> owner = std::make_shared<PhotoCellOwner>();
};

} // namespace

TEST_F(ImageContentView, WithoutAPictureItShowsTheMessageAndTheAddButton) {
    auto view = cell();
    EXPECT_FALSE(view->hasImage());
    EXPECT_EQ(view->bestHeightThatFitsWidth(320), 44);
    EXPECT_EQ(view->messageLabel()->text(), "No picture");
    EXPECT_EQ(view->messageLabel()->textAlignment(), platform::TextAlignment::Center);
    // The label is 15 points high in the middle of the cell: (100 - 15) / 2 = 42.5.
    EXPECT_EQ(view->messageLabel()->frame(), (Rect{10, 42.5, 300, 15}));
    EXPECT_FALSE(view->addButton()->isHidden());
    EXPECT_EQ(view->addButton()->frame(), (Rect{10, 10, 300, 80}));
    driver->tap(Point{160, 150});
    EXPECT_EQ(owner->adds, 1);
    EXPECT_EQ(owner->taps, 0);

    // An item whose file is gone: the default black square, no add button.
    view->setMedia(KSMediaItem::initWithFilePath(homeFile("gone.jpg")));
    EXPECT_EQ(view->presentImage(), KSMediaPresentView::defaultThumbnail());
    // The button hides because an item is set, even though its file cannot be read.
    EXPECT_TRUE(view->addButton()->isHidden());

    std::string png = homeFile("photo-cell-empty.png");
    view->setMedia(nullptr);
    driver->settle();
    ASSERT_TRUE(driver->renderPNG(png, nullptr));
    tervio::test::keepScreenshot(png, "media-photo-cell-empty.png");
}

// The picture is scaled to the 300 points between the insets, its height is held between 40 and
// 600, and 20 is added for the top and bottom insets: 150 + 20 = 170.
TEST_F(ImageContentView, APictureSetsTheHeightAndOpensOnTap) {
    struct Case {
        uint32_t width, height;
        double best; // at 320 wide, insets of 10
    } cases[] = {
        {200, 100, 170},  // 300 x 100 / 200 = 150
        {300, 10, 60},    // 10, raised to 40
        {100, 1000, 620}, // 3000, held at twice the width
    };
    auto view = cell();
    for (const auto& c : cases) {
        auto item = KSMediaItem::initWithFilePath(
            writePicture("p" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png",
                         c.width, c.height, kBlue));
        // No wait follows, so the load has to be complete when setMedia() returns.
        view->setMedia(item);
        // A fixed picture reads its screen image at once.
        ASSERT_TRUE(view->hasImage());
        EXPECT_TRUE(view->fullScreenImageLoaded());
        EXPECT_EQ(view->bestHeightThatFitsWidth(320), c.best) << c.width << "x" << c.height;
        EXPECT_TRUE(view->addButton()->isHidden());
        EXPECT_EQ(view->messageLabel()->text(), "");
        EXPECT_EQ(view->messageLabel()->textAlignment(), platform::TextAlignment::Right);
    }
    driver->settle();
    // The origin is 0 and not 10, as the frame is relative to the area inside the insets.
    EXPECT_EQ(view->presentImageView()->frame(), (Rect{0, 0, 300, 80}));
    auto picture = driver->render();
    auto p = platform::pixelAt(*picture, 2 * 160, 2 * 150);
    EXPECT_TRUE(std::abs(p.b - kBlue.b) < 12 && std::abs(p.r - kBlue.r) < 12) << int(p.r);

    // Down: selected; up: deselected and told.
    uint64_t finger = driver->touchDown(Point{160, 150});
    driver->settle();
    EXPECT_TRUE(view->selected());
    driver->touchUp(finger);
    driver->advance(0.3);
    EXPECT_FALSE(view->selected());
    EXPECT_EQ(owner->taps, 1);
    EXPECT_EQ(owner->adds, 0);
}
