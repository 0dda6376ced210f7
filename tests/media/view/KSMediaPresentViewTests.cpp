/*
 * Follows a media view from setMedia() through its background thumbnail to what comes next: the
 * delayed full screen image on a photo page, a play button on a video page, neither in a grid
 * cell. The tests write real files to the test home and use waitFor(), because the loads finish in
 * their own time. Where the order or number of loads matters, a LoaderProbe goes in through
 * setLoaders() before setMedia(), so that it sees the first request. The expected scales and
 * frames are worked out from the 300 x 500 page that page() makes by default.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "MediaViewTestSupport.h"
#include "foundation/image/KSMediaUtility.h"
#include "support/Screenshots.h"
#include "ui/Application.h"

using namespace media_view_test;
using platform::Point;
using platform::Rect;

namespace {

// Answers a screen for the player, so videos may play.
class PlayerOwner : public KSMediaPresentViewController {
public:
    // A null answer keeps the player from opening; the playback test resets screen to get one.
    std::shared_ptr<platform::ViewController>
    viewControllerForPresentMediaPlayerOf(KSMediaPresentView&) override {
        return screen;
    }
    void presentImageDidChangeForMediaView(KSMediaPresentView&) override { ++pictureChanges; }
    std::shared_ptr<platform::ViewController> screen = std::make_shared<platform::ViewController>();
    int pictureChanges = 0;
};

class MediaPresentView : public MediaViewTest {
protected:
    std::shared_ptr<KSMediaPresentView> page(int32_t style = KSMediaPresentStylePage,
                                             Rect frame = Rect{0, 0, 300, 500}) {
        return show(std::make_shared<KSMediaPresentView>(frame, owner, style));
    }
    std::shared_ptr<PlayerOwner> owner = std::make_shared<PlayerOwner>();
};

// stat follows links, so a link gives the same number as the file it leads to. A missing file
// gives 0, which does not match a video that exists.
uint64_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

} // namespace

// The fitting scale is the smaller of 300 / width and 500 / height: 3 for 100 x 100, 0.1 for 3000
// x 2000 and 0.5 for 200 x 1000. A photo opens at it, and its minimum is that scale or 1,
// whichever is less. A video has equal limits, so its zoom is fixed.
TEST_F(MediaPresentView, PagesZoomByTheirPicture) {
    struct Case {
        const char* name;
        uint32_t width, height; // 0: the video
        double minimum, maximum, shown;
    } cases[] = {
        {"small.jpg", 100, 100, 1, 3, 3},
        {"wide.png", 3000, 2000, 0.1, 2, 0.1},
        {"tall.jpg", 200, 1000, 0.5, 3, 0.5},
        {"clip.mov", 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool video = c.width == 0;
        std::string path =
            video ? writeVideo(c.name) : writePicture(c.name, c.width, c.height, kRed);
        auto view = page();
        view->setMedia(KSMediaItem::initWithFilePath(path));
        // A video page keeps its first frame; a photo page swaps its
        // thumbnail for the screen image after half a second.
        ASSERT_TRUE(waitFor([&] {
            // A photo is waited for by its flag, because a picture alone may still be the
            // thumbnail, whose size can differ from the file's.
            return video ? view->presentImage() != nullptr : view->fullScreenImageLoaded();
        }));
        auto picture = view->presentImage();
        double minimum = c.minimum, maximum = c.maximum, shown = c.shown;
        if (video) {
            // The fitting scale of the frame, whatever its size.
            minimum = maximum = shown = std::min(300 / picture->width(), 500 / picture->height());
            EXPECT_TRUE(view->videoPlayButton() && view->videoPlayButton()->superview());
        } else {
            EXPECT_EQ(picture->width(), c.width);
            EXPECT_EQ(picture->height(), c.height);
        }
        EXPECT_NEAR(view->minimumZoomScale(), minimum, 1e-9);
        EXPECT_NEAR(view->maximumZoomScale(), maximum, 1e-9);
        EXPECT_NEAR(view->zoomScale(), shown, 1e-9);
        // Smaller than the page along an axis: centred along it.
        Rect f = view->presentImageView()->frame();
        // At 0.1 the wide picture is 300 x 200 and lies at y 150; at 0.5 the tall one is 100 x 500
        // and lies at x 100.
        if (f.width < 300)
            EXPECT_NEAR(f.x, (300 - f.width) / 2, 1e-6);
        if (f.height < 500)
            EXPECT_NEAR(f.y, (500 - f.height) / 2, 1e-6);
        view->removeFromSuperview();
    }
}

// The page opens at its maximum of 3, so the farther limit is first 1 and then 3 again.
TEST_F(MediaPresentView, ADoubleTapZoomsToTheFartherLimit) {
    auto view = page();
    view->setMedia(KSMediaItem::initWithFilePath(writePicture("small.jpg", 100, 100, kRed)));
    ASSERT_TRUE(waitFor([&] { return view->fullScreenImageLoaded(); }));
    ASSERT_NEAR(view->zoomScale(), 3, 1e-9);
    driver->tap(Point{150, 250}, 2);
    driver->advance(0.5);
    EXPECT_NEAR(view->zoomScale(), 1, 1e-9);
    // At scale 1 the picture is 100 x 100, centred by (300 - 100) / 2 and (500 - 100) / 2.
    EXPECT_EQ(view->presentImageView()->frame(), (Rect{100, 200, 100, 100}));
    driver->tap(Point{150, 250}, 2);
    driver->advance(0.5);
    EXPECT_NEAR(view->zoomScale(), 3, 1e-9);
}

TEST_F(MediaPresentView, AnotherSizeKeepsTheZoomWithinTheNewLimits) {
    auto view = page();
    view->setMedia(KSMediaItem::initWithFilePath(writePicture("wide.png", 3000, 2000, kRed)));
    ASSERT_TRUE(waitFor([&] { return view->fullScreenImageLoaded(); }));
    // Within the limits of both the upright and the turned page, so turning must leave it alone.
    view->zoomingView()->setZoomScale(1.5);
    // Turned: 500 x 300 fits the picture at 0.15, the limits 0.15 and 2.
    view->setFrame(Rect{0, 0, 500, 300});
    EXPECT_NEAR(view->minimumZoomScale(), 0.15, 1e-9);
    EXPECT_NEAR(view->zoomScale(), 1.5, 1e-9);
    // This is exactly the turned page's fitting scale: a view that fitted its picture anew on each
    // resize would end at 0.1 below.
    view->zoomingView()->setZoomScale(0.15);
    // Back: the fitting scale 0.1 is below the kept zoom.
    view->setFrame(Rect{0, 0, 300, 500});
    EXPECT_NEAR(view->zoomScale(), 0.15, 1e-9);
}

// The probe holds both thumbnails, so the test can deliver them in the harmful order, with the
// answer for the abandoned item last.
TEST_F(MediaPresentView, AnItemChangedWhileItsThumbnailLoadsShowsTheNewItemOnly) {
    auto probe = std::make_shared<LoaderProbe>();
    auto view = page();
    view->setLoaders(probe->loaders(true));
    auto first = KSMediaItem::initWithFilePath(writePicture("first.jpg", 80, 60, kRed));
    auto second = KSMediaItem::initWithFilePath(writePicture("second.jpg", 80, 60, kBlue));
    view->setMedia(first);
    view->setMedia(second);
    // Two held answers mean that both loads have finished; the view is still empty because neither
    // completion has been called.
    ASSERT_TRUE(waitFor([&] { return probe->heldCount() == 2; }));
    EXPECT_EQ(view->presentImage(), nullptr);

    // The second item's answer comes first, the first item's last.
    auto late = probe->takeHeld(first);
    auto early = probe->takeHeld(second);
    early.completion(early.image, early.error);
    driver->settle();
    EXPECT_TRUE(isColour(view->presentImage(), kBlue));
    late.completion(late.image, late.error);
    driver->settle();
    EXPECT_TRUE(isColour(view->presentImage(), kBlue));
    // The late answer is dropped whole: it reaches neither the view nor the item it was loaded
    // for.
    EXPECT_EQ(first->thumbnail(), nullptr);
    EXPECT_EQ(second->thumbnail(), view->presentImage());

    ASSERT_TRUE(waitFor([&] { return view->fullScreenImageLoaded(); }));
    EXPECT_TRUE(isColour(view->presentImage(), kBlue));
    EXPECT_EQ(probe->read(probe->screenRequests), 1);
}

// The file must be spoilt after the thumbnail shows but before the half second to the full screen
// load is over. waitFor() moves time in small steps and stops once the picture is there, which
// leaves room for that.
TEST_F(MediaPresentView, AFailedFullScreenLoadKeepsTheThumbnail) {
    auto probe = std::make_shared<LoaderProbe>();
    auto view = page();
    view->setLoaders(probe->loaders(false));
    std::string path = writePicture("photo.jpg", 400, 300, kRed);
    auto item = KSMediaItem::initWithFilePath(path);
    view->setMedia(item);
    ASSERT_TRUE(waitFor([&] { return view->presentImage() != nullptr; }));
    auto thumbnail = view->presentImage();
    EXPECT_EQ(thumbnail, item->thumbnail());
    // The file turns unreadable before the deferred load.
    tervio::test::writeFileMakingFolders(path, "no longer a picture");
    ASSERT_TRUE(waitFor([&] { return probe->read(probe->screenFailures) == 1; }));
    // The probe counts the failure before it passes the answer on, so the view gets extra time to
    // react before its picture is checked.
    driver->advance(1);
    EXPECT_EQ(view->presentImage(), thumbnail);
    EXPECT_FALSE(view->fullScreenImageLoaded());
}

TEST_F(MediaPresentView, ReuseCancelsTheDeferredFullScreenLoad) {
    auto probe = std::make_shared<LoaderProbe>();
    auto view = page();
    view->setLoaders(probe->loaders(false));
    view->setMedia(KSMediaItem::initWithFilePath(writePicture("photo.jpg", 400, 300, kRed)));
    ASSERT_TRUE(waitFor([&] { return view->presentImage() != nullptr; }));
    // Called while the delayed load is still pending; the two seconds that follow go well past the
    // moment at which it would have made its request.
    view->prepareForReuse();
    driver->advance(2);
    EXPECT_EQ(probe->read(probe->screenRequests), 0);
    EXPECT_FALSE(view->fullScreenImageLoaded());
}

TEST_F(MediaPresentView, GridCellsNeverLoadTheFullScreenImage) {
    auto probe = std::make_shared<LoaderProbe>();
    auto cell = page(KSMediaPresentStyleGrid, Rect{0, 0, 100, 100});
    cell->setLoaders(probe->loaders(false));
    // A negative wait means that no full screen load is planned, which the request counts below
    // confirm.
    EXPECT_LT(cell->waitDurationForLoadFullscreen(), 0);
    auto photo = KSMediaItem::initWithFilePath(writePicture("photo.jpg", 400, 300, kRed));
    cell->setMedia(photo);
    ASSERT_TRUE(waitFor([&] { return cell->presentImage() != nullptr; }));
    driver->advance(2);
    cell->setMedia(photo);
    cell->reloadImage();
    // The item keeps its thumbnail: shown again without another load.
    EXPECT_EQ(probe->read(probe->thumbnailRequests), 1);
    driver->advance(2);
    EXPECT_EQ(probe->read(probe->screenRequests), 0);
    EXPECT_FALSE(cell->fullScreenImageLoaded());
    // The 400 x 300 picture's view takes the whole square cell, where fitting it would give 100 x
    // 75.
    EXPECT_EQ(cell->presentImageView()->frame(), (Rect{0, 0, 100, 100}));

    // A video cell: a bar with the duration FFmpeg reads, no play button.
    auto clip = KSMediaItem::initWithFilePath(writeVideo("clip.mov"));
    cell->setMedia(clip);
    ASSERT_TRUE(waitFor([&] { return cell->presentImage() != nullptr; }));
    ASSERT_TRUE(cell->videoBarLabel());
    EXPECT_EQ(cell->videoBarLabel()->text(), "00:00:02");
    EXPECT_EQ(cell->videoBarLabel()->frame(), (Rect{0, 82, 100, 18}));
    EXPECT_EQ(cell->videoPlayButton(), nullptr);
    EXPECT_EQ(probe->read(probe->screenRequests), 0);

    cell->setSelected(true);
    ASSERT_TRUE(cell->selectedIcon());
    Rect icon = cell->selectedIcon()->frame();
    EXPECT_EQ(icon.x + icon.width, 95);
    EXPECT_EQ(icon.y + icon.height, 95);
    EXPECT_NEAR(cell->selectedBackground()->alpha(), 0.3, 1e-9);
    // The mark's corner and the bar's left end show over the frame.
    auto picture = driver->render();
    // The window renders at scale 2, so point (83, 76) is pixel (166, 152). It lies just above the
    // bar, which starts at y 82, and has to be the mark's blue.
    auto mark = platform::pixelAt(*picture, 2 * 83, 2 * 76);
    EXPECT_TRUE(mark.b > 200 && mark.r < 120) << int(mark.r) << " " << int(mark.b);
    std::string png = homeFile("grid-video-selected.png");
    ASSERT_TRUE(driver->renderPNG(png, nullptr));
    tervio::test::keepScreenshot(png, "media-grid-video-selected.png");
    cell->setSelected(false);
    EXPECT_FALSE(cell->selectedIcon());
    EXPECT_FALSE(cell->selectedBackground());
}

// The link gives the video a .mov name for the player, and its life is tied to the view: it has to
// be gone once another video is opened, when the view is destroyed, and when the opener answers
// false.
TEST_F(MediaPresentView, AVideoWithoutExtensionPlaysThroughATemporaryLink) {
    std::string path = writeVideo("clip");
    std::vector<std::string> opened;
    bool linkThereWhenOpened = false;
    bool answer = true;
    auto& application = platform::Application::shared();
    // Takes the place of the real opener and records each URL. It refers to this test's locals
    // while the application object is shared, so it is taken out again at the end.
    application.setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        // Compared during the call, the moment at which a player would need the file.
        linkThereWhenOpened = inodeOf(KSURL::path(url)) == inodeOf(path);
        return answer;
    });

    auto view = page();
    view->setMedia(
        std::make_shared<KSMediaItem>(KSURL::fileURLWithPath(path), KSMediaItemTypeVideoFile));
    ASSERT_TRUE(waitFor([&] { return view->videoPlayButton() != nullptr; }));
    Rect button = view->videoPlayButton()->frame();
    EXPECT_EQ(button.x + button.width / 2, 150);
    EXPECT_EQ(button.y + button.height / 2, 250);
    std::string png = homeFile("video-page.png");
    ASSERT_TRUE(driver->renderPNG(png, nullptr));
    tervio::test::keepScreenshot(png, "media-video-page.png");
    driver->tap(Point{150, 250});
    driver->settle();
    ASSERT_EQ(opened.size(), 1u);
    std::string link =
        tervio::test::testHome() + "/tmp/" + KSMediaTemporaryDirectoryName + "/clip.mov";
    EXPECT_EQ(KSURL::path(opened[0]), link);
    EXPECT_TRUE(linkThereWhenOpened);
    EXPECT_EQ(view->tmpPlaybackLinkPath(), link);

    // Another video in the same page: the first link goes when the second comes.
    std::string other = writeVideo("other");
    view->setMedia(
        std::make_shared<KSMediaItem>(KSURL::fileURLWithPath(other), KSMediaItemTypeVideoFile));
    ASSERT_TRUE(waitFor([&] { return view->videoPlayButton() != nullptr; }));
    view->clickPlay();
    driver->settle();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(link));
    std::string otherLink = KSURL::path(opened[1]);
    EXPECT_TRUE(std::filesystem::exists(otherLink));
    EXPECT_EQ(view->tmpPlaybackLinkPath(), otherLink);

    // The view goes: so does the link, not the file.
    shown.clear();
    // The fixture's list, the window and this pointer can each keep the view alive, so all three
    // let go before the link is checked.
    view->removeFromSuperview();
    view.reset();
    EXPECT_FALSE(std::filesystem::exists(link));
    EXPECT_FALSE(std::filesystem::exists(otherLink));
    EXPECT_TRUE(std::filesystem::exists(path));

    // A player that does not open: the link goes at once.
    answer = false;
    auto again = page();
    again->setMedia(
        std::make_shared<KSMediaItem>(KSURL::fileURLWithPath(path), KSMediaItemTypeVideoFile));
    ASSERT_TRUE(waitFor([&] { return again->videoPlayButton() != nullptr; }));
    again->clickPlay();
    driver->settle();
    // The opener was asked, hence a third URL, but its false answer makes the view remove the link
    // and forget the path.
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_FALSE(again->tmpPlaybackLinkPath());
    EXPECT_FALSE(std::filesystem::exists(link));

    // Without a screen for the player nothing plays.
    owner->screen.reset();
    // The count stays at 3: the owner's null answer stops playback before the opener is asked.
    again->clickPlay();
    EXPECT_EQ(opened.size(), 3u);
    application.setURLOpener(nullptr);
}
