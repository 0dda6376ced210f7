/*
 * Exercises the property definition screen: its option rows, name checks, saving, the question
 * asked before a type change clears values, and the tool bar. The fixture builds a screen for a
 * public property or for one of a feature class, gives it a recorder as delegate and pushes it. A
 * test then edits through the table, the type panel or propertyItem() and triggers the save. The
 * outcome shows in the recorder's events, in the alert on display and in the database. Many waits
 * end on either an event or an alert, so that a wrong outcome fails a check instead of using up
 * the wait.
 */
#include <gtest/gtest.h>

#include "detail/properties/PropertyScreensSupport.h"
#include "detail/properties/TRPropertyDetailViewController.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/property/TRPropertyRelationItem.h"
#include "uikit/panel/TRSimpleTablePanelController.h"

using namespace property_screens_test;
using platform::IndexPath;
using Options = std::vector<std::string>;
using Screen = TRPropertyDetailViewController;

namespace {

// Each screen opened through the helpers gets a fresh recorder, so saved() speaks of the latest
// one and events from an earlier screen cannot satisfy it.
class DefinitionScreenTest : public PropertyScreenTest {
protected:
    // A null property opens the screen for a new definition.
    std::shared_ptr<Screen> openPublic(const std::shared_ptr<TRPropertyItem>& property) {
        recorder = std::make_shared<DefinitionRecorder>();
        auto screen = Screen::viewControllerWithPublicPropertyDelegate(property, recorder);
        pushOnStack(screen);
        return screen;
    }
    // The class supplies the relations that names are checked against, so a test fills
    // customPropertyRelations before it saves.
    std::shared_ptr<Screen> openForClass(const std::shared_ptr<TRPropertyItem>& property,
                                         const std::shared_ptr<TRUserFeatureClass>& featureClass) {
        recorder = std::make_shared<DefinitionRecorder>();
        auto screen = Screen::viewControllerWithPropertyBelongsToFeatureClassDelegate(
            property, featureClass, recorder);
        pushOnStack(screen);
        return screen;
    }
    // Picks the value type the way a user does: a tap on the type row, then
    // the panel's row.
    void pickValueType(Screen& screen, TRPropertyValueType valueType) {
        // The ASSERT macros return from the function they stand in, so this helper has to stay
        // void.
        auto* table = screen.tableView();
        ASSERT_NE(table, nullptr);
        auto typeCell = table->cellForRowAtIndexPath(IndexPath{Screen::kTypeSection, 0});
        ASSERT_NE(typeCell, nullptr);
        tapView(*typeCell);
        auto panel =
            std::dynamic_pointer_cast<TRSimpleTablePanelController>(screen.valueTypePanel());
        ASSERT_NE(panel, nullptr);
        const auto& types = screen.valueTypes();
        // The panel reports rows, not types, so the position in valueTypes() serves as the row.
        // For the third type in the list the distance from begin() is 2, and 2 is what the block
        // receives.
        auto found = std::find(types.begin(), types.end(), valueType);
        ASSERT_NE(found, types.end());
        panel->selectionBlock()(uint64_t(found - types.begin()));
        // The block was called without a tap on the panel's row, so the panel is hidden here
        // before the test goes on.
        screen.hideChildViewControllerAnimatedCompletion(panel, false, nullptr);
        driver->advance(1);
    }
    // True after an event of whatever kind, which is why tests also look at events[0].kind. A
    // recorder must have been set first, by an open helper or by the test itself.
    bool saved() { return !recorder->events.empty(); }

    std::shared_ptr<DefinitionRecorder> recorder;
};

// Two options plus the empty extra row make three rows. Integer still allows options, so even
// "12a" survives the type change and is judged only on saving. Bool has none, so the list becomes
// nullopt and the extra row goes as well.
TEST_F(DefinitionScreenTest, TypeChangeDropsOptionsOnlyWhereTheNewTypeHasNone) {
    auto property = TRPropertyItem::defaultPropertyWithName("Depth");
    property->setOptionalValues(Options{"1", "12a"});
    auto screen = openPublic(property);
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(Screen::kOptionSection), 3);

