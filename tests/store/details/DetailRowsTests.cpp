// Detail rows of the model's item classes on a real store file: what each
// class writes (checked with python's sqlite3) and what it reads back.

#include <gtest/gtest.h>

#include "foundation/image/KSImage.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "store/details/DetailRowsTestSupport.h"
#include "store/files/TRUserDataDirManager.h"
#include "support/TestHome.h"

#include <filesystem>

using namespace tervio::test;

namespace {

// Gives the same three points in two forms: with altitudes and time stamps, or as bare points.
// Track tests depend on the difference, since a list without times needs its start and duration
// stored apart.
std::shared_ptr<TRCoordinateList> lineList(bool withTimes) {
    TRLocationCoordinate points[] = {{31.2, 121.4}, {31.3, 121.5}, {31.4, 121.6}};
    float altitudes[] = {10, 12, 14};
    // The first and last values, 1000 and 1600, are the start and end that a track with this list
    // must report.
    double times[] = {1000, 1300, 1600};
    if (withTimes)
        return std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, altitudes, times,
                                                  TRCoordinateListDimension4D, 2, 3);
    return std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 3);
}

// Raw t_property_lkp values of an item as "id:hex" lines, in id order.
std::string propertyBytes(uint64_t itemID) {
    // Python prints the stored bytes as hex, so the check covers the exact encoding and not just
    // the value. bytes(v) raises an error on a text value, so values must be stored as blobs. An
    // item without properties gives an empty string.
    return pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                    "for pid, v in c.execute('SELECT property_id, value FROM "
                                    "t_property_lkp WHERE item_id = %lu "
                                    "ORDER BY property_id'):\n"
                                    "    print(pid, bytes(v).hex())\n",
                                    itemID));
}

// Copies the bytes in the host's own order, which is what the stored blob is compared with. On a
// little-endian machine 5000 gives 000000000088b340.
std::string hexOfDouble(double value) {
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    std::string hex;
    for (uint8_t b : bytes)
        hex += KSFormat("%02x", b);
    return hex;
}

// The unsigned char matters: where char is signed, a UTF-8 byte above 0x7f would be widened to a
// negative int and print as eight digits. "Mo" gives 4d6f.
std::string hexOfText(const std::string& text) {
    std::string hex;
    for (unsigned char c : text)
        hex += KSFormat("%02x", c);
    return hex;
}

// ---- Placemark ----

TEST_F(DetailRowsTest, PlacemarkWritesOnePlaceRowWithoutAltitudeAsNull) {
    // No altitude is set, which is the case under test: the column must hold NULL, not a number
    // standing for none.
    auto placemark = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{31.25, 121.5}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    // The scales and the rotation are exact in binary, so they pass from float to the database and
    // to Python's output without rounding digits.
    placemark->setIconScale(1.5f);
    placemark->setIconRotate(0.25f);
    // A label without a colour is written as NULL, unlike the halo colour of a text overlay, which
    // keeps KSColorNone as a number.
    placemark->setLabelColorAndAlpha(KSColorNone);
    placemark->setLabelScale(2.0f);
    ASSERT_TRUE(storeItem(placemark));
    uint64_t id = placemark->itemID();

    // Read through Python, independently of the model's own reader, so a matching mistake in
    // writing and reading cannot hide. The count shows that one item makes one row.
    EXPECT_EQ(
        pythonOverStore(KSFormat(
            "c = sqlite3.connect(path)\n"
            "print(c.execute('SELECT count(*) FROM t_place').fetchone()[0])\n"
            "print(c.execute('SELECT item_id, type, latitude, longitude, altitude, coord_type, "
            "icon_scale, icon_rotate, label_color, label_scale, time FROM "
            "t_place').fetchone())\n")),
        KSFormat("1\n(%lu, 30, 31.25, 121.5, None, 0, 1.5, 0.25, None, 2.0, None)\n", id));

    auto read = readBack<TRUserPlacemark>(id);
    // NULL must come back as the marker for no altitude; 0 would mean sea level.
    EXPECT_EQ(read->recordCoordinate().altitude, TRCoordinateAltitudeNone);
    EXPECT_EQ(read->recordCoordinate().latlng.latitude, 31.25);
    EXPECT_EQ(read->recordCoordinateType(), TRCoordinateTypeReal);
    EXPECT_EQ(read->annotationType(), TRAnnotationTypeUserPlacemark);
    EXPECT_EQ(read->iconScale(), 1.5f);
    EXPECT_EQ(read->iconRotate(), 0.25f);
    EXPECT_EQ(read->labelScale(), 2.0f);
    // No offset was set, so the item is compared with what the store answers for its ID, not with
    // a fixed number.
    EXPECT_EQ(read->timeZoneUTCOffset(), dao()->timeZoneOffsetForItemOfID(id));
}

