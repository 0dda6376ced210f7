// The item browser turning one kind of item into another over a real store:
// folders into GIS layers and back, a new layer from a feature class and a
// polyline from a direction route; rows read back by python's sqlite3, the
// posts the map follows recorded.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/conversions/ConversionsTestSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "store/config/TRConfigurationsDAO.h"

namespace conversions_test {
namespace {

using search_browser_test::IndexPath;

// Seeds rows in a store, opens the browser on them, runs a conversion and compares what is left in
// t_item, in the alerts and in the recorded posts. A conversion between folder and layer takes two
// steps: the perform call brings up a question or a refusal, and tapping a button starts the store
// job. The rows may be read only once waitForJob() has returned. Seeding, including the columns
// set by plain SQL, is done before open(), so the browser lists the finished rows.
class BrowserConversionsTest : public ConversionsTest {
protected:
    std::shared_ptr<TRUserPolyline> addPolyline(const std::string& title, uint64_t parentID) {
        std::vector<TRLocationCoordinate> points{{35.0, 139.0}, {35.1, 139.1}};
        auto line = std::make_shared<TRUserPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
                uint32_t(points.size())));
        line->setTitle(title);
        add(line, parentID);
        return line;
    }
    // The preferred geometry is set twice on purpose: the setter changes the object in memory, the
    // UPDATE brings its stored row to the same value.
    std::shared_ptr<TRUserFeatureClass> addPointClass(const std::string& title) {
        auto cls = addFeatureClass(title);
        cls->setPreferType(1);
        exec("UPDATE t_item SET subtype = 1 WHERE id = " + std::to_string(cls->itemID()));
        // The manager is shared, so the class is added only if its ID is not known there yet.
        if (!TRUserFeatureClassManager::sharedManager().featureClassOfID(cls->itemID()))
            TRUserFeatureClassManager::sharedManager().addFeatureClass(cls);
        return cls;
    }
    // Changes the stored row only; the item object the caller holds keeps its old class. The item
    // must have been added already, since an UPDATE whose ID matches no row changes nothing and
    // raises no error.
    void classify(const std::shared_ptr<TRItem>& item, const std::shared_ptr<TRItem>& cls) {
        exec("UPDATE t_item SET feature_class_id = " + std::to_string(cls->itemID()) +
             " WHERE id = " + std::to_string(item->itemID()));
    }
    // The folder's row selected, as the per-item sheet leaves it, then the
    // conversion with the item types the store finds in it.
    void convertFolder(const std::shared_ptr<TRUserCategory>& folder) {
        // The folder must be listed on the current screen. A failing ASSERT leaves only this
        // helper, so the calling test runs on and then also fails at the alert it expects.
        auto row = browser->rowOfEntry(folder);
        ASSERT_TRUE(row.has_value());
        table().selectRowAtIndexPathAnimatedScrollPosition(
            IndexPath{TRUserItemViewController::kItemSection, *row}, false,
            platform::TableViewScrollPosition::None);
        // Filled by reference inside the block and used right after it, which relies on
        // queryWithBlock running the block before it returns.
        platform::IndexSet types;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& store) { types = store.typesOfItemsInCategory(folder); });
        browser->performConvertCategoryToGISLayerWithSubitemTypes(folder, types);
        // Callers look at the alert as soon as this returns, so the browser gets the time to put
        // it up here.
        driver->advance(0.5);
    }
    bool rowSelected() { return table().indexPathForSelectedRow().has_value(); }
};

