/*
 * Checks that a detail screen and the rest of the app stay in step through the default
 * notification center. The first tests let a screen report an edit or a replacement and record the
 * posts that come out. The later ones post as a different sender and then look at the screen's
 * item, its rows, the navigation stack and the table's update log. Items are mostly stored first,
 * because several outcomes depend on the screen reading an item again by its id. A screen
 * generally has to go through show() before a post is sent: that loads its view and empties the
 * update log, so what the log holds afterwards comes from the post.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/info/TRDetailValueFormatter.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapControlPoint.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/NotificationCenter.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/GeometryTestSupport.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;

namespace {

using NotifyAnimation = platform::TableViewRowAnimation;
using NotifyUpdate = platform::TableViewUpdate;

// Another screen posting: the detail screen follows what it sends.
const int kNotifyOtherScreen = 0;
// The address serves as the sender's identity and the value behind it is not read. It has to
// differ from a screen's own notificationSender(), since a screen passes over the posts it sent
// itself.
const void* const kNotifyOtherSender = &kNotifyOtherScreen;

// Every post of the names, from any sender, in order.
class NotifyPostRecorder {
public:
    // Registers one observer per name with a null sender, so the sender does not filter the posts.
    // All are registered with this object as owner, which lets the destructor drop them in one
    // call, however many names were given.
    explicit NotifyPostRecorder(std::initializer_list<const char*> names) {
        for (const char* name : names)
            platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const platform::Notification& n) { posts.push_back(n); },
                this);
    }
    // Without this the center would go on calling handlers that write into a destroyed vector. The
    // tests create recorders inside loops, so that would happen as early as the next round.
    ~NotifyPostRecorder() {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    }
    // The handlers hold the address of the object that registered them. A copy would receive no
    // posts, and its destructor would look for observers of an owner that registered none.
    NotifyPostRecorder(const NotifyPostRecorder&) = delete;
    NotifyPostRecorder& operator=(const NotifyPostRecorder&) = delete;

    // Grows for as long as the recorder lives. A test that checks several steps with one recorder
    // has to clear it in between, or the counts add up.
    std::vector<platform::Notification> posts;
};

// A missing key and a value of another type both give an empty set, so a wrong post shows up as a
// failed comparison instead of an exception.
platform::IndexSet notifyIDsAt(const platform::Notification& n, const char* key) {
    auto entry = n.userInfo.find(key);
    return entry != n.userInfo.end() && entry->second.isIndexSet() ? entry->second.indexSet()
                                                                   : platform::IndexSet{};
}

// Gives -1 when the post carries no operation, so comparing it with an expected operation fails
// with a readable value.
int64_t notifyOperationOf(const platform::Notification& n) {
    auto entry = n.userInfo.find(TRNotificationKeyMapOperation);
    return entry == n.userInfo.end() ? -1 : entry->second.int64Value();
}

// Adds a window, a navigation stack and feature classes to the store fixture. The window and stack
// are made on demand by show(), so tests that only look at posts never open one.
class DetailNotifyTest : public DetailStoreTest {
protected:
    // Takes things down in the reverse order of their making: the stack and window with their
    // screens, then the classes, then the store underneath. The class manager is shared by the
    // whole process, so a class left in it would still be there for the next test. For tests that
    // never call show(), closeTestWindow gets empty pointers.
    void TearDown() override {
        navigation.reset();
        closeTestWindow(window, driver);
        for (uint64_t classID : managedClasses)
            TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(classID);
        DetailStoreTest::TearDown();
    }

    // The screen pushed over a plain first screen in a phone window, as the
    // browser pushes it, and settled.
    void show(const std::shared_ptr<TRDetailInfoViewController>& screen) {
        // May be called again within a test: window and navigation are then replaced, while an
        // earlier screen lives on as long as the test holds its pointer.
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        navigation = std::make_shared<platform::NavigationController>(
            std::make_shared<platform::ViewController>());
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        navigation->pushViewControllerAnimated(screen, false);
        // Work that the push has queued on the main loop must run, and the interface must come to
        // rest, before the log is cleared. Otherwise a late update from loading would be counted
        // as the effect of a test's post.
        platform::RunLoop::drainMain();
        driver->settle();
        screen->tableView()->clearUpdateLog();
    }

    // Compares by identity, so it is false both when the screen was popped and when another one
    // covers it. A test that needs to tell the two apart also has to look at the depth of the
    // stack.
    bool onTop(const std::shared_ptr<TRDetailInfoViewController>& screen) const {
        return navigation->topViewController() == screen;
    }

    // The flag is set before add(), so the stored row has it too and a later read from the store
    // gives the same answer.
    std::shared_ptr<TRUserPlacemark> shownPlacemark(const std::string& title, bool shown,
                                                    uint64_t parentID = TRUserCategoryIDUserRoot) {
        auto place = placemark(title);
        place->setShowOnMap(shown);
        return add(place, parentID);
    }

    // A stored class of points with its rules, as read back from the store,
    // known to the manager.
    std::shared_ptr<TRUserFeatureClass> classWithRules(uint64_t baseIcon,
                                                       std::vector<uint64_t> ruleIcons) {
        // An icon of 0 means no icon style, for the class as for a rule, and each entry of
        // ruleIcons makes one rule. For example {0, 10002} gives "Rule 1" with [height] > 1 and no
        // icon, and "Rule 2" with [height] > 2 and icon 10002.
        auto made = std::make_shared<TRUserFeatureClass>();
        made->setTitle("Trees");
        made->setPreferType(TRFeatureClassPreferTypePoint);
        if (baseIcon != 0)
            made->baseStyleValues().setImageIDStyleForID(baseIcon, TRFeatureStyleIDPlaceIcon);
        add(made, TRUserCategoryIDUserRoot);
        // Base styles are rows of the class's save, not of its adding.
        update([&](TRUserDataDAO& d, KSError* e) {
            // Needs the id that add() gave the class, so it can't move ahead of it.
            return d.insertStyleValuesOfItemID(made->baseStyleValues(), made->itemID(), e);
        });
        int n = 0;
        for (uint64_t icon : ruleIcons) {
            auto rule = std::make_shared<TRUserFeatureClassRule>();
            rule->setTitle("Rule " + std::to_string(++n));
            rule->setExpressionWithString("[height] > " + std::to_string(n));
            // Has to come before add(), because nothing further down saves a rule's styles, and
            // the class returned is read back from the store.
            if (icon != 0)
                rule->styleValues().setImageIDStyleForID(icon, TRFeatureStyleIDPlaceIcon);
            add(rule, made->itemID());
        }
        // A new object, distinct from the one built above, with its rules loaded. Tests compare
        // pointers against this one, and so must use the returned class.
        auto cls = std::dynamic_pointer_cast<TRUserFeatureClass>(
            dao()->itemOfIDWithDetail(made->itemID(), true, nullptr));
        // The ASSERT macros return without a value and can't be used in a function that returns
        // one. The failure is recorded here and the unread class is handed back, so the caller has
        // something to work with.
        EXPECT_TRUE(cls);
        if (!cls)
            return made;
        EXPECT_EQ(cls->rules().size(), ruleIcons.size());
        // The manager gets the very object that is returned, so a screen that looks up the class
        // by its id ends up with the pointer the test holds. The id is noted for TearDown.
        TRUserFeatureClassManager::sharedManager().addFeatureClass(cls);
        managedClasses.push_back(cls->itemID());
        return cls;
    }

    // Makes the smallest route with a line: a start step that carries two points, and an end step
    // at the second of them. Adding the route stores its steps as well, so steps()[1] is a stored
    // end step.
    std::shared_ptr<TRUserDirectionRoute> storedRoute() {
        auto route = std::make_shared<TRUserDirectionRoute>();
        route->setTitle("Walk");
        auto start = std::make_shared<TRMapDirectionStepAnnotation>(
            TRLocationCoordinate{51.50, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeRouteStart);
        start->setInstructionWithSpeechActionAndDetailAction("Head north", std::nullopt);
        std::vector<TRLocationCoordinate> points{{51.50, -0.12}, {51.51, -0.12}};
        TRCoordinateList list(points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size()));
        route->addStepWithCoordinateList(start, &list);
        auto end = std::make_shared<TRMapDirectionStepAnnotation>(
            TRLocationCoordinate{51.51, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
        end->setInstructionWithSpeechActionAndDetailAction("Arrive", std::nullopt);
        route->addEndStep(end);
        return add(route, TRUserCategoryIDUserRoot);
    }

    std::vector<uint64_t> managedClasses;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::NavigationController> navigation;
};

} // namespace

// ---- Posted ----

// One edit post names the item, carries it as key item and asks the map for
// the operation that fits where the item is shown.
TEST_F(DetailNotifyTest, AnEditPostsTheOperationThatFitsTheItem) {
    auto shown = shownPlacemark("Shown", true);
    auto hidden = shownPlacemark("Hidden", false);
    auto route = storedRoute();
    ASSERT_EQ(route->steps().size(), 2u);
    auto step = route->steps()[1];
    ASSERT_TRUE(step->isInDB());
    // The layer is not stored; it merely needs an id to act as the parent handed to openUnder. The
    // member itself is stored under the user root and not shown on the map.
    auto layer = std::make_shared<TRMapGISLayer>();
    layer->setItemID(20001);
    auto member = shownPlacemark("Member", false);

    struct Case {
        const char* what;
        std::shared_ptr<TRDetailInfoViewController> screen;
        bool notifyMap;
        int64_t operation;
    };
    // Two things lead to a reload: an item shown on the map together with notifyMap, or a GIS
    // layer as parent. The last case separates them: the member is hidden and notifyMap is false,
    // which by the rows above would give a mere refresh of the info panel, yet the layer turns it
    // into a reload.
    const Case cases[] = {
        {"shown on the map, map told", open(shown), true, TROnMapOperationReload},
        {"shown on the map, map not told", open(shown), false, TROnMapOperationRefreshInfoPanel},
        {"not shown on the map", open(hidden), true, TROnMapOperationRefreshInfoPanel},
        {"direction step", open(step), true, TROnMapOperationRefreshInfoPanel},
        {"parent a GIS layer, map not told", openUnder(member, layer), false,
         TROnMapOperationReload},
    };
    for (const auto& c : cases) {
        // Made anew in each round, so the count covers one edit. Listening for the control-point
        // post too means that a count of one also rules out an extra post of that kind.
        NotifyPostRecorder edits({TRItemEditNotification, TRItemControlEditNotification});
        c.screen->handleDidEditItemAndNotifyMapIfNecessary(c.notifyMap);
        ASSERT_EQ(edits.posts.size(), 1u) << c.what;
        const auto& post = edits.posts[0];
        EXPECT_EQ(post.name, TRItemEditNotification) << c.what;
        // The sender is what lets the posting screen recognize its own post later and leave itself
        // alone.
        EXPECT_EQ(post.object, c.screen->notificationSender()) << c.what;
        EXPECT_EQ(notifyIDsAt(post, TRNotificationKeyItemIDs),
                  platform::IndexSet{c.screen->item()->itemID()})
            << c.what;
        EXPECT_EQ(TRNotificationItem(post, TRNotificationKeyItem), c.screen->item()) << c.what;
        EXPECT_FALSE(post.userInfo.count(TRNotificationKeyShownItemIDs)) << c.what;
        EXPECT_EQ(notifyOperationOf(post), c.operation) << c.what;
    }
}

// Items that refer to the edited one hear of it in a second post, with the
// same operation and no key item.
TEST_F(DetailNotifyTest, ReferringItemsGetASecondPostOfTheirIDs) {
    auto target = shownPlacemark("Gate", true);
    auto first = shownPlacemark("Sign A", true);
    auto second = shownPlacemark("Sign B", false);
    // The link runs from the sign to the gate: the signs refer and the gate is referred to. Opened
    // the other way round, the screen would have no referring items to tell.
    link(TRItemLinkTypeReference, first, target);
    link(TRItemLinkTypeReference, second, target);
    auto screen = open(target);
    ASSERT_TRUE(screen->referByItemOfIDs());

    for (bool notifyMap : {true, false}) {
        NotifyPostRecorder edits({TRItemEditNotification});
        screen->handleDidEditItemAndNotifyMapIfNecessary(notifyMap);
        // The order is fixed, the edited item first and those that refer to it second; the checks
        // below index the posts by it.
        ASSERT_EQ(edits.posts.size(), 2u) << notifyMap;
        EXPECT_EQ(notifyIDsAt(edits.posts[0], TRNotificationKeyItemIDs),
                  platform::IndexSet{target->itemID()});
        EXPECT_EQ(notifyIDsAt(edits.posts[1], TRNotificationKeyItemIDs),
                  (platform::IndexSet{first->itemID(), second->itemID()}));
        EXPECT_FALSE(edits.posts[1].userInfo.count(TRNotificationKeyItem));
        // The operation is worked out once, from the edited gate. With notifyMap true both posts
        // ask for a reload, with false both for a refresh of the info panel, even though Sign B is
        // not shown on the map.
        EXPECT_EQ(notifyOperationOf(edits.posts[1]), notifyOperationOf(edits.posts[0]))
            << notifyMap;
    }
}

// Unstored: a control point of a line tells of its line through the
// control-point post; any other unstored item posts nothing.
TEST_F(DetailNotifyTest, UnstoredItemsPostOnlyForAControlPoint) {
    auto fence = add(line("Fence"), TRUserCategoryIDUserRoot);
    // These points are made from the line's geometry and have no row in the store. That puts the
    // edit on the unstored path while the line they belong to is stored.
    auto handles = fence->initialControlPointsForReadOnly(false);
    ASSERT_GE(handles.size(), 2u);
    auto handle = handles[1];
    ASSERT_FALSE(handle->isInDB());

    NotifyPostRecorder posts({TRItemEditNotification, TRItemControlEditNotification});
    auto handleScreen = open(handle);
    handleScreen->handleDidEditItem();
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(posts.posts[0].name, TRItemControlEditNotification);
    // The line travels as the key item and the point under a key of its own, so a receiver can
    // find the stored item that changed.
    EXPECT_EQ(TRNotificationItem(posts.posts[0], TRNotificationKeyItem), fence);
    EXPECT_EQ(TRNotificationItem(posts.posts[0], TRNotificationKeyControlItem), handle);

    posts.posts.clear();
    // Never added, so it has no row that others could read again.
    open(placemark("New"))->handleDidEditItem();
    EXPECT_TRUE(posts.posts.empty());
}

// A shape drawn in the shared render layer tells the map before it changes;
// anything else does not. A replaced item is announced as imported into the
// screen's folder, to be shown.
TEST_F(DetailNotifyTest, RenderShareAndReplacePosts) {
    auto shownLine = line("Shown line");
    shownLine->setShowOnMap(true);
    add(shownLine, TRUserCategoryIDUserRoot);
    auto hiddenLine = add(line("Hidden line"), TRUserCategoryIDUserRoot);
    auto place = shownPlacemark("Place", true);
    ASSERT_TRUE(shownLine->supportRenderShare());
    struct Case {
        const char* what;
        std::shared_ptr<TRItem> item;
        bool posts;
    };
    // The second and third cases each drop one condition: the hidden line is a shape that was
    // never set to show on the map, the placemark is shown but not such a shape. Both conditions
    // must hold for a post.
    const Case cases[] = {
        {"shown line", shownLine, true},
        {"hidden line", hiddenLine, false},
        {"placemark", place, false},
    };
    for (const auto& c : cases) {
        NotifyPostRecorder edits({TRItemEditNotification});
        open(c.item)->handleWillEditRenderShareItem();
        ASSERT_EQ(edits.posts.size(), c.posts ? 1u : 0u) << c.what;
        if (c.posts)
            EXPECT_EQ(notifyOperationOf(edits.posts[0]), TROnMapOperationReload) << c.what;
    }

    auto trips = folder("Trips");
    auto old = shownPlacemark("Old", true, trips->itemID());
    auto screen = open(old);
    // Stored in the same folder as the old item, so the folder id expected below is right for
    // both.
    auto replacement = shownPlacemark("New", true, trips->itemID());
    NotifyPostRecorder imports({TRItemImportNotification});
    screen->handleDidReplaceWithItem(old, replacement);
    ASSERT_EQ(imports.posts.size(), 1u);
    const auto& post = imports.posts[0];
    // The at() call throws when the key is missing, which fails the test as well. The old item
    // must not appear in either list that follows: the replacement is both the sole top item and
    // the sole item to show.
    EXPECT_EQ(post.userInfo.at(TRNotificationKeyCategoryID).uint64Value(), trips->itemID());
    EXPECT_EQ(TRNotificationItems(post, TRNotificationKeyTopItemIDs),
              std::vector<std::shared_ptr<TRItem>>{replacement});
    EXPECT_EQ(TRNotificationItems(post, TRNotificationKeyShowItems),
              std::vector<std::shared_ptr<TRItem>>{replacement});
}

// ---- Followed ----

// The screen closes when its item or the folder holding it goes, with any
// screen opened above it, never a screen it does not hold up; a delete of
// anything else leaves it.
TEST_F(DetailNotifyTest, DeletingTheItemOrItsFolderPopsTheScreen) {
    auto trips = folder("Trips");
    auto place = shownPlacemark("Camp", true, trips->itemID());
    auto other = shownPlacemark("Elsewhere", true);
    struct Case {
        const char* what;
        std::shared_ptr<TRItem> deleted;
        bool pops;
        bool covered;
    };
    // The store itself is not touched by the test, just the post is sent, so the same place and
    // folder serve for every round.
    const Case cases[] = {
        {"another item", other, false, false},
        {"its folder", trips, true, false},
        {"the item", place, true, false},
        {"another item, a screen above", other, false, true},
        {"the item, a screen above", place, true, true},
    };
    for (const auto& c : cases) {
        auto screen = open(place);
        show(screen);
        if (c.covered) {
            navigation->pushViewControllerAnimated(std::make_shared<platform::ViewController>(),
                                                   false);
            driver->settle();
        }
        TRDataChangeNotifications::postNotificationForDidDeleteItem(kNotifyOtherSender, c.deleted);
        // The pop slides.
        driver->advance(1.0);
        // Under a covering screen this is false whether or not the screen was popped, so those
        // rounds are decided by the stack size below.
        EXPECT_EQ(onTop(screen), !c.pops && !c.covered) << c.what;
        // The stack starts with the plain screen, then the detail screen, then the cover if there
        // is one: 3 when a covered screen stays, 2 when an uncovered one stays. A pop takes the
        // detail screen and the cover together, which leaves 1 in both cases.
        EXPECT_EQ(navigation->viewControllers().size(), c.pops ? 1u : c.covered ? 3u : 2u)
            << c.what;
        // Each round starts from a fresh window, so a screen or cover left on the stack does not
        // add to the next count.
        navigation.reset();
        closeTestWindow(window, driver);
    }

    // A screen whose view never loaded is not expected to hear of deletes:
    // it logs the fault and stays as it is.
    tervio::test::ErrorLogCapture log;
    auto unloaded = open(place);
    TRDataChangeNotifications::postNotificationForDidDeleteItem(kNotifyOtherSender, place);
    EXPECT_TRUE(log.contains("isViewLoaded()")) << log.text();
    EXPECT_EQ(unloaded->item(), place);
}

// A deleted rule leaves the class's screen with one fade of its row; the
// class and the other rules stay.
TEST_F(DetailNotifyTest, ASubItemDeleteRemovesOnlyItsRow) {
    auto cls = classWithRules(0, {0, 0, 0});
    ASSERT_EQ(cls->rules().size(), 3u);
    for (const auto& rule : cls->rules())
        ASSERT_TRUE(rule->isInDB());
    auto screen = open(cls);
    show(screen);
    auto& table = *screen->tableView();
    const int64_t rowsBefore = table.numberOfRowsInSection(TRDetailInfoSectionSubItems);
    // The middle rule is chosen so that a wrong index shows: removing the first or last row would
    // leave a different pair behind.
    const uint64_t gone = cls->rules()[1]->itemID();

    // The second id belongs to nothing on the screen. It has to be skipped without an update of
    // its own and without keeping the known id from being handled.
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        kNotifyOtherSender, {gone, 999999}, {});
    EXPECT_TRUE(onTop(screen));
    ASSERT_TRUE(screen->subitems());
    ASSERT_EQ(screen->subitems()->size(), 2u);
    // The class is still read at index 2 below, after the delete: its own list keeps three rules,
    // while the screen's list of subitems is down to two.
    EXPECT_EQ((*screen->subitems())[0], cls->rules()[0]);
    EXPECT_EQ((*screen->subitems())[1], cls->rules()[2]);
    ASSERT_EQ(table.updateLog().size(), 1u);
    EXPECT_EQ(table.updateLog()[0].updates,
              (std::vector<NotifyUpdate>{{NotifyUpdate::Kind::DeleteRows,
                                          {platform::IndexPath{TRDetailInfoSectionSubItems, 1}},
                                          {},
                                          NotifyAnimation::Fade}}));
    // The table compares its row counts before and after an update with the rows the update names.
    // The subitems must therefore have shrunk by exactly the deleted row when the update is
    // applied.
    EXPECT_FALSE(table.updateLog()[0].inconsistent) << table.updateLog()[0].problem;
    EXPECT_EQ(table.numberOfRowsInSection(TRDetailInfoSectionSubItems), rowsBefore - 1);

    // Ids of nothing shown change nothing.
    table.clearUpdateLog();
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        kNotifyOtherSender, {999999}, {});
    EXPECT_TRUE(table.updateLog().empty());
    EXPECT_EQ(screen->subitems()->size(), 2u);
}

// An edit post of the screen itself changes nothing on it; the same post
// from another screen re-reads the item, or the parent, or the one rule row.
TEST_F(DetailNotifyTest, EditsFromElsewhereAreReadAgainOwnPostsAreNot) {
    auto trips = folder("Trips");
    auto place = shownPlacemark("Camp", true, trips->itemID());
    auto screen = open(place);
    show(screen);
    auto& table = *screen->tableView();
    // Renames the row in the store behind the screen's back. The object in memory keeps its old
    // title, so "Base camp" can reach the screen only through a new read.
    update([&](TRUserDataDAO& d, KSError*) {
        return d.updateItemOfIDName(place->itemID(), std::string("Base camp"));
    });

    // The screen sends this post itself. Reading its item again would replace the object it is
    // editing, so the pointer must stay the same.
    screen->handleDidEditItem();
    EXPECT_EQ(screen->item(), place);
    EXPECT_TRUE(table.updateLog().empty());

    // The key item passed here still has the old title. That the screen ends up with a different
    // object titled "Base camp" shows that it goes by the id and the store, not by the object in
    // the post.
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        kNotifyOtherSender, {place->itemID()}, place, TROnMapOperationReload);
    ASSERT_NE(screen->item(), place);
    EXPECT_EQ(screen->item()->itemID(), place->itemID());
    EXPECT_EQ(screen->item()->title(), "Base camp");

    update([&](TRUserDataDAO& d, KSError*) {
        return d.updateItemOfIDName(trips->itemID(), std::string("Journeys"));
    });
    // The id is that of the folder, with no key item. The screen has to match ids against its
    // parent as well as its own item.
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        kNotifyOtherSender, {trips->itemID()}, nullptr, TROnMapOperationRefreshInfoPanel);
    EXPECT_EQ(screen->parentItem()->title(), "Journeys");

    // An item another screen removed from the store without a delete post
    // is kept on screen rather than emptied.
    auto gone = shownPlacemark("Gone", true);
    auto goneScreen = open(gone);
    show(goneScreen);
    update([&](TRUserDataDAO& d, KSError*) {
        return d.sqliteDB()->executeUpdate("DELETE FROM t_item WHERE id = ?", gone->itemID());
    });
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        kNotifyOtherSender, {gone->itemID()}, nullptr, TROnMapOperationRefreshInfoPanel);
    EXPECT_EQ(goneScreen->item(), gone);

    auto cls = classWithRules(0, {0, 0});
    auto classScreen = open(cls);
    show(classScreen);
    // A bare rule that borrows the id of the second one and is never stored. For a subitem the
    // screen takes the key item from the post as it is, unlike its own item, so the row must hold
    // this very object afterwards.
    auto edited = std::make_shared<TRUserFeatureClassRule>();
    edited->setItemID(cls->rules()[1]->itemID());
    edited->setTitle("Tall");
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        kNotifyOtherSender, {edited->itemID()}, edited, TROnMapOperationRefreshInfoPanel);
    EXPECT_EQ(classScreen->item(), cls);
    EXPECT_EQ((*classScreen->subitems())[1], edited);
    ASSERT_EQ(classScreen->tableView()->updateLog().size(), 1u);
    EXPECT_EQ(classScreen->tableView()->updateLog()[0].updates,
              (std::vector<NotifyUpdate>{{NotifyUpdate::Kind::ReloadRows,
                                          {platform::IndexPath{TRDetailInfoSectionSubItems, 1}},
                                          {},
                                          NotifyAnimation::Fade}}));
}

// Icon posts: which sections of a class or rule reload and how, what is
// dropped in memory, and that a layer member with a class ignores them.
TEST_F(DetailNotifyTest, IconPostsRefreshWhatUsesTheIcons) {
    // The values just have to differ from each other and from 0, which classWithRules takes as no
    // icon.
    constexpr uint64_t kBaseIcon = 10001;
    constexpr uint64_t kRuleIcon = 10002;
    constexpr uint64_t kOtherIcon = 10003;

    struct Case {
        const char* what;
        bool deleted;
        uint64_t icon;
        std::vector<int64_t> sections;
        NotifyAnimation animation;
    };
    // The section follows from where the icon is used: the base style reloads the styles, a rule's
    // icon the subitems, and an unused icon nothing. Edit and delete reload the same section; the
    // difference is in the style values checked at the end of each round.
    const Case classCases[] = {
        {"class, base icon edited",
         false,
         kBaseIcon,
         {TRDetailInfoSectionStyles},
         NotifyAnimation::None},
        {"class, rule icon edited",
         false,
         kRuleIcon,
         {TRDetailInfoSectionSubItems},
         NotifyAnimation::None},
        {"class, other icon edited", false, kOtherIcon, {}, NotifyAnimation::None},
        {"class, base icon deleted",
         true,
         kBaseIcon,
         {TRDetailInfoSectionStyles},
         NotifyAnimation::None},
        {"class, rule icon deleted",
         true,
         kRuleIcon,
         {TRDetailInfoSectionSubItems},
         NotifyAnimation::None},
    };
    for (const auto& c : classCases) {
        // Built anew for each round, because a deleted icon removes a style value from the class
        // in memory. The icon sits on the second rule, hence rules()[1] below.
        auto cls = classWithRules(kBaseIcon, {0, kRuleIcon});
        auto screen = open(cls);
        show(screen);
        if (c.deleted)
            TRDataChangeNotifications::postNotificationForDidDeleteIconOfIDs(kNotifyOtherSender,
                                                                             {c.icon});
        else
            TRDataChangeNotifications::postNotificationForDidEditIconOfIDs(kNotifyOtherSender,
                                                                           {c.icon});
        const auto& log = screen->tableView()->updateLog();
        if (c.sections.empty()) {
            EXPECT_TRUE(log.empty()) << c.what;
        } else {
            ASSERT_EQ(log.size(), 1u) << c.what;
            EXPECT_EQ(log[0].updates,
                      (std::vector<NotifyUpdate>{
                          {NotifyUpdate::Kind::ReloadSections, {}, c.sections, c.animation}}))
                << c.what;
        }
        // A deletion drops just the style that used the icon. With the base icon deleted, the
        // class's count is 0 and the rule's stays 1; with the rule icon deleted it is the reverse,
        // and after an edit both stay 1.
        const bool baseGone = c.deleted && c.icon == kBaseIcon;
        const bool ruleGone = c.deleted && c.icon == kRuleIcon;
        EXPECT_EQ(cls->baseStyleValues().count(TRFeatureStyleIDPlaceIcon), baseGone ? 0u : 1u)
            << c.what;
        EXPECT_EQ(cls->rules()[1]->styleValues().count(TRFeatureStyleIDPlaceIcon),
                  ruleGone ? 0u : 1u)
            << c.what;
        navigation.reset();
        closeTestWindow(window, driver);
    }

    // A rule's own screen fades its styles.
    auto cls = classWithRules(0, {kRuleIcon});
    auto rule = cls->rules()[0];
    auto ruleScreen = open(rule);
    show(ruleScreen);
    TRDataChangeNotifications::postNotificationForDidDeleteIconOfIDs(kNotifyOtherSender,
                                                                     {kRuleIcon});
    ASSERT_EQ(ruleScreen->tableView()->updateLog().size(), 1u);
    EXPECT_EQ(ruleScreen->tableView()->updateLog()[0].updates,
              (std::vector<NotifyUpdate>{{NotifyUpdate::Kind::ReloadSections,
                                          {},
                                          {TRDetailInfoSectionStyles},
                                          NotifyAnimation::Fade}}));
    EXPECT_FALSE(rule->styleValues().count(TRFeatureStyleIDPlaceIcon));
    navigation.reset();
    closeTestWindow(window, driver);

    // A placemark's deleted icon becomes the default one (id 0); a member of
    // a layer with a class keeps its icon id.
    auto place = placemark("Hut");
    place->setMapIconID(kBaseIcon);
    add(place, TRUserCategoryIDUserRoot);
    auto placeScreen = open(place);
    show(placeScreen);
    TRDataChangeNotifications::postNotificationForDidDeleteIconOfIDs(kNotifyOtherSender,
                                                                     {kBaseIcon});
    EXPECT_EQ(place->mapIconID(), 0u);
    navigation.reset();
    closeTestWindow(window, driver);

    auto layerClass = classWithRules(kBaseIcon, {});
    auto member = placemark("Well");
    member->setMapIconID(kBaseIcon);
    member->setAssociatedClassID(layerClass->itemID());
    add(member, TRUserCategoryIDUserRoot);
    // Set after add(), so the layer id is on the object in memory and not in what was stored. It
    // must equal the id given to the layer below.
    member->setGISLayerID(20001);
    auto layer = std::make_shared<TRMapGISLayer>();
    layer->setItemID(20001);
    layer->setAssociatedClassID(layerClass->itemID());
    auto memberScreen = openUnder(member, layer);
    // Guards the checks below: without a class found for the screen, the member would be treated
    // like the placemark above and its icon reset to 0.
    ASSERT_EQ(memberScreen->associatedFeatureClass(), layerClass);
    show(memberScreen);
    TRDataChangeNotifications::postNotificationForDidEditIconOfIDs(kNotifyOtherSender, {kBaseIcon});
    TRDataChangeNotifications::postNotificationForDidDeleteIconOfIDs(kNotifyOtherSender,
                                                                     {kBaseIcon});
    EXPECT_EQ(member->mapIconID(), kBaseIcon);
    EXPECT_TRUE(memberScreen->tableView()->updateLog().empty());
}

// Changes of the map and the settings: a move of the screen's own item
// shows its new coordinate, an arrival distance set on the map reaches the
// item, and a unit change rebuilds the rows in the new unit; the map's
// position marker in an edit post becomes the screen's item.
TEST_F(DetailNotifyTest, MapAndSettingsChangesReachTheRows) {
    auto place = placemark("Hut");
    place->setRecordAltitude(100);
    add(place, TRUserCategoryIDUserRoot);
    auto other = shownPlacemark("Elsewhere", true);
    auto screen = open(place);
    show(screen);
    // Looks the row up on each call, since a change may rebuild the rows and move them. INT64_MAX
    // means there is no such row; it is turned into an empty value before it can be used as an
    // index.
    auto rowText = [&](int64_t cellID) {
        int64_t row = screen->firstCellRowIndexForInformationWithCellID(cellID);
        EXPECT_NE(row, INT64_MAX) << cellID;
        return row == INT64_MAX ? std::optional<std::string>()
                                : screen->informations()[size_t(row)]->textValue();
    };
    const auto latitudeBefore = rowText(TRDetailCellIDLatitude);
    // Sends the item key and nothing else, under the name given. For a unit change the item is
    // null, as that post concerns no single item.
    auto post = [](const char* name, const std::shared_ptr<TRItem>& item) {
        platform::Dictionary info;
        info[TRNotificationKeyItem] = TRNotificationItemValue(item);
        platform::NotificationCenter::defaultCenter().post(name, kNotifyOtherSender, info);
    };

    // The map hands over its own copies of the items.
    auto movedOther = std::dynamic_pointer_cast<TRUserPlacemark>(
        dao()->itemOfIDWithDetail(other->itemID(), true, nullptr));
    // Gets the same coordinate as the real move further down, so that the item's id is the one
    // thing that keeps the row from changing here.
    movedOther->setRecordCoordinateRecordType({48.0, 11.0}, TRCoordinateTypeReal);
    post(TRItemCoordsChangeNotification, movedOther);
    EXPECT_EQ(rowText(TRDetailCellIDLatitude), latitudeBefore);
    auto moved = std::dynamic_pointer_cast<TRUserPlacemark>(
        dao()->itemOfIDWithDetail(place->itemID(), true, nullptr));
    // Changes a copy read from the store, not the screen's own object. The row can show the new
    // latitude only if the screen takes it from the post.
    moved->setRecordCoordinateRecordType({48.0, 11.0}, TRCoordinateTypeReal);
    post(TRItemCoordsChangeNotification, moved);
    EXPECT_NE(rowText(TRDetailCellIDLatitude), latitudeBefore);
    EXPECT_EQ(rowText(TRDetailCellIDLatitude),
              TRDetailValueFormatter::formattedLatitue(TRLocationCoordinate{48.0, 11.0}));

    moved->setRemindRangeInMeter(250);
    post(TRArrivalDistanceNotification, moved);
    // Checked on the original object, not on the copy that was posted: the screen has to carry the
    // value over into the item it holds.
    EXPECT_EQ(place->remindRangeInMeter(), 250);

    auto& settings = TRSettingsDAO::sharedDAO();
    // The settings are shared by the whole process, so the format is put back at the end. The
    // checks in between are EXPECTs, which do not leave the test, so a failed one does not skip
    // the restoring.
    const int8_t savedFormat = settings.altitudeFormat();
    settings.setAltitudeFormat(1);
    // Posting after the first format gives a known starting text, whatever format was saved
    // before.
    post(TRUnitChangeNotification, nullptr);
    const auto inFirstUnit = rowText(TRDetailCellIDAltitude);
    settings.setAltitudeFormat(2);
    // Rows keep the text they were built with. The new format alone changes nothing, and the post
    // is what makes the screen build them again.
    EXPECT_EQ(rowText(TRDetailCellIDAltitude), inFirstUnit);
    post(TRUnitChangeNotification, nullptr);
    EXPECT_NE(rowText(TRDetailCellIDAltitude), inFirstUnit);
    EXPECT_EQ(rowText(TRDetailCellIDAltitude), TRDetailValueFormatter::formattedAltitude(100));
    settings.setAltitudeFormat(savedFormat);

    auto position = std::make_shared<TRMapCurrentPositionAnnotation>();
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        kNotifyOtherSender, {1}, position, TROnMapOperationRefreshInfoPanel);
    // The marker is taken over as the object that was posted and replaces the placemark, although
    // the screen was opened for a different item.
    EXPECT_EQ(screen->item(), position);
}
