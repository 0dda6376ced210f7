// Arrival reminders on the main screen over a real store: the words of a
// reached or left range, and how they reach the user: tip, chime and speech
// in front, a desktop notification (or chime and speech when notifications
// are off) behind other windows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "location/speech/TRInstructionSpeechManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/UserNotificationCenter.h"
#include "platform/audio/SoundPlayer.h"
#include "platform/speech/FakeSpeechSynthesizer.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

using MSRClock = std::chrono::steady_clock;

class MainScreenRemindersTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("TEST"));
        TRMainViewController::setLocationSourceFactory(
            [] { return TRScriptedLocationSource::create(); });
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
        TRSettingsDAO::sharedDAO().setDistanceFormat(3); // metres
        speech = platform::FakeSpeechSynthesizer::create();
        TRInstructionSpeechManager::sharedManager()->setSynthesizer(speech);
        platform::SoundPlayer::setShared(player);
        center().removeAllPendingNotificationRequests();
        device = platform::currentDevice();
    }
    void TearDown() override {
        main.reset();
        TRScreenTest::TearDown();
        platform::RunLoop::drainMain();
        platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
        platform::setCurrentDevice(device);
        center().resetAuthorizationForTesting();
        center().removeAllPendingNotificationRequests();
        platform::SoundPlayer::setShared(nullptr);
        TRInstructionSpeechManager::sharedManager()->setSynthesizer(nullptr);
        TRMainViewController::setLocationSourceFactory(nullptr);
        // The screen's start-up made the track recorder; the next test starts without one.
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->setDelegate(nullptr);
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }
    static platform::UserNotificationCenter& center() {
        return platform::UserNotificationCenter::current();
    }

    void start() {
        main = TRMainViewController::initWithDefaultNib();
        makeWindow(platform::Size{390, 844}, false, main);
    }
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (done())
                return true;
            platform::RunLoop::runMainUntil(done, 0.05);
            driver->advance(0.02);
            // The voice finishes what it says, so queued words start.
            speech->advance(1);
        }
        return done();
    }
    std::string tipText() const {
        auto tips = main->tipPanel();
        return tips && tips->superview() ? tips->tipsLabel()->text() : std::string();
    }
    static std::shared_ptr<TRUserPlacemark> place(const std::string& title, bool remind,
                                                  bool repeat, double lon = 8.0) {
        auto p = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{47.0, lon}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        p->setTitle(title);
        p->setRemindRangeInMeter(200);
        p->setRemindEnable(remind);
        p->setRemindRepeatEnable(repeat);
        return p;
    }

    std::shared_ptr<TRMainViewController> main;
    std::shared_ptr<platform::FakeSpeechSynthesizer> speech;
    std::shared_ptr<platform::RecordingSoundPlayer> player =
        std::make_shared<platform::RecordingSoundPlayer>();
    platform::DeviceDescription device;
};

} // namespace

