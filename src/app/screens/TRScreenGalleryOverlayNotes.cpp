/*
 * Draws info rows whose text is partly a web page, and the step cells of a route. Plain rows can
 * be measured at once, but a web row knows its height only after its page has loaded, so the two
 * pictures with such rows end in overlayNotesDrawPages, which fits, waits and fits again. The
 * route pictures share one made-up walk, and the step list places its cells itself without a
 * panel. The style screen needs no data from here.
 */
#include "app/screens/TRScreenGalleryOverlayNotes.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryWeb.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/ui/TRDirectionRouteInfoViews.h"
#include "location/ui/TRDirectionStepCell.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "platform/Dispatch.h"
#include "settings/TRDirectionRouteStyleViewController.h"
#include "uikit/info/TRDescriptionInfoViews.h"
#include "uikit/info/TRDummyInfoView.h"
#include "uikit/info/TRInfoViewContainer.h"
#include "uikit/info/TRNotesInfoView.h"

using namespace platform;

namespace {

constexpr double kOverlayNotesPanelWidth = 374;

// The rows a panel stacks, in a white card over a map-coloured ground.
struct OverlayNotesPanel {
    std::shared_ptr<View> card;
    std::shared_ptr<TRInfoViewContainer> rows;
};

// Adds the ground, then the card over it. The card has no height until overlayNotesFit has run.
OverlayNotesPanel overlayNotesPanel(View& root) {
    auto map = std::make_shared<View>(root.bounds());
    map->setBackgroundColor(Color::rgb(222, 232, 214));
    root.addSubview(map);
    OverlayNotesPanel panel;
    panel.card = std::make_shared<View>(Rect{8, 60, kOverlayNotesPanelWidth, 0});
    panel.card->setBackgroundColor(Color{1, 1, 1, 1});
    panel.card->setCornerRadius(12);
    root.addSubview(panel.card);
    panel.rows = std::make_shared<TRInfoViewContainer>();
    panel.card->addSubview(panel.rows);
    return panel;
}

// Can be called again and again: each call measures the rows anew and sets both frames from the
// result. The card gets 12 points more than the rows, left free at its top. The width is a
// parameter because the web rows are first laid out narrower than they end up.
void overlayNotesFit(const OverlayNotesPanel& panel, double width = kOverlayNotesPanelWidth) {
    double height = panel.rows->contentSizeThatFits(Size{width, 800}).height;
    panel.card->setFrame(Rect{8, 60, width, height + 12});
    panel.rows->setFrame(Rect{0, 12, width, height});
    panel.rows->layoutIfNeeded();
}

// The condition never comes true, so this is a plain pause during which the display goes on
// working and the pages can lay themselves out.
bool overlayNotesWait(double seconds) {
    return TRScreenGalleryWeb::runDisplayUntil([] { return false; }, seconds);
}

// Asks each page for a picture and waits until all have answered. An answer counts even when it
// brings no picture, as the callback ignores its argument. The result is false when the answers
// are not complete within 30 seconds.
bool overlayNotesSnap(const std::vector<std::shared_ptr<TRNotesInfoView>>& pages) {
    size_t snapped = 0;
    // A row without notes has made no web view: nothing to picture there.
    for (const auto& page : pages) {
        if (page->notesView())
            page->notesView()->takeSnapshot([&](std::optional<Bytes>) { ++snapped; });
        else
            ++snapped;
    }
    // Rows without a web view were counted above, or this number could never be reached: of two
    // rows with one view, the count starts at 1 and waits for a single answer. An empty list is
    // done at once.
    return TRScreenGalleryWeb::runDisplayUntil([&] { return snapped == pages.size(); }, 30);
}

// Waits on the display until every web row has measured its page, then
// keeps a picture of each page in its view. The gallery's window is no
// window of the display: a page gets its width only once a picture is
// taken (before that WebKit lays it out at a width of its own). So the
// rows load 4 points narrower, take a picture, and are measured again at
// their own width before the picture that is kept.
void overlayNotesDrawPages(const OverlayNotesPanel& panel,
                           const std::vector<std::shared_ptr<TRNotesInfoView>>& pages,
                           TestDriver& driver) {
    // 370 points now and 374 later: the change of width is what makes the pages lay out again.
    overlayNotesFit(panel, kOverlayNotesPanelWidth - 4);
    driver.settle();
    // A height of 0 or less means that the page has not been measured yet. One such row is enough
    // to go on waiting.
    auto measured = [&] {
        for (const auto& page : pages)
            if (page->lastDetectedHeight() <= 0)
                return false;
        return true;
    };
    // When a page is not measured or pictured in time, the panel simply stays as laid out at 370
    // points. The order of the two tests matters, since a picture is asked for only after all
    // pages have a height.
    if (!TRScreenGalleryWeb::runDisplayUntil(measured, 30) || !overlayNotesSnap(pages))
        return;
    overlayNotesWait(0.5);
    // The first fit at full width still uses the heights found at the narrower one. The pause
    // after it gives the pages time to report new heights, and the second fit then takes these up.
    overlayNotesFit(panel);
    driver.settle();
    overlayNotesWait(1);
    overlayNotesFit(panel);
    driver.settle();
    // This is the picture that stays in the view. Its result is not needed, as nothing follows
    // that depends on it.
    overlayNotesSnap(pages);
    driver.settle();
}

// A walk of three steps along a lane, 1 km east.
std::shared_ptr<TRUserDirectionRoute> overlayNotesWalk() {
    // Eleven points 100 m apart make the 1000 m; the direction is in radians, so half of pi is
    // east.
    const TRLocationCoordinate start{47.37, 8.54};
    std::vector<TRLocationCoordinate> points;
    for (int i = 0; i <= 10; ++i)
        points.push_back(TRCoordinateAtDistanceAndAzimuth(start, M_PI / 2, 100.0 * i));
    // The index says where the step stands and the range which points of the line it covers. The
    // two are given separately because the last step has a place but no line of its own.
    auto step = [&](size_t at, TRAnnotationType type, KSRange range,
                    std::optional<std::string> title, std::optional<std::string> subtitle) {
        auto made =
            std::make_shared<TRMapDirectionStepAnnotation>(points[at], TRCoordinateTypeReal, type);
        made->setTitle(std::move(title));
        made->setSubtitle(std::move(subtitle));
        made->setIndexRangeInPoints(range);
        made->setTravelMode(TRDirectionTravelModeWalking);
        return made;
    };
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTravelMode(TRDirectionTravelModeWalking);
    // A range is a first index and a count: {0, 4} covers points 0 to 3 and {3, 8} points 3 to 10.
    // They share point 3, where one step ends and the next begins, so no gap opens between them.
    // The end step is empty and starts at 11, just behind the last point. The middle step has no
    // title and the last no subtitle, which shows the cells with either one missing.
    route->setStepsWithCoordinateList(
        {step(0, TRAnnotationTypeRouteStart, {0, 4}, "West Gate", "Head <b>east</b> on Mill Lane"),
         step(3, TRAnnotationTypeRouteStep, {3, 8}, std::nullopt,
              "Keep <b>left</b> at the fork and follow the lane along the river to the bridge"),
         step(10, TRAnnotationTypeRouteEnd, {11, 0}, "East Gate", std::nullopt)},
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
            uint32_t(points.size())));
    return route;
}

} // namespace

