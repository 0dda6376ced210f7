/*
 * Drives the search settings menu from a small owner screen that records what the menu reports
 * back. The fixture puts the shared settings into a known state, pushes the owner, opens the menu
 * through it and reads the rows back as plain text. A choice goes straight to the menu's selection
 * handler, and the result is then checked in the settings store, in the open menu's cells and in
 * the owner's counter. The owner's menu pointer doubles as the sign of whether the menu is open,
 * since a dismissal clears it. Settings are written before the menu is opened, because its
 * sections are built from them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/input/TRInputTextViewController.h"
#include "location/search/TRSearchSettingsMenu.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/NavigationScreenTest.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Switch.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/shadow/KSShadowMenu.h"

namespace {

// A search screen as the menu sees it: a settings button, the open menu,
// the count of service changes reported.
class MenusOwnerScreen : public TRBasicViewController,
                         public TRSearchSettingsMenuOwner,
                         public KSShadowPanelDelegate {
public:
    explicit MenusOwnerScreen(bool directions) : directions_(directions) {}
    void loadContentView() override {
        auto content = std::make_shared<platform::View>();
        button = std::make_shared<platform::Button>();
        button->setFrame(platform::Rect{330, 20, 44, 44});
        content->addSubview(button);
        setContentView(content);
    }
    TRBasicViewController* searchSettingsScreen() override { return this; }
    std::shared_ptr<TRShadowMenu> searchSettingsMenu() const override { return menu; }
    // The sections get the owner as a weak pointer. The screen already holds the menu strongly, so
    // a strong pointer back would keep both alive after the screen is popped.
    std::vector<SectionPtr> sectionsOfSettingsMenu() override {
        auto self = std::dynamic_pointer_cast<MenusOwnerScreen>(sharedScreen());
        std::weak_ptr<TRSearchSettingsMenuOwner> owner = self;
        return directions_ ? TRSearchDirectionSettingsMenuSections(owner)
                           : TRSearchPlaceSettingsMenuSections(owner);
    }
    void searchSettingsServiceDidChange() override { ++serviceChanges; }
    // The same flag that picks the sections decides this: the directions menu stays open after a
    // service is chosen, the place menu closes.
    bool keepsSettingsMenuOpenAfterServiceChoice() const override { return directions_; }
    // Clears the pointer when the dismissed panel is the menu held here; the dismissal of another
    // panel leaves it. The tests read a null menu as "closed".
    void panelDidDismiss(KSShadowPanel& panel) override {
        if (menu.get() == &panel)
            menu.reset();
    }
    void clickSettings() {
        auto self = std::dynamic_pointer_cast<MenusOwnerScreen>(sharedScreen());
        menu = TRSearchPresentSettingsMenu(*this, *button, self);
    }
    std::string className() const override { return "MenusOwnerScreen"; }

    std::shared_ptr<platform::Button> button;
    std::shared_ptr<TRShadowMenu> menu;
    int serviceChanges = 0;

private:
    bool directions_;
};

class SearchSettingsMenuTest : public NavigationScreenTest {
protected:
    // The settings are shared by the whole process, so each test begins by overwriting what the
    // one before it left. Service 1 is the start value the tests count on when they don't set one.
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(std::string());
        TRSettingsDAO::sharedDAO().setSearchAPI(1);
        TRSettingsDAO::sharedDAO().setSearchRouteAvoidCondition(0);
        TRSettingsDAO::sharedDAO().setSearchRouteHasAlternativeResults(false);
    }
    // The screen goes before the base class takes down the navigation and driver it was shown
    // with.
    void TearDown() override {
        screen.reset();
        NavigationScreenTest::TearDown();
    }
    // A fatal assertion in a helper leaves just the helper, so a test carries on after a failed
    // open.
    void open(bool directions) {
        screen = std::make_shared<MenusOwnerScreen>(directions);
        navigation->pushViewControllerAnimated(screen, false);
        driver->settle();
        screen->clickSettings();
        driver->advance(0.5);
        ASSERT_TRUE(screen->menu);
    }
    // Titles of the menu's rows, section by section ("-" a separator),
    // with "*" before checked ones.
    std::vector<std::vector<std::string>> rows() const {
        // With service 1 the directions menu reads as two lists: the three services with "*" on
        // the first and "-" at the end, then the alternatives title alone. Without an open menu
        // the result is empty.
        std::vector<std::vector<std::string>> all;
        if (!screen->menu || !screen->menu->sections())
            return all;
        for (const auto& section : *screen->menu->sections()) {
            std::vector<std::string> titles;
            for (const auto& cell : section->cells()) {
                // Separators are cells of the section too, so they take a place in the list and
                // the indices here match the row numbers used by choose().
                if (cell->isSeperatorLineCell())
                    titles.push_back("-");
                else
                    titles.push_back((cell->isChecked() ? "*" : "") +
                                     cell->textLabel()->text());
            }
            all.push_back(titles);
        }
        return all;
    }
    // Calls the menu's handler directly instead of tapping, then gives the menu half a second,
    // which the place menu needs before its closing can be seen.
    void choose(int64_t section, int64_t row) {
        screen->menu->didSelectRow(platform::IndexPath{section, row});
        driver->advance(0.5);
    }
    static std::string t(const char* key) { return localized(key); }

    std::shared_ptr<MenusOwnerScreen> screen;
};

} // namespace

TEST_F(SearchSettingsMenuTest, ServiceCellsCheckTheStoredServiceAndNoneForTheFourth) {
    TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(std::string("key"));
    const std::string apple = t("Other_Set_Search_API_Opt_Apple");
    const std::string google = t("Other_Set_Search_API_Opt_Google");
    const std::string autonav = t("Other_Set_Search_API_Opt_AutoNav");
    struct Case {
        int64_t service;
        std::vector<std::string> titles;
    } cases[] = {
        {0, {apple, "*" + google, autonav}},
        {1, {"*" + apple, google, autonav}},
        {2, {apple, google, autonav}},
        {3, {apple, google, "*" + autonav}},
    };
    // Service 2 has no row of its own, so nothing may be checked for it. The screen is popped at
    // the end of each round so that the next menu is built from the newly stored service.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        TRSettingsDAO::sharedDAO().setSearchAPI(c.service);
        open(false);
        // The place menu is a single section, and its list ends with the last service, without the
        // separator the directions menu has there.
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0], c.titles);
        EXPECT_EQ(screen->menu->sections()->front()->headerLabel()->text(),
                  t("Other_Set_Search_API_TT"));
        navigation->popViewControllerAnimated(false);
        driver->settle();
    }
}

TEST_F(SearchSettingsMenuTest, GoogleWithoutKeyAlertsAndSetNowWithAKeySwitchesAndReloads) {
    open(true);
    // The Google row says the key is missing.
    auto googleCell = screen->menu->sections()->front()->cells().at(1);
    EXPECT_EQ(googleCell->detailTextLabel()->text(), t("Other_Set_Search_API_DESC_NoKey"));
    // Row and service number differ: row 1 is Google, which is stored as service 0. The rows 0, 1
    // and 2 stand for the services 1, 0 and 3.
    choose(0, 1);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertMessage().value_or(""),
              KSFormat(t("Geocode_No_API_Key_MSG"), TRSettingsDAO::nameOfSearchAPI(0)));
    EXPECT_FALSE(alert->alertTitle());
    EXPECT_EQ(TRSettingsDAO::sharedDAO().searchAPI(), 1);
    EXPECT_TRUE(screen->menu) << "the menu stays open";

    // "SetNow" (the first button; cancel comes last) pushes the key entry.
    auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
    ASSERT_TRUE(view);
    ASSERT_EQ(view->buttons().size(), 2u);
    EXPECT_EQ(view->buttons()[0]->currentTitle().value_or(""), t("SetNow"));
    driver->tap(middleOf(*view->buttons()[0]));
    driver->advance(0.5);
    auto input = std::dynamic_pointer_cast<TRInputTextViewController>(
        navigation->topViewController());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->inputTitle(), t("Other_Set_Search_API_Opt_Google") +
                                       t("Other_Set_Search_API_SetKey_Title_Subfix"));
    EXPECT_EQ(input->middleButtonTitle().value_or(""), t("Other_Set_Search_API_SetKey_HelpButton"));
    // The entry has to accept an empty text, since that is how a stored key can be removed.
    EXPECT_FALSE(input->shouldNotBeEmpty());

    // An empty key is stored but switches nothing; a key switches and the
    // open menu shows Google checked.
    std::optional<std::string> message;
    // The completion block is called directly in place of typing. It returns true for the empty
    // key as well, so accepting a key and switching the service are separate outcomes.
    EXPECT_TRUE(input->completionBlock()("", &message));
    EXPECT_EQ(TRSettingsDAO::sharedDAO().searchAPI(), 1);
    EXPECT_EQ(screen->serviceChanges, 0);
    EXPECT_TRUE(input->completionBlock()("A1b2", &message));
    EXPECT_EQ(TRSettingsDAO::sharedDAO().googleSearchAPIKey().value_or(""), "A1b2");
    EXPECT_EQ(TRSettingsDAO::sharedDAO().searchAPI(), 0);
    EXPECT_EQ(screen->serviceChanges, 1);
    // The menu is still held beneath the pushed key entry, and the completion has to refresh its
    // sections in place.
    ASSERT_TRUE(screen->menu);
    EXPECT_EQ(rows()[0][1], "*" + t("Other_Set_Search_API_Opt_Google"));
    // With service 0 the avoid section has joined.
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(SearchSettingsMenuTest, AvoidCellsOnlyWithGoogleOrAutoNaviAndBusyTrafficOnlyWithAutoNavi) {
    TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(std::string("key"));
    const std::string tolls = t("Directions_Avoid_Tolls");
    const std::string highways = t("Directions_Avoid_Highways");
    const std::string busy = t("Directions_Avoid_BusyTraffic");
    const std::string alternatives = t("Directions_Alternatives");
    struct Case {
        int64_t service;
        std::vector<std::string> avoid; // empty: no avoid section
    } cases[] = {
        {0, {tolls, highways, "-"}},
        {1, {}},
        {2, {}},
        {3, {tolls, highways, busy, "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        TRSettingsDAO::sharedDAO().setSearchAPI(c.service);
        open(true);
        auto all = rows();
        // The services and the alternatives make two sections; the avoid section, when there is
        // one, goes between them and makes three.
        ASSERT_EQ(all.size(), c.avoid.empty() ? 2u : 3u);
        EXPECT_EQ(all.front().back(), "-");
        if (!c.avoid.empty())
            EXPECT_EQ(all[1], c.avoid);
        EXPECT_EQ(all.back(), std::vector<std::string>{alternatives});
        navigation->popViewControllerAnimated(false);
        driver->settle();
    }
}

TEST_F(SearchSettingsMenuTest, ChoosingTheCheckedAvoidTurnsItOffAndAnotherReplacesIt) {
    // Service 3 is the one that offers all three avoid rows, so each step below has a row to
    // choose.
    TRSettingsDAO::sharedDAO().setSearchAPI(3);
    TRSettingsDAO::sharedDAO().setSearchRouteAvoidCondition(2);
    open(true);
    // The stored condition is the row number plus one, with 0 for none: a stored 2 is the highways
    // row at index 1.
    EXPECT_EQ(rows()[1][1], "*" + t("Directions_Avoid_Highways"));
    struct Step {
        int64_t row;
        int64_t avoid;
        std::vector<bool> checked;
    } steps[] = {
        {1, 0, {false, false, false}}, // the checked one: off
        {2, 3, {false, false, true}},
        {0, 1, {true, false, false}}, // another replaces it
    };
    // The steps build on each other. From 2, choosing row 1 matches the stored value and gives 0;
    // row 2 then stores 3; row 0 stores 1 and unchecks row 2.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.row);
        choose(1, step.row);
        ASSERT_TRUE(screen->menu) << "the menu stays open";
        EXPECT_EQ(TRSettingsDAO::sharedDAO().searchRouteAvoidCondition(), step.avoid);
        // The sections are fetched again after each choice, so the checks read the cells the menu
        // holds now. The separator behind the three rows isn't compared.
        const auto& cells = (*screen->menu->sections())[1]->cells();
        for (size_t i = 0; i < step.checked.size(); ++i)
            EXPECT_EQ(cells[i]->isChecked(), step.checked[i]) << i;
    }
}

TEST_F(SearchSettingsMenuTest, SwitchingServiceInDirectionsRefreshesTheOpenMenuAndPlaceCloses) {
    TRSettingsDAO::sharedDAO().setSearchAPI(3);
    open(true);
    ASSERT_EQ(rows().size(), 3u);
    choose(0, 0); // the platform service: the avoid section leaves at once
    ASSERT_TRUE(screen->menu);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().searchAPI(), 1);
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0][0], "*" + t("Other_Set_Search_API_Opt_Apple"));
    navigation->popViewControllerAnimated(false);
    driver->settle();

    // A new owner screen starts with its counter at 0, so the single change expected below belongs
    // to this menu alone. Row 2 is service 3, while service 1 is still stored from above.
    open(false);
    choose(0, 2);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().searchAPI(), 3);
    EXPECT_EQ(screen->serviceChanges, 1);
    EXPECT_FALSE(screen->menu) << "the place menu closes";
}

TEST_F(SearchSettingsMenuTest, TheAlternativesSwitchWritesItsSetting) {
    open(true);
    // The alternatives cell is the only row of the last section, whichever sections come before
    // it.
    auto cell = screen->menu->sections()->back()->cells().at(0);
    auto theSwitch = std::dynamic_pointer_cast<platform::Switch>(cell->accessoryView());
    ASSERT_TRUE(theSwitch);
    EXPECT_FALSE(theSwitch->isOn());
    // The switch writes both ways; selecting the row turns it on.
    for (bool on : {true, false}) {
        // Setting the switch and telling the menu are two steps here: the menu writes the setting
        // when it is told that the cell's switch changed.
        theSwitch->setOnAnimated(on, false);
        screen->menu->cellDidChangeSwitch(*cell, *theSwitch);
        EXPECT_EQ(TRSettingsDAO::sharedDAO().searchRouteHasAlternativeResults(), on);
    }
    // Service 1 has no avoid section, so the alternatives are section 1. The loop ended with the
    // switch off, so an "on" here can come only from selecting the row.
    choose(1, 0);
    EXPECT_TRUE(theSwitch->isOn());
    EXPECT_TRUE(TRSettingsDAO::sharedDAO().searchRouteHasAlternativeResults());
}
