// The detail screen's edit mode: Edit, Save of an unstored item, Done with
// the apply of an edited feature class, Back and Discard, and the save of
// the recorded track; on real stores, in a window driven by the test clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detail/editors/TRTextContentCellContentView.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;

namespace {

std::string editLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The posts of the given names that reach the default centre, in order.
class EditPosts {
public:
    explicit EditPosts(std::initializer_list<const char*> names) {
        for (const char* name : names)
            platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [this](const platform::Notification& n) {
                    posts.push_back(n);
                    if (onPost)
                        onPost(n);
                },
                this);
    }
    ~EditPosts() { platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this); }
    EditPosts(const EditPosts&) = delete;
    EditPosts& operator=(const EditPosts&) = delete;
    std::vector<platform::Notification> posts;
    std::function<void(const platform::Notification&)> onPost;
};

platform::IndexSet editIDsAt(const platform::Notification& n, const char* key) {
    auto entry = n.userInfo.find(key);
    return entry != n.userInfo.end() && entry->second.isIndexSet() ? entry->second.indexSet()
                                                                   : platform::IndexSet{};
}

int64_t editOperationOf(const platform::Notification& n) {
    auto entry = n.userInfo.find(TRNotificationKeyMapOperation);
    return entry == n.userInfo.end() ? -1 : entry->second.int64Value();
}

// The opener of a screen: where new things go.
class SavingOpener : public TRDetailInfoViewControllerDelegate {
public:
    explicit SavingOpener(std::shared_ptr<TRUserCategory> category)
        : category_(std::move(category)) {}
    std::shared_ptr<TRUserCategory> preferCategoryForSave() override { return category_; }

private:
    std::shared_ptr<TRUserCategory> category_;
};

// The recorder of the track the screen shows: its points, and whether it
// was told to forget them.
class TestTrackRecorder : public TRDetailTrackRecorder {
public:
    explicit TestTrackRecorder(std::shared_ptr<TRMapTrackPath> track) : track(std::move(track)) {}
    bool isCurrentTrackingPath(const std::shared_ptr<TRItem>& item) override {
        return item && item == track;
    }
    bool isStopped() override { return stopped; }
    void removeAllData() override { track->setCoordinateList(nullptr); }
    uint32_t pointCount() const {
        return track->coordinateList() ? track->coordinateList()->count() : 0;
    }

    std::shared_ptr<TRMapTrackPath> track;
    bool stopped = true;
};

class DetailEditTest : public DetailStoreTest {
protected:
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation.reset();
        closeTestWindow(window, driver);
        TRDetailSetTrackRecorder(nullptr);
        DetailStoreTest::TearDown();
    }

    // The screen pushed onto a navigation in a phone window, as the
    // browser pushes it.
    void show(const std::shared_ptr<TRDetailInfoViewController>& screen) {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 1);
        navigation = std::make_shared<platform::NavigationController>(
            std::make_shared<platform::ViewController>());
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        push(screen);
    }
    void push(const std::shared_ptr<TRDetailInfoViewController>& screen) {
        navigation->pushViewControllerAnimated(screen, false);
        platform::RunLoop::drainMain();
        driver->settle();
    }

    void settle() {
        platform::RunLoop::drainMain();
        driver->advance(0.5);
    }

    // The footer's tool views, in order.
    static std::vector<int64_t> tools(TRDetailInfoViewController& screen) {
        std::vector<int64_t> ids;
        if (!screen.footerView() || !screen.footerView()->toolContainer())
            return ids;
        for (const auto& view : screen.footerView()->toolContainer()->containerSubviews())
            if (auto* tool = dynamic_cast<TRToolView*>(view.get()))
                ids.push_back(tool->viewID());
        return ids;
    }
    static std::string toolTitle(TRDetailInfoViewController& screen, int64_t viewID) {
        if (!screen.footerView() || !screen.footerView()->toolContainer())
            return "";
        auto tool = screen.footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(viewID);
        return tool && tool->button() ? tool->button()->currentTitle().value_or("") : "";
    }

    static KSPopAlertController::Ptr shownAlert() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return set.size() == 1 ? *set.begin() : nullptr;
    }
    static std::string shownAlertTitle() {
        auto alert = shownAlert();
        return alert ? alert->alertTitle().value_or("") : "(none)";
    }
    // Taps the shown alert's button of that title.
    void answerAlert(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr) << "no alert for " << title;
        auto view = alert->alertView();
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons()) {
            if (button->currentTitle().value_or("") != title)
                continue;
            const platform::Rect r = button->convertRectToView(button->bounds(), nullptr);
            driver->tap(platform::Point{r.x + r.width / 2, r.y + r.height / 2});
            settle();
            return;
        }
        ADD_FAILURE() << "no button " << title;
    }

    static void exec(const std::string& sql) {
        ASSERT_TRUE(dao()->sqliteDB()->executeUpdate(sql)) << sql;
    }

    // Runs the main queue until the apply at Done has come back.
    void finishApply(TRDetailInfoViewController& screen) {
        ASSERT_TRUE(
            platform::RunLoop::runMainUntil([&] { return screen.busyScreenCount() == 0; }, 30));
        settle();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::NavigationController> navigation;
};

