/*
 * Drives a detail screen through its rows for table fields, GUID, links, parent folder, feature
 * class and class relations, and checks that the screen, the store and the edit posts agree. The
 * tests store items with the fixture's builders, show a screen, tap a row by index path and then
 * look at what is on top: an editor, an alert, another screen or the same one. Clearing links runs
 * off the main queue, so those tests pump that queue through waitFor before they read the outcome.
 * State shared across tests, such as the registered feature classes and the style editing binding,
 * is put back afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/tree/TRItemPickerPanelController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/rows/DetailRowsTestSupport.h"
#include "detail/screen/DetailStoreSupport.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"

// The structure rows of the detail screen as a person uses them: a real
// store, the screen in a phone window, rows tapped and editors typed into.
namespace {

using detail_rows_test::DetailRowsScreenTest;
using detail_rows_test::EditPostCounter;
using platform::IndexPath;

// Expected messages are looked up by key, so the tests compare against the bundle's own text and
// hold no wording themselves.
std::string structLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A second connection to a database file of the store.
std::shared_ptr<KSSqliteDatabase> structOpen(const std::string& path) {
    // A missing connection and one that fails to open both come back as null, so callers have a
    // single thing to check.
    auto db = KSSqliteDatabase::databaseWithPath(path);
    return db && db->open() ? db : nullptr;
}

// Tells what the screen asked the browser to show.
class StructJumpListener : public TRDetailInfoViewControllerDelegate {
public:
    // Announces the optional jump callback below.
    bool respondsToJumpToFolderOfItem() const override { return true; }
    void detailVCJumpToFolderOfItem(const Detail&, const std::shared_ptr<TRItem>& item) override {
        // Items are kept in call order, so a test can check how often the screen asked as well as
        // for which item.
        shown.push_back(item);
    }
    std::vector<std::shared_ptr<TRItem>> shown;
};

// Joins the screen fixture with the store builders. The using lines settle add, setValue and
// update on DetailRowsScreenTest, so an unqualified call finds that version and is not looked up
// in both bases.
class DetailStructureRowsTest : public DetailRowsScreenTest, protected DetailStoreBuilders {
protected:
    using DetailRowsScreenTest::add;
    using DetailRowsScreenTest::setValue;
    using DetailRowsScreenTest::update;

    void TearDown() override {
        // The manager is shared by the whole process, so a class such as "Pipe" registered in one
        // test would otherwise still be there for the next.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        DetailRowsScreenTest::TearDown();
    }

    // Returns the table as read back from the store, not the object built here. Field order
    // decides the row: {"Name", "Code"} puts "Code" at row 1 of the fields section. The result is
    // null when the item cannot be read back as a data table.
    static std::shared_ptr<TRUserDataTableItem>
    storedTable(const std::vector<std::string>& fields) {
        auto table = std::make_shared<TRUserDataTableItem>();
        table->setTitle("Survey");
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.addDataTableItemWithFieldNamesToParentOfID(table, fields,
                                                                TRUserCategoryIDUserRoot, e);
        });
        return std::dynamic_pointer_cast<TRUserDataTableItem>(
            dao()->itemOfIDWithDetail(table->itemID(), true, nullptr));
    }

    // The data table's own file, found by its field table.
    static std::string dataTableFile() {
        // The first match in directory order is returned, and an empty string means that no file
        // matched.
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(tervio::test::testHome())) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test for the SQLite header. It keeps other files from being opened as
            // databases.
            if (!entry.is_regular_file() ||
                tervio::test::readFile(entry.path().string()).rfind("SQLite format 3", 0) != 0)
                continue;
            auto db = structOpen(entry.path().string());
            // A t_field table with a name column is what tells this database from the other SQLite
            // files under the test home.
            if (db && db->tableContainsColumn("t_field", "name"))
                return entry.path().string();
        }
        return {};
    }

    // Returns the editor that was typed into. The caller compares it with the top controller:
    // still on top means the text was refused, while the detail screen on top means it was taken.
    std::shared_ptr<TRInputTextViewController> typeIntoRow(TRDetailInfoViewController& screen,
                                                           IndexPath row, const std::string& text) {
        tapTableRow(*screen.tableView(), row);
        auto editor = top<TRInputTextViewController>();
        // ASSERT macros need a function that returns void, so the failure is recorded here and
        // null is returned for the caller to assert on.
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return nullptr;
        replaceFieldText(*editor->inputTextField(), text);
        typeReturn();
        return editor;
    }

    // Runs the main queue until the condition holds (the jobs run on other
    // queues in real time); at most twenty seconds.
    void waitFor(const std::function<bool()>& condition) {
        // Running out of time is not reported from here, so callers must assert the awaited result
        // themselves afterwards.
        platform::RunLoop::runMainUntil(condition, 20);
        // The busy screen fades out.
        driver->advance(1);
    }
};

// A field keeps its own name; another field's name is refused in any case
// (SQLite column names ignore case); a rename the store refuses keeps the
// editor open with the error and leaves the field as it was.
TEST_F(DetailStructureRowsTest, FieldRenameRefusesClashingNamesInAnyCaseAndStoreRefusals) {
    // An empty refusal means the name is accepted; fields holds the names expected afterwards. The
    // field being renamed is "Code", so typing "Code" is its own name and "name" clashes with
    // "Name" by case alone.
    struct Case {
        const char* typed;
        std::optional<std::string> refusal;
        std::vector<std::string> fields;
    };
    const std::string clash = structLocalized("Detail_Rename_Field_Already_Exists_MSG_FMT");
    // The refusal quotes the text as typed: entering "name" must give a message with "name", not
    // with the stored "Name".
    const Case cases[] = {
        {"Code", std::nullopt, {"Name", "Code"}},
        {"Name", KSFormat(clash, std::string("Name")), {"Name", "Code"}},
        {"name", KSFormat(clash, std::string("name")), {"Name", "Code"}},
        {"Kind", std::nullopt, {"Name", "Kind"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new table for each case keeps the accepted rename to "Kind" from affecting any other
        // case.
        auto table = storedTable({"Name", "Code"});
        ASSERT_NE(table, nullptr);
        auto screen = show(open(table, TRDetailOpenModeEdit));
        // Created once the table is stored and shown, so that only the posts caused by typing are
        // counted.
        EditPostCounter posts;
        auto editor = typeIntoRow(*screen, {TRDetailInfoSectionFields, 1}, c.typed);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(table->fieldNames(), c.fields);
        if (c.refusal) {
            EXPECT_EQ(top<TRInputTextViewController>(), editor);
            ASSERT_NE(shownAlert(), nullptr);
            EXPECT_EQ(shownAlert()->alertMessage(), *c.refusal);
            EXPECT_EQ(posts.editsOf(table->itemID()), 0u);
        } else {
            EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
            EXPECT_EQ(shownAlert(), nullptr);
            // Retyping "Code" changes nothing and must post no edit; "Kind" is a real rename and
            // posts one.
            EXPECT_EQ(posts.editsOf(table->itemID()), std::string(c.typed) == "Code" ? 0u : 1u);
        }
        closeEditorAndAlerts();
    }

    auto table = storedTable({"Name", "Code"});
    const std::string file = dataTableFile();
    ASSERT_FALSE(file.empty());
    auto other = structOpen(file);
    ASSERT_NE(other, nullptr);
    // The trigger aborts every update of t_field while reads still work, so the table opens
    // normally and only the rename fails. Triggers live in the database file, which is why one
    // created over this second connection also applies to the store's own.
    ASSERT_TRUE(other->executeUpdate(
        "CREATE TRIGGER refuse_rename BEFORE UPDATE ON t_field BEGIN SELECT RAISE(ABORT, "
        "'refused'); END"));
    auto screen = show(open(table, TRDetailOpenModeEdit));
    EditPostCounter posts;
    auto editor = typeIntoRow(*screen, {TRDetailInfoSectionFields, 1}, "Kind");
    EXPECT_EQ(top<TRInputTextViewController>(), editor);
    ASSERT_NE(shownAlert(), nullptr);
    // "Kind" clashes with no field, so the refusal can come only from the store and shows the
    // general error title instead of the clash message.
    EXPECT_EQ(shownAlert()->alertMessage(), structLocalized("Common_Error_TT"));
    // The names held in memory must not run ahead of the store when the write fails.
    EXPECT_EQ(table->fieldNames(), (std::vector<std::string>{"Name", "Code"}));
    EXPECT_EQ(posts.editsOf(table->itemID()), 0u);
    ASSERT_TRUE(other->executeUpdate("DROP TRIGGER refuse_rename"));
}

// Another item's GUID is refused with it in the message; the item's own is
// accepted without a write; a new one is stored, shown and told once.
TEST_F(DetailStructureRowsTest, GUIDRowRefusesAnotherItemsGUIDAndTakesItsOwnSilently) {
    auto mine = add(placemark("Mine"), TRUserCategoryIDUserRoot);
    auto theirs = add(placemark("Theirs"), TRUserCategoryIDUserRoot);
    // A missing GUID becomes an empty string, so the assertion stops the test before an empty text
    // could be typed as the other item's GUID.
    const std::string theirGUID = open(theirs)->itemGUID().value_or("");
    ASSERT_FALSE(theirGUID.empty());
    auto screen = show(open(mine, TRDetailOpenModeEdit));
    const std::string ownGUID = screen->itemGUID().value_or("");
    ASSERT_FALSE(ownGUID.empty());
    // Row 0 of the links section is the GUID; linked items follow from row 1.
    const IndexPath guidRow{TRDetailInfoSectionLinks, 0};

    // One counter spans all three entries, so the zero checked after the second entry covers the
    // refused GUID as well as the item's own.
    EditPostCounter posts;
    auto editor = typeIntoRow(*screen, guidRow, theirGUID);
    EXPECT_EQ(top<TRInputTextViewController>(), editor);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertMessage(),
              KSFormat(structLocalized("GUID_Alert_MSG_Already_Exist"), theirGUID));
    closeEditorAndAlerts();

    typeIntoRow(*screen, guidRow, ownGUID);
    EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(posts.editsOf(mine->itemID()), 0u);

    typeIntoRow(*screen, guidRow, "7-fresh-guid");
    EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
    EXPECT_EQ(screen->itemGUID(), "7-fresh-guid");
    // A newly opened screen must show the new GUID too, not just the one it was typed into.
    EXPECT_EQ(open(mine)->itemGUID(), "7-fresh-guid");
    EXPECT_EQ(posts.editsOf(mine->itemID()), 1u);
}

// A class whose items hold three physical and two logical links offers
// each type with its count and all types; clearing all removes the five
// links and the clear-links row.
TEST_F(DetailStructureRowsTest, ClearingAllLinkTypesRemovesEveryLinkAndTheRow) {
    auto pipes = featureClass("Pipe");
    std::vector<std::shared_ptr<TRUserPlacemark>> own, targets;
    // Pipe i is linked to valve i alone. Pipes 0 to 2 get type 1 and pipes 3 and 4 get type 4,
    // which gives the counts 3 and 2 and a total of 5.
    for (int i = 0; i < 5; ++i) {
        own.push_back(place(KSFormat("pipe %d", i), pipes->itemID()));
        targets.push_back(place(KSFormat("valve %d", i)));
    }
    for (int i = 0; i < 3; ++i)
        link(1, own[size_t(i)], targets[size_t(i)]);
    for (int i = 3; i < 5; ++i)
        link(4, own[size_t(i)], targets[size_t(i)]);
    auto screen = show(open(pipes));
    // Held by reference on purpose: after the clearing the same name shows the screen's current
    // rows, and the count near the end depends on that.
    const auto& ids = screen->relationCellIDs();
    // 93 is the cell ID whose row opens the sheet for clearing links. Its position in the list is
    // also its row in the section, so an ID found at index 2 is tapped at row 2.
    auto at = std::find(ids.begin(), ids.end(), int64_t(93));
    ASSERT_NE(at, ids.end());
    const IndexPath row{TRDetailInfoSectionClassRelations, int64_t(at - ids.begin())};
    const int64_t rowsBefore =
        screen->tableView()->numberOfRowsInSection(TRDetailInfoSectionClassRelations);

    tapTableRow(*screen->tableView(), row);
    auto sheet = shownAlert();
    ASSERT_NE(sheet, nullptr);
    // The prompt may be set as the sheet's title or as its message; the title is tried first.
    EXPECT_EQ(sheet->alertTitle().value_or(sheet->alertMessage().value_or("")),
              structLocalized("ClassRelation_ClearLinks_ChooseType_TT"));
    std::vector<std::string> titles;
    std::function<void()> clearAll;
    for (const auto& action : sheet->actions()) {
        if (action->style() == KSPopAlertActionStyleCancel)
            continue;
        titles.push_back(action->title());
        if (action->title() == structLocalized("ClassRelation_ClearLinks_Option_TT_All"))
            clearAll = action->handler();
    }
    // The order counts as well: type 1, then type 4, each with its number of links, and the choice
    // for all types last.
    EXPECT_EQ(titles, (std::vector<std::string>{
                          TRLocalizedNameOfLinkType(1).value_or("") + " (3)",
                          TRLocalizedNameOfLinkType(4).value_or("") + " (2)",
                          structLocalized("ClassRelation_ClearLinks_Option_TT_All")}));
    ASSERT_TRUE(clearAll);
    // The handler was copied out of the action, so it outlives the sheet. Dismissing first leaves
    // the result alert as the one that shownAlert finds.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    clearAll();
    waitFor([&] {
        auto done = shownAlert();
        return done && done->alertTitle() == structLocalized("ClassRelation_ClearLinks_Succeed_TT");
    });
    ASSERT_NE(shownAlert(), nullptr);
    // The count is passed to the format as a string; 3 links of one type and 2 of the other make
    // "5".
    EXPECT_EQ(
        shownAlert()->alertMessage(),
        KSFormat(structLocalized("ClassRelation_ClearLinks_Succeed_MSG_Fmt"), std::string("5")));
    EXPECT_FALSE(screen->isShowingBusyScreen());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), int64_t(93)), 0);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(TRDetailInfoSectionClassRelations),
              rowsBefore - 1);
    // The store is asked as well, since the row could vanish from the screen with links still
    // stored.
    EXPECT_TRUE(dao()->linkTypeWithCountInfosOfItemsAssociatedFeatureClass(pipes).empty());
}

// A cancel pressed once the store has cleared the links is too late: the
// screen shows the clearing as done, so the row offers no links that are
// gone.
TEST_F(DetailStructureRowsTest, CancelAfterTheLinksWereClearedShowsThemCleared) {
    auto pipes = featureClass("Pipe");
    for (int i = 0; i < 2; ++i)
        link(4, place(KSFormat("pipe %d", i), pipes->itemID()), place(KSFormat("valve %d", i)));
    auto screen = show(open(pipes));
    const auto& ids = screen->relationCellIDs();
    auto at = std::find(ids.begin(), ids.end(), int64_t(93));
    ASSERT_NE(at, ids.end());
    tapTableRow(*screen->tableView(),
                IndexPath{TRDetailInfoSectionClassRelations, int64_t(at - ids.begin())});
    auto sheet = shownAlert();
    ASSERT_NE(sheet, nullptr);
    std::function<void()> clear;
    // Both links are of type 4, so whichever option is kept last covers the two of them.
    for (const auto& action : sheet->actions())
        if (action->style() != KSPopAlertActionStyleCancel)
            clear = action->handler();
    ASSERT_TRUE(clear);
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    clear();
    // The main queue is not run meanwhile: the job's answer waits for it.
    bool cleared = false;
    // Polls the store directly, up to 2000 times with 10 ms between tries, about twenty seconds.
    // Using waitFor here would run the main queue and deliver the job's answer before the cancel.
    for (int i = 0; i < 2000 && !cleared; ++i) {
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& d) {
            cleared = d.linkTypeWithCountInfosOfItemsAssociatedFeatureClass(pipes).empty();
        });
        if (!cleared)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(cleared);
    // Sets the cancel flag directly, at the one moment under test: the links are gone from the
    // store, but the main queue has not yet handled the answer.
    screen->pointerOfDidClickCancel()->store(true);
    waitFor([&] {
        auto done = shownAlert();
        return done && done->alertTitle() == structLocalized("ClassRelation_ClearLinks_Succeed_TT");
    });
    EXPECT_FALSE(screen->isShowingBusyScreen());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), int64_t(93)), 0);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(
        shownAlert()->alertMessage(),
        KSFormat(structLocalized("ClassRelation_ClearLinks_Succeed_MSG_Fmt"), std::string("2")));
}

// Outside editing, the folder row of an item in the root folder closes the
// screen and has the browser show the item itself.
TEST_F(DetailStructureRowsTest, ParentRowOutsideEditingShowsTheItemInItsFolder) {
    auto item = add(placemark("Oak"), TRUserCategoryIDUserRoot);
    auto listener = std::make_shared<StructJumpListener>();
    // A screen of another item lies underneath, so that closing the tapped one has something to
    // return to; finding it on top at the end proves the closing.
    auto root = show(open(add(placemark("Root"), TRUserCategoryIDUserRoot)));
    // Built by hand to pass in the listener, then pushed without animation.
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        item, TRDetailOpenModeView, listener);
    navigation->pushViewControllerAnimated(screen, false);
    driver->settle();
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(TRDetailInfoSectionParent), 1);
    tapTableRow(*screen->tableView(), {TRDetailInfoSectionParent, 0});
    // The request to the browser may come after the tap returns, so the main queue runs until it
    // has arrived.
    waitFor([&] { return !listener->shown.empty(); });
    ASSERT_EQ(listener->shown.size(), 1u);
    EXPECT_EQ(listener->shown[0]->itemID(), item->itemID());
    EXPECT_EQ(top<TRDetailInfoViewController>(), root);
}

// A link row opens the linked item in the screen's own mode.
TEST_F(DetailStructureRowsTest, LinkRowOpensTheLinkedItemInTheScreensMode) {
    // Each pass stores its own pair of items, so the screen has exactly one link in either mode.
    for (int32_t mode : {TRDetailOpenModeView, TRDetailOpenModeEdit}) {
        SCOPED_TRACE(mode);
        auto from = add(placemark("Well"), TRUserCategoryIDUserRoot);
        auto to = add(placemark("Pump"), TRUserCategoryIDUserRoot);
        link(4, from, to);
        auto screen = show(open(from, mode));
        ASSERT_EQ(screen->linkInfos().size(), 1u);
        // Row 0 is the GUID, so the first link is at row 1.
        tapTableRow(*screen->tableView(), {TRDetailInfoSectionLinks, 1});
        auto linked = top<TRDetailInfoViewController>();
        // The tapped screen has the same mode, so the checks below mean something only once
        // another screen is on top.
        ASSERT_NE(linked, screen);
        ASSERT_NE(linked, nullptr);
        EXPECT_EQ(linked->item()->itemID(), to->itemID());
        EXPECT_EQ(linked->openMode(), mode);
        EXPECT_EQ(linked->isEditing(), mode == TRDetailOpenModeEdit);
    }
}

// While editing, the class row offers the classes the item can take; the
// picked class is bound in the store, its fields appear, and one edit is
// told.
TEST_F(DetailStructureRowsTest, PickedFeatureClassIsBoundInTheStoreAndOnTheScreen) {
    auto trees = featureClass("Tree");
    // The class has this one field, so exactly one custom property, "Height", must appear on the
    // screen once the class is bound.
    classField(trees, "Height", TRPropertyValueTypeText);
    auto oak = add(placemark("Oak"), TRUserCategoryIDUserRoot);
    auto screen = show(open(oak, TRDetailOpenModeEdit));
    EditPostCounter posts;
    tapTableRow(*screen->tableView(), {TRDetailInfoSectionAssociatedFeatureClass, 0});
    std::shared_ptr<TRItemPickerPanelController> picker;
    // The picker is a child of the screen and is not pushed on the navigation stack, so it is
    // searched for by type among the children.
    for (const auto& child : screen->childViewControllers())
        if (auto found = std::dynamic_pointer_cast<TRItemPickerPanelController>(child))
            picker = found;
    ASSERT_NE(picker, nullptr);
    const auto& rows = picker->rowsInTable();
    // The class is found by its ID, and its position in the list serves as the row to select in
    // section 0.
    auto at = std::find_if(rows.begin(), rows.end(),
                           [&](const auto& row) { return row->itemID() == trees->itemID(); });
    ASSERT_NE(at, rows.end());
    picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, int64_t(at - rows.begin())});
    // The picker hides first; its selection runs when the hide is done.
    for (int i = 0; i < 40 && !screen->associatedFeatureClass(); ++i)
        driver->advance(0.25);
    // The loop above gives the hide up to 40 steps of 0.25, ten seconds of driver time, and ends
    // early once a class is set.
    ASSERT_NE(screen->associatedFeatureClass(), nullptr);
    EXPECT_EQ(screen->associatedFeatureClass()->itemID(), trees->itemID());
    // Read back from the store, so the class ID checked here is the saved one and not just the
    // screen's.
    auto stored = dao()->itemOfIDWithDetail(oak->itemID(), true, nullptr);
    auto* classified = dynamic_cast<TRClassifiedItem*>(stored.get());
    ASSERT_NE(classified, nullptr);
    EXPECT_EQ(classified->associatedClassID(), trees->itemID());
    ASSERT_TRUE(screen->customProperties().has_value());
    ASSERT_EQ(screen->customProperties()->size(), 1u);
    EXPECT_EQ((*screen->customProperties())[0]->property()->name(), "Height");
    // Picking also records the class in the settings as the last one picked.
    EXPECT_EQ(TRSettingsDAO::sharedDAO().lastPickedFeatureClassID(), trees->itemID());
    EXPECT_EQ(posts.editsOf(oak->itemID()), 1u);
}

// The merge and link-builder rows of a class without fields open their
// screen with a message, and the screen closes when the message does.
TEST_F(DetailStructureRowsTest, RelationToolsOfAClassWithoutFieldsSayItAndClose) {
    // The binding is global, so the earlier one is kept and set again at the end of the test.
    const TRDetailStyleEditingBinding before = TRDetailStyleEditingBindingBound();
    TRDetailStyleEditingBinding binding = before;
    std::vector<uint64_t> asked;
    // Serves both tools: it records which class was asked for and returns an empty screen, so the
    // alert and the closing are tested without the real tools.
    auto maker = [&](const std::shared_ptr<TRUserFeatureClass>& cls)
        -> std::shared_ptr<platform::ViewController> {
        asked.push_back(cls->itemID());
        return std::make_shared<TRBasicViewController>();
    };
    binding.makePropertyMergeScreen = maker;
    binding.makeLinkBuilderScreen = maker;
    TRDetailSetStyleEditingBinding(binding);
    auto pipes = featureClass("Pipe");
    auto screen = show(open(pipes));
    for (int64_t row : {0, 1}) {
        SCOPED_TRACE(row);
        tapTableRow(*screen->tableView(), {TRDetailInfoSectionClassRelations, row});
        // One request per tap: one after row 0, two after row 1.
        EXPECT_EQ(asked.size(), size_t(row + 1));
        // The lookup yields null when the top controller is of another type, so this shows that
        // the tool's screen now covers the detail screen.
        EXPECT_EQ(top<TRDetailInfoViewController>(), nullptr);
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), structLocalized("ClassRelation_Alert_TT_No_Property_TT"));
        EXPECT_EQ(alert->alertMessage(), structLocalized("ClassRelation_Alert_TT_No_Property_MSG"));
        // Taken before the alert is dismissed and then called by hand, because this block is what
        // closes the tool's screen.
        auto closed = alert->completionBlock();
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        ASSERT_TRUE(closed);
        closed();
        driver->advance(1);
        EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
    }
    EXPECT_EQ(asked, (std::vector<uint64_t>{pipes->itemID(), pipes->itemID()}));
    TRDetailSetStyleEditingBinding(before);
}

} // namespace
