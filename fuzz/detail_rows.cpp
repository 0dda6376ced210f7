// Detail rows of an item database (which packages bring from outside) read
// by the item classes: any value of any SQLite type in the columns of a
// class's detail table and in its system properties. The first byte picks
// the class; then one field per column in order, each a type byte (0 NULL,
// 1 integer, 2 real, 3 text, else blob) and a length byte before its bytes.
// Oracle: nothing crashes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FuzzRowFields.h"
#include "FuzzSupport.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr uint64_t kItemID = 20000;
constexpr uint64_t kDownloadID = 20001;

struct Case {
    const char* table; // the detail table, or nullptr for properties only
    std::vector<const char*> columns;
    std::vector<uint64_t> properties; // fields after the columns
    uint64_t itemID;
    std::function<std::shared_ptr<TRItem>()> make;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"t_place",
         {"type", "latitude", "longitude", "coord_type", "altitude", "icon_scale", "icon_rotate",
          "label_color", "label_scale"},
         {},
         kItemID,
         [] { return std::make_shared<TRUserPlacemark>(); }},
        {"t_place",
         {"type", "latitude", "longitude", "coord_type", "altitude", "icon_rotate"},
         {220},
         kItemID,
         [] { return std::make_shared<TRMapDirectionStepAnnotation>(); }},
        {"t_shape",
         {"coordinates", "coord_dimension", "coord_type", "line_color", "line_width", "fill_color",
          "zorder"},
         {},
         kItemID,
         [] { return std::make_shared<TRUserPolyline>(); }},
        {"t_shape",
         {"coordinates", "coord_dimension", "coord_type", "line_color", "line_width", "fill_color"},
         {210, 201, 200},
         kItemID,
         [] { return std::make_shared<TRUserTrackPath>(); }},
        {"t_text_overlay",
         {"box_type", "ctype", "text_bounding", "text_rotation", "text_scale", "text_color",
          "halo_color", "fill_color", "line_color", "line_width", "target_lat", "target_lng"},
         {},
         kItemID,
         [] { return std::make_shared<TRUserTextOverlay>(); }},
        {nullptr, {}, {1}, kItemID, [] { return std::make_shared<TRUserScreenshot>(); }},
        {"t_tiled_map_download_info",
         {"zooms", "shape_type", "shape_data", "shape_coord_type", "status"},
         {},
         kDownloadID,
         [] { return std::make_shared<TRUserDownloadTiledMap>(); }},
    };
    return all;
}

// The shared store with a screenshot item and a download whose hidden
// online map is in place, so each read reaches the fuzzed rows.
TRUserDataDAO& store() {
    static TRUserDataDAO* dao = [] {
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        FUZZ_CHECK(TRUserDataDAO::buildSharedDAO(&error));
        TRUserDataDAO* made = TRUserDataDAO::sharedDAO().get();
        KSSqliteDatabase& db = *made->sqliteDB();
        FUZZ_CHECK(db.executeUpdate("INSERT INTO t_item (id, parent_id, type) VALUES "
                                    "(20000, 1, 101), (20001, 1, 50), (20002, 20001, 41)"));
        FUZZ_CHECK(db.executeUpdate("INSERT INTO t_tiled_map (item_id, zorder, type) VALUES "
                                    "(20001, 1, 3), (20002, -1, 100)"));
        return made;
    }();
    return *dao;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tervio::fuzz::scratchFolder(); // the program's home
    if (size == 0)
        return 0;
    const Case& c = cases()[data[0] % cases().size()];
    size_t at = 1;
    auto nextField = [&]() { return tervio::fuzz::nextRowField(data, size, at); };

    TRUserDataDAO& dao = store();
    KSSqliteDatabase& db = *dao.sqliteDB();
    platform::Array values{platform::Value(c.itemID)};
    std::string names = "item_id";
    std::string marks = "?";
    for (const char* column : c.columns) {
        values.push_back(nextField());
        names += std::string(", ") + column;
        marks += ", ?";
    }
    for (const char* table : {"t_place", "t_shape", "t_text_overlay", "t_tiled_map_download_info"})
        db.executeUpdate(std::string("DELETE FROM ") + table + " WHERE item_id = ?", c.itemID);
    db.executeUpdate("DELETE FROM t_property_lkp WHERE item_id = ?", c.itemID);
    if (c.table)
        FUZZ_CHECK(db.executeUpdateWithArguments(std::string("INSERT INTO ") + c.table + " (" +
                                                     names + ") VALUES (" + marks + ")",
                                                 values));
    for (uint64_t propertyID : c.properties)
        FUZZ_CHECK(db.executeUpdateWithArguments(
            "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (?, ?, ?)",
            platform::Array{platform::Value(c.itemID), platform::Value(propertyID), nextField()}));

    std::shared_ptr<TRItem> item = c.make();
    item->setItemID(c.itemID);
    KSError error;
    item->getDetailDataFromUserDataDAO(dao, &error);
    return 0;
}
