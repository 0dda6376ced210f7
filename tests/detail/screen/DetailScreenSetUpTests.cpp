/*
 * Opens detail screens on items of many kinds and checks what each set-up has worked out:
 * parameter rows, links, class, custom values, editing state, icon and save folder. A test builds
 * its items, stores those that the screen should find in the store, opens the screen and then
 * reads its getters, with no window involved. The order matters, because the set-up reads the
 * store while the screen is being opened. Icons arrive later from another queue, so the tests
 * about them run the main loop before they look at the result. Two placemark subclasses override
 * virtual methods that the screen calls, one to count reads and start a competing write, the other
 * to hold an icon back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "detail/editors/TRExpressionEditorView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/text/KSURLExtension.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/property/TRPropertyRelationItem.h"
#include "support/GeometryTestSupport.h"
#include "support/TestHome.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;

namespace {

class DetailSetUpTest : public DetailStoreTest {};

// The call's parentheses keep a braced list whole as a macro argument; bare braces inside
// EXPECT_EQ would be split at their commas.
std::vector<int64_t> idsOf(std::initializer_list<int64_t> ids) {
    return std::vector<int64_t>(ids);
}

} // namespace

// Which parameter rows a placemark gets depends on where it is stored; a
// folder gets only its working-folder row, and only a user folder.
TEST_F(DetailSetUpTest, ParametersFollowTheItemAndItsParent) {
    auto userFolder = folder("Walks");
    auto rootPlace = add(placemark("At root"), TRUserCategoryIDUserRoot);
    auto folderPlace = add(placemark("In folder"), userFolder->itemID());
    // The layer gets an id by hand and is not added to the store; it serves only as the parent
    // passed to openUnder.
    auto layer = std::make_shared<TRMapGISLayer>();
    layer->setItemID(20001);
    auto buildIn = TRUserCategory::categoryWithID(TRUserCategoryIDBuildInData);
    auto root = TRUserCategory::categoryWithID(TRUserCategoryIDUserRoot);
    auto unstored = placemark("New");

    // One opened screen and the rows it must have; the text names the case when a check fails.
    struct Case {
        const char* what;
        std::shared_ptr<TRDetailInfoViewController> screen;
        std::vector<int64_t> parameters;
    };
    // Vectors compare in order, so these lists fix the sequence of the rows as well as their
    // presence. The second list is the first without 18 and 19.
    const std::vector<int64_t> full = idsOf({99, 18, 19, 100, 101});
    const std::vector<int64_t> noSelection = idsOf({99, 100, 101});
    // The same stored placemark is opened under three parents: its own folder gives the full list,
    // while the layer and the built-in folder drop 18 and 19. The parent given to the screen
    // therefore decides, not the one in the store. All the screens are opened while this array is
    // built, before the first comparison.
    const Case cases[] = {
        {"stored placemark in folder 1", open(rootPlace), full},
        {"stored placemark in a user folder", open(folderPlace), full},
        {"stored placemark inside a GIS layer", openUnder(folderPlace, layer), noSelection},
        {"stored placemark in folder 9", openUnder(folderPlace, buildIn), noSelection},
        {"unstored placemark", open(unstored), idsOf({100, 101})},
        {"user folder", open(userFolder), idsOf({102})},
        {"root folder", open(root), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.screen->parameters(), c.parameters) << c.what;
}

// The shortcut is not stored, only its origin is. Once the screen has swapped the item for the
// origin, parent, parameters and title must all be those of the origin, so the expected list is
// the full one of a placemark in a user folder.
TEST_F(DetailSetUpTest, AShortcutOpensItsOriginWithTheOriginsParameters) {
    auto place = add(placemark("Origin"), folder("Trips")->itemID());
    auto shortcut = std::make_shared<TRUserShortcut>();
    shortcut->setOriginItem(place);
    auto screen = open(shortcut);
    EXPECT_EQ(screen->item(), place);
    EXPECT_EQ(screen->parentItem()->itemID(), dao()->parentOfItemID(place->itemID())->itemID());
    EXPECT_EQ(screen->parameters(), idsOf({99, 18, 19, 100, 101}));
    EXPECT_EQ(screen->titleView()->title(), "Origin");
}

// Links come in type order, each type's from-items before its to-items;
// references to other items are read only for text overlays.
TEST_F(DetailSetUpTest, LinksComeInTypeOrderFromBeforeTo) {
    // Each link type is used once in each direction, with the source as the second argument and
    // the target as the third. Eight links give seven rows: D, to which the hub refers with type
    // 2, is left out because the hub is no text overlay, while C, which refers to the hub, stays.
    auto place = add(placemark("Hub"), TRUserCategoryIDUserRoot);
    std::map<std::string, std::shared_ptr<TRItem>> other;
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"})
        other[name] = add(placemark(name), TRUserCategoryIDUserRoot);
    link(1, other["A"], place);
    link(1, place, other["B"]);
    link(2, other["C"], place);
    link(2, place, other["D"]);
    link(3, other["E"], place);
    link(3, place, other["F"]);
    link(4, other["G"], place);
    link(4, place, other["H"]);

    auto screen = open(place);
    std::vector<std::string> rows;
    // A missing title or key becomes a visible mark in the row text, so it fails the comparison
    // instead of throwing.
    for (const auto& info : screen->linkInfos())
        rows.push_back(
            info->item()->title().value_or("?") + " " +
            TRDetailLinkInfo::titleKeyOfLinkTypeLinkForwards(info->linkType(), info->linkForwards())
                .value_or("-"));
    EXPECT_EQ(rows, (std::vector<std::string>{"A Link_From", "B Link_To", "C Refer_By", "E Snap_By",
                                              "F Snap_To", "G Logical_From", "H Logical_To"}));
    for (const auto& info : screen->linkInfos())
        EXPECT_EQ(info->itemGUID(), dao()->itemGUIDOfID(info->item()->itemID()));
    // The pointer is checked before it is dereferenced. The set holds C alone, the one item that
    // refers to the hub by a type 2 link.
    ASSERT_TRUE(screen->referByItemOfIDs());
    EXPECT_EQ(*screen->referByItemOfIDs(), platform::IndexSet({other["C"]->itemID()}));
    EXPECT_EQ(screen->itemGUID(), dao()->itemGUIDOfID(place->itemID()));
}

// The store's class id wins over the one in memory: a mismatch is logged, and the item then
// carries the stored id again.
TEST_F(DetailSetUpTest, AStoredClassIDDifferentFromTheItemsIsLoggedAndAdopted) {
    auto cls = std::make_shared<TRUserFeatureClass>();
    cls->setTitle("Trees");
    cls->setPreferType(TRFeatureClassPreferTypePoint);
    // The class is stored and registered before the placemark takes its id, and the placemark
    // takes the id before it is stored, so that the store records the association. The assertion
    // below confirms this before any case relies on it.
    add(cls, TRUserCategoryIDUserRoot);
    TRUserFeatureClassManager::sharedManager().addFeatureClass(cls);
    auto place = placemark("Oak");
    place->setAssociatedClassID(cls->itemID());
    add(place, TRUserCategoryIDUserRoot);
    ASSERT_EQ(dao()->featureClassIDOfItemID(place->itemID()), cls->itemID());

    struct Case {
        const char* what;
        uint64_t inMemory;
        bool logs;
    };
    // The second case sets the id in memory to 0 while the store still holds the class id. The log
    // must then contain the failed condition, and the id must be back to the class's own after
    // opening.
    const Case cases[] = {{"same id", cls->itemID(), false}, {"differing id", 0, true}};
    for (const auto& c : cases) {
        // A capture made anew in each pass ties the logged text to that pass's screen.
        tervio::test::ErrorLogCapture log;
        place->setAssociatedClassID(c.inMemory);
        auto screen = open(place);
        EXPECT_EQ(log.contains("classifiedItem.associatedClassID == featureClassID"), c.logs)
            << c.what << log.text();
        EXPECT_EQ(place->associatedClassID(), cls->itemID()) << c.what;
        EXPECT_EQ(screen->associatedFeatureClass(), cls) << c.what;
    }
    // The manager is shared by the whole process, so a class left registered would still be there
    // for later tests.
    TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(cls->itemID());
}

// An unstored item reads nothing from the store; a handle of a stored line
// shows the line's array values at the handle's point.
TEST_F(DetailSetUpTest, UnstoredItemsAndHandlesOfStoredLines) {
    auto stored = add(line("Fence"), TRUserCategoryIDUserRoot);
    uint64_t posts = addProperty("posts", 110);
    // The array value has one entry per point, separated by commas. The handle at index 1
    // therefore shows the second entry, "pine".
    setValue(stored->itemID(), posts, DTValue::stringValueOf("oak,pine,ash"));
    auto handles = stored->initialControlPointsForReadOnly(false);
    // At least three handles must exist before index 1 is read; the handle itself is not in the
    // store, so its values can only come through the line.
    ASSERT_GE(handles.size(), 3u);
    auto handle = handles[1];
    ASSERT_FALSE(handle->isInDB());

    auto screen = open(handle);
    ASSERT_TRUE(screen->customProperties());
    ASSERT_EQ(screen->customProperties()->size(), 1u);
    EXPECT_EQ((*screen->customProperties())[0]->value().stringValue(), "pine");
    EXPECT_EQ(screen->parentItem(), stored);
    EXPECT_TRUE(screen->isFixedSubitem());

    // For an item outside the store the custom properties are absent altogether, not an empty
    // list, whereas the links are an empty list.
    auto fresh = placemark("New");
    auto unstored = open(fresh);
    EXPECT_FALSE(unstored->customProperties());
    EXPECT_TRUE(unstored->linkInfos().empty());
    EXPECT_FALSE(unstored->itemGUID());
    EXPECT_FALSE(unstored->hasNotes());
    EXPECT_FALSE(unstored->hasTag());
    EXPECT_FALSE(unstored->hasImage());
    EXPECT_FALSE(unstored->isBuildInData());
}

// Modes 2, 4 and 5 start in editing, and of these only 5 also closes the screen when editing ends.
// The title view must follow the screen's editing state in every mode.
TEST_F(DetailSetUpTest, OpenModesStartEditingAndCloseNewItemsAtTheEnd) {
    auto place = add(placemark("Mode"), TRUserCategoryIDUserRoot);
    struct Case {
        int32_t mode;
        bool editing;
        bool dismiss;
    };
    const Case cases[] = {{0, false, false}, {1, false, false}, {2, true, false},
                          {3, false, false}, {4, true, false},  {5, true, true}};
    for (const auto& c : cases) {
        auto screen = open(place, c.mode);
        EXPECT_EQ(screen->openMode(), c.mode);
        EXPECT_EQ(screen->isEditing(), c.editing) << c.mode;
        EXPECT_EQ(screen->titleView()->isEditing(), c.editing) << c.mode;
        EXPECT_EQ(screen->needReloadData(), true) << c.mode;
        EXPECT_EQ(screen->dismissWhenEndEditing(), c.dismiss) << c.mode;
    }
    // Setting the same mode again changes nothing.
    auto screen = open(place, TRDetailOpenModeView);
    // Editing is turned on by hand because view mode starts without it. If setting the same mode
    // again reran the mode's effects, editing would be off afterwards.
    screen->setEditing(true);
    screen->setOpenMode(TRDetailOpenModeView);
    EXPECT_TRUE(screen->isEditing());
    // In edit mode the title view shows the plain title.
    place->setTitle(std::nullopt);
    // A missing title must reach the title view as no value, not as some placeholder text that the
    // user would then be editing.
    EXPECT_EQ(open(place, TRDetailOpenModeEdit)->titleView()->title(), std::nullopt);
}

// A placemark whose title read starts a writer on another thread: the
// writer's transaction waits until the set-up has released the store lock,
// so it sees every read of the set-up done.
namespace {

// Counts the calls of isInDB as a measure of how far the set-up has come, and lets a writer note
// that count when its transaction runs. The members are mutable because the overridden methods are
// const, and the counters are atomic because two threads use them.
class DetailLockProbePlacemark : public TRUserPlacemark {
public:
    using TRUserPlacemark::TRUserPlacemark;
    std::string titleForList() const override {
        // Later title reads find the thread joinable and start no second one.
        if (!writer.joinable()) {
            std::promise<void> started;
            auto ready = started.get_future();
            writer = std::thread([this, &started] {
                started.set_value();
                KSError error;
                TRUserDataDAO::updateWithBlock(&error, [this](TRUserDataDAO& dao, KSError* e) {
                    // Taken inside the transaction, so it is the number of reads made by the time
                    // the writer got the store.
                    readsSeenByWriter = reads.load();
                    (void)dao;
                    (void)e;
                    return true;
                });
            });
            // Holds the set-up until the writer thread is running, so the write is attempted while
            // the set-up is under way. It does not wait for the transaction: that would deadlock,
            // as the transaction needs the lock that the set-up holds.
            ready.wait();
        }
        return TRUserPlacemark::titleForList();
    }
    bool isInDB() const override {
        reads.fetch_add(1);
        return TRUserPlacemark::isInDB();
    }
    mutable std::thread writer;
    mutable std::atomic<int> reads{0};
    // No count can be -1, so a transaction that never ran cannot pass for one that saw zero reads.
    mutable std::atomic<int> readsSeenByWriter{-1};
};

} // namespace

TEST_F(DetailSetUpTest, AWriteFromAnotherThreadWaitsForTheSetUpsLock) {
    auto place = std::make_shared<DetailLockProbePlacemark>(
        TRLocationCoordinate{51.5, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle("Probe");
    add(place, TRUserCategoryIDUserRoot);
    // Storing the item may have called isInDB too; only the reads of the set-up are to count.
    place->reads = 0;
    auto screen = open(place);
    int readsInSetUp = place->reads.load();
    ASSERT_TRUE(place->writer.joinable());
    // The join makes the writer's result final before it is compared. It is also needed for the
    // thread's sake, since destroying a joinable std::thread ends the process.
    place->writer.join();
    // More than one read is required so that the equality below means something; a writer let in
    // halfway would have noted a smaller number than the final one.
    EXPECT_GT(readsInSetUp, 1);
    EXPECT_EQ(place->readsSeenByWriter.load(), readsInSetUp);
}

TEST_F(DetailSetUpTest, ARouteOpenedWithOneOfItsStepsSelectsIt) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTitle("Walk");
    auto start = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{51.50, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeRouteStart);
    start->setInstructionWithSpeechActionAndDetailAction("Head north", std::nullopt);
    std::vector<TRLocationCoordinate> points{{51.50, -0.12}, {51.51, -0.12}};
    // The list is built over the vector's buffer, so the vector is filled first and left unchanged
    // while the list is in use.
    TRCoordinateList list(points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size()));
    route->addStepWithCoordinateList(start, &list);
    auto end = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{51.51, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
    end->setInstructionWithSpeechActionAndDetailAction("Arrive", std::nullopt);
    route->addEndStep(end);
    add(route, TRUserCategoryIDUserRoot);
    // The start step and the end step make two, which the cases below need for index 1.
    ASSERT_EQ(route->steps().size(), 2u);

    struct Case {
        const char* what;
        std::shared_ptr<TRItem> subitem;
        int64_t selected;
    };
    // Never added to a route, so the screen cannot find it among the route's steps and must fall
    // back to no selection, the same as for a null step.
    auto foreign = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{51.5, -0.1}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
    const Case cases[] = {
        {"its second step", route->steps()[1], route->steps()[1]->indexInRoute()},
        {"a step of no route", foreign, TRDetailInfoViewController::kNoSubItemIndex},
        {"no step", nullptr, TRDetailInfoViewController::kNoSubItemIndex},
    };
    for (const auto& c : cases) {
        auto screen =
            TRDetailInfoViewController::controllerWithItemAndSelectedSubitemOpenModeDelegate(
                route, c.subitem, TRDetailOpenModeView, nullptr);
        EXPECT_EQ(screen->selectedSubItemIndex(), c.selected) << c.what;
        // Scrolling is asked for exactly when a step was found; otherwise there is no row to
        // scroll to.
        EXPECT_EQ(screen->scrollToSelectedItemWhenAppear(),
                  c.selected != TRDetailInfoViewController::kNoSubItemIndex)
            << c.what;
        // Not followed on the map: no key step.
        EXPECT_EQ(screen->keySubItemIndex(), TRDetailInfoViewController::kNoSubItemIndex);
    }
    // A step opened on its own shows its route's star and no subtitle.
    auto step = open(route->steps()[0]);
    EXPECT_TRUE(step->isFixedSubitem());
    EXPECT_EQ(step->titleView()->subtitle(), std::nullopt);
    EXPECT_TRUE(step->titleView()->disableSubtitle());
    EXPECT_TRUE(step->titleView()->starShown());
}

// An online map opened to have its rule edited opens the rule's editor row
// on its first appearance; other maps open nothing.
TEST_F(DetailSetUpTest, PendingMapRuleEditOpensTheRowOfTheMapType) {
    // The cell expected to open for a map type, with 0 standing for no cell.
    struct Case {
        TRTiledMapType type;
        int64_t cellID;
    };
    const Case cases[] = {{TRTiledMapTypeOnlineURL, TRDetailCellIDURL},
                          {TRTiledMapTypeOnlineJS, TRDetailCellIDJavaScript},
                          {TRTiledMapTypeOnlineLUA, TRDetailCellIDLuaScript},
                          {TRTiledMapTypeUnknown, 0}};
    for (const auto& c : cases) {
        auto map = std::make_shared<TRUserOnlineTiledMap>();
        map->setTiledMapType(c.type);
        auto screen = open(map);
        // The flag has to be set before the appearance that uses it up. It is cleared even for the
        // unknown type, where no cell opens, so a later appearance does not try again.
        screen->setNeedsEditMapRuleWhenAppear();
        screen->viewDidAppear(false);
        EXPECT_EQ(screen->lastEditMapRuleCellID(), c.cellID) << int(c.type);
        EXPECT_FALSE(screen->needsEditMapRuleWhenAppear());
    }
    // Without the flag nothing opens.
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    // The type is the one that opened a cell in the first case, so only the missing flag can
    // explain the 0 here.
    map->setTiledMapType(TRTiledMapTypeOnlineURL);
    auto screen = open(map);
    screen->viewDidAppear(false);
    EXPECT_EQ(screen->lastEditMapRuleCellID(), 0);
}

// The icon is read on a global queue; a result that arrives after the
// screen moved on to another item is dropped.
TEST_F(DetailSetUpTest, TheIconOfAnItemNoLongerShownIsDropped) {
    auto first = placemark("First");
    // The two items have different icon ids, so the id that the screen ends up with tells whose
    // result it accepted.
    first->setMapIconID(12);
    add(first, TRUserCategoryIDUserRoot);
    auto second = placemark("Second");
    second->setMapIconID(34);
    add(second, TRUserCategoryIDUserRoot);
    auto screen = open(first);
    // The item changes before this test runs the main loop, so the first item's load is already
    // out of date when results are handled.
    screen->setItem(second);
    platform::RunLoop::runMainUntil([&] { return screen->lastIconID() != 0; }, 10);
    // The wait ends at the first icon that is accepted. Draining then runs what else is queued on
    // the main loop, so a late result for the first item would get its chance to overwrite 34 with
    // 12.
    platform::RunLoop::drainMain();
    EXPECT_EQ(screen->lastIconID(), 34u);
    EXPECT_TRUE(screen->hasIcon());
}

// A placemark whose detail icon is made only once the test lets it.
namespace {

// Blocks the thread that asks for the icon until release is called, which lets a test act while
// the load is certain not to have finished.
class DetailHeldIconPlacemark : public TRUserPlacemark {
public:
    using TRUserPlacemark::TRUserPlacemark;
    std::shared_ptr<KSImage> iconImageForDetail() const override {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers both orders: if release came first, the wait returns at once, and a
        // spurious wake-up goes back to waiting.
        released.wait(lock, [this] { return open; });
        // Set before the image is made, so it says that the load got past the gate, not that its
        // result was delivered. It is atomic because the test polls it without the mutex.
        made = true;
        return TRUserPlacemark::iconImageForDetail();
    }
    void release() {
        // Changing the flag under the mutex keeps the change from falling between a waiter's check
        // and its sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        released.notify_all();
    }
    mutable std::mutex mutex;
    mutable std::condition_variable released;
    bool open = false;
    mutable std::atomic<bool> made{false};
};

} // namespace

// The icon load still running does not hold the screen: dropping it ends
// it at once, and the late icon touches nothing.
TEST_F(DetailSetUpTest, AScreenDroppedWhileItsIconLoadsGoesAtOnce) {
    auto place = std::make_shared<DetailHeldIconPlacemark>(
        TRLocationCoordinate{51.5, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle("Shed");
    place->setMapIconID(12);
    add(place, TRUserCategoryIDUserRoot);
    auto screen = open(place);
    // The weak pointer watches the screen without keeping it alive, so after the reset it has
    // expired unless something else, such as the running load, still owns the screen.
    std::weak_ptr<TRDetailInfoViewController> shown = screen;
    screen.reset();
    // Sampled before the release, while no icon can have been made yet. The check itself waits
    // until the end, so that the blocked load is let go even when the screen is still alive.
    const bool gone = shown.expired();
    place->release();
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return place->made.load(); }, 10));
    // Gives work that the load has queued on the main loop a chance to run with the screen already
    // gone.
    platform::RunLoop::drainMain();
    EXPECT_TRUE(gone);
}

// A screen that holds documents chosen for properties, as the property
// editors leave them.
namespace {

// Reaches the inherited map from a subclass, so the test can fill it without going through an
// editor.
class DetailDocumentsScreen : public TRDetailInfoViewController {
public:
    void keep(const TRPropertyRelationItem* relation, std::shared_ptr<TRDocumentItem> document) {
        // The key is a bare pointer that does not keep the relation alive; the caller has to hold
        // it for as long as the entry exists.
        featureClassPropertyDocumentItems_[relation] = std::move(document);
    }
};

} // namespace

// The next set-up deletes the chosen documents, whatever their file names
// (their URLs are percent-encoded).
TEST_F(DetailSetUpTest, ASetUpDeletesTheChosenDocumentsWhateverTheirNames) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(tervio::test::testHome()) / "chosen";
    fs::create_directories(folder);
    // The last two names change when percent-encoded. "with space.jpg" becomes "with%20space.jpg"
    // in the URL; deleting by that undecoded text would look for a file that does not exist and
    // leave the real one behind.
    const char* names[] = {"plain.jpg", "with space.jpg", "caf\xc3\xa9 #1%.png"};
    auto screen = std::make_shared<DetailDocumentsScreen>();
    std::vector<std::shared_ptr<TRPropertyRelationItem>> relations;
    for (const char* name : names) {
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the document is made from it.
        std::ofstream(folder / name) << "chosen";
        auto document =
            TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath((folder / name).string()));
        ASSERT_TRUE(document) << name;
        // Held in the vector until the test ends, because the screen's map keeps only the address
        // of each relation.
        relations.push_back(std::make_shared<TRPropertyRelationItem>(nullptr, DTValue()));
        screen->keep(relations.back().get(), document);
    }
    // Giving the screen an item is what runs the set-up; both the map entries and the files must
    // be gone afterwards.
    screen->setItem(placemark("Shed"));
    EXPECT_TRUE(screen->featureClassPropertyDocumentItems().empty());
    for (const char* name : names)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
}

// An item in a user folder suggests that folder for new things, and one directly under the root
// suggests the working folder.
TEST_F(DetailSetUpTest, CategoryForNewThingsAndBuiltInData) {
    auto userFolder = folder("Projects");
    auto working = folder("Working");
    TRConfigurationsDAO::sharedDAO().setWorkingCategory(working);
    auto place = add(placemark("P"), userFolder->itemID());
    auto rootPlace = add(placemark("R"), TRUserCategoryIDUserRoot);
    EXPECT_EQ(open(place)->preferCategoryForSave()->itemID(), userFolder->itemID());
    EXPECT_EQ(open(rootPlace)->preferCategoryForSave()->itemID(), working->itemID());

    // Answers with a folder of the test's choosing, to show that the delegate's answer comes
    // before the screen's own choice.
    class PreferringDelegate : public TRDetailInfoViewControllerDelegate {
    public:
        std::shared_ptr<TRUserCategory> category;
        std::shared_ptr<TRUserCategory> preferCategoryForSave() override { return category; }
    };
    auto listener = std::make_shared<PreferringDelegate>();
    listener->category = userFolder;
    // The item is the one that led to the working folder above, so getting the user folder now can
    // only come from the delegate.
    auto withDelegate =
        TRDetailInfoViewController::controllerWithItemOpenModeDelegate(rootPlace, 3, listener);
    EXPECT_EQ(withDelegate->preferCategoryForSave()->itemID(), userFolder->itemID());

    auto buildIn = TRUserCategory::categoryWithID(TRUserCategoryIDBuildInData);
    EXPECT_TRUE(open(buildIn)->isBuildInData());
    EXPECT_FALSE(open(place)->isBuildInData());
    EXPECT_FALSE(open(placemark("New"))->isBuildInData());
}

// A text overlay shows its text as an expression while editing and the
// computed label otherwise; a rule's condition goes into the editor.
TEST_F(DetailSetUpTest, TextOverlayAndRuleContent) {
    // The text holds nothing to compute, so the expression and the computed label read the same,
    // and both modes must show "Gate".
    auto overlay = std::make_shared<TRUserTextOverlay>();
    overlay->setTitle(std::string("Sign"));
    overlay->setText(std::string("Gate"));
    add(overlay, TRUserCategoryIDUserRoot);
    EXPECT_EQ(open(overlay, TRDetailOpenModeEdit)->textContentView()->text(), "Gate");
    EXPECT_EQ(open(overlay)->textContentView()->text(), "Gate");

    // The rule is opened without being stored, so the condition in the editor comes from the
    // object itself and must read exactly as it was set.
    auto rule = std::make_shared<TRUserFeatureClassRule>();
    rule->setExpressionWithString("height > 3");
    auto screen = open(rule);
    EXPECT_EQ(screen->expressionEditView()->expressionText(), "height > 3");
}
