/*
 * Drives the bulk panel through its own handlers and checks what comes out: stored property
 * values, saved settings, the map's edit posts and the look of the form. The fixture's tests add
 * items with addMember, call open() to put a new panel over those items, then either use set() and
 * closeAlert() for a full round of typing, applying and confirming, or call a handler directly and
 * look for the child panel or menu it brings up. Clock and animations move only through the
 * driver, so steps are followed by an advance before anything is checked. The settings DAO and the
 * class manager are shared objects, so tests that depend on stored settings write them before
 * open().
 */
#include "PropertyActionsSupport.h"

#include "detail/input/TRInputSnapPanelViewControllers.h"
#include "detail/properties/TRBulkEditPropertySettingCellView.h"
#include "detail/properties/TRBulkSetPropertyValuesPanelViewController.h"
#include "foundation/text/KSStringCore.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/table/KSSimpleCellSection.h"

namespace property_actions_test {
namespace {

using property_screens_test::localized;

// Items of two feature classes and unclassified ones in a real store, the
// bulk panel shown over a screen.
class BulkPanelTest : public PropertyActionsTest {
protected:
    // The class manager is shared and not owned by the fixture, so classes registered by addClass
    // are taken out by ID here. The panel is let go first, while the screen and store of the base
    // fixture still exist.
    void TearDown() override {
        panel.reset();
        for (uint64_t id : classes)
            TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(id);
        PropertyActionsTest::TearDown();
    }