TEST_F(DetailRowsTest, PlacemarkAltitudeAndLabelColourRoundTrip) {
    // A southern latitude, so a negative value passes through the store as well.
    auto placemark = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{-33.5, 151.25}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    placemark->setRecordAltitude(12.5f);
    placemark->setLabelColorAndAlpha(0x64FF0000);
    ASSERT_TRUE(storeItem(placemark));
    // The colour is stored as one integer, here 1694433280 in decimal, so it is printed with %u.
    EXPECT_EQ(pythonOverStore(
                  "c = sqlite3.connect(path)\n"
                  "print(c.execute('SELECT altitude, label_color FROM t_place').fetchone())\n"),
              KSFormat("(12.5, %u)\n", 0x64FF0000u));
    auto read = readBack<TRUserPlacemark>(placemark->itemID());
    EXPECT_EQ(read->recordCoordinate().altitude, 12.5f);
    EXPECT_EQ(read->labelColorAndAlpha(), 0x64FF0000u);
}

// ---- Tracks ----

TEST_F(DetailRowsTest, TrackWithoutTimeStampsWritesDurationAndStartAsDoubles) {
    auto track = std::make_shared<TRUserTrackPath>();
    // The points carry no times, so the track has to store its own start and duration.
    track->setCoordinateListStartTimeEndTime(lineList(false), 5000, 5900);
    // The creator has letters outside ASCII, so the stored bytes must be its UTF-8 form.
    track->setCreator(std::string("Ünïcode walker"));
    ASSERT_TRUE(storeItem(track));
    uint64_t id = track->itemID();
    // Property 200 is the creator and 201 the start. Property 210 holds the duration, not the end:
    // 5900 - 5000 = 900.
    EXPECT_EQ(propertyBytes(id), KSFormat("200 %@\n201 %@\n210 %@\n", hexOfText("Ünïcode walker"),
                                          hexOfDouble(5000), hexOfDouble(900)));

    auto read = readBack<TRUserTrackPath>(id);
    ASSERT_TRUE(read->coordinateList());
    EXPECT_EQ(read->coordinateList()->count(), 3u);
    EXPECT_EQ(read->timestampStart(), 5000);
    // The end is rebuilt from the two stored values: 5000 + 900 = 5900.
    EXPECT_EQ(read->timestampEnd(), 5900);
    EXPECT_EQ(read->creator(), std::optional<std::string>("Ünïcode walker"));
    // No colour was set, so the track's default must survive the round trip; it is compared with
    // the original object to avoid repeating the value here.
    EXPECT_EQ(read->lineColor(), track->lineColor());
}

TEST_F(DetailRowsTest, TrackWithTimeStampsWritesNoTimeProperties) {
    struct Case {
        std::optional<std::string> creator;
        std::string properties;
    };
    // A missing creator and an empty one store the same thing, no row at all, so they cannot be
    // told apart after reading. Times appear in none of the cases, because the list holds them.
    const Case cases[] = {
        {std::nullopt, ""},
        {std::string(""), ""},
        {std::string("Mo"), KSFormat("200 %@\n", hexOfText("Mo"))},
    };
    for (const Case& c : cases) {
        auto track = std::make_shared<TRUserTrackPath>();
        track->setCoordinateList(lineList(true));
        track->setCreator(c.creator);
        ASSERT_TRUE(storeItem(track));
        EXPECT_EQ(propertyBytes(track->itemID()), c.properties);
        auto read = readBack<TRUserTrackPath>(track->itemID());
        // Start and end come from the first and last time stamps of the list, 1000 and 1600.
        EXPECT_EQ(read->timestampStart(), 1000);
        EXPECT_EQ(read->timestampEnd(), 1600);
    }
}