// ---- Edit and Done of an ordinary item ----

// Edit and Done on a stored placemark only switch the mode: an untitled
// item's title field is empty to type into while editing and names it
// "untitled" while viewing, the tool bar follows, nothing is posted.
TEST_F(DetailEditTest, EditAndDoneSwitchTheModeOfAStoredItem) {
    auto place = add(placemark(""), TRUserCategoryIDUserRoot);
    auto screen = open(place);
    show(screen);
    EditPosts posts{TRItemEditNotification, TRItemImportNotification};
    const auto viewing = tools(*screen);
    ASSERT_FALSE(viewing.empty());
    EXPECT_EQ(viewing.back(), 24);
    EXPECT_EQ(screen->titleView()->title(), editLocalized("Detail_Title_Empty"));

    screen->onClickKeyOperation();
    settle();
    EXPECT_TRUE(screen->isEditing());
    EXPECT_TRUE(screen->tableView()->isEditing());
    EXPECT_TRUE(screen->titleView()->isEditing());
    EXPECT_EQ(screen->titleView()->title(), std::nullopt);
    EXPECT_EQ(tools(*screen), (std::vector<int64_t>{70, 20, 28}));
    EXPECT_EQ(screen->titleForHeader(), editLocalized("Detail_Nav_Title_Edit"));

    screen->onClickKeyOperation();
    settle();
    EXPECT_FALSE(screen->isEditing());
    EXPECT_FALSE(screen->tableView()->isEditing());
    EXPECT_EQ(screen->titleView()->title(), editLocalized("Detail_Title_Empty"));
    EXPECT_EQ(tools(*screen), viewing);
    EXPECT_TRUE(posts.posts.empty());
}

// The photo row's add button, shown while editing, is titled in the
// user's language, not with the key of its text.
TEST_F(DetailEditTest, ThePhotoRowsAddButtonIsTitledInTheUsersLanguage) {
    std::vector<std::string> titles;
    TRDetailSetImageContentMaker(
        [&](const platform::Rect&,
            const std::optional<std::string>& title) -> std::shared_ptr<TRDetailImageContent> {
            titles.push_back(title.value_or(""));
            return nullptr;
        });
    open(add(placemark("Well"), TRUserCategoryIDUserRoot));
    TRDetailSetImageContentMaker(nullptr);
    EXPECT_EQ(titles, std::vector<std::string>{editLocalized("Detail_Operation_AddImage")});
    EXPECT_NE(titles.front(), "Detail_Operation_AddImage");
}

