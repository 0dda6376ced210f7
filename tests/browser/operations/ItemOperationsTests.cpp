// The browser's item operations over a real store: deleting behind the
// progress panel (cancelled by its button, refused by the store, cancelled
// after the commit), moving into folders and GIS layers, copying, links and
// tags. The rows are read back by python3's sqlite3.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "browser/screen/SearchBrowserTestSupport.h"
#include "browser/tree/TRCategoryPickerPanelController.h"
#include "browser/tree/TRItemPickerPanelController.h"
#include "model/item/TRUserTag.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/NotificationCenter.h"
#include "uikit/panel/TRProgressPanel.h"

namespace search_browser_test {
namespace {

constexpr int64_t kOpItems = TRUserItemViewController::kItemSection;

// Holds the store's worker at a point until the test thread lets it go:
// the test acts on the screen while the job is known to stand there.
class WorkerGate {
public:
    // Called on the worker: the first call stops it until open().
    void stopHere() {
        // Only the first call blocks. reached_ is never set back, so later calls return at once
        // and a gate serves for a single stop.
        std::unique_lock<std::mutex> lock(mutex_);
        if (reached_)
            return;
        reached_ = true;
        changed_.notify_all();
        // The wait releases the mutex, which lets reached() and open() take it meanwhile. open_ is
        // tested under the lock, so an open() that comes first is not lost. After 20 seconds the
        // worker goes on by itself, so a test that gave up before open() doesn't hold it forever.
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
    }
    bool reached() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reached_;
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

// A browser whose job stops at a chosen progress (the fraction the panel
// gets, already scaled).
class GatedBrowser : public TRUserItemViewController {
public:
    // Stops on the worker only: blocking the main thread would also stop the test that has to open
    // the gate. The reached() check keeps later reports from overwriting stoppedAt.
    void updateProgress(double fraction) override {
        if (!platform::isMainThread() && gate && fraction >= stopAt && !gate->reached()) {
            // Stored before the stop, so the value is already there when the test sees reached()
            // turn true.
            stoppedAt = fraction;
            gate->stopHere();
        }
        TRUserItemViewController::updateProgress(fraction);
    }
    // Set gate and stopAt before the job starts, since the worker reads both without a lock. With
    // no gate the class behaves as its base does.
    std::shared_ptr<WorkerGate> gate;
    // Above 1, so a fraction from 0 to 1 never stops the worker unless a test lowers this.
    double stopAt = 2;
    std::atomic<double> stoppedAt{0};
};

// Every item notification, as the map and other screens receive them.
class PostRecorder {
public:
    PostRecorder() {
        // The callbacks hold this, so the tokens are kept and removed in the destructor; a
        // recorder must stay where it was built.
        for (const char* name :
             {TRItemImportNotification, TRItemEditNotification, TRItemDeleteNotification})
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const platform::Notification& n) { posts.push_back(n); }));
    }
    ~PostRecorder() {
        for (auto token : tokens_)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& post : posts)
            out.push_back(post.name);
        return out;
    }
    // A missing key gives an empty set, the same as a key holding no IDs. An index past the last
    // post throws, so the tests assert names() before they come here.
    platform::IndexSet idsOf(size_t index, const char* key) const {
        const auto& info = posts.at(index).userInfo;
        auto found = info.find(key);
        return found == info.end() ? platform::IndexSet{} : found->second.indexSet();
    }
    // UINT64_MAX stands for a post without the operation key, so that an operation numbered 0 can
    // still be told from none.
    uint64_t operationOf(size_t index) const {
        const auto& info = posts.at(index).userInfo;
        auto found = info.find(TRNotificationKeyMapOperation);
        return found == info.end() ? UINT64_MAX : found->second.uint64Value();
    }

    std::vector<platform::Notification> posts;

private:
    std::vector<platform::NotificationCenter::Token> tokens_;
};

