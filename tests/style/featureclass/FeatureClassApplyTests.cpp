// The feature-class apply screen over a real store: its choices come from
// and go to the settings, the apply runs with or without the progress
// panel, a cancel rolls back, and an apply that changes nothing posts
// nothing.
#include "style/featureclass/FeatureClassScreensSupport.h"

#include <atomic>

#include "style/featureclass/TRFeatureClassApplyViewController.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/panel/TRProgressPanel.h"

namespace {

using ApplyScreen = TRFeatureClassApplyViewController;

class FeatureClassApplyTest : public FeatureClassScreenTest {
protected:
    std::shared_ptr<platform::TableViewCell> applyCell(ApplyScreen& screen, int64_t section,
                                                       int64_t row) {
        return screen.tableView()->cellForRowAtIndexPath(platform::IndexPath{section, row});
    }
    void tapSwitchOf(ApplyScreen& screen, int64_t section, int64_t row) {
        auto cell = std::dynamic_pointer_cast<TRSwitchCell>(applyCell(screen, section, row));
        ASSERT_TRUE(cell);
        driver->tap(middleOf(cell->theSwitch()));
        driver->settle();
    }
};

} // namespace

// The screen opens with the last picked class and the three stored options;
// a tap on each switch is stored at once, so the next screen opens with it.
TEST_F(FeatureClassApplyTest, OpensWithStoredChoicesAndStoresEachChange) {
    auto featureClass = storedClass("Hydrant", {"Code"});
    auto& settings = TRSettingsDAO::sharedDAO();
    settings.setLastPickedFeatureClassID(featureClass->itemID());
    settings.setFeatureClassApplyOpt_removeExistingTags(true);
    settings.setFeatureClassApplyOpt_bindAsAssociated(false);
    settings.setFeatureClassApplyOpt_applyTitle(true);

    auto screen = pushed(ApplyScreen::controllerWithItems({member(nullptr, "Post")}));
    ASSERT_EQ(screen->featureClass(), featureClass);
    EXPECT_TRUE(screen->removeOriginalTags());
    EXPECT_FALSE(screen->binding());
    EXPECT_TRUE(screen->applyTitle());

    tapSwitchOf(*screen, ApplyScreen::kBeforeSection, 0);
    tapSwitchOf(*screen, ApplyScreen::kDuringSection, 0);
    tapSwitchOf(*screen, ApplyScreen::kDuringSection, 1);
    EXPECT_FALSE(settings.featureClassApplyOpt_removeExistingTags());
    EXPECT_TRUE(settings.featureClassApplyOpt_bindAsAssociated());
    EXPECT_FALSE(settings.featureClassApplyOpt_applyTitle());

    auto next = ApplyScreen::controllerWithItems({});
    EXPECT_FALSE(next->removeOriginalTags());
    EXPECT_TRUE(next->binding());
    EXPECT_FALSE(next->applyTitle());

    // Another class picked becomes the last picked one.
    auto other = storedClass("Valve", {"Code"});
    screen->didPickFeatureClassItem(other);
    EXPECT_EQ(screen->featureClass(), other);
    EXPECT_EQ(settings.lastPickedFeatureClassID(), other->itemID());
    screen->didPickFeatureClassItem(member(nullptr, "Not a class"));
    EXPECT_EQ(screen->featureClass(), other);
}

// A last picked class that was deleted leaves the placeholder row, and the
// apply answers with the no-class alert and stays.
TEST_F(FeatureClassApplyTest, DeletedLastClassShowsPlaceholderAndRefusesApply) {
    TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(987654);
    auto screen = pushed(ApplyScreen::controllerWithItems({member(nullptr, "Post")}));
    EXPECT_FALSE(screen->featureClass());
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        applyCell(*screen, ApplyScreen::kPickClassSection, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), localized("FeatureClass_Apply_Option_NoPickedClass"));

    screen->onClickKeyOperation();
    driver->settle();
    EXPECT_EQ(alertMessage(), localized("FeatureClass_Apply_Option_No_Class_Alert_TT"));
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_EQ(postCount(), 0u);
}

