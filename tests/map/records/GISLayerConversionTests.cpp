// A category turned into a GIS layer and back, and a layer's zoom range and
// drawing order, on a real store file read back with python's sqlite3.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

namespace tervio::test {
namespace {

// The children added to this category take the ids just above it, and the table test clears 500 to
// 599 between its cases, so another fixed row in that range would be deleted with them.
constexpr uint64_t kCategoryID = 500;
constexpr uint64_t kClassID = 30001;

// Runs both conversions through the DAO's update block and judges them mainly by the stored rows,
// which python reads from the file. Categories and places are inserted by plain SQL with
// update_date 0, so a date above 1e9 afterwards shows that the conversion stamped the row.
class GISLayerConversionTest : public PropsStoreTest {
protected:
    void SetUp() override {
        TRMapRegisterDownloadAndGISLayerItemClasses();
        PropsStoreTest::SetUp();
    }
    void TearDown() override {
        // The manager is shared and outlives the test. Left filled, it would still know class
        // 30001 in a later test that counts on the class being unknown.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        PropsStoreTest::TearDown();
    }

    void addCategory(uint64_t id) {
        exec(KSFormat("INSERT INTO t_item (id, parent_id, order_idx, type, name, show_on_map, "
                      "update_date) VALUES (%lu, 1, 1, 1, 'Wells', 1, 0)",
                      id));
    }
    void addPlace(uint64_t id, uint64_t parentID, bool shown) {
        exec(KSFormat("INSERT INTO t_item (id, parent_id, order_idx, type, name, show_on_map, "
                      "update_date) VALUES (%lu, %lu, %lu, %u, 'W', %d, 0)",
                      id, parentID, id, kTypePlacemark, shown ? 1 : 0));
        exec(KSFormat("INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) "
                      "VALUES (%lu, 30, 31.2, 121.4, 0)",
                      id));
    }
    // A stored feature class the manager knows.
    void addFeatureClass() {
        // The class has to exist twice, as a row in the store and as an object in the manager. It
        // has no style values yet; a test that needs a look fills them in itself.
        addItem(kClassID, kTypeFeatureClass, 0, 20);
        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setItemID(kClassID);
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({featureClass});
    }
    // The SQL lands inside a double-quoted python string, so it may hold single quotes but no
    // double ones. The answer is the printed list of tuples: NULL appears as None, a comparison as
    // 0 or 1, and print adds the newline that the expected texts end with.
    std::string rows(const std::string& sql) {
        return pythonOverStore("print(sqlite3.connect(path).execute(\"" + sql + "\").fetchall())");
    }
    std::string childFlags(uint64_t parentID) {
        return rows(KSFormat("SELECT id, show_on_map FROM t_item WHERE parent_id = %lu ORDER BY id",
                             parentID));
    }

    struct CategoryConversion {
        bool answer = false;
        bool shown = false;
        platform::IndexSet children;
        platform::IndexSet shownChildren;
        std::vector<float> progress;
        KSError error;
    };
    // Converts category 500 to a point layer and gathers the answer and the out parameters. The
    // given children are moved into the result first, because the conversion gets a pointer to
    // that very set and adds to it. A featureClassID of 0 asks for no class.
    CategoryConversion toLayer(uint64_t featureClassID, const KSQuitFlag* quit = nullptr,
                               platform::IndexSet children = {}) {
        CategoryConversion result;
        result.children = std::move(children);
        auto category = TRUserCategory::categoryWithID(kCategoryID);
        result.answer = TRUserDataDAO::updateWithBlock(&result.error, [&](TRUserDataDAO& dao,
                                                                          KSError* e) {
            return dao
                .convertCategoryAsGeometryTypeWithFeatureClassIDToGISLayerOnProgressWithSubitemIDsAddToShownSubitemIDsAddToShowOnMapQuit(
                    category, TRMapGISLayerGeometryTypePoint, featureClassID,
                    [&](float rate) { result.progress.push_back(rate); }, &result.children,
                    &result.shownChildren, &result.shown, quit, e);
        });
        return result;
    }

