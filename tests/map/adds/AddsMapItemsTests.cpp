// Adding items of the map's classes to a real store: members of GIS layers
// and image overlays with their picture and icon; rows are read back with
// python's sqlite3.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;

namespace {

// Opens a store with the map's item classes registered and offers helpers to write through the DAO
// and read rows back from outside it, so a test does not depend on the DAO's own reading code.
class AddsMapItemsTest : public StoreTest {
protected:
    void SetUp() override {
        // Registration comes before the base set-up, so the map's classes are already known when
        // the store is prepared.
        TRMapRegisterTiledMapItemClasses();
        StoreTest::SetUp();
    }
    void TearDown() override {
        // The feature class manager is shared by the whole process. Left in place, class 10500
        // would still be there when the next test adds its own.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        StoreTest::TearDown();
    }

    // Returns the result of the DAO's update. A caller that passes `error` can also tell a refusal
    // that was reported from one that was not.
    bool update(const TRUserDataDAO::UpdateBlock& block, KSError* error = nullptr) {
        return TRUserDataDAO::updateWithBlock(error, block);
    }
    // The statement is placed inside a single-quoted python string, so it must not contain single
    // quotes itself. The result is python's print of a list of tuples with a newline at the end,
    // and NULL appears as None.
    std::string columns(const std::string& sql) {
        return pythonOverStore("c = sqlite3.connect(path)\nprint(c.execute('" + sql +
                               "').fetchall())");
    }

    // A stored line layer bound to a feature class with a number field
    // (default 5) and a script field.
    std::shared_ptr<TRUserGISLayer> lineLayerWithClass() {
        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setItemID(10500);
        DTValue five = DTValue::int32ValueOf(5);
        DTValue script = DTValue::stringValueOf("1 + 1");
        featureClass->customPropertyRelations() = {
            TRPropertyRelationItem::relationWithPropertyAndValue(
                TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                    10600, TRItemPropertyTypeUserDefine, TRPropertyValueTypeInt32, "Lanes"),
                &five),
            TRPropertyRelationItem::relationWithPropertyAndValue(
                TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                    10601, TRItemPropertyTypeUserDefine, TRPropertyValueTypeScript, "Sum"),
                &script),
        };
        // The layer carries nothing but the class's id, so the class is registered under that id
        // before the layer or its members are stored.
        TRUserFeatureClassManager::sharedManager().addFeatureClass(featureClass);

        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Roads"));
        layer->setGeoType(TRMapGISLayerGeometryTypeCurve);
        layer->setAssociatedClassID(featureClass->itemID());
        KSError error;
        // A non-fatal check, since gtest's fatal ones cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(update(
            [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e);
            },
            &error))
            << error.description();
        // By now the add has given the layer its id, which the tests use in their queries.
        return layer;
    }
};

TEST_F(AddsMapItemsTest, GISLayerRowHoldsItsGeometryType) {
    auto layer = lineLayerWithClass();
    // The subtype column holds the geometry type, 2 for the curve layer made by the helper.
    EXPECT_EQ(columns(KSFormat("SELECT type, subtype, feature_class_id FROM t_item WHERE id = %llu",
                               (unsigned long long)layer->itemID())),
              "[(70, 2, 10500)]\n");
}

TEST_F(AddsMapItemsTest, LineMemberTakesTheLayersClassAndFieldsButNoStyle) {
    auto layer = lineLayerWithClass();
    auto line = std::make_shared<TRUserPolyline>();
    line->setLabelScale(3); // a style value of its own, not stored for a member
    KSError error;
    ASSERT_TRUE(update(
        [&](TRUserDataDAO& dao, KSError* e) { return dao.addMapItemToGISLayer(line, layer, e); },
        &error))
        << error.description();
    // The add also updates the object in memory, so the line is checked first and its row
    // afterwards.
    EXPECT_EQ(line->GISLayerID(), layer->itemID());
    EXPECT_EQ(line->associatedClassID(), 10500u);
    // The line is the layer's first member, hence order 1. The style stays NULL although a label
    // scale was set above.
    EXPECT_EQ(columns(KSFormat("SELECT parent_id, order_idx, feature_class_id, style FROM t_item "
                               "WHERE id = %llu",
                               (unsigned long long)line->itemID())),
              KSFormat("[(%llu, 1, 10500, None)]\n", (unsigned long long)layer->itemID()));
    // The number field's value; the script field is never stored per member.
    EXPECT_EQ(columns(KSFormat("SELECT property_id, hex(value) FROM t_property_lkp WHERE "
                               "item_id = %llu",
                               (unsigned long long)line->itemID())),
              "[(10600, '05000000')]\n");
}

