/*
 * Gives the detail screen tests a fixture that prepares a store with known settings, saves items
 * into it and reads a screen's rows back by cell ID. A test typically builds an item, saves it
 * with add, opens a screen on it, then compares idsOf for the row order and textOf for a single
 * row. The settings are shared state, so they are set anew before each test.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/screen/TRDetailInfoViewController.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Dispatch.h"
#include "store/dao/StoreTestSupport.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/ScopedTimeZone.h"

namespace detail_info_test {

// A fresh store and settings: metric units, decimal degrees, UTM as the
// assist type, Berlin as the device's zone.
class DetailInfoStoreTest : public tervio::test::StoreTest {
protected:
    // The shared settings object is reset before it is fetched, so values left by an earlier test
    // cannot reach this one.
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        StoreTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
        s.setLatlngFormat(3);
        s.setAltitudeFormat(1);
        s.setSpeedFormat(2);
        s.setDistanceFormat(1);
        s.setAreaFormat(1);
        s.setAssistCoordinateType(1);
    }
    // Work still queued on the main loop runs before the base class takes the store down, not
    // after.
    void TearDown() override {
        platform::RunLoop::drainMain();
        StoreTest::TearDown();
    }

    // A failed assertion leaves only this helper: the failure is recorded, but the calling test
    // goes on.
    void add(const std::shared_ptr<TRItem>& item, uint64_t parentID = TRUserCategoryIDUserRoot) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(item, parentID, e);
        })) << error.description();
    }

    static std::shared_ptr<TRDetailInfoViewController> open(const std::shared_ptr<TRItem>& item,
                                                            int32_t openMode) {
        return TRDetailInfoViewController::controllerWithItemOpenModeDelegate(item, openMode,
                                                                              nullptr);
    }

    static std::vector<int64_t> idsOf(const TRDetailInfoViewController& screen) {
        std::vector<int64_t> ids;
        for (const auto& row : screen.informations())
            ids.push_back(row->cellID());
        return ids;
    }
    // Finds the first row with the ID, so only the first of a route's repeated step rows. Null
    // when there is none.
    static std::shared_ptr<TRDetailListItem> rowOf(const TRDetailInfoViewController& screen,
                                                   int64_t cellID) {
        int64_t index = screen.firstCellRowIndexForInformationWithCellID(cellID);
        if (index == INT64_MAX)
            return nullptr;
        return screen.informations()[size_t(index)];
    }
    // Keeps two cases apart: a missing row gives "(no row)", a row without a text value gives
    // nullopt.
    static std::optional<std::string> textOf(const TRDetailInfoViewController& screen,
                                             int64_t cellID) {
        auto row = rowOf(screen, cellID);
        return row ? row->textValue() : std::optional<std::string>("(no row)");
    }

    // Points along latitude 47 from time 5000, 10 s and 100 m of longitude
    // apart, climbing 10 m and then descending by `descent` at the end.
    static std::shared_ptr<TRCoordinateList> trackPoints(uint8_t mask, float descent = 0) {
        // With a descent of 120 the altitudes run 600, 610, 620, 630, 640, 520. Mask value 2
        // passes the altitudes on and 4 the times, so 7 gives both and 3 gives altitudes only.
        std::vector<TRLocationCoordinate> points;
        std::vector<float> altitudes;
        std::vector<double> times;
        for (int i = 0; i < 6; ++i) {
            points.push_back({47, 11 + 0.0013 * i});
            altitudes.push_back(i < 5 ? 600 + 10.0f * i : 640 - descent);
            times.push_back(5000 + 10.0 * i);
        }
        return std::make_shared<TRCoordinateList>(
            points.data(), TRCoordinateTypeReal, (mask & 2) ? altitudes.data() : nullptr,
            (mask & 4) ? times.data() : nullptr, mask, TRCoordinateListGeometryLine,
            uint32_t(points.size()));
    }

    tervio::test::ScopedTimeZone zone_{"Europe/Berlin"};
};

} // namespace detail_info_test
