// The style menu of the item browser: which rows it offers for a selection,
// in which sections, and the alerts when nothing can be restyled.

#include "browser/styles/StylesTestSupport.h"
#include "model/item/TRUserTextOverlay.h"

namespace styles_test {
namespace {

// menuKeys compares each row's text with the localized form of these keys. A row that matches none
// of them comes back as "?" plus its text, so a new menu entry has to be added here before a test
// can expect it by key.
const std::vector<std::string> kMenuKeys{"MyMap_EditStyle_TappableOnMap_ALL",
                                         "MyMap_EditStyle_TappableOnMap_ON",
                                         "MyMap_EditStyle_TappableOnMap_OFF",
                                         "MyMap_EditStyle_PlaceIcon",
                                         "MyMap_EditStyle_DisplayLabel_ALL",
                                         "MyMap_EditStyle_DisplayLabel_ON",
                                         "MyMap_EditStyle_DisplayLabel_OFF",
                                         "MyMap_EditStyle_PhotoMode_ALL",
                                         "MyMap_EditStyle_PhotoMode_ON",
                                         "MyMap_EditStyle_PhotoMode_OFF",
                                         "MyMap_EditStyle_LineColor",
                                         "MyMap_EditStyle_FillColor",
                                         "MyMap_EditStyle_StrokeAndFill",
                                         "MyMap_EditStyle_LineWidth",
                                         "FeatureClass_Menu_Title"};

class StyleMenuTest : public StylesTest {
protected:
    // The rows are read while the menu is up, and only then is it dismissed, so a test can tap the
    // style tool again. The browser and its selection are left as they are, which the mixed folder
    // test relies on for its second tap.
    std::vector<std::string> menuOf(const std::shared_ptr<TRUserCategory>& folder,
                                    const std::vector<std::string>& selected) {
        openAndSelect(folder, selected);
        tapStyle();
        auto keys = menuKeys(kMenuKeys);
        KSUIView::dismissAllSubShadowMenuAnimated(*browser->view(), false);
        // The menu's fading out ends before the next look.
        driver->advance(0.6);
        return keys;
    }
    // The alert shown instead of a menu: its title and message.
    std::pair<std::string, std::string> alertText() {
        auto alert = shownAlert();
        // "none" marks a missing alert, so it can't be confused with an alert whose title or
        // message is empty.
        if (!alert)
            return {"none", "none"};
        return {alert->alertTitle().value_or(""), alert->alertMessage().value_or("")};
    }
};

TEST_F(StyleMenuTest, RowsFollowTheSelection) {
    // One tappable placemark with its label shown and photo mode off.
    placemark("Spring", TRAnnotationDisplayModeIcon | TRAnnotationDisplayModeLabel);
    // For a single item each switch row offers the opposite of the present state. The label bit is
    // set, so the label row is _OFF. The not-selectable bit is clear, so the tappable row is _OFF
    // too, while photo mode is off and gets _ON.
    EXPECT_EQ(
        menuOf(nullptr, {"Spring"}),
        (std::vector<std::string>{"MyMap_EditStyle_TappableOnMap_OFF", "|",
                                  "MyMap_EditStyle_PlaceIcon", "MyMap_EditStyle_DisplayLabel_OFF",
                                  "MyMap_EditStyle_PhotoMode_ON", "|", "FeatureClass_Menu_Title"}));
}

TEST_F(StyleMenuTest, OnePolygonOffersLinesAndAreas) {
    // The not-selectable bit turns the tappable row into _ON. A polygon brings line and fill rows
    // but none of the icon, label and photo rows of a placemark.
    shape<TRUserPolygon>("Field", 3 | TRMapItemDisplayModeNotSelectable);
    EXPECT_EQ(menuOf(nullptr, {"Field"}),
              (std::vector<std::string>{
                  "MyMap_EditStyle_TappableOnMap_ON", "|", "MyMap_EditStyle_LineColor",
                  "MyMap_EditStyle_FillColor", "|", "MyMap_EditStyle_StrokeAndFill",
                  "MyMap_EditStyle_LineWidth", "|", "FeatureClass_Menu_Title"}));
}

TEST_F(StyleMenuTest, FolderOfDataItemsOffersOnlyTheFeatureClass) {
    auto folder = addCategory("Records");
    for (const char* title : {"Row 1", "Row 2"}) {
        auto data = std::make_shared<TRUserDataItem>();
        data->setTitle(std::string(title));
        add(data, folder->itemID());
    }
    // Rows of data have nothing to draw on the map, so a single section is left and no separator
    // is expected.
    EXPECT_EQ(menuOf(nullptr, {"Records"}), (std::vector<std::string>{"FeatureClass_Menu_Title"}));
}

TEST_F(StyleMenuTest, MixedFolderOffersEnableOrDisable) {
    auto folder = addCategory("Survey");
    // Gate lacks the not-selectable bit and Post has it, so neither _ON nor _OFF would fit the
    // whole folder and the _ALL row is expected. Fence adds the line rows, and with no polygon
    // inside there is no fill color row.
    auto tappable = placemark("Gate", TRAnnotationDisplayModeLabel, folder->itemID());
    auto fixed = placemark("Post", TRMapItemDisplayModeNotSelectable, folder->itemID());
    auto line = shape<TRUserPolyline>("Fence", 1, folder->itemID());
    EXPECT_EQ(menuOf(nullptr, {"Survey"}),
              (std::vector<std::string>{
                  "MyMap_EditStyle_TappableOnMap_ALL", "|", "MyMap_EditStyle_PlaceIcon",
                  "MyMap_EditStyle_DisplayLabel_ALL", "MyMap_EditStyle_PhotoMode_ALL", "|",
                  "MyMap_EditStyle_LineColor", "|", "MyMap_EditStyle_StrokeAndFill",
                  "MyMap_EditStyle_LineWidth", "|", "FeatureClass_Menu_Title"}));

    // The sheet's "Disable" makes every map item inside not tappable.
    tapStyle();
    // An _ALL row doesn't act at once. It opens a sheet that asks whether to enable or disable.
    tapMenuEntry("MyMap_EditStyle_TappableOnMap_ALL");
    auto sheet = shownAlert();
    ASSERT_NE(sheet, nullptr);
    // The sheet's text is taken from the message, or from the title when there is no message.
    EXPECT_EQ(sheet->alertMessage().value_or(sheet->alertTitle().value_or("")),
              sbLocalized("MyMap_EditStyle_TappableOnMap_ALL"));
    std::vector<std::string> buttons;
    for (const auto& action : sheet->actions())
        buttons.push_back(action->title());
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), sbLocalized("Enable")), buttons.end());
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), sbLocalized("Disable")), buttons.end());
    tapAlertButton(sbLocalized("Disable"));
    // The job starts once the sheet has gone; the folder's rows change.
    ASSERT_TRUE(waitUntil([&] {
        // Gate is the item to watch, as its bit starts out clear. Post has the bit from the
        // beginning and would satisfy the wait before anything was written.
        return (storedDisplayMode(tappable->itemID()) & TRMapItemDisplayModeNotSelectable) != 0;
    }));
    // This comes after the wait on the stored row because the busy count is also zero before the
    // job has begun.
    waitForJob();
    for (const auto& item : std::vector<std::shared_ptr<TRItem>>{tappable, fixed, line})
        EXPECT_TRUE(storedDisplayMode(item->itemID()) & TRMapItemDisplayModeNotSelectable)
            << item->title().value_or("");
    // The job adds one bit and keeps the rest of the mode, so Gate still has its label.
    EXPECT_EQ(storedDisplayMode(tappable->itemID()),
              TRAnnotationDisplayModeLabel | TRMapItemDisplayModeNotSelectable);
}

