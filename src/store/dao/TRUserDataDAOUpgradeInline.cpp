/*
 * Brings a user database of an older version up to 2.5.0, with one step function per version that
 * changes the schema, the rows or both. The runner at the end compares the version found in the
 * file with each step's version and runs the steps still needed in ascending order, stopping at
 * the first failure. Later steps build on tables and columns of earlier ones, so the order
 * matters. The steps here that convert rows read them into memory and close the result set before
 * they write. Failure travels up as false, with details in the KSError.
 */
#include "store/dao/TRUserDataDAOUpgradeInline.h"

#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "foundation/text/KSStringSearch.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserImage.h"
#include "model/shape/TRCircleBlob.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAOUpgradeInlineSteps.h"
#include "store/files/TRUserDataDirManager.h"

using TRUserDataDAOQueries::query;
using TRUserDataDAOQueries::update;

namespace {

constexpr uint32_t kItemSequenceID = 1;
constexpr uint64_t kUserRootCategoryID = 1;
constexpr uint64_t kOldTemporaryCategoryID = 2;
// In metres, like the radius computed from an ellipse's region.
constexpr double kFallbackCircleRadius = 10;
constexpr KSColor kOverlayPhotoFrameLineColor = 0x640000FF; // red, alpha 100
constexpr KSColor kOverlayPhotoFrameFillColor = 0x320000FF; // red, alpha 50

std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// ---- 2.1 ----

bool convertProjectionIndexes(KSSqliteDatabase& db, KSError* error) {
    // The column changes its meaning in place, from a list index to a projection id, so a second
    // run would take ids for indexes. The rows are gathered by rowid first, so that the updates
    // don't run under an open read of the same table.
    auto rs = query(db, error, "SELECT rowid, coordinate_type FROM t_tiled_map");
    if (!rs)
        return false;
    std::map<uint64_t, TRMapProjectionID> projections;
    while (rs->next())
        projections[rs->unsignedIntegerForColumnIndex(0)] =
            TRProjectionIDAtIndex(rs->unsignedIntegerForColumnIndex(1));
    rs->close();
    for (const auto& [rowID, projection] : projections) {
        if (!update(db, error, "UPDATE t_tiled_map SET coordinate_type = ? WHERE rowid = ?",
                    projection, rowID))
            return false;
    }
    return true;
}

// The old fixed category 2 is going away: its items move to a new category
// of their own under the user root.
bool moveItemsOfOldCategory(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    // The result has three states: no value when the query failed, false when category 2 holds
    // nothing, true when items must move. An empty category 2 leads to no new category.
    auto exists = TRUserDataDAOQueries::exists(
        db, error, "SELECT 1 FROM t_item WHERE parent_id = ?", kOldTemporaryCategoryID);
    if (!exists)
        return false;
    if (!*exists)
        return true;
    uint64_t categoryID = dao.nextSequenceOfID(kItemSequenceID, error);
    if (categoryID == 0)
        return TRInlineUpgrade::failWithLastError(dao, error);
    double now = platform::wallSeconds();
    // The new category goes to the end of the user root: with a highest order index of 7 it gets
    // 8. It is inserted before the items are pointed at it, and && skips the move if the insert
    // fails. Just the direct children change parent; anything deeper moves along with them.
    return update(db, error,
                  "INSERT INTO t_item (id, parent_id, order_idx, type, name, description, "
                  "show_on_map, insert_date, update_date) VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?)",
                  categoryID, kUserRootCategoryID,
                  dao.maxOrderIndexOfCategoryID(kUserRootCategoryID) + 1, TRItemTypeCategory,
                  localized("Category_Temporary_TT"), localized("Old_Category_Temporary_MSG"), now,
                  now) &&
           update(db, error, "UPDATE t_item set parent_id = ? WHERE parent_id = ?", categoryID,
                  kOldTemporaryCategoryID);
}

// ---- 2.1.2 ----

// The circle an ellipse stored by its bounding region turns into; a region
// that cannot be read gives a small circle at (0, 0) so the item survives.
platform::Bytes circleBlobOfEllipseBlob(std::span<const uint8_t> blob) {
    TRCoordinateRegion region = TRCoordinateRegionFromEncodedBlob(blob);
    if (!TRCoordinateRegionIsWellFormed(region))
        return TRCircleEncodedData(TRLocationCoordinate{0, 0}, kFallbackCircleRadius);
    TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
    // Both distances run from the centre to an edge, so they are half-axes, and their mean becomes
    // the radius: 300 m to the east and 100 m to the north give a circle of 200 m.
    double toEast = TRMetersBetweenCoordinatesOnEllipsoid(
        centre, TRLocationCoordinate{centre.latitude, region.northeast.longitude});
    double toNorth = TRMetersBetweenCoordinatesOnEllipsoid(
        centre, TRLocationCoordinate{region.northeast.latitude, centre.longitude});
    return TRCircleEncodedData(centre, (toEast + toNorth) / 2);
}

// ---- 2.1.3 ----

bool linkThumbnailIconsToTheirImages(KSSqliteDatabase& db, KSError* error) {
    auto rs = query(db, error,
                    "SELECT t_item.icon_id AS icon_id, t_item.image_id AS image_id FROM t_image, "
                    "t_item WHERE t_image.id = t_item.icon_id AND t_image.type = ?",
                    TRUserImageTypeMediaThumbnailIcon);
    if (!rs)
        return false;
    // Keyed by icon: when several items share one thumbnail icon, the image of the last row read
    // is the one that stays, and each icon is updated once.
    std::map<uint64_t, uint64_t> imageOfIcon;
    while (rs->next()) {
        uint64_t iconID = rs->unsignedIntegerForColumn("icon_id");
        uint64_t imageID = rs->unsignedIntegerForColumn("image_id");
        if (KSExpect(iconID != 0 && imageID != 0))
            imageOfIcon[iconID] = imageID;
    }
    rs->close();
    for (const auto& [iconID, imageID] : imageOfIcon) {
        if (!update(db, error, "UPDATE t_image SET reference_id = ? WHERE id = ?", imageID, iconID))
            return false;
    }
    return true;
}

// A snapshot of an overlay's row, taken before the step changes it. Name, description and
// show_on_map are held as raw column values because they are handed on unchanged to the frame's
// new row.
struct OldImageOverlay {
    uint64_t itemID = 0;
    uint64_t parentID = 0;
    int64_t orderIndex = 0;
    platform::Value name;
    platform::Value description;
    platform::Value showOnMap;
    // The item's old image_id. It has to be read before the step writes the overlay's own picture
    // into that same column.
    uint64_t photoID = 0;
    std::optional<std::string> tileType;
    std::optional<platform::Bytes> bounding;
};

// The photo that hung on an overlay, now on a red frame of the overlay's
// area placed right after it.
struct OverlayPhotoFrame {
    std::shared_ptr<TRUserRegion> region;
    uint64_t photoID = 0;
    uint64_t parentID = 0;
    uint64_t followingItemID = 0;
};

// No value means that the query failed, an empty vector that there are no overlays. The join also
// leaves out an overlay item without a t_tiled_map row, so this step doesn't touch such an item.
std::optional<std::vector<OldImageOverlay>> readImageOverlays(KSSqliteDatabase& db,
                                                              KSError* error) {
    auto rs = query(
        db, error,
        "SELECT t_item.id AS item_id, t_item.parent_id AS parent_id, t_item.order_idx AS "
        "order_idx, t_item.name AS name, t_item.description AS description, t_item.show_on_map AS "
        "show_on_map, t_item.image_id AS image_id, t_tiled_map.tile_type AS tile_type, "
        "t_tiled_map.bounding AS bounding FROM t_item, t_tiled_map WHERE t_tiled_map.item_id = "
        "t_item.id AND t_item.type = ?",
        TRItemTypeImageOverlay);
    if (!rs)
        return std::nullopt;
    std::vector<OldImageOverlay> overlays;
    while (rs->next()) {
        OldImageOverlay overlay;
        overlay.itemID = rs->unsignedIntegerForColumn("item_id");
        overlay.parentID = rs->unsignedIntegerForColumn("parent_id");
        overlay.orderIndex = rs->int64ForColumn("order_idx");
        overlay.name = rs->objectForKeyedSubscript("name");
        overlay.description = rs->objectForKeyedSubscript("description");
        overlay.showOnMap = rs->objectForKeyedSubscript("show_on_map");
        overlay.photoID = rs->unsignedIntegerForColumn("image_id");
        overlay.tileType = rs->stringForColumn("tile_type");
        overlay.bounding = rs->dataForColumn("bounding");
        overlays.push_back(std::move(overlay));
    }
    rs->close();
    return overlays;
}

// The overlay's picture becomes an image of the image store; 0 when the
// overlay had no picture file left to move.
bool moveOverlayPictureToImageStore(TRUserDataDAO& dao, const OldImageOverlay& overlay,
                                    uint64_t* imageID, KSError* error) {
    *imageID = 0;
    if (!KSExpect(dao.dirManager() != nullptr))
        return TRInlineUpgrade::failWithLastError(dao, error);
    std::string path = dao.dirManager()->itemFilePathOfID(overlay.itemID);
    // A lost picture must not keep the whole database from upgrading: the
    // overlay goes on without one.
    if (!KSFileExistAtPath(path)) {
        KSLogError("Picture of image overlay %lu is missing, at path: %@", overlay.itemID, path);
        return true;
    }
    auto image = std::make_shared<TRUserImage>(TRUserImageTypeImageOverlay);
    image->setOriginalFileType(overlay.tileType.value_or(""));
    if (!dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(image, path, true, {}, nullptr,
                                                                error))
        return TRInlineUpgrade::failWithLastError(dao, error);
    *imageID = image->imageID();
    return true;
}

std::optional<OverlayPhotoFrame>
photoFrameOfOverlay(KSSqliteDatabase& db, const OldImageOverlay& overlay, KSError* error) {
    // Finds the overlay's next sibling: with siblings at order 3, 4 and 7 and the overlay at 4,
    // the first row is the one at 7.
    auto following = query(db, error,
                           "SELECT id FROM t_item WHERE parent_id = ? AND order_idx > ? ORDER BY "
                           "order_idx",
                           overlay.parentID, overlay.orderIndex);
    if (!following)
        return std::nullopt;
    OverlayPhotoFrame frame;
    if (following->next())
        frame.followingItemID = following->unsignedIntegerForColumnIndex(0);
    following->close();
    TRCoordinateRegionWithType bounding = TRCoordinateRegionWithTypeFromEncodedBlob(
        overlay.bounding ? std::span<const uint8_t>(*overlay.bounding)
                         : std::span<const uint8_t>());
    frame.region = std::make_shared<TRUserRegion>();
    frame.region->setRecordBoundingRegionWithType(bounding.region, bounding.type);
    frame.region->setDisplayMode(frame.region->displayMode() | 2);
    frame.region->setLineColor(kOverlayPhotoFrameLineColor);
    frame.region->setFillColor(kOverlayPhotoFrameFillColor);
    frame.region->setLineWidth(1.0);
    frame.photoID = overlay.photoID;
    frame.parentID = overlay.parentID;
    return frame;
}

// Adds the frame at the end of the overlay's category and then moves it to where the overlay's
// next sibling stands, which puts it right behind the overlay. The id is set on the region before
// insertShape, so that the shape and the t_item row belong together.
bool insertPhotoFrame(TRUserDataDAO& dao, const OverlayPhotoFrame& frame,
                      const OldImageOverlay& overlay, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    uint64_t itemID = dao.nextSequenceOfID(kItemSequenceID, error);
    if (itemID == 0)
        return TRInlineUpgrade::failWithLastError(dao, error);
    frame.region->setItemID(itemID);
    double now = platform::wallSeconds();
    if (!update(db, error,
                "INSERT INTO t_item (id, parent_id, order_idx, type, name, description, image_id, "
                "show_on_map, display_mode, insert_date, update_date) VALUES (?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?)",
                itemID, frame.parentID, dao.maxOrderIndexOfCategoryID(frame.parentID) + 1,
                TRItemTypeRegion, overlay.name, overlay.description, frame.photoID,
                overlay.showOnMap, frame.region->displayMode(), now, now) ||
        !dao.insertShape(frame.region, error))
        return TRInlineUpgrade::failWithLastError(dao, error);
    // No sibling follows the overlay, so the end of the category is already the right place.
    if (frame.followingItemID == 0)
        return true;
    return dao.changeItemsOrderOfCategoryOfIDFromIDToID(frame.parentID, itemID,
                                                        frame.followingItemID, error);
}

// Works in two passes. The first stores the pictures and looks up each next sibling while the
// order is still the one read at the start; the second inserts the frames. Inserting at once could
// shift order_idx under the values held in memory, and a later overlay would find a wrong
// neighbour. With overlays A and B, both with a photo, followed by C, the neighbours are B and C,
// and the result is A, frame, B, frame, C.
bool moveImageOverlayPictures(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    auto overlays = readImageOverlays(db, error);
    if (!overlays)
        return false;
    // The pointers refer to elements of overlays, so that vector must not grow or be moved from
    // until the frames are in.
    std::vector<std::pair<OverlayPhotoFrame, const OldImageOverlay*>> frames;
    for (const OldImageOverlay& overlay : *overlays) {
        uint64_t imageID = 0;
        // imageID stays 0 for a missing picture, and that 0 then replaces the photo's id in the
        // row; the photo's id lives on in overlay.photoID.
        if (!moveOverlayPictureToImageStore(dao, overlay, &imageID, error) ||
            !update(db, error, "UPDATE t_item SET image_id = ?, update_date = ? WHERE id = ?",
                    imageID, platform::wallSeconds(), overlay.itemID))
            return false;
        if (overlay.photoID == 0)
            continue;
        auto frame = photoFrameOfOverlay(db, overlay, error);
        if (!frame)
            return false;
        frames.emplace_back(std::move(*frame), &overlay);
    }
    for (const auto& [frame, overlay] : frames) {
        if (!insertPhotoFrame(dao, frame, *overlay, error))
            return false;
    }
    return true;
}

// ---- 2.1.3.5 ----

struct PropertyDefinition {
    uint64_t id = 0;
    uint32_t type = 0;
};

// Every property of type 3 goes: into a namesake (same name and value type)
// that remains, else it becomes a user-defined property. Namesakes are
// merged as one group so that no value ends on a property deleted later in
// the same pass: the survivor is the first namesake of another type, else
// the first of the group. A NULL name or value type equals nothing, so such
// a property stands alone.
using NamesakeKey = std::tuple<bool, std::string, int64_t>;
using NamesakeGroups = std::map<NamesakeKey, std::vector<PropertyDefinition>>;

std::optional<NamesakeGroups> namesakeGroupsOfOldProperties(KSSqliteDatabase& db, KSError* error) {
    // Fetches the type 3 properties and, through the row-value IN, their namesakes of other types.
    // A type 3 property with a NULL name or value type matches no pair but still comes in by the
    // first condition. ORDER BY id makes the first of a group the one with the lowest id.
    auto rs = query(db, error,
                    "SELECT id, name, type, value_type FROM t_property WHERE type = ? OR (name, "
                    "value_type) IN (SELECT name, value_type FROM t_property WHERE type = ?) "
                    "ORDER BY id",
                    3, 3);
    if (!rs)
        return std::nullopt;
    NamesakeGroups groups;
    while (rs->next()) {
        PropertyDefinition property{rs->unsignedIntegerForColumnIndex(0),
                                    rs->uintForColumnIndex(2)};
        std::optional<std::string> name = rs->stringForColumnIndex(1);
        // The key for a property without a full name pair: its own id makes it unique, and the
        // leading true keeps it apart from the named ones. Property 42 with a NULL name gets
        // (true, "", 42).
        NamesakeKey key{true, "", int64_t(property.id)};
        if (name && !rs->columnIndexIsNull(3))
            key = NamesakeKey{false, *name, rs->int64ForColumnIndex(3)};
        groups[key].push_back(property);
    }
    rs->close();
    return groups;
}

// The group must not be empty, as front() would have nothing to return; groups come into being by
// adding a property, which ensures it. For 5 (type 3), 8 (type 1) and 9 (type 3) the survivor is
// 8.
const PropertyDefinition& survivorOfGroup(const std::vector<PropertyDefinition>& group) {
    for (const PropertyDefinition& property : group)
        if (property.type != 3)
            return property;
    return group.front();
}

// The order matters: the update moves the values first, and OR IGNORE leaves behind those whose
// item already has the survivor's; the delete then clears these leftovers before the definition
// itself goes. When 5 is merged into 8, an item with values of both loses the one under 5, while
// an item with just 5 ends up with it under 8.
bool mergePropertyInto(KSSqliteDatabase& db, uint64_t propertyID, uint64_t survivorID,
                       KSError* error) {
    // An item holding values of both keeps the survivor's own; the rest move.
    return update(db, error,
                  "UPDATE OR IGNORE t_property_lkp SET property_id = ? WHERE property_id = ?",
                  survivorID, propertyID) &&
           update(db, error, "DELETE FROM t_property_lkp WHERE property_id = ?", propertyID) &&
           update(db, error, "DELETE FROM t_property WHERE id = ?", propertyID);
}

} // namespace