// A text overlay's text box shows the raw expression while editing and the
// label the map shows after.
TEST_F(DetailEditTest, TextOverlayShowsItsExpressionWhileEditingAndItsLabelAfter) {
    auto overlay = std::make_shared<TRUserTextOverlay>(
        TRCoordinateRegionMake(51.50, -0.13, 51.51, -0.12), TRLocationCoordinate{51.505, -0.125},
        TRCoordinateTypeReal);
    overlay->setTitle(std::string("Sign"));
    overlay->setText(std::string("'Low' + ' bridge'"));
    add(overlay, TRUserCategoryIDUserRoot);
    auto screen = open(overlay);
    show(screen);
    EXPECT_EQ(screen->textContentView()->text(), "Low bridge");
    screen->onClickKeyOperation();
    settle();
    EXPECT_EQ(screen->textContentView()->text(), "'Low' + ' bridge'");
    screen->onClickKeyOperation();
    settle();
    EXPECT_EQ(screen->textContentView()->text(), "Low bridge");
}

// ---- Save of an unstored item ----

// Save on a search result stores a copy in the opener's category and shows
// it in edit mode, with an import post; a store that refuses the write
// leaves the result unstored in edit mode with the alert, and posts
// nothing.
TEST_F(DetailEditTest, SaveOfASearchResultStoresItIntoThePreferredCategory) {
    struct Case {
        const char* what;
        bool refused;
    };
    for (const Case& c : {Case{"stored", false}, Case{"refused", true}}) {
        SCOPED_TRACE(c.what);
        auto saved = folder(std::string("Saved ") + c.what);
        if (c.refused)
            exec("CREATE TRIGGER refuse_add BEFORE INSERT ON t_item BEGIN "
                 "SELECT RAISE(ABORT, 'refused'); END");
        auto opener = std::make_shared<SavingOpener>(saved);
        auto result = placemark("Harbour cafe", TRAnnotationTypeSearchResult);
        auto screen =
            TRDetailInfoViewController::controllerWithItemOpenModeDelegate(result, 3, opener);
        show(screen);
        EXPECT_EQ(tools(*screen), (std::vector<int64_t>{70, 18, 66}));
        EditPosts posts{TRItemImportNotification};

        screen->onClickKeyOperation();
        settle();
        EXPECT_TRUE(screen->isEditing());
        if (c.refused) {
            EXPECT_EQ(shownAlertTitle(), editLocalized("Detail_Save_Failed_TT"));
            EXPECT_EQ(screen->item(), result);
            EXPECT_FALSE(screen->item()->isInDB());
            EXPECT_TRUE(posts.posts.empty());
            exec("DROP TRIGGER refuse_add");
        } else {
            EXPECT_EQ(shownAlert(), nullptr);
            ASSERT_TRUE(screen->item()->isInDB());
            EXPECT_NE(screen->item(), result);
            auto copy = std::dynamic_pointer_cast<TRUserPlacemark>(screen->item());
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->title(), "Harbour cafe");
            EXPECT_DOUBLE_EQ(copy->realCoordinate().latitude, result->realCoordinate().latitude);
            ASSERT_TRUE(screen->parentItem());
            EXPECT_EQ(screen->parentItem()->itemID(), saved->itemID());
            EXPECT_EQ(dao()->parentOfItemID(screen->item()->itemID())->itemID(), saved->itemID());
            ASSERT_EQ(posts.posts.size(), 1u);
            EXPECT_EQ(posts.posts[0].userInfo.at(TRNotificationKeyCategoryID).int64Value(),
                      int64_t(saved->itemID()));
            EXPECT_EQ(tools(*screen), (std::vector<int64_t>{70, 20, 28}));
        }
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation.reset();
        closeTestWindow(window, driver);
    }
}

