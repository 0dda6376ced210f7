/*
 * Gives the detail screen's tests a user data store built anew for each test, with helpers to fill
 * it and to open screens on its items. SetUp builds the shared store and TearDown empties the main
 * queue before destroying it, so a derived fixture that overrides them has to call both. Writes
 * pass through update, which turns a failed write into a test failure. The placemark and line
 * builders return objects that exist in memory until add stores them. A screen from open or
 * openUnder has no laid out table until loadedTable is called on it.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/screen/TRDetailInfoViewController.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/HeldSharedStore.h"
#include "support/TestHome.h"

namespace detail_screen_test {

// A fresh shared store in the test's home and the writes the detail screen's
// tests need, made through the store as the program's callers make them.
class DetailStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The device ID is fixed ahead of the build, so it is already in place whenever the store
        // asks for it.
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        // A failed build ends SetUp here, and googletest then skips the test body.
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    }
    void TearDown() override {
        // Icon loads of the screens land on the main queue.
        platform::RunLoop::drainMain();
        // Destroyed after the drain, so that blocks the screens have queued run while the shared
        // store still exists.
        TRUserDataDAO::destorySharedDAO();
    }

    static tervio::test::HeldSharedStore dao() { return {}; }

    // The failure is recorded but not fatal: a helper built on this goes on and returns its item
    // or ID even when the write did not succeed.
    static void update(const std::function<bool(TRUserDataDAO&, KSError*)>& block) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }

    // Hands back the same object in its own type, so a builder call can be wrapped in place, as in
    // add(placemark("P"), TRUserCategoryIDUserRoot). Links and property values address items by
    // ID, so the item has to pass through here first.
    template <typename T>
    static std::shared_ptr<T> add(std::shared_ptr<T> item, uint64_t parentID) {
        update(
            [&](TRUserDataDAO& d, KSError* e) { return d.addItemToParentOfID(item, parentID, e); });
        return item;
    }

    // Unlike placemark and line, this returns an item that has already been added to the store.
    static std::shared_ptr<TRUserCategory> folder(const std::string& title,
                                                  uint64_t parentID = TRUserCategoryIDUserRoot) {
        auto category = std::make_shared<TRUserCategory>();
        category->setTitle(title);
        return add(category, parentID);
    }

    static std::shared_ptr<TRUserPlacemark>
    placemark(const std::string& title, TRAnnotationType type = TRAnnotationTypeUserPlacemark) {
        auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{51.5, -0.12},
                                                       TRCoordinateTypeReal, type);
        place->setTitle(title);
        return place;
    }

    static std::shared_ptr<TRUserPolyline> line(const std::string& title) {
        std::vector<TRLocationCoordinate> points{{51.50, -0.12}, {51.51, -0.12}, {51.52, -0.11}};
        auto item = std::make_shared<TRUserPolyline>();
        // The count comes from the vector, 3 here, so a point added above needs no second edit.
        item->setCoordinateList(std::make_shared<TRCoordinateList>(
            points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size())));
        item->setTitle(title);
        return item;
    }

    static void link(uint32_t type, const std::shared_ptr<TRItem>& from,
                     const std::shared_ptr<TRItem>& to) {
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.addLinkWithTypeFromItemOfIDToItemOfID(type, from->itemID(), to->itemID(), e);
        });
    }

    // Passes 0 as the feature class ID, so the property is not tied to a class. The new ID comes
    // back through the out argument and is needed for setValue.
    static uint64_t addProperty(const std::string& name, TRPropertyValueType valueType) {
        uint64_t propertyID = 0;
        update([&](TRUserDataDAO& d, KSError* e) {
            return d
                .insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                    name, TRItemPropertyTypeUserDefine, valueType, std::nullopt, nullptr, 0,
                    nullptr, &propertyID, e);
        });
        return propertyID;
    }

    static void setValue(uint64_t itemID, uint64_t propertyID, const DTValue& value) {
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, e);
        });
    }

    static std::shared_ptr<TRDetailInfoViewController> open(const std::shared_ptr<TRItem>& item,
                                                            int32_t mode = TRDetailOpenModeView) {
        return TRDetailInfoViewController::controllerWithItemOpenModeDelegate(item, mode, nullptr);
    }

    // For an item that is shown as part of another, such as a rule of a feature class.
    static std::shared_ptr<TRDetailInfoViewController>
    openUnder(const std::shared_ptr<TRItem>& item, const std::shared_ptr<TRItem>& parent,
              int32_t mode = TRDetailOpenModeView) {
        return TRDetailInfoViewController::controllerWithItemParentItemOpenModeDelegate(
            item, parent, mode, nullptr);
    }
};

// The screen with its table loaded in a phone-sized frame.
inline platform::TableView& loadedTable(TRDetailInfoViewController& screen) {
    // The view is asked for first, then sized and laid out, and the table is fetched last. The
    // result is a plain reference, so the caller must keep the screen alive while using it.
    auto view = screen.view();
    view->setFrame({0, 0, 390, 844});
    view->layoutIfNeeded();
    return *screen.tableView();
}

} // namespace detail_screen_test