// Which folders may become a GIS layer: the refusals come before any store
// write; the accepted ones ask first and store a layer of the one geometry.
TEST_F(BrowserConversionsTest, FolderContentDecidesTheLayer) {
    // A null refusal marks a folder that converts; only then are geoType and withClass read.
    // Refused cases fill them with an empty string and false.
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<TRUserCategory>&)> fill;
        const char* refusal; // nil: converts
        const char* geoType;
        bool withClass;
    };
    // Declared before the table because its lambdas capture them by reference, and still null
    // while the table is built. They are set before the first fill runs; filling a folder earlier
    // would dereference null.
    std::shared_ptr<TRUserFeatureClass> wells, pumps;
    const std::vector<Case> cases{
        {"placemarks and polylines",
         [&](const auto& f) {
             addPlacemark("p", std::nullopt, 0, f->itemID());
             addPolyline("l", f->itemID());
         },
         "GISLayer_Folder2Layer_Type_Toomany_Type_MSG", "", false},
        {"text overlays",
         [&](const auto& f) {
             // One single kind of item, so this refusal cannot be the one for mixed kinds: the
             // kind itself is what does not fit.
             auto text = std::make_shared<TRUserTextOverlay>(TRCoordinateRegionMake(0, 0, 1, 1),
                                                             TRLocationCoordinate{0.5, 0.5},
                                                             TRCoordinateTypeReal);
             text->setText(std::string("Gate"));
             add(text, f->itemID());
         },
         "GISLayer_Folder2Layer_Type_Missmatch_MSG", "", false},
        {"placemarks of two feature classes",
         [&](const auto& f) {
             // Both items are placemarks, so only the two different classes can cause the refusal.
             classify(addPlacemark("a", std::nullopt, 0, f->itemID()), wells);
             classify(addPlacemark("b", std::nullopt, 0, f->itemID()), pumps);
         },
         "GISLayer_Folder2Layer_Type_Toomany_Class_MSG", "", false},
        {"placemarks without class beside one class",
         [&](const auto& f) {
             // An item without class does not count as a second class: one plain placemark beside
             // one of Wells still gives a point layer, and the layer takes the ID of Wells.
             addPlacemark("a", std::nullopt, 0, f->itemID());
             classify(addPlacemark("b", std::nullopt, 0, f->itemID()), wells);
         },
         nullptr, "1", true},
        {"polylines", [&](const auto& f) { addPolyline("l", f->itemID()); }, nullptr, "2", false},
    };
    wells = addPointClass("Wells");
    pumps = addPointClass("Pumps");
    std::vector<std::shared_ptr<TRUserCategory>> folders;
    // All folders are stored before the browser opens, so one browser serves every case. Each
    // conversion looks its row up again, so the cases do not depend on fixed row numbers.
    for (const auto& c : cases) {
        folders.push_back(addCategory(c.name));
        c.fill(folders.back());
    }
    open();
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& folder = folders[i];
        SCOPED_TRACE(c.name);
        convertFolder(folder);
        if (c.refusal) {
            EXPECT_EQ(alertMessage(), sbLocalized(c.refusal));
            EXPECT_EQ(shownAlert()->alertTitle(), sbLocalized("GISLayer_Convert_Invalid_Alert_TT"));
            // Cleared before the next round, which reads its own alert through the same helpers.
            dismissAlerts();
            EXPECT_EQ(column("type", folder->itemID()), "1");
        } else {
            EXPECT_EQ(shownAlert()->alertTitle(), sbLocalized("GISLayer_Folder2Layer_Confirm_TT"));
            tapAlertButton(sbLocalized("Convert"));
            ASSERT_TRUE(waitForJob());
            EXPECT_EQ(column("type", folder->itemID()), "70");
            EXPECT_EQ(column("subtype", folder->itemID()), c.geoType);
            // Columns are compared as text, and a NULL comes back from python as "None". A layer
            // without class must therefore hold NULL, not 0.
            EXPECT_EQ(column("feature_class_id", folder->itemID()),
                      c.withClass ? std::to_string(wells->itemID()) : "None");
        }
        // convertFolder selected the row; the selection must be gone after a refusal as well as
        // after a conversion.
        EXPECT_FALSE(rowSelected());
    }
}