TEST_F(DetailRowsTest, TrackWithZeroDurationReadsTheListAlone) {
    auto track = std::make_shared<TRUserTrackPath>();
    // Start and end are equal, so the duration is 0. The track then reads as one without times.
    track->setCoordinateListStartTimeEndTime(lineList(false), 5000, 5000);
    ASSERT_TRUE(storeItem(track));
    auto read = readBack<TRUserTrackPath>(track->itemID());
    // Even the start of 5000 is not given back: without a duration above zero both ends read as 0.
    EXPECT_EQ(read->timestampStart(), 0);
    EXPECT_EQ(read->timestampEnd(), 0);
}

// ---- Shapes ----

TEST_F(DetailRowsTest, ShapeRowKeepsOnlyColoursWidthsAboveZeroAndTheZOrder) {
    // Sets one value of each sort the row treats differently: a real colour, no colour, a width of
    // zero and a negative z-order.
    auto line = std::make_shared<TRUserPolyline>();
    line->setCoordinateList(lineList(false));
    line->setLineColor(0x50FF7400);
    line->setFillColor(KSColorNone);
    line->setLineWidth(0);
    line->setZOrder(-3);
    ASSERT_TRUE(storeItem(line));
    // No fill colour and the zero width both become NULL, while the z-order keeps its sign. The
    // coordinates are checked just for being present, since their content is checked through the
    // read below.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT coord_dimension, coord_type, line_color, "
                              "fill_color, line_width, zorder, length(coordinates) > 0 FROM "
                              "t_shape').fetchone())\n"),
              KSFormat("(1, 0, %u, None, None, -3, 1)\n", 0x50FF7400u));
    auto read = readBack<TRUserPolyline>(line->itemID());
    ASSERT_TRUE(read->coordinateList());
    EXPECT_EQ(read->coordinateList()->count(), 3u);
    EXPECT_EQ(read->lineColor(), 0x50FF7400u);
    // NULL in the column comes back as KSColorNone.
    EXPECT_EQ(read->fillColor(), KSColorNone);
    EXPECT_EQ(read->zOrder(), -3);
}

// ---- Text overlay ----

TEST_F(DetailRowsTest, TextOverlayRoundTrip) {
    // The target coordinate uses numbers that appear nowhere in the box, so the two cannot be
    // mixed up unnoticed.
    TRCoordinateRegion box{{31.0, 121.0}, {31.5, 121.5}};
    auto overlay = std::make_shared<TRUserTextOverlay>(box, TRLocationCoordinate{30.5, 120.5},
                                                       TRCoordinateTypeReal);
    overlay->setText(std::string("Harbour"));
    overlay->setBoxType(2);
    overlay->setRotation(0.5f);
    overlay->setTextScale(1.25f);
    overlay->setTextColor(0x64000000);
    // Kept as the number KSColorNone in the row, not as NULL, as the query below shows.
    overlay->setHaloColor(KSColorNone);
    overlay->setFillColor(0x32FFFFFF);
    overlay->setLineColor(0x640000FF);
    overlay->setLineWidth(2);
    ASSERT_TRUE(storeItem(overlay));
    // The region is a blob, checked here by its length of 32 bytes; its values are compared after
    // reading.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT box_type, ctype, length(text_bounding), "
                              "halo_color, target_lat FROM t_text_overlay').fetchone())\n"),
              KSFormat("(2, 0, 32, %u, 30.5)\n", KSColorNone));

    auto read = readBack<TRUserTextOverlay>(overlay->itemID());
    EXPECT_EQ(read->boxType(), 2u);
    EXPECT_EQ(read->rotation(), 0.5f);
    EXPECT_EQ(read->textScale(), 1.25f);
    EXPECT_EQ(read->textColor(), 0x64000000u);
    EXPECT_EQ(read->haloColor(), KSColorNone);
    EXPECT_EQ(read->fillColor(), 0x32FFFFFFu);
    EXPECT_EQ(read->lineColor(), 0x640000FFu);
    EXPECT_EQ(read->lineWidth(), 2.0f);
    EXPECT_EQ(read->recordTextBoundingRegion(), box);
    EXPECT_EQ(read->recordTargetCoordinate().latitude, 30.5);
}