// IDs 3 and 7 give "3,7", ready for an SQL IN list. An empty set gives an empty string, and SQLite
// takes IN () as matching nothing.
std::string idList(const platform::IndexSet& ids) {
    std::string out;
    for (uint64_t id : ids)
        out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

class ItemOperationsTest : public SearchBrowserTest {
protected:
    // The interruption hook is static and would carry over into the next test, together with the
    // gate it holds, so it is cleared here whatever the test did.
    void TearDown() override {
        TRUserDataDAO::setCommitInterruptionForTesting({});
        SearchBrowserTest::TearDown();
    }

    // How many of the rows python3 finds in the file.
    static int storedCount(const platform::IndexSet& ids) {
        // Python opens its own connection to the file and so sees committed rows only: a delete
        // that was begun but not committed would still count its rows.
        std::string out = tervio::test::pythonOverStore(
            "db = sqlite3.connect(path)\n"
            "print(db.execute('SELECT count(*) FROM t_item WHERE id IN (" +
            idList(ids) + ")').fetchone()[0])\n");
        return std::stoi(out);
    }
    // The column name goes into the SQL as it is. A row that isn't there reads "missing" and an
    // SQL NULL reads "None"; the line end is cut so the result compares directly with
    // std::to_string.
    static std::string storedColumn(uint64_t itemID, const std::string& column) {
        std::string out = tervio::test::pythonOverStore(
            "db = sqlite3.connect(path)\n"
            "row = db.execute('SELECT " +
            column + " FROM t_item WHERE id = " + std::to_string(itemID) +
            "').fetchone()\n"
            "print(row[0] if row else 'missing')\n");
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    // Writes to t_item, counted by a trigger.
    void countItemWrites() {
        exec("CREATE TABLE w_log(id INTEGER)");
        exec("CREATE TRIGGER w_upd AFTER UPDATE ON t_item BEGIN INSERT INTO w_log VALUES "
             "(NEW.id); END");
        exec("CREATE TRIGGER w_ins AFTER INSERT ON t_item BEGIN INSERT INTO w_log VALUES "
             "(NEW.id); END");
    }
    static int itemWrites() {
        return std::stoi(tervio::test::pythonOverStore(
            "db = sqlite3.connect(path)\n"
            "print(db.execute('SELECT count(*) FROM w_log').fetchone()[0])\n"));
    }

    // Titles run p0, p1 and so on in the order of adding, which the copy test relies on.
    std::vector<std::shared_ptr<TRItem>> placemarks(int count, uint64_t parentID) {
        std::vector<std::shared_ptr<TRItem>> out;
        for (int i = 0; i < count; ++i)
            out.push_back(addPlacemark("p" + std::to_string(i), std::nullopt, 0, parentID));
        return out;
    }
    static platform::IndexSet idsOf(const std::vector<std::shared_ptr<TRItem>>& items) {
        platform::IndexSet ids;
        for (const auto& item : items)
            ids.insert(item->itemID());
        return ids;
    }

    // The job has handed back and the busy screen is gone.
    void waitForJob() {
        // A failed ASSERT in a helper leaves only the helper; the test body runs on and its own
        // checks follow.
        ASSERT_TRUE(waitUntil([&] { return browser->busyScreenCount() == 0; }));
        driver->advance(0.5);
    }
    // Goes through the button on the panel, so the job must still be standing at a gate: once it
    // ends there may be no panel left to tap.
    void tapCancel() {
        auto panel = browser->progressPanel();
        ASSERT_TRUE(panel && panel->cancelButton());
        driver->advance(0.1);
        driver->tap(middleOf(*panel->cancelButton()));
    }

    // Returns the first child of the wanted type, or null. With two panels of one type open the
    // earlier one wins, so a test closes one before it opens the next.
    template <typename Panel> std::shared_ptr<Panel> shownChild() {
        for (const auto& child : browser->childViewControllers())
            if (auto panel = std::dynamic_pointer_cast<Panel>(child))
                return panel;
        return nullptr;
    }
    // Picks a folder in the folder picker the operation opened.
    void pickFolder(uint64_t folderID) {
        auto panel = shownChild<TRCategoryPickerPanelController>();
        ASSERT_TRUE(panel);
        // The folder rows load on their own time; read too early, the table could lack the folder
        // and the helper would fail for the wrong reason.
        ASSERT_TRUE(waitUntil([&] { return panel->isTreeLoaded(); }));
        const auto& rows = panel->rowsInTable();
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row]->itemID() == folderID) {
                // Calls the table's delegate method in place of a tap. The position in
                // rowsInTable() serves as the row of section 0, and the local pointer keeps the
                // panel alive while its selection runs.
                panel->tableViewDidSelectRowAtIndexPath(*panel->tableView(),
                                                        IndexPath{0, int64_t(row)});
                driver->advance(1);
                return;
            }
        FAIL() << "no folder " << folderID << " in the picker";
    }
    void pickLayer(const std::shared_ptr<TRUserGISLayer>& layer) {
        auto panel = shownChild<TRItemPickerPanelController>();
        ASSERT_TRUE(panel);
        // Unlike pickFolder, this has no loaded flag to wait for, so a fixed half second gives the
        // rows their time.
        driver->advance(0.5);
        const auto& rows = panel->rowsInTable();
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row]->itemID() == layer->itemID()) {
                panel->tableViewDidSelectRowAtIndexPath(*panel->tableView(),
                                                        IndexPath{0, int64_t(row)});
                driver->advance(1);
                return;
            }
        FAIL() << "no layer " << layer->itemID() << " in the picker";
    }
    std::shared_ptr<TRUserGISLayer> addPointLayer(const std::string& title, bool shown) {
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(title);
        layer->setGeoType(TRMapGISLayerGeometryTypePoint);
        layer->setShowOnMap(shown);
        add(layer);
        return layer;
    }

    // Built with the fixture, so it listens during the setup as well. The tests compare the whole
    // list of posts, hence whatever a setup posts has to be cleared first.
    PostRecorder recorder;
};