TEST_F(StyleMenuTest, SelectionsWithoutRestylableItemsAlert) {
    enum Kind { LayerMembers, NothingSelected, TextOverlays };
    struct Case {
        const char* name;
        Kind kind;
        const char* title;
        const char* message;
    };
    const std::vector<Case> cases{
        {"layer members only", LayerMembers, "MyMap_Tool_Alert_Not_ON_Layer_Member_TT",
         "MyMap_Tool_Alert_Not_ON_Layer_Member_MSG"},
        {"nothing selected", NothingSelected, "MyMap_Tool_Alert_No_Select_TT",
         "MyMap_Tool_Alert_No_Select_MSG_Style"},
        {"text overlays only", TextOverlays, "MyMap_Tool_Alert_No_Valid_For_Style_TT",
         "MyMap_Tool_Alert_No_Valid_For_Style_MSG"},
    };
    addLayerMember("Wells");
    // Never selected. It puts an item that can be restyled in the root, so the alert for an empty
    // selection isn't due to a list without one.
    placemark("Alone", 3);
    auto text = std::make_shared<TRUserTextOverlay>(
        TRCoordinateRegionMake(35.0, 139.0, 35.1, 139.1), TRLocationCoordinate{35.05, 139.05},
        TRCoordinateTypeReal);
    text->setTitle(std::string("Note"));
    add(text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture. An alert left by the case before would be picked up by
        // shownAlert, so alerts and pushed screens are cleared first.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation->popToRootViewControllerAnimated(false);
        driver->settle();
        switch (c.kind) {
        case LayerMembers:
            // The member is listed inside its layer.
            open();
            // openAndSelect goes into a TRUserCategory only, so the layer is entered through its
            // listed entry and the selecting steps are repeated by hand.
            goInto(
                std::dynamic_pointer_cast<TRItem>(browser->items().at(size_t(rowTitled("Wells")))));
            browser->setSelectingAnimated(true, false);
            driver->advance(0.3);
            selectRows({0});
            break;
        case NothingSelected:
            // The browser still enters selecting mode here, only with no row chosen.
            openAndSelect(nullptr, {});
            break;
        case TextOverlays:
            openAndSelect(nullptr, {"Note"});
            break;
        }
        tapStyle();
        EXPECT_EQ(shownMenu(), nullptr);
        EXPECT_EQ(alertText(), std::make_pair(sbLocalized(c.title), sbLocalized(c.message)));
    }
}

