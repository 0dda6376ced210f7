// The item browser's operation menus over a real store: the entries a row's
// sheet and the selection-tool menu offer for the items' kinds and states,
// the delete confirmation, the more menu and its web share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/screen/SearchBrowserTestSupport.h"
#include "browser/screen/TRBrowserScreenSeams.h"
#include "browser/tree/TRCategoryPickerPanelController.h"
#include "foundation/net/KSNetworkReachability.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserTag.h"
#include "model/shape/TRUserShapes.h"
#include "store/config/TRConfigurationsDAO.h"
#include "support/LocalLinkFlags.h"
#include "ui/Button.h"

namespace search_browser_test {
namespace {

// The table section that holds the item rows; the index paths below are built with it.
constexpr int64_t kMenuItems = TRUserItemViewController::kItemSection;

using tervio::test::FixedLinkFlags;

// Turns a list of keys into the list of texts a sheet or menu should show. The order is kept, so
// comparing the two checks the order of the entries as well.
std::vector<std::string> localizedKeys(const std::vector<const char*>& keys) {
    std::vector<std::string> out;
    for (const char* key : keys)
        out.push_back(sbLocalized(key));
    return out;
}

// Adds helpers to the shared browser fixture for reading and using sheets, alerts and tool menus.
// Most tests fill the store first, then open the browser and compare the whole list of offered
// entries, so an entry too many fails as surely as one too few.
class OperationMenusTest : public SearchBrowserTest {
protected:
    // The screen binding and the link flags belong to the process, and some bindings capture local
    // variables of a test, so both are reset before the browser is taken down.
    void TearDown() override {
        TRBrowserSetScreenBinding(TRBrowserScreenBinding{});
        tervio::test::restoreLocalLinkFlags();
        SearchBrowserTest::TearDown();
    }

    // The titles of the shown sheet's or alert's buttons, without cancel.
    std::vector<std::string> sheetTitles() {
        std::vector<std::string> out;
        if (auto alert = shownAlert())
            for (const auto& action : alert->actions())
                if (action->style() != KSPopAlertActionStyleCancel)
                    out.push_back(action->title());
        return out;
    }
    // The half second lets the dismissal finish, so that the next tap lands on the table and not
    // on an alert still closing.
    void closeAlerts() {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(0.5);
    }
    // Taps the button's view on screen, so its own action and the closing of the alert are
    // exercised too. A title that is not there fails the test.
    void tapAlertButton(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        for (const auto& button : alert->alertView()->buttons())
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                driver->tap(middleOf(*button));
                driver->advance(1);
                return;
            }
        FAIL() << "no alert button " << title;
    }
    // Returns the first match, so for two rows of one title, such as an item and its link, it
    // gives the upper one. An unknown title records a failure and returns 0, which lets the test
    // go on.
    int64_t rowTitled(const std::string& title) {
        for (size_t i = 0; i < browser->items().size(); ++i)
            if (browser->items()[i]->title().value_or("") == title)
                return int64_t(i);
        ADD_FAILURE() << "no row " << title;
        return 0;
    }
    // The sheet of a row, as a tap on it opens it.
    std::vector<std::string> sheetOfRow(const std::string& title) {
        // Any earlier sheet is closed first, so the titles returned belong to this row.
        closeAlerts();
        tapRow(IndexPath{kMenuItems, rowTitled(title)});
        return sheetTitles();
    }
    void search(const std::string& text) {
        showTab(TRUserItemContentTypeSearch);
        // Typing starts a load, and the helper returns only after it, so the caller can read the
        // results straight away.
        loadAfter([&] { driver->typeText(text); });
    }
    // The result is empty when the tool raises an alert instead of a menu; the test with nothing
    // selected relies on that.
    std::vector<std::string> operationMenu() {
        tapTool(TRUserItemViewController::kOperationToolViewID);
        return menuTitles();
    }
    // Selection mode is entered before the rows are looked up, and then they are selected together
    // by position. The titles must be in the current listing.
    void startSelecting(const std::vector<std::string>& titles) {
        tapTool(TRUserItemViewController::kBeginSelectToolViewID);
        std::vector<int64_t> rowList;
        for (const auto& title : titles)
            rowList.push_back(rowTitled(title));
        selectRows(rowList);
    }
    std::shared_ptr<TRUserPolyline> addPolyline(const std::string& title,
                                                uint64_t parentID = TRUserCategoryIDUserRoot) {
        std::vector<TRLocationCoordinate> points{{35.0, 139.0}, {35.1, 139.1}};
        auto line = std::make_shared<TRUserPolyline>();
        line->setCoordinateList(std::make_shared<TRCoordinateList>(
            points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size())));
        line->setTitle(title);
        add(line, parentID);
        return line;
    }
    // The region is what matters to the menus: a map that spans the whole world is not offered the
    // pan, a town-sized one is.
    std::shared_ptr<TRItem> addOnlineMap(const std::string& title, TRCoordinateRegion region) {
        auto online = std::make_shared<TRUserOnlineTiledMap>();
        online->setTitle(title);
        online->setTiledMapType(TRTiledMapTypeOnlineURL);
        online->setUrl(std::string("https://tile.test/{z}/{x}/{y}.png"));
        online->setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
        add(online);
        return online;
    }
    // Goes through the store's own update, so the browser meets the flag as it would after a real
    // change.
    void showOnMap(const std::shared_ptr<TRItem>& item) {
        update(
            [&](TRUserDataDAO& d, KSError* e) { return d.updateShowOnMapOfItem(true, item, e); });
    }
    // Replaces the source that the shared Wi-Fi reachability object reads its flags from, so the
    // result does not depend on the network of the machine running the test.
    void setLinkFlags(uint32_t flags) {
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(
            std::make_shared<FixedLinkFlags>(flags));
    }
};

