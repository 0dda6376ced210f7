/*
 * Builds the items of an export test in the shared store and takes down the process-wide state
 * they leave. The item helpers create an object, set its title and geometry, then pass it to
 * add(), which writes it in one update block; callers go on to use its itemID() as a parent or for
 * further writes. featureClass() also registers the class with the shared manager and notes its ID
 * for TearDown(). bindToClass() and setValue() write to the store by item ID, so reload() is the
 * way to read the stored state back.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "../gdalimport/GDALImportTestSupport.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/values/DTValue.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/export/TRUserItemExportLayerOption.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "store/dao/StoreTestSupport.h"

namespace tervio::test {

// The shared store with helpers that build the items of an export.
class GDALExportTest : public StoreTest {
protected:
    void SetUp() override {
        // GIS layers are item classes of the map library.
        TRMapRegisterTiledMapItemClasses();
        // Registration precedes the base set-up, so the item classes are known before the store
        // work of a test starts.
        StoreTest::SetUp();
    }
    // The feature class manager is shared by the whole process, so a class registered by one test
    // would still be there for the next. The classes are taken out before the base class tears
    // down.
    void TearDown() override {
        for (uint64_t id : classIDs_)
            TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(id);
        TRUserItemExportDAO::resetForTesting();
        StoreTest::TearDown();
    }

    // ASSERT_TRUE here ends only add(), not the calling test: after a failed write the caller
    // carries on with an item that was not stored.
    void add(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(item, parentID, e);
        })) << error.description();
    }

    std::shared_ptr<TRUserCategory> category(const std::string& title,
                                             uint64_t parentID = TRUserCategoryIDUserRoot) {
        auto made = std::make_shared<TRUserCategory>();
        made->setTitle(title);
        add(made, parentID);
        return made;
    }

    std::shared_ptr<TRUserPlacemark> placemark(const std::string& title, uint64_t parentID,
                                               double latitude, double longitude) {
        auto made = std::make_shared<TRUserPlacemark>();
        made->setTitle(title);
        made->setRecordCoordinateRecordType({latitude, longitude}, TRCoordinateTypeReal);
        add(made, parentID);
        return made;
    }

    // The two points are given as latitude, longitude; the trailing arguments are the geometry
    // type 2 and the point count 2.
    std::shared_ptr<TRUserPolyline> polyline(const std::string& title, uint64_t parentID) {
        const TRLocationCoordinate points[] = {{45.0, 10.0}, {45.5, 10.5}};
        auto made = std::make_shared<TRUserPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points, TRCoordinateTypeReal, 2, 2));
        made->setTitle(title);
        add(made, parentID);
        return made;
    }

    // A stored class with the given fields (public value types by name).
    std::shared_ptr<TRUserFeatureClass>
    featureClass(const std::string& title, TRFeatureClassPreferType preferType,
                 const std::vector<std::pair<std::string, TRPropertyValueType>>& fields = {}) {
        auto made = std::make_shared<TRUserFeatureClass>();
        made->setTitle(title);
        made->setPreferType(preferType);
        KSError error;
        // EXPECT_TRUE because the ASSERT macros need a function returning void. The class is
        // stored first, without fields; the second update block writes it again once its relations
        // are attached.
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(made, 1, e);
        })) << error.description();
        for (const auto& [name, type] : fields) {
            auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                0, TRItemPropertyTypeUserDefine, type, name);
            made->customPropertyRelations().push_back(
                TRPropertyRelationItem::relationWithPropertyAndValue(property, nullptr));
        }
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d
                .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                    made, 0, {}, nullptr, nullptr, nullptr, nullptr, e);
        })) << error.description();
        TRUserFeatureClassManager::sharedManager().addFeatureClass(made);
        classIDs_.push_back(made->itemID());
        return made;
    }

    // Changes the stored row only. The item must have been added before, as an ID without a row
    // makes the UPDATE match nothing.
    void bindToClass(const std::shared_ptr<TRItem>& item, uint64_t classID) {
        exec(KSFormat("UPDATE t_item SET feature_class_id = %llu WHERE id = %llu",
                      (unsigned long long)classID, (unsigned long long)item->itemID()));
    }

    // A value of a public property (made on first use).
    uint64_t setValue(const std::shared_ptr<TRItem>& item, const std::string& name,
                      TRPropertyValueType type, const DTValue& value) {
        // Filled in by the first call of the block and read by the second. The && skips the value
        // write when the property could not be found or made.
        uint64_t propertyID = 0;
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                       name, TRItemPropertyTypeUserDefine, type, &propertyID, e) &&
                   d.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, item->itemID(), e);
        })) << error.description();
        return propertyID;
    }

    std::shared_ptr<TRItem> reload(const std::shared_ptr<TRItem>& item) {
        return dao()->itemOfIDWithDetail(item->itemID(), true, nullptr);
    }

    std::vector<std::shared_ptr<TRUserItemExportLayerOption>>
    plan(const std::vector<std::shared_ptr<TRItem>>& roots, int32_t exportType,
         bool textOverlay = true, bool properties = true) {
        // Asks for the layers an export of this type would be split into, without naming a target
        // path.
        return dao()
            ->gdalLayerOptionsFromRootItemsForExportTypeExportTextOverlayExportWithCustomProperties(
                roots, exportType, textOverlay, properties);
    }

    static std::vector<std::string>
    titlesOf(const std::vector<std::shared_ptr<TRUserItemExportLayerOption>>& options) {
        std::vector<std::string> titles;
        // The placeholder keeps an untitled layer in its place, so positions in the result match
        // those in options.
        for (const auto& option : options)
            titles.push_back(option->layerItem()->title().value_or("<none>"));
        return titles;
    }

    static std::vector<std::string> fieldNamesOf(const TRUserItemExportLayerOption& option) {
        std::vector<std::string> names;
        for (const auto& relation : option.propertyRelations())
            names.push_back(relation->property()->name());
        return names;
    }

    // IDs of the classes featureClass() put in the shared manager, kept for TearDown().
    std::vector<uint64_t> classIDs_;
};

} // namespace tervio::test