// The recorded track, stopped and unsaved, asks first; its recording is
// forgotten only when the track was stored, so a refused save keeps the
// points, and the next Done's question saves them again.
TEST_F(DetailEditTest, SavingTheStoppedTrackClearsTheRecorderOnlyAfterTheSave) {
    struct Case {
        const char* what;
        bool refused;
    };
    std::vector<int64_t> storedTools;
    for (const Case& c : {Case{"stored", false}, Case{"refused", true}}) {
        SCOPED_TRACE(c.what);
        auto track = std::make_shared<TRMapTrackPath>();
        std::vector<TRLocationCoordinate> points{{46.55, 7.98}, {46.56, 7.99}, {46.57, 8.0}};
        track->setCoordinateList(std::make_shared<TRCoordinateList>(
            points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size())));
        auto recorder = std::make_shared<TestTrackRecorder>(track);
        TRDetailSetTrackRecorder(recorder);
        auto tracks = folder(std::string("Tracks ") + c.what);
        if (c.refused)
            exec("CREATE TRIGGER refuse_add BEFORE INSERT ON t_item BEGIN "
                 "SELECT RAISE(ABORT, 'refused'); END");
        auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
            track, 3, std::make_shared<SavingOpener>(tracks));
        show(screen);

        screen->onClickKeyOperation();
        settle();
        EXPECT_EQ(shownAlertTitle(), editLocalized("GPSTrack_Save_Act_TT"));
        EXPECT_FALSE(screen->isEditing());
        EXPECT_EQ(recorder->pointCount(), 3u);
        answerAlert(editLocalized("GPSTrack_Save"));
        if (c.refused) {
            EXPECT_EQ(shownAlertTitle(), editLocalized("Detail_Save_Failed_TT"));
            EXPECT_FALSE(screen->item()->isInDB());
            EXPECT_EQ(recorder->pointCount(), 3u);
            exec("DROP TRIGGER refuse_add");
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
            settle();
            // Done asks again, and this answer saves instead of leaving edit
            // mode with the track unsaved.
            EXPECT_TRUE(screen->isEditing());
            screen->onClickKeyOperation();
            settle();
            EXPECT_EQ(shownAlertTitle(), editLocalized("GPSTrack_Save_Act_TT"));
            answerAlert(editLocalized("GPSTrack_Save"));
            EXPECT_EQ(tools(*screen), storedTools);
        } else {
            storedTools = tools(*screen);
        }
        EXPECT_EQ(shownAlert(), nullptr);
        EXPECT_TRUE(screen->item()->isInDB());
        EXPECT_EQ(recorder->pointCount(), 0u);
        EXPECT_TRUE(screen->isEditing());
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation.reset();
        closeTestWindow(window, driver);
    }
}

// ---- Back ----

// Back while editing an ordinary item closes at once; a screen opened for a
// new item closes at Done.
TEST_F(DetailEditTest, BackWhileEditingAnOrdinaryItemClosesWithoutAQuestion) {
    auto place = add(placemark("Gate"), TRUserCategoryIDUserRoot);
    show(open(add(placemark("Root"), TRUserCategoryIDUserRoot)));
    const size_t depth = navigation->viewControllers().size();
    for (int32_t mode : {int32_t(TRDetailOpenModeEdit), int32_t(TRDetailOpenModeNewItem)}) {
        SCOPED_TRACE(mode);
        auto screen = open(place, mode);
        push(screen);
        ASSERT_TRUE(screen->isEditing());
        if (mode == TRDetailOpenModeEdit)
            screen->onClickBackOperation();
        else
            screen->onClickKeyOperation();
        settle();
        EXPECT_EQ(shownAlert(), nullptr);
        EXPECT_EQ(navigation->viewControllers().size(), depth);
    }
}

// ---- Feature classes ----

class DetailClassEditTest : public DetailEditTest {
protected:
    void SetUp() override {
        DetailEditTest::SetUp();
        auto trees = std::make_shared<TRUserFeatureClass>();
        trees->setTitle(std::string("Trees"));
        trees->setPreferType(TRFeatureClassPreferTypePoint);
        add(trees, TRUserCategoryIDUserRoot);
        classID = trees->itemID();
        for (const char* title : {"Oak", "Ash", "Elm"}) {
            auto member = placemark(title);
            member->setAssociatedClassID(classID);
            member->setShowOnMap(true);
            members.insert(add(member, TRUserCategoryIDUserRoot)->itemID());
        }
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({storedClass()});
    }
    void TearDown() override {
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        DetailEditTest::TearDown();
    }