namespace TRInlineUpgrade {

// Returns false in each case, so callers can return its result directly. An error that is already
// set is kept, so the first cause survives; otherwise the database's last message is used, which
// is why the call belongs before any further statement on it.
bool failWithLastError(TRUserDataDAO& dao, KSError* error) {
    if (error && !*error) {
        KSSqliteDatabase& db = *dao.sqliteDB();
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed,
                              db.lastErrorMessage(), std::nullopt));
    }
    return false;
}

bool stepTo2_1(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    return update(db, error,
                  "CREATE TABLE t_tiled_map_download_info(item_id     INTEGER PRIMARY KEY,zooms   "
                  "          TEXT,shape_type        INTEGER,shape_data        BLOB,"
                  "shape_coord_type  INTEGER,status            INTEGER)") &&
           convertProjectionIndexes(db, error) && moveItemsOfOldCategory(dao, error);
}

bool stepTo2_1_1(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    // Image overlays and tiled maps can no longer be selected on the map.
    std::string notSelectable = KSFormat(
        "UPDATE t_item SET display_mode = (display_mode | %u) WHERE type IN (%u, %u, %u, %u)",
        uint32_t(TRMapItemDisplayModeNotSelectable), uint32_t(TRItemTypeImageOverlay),
        uint32_t(TRItemTypeOfflineTiledMap), uint32_t(TRItemTypeOnlineTiledMap),
        uint32_t(TRItemTypeDownloadTiledMap));
    return update(db, error, "ALTER TABLE t_tiled_map ADD COLUMN rotation REAL") &&
           update(db, error, notSelectable);
}

