// Detail rows of the point, text and non-map item classes, and what every
// class's detail rows share.

#include "model/item/TRItemDetailRows.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "foundation/image/KSImageProperties.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "foundation/text/KSStringBuilding.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/files/TRUserDataDirManager.h"

// ---- Shared helpers ----

namespace {

// Shared last step of the typed writers below, which differ only in how they wrap the plain value
// in a DTValue for the property id.
bool writeProperty(TRUserDataDAO& dao, uint64_t propertyID, const DTValue& value, uint64_t itemID,
                   KSError* error) {
    return dao.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, error);
}

} // namespace

bool TRDetailRowsWriteInt32Property(TRUserDataDAO& dao, uint64_t propertyID, int32_t value,
                                    uint64_t itemID, KSError* error) {
    return writeProperty(dao, propertyID, int32ValueOfSystemPropertyIDValue(propertyID, value),
                         itemID, error);
}

bool TRDetailRowsWriteDoubleProperty(TRUserDataDAO& dao, uint64_t propertyID, double value,
                                     uint64_t itemID, KSError* error) {
    return writeProperty(dao, propertyID, doubleValueOfSystemPropertyIDValue(propertyID, value),
                         itemID, error);
}

bool TRDetailRowsWriteStringProperty(TRUserDataDAO& dao, uint64_t propertyID,
                                     const std::string& value, uint64_t itemID, KSError* error) {
    return writeProperty(dao, propertyID, stringValueOfSystemPropertyIDValue(propertyID, value),
                         itemID, error);
}

bool TRDetailRowsWriteDataProperty(TRUserDataDAO& dao, uint64_t propertyID,
                                   std::span<const uint8_t> value, uint64_t itemID,
                                   KSError* error) {
    return writeProperty(dao, propertyID, blobValueOfSystemPropertyIDValue(propertyID, value),
                         itemID, error);
}

// Answers false in every case, so that a reader can report a missing row and return in one
// statement. The message goes to the log only; the error carries just the code for missing data.
// With expectation set, the missing row also counts as a failed KSExpect.
bool TRDetailRowsMissing(const std::string& message, KSError* error, bool expectation) {
    if (expectation)
        KSExpect(false);
    KSLogError("%@", message);
    KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
    return false;
}

// The result set comes back still standing on the place row, so a caller can read the columns of
// its own class from it without a second query. A failed query and a missing row are reported
// alike, and both give null.
std::shared_ptr<KSSqliteResultSet> TRDetailRowsReadPlace(TRUserDataDAO& dao,
                                                         TRMapAnnotation& annotation,
                                                         const char* kind, KSError* error) {
    uint64_t itemID = annotation.itemID();
    auto rs = dao.sqliteDB()->executeQueryWithIDValueIdColumnInTable(itemID, "item_id", "t_place");
    if (!rs || !rs->next()) {
        TRDetailRowsMissing(KSFormat("%s (%lu) not exist while getting its details.", kind, itemID),
                            error);
        return nullptr;
    }
    TRDetailRowsApplyPlaceRow(annotation, *rs);
    return rs;
}

void TRDetailRowsApplyPlaceRow(TRMapAnnotation& annotation, KSSqliteResultSet& rs) {
    // A row without a latitude or longitude has no position: read as 0 it
    // would put the place on the equator or the prime meridian.
    const bool placed = !rs.columnIsNull("latitude") && !rs.columnIsNull("longitude");
    // Only the low byte of the coordinate type counts, which matches the uint8_t the placemark
    // insert writes: a stored 258 would be read as 2.
    annotation.pureSetRecordCoordinateRecordType(
        placed
            ? TRLocationCoordinate{rs.doubleForColumn("latitude"), rs.doubleForColumn("longitude")}
            : TRLocationCoordinateInvalid,
        TRCoordinateType(rs.intForColumn("coord_type") & 0xFF));
    // A null altitude becomes TRCoordinateAltitudeNone, the reverse of the insert, which stores
    // that value as null. An altitude of 0 is thus kept apart from an unknown one.
    annotation.setRecordAltitude(
        float(rs.doubleForColumnDefaultValue("altitude", TRCoordinateAltitudeNone)));
    annotation.setAnnotationType(TRAnnotationType(rs.intForColumn("type")));
    annotation.setIconRotate(float(rs.doubleForColumn("icon_rotate")));
}