    // Stored through the DAO rather than by SQL, because the z-order and the two zoom limits live
    // in t_property_lkp: they are the three rows that AQuitKeepsTheLayer counts. The id is
    // assigned on adding, so callers read it from the returned object.
    std::shared_ptr<TRUserGISLayer> addLayer(bool shown, uint64_t classID = 0) {
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Wells"));
        layer->setGeoType(TRMapGISLayerGeometryTypePoint);
        layer->setShowOnMap(shown);
        layer->setZOrder(3);
        layer->setMinZoom(4);
        layer->setMaxZoom(19);
        layer->setAssociatedClassID(classID);
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(layer, 1, error);
        });
        return layer;
    }
    // shownIDs may be null, which is a case of its own: the members of a shown layer then stay
    // hidden.
    bool toCategory(const std::shared_ptr<TRUserGISLayer>& layer, platform::IndexSet* shownIDs,
                    const KSQuitFlag* quit = nullptr, std::vector<float>* progress = nullptr) {
        return TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.convertGISLayerToCategoryOnProgressShownItemIDsAddToQuit(
                layer,
                [&](float rate) {
                    if (progress)
                        progress->push_back(rate);
                },
                shownIDs, quit, e);
        });
    }
};

// ---- Category to layer

TEST_F(GISLayerConversionTest, LayerIsShownOnlyWhenEveryChildWasAndEveryChildEndsHidden) {
    struct Case {
        const char* name;
        std::vector<bool> childrenShown;
        bool layerShown;
    };
    // The empty category is the edge case: "every child was shown" would hold for it trivially,
    // yet its layer must be hidden. With three children, a single hidden one is enough to hide the
    // layer.
    const Case cases[] = {
        {"no children", {}, false},
        {"none shown", {false, false}, false},
        {"all shown", {true, true, true}, true},
        {"some shown", {true, false, true}, false},
    };
    for (const Case& c : cases) {
        // The cases reuse ids 500 and up, so the category, its children and their place rows have
        // to go first.
        exec("DELETE FROM t_item WHERE id >= 500 AND id < 600");
        exec("DELETE FROM t_place WHERE item_id >= 500 AND item_id < 600");
        addCategory(kCategoryID);
        platform::IndexSet childIDs;
        platform::IndexSet shownIDs;
        for (size_t i = 0; i < c.childrenShown.size(); ++i) {
            uint64_t id = kCategoryID + 1 + i;
            addPlace(id, kCategoryID, c.childrenShown[i]);
            childIDs.insert(id);
            if (c.childrenShown[i])
                shownIDs.insert(id);
        }
        CategoryConversion result = toLayer(0);
        ASSERT_TRUE(result.answer) << c.name << " " << result.error.description();
        EXPECT_EQ(result.shown, c.layerShown) << c.name;
        EXPECT_EQ(result.children, childIDs) << c.name;
        EXPECT_EQ(result.shownChildren, shownIDs) << c.name;
        EXPECT_EQ(result.progress, std::vector<float>{1.0f}) << c.name;
        // The category's own row becomes the layer: the id stays and the type goes from 1 to 70.
        // For "some shown" the text is [(70, 1, 0, None, 1)], the last 1 being the date
        // comparison.
        EXPECT_EQ(rows(KSFormat("SELECT type, subtype, show_on_map, feature_class_id, update_date "
                                "> 1e9 FROM t_item WHERE id = %lu",
                                kCategoryID)),
                  KSFormat("[(70, 1, %d, None, 1)]\n", c.layerShown ? 1 : 0))
            << c.name;
        // Counts the children that break the rule, so the answer is 0 for an empty category as
        // well. The date part matters for children that were hidden from the start: their flag
        // does not change, but they must be stamped all the same.
        EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE parent_id = %lu AND "
                                   "(show_on_map <> 0 OR update_date < 1e9)",
                                   kCategoryID)),
                  0u)
            << c.name;
        // Read back, the row is a hidden or shown layer of points.
        auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(
            dao()->itemOfIDWithDetail(kCategoryID, false, nullptr));
        ASSERT_TRUE(layer) << c.name;
        EXPECT_EQ(layer->geoType(), TRMapGISLayerGeometryTypePoint);
        EXPECT_EQ(layer->isShowOnMap(), c.layerShown) << c.name;
    }
}

