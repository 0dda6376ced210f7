// The public custom properties screen over a real store: the empty state
// and its tool bar, adding and deleting through the definition screen and
// the table, the name sort and the custom order with moves written to the
// store, and store refusals (SQLite triggers) answered with the common
// error and the stored order.

#include <gtest/gtest.h>

#include "detail/properties/PropertyScreensSupport.h"
#include "detail/properties/TRPropertyDetailViewController.h"
#include "detail/properties/TRPublicPropertiesViewController.h"
#include "store/dao/StoreTestSupport.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/shadow/KSShadowMenu.h"

using namespace property_screens_test;
using platform::IndexPath;
using PublicScreen = TRPublicPropertiesViewController;
using PublicNames = std::vector<std::string>;
using PublicToolIDs = std::vector<int64_t>;

namespace {

// The expected tool bars, compared whole, so both the ids and their order count. A list with rows
// adds 59 and 24 to the empty bar, and editing swaps only the last id, 24 for 28. The ids are
// written out as numbers, so a renumbering in the screen class fails these tests.
const PublicToolIDs kPublicEmptyTools{70, 18};
const PublicToolIDs kPublicListTools{70, 59, 18, 24};
const PublicToolIDs kPublicEditingTools{70, 59, 18, 28};

// Helpers work on the one screen that open() creates, so a test fills the store if it needs rows,
// calls open(), and only then uses them. An ASSERT inside a helper returns from that helper alone;
// the tests wrap such calls in ASSERT_NO_FATAL_FAILURE to stop as well.
class PublicPropertiesTest : public PropertyScreenTest {
protected:
    void open() {
        screen = PublicScreen::initWithDefaultNib();
        pushOnStack(screen);
    }
    platform::TableView& table() { return *screen->tableView(); }

    // The rows' titles as drawn.
    PublicNames shownTitles() {
        PublicNames titles;
        // Each row is scrolled into view and laid out before it is asked for its cell, without
        // animation so that the cell can be read at once. A row that still has no cell becomes
        // "<no cell>", which fails the caller's comparison visibly instead of crashing on a null
        // pointer.
        for (int64_t row = 0; row < table().numberOfRowsInSection(0); ++row) {
            table().scrollToRowAtIndexPathAtScrollPositionAnimated(
                IndexPath{0, row}, platform::TableViewScrollPosition::None, false);
            table().layoutIfNeeded();
            auto cell = table().cellForRowAtIndexPath(IndexPath{0, row});
            titles.push_back(cell ? cell->textLabel()->text() : "<no cell>");
        }
        return titles;
    }
    // Names from the screen's own list, whatever the table draws. Beside shownTitles() and
    // storedOrder() it tells whether list, rows and store still agree.
    PublicNames listedNames() {
        PublicNames names;
        for (const auto& property : screen->properties())
            names.push_back(property->name());
        return names;
    }
    // Public definitions in the store's order, read by python's sqlite3.
    std::string storedOrder() {
        // A second connection reads the file, so only committed changes are seen. A NULL name
        // becomes '' because join takes strings only, and an unnamed property therefore shows as
        // nothing between two bars. print ends the text with a newline: no properties at all gives
        // "\n".
        return tervio::test::pythonOverStore(
            "c = sqlite3.connect(path)\n"
            "print('|'.join(r[0] or '' for r in c.execute('SELECT name FROM t_property WHERE "
            "feature_class_id IS NULL ORDER BY order_idx')))\n");
    }