namespace {

// The placemark's own columns of its place row.
void applyPlacemarkColumns(TRUserPlacemark& placemark, KSSqliteResultSet& rs) {
    // A null scale has to default to 1.0, as a plain read would give 0 and leave an icon without
    // size.
    placemark.setIconScale(float(rs.doubleForColumnDefaultValue("icon_scale", 1.0)));
    if (!rs.columnIsNull("label_color")) {
        KSColor label = rs.colorForColumn("label_color");
        // A colour from 0xFF000000 upwards isn't taken: the placemark keeps the label colour it
        // had, just as for a null column. 0x64FF0000 lies below the limit and is set.
        if (label < 0xFF000000)
            placemark.setLabelColorAndAlpha(label);
    }
    placemark.setLabelScale(float(rs.doubleForColumnDefaultValue("label_scale", 1.0)));
}

} // namespace

// Fills a placemark from a row the caller has already fetched. Unlike getDetailDataFromUserDataDAO
// it runs no query and leaves the time zone offset alone.
void TRDetailRowsApplyPlacemarkRow(TRUserPlacemark& placemark, KSSqliteResultSet& rs) {
    TRDetailRowsApplyPlaceRow(placemark, rs);
    applyPlacemarkColumns(placemark, rs);
}

namespace {

// The low 32 bits of an integer column, as the 32-bit readers answer them.
int32_t lowBits(const std::optional<int64_t>& value, int32_t defaultValue = 0) {
    // The casts through unsigned types drop the high half and keep the bits of the low one:
    // 4294967297 gives 1, and 4294967295 gives -1.
    return value ? int32_t(uint32_t(uint64_t(*value))) : defaultValue;
}

} // namespace

// The counterpart of TRDetailRowsApplyPlacemarkRow for values already held in memory. Both must
// treat missing values alike (no position, no altitude, rotation 0, scales 1.0, label colour
// untouched), so a change to one belongs in the other too, or the same placemark would differ by
// the way it was loaded.
void TRDetailRowsApplyHeldPlacemarkRow(TRUserPlacemark& placemark, const TRHeldPlaceRow& row) {
    // The shared columns through the annotation, as the row reader sets them.
    TRMapAnnotation& annotation = placemark;
    const bool placed = row.latitude && row.longitude;
    annotation.pureSetRecordCoordinateRecordType(
        placed ? TRLocationCoordinate{*row.latitude, *row.longitude} : TRLocationCoordinateInvalid,
        TRCoordinateType(lowBits(row.coordType) & 0xFF));
    annotation.setRecordAltitude(float(row.altitude.value_or(TRCoordinateAltitudeNone)));
    annotation.setAnnotationType(TRAnnotationType(lowBits(row.type)));
    annotation.setIconRotate(float(row.iconRotate.value_or(0)));
    placemark.setIconScale(float(row.iconScale.value_or(1.0)));
    if (row.labelColor) {
        KSColor label = KSColor(lowBits(row.labelColor, int32_t(KSColorNone)));
        if (label < 0xFF000000)
            placemark.setLabelColorAndAlpha(label);
    }
    placemark.setLabelScale(float(row.labelScale.value_or(1.0)));
}

// ---- Base classes ----

bool TRItem::insertDetailToUserDataDAO(TRUserDataDAO&, KSError*) {
    // The error is left unset, so a caller learns of the failure from the result alone.
    return false;
}

bool TRItem::getDetailDataFromUserDataDAO(TRUserDataDAO&, KSError*) {
    return false;
}

// Success without writing anything: such an item needs no detail row unless its class overrides
// this. TRUserScreenshot calls it as the first step of its own insert.
bool TRUserNonMapItem::insertDetailToUserDataDAO(TRUserDataDAO&, KSError*) {
    return true;
}

bool TRUserNonMapItem::getDetailDataFromUserDataDAO(TRUserDataDAO&, KSError*) {
    return true;
}

// ---- Placemark ----

namespace {

// The placeholders are bound by position, 1 to 10, in the insert below. A column added or moved
// here needs its bind call renumbered there, or values land in the wrong columns.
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
    // The marker for an unknown altitude must not reach the table as a number; the null is turned
    // back into the marker on reading.
    if (coordinate.altitude == TRCoordinateAltitudeNone)
        statement.bindNull(5);
    else
        statement.bindDouble(5, coordinate.altitude);
    statement.bindInt64(6, uint8_t(coordinate.type));
    statement.bindDouble(7, iconScale());
    statement.bindDouble(8, iconRotate());
    // When TRDetailRowsStoredColor has no colour to store, the column becomes null, and reading
    // then leaves the placemark's label colour as it is.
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
        // The inner block ends this method's hold on the place row's result set before the dao is
        // asked for the time zone.
        auto rs = TRDetailRowsReadPlace(dao, *this, "placemark", error);
        if (!rs)
            return false;
        // The shared place columns were set by TRDetailRowsReadPlace; this reads the rest from the
        // same row.
        applyPlacemarkColumns(*this, *rs);
    }
    // The offset isn't a column of t_place, so it takes a lookup of its own by item id.
    setTimeZoneUTCOffset(dao.timeZoneOffsetForItemOfID(itemID()));
    return true;
}

