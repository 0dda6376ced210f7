/*
 * Checks which rows the detail screen shows for many kinds of item, in which order, and what they
 * say. Tables of cases pair an item and an open mode with the exact list of cell IDs, compared as
 * whole vectors so that a missing, extra or moved row fails. Items are built by the fixture's
 * helpers or by hand and usually stored before a screen is opened on them; after a change to an
 * item or a setting a new screen is opened. Expected lengths, energy and one date come from
 * GeodSolve and Python, not from the program's own arithmetic.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "detail/info/DetailInfoScreenSupport.h"
#include "detail/info/TRDetailInfoSeams.h"
#include "detail/info/TRDetailValueFormatter.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapTRTilesDAO.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/property/TRSystemProperty.h"
#include "model/shape/TRUserShapes.h"
#include "platform/CNumbers.h"
#include "platform/Format.h"
#include "support/TestHome.h"

using namespace detail_info_test;
using F = TRDetailValueFormatter;
using Ids = std::vector<int64_t>;

namespace {

// Geodesic distances in metres between the points of each row
// (lat1, lon1, lat2, lon2), as GeographicLib's GeodSolve measures them.
std::vector<double> geodSolveDistances(const std::vector<std::array<double, 4>>& rows) {
    std::string input;
    for (const auto& r : rows)
        input += KSFormat("%.9f %.9f %.9f %.9f\n", r[0], r[1], r[2], r[3]);
    const std::string file =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/geod.txt", input);
    // With -i the tool solves the inverse problem and prints two azimuths and then the length for
    // each input line, so only the third number is kept.
    tervio::test::CommandResult run =
        tervio::test::runCommand("GeodSolve -i -p 9 < " + tervio::test::shellQuoted(file));
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<double> distances;
    std::istringstream lines(run.output);
    double azimuth1 = 0, azimuth2 = 0, distance = 0;
    // Reading stops at the first token that is not a number. An error text from the tool therefore
    // gives a short list, which the size check reports but which is still returned.
    while (lines >> azimuth1 >> azimuth2 >> distance)
        distances.push_back(distance);
    EXPECT_EQ(distances.size(), rows.size()) << run.output;
    return distances;
}

// Adds builders for placemarks, tracks and routes to the store fixture. They save through add,
// whose failure is recorded without stopping the builder, so an item comes back either way.
class DetailInformationRowsTest : public DetailInfoStoreTest {
protected:
    std::shared_ptr<TRUserPlacemark> placemark(bool stored) {
        auto place = std::make_shared<TRUserPlacemark>();
        place->setTitle(std::string("Well"));
        place->setRecordCoordinateRecordType({47.5, 11.25}, TRCoordinateTypeReal);
        place->setRecordAltitude(812);
        if (stored)
            add(place);
        return place;
    }

    // The mask picks what the points hold, as in trackPoints. The zone offset of 3600 s is what
    // row 17 later shows as GMT+01.
    std::shared_ptr<TRUserTrackPath> track(uint8_t mask, float descent = 0) {
        auto path = std::make_shared<TRUserTrackPath>();
        path->setTitle(std::string("Walk"));
        path->setCoordinateList(trackPoints(mask, descent));
        path->setTimeZoneUTCOffset(3600);
        add(path);
        return path;
    }

    // Three legs run end to end: leg i goes from longitude 11 + 0.01 * i through a bend at
    // latitude 47.001 to 11 + 0.01 * (i + 1), so leg 1 covers 11.01 to 11.02. Together with the
    // end step at 11.03 that makes four steps, hence four rows with ID 41.
    std::shared_ptr<TRUserDirectionRoute> route(bool simple) {
        auto line = std::make_shared<TRUserDirectionRoute>();
        line->setTitle(std::string("To the hut"));
        for (int i = 0; i < 3; ++i) {
            auto step = std::make_shared<TRMapDirectionStepAnnotation>(
                TRLocationCoordinate{47, 11 + 0.01 * i}, TRCoordinateTypeReal,
                i == 0 ? TRAnnotationTypeRouteStart : TRAnnotationTypeRouteStep);
            std::vector<TRLocationCoordinate> leg = {
                {47, 11 + 0.01 * i}, {47.001, 11 + 0.01 * i + 0.005}, {47, 11 + 0.01 * (i + 1)}};
            auto points =
                TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                    leg.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 3);
            line->addStepWithCoordinateList(step, points.get());
        }
        line->addEndStep(std::make_shared<TRMapDirectionStepAnnotation>(
            TRLocationCoordinate{47, 11.03}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd));
        line->setIsSimpleRoute(simple);
        add(line);
        return line;
    }
};

} // namespace

TEST_F(DetailInformationRowsTest, PointsByKindAndMode) {
    auto stored = placemark(true);
    auto unstored = placemark(false);
    auto marker = std::make_shared<TRMapCurrentPositionAnnotation>(1);
    marker->setRecordCoordinateRecordType({47.5, 11.25}, TRCoordinateTypeReal);
    marker->setHorizontalAccuracy(5);
    // The only negative reading of the marker; row 26 must write it as "Invalid" instead of as a
    // length.
    marker->setVerticalAccuracy(-1);
    marker->setSpeedInMPS(2);
    struct Case {
        const char* name;
        std::shared_ptr<TRItem> item;
        int32_t mode;
        Ids ids;
    };
    // Rows 16 and 17 are the stored time and its zone, so the unstored placemark lacks both. The
    // marker shows 25, 26 and 24 in their place.
    const std::vector<Case> cases = {
        {"stored placemark, view", stored, 3, {4, 5, 9, 6, 23, 16, 17}},
        {"stored placemark, edit", stored, 4, {4, 5, 9, 6, 23, 16, 17}},
        {"unstored placemark", unstored, 3, {4, 5, 9, 6, 23}},
        {"current-position marker", marker, 3, {4, 5, 9, 6, 23, 25, 26, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open(c.item, c.mode);
        EXPECT_EQ(idsOf(*screen), c.ids);
    }

    // No stored time: the store answers 0, read as "N/A". The time zone is
    // editable only while editing a user placemark.
    auto view = open(stored, 3);
    EXPECT_EQ(textOf(*view, 16), "N/A");
    EXPECT_FALSE(rowOf(*view, 17)->editable());
    // Longitude 11.25 lies in UTM zone 32, whose central meridian is 9 degrees east and has the
    // easting 500000, so the point is 169451 m east of that meridian on the grid.
    EXPECT_EQ(textOf(*view, 6), "32 n 669451 5263183");
    EXPECT_EQ(rowOf(*view, 4)->valueForCopy(), "47.500000");
    EXPECT_TRUE(rowOf(*open(stored, 4), 17)->editable());
    // Writes the time straight into the table, because the row takes it from the store and not
    // from the item object. 1622548800 is 12:00 UTC on 1 June 2021; the item's offset of 3600 s
    // makes it 1:00 PM, whereas the device's zone, Berlin in summer, would give 2:00 PM.
    exec("UPDATE t_place SET time = 1622548800 WHERE item_id = " +
         std::to_string(stored->itemID()));
    stored->setTimeZoneUTCOffset(3600);
    EXPECT_EQ(textOf(*open(stored, 3), 16), "Jun 1, 2021, 1:00:00\u202fPM");
    EXPECT_EQ(textOf(*open(marker, 3), 26), "Invalid");

    // Without an assist type there is no assist row.
    TRSettingsDAO::sharedDAO().setAssistCoordinateType(0);
    EXPECT_EQ(idsOf(*open(marker, 3)), (Ids{4, 5, 9, 23, 25, 26, 24}));
}

TEST_F(DetailInformationRowsTest, TracksAndRoutes) {
    auto full = track(7, 120);
    auto untimed = std::make_shared<TRUserTrackPath>();
    // The points have altitudes but no times; only the start and end of the whole track are given.
    // Compared with the full track, rows 36 and 38 drop out.
    untimed->setCoordinateListStartTimeEndTime(trackPoints(3), 8000, 8300);
    add(untimed);
    auto winding = route(false);
    auto simple = route(true);
    ASSERT_TRUE(full->supportRenderShare());
    struct Case {
        const char* name;
        std::shared_ptr<TRItem> item;
        int32_t mode;
        Ids ids;
    };
    // Editing leaves a track only rows 60, 9 and 17 and a route only 60 and 9. The simple route
    // differs from the winding one by the lack of row 35.
    const std::vector<Case> cases = {
        {"track, view", full, 3, {60, 9, 27, 34, 17, 35, 30, 31, 32, 33, 28, 37, 36, 38, 29}},
        {"track, edit", full, 4, {60, 9, 17}},
        {"track without times", untimed, 3, {60, 9, 27, 34, 17, 35, 30, 31, 32, 33, 28, 37, 29}},
        {"route, view", winding, 3, {60, 9, 27, 35, 41, 41, 41, 41}},
        {"simple route", simple, 3, {60, 9, 27, 41, 41, 41, 41}},
        {"route, edit", winding, 4, {60, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(*open(c.item, c.mode)), c.ids);
    }
    auto view = open(full, 3);
    // The descent is written as a negative altitude; a walk this short
    // burns no energy.
    EXPECT_EQ(textOf(*view, 33), F::formattedAltitude(-120));
    EXPECT_EQ(textOf(*view, 33), "-120 meters");
    EXPECT_EQ(textOf(*view, 38), "N/A");
    EXPECT_EQ(textOf(*view, 17), "GMT+01");
    EXPECT_EQ(textOf(*view, 29), "6");
    EXPECT_TRUE(rowOf(*open(full, 4), 17)->editable());
    // Step rows carry the step's index.
    auto steps = open(winding, 3);
    // rowOf finds only the first row with an ID, so the step rows are collected by walking the
    // whole list.
    std::vector<int32_t> indexes;
    for (const auto& row : steps->informations())
        if (row->cellID() == 41)
            indexes.push_back(row->intValue());
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(DetailInformationRowsTest, TiledMaps) {
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTitle(std::string("Topo"));
    online->setTiledMapType(TRTiledMapTypeOnlineURL);
    online->setUrl(std::string("https://tiles.test/{z}/{x}/{y}.png"));
    online->setMinTileZoom(2);
    online->setMaxTileZoom(12);
    add(online);
    auto region = std::make_shared<TRUserRegion>();
    region->setRecordBoundingRegionWithType(TRCoordinateRegionMake(47, 11, 47.02, 11.02),
                                            TRCoordinateTypeReal);
    std::shared_ptr<KSIntegerSet> levels =
        KSIntegerSet::integerSetFromNumbers(std::vector<int>{10, 11});
    auto download = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(online, region,
                                                                                    levels.get());
    ASSERT_TRUE(download);
    add(download);
    ASSERT_TRUE(download->prepareForDownload());
    TRTiledMapDownloadInfo info = download->downloadInfoInDAO();
    // One failure in 200 attempts is 0.5 percent, above zero but below one: the case in which row
    // 89 reads "<1%" instead of a whole number.
    info.downloadedTilesCount = 199;
    info.failedTilesCount = 1;
    // The size text counts in units of 1024: dividing these 3145728 bytes by 1000 twice would give
    // 3.1 MB instead of 3.0.
    info.downloadedDataLength = 3 * 1024 * 1024;
    ASSERT_TRUE(download->downloadDAO()->updateDownloadInfo(info, nullptr));

    // The status decides on the rows, while the stored counts stay the same: 80, 88, 89 and 87
    // show during the download and go once it is finished, when row 70 appears.
    download->setDownloadStatus(TRMapDownloadStatusDownloading);
    Ids downloading = idsOf(*open(download, 3));
    for (int64_t id : {80, 88, 89, 87})
        EXPECT_NE(std::find(downloading.begin(), downloading.end(), id), downloading.end()) << id;
    EXPECT_EQ(std::find(downloading.begin(), downloading.end(), 70), downloading.end());
    auto screen = open(download, 3);
    // The failed share of the attempted tiles: 1 of 200.
    EXPECT_EQ(textOf(*screen, 89), "<1%");
    EXPECT_EQ(textOf(*screen, 87), "3.0 MB");

    download->setDownloadStatus(TRMapDownloadStatusFinished);
    Ids finished = idsOf(*open(download, 3));
    for (int64_t id : {80, 88, 89, 87})
        EXPECT_EQ(std::find(finished.begin(), finished.end(), id), finished.end()) << id;
    EXPECT_NE(std::find(finished.begin(), finished.end(), 70), finished.end());

    // A JavaScript map: an empty value with a script, "N/A" without.
    auto scripted = std::make_shared<TRUserOnlineTiledMap>();
    scripted->setTiledMapType(TRTiledMapTypeOnlineJS);
    add(scripted);
    EXPECT_EQ(textOf(*open(scripted, 3), 75), "N/A");
    scripted->setScript(std::string("function tile(z, x, y) { return ''; }"));
    // textOf answers nullopt only for a row that exists, so this proves that the row is there and
    // empty; a missing row would read "(no row)".
    EXPECT_EQ(textOf(*open(scripted, 3), 75), std::nullopt);
    EXPECT_EQ(idsOf(*open(online, 3)), (Ids{55, 65, 61, 59, 67, 46, 47, 49, 48, 10,
                                            72, 73, 74, 77, 78, 79, 64, 68, 69, 71}));
}

TEST_F(DetailInformationRowsTest, ShapesAndOtherKinds) {
    // The box runs from 47, 11 to 47.01, 11.02, so its centre is 47.005, 11.01, the point from
    // which the ellipse's half axis is measured below.
    TRCoordinateRegion box = TRCoordinateRegionMake(47, 11, 47.01, 11.02);
    auto region = std::make_shared<TRUserRegion>();
    region->setRecordBoundingRegionWithType(box, TRCoordinateTypeReal);
    add(region);
    auto ellipse = std::make_shared<TRUserEllipse>();
    ellipse->setRecordBoundingRegionWithType(box, TRCoordinateTypeReal);
    add(ellipse);
    auto circle = std::make_shared<TRUserCircle>();
    circle->setRecordCenterCoordinate2DRadiusInMeters({{47, 11}, TRCoordinateTypeReal}, 250);
    add(circle);
    auto polygon = std::make_shared<TRUserPolygon>();
    std::vector<TRLocationCoordinate> ring = {{47, 11}, {47.01, 11}, {47.01, 11.01}};
    polygon->setCoordinateList(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            ring.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 3));
    add(polygon);
    auto text = std::make_shared<TRUserTextOverlay>();
    text->setRecordBoundingRegionWithType(box, TRCoordinateTypeReal);
    text->setText(std::string("Camp"));
    text->setRecordTargetCoordinate({47.02, 11.03});
    add(text);
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setTitle(std::string("Wells"));
    add(featureClass);
    // Unlike the other items of this test, the screenshot is not added to the store; its rows have
    // to show without a stored record.
    auto shot = std::make_shared<TRUserScreenshot>();
    shot->setRecordBoundingRegionWithType(box, TRCoordinateTypeReal);
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(std::string("Trips"));
    add(folder);
    struct Case {
        const char* name;
        std::shared_ptr<TRItem> item;
        Ids view;
        Ids edit;
    };
    // Order counts: the polygon lists 43, 44, 45 but the region 45, 44, 43. Editing drops these
    // rows, while the circle keeps the same five rows in both modes. Empty lists are expectations
    // too: the text overlay has rows only when editing, the feature class only when viewing, the
    // folder in neither mode.
    const std::vector<Case> cases = {
        {"region", region, {60, 46, 47, 49, 48, 10, 45, 44, 43}, {60, 46, 47, 49, 48, 10}},
        {"ellipse",
         ellipse,
         {60, 46, 47, 49, 48, 50, 51, 53, 52, 10, 45, 44, 43},
         {60, 46, 47, 49, 48, 50, 51, 53, 52, 10}},
        {"circle", circle, {60, 50, 51, 9, 54}, {60, 50, 51, 9, 54}},
        {"polygon", polygon, {60, 9, 43, 44, 45}, {60, 9}},
        {"text overlay", text, {}, {86, 84, 85, 83}},
        {"feature class", featureClass, {90}, {}},
        {"screenshot", shot, {46, 47, 49, 48, 10, 45}, {46, 47, 49, 48, 10}},
        {"folder", folder, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = open(c.item, TRDetailOpenModeView);
        EXPECT_EQ(idsOf(*view), c.view);
        for (const auto& row : view->informations())
            EXPECT_FALSE(row->editable()) << row->cellID();
        auto edit = open(c.item, TRDetailOpenModeEdit);
        EXPECT_EQ(idsOf(*edit), c.edit);
    }
    // Edge rows copy the plain degrees; the half axes of the ellipse are
    // measured from its centre.
    auto view = open(ellipse, TRDetailOpenModeView);
    EXPECT_EQ(rowOf(*view, 46)->valueForCopy(), "47.010000");
    EXPECT_EQ(rowOf(*view, 48)->valueForCopy(), "11.000000");
    // The half axis from the centre as GeodSolve measures it, in whole
    // metres (the metric distance format from 100 m up).
    const double halfAxis = geodSolveDistances({{47.005, 11.01, 47.01, 11.01}}).at(0);
    // Checks the tool's answer before relying on it: 0.005 degrees of latitude here are about
    // 555.855 m. lround makes that 556, so row 52 must read "556 meters".
    EXPECT_NEAR(halfAxis, 555.855, 0.001);
    EXPECT_EQ(textOf(*view, 52), std::to_string(std::lround(halfAxis)) + " meters");
    EXPECT_EQ(textOf(*open(circle, TRDetailOpenModeView), 54), "250 meters");
}

TEST_F(DetailInformationRowsTest, EnergyNamesTheSportThroughTheBoundProvider) {
    // A walk: about 1.4 m/s for ten minutes.
    std::vector<TRLocationCoordinate> points;
    std::vector<float> altitudes;
    std::vector<double> times;
    // 61 points make 60 legs of 10 s, 600 s in all. Each leg is about 14.07 m long and climbs 0.5
    // m, 30 m in total.
    for (int i = 0; i <= 60; ++i) {
        points.push_back({47, 11 + 0.000185 * i});
        altitudes.push_back(600 + 0.5f * i);
        times.push_back(5000 + 10.0 * i);
    }
    auto walk = std::make_shared<TRUserTrackPath>();
    walk->setCoordinateList(std::make_shared<TRCoordinateList>(
        points.data(), TRCoordinateTypeReal, altitudes.data(), times.data(), 7,
        TRCoordinateListGeometryLine, uint32_t(points.size())));
    add(walk);
    TRCoordinateStatistics stats = walk->caculateStatics();
    ASSERT_GT(stats.calorie, 0);
    // The energy by the published walking rule, from GeodSolve's lengths:
    // the track climbs all the way (a climb completes every 4 m and at its
    // end), so its whole time is climbing time at the climb's mean grade
    // and speed; the rate in miles per hour, in kilocalories from 1000 on,
    // one decimal from 10 on.
    std::vector<std::array<double, 4>> legs;
    for (size_t i = 1; i < points.size(); ++i)
        legs.push_back({points[i - 1].latitude, points[i - 1].longitude, points[i].latitude,
                        points[i].longitude});
    std::string lengths;
    for (double d : geodSolveDistances(legs))
        lengths += KSFormat("%.9f ", d);
    // The speed comes to about 3.15 miles per hour, so the middle formula applies and gives a rate
    // of about 152. Climbing 30 m over 844 m makes the factor about 1.16, and a sixth of an hour
    // then costs about 29 kcal. The leg lengths arrive on standard input, separated by blanks.
    const std::string energyText = tervio::test::runPython(
        "import math, sys\n"
        "d = [float(x) for x in sys.stdin.read().split()]\n"
        "climb, along, seconds = 0.5 * len(d), sum(math.hypot(x, 0.5) for x in d), 600\n"
        "v = along / seconds * 2.23693628\n"
        "rate = 26 * v + 65 if v <= 2.5 else (52 * v * v - 260 * v + 455 if v <= 5 else "
        "114 * v - 115)\n"
        "factor = max(1, min(1 + 4.5 * climb / sum(d), 100))\n"
        "energy = factor * seconds / 3600 * rate * 1000\n"
        "print('%.1f kcal' % (energy / 1000), end='')\n",
        lengths);
    // The statistics count in calories, the text in kilocalories with one decimal. Rounding to 0.1
    // kcal moves the value by up to 50 calories, hence the tolerance.
    EXPECT_NEAR(stats.calorie, platform::cStrtod(energyText.c_str()) * 1000, 50);
    std::optional<std::string> energy = energyText;
    EXPECT_EQ(textOf(*open(walk, TRDetailOpenModeView), 38), energy);
    // Answers for sport 2 only, so a name in the row also shows that the walk's own sport type was
    // passed on.
    TRDetailSetSportTypeTitleProvider([](uint32_t sport) -> std::optional<std::string> {
        if (sport == 2)
            return std::string("Walking");
        return std::nullopt;
    });
    EXPECT_EQ(stats.sportType, 2u);
    EXPECT_EQ(textOf(*open(walk, TRDetailOpenModeView), 38), *energy + " (Walking)");
    // The provider is bound outside the fixture, so it is cleared here; otherwise later tests
    // could find a sport name in their energy rows. The checks since the binding are non-fatal, so
    // a failing one still reaches this line.
    TRDetailSetSportTypeTitleProvider({});
}

TEST_F(DetailInformationRowsTest, HandlesAndRouteSteps) {
    auto line = track(7);
    // Equal to the track's point with index 2: longitude 11 + 0.0013 * 2, altitude 600 + 20, time
    // 5000 + 20. That time is 1:23:40 AM in UTC and 2:23:40 AM one hour east, which is what row 16
    // must show.
    TRCoordinate4D vertex{{47, 11.0026}, TRCoordinateTypeReal, 620, 5020};
    auto timed =
        std::make_shared<TRMapControlPoint>(vertex, 2, true, TRControlPointOperationMove, 7);
    timed->setTargetItem(line);
    // The same vertex with operation 0 and mask 1. Although the vertex carries an altitude and a
    // time, rows 23, 16 and 17 must not appear, and row 24 goes as well.
    auto flat = std::make_shared<TRMapControlPoint>(vertex, 2, true, 0, 1);
    flat->setTargetItem(line);
    auto step = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{47, 11.01}, TRCoordinateTypeReal, TRAnnotationTypeRouteStep);
    step->setDistanceFinishedInMeters(120);
    step->setDistanceLeftInMeters(800);
    step->setDurationLeftInSeconds(600);
    step->setTravelMode(TRDirectionTravelModeTransit);
    step->setStringPropertyValueForID(std::string("Bus 7"), 321);
    // The headway is stored as a string of seconds, so row 20 has to turn "600" into a number
    // before it can write a duration.
    step->setStringPropertyValueForID(std::string("600"), 313);
    struct Case {
        const char* name;
        std::shared_ptr<TRItem> item;
        int32_t mode;
        Ids ids;
    };
    const std::vector<Case> cases = {
        {"movable handle with altitudes and times", timed, 3, {4, 5, 9, 6, 23, 16, 17, 24}},
        {"fixed handle without altitudes or times", flat, 3, {4, 5, 9, 6}},
        {"transit step", step, 3, {13, 14, 15, 21, 20}},
        {"transit step, editing", step, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(*open(c.item, c.mode)), c.ids);
    }
    // A movable handle's coordinate and time rows are editable in view mode.
    auto handle = open(timed, 3);
    for (int64_t id : {4, 5, 6, 23, 16})
        EXPECT_TRUE(rowOf(*handle, id)->editable()) << id;
    EXPECT_FALSE(rowOf(*handle, 9)->editable());
    EXPECT_FALSE(rowOf(*handle, 17)->editable());
    // 5020 s after 1970 in the handle's zone one hour east of UTC, as
    // python's datetime writes it in the medium date and time style.
    EXPECT_EQ(textOf(*handle, 16),
              tervio::test::runPython(
                  "import datetime as d\n"
                  "t = d.datetime.fromtimestamp(5020, d.timezone(d.timedelta(hours=1)))\n"
                  "print(t.strftime('%b %-d, %Y, %-I:%M:%S') + '\\u202f' + t.strftime('%p'), "
                  "end='')\n"));
    // Transit rows carry the system property's title; the headway reads as
    // a duration.
    auto transit = open(step, 3);
    EXPECT_EQ(rowOf(*transit, 21)->title(), TRSystemPropertyTitle(321));
    EXPECT_EQ(textOf(*transit, 21), "Bus 7");
    EXPECT_EQ(textOf(*transit, 20), F::formattedDurationInSecondsIsTrackPath(600, false));
    EXPECT_EQ(textOf(*transit, 15), F::formattedDurationInSecondsIsTrackPath(600, false));
}
