// Detail rows of the point, text and non-map item classes, and what every
// class's detail rows share.

#include "model/item/TRItemDetailRows.h"

#include <filesystem>
#include <string_view>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "foundation/text/KSStringBuilding.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/files/TRUserDataDirManager.h"

// ---- Shared helpers ----

namespace {

bool writeProperty(TRUserDataDAO& dao, uint64_t propertyID, const DTValue& value, uint64_t itemID,
                   KSError* error) {
    return dao.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, error);
}

} // namespace

bool TRDetailRowsWriteInt32Property(TRUserDataDAO& dao, uint64_t propertyID, int32_t value,
                                    uint64_t itemID, KSError* error) {
    return writeProperty(dao, propertyID, int32ValueOfSystemPropertyIDValue(propertyID, value), itemID, error);
}

bool TRDetailRowsWriteDoubleProperty(TRUserDataDAO& dao, uint64_t propertyID, double value,
                                     uint64_t itemID, KSError* error) {
    return writeProperty(dao, propertyID, doubleValueOfSystemPropertyIDValue(propertyID, value), itemID, error);
}

bool TRDetailRowsWriteStringProperty(TRUserDataDAO& dao, uint64_t propertyID,
                                     const std::string& value, uint64_t itemID, KSError* error) {
    return writeProperty(dao, propertyID, stringValueOfSystemPropertyIDValue(propertyID, value), itemID, error);
}

bool TRDetailRowsWriteDataProperty(TRUserDataDAO& dao, uint64_t propertyID,
                                   std::span<const uint8_t> value, uint64_t itemID,
                                   KSError* error) {
    return writeProperty(dao, propertyID, blobValueOfSystemPropertyIDValue(propertyID, value), itemID, error);
}

bool TRDetailRowsMissing(const std::string& message, KSError* error, bool expectation) {
    if (expectation)
        KSExpect(false);
    KSLogError("%@", message);
    KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
    return false;
}

// ---- Base classes ----

bool TRItem::insertDetailToUserDataDAO(TRUserDataDAO&, KSError*) {
    return false;
}

bool TRItem::getDetailDataFromUserDataDAO(TRUserDataDAO&, KSError*) {
    return false;
}

bool TRUserNonMapItem::insertDetailToUserDataDAO(TRUserDataDAO&, KSError*) {
    return true;
}

bool TRUserNonMapItem::getDetailDataFromUserDataDAO(TRUserDataDAO&, KSError*) {
    return true;
}

// ---- Placemark ----

namespace {

constexpr std::string_view kInsertPlace =
    "INSERT INTO t_place (item_id, type, latitude, longitude, altitude, coord_type, icon_scale, "
    "icon_rotate, label_color, label_scale) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

} // namespace

bool TRUserPlacemark::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!KSExpect(dao.sqliteDB()))
        return false;
    TRCoordinate3D coordinate = recordCoordinate();
    TRRowStatement statement(*dao.sqliteDB(), kInsertPlace, error);
    if (!statement)
        return false;
    statement.bindUInt64(1, itemID());
    statement.bindInt64(2, annotationType());
    statement.bindDouble(3, coordinate.latlng.latitude);
    statement.bindDouble(4, coordinate.latlng.longitude);
    if (coordinate.altitude == TRCoordinateAltitudeNone)
        statement.bindNull(5);
    else
        statement.bindDouble(5, coordinate.altitude);
    statement.bindInt64(6, uint8_t(coordinate.type));
    statement.bindDouble(7, iconScale());
    statement.bindDouble(8, iconRotate());
    if (std::optional<KSColor> label = TRDetailRowsStoredColor(labelColorAndAlpha()))
        statement.bindUInt64(9, *label);
    else
        statement.bindNull(9);
    statement.bindDouble(10, labelScale());
    return statement.step(error);
}

bool TRUserPlacemark::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!KSExpect(dao.sqliteDB()))
        return false;
    {
        auto rs = dao.sqliteDB()->executeQueryWithIDValueIdColumnInTable(itemID(), "item_id",
                                                                         "t_place");
        if (!rs || !rs->next())
            return TRDetailRowsMissing(
                KSFormat("placemark (%lu) not exist while getting its details.", itemID()), error);
        pureSetRecordCoordinateRecordType(
            {rs->doubleForColumn("latitude"), rs->doubleForColumn("longitude")},
            TRCoordinateType(rs->intForColumn("coord_type") & 0xFF));
        setRecordAltitude(float(rs->doubleForColumnDefaultValue("altitude", TRCoordinateAltitudeNone)));
        setAnnotationType(TRAnnotationType(rs->intForColumn("type")));
        setIconScale(float(rs->doubleForColumnDefaultValue("icon_scale", 1.0)));
        setIconRotate(float(rs->doubleForColumn("icon_rotate")));
        if (!rs->columnIsNull("label_color")) {
            KSColor label = rs->colorForColumn("label_color");
            if (label < 0xFF000000)
                setLabelColorAndAlpha(label);
        }
        setLabelScale(float(rs->doubleForColumnDefaultValue("label_scale", 1.0)));
    }
    setTimeZoneUTCOffset(dao.timeZoneOffsetForItemOfID(itemID()));
    return true;
}