TEST_F(ItemOperationsTest, DeleteCancelledHalfwayKeepsEveryRowAndSaysNothing) {
    auto field = addCategory("Field");
    auto items = placemarks(200, field->itemID());
    // Each row takes a while to go, so the store reports the fractions on
    // the way (it reports at most ten times a second).
    exec("CREATE TRIGGER slow_delete BEFORE DELETE ON t_item BEGIN SELECT count(*) FROM "
         "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000) "
         "SELECT x FROM c); END");
    auto gated = std::make_shared<GatedBrowser>();
    gated->gate = std::make_shared<WorkerGate>();
    // updateProgress sees scaled fractions, so half of the way is 0.5 * 0.99 = 0.495. The first
    // report at or above that stops the worker.
    gated->stopAt = 0.5 * 0.99;
    open(gated);
    goInto(field);
    ASSERT_EQ(browser->items().size(), 200u);

    browser->performDeleteOnItems(items);
    ASSERT_TRUE(waitUntil([&] { return gated->gate->reached(); }));
    // Cancelled with rows still to go, not at the end of the walk.
    EXPECT_LT(gated->stoppedAt.load(), 0.9);
    // The tap must come while the worker is held. With the gate opened first, the remaining
    // deletes could finish before the cancel arrives.
    tapCancel();
    gated->gate->open();
    waitForJob();

    // About half of the rows had been gone through at the stop, so finding all 200 shows that the
    // deletes already made were undone.
    EXPECT_EQ(storedCount(idsOf(items)), 200);
    EXPECT_FALSE(shownAlert());
    // The streamed part is evaluated only when the check fails, so front() isn't called on an
    // empty list.
    EXPECT_TRUE(recorder.posts.empty()) << recorder.names().front();
    EXPECT_EQ(browser->items().size(), 200u);
}

TEST_F(ItemOperationsTest, DeleteTheStoreRefusesChangesNothingAndAlerts) {
    auto field = addCategory("Field");
    auto items = placemarks(5, field->itemID());
    // ABORT takes back just the failing statement and leaves the transaction open. Rows deleted by
    // earlier statements come back only if the store rolls back, which the count of 5 below
    // checks.
    exec("CREATE TRIGGER refuse_third BEFORE DELETE ON t_item WHEN OLD.id = " +
         std::to_string(items[2]->itemID()) + " BEGIN SELECT RAISE(ABORT, 'kept'); END");
    open();
    goInto(field);
    auto before = titles();

    browser->performDeleteOnItems(items);
    waitForJob();

    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), sbLocalized("Common_Error_TT"));
    EXPECT_EQ(alert->alertMessage(), sbLocalized("Common_Error_MSG"));
    EXPECT_EQ(storedCount(idsOf(items)), 5);
    EXPECT_EQ(titles(), before);
    EXPECT_TRUE(recorder.posts.empty());
}