    pickValueType(*screen, TRPropertyValueTypeInteger);
    EXPECT_EQ(screen->propertyItem()->optionalValues(), (Options{"1", "12a"}));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(Screen::kOptionSection), 3);

    // Saved as integers, "12a" is refused and its row takes the keyboard.
    screen->onClickKeyOperation();
    driver->advance(1);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertMessage().value_or(""), localized("InputText_Error_Integer"));
    EXPECT_EQ(alert->alertTitle().value_or(""), "");
    ASSERT_NO_FATAL_FAILURE(tapAlertButton(KSPopAlertController::defaultOKButtonTitle()));
    // Index 1 is the row of "12a"; "1" in row 0 is a valid integer and does not take the focus.
    auto refused = screen->optionFieldCellAtIndex(1);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->isFirstResponder());
    EXPECT_FALSE(saved());

    pickValueType(*screen, TRPropertyValueTypeBool);
    EXPECT_FALSE(screen->propertyItem()->optionalValues().has_value());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(Screen::kOptionSection), 0);
}

TEST_F(DefinitionScreenTest, TypingIntoTheExtraRowMakesAnOptionHoldingTheCursor) {
    auto screen = openPublic(TRPropertyItem::defaultPropertyWithName("Kind"));
    // With no options yet, row 0 is the extra row. Its first letter makes it an option, and a new
    // empty extra row follows at index 1.
    auto extra = screen->optionFieldCellAtIndex(0);
    ASSERT_NE(extra, nullptr);
    extra->becomeFirstResponder();
    driver->typeText("o");
    driver->advance(1);
    EXPECT_EQ(screen->propertyItem()->optionalValues(), Options{"o"});
    // Fetched again, because the option may now be shown by another cell than the one typed into.
    auto option = screen->optionFieldCellAtIndex(0);
    ASSERT_NE(option, nullptr);
    EXPECT_TRUE(option->isFirstResponder());
    EXPECT_EQ(option->textField().text(), "o");
    EXPECT_EQ(screen->optionFieldCellAtIndex(1)->textField().text(), "");
    // Typed without a new focus call, so "oak" results only if the cursor stayed in the option's
    // field behind the "o".
    driver->typeText("ak");
    driver->advance(1);
    EXPECT_EQ(screen->propertyItem()->optionalValues(), Options{"oak"});
}

// Option rows make room for their delete and insert controls; the name
// row keeps its place.
TEST_F(DefinitionScreenTest, OptionControlsNeverCoverTheText) {
    auto property = TRPropertyItem::defaultPropertyWithName("Tree");
    property->setOptionalValues(Options{"Oak"});
    auto screen = openPublic(property);
    // Row 0 is the option "Oak" and row 1 the extra row, so both kinds of control are measured.
    for (int64_t row : {0, 1}) {
        SCOPED_TRACE(row);
        auto cell = screen->optionFieldCellAtIndex(row);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->editingControl(), nullptr);
        // The text has to start at or beyond the control's right edge. Both are converted to
        // window coordinates, which makes them comparable whatever their parent views are.
        EXPECT_GE(inWindow(cell->textField()).x,
                  inWindow(*cell->editingControl()).x + inWindow(*cell->editingControl()).width);
    }
    auto name = screen->nameFieldCell();
    ASSERT_NE(name, nullptr);
    // A text start left of the control's width shows that the name row was not indented.
    EXPECT_LT(inWindow(name->textField()).x, platform::TableViewCell::kEditingControlWidth);
}