    // Adds a property the way a user does: add, a value type from the
    // picker, a name typed into the definition screen, save.
    void addThroughDefinitionScreen(const std::string& name, TRPropertyValueType valueType) {
        tapTool(*screen, PublicScreen::kAddToolViewID);
        auto panel =
            std::dynamic_pointer_cast<TRSimpleTablePanelController>(screen->valueTypePanel());
        ASSERT_NE(panel, nullptr);
        // The picker's rows are taken to follow this list, so the index of the type is its row.
        // The title check before the tap catches a picker in another order, which would otherwise
        // create a property of the wrong type.
        auto types = TRPropertyDetailViewController::valueTypesEnabledForPropertyItemFeatureClass(
            nullptr, nullptr);
        auto found = std::find(types.begin(), types.end(), valueType);
        ASSERT_NE(found, types.end());
        auto row =
            panel->tableView()->cellForRowAtIndexPath(IndexPath{0, int64_t(found - types.begin())});
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->textLabel()->text(), TRPropertyItem::stringForValueType(valueType));
        tapView(*row);
        // The definition screen arrives some time after the tap, so the cast below has to wait
        // until another screen is on top.
        ASSERT_TRUE(waitFor([&] { return topScreen() != screen; }));
        auto definition = std::dynamic_pointer_cast<TRPropertyDetailViewController>(topScreen());
        ASSERT_NE(definition, nullptr);
        EXPECT_TRUE(definition->isCreatingNewProperty());
        EXPECT_EQ(definition->propertyItem()->valueType(), valueType);
        auto field = definition->nameFieldCell();
        ASSERT_NE(field, nullptr);
        // No tap goes to the field: the new definition must open with the name field focused, or
        // the typed text would not land in it.
        ASSERT_TRUE(field->isFirstResponder());
        driver->typeText(name);
        driver->advance(0.5);
        definition->onClickKeyOperation();
        // Saving has to bring the list back by itself. The time that passes afterwards lets
        // callers read the rows right away.
        ASSERT_TRUE(waitFor([&] { return topScreen() == screen; }));
        driver->advance(1.5);
    }
    // Drags a row by its reorder control down (or up) by some rows.
    void dragRow(int64_t row, double rows) {
        auto cell = table().cellForRowAtIndexPath(IndexPath{0, row});
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->reorderControl(), nullptr);
        const platform::Point grip = middle(inWindow(*cell->reorderControl()));
        // Ten equal moves cover the rows asked for plus a fifth of a row, so that the dragged row
        // clearly passes its target place. With rows 50 points high and rows = 2 that is 110
        // points in all, 11 for each move.
        const double step = cell->bounds().height * (rows + 0.2) / 10;
        const uint64_t finger = driver->touchDown(grip);
        // The finger travels in small timed moves, not one jump, so the table can follow the drag
        // and shift the other rows on the way.
        for (int i = 1; i <= 10; ++i) {
            driver->advance(0.02);
            driver->touchMove(finger, platform::Point{grip.x, grip.y + step * i});
        }
        driver->touchUp(finger);
        // The drop settles first, then work queued on the main loop runs, then what that work
        // started gets its time. Callers check rows, store and alert straight after this.
        driver->advance(0.5);
        platform::RunLoop::drainMain();
        driver->advance(0.5);
    }
    void chooseSort(const std::string& titleKey) {
        tapTool(*screen, PublicScreen::kSortToolViewID);
        auto menu = std::dynamic_pointer_cast<KSShadowMenu>(screen->sortMenu());
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->sections());
        // The entry is found by its localized title, so the test does not depend on its section or
        // row in the menu.
        for (const auto& section : *menu->sections())
            for (const auto& cell : section->cells())
                if (cell->textLabel()->text() == localized(titleKey)) {
                    driver->tap(middle(inWindow(*cell)));
                    driver->advance(0.6);
                    // The screen may be busy while it sorts; reading the rows before that ends
                    // could still give the previous order.
                    ASSERT_TRUE(waitFor([&] { return !screen->isShowingBusyScreen(); }));
                    driver->advance(0.5);
                    return;
                }
        // Reached only when no entry carried the title, since a match returns from inside the
        // loops.
        FAIL() << "no menu entry " << titleKey;
    }
    // Deletes a row by the table's editing controls, answering the question.
    void deleteRowConfirmed(int64_t row) {
        // Needs the table in editing mode, since the row must have an editing control. It says
        // nothing about the outcome, so it serves both for deletions that succeed and for those
        // the store refuses.
        auto cell = table().cellForRowAtIndexPath(IndexPath{0, row});
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->editingControl(), nullptr);
        // Three answers are needed: the editing control brings out the confirmation button, that
        // button raises the question, and the question's Delete entry confirms it.
        tapView(*cell->editingControl());
        ASSERT_NE(cell->deleteConfirmationButton(), nullptr);
        tapView(*cell->deleteConfirmationButton());
        EXPECT_EQ(alertTitle(), localized("PropertyDetail_Confirm_Delete_TT"));
        ASSERT_NO_FATAL_FAILURE(tapAlertButton(localized("Delete")));
        platform::RunLoop::drainMain();
        driver->advance(1);
    }

    // Null until open() has run; table() and the other helpers dereference it unchecked.
    std::shared_ptr<PublicScreen> screen;
};

