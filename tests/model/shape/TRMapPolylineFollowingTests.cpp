/*
 * Feeds made-up location fixes to polylines and checks how following answers: distance and time
 * left, offset, arrival, loss of the line and spoken texts. A test sets points out in metres from
 * one start, calls resetFollowing to open a record and sends fixes through the fixture's update.
 * In the answers 0 means lost or not followed, 1 that following goes on and 2 arrived. Times are
 * plain seconds given with each fix, so a wait of 60 s needs no clock. The fixture plays the
 * voice: it keeps the texts it is offered and answers whether it takes them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

// The azimuth is in radians clockwise from north: 0 is north, M_PI / 2 east and M_PI south.
TRLocationCoordinate toward(TRLocationCoordinate from, double azimuth, double meters) {
    return TRCoordinateAtDistanceAndAzimuth(from, azimuth, meters);
}
TRLocationCoordinate east(TRLocationCoordinate from, double meters) {
    return toward(from, M_PI / 2, meters);
}
TRLocationCoordinate north(TRLocationCoordinate from, double meters) {
    return toward(from, 0, meters);
}

// Latitude first, then longitude. So close to the equator a line running due east hardly bends
// away from its parallel, which keeps the tolerances small.
constexpr TRLocationCoordinate kStart{0.5, 10};

// Without times the list is 2D; with them it also carries timestamps. Only the number of points is
// passed on, so times must hold one entry per point.
std::shared_ptr<TRMapPolyline> lineThrough(const std::vector<TRLocationCoordinate>& points,
                                           const std::vector<double>& times = {}) {
    std::shared_ptr<TRCoordinateList> list;
    if (times.empty())
        list = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
            uint32_t(points.size()));
    else
        list = std::make_shared<TRCoordinateList>(
            points.data(), TRCoordinateTypeReal, nullptr, times.data(),
            uint8_t(TRCoordinateListDimensionCoordinates | TRCoordinateListDimensionTimestamps),
            TRCoordinateListGeometryLine, uint32_t(points.size()));
    return std::make_shared<TRMapPolyline>(list);
}

// Points every 100 m eastwards from the start.
std::vector<TRLocationCoordinate> eastwards(int count) {
    std::vector<TRLocationCoordinate> points;
    for (int i = 0; i < count; ++i)
        points.push_back(east(kStart, 100.0 * i));
    return points;
}

// The defaults are a good fix at walking speed, so a test names accuracy or speed only where the
// result depends on them.
TRLocationFix fixAt(TRLocationCoordinate coordinate, double time, double accuracy = 5,
                    double speed = 1.4) {
    TRLocationFix fix;
    fix.coordinate = coordinate;
    fix.horizontalAccuracy = accuracy;
    fix.speed = speed;
    fix.timestamp = time;
    return fix;
}

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Records what following says, with speech on.
class TRMapPolylineFollowing : public ::testing::Test {
protected:
    void SetUp() override {
        // The speaker holds a pointer to this fixture, so it must not outlive the test; TearDown
        // takes it away.
        TRSetLineFollowingSpeaker([this](const std::string& text, int64_t policy) {
            // The text is recorded before the answer is given, so a refused text counts in spoken
            // too.
            spoken.emplace_back(text, policy);
            return accepting;
        });
        // Set through a temporary polyline: the tests rely on all polylines sharing this switch.
        // Setting it here also undoes a test that turned speech off.
        TRMapPolyline().setSupportSpeech(true);
    }
    void TearDown() override { TRSetLineFollowingSpeaker(nullptr); }

    int64_t update(TRMapPolyline& line, TRLocationCoordinate where, double time,
                   double accuracy = 5, double speed = 1.4) {
        TRLocationFix fix = fixAt(where, time, accuracy, speed);
        return line.updateFollowingWithLocation(&fix);
    }

    std::vector<std::pair<std::string, int64_t>> spoken;
    bool accepting = true;
};

} // namespace

TEST_F(TRMapPolylineFollowing, DistanceLeftAlongATwoPointLine) {
    auto line = lineThrough({kStart, east(kStart, 1000)});
    // Two points are enough to be followed; the last test shows that one is not.
    ASSERT_TRUE(line->supportFollowingNow());
    line->resetFollowing();
    EXPECT_EQ(update(*line, kStart, 100), 1);
    EXPECT_NEAR(line->totalDistanceInLine(), 1000, 0.01);
    EXPECT_NEAR(line->distanceLeftInLine(), 1000, 0.01);
    EXPECT_NEAR(line->offsetInMeters(), 0, 0.01);
    EXPECT_EQ(update(*line, east(kStart, 500), 400), 1);
    EXPECT_NEAR(line->distanceLeftInLine(), 500, 0.5);
    // Beside the line the nearest point counts.
    EXPECT_EQ(update(*line, north(east(kStart, 750), 20), 500), 1);
    // 750 m along and 20 m to the side: the nearest point is the one at 750 m, so 1000 - 750 = 250
    // m are left and the 20 m appear only as the offset.
    EXPECT_NEAR(line->distanceLeftInLine(), 250, 0.5);
    EXPECT_NEAR(line->offsetInMeters(), 20, 0.1);
    EXPECT_FALSE(line->hasSignificateOffset());
}

TEST_F(TRMapPolylineFollowing, DistanceLeftOverManyVerticesBothWays) {
    auto line = lineThrough(eastwards(10)); // 900 m
    line->resetFollowing();
    struct Step {
        double along;
        // What is left is 900 - along, also between vertices: 430 lies 30 m past vertex 4 and
        // leaves 470. The jumps go back as well as forward, so progress must not be taken as
        // one-way.
        double left;
    } steps[] = {{300, 600}, {700, 200}, {200, 700}, {430, 470}, {0, 900}, {780, 120}};
    double time = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(update(*line, east(kStart, s.along), time += 30), 1) << s.along;
        EXPECT_NEAR(line->distanceLeftInLine(), s.left, 0.5) << s.along;
    }
}

TEST_F(TRMapPolylineFollowing, TimeLeftByTheLinesOwnTimes) {
    auto line = lineThrough({kStart, east(kStart, 1000)}, {1000, 1600});
    line->resetFollowing();
    // The whole duration, 1600 - 1000, is known before any fix has come.
    EXPECT_EQ(line->totalDurationInLine(), 600);
    // The fix time of 10 has nothing to do with the line's 1000 to 1600. Half the way leaves half
    // of the 600 s, whatever the clock of the fix says.
    EXPECT_EQ(update(*line, east(kStart, 500), 10), 1);
    EXPECT_NEAR(line->durationLeftInLine(), 300, 0.5);
}

TEST_F(TRMapPolylineFollowing, FarFromTheLineAfterAWholeLineSearchIsLost) {
    auto line = lineThrough(eastwards(300));
    line->resetFollowing();
    // Searching: the search covers the whole line at once.
    EXPECT_EQ(update(*line, north(east(kStart, 5000), 1000), 10, 10), 0);
    // Following: the window misses, the whole line is searched, still too far.
    EXPECT_EQ(update(*line, east(kStart, 5000), 20, 10), 1);
    EXPECT_EQ(update(*line, north(east(kStart, 5000), 1000), 30, 10), 0);
}

TEST_F(TRMapPolylineFollowing, OffTheLineAWholeLineSearchFrom20sAndLostAt60s) {
    // Out 20 km east along one branch and back 100 m north of it: a fix
    // 60 m north of vertex 50 lies 40 m from the way back, far outside the
    // window around vertex 50.
    std::vector<TRLocationCoordinate> points = eastwards(200);
    // The way back is stored in reverse order, so index 200 lies beside vertex 199, and the point
    // beside vertex 50 has index 200 + 149 = 349. An index below 200 therefore means the way out.
    for (int j = 0; j < 200; ++j)
        points.push_back(north(points[size_t(199 - j)], 100));
    auto line = lineThrough(points);
    TRLocationCoordinate onLine = points[50];
    TRLocationCoordinate off = north(onLine, 60);

    line->resetFollowing();
    ASSERT_EQ(update(*line, onLine, 990), 1);
    // On vertex 50: the end of the segment from vertex 49.
    ASSERT_NEAR(double(line->followingInfo()->nearestRange.location), 50, 1);
    // Off by 60 m with accuracy 5: off line, searched near vertex 50 only.
    EXPECT_EQ(update(*line, off, 1000), 1);
    EXPECT_TRUE(line->hasSignificateOffset());
    EXPECT_LT(line->followingInfo()->nearestRange.location, 200u);
    // 19 s after going off at 1000, one second short of the wider search, so the match stays on
    // the way out.
    EXPECT_EQ(update(*line, off, 1019), 1);
    EXPECT_LT(line->followingInfo()->nearestRange.location, 200u);
    // From 20 s off the line on, the whole line is searched: the way back.
    EXPECT_EQ(update(*line, off, 1020), 1);
    // The way back is 100 - 60 = 40 m away. With an accuracy of 5 that is no significant offset,
    // while 60 m is.
    EXPECT_FALSE(line->hasSignificateOffset());
    EXPECT_GE(line->followingInfo()->nearestRange.location, 200u);
    EXPECT_NEAR(line->offsetInMeters(), 40, 0.5);

    // 60 m south has no other way: 60 s after going off, lost.
    line->resetFollowing();
    TRLocationCoordinate south = toward(onLine, M_PI, 60);
    ASSERT_EQ(update(*line, onLine, 2000), 1);
    EXPECT_EQ(update(*line, south, 2010), 1);
    // 20 s off the line the whole line is searched, but the way back is 160 m away and the way
    // out, at 60 m, stays nearest. Following goes on until 2010 + 60 = 2070; at 2069 it still
    // holds.
    EXPECT_EQ(update(*line, south, 2030), 1);
    EXPECT_EQ(update(*line, south, 2069), 1);
    EXPECT_EQ(update(*line, south, 2070), 0);
    // Back on the line, following goes on.
    EXPECT_EQ(update(*line, onLine, 2071), 1);
    EXPECT_FALSE(line->hasSignificateOffset());
}

TEST_F(TRMapPolylineFollowing, ArrivalNeedsTheLastSegmentAnd50mToTheLastPoint) {
    auto line = lineThrough({kStart, east(kStart, 1000)});
    line->resetFollowing();
    // 60 m are left here and 40 m at the next fix, one on each side of the 50 m limit.
    EXPECT_EQ(update(*line, east(kStart, 940), 10), 1);
    EXPECT_FALSE(line->arrived());
    EXPECT_EQ(update(*line, east(kStart, 960), 20), 2);
    EXPECT_TRUE(line->arrived());
    // On arrival the distance left is set to 0, although 40 m remain to the last point.
    EXPECT_EQ(line->distanceLeftInLine(), 0);
    // Arrived stays arrived until the next reset.
    EXPECT_EQ(update(*line, kStart, 30), 2);
    line->resetFollowing();
    EXPECT_FALSE(line->arrived());

    // The last point 30 m from the first: standing at the first is not
    // arriving, the nearest point lies on the first segment.
    auto loop = lineThrough({kStart, east(kStart, 1000), north(kStart, 30)});
    loop->resetFollowing();
    EXPECT_EQ(update(*loop, kStart, 10), 1);
    EXPECT_FALSE(loop->arrived());
}

TEST_F(TRMapPolylineFollowing, MilestonesAreSpokenAsTheyComeNear) {
    auto line = lineThrough({kStart, east(kStart, 5000)});
    line->resetFollowing();
    // 0 means that no milestone is waiting; the first usable fix picks one.
    EXPECT_EQ(line->followingInfo()->nextSpeechDistance, 0);
    // 3500 m left at 10 m/s: spoken at once, then at 3000 m (from 3040 m).
    EXPECT_EQ(update(*line, east(kStart, 1500), 10, 5, 10), 1);
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].second, 0);
    // Formatted with an empty distance, the instruction leaves its fixed words, which the spoken
    // text must contain. This needs a translation with the distance at one end, not in the middle.
    EXPECT_NE(spoken[0].first.find(
                  KSFormat(localized("Directions_Follow_Total_Distance_Left_Instruction"), "")),
              std::string::npos);
    EXPECT_EQ(line->followingInfo()->nextSpeechDistance, 3000);
    // 5000 - 1955 = 3045 m are left, still above 3000 + 4 x 10 = 3040. At 1961 it is 3039 m and
    // the milestone is due.
    EXPECT_EQ(update(*line, east(kStart, 1955), 50, 5, 10), 1);
    EXPECT_EQ(spoken.size(), 1u);
    EXPECT_EQ(update(*line, east(kStart, 1961), 51, 5, 10), 1);
    EXPECT_EQ(spoken.size(), 2u);
    EXPECT_EQ(line->followingInfo()->nextSpeechDistance, 2000);
    // A fix too rough to trust says nothing.
    EXPECT_EQ(update(*line, east(kStart, 3000), 200, 250, 10), 1);
    EXPECT_EQ(spoken.size(), 2u);
}

TEST_F(TRMapPolylineFollowing, AMilestoneTooCloseAtSpeedEndsTheAnnouncements) {
    auto line = lineThrough({kStart, east(kStart, 1000)});
    line->resetFollowing();
    // The first fix speaks the distance and only picks 200 as the next milestone, though 300 m is
    // already within 200 + 4 x 25. It is spoken with the second fix.
    EXPECT_EQ(update(*line, east(kStart, 700), 10, 5, 25), 1);
    EXPECT_EQ(line->followingInfo()->nextSpeechDistance, 200);
    // 200 is spoken with 300 m left; 100 is below 4 x 25 + 15 = 115.
    EXPECT_EQ(update(*line, east(kStart, 700), 11, 5, 25), 1);
    EXPECT_EQ(line->followingInfo()->nextSpeechDistance, 0);
    EXPECT_EQ(update(*line, east(kStart, 850), 17, 5, 25), 1);
    EXPECT_EQ(spoken.size(), 2u);
}

TEST_F(TRMapPolylineFollowing, MutedOrRefusedSpeech) {
    auto line = lineThrough({kStart, east(kStart, 5000)});
    line->setSupportSpeech(false);
    EXPECT_FALSE(line->supportSpeech());
    line->resetFollowing();
    EXPECT_EQ(update(*line, east(kStart, 1500), 10, 5, 10), 1);
    EXPECT_TRUE(spoken.empty());
    // Muted, the milestones still move on.
    EXPECT_EQ(line->followingInfo()->nextSpeechDistance, 3000);

    line->setSupportSpeech(true);
    accepting = false;
    line->resetFollowing();
    EXPECT_EQ(update(*line, east(kStart, 1500), 20, 5, 10), 1);
    // The one text is the refused offer: the voice records it and answers no. The milestone then
    // stays far above the 3500 m left, so it is still due.
    EXPECT_EQ(spoken.size(), 1u);
    // A text the voice did not take is offered again.
    EXPECT_EQ(line->followingInfo()->nextSpeechDistance, 10000000);
}

TEST_F(TRMapPolylineFollowing, TheOffLineWarningAtMostEvery15s) {
    auto line = lineThrough(eastwards(300));
    TRLocationCoordinate onLine = east(kStart, 5000);
    TRLocationCoordinate off = toward(onLine, M_PI, 80);
    line->resetFollowing();
    ASSERT_EQ(update(*line, onLine, 1000), 1);
    // Drops whatever the first fix announced, so that the counts below are of warnings alone.
    spoken.clear();
    EXPECT_EQ(update(*line, off, 1001), 1);
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].second, 0);
    EXPECT_EQ(spoken[0].first, TRLineFollowingOffsetAlertText(line->offsetInMeters()));
    // 9 s after the warning at 1001 nothing is said; at 1017, 16 s after it, the next one comes.
    EXPECT_EQ(update(*line, off, 1010), 1);
    EXPECT_EQ(spoken.size(), 1u);
    EXPECT_EQ(update(*line, off, 1017), 1);
    EXPECT_EQ(spoken.size(), 2u);
}

TEST_F(TRMapPolylineFollowing, HeadingAtTheNearestPoint) {
    TRLocationCoordinate corner = east(kStart, 1000);
    auto line = lineThrough({kStart, corner, toward(corner, M_PI, 1000)});
    // 0 is the answer both without a record and before the first match. It is also due north, so a
    // caller cannot tell them apart by the value.
    EXPECT_EQ(line->headingForCurrentFollowingPoint(), 0);
    line->resetFollowing();
    EXPECT_EQ(line->headingForCurrentFollowingPoint(), 0);
    ASSERT_EQ(update(*line, east(kStart, 300), 10), 1);
    EXPECT_NEAR(line->headingForCurrentFollowingPoint(), M_PI / 2, 1e-3);
    ASSERT_EQ(update(*line, toward(corner, M_PI, 300), 20), 1);
    EXPECT_NEAR(line->headingForCurrentFollowingPoint(), M_PI, 1e-3);
    // At a vertex: the segment arriving there.
    ASSERT_EQ(update(*line, corner, 30), 1);
    // The corner belongs to both segments. The one arriving runs east, the one leaving south, so
    // the answer is M_PI / 2 and not M_PI.
    EXPECT_NEAR(line->headingForCurrentFollowingPoint(), M_PI / 2, 1e-3);
}

TEST_F(TRMapPolylineFollowing, WhatCannotBeFollowed) {
    auto line = lineThrough({kStart, east(kStart, 1000)});
    TRLocationFix fix = fixAt(kStart, 10);
    // No record yet.
    EXPECT_EQ(line->updateFollowingWithLocation(&fix), 0);
    EXPECT_EQ(line->distanceLeftInLine(), 0);
    line->resetFollowing();
    // Unusable fixes change nothing.
    EXPECT_EQ(line->updateFollowingWithLocation(nullptr), 1);
    // A negative accuracy marks the fix as unusable, and so does the latitude of 95 below.
    TRLocationFix rough = fixAt(kStart, 10, -1);
    EXPECT_EQ(line->updateFollowingWithLocation(&rough), 1);
    TRLocationFix nowhere = fixAt({95, 10}, 10);
    EXPECT_EQ(line->updateFollowingWithLocation(&nowhere), 1);
    // The answer 1 alone does not prove a match, so the state is checked: it is still searching.
    EXPECT_EQ(line->followingInfo()->state, TRLineFollowingStateSearching);
    line->clearFollowing();
    EXPECT_EQ(line->followingInfo(), nullptr);

    EXPECT_FALSE(lineThrough({kStart})->supportFollowingNow());
    TRMapPolygon polygon(TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        std::vector<TRLocationCoordinate>{kStart, east(kStart, 100), north(kStart, 100)}.data(),
        TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 3));
    EXPECT_FALSE(polygon.supportFollowingNow());
    // A caller that holds the polygon as a plain polyline must get the same refusal.
    EXPECT_FALSE(static_cast<TRMapPolyline&>(polygon).supportFollowingNow());
}