// Each ellipse with stored shape data turns into a circle under the same item id. The alert comes
// once, after the loop, if there was at least one; alertBlock may be empty.
bool stepTo2_1_2(TRUserDataDAO& dao, const TRUserDataDAO::AlertBlock& alertBlock, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    auto rs = query(db, error,
                    "SELECT item_id, coordinates FROM t_shape WHERE item_id IN (SELECT id FROM "
                    "t_item WHERE type = ?)",
                    TRItemTypeEllipse);
    if (!rs)
        return false;
    std::map<uint64_t, platform::Bytes> ellipses;
    while (rs->next()) {
        uint64_t itemID = rs->unsignedIntegerForColumnIndex(0);
        std::optional<platform::Bytes> blob = rs->dataForColumnIndex(1);
        // A row without shape data is passed over and keeps its ellipse type.
        if (itemID != 0 && blob)
            ellipses[itemID] = std::move(*blob);
    }
    rs->close();
    for (const auto& [itemID, blob] : ellipses) {
        platform::Bytes circle = circleBlobOfEllipseBlob(blob);
        if (circle.empty())
            return failWithLastError(dao, error);
        if (!update(db, error, "UPDATE t_shape set coordinates = ? WHERE item_id = ?", circle,
                    itemID) ||
            !update(db, error, "UPDATE t_item set type = ? WHERE id = ?", TRItemTypeCircle, itemID))
            return false;
    }
    if (alertBlock && !ellipses.empty())
        alertBlock(localized("Update_Alert_Ellispe_Drop_TT"),
                   localized("Update_Alert_Ellispe_Drop_MSG"));
    return true;
}