    // A class has to be known in two places: the store, through the insert, and the shared
    // manager, through addFeatureClass. The returned ID is what addMember takes to put an item
    // into the class.
    uint64_t addClass(const std::string& title) {
        auto made = std::make_shared<TRUserFeatureClass>();
        made->setTitle(title);
        made->setPreferType(TRFeatureClassPreferTypePoint);
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(made, TRUserCategoryIDUserRoot, e);
        });
        TRUserFeatureClassManager::sharedManager().addFeatureClass(made);
        classes.push_back(made->itemID());
        return made->itemID();
    }
    // A classID of 0 leaves the item unclassified. Each item is also appended to the list that
    // open() gives to the panel, so members have to be added before open() is called.
    std::shared_ptr<TRUserPlacemark> addMember(const std::string& title, uint64_t classID) {
        auto place = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{51.5, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        place->setTitle(title);
        place->setAssociatedClassID(classID);
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e);
        });
        items.push_back(place);
        return place;
    }
    // Builds a new panel from the current items on each call, so a test can change the list and
    // open again. The wait matters because the public properties are not necessarily loaded once
    // the panel is up. The function returns void because the ASSERT macros need that.
    void open() {
        panel = std::make_shared<TRBulkSetPropertyValuesPanelViewController>(items);
        actionScreen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        driver->advance(1);
        ASSERT_NE(form(), nullptr);
        ASSERT_TRUE(waitFor([&] { return form()->hasLoadedPublicProperties(); }));
    }
    TRBulkSetPropertyValuesView* form() { return panel ? panel->bulkView().get() : nullptr; }
    // The fixture keeps its pointer after the panel has closed, so having a parent controller, not
    // the pointer, tells whether it is still on screen.
    bool isShowing() const { return panel && panel->parentViewController() != nullptr; }

    // Types the setting into the fields as the user would, then Set; answers
    // the alert's message ("<none>" without one).
    std::string set(const std::string& filter, const std::string& name, const std::string& value) {
        form()->setting()->setFilterExpression(filter);
        // Working on a copy of the current setting keeps the parts that are not typed here, above
        // all the target class. A class that came with a loaded setting therefore still limits
        // what Set changes.
        auto typed = std::make_shared<TRBulkEditPropertySetting>(*form()->setting());
        typed->setFilterExpression(filter);
        typed->setPropertyName(name);
        typed->setPropertyFormatedValue(value);
        form()->setSetting(typed);
        form()->didClickDoneButton(form()->doneButton().get());
        waitFor([&] { return shownAlert() != nullptr && !actionScreen->isShowingBusyScreen(); });
        auto alert = shownAlert();
        if (!alert)
            return "<none>";
        // Title and message are joined by a bar, and a missing one counts as empty. An alert
        // without a title and with the message "Done" gives "|Done", the form doneMessage builds.
        std::string message =
            alert->alertTitle().value_or("") + "|" + alert->alertMessage().value_or("");
        return message;
    }
    void closeAlert() {
        // The front button is tapped first, as a user would, so that whatever the alert ties to it
        // can run before the checks on isShowing(). The dismissal without animation then clears
        // alerts that are still up.
        auto alert = shownAlert();
        if (alert && alert->alertView() && !alert->alertView()->buttons().empty()) {
            tapView(*alert->alertView()->buttons().front());
        }
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(1);
    }
    static std::string doneMessage(long count) {
        return "|" + KSFormat(localized("EditTool_BulkProperty_Succeed_Alert_MSG"), count);
    }
    // The panels the form shows go through the bulk panel.
    template <typename T> T* shownChild() {
        // Looks at direct children only, the panel's before the screen's, and returns the first of
        // type T. Both owners are cast to the common base so that they fit in one initializer
        // list; a panel that is null is skipped. The result is a plain pointer, owned by the view
        // controller it was found in.
        for (const auto& owner : {std::static_pointer_cast<platform::ViewController>(panel),
                                  std::static_pointer_cast<platform::ViewController>(actionScreen)})
            if (owner)
                for (const auto& child : owner->childViewControllers())
                    if (auto* found = dynamic_cast<T*>(child.get()))
                        return found;
        return nullptr;
    }
    TRSimpleTablePanelController* shownTablePanel() {
        return shownChild<TRSimpleTablePanelController>();
    }
    KSShadowMenu* shownMenu() {
        // Searches the window depth first and stops at the first menu. It is held in a
        // std::function because a lambda cannot otherwise call itself by name.
        std::function<KSShadowMenu*(platform::View&)> find = [&](platform::View& view) {
            if (auto* menu = dynamic_cast<KSShadowMenu*>(&view))
                return menu->superview() ? menu : nullptr;
            for (const auto& sub : view.subviews())
                if (auto* menu = find(*sub))
                    return menu;
            // The cast gives this return the same type as the others; a bare nullptr would make
            // the lambda's deduced return types conflict.
            return static_cast<KSShadowMenu*>(nullptr);
        };
        return find(*window);
    }
    // Titles of all sections in one flat list, in display order. Without a menu the list is empty,
    // so a comparison with expected titles fails instead of crashing.
    std::vector<std::string> menuTitles() {
        std::vector<std::string> out;
        if (auto* menu = shownMenu(); menu && menu->sections())
            for (const auto& section : *menu->sections())
                for (const auto& cell : section->cells())
                    out.push_back(cell->textLabel()->text());
        return out;
    }

    // IDs registered with the shared manager, kept for TearDown.
    std::vector<uint64_t> classes;
    // Filled by addMember and read when a panel is made; a test may also replace it between two
    // panels.
    TRBulkSetPropertyValuesView::Items items;
    std::shared_ptr<TRBulkSetPropertyValuesPanelViewController> panel;
};