namespace TRScreenGalleryOverlayNotes {

void notesRow(View& root, TestDriver& driver) {
    auto panel = overlayNotesPanel(root);
    auto description =
        panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRItemDescriptionInfoView>(20, true);
    description->setDescriptionTextDetectHeightChange(
        std::string("Old oak at the north edge of the pasture, marked for the 2026 survey."),
        false);
    panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRSeperatorInfoView>(21, true);
    auto notes = panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRNotesInfoView>(22, true);
    // Heading, bold text, table and link in one page, so that the picture shows how each is
    // styled. There is no base URL, so the page can't use relative links.
    notes->setNotesBaseURLDetectHeightChange(
        std::string("<h2>Survey point 17</h2><p>Oak, about <b>120 years</b> old. The trunk "
                    "splits at 4 m.</p><table><tr><th>Height</th><td>21 m</td></tr><tr>"
                    "<th>Girth</th><td>3.4 m</td></tr></table>"
                    "<p><a href=\"https://example.org/oaks\">Oaks of the county</a></p>"),
        std::nullopt, false);
    panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRDummyInfoView>(11, true);
    // Only the notes row is a web page. The description and the separator are measured directly
    // and need no waiting.
    overlayNotesDrawPages(panel, {notes}, driver);
}

void directionRoute(View& root, TestDriver& driver) {
    auto panel = overlayNotesPanel(root);
    auto route = overlayNotesWalk();
    // The step being walked towards; the distance, the instruction and the progress below all
    // refer to it.
    const auto& next = route->steps()[1];
    auto distance =
        panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRDirectionRouteDistanceInfoView>(30,
                                                                                            true);
    // The walker is 180 m before the next step. The progress row below must use the same 180, or
    // the two rows would contradict each other.
    distance->setDistanceIsNowIsForOffsetDetailTextDetectHeightChange(180, false, false,
                                                                      std::nullopt, false);
    auto instruction =
        panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRDirectionRouteInstructionInfoView>(
            31, true);
    // The instruction keeps its HTML tags because its row draws a web page, which is also why it
    // is the one handed to overlayNotesDrawPages.
    instruction->setNotesBaseURLDetectHeightChange(next->instructionForTurningWithHTMLTags(true),
                                                   std::nullopt, false);
    auto progress =
        panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRDirectionRouteProgressInfoView>(32,
                                                                                            true);
    double total = route->distanceInMeters();
    // The distance done is that of the next step less the 180 m still to go, and the time left is
    // the rest of the route at 1.3 m/s. With a total of 1000 m and the next step at 300 m, 120 m
    // are done and 880 m remain, about 677 seconds.
    progress->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
        total, next->distanceFinishedInMeters() - 180, next->distanceFinishedInMeters(),
        (total - next->distanceFinishedInMeters() + 180) / 1.3, false);
    panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRDummyInfoView>(11, true);
    overlayNotesDrawPages(panel, {instruction}, driver);
}

