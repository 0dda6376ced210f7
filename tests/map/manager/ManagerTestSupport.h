/*
 * Surrounds each manager test with known process-wide state and puts back the bundle variable and
 * the current projection afterwards. SetUp starts catching console lines, writes the bundle and
 * picks the projection; map() then builds the manager against screen_ on first use. TearDown lets
 * pending regrouping finish before it releases the manager and stops the catching.
 */
#pragma once

// Fixtures of the map view manager's tests: a bundle of the tests' own whose
// string table formats a few keys (the rest read as their keys), caught
// log lines, real placemarks and the recording map and screen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"

namespace map_test {

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink holds a pointer to this fixture, so TearDown must take it off before the
        // fixture is destroyed.
        platform::setConsoleSink([this](const std::string& line) { console_.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
        KSSetupApplicationEventLog("log/common.log");
        std::string bundle = tervio::test::testHome() + "/bundle";
        std::filesystem::create_directories(bundle + "/en.lproj");
        // Each temporary stream closes at the end of its statement, so both files are complete
        // before the variable points at the bundle.
        std::ofstream(bundle + "/Info.json") << R"({"CFBundleIdentifier": "test.map"})";
        std::ofstream(bundle + "/en.lproj/Localizable.json") << R"({
            "Placemark_TT_AssetPhoto_Group": "%lu photos",
            "Placemark_TT_Group_Format": "%lu places"
        })";
        // Copied into a string because setenv below may invalidate the pointer. An empty optional
        // means the variable was not set, and TearDown then unsets it.
        if (const char* saved = std::getenv("TERVIO_BUNDLE"))
            savedBundle_ = saved;
        setenv("TERVIO_BUNDLE", bundle.c_str(), 1);
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        savedProjection_ = TRCurrentMapProjectionID.load();
        TRCurrentMapProjectionID.store(TRMapProjectionIDWebMercator);
    }
    void TearDown() override {
        // Regrouping may still be using the manager, so it is waited for before the reset. Tests
        // that never called map() have nothing to wait for.
        if (map_)
            drainRegroupings();
        map_.reset();
        platform::setConsoleSink(nullptr);
        if (savedBundle_)
            setenv("TERVIO_BUNDLE", savedBundle_->c_str(), 1);
        else
            unsetenv("TERVIO_BUNDLE");
        TRCurrentMapProjectionID.store(savedProjection_);
    }

    // The argument matters on the first call alone: after map(), a call of map(true) returns the
    // same manager, still not the main one.
    RecordingMapViewManager& map(bool isMain = false) {
        if (!map_)
            map_ = makeRecordingMap(screen_, isMain);
        return *map_;
    }

    // Waits (on the main queue) until `count` regroupings in all have run.
    bool waitForRegroupings(int count) {
        // Uses map_ directly, so map() must have been called before. The count is a total since
        // creation, not since the last wait.
        return platform::RunLoop::runMainUntil([&] { return map_->regroupings.load() >= count; },
                                               10);
    }
    void drainRegroupings() {
        // Flies that are still held back are let go first, since waiting for one could keep the
        // manager busy until the limit.
        map_->flyAtOnce = true;
        map_->releaseFlies();
        platform::RunLoop::runMainUntil([&] { return !map_->isAutoGroupingBusy(); }, 10);
        platform::RunLoop::drainMain();
    }

    // Console lines since the last call, without the log prefixes.
    std::vector<std::string> takeLog() {
        std::vector<std::string> lines;
        // A copy, because the prefix is cut off: "[KSLog] text" becomes "text", and a line without
        // a prefix is kept whole.
        for (std::string line : console_) {
            for (const char* prefix : {"[KSLogError] >>>>>>>> ", "[KSLog] "}) {
                if (line.starts_with(prefix))
                    line = line.substr(std::string(prefix).size());
            }
            lines.push_back(line);
        }
        console_.clear();
        return lines;
    }

    // Groupable unless told otherwise, so tests that need marks drawn singly pass false or place
    // them far apart.
    static std::shared_ptr<TRUserPlacemark> placemark(uint64_t itemID, double latitude,
                                                      double longitude, bool groupable = true) {
        auto place =
            std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(latitude, longitude),
                                              TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        place->setItemID(itemID);
        place->setShowOnMap(true);
        place->setAutoGroupingEnable(groupable);
        return place;
    }

    // Declared before map_ so that it outlives the manager, which is given its address.
    RecordingMapScreen screen_;
    std::shared_ptr<RecordingMapViewManager> map_;

private:
    std::vector<std::string> console_;
    std::optional<std::string> savedBundle_;
    TRMapProjectionID savedProjection_ = TRMapProjectionIDWebMercator;
};

// Keeps order and duplicates; the items must not be null.
inline std::vector<uint64_t> idsOf(const TRMapItemArray& items) {
    std::vector<uint64_t> ids;
    for (const auto& item : items)
        ids.push_back(item->itemID());
    return ids;
}

} // namespace map_test
