/*
 * Gives the screen tests a fixture with a real data store, a shared class list and a phone
 * navigation. SetUp builds the store and starts collecting item-edit posts; TearDown undoes this
 * once the screens are gone. Tests first create classes, then placemarks that refer to their
 * fields, then push a screen, drive it, and check the outcome through alerts, posts and direct SQL
 * counts. Writes and reads go through the shared DAO's block calls, so the helpers need SetUp to
 * have succeeded.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/values/DTValue.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/NavigationScreenTest.h"

// A real store with feature classes whose items carry key fields, the
// class list filled as the main screen fills it, and the item-edit posts
// counted; the screens are pushed on a phone navigation.
class FeatureClassScreenTest : public NavigationScreenTest {
protected:
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        // The callback captures this, so it is registered with the fixture as owner; TearDown can
        // then drop it by owner before the fixture goes away.
        platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr,
            [this](const platform::Notification& n) { editPosts.push_back(n); }, this);
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
        NavigationScreenTest::TearDown();
        // The class manager is shared by the whole process, so classes listed by one test would
        // otherwise still be there for the next.
        TRUserFeatureClassManager::sharedManager().removeFeatureClassOfIDs(classIDs_);
        TRUserDataDAO::destorySharedDAO();
    }

    // ASSERT_TRUE needs a void function and returns only from here: after a failed write the test
    // is marked failed, but the caller carries on.
    static void update(const std::function<bool(TRUserDataDAO&, KSError*)>& block) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }
    static std::shared_ptr<TRUserFeatureClass> readClass(uint64_t classID) {
        std::shared_ptr<TRUserFeatureClass> featureClass;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            // The cast gives null when the ID belongs to an item that is not a feature class.
            featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(
                dao.itemOfIDWithDetail(classID, true, nullptr));
        });
        return featureClass;
    }
    // A point class with text fields, stored and put in the class list.
    std::shared_ptr<TRUserFeatureClass>
    storedClass(const std::string& title, const std::vector<std::string>& fields,
                TRFeatureClassPreferType preferType = TRFeatureClassPreferTypePoint) {
        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setTitle(title);
        featureClass->setPreferType(preferType);
        // The class is stored before its fields, which are then written by a second update of the
        // same object.
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(featureClass, TRUserCategoryIDUserRoot, e);
        });
        // Relations follow the order of the names, and tests rely on it: with {"Ref", "Size",
        // "Owner"}, index 1 is "Size".
        for (const std::string& name : fields) {
            auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                0, TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, name);
            featureClass->customPropertyRelations().push_back(
                TRPropertyRelationItem::relationWithPropertyAndValue(property, nullptr));
        }
        if (!fields.empty()) {
            KSError error;
            platform::IndexSet changed, shown;
            EXPECT_TRUE(TRUserDataDAO::updateWithQuitBlock(
                nullptr, &error,
                [&](TRUserDataDAO& dao, KSQuitFlag* q, KSError* e) {
                    return dao
                        .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                            featureClass, 0, {}, &changed, &shown, {}, q, e);
                }))
                << error.description();
        }
        // The class is read back, so the listed object holds what the store kept, including the
        // property IDs that member() writes values against.
        auto stored = readClass(featureClass->itemID());
        EXPECT_TRUE(stored);
        auto& manager = TRUserFeatureClassManager::sharedManager();
        // Any entry already listed under this ID goes first, so the stored copy takes its place.
        manager.removeFeatureClassOfID(stored->itemID());
        manager.addFeatureClass(stored);
        classIDs_.insert(stored->itemID());
        // Returns the manager's own object rather than the local one, because tests compare it by
        // pointer with the class a screen looked up.
        return manager.featureClassOfID(stored->itemID());
    }
    static std::shared_ptr<TRPropertyItem> fieldOf(const TRUserFeatureClass& featureClass,
                                                   const std::string& name) {
        // The match is exact and the first one wins. An unknown name fails the test without
        // stopping it and gives null.
        for (const auto& relation : featureClass.customPropertyRelations())
            if (relation->property()->name() == name)
                return relation->property();
        ADD_FAILURE() << "no field " << name;
        return nullptr;
    }
    // A placemark of the class (0: none) with a text value per field.
    std::shared_ptr<TRUserPlacemark>
    member(const std::shared_ptr<TRUserFeatureClass>& featureClass, const std::string& title,
           const std::vector<std::pair<std::string, std::string>>& values = {},
           uint64_t parentID = TRUserCategoryIDUserRoot) {
        auto place = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{51.5, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        place->setTitle(title);
        // Without a class the association stays unset; values must then be empty, since each one
        // is looked up among the class's fields.
        if (featureClass)
            place->setAssociatedClassID(featureClass->itemID());
        // The placemark is added before its values because they are written against its item ID. A
        // false from either step fails the whole update.
        update([&](TRUserDataDAO& dao, KSError* e) {
            if (!dao.addItemToParentOfID(place, parentID, e))
                return false;
            for (const auto& [name, text] : values) {
                DTValue value = DTValue::stringValueOf(text);
                if (!dao.updatePropertyOfIDWithValueForItemOfID(
                        fieldOf(*featureClass, name)->propertyID(), &value, place->itemID(), e))
                    return false;
            }
            return true;
        });
        return place;
    }
    template <typename... Args>
    static uint64_t number(const std::string& sql, const Args&... args) {
        // Zero is both the start value and the query's default, so a missing row reads the same as
        // a count of 0.
        uint64_t answer = 0;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            answer = dao.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(0, sql, args...);
        });
        return answer;
    }
    static uint64_t classOfItem(uint64_t itemID) {
        // IFNULL turns a missing class into 0, matching the "0: none" used for members.
        return number("SELECT IFNULL(feature_class_id, 0) FROM t_item WHERE id = ?", itemID);
    }
    // Direction counts: after one link from a1 to a, asking for a1 to a gives 1 and a to a1 gives
    // 0.
    static uint64_t linkCount(uint32_t type, uint64_t fromID, uint64_t toID) {
        return number("SELECT COUNT(*) FROM t_link WHERE type = ? AND from_item_id = ? AND "
                      "to_item_id = ?",
                      type, fromID, toID);
    }
    // Work queued on the main loop runs first, so posts still waiting there are counted. The total
    // grows until a test clears editPosts.
    size_t postCount() {
        platform::RunLoop::drainMain();
        return editPosts.size();
    }
    template <typename T> std::shared_ptr<T> pushed(std::shared_ptr<T> screen) {
        navigation->pushViewControllerAnimated(screen, false);
        driver->settle();
        return screen;
    }
    bool popped() {
        return driveUntil([&] { return navigation->topViewController() == root; });
    }
    // The marker text keeps a missing alert apart from one shown without a message, which gives an
    // empty string.
    std::string alertMessage() {
        auto alert = shownAlert();
        return alert ? alert->alertMessage().value_or("") : "<no alert>";
    }
    std::string alertTitle() {
        auto alert = shownAlert();
        return alert ? alert->alertTitle().value_or("") : "<no alert>";
    }
    void closeAlert() {
        if (auto alert = shownAlert())
            alert->dismissAnimated(false);
        driver->settle();
    }

    std::vector<platform::Notification> editPosts;

private:
    // Filled by storedClass and used by TearDown; a class listed any other way has to be removed
    // by the test itself.
    platform::IndexSet classIDs_;
};