// --- Row sheets -------------------------------------------------------------------

TEST_F(OperationMenusTest, ARowSheetOffersWhatTheItemsKindAndStateAllow) {
    auto origin = addPlacemark("Camp", std::nullopt, 0);
    addShortcut(origin);
    auto dataFolder = addCategory("Records");
    // A folder whose only content is a data item has nothing for the map, so its sheet must lack
    // the pan, show and hide entries that "Trip" gets from its placemark.
    add(std::make_shared<TRUserDataItem>(), dataFolder->itemID());
    auto mapFolder = addCategory("Trip");
    addPlacemark("Hut", std::nullopt, 0, mapFolder->itemID());
    addOnlineMap("World streets", TRCoordinateRegionMake(-90, -180, 90, 180));
    auto townPlan = addOnlineMap("Town plan", TRCoordinateRegionMake(46.1, 6.1, 46.3, 6.2));
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTitle(std::string("Way home"));
    add(route);
    // The two classes differ only in their preferred type: the one for points can make a new
    // layer, the one without a type cannot.
    for (auto [title, type] : {std::pair{"Wells", TRFeatureClassPreferTypePoint},
                               std::pair{"Notes", TRFeatureClassPreferTypeNone}}) {
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle(std::string(title));
        cls->setPreferType(type);
        add(cls);
    }
    // Shown before the browser opens, so this map is offered hide, while the other one, still
    // hidden, is offered show.
    showOnMap(townPlan);
    open();

    // The link is the second "Camp" row.
    ASSERT_EQ(browser->items()[0]->title().value_or(""), "Camp");
    ASSERT_TRUE(std::dynamic_pointer_cast<TRUserShortcut>(browser->items()[1]));
    const char* campFlag = "MyMap_Operation_ShowOnMap";

    struct Case {
        const char* row;
        std::vector<const char*> offered;
    };
    // A single item gets either show or hide according to its flag, but a folder gets both, since
    // its contents may be in either state. The lists are in the order of the sheet.
    const Case cases[] = {
        {"Records",
         {"GISLayer_Folder2Layer_Convert_Action_TT", "MyMap_Operation_Share",
          "MyMap_Operation_Delete"}},
        {"Trip",
         {"MyMap_Operation_PanToItem", "MyMap_Operation_ShowOnMap", "MyMap_Operation_HideFromMap",
          "GISLayer_Folder2Layer_Convert_Action_TT", "MyMap_Operation_Share",
          "MyMap_Operation_Delete"}},
        {"World streets",
         {"MyMap_Operation_ShowOnMap", "MyMap_Operation_Share", "MyMap_Operation_Delete"}},
        {"Town plan",
         {"MyMap_Operation_PanToItem", "MyMap_Operation_HideFromMap", "MyMap_Operation_Share",
          "MyMap_Operation_Delete"}},
        {"Way home",
         {"MyMap_Operation_SelectOnMap", "MyMap_Operation_ShowOnMap",
          "MyMap_Operation_MakePolyline", "MyMap_Operation_Share", "MyMap_Operation_Delete"}},
        {"Wells",
         {"MyMap_Operation_EditDetail", "MyMap_Add_New_GISLayer", "MyMap_Operation_Share",
          "MyMap_Operation_Delete"}},
        {"Notes",
         {"MyMap_Operation_EditDetail", "MyMap_Operation_Share", "MyMap_Operation_Delete"}},
    };
    for (const Case& c : cases) {
        // Folders open on a tap: their sheet comes from a long press.
        closeAlerts();
        const int64_t row = rowTitled(c.row);
        if (std::dynamic_pointer_cast<TRUserCategory>(browser->items()[size_t(row)]))
            browser->onOperationOfItemIndexPath(browser->items()[size_t(row)],
                                                IndexPath{kMenuItems, row});
        else
            tapRow(IndexPath{kMenuItems, row});
        EXPECT_EQ(sheetTitles(), localizedKeys(c.offered)) << c.row;
    }

    // The link: its target and, in the folder tree, the clone; no share.
    closeAlerts();
    // Addressed by its position, because looking up "Camp" by title would find the placemark above
    // it.
    tapRow(IndexPath{kMenuItems, 1});
    EXPECT_EQ(sheetTitles(),
              localizedKeys({"MyMap_Operation_SelectOnMap", campFlag, "MyMap_Operation_Target",
                             "MyMap_Operation_CloneLink", "MyMap_Operation_Delete"}));
    auto sheet = shownAlert();
    ASSERT_NE(sheet, nullptr);
    // The item's title may stand in the alert's title or in its message; either is accepted.
    EXPECT_EQ(sheet->alertTitle().value_or(sheet->alertMessage().value_or("")), "Camp");
    // Cancel leaves the row unselected.
    tapAlertButton(KSPopAlertController::defaultCancelButtonTitle());
    EXPECT_EQ(shownAlert(), nullptr);
    // A row left selected after cancel would stay highlighted with no sheet to go with it.
    EXPECT_TRUE(table().indexPathsForSelectedRows().empty());

    // Outside the folder tree (links are listed only there) a link offers
    // no clone.
    auto linkEntry = browser->items()[1];
    search("Camp");
    closeAlerts();
    // The callback is given the link itself, since no row of the search can be tapped for it. The
    // index path only names a row that exists.
    browser->onOperationOfItemIndexPath(linkEntry, IndexPath{kMenuItems, 0});
    EXPECT_EQ(sheetTitles(), localizedKeys({"MyMap_Operation_SelectOnMap", campFlag,
                                            "MyMap_Operation_Target", "MyMap_Operation_Delete"}));
}