// ---- Direction routes ----

std::shared_ptr<TRUserDirectionRoute> twoStepRoute() {
    // A route with two steps and one segment over the three points of lineList(). Several tests
    // change a step before storing it, so this returns a new route on each call.
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTravelMode(2);
    route->setSummary(std::string("Via the coast"));
    // Empty on purpose: an empty text must leave no property row and read back as no value.
    route->setCopyrights(std::string(""));
    auto start = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{31.2, 121.4}, TRCoordinateTypeReal, TRAnnotationTypeRouteStep);
    start->setTitle(std::string("Leg one"));
    start->setTravelMode(2);
    start->setDurationInSeconds(120);
    start->setDistanceInMeters(800);
    // Start 0 and length 2, the first two of the three points.
    start->setIndexRangeInPoints(KSRange{0, 2});
    // The end step gets nothing beyond its place and type, so it shows which values a step falls
    // back to when it has no properties.
    auto end = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{31.4, 121.6}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
    route->setStepsWithCoordinateList({start, end}, lineList(false));
    auto segment = std::make_shared<TRMapDirectionSegmentAnnotation>(
        TRLocationCoordinate{31.2, 121.4}, TRCoordinateTypeReal);
    segment->setTravelMode(2);
    segment->setIndexRangeInPoints(KSRange{0, 3});
    route->setSegments({segment});
    return route;
}

TEST_F(DetailRowsTest, RouteWritesItsTextsAndStepsAndReadsThemBack) {
    auto route = twoStepRoute();
    ASSERT_TRUE(storeItem(route));
    uint64_t id = route->itemID();
    EXPECT_EQ(propertyBytes(id), KSFormat("220 02000000\n227 %@\n", hexOfText("Via the coast")));
    // Steps and segments are child items of the route, stored straight after it: two steps of type
    // 22, then a segment of type 21. IDs are printed relative to the route's. The last column
    // counts properties: the bare end step has none.
    EXPECT_EQ(
        pythonOverStore(KSFormat(
            "c = sqlite3.connect(path)\n"
            "for row in c.execute('SELECT t_item.id - %lu, type, order_idx, (SELECT count(*) "
            "FROM t_property_lkp WHERE item_id = t_item.id) FROM t_item WHERE parent_id = %lu "
            "ORDER BY t_item.id'):\n"
            "    print(row)\n",
            id, id)),
        "(1, 22, 1, 5)\n(2, 22, 2, 0)\n(3, 21, 3, 5)\n");

    // One read of the route must also bring back its steps and segments, with nothing loaded
    // separately.
    auto read = readBack<TRUserDirectionRoute>(id);
    EXPECT_EQ(read->travelMode(), 2);
    EXPECT_EQ(read->summary(), std::optional<std::string>("Via the coast"));
    EXPECT_EQ(read->copyrights(), std::nullopt);
    ASSERT_EQ(read->steps().size(), 2u);
    const auto& first = *read->steps()[0];
    EXPECT_EQ(first.title(), std::optional<std::string>("Leg one"));
    EXPECT_EQ(first.durationInSeconds(), 120);
    EXPECT_EQ(first.distanceInMeters(), 800);
    EXPECT_EQ(first.indexRangeInPoints().length, 2u);
    // An ordinary step turns with the map, though nothing here sets it.
    EXPECT_TRUE(first.needRotateWithMap());
    const auto& last = *read->steps()[1];
    EXPECT_EQ(last.annotationType(), TRAnnotationTypeRouteEnd);
    // Without a stored range, the last step gets an empty one just past the points: location 3,
    // the number of points, and length 0.
    EXPECT_EQ(last.indexRangeInPoints().location, 3u);
    EXPECT_EQ(last.indexRangeInPoints().length, 0u);
    EXPECT_EQ(last.travelMode(), 0u);
    EXPECT_FALSE(last.needRotateWithMap());
    // Both indexes count from 0 and are worked out for the step within its route; the second step
    // gets 1.
    EXPECT_EQ(last.indexInRoute(), 1);
    EXPECT_EQ(last.indexInLeg(), 1);
    ASSERT_EQ(read->segments().size(), 1u);
    EXPECT_EQ(read->segments()[0]->indexRangeInPoints().length, 3u);
}