TEST_F(BrowserConversionsTest, EmptyFolderOffersTheThreeGeometriesAndConvertsWithoutClass) {
    auto folder = addCategory("Empty");
    open();
    convertFolder(folder);
    auto sheet = shownAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->alertMessage(), sbLocalized("GISLayer_Folder2Layer_ChooseGeoType_TT"));
    auto titles = alertButtonTitles();
    // Guards the range below: with fewer than three titles, begin() + 3 would run past the end.
    // Buttons after the third are not checked.
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 3),
              (std::vector<std::string>{sbLocalized("GISLayer_GeoType_Name_Point"),
                                        sbLocalized("GISLayer_GeoType_Name_Curve"),
                                        sbLocalized("GISLayer_GeoType_Name_Surface")}));
    // Anchored at the folder's cell.
    EXPECT_EQ(sheet->targetView(), cellAt(IndexPath{TRUserItemViewController::kItemSection,
                                                    *browser->rowOfEntry(folder)}));
    // The stored subtype follows the order of the buttons: the tests here expect 1 for points, 2
    // for lines and 3 for surfaces, so the third button must give "3".
    tapAlertButton(sbLocalized("GISLayer_GeoType_Name_Surface"));
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(column("type", folder->itemID()), "70");
    EXPECT_EQ(column("subtype", folder->itemID()), "3");
    EXPECT_EQ(column("feature_class_id", folder->itemID()), "None");
    // An empty folder is no shown layer and had no items to drop.
    ASSERT_EQ(postsNamed(TRItemDeleteNotification).size(), 1u);
    // The single delete post names the folder itself. A folder with shown items posts a second one
    // for them, as the working-folder test checks.
    EXPECT_EQ(postsNamed(TRItemDeleteNotification)[0].ids(TRNotificationKeyItemIDs),
              platform::IndexSet{folder->itemID()});
    EXPECT_TRUE(postsNamed(TRItemEditNotification).empty());
}

TEST_F(BrowserConversionsTest, ConvertingTheWorkingFolderMakesTheUserRootWorking) {
    auto folder = addCategory("Field");
    auto a = addPlacemark("a", std::nullopt, 0, folder->itemID());
    auto b = addPlacemark("b", std::nullopt, 0, folder->itemID());
    // Only the children are flagged here; the statement does not touch the folder's own row.
    exec("UPDATE t_item SET show_on_map = 1 WHERE parent_id = " + std::to_string(folder->itemID()));
    TRConfigurationsDAO::sharedDAO().setWorkingCategory(folder);
    open();
    convertFolder(folder);
    tapAlertButton(sbLocalized("Convert"));
    ASSERT_TRUE(waitForJob());
    ASSERT_NE(TRConfigurationsDAO::sharedDAO().workingCategory(), nullptr);
    EXPECT_EQ(TRConfigurationsDAO::sharedDAO().workingCategory()->itemID(),
              TRUserCategoryIDUserRoot);
    // All items were shown: the new layer shows, the items leave as single
    // items.
    EXPECT_EQ(column("show_on_map", folder->itemID()), "1");
    auto edits = postsNamed(TRItemEditNotification);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].operation(), int64_t(TROnMapOperationShow));
    EXPECT_EQ(edits[0].keyItemID(), folder->itemID());
    auto deletes = postsNamed(TRItemDeleteNotification);
    ASSERT_EQ(deletes.size(), 2u);
    // The order of the posts counts: the second one carries the former items, under both keys
    // because all of them were shown.
    EXPECT_EQ(deletes[1].ids(TRNotificationKeyItemIDs),
              (platform::IndexSet{a->itemID(), b->itemID()}));
    EXPECT_EQ(deletes[1].ids(TRNotificationKeyShownItemIDs),
              (platform::IndexSet{a->itemID(), b->itemID()}));
    // The row shows the folder as the layer it now is.
    auto listed =
        TRUserItemViewController::itemOfEntry(browser->items()[*browser->rowOfEntry(folder)]);
    // The old folder object still finds the row, but the entry behind it must be a layer object
    // now, so a list that kept its old entry fails here.
    EXPECT_NE(std::dynamic_pointer_cast<TRUserGISLayer>(listed), nullptr);
}