// A stored target class that none of the items has opens as no class (the
// store keeps it until the next save); items that are all unclassified
// offer no class to choose.
TEST_F(BulkPanelTest, TheTargetClassMustBeOneOfTheItems) {
    // Wells gets no item on purpose: it exists as a class, yet it is not one the panel may offer
    // for these items.
    uint64_t oaks = addClass("Oaks"), pines = addClass("Pines"), wells = addClass("Wells");
    addMember("Oak 1", oaks);
    addMember("Pine 1", pines);
    // Stored before open() because the panel takes its starting values from here. The property
    // name "Owner" is carried over even though the class is dropped.
    TRSettingsDAO::sharedDAO().setBulkEditPropertySetting(
        TRBulkEditPropertySetting(std::nullopt, wells, "", "Owner", "Ann"));
    open();
    EXPECT_EQ(form()->setting()->targetFeatureClassID(), 0u);
    EXPECT_EQ(form()->featureClassField()->text(), "");
    EXPECT_TRUE(form()->featureClassButton()->isHidden());
    EXPECT_EQ(form()->nameField()->text(), "Owner");
    // Dropping the class happens in the form alone; merely opening the panel must not overwrite
    // what is stored.
    EXPECT_EQ(TRSettingsDAO::sharedDAO().bulkEditPropertySetting().targetFeatureClassID(), wells);

    // Choosing a class shows it in the row and saves it.
    form()->didClickSelectFeatureClass(nullptr);
    driver->advance(1);
    auto* chooser = shownTablePanel();
    ASSERT_NE(chooser, nullptr);
    // Two rows, Oaks and Pines, as Wells has no member. Row 1, chosen next, is Pines.
    EXPECT_EQ(chooser->cellCount(), 2u);
    chooser->tableViewDidSelectRowAtIndexPath(*chooser->tableView(), platform::IndexPath{0, 1});
    driver->advance(1);
    EXPECT_EQ(form()->setting()->targetFeatureClassID(), pines);
    EXPECT_EQ(form()->featureClassField()->text(), " ");
    EXPECT_FALSE(form()->featureClassButton()->isHidden());
    EXPECT_EQ(TRSettingsDAO::sharedDAO().bulkEditPropertySetting().targetFeatureClassID(), pines);

    // The first panel is taken off the screen before open() replaces the pointer to it, so the two
    // do not lie over each other.
    panel->hideFromParentViewControllerAnimatedCompletion(false, nullptr);
    driver->advance(1);
    items = {addPlacemark("Loose 1", TRUserCategoryIDUserRoot),
             addPlacemark("Loose 2", TRUserCategoryIDUserRoot)};
    open();
    form()->didClickSelectFeatureClass(nullptr);
    EXPECT_EQ(alertTitle(), localized("EditTool_BulkProperty_Cannot_Choose_Feature_Class_TT"));
}