// The name is not trimmed here, unlike the text in the chooser's field: two blanks are stored as
// two blanks, which the SQL match confirms.
TEST_F(DefinitionScreenTest, AnEmptyNameIsRefusedAndBlanksAreAName) {
    struct Case {
        std::string name;
        bool refused;
    } cases[] = {{"", true}, {"  ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openPublic(nullptr);
        screen->propertyItem()->setName(c.name);
        screen->onClickKeyOperation();
        // Accepts both outcomes, so that the wrong one is caught by the comparison that follows.
        ASSERT_TRUE(waitFor([&] { return saved() || shownAlert() != nullptr; }));
        EXPECT_EQ(saved(), !c.refused);
        if (c.refused) {
            EXPECT_EQ(alertTitle(), localized("PropertyDetail_Tile_Empty_Alert_TT"));
            EXPECT_EQ(topScreen(), screen);
            // The refused case runs first. Its alert, left open, would end the next case's wait
            // before anything was saved.
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
        } else {
            EXPECT_EQ(recorder->events[0].kind, "add");
            EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property WHERE name = '  '"), 1u);
        }
    }
}

TEST_F(DefinitionScreenTest, ClassPropertyNamesConflictOnlyWithAnotherRelation) {
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    auto depth = TRPropertyItem::defaultPropertyWithNameFeatureClassID("Depth", 10001);
    auto kind = TRPropertyItem::defaultPropertyWithNameFeatureClassID("Kind", 10001);
    featureClass->customPropertyRelations().push_back(
        TRPropertyRelationItem::relationWithPropertyAndValue(depth, nullptr));
    featureClass->customPropertyRelations().push_back(
        TRPropertyRelationItem::relationWithPropertyAndValue(kind, nullptr));

    // Renamed to its own name: saved, reported as an edit.
    auto screen = openForClass(depth, featureClass);
    screen->onClickKeyOperation();
    ASSERT_TRUE(waitFor([&] { return saved() || shownAlert() != nullptr; }));
    ASSERT_TRUE(saved());
    EXPECT_EQ(recorder->events[0].kind, "edit");
    // Compares pointers: the delegate gets the same object that the screen was opened with.
    EXPECT_EQ(recorder->events[0].property, depth);

    // Renamed to the other's name, and a new one of that name: conflicts.
    for (bool adding : {false, true}) {
        SCOPED_TRACE(adding);
        screen =
            adding ? openForClass(TRPropertyItem::defaultPropertyWithNameFeatureClassID("", 10001),
                                  featureClass)
                   : openForClass(depth, featureClass);
        screen->propertyItem()->setName("Kind");
        screen->onClickKeyOperation();
        driver->advance(1);
        EXPECT_EQ(alertTitle(), localized("PropertyDetail_Conflict_Alert_TT"));
        EXPECT_FALSE(saved());
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
    }
}

// Name and value type count together: a second integer "Depth" conflicts with the stored one,
// while a text "Depth" is added beside it.
TEST_F(DefinitionScreenTest, PublicPropertiesShareANameOnlyAcrossValueTypes) {
    addPublicProperty("Depth", TRPropertyValueTypeInteger);
    struct Case {
        TRPropertyValueType valueType;
        bool conflict;
    } cases[] = {{TRPropertyValueTypeInteger, true}, {TRPropertyValueTypeText, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valueType);
        auto property = TRPropertyItem::defaultPropertyWithName("Depth");
        property->setValueType(c.valueType);
        auto screen = openPublic(property);
        screen->onClickKeyOperation();
        ASSERT_TRUE(waitFor([&] { return saved() || shownAlert() != nullptr; }));
        if (c.conflict) {
            EXPECT_EQ(alertTitle(), localized("PropertyDetail_Conflict_Alert_TT"));
            EXPECT_FALSE(saved());
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
        } else {
            ASSERT_TRUE(saved());
            EXPECT_EQ(recorder->events[0].kind, "add");
            EXPECT_NE(screen->propertyItem()->propertyID(), 0u);
        }
    }
    // The integer row stored at the start and the added text row make two. A third would mean that
    // the refused one had been written as well.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property WHERE name = 'Depth'"), 2u);
}

TEST_F(DefinitionScreenTest, ATypeChangeAsksWithTheNumberOfValuedItems) {
    auto valued = addPublicProperty("Depth", TRPropertyValueTypeText);
    auto bare = addPublicProperty("Note", TRPropertyValueTypeText);
    // Three items hold a value for "Depth" and none for "Note", which decides whether the save
    // asks first and gives the 3 in the message.
    for (uint64_t item : {10001, 10002, 10003})
        addItemWithValue(item, valued->propertyID(), DTValue::stringValueOf("5"));

    // No value: saved at once.
    auto screen = openPublic(bare);
    pickValueType(*screen, TRPropertyValueTypeNumber);
    screen->onClickKeyOperation();
    ASSERT_TRUE(waitFor([&] { return saved() || shownAlert() != nullptr; }));
    ASSERT_TRUE(saved());
    EXPECT_EQ(storedValueType(bare->propertyID()), TRPropertyValueTypeNumber);

    screen = openPublic(valued);
    pickValueType(*screen, TRPropertyValueTypeInteger);
    screen->onClickKeyOperation();
    driver->advance(1);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle().value_or(""), localized("PropertyDetail_Clear_Value_Alert_TT"));
    EXPECT_EQ(alert->alertMessage().value_or(""),
              KSFormat(localized("PropertyDetail_Clear_Value_Alert_MSG_FMT"), uint64_t(3)));
    // While the question is open the delegate has heard nothing.
    EXPECT_FALSE(saved());
    ASSERT_NO_FATAL_FAILURE(tapAlertButton(localized("PropertyDetail_Clear_Value_Alert_Button")));
    ASSERT_TRUE(waitFor([&] { return saved(); }));
    EXPECT_EQ(recorder->events[0].kind, "edit");
    // "5" would read as an integer, yet the values are cleared and not converted.
    EXPECT_EQ(valueCount(valued->propertyID()), 0u);
    EXPECT_EQ(storedValueType(valued->propertyID()), TRPropertyValueTypeInteger);
}