TEST_F(OperationMenusTest, AMemberSelectsOnMapOnlyWhileItsLayerIsShown) {
    auto member = addLayerMember("Wells layer");
    open();
    search("Well 1");
    ASSERT_EQ(titles(), std::vector<std::string>{"Well 1"});
    const uint64_t layerID = member->GISLayerID();
    // The same result row is opened twice, with only its layer's flag changed in between and no
    // new search, so the sheet must go by the layer's present state.
    for (bool shown : {true, false}) {
        // Read afresh on each pass, so the update starts from the layer as it is now stored.
        auto layer = dao()->itemOfIDWithDetail(layerID, false, nullptr);
        ASSERT_NE(layer, nullptr);
        update(
            [&](TRUserDataDAO& d, KSError* e) { return d.updateShowOnMapOfItem(shown, layer, e); });
        EXPECT_EQ(sheetOfRow("Well 1"),
                  shown ? localizedKeys({"MyMap_Operation_SelectOnMap", "MyMap_Operation_Share",
                                         "MyMap_Operation_Delete"})
                        : localizedKeys({"MyMap_Operation_Share", "MyMap_Operation_Delete"}))
            << shown;
    }
}

// --- Selection-tool menu -------------------------------------------------------

TEST_F(OperationMenusTest, TheSelectionMenuFollowsTheSelectedKinds) {
    showOnMap(addPlacemark("Well A", std::nullopt, 0));
    addPlacemark("Well B", std::nullopt, 0);
    addPolyline("Track");
    auto origin = addPlacemark("Camp", std::nullopt, 0);
    addShortcut(origin);
    auto folder = addCategory("Trip");
    open();

    struct Case {
        std::vector<std::string> selected;
        std::vector<const char*> offered;
    };
    const char* sep = "";
    // The entries depend on the whole selection. One shown and one hidden placemark bring both
    // show and hide; a line among them removes the move to a layer. "Trip" is empty here, yet as a
    // folder it still gets the pan, show and hide entries.
    const Case cases[] = {
        {{"Well A", "Well B"},
         {"MyMap_Add_New_Category", sep, "MyMap_Operation_MoveTo", "MyMap_Operation_MoveToLayer",
          "MyMap_Operation_CopyTo", "MyMap_Operation_SaveLinkTo", sep, "MyMap_Operation_Delete",
          sep, "MyMap_Operation_PanToItem", "MyMap_Operation_ShowOnMap",
          "MyMap_Operation_HideFromMap"}},
        {{"Well A", "Track"},
         {"MyMap_Add_New_Category", sep, "MyMap_Operation_MoveTo", "MyMap_Operation_CopyTo",
          "MyMap_Operation_SaveLinkTo", sep, "MyMap_Operation_Delete", sep,
          "MyMap_Operation_PanToItem", "MyMap_Operation_ShowOnMap", "MyMap_Operation_HideFromMap"}},
        // One shown item: only hide; the link row is no map item.
        {{"Well A"},
         {"MyMap_Add_New_Category", sep, "MyMap_Operation_MoveTo", "MyMap_Operation_MoveToLayer",
          "MyMap_Operation_CopyTo", "MyMap_Operation_SaveLinkTo", sep, "MyMap_Operation_Delete",
          sep, "MyMap_Operation_PanToItem", "MyMap_Operation_HideFromMap"}},
        {{"Trip"},
         {"MyMap_Add_New_Category", sep, "MyMap_Operation_MoveTo", "MyMap_Operation_CopyTo",
          "MyMap_Operation_SaveLinkTo", sep, "MyMap_Operation_Delete", sep,
          "MyMap_Operation_PanToItem", "MyMap_Operation_ShowOnMap", "MyMap_Operation_HideFromMap"}},
    };
    // Selection mode is entered once for all cases, so each case has to start by dropping the
    // selection of the one before.
    tapTool(TRUserItemViewController::kBeginSelectToolViewID);
    for (const Case& c : cases) {
        browser->onClickDeselectAll();
        std::vector<int64_t> rowList;
        for (const auto& title : c.selected)
            rowList.push_back(rowTitled(title));
        selectRows(rowList);
        EXPECT_EQ(operationMenu(), localizedKeys(c.offered)) << c.selected.front();
        // Closed without animation before the next case, or the old menu would lie over the rows
        // and be read again.
        KSUIView::dismissAllSubShadowMenuAnimated(*browser->view(), false);
        driver->advance(0.5);
    }

    // Only links: the clone instead of a new link.
    browser->onClickDeselectAll();
    // The link shares its title with the placemark, so it is found by its type and not by its
    // title.
    int64_t linkRow = -1;
    for (size_t i = 0; i < browser->items().size(); ++i)
        if (std::dynamic_pointer_cast<TRUserShortcut>(browser->items()[i]))
            linkRow = int64_t(i);
    selectRows({linkRow});
    const auto offered = operationMenu();
    // Only the two entries that take each other's place are checked here, not the whole menu.
    EXPECT_NE(std::find(offered.begin(), offered.end(), sbLocalized("MyMap_Operation_CloneLink")),
              offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), sbLocalized("MyMap_Operation_SaveLinkTo")),
              offered.end());
    (void)folder;
}

