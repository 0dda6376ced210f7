/*
 * Checks how map callouts and the indicators along a viewport's edge are sized, placed, faded and
 * drawn. The CalloutViews fixture shows a 400 by 400 map in a window of scale 1, so a point is a
 * pixel, and installs a text measurer for tests. Tests build a callout annotation, turn it into a
 * view inside the map, and read its frames, its animated values or a rendered bitmap. One delegate
 * object answers both the map and the callouts, and its port is the room a callout may use.
 * Animation tests move time by the driver's advance, so their checkpoints are sums of the steps
 * since the pop-out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "map/platform/MapView.h"
#include "map/platform/TRMapCalloutAnnotation.h"
#include "map/platform/TRMapItemIndicatorView.h"
#include "map/platform/TRiOSCalloutAnnotationView.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Screen.h"
#include "platform/graphics/Text.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

// Serves as map delegate and callout delegate at once. The port is a field of its own, apart from
// the map's bounds, so a test can widen the room for a callout without resizing the map.
class CalloutTestMapDelegate : public platform::MapViewDelegate,
                               public TRiOSCalloutAnnotationViewDelegate {
public:
    std::shared_ptr<platform::MapAnnotationView>
    mapViewViewForAnnotation(platform::MapView& mapView,
                             const std::shared_ptr<TRMapAnnotation>& annotation) override {
        (void)mapView;
        auto view = std::make_shared<platform::MapAnnotationView>(annotation, "30");
        // Two points high on purpose small: less than the 5 by which a callout's target is lowered
        // at the top, which is why the target test expects a height of 0.
        view->setBounds({0, 0, 2, 2});
        return view;
    }
    platform::MapView* mapView() override { return map; }
    platform::View* mapContainerView() override { return map; }
    platform::Rect viewportInContanerView() override { return map ? map->bounds() : port; }
    platform::Rect calloutportInContanerView() override { return port; }

    platform::MapView* map = nullptr;
    platform::Rect port{0, 0, 400, 400};
};

class CalloutViews : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setMainScreenSizeScale({400, 400}, 1);
        // Installed before the window and any label exist, so each text size in a test comes from
        // this measurer. The setting outlives the fixture, hence the reset in TearDown.
        platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
        window = platform::Window::makeWindow(platform::Size{400, 400}, 1);
        driver = std::make_unique<platform::TestDriver>(window);
        map = std::make_shared<platform::MapView>(platform::Rect{0, 0, 400, 400}, 1, 1.0);
        window->addSubview(map);
        platform::MapCamera camera;
        camera.centerCoordinate = {10, 10};
        camera.altitude = 20000;
        map->setCamera(camera);
        // Set before the delegate is attached, so a question the map asks from then on already
        // finds the map here.
        delegate.map = map.get();
        map->setDelegate(&delegate);
    }
    void TearDown() override {
        // The map was given the address of a fixture member, so it is detached first; nothing that
        // happens while the views go away can then call back into the delegate through the map.
        map->setDelegate(nullptr);
        map.reset();
        driver.reset();
        window.reset();
        platform::setTextMeasurerForTesting(nullptr);
    }

    // Makes a callout view that is ready to measure. The centre is in the map's own points and is
    // independent of the annotation's coordinate. The view stays in the map until the caller
    // removes it.
    std::shared_ptr<TRiOSCalloutAnnotationView>
    makeCallout(const std::shared_ptr<TRMapCalloutAnnotation>& annotation, platform::Point centre) {
        auto view = TRiOSCalloutAnnotationView::make(annotation, "100");
        // Comes before addSubview so the port is known once the view is in the map: the 280-point
        // check reads contentSize right after this method, with no adjustToFit between.
        view->setCalloutDelegate(&delegate);
        view->setCenter(centre);
        map->addSubview(view);
        return view;
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::MapView> map;
    CalloutTestMapDelegate delegate;
};

// A message callout needs an item as well as a text, so a fresh placemark stands in for one. It is
// never added to the map and therefore has no view there.
std::shared_ptr<TRMapCalloutAnnotation> calloutTestMessage(const std::string& message) {
    auto callout = std::make_shared<TRMapCalloutAnnotation>();
    callout->calloutItemWithMessageAtCoordinateOfType(std::make_shared<TRUserPlacemark>(), message,
                                                      {10, 10}, TRCoordinateTypeReal);
    return callout;
}

} // namespace

TEST(MapCalloutAnnotation, KeepsItsItemsInOrderOnceAndItsMessage) {
    auto a = std::make_shared<TRUserPlacemark>();
    auto b = std::make_shared<TRUserPlacemark>();
    TRMapCalloutAnnotation callout;
    EXPECT_EQ(callout.annotationType(), 100);
    EXPECT_EQ(callout.displayMode(), 1u);
    // The second a is dropped and the first keeps its place, so {a, b, a} becomes {a, b}.
    callout.setCalloutItemsAtCoordinateOfType({a, b, a}, {1, 2}, TRCoordinateTypeReal);
    EXPECT_EQ(callout.calloutItems(), (std::vector<std::shared_ptr<TRMapItem>>{a, b}));
    EXPECT_FALSE(callout.isMessageCallout());
    EXPECT_FALSE(callout.title());
    EXPECT_EQ(callout.recordCoordinate2D().latlng, (TRLocationCoordinate{1, 2}));
    // Setting a message replaces the items instead of adding to them: a is gone and b alone
    // remains. The message then also serves as the title, which was empty for a plain item
    // callout.
    callout.calloutItemWithMessageAtCoordinateOfType(b, "Saved", {3, 4}, TRCoordinateTypeReal);
    EXPECT_EQ(callout.calloutItemCount(), 1u);
    EXPECT_TRUE(callout.containsItem(b));
    EXPECT_FALSE(callout.containsItem(a));
    EXPECT_TRUE(callout.isMessageCallout());
    EXPECT_EQ(callout.title(), "Saved");
    EXPECT_NE(callout.debugDescription().find("  ---- TRMapCalloutAnnotation ----\n"),
              std::string::npos);
    callout.clear();
    EXPECT_TRUE(callout.isEmpty());
    EXPECT_FALSE(callout.message());
    // Only a callout annotation gets a callout view.
    EXPECT_FALSE(TRiOSCalloutAnnotationView::make(a, "100"));
}

TEST_F(CalloutViews, BubbleSizesAndInsets) {
    struct Case {
        std::string message;
        // Smallest bounds allowed. The insets checked below take 36 of the width and 30 of the
        // height, so 76 by 56 leaves at least 40 by 26 for the text.
        double minWidth, minHeight;
    } cases[] = {
        {"Hi", 76, 56},
        {std::string(600, 'w'), 76, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        auto view = makeCallout(calloutTestMessage(c.message), {200, 200});
        ASSERT_TRUE(view->adjustToFit());
        EXPECT_TRUE(view->isReadyForDraw());
        platform::Size content = view->contentSize();
        EXPECT_LE(content.width, 280);
        EXPECT_LE(content.height, 280);
        platform::Rect b = view->bounds();
        EXPECT_GE(b.width, c.minWidth);
        EXPECT_GE(b.height, c.minHeight);
        // Bounds to border (10, 10, 12, 10), border to text (4, 8, 4, 8).
        platform::Rect label = view->contentLabel()->frame();
        // The two insets add up, in the order top, left, bottom, right: left 10 + 8 = 18, top 10 +
        // 4 = 14, right 10 + 8 = 18, bottom 12 + 4 = 16.
        EXPECT_DOUBLE_EQ(label.x, 18);
        EXPECT_DOUBLE_EQ(label.y, 14);
        EXPECT_DOUBLE_EQ(b.width - label.maxX(), 18);
        EXPECT_DOUBLE_EQ(b.height - label.maxY(), 16);
        EXPECT_FALSE(view->contentLabel()->isHidden());
        EXPECT_TRUE(view->circleImageView()->isHidden());
        // The view stays centred on its annotation while the bubble extends.
        EXPECT_NEAR(view->center().x, 200, 1e-9);
        // Taken out so the next case is measured with no earlier bubble left in the map.
        view->removeFromSuperview();
    }
    // A long message in a narrow port: the text never grows past 280.
    delegate.port = {0, 0, 2000, 2000};
    // With 2000 points of port each way the port can't be what stops the text, so a width of
    // exactly 280 shows the cap itself at work.
    auto wide = makeCallout(calloutTestMessage(std::string(2000, 'w')), {200, 200});
    EXPECT_EQ(wide->contentSize().width, 280);
    EXPECT_LE(wide->contentSize().height, 280);
}

// A callout with no port of its own measures its message in the room it is
// then placed in (the map's): the message shows whole on one line.
TEST_F(CalloutViews, AMessageWithoutAPortOfItsOwnIsMeasuredInTheMapsRoom) {
    const std::string message = "Drag to move the placemark";
    // Built by hand because makeCallout would set the delegate and with it a port; here the room
    // has to come from the superview.
    auto view = TRiOSCalloutAnnotationView::make(calloutTestMessage(message), "100");
    view->setCenter({200, 200});
    map->addSubview(view);
    ASSERT_TRUE(view->adjustToFit());
    // A label outside any view, with the same font and no width limit, gives the size of the
    // message on one line. A callout label at least that large in both directions has neither
    // wrapped nor cut it.
    platform::Label alone;
    alone.setFont(view->contentLabel()->font());
    alone.setText(message);
    const platform::Size whole = alone.intrinsicContentSize();
    const platform::Rect label = view->contentLabel()->frame();
    EXPECT_GE(label.width, whole.width);
    EXPECT_GE(label.height, whole.height);
    view->removeFromSuperview();
}

TEST_F(CalloutViews, TargetIsTheUnionOfAtMost31ItemViews) {
    std::vector<std::shared_ptr<TRMapItem>> items;
    for (int i = 0; i < 40; ++i) {
        auto placemark = std::make_shared<TRUserPlacemark>();
        // Worked back from view points, so the spacing of 1.5 holds whatever the camera. Item 30
        // lands at x 145 and item 39 at 158.5: a union of all 40 would reach 13.5 points too far
        // right and fail the check on maxX.
        TRLocationCoordinate c =
            map->convertPointToCoordinateFromView({100 + 1.5 * i, 100}, map.get());
        placemark->setRecordCoordinateRecordType(c, TRCoordinateTypeReal);
        map->addAnnotation(placemark);
        items.push_back(placemark);
    }
    auto callout = std::make_shared<TRMapCalloutAnnotation>();
    callout->setCalloutItemsAtCoordinateOfType(items, {10, 10}, TRCoordinateTypeReal);
    auto view = makeCallout(callout, {130, 100});
    platform::Rect first =
        map->viewForAnnotation(std::static_pointer_cast<TRMapAnnotation>(items[0]))->frame();
    platform::Rect last31 =
        map->viewForAnnotation(std::static_pointer_cast<TRMapAnnotation>(items[30]))->frame();
    platform::Rect target = view->targetRectInView(map.get());
    EXPECT_NEAR(target.x, first.x, 1e-6);
    EXPECT_NEAR(target.maxX(), last31.maxX(), 1e-6);
    // Lowered by 5 at the top.
    EXPECT_NEAR(target.y, first.y + 5, 1e-6);
    // The item views share one row and are 2 high; lowering the top by 5 would leave -3, and the
    // height stops at 0 instead.
    EXPECT_NEAR(target.height, 0, 1e-6);

    // Items without views: an empty rect at the callout's centre.
    auto lonely = std::make_shared<TRMapCalloutAnnotation>();
    // This placemark was not added to the map, so the map has no view for it and the target falls
    // back to the centre given below.
    lonely->setCalloutItemsAtCoordinateOfType({std::make_shared<TRUserPlacemark>()}, {10, 10},
                                              TRCoordinateTypeReal);
    auto open = makeCallout(lonely, {250, 260});
    EXPECT_EQ(open->targetRectInView(map.get()), (platform::Rect{250, 260, 0, 0}));
}

TEST_F(CalloutViews, MessageFadesThreeSecondsAfterPoppingOut) {
    auto view = makeCallout(calloutTestMessage("Copied"), {200, 200});
    view->popoutAnimated(true);
    driver->advance(0.35);
    EXPECT_NEAR(view->presentationAlpha(), 1, 1e-9);
    EXPECT_NEAR(view->presentationTransform().a, 1, 1e-9);
    // Now 3.25 s after the pop-out began and still opaque. The next step, to 3.85 s, must land
    // inside the fade, and the one after, to 4.85 s, past its end. The presentation values are
    // those on show while an animation runs.
    driver->advance(2.9);
    EXPECT_NEAR(view->presentationAlpha(), 1, 1e-9);
    driver->advance(0.6);
    EXPECT_GT(view->presentationAlpha(), 0);
    EXPECT_LT(view->presentationAlpha(), 1);
    driver->advance(1);
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_FALSE(view->hasRunningAnimations());
}

TEST_F(CalloutViews, FocusCircleTurnsTenSecondsThenFades) {
    auto callout = std::make_shared<TRMapCalloutAnnotation>();
    callout->setCalloutItemsAtCoordinateOfType({std::make_shared<TRUserPlacemark>()}, {10, 10},
                                               TRCoordinateTypeReal);
    auto view = makeCallout(callout, {200, 200});
    view->popoutAnimated(true);
    // Without a message the callout is a circle of fixed size, not a bubble. The anchor in its
    // middle lets it turn on the spot.
    EXPECT_EQ(view->bounds().width, 48);
    EXPECT_EQ(view->bounds().height, 48);
    EXPECT_EQ(view->anchorPoint(), (platform::Point{0.5, 0.5}));
    EXPECT_TRUE(view->contentLabel()->isHidden());
    EXPECT_FALSE(view->circleImageView()->isHidden());
    EXPECT_FALSE(view->animationKeys().empty());
    driver->advance(9.9);
    EXPECT_FALSE(view->animationKeys().empty());
    EXPECT_NEAR(view->presentationAlpha(), 1, 1e-9);
    // At 10.3 s the circle has faded out, but the turn may still be finishing; its animation key
    // is required to be gone only after the 2 s that follow.
    driver->advance(0.4);
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_NEAR(view->presentationAlpha(), 0, 1e-9);
    // The last whole turn ends the rotation.
    driver->advance(2);
    EXPECT_TRUE(view->animationKeys().empty());
}

namespace {

class IndicatorTestDelegate : public TRMapItemIndicatorViewDelegate {
public:
    platform::Rect viewportInContanerView() override { return viewport; }
    void handleIndicatorTapGesture(platform::GestureRecognizer& recognizer) override {
        (void)recognizer;
        ++taps;
    }
    // Placed off the origin, so a position worked out from the container's corner instead of the
    // viewport's would show. Its middle is (170, 140), its right edge 320.
    platform::Rect viewport{20, 40, 300, 200};
    int taps = 0;
};

} // namespace

TEST_F(CalloutViews, IndicatorLabelByDistance) {
    IndicatorTestDelegate indicatorDelegate;
    struct Case {
        double distance;
        bool labelShown;
        bool heading;
    } cases[] = {{0, false, false}, {8, true, false}, {12, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        auto view = TRMapItemIndicatorView::make(std::make_shared<TRUserPlacemark>(), *window, 0.3,
                                                 c.distance, &indicatorDelegate);
        EXPECT_EQ(view->textLabel()->isHidden(), !c.labelShown);
        EXPECT_EQ(view->textBGImageView()->isHidden(), !c.labelShown);
        EXPECT_FALSE(view->arrowImageView()->isHidden());
        // The heading is recognised by the comma and space that join it to the rest of the text.
        EXPECT_EQ(view->textLabel()->text().find(", ") != std::string::npos, c.heading)
            << view->textLabel()->text();
        view->removeFromSuperview();
    }
}

TEST_F(CalloutViews, IndicatorStraightAboveSitsAtTheTopEdgesMiddle) {
    IndicatorTestDelegate indicatorDelegate;
    // Angles start at the right and grow clockwise, as y points down: 3 pi / 2 is straight up and
    // pi straight left.
    auto view = TRMapItemIndicatorView::make(std::make_shared<TRUserPlacemark>(), *window,
                                             3 * std::numbers::pi / 2, 120, &indicatorDelegate);
    platform::Rect v = indicatorDelegate.viewport;
    platform::Point tip = view->convertPointToView(view->arrowImageView()->center(), window.get());
    EXPECT_NEAR(tip.x, v.x + v.width / 2, 1e-6);
    EXPECT_NEAR(tip.y, v.y, 1e-6);
    EXPECT_NEAR(view->frame().y, v.y, 1e-6);
    // The label goes right of the arrow.
    EXPECT_GT(view->textBGImageView()->frame().x, view->arrowImageView()->center().x - 1e-6);

    // Near the right end of the top edge the label moves to the arrow's left.
    platform::Rect before = view->frame();
    // Without force, so tiny a turn is ignored. Followed, it would shift the tip by about 100 x
    // 0.00005 = 0.005 points, enough to break the exact comparison of frames.
    view->setAngleDistanceAnimatedForce(3 * std::numbers::pi / 2 + 0.00005, 120, false, false);
    EXPECT_EQ(view->frame(), before);
    // From the viewport's middle this direction rises 100 points while going 100 / tan 0.6, about
    // 146, to the right. It meets the top edge near x 316, so only some 4 points remain there for
    // a label.
    double nearRight = 2 * std::numbers::pi - 0.6;
    view->setAngleDistanceAnimatedForce(nearRight, 120, false, false);
    EXPECT_LT(view->textBGImageView()->frame().maxX(), view->arrowImageView()->center().x);
    // The tip and the whole label stay inside the viewport; the turned
    // arrow's own corners may reach past the tip by half its thickness.
    platform::Point nearTip =
        view->convertPointToView(view->arrowImageView()->center(), window.get());
    EXPECT_NEAR(nearTip.y, v.y, 1e-6);
    EXPECT_LE(nearTip.x, v.maxX() + 1e-6);
    platform::Rect label = view->convertRectToView(view->textBGImageView()->frame(), window.get());
    EXPECT_GE(label.x, v.x - 1e-6);
    EXPECT_LE(label.maxX(), v.maxX() + 1e-6);

    // Animated: 0.2 s from where it stands.
    view->setAngleDistanceAnimatedForce(std::numbers::pi, 120, true, false);
    EXPECT_TRUE(view->hasRunningAnimations());
    driver->advance(0.25);
    EXPECT_FALSE(view->hasRunningAnimations());
    EXPECT_NEAR(view->frame().x, v.x, 1e-6);
}

TEST_F(CalloutViews, BubbleIsDrawnDarkAroundTheMessage) {
    // White behind everything makes the expected greys simple: 255 x 0.2 = 51 for the bubble
    // alone, and half of that, about 25, over the shadow. The map covers the window, so it needs
    // the colour too.
    window->setBackgroundColor(platform::Color::whiteColor());
    map->setBackgroundColor(platform::Color::whiteColor());
    auto view = makeCallout(calloutTestMessage("Saved here"), {200, 200});
    // Not animated, so the bitmap rendered next already shows the final state.
    view->popoutAnimated(false);
    ASSERT_TRUE(view->isReadyForDraw());
    auto bitmap = driver->render();
    std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(rgba.data());
    auto grey = [&](platform::Point p) {
        // Four bytes a pixel, rows from the top. Reading red is enough since the colours here are
        // greys, and view points index pixels directly at scale 1.
        const uint8_t* px = &rgba[(size_t(p.y) * bitmap->width() + size_t(p.x)) * 4];
        return int(px[0]);
    };
    // Inside the bubble, beside the text: black at 0.8 over white (51),
    // darker still where its half-black shadow shows through (25).
    platform::Rect bubble = view->convertRectToView(view->bounds(), window.get());
    // 12 from the left lies past the border at 10 and before the text at 18, so no glyph can
    // darken the sample.
    platform::Point inside{bubble.x + 12, bubble.y + bubble.height / 2};
    EXPECT_GE(grey(inside), 20);
    EXPECT_LE(grey(inside), 56);
    // Outside the view: untouched.
    EXPECT_EQ(grey({bubble.x - 20, bubble.y - 20}), 255);
}