// Ids already in the caller's sets (an earlier conversion's) do not sway
// the decision, which is about this category's children alone.
TEST_F(GISLayerConversionTest, IdsAlreadyInTheOutSetsDoNotChangeTheDecision) {
    addCategory(kCategoryID);
    addPlace(kCategoryID + 1, kCategoryID, true);
    // The two foreign ids have no rows. Were the decision taken by comparing set sizes, 3 ids
    // against 1 shown child would hide the layer; judged by its own child, 1 of 1, it is shown.
    CategoryConversion result = toLayer(0, nullptr, platform::IndexSet{9000, 9001});
    ASSERT_TRUE(result.answer) << result.error.description();
    EXPECT_TRUE(result.shown);
    EXPECT_EQ(result.children, (platform::IndexSet{kCategoryID + 1, 9000, 9001}));
}

TEST_F(GISLayerConversionTest, AKnownClassIsBoundToTheLayerAndItsChildren) {
    addFeatureClass();
    addCategory(kCategoryID);
    addPlace(kCategoryID + 1, kCategoryID, true);
    addPlace(kCategoryID + 2, kCategoryID, false);
    CategoryConversion result = toLayer(kClassID);
    ASSERT_TRUE(result.answer) << result.error.description();
    EXPECT_EQ(rows(KSFormat("SELECT id, feature_class_id, show_on_map FROM t_item WHERE id = %lu "
                            "OR parent_id = %lu ORDER BY id",
                            kCategoryID, kCategoryID)),
              KSFormat("[(%lu, %lu, 0), (%lu, %lu, 0), (%lu, %lu, 0)]\n", kCategoryID, kClassID,
                       kCategoryID + 1, kClassID, kCategoryID + 2, kClassID));
    // With a class to bind, the number of reports is left open, unlike the single 1.0 of a plain
    // conversion. Fixed is that there is a report and that the last one says finished.
    EXPECT_FALSE(result.progress.empty());
    EXPECT_EQ(result.progress.back(), 1.0f);
}

// addFeatureClass is not called here, so class 30001 is neither stored nor in the manager. The
// conversion still succeeds and leaves the column NULL instead of writing an id that leads
// nowhere.
TEST_F(GISLayerConversionTest, AnUnknownClassLeavesTheLayerUnbound) {
    addCategory(kCategoryID);
    addPlace(kCategoryID + 1, kCategoryID, true);
    CategoryConversion result = toLayer(kClassID);
    ASSERT_TRUE(result.answer) << result.error.description();
    EXPECT_EQ(
        rows(KSFormat("SELECT type, feature_class_id FROM t_item WHERE id = %lu", kCategoryID)),
        "[(70, None)]\n");
}

TEST_F(GISLayerConversionTest, AQuitRollsTheWholeConversionBack) {
    addFeatureClass();
    addCategory(kCategoryID);
    addPlace(kCategoryID + 1, kCategoryID, true);
    std::string before = rows("SELECT * FROM t_item ORDER BY id");
    // One round without a class and one with it, since binding is a path of its own. The second
    // round can start from the same category because the first must have left the table as it was.
    for (uint64_t classID : {uint64_t(0), kClassID}) {
        KSQuitFlag quit{true};
        CategoryConversion result = toLayer(classID, &quit);
        EXPECT_FALSE(result.answer) << classID;
        EXPECT_TRUE(result.progress.empty()) << classID;
        EXPECT_EQ(rows("SELECT * FROM t_item ORDER BY id"), before) << classID;
    }
}

