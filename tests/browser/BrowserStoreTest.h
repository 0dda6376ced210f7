#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/image/KSImage.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/image/TRCacheManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "store/dao/StoreTestSupport.h"
#include "ui/TestDriver.h"

namespace browser_test {

struct RGB {
    uint8_t r = 0, g = 0, b = 0;
};

// A square picture of one colour (pixels at scale 2).
inline std::shared_ptr<KSImage> solidPicture(uint32_t pixels, RGB colour) {
    std::vector<uint8_t> rgba(size_t(pixels) * pixels * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = colour.r;
        rgba[i + 1] = colour.g;
        rgba[i + 2] = colour.b;
        rgba[i + 3] = 255;
    }
    return std::make_shared<KSImage>(pixels, pixels, std::move(rgba), 2.0);
}

// The colour at the middle of an image.
inline RGB middleColour(const KSImage& image) {
    platform::PixelRGBA p =
        platform::pixelAt(*image.bitmap(), image.pixelWidth() / 2, image.pixelHeight() / 2);
    return RGB{p.r, p.g, p.b};
}

inline bool sameColour(RGB a, RGB b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// A fresh shared store with the items the lists show: folders, placemarks
// with stored icons, links, feature classes and GIS layers.
class BrowserStoreTest : public tervio::test::StoreTest {
protected:
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        StoreTest::SetUp();
        TRCacheManager::cleanUpAllCaches();
    }
    void TearDown() override {
        // Background reads still on their way land before the store goes.
        platform::RunLoop::runMainUntil([] { return false; }, 0.05);
        platform::RunLoop::drainMain();
        TRCacheManager::cleanUpAllCaches();
        StoreTest::TearDown();
    }

    template <typename Block> void update(const Block& block) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }
    void add(const std::shared_ptr<TRItem>& item, uint64_t parentID = TRUserCategoryIDUserRoot) {
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        });
    }

    uint64_t addIcon(RGB colour, uint32_t pixels = 80) {
        auto image = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        image->setOriginalFileType("png");
        image->setImage(solidPicture(pixels, colour));
        update([&](TRUserDataDAO& dao, KSError* e) { return dao.addUserImage(image, e); });
        return image->imageID();
    }
    std::shared_ptr<TRUserPlacemark> addPlacemark(const std::string& title,
                                                  std::optional<std::string> subtitle,
                                                  uint64_t iconID,
                                                  uint64_t parentID = TRUserCategoryIDUserRoot) {
        auto place = std::make_shared<TRUserPlacemark>();
        place->setTitle(title);
        place->setSubtitle(std::move(subtitle));
        place->setMapIconID(iconID);
        place->setRecordCoordinateRecordType(TRLocationCoordinate{35.0, 139.0},
                                             TRCoordinateTypeReal);
        add(place, parentID);
        return place;
    }
    std::shared_ptr<TRUserCategory> addCategory(const std::string& title,
                                                uint64_t parentID = TRUserCategoryIDUserRoot) {
        auto category = std::make_shared<TRUserCategory>();
        category->setTitle(title);
        add(category, parentID);
        return category;
    }
    // A link's texts are its origin's.
    std::shared_ptr<TRUserShortcut> addShortcut(const std::shared_ptr<TRItem>& origin) {
        auto link = std::make_shared<TRUserShortcut>();
        link->setOriginItem(origin);
        add(link);
        return link;
    }
    std::shared_ptr<TRUserFeatureClass> addFeatureClass(const std::string& title) {
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle(title);
        add(cls);
        return cls;
    }
    // A point layer with one member placemark; answers the member.
    std::shared_ptr<TRUserPlacemark> addLayerMember(const std::string& layerTitle) {
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(layerTitle);
        layer->setGeoType(TRMapGISLayerGeometryTypePoint);
        auto point = std::make_shared<TRUserPlacemark>();
        point->setTitle(std::string("Well 1"));
        point->setRecordCoordinateRecordType(TRLocationCoordinate{35.0, 139.0},
                                             TRCoordinateTypeReal);
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e) &&
                   dao.addMapItemToGISLayer(point, layer, e);
        });
        return point;
    }

    // Runs the main queue until the condition holds (ten seconds at most).
    static bool waitUntil(const std::function<bool()>& done) {
        return platform::RunLoop::runMainUntil(done, 10);
    }
    // Waits, without running it, until something is queued on the main
    // queue: a background read has posted its result, which stays held
    // back until the test drains the queue.
    static bool waitForPostedResult() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!platform::RunLoop::hasPendingMain()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

} // namespace browser_test
