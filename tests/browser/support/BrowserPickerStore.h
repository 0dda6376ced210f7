/*
 * Builds the shared user data store and fills it with folders, placemarks, feature classes and
 * tags. build has to run before the other helpers and destroy after them, since they work on that
 * one store. The item makers set a title and pass the item to add, which writes it under a parent;
 * tag then works on an item that is already stored.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

// A fresh shared store in the test's home for the pickers' tests, and the
// few writes they need, made as the program's own callers make them.
namespace browser_picker_store {

inline void build() {
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
    KSError error;
    // A failure ends only this function, so a SetUp that calls it still runs on.
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
}

inline void destroy() {
    TRUserDataDAO::destorySharedDAO();
}

inline uint64_t add(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    KSError error;
    // An expectation rather than an assertion, because gtest's fatal assertions can't be used in a
    // function that returns a value. After a failed write the test is marked as failed and the
    // item's ID is returned all the same.
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    })) << error.description();
    return item->itemID();
}

inline std::shared_ptr<TRUserCategory> folder(const std::string& title,
                                              uint64_t parentID = TRUserCategoryIDUserRoot) {
    auto category = std::make_shared<TRUserCategory>();
    category->setTitle(title);
    add(category, parentID);
    return category;
}

inline std::shared_ptr<TRUserPlacemark> placemark(const std::string& title, uint64_t parentID) {
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{31.2, 121.4}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle(title);
    add(place, parentID);
    return place;
}

inline std::shared_ptr<TRUserFeatureClass> featureClass(const std::string& title,
                                                        uint64_t parentID) {
    auto cls = std::make_shared<TRUserFeatureClass>();
    cls->setTitle(title);
    add(cls, parentID);
    return cls;
}

// Tags the stored item (the tag is made when the name is new).
inline void tag(const std::shared_ptr<TRItem>& item, const std::string& name) {
    KSError error;
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addTagToItem(name, item, e);
    })) << error.description();
}

// Puts a name into the tag table without attaching it to an item. The result stays 0 if the write
// fails before an ID is set.
inline uint64_t knownTag(const std::string& name) {
    uint64_t tagID = 0;
    KSError error;
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addTagIdTo(name, &tagID, e);
    })) << error.description();
    return tagID;
}

} // namespace browser_picker_store