// Set: the filter narrows the items whatever their class, an empty value
// empties only values that are not empty, a filter that does not compile
// writes nothing, reports 0 and keeps the panel open.
TEST_F(BulkPanelTest, SetWritesWhereTheFilterHolds) {
    uint64_t depth = propertyOf("Depth", TRPropertyValueTypeNumber);
    uint64_t note = propertyOf("Note", TRPropertyValueTypeText);
    uint64_t oaks = addClass("Oaks");
    // The order matters: places, depths and the two note lists are matched by index, so "Middle"
    // has depth 5 and its note in the second position. It is also the unclassified one, which
    // shows that the filter does not depend on class.
    std::vector<std::shared_ptr<TRUserPlacemark>> places = {
        addMember("Shallow", oaks), addMember("Middle", 0), addMember("Deep", oaks)};
    const char* depths[] = {"2", "5", "9"};
    // In the first case 5 and 9 pass "> 3" and 2 does not, so two notes change. In the second the
    // filter is only white space and holds for all three, but the middle note is already empty, so
    // the count is 2 and not 3. In the third the comparison has no right side, so nothing is
    // written and the panel stays.
    struct Case {
        const char* filter;
        const char* value;
        std::vector<std::string> notesBefore;
        long count;
        std::vector<std::string> notesAfter;
        bool stays;
    } cases[] = {
        {"[Depth] > 3", "deep", {"x", "x", "x"}, 2, {"x", "deep", "deep"}, false},
        {"  \t", "", {"a", "", "b"}, 2, {"", "", ""}, false},
        {"[Depth] >", "z", {"a", "b", "c"}, 0, {"a", "b", "c"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // The cases share one store, so depths and notes are written afresh each time; otherwise a
        // case would start from the values the one before it left.
        for (size_t i = 0; i < places.size(); ++i) {
            DTValue number = DTValue::numberStringValueOf(depths[i]);
            update([&](TRUserDataDAO& d, KSError* e) {
                return d.updatePropertyOfIDWithValueForItemOfID(depth, &number, places[i]->itemID(),
                                                                e);
            });
            setText(places[i]->itemID(), note, c.notesBefore[i]);
        }
        open();
        EXPECT_EQ(set(c.filter, "Note", c.value), doneMessage(c.count));
        closeAlert();
        for (size_t i = 0; i < places.size(); ++i)
            EXPECT_EQ(storedText(places[i]->itemID(), "Note"), c.notesAfter[i]) << i;
        // Checked before the hide below, which would make the answer false in every case.
        EXPECT_EQ(isShowing(), c.stays);
        panel->hideFromParentViewControllerAnimatedCompletion(false, nullptr);
        driver->advance(1);
    }
}

// What Set refuses or leaves alone: an empty name, a store fault (every
// item rolled back), photo, file and script properties.
TEST_F(BulkPanelTest, SetLeavesValuesAloneWhereItMust) {
    uint64_t note = propertyOf("Note", TRPropertyValueTypeText);
    uint64_t pic = propertyOf("Pic", TRPropertyValueTypePhoto);
    uint64_t doc = propertyOf("Doc", TRPropertyValueTypeFile);
    uint64_t code = propertyOf("Code", TRPropertyValueTypeScript);
    // Both items get a note and a script, but only A gets a photo and a file. Both are
    // unclassified and the filter stays empty, so neither class nor filter can be the reason for a
    // count of 0.
    auto a = addMember("A", 0), b = addMember("B", 0);
    for (const auto& place : {a, b}) {
        setText(place->itemID(), note, "old");
        setText(place->itemID(), code, "1 + 1");
    }
    uint64_t image = setPhoto(a->itemID(), pic, sourceFile("a.jpg", "jpeg"));
    uint64_t file = setFile(a->itemID(), doc, sourceFile("a.csv", "csv"));
    open();

    EXPECT_EQ(set("", "", "v"), localized("EditTool_BulkProperty_Invalid_Property_Name_TT") + "|" +
                                    localized("EditTool_BulkProperty_Invalid_Property_Name_MSG"));
    closeAlert();
    // Once the alert is gone the cursor is in the name field, where the missing text has to be
    // typed.
    EXPECT_TRUE(form()->nameField()->isFirstResponder());

    for (const char* name : {"Pic", "Doc", "Code"}) {
        EXPECT_EQ(set("", name, "7"), doneMessage(0)) << name;
        closeAlert();
    }
    // Comparing IDs shows that A still refers to the same image and file, not merely that it has
    // some. The script is compared as text.
    EXPECT_EQ(dao()->queryImageIDOfPropertyIDItemID(pic, a->itemID()), image);
    EXPECT_EQ(relationNamed(relationsOf(a->itemID()), "Doc")->fileIDValue(), file);
    EXPECT_EQ(storedText(b->itemID(), "Code"), "1 + 1");

    // Both kinds of statement are refused, so the test does not depend on whether a value is
    // written by changing a row or by adding one. This comes after the setup, whose own writes to
    // the notes must succeed.
    refuse("UPDATE", "t_property_lkp");
    refuse("INSERT", "t_property_lkp");
    EXPECT_EQ(set("", "Note", "new"),
              localized("Common_Error_TT") + "|" + localized("Common_Error_MSG"));
    closeAlert();
    EXPECT_EQ(storedText(a->itemID(), "Note"), "old");
    EXPECT_EQ(storedText(b->itemID(), "Note"), "old");
    // After a store error the panel stays open, unlike after a successful Set, and the busy screen
    // must not be left over it.
    EXPECT_TRUE(isShowing());
    EXPECT_FALSE(actionScreen->isShowingBusyScreen());
}

// The changed items and the text overlays showing them go out with the
// map's reload.
TEST_F(BulkPanelTest, ChangedItemsAndTheirOverlaysAreReloadedOnTheMap) {
    uint64_t note = propertyOf("Note", TRPropertyValueTypeText);
    auto a = addMember("A", 0), b = addMember("B", 0);
    setText(a->itemID(), note, "old");
    // B already has the value that Set will write, so it is neither counted nor posted.
    setText(b->itemID(), note, "same");
    // The overlay is made with plain SQL: one row for the item 30001 and one link that leads from
    // it to A. B has no such link.
    exec("INSERT INTO t_item (id, parent_id, type, update_date) VALUES (30001, 1, 60, 0)");
    exec(KSFormat("INSERT INTO t_link (type, from_item_id, to_item_id) VALUES (2, 30001, %llu)",
                  a->itemID()));
    open();
    // Has to exist before Set is pressed in order to see the posts. The main run loop is then
    // drained so that work queued there is done before the posts are read.
    EditPosts posts;
    EXPECT_EQ(set("", "Note", "same"), doneMessage(1));
    platform::RunLoop::drainMain();
    ASSERT_EQ(posts.operations(), std::vector<int64_t>{TROnMapOperationReload});
    // One reload carries both IDs: A, whose note went from "old" to "same", and 30001, which is
    // linked to it. B's absence shows that the post names changed items, not all those the filter
    // let through.
    EXPECT_EQ(posts.itemIDsOf(0), (platform::IndexSet{a->itemID(), 30001}));
    closeAlert();
    EXPECT_FALSE(isShowing());
}

// ---- Saved settings

TEST(BulkSettingTitles, TheSuggestedTitleFollowsTheLargestNumber) {
    // Only the titles matter here, so the class is 0 and the other parts are left unset.
    auto saved = [](std::vector<std::string> titles) {
        std::vector<TRBulkEditPropertySetting> list;
        for (const auto& t : titles)
            list.emplace_back(t, 0, std::nullopt, std::nullopt, std::nullopt);
        return list;
    };
    // The numbers found are 1, 2 and 7, so the next is 8; the gap at 3 is not filled. "Setting x"
    // and "Setting " have the prefix but no number and do not count.
    EXPECT_EQ(
        TRBulkSetPropertyValuesView::suggestedTitleWithPrefix(
            saved({"Setting 1", "Setting 2", "Setting 7", "Setting x", "Setting "}), "Setting "),
        "Setting 8");
    // "Wells 3" ends in a number but lacks the prefix, so counting starts at 1, just as it does
    // with an empty list.
    EXPECT_EQ(TRBulkSetPropertyValuesView::suggestedTitleWithPrefix(saved({"Trees", "Wells 3"}),
                                                                    "Setting "),
              "Setting 1");
    EXPECT_EQ(TRBulkSetPropertyValuesView::suggestedTitleWithPrefix({}, "Setting "), "Setting 1");
}

// A loaded setting keeps its class even when no item has it (Set then
// changes nothing); deleting the last saved setting takes "Load" off the
// menu.
TEST_F(BulkPanelTest, LoadedSettingsKeepTheirClassAndCanBeDeleted) {
    uint64_t note = propertyOf("Note", TRPropertyValueTypeText);
    uint64_t wells = addClass("Wells");
    auto a = addMember("A", 0);
    setText(a->itemID(), note, "old");
    // Put into the saved list before the menu is opened, because the "Load" entry depends on that
    // list having something in it.
    TRSettingsDAO::sharedDAO().addBulkEditPropertySettingToHistories(
        TRBulkEditPropertySetting("Wells only", wells, "", "Note", "new"));
    open();
    form()->didClickSettingButton(form()->settingButton().get());
    driver->advance(1);
    EXPECT_EQ(menuTitles(),
              (std::vector<std::string>{localized("EditTool_BulkProperty_Save_Current_Setting"),
                                        localized("EditTool_BulkProperty_Load_Setting")}));
    // The menu is dismissed and the load panel opened by its method, so what follows does not
    // depend on the position of the menu entry.
    shownMenu()->dismissWithAnimationCompletion(0, nullptr);
    driver->advance(1);
    form()->showLoadSettingPanel();
    driver->advance(1);
    auto* loader = shownTablePanel();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->cellCount(), 1u);
    loader->tableViewDidSelectRowAtIndexPath(*loader->tableView(), platform::IndexPath{0, 0});
    driver->advance(1);
    EXPECT_EQ(form()->setting()->targetFeatureClassID(), wells);
    // The title "Wells only" belongs to the saved entry and is not taken over into the setting
    // being edited.
    EXPECT_EQ(form()->setting()->title(), std::nullopt);
    EXPECT_EQ(form()->nameField()->text(), "Note");
    // set() copies the current setting, so the class Wells still applies. A is unclassified and is
    // passed over although it has a "Note" to change.
    EXPECT_EQ(set("", "Note", "new"), doneMessage(0));
    closeAlert();
    EXPECT_EQ(storedText(a->itemID(), "Note"), "old");

    form()->showLoadSettingPanel();
    driver->advance(1);
    loader = shownTablePanel();
    ASSERT_NE(loader, nullptr);
    // The accessory block deletes the saved setting of the given row and reports through the flag
    // whether the table should drop that row too. It starts as false so that a true can come from
    // the block alone.
    bool remove = false;
    loader->didTapAccessoryBlock()(0, &remove);
    EXPECT_TRUE(remove);
    loader->clickCloseButton();
    driver->advance(1);
    // The fallback has one element, so a missing list gives size 1 and fails. What is expected is
    // a list that is present and empty.
    EXPECT_EQ(TRSettingsDAO::sharedDAO()
                  .bulkEditPropertySettingHistories()
                  .value_or(std::vector<TRBulkEditPropertySetting>{1})
                  .size(),
              0u);
    form()->didClickSettingButton(form()->settingButton().get());
    driver->advance(1);
    EXPECT_EQ(menuTitles(),
              std::vector<std::string>{localized("EditTool_BulkProperty_Save_Current_Setting")});
}

// Saving asks for a title with the suggested one and appends the setting.
TEST_F(BulkPanelTest, SavingAppendsTheSettingUnderItsTitle) {
    addMember("A", 0);
    const std::string prefix = localized("EditTool_BulkProperty_Setting_Default_Title_Prefix");
    // The one saved title ends in 4, so the input panel must suggest 5. The suggestion is then
    // replaced by "Mine", which shows that the typed text is what gets saved.
    TRSettingsDAO::sharedDAO().addBulkEditPropertySettingToHistories(
        TRBulkEditPropertySetting(prefix + "4", 0, "", "Note", "x"));
    open();
    form()->saveCurrentSettingWithTitle();
    driver->advance(1);
    auto* input = shownChild<TRInputTextPanelViewController>();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->inputView()->textField()->text(), prefix + "5");
    input->inputView()->textField()->setText("Mine");
    input->inputViewDidClickDone(*input->inputView());
    driver->advance(1);
    auto saved = TRSettingsDAO::sharedDAO().bulkEditPropertySettingHistories();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 2u);
    // New settings go to the end, after the one stored at the start.
    EXPECT_EQ(saved->back().title(), "Mine");
    ASSERT_NE(panel->tipPanel(), nullptr);
}