// ---- Layer to category

TEST_F(GISLayerConversionTest, MembersAreShownAgainOnlyForAShownLayerWithAnOutSet) {
    struct Case {
        const char* name;
        bool layerShown;
        bool withSet;
        bool membersShown;
    };
    const Case cases[] = {
        {"shown layer, set", true, true, true},
        {"shown layer, no set", true, false, false},
        {"hidden layer, set", false, true, false},
    };
    // Counts on across the cases, because the layers and members of earlier cases stay in the
    // store.
    uint64_t memberID = 90000;
    for (const Case& c : cases) {
        auto layer = addLayer(c.layerShown);
        uint64_t layerID = layer->itemID();
        uint64_t first = memberID++;
        uint64_t second = memberID++;
        addPlace(first, layerID, false);
        addPlace(second, layerID, false);
        // The id 1 stands for one collected earlier; it must survive, since the conversion adds to
        // the set.
        platform::IndexSet shownIDs{1};
        ASSERT_TRUE(toCategory(layer, c.withSet ? &shownIDs : nullptr)) << c.name;

        int flag = c.membersShown ? 1 : 0;
        EXPECT_EQ(childFlags(layerID),
                  KSFormat("[(%lu, %d), (%lu, %d)]\n", first, flag, second, flag))
            << c.name;
        platform::IndexSet expected{1};
        if (c.membersShown)
            expected.insert({first, second});
        EXPECT_EQ(shownIDs, expected) << c.name;
        // Subtype, class and show flag end as NULL, not 0, even when the layer was shown.
        EXPECT_EQ(rows(KSFormat("SELECT type, subtype, feature_class_id, show_on_map, "
                                "update_date > 1e9 FROM t_item WHERE id = %lu",
                                layerID)),
                  "[(1, None, None, None, 1)]\n")
            << c.name;
        // addLayer stored three of these rows; none may be left hanging on the category.
        EXPECT_EQ(
            countOf(KSFormat("SELECT count(*) FROM t_property_lkp WHERE item_id = %lu", layerID)),
            0u)
            << c.name;
        auto category = dao()->itemOfIDWithDetail(layerID, false, nullptr);
        EXPECT_TRUE(std::dynamic_pointer_cast<TRUserCategory>(category)) << c.name;
    }
}

TEST_F(GISLayerConversionTest, BoundLayerLeavesItsClassLookOnTheMembers) {
    addFeatureClass();
    auto layer = addLayer(true, kClassID);
    uint64_t layerID = layer->itemID();
    addPlace(90000, layerID, false);
    // The member's display bits differ from the class's (bit 1 off, bit 2 on).
    exec(KSFormat("UPDATE t_item SET feature_class_id = %lu, display_mode = 5 WHERE parent_id = "
                  "%lu",
                  kClassID, layerID));
    // Values 110 and 120 drive the display bits worth 1 and 2. The member's 5 is 4 + 1: clearing 1
    // and setting 2 gives 4 + 2 = 6, and the 4, which the class says nothing about, is kept.
    TRUserFeatureClassManager::sharedManager().featureClassOfID(kClassID)->baseStyleValues() = {
        {110, platform::Value(false)}, {120, platform::Value(true)}};
    std::vector<float> progress;
    platform::IndexSet shownIDs;
    ASSERT_TRUE(toCategory(layer, &shownIDs, nullptr, &progress));
    EXPECT_EQ(rows(KSFormat("SELECT type, feature_class_id FROM t_item WHERE id = %lu", layerID)),
              "[(1, None)]\n");
    EXPECT_EQ(rows("SELECT display_mode FROM t_item WHERE id = 90000"), "[(6,)]\n");
    EXPECT_EQ(shownIDs, (platform::IndexSet{90000}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0f);
}

// The layer names class 30001, which the manager does not have, so there is no look to hand down
// to members. That must not stop the conversion.
TEST_F(GISLayerConversionTest, ALayerWhoseClassIsGoneStillBecomesACategory) {
    auto layer = addLayer(false, kClassID);
    EXPECT_TRUE(toCategory(layer, nullptr));
    EXPECT_EQ(rows(KSFormat("SELECT type FROM t_item WHERE id = %lu", layer->itemID())),
              "[(1,)]\n");
}

TEST_F(GISLayerConversionTest, AQuitKeepsTheLayer) {
    addFeatureClass();
    uint64_t memberID = 90000;
    for (uint64_t classID : {uint64_t(0), kClassID}) {
        // A shown layer with an out set is the combination that shows the members again, so a
        // change left behind by the stopped run would be seen in the member's flag.
        auto layer = addLayer(true, classID);
        addPlace(memberID++, layer->itemID(), false);
        std::string before = rows(KSFormat("SELECT * FROM t_item WHERE id = %lu OR parent_id = %lu",
                                           layer->itemID(), layer->itemID()));
        KSQuitFlag quit{true};
        platform::IndexSet shownIDs;
        EXPECT_FALSE(toCategory(layer, &shownIDs, &quit)) << classID;
        EXPECT_EQ(rows(KSFormat("SELECT * FROM t_item WHERE id = %lu OR parent_id = %lu",
                                layer->itemID(), layer->itemID())),
                  before)
            << classID;
        EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_property_lkp WHERE item_id = %lu",
                                   layer->itemID())),
                  3u)
            << classID;
    }
}

