/*
 * Follows a line of two points from its start and checks that the distance left is spoken by the
 * speech manager installed as the voice for followed lines. The voice stays installed for the
 * whole process, so the test takes it out again at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/speech/TRInstructionSpeechManager.h"
#include "location/speech/TRLineFollowingVoice.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Dispatch.h"
#include "platform/speech/FakeSpeechSynthesizer.h"
#include "store/settings/TRSettingsDAO.h"

// A followed line speaks its distance left through the speech manager.
TEST(TRLineFollowingVoice, AFollowedLineSpeaksThroughTheManager) {
    TRSettingsDAO::resetSharedDAOForTesting();
    auto synth = platform::FakeSpeechSynthesizer::create(0.5);
    TRInstallLineFollowingVoice(TRInstructionSpeechManager::create(synth));

    TRLocationCoordinate start{0.5, 10};
    // The second point lies 3000 m from the first, so a fix at the start has the whole 3000 m
    // left.
    std::vector<TRLocationCoordinate> points = {
        start, TRCoordinateAtDistanceAndAzimuth(start, M_PI / 2, 3000)};
    TRMapPolyline line(TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    line.setSupportSpeech(true);
    line.resetFollowing();
    TRLocationFix fix;
    fix.coordinate = start;
    fix.horizontalAccuracy = 5;
    fix.speed = 10;
    fix.timestamp = 100;
    EXPECT_EQ(line.updateFollowingWithLocation(&fix), 1);
    // Runs what the update left on the main queue before the synthesizer is looked at.
    platform::RunLoop::drainMain();
    ASSERT_EQ(synth->startedTexts().size(), 1u);
    // The expected text is built by the function under use, so its wording is not tested here.
    EXPECT_EQ(synth->startedTexts()[0], TRLineFollowingDistanceLeftText(3000, 0, 10));
    // Policy 0: a second text while the first is spoken is dropped.
    EXPECT_FALSE(TRLineFollowingSpeak("again", 0));

    // Removed before the synthesizer goes, so that lines followed in later tests do not speak into
    // it.
    TRSetLineFollowingSpeaker(nullptr);
    synth->advance(10);
    platform::RunLoop::drainMain();
    TRSettingsDAO::resetSharedDAOForTesting();
}