// Each column is added before its index, and reference_id before the thumbnails are linked through
// it. The overlay pictures come last, so the images added then go into a table that has both new
// columns.
bool stepTo2_1_3(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    return update(db, error, "ALTER TABLE t_image ADD COLUMN reference_id INTEGER") &&
           dao.createIndexWithTableNameIndexColumnsUnique("t_image", {"reference_id"}, false,
                                                          error) &&
           linkThumbnailIconsToTheirImages(db, error) &&
           update(db, error, "ALTER TABLE t_image ADD COLUMN sha1 TEXT") &&
           dao.createIndexWithTableNameIndexColumnsUnique("t_image", {"sha1"}, false, error) &&
           moveImageOverlayPictures(dao, error);
}

bool stepTo2_1_3_2(TRUserDataDAO& dao, KSError* error) {
    return update(*dao.sqliteDB(), error, "ALTER TABLE t_property ADD COLUMN options TEXT");
}

bool stepTo2_1_3_5(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    auto groups = namesakeGroupsOfOldProperties(db, error);
    if (!groups)
        return false;
    for (const auto& [key, group] : *groups) {
        const PropertyDefinition survivor = survivorOfGroup(group);
        for (const PropertyDefinition& property : group) {
            // Just type 3 properties are merged away; a second namesake of another type stays. In
            // a group of 5 (type 3), 8 (type 1) and 9 (type 2), 5 goes into 8 and 9 is untouched.
            if (property.id != survivor.id && property.type == 3 &&
                !mergePropertyInto(db, property.id, survivor.id, error))
                return false;
        }
        // A survivor of type 3 means that the group had no other type, so changing it to 2 can't
        // produce a second property with the same name, type and value type.
        if (survivor.type == 3 &&
            !update(db, error, "UPDATE t_property SET type = ?, update_date = ? WHERE id = ?", 2,
                    platform::wallSeconds(), survivor.id))
            return false;
    }
    return true;
}

