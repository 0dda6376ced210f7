/*
 * Checks the rows that describe a followed route: the distance line, the progress line and the
 * instruction row. A test makes its view through TRInfoView::viewWithID with the fixture's owner,
 * sets values with one long setter and reads back texts, colours, hidden flags and frames. The
 * owner counts the reports of a changed height, so a test can tell a set that reported from one
 * that stayed quiet. Expected texts come from the same bundle and distance format as the views
 * use, so the fixture fixes that format first. The last test draws two rows into a window and
 * samples a pixel.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/format/KSMeasurementFormatter.h"
#include "location/ui/TRDirectionRouteInfoViews.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "ui/RecordingWebEngine.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

// Only counts the reports and never lays anything out again, so frames in these tests change just
// where a test sets them.
class DirectionInfoOwner : public TRInfoViewDelagete {
public:
    void infoViewDidChangeHeight(TRInfoView&) override { ++heightChanges; }
    int heightChanges = 0;
};

// Empty value and table arguments are passed, so both sides of a comparison depend on the key
// alone and not on a wording copied into the test.
std::string directionTestText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The distance text in the settings' format with short unit names.
std::string directionTestDistance(double meters) {
    // The format is read from the shared settings at the time of the call, so this must run after
    // SetUp has set it. A distance the formatter has no text for becomes "?", which shows up as a
    // mismatch instead of ending the test on an empty optional.
    return KSMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
               float(meters), TRSettingsDAO::sharedDAO().distanceFormat(), true, 0)
        .value_or("?");
}

class DirectionInfoViewsTest : public ::testing::Test {
protected:
    // The shared settings outlive a single test, so they are dropped before the format is set;
    // otherwise values from an earlier test could leak into the texts.
    void SetUp() override {
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO::sharedDAO().setDistanceFormat(1);
    }
    // Work still queued on the main loop runs first, while this test's settings and owner are
    // still there; only then are the settings dropped for the next test.
    void TearDown() override {
        platform::RunLoop::drainMain();
        TRSettingsDAO::resetSharedDAOForTesting();
    }
    std::shared_ptr<DirectionInfoOwner> owner = std::make_shared<DirectionInfoOwner>();
};

} // namespace

// What the distance line says for a distance, "now" and an offset: the
// now form adds the distance only above 1 m; an offset turns red only
// beyond 50 m; a distance that is no offset never does.
TEST_F(DirectionInfoViewsTest, DistanceLineTextsAndColour) {
    // One view goes through all the cases in order, so a case also checks that the previous one
    // leaves nothing behind: the red of the 50.5 m offset must be gone again at 800 m.
    auto view = TRInfoView::viewWithID<TRDirectionRouteDistanceInfoView>(50, owner);
    const auto& scheme = TRUIResourceManager::currentScheme();
    struct DistanceCase {
        const char* name;
        double distance;
        bool now;
        bool offset;
        std::optional<std::string> detail;
        std::string text;
        std::string suffix;
        bool red;
    };
    // Now and offset can both be set, and offset then decides the text: 20 m gives the no-offset
    // text without a distance in brackets, whereas 35 m with now alone gets the brackets. A detail
    // takes the place of the "then" suffix, as the two 800 m cases show.
    const std::vector<DistanceCase> cases = {
        {"nothing left", 0, false, false, std::nullopt, directionTestText("Distance_Now"), "",
         false},
        {"now, 35 m off the step", 35, true, false, std::nullopt,
         directionTestText("Distance_Now") + " ( " + directionTestDistance(35) + " )", "", false},
        {"now, 1 m off the step", 1, true, false, std::nullopt, directionTestText("Distance_Now"),
         "", false},
        {"on the route", 0, false, true, std::nullopt, directionTestText("Distance_No_Offset"), "",
         false},
        {"an offset of 50 m", 50, false, true, std::nullopt, directionTestDistance(50),
         directionTestText("Distance_Subfix_Offset"), false},
        {"an offset of 50.5 m", 50.5, false, true, std::nullopt, directionTestDistance(50.5),
         directionTestText("Distance_Subfix_Offset"), true},
        {"a step 800 m ahead", 800, false, false, std::nullopt, directionTestDistance(800),
         directionTestText("Distance_Subfix_Then"), false},
        {"with a detail", 800, false, false, std::string("turn left"), directionTestDistance(800),
         "turn left", false},
        {"back to now", 20, true, true, std::nullopt, directionTestText("Distance_No_Offset"), "",
         false},
    };
    for (const DistanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is false, so none of these sets reports a height and the owner's count
        // is still 0 when the loop ends.
        view->setDistanceIsNowIsForOffsetDetailTextDetectHeightChange(c.distance, c.now, c.offset,
                                                                      c.detail, false);
        EXPECT_EQ(view->distanceLabel()->text(), c.text);
        EXPECT_EQ(view->distanceSubfixLabel()->text(), c.suffix);
        EXPECT_EQ(view->useRedColor(), c.red);
        EXPECT_EQ(view->distanceLabel()->textColor(),
                  c.red ? scheme.commonTextErrorColor() : scheme.commonTextDynamicColor());
    }
    // The cases look up the same key on both sides and would also agree on a missing string; this
    // literal makes sure the text table is really found.
    EXPECT_EQ(directionTestText("Distance_Now"), "Now");
    // The same texts again report nothing; new ones do when asked.
    view->setDistanceTextDetailTextDetectHeightChange(std::string("1 km"), std::nullopt, true);
    // The first of these two calls changes the texts and reports once; the second finds them
    // equal, so the count stays at 1.
    view->setDistanceTextDetailTextDetectHeightChange(std::string("1 km"), std::nullopt, true);
    EXPECT_EQ(owner->heightChanges, 1);
    EXPECT_GT(view->heightThatFitsRowWidth(359), 0);
    EXPECT_EQ(view->heightThatFitsRowWidth(0), 0);
    // Without a distance text the row takes no height at all, and going back to that state counts
    // as a change, the second report.
    view->setDistanceTextDetailTextDetectHeightChange(std::nullopt, std::nullopt, true);
    EXPECT_EQ(view->heightThatFitsRowWidth(359), 0);
    EXPECT_EQ(owner->heightChanges, 2);
}

// Both labels sit on the row's bottom, the text after the distance 8
// points to its right.
TEST_F(DirectionInfoViewsTest, DistanceLineLayout) {
    auto view = TRInfoView::viewWithID<TRDirectionRouteDistanceInfoView>(50, owner);
    view->setDistanceIsNowIsForOffsetDetailTextDetectHeightChange(800, false, false, std::nullopt,
                                                                  false);
    // The height is asked for before the frame is set because the labels hang from the bottom: the
    // expected bottom edges are measured against exactly this height.
    double height = view->heightThatFitsRowWidth(359);
    view->setFrame(Rect{8, 8, 359, height});
    view->layoutIfNeeded();
    Rect distance = view->distanceLabel()->frame();
    Rect suffix = view->distanceSubfixLabel()->frame();
    EXPECT_EQ(distance.x, 0);
    EXPECT_EQ(distance.y + distance.height, height);
    EXPECT_EQ(suffix.x, distance.width + 8);
    EXPECT_EQ(suffix.y + suffix.height, height);
    EXPECT_EQ(view->margin().top, 8);
}

// The progress values: rounded, done kept within the total, the labels
// left alone while the rounded total and done distance stay.
TEST_F(DirectionInfoViewsTest, ProgressValuesAndLabels) {
    auto view = TRInfoView::viewWithID<TRDirectionRouteProgressInfoView>(51, owner);
    // A fresh view starts at -1, the negative value that stands for no known position, so a first
    // set with 0 done still counts as a change. The height is 36 before any value is set.
    EXPECT_EQ(view->doneDistance(), -1);
    EXPECT_EQ(view->heightThatFitsRowWidth(359), 36);
    EXPECT_EQ(view->heightThatFitsRowWidth(0), 0);
    EXPECT_FALSE(view->formattedDistanceOf(0.9));

    view->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
        2000.4, 500.5, 800, 600, true);
    // 2000.4 is kept as 2000 and 500.5 as 501, so a half rounds up.
    EXPECT_EQ(view->totalDistance(), 2000);
    EXPECT_EQ(view->doneDistance(), 501);
    EXPECT_EQ(owner->heightChanges, 1);
    const std::string done = view->completedLabel()->text();
    const std::string left = view->leftLabel()->text();
    EXPECT_EQ(done, *TRDirectionRouteProgressInfoView::formattedDistanceOf(500.5));
    // Searching backwards from position 0 is a starts-with test. The text begins with the
    // remaining 2000.4 - 500.5 = 1499.9 m and a comma; the time after it is not pinned here.
    EXPECT_EQ(left.rfind(*TRDirectionRouteProgressInfoView::formattedDistanceOf(1499.9) + ", ", 0),
              0u);

    // The same after rounding: nothing, though the next step and time moved.
    view->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
        1999.6, 500.7, 1200, 60, true);
    // 1999.6 rounds to 2000 and 500.7 to 501, the pair already held, so the whole call is dropped
    // and 1200 and 60 are not even stored. A caller that changes only the next step or the time
    // sees no update.
    EXPECT_EQ(view->nextStepDistance(), 800);
    EXPECT_EQ(view->leftTimeDuration(), 600);
    EXPECT_EQ(view->completedLabel()->text(), done);
    EXPECT_EQ(view->leftLabel()->text(), left);
    EXPECT_EQ(owner->heightChanges, 1);

    // Done beyond the total: the total is done, nothing is left.
    view->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
        2000, 2600, -1, 0, false);
    // 2600 is cut to the total of 2000, so 0 m are left and the left label is empty even though a
    // time of 0 is given. The next step of -1 hides that marker, while the position stays visible
    // at the end.
    EXPECT_EQ(view->doneDistance(), 2000);
    EXPECT_EQ(view->completedLabel()->text(),
              *TRDirectionRouteProgressInfoView::formattedDistanceOf(2000));
    EXPECT_EQ(view->leftLabel()->text(), "");
    EXPECT_TRUE(view->routeLineNextStep()->isHidden());
    EXPECT_FALSE(view->routeLineCurrentPosition()->isHidden());

    // No time known: the distance alone.
    view->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
        2000, 1000, 1500, -1, false);
    // 2000 - 1000 leaves 1000 m, and the time of -1 drops the comma together with the time.
    EXPECT_EQ(view->leftLabel()->text(),
              *TRDirectionRouteProgressInfoView::formattedDistanceOf(1000));
    // A negative done distance hides the position.
    view->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
        2000, -1, 1500, -1, false);
    // Without a position the remaining distance is unknown too, so the left label is empty
    // although the total is 2000.
    EXPECT_TRUE(view->routeLineCurrentPosition()->isHidden());
    EXPECT_EQ(view->leftLabel()->text(), "");
}

// The markers sit on the line's track (5 points in from each end) at their
// share of the total, both in the middle for a total of 0; the labels hang
// 4 points under the line, the left one right of the position.
TEST_F(DirectionInfoViewsTest, ProgressLayout) {
    auto view = TRInfoView::viewWithID<TRDirectionRouteProgressInfoView>(51, owner);
    view->setFrame(Rect{8, 10, 359, 36});
    struct MarkerCase {
        const char* name;
        double total, done, next;
        double positionX, nextX;
    };
    // The track is 359 - 2 * 5 = 349 points wide. With 500 of 2000 done the position is at 5 + 349
    // * 0.25 = 92.25 and the next step, at 1000, at 179.5. A total of 0 must not be divided by;
    // both markers then go to 179.5 and stay visible.
    for (MarkerCase c :
         {MarkerCase{"a quarter done", 2000, 500, 1000, 5 + 349 * 0.25, 5 + 349 * 0.5},
          MarkerCase{"no total", 0, 0, 0, 5 + 349 * 0.5, 5 + 349 * 0.5}}) {
        SCOPED_TRACE(c.name);
        view->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
            c.total, c.done, c.next, 0, false);
        view->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(view->routeLineCurrentPosition()->center().x, c.positionX);
        EXPECT_DOUBLE_EQ(view->routeLineNextStep()->center().x, c.nextX);
        EXPECT_EQ(view->routeLineCurrentPosition()->center().y, 10);
        EXPECT_FALSE(view->routeLineCurrentPosition()->isHidden());
        EXPECT_FALSE(view->routeLineNextStep()->isHidden());
    }
    Rect line = view->routeLineBG()->frame();
    EXPECT_EQ(line.x, 0);
    EXPECT_EQ(line.width, 359);
    EXPECT_GT(line.height, 0);
    EXPECT_EQ(line.y + line.height / 2, 10);

    // The position is now at 5 + 349 * 0.4 = 144.6, with room for a label on both sides.
    view->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
        4000, 1600, 2000, 900, false);
    view->layoutIfNeeded();
    double marker = view->routeLineCurrentPosition()->center().x;
    Rect done = view->completedLabel()->frame();
    Rect left = view->leftLabel()->frame();
    EXPECT_EQ(done.y, 10 + line.height / 2 + 4);
    EXPECT_EQ(left.y, done.y);
    EXPECT_FALSE(view->completedLabel()->isHidden());
    EXPECT_FALSE(view->leftLabel()->isHidden());
    EXPECT_LE(done.x + done.width, marker);
    // The left label may start before the marker, by at most its own width, but has to end by 354,
    // the track's right end (359 - 5), and keep 12 points clear of the done label.
    EXPECT_GE(left.x, marker - left.width);
    EXPECT_LE(left.x + left.width, 354);
    EXPECT_LE(done.x + done.width + 12, left.x);
}

// The instruction row is the notes row with its own style sheet.
TEST_F(DirectionInfoViewsTest, InstructionRowUsesTheInstructionStyle) {
    auto view = TRInfoView::viewWithID<TRDirectionRouteInstructionInfoView>(52, owner);
    EXPECT_EQ(view->margin().top, 8);
    auto style = view->styleForHTMLPreview();
    ASSERT_TRUE(style);
    // The qualified call goes past the override to the notes row's own sheet, so the two can be
    // compared on one object.
    EXPECT_NE(*style, view->TRNotesInfoView::styleForHTMLPreview().value_or(""));
    view->setNotesBaseURLDetectHeightChange(std::string("Turn <b>left</b> onto Mill Lane"),
                                            std::nullopt, true);
    // The cast is unchecked and relies on the test setup handing out recording engines.
    auto& engine = static_cast<platform::RecordingWebEngine&>(view->notesView()->engine());
    ASSERT_EQ(engine.loads().size(), 1u);
    // The sheet has to come first in the loaded page; what follows it is not compared.
    EXPECT_EQ(engine.loads()[0].html.rfind("<style type=\"text/css\">" + *style + "</style>", 0),
              0u);
}

// The strip of a followed route: distance, progress with both markers and
// the labels under the line.
TEST_F(DirectionInfoViewsTest, TheStripIsDrawn) {
    // The scale is 2, so every point coordinate is doubled before a pixel is read below.
    auto window = platform::Window::makeWindow(platform::Size{375, 110}, 2);
    platform::TestDriver driver(window);
    window->setBackgroundColor(TRUIResourceManager::currentScheme().commonOpaqueBarBGColor());
    auto distance = TRInfoView::viewWithID<TRDirectionRouteDistanceInfoView>(50, owner);
    distance->setDistanceIsNowIsForOffsetDetailTextDetectHeightChange(350, false, false,
                                                                      std::nullopt, false);
    double height = distance->heightThatFitsRowWidth(359);
    distance->setFrame(Rect{8, 8, 359, height});
    auto progress = TRInfoView::viewWithID<TRDirectionRouteProgressInfoView>(51, owner);
    progress->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
        4200, 1600, 1950, 1500, false);
    // The progress row starts 10 points under the distance row, whose height depends on its text
    // and therefore has to be known first.
    progress->setFrame(Rect{8, 8 + height + 10, 359, 36});
    window->addSubview(distance);
    window->addSubview(progress);
    driver.settle();
    std::string picture = tervio::test::testHome() + "/direction-strip.png";
    ASSERT_TRUE(driver.renderPNG(picture, nullptr));
    tervio::test::keepScreenshot(picture, "location-direction-strip.png");
    auto bitmap = driver.render();
    platform::Point marker = progress->routeLineCurrentPosition()->center();
    // The marker's centre is in the row's own coordinates, so the row's origin is added. Across,
    // 1600 of 4200 gives 5 + 349 * 0.381 = 137.95, plus 8 is 145.95, doubled 291.9 and cut to
    // pixel 291.
    platform::PixelRGBA dot = platform::pixelAt(*bitmap, uint32_t(2 * (8 + marker.x)),
                                                uint32_t(2 * (progress->frame().y + marker.y)));
    // Little red and much blue means the position's blue dot was hit; bounds leave room for small
    // differences in shade.
    EXPECT_LT(dot.r, 60);
    EXPECT_GT(dot.b, 200);
}