// The words of a reminder: the distance and the title for a one-time
// reminder, the title alone when it repeats (or is off), the distance alone
// for an untitled item or a route step; leaving names the item or, untitled,
// the reminder area.
TEST_F(MainScreenRemindersTest, ReachedAndLeftRangesAreWordedByTitleRepeatAndKind) {
    start();
    auto step = std::make_shared<TRMapDirectionStepAnnotation>();
    step->setTitle("Turn left onto Main Street");
    struct Case {
        const char* name;
        std::shared_ptr<TRMapItem> item;
        const char* reached;
        const char* left;
    } cases[] = {
        {"once", place("Harbour", true, false), "150 meters to go to Harbour",
         "You have left Harbour"},
        {"repeating", place("Harbour", true, true), "You have arrived at Harbour",
         "You have left Harbour"},
        {"reminder off", place("Harbour", false, false), "You have arrived at Harbour",
         "You have left Harbour"},
        {"untitled", place("", true, false), "Arrived, 150 meters away",
         "You have left the reminder area"},
        {"route step", step, "Arrived, 150 meters away", "You have left the reminder area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(main->arrivalMessageForReachingItemDistance(c.item, 150.2), c.reached);
        EXPECT_EQ(main->arrivalMessageForLeavingItem(c.item), c.left);
    }
}

// How a reminder reaches the user, by the application's state, the
// desktop's permission and the system's version: always a tip; in front the
// chime and the words spoken 2 s later; behind, with notifications allowed,
// one request and the words spoken 2 s after it; with notifications off, or
// on a system before version 10, the chime and the speech as in front.
TEST_F(MainScreenRemindersTest, AReminderIsATipChimeSpeechOrANotificationByState) {
    start();
    const std::string message = "150 meters to go to Harbour";
    struct Case {
        const char* name;
        platform::ApplicationState state;
        platform::NotificationAuthorizationStatus permission;
        const char* systemVersion;
        bool notification;
    } cases[] = {
        {"active", platform::ApplicationState::Active,
         platform::NotificationAuthorizationStatus::Authorized, "16.0", false},
        {"inactive, allowed", platform::ApplicationState::Inactive,
         platform::NotificationAuthorizationStatus::Authorized, "16.0", true},
        {"background, allowed", platform::ApplicationState::Background,
         platform::NotificationAuthorizationStatus::Authorized, "16.0", true},
        {"background, denied", platform::ApplicationState::Background,
         platform::NotificationAuthorizationStatus::Denied, "16.0", false},
        {"background, old system", platform::ApplicationState::Background,
         platform::NotificationAuthorizationStatus::Authorized, "9.3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Application::shared().setApplicationState(c.state);
        center().setAuthorizationStatusForTesting(c.permission);
        center().removeAllPendingNotificationRequests();
        auto d = device;
        d.systemVersion = c.systemVersion;
        platform::setCurrentDevice(d);
        size_t playedBefore = player->playedPaths().size();
        size_t spokenBefore = speech->startedTexts().size();

        MSRClock::time_point posted = MSRClock::now();
        main->postArrivalNotificationWithSoundAndMessage(message);
        ASSERT_TRUE(waitFor([&] { return speech->startedTexts().size() > spokenBefore; }));
        EXPECT_GE(MSRClock::now() - posted, std::chrono::seconds(2));
        EXPECT_EQ(speech->startedTexts().back(), message);
        EXPECT_EQ(tipText(), message);

        auto requests = center().pendingNotificationRequests();
        auto played = player->playedPaths();
        if (c.notification) {
            ASSERT_EQ(requests.size(), 1u);
            const auto& r = requests[0];
            EXPECT_EQ(r.identifier, "com.halvek.tervio.arrival.notification");
            EXPECT_EQ(r.title, "Arrival Reminder");
            EXPECT_EQ(r.body, message);
            EXPECT_EQ(r.soundName, "airport_bingbong.wav");
            EXPECT_EQ(r.userInfo.at("tag").stringValue(), "remind");
            EXPECT_DOUBLE_EQ(r.triggerTimeInterval, 0.25);
            // The chime is the notification's own.
            EXPECT_EQ(played.size(), playedBefore);
        } else {
            EXPECT_TRUE(requests.empty());
            ASSERT_EQ(played.size(), playedBefore + 1);
            EXPECT_EQ(std::filesystem::path(played.back()).filename(), "airport_bingbong.wav");
        }
    }
}

// The map's own reminder check reaches the screen: a one-time reminder
// reached 420 m out is told with the distance and its title while the
// program is in front; a repeating one reached is told by title, and left
// while the program is behind another window it becomes one notification.
TEST_F(MainScreenRemindersTest, RangesTheMapSeesReachedAndLeftAreTold) {
    auto stored = [](const std::string& title, double lon, bool repeat) {
        auto p = place(title, true, repeat, lon);
        p->setRemindRangeInMeter(500);
        p->setShowOnMap(true);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(p, 1, e);
        })) << error.description();
        return p->itemID();
    };
    uint64_t once = stored("Harbour", 8.0, false);
    uint64_t repeating = stored("Lighthouse", 9.0, true);
    start();
    ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
    auto map = main->mapViewManager();
    ASSERT_TRUE(map->isRemindingItem(map->existsItemOfID(once)));
    ASSERT_TRUE(map->isRemindingItem(map->existsItemOfID(repeating)));
    // 420 m north of an item at latitude 47.
    auto near = [](double lon) {
        return TRCoordinate2D{TRLocationCoordinate{47.0 + 420.0 / 111180.0, lon}};
    };
    auto spokenAfter = [&](size_t before) {
        EXPECT_TRUE(waitFor([&] { return speech->startedTexts().size() > before; }));
        return speech->startedTexts().empty() ? std::string() : speech->startedTexts().back();
    };

    map->handleRemindLocationChanged(near(8.0));
    EXPECT_EQ(spokenAfter(0), "420 meters to go to Harbour");
    EXPECT_EQ(player->playedPaths().size(), 1u);

    map->handleRemindLocationChanged(near(9.0));
    EXPECT_EQ(spokenAfter(1), "You have arrived at Lighthouse");

    platform::Application::shared().setApplicationState(platform::ApplicationState::Inactive);
    center().setAuthorizationStatusForTesting(
        platform::NotificationAuthorizationStatus::Authorized);
    map->handleRemindLocationChanged(TRCoordinate2D{TRLocationCoordinate{47.1, 9.0}});
    EXPECT_EQ(spokenAfter(2), "You have left Lighthouse");
    auto requests = center().pendingNotificationRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].identifier, "com.halvek.tervio.arrival.notification");
    EXPECT_EQ(requests[0].body, "You have left Lighthouse");
    EXPECT_EQ(player->playedPaths().size(), 2u);
}