bool stepTo2_2(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    auto rs = query(db, error,
                    "SELECT id FROM t_image WHERE type = ? AND id < ? AND (hotspot_x IS NULL OR "
                    "hotspot_y IS NULL)",
                    TRUserImageTypeBundleIcon, 10000);
    if (!rs)
        return false;
    std::vector<uint64_t> iconIDs = rs->getUnsignedIntegersThenClose();
    for (uint64_t iconID : iconIDs) {
        std::shared_ptr<TRUserImage> icon =
            TRBundleResourceDAO::sharedDAO().bundleImageOfID(iconID);
        // An icon that the bundle doesn't have is left without a full hotspot, and the upgrade
        // goes on.
        if (!icon)
            continue;
        if (!update(db, error,
                    "UPDATE t_image SET hotspot_x = ?, hotspot_y = ?, hotspot_xunits = ?, "
                    "hotspot_yunits = ? WHERE id = ?",
                    icon->hotspotX(), icon->hotspotY(), int64_t(icon->hotspotXUnit()),
                    int64_t(icon->hotspotYUnit()), icon->imageID()))
            return false;
    }
    // Custom icons hang from their centre.
    return update(db, error,
                  "UPDATE t_image SET hotspot_x = ?, hotspot_y = ?, hotspot_xunits = ?, "
                  "hotspot_yunits = ? WHERE type = ? AND (hotspot_x IS NULL OR hotspot_y IS NULL)",
                  0.5, 0.5, 1, 1, TRUserImageTypeUserIcon) &&
           update(db, error,
                  "CREATE TABLE t_feature_style_lkp(item_id     INTEGER,style       INTEGER,value  "
                  "     TEXT,Primary Key(item_id, style))");
}