// A layer back to a folder: a shown layer's overlay goes (op 3) and its
// former members come as single items (op 1); a hidden layer changes
// nothing on the map (op 0).
TEST_F(BrowserConversionsTest, LayerToFolderTellsTheMapWhatItShows) {
    // Both rounds share one store, so what the first round converted is still there in the second.
    // Posts are cleared at the start of each round and the browser is popped at its end.
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        posts.clear();
        auto member = addLayerMember(shown ? "Shown layer" : "Hidden layer");
        uint64_t layerID = 0;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& store) {
            layerID = store.parentOfItemID(member->itemID())->itemID();
        });
        exec("UPDATE t_item SET show_on_map = " + std::string(shown ? "1" : "0") +
             " WHERE id = " + std::to_string(layerID));
        open();
        // The conversion gets the browser's own listed instance, picked by ID among the listed
        // layers.
        std::shared_ptr<TRUserGISLayer> layer;
        for (const auto& entry : browser->items())
            if (auto item = std::dynamic_pointer_cast<TRUserGISLayer>(entry))
                if (item->itemID() == layerID)
                    layer = item;
        ASSERT_NE(layer, nullptr);
        browser->performConvertGISLayerToCategory(layer);
        driver->advance(0.5);
        EXPECT_EQ(shownAlert()->alertTitle(), sbLocalized("GISLayer_Convert2Folder_Confirm_TT"));
        tapAlertButton(sbLocalized("Convert"));
        ASSERT_TRUE(waitForJob());
        EXPECT_EQ(column("type", layerID), "1");
        // The member takes over the flag of its layer: 1 from a shown layer, 0 from a hidden one.
        // The SQL above set the flag on the layer only.
        EXPECT_EQ(column("show_on_map", member->itemID()), shown ? "1" : "0");
        auto edits = postsNamed(TRItemEditNotification);
        if (shown) {
            ASSERT_EQ(edits.size(), 2u);
            EXPECT_EQ(edits[0].operation(), int64_t(TROnMapOperationHide));
            EXPECT_EQ(edits[0].keyItemID(), layerID);
            EXPECT_EQ(edits[1].operation(), int64_t(TROnMapOperationShow));
            // The second post names the new folder as the changed item and its member as the shown
            // one. It must come after the hide post, so the layer's overlay goes before the single
            // items come.
            EXPECT_EQ(edits[1].ids(TRNotificationKeyItemIDs), platform::IndexSet{layerID});
            EXPECT_EQ(edits[1].ids(TRNotificationKeyShownItemIDs),
                      platform::IndexSet{member->itemID()});
            // In the window the former member is a single item now.
            for (uint64_t id : edits[1].ids(TRNotificationKeyShownItemIDs))
                showOnMap(id);
            EXPECT_NE(map->existsItemOfID(member->itemID()), nullptr);
        } else {
            ASSERT_EQ(edits.size(), 1u);
            EXPECT_EQ(edits[0].operation(), int64_t(TROnMapOperationNone));
            EXPECT_EQ(map->existsItemOfID(member->itemID()), nullptr);
        }
        EXPECT_EQ(browser->navigationController()->topViewController(), browser);
        // Takes the browser off the stack, so the next round opens a new one from the same
        // starting point.
        navigation->popViewControllerAnimated(false);
        driver->settle();
    }
}