// The row count is 1 for an empty list and for a list of one property, so the count alone proves
// nothing. The class of the cell tells them apart: TRInfomationCell for the placeholder,
// TRSimpleCell for a property.
TEST_F(PublicPropertiesTest, EmptyListAddFirstAndDeleteLast) {
    open();
    EXPECT_EQ(screen->title(), localized("Custom_Properties_Public_TT"));
    ASSERT_EQ(table().numberOfRowsInSection(0), 1);
    auto empty = std::dynamic_pointer_cast<TRInfomationCell>(table().cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->infoLabel()->text(), localized("MyMap_No_Item_TT"));
    EXPECT_TRUE(empty->infoLabel()->font().bold);
    EXPECT_EQ(empty->infoLabel()->font().pointSize, PublicScreen::kEmptyFontSize);
    EXPECT_EQ(toolIDs(*screen), kPublicEmptyTools);
    // The placeholder opens nothing and cannot be deleted.
    tapView(*empty);
    EXPECT_EQ(topScreen(), screen);
    EXPECT_FALSE(screen->tableViewCanEditRowAtIndexPath(table(), {0, 0}));

    ASSERT_NO_FATAL_FAILURE(addThroughDefinitionScreen("Depth", TRPropertyValueTypeNumber));
    EXPECT_EQ(storedOrder(), "Depth\n");
    ASSERT_EQ(table().numberOfRowsInSection(0), 1);
    auto row = std::dynamic_pointer_cast<TRSimpleCell>(table().cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->textLabel()->text(), "Depth");
    EXPECT_EQ(row->detailTextLabel()->text(),
              TRPropertyItem::stringForValueType(TRPropertyValueTypeNumber));
    EXPECT_EQ(toolIDs(*screen), kPublicListTools);

    tapTool(*screen, PublicScreen::kEditToolViewID);
    EXPECT_TRUE(table().isEditing());
    EXPECT_EQ(toolIDs(*screen), kPublicEditingTools);
    ASSERT_NO_FATAL_FAILURE(deleteRowConfirmed(0));
    EXPECT_EQ(storedOrder(), "\n");
    EXPECT_TRUE(screen->properties().empty());
    // Nobody taps the quit tool here: losing the last property must end editing by itself and
    // bring back the placeholder and the short tool bar.
    EXPECT_FALSE(table().isEditing());
    ASSERT_EQ(table().numberOfRowsInSection(0), 1);
    EXPECT_NE(std::dynamic_pointer_cast<TRInfomationCell>(table().cellForRowAtIndexPath({0, 0})),
              nullptr);
    EXPECT_EQ(toolIDs(*screen), kPublicEmptyTools);
}