// The class rows written by insertClassRow keep their prefer type in this column.
bool stepTo2_2_1(TRUserDataDAO& dao, KSError* error) {
    return update(*dao.sqliteDB(), error, "ALTER TABLE t_item ADD COLUMN subtype INTEGER");
}

// feature_class_id has to exist before the new unique index can use it. The old index is dropped
// because uniqueness now counts per class: two classes may each have a property of the same name,
// type and value type. Existing rows have NULL in the new column, and SQLite treats NULLs as
// different in a unique index, so they can't stop its creation.
bool stepTo2_3(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    return update(db, error, "ALTER TABLE t_item ADD COLUMN feature_class_id INTEGER") &&
           update(db, error, "ALTER TABLE t_property ADD COLUMN feature_class_id INTEGER") &&
           update(db, error, "DROP INDEX index_property_name_type_value_type") &&
           dao.createIndexWithTableNameIndexColumnsUnique(
               "t_property", {"feature_class_id", "name", "type", "value_type"}, true, error) &&
           update(db, error,
                  "CREATE TABLE t_property_condition_lkp(property_id      INTEGER,condition     "
                  "   TEXT,feature_class_id INTEGER,Primary Key(property_id, condition))") &&
           // The obsolete system properties 500 and 501.
           update(db, error, "DELETE FROM t_property_lkp WHERE property_id IN (?, ?)", 500, 501);
}

} // namespace TRInlineUpgrade