// The function panel lists the 37 templates sorted ignoring case, each
// with its description; a choice goes into the filter at the cursor.
TEST_F(BulkPanelTest, FunctionPanelListsTheTemplates) {
    addMember("A", 0);
    open();
    EXPECT_TRUE(form()->filterTextView()->becomeFirstResponder());
    EXPECT_FALSE(form()->addFunctionButton()->isHidden());
    // The checks are repeated after pending work has settled, because focus or the button could be
    // right at first and be lost again during an animation or a later layout.
    driver->settle();
    EXPECT_TRUE(form()->filterTextView()->isFirstResponder());
    EXPECT_FALSE(form()->addFunctionButton()->isHidden());
    form()->didClickFilterExpressionAddFunctionButton(nullptr);
    driver->advance(1);
    auto* functions = shownTablePanel();
    ASSERT_NE(functions, nullptr);
    // An ASSERT, since the loop below asks for rows 0 to 36 and must not run past a shorter list.
    ASSERT_EQ(functions->cellCount(), 37u);
    std::vector<std::string> texts;
    for (uint64_t row = 0; row < 37; ++row)
        texts.push_back(functions->cellBlock()(row)->textLabel()->text());
    // The comparison is strict, as is_sorted requires. A full stop sorts before letters, which
    // puts the entries written as methods, such as ".beginswith(x)", ahead of "year(x)".
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end(), [](const auto& x, const auto& y) {
        return KSString::caseInsensitiveCompare(x, y) < 0;
    }));
    EXPECT_EQ(texts.front(), ".beginswith(x)");
    EXPECT_EQ(texts.back(), "year(x)");
    EXPECT_EQ(functions->cellBlock()(0)->detailTextLabel()->text(),
              localized("PropertyDetail_Condition_Expression_Beginwith_MSG"));
    // Row 36 is the last of the 37. The filter was empty, so the inserted template makes up its
    // whole text.
    functions->tableViewDidSelectRowAtIndexPath(*functions->tableView(),
                                                platform::IndexPath{0, 36});
    driver->advance(1);
    EXPECT_EQ(form()->filterTextView()->text(), "year(x)");
}