// One placemark is applied without a panel; a category or two items behind
// the progress panel. Every run binds the items, gives them the class's
// title, posts once and closes the screen.
TEST_F(FeatureClassApplyTest, ProgressPanelOnlyForCategoriesAndSeveralItems) {
    auto featureClass = storedClass("Hydrant", {"Code"});
    TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(featureClass->itemID());
    TRSettingsDAO::sharedDAO().setFeatureClassApplyOpt_bindAsAssociated(true);
    TRSettingsDAO::sharedDAO().setFeatureClassApplyOpt_applyTitle(true);
    struct Case {
        const char* name;
        int placemarks;
        bool inCategory;
        bool panel;
    };
    const Case cases[] = {{"one placemark", 1, false, false},
                          {"one category", 1, true, true},
                          {"two placemarks", 2, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editPosts.clear();
        ApplyScreen::ItemList given;
        std::vector<uint64_t> placeIDs;
        std::shared_ptr<TRUserCategory> category;
        if (c.inCategory) {
            category = std::make_shared<TRUserCategory>();
            category->setTitle(std::string("Street"));
            update([&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
            });
            given.push_back(category);
        }
        for (int i = 0; i < c.placemarks; ++i) {
            auto place = member(nullptr, "Post", {},
                                category ? category->itemID() : TRUserCategoryIDUserRoot);
            if (!category)
                given.push_back(place);
            placeIDs.push_back(place->itemID());
        }
        auto screen = pushed(ApplyScreen::controllerWithItems(given));
        EXPECT_EQ(screen->needsProgressPanel(), c.panel);
        screen->onClickKeyOperation();
        EXPECT_EQ(screen->isShowingProgressPanel(), c.panel);
        if (c.panel && screen->progressPanel())
            EXPECT_EQ(screen->progressPanel()->titleLabel()->text(),
                      KSFormat(localized("MyMap_Updating_Item_TT"), int(given.size())));
        ASSERT_TRUE(popped());
        for (uint64_t placeID : placeIDs) {
            EXPECT_EQ(classOfItem(placeID), featureClass->itemID());
            EXPECT_EQ(
                number("SELECT COUNT(*) FROM t_item WHERE id = ? AND name = 'Hydrant'", placeID),
                1u);
        }
        ASSERT_EQ(postCount(), 1u);
        EXPECT_EQ(editPosts[0].userInfo.at(TRNotificationKeyMapOperation).int64Value(),
                  int64_t(TROnMapOperationReload));
        EXPECT_FALSE(screen->isShowingBusyScreen());
    }
}

// Cancel while the store works: the apply is rolled back, nothing is
// posted, the screen stays with its busy screen gone.
TEST_F(FeatureClassApplyTest, CancelRollsBackAndStays) {
    auto featureClass = storedClass("Hydrant", {"Code"});
    TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(featureClass->itemID());
    TRSettingsDAO::sharedDAO().setFeatureClassApplyOpt_bindAsAssociated(true);
    auto first = member(nullptr, "Post"), second = member(nullptr, "Post");
    auto screen = pushed(ApplyScreen::controllerWithItems({first, second}));

    // The store is held so the worker waits until the cancel is pressed.
    auto dao = TRUserDataDAO::sharedDAO();
    dao->lockForAccess();
    screen->onClickKeyOperation();
    ASSERT_TRUE(screen->isShowingProgressPanel());
    screen->pointerOfDidClickCancel()->store(true);
    dao->unlockForAccess();
    ASSERT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); }));
    driver->settle();
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_EQ(classOfItem(first->itemID()), 0u);
    EXPECT_EQ(classOfItem(second->itemID()), 0u);
    EXPECT_EQ(postCount(), 0u);
}

// A store that refuses the second item rolls the whole apply back: the
// first item, bound in memory meanwhile, is given its old class back too,
// and the screen stays with the error alert.
TEST_F(FeatureClassApplyTest, RefusedApplyLeavesTheGivenItemsAsTheyWere) {
    auto featureClass = storedClass("Hydrant", {"Code"});
    TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(featureClass->itemID());
    TRSettingsDAO::sharedDAO().setFeatureClassApplyOpt_bindAsAssociated(true);
    auto first = member(nullptr, "Post"), second = member(nullptr, "Post");
    update([&](TRUserDataDAO& dao, KSError*) {
        return dao.sqliteDB()->executeUpdate(KSFormat(
            "CREATE TRIGGER refuse_second BEFORE UPDATE ON t_item WHEN NEW.id = %llu BEGIN "
            "SELECT RAISE(ABORT, 'refused'); END",
            (unsigned long long)second->itemID()));
    });
    auto screen = pushed(ApplyScreen::controllerWithItems({first, second}));
    screen->onClickKeyOperation();
    ASSERT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); }));
    driver->settle();
    EXPECT_EQ(alertTitle(), localized("Common_Error_TT"));
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_EQ(classOfItem(first->itemID()), 0u);
    EXPECT_EQ(first->associatedClassID(), 0u);
    EXPECT_EQ(second->associatedClassID(), 0u);
    EXPECT_EQ(postCount(), 0u);
}

// A line class cannot be applied to a placemark: the screen closes without
// a post.
TEST_F(FeatureClassApplyTest, NothingApplicableClosesWithoutPost) {
    auto lineClass = storedClass("Pipe", {"Code"}, TRFeatureClassPreferTypeLine);
    TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(lineClass->itemID());
    auto place = member(nullptr, "Post");
    auto screen = pushed(ApplyScreen::controllerWithItems({place}));
    screen->onClickKeyOperation();
    ASSERT_TRUE(popped());
    EXPECT_EQ(classOfItem(place->itemID()), 0u);
    EXPECT_EQ(postCount(), 0u);
}

// A second tap on Apply while a single item (no busy screen) is applied
// starts nothing more: the screen closes once, the one below stays.
TEST_F(FeatureClassApplyTest, SecondTapWhileApplyingClosesOnce) {
    auto featureClass = storedClass("Hydrant", {"Code"});
    TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(featureClass->itemID());
    TRSettingsDAO::sharedDAO().setFeatureClassApplyOpt_applyTitle(true);
    auto below = pushed(ApplyScreen::controllerWithItems({}));
    auto screen = pushed(ApplyScreen::controllerWithItems({member(nullptr, "Post")}));
    screen->onClickKeyOperation();
    screen->onClickKeyOperation();
    ASSERT_TRUE(driveUntil([&] { return navigation->topViewController() != screen; }));
    for (int i = 0; i < 20; ++i)
        driver->advance(0.05);
    EXPECT_EQ(navigation->topViewController(), below);
    EXPECT_EQ(postCount(), 1u);
}