bool TRUserDataDAORunInlineUpgradeSteps(TRUserDataDAO& dao, const std::string& foundVersion,
                                        bool forImport, const TRUserDataDAO::AlertBlock& alertBlock,
                                        KSError* error) {
    using namespace TRInlineUpgrade;
    auto below = [&](const char* version) {
        return KSString::isBelowVersion(foundVersion, version);
    };
    // Ellipses of files older than 2.1 were never stored by their region.
    bool ellipsesByRegion = !below("2.1") && below("2.1.2");
    // Each pair reads as "not needed, or done", and && stops at the first false, so no step runs
    // after a failed one. A file of version 2.1.1 skips the first two steps, converts its ellipses
    // and goes on with 2.1.3; one of 2.0 runs the first two but not the ellipse step.
    bool ok =
        (!below("2.1") || stepTo2_1(dao, error)) && (!below("2.1.1") || stepTo2_1_1(dao, error)) &&
        (!ellipsesByRegion || stepTo2_1_2(dao, alertBlock, error)) &&
        (!below("2.1.3") || stepTo2_1_3(dao, error)) &&
        (!below("2.1.3.2") || stepTo2_1_3_2(dao, error)) &&
        (!below("2.1.3.5") || stepTo2_1_3_5(dao, error)) &&
        (!below("2.2") || stepTo2_2(dao, error)) && (!below("2.2.1") || stepTo2_2_1(dao, error)) &&
        (!below("2.3") || stepTo2_3(dao, error)) &&
        (!below("2.4") || stepTo2_4(dao, forImport, error)) &&
        (!below("2.4.0.1") || stepTo2_4_0_1(dao, error)) &&
        (!below("2.4.0.2") || stepTo2_4_0_2(dao, error)) &&
        (!below("2.4.0.3") || stepTo2_4_0_3(dao, error)) &&
        (!below("2.4.6") || stepTo2_4_6(dao, error));
    // Runs when everything before it succeeded, and has no say in the result: true is returned
    // whatever comes of it.
    if (ok && below("2.5.0"))
        stepTo2_5_0(dao, forImport);
    return ok;
}