// Cancel keeps what was typed, even in a field still editing.
TEST_F(BulkPanelTest, CancelSavesTheTypedTexts) {
    addMember("A", 0);
    open();
    // The name field keeps the focus while Cancel is pressed. Its text must be saved without an
    // earlier end of editing having passed it on.
    form()->nameField()->becomeFirstResponder();
    form()->nameField()->setText("Owner");
    form()->valueField()->setText("Ann");
    form()->filterTextView()->setText("[Age] > 3");
    form()->didClickCancelButton(form()->cancelButton().get());
    driver->advance(1);
    // Read from the DAO and not from the form, as the panel is closed by then and the stored
    // setting is what the next one starts from.
    auto stored = TRSettingsDAO::sharedDAO().bulkEditPropertySetting();
    EXPECT_EQ(stored.propertyName(), "Owner");
    EXPECT_EQ(stored.propertyFormatedValue(), "Ann");
    EXPECT_EQ(stored.filterExpression(), "[Age] > 3");
    EXPECT_FALSE(isShowing());
}

// The three buttons are 74 points wide on a phone's window, 84 on wider
// ones.
TEST_F(BulkPanelTest, ButtonWidthsFollowTheWindow) {
    addMember("A", 0);
    struct Case {
        platform::Size window;
        bool tablet;
        double width;
    } cases[] = {{{390, 844}, false, 74}, {{768, 1024}, true, 84}};
    for (const auto& c : cases) {
        // Each case gets its own window, and the panel is shown over `screen` here, whereas open()
        // uses actionScreen.
        makeWindow(c.window, c.tablet);
        panel = std::make_shared<TRBulkSetPropertyValuesPanelViewController>(items);
        screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        driver->advance(1);
        for (const auto& button :
             {form()->cancelButton(), form()->settingButton(), form()->doneButton()})
            EXPECT_EQ(button->frame().width, c.width) << c.window.width;
        // The right edge of the done button keeps 20 points from the edge of the form: in a form
        // 390 wide, a button of 74 would start at x 296.
        EXPECT_EQ(form()->doneButton()->frame().x + c.width + 20, form()->bounds().width);
    }
}

