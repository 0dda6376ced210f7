/*
 * Checks the measuring banner, its column cells and the zoom level item by what can be seen from
 * outside: frames, alphas, texts, pixels and the order of delegate calls. A layout test first
 * makes a window of the wanted width, then builds a view and shows it there, and lets the driver
 * settle after a later change before it reads frames again. Parts of the banner that a mode does
 * not use stay in the view tree, faded to alpha 0 or moved past the right edge, so the tests look
 * at both signs. The last test needs no window, because it deals with equality and hashing alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/measure/MeasureTestSupport.h"
#include "app/measure/TRMeasureBannerView.h"
#include "app/measure/TRTopDropbannerColumnCell.h"
#include "app/measure/TRUIZoomLevelItem.h"
#include "foundation/image/KSImage.h"

using measure_test::MeasureViewTest;
using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

class MeasureBannerTest : public MeasureViewTest {
protected:
    // Builds a banner in the given mode and shows it at the width asked for. The height comes from
    // the banner's own contentSizeThatFits, so a test that checks the height checks the banner's
    // answer and not a number of its own. Call makeWindow first, since the view is shown in that
    // window.
    std::shared_ptr<TRMeasureBannerView> banner(int32_t mode, double width) {
        auto view = std::make_shared<TRMeasureBannerView>(Rect{}, mode);
        Size size = view->contentSizeThatFits(Size{width, 0});
        show(view, Rect{0, 0, width, size.height});
        return view;
    }
    // Looks at the horizontal extent alone, in the coordinates of the view's parent. A right edge
    // exactly at the width still counts as inside, while a view that starts at 400 in a banner 390
    // wide does not.
    static bool inside(const platform::View& view, double width) {
        Rect f = view.frame();
        return f.x >= 0 && f.x + f.width <= width;
    }
};

// Adds one word to a list for each callback, so a single comparison proves both that every button
// reached the right method and that nothing was called twice or out of order.
class RecordingMeasureOwner : public TRMeasureBannerViewDelegate {
public:
    void measureViewDidClickCloseButton(TRMeasureBannerView&) override { calls.push_back("close"); }
    void measureViewDidClickCancelOperationButton(TRMeasureBannerView&) override {
        calls.push_back("cancel");
    }
    void measureViewDidClickPointCountButton(TRMeasureBannerView&, platform::Button&) override {
        calls.push_back("count");
    }
    void measureViewDidClickLine(TRMeasureBannerView&) override { calls.push_back("line"); }
    void measureViewDidClickPickStartPoint(TRMeasureBannerView&) override {
        calls.push_back("start");
    }
    void measureViewDidClickPickEndPoint(TRMeasureBannerView&) override { calls.push_back("end"); }
    std::vector<std::string> calls;
};

// Makes an opaque 8 x 8 picture of one colour. The buffer holds 8 * 8 * 4 = 256 bytes, and the
// loop steps by 4 so that i is at the red byte of a pixel each time.
std::shared_ptr<KSImage> measureSolid(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba(8 * 8 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    return std::make_shared<KSImage>(8, 8, std::move(rgba), 1.0);
}

} // namespace

// Distance measuring: 80 points high on a phone, 100 on a tablet, with the
// point count, the distance and the quit button in sight.
TEST_F(MeasureBannerTest, DistanceModeHeightOnPhoneAndTablet) {
    struct Case {
        bool tablet;
        double width;
        double height;
    };
    // The device is set before the window and the banner are made, because the banner's height
    // depends on it: the same mode gives 80 on the phone and 100 on the tablet.
    for (const Case& c : {Case{false, 390, 80}, Case{true, 1024, 100}}) {
        SCOPED_TRACE(c.tablet);
        useDevice(c.tablet, c.width);
        makeWindow(c.width, 200);
        auto view = banner(TRMeasureBannerDisplayModeDistance, c.width);
        EXPECT_EQ(view->frame().height, c.height);
        // The casts give the braced list one common element type, which the loop needs because the
        // cells and the button are of different classes.
        for (auto* shown : {(platform::View*)view->pointCountCell().get(),
                            (platform::View*)view->distanceCell().get(),
                            (platform::View*)view->closeButton().get()}) {
            EXPECT_EQ(shown->alpha(), 1);
            EXPECT_TRUE(inside(*shown, c.width));
        }
        for (auto* hidden : {(platform::View*)view->areaCell().get(),
                             (platform::View*)view->lineCell().get(),
                             (platform::View*)view->operationTipLabel().get()})
            EXPECT_EQ(hidden->alpha(), 0);
        // Alpha is not the sole sign of an unused column: the line column is also placed outside
        // the banner's width in this mode.
        EXPECT_FALSE(inside(*view->lineCell(), c.width));
    }
}

// Measuring a stretch: the horizontal distance takes room only once it has
// a value; the distance column reads as the segment's.
TEST_F(MeasureBannerTest, HorizontalDistanceStaysHiddenUntilItHasText) {
    makeWindow(390, 200);
    auto view = banner(TRMeasureBannerDisplayModeLineSegment, 390);
    // With no text the cell is parked 10 points beyond the right edge, at x = 400, rather than
    // taken out of the view tree.
    EXPECT_EQ(view->horizontalDistanceCell()->frame().x, 390 + 10);
    EXPECT_TRUE(inside(*view->lineCell(), 390));
    EXPECT_TRUE(inside(*view->endPointCell(), 390));
    view->horizontalDistanceCell()->setValueSubtitle("1.2", "km");
    // The column's place is decided during layout, so a new pass is requested and settled before
    // the frames are read again.
    view->setNeedsLayout();
    driver->settle();
    EXPECT_TRUE(inside(*view->horizontalDistanceCell(), 390));
    // Being inside is not enough: the column must also come to the right of the distance column,
    // or the two could have changed places unnoticed.
    EXPECT_GT(view->horizontalDistanceCell()->frame().x, view->distanceCell()->frame().x);
}

// The quit button is put beyond the right edge when the columns leave it
// less than its width plus 8 plus the column gap.
TEST_F(MeasureBannerTest, TooNarrowForTheQuitButtonHidesItOffTheRightEdge) {
    makeWindow(390, 200);
    // Phone, distance mode: the columns end at 6 + 60 + 10 + 1 + 16 + 80 =
    // 173; the button needs 50 + 8 + 16 = 74 more.
    struct Case {
        double width;
        bool shown;
    };
    // The two widths lie on either side of the limit: 173 + 74 = 247 just fits, and 246 is one
    // point short.
    for (const Case& c : {Case{247, true}, Case{246, false}}) {
        SCOPED_TRACE(c.width);
        auto view = banner(TRMeasureBannerDisplayModeDistance, c.width);
        EXPECT_EQ(inside(*view->closeButton(), c.width), c.shown);
        // Checks the exact way of hiding. A button cut off by the edge would fail the inside test
        // too, but here its left edge has to be at or past the width, and the separator has to go
        // with it.
        EXPECT_EQ(view->closeButton()->frame().x >= c.width, !c.shown);
        EXPECT_EQ(view->closeButtonSeperator()->frame().x >= c.width, !c.shown);
        // Both rounds share one window, so the first banner is taken out before the next one is
        // shown.
        view->removeFromSuperview();
    }
}

// The tip mode hides every column and shows the tip over the centred
// cancel button; each button reports to the owner.
TEST_F(MeasureBannerTest, TipModeShowsTheTipAndTheCentredCancelButtonOnly) {
    makeWindow(390, 200);
    auto view = banner(TRMeasureBannerDisplayModeLineSegment, 390);
    RecordingMeasureOwner owner;
    // The banner is given the owner's plain address, so the owner has to live for as long as
    // buttons are pressed in this test.
    view->setDelegate(&owner);
    view->operationTipLabel()->setText("Tap the line to measure");
    view->setDisplayModeAnimated(TRMeasureBannerDisplayModeOperationTip, true);
    // The change of mode is animated, so the driver is moved on and settled before the end state
    // is read. Without this the alphas could still be on their way.
    driver->advance(0.3);
    driver->settle();
    const double H = view->bounds().height;
    // Half of 390 is 195, and the button is 80 wide, so it runs from 155 to 235. It starts 34
    // above the bottom and is 24 high, which leaves 10 points below it.
    EXPECT_EQ(view->operationCancelButton()->frame(), (Rect{195 - 40, H - 34, 80, 24}));
    EXPECT_EQ(view->operationCancelButton()->alpha(), 1);
    EXPECT_EQ(view->operationTipLabel()->alpha(), 1);
    const Rect tip = view->operationTipLabel()->frame();
    EXPECT_GT(tip.height, 0);
    // The tip's width depends on its text, so its centre is compared and not its left edge.
    EXPECT_DOUBLE_EQ(tip.x + tip.width / 2, 195);
    // The list is typed as plain views so that cells, a button and a separator can stand in one
    // vector.
    for (const std::shared_ptr<platform::View>& hidden :
         std::vector<std::shared_ptr<platform::View>>{
             view->lineCell(), view->startPointCell(), view->endPointCell(),
             view->pointCountCell(), view->distanceCell(), view->horizontalDistanceCell(),
             view->areaCell(), view->closeButton(), view->closeButtonSeperator()})
        EXPECT_EQ(hidden->alpha(), 0);
    EXPECT_FALSE(view->needsShowCloseButton());

    // Fires the button's actions directly, without a touch, so the result does not depend on where
    // the button lies. The cancel button goes first, while the tip mode is still on, and the
    // columns follow once the banner is back in its measuring mode.
    view->operationCancelButton()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    view->setDisplayMode(TRMeasureBannerDisplayModeLineSegment);
    driver->settle();
    view->lineCell()->button()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    view->startPointCell()->button()->sendActionsForControlEvents(
        platform::ControlEventTouchUpInside);
    view->endPointCell()->button()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    view->closeButton()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    view->pointCountCell()->setValueTappable(true);
    view->pointCountCell()->valueButton()->sendActionsForControlEvents(
        platform::ControlEventTouchUpInside);
    // The expected words stand in the order in which the buttons were pressed above.
    EXPECT_EQ(owner.calls,
              (std::vector<std::string>{"cancel", "line", "start", "end", "close", "count"}));
}

// Pictures for people: the banner in each of its measuring modes.
TEST_F(MeasureBannerTest, PicturesOfTheMeasuringBanner) {
    // Takes away the text measurer set for tests, so that the pictures are laid out with the
    // platform's own text measuring.
    platform::setTextMeasurerForTesting(nullptr);
    makeWindow(390, 110);
    // The same texts are set whatever the mode, so each picture shows which of the filled columns
    // that mode brings into view.
    for (int32_t mode = 1; mode <= 4; ++mode) {
        auto view = std::make_shared<TRMeasureBannerView>(Rect{}, mode);
        view->setBackgroundColor(Color{1, 1, 1, 1});
        view->pointCountCell()->setValueSubtitle("5", "points");
        view->distanceCell()->setValueSubtitle("1.24", "km");
        view->areaCell()->setValueSubtitle("3.8", "ha");
        view->horizontalDistanceCell()->setValueSubtitle("1.19", "km");
        view->operationTipLabel()->setText("Tap a line on the map");
        show(view, Rect{0, 10, 390, view->contentSizeThatFits(Size{390, 0}).height});
        auto bitmap = renderAndKeep("measuring-banner-mode-" + std::to_string(mode) + ".png");
        ASSERT_TRUE(bitmap);
        if (mode == 4) {
            // The yellow cancel button.
            Rect cancel = view->operationCancelButton()->frame();
            // The bitmap has two pixels to a point, and the banner starts 10 points down the
            // window, so 10 is added to y before doubling. With the button at x = 155, as the tip
            // mode places it at this width, the sampled column is (155 + 6) * 2 = 322.
            auto px = platform::pixelAt(*bitmap, uint32_t((cancel.x + 6) * 2),
                                        uint32_t((10 + cancel.y + 4) * 2));
            EXPECT_EQ(px.r, 255);
            EXPECT_EQ(px.g, 200);
            EXPECT_EQ(px.b, 7);
        }
        view->removeFromSuperview();
    }
}

// A value column: the title at the top, the value in the middle and the
// unit word at the bottom, at the left edge or centred; the value button
// shows only while the value is tappable.
TEST_F(MeasureBannerTest, ValueColumnPlacesItsPartsTopMiddleBottom) {
    makeWindow(200, 200);
    for (bool centred : {false, true}) {
        SCOPED_TRACE(centred);
        auto cell = std::make_shared<TRTopDropbannerColumnCell>(3, "Area", "3.8", "ha", centred);
        // The parts' frames are relative to the cell, so its offset of 10 does not enter the
        // checks below. In a cell of 100 x 80 the middle is at y = 40, the bottom at 80 and the
        // centre line at x = 50.
        show(cell, Rect{10, 10, 100, 80});
        const Rect title = cell->titleLabel()->frame();
        const Rect value = cell->valueLabel()->frame();
        const Rect unit = cell->subtitleLabel()->frame();
        EXPECT_EQ(title.y, 0);
        EXPECT_DOUBLE_EQ(value.y + value.height / 2, 40);
        EXPECT_DOUBLE_EQ(unit.y + unit.height, 80);
        for (const Rect& part : {title, value, unit}) {
            if (centred)
                EXPECT_DOUBLE_EQ(part.x + part.width / 2, 50);
            else
                EXPECT_EQ(part.x, 0);
        }
        EXPECT_TRUE(cell->valueButton()->isHidden());
        // Making the value tappable swaps the label for the button, so the value is never drawn
        // twice.
        cell->setValueTappable(true);
        EXPECT_FALSE(cell->valueButton()->isHidden());
        EXPECT_TRUE(cell->valueLabel()->isHidden());
        cell->removeFromSuperview();
    }
}

// A 60 x 80 button column: a 52-point square, centred or at the left edge.
TEST_F(MeasureBannerTest, ButtonColumnPlacesASquareButton) {
    makeWindow(200, 200);
    for (bool centred : {true, false}) {
        SCOPED_TRACE(centred);
        auto cell = std::make_shared<TRTopDropbannerButtonColumnCell>(
            7, "Line", "none", centred, false, Color{0.2, 0.4, 0.8, 1}, 6, nullptr, nullptr);
        show(cell, Rect{20, 20, 60, 80});
        // A 52-point square in a 60 x 80 cell leaves (60 - 52) / 2 = 4 at the sides when centred
        // and (80 - 52) / 2 = 14 above. The flag moves the button sideways and leaves its height
        // alone.
        EXPECT_EQ(cell->button()->frame(), (Rect{centred ? 4.0 : 0.0, 14, 52, 52}));
        EXPECT_TRUE(cell->valueLabel()->isHidden());
        cell->removeFromSuperview();
    }
}

// Nil colour, image and subtitle put the defaults back.
TEST_F(MeasureBannerTest, ButtonColumnThreeNilsRestoreTheDefaults) {
    makeWindow(100, 100);
    // This pointer is kept because the checks below compare the image by identity: the same object
    // has to come back, not one that merely looks alike.
    auto plus = measureSolid(255, 255, 255);
    auto cell = std::make_shared<TRTopDropbannerButtonColumnCell>(
        7, "Line", "none", true, true, Color{0, 0, 1, 1}, 0, plus, nullptr);
    show(cell, Rect{0, 0, 60, 80});
    // Renders afresh on every call and reads the pixel 2 points inside the button's top left
    // corner, with two pixels to a point. The cell sits at the window's origin, so the button's
    // frame can be used without an offset.
    auto buttonPixel = [&] {
        auto bitmap = driver->render();
        Rect b = cell->button()->frame();
        return platform::pixelAt(*bitmap, uint32_t((b.x + 2) * 2), uint32_t((b.y + 2) * 2));
    };
    cell->setButtonColorImageSubtitle(Color{1, 0, 0, 1}, measureSolid(0, 255, 0), "3 pts");
    driver->settle();
    EXPECT_EQ(cell->subtitleLabel()->text(), "3 pts");
    EXPECT_NE(cell->button()->imageForState(platform::ControlStateNormal), plus);
    // The image set here is green and has no red in it, so a red value of 255 has to come from the
    // new button colour.
    EXPECT_EQ(buttonPixel().r, 255);

    // The defaults are the blue, the image and the subtitle that the constructor was given. The
    // white image would read red 255, so the red 0 below shows that the pixel is the blue button.
    cell->setButtonColorImageSubtitle(std::nullopt, nullptr, std::nullopt);
    driver->settle();
    EXPECT_EQ(cell->subtitleLabel()->text(), "none");
    EXPECT_EQ(cell->button()->imageForState(platform::ControlStateNormal), plus);
    auto px = buttonPixel();
    EXPECT_EQ(px.r, 0);
    EXPECT_EQ(px.b, 255);
}

// Two items made separately for one level are equal and share a hash, which is the level itself.
// Hashed sets depend on this, because an item is looked up there with a newly made one.
TEST(ZoomLevelItemTest, EqualByLevelAndNeverToAnotherKind) {
    auto a = TRUIZoomLevelItem::itemOfZoomLevel(12);
    auto b = TRUIZoomLevelItem::itemOfZoomLevel(12);
    auto c = TRUIZoomLevelItem::itemOfZoomLevel(13);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(a->hash(), 12u);
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    // This item has the same number and the same title but is of another kind. Equality is asked
    // in both directions, since a set may compare in either order.
    auto other = TRItem::itemWithIDTitleSubtitle(12, std::string("12"), std::nullopt);
    EXPECT_FALSE(a->isEqual(other.get()));
    EXPECT_FALSE(other->isEqual(a.get()));
    // Through a plain item, as hashed containers of items see them.
    const TRItem& asItem = *a;
    EXPECT_TRUE(asItem.isEqual(*b));
    EXPECT_EQ(asItem.hash(), 12u);
    EXPECT_FALSE(asItem.isEqual(*other));
    // Three pointers go in and two elements remain, because a and b are different objects for the
    // same level. The lookup of 13 below uses a new object and still finds c.
    std::unordered_set<std::shared_ptr<TRItem>, TRItemPointerHash, TRItemPointerEqual> set{a, b,
                                                                                           c};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.count(TRUIZoomLevelItem::itemOfZoomLevel(13)), 1u);
    EXPECT_EQ(set.count(other), 0u);
    EXPECT_EQ(a->title(), "12");
    EXPECT_EQ(a->titleForList(), "12");
    // A negative level keeps its sign in the title and is not clamped.
    EXPECT_EQ(TRUIZoomLevelItem::itemOfZoomLevel(-1)->titleForList(), "-1");
    EXPECT_EQ(a->iconImageForList(), nullptr);
    EXPECT_EQ(a->iconImageForGrid(), nullptr);
    EXPECT_NE(a->debugDescription().find("zoomLevel: 12\n}"), std::string::npos);
}