// A tap opens the definition to view (with Edit) outside editing and to edit
// inside; a saved edit shows in its row.
TEST_F(PublicPropertiesTest, RowsOpenTheDefinitionAndShowItsEdits) {
    addPublicProperty("Depth", TRPropertyValueTypeNumber);
    addPublicProperty("Kind", TRPropertyValueTypeText);
    open();
    struct Case {
        bool editing;
        bool viewMode;
    } cases[] = {{false, true}, {true, false}};
    // The order of the cases matters: both use the same screen and row. The first runs with the
    // table not editing, the second switches editing on and renames what the first one saved, so
    // "Kind B" is what the store holds at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editing);
        if (c.editing)
            tapTool(*screen, PublicScreen::kEditToolViewID);
        tapView(*table().cellForRowAtIndexPath({0, 1}));
        auto definition = std::dynamic_pointer_cast<TRPropertyDetailViewController>(topScreen());
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->viewMode(), c.viewMode);
        EXPECT_TRUE(definition->editable());
        // The definition must refer to the very property object the list holds for row 1, not
        // merely to one with the same name.
        EXPECT_EQ(definition->oldPropertyItem(), screen->properties()[1]);
        // In view mode the key operation first switches to editing, and only the second call below
        // saves. A definition opened for editing needs just that one call.
        if (c.viewMode) {
            definition->onClickKeyOperation();
            driver->advance(1);
            ASSERT_TRUE(definition->isEditing());
        }
        definition->propertyItem()->setName(c.editing ? "Kind B" : "Kind A");
        definition->onClickKeyOperation();
        ASSERT_TRUE(waitFor([&] { return !definition->isShowingBusyScreen(); }));
        // After a save the definition may stay on top or close by itself. Both are accepted: back
        // is used only if it is still there.
        if (topScreen() != screen) {
            definition->onClickBackOperation();
            ASSERT_TRUE(waitFor([&] { return topScreen() == screen; }));
        }
        driver->advance(1.5);
        EXPECT_EQ(shownTitles(), (PublicNames{"Depth", c.editing ? "Kind B" : "Kind A"}));
    }
    EXPECT_EQ(storedOrder(), "Depth|Kind B\n");
}

// Digits compare as numbers, so x2 comes before x10 because 2 < 10, while a comparison by
// characters would put x10 first. The empty name goes last, though plain string order would put it
// first.
TEST_F(PublicPropertiesTest, ByNameDigitsByValueUnnamedLastAndNoMoves) {
    for (const char* name : {"x10", "", "x2", "Apple"})
        addPublicProperty(name, TRPropertyValueTypeText);
    open();
    EXPECT_EQ(shownTitles(), (PublicNames{"x10", "", "x2", "Apple"}));
    tapTool(*screen, PublicScreen::kEditToolViewID);
    // The control is there in the custom order, so its absence further down is due to the name
    // sort and not to a table that is not editing.
    EXPECT_NE(table().cellForRowAtIndexPath({0, 0})->reorderControl(), nullptr);

    ASSERT_NO_FATAL_FAILURE(chooseSort("Custom_Property_Sort_By_Name"));
    EXPECT_EQ(screen->sortMode(), PublicScreen::kSortModeByName);
    EXPECT_EQ(shownTitles(), (PublicNames{"Apple", "x2", "x10", ""}));
    for (int64_t row = 0; row < 4; ++row) {
        EXPECT_FALSE(screen->tableViewCanMoveRowAtIndexPath(table(), {0, row}));
        EXPECT_EQ(table().cellForRowAtIndexPath({0, row})->reorderControl(), nullptr) << row;
    }
    // The name sort is for display only: the store keeps the order of insertion, the unnamed
    // property between the two bars.
    EXPECT_EQ(storedOrder(), "x10||x2|Apple\n");
}

// Moves are written and survive a detour through the name sort; a property
// added while sorted by name sits at its alphabetical place, then last in
// the custom order.
TEST_F(PublicPropertiesTest, CustomOrderKeepsMovesAndAddsLast) {
    for (const char* name : {"d", "b", "c", "a"})
        addPublicProperty(name, TRPropertyValueTypeText);
    open();
    tapTool(*screen, PublicScreen::kEditToolViewID);
    // Row 0 goes down two places: d, b, c, a becomes b, c, d, a. The rows, the store and the
    // missing alert together show that the move was written.
    ASSERT_NO_FATAL_FAILURE(dragRow(0, 2));
    EXPECT_EQ(shownTitles(), (PublicNames{"b", "c", "d", "a"}));
    EXPECT_EQ(storedOrder(), "b|c|d|a\n");
    EXPECT_EQ(shownAlert(), nullptr);

    ASSERT_NO_FATAL_FAILURE(chooseSort("Custom_Property_Sort_By_Name"));
    EXPECT_EQ(shownTitles(), (PublicNames{"a", "b", "c", "d"}));
    tapTool(*screen, PublicScreen::kQuitEditToolViewID);
    // "bb" has different places in the two orders, between b and c by name but last in the custom
    // order, so a mix-up of the two would show.
    ASSERT_NO_FATAL_FAILURE(addThroughDefinitionScreen("bb", TRPropertyValueTypeInteger));
    EXPECT_EQ(shownTitles(), (PublicNames{"a", "b", "bb", "c", "d"}));

    ASSERT_NO_FATAL_FAILURE(chooseSort("Custom_Property_Sort_Custom"));
    EXPECT_EQ(screen->sortMode(), PublicScreen::kSortModeCustom);
    EXPECT_EQ(shownTitles(), (PublicNames{"b", "c", "d", "a", "bb"}));
    EXPECT_EQ(storedOrder(), "b|c|d|a|bb\n");
}