// The buttons and the class row's "not specified" mark show their colours.
TEST_F(BulkPanelTest, ButtonsShowTheirColours) {
    addMember("A", 0);
    open();
    auto bitmap = driver->render();
    ASSERT_NE(bitmap, nullptr);
    struct Probe {
        const platform::View* view;
        int r, g, b;
    };
    for (const Probe& p : {Probe{form()->cancelButton().get(), 62, 62, 62},
                           Probe{form()->settingButton().get(), 255, 194, 63},
                           Probe{form()->doneButton().get(), 22, 221, 45},
                           Probe{form()->notSpecifiedButton().get(), 150, 170, 250}}) {
        // The frame is taken in window coordinates because the bitmap shows the whole window, at
        // two pixels per point. A button at (20, 100) is probed at pixel (50, 208).
        platform::Rect frame = inWindow(*p.view);
        // A corner of the button, clear of its title and its rounding.
        auto pixel =
            platform::pixelAt(*bitmap, uint32_t((frame.x + 5) * 2), uint32_t((frame.y + 4) * 2));
        // A difference of up to 3 per channel is allowed, so slight rounding in drawing does not
        // fail the test.
        EXPECT_NEAR(pixel.r, p.r, 3) << p.view->className();
        EXPECT_NEAR(pixel.g, p.g, 3);
        EXPECT_NEAR(pixel.b, p.b, 3);
    }
}

} // namespace
} // namespace property_actions_test