// ---- Text overlay ----

namespace {

// Thirteen placeholders, bound by position in the insert below. Fill colour comes before line
// colour here, while the reader goes by column name and doesn't depend on the order.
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
    // An invalid region is stored as null. The reader starts from TRCoordinateRegionInvalid and so
    // gets the same state back.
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
    // The four colours are written as they are, without the null that a placemark's label colour
    // may get, and the reader takes them back without a check.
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
    // The text isn't kept in t_text_overlay but comes from the dao by item id. It is set before
    // the row is looked for, so it has changed even when the method then fails.
    setText(dao.labelTextOfItemID(itemID()));
    auto rs = dao.sqliteDB()->executeQueryWithIDValueIdColumnInTable(itemID(), "item_id",
                                                                     "t_text_overlay");
    if (!rs || !rs->next())
        return TRDetailRowsMissing(
            KSFormat("text overlay (%lu) not exist while getting its details.", itemID()), error);
    setBoxType(rs->uintForColumn("box_type"));
    setRecordCoordinateType(TRCoordinateType(rs->intForColumn("ctype")));
    setRotation(float(rs->doubleForColumn("text_rotation")));
    // Only the text scale has a default other than 0, since a text at scale 0 would have no size.
    setTextScale(float(rs->doubleForColumnDefaultValue("text_scale", 1.0)));
    setTextColor(KSColor(rs->unsignedIntegerForColumn("text_color")));
    setHaloColor(KSColor(rs->unsignedIntegerForColumn("halo_color")));
    setLineColor(KSColor(rs->unsignedIntegerForColumn("line_color")));
    setFillColor(KSColor(rs->unsignedIntegerForColumn("fill_color")));
    setLineWidth(float(rs->doubleForColumn("line_width")));
    TRCoordinateRegion region = TRCoordinateRegionInvalid;
    std::optional<std::span<const uint8_t>> blob = rs->dataNoCopyForColumn("text_bounding");
    // A blob of another length isn't decoded, and the region stays invalid while the rest of the
    // overlay still loads. The span is only a view of the column's bytes, so they are decoded
    // while the result set stands on this row.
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
    // The details are loaded into the origin item, not into the shortcut, and a failure there
    // becomes the shortcut's own result.
    return originItem_->getDetailDataFromUserDataDAO(dao, error);
}

// ---- Data table ----

bool TRUserDataTableItem::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    // A new table starts as an empty file: it is created in a temporary folder and then handed to
    // the directory manager, which files it under the item id. Reading opens the file that the
    // manager names for the same id.
    if (!KSExpect(dao.dirManager()))
        return false;
    std::string folder =
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.import");
    std::error_code ec;
    // The error code keeps this call from throwing and isn't looked at; if the folder can't be
    // made, opening the file below fails and is reported there.
    std::filesystem::create_directories(folder, ec);
    // A fresh identifier for each file keeps two tables created at the same time from sharing one
    // path.
    std::string path = platform::paths::join(folder, KSString::aUUID());
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            KSLogError("Can not create the empty table file %@", path);
            KSSetError(error,
                       KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                           "NSPOSIXErrorDomain", errno, "Can not create file", path));
            return false;
        }
        // Opening for writing has already created the file with no content, so there is nothing to
        // write. It is closed before its path is passed on.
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

// ---- Screenshot ----

