/*
 * Checks a graph that stores speed, altitude and distance samples, works out speeds from
 * positions, and draws the result. Samples enter either with a finished speed or as a position,
 * whose speed is measured against a remembered earlier fix; both ways have to end in the same
 * stored values. The buffer, totals and extremes are read back directly, while drawing is checked
 * by rendering into a bitmap and sampling pixels. Time has to move forward from sample to sample,
 * since a sample that is not newer is dropped. The last tests cover taps that change the time
 * window, and storing while another thread draws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/ui/TRTrackGraph.h"
#include "platform/graphics/GraphicsContext.h"
#include "support/WindowSurfaceTest.h"
#include "ui/TestDriver.h"

using platform::Point;
using platform::Rect;

namespace {

constexpr TRLocationCoordinate kTrackGraphOrigin{47.0, 8.5};
constexpr float kTrackGraphNone = -100000.0f;

// One call of the sample store.
struct TrackGraphStore {
    double speed;
    double distance;
    float altitude;
    double time;
};

// The graph drawn at one pixel a point on black.
std::shared_ptr<const platform::Bitmap> trackGraphPicture(TRTrackGraph& graph) {
    auto context =
        platform::GraphicsContext::makeImageContext(
        platform::Size{graph.bounds().width, graph.bounds().height}, true, 1);
    platform::CurrentContextGuard guard(context.get());
    graph.drawRect(graph.bounds());
    return context->finishBitmap();
}

// Keeps the ranges in the order they were told, so a test can check the number of notifications as
// well as their values.
class TrackGraphDelegateRecorder : public TRTrackGraphDelegate {
public:
    void graphDidChangeTimeRangeTo(TRTrackGraph&, double range) override {
        ranges.push_back(range);
    }
    std::vector<double> ranges;
};

} // namespace

TEST(TrackGraphSamples, StoringFollowsTheNewestSample) {
    // Speeds are stored in tenths of a metre per second and altitudes in whole metres, both
    // rounded: 3.04 becomes 30, 4.25 becomes 43 and 12.5 m becomes 13. A refused sample must not
    // leave its distance behind either, which is why the first and last rows expect 0 and not 40
    // or 7.
    const struct {
        const char* name;
        std::vector<TrackGraphStore> calls;
        size_t count;
        int16_t firstSpeed;
        int16_t newestSpeed;
        int16_t newestAltitude;
        double distance;
    } cases[] = {
        {"a second sample at the same time is ignored",
         {{1.0, 0, 10, 100}, {5.0, 40, 20, 100}}, 1, 10, 10, 10, 0},
        {"the first sample takes the second's speed",
         {{0, 0, 10, 100}, {3.04, 9, 11, 101}, {4.25, 4, 12, 102}}, 3, 30, 43, 12, 13},
        {"a missing altitude repeats the previous one",
         {{1, 0, 12.5f, 100}, {1, 2, kTrackGraphNone, 101}}, 2, 10, 10, 13, 2},
        {"a missing first altitude reads 0", {{1, 0, kTrackGraphNone, 100}}, 1, 10, 10, 0, 0},
        {"an older time stamp is ignored", {{1, 0, 3, 100}, {2, 7, 4, 99}}, 1, 10, 10, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRTrackGraph graph(Rect{0, 0, 300, 100});
        for (const auto& call : c.calls)
            graph.addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(
                call.speed, call.distance, call.altitude, call.time, false);
        auto samples = graph.storedSamples();
        ASSERT_EQ(samples.size(), c.count);
        // The first sample cannot have a measured speed of its own, so the second one fills it in.
        // In the second row the 0 it was stored with turns into 30.
        EXPECT_EQ(samples.front().speed, c.firstSpeed);
        EXPECT_EQ(graph.currentData().speed, c.newestSpeed);
        EXPECT_EQ(graph.currentData().altitude, c.newestAltitude);
        EXPECT_DOUBLE_EQ(graph.totalDistance(), c.distance);
    }
}

TEST(TrackGraphSamples, TheBufferGrowsBy512OrWrapsAtItsLimit) {
    // Without a limit the capacity goes from 64 to 576 and then 1088. A limit of 500 cuts the
    // first growth short, and after that new samples replace the oldest: with 1203 samples the
    // oldest one left is 1203 - 500 + 1 = 704.
    const struct {
        int64_t limit;
        int samples;
        int64_t capacity;
        size_t stored;
        double oldest;
    } cases[] = {
        {0, 64, 64, 64, 1},       {0, 65, 576, 65, 1},      {0, 576, 576, 576, 1},
        {0, 577, 1088, 577, 1},   {500, 500, 500, 500, 1},  {500, 501, 500, 500, 2},
        {500, 1203, 500, 500, 704},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", " << c.samples << " samples");
        TRTrackGraph graph(Rect{0, 0, 300, 100});
        graph.setMaxBufferSize(c.limit);
        // The limit is not reserved in advance; the buffer starts at 64 even when 500 samples are
        // allowed.
        EXPECT_EQ(graph.dataBufferCapacity(), 64);
        for (int i = 1; i <= c.samples; ++i)
            graph.addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(1, 1, 5, i,
                                                                                false);
        EXPECT_EQ(graph.dataBufferCapacity(), c.capacity);
        auto samples = graph.storedSamples();
        ASSERT_EQ(samples.size(), c.stored);
        // The list runs from oldest to newest even when the buffer has wrapped and its newest
        // sample lies before its oldest in memory.
        EXPECT_EQ(samples.front().timestamp, c.oldest);
        EXPECT_EQ(samples.back().timestamp, c.samples);
        // The duration counts from the first sample since the clear, the
        // distance from every sample.
        EXPECT_EQ(graph.totalDuration(), c.samples - 1);
        EXPECT_EQ(graph.totalDistance(), c.samples);
    }
    TRTrackGraph graph(Rect{0, 0, 300, 100});
    for (int i = 1; i <= 700; ++i)
        graph.addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(1, 1, 5, i, false);
    // Setting the limit throws away the stored samples and returns the buffer to its first size,
    // so it belongs before the storing. With nothing stored, the current sample reads as zero.
    graph.setMaxBufferSize(0);
    EXPECT_TRUE(graph.storedSamples().empty());
    EXPECT_EQ(graph.dataBufferCapacity(), 64);
    EXPECT_EQ(graph.currentData().timestamp, 0);
}

// Extremes: a sea-level track has a real minimum of 0 m, and only real
// altitudes count; 16-bit values are clamped, never wrapped.
TEST(TrackGraphSamples, ExtremesOfAltitudeAndSpeed) {
    // Zero cannot serve as a sign for "not set", because it is a real altitude at sea level; that
    // is what the flag is for. In the fifth row the first sample is stored as 0 but must not lower
    // the minimum of 7.
    const struct {
        const char* name;
        std::vector<float> altitudes;
        bool set;
        int32_t minimum;
        int32_t maximum;
    } cases[] = {
        {"sea level first", {0, 5, 3}, true, 0, 5},
        {"only sea level", {0, 0, 0}, true, 0, 0},
        {"below sea level", {-12, -3, -430}, true, -430, -3},
        {"no altitudes", {kTrackGraphNone, kTrackGraphNone}, false, 0, 0},
        {"altitudes after none", {kTrackGraphNone, 7, kTrackGraphNone, 9}, true, 7, 9},
        {"beyond 16 bits", {40000, -50000}, true, -32768, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRTrackGraph graph(Rect{0, 0, 300, 100});
        double t = 1000;
        // The time goes up before each call, because a second sample with the same time stamp
        // would be ignored and its altitude lost.
        for (float a : c.altitudes)
            graph.addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(1, 1, a, ++t,
                                                                                false);
        EXPECT_EQ(graph.hasAltitudeExtremes(), c.set);
        EXPECT_EQ(graph.minAltitudeInMeter(), c.minimum);
        EXPECT_EQ(graph.maxAltitudeInMeter(), c.maximum);
    }
}

// Speeds come from positions, measured back to a fix at least 3 s older
// where there is one; a jump of 10 km in 3 s stays a positive maximum.
TEST(TrackGraphSamples, SpeedsFromPositions) {
    auto north = [](double metres) {
        return TRCoordinateAtDistanceAndAzimuth(kTrackGraphOrigin, 0, metres);
    };
    {
        TRTrackGraph graph(Rect{0, 0, 300, 100});
        // Uneven steps tell the possible references apart. At t 2004, the last step alone would
        // give 5 m/s and the whole track 10 m/s, as does the correct reference at 10 m.
        const double metres[] = {0, 10, 20, 35, 40};
        for (int i = 0; i < 5; ++i)
            graph.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(
                north(metres[i]), kTrackGraphNone, 2000 + i, false);
        // At t 2004 the reference is the fix of t 2001: 30 m in 3 s.
        EXPECT_EQ(graph.currentData().speed, 100);
        EXPECT_NEAR(graph.totalDistance(), 40, 0.01);
        auto samples = graph.storedSamples();
        ASSERT_EQ(samples.size(), 5u);
        // The first fix has no earlier one to measure from, so it takes the speed of the second.
        EXPECT_EQ(samples[0].speed, samples[1].speed);
        EXPECT_EQ(samples[1].speed, 100); // 10 m in 1 s, from the only older fix
        // Three seconds before 2004.5 is 2001.5, and the newest fix not later than that is the one
        // of 2001.
        auto reference = graph.sourceDataForSpeedAtTime(2004.5);
        ASSERT_TRUE(reference);
        EXPECT_EQ(reference->timestamp, 2001);
        // Nothing is older than the first fix, and a fix of the very same time cannot be a
        // reference, as the elapsed time would be zero.
        EXPECT_FALSE(graph.sourceDataForSpeedAtTime(2000));
    }
    {
        TRTrackGraph graph(Rect{0, 0, 300, 100});
        graph.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(north(0), 400, 3000, false);
        // 10000 m in 3 s are 3333.3 m/s, or 33333 tenths, which is more than 16 bits hold. The
        // value stops at 32767, while plain narrowing would turn it negative.
        graph.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(north(10000), 400, 3003,
                                                                      false);
        EXPECT_DOUBLE_EQ(graph.maxSpeedInMPS(), 3276.7);
        EXPECT_EQ(graph.currentData().speed, 32767);
        EXPECT_EQ(graph.storedSamples().front().speed, 32767);
    }
    {
        // No time stamp or an invalid place adds nothing.
        TRTrackGraph graph(Rect{0, 0, 300, 100});
        // A time of 0 counts as missing. The second call has a valid time but a latitude beyond 90
        // degrees.
        graph.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(north(0), 1, 0, false);
        graph.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(TRLocationCoordinate{91, 0},
                                                                      1, 10, false);
        EXPECT_TRUE(graph.storedSamples().empty());
    }
    {
        // A late fix, far away, is refused and measures nothing after it.
        TRTrackGraph graph(Rect{0, 0, 300, 100});
        graph.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(north(0), 1, 4000, false);
        graph.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(north(10), 1, 4001, false);
        // If this refused fix were remembered, it would be picked at t 4002, being the only one at
        // least 3 s older, and the speed would come out far too high. The distance would also
        // include the trip to 5000 m and back.
        graph.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(north(5000), 1, 3990, false);
        graph.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(north(20), 1, 4002, false);
        EXPECT_EQ(graph.storedSamples().size(), 3u);
        EXPECT_NEAR(graph.totalDistance(), 20, 0.01);
        EXPECT_EQ(graph.currentData().speed, 100); // 20 m in 2 s from the first fix
    }
}

// A track added from positions stores what the speeds and distances of the
// full geodesic give, worked out here by the rule itself from the last 20
// fixes: walking, riding, a gap, a stop, a jump of 2 km and missing heights.
TEST(TrackGraphSamples, PositionsGiveTheGeodesicSpeeds) {
    struct Fix {
        TRLocationCoordinate place;
        float altitude;
        double time;
    };
    std::vector<Fix> fixes;
    TRLocationCoordinate place = kTrackGraphOrigin;
    double time = 5000;
    // The track is the same on every run. Times always increase, so no fix is refused and the
    // index of a fix matches the index of its sample.
    for (int i = 0; i < 300; ++i) {
        const double metres = i == 150 ? 2000 : i % 97 < 10 ? 0.05 * (i % 7) : 1 + (i % 23) * 1.3;
        place = TRCoordinateAtDistanceAndAzimuth(place, 0.3 + i * 0.05, metres);
        // The steps of 2 s and the gap of 7 s change how many fixes lie within the last three
        // seconds, so the reference is not always the third one back.
        time += i == 200 ? 7 : i % 11 == 0 ? 2 : 1;
        const float altitude = i % 13 == 0 ? kTrackGraphNone : float(400 + 30 * std::sin(i / 9.0));
        fixes.push_back({place, altitude, time});
    }
    TRTrackGraph fromPositions(Rect{0, 0, 300, 100});
    TRTrackGraph fromSpeeds(Rect{0, 0, 300, 100});
    double expectedDistance = 0;
    for (size_t i = 0; i < fixes.size(); ++i) {
        const Fix& fix = fixes[i];
        double speed = 0, distance = 0;
        if (i > 0) {
            auto measure = [&](const Fix& from) {
                return TRMetersBetweenCoordinatesWithAltitudes(from.place, fix.place,
                                                               from.altitude, fix.altitude);
            };
            distance = measure(fixes[i - 1]);
            // Only the 20 fixes before this one may be a reference, matching what the graph
            // remembers.
            const size_t oldest = i >= 20 ? i - 20 : 0;
            const Fix* reference = nullptr;
            // Runs from old to new and keeps overwriting the result, so the newest fix that is at
            // least 3 s older wins.
            for (size_t k = oldest; k < i; ++k)
                if (fixes[k].time <= fix.time - 3)
                    reference = &fixes[k];
            // Needed only at the start: the first times are 5002, 5003, 5004 and 5005, so the
            // fourth fix is the first with a reference 3 s back. As times strictly increase, the
            // oldest fix is always earlier, and the pointer is set before it is used.
            if (!reference && fixes[oldest].time < fix.time)
                reference = &fixes[oldest];
            speed = measure(*reference) / (fix.time - reference->time);
        }
        expectedDistance += distance;
        fromPositions.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(
            fix.place, fix.altitude, fix.time, false);
        // Receives the speeds worked out above, so rounding, clamping and the rule for the first
        // sample act on both graphs alike and the stored values can be compared exactly.
        fromSpeeds.addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(
            speed, distance, fix.altitude, fix.time, false);
    }
    const auto ours = fromPositions.storedSamples(), expected = fromSpeeds.storedSamples();
    ASSERT_EQ(ours.size(), expected.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ours[i].altitude, expected[i].altitude);
        EXPECT_EQ(ours[i].speed, expected[i].speed);
        EXPECT_EQ(ours[i].timestamp, expected[i].timestamp);
    }
    // Distances are sums of many floating point steps, so they may differ by a billionth of the
    // whole, while the stored speeds must match exactly.
    EXPECT_NEAR(fromPositions.totalDistance(), expectedDistance, 1e-9 * expectedDistance);
    EXPECT_EQ(fromPositions.maxSpeedInMPS(), fromSpeeds.maxSpeedInMPS());
}

// The remembered fixes are reused once they drop out, but never one that a
// caller still holds.
TEST(TrackGraphSamples, AHeldSourceFixKeepsItsValues) {
    TRTrackGraph graph(Rect{0, 0, 300, 100});
    auto add = [&graph](int i) {
        graph.addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(
            TRCoordinateAtDistanceAndAzimuth(kTrackGraphOrigin, 0, 2.0 * i), 500, 6000 + i, false);
    };
    for (int i = 0; i < 25; ++i)
        add(i);
    // 6010.5 - 3 is 6007.5, so this is the fix of 6007, still among the last 20 at this point. It
    // was placed at 2 * 7 = 14 m.
    auto held = graph.sourceDataForSpeedAtTime(6010.5);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->timestamp, 6007);
    // Another 55 fixes push the held one out of the remembered range and cycle through the
    // reusable objects more than once. Overwriting it would change the values under the caller.
    for (int i = 25; i < 80; ++i)
        add(i);
    EXPECT_EQ(held->timestamp, 6007);
    EXPECT_EQ(held->coordinate.latitude,
              TRCoordinateAtDistanceAndAzimuth(kTrackGraphOrigin, 0, 14).latitude);
    EXPECT_EQ(graph.sourceDataForSpeedAtTime(6079.5)->timestamp, 6076);
    // Two metres a second are stored as 20. The 79 steps between the 80 fixes add up to 158 m, so
    // reuse has not disturbed the measuring either.
    EXPECT_EQ(graph.currentData().speed, 20);
    EXPECT_NEAR(graph.totalDistance(), 158, 1e-6);
}

TEST(TrackGraphTimeLines, StepFollowsTheWindow) {
    // A window of 60 s or 3600 s holds 7.5 steps. Other windows are fitted to an even step: 28800
    // s gets one hour and 72000 s three hours. For 0.5 s the step of 5 is longer than the window
    // itself.
    const struct {
        double window;
        double step;
    } cases[] = {{60, 8}, {3600, 480}, {72000, 10800}, {0.5, 5},
                 {28800, 3600}, {479, 60}, {7.9, 1}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(TRTrackGraph::timeLineStepForTimeRange(c.window), c.step);
    }
}

// An empty 600 x 146 graph of a 60 s window: dashed lines (2 on, 2 off)
// every 8 s, so 590 * 8 / 60 points apart from the inset's left edge.
TEST(TrackGraphTimeLines, DashedLinesAreDrawnEveryStep) {
    TRTrackGraph graph(Rect{0, 0, 600, 146});
    auto picture = trackGraphPicture(graph);
    std::vector<uint32_t> expected;
    // The lines are 78.67 points apart, the first at 83.67 and so in column 84. The seventh lands
    // at 555.67; an eighth would lie beyond the right inset at 595.
    for (double x = 5 + 590.0 * 8 / 60; x <= 595; x += 590.0 * 8 / 60)
        expected.push_back(uint32_t(std::round(x)));
    ASSERT_EQ(expected.size(), 7u);
    // Every column is looked at, so a line too many fails just like a missing or shifted one.
    for (uint32_t column = 0; column < 600; ++column) {
        bool line = std::find(expected.begin(), expected.end(), column) != expected.end();
        SCOPED_TRACE(column);
        // White at 20 % over black; a gap two points down.
        EXPECT_NEAR(platform::pixelAt(*picture, column, 5).r, line ? 51 : 0, 2);
        EXPECT_NEAR(platform::pixelAt(*picture, column, 7).r, 0, 2);
    }
}

// A rising track: the altitude fills the area under its line with the
// gradient, the speed line ends in its dot at the newest sample.
TEST(TrackGraphDrawing, AltitudeAreaSpeedLineAndEndDot) {
    TRTrackGraph graph(Rect{0, 0, 600, 146});
    // Pure red sets the end dot apart from the blue of the altitude area, so the colour checks
    // below cannot mistake one for the other.
    graph.setSpeedEndColor(KSColorMake(255, 0, 0, 100));
    // The 61 samples span exactly 60 s and so fill the window. Speed and altitude both rise
    // steadily, which puts the newest sample at the top right.
    for (int i = 0; i <= 60; ++i)
        graph.addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(i / 6.0, 1, i * 2,
                                                                            5000 + i, false);
    auto picture = trackGraphPicture(graph);
    auto at = [&](double x, double y) { return platform::pixelAt(*picture, uint32_t(x), uint32_t(y)); };
    // Near the right end the area reaches the top; near the left only the
    // bottom; above the ramp the ground stays black.
    EXPECT_GT(at(560, 40).b, 120);
    EXPECT_GT(at(20, 134).b, 120);
    EXPECT_LT(at(60, 30).b, 30);
    // The end dot at (595, 5).
    auto dot = at(594, 6);
    EXPECT_GT(dot.r, 200);
    EXPECT_LT(dot.g, 90);

    // Without altitudes: a 5-point band along the bottom.
    TRTrackGraph flat(Rect{0, 0, 600, 146});
    // Speed stays constant and every altitude is missing, so the band cannot come from a stored
    // height.
    for (int i = 0; i <= 60; ++i)
        flat.addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(1, 1, kTrackGraphNone,
                                                                           5000 + i, false);
    auto band = trackGraphPicture(flat);
    EXPECT_GT(platform::pixelAt(*band, 300, 138).b, 120);
    EXPECT_LT(platform::pixelAt(*band, 300, 130).b, 30);
}

// Taps need a graph inside a window with a driver, which the tests above do without because they
// call the graph directly.
class TrackGraphTapTest : public WindowSurfaceTest {};

TEST_F(TrackGraphTapTest, TapHalvesOnTheRightAndDoublesOnTheLeft) {
    // Halving at 60 and doubling at 36000 leave the window as it is, and then the delegate must
    // not be told, so the last column is 0 for both.
    const struct {
        double before;
        bool rightHalf;
        double after;
        size_t told;
    } cases[] = {{60, true, 60, 0}, {60, false, 120, 1}, {240, true, 120, 1},
                 {36000, false, 36000, 0}};
    auto graph = std::make_shared<TRTrackGraph>(Rect{0, 100, 300, 100});
    auto recorder = std::make_shared<TrackGraphDelegateRecorder>();
    graph->setDelegate(recorder);
    surface->addSubview(graph);
    driver->settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << (c.rightHalf ? " right" : " left"));
        graph->setGraphTimeRange(c.before);
        // Cleared after the range is set, so that only what the tap causes is counted.
        recorder->ranges.clear();
        // The graph covers x from 0 to 300 and y from 100 to 200, so 50 and 250 lie in its left
        // and right halves at mid height.
        driver->tap(Point{c.rightHalf ? 250.0 : 50.0, 150});
        driver->advance(0.5);
        EXPECT_EQ(graph->graphTimeRange(), c.after);
        ASSERT_EQ(recorder->ranges.size(), c.told);
        if (c.told)
            EXPECT_EQ(recorder->ranges[0], c.after);
    }
    // Bounds: a new minimum above the window, or maximum below it, moves it.
    graph->setGraphTimeRange(600);
    graph->setMinGraphTimeRange(900);
    EXPECT_EQ(graph->graphTimeRange(), 900);
    // The new maximum lies below the minimum of 900 set just before, and the window still follows
    // it down to 300.
    graph->setMaxGraphTimeRange(300);
    EXPECT_EQ(graph->graphTimeRange(), 300);
    // The last tap told nothing, so the list was empty before the bounds were moved. It still is,
    // which shows that changes made by code are not reported.
    EXPECT_TRUE(recorder->ranges.empty());
    graph->enableTimeRangeGesture(false);
    EXPECT_TRUE(graph->gestureRecognizers().empty());
}

// Samples stored from another thread while the main thread draws: the
// lock keeps every picture whole and every sample stored.
TEST(TrackGraphConcurrency, StoringWhileDrawing) {
    TRTrackGraph graph(Rect{0, 0, 300, 100});
    graph.setMaxBufferSize(500);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Ten times as many samples as the buffer holds make it grow and then wrap again and again
        // while the other thread reads it.
        for (int i = 1; i <= 5000; ++i)
            graph.addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(
                i % 30, 1, float(i % 200), i, false);
        done = true;
    });
    int pictures = 0;
    // The second condition ensures at least one picture, even if the writer finishes before the
    // first check.
    while (!done || pictures == 0) {
        trackGraphPicture(graph);
        ++pictures;
    }
    // The join comes before the final checks, so they see the finished state, and before the graph
    // is destroyed, which the writer holds by reference.
    writer.join();
    EXPECT_EQ(graph.currentData().timestamp, 5000);
    EXPECT_EQ(graph.storedSamples().size(), 500u);
    EXPECT_EQ(graph.totalDistance(), 5000);
}