// A step read from a file keeps its waypoint's altitude in its place row,
// and an arrival that turns with the map (an OziExplorer route's end step
// ended by the next route) keeps turning; the others stay as they were.
TEST_F(DetailRowsTest, StepsKeepTheirAltitudeAndTheArrivalItsTurning) {
    // The two cases differ in both values at once. Values that equal the defaults must leave the
    // step as it was.
    struct Case {
        const char* name;
        float startAltitude;
        bool endTurns;
    } cases[] = {
        {"altitude, turning arrival", 321.0f, true},
        {"no altitude, still arrival", TRCoordinateAltitudeNone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto route = twoStepRoute();
        // Changed on the route's own step objects, so it must happen before the route is stored.
        route->steps()[0]->setRecordAltitude(c.startAltitude);
        route->steps()[1]->setNeedRotateWithMap(c.endTurns);
        ASSERT_TRUE(storeItem(route));
        uint64_t id = route->itemID();
        // Reads the place rows of the steps alone, type 22, in route order. The arrival has no
        // altitude in either case, so its line is None.
        EXPECT_EQ(
            pythonOverStore(KSFormat(
                "c = sqlite3.connect(path)\n"
                "for row in c.execute('SELECT t_place.altitude FROM t_item JOIN t_place ON "
                "item_id = id WHERE parent_id = %lu AND t_item.type = 22 ORDER BY order_idx'):\n"
                "    print(row[0])\n",
                id)),
            c.startAltitude == TRCoordinateAltitudeNone ? "None\nNone\n" : "321.0\nNone\n");
        auto read = readBack<TRUserDirectionRoute>(id);
        ASSERT_EQ(read->steps().size(), 2u);
        EXPECT_EQ(read->steps()[0]->recordCoordinate().altitude, c.startAltitude);
        // The first step turns in both cases, so a flag kept for the arrival must not spill over
        // to the others.
        EXPECT_TRUE(read->steps()[0]->needRotateWithMap());
        EXPECT_EQ(read->steps()[1]->recordCoordinate().altitude, TRCoordinateAltitudeNone);
        // The arrival does not turn by default, so true can only come back if it was stored.
        EXPECT_EQ(read->steps()[1]->needRotateWithMap(), c.endTurns);
    }
}

TEST_F(DetailRowsTest, StepReadsItsPlaceAndTravelMode) {
    auto route = twoStepRoute();
    ASSERT_TRUE(storeItem(route));
    // The first step is the first child stored, so its ID is the route's plus 1. Here it is read
    // alone, without its route, and must still find its place and its own properties.
    auto step = readBack<TRMapDirectionStepAnnotation>(route->itemID() + 1);
    EXPECT_EQ(step->annotationType(), TRAnnotationTypeRouteStep);
    EXPECT_EQ(step->travelMode(), 2u);
    EXPECT_EQ(step->recordCoordinate().altitude, TRCoordinateAltitudeNone);
    EXPECT_EQ(step->recordCoordinate().latlng.latitude, 31.2);
}

TEST_F(DetailRowsTest, TransitStepReadsItsTransitPropertiesAndVehicle) {
    // The vehicle is stored as text and must be a whole number to count: "7" gives 7, while "bus"
    // and "7x" give 0. The last one shows that leading digits are not enough.
    struct Case {
        std::string vehicle;
        TRDirectionVerhicleType type;
    } cases[] = {{"7", 7}, {"bus", 0}, {"7x", 0}};
    for (const Case& c : cases) {
        auto route = twoStepRoute();
        // Mode 4 makes this a transit step; it has to be set before storing, since reading depends
        // on the stored mode.
        route->steps()[0]->setTravelMode(4);
        ASSERT_TRUE(storeItem(route));
        uint64_t stepID = route->itemID() + 1;
        // The rows are put in by hand, cast to BLOB because property values are kept as bytes.
        // Property 400 lies outside the transit ones and serves as the row that must be ignored.
        exec(KSFormat("INSERT INTO t_property_lkp (item_id, property_id, value) VALUES "
                      "(%lu, 311, CAST('Central' AS BLOB)), (%lu, 333, CAST('%@' AS BLOB)), "
                      "(%lu, 400, CAST('not transit' AS BLOB))",
                      stepID, stepID, c.vehicle, stepID));
        auto read = readBack<TRUserDirectionRoute>(route->itemID());
        ASSERT_EQ(read->steps().size(), 2u);
        const auto& step = *read->steps()[0];
        EXPECT_EQ(step.travelMode(), 4u);
        EXPECT_EQ(step.stringPropertyValueOfID(311), std::optional<std::string>("Central"));
        // The row exists, so having no value here means the reader picks properties by ID instead
        // of taking all of them.
        EXPECT_FALSE(step.propertyValueOfID(400));
        EXPECT_EQ(step.verhicleType(), c.type) << c.vehicle;
    }
}

// ---- Missing rows ----

TEST_F(DetailRowsTest, MissingDetailRowsAnswerCodeSix) {
    // New objects of each class that needs detail rows, held by their base type so one loop can
    // call them all.
    const std::pair<const char*, std::shared_ptr<TRItem>> cases[] = {
        {"placemark", std::make_shared<TRUserPlacemark>()},
        {"step", std::make_shared<TRMapDirectionStepAnnotation>()},
        {"shape", std::make_shared<TRUserPolygon>()},
        {"track", std::make_shared<TRUserTrackPath>()},
        {"route", std::make_shared<TRUserDirectionRoute>()},
        {"text overlay", std::make_shared<TRUserTextOverlay>()},
    };
    for (const auto& [name, item] : cases) {
        // No item with this ID was stored, so the read finds nothing.
        item->setItemID(99999);
        KSError error;
        EXPECT_FALSE(item->getDetailDataFromUserDataDAO(*dao(), &error)) << name;
        // Callers can treat missing detail alike for all these classes, since domain and code are
        // the same whichever table came up empty.
        EXPECT_EQ(error.domain(), KSSqliteDatabaseErrorDomain) << name;
        EXPECT_EQ(error.code(), KSSqliteErrorDataMissing) << name;
    }
}

TEST_F(DetailRowsTest, RouteWithAShapeButNoStepsIsMissingItsSteps) {
    // Gets a line but no steps, so the shape row is written and no child items are. The read must
    // fail on the second part after the first one succeeds.
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setCoordinateList(lineList(false));
    ASSERT_TRUE(storeItem(route));
    KSError error;
    // A new object, so that nothing set before storing can stand in for what the store lacks.
    auto read = std::make_shared<TRUserDirectionRoute>();
    read->setItemID(route->itemID());
    EXPECT_FALSE(read->getDetailDataFromUserDataDAO(*dao(), &error));
    EXPECT_EQ(error.code(), KSSqliteErrorDataMissing);
}

// ---- Items without detail rows ----

TEST_F(DetailRowsTest, BaseItemHasNoDetailAndNonMapItemsNeedNone) {
    // The base class answers false to both calls. A class that can be stored has to override them,
    // as storeItem() fails when the insert returns false.
    TRItem item;
    KSError error;
    EXPECT_FALSE(item.insertDetailToUserDataDAO(*dao(), &error));
    EXPECT_FALSE(item.getDetailDataFromUserDataDAO(*dao(), &error));
    // It has no detail to write, yet both calls must answer true: storeItem() needs it for the
    // insert, and readBack() expects it of the read.
    auto screenshotless = std::make_shared<TRUserDataItem>();
    ASSERT_TRUE(storeItem(screenshotless));
    readBack<TRUserDataItem>(screenshotless->itemID());
}

TEST_F(DetailRowsTest, ShortcutReadsTheDetailOfItsOrigin) {
    auto placemark = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{10, 20}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    placemark->setIconScale(3);
    ASSERT_TRUE(storeItem(placemark));
    // Carries just the ID, so the scale checked at the end has to come from the store.
    auto origin = std::make_shared<TRUserPlacemark>();
    origin->setItemID(placemark->itemID());
    // The shortcut gets no ID of its own here; the read goes through the origin item.
    TRUserShortcut shortcut;
    shortcut.setOriginItem(origin);
    KSError error;
    EXPECT_TRUE(shortcut.getDetailDataFromUserDataDAO(*dao(), &error));
    // The detail lands in the origin object the shortcut points to, not in a copy.
    EXPECT_EQ(origin->iconScale(), 3);
}

TEST_F(DetailRowsTest, DataTableGetsAnEmptyItemFile) {
    // This class keeps its content in a file of its own, found by item ID, so storing the item has
    // to create that file.
    auto table = std::make_shared<TRUserDataTableItem>();
    ASSERT_TRUE(storeItem(table));
    std::string path = folder().itemFilePathOfID(table->itemID());
    ASSERT_TRUE(std::filesystem::exists(path));
    // The file is created with no content; reading it back below must still succeed and give a
    // usable DAO object.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    auto read = readBack<TRUserDataTableItem>(table->itemID());
    EXPECT_TRUE(read->dataTableDAO());
}

} // namespace