TEST_F(AddsMapItemsTest, PointItemInALineLayerFailsAndWritesNothing) {
    auto layer = lineLayerWithClass();
    // Counted beforehand because the layer already has a row here; only a change from this number
    // would show a write.
    uint64_t items = countOf("SELECT count(*) FROM t_item");
    // An unchanged sequence shows that the refused item used up no id either.
    uint64_t sequence = countOf("SELECT sequence FROM t_sequence WHERE id = 1");
    auto placemark = std::make_shared<TRUserPlacemark>();
    KSError error;
    EXPECT_FALSE(update([&](TRUserDataDAO& dao,
                            KSError* e) { return dao.addMapItemToGISLayer(placemark, layer, e); },
                        &error));
    EXPECT_FALSE(error); // a mismatch is logged, not reported
    EXPECT_EQ(placemark->itemID(), 0u);
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item"), items);
    EXPECT_EQ(countOf("SELECT count(*) FROM t_place"), 0u);
    EXPECT_EQ(countOf("SELECT sequence FROM t_sequence WHERE id = 1"), sequence);
}

// ---- Image overlays

class AddsImageOverlayTest : public AddsMapItemsTest {
protected:
    // A picture python writes as a PNG of the given size.
    std::string writePNG(const std::string& name, int width, int height) {
        // Writes an 8-bit RGB picture in one colour, with the zero filter byte PNG needs at the
        // start of each row. Backslashes are doubled so that python, not C++, reads the escapes.
        // The path goes in through standard input and needs no quoting in the script.
        std::string path = platform::paths::temporary() + "/" + name;
        runPython(
            KSFormat("import struct, zlib, sys\n"
                     "w, h = %d, %d\n"
                     "raw = b''.join(b'\\x00' + bytes([200, 40, 40]) * w for _ in range(h))\n"
                     "def chunk(t, d):\n"
                     "    return struct.pack('>I', len(d)) + t + d + "
                     "struct.pack('>I', zlib.crc32(t + d))\n"
                     "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', "
                     "w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + "
                     "chunk(b'IEND', b'')\n"
                     "open(sys.stdin.read(), 'wb').write(png)\n",
                     width, height),
            path);
        return path;
    }

    std::shared_ptr<TRUserImageOverlay> addOverlay(const std::string& path) {
        auto overlay = std::make_shared<TRUserImageOverlay>();
        overlay->setTitle(std::string("Plan"));
        // Names the source picture only until the add, which points the overlay at the store's own
        // copy.
        overlay->setFilePath(path);
        overlay->setRecordBoundingRegionWithType(TRCoordinateRegion{{10, 20}, {1, 1}},
                                                 TRCoordinateTypeReal);
        KSError error;
        EXPECT_TRUE(update(
            [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addImageOverlayWithHrefToCategoryOfID(overlay, std::string("http://h/p"),
                                                                 TRUserCategoryIDUserRoot, e);
            },
            &error))
            << error.description();
        return overlay;
    }
};

TEST_F(AddsImageOverlayTest, PictureIsStoredAndAThumbnailBecomesTheIcon) {
    // The upper-case extension is deliberate input: the row is expected to hold 'png' in lower
    // case.
    std::string source = writePNG("Plan.PNG", 120, 80);
    auto overlay = addOverlay(source);
    uint64_t itemID = overlay->itemID();
    uint64_t pictureID = countOf(
        KSFormat("SELECT image_id FROM t_item WHERE id = %llu", (unsigned long long)itemID));
    // Fatal, because the checks below look up the picture by this id and would say nothing useful
    // with 0.
    ASSERT_NE(pictureID, 0u);
    EXPECT_EQ(columns(KSFormat("SELECT type, file_type FROM t_image WHERE id = %llu",
                               (unsigned long long)pictureID)),
              "[(8, 'png')]\n");
    EXPECT_TRUE(KSFileExistAtPath(source)); // the source is kept
    EXPECT_EQ(overlay->filePath(), folder().imageFilePathOfID(pictureID));
    ASSERT_TRUE(KSFileExistAtPath(*overlay->filePath()));

    // The icon is an image row of its own, of type 7, and its reference_id leads back to the
    // picture's row of type 8.
    uint64_t iconID =
        countOf(KSFormat("SELECT icon_id FROM t_item WHERE id = %llu", (unsigned long long)itemID));
    EXPECT_EQ(columns(KSFormat("SELECT type, reference_id FROM t_image WHERE id = %llu",
                               (unsigned long long)iconID)),
              KSFormat("[(7, %llu)]\n", (unsigned long long)pictureID));
    EXPECT_TRUE(folder().existImageOfID(iconID));
}

TEST_F(AddsImageOverlayTest, OverlayWithoutThumbnailIsStoredWithoutIcon) {
    std::string source = platform::paths::temporary() + "/broken.png";
    // The bytes are plain text, so no thumbnail can be drawn from them, yet the file exists and
    // can be stored as the picture.
    ASSERT_TRUE(KSFileWriteContents(source, platform::Bytes{'n', 'o', 't', ' ', 'a'}));
    auto overlay = addOverlay(source);
    ASSERT_NE(overlay->itemID(), 0u);
    // SQLite gives conditions as 1 or 0, so (1, 1) means no icon, whether NULL or 0, and a stored
    // picture.
    EXPECT_EQ(columns(KSFormat("SELECT icon_id IS NULL OR icon_id = 0, image_id > 0 FROM t_item "
                               "WHERE id = %llu",
                               (unsigned long long)overlay->itemID())),
              "[(1, 1)]\n");
    // Looks at the whole table, so an icon row left behind without an item pointing to it would be
    // noticed too.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_image WHERE type = 7"), 0u);
}

} // namespace