// Clearing and updating are one transaction: a refused update leaves every
// value, the screen tells the failure and stays, the delegate hears nothing.
TEST_F(DefinitionScreenTest, AFailedUpdateAfterClearingLeavesEveryValue) {
    auto valued = addPublicProperty("Depth", TRPropertyValueTypeText);
    for (uint64_t item : {10001, 10002, 10003})
        addItemWithValue(item, valued->propertyID(), DTValue::stringValueOf("5"));
    // Aimed at the definition's own table and installed after the seeding, so that the failure
    // comes with the type update and not with the setup.
    refuse("UPDATE", "t_property");
    auto screen = openPublic(valued);
    pickValueType(*screen, TRPropertyValueTypeInteger);
    screen->onClickKeyOperation();
    driver->advance(1);
    ASSERT_NO_FATAL_FAILURE(tapAlertButton(localized("PropertyDetail_Clear_Value_Alert_Button")));
    ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
    // The question just answered was an alert too, so the title is what identifies this one as the
    // failure.
    EXPECT_EQ(alertTitle(), localized("Common_Error_TT"));
    EXPECT_EQ(shownAlert()->alertMessage().value_or(""), localized("Common_Error_MSG"));
    EXPECT_FALSE(saved());
    EXPECT_EQ(topScreen(), screen);
    EXPECT_TRUE(screen->isEditing());
    // Three values together with the old type show that neither half of the transaction was kept.
    EXPECT_EQ(valueCount(valued->propertyID()), 3u);
    EXPECT_EQ(storedValueType(valued->propertyID()), TRPropertyValueTypeText);
}

TEST_F(DefinitionScreenTest, AFailedClearingOfAClassPropertyIsToldAndNotReported) {
    // Gives the class a t_item row with id 10001, the owner named by the insert below.
    ASSERT_TRUE(db()->executeUpdate(
        "INSERT INTO t_item (id, parent_id, type, update_date) VALUES (10001, 1, 2001, 0)"));
    uint64_t propertyID = 0;
    // The block returns the insert's result, and the new id comes back through &propertyID. The
    // value, the property item and the final count all use that id, so they refer to the same
    // stored definition.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao
            .insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                std::string("Depth"), TRItemPropertyTypeUserDefine, TRPropertyValueTypeText,
                std::nullopt, nullptr, 10001, nullptr, &propertyID, e);
    }));
    addItemWithValue(10002, propertyID, DTValue::stringValueOf("5"));
    // Carries the stored id, so that the screen deals with an existing definition that has a
    // value, and the type change has something to ask about.
    auto depth = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
        propertyID, TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, "Depth", 10001);
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->customPropertyRelations().push_back(
        TRPropertyRelationItem::relationWithPropertyAndValue(depth, nullptr));
    // Hits t_property_lkp, so that the clearing itself is refused, whereas the test above refuses
    // the definition's update. Installed after the seeding, which it must not disturb.
    refuse("UPDATE", "t_property_lkp");

    auto screen = openForClass(depth, featureClass);
    pickValueType(*screen, TRPropertyValueTypeInteger);
    screen->onClickKeyOperation();
    driver->advance(1);
    ASSERT_NO_FATAL_FAILURE(tapAlertButton(localized("PropertyDetail_Clear_Value_Alert_Button")));
    ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(alertTitle(), localized("Common_Error_TT"));
    EXPECT_FALSE(saved());
    EXPECT_EQ(topScreen(), screen);
    EXPECT_EQ(valueCount(propertyID), 1u);
}