namespace {

// ---- Screenshot ----

TEST_F(DetailRowsTest, ScreenshotStoresRegionPhotoAndThumbnail) {
    // Four bytes for each of 120 x 80 pixels, 38400 in all. The fourth is kept at 255, because the
    // photo is stored as JPEG, which has no alpha. The others repeat i * 7 cut to a byte: i = 37
    // gives 259, stored as 3.
    std::vector<uint8_t> rgba(120 * 80 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = (i % 4 == 3) ? 255 : uint8_t(i * 7);
    auto shot = std::make_shared<TRUserScreenshot>();
    shot->setImage(std::make_shared<KSImage>(120, 80, rgba));
    TRCoordinateRegion region{{31.0, 121.0}, {31.5, 121.6}};
    // The region must be set before storing: without it the stored screenshot could not be read
    // back, as the next test shows.
    shot->setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
    KSError error;
    ASSERT_TRUE(storeItem(shot, 1, &error)) << error.description();
    uint64_t id = shot->itemID();
    // The photo (type 3) and its thumbnail (type 7, referring to the photo)
    // are the item's image and icon; the region is property 1.
    EXPECT_EQ(
        pythonOverStore(KSFormat(
            "c = sqlite3.connect(path)\n"
            "icon, image = c.execute('SELECT icon_id, image_id FROM t_item WHERE id = "
            "%lu').fetchone()\n"
            "print(c.execute('SELECT type, file_type, reference_id FROM t_image WHERE id = ?', "
            "(image,)).fetchone())\n"
            "print(c.execute('SELECT type, reference_id = ? FROM t_image WHERE id = ?', "
            "(image, icon)).fetchone())\n"
            "print(len(c.execute('SELECT value FROM t_property_lkp WHERE item_id = %lu AND "
            "property_id = 1').fetchone()[0]))\n",
            id, id)),
        "(3, 'jpg', None)\n(7, 1)\n33\n");

    auto read = readBack<TRUserScreenshot>(id);
    // Checked before the width, since a null image would crash the next line. Pixels are not
    // compared, because JPEG does not keep them exactly.
    ASSERT_TRUE(read->image());
    EXPECT_EQ(read->image()->width(), 120);
    EXPECT_EQ(read->recordBoundingRegion(), region);
    EXPECT_EQ(read->recordBoundingRegionType(), TRCoordinateTypeReal);
}

TEST_F(DetailRowsTest, ScreenshotWithoutItsRegionIsMissing) {
    // The row is written by hand with neither a region property nor an image, a state that storing
    // a complete screenshot would not leave.
    exec("INSERT INTO t_item (id, parent_id, type, name) VALUES (10900, 1, 101, 'Shot')");
    // The false tells readBack() to expect a failed read. It still returns the item, so its state
    // after the failure can be checked.
    auto read = readBack<TRUserScreenshot>(10900, false);
    EXPECT_FALSE(read->image());
}

} // namespace