// ---- Zoom range and drawing order

TEST_F(GISLayerConversionTest, ZoomAndOrderAreTheLayersInt32Properties) {
    auto layer = addLayer(true);
    uint64_t layerID = layer->itemID();
    // addLayer already stored 3 for the order and 19 for the maximum, the very values written
    // below. With those rows removed a setter has to create its row, and one that did nothing
    // would be noticed.
    exec(KSFormat("DELETE FROM t_property_lkp WHERE item_id = %lu", layerID));
    struct Case {
        const char* name;
        std::function<bool(TRUserDataDAO&)> write;
        uint64_t propertyID;
        int32_t value;
    };
    const Case cases[] = {
        {"order", [&](TRUserDataDAO& d) { return d.updateGISLayerZOrderOfItemID(3, layerID); }, 700,
         3},
        {"maximum", [&](TRUserDataDAO& d) { return d.updateGISLayerMaxZoomOfItemID(19, layerID); },
         701, 19},
        {"minimum", [&](TRUserDataDAO& d) { return d.updateGISLayerMinZoomOfItemID(-2, layerID); },
         702, -2},
    };
    for (const Case& c : cases) {
        exec(KSFormat("UPDATE t_item SET update_date = 0 WHERE id = %lu", layerID));
        bool written = false;
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
            // The setter's answer is kept aside and the block returns true, so a false answer does
            // not turn the update down and the expectation below can name the case.
            written = c.write(dao);
            return true;
        });
        EXPECT_TRUE(written) << c.name;
        // The values are blobs of 4 bytes, little-endian and signed: -2 is stored as FE FF FF FF
        // and printed as "4 -2".
        EXPECT_EQ(pythonOverStore(KSFormat(
                      "import struct\n"
                      "v = sqlite3.connect(path).execute('SELECT value FROM t_property_lkp WHERE "
                      "item_id = %lu AND property_id = %lu').fetchone()[0]\n"
                      "print(len(v), struct.unpack('<i', v)[0])\n",
                      layerID, c.propertyID)),
                  KSFormat("4 %d\n", c.value))
            << c.name;
        EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE id = %lu AND update_date > "
                                   "1e9",
                                   layerID)),
                  1u)
            << c.name;
    }
    auto read =
        std::dynamic_pointer_cast<TRUserGISLayer>(dao()->itemOfIDWithDetail(layerID, true, nullptr));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->zOrder(), 3);
    EXPECT_EQ(read->maxZoom(), 19);
    EXPECT_EQ(read->minZoom(), -2);
}

} // namespace
} // namespace tervio::test