// A deletion leaves a gap in the positions; a property added after it
// still comes last once the custom order is back.
TEST_F(PublicPropertiesTest, AnAddAfterADeleteStaysLastInCustomOrder) {
    for (const char* name : {"a", "b", "c"})
        addPublicProperty(name, TRPropertyValueTypeText);
    open();
    tapTool(*screen, PublicScreen::kEditToolViewID);
    // If a, b, c hold positions 0, 1, 2, deleting a leaves 1 and 2. A new position taken from the
    // count of rows would be 2 again and tie with c.
    ASSERT_NO_FATAL_FAILURE(deleteRowConfirmed(0));
    tapTool(*screen, PublicScreen::kQuitEditToolViewID);
    ASSERT_NO_FATAL_FAILURE(chooseSort("Custom_Property_Sort_By_Name"));
    // "A0" sorts first by name, so finding it last afterwards can only come from its stored
    // position.
    ASSERT_NO_FATAL_FAILURE(addThroughDefinitionScreen("A0", TRPropertyValueTypeText));
    EXPECT_EQ(shownTitles(), (PublicNames{"A0", "b", "c"}));
    ASSERT_NO_FATAL_FAILURE(chooseSort("Custom_Property_Sort_Custom"));
    EXPECT_EQ(shownTitles(), (PublicNames{"b", "c", "A0"}));
    EXPECT_EQ(storedOrder(), "b|c|A0\n");
}

// The store refuses: the common error shows and the rows are drawn in the
// stored order, nothing removed or moved.
TEST_F(PublicPropertiesTest, StoreRefusalsShowTheErrorAndTheStoredOrder) {
    for (const char* name : {"a", "b", "c", "d"})
        addPublicProperty(name, TRPropertyValueTypeText);
    open();
    tapTool(*screen, PublicScreen::kEditToolViewID);

    // Set only after the rows are stored and the screen is open, so that the refusal meets the
    // write of the move and not the preparation.
    refuse("UPDATE", "t_property");
    ASSERT_NO_FATAL_FAILURE(dragRow(0, 2));
    EXPECT_EQ(alertTitle(), localized("Common_Error_TT"));
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertMessage().value_or(""), localized("Common_Error_MSG"));
    // List, rows and store are checked apart: the drag has already moved the row on screen, and
    // the screen has to take that back to match the store.
    EXPECT_EQ(listedNames(), (PublicNames{"a", "b", "c", "d"}));
    EXPECT_EQ(shownTitles(), (PublicNames{"a", "b", "c", "d"}));
    EXPECT_EQ(storedOrder(), "a|b|c|d\n");
    // The error has to go first, because the next deletion reads the title of the alert shown and
    // expects the question there.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    driver->advance(0.5);

    refuse("DELETE", "t_property");
    ASSERT_NO_FATAL_FAILURE(deleteRowConfirmed(1));
    EXPECT_EQ(alertTitle(), localized("Common_Error_TT"));
    EXPECT_EQ(listedNames(), (PublicNames{"a", "b", "c", "d"}));
    EXPECT_EQ(shownTitles(), (PublicNames{"a", "b", "c", "d"}));
    EXPECT_EQ(storedOrder(), "a|b|c|d\n");
    // Unlike the deletion of the last property, a refused one leaves the table in editing with its
    // tools, so the user can try again.
    EXPECT_TRUE(table().isEditing());
    EXPECT_EQ(toolIDs(*screen), kPublicEditingTools);
}

} // namespace