// The link mark is smaller than a menu icon: it is centred in the icon's
// square, level with the other rows' icons, not stuck in its corner.
TEST_F(OperationMenusTest, TheSaveLinkIconIsCentredInItsSquare) {
    addPlacemark("Well A", std::nullopt, 0);
    open();
    startSelecting({"Well A"});
    operationMenu();
    // Taken from the menu cell that is really shown, so the test covers the image as the menu
    // draws it.
    std::shared_ptr<KSImage> icon;
    for (const auto& cell : menuCells())
        if (cell->textLabel()->text() == sbLocalized("MyMap_Operation_SaveLinkTo"))
            icon = cell->imageView()->image();
    ASSERT_NE(icon, nullptr);
    // The width is in points and must equal the full icon square; the pixel sizes below depend on
    // the image's scale.
    EXPECT_EQ(icon->width(), TRUserItemViewController::kFeatureIconSide);
    const auto& bitmap = *icon->bitmap();
    const uint32_t w = icon->pixelWidth(), h = icon->pixelHeight();
    EXPECT_GT(platform::pixelAt(bitmap, w / 2, h / 2).a, 0);
    // Two opposite corners are sampled, each in the third pixel from its edges. A mark pushed into
    // the top left corner would colour the first, one in the bottom right the second. With 60
    // pixels a side these are (2, 2) and (57, 57).
    for (auto [x, y] : {std::pair{2u, 2u}, std::pair{w - 3, h - 3}})
        EXPECT_EQ(platform::pixelAt(bitmap, x, y).a, 0) << x << "," << y;
}

