/*
 * Checks a panel that shows live or recorded speed, altitude and distance as labels around a
 * graph. Tracks made here go into the panel, which hands the samples to its graph and writes its
 * labels from the graph's totals and extremes. Expected texts come from the same formatter and
 * shared settings that the panel uses, so the fixture fixes the formats and the time range before
 * a panel is loaded. Further tests follow the panel through presenting and dismissing with its
 * delegate, and follow a tap on the graph into the label and the stored setting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/format/KSMeasurementFormatter.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/ui/TRRealtimePanel.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/WindowSurfaceTest.h"
#include "ui/TestDriver.h"

using platform::Point;
using platform::Rect;

namespace {

constexpr TRLocationCoordinate kRealtimePanelOrigin{46.9, 7.4};

// Writes down each callback together with what isShow says at that moment. A callback that comes
// before the state has changed leaves a different string, so comparing the list checks order and
// timing at once.
class RealtimePanelDelegateRecorder : public TRRealtimePanelDelegate {
public:
    void rtPanelDidShow(TRRealtimePanel& panel) override {
        calls.push_back(panel.isShow() ? "show" : "show, not shown");
    }
    void rtPanelDidDismiss(TRRealtimePanel& panel) override {
        calls.push_back(panel.isShow() ? "dismiss, still shown" : "dismiss");
    }
    std::vector<std::string> calls;
};

// A recorded track: one point a second, 5 m further north each, at the
// given altitudes (none when empty).
TRCoordinateList realtimePanelTrack(const std::vector<float>& altitudes, uint32_t count,
                                    double start) {
    TRCoordinateList list(count,
                          altitudes.empty()
                              ? TRCoordinateListDimensionCoordinates | TRCoordinateListDimensionTimestamps
                              : TRCoordinateListDimension4D,
                          2);
    for (uint32_t i = 0; i < count; ++i) {
        // The altitudes repeat in a cycle, so a short list covers a track of any length. The value
        // -100000 marks a point without altitude.
        float altitude = altitudes.empty() ? -100000.0f : altitudes[i % altitudes.size()];
        // Each point is measured from the origin and not from the point before it, so rounding
        // does not add up along the track.
        list.addCoordinateOfTypeAltitudeTimestamp(
            TRCoordinateAtDistanceAndAzimuth(kRealtimePanelOrigin, 0, 5.0 * i), 0, altitude,
            start + i);
    }
    return list;
}

// Return type 1 gives the number and 2 the unit, matching the separate labels of the panel. The
// format is read from the settings at each call, so the result follows a setting changed in the
// middle of a test. A failed conversion yields "?", which shows up as a mismatch.
std::string realtimePanelSpeed(double mps, int8_t returnType, bool shortFormat = true) {
    return KSMeasurementFormatter::stringFromSpeedInMPSWithFormatShortFormatReturnType(
               float(mps), TRSettingsDAO::sharedDAO().speedFormat(), shortFormat, returnType)
        .value_or("?");
}

std::string realtimePanelAltitude(double metres, int8_t returnType) {
    return KSMeasurementFormatter::stringFromAltitudeWithFormatReturnType(
               float(metres), TRSettingsDAO::sharedDAO().altitudeFormat(), returnType)
        .value_or("?");
}

class RealtimePanelTest : public WindowSurfaceTest {
protected:
    // The panel takes its formats and its range from the shared settings, so they are reset and
    // set here before a test loads one. Values left by an earlier test would change the expected
    // texts.
    void SetUp() override {
        WindowSurfaceTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
        settings.setSpeedFormat(2);
        settings.setAltitudeFormat(2);
        settings.setDistanceFormat(1);
        settings.setRealtimeGraphTimeRange(240);
    }
};

} // namespace

TEST_F(RealtimePanelTest, AnEmptyGraphShowsZerosInTheChosenUnits) {
    auto panel = TRRealtimePanel::loadFromNib();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->mode(), TRRealtimePanelModeLive);
    EXPECT_EQ(panel->contentHeight(), 73.0);
    EXPECT_EQ(panel->graph()->maxBufferSize(), 500);
    EXPECT_EQ(panel->speedLabel()->text(), realtimePanelSpeed(0, 1));
    EXPECT_EQ(panel->speedUnitLabel()->text(), realtimePanelSpeed(0, 2));
    EXPECT_EQ(panel->altitudeLabel()->text(), realtimePanelAltitude(0, 1));
    EXPECT_EQ(panel->altitudeUnitLabel()->text(), realtimePanelAltitude(0, 2));
    // Pins the number itself, since the comparisons above would also hold if both sides shared a
    // formatter error.
    EXPECT_EQ(panel->speedLabel()->text(), "0");
    EXPECT_NE(panel->speedUnitLabel()->text(), "");
    EXPECT_NE(panel->altitudeUnitLabel()->text(), panel->distanceUnitLabel()->text());
    EXPECT_EQ(panel->timeLabel()->text(), "");
    // The main labels show zeros, but the legends stay empty as long as there is no sample to take
    // an extreme from.
    for (const auto& legend : {panel->minSpeedLabel(), panel->maxSpeedLabel(),
                               panel->minAltitudeLabel(), panel->maxAltitudeLabel()})
        EXPECT_EQ(legend->text(), "");
    EXPECT_EQ(panel->timeRangeLabel()->text(),
              KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(240, 5,
                                                                                       false));
    // Another unit after a refresh.
    std::string kmh = panel->speedUnitLabel()->text();
    TRSettingsDAO::sharedDAO().setSpeedFormat(1);
    // The test asks for a refresh after changing the setting; the label is expected to show the
    // new unit once that has run.
    panel->refresh();
    EXPECT_NE(panel->speedUnitLabel()->text(), kmh);
    EXPECT_EQ(panel->speedUnitLabel()->text(), realtimePanelSpeed(0, 2));
}

TEST_F(RealtimePanelTest, TheStoredRangeIsClampedWhenThePanelLoads) {
    // The limits are 60 s and 72000 s, which is 20 hours. 30 is raised to 60 and 100000 lowered to
    // 72000, while values between them pass unchanged. A new panel is loaded for each row because
    // the stored value is read on loading.
    const struct {
        double stored;
        double loaded;
    } cases[] = {{30, 60}, {100000, 72000}, {240, 240}, {50000, 50000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TRSettingsDAO::sharedDAO().setRealtimeGraphTimeRange(c.stored);
        auto panel = TRRealtimePanel::loadFromNib();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->graph()->graphTimeRange(), c.loaded);
        EXPECT_EQ(panel->graph()->maxGraphTimeRange(), 72000);
        EXPECT_EQ(panel->graph()->minGraphTimeRange(), 60);
    }
}

TEST_F(RealtimePanelTest, ModesKeepOrClearTheSamples) {
    auto panel = TRRealtimePanel::loadFromNib();
    TRCoordinateList track = realtimePanelTrack({210, 212, 215}, 30, 1.7e9);
    panel->addDataFromCoordinateListRefreshUI(track, true);
    ASSERT_EQ(panel->graph()->storedSamples().size(), 30u);
    // Choosing the mode that is already active must not empty the graph; only a real change does.
    panel->setMode(TRRealtimePanelModeLive);
    EXPECT_EQ(panel->graph()->storedSamples().size(), 30u);

    panel->setMode(TRRealtimePanelModeRecorded);
    EXPECT_TRUE(panel->graph()->storedSamples().empty());
    // A limit of 0 lets the buffer grow without bound, so a recording keeps its beginning, whereas
    // live mode holds at most 500 samples.
    EXPECT_EQ(panel->graph()->maxBufferSize(), 0);
    EXPECT_EQ(panel->graph()->speedLineColor(), KSColorMake(114, 255, 0, 90));
    EXPECT_EQ(panel->graph()->speedEndColor(), KSColorMake(255, 0, 0, 100));
    // The change of mode has emptied the graph, so the same track is added again. Its 30 points,
    // one second apart, span 29 s.
    panel->addDataFromCoordinateListRefreshUI(track, true);
    // A recording shows its duration and the distance walked.
    EXPECT_EQ(panel->timeLabel()->text(), "00:00:29");
    EXPECT_EQ(panel->distanceLabel()->text(),
              KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
                  float(panel->graph()->totalDistance()), 1, 1));
    // 29 steps of 5 m, each lifted by its climb of 2, 3 or 5 m.
    EXPECT_NEAR(panel->graph()->totalDistance(),
                10 * std::hypot(5, 2) + 10 * std::hypot(5, 3) + 9 * std::hypot(5, 5), 0.01);
    EXPECT_EQ(panel->maxAltitudeLabel()->text(), realtimePanelAltitude(215, 1));
    EXPECT_EQ(panel->minAltitudeLabel()->text(), realtimePanelAltitude(210, 1));
    // The legend uses the long number format, unlike the main speed label, hence the false.
    EXPECT_EQ(panel->maxSpeedLabel()->text(),
              realtimePanelSpeed(panel->graph()->maxSpeedInMPS(), 1, false));

    panel->setMode(TRRealtimePanelModeLive);
    EXPECT_TRUE(panel->graph()->storedSamples().empty());
    EXPECT_EQ(panel->graph()->speedLineColor(), KSColorMake(254, 192, 0, 90));
    EXPECT_EQ(panel->graph()->speedEndColor(), KSColorMake(255, 132, 0, 100));
    panel->clear();
    EXPECT_EQ(panel->timeLabel()->text(), "");
}

// A track at sea level has real altitudes: its legend shows them; a track
// without altitudes has none.
TEST_F(RealtimePanelTest, AltitudeLegendFollowsRealAltitudes) {
    // The first row would fail if an altitude of 0 were taken to mean that there is none. The
    // empty list produces a track in which every point lacks its altitude.
    const struct {
        const char* name;
        std::vector<float> altitudes;
        bool legend;
    } cases[] = {{"sea level", {0, 0.3f, -0.2f}, true},
                 {"no altitudes", {}, false},
                 {"below sea level", {-3, -1, -2}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = TRRealtimePanel::loadFromNib();
        panel->setMode(TRRealtimePanelModeRecorded);
        panel->addDataFromCoordinateListRefreshUI(realtimePanelTrack(c.altitudes, 12, 1.7e9), true);
        EXPECT_EQ(panel->maxAltitudeLabel()->text().empty(), !c.legend);
        EXPECT_EQ(panel->minAltitudeLabel()->text().empty(), !c.legend);
        // The expected text is taken from the graph's maximum and not from the table, because the
        // graph holds altitudes as whole metres.
        if (c.legend)
            EXPECT_EQ(panel->maxAltitudeLabel()->text(),
                      realtimePanelAltitude(panel->graph()->maxAltitudeInMeter(), 1));
    }
}

TEST_F(RealtimePanelTest, PresentingSlidesDownAndDismissingSlidesUp) {
    auto panel = TRRealtimePanel::loadFromNib();
    auto recorder = std::make_shared<RealtimePanelDelegateRecorder>();
    panel->setDelegate(recorder);
    const Rect frame{0, 0, 390, panel->contentHeight()};
    panel->presentInViewFrameAnimated(*surface, frame, true);
    EXPECT_EQ(panel->superview(), surface.get());
    // The panel joins the view at once but starts transparent and shifted up by its own height of
    // 73, from where it slides into place.
    EXPECT_EQ(panel->presentationAlpha(), 0);
    EXPECT_EQ(panel->presentationTransform().ty, -73);
    // The animation ends between 0.24 s and 0.26 s. Until then the panel does not count as shown
    // and the delegate hears nothing.
    driver->advance(0.24);
    EXPECT_FALSE(panel->isShow());
    EXPECT_TRUE(recorder->calls.empty());
    driver->advance(0.02);
    EXPECT_TRUE(panel->isShow());
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"show"});
    EXPECT_EQ(panel->presentationAlpha(), 1);

    // Presented again into the same view: only the frame changes.
    panel->presentInViewFrameAnimated(*surface, Rect{0, 20, 390, 73}, true);
    driver->advance(0.3);
    EXPECT_EQ(panel->frame(), (Rect{0, 20, 390, 73}));
    // The delegate must not be told a second time, as the panel never left the view.
    EXPECT_EQ(recorder->calls.size(), 1u);

    panel->dismissAnimated(true);
    // While sliding out, the panel has to stay in its view, or there would be nothing left to
    // animate. It is removed when the full 0.25 s have passed.
    driver->advance(0.1);
    EXPECT_EQ(panel->superview(), surface.get());
    EXPECT_LT(panel->presentationTransform().ty, 0);
    driver->advance(0.15);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_FALSE(panel->isShow());
    // The shift used for sliding must be undone after the removal; otherwise the next presentation
    // without animation would appear out of place.
    EXPECT_EQ(panel->transform(), platform::AffineTransform());
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"show", "dismiss"}));

    // Without animation: at once, and no longer shown.
    recorder->calls.clear();
    panel->presentInViewFrameAnimated(*surface, frame, false);
    EXPECT_TRUE(panel->isShow());
    EXPECT_EQ(panel->alpha(), 1);
    panel->dismissAnimated(false);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"show", "dismiss"}));
}

// A tap on the graph zooms the window: the legend and the setting follow,
// and the panel's own tap does not take the graph's.
TEST_F(RealtimePanelTest, ATapOnTheGraphChangesTheStoredRange) {
    auto panel = TRRealtimePanel::loadFromNib();
    panel->presentInViewFrameAnimated(*surface, Rect{0, 0, 390, 73}, false);
    driver->settle();
    // Taps are given in window coordinates, so the graph's bounds are converted first; a null
    // target means the window.
    Rect graph = panel->graph()->convertRectToView(panel->graph()->bounds(), nullptr);
    // A tap near the left edge doubles the range from 240 to 480 s, and the later one near the
    // right edge halves it again. Ending at the starting value shows that the setting is written
    // in both directions.
    driver->tap(Point{graph.x + 20, graph.y + graph.height / 2});
    driver->advance(0.5);
    EXPECT_EQ(panel->graph()->graphTimeRange(), 480);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().realtimeGraphTimeRange(), 480);
    EXPECT_EQ(panel->timeRangeLabel()->text(),
              KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(480, 5,
                                                                                       false));
    driver->tap(Point{graph.maxX() - 20, graph.y + graph.height / 2});
    driver->advance(0.5);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().realtimeGraphTimeRange(), 240);
    panel->dismissAnimated(false);
}
