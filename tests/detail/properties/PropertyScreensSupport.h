/*
 * Sets up property screen tests on a navigation stack over a shared store built anew for each
 * test. Helpers write definitions and values through store update blocks, and use plain SQL to add
 * bare rows, count results or make writes fail. Tests then drive the screens with taps at window
 * positions and a clock they advance themselves, while a recorder delegate keeps what the
 * definition screen reports. The store is built after the window and destroyed last, once queued
 * main-queue work has run.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/properties/TRPropertyDetailViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/values/DTValue.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/HeldSharedStore.h"
#include "support/StackScreenTest.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace property_screens_test {

// Lets tests compare titles with the bundle's own text, so they don't depend on the language in
// use.
inline std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// What the definition screen reported, in order.
class DefinitionRecorder : public TRPropertyDetailViewControllerDelegate {
public:
    // newProperty is set for "edit" alone; the other two kinds leave it null.
    struct Event {
        std::string kind; // "edit", "add", "delete"
        std::shared_ptr<TRPropertyItem> property;
        std::shared_ptr<TRPropertyItem> newProperty;
    };
    void vcDidEditPropertyNewProperty(TRPropertyDetailViewController&,
                                      const std::shared_ptr<TRPropertyItem>& property,
                                      const std::shared_ptr<TRPropertyItem>& newProperty) override {
        events.push_back({"edit", property, newProperty});
    }
    void vcDidAddProperty(TRPropertyDetailViewController&,
                          const std::shared_ptr<TRPropertyItem>& property) override {
        events.push_back({"add", property, nullptr});
    }
    void vcDidDeleteProperty(TRPropertyDetailViewController&,
                             const std::shared_ptr<TRPropertyItem>& property) override {
        events.push_back({"delete", property, nullptr});
    }
    // One list takes all three kinds, so their order relative to each other is kept.
    std::vector<Event> events;
};

// A phone window with a navigation stack over a fresh shared item store;
// property definitions, items and values are written through the store as
// its callers write them, faults are put in as SQLite triggers.
class PropertyScreenTest : public TRStackScreenTest {
protected:
    // A fatal failure here keeps the test body from running, but a derived SetUp still continues
    // after this call, because ASSERT returns from this function only.
    void SetUp() override {
        TRStackScreenTest::SetUp();
        // A fixed device ID is in place before the store is built, so every test starts from the
        // same one.
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    }
    // Screens go first, then queued blocks run while the shared store still exists; destroying it
    // earlier would leave those blocks without one.
    void TearDown() override {
        TRStackScreenTest::TearDown();
        platform::RunLoop::drainMain();
        TRUserDataDAO::destorySharedDAO();
    }

    static tervio::test::HeldSharedDB db() { return {}; }
    // A failed statement ends this helper and marks the test failed, but the caller carries on.
    static void exec(const std::string& sql) { ASSERT_TRUE(db()->executeUpdate(sql)) << sql; }
    // A query that yields no value gives UINT64_MAX, so it can't be mistaken for a count of zero.
    static uint64_t countOf(const std::string& sql) {
        return db()->queryUnsignedIntegerWithDefaultValueSql(UINT64_MAX, sql);
    }
    // Every later write of that kind to the table fails.
    static void refuse(const std::string& when, const std::string& table) {
        // For "UPDATE" and "t_property_lkp" the trigger is named refuse_UPDATE_t_property_lkp. The
        // name is unique per pair, so asking for the same pair twice fails. ABORT undoes the
        // statement and returns an error to the writer, which is how a store fault is simulated.
        exec(KSFormat("CREATE TRIGGER refuse_%@_%@ BEFORE %@ ON %@ BEGIN SELECT RAISE(ABORT, "
                      "'refused'); END",
                      when, table, when, table));
    }

    // The returned item is built from the arguments and the ID the store gave out, not read back,
    // so it shows what was asked for and not what was stored.
    static std::shared_ptr<TRPropertyItem>
    addPublicProperty(const std::string& name, TRPropertyValueType valueType,
                      std::optional<std::vector<std::string>> options = std::nullopt) {
        uint64_t propertyID = 0;
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
                name, TRItemPropertyTypeUserDefine, valueType, options, &propertyID, e);
        })) << error.description();
        auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            propertyID, TRItemPropertyTypeUserDefine, valueType, name);
        // The options can be moved only now, because the update block above reads them by
        // reference.
        property->setOptionalValues(std::move(options));
        return property;
    }
    // A bare placemark row holding a value of the property.
    static void addItemWithValue(uint64_t itemID, uint64_t propertyID, const DTValue& value) {
        // The row is inserted by SQL so that the test chooses the ID. If this fails, the value is
        // not written either.
        ASSERT_TRUE(db()->executeUpdate(
            "INSERT INTO t_item (id, parent_id, type, update_date) VALUES (?, 1, 2, 0)", itemID));
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, e);
        })) << error.description();
    }
    // Rows whose value is NULL are not counted, so a property attached to an item without a value
    // adds nothing.
    static uint64_t valueCount(uint64_t propertyID) {
        return countOf(KSFormat(
            "SELECT COUNT(*) FROM t_property_lkp WHERE property_id = %llu AND value IS NOT NULL",
            propertyID));
    }
    // For a property that has no row, countOf's UINT64_MAX becomes -1 in the cast.
    static int64_t storedValueType(uint64_t propertyID) {
        return int64_t(
            countOf(KSFormat("SELECT value_type FROM t_property WHERE id = %llu", propertyID)));
    }

    // Runs the main queue and the clock until the condition holds.
    bool waitFor(const std::function<bool()>& done) {
        // Gives up after 200 rounds, by which time the driver's clock has moved 200 x 0.05 = 10.
        // The condition is evaluated many times, and once more at the end to catch a change made
        // by the last advance, so it must have no side effects.
        for (int i = 0; i < 200 && !done(); ++i) {
            platform::RunLoop::runMainUntil(done, 0.02);
            driver->advance(0.05);
        }
        return done();
    }

    // Keeps the order of the container's subviews and skips those that are not tools.
    static std::vector<int64_t> toolIDs(TRBasicViewController& screen) {
        std::vector<int64_t> ids;
        for (const auto& v : screen.footerView()->toolContainer()->subviews())
            if (auto tool = std::dynamic_pointer_cast<TRToolView>(v))
                ids.push_back(tool->viewID());
        return ids;
    }
    // Taps the view's middle in window coordinates, then advances the clock so that what the tap
    // started can play out.
    void tapView(const platform::View& view) {
        driver->tap(middle(inWindow(view)));
        driver->advance(1);
    }
    void tapTool(TRBasicViewController& screen, int64_t viewID) {
        // Finds button tools only; a tool of another class with this ID counts as missing.
        auto tool = screen.footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(viewID);
        ASSERT_NE(tool, nullptr) << "no tool " << viewID;
        tapView(*tool->button());
    }
    // Taps the button of the one shown alert whose title is given.
    void tapAlertButton(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        auto view = alert->alertView();
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons())
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                // Returns straight after the tap, since it may dismiss the alert whose buttons are
                // being walked.
                tapView(*button);
                return;
            }
        FAIL() << "no alert button " << title;
    }
    std::string alertTitle() {
        auto alert = shownAlert();
        return alert ? alert->alertTitle().value_or("") : std::string("<none>");
    }
};

} // namespace property_screens_test