TEST_F(OperationMenusTest, AGISLayerMemberLeavesOnlyDelete) {
    addLayerMember("Wells layer");
    addPlacemark("Well 9", std::nullopt, 0);
    open();
    search("Well");
    // One member of a layer is enough: although "Well 9" is an ordinary placemark, the entries it
    // would have alone disappear for the pair.
    startSelecting({"Well 1", "Well 9"});
    EXPECT_EQ(operationMenu(), localizedKeys({"MyMap_Operation_Delete"}));
}

TEST_F(OperationMenusTest, NothingSelectedAlertsOutsideTheFolderTree) {
    auto place = addPlacemark("Well A", std::nullopt, 0);
    ASSERT_TRUE(dao()->addTagToItem(std::string("field"), place, nullptr));
    open();
    tapTool(TRUserItemViewController::kBeginSelectToolViewID);
    // In the folder tree an empty selection still has one use, making a new folder, so a menu
    // opens here and no alert.
    EXPECT_EQ(operationMenu(), localizedKeys({"MyMap_Add_New_Category"}));
    EXPECT_EQ(shownAlert(), nullptr);
    KSUIView::dismissAllSubShadowMenuAnimated(*browser->view(), false);
    tapTool(TRUserItemViewController::kEndSelectToolViewID);

    // Enters and leaves selection mode itself, so it can be run on each listing in turn without
    // one run affecting the next.
    auto noSelection = [&] {
        tapTool(TRUserItemViewController::kBeginSelectToolViewID);
        EXPECT_TRUE(operationMenu().empty());
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle().value_or(""), sbLocalized("MyMap_Tool_Alert_No_Select_TT"));
        EXPECT_EQ(alert->alertMessage().value_or(""),
                  sbLocalized("MyMap_Tool_Alert_No_Select_MSG_Operate"));
        closeAlerts();
        tapTool(TRUserItemViewController::kEndSelectToolViewID);
    };
    search("Well");
    noSelection();
    showTab(TRUserItemContentTypeTag);
    // The tag tab first lists the tags; going into the only one lists its items, which is the
    // second place outside the folder tree.
    goInto(browser->items().front());
    ASSERT_EQ(titles(), std::vector<std::string>{"Well A"});
    noSelection();
}