TEST_F(ItemOperationsTest, DeletedFeatureClassLeavesItsListedItemsWithoutClass) {
    auto cls = addFeatureClass("Wells");
    auto bound = std::make_shared<TRUserPlacemark>();
    bound->setTitle(std::string("bound"));
    bound->setRecordCoordinateRecordType(TRLocationCoordinate{35.0, 139.0}, TRCoordinateTypeReal);
    bound->setAssociatedClassID(cls->itemID());
    add(bound);
    auto member = addLayerMember("Points");
    open();
    // The browser's own entry is taken before the delete and checked after it, so the test sees
    // the listed object change, not merely a row read again.
    auto listedBound =
        std::dynamic_pointer_cast<TRUserPlacemark>(browser->items()[*browser->rowOfEntry(bound)]);
    ASSERT_TRUE(listedBound);
    ASSERT_EQ(listedBound->associatedClassID(), cls->itemID());

    browser->performDeleteOnItems({cls, member});
    waitForJob();

    EXPECT_EQ(storedCount({cls->itemID(), member->itemID()}), 0);
    EXPECT_EQ(listedBound->associatedClassID(), 0u);
    // One post covers the whole batch. Both IDs are in its item IDs, while only the layer member
    // is in the set of members to hide.
    ASSERT_EQ(recorder.names(), std::vector<std::string>{TRItemDeleteNotification});
    EXPECT_EQ(recorder.idsOf(0, TRNotificationKeyItemIDs),
              (platform::IndexSet{cls->itemID(), member->itemID()}));
    EXPECT_EQ(recorder.idsOf(0, TRNotificationKeyHideLayerMemberItemIDs),
              platform::IndexSet{member->itemID()});
    EXPECT_FALSE(browser->rowOfEntry(cls));
}

// The cancel tapped once the store committed: what the store holds is shown.
TEST_F(ItemOperationsTest, CancelTappedAfterTheCommitEndsAsASuccess) {
    auto field = addCategory("Field");
    auto items = placemarks(3, field->itemID());
    // A neighbour that isn't deleted, so the list afterwards can be compared with one known title
    // instead of with nothing.
    auto kept = addPlacemark("kept", std::nullopt, 0, field->itemID());
    open();
    goInto(field);
    auto gate = std::make_shared<WorkerGate>();
    // The hook holds the gate by shared pointer, so the gate outlives the test body until TearDown
    // clears the hook. Returning false lets the commit stand.
    TRUserDataDAO::setCommitInterruptionForTesting([gate] {
        gate->stopHere();
        return false;
    });

    browser->performDeleteOnItems(items);
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }));
    tapCancel();
    gate->open();
    waitForJob();

    // The cancel came too late to undo anything, so everything matches a plain delete: rows gone,
    // one post with the three IDs, no alert.
    EXPECT_EQ(storedCount(idsOf(items)), 0);
    EXPECT_EQ(titles(), std::vector<std::string>{"kept"});
    ASSERT_EQ(recorder.names(), std::vector<std::string>{TRItemDeleteNotification});
    EXPECT_EQ(recorder.idsOf(0, TRNotificationKeyItemIDs), idsOf(items));
    EXPECT_FALSE(shownAlert());
    (void)kept;
}

TEST_F(ItemOperationsTest, MoveIntoAFolder) {
    struct Case {
        const char* name;
        bool intoListedFolder;
    };
    for (const Case& c : {Case{"the folder on screen", true}, Case{"another folder", false}}) {
        SCOPED_TRACE(c.name);
        auto field = addCategory(std::string("Field ") + c.name);
        auto other = addCategory(std::string("Other ") + c.name);
        auto a = addPlacemark("a", std::nullopt, 0, field->itemID());
        addPlacemark("b", std::nullopt, 0, field->itemID());
        // The second pass meets the log and triggers of the first, and creating them again would
        // fail. Nothing may write to t_item between these lines, as a trigger left behind would
        // insert into a dropped table.
        exec("DROP TABLE IF EXISTS w_log");
        exec("DROP TRIGGER IF EXISTS w_upd");
        exec("DROP TRIGGER IF EXISTS w_ins");
        countItemWrites();
        open();
        goInto(field);
        browser->setSelectingAnimated(true, false);
        selectRows({0});
        ASSERT_EQ(browser->selectedItemCount(), 1);

        browser->performMoveOnItems({a});
        pickFolder(c.intoListedFolder ? field->itemID() : other->itemID());

        // The selection is cleared in both cases, even when the move changes nothing.
        EXPECT_EQ(browser->selectedItemCount(), 0);
        EXPECT_TRUE(recorder.posts.empty());
        if (c.intoListedFolder) {
            // Choosing the folder the item is already in must not touch the store: no updates, no
            // inserts, and the order stays a, b.
            EXPECT_EQ(itemWrites(), 0);
            EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b"}));
        } else {
            EXPECT_EQ(storedColumn(a->itemID(), "parent_id"), std::to_string(other->itemID()));
            EXPECT_EQ(titles(), std::vector<std::string>{"b"});
        }
        // Back to the root, so that open() in the next pass starts from the same place.
        navigation->popToRootViewControllerAnimated(false);
        driver->settle();
    }
}

