/*
 * Prepares what sharing an item needs in a test: a store, a phone of 320 by 568 points, a window
 * whose root screen records events, and a replacement for the export option screen. An activity
 * asking for that screen reaches the factory set in SetUp, which records the request and, when the
 * test has set answerExport, answers it within the same call. Tests therefore set answerExport
 * before choosing an activity and clear the recorded requests between rounds. Several of the
 * settings are process-wide, so TearDown resets them for the next test.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSiCloud.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "media/share/ShareTestSupport.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"
#include "webshare/itemshare/TRItemShareManager.h"
#include "webshare/itemshare/TRItemShareScreens.h"

namespace tervio::test {

// A real store, a phone window with a recording screen, and a recording
// maker of the export option screen.
class ItemShareTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        savedDevice_ = platform::currentDevice();
        // A copy is altered, so the saved description stays as it was for TearDown.
        auto device = savedDevice_;
        device.isTablet = false;
        device.screenWidth = 320;
        device.screenHeight = 568;
        platform::setCurrentDevice(device);
        // The size repeats the device's; at scale 2 a rendered window is 640 by 1136 pixels, which
        // code reading pixels has to allow for.
        window = platform::Window::makeWindow(platform::Size{320, 568}, 2);
        screen = std::make_shared<share_test::RecordingScreen>();
        window->setRootViewController(screen);
        driver = std::make_unique<platform::TestDriver>(window);
        driver->settle();
        // The factory captures this fixture, so TearDown must remove it before the fixture is
        // destroyed. The request is recorded before it is answered and is therefore kept even when
        // no answer is set.
        TRSetExportOptionScreenFactory([this](const TRExportOptionScreenRequest& request) {
            requests.push_back(request);
            if (answerExport)
                answerExport(request);
            // No screen is made; the activity learns the outcome from the request's completion
            // alone.
            return std::shared_ptr<platform::ViewController>();
        });
    }
    void TearDown() override {
        TRSetExportOptionScreenFactory(nullptr);
        TRItemShareManager::setClockForTesting(nullptr);
        KSiCloud::setContainerLookup(nullptr);
        platform::MailComposeViewController::setCanSendMailForTesting(false);
        driver.reset();
        window->setRootViewController(nullptr);
        // Loops over a copy, because removing a view changes the window's own list.
        const auto subviews = window->subviews();
        for (const auto& v : subviews)
            v->removeFromSuperview();
        window.reset();
        screen.reset();
        platform::setCurrentDevice(savedDevice_);
        StoreTest::TearDown();
    }

    // Each round gives the main run loop up to 0.02 for work finishing elsewhere, then moves the
    // driver on by 0.05 for animations; 600 rounds allow 12 and 30 in total. The condition is
    // asked once more after settling, so the result describes the final state.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            platform::RunLoop::runMainUntil(done, 0.02);
            if (!done())
                driver->advance(0.05);
        }
        driver->settle();
        return done();
    }

    // A placemark, stored under the user root unless asked otherwise.
    std::shared_ptr<TRUserPlacemark>
    placemark(const std::string& title, double latitude, double longitude, bool stored = true,
              std::optional<std::string> subtitle = {},
              TRAnnotationType kind = TRAnnotationTypeUserPlacemark) {
        auto item = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{latitude, longitude},
                                                      TRCoordinateTypeReal, kind);
        item->setTitle(title);
        item->setSubtitle(std::move(subtitle));
        if (stored) {
            KSError error;
            // EXPECT is used because a fatal assertion cannot stand in a function that returns a
            // value.
            EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(item, TRUserCategoryIDUserRoot, e);
            })) << error.description();
        }
        return item;
    }

    // Attaches the file as the item's medium (the store takes it over).
    void attachMedium(uint64_t itemID, const std::string& path) {
        KSError error;
        // A fatal failure leaves only this helper; the calling test goes on.
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
                itemID, path, true, {}, nullptr, e);
        })) << error.description();
    }

    // Makes a 64 by 48 picture of one colour. The red value lets a test recognise its picture, but
    // JPEG is lossy, so compare it against a threshold and not for equality.
    std::string jpegFile(const std::string& name, uint8_t red) {
        auto image = std::make_shared<KSImage>(64, 48);
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                uint8_t* p = image->pixelAt(x, y);
                p[0] = red, p[1] = 40, p[2] = 40, p[3] = 255;
            }
        auto data = KSImageCodecEncodeJPEG(*image, {}, 0.9f, false);
        EXPECT_TRUE(data);
        return writeFileMakingFolders(platform::paths::join(testHome(), name),
                                      std::string(data->begin(), data->end()));
    }

    void cloudContainer() {
        container = platform::paths::join(testHome(), "CloudContainer");
        std::filesystem::create_directories(container);
        // Captures a copy of the path, so the lookup does not depend on this fixture's member.
        KSiCloud::setContainerLookup([c = container] { return std::optional<std::string>(c); });
        // The root is looked up again when the account changes.
        platform::NotificationCenter::defaultCenter().post(KSUbiquityIdentityDidChangeNotification);
        // The new root does not have to be in place when the post returns, so it is waited for.
        ASSERT_TRUE(waitFor([c = container] { return KSiCloud::rootURL() == c; }));
    }

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<share_test::RecordingScreen> screen;
    std::unique_ptr<platform::TestDriver> driver;
    // Empty until cloudContainer() is called.
    std::string container;
    // In the order asked. Each request also carries its completion, which can keep an activity
    // alive until the list is cleared.
    std::vector<TRExportOptionScreenRequest> requests;
    // While unset, requests are recorded but stay unanswered.
    std::function<void(const TRExportOptionScreenRequest&)> answerExport;

private:
    platform::DeviceDescription savedDevice_;
};

} // namespace tervio::test
