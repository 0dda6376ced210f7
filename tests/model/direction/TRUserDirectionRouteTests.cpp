/*
 * Checks how a direction route is built from steps, closed by an end step, read back and turned
 * into text, icons and totals. The route keeps one coordinate list, and each step points into it
 * through an index range, so the tests compare ranges, distances and marker positions with that
 * list. Steps must be added before the end step, which an empty route refuses. Addresses and
 * running totals are read after the end step is in, or after all steps are set in one call. Two
 * tests replace process-wide hooks, the shared item store and the bundle image loader, and set
 * them back to null.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "RouteTestSupport.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImage.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemRegistry.h"
#include "model/store/TRItemStore.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"

using namespace route_test;

namespace {

// A store that only knows where items are kept.
class ParentStore : public TRItemStore {
public:
    // Runs the block at once on the calling thread, so whatever the block looks up is ready when
    // this returns.
    void queryWithBlock(const std::function<void(TRItemStore&)>& block) override { block(*this); }
    uint64_t iconIDOfItemID(uint64_t) override { return 0; }
    std::shared_ptr<TRItem> itemOfIDWithDetailAndLayerStyleApplied(uint64_t, KSError*) override {
        return nullptr;
    }
    // Answers 0 for an item without an entry. The lookup uses find, since operator[] would insert
    // an entry for each unknown ID.
    uint64_t parentIDOfItemID(uint64_t itemID) override {
        auto it = parents.find(itemID);
        return it == parents.end() ? 0 : it->second;
    }
    void lockForRead() override {}
    void unlockForRead() override {}

    // Parent ID by item ID. The test fills it before it makes the store the shared one.
    std::map<uint64_t, uint64_t> parents;
};

// The marker sits at kStart whatever line the step is later given, so callers should rely only on
// its distance, its index and what the route computes for it.
std::shared_ptr<TRMapDirectionStepAnnotation> stepWithDistance(int32_t meters, int32_t index = 0) {
    auto step = stepAt(kStart, TRAnnotationTypeRouteStep, index);
    step->setDistanceInMeters(meters);
    return step;
}

} // namespace

TEST(TRUserDirectionRoute, CreationDefaults) {
    TRUserDirectionRoute route;
    EXPECT_EQ(route.lineColor(), KSColor(0x50153ff4));
    EXPECT_EQ(route.lineWidth(), 0);
    EXPECT_TRUE(route.isSimpleRoute());
    EXPECT_FALSE(route.routeFollowingInfo().nearestPointIndexRange.found());
    EXPECT_EQ(route.routeFollowingInfo().status, 0);
    EXPECT_EQ(route.selectedStepIndex(), 0);
    // A route without points counts as simple but cannot be followed. Following needs a line, as
    // the test with two-point steps shows.
    EXPECT_FALSE(route.supportFollowingNow());
    EXPECT_FALSE(route.supportEditing());
    EXPECT_FALSE(route.supportReadonlyEditing());
    EXPECT_EQ(route.maxAllowedFollowingOffset(), -1);
    EXPECT_EQ(TRUserDirectionRoute(3).indexInResponse(), 3);
}

// Each range starts where the line ended before, so the three steps get {0, 3}, {3, 1} and {4, 2}
// and the line ends with 6 points. The point 300 m east is stored twice, at 3 and at 4, because
// appending does not merge equal neighbours.
TEST(TRUserDirectionRoute, StepsAreAppendedWithTheirRanges) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    auto first = stepAt(kStart, TRAnnotationTypeRouteStart, 0);
    auto leg = pointsAlong(kStart, M_PI / 2, 200); // 3 points eastwards
    route->addStepWithCoordinateList(first, listOf(leg).get());
    EXPECT_EQ(first->indexRangeInPoints(), (KSRange{0, 3}));
    EXPECT_NEAR(first->iconRotate(), 0, 1e-3); // east in map points
    // Uses the same list and the same truncation to whole metres as the step's own distance, so
    // the two can be compared exactly instead of within a tolerance.
    int32_t firstLength = int32_t(route->coordinateList()->distanceInMetersOfRange({0, 3}));
    EXPECT_EQ(first->distanceInMeters(), firstLength);
    EXPECT_EQ(first->superitem(), route);
    // One step with three points is enough to make the route no longer simple.
    EXPECT_FALSE(route->isSimpleRoute());
    // The list has room for 512 points while it holds 3, so the short steps that follow fit
    // without growing it.
    EXPECT_EQ(route->coordinateList()->capacity(), 512u);

    // A step of one point keeps its rotation and distance.
    auto single = stepWithDistance(0, 1);
    // A direction takes two points. With one point there is nothing to compute, so the value set
    // here has to survive the call.
    single->setIconRotate(0.7f);
    route->addStepWithCoordinateList(single, listOf({east(kStart, 300)}).get());
    EXPECT_EQ(single->indexRangeInPoints(), (KSRange{3, 1}));
    EXPECT_FLOAT_EQ(single->iconRotate(), 0.7f);
    EXPECT_EQ(single->distanceInMeters(), 0);

    // A given distance is kept; a step going north turns to 3 pi / 2 (y grows southwards).
    auto given = stepWithDistance(5000, 2);
    route->addStepWithCoordinateList(
        given, listOf({east(kStart, 300), north(east(kStart, 300), 50)}).get());
    EXPECT_EQ(given->indexRangeInPoints(), (KSRange{4, 2}));
    EXPECT_NEAR(given->iconRotate(), 3 * M_PI / 2, 1e-3);
    // The line of this step is only about 50 m long. A distance other than 0 wins over the
    // measured one, and the route's total below adds up these step distances, not the length of
    // the line.
    EXPECT_EQ(given->distanceInMeters(), 5000);
    EXPECT_EQ(route->distanceInMeters(), firstLength + 0 + 5000);
    EXPECT_EQ(route->steps().size(), 3u);
    EXPECT_EQ(route->pointCount(), 6u);
}

// The route has four points in all, yet it stays simple: the two points of each step count, not
// the length of the whole list.
TEST(TRUserDirectionRoute, RoutesOfTwoPointStepsStaySimple) {
    auto route = routeOfLegs({{kStart, east(kStart, 500)}, {east(kStart, 500), east(kStart, 900)}});
    EXPECT_TRUE(route->isSimpleRoute());
    EXPECT_TRUE(route->supportFollowingNow());
}

TEST(TRUserDirectionRoute, NothingIsAddedFromMissingOrUnfittingInput) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    // A missing step and a missing list are each ignored without leaving a half-added step behind.
    route->addStepWithCoordinateList(nullptr, listOf({kStart}).get());
    route->addStepWithCoordinateList(stepWithDistance(10), nullptr);
    EXPECT_TRUE(route->steps().empty());

    // The end step needs a step before it.
    auto end = stepAt(kStart, TRAnnotationTypeRouteEnd, 0);
    route->addEndStep(end);
    route->addEndStepWithEstimatedTotalTime(end, 600);
    EXPECT_TRUE(route->steps().empty());
    // A refused end step must stay unattached: it gets no owner, and the route takes no address
    // from this attempt.
    EXPECT_EQ(end->superitem(), nullptr);
    EXPECT_FALSE(route->startAddress());

    // Points with altitudes do not join a line without them.
    route->addStepWithCoordinateList(stepWithDistance(10), listOf({kStart}).get());
    std::vector<TRLocationCoordinate> points{kStart, east(kStart, 10)};
    std::vector<float> altitudes{1, 2};
    auto threeD =
        TRCoordinateList::init3DListWithCoordinatesCoordinateTypeAltitudesGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, altitudes.data(), TRCoordinateListGeometryLine, 2);
    route->addStepWithCoordinateList(stepWithDistance(10, 1), threeD.get());
    // One step and 10 m, not two steps and 20 m: the refused step left neither an entry nor its
    // distance.
    EXPECT_EQ(route->steps().size(), 1u);
    EXPECT_EQ(route->distanceInMeters(), 10);
}

TEST(TRUserDirectionRoute, EstimatedTimeIsSpreadByDistance) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    auto a = stepWithDistance(300, 0);
    auto b = stepWithDistance(700, 1);
    route->addStepWithCoordinateList(a, listOf({kStart, east(kStart, 300)}).get());
    route->addStepWithCoordinateList(b, listOf({east(kStart, 300), east(kStart, 1000)}).get());
    auto end = stepAt(east(kStart, 1000), TRAnnotationTypeRouteEnd, 2, "Harbour");
    route->addEndStepWithEstimatedTotalTime(end, 600);

    // Each step gets its share of the 600 s by length: 600 * 300 / 1000 = 180 and 600 * 700 / 1000
    // = 420. The end step has no length and gets 0, so the parts still add up to 600.
    EXPECT_EQ(a->durationInSeconds(), 180);
    EXPECT_EQ(b->durationInSeconds(), 420);
    EXPECT_EQ(end->durationInSeconds(), 0);
    EXPECT_EQ(route->durationInSeconds(), 600);
    // The end step owns no points. Its empty range starts just past the four points of the two
    // steps before it.
    EXPECT_EQ(end->indexRangeInPoints(), (KSRange{4, 0}));
    EXPECT_EQ(end->superitem(), route);
    EXPECT_EQ(route->endAddress(), "Harbour");

    // Running totals before and from each step.
    struct Totals {
        int32_t doneDistance, leftDistance, doneDuration, leftDuration;
    } expected[] = {{0, 1000, 0, 600}, {300, 700, 180, 420}, {1000, 0, 600, 0}};
    // Finished counts the steps before this one, and left includes the step itself. The second
    // step therefore has 300 m behind it and its own 700 m ahead, and in each row the two figures
    // add up to 1000 m and 600 s.
    for (size_t i = 0; i < 3; ++i) {
        const auto& step = route->steps()[i];
        EXPECT_EQ(step->distanceFinishedInMeters(), expected[i].doneDistance) << i;
        EXPECT_EQ(step->distanceLeftInMeters(), expected[i].leftDistance) << i;
        EXPECT_EQ(step->durationFinishedInSeconds(), expected[i].doneDuration) << i;
        EXPECT_EQ(step->durationLeftInSeconds(), expected[i].leftDuration) << i;
    }
}

// The estimate is used only when the steps bring no time of their own. Here one step already has
// 50 s, so the 600 s are dropped and the total stays 50.
TEST(TRUserDirectionRoute, AKnownDurationIsNotRespread) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    auto a = stepWithDistance(300, 0);
    a->setDurationInSeconds(50);
    route->addStepWithCoordinateList(a, listOf({kStart, east(kStart, 300)}).get());
    route->addEndStepWithEstimatedTotalTime(stepAt(kStart, TRAnnotationTypeRouteEnd, 1), 600);
    EXPECT_EQ(a->durationInSeconds(), 50);
    EXPECT_EQ(route->durationInSeconds(), 50);
}

TEST(TRUserDirectionRoute, FinishingSetsRegionCalloutAddressesAndTheStartRotation) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    auto start = stepAt(kStart, TRAnnotationTypeRouteStart, 0, "Old Town, Main Square");
    start->setNeedRotateWithMap(true);
    // The start step brings an empty list, so its range is {0, 0} and it has no direction of its
    // own. It can take one only from the step after it, which does not exist yet at this point.
    route->addStepWithCoordinateList(start, listOf({}).get());
    auto turn = stepAt(kStart, TRAnnotationTypeRouteStep, 1);
    turn->setNeedRotateWithMap(true);
    TRLocationCoordinate corner = north(kStart, 1000);
    route->addStepWithCoordinateList(turn, listOf({kStart, corner}).get());
    // The end step finishes the route, here without a time estimate. The start's rotation, both
    // addresses, the region and the callout are checked only after this call.
    route->addEndStep(stepAt(corner, TRAnnotationTypeRouteEnd, 2, "Lake Shore"));

    EXPECT_EQ(start->indexRangeInPoints(), (KSRange{0, 0}));
    EXPECT_FLOAT_EQ(start->iconRotate(), turn->iconRotate());
    EXPECT_EQ(route->startAddress(), "Old Town, Main Square");
    EXPECT_EQ(route->endAddress(), "Lake Shore");
    // The line runs due north from kStart, so the southern edge of the region is the start's
    // latitude and the northern edge is the corner's.
    TRCoordinateRegion region = route->recordBoundingRegion();
    EXPECT_NEAR(region.southwest.latitude, kStart.latitude, 1e-9);
    EXPECT_NEAR(region.northeast.latitude, corner.latitude, 1e-9);
    EXPECT_EQ(route->recordBoundingRegionType(), TRCoordinateTypeReal);
    // Compared without a tolerance: the callout takes the start's coordinate unchanged.
    EXPECT_EQ(route->calloutCoordinate().latlng.latitude, kStart.latitude);
    EXPECT_EQ(route->calloutCoordinate().latlng.longitude, kStart.longitude);
}

// Covers the other way to fill a route: the steps arrive with their ranges already set, next to
// one complete line. The route then has to check each range against the line and correct distances
// and rotations that do not fit.
TEST(TRUserDirectionRoute, StepsReadBackWithTheirLine) {
    auto points = pointsAlong(kStart, M_PI / 2, 1000); // 11 points, 100 m apart
    auto a = stepAt(points[0], TRAnnotationTypeRouteStart, 0, "West Gate");
    // The range {0, 4} covers points 0 to 3, which are three gaps of 100 m. The step has no
    // distance of its own, so it gets the measured 300 m.
    a->setIndexRangeInPoints({0, 4});
    a->setDurationInSeconds(-5); // counts as 0
    auto b = stepAt(points[3], TRAnnotationTypeRouteStep, 1);
    // The range starts at point 3, which also ends the first step, so neighbouring steps may share
    // a point here. The given 150 m are kept although points 3 and 4 are only about 100 m apart.
    b->setIndexRangeInPoints({3, 2});
    b->setDistanceInMeters(150);
    b->setDurationInSeconds(40);
    b->setIconRotate(1.0f);
    auto c = stepAt(points[4], TRAnnotationTypeRouteStep, 2);
    // A range of one point spans no length and has no direction, so both the 77 m and the rotation
    // are reset to 0. This differs from appending, where a step with one point keeps its values.
    c->setIndexRangeInPoints({4, 1});
    c->setDistanceInMeters(77);
    c->setIconRotate(1.0f);
    auto corrupt = stepAt(points[4], TRAnnotationTypeRouteStep, 3);
    corrupt->setIndexRangeInPoints({9, 5}); // past the end of the line
    corrupt->setDistanceInMeters(20);
    auto end = stepAt(points[10], TRAnnotationTypeRouteEnd, 4, "East Gate");
    end->setIndexRangeInPoints({11, 0});

    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setStepsWithCoordinateList({a, b, c, corrupt, end}, listOf(points));
    EXPECT_EQ(route->pointCount(), 11u);
    int32_t aLength = int32_t(route->coordinateList()->distanceInMetersOfRange({0, 4}));
    EXPECT_NEAR(aLength, 300, 1);
    EXPECT_EQ(a->distanceInMeters(), aLength);
    EXPECT_NEAR(a->iconRotate(), 0, 1e-3);
    EXPECT_EQ(b->distanceInMeters(), 150);
    EXPECT_NEAR(b->iconRotate(), 0, 1e-3);
    EXPECT_EQ(c->distanceInMeters(), 0);
    EXPECT_EQ(c->iconRotate(), 0);
    // 9 + 5 = 14 exceeds the 11 points, so no length can be read from the line. The step stays in
    // the list, but its 20 m count as 0 and do not reach the route's total.
    EXPECT_EQ(corrupt->distanceInMeters(), 0);
    EXPECT_EQ(route->distanceInMeters(), aLength + 150);
    EXPECT_EQ(route->durationInSeconds(), 40);
    EXPECT_FALSE(route->isSimpleRoute());
    EXPECT_EQ(route->startAddress(), "West Gate");
    EXPECT_EQ(route->endAddress(), "East Gate");
    for (const auto& step : route->steps())
        EXPECT_EQ(step->superitem(), route);
    // The running totals are rebuilt as well. The three steps after this one add nothing, so what
    // is left is this step's own 150 m.
    EXPECT_EQ(b->distanceFinishedInMeters(), aLength);
    EXPECT_EQ(b->distanceLeftInMeters(), 150);
    EXPECT_EQ(route->subitems().size(), 5u);
    EXPECT_EQ(route->subitems()[1], b);

    // Nothing without a line.
    route->setStepsWithCoordinateList({a}, nullptr);
    // Without a line the call changes nothing: the five steps set before remain, not the single
    // one passed here.
    EXPECT_EQ(route->steps().size(), 5u);
}

TEST(TRUserDirectionRoute, MovingTheRouteMovesItsMarkers) {
    auto points = pointsAlong(kStart, M_PI / 2, 400);
    // Two legs of three points give six points, with points[2] stored at index 2 and again at 3,
    // where the second step starts.
    auto route =
        routeOfLegs({{points[0], points[1], points[2]}, {points[2], points[3], points[4]}});
    // Created at kStart although its range starts at point 3, so a matching position at the end
    // cannot be left over from creation.
    auto segment = std::make_shared<TRMapDirectionSegmentAnnotation>(kStart, TRCoordinateTypeReal);
    segment->setIndexRangeInPoints({3, 3});
    segment->setSteps({route->steps()[1]});
    route->addSegment(segment);
    route->addSegment(nullptr);
    ASSERT_EQ(route->segments().size(), 1u);

    TRCoordinate3D centre{{10.5, 20.25}, TRCoordinateTypeReal, TRCoordinateAltitudeNone};
    route->setCoordinatesWithNewCenter(centre);
    auto line = route->coordinateList();
    ASSERT_EQ(line->count(), 6u);
    // Only a rough check that the line moved towards the new centre. The markers are then compared
    // exactly with the moved line, because each one has to follow its own point.
    EXPECT_GT(line->recordCoordinateAtIndex(0).latitude, 10);
    const auto& steps = route->steps();
    struct Case {
        std::shared_ptr<TRMapDirectionStepAnnotation> marker;
        uint64_t index;
    } cases[] = {{steps[0], 0}, {steps[1], 3}, {steps[2], 5}, {segment, 3}};
    // A marker belongs on the first point of its range. The end step has no points of its own, so
    // it goes to the last one, index 5.
    for (const Case& c : cases) {
        TRLocationCoordinate expected = line->recordCoordinateAtIndex(c.index);
        EXPECT_EQ(c.marker->recordCoordinate().latlng.latitude, expected.latitude) << c.index;
        EXPECT_EQ(c.marker->recordCoordinate().latlng.longitude, expected.longitude) << c.index;
        EXPECT_EQ(c.marker->recordCoordinateType(), TRCoordinateTypeReal);
    }
}

TEST(TRUserDirectionRoute, OnlyRoutesStoredOutsideTheSearchResultsAreEditable) {
    auto store = std::make_shared<ParentStore>();
    store->parents = {{7, 4}, {8, 20001}};
    TRItemStore::setSharedDAO(store);
    // Item 7 lies under parent 4 and is not editable, while item 8 lies under 20001 and is. Item 9
    // has no entry, so its parent reads as 0, and a route with ID 0 is not editable either.
    struct Case {
        uint64_t itemID;
        bool editable;
    } cases[] = {{0, false}, {7, false}, {8, true}, {9, false}};
    for (const Case& c : cases) {
        TRUserDirectionRoute route;
        route.setItemID(c.itemID);
        EXPECT_EQ(route.isEditable(), c.editable) << c.itemID;
    }
    // The shared store outlives a test, so it is taken out here. The last check needs that too:
    // the same ID 8 that was editable above is not editable without a store.
    TRItemStore::setSharedDAO(nullptr);
    TRUserDirectionRoute route;
    route.setItemID(8);
    EXPECT_FALSE(route.isEditable());
}

TEST(TRUserDirectionRoute, DistanceAndDurationText) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    auto a = stepWithDistance(1500, 0);
    a->setDurationInSeconds(3700);
    route->addStepWithCoordinateList(a, listOf({kStart, east(kStart, 1500)}).get());
    // The distance format is a setting, so the expected text is built with the current one instead
    // of being written out.
    int8_t format = TRSettingsDAO::sharedDAO().distanceFormat();
    std::string distance =
        *KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(1500, format, 0);
    std::string duration =
        *KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(3700, 4, true);
    // If both formatters gave empty text, the two sides below would agree on the separator alone,
    // so that case is ruled out first.
    ASSERT_FALSE(distance.empty());
    ASSERT_FALSE(duration.empty());
    EXPECT_EQ(route->stringForDistanceAndDuration(), distance + ", " + duration);
}

TEST(TRUserDirectionRoute, StartAndEndAddressTakeTheFirstWord) {
    std::string format = localized("Directions_Route_Title_Fmt");
    // If the key itself came back, it would hold no placeholders, and the rows below would agree
    // without looking at the words.
    ASSERT_NE(format, "Directions_Route_Title_Fmt");
    struct Case {
        const char* start;
        const char* end;
        const char* startWord;
        const char* endWord;
    } cases[] = {
        {"Springfield Station", "Shelbyville,North", "Springfield", "Shelbyville"},
        {"Main.Street", "Harbour", "Main", "Harbour"},
        {"\xE4\xB8\x8A\xE6\xB5\xB7\xEF\xBC\x8C\xE4\xB8\xAD\xE5\x9B\xBD", // 上海，中国
         "\xE4\xBA\xAC\xE9\x83\xBD\xE3\x80\x82\xE9\xA7\x85",             // 京都。駅
         "\xE4\xB8\x8A\xE6\xB5\xB7", "\xE4\xBA\xAC\xE9\x83\xBD"},
        {" Leading", "End", "", "End"},
    };
    // A word ends at the first space, comma or full stop, and the wide forms of the last two count
    // as well. Those take three bytes in UTF-8, so the cut has to fall before the whole character.
    // A leading space gives an empty first word, and the title is still built.
    for (const Case& c : cases) {
        TRUserDirectionRoute route;
        route.setStartAddress(std::string(c.start));
        route.setEndAddress(std::string(c.end));
        EXPECT_EQ(route.stringForStartAndEndAddress(),
                  KSFormat(format, std::string(c.startWord), std::string(c.endWord)))
            << c.start;
    }
    TRUserDirectionRoute route;
    route.setStartAddress(std::string("Somewhere"));
    // A missing end address gives no title at all, unlike an empty first word above.
    EXPECT_FALSE(route.stringForStartAndEndAddress());
}

TEST(TRUserDirectionRoute, ShareTextsListTheSteps) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTravelMode(TRDirectionRouteTravelModeWalking);
    auto a = stepWithDistance(300, 0);
    a->setTravelMode(TRDirectionTravelModeWalking);
    a->setSubtitle(std::string("Turn <b>left</b>"));
    auto b = stepWithDistance(200, 1);
    b->setTravelMode(TRDirectionTravelModeDriving); // not the route's mode
    b->setSubtitle(std::string("Take the ferry"));
    auto c = stepWithDistance(100, 2);
    c->setTravelMode(TRDirectionTravelModeWalking);
    c->setSubtitle(std::string("Keep <i>right</i>"));
    route->addStepWithCoordinateList(a, listOf({kStart, east(kStart, 300)}).get());
    route->addStepWithCoordinateList(b, listOf({east(kStart, 300), east(kStart, 500)}).get());
    route->addStepWithCoordinateList(c, listOf({east(kStart, 500), east(kStart, 600)}).get());

    std::string footer = KSFormat(localized("ShareItem_Footer_ShareFrom"), TRAppInfo::appName());
    std::string title = localized("ShareItem_Direction_Default_Title") + ":\n";
    // The plain texts leave out the step whose travel mode differs from the route's and strip the
    // tags from the others. No end step was added, so these texts do not depend on a finished
    // route.
    EXPECT_EQ(route->formatedSimpleDescription(), title + "Turn left, Keep right\n" + footer);
    EXPECT_EQ(route->formatedSMSDescription(), title + "Turn left, Keep right\n" + footer);

    std::string rich = route->formatedRichDescriptionFooterForShare();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check. Unlike the plain texts, the rich one keeps the tags and also lists the step with the
    // other travel mode.
    EXPECT_EQ(rich.rfind("<div>\n<ul>\n<li>Turn <b>left</b><br/>\n", 0), 0u) << rich;
    EXPECT_NE(rich.find("<li>Take the ferry<br/>\n"), std::string::npos);
    EXPECT_NE(rich.find("<span style=\"color:#808080\">"), std::string::npos);
    // The closing text is 13 characters long: 6 up to the end of the list tag and 7 for the rest.
    EXPECT_EQ(rich.substr(rich.size() - 13), "\n</ul>\n</div>");
}

TEST(TRUserDirectionRoute, ListIconOfTheTravelMode) {
    std::vector<std::string> asked;
    // Records each name asked for and answers a tiny picture, so the test needs no real bundle
    // images.
    TRSetBundleImageLoader([&](std::string_view name) {
        asked.emplace_back(name);
        return std::make_shared<KSImage>(1, 1);
    });
    TRUserDirectionRoute route;
    const char* names[] = {"search_route_icon_unknown", "search_route_icon_car",
                           "search_route_icon_walk", "search_route_icon_bike",
                           "search_route_icon_transit"};
    for (int32_t mode = 0; mode <= 4; ++mode) {
        route.setTravelMode(mode);
        EXPECT_NE(route.defaultIconImageForList(), nullptr);
        EXPECT_EQ(asked.back(), names[mode]);
    }
    asked.clear();
    route.setTravelMode(5);
    // 5 and -1 lie just outside the known modes 0 to 4. Both must give no image before the loader
    // is asked, which the empty list below confirms.
    EXPECT_EQ(route.defaultIconImageForList(), nullptr);
    route.setTravelMode(-1);
    EXPECT_EQ(route.defaultIconImageForList(), nullptr);
    EXPECT_TRUE(asked.empty());
    // The loader refers to the local list of names, so it must be gone before that list is
    // destroyed.
    TRSetBundleImageLoader(nullptr);
}

TEST(TRUserDirectionRoute, RoutesSegmentsAndStepsAreRegistered) {
    struct Case {
        TRItemType type;
        const TRItemClass* cls;
    } cases[] = {
        {TRItemTypeDirectionRoute, &TRUserDirectionRoute::classObject()},
        {TRItemTypeDirectionSegment, &TRMapDirectionSegmentAnnotation::classObject()},
        {TRItemTypeDirectionStep, &TRMapDirectionStepAnnotation::classObject()},
    };
    // The lookups from type to class and from class to type have to agree, and an object made by
    // the class has to report that same class.
    for (const Case& c : cases) {
        EXPECT_EQ(TRItemClassOfType(c.type), c.cls) << c.type;
        EXPECT_EQ(TRItemTypeOfClass(*c.cls), c.type);
        auto made = c.cls->make();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(&made->itemClass(), c.cls);
    }
    auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(
        TRItemClassOfType(TRItemTypeDirectionRoute)->make());
    ASSERT_NE(route, nullptr);
    // A route made through the registry starts with the same default colour as one constructed
    // directly.
    EXPECT_EQ(route->lineColor(), TRUserDirectionRouteDefaultLineColor);
}

TEST(TRUserDirectionRoute, DebugDescriptionEndsWithTheRouteBlock) {
    auto route = routeOfLegs({{kStart, east(kStart, 100)}});
    route->setSummary(std::string("A1"));
    std::string text = route->debugDescription();
    EXPECT_NE(text.find("  ---- TRUserDirectionRoute ----\n"), std::string::npos);
    EXPECT_NE(text.find("summary: A1"), std::string::npos);
    // The searches above only show that the parts are present. The closing brace at the very end
    // shows that no other text follows the route's block.
    EXPECT_EQ(text.back(), '}');
}
