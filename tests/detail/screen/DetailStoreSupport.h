/*
 * Static helpers that put items, feature classes, fields and values into the shared store. They
 * neither build nor destroy it, so the fixture they are combined with must have done its setup
 * before the first call. Writes pass through update, which records a failed write as a test
 * failure and lets the test go on. The later steps need IDs from the earlier ones: first the
 * class, then its fields, then the items that carry the class ID, and last the values of those
 * items.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/KSError.h"
#include "store/dao/TRUserDataDAO.h"

// Filling the real store of a detail screen test: items, feature classes,
// their fields and the items' values. Fixtures derive from it next to their
// screen fixture.
struct DetailStoreBuilders {
    static void update(const std::function<bool(TRUserDataDAO&, KSError*)>& block) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }
    template <typename T> static std::shared_ptr<T> add(std::shared_ptr<T> item, uint64_t parent) {
        update(
            [&](TRUserDataDAO& d, KSError* e) { return d.addItemToParentOfID(item, parent, e); });
        return item;
    }
    // The item is already stored when this returns. The class ID is set before the write so that
    // it is part of what is stored; the default of 0 leaves the item without a class.
    static std::shared_ptr<TRUserPlacemark> place(const std::string& title, uint64_t classID = 0) {
        auto item = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{51.5, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        item->setTitle(title);
        item->setAssociatedClassID(classID);
        return add(item, TRUserCategoryIDUserRoot);
    }
    static std::shared_ptr<TRUserFeatureClass> featureClass(const std::string& title) {
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle(title);
        cls->setPreferType(TRFeatureClassPreferTypePoint);
        add(cls, TRUserCategoryIDUserRoot);
        // The shared manager gets the class after the write, as the very object that is returned,
        // so later changes to that object are seen by both.
        TRUserFeatureClassManager::sharedManager().addFeatureClass(cls);
        return cls;
    }
    // Inserts the field under the class's ID, so the class must already be stored. The caller
    // keeps ownership of the default value, which has to live until this returns; null means no
    // default.
    static uint64_t classField(const std::shared_ptr<TRUserFeatureClass>& cls,
                               const std::string& name, TRPropertyValueType type,
                               const DTValue* defaultValue = nullptr) {
        uint64_t id = 0;
        update([&](TRUserDataDAO& d, KSError* e) {
            return d
                .insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                    name, TRItemPropertyTypeUserDefine, type, std::nullopt, defaultValue,
                    cls->itemID(), nullptr, &id, e);
        });
        // The class object holds its fields as a read of the class fills them.
        EXPECT_TRUE(cls->getDetailDataFromUserDataDAO(*TRUserDataDAO::sharedDAO(), nullptr));
        return id;
    }
    // Needs the IDs of an item and a property that are both stored.
    static void setValue(uint64_t itemID, uint64_t propertyID, const DTValue& value) {
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, e);
        });
    }
};