// --- Delete confirmation ----------------------------------------------------------

TEST_F(OperationMenusTest, DeleteAsksWithTheCountThenDeletes) {
    auto a = addPlacemark("Well A", std::nullopt, 0);
    auto b = addPlacemark("Well B", std::nullopt, 0);
    addPlacemark("Well C", std::nullopt, 0);
    open();
    startSelecting({"Well A", "Well B"});
    operationMenu();
    // This entry only opens the question. Nothing is deleted until the alert's own button is
    // tapped.
    tapMenuEntry("MyMap_Operation_Delete");
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle().value_or(""), sbLocalized("MyMap_Delete_Item_Confirm_TT"));
    EXPECT_EQ(alert->alertMessage().value_or(""),
              KSFormat(sbLocalized("MyMap_Delete_Item_Confirm_MSG"), 2));
    tapAlertButton(sbLocalized("Delete"));
    // The list changes some time after the tap, so the driver's clock is moved on in small steps
    // until only the third row is left.
    ASSERT_TRUE(waitUntil([&] {
        driver->advance(0.1);
        return titles() == std::vector<std::string>{"Well C"};
    }));
    // Asks the store as well, because a row could vanish from the list while its item stayed.
    for (const auto& gone : {a, b})
        EXPECT_EQ(dao()->itemOfIDWithDetail(gone->itemID(), false, nullptr), nullptr);

    // The row sheet's delete asks the same for its one row.
    closeAlerts();
    // Outside selection mode a tap on the row opens its sheet; inside, it would select the row.
    tapTool(TRUserItemViewController::kEndSelectToolViewID);
    tapRow(IndexPath{kMenuItems, 0});
    // The sheet's delete must lead to a second alert with the count 1. The test stops at that
    // question, so "Well C" is not deleted.
    tapAlertButton(sbLocalized("MyMap_Operation_Delete"));
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertMessage().value_or(""),
              KSFormat(sbLocalized("MyMap_Delete_Item_Confirm_MSG"), 1));
}

TEST_F(OperationMenusTest, DeletingInTheTagRootDeletesTagsOnly) {
    auto place = addPlacemark("Well A", std::nullopt, 0);
    ASSERT_TRUE(dao()->addTagToItem(std::string("field"), place, nullptr));
    // The place carries two tags, so the test can see that the tag not selected stays, and the
    // tagged item too.
    ASSERT_TRUE(dao()->addTagToItem(std::string("river"), place, nullptr));
    open();
    showTab(TRUserItemContentTypeTag);
    ASSERT_EQ(titles(), (std::vector<std::string>{"field", "river"}));
    startSelecting({"river"});
    // Uses the delete tool directly, not the operation menu, and must get the texts for tags
    // instead of those for items.
    tapTool(TRUserItemViewController::kDeleteToolViewID);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle().value_or(""), sbLocalized("MyMap_Delete_Tag_Confirm_TT"));
    EXPECT_EQ(alert->alertMessage().value_or(""),
              KSFormat(sbLocalized("MyMap_Delete_Tag_Confirm_MSG"), 1));
    tapAlertButton(sbLocalized("Delete"));
    ASSERT_TRUE(waitUntil([&] {
        driver->advance(0.1);
        return titles() == std::vector<std::string>{"field"};
    }));
    // A tag is only attached to the place, so deleting it must leave the place in the store.
    EXPECT_NE(dao()->itemOfIDWithDetail(place->itemID(), false, nullptr), nullptr);
}

// --- Share ---------------------------------------------------------------------