    std::shared_ptr<TRUserFeatureClass> storedClass() {
        std::shared_ptr<TRUserFeatureClass> stored;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& d) {
            stored = std::dynamic_pointer_cast<TRUserFeatureClass>(
                d.itemOfIDWithDetail(classID, true, nullptr));
        });
        return stored;
    }

    // The class's screen in edit mode with a field and a rule added in
    // memory, the apply pending.
    std::shared_ptr<TRDetailInfoViewController> editedClassScreen() {
        auto screen = open(storedClass());
        show(screen);
        screen->onClickKeyOperation();
        settle();
        auto featureClass = std::static_pointer_cast<TRUserFeatureClass>(screen->item());
        auto height = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            0, TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, "Height");
        DTValue tall = DTValue::stringValueOf("tall");
        featureClass->customPropertyRelations().push_back(
            TRPropertyRelationItem::relationWithPropertyAndValue(height, &tall));
        auto rule = std::make_shared<TRUserFeatureClassRule>();
        rule->setTitle(std::string("Old ones"));
        rule->setExpressionWithString("Height == \"tall\"");
        featureClass->rules().push_back(rule);
        featureClass->setTitle(std::string("Old trees"));
        screen->setNeedToApplyFeatureClassWhileDone(true);
        settle();
        return screen;
    }
    static std::shared_ptr<TRPropertyItem> addedField(TRDetailInfoViewController& screen) {
        return std::static_pointer_cast<TRUserFeatureClass>(screen.item())
            ->customPropertyRelations()
            .back()
            ->property();
    }
    static std::shared_ptr<TRUserFeatureClassRule> addedRule(TRDetailInfoViewController& screen) {
        return std::static_pointer_cast<TRUserFeatureClass>(screen.item())->rules().back();
    }

    uint64_t classID = 0;
    platform::IndexSet members;
};

// Done writes the class and re-applies it to its three items: the panel
// shows 99 % of the store's progress until the class is read again and the
// one post names the class and its items for a reload on the map; the
// class list then holds the class as stored.
TEST_F(DetailClassEditTest, DoneAppliesTheClassToItsItemsInOnePost) {
    auto screen = editedClassScreen();
    EXPECT_EQ(tools(*screen), (std::vector<int64_t>{27, 20, 28}));
    EXPECT_EQ(toolTitle(*screen, 28), editLocalized("Detail_Button_ApplyAll"));
    EditPosts posts{TRItemEditNotification};
    double progressAtPost = -1;
    posts.onPost = [&](const platform::Notification&) {
        if (screen->progressPanel())
            progressAtPost = screen->progressPanel()->progress();
    };

    screen->onClickKeyOperation();
    ASSERT_TRUE(screen->isShowingProgressPanel());
    EXPECT_EQ(screen->progressPanel()->titleLabel()->text(),
              editLocalized("Detail_Done_ApplyFeatureClass_TT"));
    EXPECT_TRUE(screen->progressPanel()->cancelable());
    finishApply(*screen);

    ASSERT_EQ(posts.posts.size(), 1u);
    const auto& post = posts.posts[0];
    platform::IndexSet expected = members;
    expected.insert(classID);
    EXPECT_EQ(editIDsAt(post, TRNotificationKeyItemIDs), expected);
    EXPECT_EQ(editIDsAt(post, TRNotificationKeyShownItemIDs), members);
    EXPECT_EQ(TRNotificationItem(post, TRNotificationKeyItem), screen->item());
    EXPECT_EQ(editOperationOf(post), TROnMapOperationReload);
    EXPECT_NEAR(progressAtPost, 0.99, 1e-6);
    EXPECT_FALSE(screen->isEditing());
    EXPECT_FALSE(screen->needToApplyFeatureClassWhileDone());
    EXPECT_NE(addedField(*screen)->propertyID(), 0u);
    EXPECT_NE(addedRule(*screen)->itemID(), 0u);
    auto listed = TRUserFeatureClassManager::sharedManager().featureClassOfID(classID);
    ASSERT_TRUE(listed);
    EXPECT_NE(listed, screen->item());
    EXPECT_EQ(listed->title(), "Old trees");
    EXPECT_EQ(listed->rules().size(), 1u);
    EXPECT_EQ(tools(*screen).back(), 24);
}