// A screen opened to view goes back to viewing after a save, as often as
// the user edits; a screen opened to edit closes.
TEST_F(DefinitionScreenTest, AViewModeScreenReturnsToViewingAfterASave) {
    auto stored = addPublicProperty("Depth", TRPropertyValueTypeText);
    // openPublic would push at once, but here view mode is set before the push, so the screen and
    // its recorder are made by hand.
    recorder = std::make_shared<DefinitionRecorder>();
    auto screen = Screen::viewControllerWithPublicPropertyDelegate(stored, recorder);
    screen->setViewModeWithEditable(true);
    pushOnStack(screen);
    // The second pass starts from the mode the first one left. A screen still in editing would
    // have no tool 24 to tap.
    for (const std::string name : {"Depth m", "Depth ft"}) {
        SCOPED_TRACE(name);
        // Both passes share one recorder. Without clearing it, saved() would be true before the
        // second save had happened.
        recorder->events.clear();
        ASSERT_NO_FATAL_FAILURE(tapTool(*screen, 24));
        EXPECT_EQ(screen->title(), localized("PropertyDetail_Title_Edit"));
        screen->propertyItem()->setName(name);
        ASSERT_NO_FATAL_FAILURE(tapTool(*screen, 28));
        ASSERT_TRUE(waitFor([&] { return saved(); }));
        // Lets the screen move on after the delegate's event before its mode, title and tools are
        // read.
        driver->advance(1);
        EXPECT_EQ(recorder->events[0].kind, "edit");
        EXPECT_FALSE(screen->isEditing());
        EXPECT_EQ(screen->title(), localized("PropertyDetail_Title_View"));
        EXPECT_EQ(toolIDs(*screen), (std::vector<int64_t>{70, 24}));
        EXPECT_EQ(topScreen(), screen);
        // Matching id and name together shows that the stored row itself was renamed.
        EXPECT_EQ(
            countOf(KSFormat("SELECT COUNT(*) FROM t_property WHERE id = %llu AND name = '%@'",
                             stored->propertyID(), name)),
            1u);
    }
}

// Tool 24 starts editing, 28 saves and 20 leads to the delete question. Whole vectors are
// compared, so the order of the buttons counts too. Among these cases 20 appears only while a
// stored property is being edited.
TEST_F(DefinitionScreenTest, ToolBarFollowsModeAndProperty) {
    auto stored = addPublicProperty("Depth", TRPropertyValueTypeText);
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    auto recorderKeep = std::make_shared<DefinitionRecorder>();
    struct Case {
        std::string opened;
        // Called when the loop reaches the case, so a screen is built just before its push. The
        // lambdas capture locals by reference and must not be kept beyond this test.
        std::function<std::shared_ptr<Screen>()> make;
        std::vector<int64_t> buttons;
        // After a tap on Edit; empty when not offered.
        std::vector<int64_t> editingButtons;
    } cases[] = {
        {"view mode, not editable",
         [&] {
             auto s = Screen::viewControllerWithPublicPropertyDelegate(stored, recorderKeep);
             s->setViewModeWithEditable(false);
             return s;
         },
         {70},
         {}},
        {"view mode, editable",
         [&] {
             auto s = Screen::viewControllerWithPublicPropertyDelegate(stored, recorderKeep);
             s->setViewModeWithEditable(true);
             return s;
         },
         {70, 24},
         {70, 20, 28}},
        {"new public property",
         [&] { return Screen::viewControllerWithPublicPropertyDelegate(nullptr, recorderKeep); },
         {70, 26},
         {}},
        {"new class property not in the relations",
         [&] {
             // A new class property gets 28 where the new public one gets 26.
             return Screen::
                 viewControllerForAddingPropertyBelongsToFeatureClassWithValueTypeDelegate(
                     featureClass, TRPropertyValueTypeText, recorderKeep);
         },
         {70, 28},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened);
        auto screen = c.make();
        pushOnStack(screen);
        EXPECT_EQ(toolIDs(*screen), c.buttons);
        // Without tool 24 there is nothing to tap, and tapTool would fail the case.
        if (c.editingButtons.empty())
            continue;
        ASSERT_NO_FATAL_FAILURE(tapTool(*screen, 24));
        EXPECT_TRUE(screen->isEditing());
        EXPECT_EQ(toolIDs(*screen), c.editingButtons);
    }
}

} // namespace
