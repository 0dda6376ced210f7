/*
 * Drives the property chooser with simulated typing, taps and rendering, then checks what it
 * lists, what it hands back and what is left in t_property. The fixture pushes a chooser whose
 * three callbacks append to the chosen, edited and deleted vectors. A test reads the outcome from
 * those vectors, from the screen on top of the stack and from SQL counts. Choosing takes the
 * chooser off the top of the stack, while a refusal leaves it there, and a definition screen
 * opened from it returns to it after a save or a deletion.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "detail/properties/PropertyScreensSupport.h"
#include "detail/properties/TRInputPropertyViewController.h"
#include "ui/TestDriver.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"

using namespace property_screens_test;
using platform::IndexPath;
using Chooser = TRInputPropertyViewController;
using PropertyPtr = std::shared_ptr<TRPropertyItem>;

namespace {

class ChooserTest : public PropertyScreenTest {
protected:
    // The callbacks write into this fixture's vectors. Nothing here empties them, so a test that
    // opens several choosers must clear what it checks in between.
    std::shared_ptr<Chooser>
    open(const std::optional<platform::IndexSet>& excluded = std::nullopt) {
        auto chooser = Chooser::
            controllerWithExcludedPropertyIDsCompletionBlockPropertyDidEditBlockPropertyDidDeleteBlock(
                excluded, [this](const PropertyPtr& p) { chosen.push_back(p); },
                [this](const PropertyPtr& p) { edited.push_back(p); },
                [this](const PropertyPtr& p) { deleted.push_back(p); });
        pushOnStack(chooser);
        return chooser;
    }
    // Advances the driver after typing, so that callers read the list once the text has been
    // handled. The field keeps the focus, which a later bare typeText call such as the return key
    // relies on. Empty text only moves the focus.
    void typeIntoField(Chooser& chooser, const std::string& text) {
        chooser.propertyInputView()->textField()->becomeFirstResponder();
        if (!text.empty())
            driver->typeText(text);
        driver->advance(1);
    }
    // Names come from the filtered model in its order, duplicates kept, and not from the cells.
    // Tests pair this with numberOfRowsInSection to show that the table followed the model.
    static std::vector<std::string> listedNames(const Chooser& chooser) {
        std::vector<std::string> names;
        for (const auto& p : chooser.filteredProperties())
            names.push_back(p->name());
        return names;
    }
    std::shared_ptr<platform::TableViewCell> listCell(Chooser& chooser, int64_t row) {
        return chooser.tableView()->cellForRowAtIndexPath(IndexPath{Chooser::kListSection, row});
    }

    // The darkest grey level drawn inside the view (rendered window).
    int darkestIn(const platform::Bitmap& bitmap, const platform::View& view) {
        // The rectangle is in window units and the bitmap in pixels, so both axes are multiplied
        // by the width ratio. With a window 300 wide drawn 600 pixels wide the scale is 2, and a
        // view at y 10 with height 20 covers pixel rows 20 to 59. The view has to lie inside the
        // window, since the loops do no clipping.
        platform::Rect r = inWindow(view);
        double scale = double(bitmap.width()) / window->bounds().width;
        // Starting from white means that a view of zero size reports 255.
        int darkest = 255;
        for (uint32_t y = uint32_t(r.y * scale); y < uint32_t((r.y + r.height) * scale); ++y)
            for (uint32_t x = uint32_t(r.x * scale); x < uint32_t((r.x + r.width) * scale); ++x) {
                auto p = platform::pixelAt(bitmap, x, y);
                // Grey is the plain mean of the three channels, so pure red (255, 0, 0) counts as
                // 85. On a light background the minimum finds the text strokes.
                darkest = std::min(darkest, (p.r + p.g + p.b) / 3);
            }
        return darkest;
    }

    // Filled in call order. Tests also check for silence: an empty chosen shows that editing or
    // deleting did not choose as well.
    std::vector<PropertyPtr> chosen;
    std::vector<PropertyPtr> edited;
    std::vector<PropertyPtr> deleted;
};

// Once trimmed, the text matches anywhere in a name: it opens "altitude", begins at the second
// letter of "Salt" and is absent from "Depth".
TEST_F(ChooserTest, TheFilterTrimsBlanksAndIgnoresCase) {
    addPublicProperty("altitude", TRPropertyValueTypeNumber);
    addPublicProperty("Salt", TRPropertyValueTypeText);
    addPublicProperty("Depth", TRPropertyValueTypeText);
    auto chooser = open();
    EXPECT_EQ(chooser->tableView()->numberOfRowsInSection(Chooser::kListSection), 3);
    typeIntoField(*chooser, "  ALT ");
    EXPECT_EQ(listedNames(*chooser), (std::vector<std::string>{"altitude", "Salt"}));
    EXPECT_EQ(chooser->tableView()->numberOfRowsInSection(Chooser::kListSection), 2);
}

// The return key: the only listed definition of exactly that name is
// chosen without a write; any other name is created or reused as a text
// definition; an empty name or a failed write keeps the screen.
TEST_F(ChooserTest, ReturnKeyChoosesCreatesOrRefuses) {
    enum Result { ChosenListed, TextHandedBack, EmptyAlert, FaultAlert };
    struct Case {
        std::string label;
        std::vector<std::pair<std::string, TRPropertyValueType>> stored;
        // Puts the first stored definition's id in the exclusion set, so stored must not be empty
        // when this is true.
        bool excludeFirst;
        std::string typed;
        bool fault;
        Result result;
        // For TextHandedBack: the stored definition reused, or -1 for new.
        int reused;
    } cases[] = {
        {"only listed name, excluded",
         {{"Depth", TRPropertyValueTypeInteger}},
         true,
         "Depth",
         false,
         ChosenListed,
         0},
        {"listed twice, one text",
         {{"Depth", TRPropertyValueTypeInteger}, {"Depth", TRPropertyValueTypeText}},
         false,
         "Depth",
         false,
         TextHandedBack,
         1},
        {"listed twice, no text",
         {{"Depth", TRPropertyValueTypeInteger}, {"Depth", TRPropertyValueTypeNumber}},
         false,
         "Depth",
         false,
         TextHandedBack,
         -1},
        {"empty", {{"Depth", TRPropertyValueTypeText}}, false, "  ", false, EmptyAlert, -1},
        {"new name, store fault", {}, false, "Colour", true, FaultAlert, -1},
    };
    // With "Depth" stored as integer and as number, the name is listed twice and neither is text,
    // so return adds a third row of text type. With a single integer "Depth" the integer itself
    // comes back although it is excluded: exclusion blocks a tap on the row, not the return key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Rows and trigger outlast a pass of the loop. A trigger left in place would refuse the
        // inserts of a following case.
        exec("DELETE FROM t_property");
        exec("DROP TRIGGER IF EXISTS refuse_INSERT_t_property");
        chosen.clear();
        std::vector<PropertyPtr> stored;
        for (const auto& [name, type] : c.stored)
            stored.push_back(addPublicProperty(name, type));
        // Installed after the definitions are stored, because it refuses inserts into that same
        // table.
        if (c.fault)
            refuse("INSERT", "t_property");
        std::optional<platform::IndexSet> excluded;
        if (c.excludeFirst)
            excluded = platform::IndexSet{stored[0]->propertyID()};
        auto chooser = open(excluded);
        typeIntoField(*chooser, c.typed);
        // Both readings are taken after typing and just before return, so that a difference points
        // to the return key. COALESCE turns the NULL that MAX gives for an empty table into 0.
        uint64_t rowsBefore = countOf("SELECT COUNT(*) FROM t_property");
        double changedBefore =
            double(countOf("SELECT COALESCE(MAX(update_date), 0) FROM t_property"));
        // Reaches the field that typeIntoField left focused.
        driver->typeText("\n");
        driver->advance(1);
        switch (c.result) {
        case ChosenListed:
            ASSERT_EQ(chosen.size(), 1u);
            EXPECT_EQ(chosen[0]->propertyID(), stored[0]->propertyID());
            EXPECT_NE(topScreen(), chooser);
            // An equal row count rules out an added row, and an equal newest update_date is the
            // sign that no stored row was rewritten.
            EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property"), rowsBefore);
            EXPECT_EQ(double(countOf("SELECT COALESCE(MAX(update_date), 0) FROM t_property")),
                      changedBefore);
            break;
        case TextHandedBack:
            ASSERT_EQ(chosen.size(), 1u);
            EXPECT_EQ(chosen[0]->valueType(), TRPropertyValueTypeText);
            EXPECT_EQ(chosen[0]->name(), c.typed);
            if (c.reused >= 0) {
                EXPECT_EQ(chosen[0]->propertyID(), stored[size_t(c.reused)]->propertyID());
                EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property"), rowsBefore);
            } else {
                EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property"), rowsBefore + 1);
                // Looking the type up by the returned id shows that the object handed back carries
                // the id of the new row.
                EXPECT_EQ(countOf(KSFormat("SELECT value_type FROM t_property WHERE id = %llu",
                                           chosen[0]->propertyID())),
                          uint64_t(TRPropertyValueTypeText));
            }
            EXPECT_NE(topScreen(), chooser);
            break;
        case EmptyAlert:
        case FaultAlert:
            EXPECT_EQ(alertTitle(),
                      localized(c.result == EmptyAlert ? "ChooseProperty_Alert_Empty_Name_TT"
                                                       : "Common_Error_TT"));
            EXPECT_TRUE(chosen.empty());
            EXPECT_EQ(topScreen(), chooser);
            EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property"), rowsBefore);
            // An alert left open could be read in place of the one the next case expects.
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
            break;
        }
    }
}

TEST_F(ChooserTest, AnExcludedRowIsGreyAndDeafButItsEditButtonOpensTheDefinition) {
    auto depth = addPublicProperty("Depth", TRPropertyValueTypeText);
    addPublicProperty("Kind", TRPropertyValueTypeText);
    auto chooser = open(platform::IndexSet{depth->propertyID()});
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(listCell(*chooser, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->textColor(),
              TRUIResourceManager::currentScheme().cellDisabledTitleColor());
    auto other = std::dynamic_pointer_cast<TRSimpleCell>(listCell(*chooser, 1));
    ASSERT_NE(other, nullptr);
    auto bitmap = driver->render();
    ASSERT_NE(bitmap, nullptr);
    // Judges what was drawn, not just the colour that was set. The excluded name's darkest pixel
    // must be more than 60 levels lighter than the other's, so against pure black at 0 it needs at
    // least 61.
    EXPECT_GT(darkestIn(*bitmap, *cell->textLabel()), darkestIn(*bitmap, *other->textLabel()) + 60);

    tapView(*cell->textLabel());
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(topScreen(), chooser);

    ASSERT_NE(cell->accessoryView(), nullptr);
    // The accessory takes its own taps inside the deaf row, so an excluded definition can still be
    // edited.
    tapView(*cell->accessoryView());
    auto definition = std::dynamic_pointer_cast<TRPropertyDetailViewController>(topScreen());
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->oldPropertyItem()->propertyID(), depth->propertyID());
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ChooserTest, AddOffersTheNineValueTypesInOrder) {
    auto chooser = open();
    typeIntoField(*chooser, "Colour");
    auto key = chooser->footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(71);
    ASSERT_NE(key, nullptr);
    tapView(*key->button());
    std::shared_ptr<TRSimpleTablePanelController> panel;
    // The panel is a child controller and not a screen on the stack, so topScreen() would not find
    // it.
    for (const auto& child : chooser->childViewControllers())
        if (auto p = std::dynamic_pointer_cast<TRSimpleTablePanelController>(child))
            panel = p;
    ASSERT_NE(panel, nullptr);
    // Order matters as much as content, because a selection is reported as a bare row index.
    const std::vector<TRPropertyValueType> expected = {1, 11, 12, 13, 14, 15, 20, 21, 30};
    ASSERT_EQ(panel->cellCount(), expected.size());
    for (size_t row = 0; row < expected.size(); ++row)
        EXPECT_EQ(panel->cellBlock()(row)->textLabel()->text(),
                  TRPropertyItem::stringForValueType(expected[row]));

    // Choosing a type opens the definition of a new property of that type.
    panel->selectionBlock()(3);
    chooser->hideChildViewControllerAnimatedCompletion(panel, false, nullptr);
    driver->advance(1);
    auto definition = std::dynamic_pointer_cast<TRPropertyDetailViewController>(topScreen());
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->propertyItem()->valueType(), TRPropertyValueTypeNumber);
    EXPECT_EQ(definition->propertyItem()->name(), "Colour");
    EXPECT_TRUE(definition->isCreatingNewProperty());

    // Saved there, it is stored and listed first; nothing is chosen yet.
    definition->onClickKeyOperation();
    ASSERT_TRUE(waitFor([&] { return topScreen() == chooser; }));
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(chooser->filteredProperties().empty());
    const auto& added = chooser->filteredProperties().front();
    EXPECT_EQ(added->name(), "Colour");
    EXPECT_EQ(added->valueType(), TRPropertyValueTypeNumber);
    EXPECT_NE(added->propertyID(), 0u);
    // The field still holds "Colour", so the new definition has to pass the filter to be the one
    // row shown.
    EXPECT_EQ(chooser->tableView()->numberOfRowsInSection(Chooser::kListSection), 1);
    EXPECT_TRUE(edited.empty());
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ChooserTest, ADefinitionDeletedOnItsScreenLeavesTheList) {
    auto depth = addPublicProperty("Depth", TRPropertyValueTypeText);
    addPublicProperty("Kind", TRPropertyValueTypeText);
    auto chooser = open();
    ASSERT_EQ(chooser->filteredProperties().size(), 2u);
    // Passes the object that the chooser itself holds, found by id.
    for (const auto& listed : chooser->properties())
        if (listed->propertyID() == depth->propertyID())
            chooser->startEditingProperty(listed);
    driver->advance(1);
    auto definition = std::dynamic_pointer_cast<TRPropertyDetailViewController>(topScreen());
    ASSERT_NE(definition, nullptr);
    // A fatal failure inside a helper ends only that helper. The wrapper stops the test too, which
    // would otherwise go on to look for an alert that never opened.
    ASSERT_NO_FATAL_FAILURE(tapTool(*definition, 20));
    ASSERT_NO_FATAL_FAILURE(tapAlertButton(localized("Delete")));
    EXPECT_EQ(topScreen(), chooser);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0]->propertyID(), depth->propertyID());
    // Callback, filtered names, table rows and stored row are checked separately, since one could
    // be updated without the others.
    EXPECT_EQ(listedNames(*chooser), std::vector<std::string>{"Kind"});
    EXPECT_EQ(chooser->tableView()->numberOfRowsInSection(Chooser::kListSection), 1);
    EXPECT_EQ(
        countOf(KSFormat("SELECT COUNT(*) FROM t_property WHERE id = %llu", depth->propertyID())),
        0u);
    EXPECT_TRUE(chosen.empty());
}

} // namespace