// A class that cannot be read again after its apply committed (here its
// row is gone with the commit) leaves the class list as it was instead of
// putting nothing in its place; the items still hear of the change.
TEST_F(DetailClassEditTest, AClassNotReadAgainAfterItsApplyLeavesTheClassListAsItWas) {
    auto screen = editedClassScreen();
    auto listedBefore = TRUserFeatureClassManager::sharedManager().featureClassOfID(classID);
    ASSERT_TRUE(listedBefore);
    exec(KSFormat("CREATE TRIGGER drop_class AFTER UPDATE ON t_item WHEN NEW.id = %llu "
                  "BEGIN DELETE FROM t_item WHERE id = %llu; END",
                  (unsigned long long)classID, (unsigned long long)classID));
    EditPosts posts{TRItemEditNotification};
    screen->onClickKeyOperation();
    finishApply(*screen);

    EXPECT_EQ(storedClass(), nullptr);
    EXPECT_EQ(TRUserFeatureClassManager::sharedManager().featureClassOfID(classID), listedBefore);
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_TRUE(editIDsAt(posts.posts[0], TRNotificationKeyItemIDs).count(classID));
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_FALSE(screen->isEditing());
    EXPECT_FALSE(screen->needToApplyFeatureClassWhileDone());
}

// The apply writes the class as it was at Done: an item put on the screen
// while the worker waits for the store (an edit post's fresh copy) is not
// what gets written.
TEST_F(DetailClassEditTest, DoneWritesTheClassTakenAtDoneWhateverTheScreenShowsMeanwhile) {
    auto screen = editedClassScreen();
    dao()->lockForAccess();
    screen->onClickKeyOperation();
    ASSERT_TRUE(screen->isShowingProgressPanel());
    screen->setItem(storedClass());
    dao()->unlockForAccess();
    finishApply(*screen);

    auto stored = storedClass();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title(), "Old trees");
    EXPECT_EQ(stored->rules().size(), 1u);
    EXPECT_EQ(shownAlert(), nullptr);
}

// Cancelled or refused by the store, the apply leaves the screen editing
// with the apply pending and the added field and rule without ids, so a
// later Done adds them again; nothing is posted and the class list keeps
// its class. A refusal says so; a cancel does not.
TEST_F(DetailClassEditTest, ACancelledOrFailedApplyKeepsEditModeAndThePendingApply) {
    struct Case {
        const char* what;
        bool cancel;
    };
    for (const Case& c : {Case{"cancelled", true}, Case{"refused", false}}) {
        SCOPED_TRACE(c.what);
        auto screen = editedClassScreen();
        auto listedBefore = TRUserFeatureClassManager::sharedManager().featureClassOfID(classID);
        EditPosts posts{TRItemEditNotification};
        if (c.cancel) {
            // The store is held while the panel's cancel is tapped, so the
            // worker meets the flag before it writes.
            dao()->lockForAccess();
            screen->onClickKeyOperation();
            ASSERT_TRUE(screen->progressPanel() && screen->progressPanel()->cancelButton());
            screen->progressPanelDidClickCancel(*screen->progressPanel());
            dao()->unlockForAccess();
        } else {
            exec(KSFormat("CREATE TRIGGER refuse_class BEFORE UPDATE ON t_item WHEN OLD.id = %llu "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                          (unsigned long long)classID));
            screen->onClickKeyOperation();
        }
        finishApply(*screen);

        EXPECT_TRUE(posts.posts.empty());
        EXPECT_TRUE(screen->isEditing());
        EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
        EXPECT_EQ(addedField(*screen)->propertyID(), 0u);
        EXPECT_EQ(addedRule(*screen)->itemID(), 0u);
        EXPECT_EQ(TRUserFeatureClassManager::sharedManager().featureClassOfID(classID),
                  listedBefore);
        EXPECT_EQ(storedClass()->title(), "Trees");
        EXPECT_EQ(tools(*screen), (std::vector<int64_t>{27, 20, 28}));
        EXPECT_EQ(toolTitle(*screen, 28), editLocalized("Detail_Button_ApplyAll"));
        if (c.cancel) {
            EXPECT_EQ(shownAlert(), nullptr);
        } else {
            EXPECT_EQ(shownAlertTitle(), editLocalized("Common_Error_TT"));
            EXPECT_EQ(shownAlert()->alertMessage().value_or(""), editLocalized("Common_Error_MSG"));
            exec("DROP TRIGGER refuse_class");
        }
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation.reset();
        closeTestWindow(window, driver);
    }
}