// A store that refuses the conversion (a trigger aborts the change of kind)
// keeps the item's kind, posts nothing and names its error in the alert.
TEST_F(BrowserConversionsTest, RefusedConversionsKeepTheKindAndNameTheError) {
    auto folder = addCategory("Field");
    addPlacemark("a", std::nullopt, 0, folder->itemID());
    auto member = addLayerMember("Wells");
    const uint64_t layerID = member->GISLayerID();
    // Created after the seeding. It fires only for an UPDATE that sets the type column, so other
    // writes to t_item still pass, and ABORT undoes the statement and hands its message to the
    // caller.
    exec("CREATE TRIGGER refuse_kind BEFORE UPDATE OF type ON t_item BEGIN "
         "SELECT RAISE(ABORT, 'kind change refused'); END");
    open();

    convertFolder(folder);
    tapAlertButton(sbLocalized("Convert"));
    // True means that the job has ended, not that it succeeded; the refusal shows only in the
    // alert and the unchanged row.
    ASSERT_TRUE(waitForJob());
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertTitle(), sbLocalized("GISLayer_Convert_Failed_Alert_TT"));
    // The store's own text, not the general fallback.
    const std::string storeText = alertMessage();
    EXPECT_FALSE(storeText.empty());
    EXPECT_NE(storeText, sbLocalized("Common_Error_MSG"));
    dismissAlerts();
    EXPECT_EQ(column("type", folder->itemID()), "1");

    // No ID check is needed: the refused folder stayed a folder, which leaves the seeded layer as
    // the one to find.
    std::shared_ptr<TRUserGISLayer> layer;
    for (const auto& entry : browser->items())
        if (auto item = std::dynamic_pointer_cast<TRUserGISLayer>(entry))
            layer = item;
    ASSERT_NE(layer, nullptr);
    browser->performConvertGISLayerToCategory(layer);
    driver->advance(0.5);
    tapAlertButton(sbLocalized("Convert"));
    ASSERT_TRUE(waitForJob());
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(alertMessage(),
              sbLocalized("GISLayer_Convert2Folder_Failed_Alert_MSG") + " (" + storeText + ")");
    EXPECT_EQ(column("type", layerID), "70");
    // Never cleared in between, so this covers both refused attempts.
    EXPECT_TRUE(posts.empty());
}

// The layer of a class lands in the working folder, not in the folder on
// screen, and opens its detail screen at once; nothing is posted.
TEST_F(BrowserConversionsTest, LayerFromFeatureClassGoesToTheWorkingFolder) {
    auto working = addCategory("Working");
    auto other = addCategory("Other");
    auto cls = addFeatureClass("Hydrants");
    // Set on the object alone, which is handed straight to the conversion; it must come out as the
    // layer's subtype.
    cls->setPreferType(1);
    TRConfigurationsDAO::sharedDAO().setWorkingCategory(working);
    std::vector<std::pair<uint64_t, int32_t>> opened;
    auto detailScreen = std::make_shared<search_browser_test::SearchBrowserRootScreen>();
    // Stands in for the real detail screen. The create call hands no ID to the test, so the new
    // layer is known only through what is recorded here, and the returned screen being on top
    // proves the push.
    TRUserItemViewController::setDetailScreenMaker(
        [&](const std::shared_ptr<TRItem>& item, int32_t openMode,
            const std::shared_ptr<TRUserItemViewController>&) {
            opened.emplace_back(item->itemID(), openMode);
            return TRUserItemViewController::DetailScreen{detailScreen, nullptr};
        });
    open();
    // Makes the folder on screen differ from the working one; with both the same, the parent check
    // below would prove nothing.
    goInto(other);
    browser->performCreateGISLayerByFeatureClass(cls);
    driver->settle();
    ASSERT_EQ(opened.size(), 1u);
    const uint64_t layerID = opened[0].first;
    EXPECT_EQ(opened[0].second, 5);
    EXPECT_EQ(navigation->topViewController(), detailScreen);
    EXPECT_EQ(column("parent_id", layerID), std::to_string(working->itemID()));
    EXPECT_EQ(column("type", layerID), "70");
    EXPECT_EQ(column("subtype", layerID), "1");
    EXPECT_EQ(column("name", layerID), "Hydrants");
    EXPECT_EQ(column("feature_class_id", layerID), std::to_string(cls->itemID()));
    // The folder on screen stays empty, since the layer went elsewhere.
    EXPECT_TRUE(browser->items().empty());
    EXPECT_TRUE(posts.empty());
}