TEST_F(OperationMenusTest, ShareHandsTheSelectedItemsToTheSheet) {
    addPlacemark("Well A", std::nullopt, 0);
    addPlacemark("Well B", std::nullopt, 0);
    // The binding writes into this local through a reference; TearDown replaces the binding before
    // the browser goes.
    std::vector<std::string> shared;
    TRBrowserScreenBinding binding;
    binding.shareItems = [&](const std::vector<std::shared_ptr<TRItem>>& items,
                             const std::shared_ptr<TRBasicViewController>&,
                             const std::shared_ptr<platform::View>& anchor, std::function<void()>) {
        // The share sheet needs a view to be attached to, so the browser has to pass the one it
        // was started from.
        EXPECT_NE(anchor, nullptr);
        for (const auto& item : items)
            shared.push_back(item->title().value_or("-"));
    };
    TRBrowserSetScreenBinding(binding);
    open();
    tapTool(TRUserItemViewController::kBeginSelectToolViewID);
    tapTool(TRUserItemViewController::kShareToolViewID);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertMessage().value_or(""),
              sbLocalized("MyMap_Tool_Alert_No_Select_MSG_Share"));
    EXPECT_TRUE(shared.empty());
    closeAlerts();
    // Selected from the bottom up on purpose: the items must still be handed over in list order,
    // "Well A" first.
    selectRows({1, 0});
    tapTool(TRUserItemViewController::kShareToolViewID);
    EXPECT_EQ(shared, (std::vector<std::string>{"Well A", "Well B"}));
}

// --- More menu and web share ---------------------------------------------------

TEST_F(OperationMenusTest, TheMoreMenuInBrowseAndPickModes) {
    auto working = addCategory("Field work");
    // Set before the browser opens, so the menu's last row has a folder name to show.
    TRConfigurationsDAO::sharedDAO().setWorkingCategory(working);
    open();
    tapTool(TRUserItemViewController::kMoreToolViewID);
    EXPECT_EQ(menuTitles(),
              localizedKeys({"Share_Web_Title", "DataManage_File_TT", "Backup_Page_Title",
                             "Icon_Icons_Manage", "Custom_Properties_Public_TT", "",
                             "WorkingFolder_Section_Header"}));
    auto row = menuCells().back();
    EXPECT_EQ(row->detailTextLabel()->text(), "Field work");
    // Its button picks another working folder; the menu stays to show it.
    auto other = addCategory("Camp sites");
    // The row's block is called directly with a button made for the purpose. The flag starts as
    // true, so finding it false proves that the block itself asked for the menu to stay.
    platform::Button button;
    bool dismiss = true;
    row->didTapButtonBlock()(*row, button, &dismiss);
    EXPECT_FALSE(dismiss);
    std::shared_ptr<TRCategoryPickerPanelController> folderPicker;
    // The picker is shown as a child of the browser, so it is searched for there and not on the
    // navigation stack.
    for (const auto& child : browser->childViewControllers())
        if (auto found = std::dynamic_pointer_cast<TRCategoryPickerPanelController>(child))
            folderPicker = found;
    ASSERT_NE(folderPicker, nullptr);
    // The picker reads the folder tree behind the busy screen.
    ASSERT_TRUE(waitUntil([&] {
        driver->advance(0.05);
        return !browser->isShowingBusyScreen();
    }));
    EXPECT_EQ(folderPicker->footerText(), sbLocalized("WorkingFolder_Section_Footer"));
    // Stands in for picking a folder in the panel. The choice has to reach the configuration and
    // also the menu row already on screen.
    folderPicker->selectionBlock()(other);
    EXPECT_EQ(TRConfigurationsDAO::sharedDAO().workingCategory()->itemID(), other->itemID());
    EXPECT_EQ(row->detailTextLabel()->text(), "Camp sites");
    // Put back to the first folder, because the tap below must lead to "Field work". The picker is
    // then hidden so that the menu under it can be tapped.
    folderPicker->selectionBlock()(working);
    browser->hideChildViewControllerAnimatedCompletion(folderPicker, false, nullptr);
    driver->advance(0.5);
    ASSERT_NE(shownMenu(), nullptr);
    // The row lists the working folder.
    loadAfter([&] { tapMenuEntry("WorkingFolder_Section_Header"); });
    EXPECT_TRUE(header().isListingUserCategoryOfID(working->itemID()));

    auto picker =
        TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemBlock(
            "Pick a place", nullptr, nullptr);
    // The first browser is popped before the second is opened, so that only one is on the stack.
    navigation->popViewControllerAnimated(false);
    driver->settle();
    open(picker);
    tapTool(TRUserItemViewController::kMoreToolViewID);
    // While picking, the entries for sharing, files, backup, icons and properties are left out;
    // only the way to the working folder stays.
    EXPECT_EQ(menuTitles(), localizedKeys({"WorkingFolder_Section_Header"}));
}