TEST_F(ItemOperationsTest, ALinkSavedFromALinkPointsAtItsOrigin) {
    auto place = addPlacemark("origin", std::nullopt, 0);
    auto first = addShortcut(place);
    auto links = addCategory("Links");
    open();

    browser->performCreateLinkOnItems({first});
    pickFolder(links->itemID());

    std::string out = tervio::test::pythonOverStore(
        "db = sqlite3.connect(path)\n"
        "rows = db.execute('SELECT shortcut_id FROM t_item WHERE parent_id = " +
        std::to_string(links->itemID()) +
        "').fetchall()\n"
        "print(','.join(str(r[0]) for r in rows))\n");
    // With the origin as item 1 and the first link as item 2, the new link must hold 1, not 2. The
    // IDs are joined by commas, so a second link in the folder would give "1,1" and fail.
    EXPECT_EQ(out.substr(0, out.find('\n')), std::to_string(place->itemID()));
    EXPECT_TRUE(recorder.posts.empty());
}

TEST_F(ItemOperationsTest, CloningLinksOutsideAFolderDoesNothing) {
    auto place = addPlacemark("origin", std::nullopt, 0);
    auto link = addShortcut(place);
    open();
    struct Case {
        const char* name;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"tags", [&] { showTab(TRUserItemContentTypeTag); }},
        {"search results",
         [&] {
             showTab(TRUserItemContentTypeSearch);
             loadAfter([&] { driver->typeText("origin"); });
             // With results listed, an empty screen can't be the reason that nothing happens. The
             // ASSERT leaves only this lambda.
             ASSERT_FALSE(browser->items().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        browser->performCloneLinkOnItems({link});
        driver->advance(0.5);
        EXPECT_EQ(browser->busyScreenCount(), 0);
        EXPECT_EQ(storedColumn(link->itemID(), "shortcut_id"), std::to_string(place->itemID()));
        EXPECT_TRUE(recorder.posts.empty());
    }
}

TEST_F(ItemOperationsTest, ShownItemsMovedIntoALayerLeaveTheMapAsSingleItems) {
    for (bool layerShown : {false, true}) {
        SCOPED_TRACE(layerShown ? "shown layer" : "hidden layer");
        // Both passes share one recorder, and the posts of the hidden layer would otherwise be
        // counted for the shown one.
        recorder.posts.clear();
        auto layer = addPointLayer(layerShown ? "Shown" : "Hidden", layerShown);
        auto field = addCategory(layerShown ? "Field 2" : "Field 1");
        std::vector<std::shared_ptr<TRItem>> items;
        for (const char* title : {"shown 1", "shown 2"}) {
            auto place = std::make_shared<TRUserPlacemark>();
            place->setTitle(std::string(title));
            place->setRecordCoordinateRecordType(TRLocationCoordinate{35.0, 139.0},
                                                 TRCoordinateTypeReal);
            place->setShowOnMap(true);
            add(place, field->itemID());
            items.push_back(place);
        }
        open();
        goInto(field);

        browser->performMoveItemsToLayerOfGeometryType(items, TRMapGISLayerGeometryTypePoint);
        pickLayer(layer);

        for (const auto& item : items)
            EXPECT_EQ(storedColumn(item->itemID(), "parent_id"), std::to_string(layer->itemID()));
        EXPECT_TRUE(browser->items().empty());
        // The rows stay in the store under a new parent, yet a delete is posted because they stop
        // being single items on the map. Only a shown layer adds an edit post that shows them
        // again as its members.
        std::vector<std::string> expected{TRItemDeleteNotification};
        if (layerShown)
            expected.push_back(TRItemEditNotification);
        ASSERT_EQ(recorder.names(), expected);
        EXPECT_EQ(recorder.idsOf(0, TRNotificationKeyItemIDs), idsOf(items));
        // Both places were added with show on map set, so the shown IDs equal the full set.
        EXPECT_EQ(recorder.idsOf(0, TRNotificationKeyShownItemIDs), idsOf(items));
        if (layerShown) {
            EXPECT_EQ(recorder.idsOf(1, TRNotificationKeyItemIDs), idsOf(items));
            EXPECT_EQ(recorder.operationOf(1), uint64_t(TROnMapOperationShow));
        }
        navigation->popToRootViewControllerAnimated(false);
        driver->settle();
    }
}

TEST_F(ItemOperationsTest, DeletedTagsLeaveTheirItems) {
    auto place = addPlacemark("tagged", std::nullopt, 0);
    update([&](TRUserDataDAO& dao, KSError* e) { return dao.addTagToItem("red", place, e); });
    open();
    showTab(TRUserItemContentTypeTag);
    ASSERT_EQ(titles(), std::vector<std::string>{"red"});
    auto tag = std::dynamic_pointer_cast<TRUserTag>(browser->items().front());
    ASSERT_TRUE(tag);

    browser->performDeleteOnTags({tag});
    driver->advance(0.5);

    EXPECT_TRUE(browser->items().empty());
    // Deleting the tag takes its t_tag row away but must leave the item that carried it.
    EXPECT_EQ(storedCount({place->itemID()}), 1);
    EXPECT_EQ(tervio::test::pythonOverStore("db = sqlite3.connect(path)\n"
                                            "print(db.execute('SELECT count(*) FROM t_tag')"
                                            ".fetchone()[0])\n"),
              "0\n");
    EXPECT_TRUE(recorder.posts.empty());
}

TEST_F(ItemOperationsTest, CopyIntoAFolder) {
    auto field = addCategory("Field");
    auto target = addCategory("Target");
    auto items = placemarks(2, field->itemID());
    open();
    goInto(field);

    // A folder without ID: nothing.
    browser->performCopyOnItems(items);
    auto panel = shownChild<TRCategoryPickerPanelController>();
    ASSERT_TRUE(panel);
    // The block is called directly because the folder has to be one that was never stored.
    panel->selectionBlock()(std::make_shared<TRUserCategory>());
    driver->advance(0.5);
    EXPECT_EQ(browser->busyScreenCount(), 0);
    EXPECT_TRUE(recorder.posts.empty());
    // This picker has to go first: pickFolder takes the first one it finds and would otherwise use
    // the old panel.
    panel->clickCloseButton();
    driver->advance(0.5);

    browser->performCopyOnItems(items);
    pickFolder(target->itemID());
    waitForJob();
    std::string out = tervio::test::pythonOverStore(
        "db = sqlite3.connect(path)\n"
        "rows = db.execute('SELECT name FROM t_item WHERE parent_id = " +
        std::to_string(target->itemID()) +
        " ORDER BY order_idx').fetchall()\n"
        "print(','.join(r[0] for r in rows))\n");
    EXPECT_EQ(out, "p0,p1\n");
    // The screen still shows the source folder, and both originals remain there: a copy, not a
    // move.
    EXPECT_EQ(titles(), (std::vector<std::string>{"p0", "p1"}));
    ASSERT_FALSE(recorder.posts.empty());
    EXPECT_EQ(recorder.posts.front().name, TRItemImportNotification);
    const auto& info = recorder.posts.front().userInfo;
    ASSERT_TRUE(info.count(TRNotificationKeyTopItemIDs));
    // One top ID for each of the two copied items, next to the ID of the folder that received
    // them.
    EXPECT_EQ(info.at(TRNotificationKeyTopItemIDs).array().size(), 2u);
    EXPECT_EQ(info.at(TRNotificationKeyCategoryID).uint64Value(), target->itemID());
}

} // namespace
} // namespace search_browser_test
