/*
 * Checks what saving a map item to a user category does to the store and to the item in memory.
 * Items already stored are moved and, where they were not editable, retitled; transient
 * annotations, shapes and recorded tracks are turned into new user items; items without a stored
 * form are refused. Most tests build an item, pass it to TRSaveMapItemToCategory and compare the
 * returned object with the raw rows or with a fresh read. The later tests use triggers to make
 * SQLite refuse a write, then check that neither the rows nor the item kept a half-done save. The
 * final test goes below the save function to the DAO's own add methods.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/format/KSMeasurementFormatter.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRShapeMeasureTexts.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Clock.h"
#include "store/mapitems/TRSaveMapItem.h"
#include "store/savemap/SaveMapTestSupport.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/ScopedTimeZone.h"

using namespace tervio::test;

namespace {

// Of the annotation types saved here, this is the one whose placemark gets the current time and
// the device's zone.
constexpr TRAnnotationType kCurrentPosition = 1;
constexpr int32_t kKathmanduOffset = 20700; // +05:45, no daylight saving

// The default title a placemark is expected to get: the localized prefix with the number directly
// behind it. The number goes up with each such title given in the same test.
std::string placemarkTitle(int number) {
    return KSFormat("%@%d", localizedText("Detail_Placemark_Default_Title_Prefix"), number);
}

// The expected title of a saved track. Going through the same formatter keeps the tests
// independent of locale and zone.
std::optional<std::string> dateText16(double date) {
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(date, std::nullopt, 16);
}

// Three points over 1700000900 - 1700000000 = 900 seconds. Without times the track has coordinates
// alone and its start time reads 0, which is how the tests get a track that can't be titled by its
// start.
std::shared_ptr<TRMapTrackPath> recordedTrack(bool withTimes) {
    TRLocationCoordinate points[] = {{47.0, 8.0}, {47.01, 8.0}, {47.02, 8.01}};
    float altitudes[] = {400, 410, 420};
    double times[] = {1700000000, 1700000300, 1700000900};
    auto track = std::make_shared<TRMapTrackPath>();
    if (withTimes)
        track->setCoordinateList(std::make_shared<TRCoordinateList>(
            points, TRCoordinateTypeReal, altitudes, times, TRCoordinateListDimension4D,
            TRCoordinateListGeometryLine, 3));
    else
        track->setCoordinateList(
            pointList({points[0], points[1], points[2]}, TRCoordinateListGeometryLine));
    track->setStatus(TRTrackPathStatusRecording);
    return track;
}

// ---- Items already stored

TEST_F(SaveMapTest, StoredPinsAndSearchResultsBecomePlacemarksOfTheCategory) {
    // The cases share one store and build on each other: the second untitled pin expects number 2
    // because the first has already taken 1. The search result has a title, so it keeps it and
    // needs no number.
    struct Case {
        uint64_t fixedCategory;
        TRAnnotationType type;
        std::optional<std::string> storedTitle;
        std::string savedTitle;
    } cases[] = {
        {TRUserCategoryIDDropPin, TRAnnotationTypeDropPin, std::nullopt, placemarkTitle(1)},
        {TRUserCategoryIDDropPin, TRAnnotationTypeDropPin, std::nullopt, placemarkTitle(2)},
        {TRUserCategoryIDSearchResult, TRAnnotationTypeSearchResult, "Blue Cafe", "Blue Cafe"},
    };
    uint64_t defaultIcon = TRSettingsDAO::sharedDAO().placemarkDefaultIconID();
    for (const Case& c : cases) {
        auto pin = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{46.5, 7.5},
                                                     TRCoordinateTypeReal, c.type);
        pin->setTitle(c.storedTitle);
        // Gives the pin a short name in the store, so that the None expected after the save proves
        // it was cleared and not merely absent from the start.
        pin->setLabelText("A");
        uint64_t pinID = store(pin, c.fixedCategory);
        // As the map has it: read from its fixed category, so not editable.
        auto shown = std::dynamic_pointer_cast<TRUserPlacemark>(reread(pinID));
        ASSERT_TRUE(shown && !shown->isEditable());

        std::shared_ptr<TRItem> saved = TRSaveMapItemToCategory(shown, category_);
        // The same object comes back: a stored item is moved and changed in place, its ID stays,
        // and no copy is made.
        EXPECT_EQ(saved, shown);
        EXPECT_EQ(row(KSFormat("SELECT parent_id, name, short_name, icon_id, display_mode FROM "
                               "t_item WHERE id = %llu",
                               pinID)),
                  KSFormat("(%llu, '%@', None, %llu, 5)\n", category_, c.savedTitle, defaultIcon));
        // The type in t_place has to change along with the parent. A drop pin is stored there as 3
        // and a user placemark as 30; a row left at its old type would not read back as a user
        // placemark.
        EXPECT_EQ(row(KSFormat("SELECT type FROM t_place WHERE item_id = %llu", pinID)), "(30,)\n");
        // Read afresh from the store, since the object in memory could carry the new values
        // without their having been written.
        auto again = std::dynamic_pointer_cast<TRUserPlacemark>(reread(pinID));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->annotationType(), TRAnnotationTypeUserPlacemark);
        EXPECT_EQ(again->title(), c.savedTitle);
        EXPECT_TRUE(again->isEditable());
    }
}

// The counterpart to the pins above: an item that is already editable changes its parent and
// nothing else checked here, so its own title survives and no default title is given.
TEST_F(SaveMapTest, EditableStoredItemIsMovedKeepingItsTitle) {
    auto placemark = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{1, 2}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    placemark->setTitle("Well");
    uint64_t id = store(placemark, TRUserCategoryIDUserRoot);
    EXPECT_EQ(TRSaveMapItemToCategory(placemark, category_), placemark);
    EXPECT_EQ(row(KSFormat("SELECT parent_id, name FROM t_item WHERE id = %llu", id)),
              KSFormat("(%llu, 'Well')\n", category_));
}

// The description is the totals followed by one addition. A summary wins over the old subtitle, so
// "via A1" replaces "old"; an empty summary counts as none and lets "old" stay; with neither, the
// totals stand alone without a trailing comma.
TEST_F(SaveMapTest, SearchedRouteIsTitledAndSubtitledWithItsTotals) {
    struct Case {
        std::optional<std::string> summary;
        std::optional<std::string> oldSubtitle;
        std::string tail; // after the totals
    } cases[] = {
        {"via A1", "old", ", via A1"},
        {"", "old", ", old"},
        {std::nullopt, std::nullopt, ""},
    };
    int number = 0;
    for (const Case& c : cases) {
        auto route = std::make_shared<TRUserDirectionRoute>();
        std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps = {
            std::make_shared<TRMapDirectionStepAnnotation>(
                TRLocationCoordinate{1, 1}, TRCoordinateTypeReal, TRAnnotationTypeRouteStep),
            std::make_shared<TRMapDirectionStepAnnotation>(
                TRLocationCoordinate{2, 2}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd)};
        route->setStepsWithCoordinateList(
            steps, pointList({{1, 1}, {2, 2}}, TRCoordinateListGeometryLine));
        route->setDistanceInMeters(1500);
        route->setSummary(c.summary);
        route->setSubtitle(c.oldSubtitle);
        ASSERT_NE(store(route, TRUserCategoryIDSearchResult), 0u);
        ASSERT_FALSE(route->isEditable());
        // Taken from the route before the save, since the save rewrites the subtitle with these
        // totals. The check for empty text makes sure the totals really take part in the
        // comparison.
        std::string totals = route->stringForDistanceAndDuration();
        ASSERT_FALSE(totals.empty());

        EXPECT_EQ(TRSaveMapItemToCategory(route, category_), route);
        // Runs 1, 2, 3 over the cases, as the routes saved earlier stay in the category.
        std::string title =
            KSFormat("%@%d", localizedText("Detail_Directions_Default_Title_Prefix"), ++number);
        EXPECT_EQ(row(KSFormat("SELECT parent_id, name, description FROM t_item WHERE id = %llu",
                               route->itemID())),
                  KSFormat("(%llu, '%@', '%@%@')\n", category_, title, totals, c.tail));
    }
}

// A category is stored but not editable, like the pins, yet it is of a class the save has no
// conversion for. It is refused with a log line naming the class. A null item is refused as well,
// with a message of its own.
TEST_F(SaveMapTest, FixedCategoryIsNotSaved) {
    auto fixed = TRUserCategory::categoryWithID(TRUserCategoryIDDropPin);
    ASSERT_TRUE(fixed->isInDB() && !fixed->isEditable());
    EXPECT_FALSE(TRSaveMapItemToCategory(fixed, category_));
    EXPECT_TRUE(logged("Do not support save un-editable item class: TRUserCategory"));
    EXPECT_FALSE(TRSaveMapItemToCategory(nullptr, category_));
    EXPECT_TRUE(logged(KSFormat("Saving a empty item to category: %llu.", category_)));
}

// ---- Transient point items

TEST_F(SaveMapTest, AnnotationsBecomePlacemarksTitledByTheirKind) {
    ScopedTimeZone zone("Asia/Kathmandu");
    uint64_t defaultIcon = TRSettingsDAO::sharedDAO().placemarkDefaultIconID();
    // A value set just for this test, so that the 7 expected in the rows shows the icon is read
    // from the settings at the time of the save.
    TRSettingsDAO::sharedDAO().setPlacemarkDefaultIconID(7);
    // The settings object is shared, so the old icon must come back even when an ASSERT leaves the
    // test early; a destructor runs on that path too.
    struct RestoreIcon {
        uint64_t icon;
        ~RestoreIcon() { TRSettingsDAO::sharedDAO().setPlacemarkDefaultIconID(icon); }
    } restoreIcon{defaultIcon};
    // The titles depend on the kind. The current position keeps its given title; track start and
    // stored track end share one prefix and count 1, 2; a drop pin ignores "My Location" and gets
    // number 1. The unnamed search result gets 2 because it continues the count of the drop pin,
    // so the order of the cases matters.
    struct Case {
        TRAnnotationType type;
        std::string title;
        bool stampedNowAndZoned;
        const char* given = "My Location";
    } cases[] = {
        {kCurrentPosition, "My Location", true},
        {TRAnnotationTypeTrackStart, localizedText("Placemark_Save_TT_For_TrackPoint_Prefix") + "1",
         false},
        {TRAnnotationTypeStoredTrackEnd,
         localizedText("Placemark_Save_TT_For_TrackPoint_Prefix") + "2", false},
        {TRAnnotationTypeDropPin, placemarkTitle(1), false},
        // A saved search result keeps its name; an unnamed one is numbered.
        {TRAnnotationTypeSearchResult, "My Location", false},
        {TRAnnotationTypeSearchResult, placemarkTitle(2), false, ""},
    };
    for (const Case& c : cases) {
        auto annotation = std::make_shared<TRMapAnnotation>(TRLocationCoordinate{27.7, 85.3},
                                                            TRCoordinateTypeReal, c.type);
        annotation->setRecordAltitude(1400);
        annotation->setTitle(std::string(c.given));
        annotation->setSubtitle("near the square");
        // The save reads the clock itself, so the stored time can't be known exactly; it has to
        // lie between the readings taken before and after.
        double before = platform::wallSeconds();
        auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(
            TRSaveMapItemToCategory(annotation, category_));
        double after = platform::wallSeconds();
        ASSERT_TRUE(placemark) << int(c.type);
        EXPECT_EQ(placemark->title(), c.title);
        // One joined row covers both tables: the subtitle becomes the description, the item is
        // shown, the label is empty, and whatever kind the annotation had, the place is stored
        // with type 30.
        EXPECT_EQ(
            row(KSFormat("SELECT t_item.parent_id, description, display_mode, show_on_map, "
                         "short_name, icon_id, t_place.type, latitude, longitude, altitude FROM "
                         "t_item JOIN t_place ON t_place.item_id = t_item.id WHERE id = %llu",
                         placemark->itemID())),
            KSFormat("(%llu, 'near the square', 5, 1, None, 7, 30, 27.7, 85.3, 1400.0)\n",
                     category_));
        double time = placeTime(placemark->itemID());
        int32_t offset = 0;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            offset = dao.timeZoneOffsetForItemOfID(placemark->itemID());
        });
        // Being at the current position is tied to a moment and a zone. The other kinds say
        // nothing about when they were visited, so they must come out with time 0 and no offset,
        // even though a zone is set here.
        if (c.stampedNowAndZoned) {
            EXPECT_GE(time, before);
            EXPECT_LE(time, after);
            EXPECT_EQ(offset, kKathmanduOffset);
            // The returned object has to agree with the store, so that a caller need not read it
            // again.
            EXPECT_EQ(placemark->timeZoneUTCOffset(), kKathmanduOffset);
        } else {
            EXPECT_EQ(time, 0) << int(c.type);
            EXPECT_EQ(offset, TRTimeZoneUTCOffsetNone) << int(c.type);
        }
    }
}

// A handle's time counts when its dimensions include time and the timestamp is not 0. The first
// case meets both and stores 1600000000; the second has the same timestamp but lacks the
// dimension; the third has the dimension but a timestamp of 0.
TEST_F(SaveMapTest, EditingHandleGivesItsOwnTimeToThePlace) {
    struct Case {
        TRControlPointDimension dimension;
        double timestamp;
        double placeTime; // 0: none
    } cases[] = {
        {TRControlPointDimensionPosition | TRControlPointDimensionTime, 1600000000, 1600000000},
        {TRControlPointDimensionPosition, 1600000000, 0},
        {TRControlPointDimensionPosition | TRControlPointDimensionTime, 0, 0},
    };
    for (const Case& c : cases) {
        TRCoordinate4D at{{10, 20}, TRCoordinateTypeReal, TRCoordinateAltitudeNone, c.timestamp};
        auto handle = std::make_shared<TRMapControlPoint>(at, 0, true, TRControlPointOperationMove,
                                                          c.dimension);
        auto saved = TRSaveMapItemToCategory(handle, category_);
        ASSERT_TRUE(std::dynamic_pointer_cast<TRUserPlacemark>(saved));
        EXPECT_EQ(placeTime(saved->itemID()), c.placeTime);
    }
}

// Unlike a plain annotation, which is turned into a new placemark, this item already has the class
// to be stored. The same object is added and receives its ID, and the title is left alone.
TEST_F(SaveMapTest, UserPlacemarkNotYetStoredIsAddedAsItIs) {
    auto placemark = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{5, 6}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    placemark->setTitle("Own");
    EXPECT_EQ(TRSaveMapItemToCategory(placemark, category_), placemark);
    EXPECT_EQ(
        row(KSFormat("SELECT parent_id, name FROM t_item WHERE id = %llu", placemark->itemID())),
        KSFormat("(%llu, 'Own')\n", category_));
}

// ---- Refusals

TEST_F(SaveMapTest, ItemsWithoutStoredFormAreRefusedAndWriteNothing) {
    // Two corners are too few for a polygon, and one point too few for a line. Their classes can
    // be saved when they have enough points, as the measured shapes below show, so the refusal
    // here rests on the point count.
    auto twoPointPolygon = std::make_shared<TRMapPolygon>(
        pointList({{1, 1}, {1, 2}}, TRCoordinateListGeometryPolygon));
    auto onePointLine =
        std::make_shared<TRMapPolyline>(pointList({{1, 1}}, TRCoordinateListGeometryLine));
    auto albumPhoto = std::make_shared<TRMapAnnotation>(
        TRLocationCoordinate{3, 4}, TRCoordinateTypeReal, TRAnnotationTypeAlbumAsset);
    // Editable by its type, but a bare map annotation has no stored form.
    auto bareAnnotation = std::make_shared<TRMapAnnotation>(
        TRLocationCoordinate{3, 4}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    struct Case {
        std::shared_ptr<TRItem> item;
        std::string logLine;
    } cases[] = {
        {twoPointPolygon, "Can not save item of class TRMapPolygon"},
        {onePointLine, "Can not save item of class TRMapPolyline"},
        {albumPhoto, "Do not support import asset photo"},
        {bareAnnotation, "Can not save item of class TRMapAnnotation"},
    };
    uint64_t rows = itemRowCount();
    // Compared in addition to the row count, because a row that was added and then deleted again
    // would leave the count as it was.
    uint64_t sequence = itemSequence();
    for (const Case& c : cases) {
        EXPECT_FALSE(TRSaveMapItemToCategory(c.item, category_)) << c.logLine;
        // A refused item must still look unsaved, since an ID other than 0 would make it pass for
        // a stored one.
        EXPECT_EQ(c.item->itemID(), 0u) << c.logLine;
        EXPECT_TRUE(logged(c.logLine)) << c.logLine;
    }
    EXPECT_EQ(itemRowCount(), rows);
    EXPECT_EQ(itemSequence(), sequence);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE type = 0"), 0u);
}

// ---- Measured and recorded lines

TEST_F(SaveMapTest, MeasuredShapesBecomeUserShapesTitledWithTheirMeasure) {
    auto triangle = std::make_shared<TRMapPolygon>(
        pointList({{0, 0}, {0, 0.01}, {0.01, 0}}, TRCoordinateListGeometryPolygon));
    auto path = std::make_shared<TRMapPolyline>(
        pointList({{0, 0}, {0, 0.01}, {0.01, 0.01}}, TRCoordinateListGeometryLine));
    auto saved =
        std::dynamic_pointer_cast<TRUserPolygon>(TRSaveMapItemToCategory(triangle, category_));
    auto savedLine =
        std::dynamic_pointer_cast<TRUserPolyline>(TRSaveMapItemToCategory(path, category_));
    ASSERT_TRUE(saved && savedLine);
    // The measured shapes are sources only: a new user shape is stored from each, and the
    // originals stay without an ID.
    EXPECT_EQ(triangle->itemID(), 0u);
    EXPECT_EQ(path->itemID(), 0u);

    auto polygon = std::dynamic_pointer_cast<TRUserPolygon>(reread(saved->itemID()));
    ASSERT_TRUE(polygon);
    EXPECT_EQ(polygon->displayMode(), 3u);
    EXPECT_EQ(polygon->pointCount(), 3u);
    EXPECT_TRUE(polygon->isShowOnMap());
    // The title is computed from the source shape and compared with the one read from the store, a
    // polygon by its area and a line by its length.
    EXPECT_EQ(polygon->title(), TRShapeAreaText(triangle->areaInSquarMeters()));
    auto line = std::dynamic_pointer_cast<TRUserPolyline>(reread(savedLine->itemID()));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->displayMode(), 1u);
    EXPECT_TRUE(line->isShowOnMap());
    EXPECT_EQ(line->title(), TRShapeDistanceText(path->distanceInMeters()));
    // The types in t_item decide the class on reading: 4 belongs to the user polygon, 3 to the
    // user polyline.
    EXPECT_EQ(row(KSFormat("SELECT type FROM t_item WHERE id = %llu", saved->itemID())), "(4,)\n");
    EXPECT_EQ(row(KSFormat("SELECT type FROM t_item WHERE id = %llu", savedLine->itemID())),
              "(3,)\n");
}

TEST_F(SaveMapTest, RecordedTrackBecomesAUserTrackInTheDeviceZone) {
    // Set before the save, because the track takes over the zone of the device at that moment; the
    // offset read back below must be 20700.
    ScopedTimeZone zone("Asia/Kathmandu");
    auto source = recordedTrack(true);
    auto saved =
        std::dynamic_pointer_cast<TRUserTrackPath>(TRSaveMapItemToCategory(source, category_));
    ASSERT_TRUE(saved);
    auto track = std::dynamic_pointer_cast<TRUserTrackPath>(reread(saved->itemID()));
    ASSERT_TRUE(track);
    // The title comes from the first point's time, 1700000000, and not from the time of saving.
    // The subtitle is the distance and duration summary of the source.
    EXPECT_EQ(track->title(), dateText16(1700000000));
    EXPECT_EQ(track->subtitle(), TRTrackPathSummaryText(*source));
    EXPECT_EQ(track->pointCount(), 3u);
    EXPECT_EQ(track->timestampStart(), 1700000000);
    EXPECT_EQ(track->displayMode(), 1u);
    EXPECT_EQ(track->lineColor(), 0x64007AFFu);
    EXPECT_EQ(track->lineWidth(), 4.0);
    EXPECT_EQ(track->creator(), "com.kesora.Tervio");
    EXPECT_TRUE(track->isShowOnMap());
    EXPECT_EQ(track->timeZoneUTCOffset(), kKathmanduOffset);
    EXPECT_EQ(row(KSFormat("SELECT parent_id, type FROM t_item WHERE id = %llu", track->itemID())),
              KSFormat("(%llu, 10)\n", category_));
}

TEST_F(SaveMapTest, TrackWithoutStartTimeIsTitledWithNow) {
    auto source = recordedTrack(false);
    // Makes sure the helper really left out the start time; otherwise the save would use it and
    // the check against the present time would make no sense.
    ASSERT_EQ(source->timestampStart(), 0);
    // The formatted time can tick over while the save runs. Readings from both sides are taken,
    // and a title that matches either of them is accepted.
    double before = platform::wallSeconds();
    auto saved = TRSaveMapItemToCategory(source, category_);
    double after = platform::wallSeconds();
    ASSERT_TRUE(saved);
    std::optional<std::string> title = saved->title();
    EXPECT_TRUE(title == dateText16(before) || title == dateText16(after)) << title.value_or("");
}

// With times, the summary is the distance, a comma and the duration: the last point lies 900
// seconds after the first. Without a duration text, the distance stands alone and no comma is left
// hanging.
TEST(TrackPathSummaryText, DistanceWithTheDurationWhenThereIsOne) {
    auto timed = recordedTrack(true);
    std::string distance = TRShapeDistanceText(timed->distanceInMeters()).value_or("");
    ASSERT_FALSE(distance.empty());
    std::optional<std::string> duration =
        KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(900, 4, true);
    ASSERT_TRUE(duration);
    EXPECT_EQ(TRTrackPathSummaryText(*timed), distance + ", " + *duration);

    // A duration the format cannot write (the end before the start).
    auto backwards = std::make_shared<TRMapTrackPath>();
    TRLocationCoordinate points[] = {{47.0, 8.0}, {47.01, 8.0}};
    // The end lies 1000 seconds before the start, so the duration is -1000 and has no text. The
    // list carries no altitudes, which is why the dimensions name coordinates and timestamps and
    // the altitude argument is null.
    double times[] = {2000, 1000};
    backwards->setCoordinateList(std::make_shared<TRCoordinateList>(
        points, TRCoordinateTypeReal, nullptr, times,
        TRCoordinateListDimensionCoordinates | TRCoordinateListDimensionTimestamps,
        TRCoordinateListGeometryLine, 2));
    EXPECT_EQ(TRTrackPathSummaryText(*backwards),
              TRShapeDistanceText(backwards->distanceInMeters()).value_or(""));
}

// ---- Failed writes

// The store itself refuses the write (a trigger of the real file), as a
// full disk or a broken file would.
TEST_F(SaveMapTest, RefusedMoveLeavesStoredItemsAsTheyWere) {
    // Fires only on an update that moves a row into the target category. Storing the items in
    // their first categories below therefore still works, and only the save is refused. ABORT
    // undoes the failing statement and reports an error, which the save has to pass on by
    // returning null.
    exec(KSFormat("CREATE TRIGGER refuse_move BEFORE UPDATE OF parent_id ON t_item WHEN "
                  "NEW.parent_id = %llu BEGIN SELECT RAISE(ABORT, 'refused'); END",
                  category_));
    // One above the default, so that an icon reset to the default by a failed save would be
    // noticed. The display mode of 1 set below serves the same end, as a successful save stores 5.
    uint64_t otherIcon = TRSettingsDAO::sharedDAO().placemarkDefaultIconID() + 1;

    auto pin = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{46.5, 7.5},
                                                 TRCoordinateTypeReal, TRAnnotationTypeDropPin);
    pin->setLabelText("A");
    uint64_t pinID = store(pin, TRUserCategoryIDDropPin);
    auto shown = std::dynamic_pointer_cast<TRUserPlacemark>(reread(pinID));
    ASSERT_TRUE(shown && !shown->isEditable());
    shown->setMapIconID(otherIcon);
    shown->setDisplayMode(1);
    std::optional<std::string> shownTitle = shown->title();
    std::string storedRow =
        row(KSFormat("SELECT parent_id, name, short_name FROM t_item WHERE id = %llu", pinID));
    EXPECT_FALSE(TRSaveMapItemToCategory(shown, category_));
    // The save changes type, label, title, icon and display mode of the object it is given. When
    // the move fails, the object on the map must show its former values again, or it would differ
    // from its row.
    EXPECT_EQ(shown->annotationType(), TRAnnotationTypeDropPin);
    EXPECT_EQ(shown->labelText(), "A");
    EXPECT_EQ(shown->title(), shownTitle);
    EXPECT_EQ(shown->mapIconID(), otherIcon);
    EXPECT_EQ(shown->displayMode(), 1u);
    EXPECT_EQ(
        row(KSFormat("SELECT parent_id, name, short_name FROM t_item WHERE id = %llu", pinID)),
        storedRow);
    // Still the drop pin's 3: the change to 30 must not be written without the move.
    EXPECT_EQ(row(KSFormat("SELECT type FROM t_place WHERE item_id = %llu", pinID)), "(3,)\n");

    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setStepsWithCoordinateList(
        {std::make_shared<TRMapDirectionStepAnnotation>(
             TRLocationCoordinate{1, 1}, TRCoordinateTypeReal, TRAnnotationTypeRouteStep),
         std::make_shared<TRMapDirectionStepAnnotation>(
             TRLocationCoordinate{2, 2}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd)},
        pointList({{1, 1}, {2, 2}}, TRCoordinateListGeometryLine));
    route->setDistanceInMeters(1500);
    // Both texts are set before storing, since a save that got as far as retitling would replace
    // them with a numbered title and the totals.
    route->setTitle("Home");
    route->setSubtitle("old");
    uint64_t routeID = store(route, TRUserCategoryIDSearchResult);
    EXPECT_FALSE(TRSaveMapItemToCategory(route, category_));
    EXPECT_EQ(route->title(), "Home");
    EXPECT_EQ(route->subtitle(), "old");
    EXPECT_EQ(
        row(KSFormat("SELECT parent_id, name, description FROM t_item WHERE id = %llu", routeID)),
        KSFormat("(%llu, 'Home', 'old')\n", TRUserCategoryIDSearchResult));

    // The third path, an editable item that is simply moved. It has no fields to restore, so the
    // check is that its row stays under the user root.
    auto own = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{1, 2}, TRCoordinateTypeReal,
                                                 TRAnnotationTypeUserPlacemark);
    uint64_t ownID = store(own, TRUserCategoryIDUserRoot);
    EXPECT_FALSE(TRSaveMapItemToCategory(own, category_));
    EXPECT_EQ(row(KSFormat("SELECT parent_id FROM t_item WHERE id = %llu", ownID)),
              KSFormat("(%llu,)\n", TRUserCategoryIDUserRoot));
    EXPECT_TRUE(logged("Failed Add New Item with title"));
}

// Here the add itself goes through and a later write of the same save is refused: the time of the
// place in the first case, a property row in the second. Add and follow-up writes must share one
// transaction, or a half-finished item would stay in the category.
TEST_F(SaveMapTest, RefusedWriteAfterTheAddTakesTheWholeSaveBack) {
    struct Case {
        const char* trigger;
        std::shared_ptr<TRItem> source;
    } cases[] = {
        {"CREATE TRIGGER refuse BEFORE UPDATE OF time ON t_place BEGIN "
         "SELECT RAISE(ABORT, 'refused'); END",
         std::make_shared<TRMapAnnotation>(TRLocationCoordinate{27.7, 85.3}, TRCoordinateTypeReal,
                                           kCurrentPosition)},
        {"CREATE TRIGGER refuse BEFORE INSERT ON t_property_lkp WHEN NEW.property_id = 10 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
         recordedTrack(true)},
    };
    for (const Case& c : cases) {
        exec(c.trigger);
        c.source->setTitle("Here");
        // Read after the trigger is created and right before the save, so the comparisons below
        // cover exactly what the save did. Places and properties are counted as well, because rows
        // left there without an item would not show in t_item.
        uint64_t rows = itemRowCount();
        uint64_t sequence = itemSequence();
        uint64_t places = countOf("SELECT COUNT(*) FROM t_place");
        uint64_t properties = countOf("SELECT COUNT(*) FROM t_property_lkp");
        EXPECT_FALSE(TRSaveMapItemToCategory(c.source, category_)) << c.trigger;
        EXPECT_EQ(itemRowCount(), rows) << c.trigger;
        EXPECT_EQ(itemSequence(), sequence) << c.trigger;
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_place"), places) << c.trigger;
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property_lkp"), properties) << c.trigger;
        // The source must not keep an ID from the row that was rolled back.
        EXPECT_EQ(c.source->itemID(), 0u) << c.trigger;
        EXPECT_TRUE(logged(KSFormat("to category: %llu", category_))) << c.trigger;
        // Both triggers bear the same name, so the first has to go before the next pass can create
        // its own.
        exec("DROP TRIGGER refuse");
    }
}

// ---- The store's add

TEST_F(SaveMapTest, StoreRefusesClassesWithoutStoredTypeOnEveryAddPath) {
    // The save function already turns such items away, so this test calls the DAO directly: the
    // store itself has to refuse a class without a stored type, whoever calls it.
    auto polygon = [] {
        return std::make_shared<TRMapPolygon>(
            pointList({{1, 1}, {1, 2}}, TRCoordinateListGeometryPolygon));
    };
    auto annotation = [] {
        return std::make_shared<TRMapAnnotation>(TRLocationCoordinate{1, 1}, TRCoordinateTypeReal,
                                                 TRAnnotationTypeDropPin);
    };
    uint64_t rows = itemRowCount();
    uint64_t sequence = itemSequence();
    for (std::shared_ptr<TRItem> item :
         {std::shared_ptr<TRItem>(polygon()), std::shared_ptr<TRItem>(annotation())}) {
        std::string name = item->itemClass().name;
        // Two ways lead into t_item, the full add and the one that writes the main data alone. The
        // same item goes through both, so it must leave the first still without an ID.
        for (bool mainDataOnly : {false, true}) {
            KSError error;
            // The block passes on the result of the add; false makes the update fail, and the
            // reason set through the block's error pointer has to reach the outer error.
            bool added =
                TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                    return mainDataOnly
                               ? dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
                                     item, category_, 0, 1, 1, e)
                               : dao.addItemToParentOfID(item, category_, e);
                });
            EXPECT_FALSE(added) << name;
            EXPECT_TRUE(error) << name;
            EXPECT_EQ(item->itemID(), 0u) << name;
        }
        EXPECT_TRUE(logged(KSFormat("Can not add item of class %@: the class has no stored item "
                                    "type.",
                                    name)))
            << name;
    }
    // Checked once after four attempts, two classes by two paths: a row or a sequence step left by
    // one of them would show here.
    EXPECT_EQ(itemRowCount(), rows);
    EXPECT_EQ(itemSequence(), sequence);
}

} // namespace