TEST_F(OperationMenusTest, WebShareNeedsTheLocalNetworkAndNamesThePortsTried) {
    auto folder = addCategory("Survey");
    std::vector<uint64_t> started;
    // Captured by reference: while false, the binding acts as if no port could be had; the test
    // turns it to true later without a new binding.
    bool free = false;
    std::shared_ptr<TRBasicViewController> panel;
    TRBrowserScreenBinding binding;
    binding.mainScreen = [&]() -> std::shared_ptr<platform::ViewController> { return root; };
    binding.startWebSharePanel = [&](uint64_t categoryID, const std::string& title,
                                     const std::string& instruction,
                                     std::vector<uint16_t>* portsTried,
                                     KSError* error) -> std::shared_ptr<platform::ViewController> {
        // Recorded before success or failure is decided, so the counts below include the attempt
        // that fails.
        started.push_back(categoryID);
        EXPECT_EQ(title, sbLocalized("Share_Web_Title"));
        EXPECT_EQ(instruction, sbLocalized("Share_Web_Guide"));
        *portsTried = {80, 8888, 8889};
        if (free)
            return panel = std::make_shared<TRBasicViewController>();
        *error = KSError::errorWithDomainCodeSimpleMessage(std::string("test"), 98,
                                                           std::string("Address in use"));
        return nullptr;
    };
    TRBrowserSetScreenBinding(binding);
    open();

    // With no link flags the check has to stop the share before any panel is started, hence the
    // empty list.
    setLinkFlags(0);
    browser->startWebShareFromMoreMenu();
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertMessage().value_or(""), sbLocalized("WiFi_Need_Turn_On"));
    EXPECT_TRUE(started.empty());
    closeAlerts();

    // Reachable and direct together mean a host on the local network, which is enough for the
    // share to be tried.
    setLinkFlags(KSReachabilityFlagReachable | KSReachabilityFlagIsDirect);
    browser->startWebShareFromMoreMenu();
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertTitle().value_or(""), sbLocalized("Share_Web_Failed_TT"));
    const std::string message = shownAlert()->alertMessage().value_or("");
    // The ports come from the list the binding filled in before it failed, joined in the order
    // they were tried.
    EXPECT_NE(message.find("80, 8888, 8889"), std::string::npos) << message;
    closeAlerts();

    // The listed folder is shared; the panel shows over the browser.
    free = true;
    goInto(folder);
    tapTool(TRUserItemViewController::kMoreToolViewID);
    tapMenuEntry("Share_Web_Title");
    // The attempt without a network is not among them: the first entry is the refused port with
    // the root listed, the second comes from inside the folder.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], TRUserCategoryIDUserRoot);
    EXPECT_EQ(started[1], folder->itemID());
    EXPECT_EQ(shownAlert(), nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentViewController(), browser.get());

    // On a tablet the main screen shows it.
    auto device = platform::currentDevice();
    device.isTablet = true;
    platform::setCurrentDevice(device);
    // Started again with the device now a tablet and the same folder listed. The binding makes a
    // new panel, whose parent must be the screen it returned as the main one.
    browser->startWebShareFromMoreMenu();
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(panel->parentViewController(), root.get());
}

} // namespace
} // namespace search_browser_test