TEST_F(StyleMenuTest, TagRootShowsNothing) {
    placemark("Spring", 3);
    open();
    showTab(TRUserItemContentTypeTag);
    ASSERT_TRUE(header().isListingAllTags());
    browser->setSelectingAnimated(true, false);
    driver->advance(0.3);
    // Nothing is selected: outside the tag root this would alert.
    auto ids = footerIDs();
    ASSERT_FALSE(ids.empty());
    auto tool = toolButton(ids.front());
    // The handler is called directly, with the first footer tool standing in as the sender,
    // instead of going through tapStyle.
    browser->onClickStyleButton(*tool);
    // Gives a menu or an alert time to appear, without which the two null checks would prove
    // little.
    driver->advance(0.5);
    EXPECT_EQ(shownMenu(), nullptr);
    EXPECT_EQ(shownAlert(), nullptr);
}

TEST_F(StyleMenuTest, FeatureClassRowOpensTheApplyScreenWithTheTargets) {
    auto a = placemark("A", 3);
    auto b = placemark("B", 3);
    openAndSelect(nullptr, {"A", "B"});
    tapStyle();
    tapMenuEntry("FeatureClass_Menu_Title");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].kind, "featureclass");
    ASSERT_EQ(screens[0].items.size(), 2u);
    // The record in screens only shows that the factory was called. The top controller shows that
    // the browser also pushed what it got back.
    EXPECT_EQ(navigation->topViewController()->className(), "StandInScreen");
}

} // namespace
} // namespace styles_test