TEST_F(BrowserConversionsTest, PolylineFromRouteKeepsTheRoutesLine) {
    // The longitude rises and then falls (139.0, 139.3, 139.1), so lost, swapped or reordered
    // points cannot pass the comparison at the end.
    std::vector<TRLocationCoordinate> points{{35.0, 139.0}, {35.2, 139.3}, {35.4, 139.1}};
    auto route = std::make_shared<TRUserDirectionRoute>();
    // The route has no steps, only its whole line, so the polyline has to come from that
    // coordinate list.
    route->setStepsWithCoordinateList(
        {}, TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
                uint32_t(points.size())));
    route->setTitle(std::string("To the harbour"));
    route->setSubtitle(std::string("by car"));
    route->setShowOnMap(true);
    route->setLineColor(KSColor(0x643366CC));
    route->setLineWidth(6);
    route->setDisplayMode(2);
    add(route);
    auto folder = addCategory("Routes");
    open();
    // The route was added outside this folder; the polyline must land in the folder on screen,
    // unlike a layer made from a class, which goes to the working folder.
    goInto(folder);
    browser->performMakePolylineFromDirectionRoute(route);
    driver->advance(0.5);
    ASSERT_EQ(titles(), std::vector<std::string>{"To the harbour"});
    auto made = std::dynamic_pointer_cast<TRUserPolyline>(
        TRUserItemViewController::itemOfEntry(browser->items()[0]));
    ASSERT_NE(made, nullptr);
    const std::string id = std::to_string(made->itemID());
    EXPECT_EQ(column("parent_id", made->itemID()), std::to_string(folder->itemID()));
    EXPECT_EQ(column("type", made->itemID()), "3");
    EXPECT_EQ(column("description", made->itemID()), "by car");
    EXPECT_EQ(column("show_on_map", made->itemID()), "1");
    EXPECT_EQ(column("display_mode", made->itemID()), "2");

    // Read afresh with its detail, because the listed object could hold values that never reached
    // the store, and the column checks above cover neither colour, width nor points.
    std::shared_ptr<TRItem> stored;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& store) {
        stored = store.itemOfIDWithDetail(made->itemID(), true, nullptr);
    });
    auto line = std::dynamic_pointer_cast<TRUserPolyline>(stored);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->lineColor(), KSColor(0x643366CC));
    EXPECT_EQ(line->lineWidth(), 6);
    ASSERT_NE(line->coordinateList(), nullptr);
    ASSERT_EQ(line->coordinateList()->count(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // 1e-7 degrees of latitude is about one centimetre, enough to allow for rounding in
        // storage but not for a moved point.
        EXPECT_NEAR(line->coordinateList()->coordinate2DAtIndex(i).latlng.latitude,
                    points[i].latitude, 1e-7);
        EXPECT_NEAR(line->coordinateList()->coordinate2DAtIndex(i).latlng.longitude,
                    points[i].longitude, 1e-7);
    }
    auto imports = postsNamed(TRItemImportNotification);
    ASSERT_EQ(imports.size(), 1u);
    // TRNotificationItems takes a notification, so one is rebuilt from the recorded user info. The
    // new line must be listed there as an item to show, in keeping with its show_on_map of 1.
    auto shownItems = TRNotificationItems(
        platform::Notification{TRItemImportNotification, nullptr, imports[0].userInfo},
        TRNotificationKeyShowItems);
    ASSERT_EQ(shownItems.size(), 1u);
    EXPECT_EQ(shownItems[0]->itemID(), made->itemID());
}

} // namespace
} // namespace conversions_test
