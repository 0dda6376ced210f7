// The items an import hands back to show: placemarks are made from the rows
// the import has just written, every other item is read back. Both give the
// items a batched read of the stored rows gives, whatever the rows hold.

#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/property/TRSystemProperty.h"
#include "store/details/ItemFingerprint.h"
#include "store/packageitems/PackageItemsTestSupport.h"

namespace tervio::test {
namespace {

class ShownItemsTest : public PackageItemsTest {
protected:
    // The shown items against the same ids read back from the stored rows in
    // one batch, as the import read them before it kept its own rows.
    void expectShownAsReadBack(const platform::Dictionary& results, size_t expected) {
        std::vector<std::string> shown;
        std::string ids;
        for (const auto& item : *KSDictionary::showOnMapItems(results)) {
            shown.push_back(fingerprint(*item));
            ids += (ids.empty() ? "" : ",") + idText(item->itemID());
        }
        EXPECT_EQ(shown.size(), expected);
        std::vector<std::string> readBack;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery("SELECT * FROM t_item WHERE id IN (" + ids +
                                                   ") ORDER BY id");
            ASSERT_TRUE(rs);
            for (const auto& item : dao.itemsWithBatchedDetailFromRecordSet(*rs))
                readBack.push_back(fingerprint(*item));
        });
        ASSERT_EQ(shown.size(), readBack.size());
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], readBack[i]) << "item " << i;
    }
};

// Every kind the package fixtures write, placemarks in every look a row can
// give them: their own colours, scales and turn, no height, no position,
// styles (two sharing one text, one not JSON), a time zone, values
// of an odd type in the item or place row, and members of a GIS layer.
TEST_F(ShownItemsTest, ShownItemsEqualTheirRowsReadBackOverEveryKind) {
    addItem({20001, 1, 1, 1, "Trip"});
    for (uint64_t id = 20002; id <= 20013; ++id)
        addItem({id, kTypePlacemark, 20001, int64_t(id - 20001), KSFormat("P%lu", id)});
    // Lines with their points (a shape without them is not read).
    TRLocationCoordinate points[] = {{31.2, 121.4}, {31.3, 121.5}};
    platform::Bytes line = TRCoordinateList(points, TRCoordinateTypeReal, 2, 2).encodedData();
    for (auto [id, type] : {std::pair{20014u, 3u}, std::pair{20015u, 3u}}) {
        addItem({id, type, 20001, int64_t(id - 20000), "Shape"});
        ASSERT_TRUE(pdb().executeUpdate("UPDATE t_shape SET coordinates = ? WHERE item_id = ?",
                                        platform::Value(line), uint64_t(id)));
    }
    addItem({20016, kTypeGISLayer, 1, 2, "Layer"});
    addItem({20017, kTypePlacemark, 20016, 1, "Member"});
    addItem({20018, kTypePlacemark, 1, 3, "Root"});
    addItem({20019, 1001, 20001, 22, "Link", std::nullopt, 1, 20018});
    addItem({20021, kTypePlacemark, 20001, 23, "Classified"});
    pexec("UPDATE t_item SET short_name = 'Gate', description = 'North', icon_color = 1694498815, "
          "display_mode = 3, indicator_index = 2, remind_distance = 150 WHERE id = 20002");
    pexec("UPDATE t_place SET altitude = 88.5, icon_scale = 1.5, label_scale = 0.75, "
          "label_color = 2164195328, icon_rotate = 30 WHERE item_id = 20002");
    pexec("UPDATE t_place SET altitude = NULL, label_color = 4294967295, icon_scale = 2 "
          "WHERE item_id = 20003");
    pexec("UPDATE t_place SET latitude = NULL WHERE item_id = 20004");
    pexec("UPDATE t_item SET style = '{\"232\": 4, \"231\": 1694498815}' WHERE id IN (20005, "
          "20006)");
    pexec("UPDATE t_item SET style = 'not json' WHERE id = 20007");
    addValue(*package_, 20008, TRSystemPropertyIDTimeZoneOffset,
             platform::Value(platform::Bytes{0x20, 0x1c, 0x00, 0x00}));
    // Values a reader converts: read back, as before.
    pexec("UPDATE t_item SET display_mode = '5', indicator_index = 2.5 WHERE id = 20009");
    pexec("UPDATE t_place SET label_scale = 'big', icon_rotate = x'00ff' WHERE item_id = 20010");
    pexec("UPDATE t_item SET short_name = x'00ff', icon_color = -1 WHERE id = 20011");
    pexec("UPDATE t_item SET name = NULL, short_name = NULL, remind_distance = 4294967296 "
          "WHERE id = 20012");
    pexec("UPDATE t_place SET coord_type = 4294967297, type = 3 WHERE item_id = 20013");
    setPackageSequences();

    Import imported = importPackage({.visibility = 1});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    // All but the category and the layer with its member.
    expectShownAsReadBack(imported.results, 17);
}

// A package whose place columns carry no type keeps a negative zero as it
// was written; the store's number columns give it back as zero.
TEST_F(ShownItemsTest, NegativeZeroOfAnUntypedPlaceColumnComesAsReadBack) {
    addItem({20001, 1, 1, 1, "Trip"});
    addItem({20002, kTypePlacemark, 20001, 1, "Meridian"});
    pexec("ALTER TABLE t_place RENAME TO t_place_typed");
    pexec("CREATE TABLE t_place(item_id INTEGER PRIMARY KEY, type INTEGER, latitude, longitude, "
          "coord_type INTEGER, altitude, time, icon_scale, icon_rotate, label_color INTEGER, "
          "label_scale)");
    pexec("INSERT INTO t_place SELECT * FROM t_place_typed");
    pexec("DROP TABLE t_place_typed");
    pexec("UPDATE t_place SET longitude = -0.0, altitude = -0.0, icon_rotate = -0.0, "
          "icon_scale = -0.0 WHERE item_id = 20002");
    ASSERT_EQ(pdb().queryLongLongWithDefaultValueSql(
                  0, "SELECT count(*) FROM t_place WHERE typeof(longitude) = 'real'"),
              1);
    setPackageSequences();
    Import imported = importPackage({.visibility = 1});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    expectShownAsReadBack(imported.results, 1);
}

// Many placemarks, over more than one page of the read-back, some of them
// read back between the held ones: the list stays in id order.
TEST_F(ShownItemsTest, HeldAndReadBackPlacemarksComeInIdOrder) {
    addItem({20001, 1, 1, 1, "Trip"});
    for (uint64_t id = 20002; id < 21300; ++id) {
        addItem({id, kTypePlacemark, 20001, int64_t(id - 20001), KSFormat("P%lu", id)});
        if (id % 7 == 0)
            addValue(*package_, id, TRSystemPropertyIDTimeZoneOffset,
                     platform::Value(platform::Bytes{0x10, 0x0e, 0x00, 0x00}));
    }
    setPackageSequences();
    Import imported = importPackage({.visibility = 1});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    expectShownAsReadBack(imported.results, 1298);
}

} // namespace
} // namespace tervio::test