// Back with an apply pending asks first: "No" keeps the edits, "Discard"
// puts the stored class back and leaves edit mode.
TEST_F(DetailClassEditTest, BackWithAPendingApplyOffersToDiscard) {
    auto screen = editedClassScreen();
    screen->onClickBackOperation();
    settle();
    EXPECT_EQ(shownAlertTitle(), editLocalized("Detail_FS_Discard_Confirm_TT"));
    answerAlert(editLocalized("No"));
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(screen->item()->title(), "Old trees");

    screen->onClickBackOperation();
    settle();
    answerAlert(editLocalized("Discard"));
    EXPECT_FALSE(screen->isEditing());
    EXPECT_FALSE(screen->needToApplyFeatureClassWhileDone());
    EXPECT_EQ(screen->item()->title(), "Trees");
    EXPECT_TRUE(std::static_pointer_cast<TRUserFeatureClass>(screen->item())->rules().empty());
    EXPECT_EQ(storedClass()->title(), "Trees");
}

// Done on a rule opened from its class's screen hands the change to that
// screen: it enters edit mode with its apply pending and "Apply All".
TEST_F(DetailClassEditTest, DoneOnARulePutsItsClassScreenIntoEditModeWithApplyAll) {
    auto oaks = std::make_shared<TRUserFeatureClassRule>();
    oaks->setTitle(std::string("Oaks"));
    oaks->setExpressionWithString("1 == 1");
    auto stored = storedClass();
    stored->rules().push_back(oaks);
    update([&](TRUserDataDAO& d, KSError* e) {
        return d
            .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                stored, TRUserCategoryIDUserRoot, {}, nullptr, nullptr, {}, nullptr, e);
    });
    auto classScreen = open(storedClass());
    show(classScreen);
    ASSERT_TRUE(classScreen->subitems() && classScreen->subitems()->size() == 1u);
    auto rule = classScreen->subitems()->front();
    auto ruleScreen = TRDetailInfoViewController::controllerWithItemParentItemOpenModeDelegate(
        rule, classScreen->item(), TRDetailOpenModeEdit,
        std::shared_ptr<TRDetailInfoViewControllerDelegate>(classScreen, classScreen.get()));
    push(ruleScreen);
    ruleScreen->setNeedToApplyFeatureClassWhileDone(true);
    settle();
    EXPECT_EQ(tools(*ruleScreen), (std::vector<int64_t>{1, 28}));

    ruleScreen->onClickKeyOperation();
    settle();
    EXPECT_FALSE(ruleScreen->isEditing());
    EXPECT_TRUE(classScreen->isEditing());
    EXPECT_TRUE(classScreen->needToApplyFeatureClassWhileDone());
    EXPECT_EQ(toolTitle(*classScreen, 28), editLocalized("Detail_Button_ApplyAll"));
}

} // namespace
