/*
 * Follows a track from its first recorded point to a stored, editable item. Points arrive one at a
 * time, as from a recorder, or as a whole coordinate list with start and end times passed beside
 * it. Status and item id decide much of the rest, such as which marks exist, whether the track can
 * be edited and which title it falls back on, so the order in which a test sets status, list and
 * id matters. The last test appends on one thread while another builds paths, with a read-write
 * lock handed to the track.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <thread>
#include <vector>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"

namespace {

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

TRCoordinate4D fix(double latitude, double longitude, double time, float altitude = 500) {
    return {{latitude, longitude}, TRCoordinateTypeReal, altitude, time};
}

// A list of the mask along latitude 47, 0.001 degrees of longitude and
// 10 s apart from time 5000 (when it has times).
std::shared_ptr<TRCoordinateList> listOfMask(uint8_t mask, int count) {
    // Point i has longitude 11 + 0.001 i, altitude 600 + i and time 5000 + 10 i, so expected ends
    // can be worked out: the last of three points is at 11.002, 602 m and 5020. All three arrays
    // are filled whatever the mask is; those it leaves out are passed as null below.
    std::vector<TRLocationCoordinate> points;
    std::vector<float> altitudes;
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        points.push_back({47, 11 + 0.001 * i});
        altitudes.push_back(600 + i);
        times.push_back(5000 + 10 * i);
    }
    // The mask value 2 asks for altitudes and 4 for times: 7 has everything, 5 no altitudes, 3 no
    // times. A count of 0 makes a list without points, which is not the same as having no list.
    return std::make_shared<TRCoordinateList>(
        points.data(), TRCoordinateTypeReal, (mask & 2) ? altitudes.data() : nullptr,
        (mask & 4) ? times.data() : nullptr, mask, TRCoordinateListGeometryLine, uint32_t(count));
}

// North-south extent in metres.
double heightInMeters(const TRCoordinateRegion& r) {
    // Both ends use the west longitude, so the distance runs along one meridian and the width of
    // the region does not enter.
    return TRMetersBetweenCoordinatesOnEllipsoid({r.southwest.latitude, r.southwest.longitude},
                                                 {r.northeast.latitude, r.southwest.longitude});
}

} // namespace

TEST(TRMapTrackPath, Defaults) {
    TRMapTrackPath track;
    EXPECT_EQ(track.lineColor(), 0x50FF7400u);
    EXPECT_EQ(track.lineWidth(), 4.0);
    EXPECT_EQ(track.status(), TRTrackPathStatusStopped);
    EXPECT_TRUE(track.isStopped() && track.isMutable() && !track.isTracking());
    EXPECT_EQ(track.timeZoneUTCOffset(), 86400);
    EXPECT_EQ(track.gradientType(), 0u);
    EXPECT_TRUE(track.is3D());
    EXPECT_EQ(track.timestampStart(), 0);
    // A track without points answers with an altitude of -100000, an invalid coordinate and a
    // speed of -1, not with zeros that could pass for measurements.
    EXPECT_EQ(track.lastAltitude(), -100000.0f);
    EXPECT_EQ(track.lastCoordinate(), TRLocationCoordinateInvalid);
    EXPECT_EQ(track.speedInMpsBetweenTwoPointSpeed(), -1);
    // Stored tracks read from the database are made through the registry.
    ASSERT_EQ(TRItemClassOfType(TRItemTypeTrackPath), &TRUserTrackPath::classObject());
    auto made = TRItemClassOfType(TRItemTypeTrackPath)->make();
    EXPECT_TRUE(std::dynamic_pointer_cast<TRMapTrackPath>(made));
}

TEST(TRMapTrackPath, TheRecordedRegionGrowsInLargeStepsOnly) {
    auto track = std::make_shared<TRMapTrackPath>();
    track->setStatus(TRTrackPathStatusRecording);
    // The first point makes a region about 600 km high, 300 km to each side, and all of it is to
    // be redrawn. Points that fall within this margin later leave the region alone.
    TRMapRect first = track->addCoordinate4D(fix(47, 11, 1000));
    ASSERT_EQ(track->pointCount(), 1u);
    EXPECT_EQ(track->coordinateList()->dimension(), TRCoordinateListDimension4D);
    TRCoordinateRegion region = track->recordBoundingRegion();
    EXPECT_NEAR(heightInMeters(region), 600000, 6000);
    EXPECT_TRUE(TRCoordinateRegionContainsCoordinate(region, {47, 11}));
    EXPECT_EQ(first, track->boundingMapRect());

    // 10 km on: inside, the region stays; only the new stretch is redrawn.
    TRMapRect stretch = track->addCoordinate4D(fix(47.09, 11, 1600));
    EXPECT_EQ(track->recordBoundingRegion(), region);
    EXPECT_TRUE(TRMapRectContainsPoint(stretch, TRMapPointForCoordinate({47.05, 11})));
    EXPECT_LT(stretch.size.height, track->boundingMapRect().size.height / 20);

    // 400 km north: outside; the region grows to take it.
    track->addCoordinate4D(fix(50.6, 11, 30000));
    TRCoordinateRegion grown = track->recordBoundingRegion();
    EXPECT_NE(grown, region);
    EXPECT_TRUE(TRCoordinateRegionContainsCoordinate(grown, {50.6, 11}));
    EXPECT_TRUE(TRCoordinateRegionContainsRegion(grown, region));

    // Removing does not shrink it, and redraws the removed stretch.
    TRMapRect removed = track->removeLastAddedCoordinate();
    EXPECT_EQ(track->pointCount(), 2u);
    EXPECT_EQ(track->recordBoundingRegion(), grown);
    // Latitude 49 lies between the last two points, 47.09 and 50.6, so the returned rect has to
    // cover the stretch that disappears.
    EXPECT_TRUE(TRMapRectContainsPoint(removed, TRMapPointForCoordinate({49, 11})));
}

// Within a few hundred kilometres of a pole the 300 km around a point take
// in every longitude: the recorded region still holds every point.
TEST(TRMapTrackPath, TheRecordedRegionNearAPoleHoldsEveryPoint) {
    // A degree of latitude is about 111 km, so all these points are within 230 km of a pole,
    // closer than the 300 km margin reaches. Longitudes that jump from 0 to 180 are short steps
    // across the pole, not trips round the globe.
    struct Case {
        const char* name;
        std::vector<TRLocationCoordinate> points;
    } cases[] = {
        {"starting 50 km from the north pole", {{89.55, 10}, {89.6, 40}, {89.55, 100}}},
        {"walking over the north pole", {{89.9, 0}, {89.99, 0}, {89.99, 180}, {89.9, -179}}},
        {"coming up to the north pole", {{88, -30}, {89, -30}, {89.5, -30}, {89.95, 150}}},
        {"round the south pole", {{-89.2, 0}, {-89.2, 90}, {-89.2, 180}, {-89.2, -90}}},
        {"on the pole itself", {{90, 0}, {89.999, 77}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto track = std::make_shared<TRMapTrackPath>();
        track->setStatus(TRTrackPathStatusRecording);
        double time = 1000;
        for (size_t added = 0; added < c.points.size(); ++added) {
            track->addCoordinate4D(fix(c.points[added].latitude, c.points[added].longitude, time));
            time += 60;
            // Read again after each addition, because a growth step could lose an earlier point.
            // All points added so far are then checked, not just the newest.
            TRCoordinateRegion region = track->recordBoundingRegion();
            EXPECT_TRUE(TRCoordinateRegionIsWellFormed(region));
            for (size_t k = 0; k <= added; ++k)
                EXPECT_TRUE(TRCoordinateRegionContainsCoordinate(region, c.points[k]))
                    << "point " << k << " of " << added + 1;
        }
    }
}

TEST(TRMapTrackPath, RemovingFromAnEmptyTrackRedrawsNothing) {
    TRMapTrackPath track;
    // No list at all here, and a list without points in the next check; in both cases there is
    // nothing to remove.
    EXPECT_TRUE(TRMapRectIsNull(track.removeLastAddedCoordinate()));
    track.setCoordinateList(listOfMask(7, 0));
    EXPECT_TRUE(TRMapRectIsNull(track.removeLastAddedCoordinate()));
    track.addCoordinate4D(fix(47, 11, 1000));
    EXPECT_FALSE(TRMapRectIsNull(track.removeLastAddedCoordinate()));
    EXPECT_EQ(track.pointCount(), 0u);
}

TEST(TRMapTrackPath, SpeedOverTheLastTwoPoints) {
    TRMapTrackPath track;
    track.addCoordinate4D(fix(47, 11, 1000));
    EXPECT_EQ(track.speedInMpsBetweenTwoPointSpeed(), -1);
    track.addCoordinate4D(fix(47, 11.001, 1000));
    // Both points have the time 1000. No elapsed time gives no speed, instead of a division by
    // zero.
    EXPECT_EQ(track.speedInMpsBetweenTwoPointSpeed(), -1);
    track.addCoordinate4D(fix(47, 11.002, 1010));
    // Just the last pair counts: about 76 m in 10 s, so near 7.6 m/s. Measured from the first
    // point the distance would be twice as long.
    double meters = TRMetersBetweenCoordinatesOnEllipsoid({47, 11.001}, {47, 11.002});
    EXPECT_NEAR(track.speedInMpsBetweenTwoPointSpeed(), meters / 10, 1e-6);
    EXPECT_EQ(track.lastAltitude(), 500);
    EXPECT_EQ(track.middleCoordinate(), (TRLocationCoordinate{47, 11.001}));
}

TEST(TRMapTrackPath, TimesComeFromTheListOrFromWhatWasStored) {
    TRMapTrackPath timed;
    timed.setStatus(TRTrackPathStatusFinished);
    // Dimension 5: coordinates and times, no altitudes.
    timed.setCoordinateListStartTimeEndTime(listOfMask(5, 4), 1, 2);
    // The list has times, so its own 5000 and 5000 + 3 x 10 = 5030 win over the 1 and 2 passed
    // along.
    EXPECT_EQ(timed.timestampStart(), 5000);
    EXPECT_EQ(timed.timestampEnd(), 5030);
    EXPECT_FALSE(timed.is3D());
    EXPECT_EQ(timed.caculateStatics().duration, 30);

    TRMapTrackPath untimed;
    untimed.setStatus(TRTrackPathStatusFinished);
    // This list has no times, so the two passed in are kept and supply the statistics as well:
    // 8300 - 8000 = 300 s, by which the distance is divided for the average speed.
    untimed.setCoordinateListStartTimeEndTime(listOfMask(3, 4), 8000, 8300);
    EXPECT_EQ(untimed.timestampStart(), 8000);
    EXPECT_EQ(untimed.timestampEnd(), 8300);
    TRCoordinateStatistics statistics = untimed.caculateStatics();
    EXPECT_EQ(statistics.startTime, 8000);
    EXPECT_EQ(statistics.stopTime, 8300);
    EXPECT_EQ(statistics.duration, 300);
    EXPECT_NEAR(statistics.averageSpeed, statistics.distance / 300, 1e-9);
    EXPECT_EQ(statistics.maxAltitude, 603.0f);

    // An empty list only stores the times; the old list stays.
    auto kept = untimed.coordinateList();
    untimed.setCoordinateListStartTimeEndTime(listOfMask(7, 0), 9000, 9100);
    // Compares pointers: the very same list object has to stay in place, for an empty list as for
    // null.
    EXPECT_EQ(untimed.coordinateList(), kept);
    EXPECT_EQ(untimed.timestampStart(), 9000);
    untimed.setCoordinateListStartTimeEndTime(nullptr, 9500, 9600);
    EXPECT_EQ(untimed.coordinateList(), kept);
    EXPECT_EQ(untimed.timestampEnd(), 9600);

    TRMapTrackPath single;
    single.setCoordinateList(listOfMask(7, 1));
    // One point makes no line, so the statistics stay empty: the count is 0 although the list
    // holds a point.
    EXPECT_EQ(single.caculateStatics().pointCount, 0u);
    EXPECT_EQ(single.caculateStatics().maxAltitude, -100000.0f);
}

TEST(TRMapTrackPath, StatisticsTellTheSport) {
    // A walk: about 1.4 m/s for an hour.
    std::vector<TRLocationCoordinate> points;
    std::vector<float> altitudes;
    std::vector<double> times;
    // 361 points make 360 steps of 10 s, one hour in all. At latitude 47 a degree of longitude is
    // about 75900 m, so a step is 14 m and the speed 1.4 m/s. The altitude stays level, so
    // climbing plays no part in the result.
    for (int i = 0; i <= 360; ++i) {
        points.push_back({47, 11 + i * 14.0 / 75900});
        altitudes.push_back(600);
        times.push_back(10000 + 10 * i);
    }
    TRMapTrackPath walk;
    walk.setStatus(TRTrackPathStatusFinished);
    walk.setCoordinateList(std::make_shared<TRCoordinateList>(
        points.data(), TRCoordinateTypeReal, altitudes.data(), times.data(),
        TRCoordinateListGeometryLine, uint32_t(points.size())));
    TRCoordinateStatistics statistics = walk.caculateStatics();
    EXPECT_EQ(statistics.sportType, 2u);
    EXPECT_GT(statistics.calorie, 0);
}

TEST(TRMapTrackPath, MarksOfARecordingAndOfAFinishedTrack) {
    auto paused = std::make_shared<TRMapTrackPath>();
    // Giving a list to a track that is not finished makes both marks by itself; no add call is
    // needed.
    paused->setCoordinateList(listOfMask(7, 3));
    ASSERT_TRUE(paused->startAnnotation() && paused->endAnnotation());
    EXPECT_EQ(paused->startAnnotation()->annotationType(), TRAnnotationTypeTrackStart);
    EXPECT_EQ(paused->endAnnotation()->annotationType(), TRAnnotationTypeTrackEnd);
    EXPECT_EQ(paused->endAnnotation()->title(), localized("GPSTrack_Stop_Title"));
    EXPECT_EQ(paused->startAnnotation()->title(), localized("GPSTrack_Start_Title"));
    EXPECT_EQ(paused->startAnnotation()->subtitle(),
              localized("GPSTrack_Start_Time") + ": " + paused->formatedTimeSince1970(5000));
    EXPECT_EQ(paused->endAnnotation()->recordCoordinate().latlng,
              (TRLocationCoordinate{47, 11.002}));
    EXPECT_EQ(paused->endAnnotation()->recordCoordinate().altitude, 602.0f);
    EXPECT_EQ(paused->subitems().size(), 2u);
    EXPECT_EQ(paused->endAnnotation()->superitem(), paused);
    EXPECT_TRUE(paused->shouldShowSubitemsOnMap());

    // Recording goes on: the end mark goes.
    auto end = paused->endAnnotation();
    // The copy taken above keeps the mark alive after the track lets go of it, so that its link to
    // the track can be checked for having been cut.
    paused->removeEndAnnotation();
    EXPECT_FALSE(paused->endAnnotation());
    EXPECT_EQ(paused->subitems().size(), 1u);
    EXPECT_FALSE(end->superitem());

    auto finished = std::make_shared<TRMapTrackPath>();
    // The status has to come before the list: marks are made when the list is set, and a finished
    // track makes none then.
    finished->setStatus(TRTrackPathStatusFinished);
    std::vector<TRLocationCoordinate> south = {{47, 11}, {46.99, 11}, {46.98, 11}};
    finished->setCoordinateList(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            south.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 3));
    EXPECT_FALSE(finished->endAnnotation()); // finished tracks draw their ends
    EXPECT_TRUE(finished->drawLineEndsWithLine());
    // Asked for explicitly, a finished track does get marks, but of the stored kinds and with a
    // different end title.
    finished->addStartAnnotation();
    finished->addStopAnnotation();
    EXPECT_EQ(finished->startAnnotation()->annotationType(), TRAnnotationTypeStoredTrackStart);
    // Turned the way the track sets off: south, a quarter turn from east.
    EXPECT_NEAR(finished->startAnnotation()->iconRotate(), M_PI / 2, 1e-6);
    EXPECT_EQ(finished->endAnnotation()->annotationType(), TRAnnotationTypeStoredTrackEnd);
    EXPECT_EQ(finished->endAnnotation()->title(), localized("GPSTrack_Pause_Title"));
    EXPECT_FALSE(finished->shouldShowSubitemsOnMap());

    // Hidden line ends: no marks.
    auto hidden = std::make_shared<TRMapTrackPath>();
    // Has to be in place before the list, since setting the list is what would create the marks.
    hidden->setDisplayModeMaskEnable(TRShapeDisplayModeHidePathEnds, true);
    hidden->setCoordinateList(listOfMask(7, 3));
    EXPECT_FALSE(hidden->startAnnotation());
}

TEST(TRMapTrackPath, EditingTheLastVertexOfAStoredTrackMovesItsEndMark) {
    auto track = std::make_shared<TRMapTrackPath>();
    // List first, then status: the track is still stopped here and so gets its two marks. Had it
    // been finished beforehand, there would be none to move. The item id is the last thing it
    // needs to be editable.
    track->setCoordinateList(listOfMask(7, 3));
    track->setStatus(TRTrackPathStatusFinished);
    track->setItemID(10001);
    ASSERT_TRUE(track->supportEditing());
    TRControlPointArray handles = track->initialControlPointsForReadOnly(false);
    std::shared_ptr<TRMapControlPoint> last = handles.back();
    last->pureSetRecordCoordinateRecordType({47.01, 11.003}, TRCoordinateTypeReal);
    int calls = 0;
    TRControlPointArray changed;
    ASSERT_TRUE(track->editWithControlPointAtZoomScaleInArrayCompletion(
        last, 1.0, handles,
        [&](const TRControlPointArray&, const TRControlPointArray& c, const TRControlPointArray&,
            const TRMapRect&) {
            // A failing ASSERT in here leaves the callback, not the test, so the counter goes up
            // first and is checked again outside.
            ++calls;
            changed = c;
            // The editor learns of the moved mark within the completion.
            ASSERT_EQ(track->changedMarksOfLastEdit().size(), 1u);
            EXPECT_EQ(track->changedMarksOfLastEdit()[0], track->endAnnotation());
        }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(track->endAnnotation()->recordCoordinate().latlng,
              (TRLocationCoordinate{47.01, 11.003}));
    EXPECT_EQ(track->startAnnotation()->recordCoordinate().latlng, (TRLocationCoordinate{47, 11}));

    // The first vertex brings the start mark.
    handles[0]->pureSetRecordCoordinateRecordType({46.99, 11}, TRCoordinateTypeReal);
    ASSERT_TRUE(
        track->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1.0, handles, nullptr));
    EXPECT_EQ(track->startAnnotation()->recordCoordinate().latlng,
              (TRLocationCoordinate{46.99, 11}));
    // The list holds the marks of the latest edit alone; the end mark from the edit before is no
    // longer in it.
    ASSERT_EQ(track->changedMarksOfLastEdit().size(), 1u);
    EXPECT_EQ(track->changedMarksOfLastEdit()[0], track->startAnnotation());
}

TEST(TRMapTrackPath, OnlyFinishedStoredTracksAreEditedOrFollowed) {
    auto track = std::make_shared<TRMapTrackPath>();
    track->setCoordinateList(listOfMask(7, 3));
    // Stopped and without an id, the track allows neither. Being finished is enough for following,
    // while editing needs an item id as well.
    EXPECT_FALSE(track->supportEditing());
    EXPECT_FALSE(track->supportFollowingNow());
    track->setStatus(TRTrackPathStatusFinished);
    EXPECT_FALSE(track->supportEditing());
    EXPECT_TRUE(track->supportFollowingNow());
    track->setItemID(10002);
    EXPECT_TRUE(track->supportEditing());
    EXPECT_TRUE(track->supportReadonlyEditing());
}

TEST(TRMapTrackPath, TitlesAndTexts) {
    TRMapTrackPath track;
    // With no title set, a track without an id is named by its status. Once it is finished and has
    // an id there is no such fallback and the answer is nullopt.
    EXPECT_EQ(track.title(), localized("GPSTrack_Unsaved_Path_Name"));
    track.setStatus(TRTrackPathStatusRecording);
    EXPECT_EQ(track.title(), localized("GPSTrack_Current_Path_Name"));
    EXPECT_EQ(track.subtitleForViewItemCallout(), localized("GPSTrack_Empty_Path_Desc"));
    track.setStatus(TRTrackPathStatusFinished);
    track.setItemID(10003);
    EXPECT_EQ(track.title(), std::nullopt);
    EXPECT_EQ(track.subtitleForViewItemCallout(), std::nullopt);
    track.setTitle("Morning walk");
    EXPECT_EQ(track.title(), "Morning walk");
    EXPECT_EQ(track.formatedTimeSince1970(0), localized("N/A"));
    track.setTimeZoneUTCOffset(3600);
    EXPECT_FALSE(track.formatedTimeSince1970(5000).empty());

    track.setCoordinateList(listOfMask(7, 3));
    track.setSubtitle("with Ann");
    std::optional<std::string> subtitle = track.subtitleForViewItemCallout();
    ASSERT_TRUE(subtitle);
    EXPECT_NE(subtitle->find(", "), std::string::npos);
    // The user's own subtitle goes on a line of its own after the text made from the track's data;
    // 9 is the newline plus its eight characters.
    EXPECT_EQ(subtitle->substr(subtitle->size() - 9), "\nwith Ann");
}

TEST(TRMapTrackPath, GradientIsAnEncodedStyle) {
    TRMapTrackPath track;
    track.setStyleOfIDWithEncodedStyleValue(TRFeatureStyleIDLineStrokeWithGradient,
                                            platform::Value(int32_t(2)));
    EXPECT_EQ(track.gradientType(), 2u);
    EXPECT_EQ(track.gradientTypeForLineRendering(), 2u);
    TRStyleDictionary styles = track.encodedStyles();
    TRMapTrackPath copy;
    // Copies all the styles and not just the gradient, so whatever the track encodes has to be
    // accepted back by the same class.
    for (const auto& [id, value] : styles)
        copy.setStyleOfIDWithEncodedStyleValue(id, value);
    EXPECT_EQ(copy.gradientType(), 2u);
    track.clearAllEncodeStyles();
    EXPECT_EQ(track.gradientType(), 0u);
}

TEST(TRMapTrackPath, RenderThreadsDrawWhileTheRecorderAppends) {
    // The lock belongs to the test and the track is merely given its address, so it has to be
    // initialised before and destroyed after the track uses it.
    pthread_rwlock_t recorderLock;
    pthread_rwlock_init(&recorderLock, nullptr);
    auto track = std::make_shared<TRMapTrackPath>();
    track->setStatus(TRTrackPathStatusRecording);
    track->setLock(&recorderLock);
    track->addCoordinate4D(fix(47, 11, 1000));
    std::atomic<bool> done{false};
    std::atomic<uint64_t> drawn{0};
    // Takes no lock itself: keeping the points readable during an append is left to the track.
    std::thread renderer([&] {
        while (!done.load()) {
            uint64_t count = 0;
            auto path =
                track->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 256, 256}, 0, &count);
            drawn.fetch_add(count);
        }
    });
    // Together with the point added before the thread started, these 2999 make the 3000 checked
    // below.
    for (int i = 1; i < 3000; ++i)
        track->addCoordinate4D(fix(47 + i * 1e-4, 11 + i * 1e-4, 1000 + i));
    // Flag first, then join. The state of the lock is settled only after the join, as a draw still
    // under way could hold it and make trywrlock fail.
    done.store(true);
    renderer.join();
    EXPECT_EQ(track->pointCount(), 3000u);
    // The recorder's lock was free again after each point.
    EXPECT_EQ(pthread_rwlock_trywrlock(&recorderLock), 0);
    pthread_rwlock_unlock(&recorderLock);
    // Detached before the lock is destroyed, so the track is not left with a pointer to a dead
    // lock.
    track->setLock(nullptr);
    pthread_rwlock_destroy(&recorderLock);
}