namespace {

constexpr uint64_t kPropertyScreenshotRegion = 1;
constexpr int32_t kScreenshotSaveFormat = 1;
constexpr float kScreenshotQuality = 0.9f;
constexpr double kScreenshotThumbnailSide = 60;
constexpr uint32_t kContentModeAspectFit = 1;

// Where and when the picture was taken, for the photo's own metadata.
platform::Dictionary screenshotMetadata(const TRCoordinateRegionWithType& region) {
    TRLocationCoordinate centre{
        (region.region.southwest.latitude + region.region.northeast.latitude) / 2,
        (region.region.southwest.longitude + region.region.northeast.longitude) / 2};
    // The centre is in the region's own coordinate type and is converted before it goes into the
    // metadata; written as it is, it could name another place.
    TRLocationCoordinate wgs = TRCoordinateConvertType(region.type, TRCoordinateTypeReal, centre);
    platform::Dictionary gps;
    // A centre that isn't finite or lies out of range leaves out the four position entries, while
    // the date and time are still written.
    if (std::isfinite(wgs.latitude) && std::isfinite(wgs.longitude) &&
        std::fabs(wgs.latitude) <= 90 && std::fabs(wgs.longitude) <= 180) {
        // The sign goes into the reference letter and the number is stored without it: -33.5 gives
        // "S" and 33.5. Zero counts as north, and as east for the longitude.
        gps["LatitudeRef"] = platform::Value(std::string(wgs.latitude < 0 ? "S" : "N"));
        gps["Latitude"] = platform::Value(std::fabs(wgs.latitude));
        gps["LongitudeRef"] = platform::Value(std::string(wgs.longitude < 0 ? "W" : "E"));
        gps["Longitude"] = platform::Value(std::fabs(wgs.longitude));
    }
    std::time_t now = std::time_t(platform::wallSeconds());
    std::tm utc{};
    // GPS stamps in photo metadata are in UTC, hence gmtime_r and not local time.
    gmtime_r(&now, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 5 give "2024:03:05".
    gps["DateStamp"] = platform::Value(
        KSFormat("%04d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday));
    gps["TimeStamp"] =
        platform::Value(KSFormat("%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec));
    platform::Dictionary metadata;
    metadata[KSImagePropertyGPSDictionary] = platform::Value(std::move(gps));
    return metadata;
}

} // namespace

// Stores the region, the full picture and the thumbnail, and last links both pictures to the
// item's row. The order matters, as later steps use the image ids of earlier ones. The first step
// that fails ends the method, which doesn't itself undo the steps before it.
bool TRUserScreenshot::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!TRUserNonMapItem::insertDetailToUserDataDAO(dao, error) || !KSExpect(dao.sqliteDB()))
        return false;
    // Checked before the first write, so a screenshot without a picture leaves nothing behind in
    // the store.
    if (!image_) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed,
                              "A screenshot needs its picture", std::nullopt));
        return false;
    }
    uint64_t shotID = itemID();
    if (!dao.updateItemOfIDRegionType(shotID, region_.region, region_.type)) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed,
                              "Can not store the region of a screenshot", std::nullopt));
        return false;
    }
    auto full = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
    full->setOriginalFileType("jpg");
    full->setImage(image_);
    if (!dao.insertUserImageWithMetadataSaveFormatCompressionQuality(
            full, screenshotMetadata(region_), kScreenshotSaveFormat, kScreenshotQuality, error))
        return false;
    auto thumbnail = std::make_shared<TRUserImage>(TRUserImageTypeMediaThumbnailIcon);
    thumbnail->setOriginalFileType("jpg");
    thumbnail->setImage(image_);
    // The picture is first brought down to fit the 60-point square with its proportions kept, so
    // 1200 x 800 would become 60 x 40. The framing after it then works on the small picture, not
    // on the full one.
    thumbnail->updateImageToFitSizeScaleContentModeForceSize(
        KSGSize{kScreenshotThumbnailSide, kScreenshotThumbnailSide}, 1.0, kContentModeAspectFit,
        false);
    thumbnail->setImage(preparedMediaThumbnailForSize(thumbnail->image(), kScreenshotThumbnailSide,
                                                      kScreenshotThumbnailSide));
    // The reference needs the full picture's id, so that picture must have been inserted before
    // this point.
    thumbnail->setReferenceImageID(full->imageID());
    if (!dao.addUserImage(thumbnail, error))
        return false;
    // The placeholders follow the column order: the thumbnail becomes the item's icon and the full
    // picture its image. Swapped, lists would load the full picture as the icon.
    if (!dao.sqliteDB()->executeUpdate("UPDATE t_item SET icon_id = ?, image_id = ? WHERE id = ?",
                                       thumbnail->imageID(), full->imageID(), shotID)) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed,
                              "Can not store the pictures of a screenshot", std::nullopt));
        return false;
    }
    return true;
}

bool TRUserScreenshot::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!KSExpect(dao.sqliteDB() && dao.dirManager()))
        return false;
    // The condition on property_id also drops the rows that the outer join fills with nulls. An
    // item without its region property therefore gives no row and counts as missing, even if it
    // has an image id.
    auto rs = dao.sqliteDB()->executeQuery(
        "SELECT image_id, value FROM t_item LEFT OUTER JOIN t_property_lkp ON "
        "t_property_lkp.item_id = t_item.id WHERE t_item.id = ? AND property_id = ?",
        itemID(), kPropertyScreenshotRegion);
    if (!rs || !rs->next())
        return TRDetailRowsMissing(
            KSFormat("No tiled map detail data found for screenshot with id %lu", itemID()), error);
    // At scale 1.0 the picture's size in points equals its size in bitmap pixels.
    image_ = dao.dirManager()->imageOfIDScale(rs->unsignedIntegerForColumn("image_id"), 1.0);
    region_ = KSSqliteResultSetExt::coordinateRegionWithTypeForColumn(*rs, "value");
    return true;
}