// ---- Text overlay ----

namespace {

constexpr std::string_view kInsertTextOverlay =
    "INSERT INTO t_text_overlay (item_id, box_type, ctype, text_bounding, text_rotation, "
    "text_scale, text_color, halo_color, fill_color, line_color, line_width, target_lat, "
    "target_lng) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

} // namespace

bool TRMapTextOverlay::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!KSExpect(dao.sqliteDB()))
        return false;
    const TRCoordinateRegion& region = recordTextBoundingRegion();
    // Bound without a copy: kept until the step.
    std::optional<platform::Bytes> bounding;
    if (region != TRCoordinateRegionInvalid)
        bounding = TRCoordinateRegionEncodeBlob(region);
    TRRowStatement statement(*dao.sqliteDB(), kInsertTextOverlay, error);
    if (!statement)
        return false;
    statement.bindUInt64(1, itemID());
    statement.bindInt64(2, boxType());
    statement.bindInt64(3, recordCoordinateType());
    if (bounding)
        statement.bindBlob(4, *bounding);
    else
        statement.bindNull(4);
    statement.bindDouble(5, rotation());
    statement.bindDouble(6, textScale());
    statement.bindUInt64(7, textColor());
    statement.bindUInt64(8, haloColor());
    statement.bindUInt64(9, fillColor());
    statement.bindUInt64(10, lineColor());
    statement.bindDouble(11, lineWidth());
    TRLocationCoordinate target = recordTargetCoordinate();
    statement.bindDouble(12, target.latitude);
    statement.bindDouble(13, target.longitude);
    return statement.step(error);
}

bool TRMapTextOverlay::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!KSExpect(dao.sqliteDB()))
        return false;
    setText(dao.labelTextOfItemID(itemID()));
    auto rs = dao.sqliteDB()->executeQueryWithIDValueIdColumnInTable(itemID(), "item_id",
                                                                     "t_text_overlay");
    if (!rs || !rs->next())
        return TRDetailRowsMissing(
            KSFormat("text overlay (%lu) not exist while getting its details.", itemID()), error);
    setBoxType(rs->uintForColumn("box_type"));
    setRecordCoordinateType(TRCoordinateType(rs->intForColumn("ctype")));
    setRotation(float(rs->doubleForColumn("text_rotation")));
    setTextScale(float(rs->doubleForColumnDefaultValue("text_scale", 1.0)));
    setTextColor(KSColor(rs->unsignedIntegerForColumn("text_color")));
    setHaloColor(KSColor(rs->unsignedIntegerForColumn("halo_color")));
    setLineColor(KSColor(rs->unsignedIntegerForColumn("line_color")));
    setFillColor(KSColor(rs->unsignedIntegerForColumn("fill_color")));
    setLineWidth(float(rs->doubleForColumn("line_width")));
    TRCoordinateRegion region = TRCoordinateRegionInvalid;
    std::optional<std::span<const uint8_t>> blob = rs->dataNoCopyForColumn("text_bounding");
    if (blob && blob->size() == 32)
        region = TRCoordinateRegionFromEncodedBlob(*blob);
    setRecordTextBoundingRegionAndTargetCoordinate(
        region, {rs->doubleForColumn("target_lat"), rs->doubleForColumn("target_lng")});
    return true;
}

// ---- Shortcut ----

bool TRUserShortcut::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    // A shortcut whose origin is gone has nothing more to load.
    if (!originItem_)
        return true;
    return originItem_->getDetailDataFromUserDataDAO(dao, error);
}

// ---- Data table ----

bool TRUserDataTableItem::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!KSExpect(dao.dirManager()))
        return false;
    std::string folder = platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.import");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string path = platform::paths::join(folder, KSString::aUUID());
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            KSLogError("Can not create the empty table file %@", path);
            KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                                  "NSPOSIXErrorDomain", errno, "Can not create file", path));
            return false;
        }
        std::fclose(file);
    }
    return dao.dirManager()->addItemOfIDWithFilePathDeleteSourceOnProgressQuit(itemID(), path, true,
                                                                                {}, nullptr, error);
}

bool TRUserDataTableItem::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!KSExpect(dao.dirManager()))
        return false;
    return initializeDatabaseFromFileAtPath(dao.dirManager()->itemFilePathOfID(itemID()), error);
}