// Stacks the cells by hand: y holds the lower edge of the last cell and grows by each cell's
// height.
void directionSteps(View& root, TestDriver& driver) {
    auto route = overlayNotesWalk();
    double y = 60;
    // With the route column, the second step travelled and the last
    // selected; then without it.
    for (size_t i = 0; i < route->steps().size(); ++i) {
        const auto& step = route->steps()[i];
        auto cell = std::make_shared<TRDirectionStepCell>("step", step, true);
        // The height has to be asked for with the same width and the same route flag as the cell
        // gets, otherwise its text would not fit the frame.
        double height =
            TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(390, *step, true);
        cell->setFrame(Rect{0, y, 390, height});
        cell->setBackgroundColor(Color{1, 1, 1, 1});
        cell->setIsCurrentStep(i == 1);
        cell->setIsSelectedStep(i == 2);
        root.addSubview(cell);
        y += height;
    }
    // A gap between the two groups. The second group sets neither the current nor the selected
    // mark.
    y += 24;
    for (size_t i = 0; i < route->steps().size(); ++i) {
        const auto& step = route->steps()[i];
        auto cell = std::make_shared<TRDirectionStepCell>("step", step, false);
        double height =
            TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(390, *step, false);
        cell->setFrame(Rect{0, y, 390, height});
        cell->setBackgroundColor(Color{1, 1, 1, 1});
        root.addSubview(cell);
        y += height;
    }
    driver.settle();
}

void routeStyle(View& root, TestDriver& driver) {
    TRScreenGallerySetup::showScreen(root, driver,
                                     std::make_shared<TRDirectionRouteStyleViewController>());
}

} // namespace TRScreenGalleryOverlayNotes
