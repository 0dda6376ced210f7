/*
 * Drives the on-map buttons and the ring of choices they can open, using simulated touches and a
 * clock the tests advance by hand, so animation stages are checked at chosen moments. Each test
 * puts its views on one host view in a window and, where clicks matter, reads back what the
 * recorder collected as the buttons' delegate. A ring opens on touch-down when the recorder allows
 * it, lands on the host beside its button, and reports the choice when the finger lifts. The last
 * tests lay out single ring buttons without a ring.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main/TRExpandButton.h"
#include "app/main/TRExpandButtonGroup.h"
#include "app/main/TROnMapButton.h"
#include "foundation/log/KSFileLog.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

// Records what the buttons report; expands when asked to, with the phone's
// add-point ring.
class OmbRecorder : public TROnMapButtonDelegate {
public:
    // While false, a button sends plain clicks; the ring tests set it before placing their button.
    bool expands = false;
    // Indexed by ring position. The ring test finds 2 at the centre, 5 on the left, 4 at the top
    // and 1 on the right; the 0 leaves the bottom without a button.
    int32_t ids[5] = {2, 0, 5, 4, 1};
    std::vector<int32_t> clicks;
    std::vector<int32_t> longPresses;
    std::vector<int32_t> expandedClicks;

    void onmapButtonDidClick(const std::shared_ptr<TROnMapButton>& b) override {
        clicks.push_back(b->buttonID());
    }
    void onmapButtonDidLongPress(const std::shared_ptr<TROnMapButton>& b) override {
        longPresses.push_back(b->buttonID());
    }
    bool onmapButtonSupportExpanding(const std::shared_ptr<TROnMapButton>&) override {
        return expands;
    }
    int32_t onmapButtonExpandedButtonIDForPosition(const std::shared_ptr<TROnMapButton>&,
                                                   int32_t position) override {
        // The position is used as the index directly, so it has to be 0 to 4.
        return ids[position];
    }
    void onmapButtonDidClickExpandedButton(const std::shared_ptr<TROnMapButton>&,
                                           int32_t buttonID) override {
        expandedClicks.push_back(buttonID);
    }
};

// Gives each test a fresh host and recorder in a 390 by 844 window; touch points and frames share
// the host's coordinates because it fills the window from the origin.
class OnMapButtonViewTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        makeWindow(platform::Size{390, 844});
        host = std::make_shared<platform::View>(platform::Rect{0, 0, 390, 844});
        window->addSubview(host);
        recorder = std::make_shared<OmbRecorder>();
    }
    void TearDown() override {
        host.reset();
        TRScreenTest::TearDown();
    }
    // Returns a button that is already shown and at rest. A new button starts out not visible, so
    // it is shown without animation and the driver settles before the test touches or measures it.
    std::shared_ptr<TROnMapButton> placed(int32_t buttonID, int64_t mode, platform::Rect frame) {
        auto button = TROnMapButton::buttonWithIDModeDelegate(buttonID, mode, recorder);
        button->setFrame(frame);
        host->addSubview(button);
        button->showAnimated(false);
        driver->settle();
        return button;
    }
    // Counts only direct subviews of the host, which is where a ring is put. Each successful cast
    // adds one, so a leftover ring shows up even when no button refers to it.
    size_t ringsOnHost() const {
        size_t n = 0;
        for (const auto& v : host->subviews())
            n += dynamic_cast<TRExpandButtonGroup*>(v.get()) != nullptr;
        return n;
    }
    // The whole error log as text, or an empty string when there is no content; callers search it
    // for their message instead of comparing all of it.
    std::string errorLog() const {
        auto content = KSApplicationErrorLogContent();
        return content ? std::string(content->begin(), content->end()) : std::string();
    }

    std::shared_ptr<platform::View> host;
    std::shared_ptr<OmbRecorder> recorder;
};

// Renders the window and reads one pixel. The bitmap has two pixels per point, so the point (151,
// 726) is read at pixel (302, 1452).
platform::PixelRGBA ombPixel(platform::TestDriver& driver, platform::Point p) {
    auto bitmap = driver.render();
    return platform::pixelAt(*bitmap, uint32_t(p.x * 2), uint32_t(p.y * 2));
}

} // namespace

// ---- On-map button ---------------------------------------------------------------

TEST_F(OnMapButtonViewTest, LocationModeZeroToTwoSwapsBackgroundAndIconWithShrinkAndGrow) {
    auto button = placed(TROnMapButtonIDLocation, 0, platform::Rect{100, 700, 64, 60});
    EXPECT_EQ(button->backgroundStyle(), 1);
    // On the face, beside the icon.
    const platform::Point face{151, 726};
    const auto before = ombPixel(*driver, face);
    auto offIcon = button->buttonImageView()->image();
    ASSERT_TRUE(offIcon);

    button->setModeAnimated(2, true);
    // The mode changes at once, while the background and icon follow later in the animation.
    EXPECT_EQ(button->mode(), 2);
    // The icon shrinks first and keeps its image until it is small.
    EXPECT_EQ(button->buttonImageView()->image(), offIcon);
    driver->advance(0.1);
    EXPECT_LT(button->buttonImageView()->presentationTransform().a, 0.9);
    EXPECT_EQ(button->buttonImageView()->image(), offIcon);
    // Now 0.21 seconds in: the swap has to fall between this moment and the check at 0.1 seconds,
    // when the old icon was still shrinking.
    driver->advance(0.11);
    EXPECT_EQ(button->backgroundStyle(), 3);
    EXPECT_NE(button->buttonImageView()->image(), offIcon);
    driver->advance(0.25);
    EXPECT_TRUE(platform::affineTransformIsIdentity(button->buttonImageView()->transform()));
    const auto after = ombPixel(*driver, face);
    // Normal face is white; the location face is blue.
    EXPECT_GT(before.r, 200);
    EXPECT_LT(after.r, 60);
    EXPECT_GT(after.b, 200);
}

TEST_F(OnMapButtonViewTest, SameIDAndModeOrANewModeOnAZoomButtonChangeNothing) {
    auto location = placed(TROnMapButtonIDLocation, 10, platform::Rect{20, 700, 64, 60});
    auto zoom = placed(TROnMapButtonIDZoomIn, 0, platform::Rect{200, 700, 64, 60});
    for (const auto& [button, newMode] :
         std::vector<std::pair<std::shared_ptr<TROnMapButton>, int64_t>>{{location, 10},
                                                                         {zoom, 14}}) {
        SCOPED_TRACE(button->debugDescription());
        auto icon = button->buttonImageView()->image();
        auto background = button->backgroundImageView()->image();
        const int32_t style = button->backgroundStyle();
        // Placing the button may have logged animations of its own; clearing them makes the empty
        // log below speak for the mode change alone.
        button->buttonImageView()->clearAnimationLog();
        button->setModeAnimated(newMode, true);
        driver->advance(0.5);
        EXPECT_EQ(button->buttonImageView()->image(), icon);
        EXPECT_EQ(button->backgroundImageView()->image(), background);
        EXPECT_EQ(button->backgroundStyle(), style);
        EXPECT_TRUE(button->buttonImageView()->animationLog().empty());
    }
}

TEST_F(OnMapButtonViewTest, ATouchLiftingOutsideSendsNoClick) {
    auto button = placed(TROnMapButtonIDUserData, 0, platform::Rect{100, 700, 64, 60});
    auto finger = driver->touchDown(platform::Point{130, 730});
    // The button's top edge is at y 700, so the finger lifts 100 points above it.
    driver->touchMove(finger, platform::Point{130, 600});
    driver->touchUp(finger);
    driver->advance(0.1);
    EXPECT_TRUE(recorder->clicks.empty());
    // A plain tap at the same spot then clicks, which shows that the empty list above came from
    // lifting outside and not from a button that ignores touches.
    driver->tap(platform::Point{130, 730});
    driver->advance(0.1);
    EXPECT_EQ(recorder->clicks, std::vector<int32_t>{TROnMapButtonIDUserData});
}

TEST_F(OnMapButtonViewTest, AHiddenButtonSchedulesNoHideUntilShown) {
    // Built by hand because placed() would show it, and this test needs a button that is still
    // hidden when its interval is set.
    auto button = TROnMapButton::buttonWithIDDelegate(TROnMapButtonIDZoomOut, recorder);
    button->setFrame(platform::Rect{300, 600, 64, 60});
    host->addSubview(button);
    button->setAutoHideInterval(2);
    EXPECT_FALSE(button->hasScheduledAutoHide());
    driver->advance(3);
    EXPECT_FALSE(button->isVisible());

    button->showAnimated(true);
    driver->advance(0.3);
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->hasScheduledAutoHide());
    // Only 1.8 seconds since the show began, so a two-second wait cannot have run out yet. The
    // next step reaches 2.8 seconds, which leaves room for the fade-in, the wait and the fade-out.
    driver->advance(1.5);
    EXPECT_TRUE(button->isVisible());
    // Two seconds after the fade-in ended, then the fade-out.
    driver->advance(1);
    EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(button->isHidden());
}

// ---- Expand ring -----------------------------------------------------------------

TEST_F(OnMapButtonViewTest, TheRingHoldsThePhoneChoicesAroundTheButton) {
    recorder->expands = true;
    auto button = placed(TROnMapButtonIDAddWaypoint, 0, platform::Rect{163, 500, 64, 60});
    // The middle of the button's frame: 163 + 32 and 500 + 30.
    const platform::Point c{195, 530};
    auto finger = driver->touchDown(c);
    // The ring exists as soon as the finger is down, before any time passes; being ready comes
    // later.
    auto group = button->expandButtonGroup();
    ASSERT_TRUE(group);
    driver->advance(0.3);
    EXPECT_TRUE(group->isReady());
    // Left, right, top, bottom, then the centre; an empty position has none.
    struct Expect {
        int32_t id;
        int32_t position;
        // Where the icon's centre belongs in the host: 80 points from the button's centre, so the
        // left one is at (115, 530) and the top one at (195, 450).
        platform::Point icon;
        bool titled;
    } expects[] = {{5, TRExpandButtonPositionLeft, {c.x - 80, c.y}, true},
                   {1, TRExpandButtonPositionRight, {c.x + 80, c.y}, false},
                   {4, TRExpandButtonPositionTop, {c.x, c.y - 80}, true},
                   {2, TRExpandButtonPositionCenter, c, true}};
    // Has to stop the test on a mismatch, since the loop indexes the ring's buttons by the
    // expected count.
    ASSERT_EQ(group->buttons().size(), std::size(expects));
    for (size_t i = 0; i < std::size(expects); ++i) {
        auto b = group->buttons()[i];
        SCOPED_TRACE(b->buttonID());
        EXPECT_EQ(b->buttonID(), expects[i].id);
        EXPECT_EQ(b->position(), expects[i].position);
        EXPECT_EQ(b->hasTitle(), expects[i].titled);
        const platform::Point hit = b->centerForHitTestInView(host.get());
        EXPECT_NEAR(hit.x, expects[i].icon.x, 0.01);
        EXPECT_NEAR(hit.y, expects[i].icon.y, 0.01);
    }
    // Lifting without having moved picks the centre choice, id 2, which is reported as an expanded
    // click and not as a plain one.
    driver->touchUp(finger);
    driver->advance(0.5);
    EXPECT_EQ(recorder->expandedClicks, std::vector<int32_t>{2});
    EXPECT_TRUE(recorder->clicks.empty());
    EXPECT_FALSE(button->expandButtonGroup());
    EXPECT_EQ(ringsOnHost(), 0u);
}

TEST_F(OnMapButtonViewTest, SwipesPickBeforeTheRingIsReadyWithinTheirReach) {
    recorder->expands = true;
    struct Case {
        // How far the finger moves right from the button's centre at x 40. The right choice sits
        // 80 points out, at x 120: a move of 100 ends at 140 and picks id 1, while 350 ends at 390
        // and picks nothing.
        double dx;
        std::vector<int32_t> fired;
    } cases[] = {{100, {1}}, {350, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        recorder->expandedClicks.clear();
        auto button = placed(TROnMapButtonIDAddWaypoint, 0, platform::Rect{8, 500, 64, 60});
        auto finger = driver->touchDown(platform::Point{40, 530});
        ASSERT_TRUE(button->expandButtonGroup());
        driver->advance(0.05);
        driver->touchMove(finger, platform::Point{40 + c.dx, 535});
        driver->advance(0.05);
        // Only 0.1 seconds have passed since the touch, so the pick below is made while the ring
        // is still opening.
        EXPECT_FALSE(button->expandButtonGroup()->isReady());
        driver->touchUp(finger);
        // Checked before the clock moves again: the choice is reported during the lift itself, not
        // after the ring has closed.
        EXPECT_EQ(recorder->expandedClicks, c.fired);
        driver->advance(0.6);
        EXPECT_FALSE(button->expandButtonGroup());
        EXPECT_TRUE(recorder->clicks.empty());
        // The next case places its button in the same frame, so this one has to go or two would
        // lie under the finger.
        button->removeFromSuperview();
    }
}

TEST_F(OnMapButtonViewTest, ASecondTouchDownMakesNoSecondRing) {
    recorder->expands = true;
    auto button = placed(TROnMapButtonIDAddWaypoint, 0, platform::Rect{163, 500, 64, 60});
    auto first = driver->touchDown(platform::Point{195, 530});
    driver->advance(0.3);
    auto group = button->expandButtonGroup();
    ASSERT_TRUE(group);
    // Also inside the button's frame, while the first finger still holds the ring open.
    auto second = driver->touchDown(platform::Point{200, 535});
    driver->advance(0.1);
    EXPECT_EQ(button->expandButtonGroup(), group);
    // The count catches a second ring that was added to the host without replacing the button's
    // own.
    EXPECT_EQ(ringsOnHost(), 1u);
    driver->touchUp(second);
    driver->touchUp(first);
    driver->advance(0.5);
}

// ---- Expand button ---------------------------------------------------------------

TEST_F(OnMapButtonViewTest, ExpandButtonIDsWithoutIconOrTitle) {
    // Id 0 yields no button at all, which is how a ring position stays empty.
    EXPECT_FALSE(TRExpandButton::buttonWithIDPositionDelegate(0, 0, nullptr));

    // An id without an icon still yields a button; the missing image is only reported in the error
    // log.
    auto unknown = TRExpandButton::buttonWithIDPositionDelegate(7, 0, nullptr);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->hasIcon());
    EXPECT_NE(errorLog().find("Can not find icon image for id: 7"), std::string::npos);

    auto close =
        TRExpandButton::buttonWithIDPositionDelegate(1, TRExpandButtonPositionRight, nullptr);
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->hasIcon());
    EXPECT_FALSE(close->hasTitle());
    host->addSubview(close);
    close->adjustToFitGroupCenterWithDistance(platform::Point{200, 200}, 80);
    const double iconHeight = close->buttonImageView()->image()->height();
    // With no title to make room for, the button is exactly as tall as its icon.
    EXPECT_EQ(close->frame().height, iconHeight);
    EXPECT_EQ(close->iconFrame().height, iconHeight);
    EXPECT_NEAR(close->centerForHitTestInView(host.get()).x, 280, 0.01);
}

TEST_F(OnMapButtonViewTest, ARightButtonWithAWideTitleKeepsItsIconOnTheRing) {
    auto note =
        TRExpandButton::buttonWithIDPositionDelegate(9, TRExpandButtonPositionRight, nullptr);
    ASSERT_TRUE(note && note->hasTitle());
    // The text has to change before the layout call, which places the icon and title by the
    // title's width.
    note->titleLabel()->setText("A much longer title");
    note->adjustToFitGroupCenterWithDistance(platform::Point{100, 100}, 80);
    // Guards the checks below: with a title no wider than the icon, they would not show where the
    // extra width goes.
    ASSERT_GT(note->titleFrame().width, note->iconFrame().width);
    const platform::Rect f = note->frame();
    // The icon's frame is relative to the button, so the button's own origin is added; the icon's
    // centre must stay at 100 + 80 however wide the title is.
    EXPECT_NEAR(f.x + note->iconFrame().x + note->iconFrame().width / 2, 180, 0.01);
    // The right edges line up, so the extra title width runs left, back towards the ring's centre.
    EXPECT_NEAR(note->titleFrame().x + note->titleFrame().width,
                note->iconFrame().x + note->iconFrame().width, 0.01);
    note->setHighlighted(true);
    // Highlighting twice must not enlarge twice: the scale stays 1.5 and does not become 2.25.
    note->setHighlighted(true);
    EXPECT_NEAR(note->buttonImageView()->transform().a, 1.5, 1e-9);
    note->setHighlighted(false);
    EXPECT_TRUE(platform::affineTransformIsIdentity(note->buttonImageView()->transform()));
}
