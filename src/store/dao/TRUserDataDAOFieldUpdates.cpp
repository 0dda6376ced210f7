// Item field updates: one attribute of an item per call, each stamping the
// item's update date; and the item's own style values kept as JSON in the
// row's style column (whose writes leave the update date alone).

#include <optional>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/values/KSColor.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/dao/TRUserDataDAOQueries.h"

using namespace TRUserDataDAOQueries;

namespace {

// Named as the expectation texts in the log name them.
constexpr uint64_t TRItemIDInvalid = 0;
constexpr uint32_t TRUserItemTypeMultiPolyline = 6;

// System property ids handed to the typed setters below. The region one is written by
// updateItemOfIDRegionType and dropped again by updatePlaceOfIDCoordinate.
constexpr uint64_t kSystemPropertyRegion = 1;
constexpr uint64_t kSystemPropertyNote = 2;

// Both ends belong to the range: updateItemOfIDIndicatorIndex keeps 1 and 100000 and stores
// anything outside as no index.
constexpr uint32_t kIndicatorIndexMin = 1;
constexpr uint32_t kIndicatorIndexMax = 100000;
// Marks a missing altitude and is stored as NULL, so that 0 stays a real height. It is compared
// with ==, which works because -100000 is held exactly in floating point.
constexpr double kNoAltitude = -100000;
// Opaque white is the default icon tint, so it is stored as no colour.
constexpr uint32_t kOpaqueWhite = 0x64FFFFFF;

// Image types that updateItemOfIDIconID treats as belonging to a single item and may delete once
// the item takes another icon. Images of other types stay when an item stops using them.
constexpr uint8_t kImageTypeItemIcon = 5;
constexpr uint8_t kImageTypeIconThumbnail = 7;

// The colour is packed with its alpha in the top byte, and 0xFF there means that no colour is set.
// 0xFF123456 >> 24 gives 0xFF, so it is no colour; 0x64FFFFFF gives 0x64, so it is one.
bool hasNoColour(uint32_t packed) {
    return (packed >> 24) == 0xFF;
}

// Stores a missing colour as NULL, so the marker value itself does not reach the database.
platform::Value colourOrNull(uint32_t packed) {
    return hasNoColour(packed) ? platform::Value() : platform::Value(packed);
}

// Gives null when the item's class does not keep encoded styles, and also for an empty item
// pointer. The result points into the shared item and must not outlive it.
TREncodedStyleSupportItem* encodedStyleSupport(const std::shared_ptr<TRItem>& item) {
    return dynamic_cast<TREncodedStyleSupportItem*>(item.get());
}

} // namespace

// The parent ids are read upwards from the new parent; UNION keeps each id
// once, so rows whose parents already run in a circle end the read too.
bool TRUserDataDAOQueries::canMoveItemUnderParent(KSSqliteDatabase& db, uint64_t itemID,
                                                  uint64_t parentID, KSError* error) {
    // The walk starts with the new parent itself, so moving an item under itself is caught as
    // well. With 1 above 2 above 3, moving 1 under 3 reads 3, 2, 1 and finds 1, so it is refused;
    // moving 3 under 1 reads 1 and its parents, does not meet 3, and is allowed.
    std::optional<bool> below =
        exists(db, error,
               "WITH RECURSIVE up(id) AS (SELECT ? UNION SELECT t_item.parent_id FROM t_item, up "
               "WHERE t_item.id = up.id) SELECT 1 FROM up WHERE id = ? LIMIT 1",
               parentID, itemID);
    // No answer means that the check could not be made. The move is refused then, since a circle
    // in the tree must not get in because of a failed read.
    if (!below)
        return false;
    if (!*below)
        return true;
    KSLogError("Can not move item %lu under item %lu, which is the item itself or lies below it",
               itemID, parentID);
    // The refusal has its own code in the DAO's error domain, so a caller can tell it from a
    // database error and show the text to the user.
    KSSetError(error,
               KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                   TRUserDataDAOErrorDomain, TRUserDataDAOErrorMoveBelowItself,
                   KSFormat("Item %lu can not be moved under itself or its own items", itemID),
                   std::nullopt));
    return false;
}

// ---- Columns of the item row

bool TRUserDataDAO::updateItemOfIDGUID(uint64_t itemID, const std::optional<std::string>& guid,
                                       KSError* error) {
    if (itemID == 0)
        return false;
    return update(*m_sqliteDB, error, "UPDATE t_item SET guid = ?, update_date = ? WHERE id = ?",
                  platform::Value(guid), platform::wallSeconds(), itemID);
}

bool TRUserDataDAO::updateItemOfIDName(uint64_t itemID, const std::optional<std::string>& name) {
    if (itemID == 0)
        return false;
    return update(*m_sqliteDB, nullptr, "UPDATE t_item SET name = ?, update_date = ? WHERE id = ?",
                  platform::Value(name), platform::wallSeconds(), itemID);
}

bool TRUserDataDAO::updateItemOfIDDescription(uint64_t itemID,
                                              const std::optional<std::string>& description) {
    if (itemID == 0)
        return false;
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET description = ?, update_date = ? WHERE id = ?",
                  platform::Value(description), platform::wallSeconds(), itemID);
}

bool TRUserDataDAO::updateItemOfIDSubtype(uint64_t itemID, uint32_t subtype) {
    if (itemID == 0)
        return false;
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET subtype = ?, update_date = ? WHERE id = ?", subtype,
                  platform::wallSeconds(), itemID);
}

// Both texts are written on each call, so a caller that changes one of them has to pass the
// present value of the other too.
bool TRUserDataDAO::updateItemOfIDNameDescription(uint64_t itemID,
                                                  const std::optional<std::string>& name,
                                                  const std::optional<std::string>& description) {
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET name = ?, description = ?, update_date = ? WHERE id = ?",
                  platform::Value(name), platform::Value(description), platform::wallSeconds(),
                  itemID);
}

// The label text lives in the short_name column, which
// updatePlaceOfIDNameLabelTextIconIDAnnotationTypeDisplayModeParentCategoryID writes as well.
bool TRUserDataDAO::updateItemOfIDLabelText(uint64_t itemID,
                                            const std::optional<std::string>& labelText) {
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET short_name = ?, update_date = ? WHERE id = ?",
                  platform::Value(labelText), platform::wallSeconds(), itemID);
}

bool TRUserDataDAO::updateItemOfIDNameDescriptionParentCategoryID(
    uint64_t itemID, const std::optional<std::string>& name,
    const std::optional<std::string>& description, uint64_t parentCategoryID, KSError* error) {
    // Checked before anything is written, so a refused move leaves the name and description as
    // they were too.
    if (!canMoveItemUnderParent(*m_sqliteDB, itemID, parentCategoryID, error))
        return false;
    // One past the highest index puts the item last: if the category's highest is 7, the item gets
    // 8. It is read before the update, while the item still has its old place.
    int64_t orderIndex = maxOrderIndexOfCategoryID(parentCategoryID) + 1;
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET name = ?, description = ?, parent_id = ?, order_idx = ?, "
                  "update_date = ? WHERE id = ?",
                  platform::Value(name), platform::Value(description), parentCategoryID, orderIndex,
                  platform::wallSeconds(), itemID);
}

// Moves the item to the end of the new category. Both ids must be real, and the new parent must
// not be the item or lie below it; otherwise nothing is written.
bool TRUserDataDAO::updateItemOfIDParentCategoryID(uint64_t itemID, uint64_t parentCategoryID,
                                                   KSError* error) {
    if (!KSExpect(itemID != TRItemIDInvalid) || !KSExpect(parentCategoryID != TRItemIDInvalid))
        return false;
    if (!canMoveItemUnderParent(*m_sqliteDB, itemID, parentCategoryID, error))
        return false;
    int64_t orderIndex = maxOrderIndexOfCategoryID(parentCategoryID) + 1;
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET parent_id = ?, order_idx = ?, update_date = ? WHERE id = ?",
                  parentCategoryID, orderIndex, platform::wallSeconds(), itemID);
}

// An icon made for this item alone (types 5 and 7) goes with the change,
// unless other items have come to use it too (copies share their icon).
bool TRUserDataDAO::updateItemOfIDIconID(uint64_t itemID, uint64_t iconID, KSError* error) {
    // These stay 0 when the join finds no row, which is the case for an item without an icon or
    // with an icon id that has no image row. Nothing is deleted then.
    uint64_t oldIconID = 0;
    int64_t oldImageType = 0;
    // The old icon has to be read before the update, which overwrites the id that leads to it.
    auto rs = query(*m_sqliteDB, error,
                    "SELECT icon_id, t_image.type AS image_type FROM t_item, t_image WHERE "
                    "t_item.icon_id = t_image.id and t_item.id = ?",
                    itemID);
    if (!rs)
        return false;
    if (rs->next()) {
        oldIconID = rs->unsignedIntegerForColumnIndex(0);
        oldImageType = rs->int64ForColumnIndex(1);
    }
    // Closed before the update, so that no read of t_item is still open on this connection while
    // the table is written.
    rs->close();
    if (!update(*m_sqliteDB, error, "UPDATE t_item SET icon_id = ?, update_date = ? WHERE id = ?",
                iconID, platform::wallSeconds(), itemID))
        return false;
    bool ownIcon = oldImageType == kImageTypeItemIcon || oldImageType == kImageTypeIconThumbnail;
    // Setting the same icon again must stop here, or the icon just written to the row could be
    // taken for the old one. A shared icon of another type stays as well, even when no item uses
    // it any more.
    if (oldIconID == 0 || oldIconID == iconID || !ownIcon)
        return true;
    // Counted after the change, so this item no longer counts; a failed
    // deletion answers NO and the caller's runner puts the row back.
    if (countOfItemsUsingImageID(oldIconID) != 0)
        return true;
    return deleteImageOfID(oldIconID, error);
}

bool TRUserDataDAO::updateItemOfIDIconColorAndAlpha(uint64_t itemID, uint32_t iconColorAndAlpha) {
    // Two inputs end as NULL: opaque white, and any colour with 0xFF in its top byte. Half-clear
    // white such as 0x32FFFFFF is stored as a number. A reader of NULL can't tell which of the two
    // was given.
    platform::Value color =
        iconColorAndAlpha == kOpaqueWhite ? platform::Value() : colourOrNull(iconColorAndAlpha);
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET icon_color = ?, update_date = ? WHERE id = ?", color,
                  platform::wallSeconds(), itemID);
}

// Changes just the reference. Unlike updateItemOfIDIconID, it does not look at the previous image,
// so a caller that wants that image gone must delete it separately.
bool TRUserDataDAO::updateItemOfIDMediaID(uint64_t itemID, uint64_t mediaID, KSError* error) {
    return update(*m_sqliteDB, error,
                  "UPDATE t_item SET image_id = ?, update_date = ? WHERE id = ?", mediaID,
                  platform::wallSeconds(), itemID);
}

bool TRUserDataDAO::updateItemOfIDDisplayMode(uint64_t itemID, uint32_t displayMode) {
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET display_mode = ?, update_date = ? WHERE id = ?", displayMode,
                  platform::wallSeconds(), itemID);
}

bool TRUserDataDAO::updateItemOfIDIndicatorIndex(uint64_t itemID, int64_t indicatorIndex) {
    // The unsigned bounds widen to the signed 64-bit type of the index, so a negative index
    // compares as negative. 0, -1 and 100001 are stored as NULL, which clears an earlier index; 1
    // and 100000 are stored as given.
    bool inRange = indicatorIndex >= kIndicatorIndexMin && indicatorIndex <= kIndicatorIndexMax;
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET indicator_index = ?, update_date = ? WHERE id = ?",
                  inRange ? platform::Value(indicatorIndex) : platform::Value(),
                  platform::wallSeconds(), itemID);
}

bool TRUserDataDAO::updateItemOfIDRemindDistance(uint64_t itemID, int64_t remindDistance) {
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET remind_distance = ?, update_date = ? WHERE id = ?",
                  remindDistance, platform::wallSeconds(), itemID);
}

// A category becomes a multi-line and nothing else.
bool TRUserDataDAO::changeItemTypeOfCategoryID(uint32_t itemType, uint64_t categoryID) {
    if (!KSExpect(itemType == TRUserItemTypeMultiPolyline))
        return false;
    return update(*m_sqliteDB, nullptr, "UPDATE t_item SET type = ?, update_date = ? WHERE id = ?",
                  itemType, platform::wallSeconds(), categoryID);
}

// A change to one item runs through the same code as a bulk change, with the item as the single
// root. No progress callback, id collections or quit flag are passed, so the caller learns the
// outcome from the result and the error alone.
bool TRUserDataDAO::updateShowOnMapOfItem(bool showOnMap, const std::shared_ptr<TRItem>& item,
                                          KSError* error) {
    if (!item || item->itemID() == 0)
        return false;
    return updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
        ItemList{item}, showOnMap, {}, nullptr, nullptr, nullptr, error);
}

// ---- System properties

bool TRUserDataDAO::updateSystemPropertyOfIDWithInt32ValueForItemOfID(uint64_t propertyID,
                                                                      int32_t value,
                                                                      uint64_t itemID,
                                                                      KSError* error) {
    // The four typed setters differ just in how they wrap the value for the property id; the write
    // itself is shared with custom properties. The wrapped value is a local, so its address is
    // good for the length of the call.
    DTValue typed = int32ValueOfSystemPropertyIDValue(TRSystemPropertyID(propertyID), value);
    return updatePropertyOfIDWithValueForItemOfID(propertyID, &typed, itemID, error);
}

bool TRUserDataDAO::updateSystemPropertyOfIDWithDoubleValueForItemOfID(uint64_t propertyID,
                                                                       double value,
                                                                       uint64_t itemID,
                                                                       KSError* error) {
    DTValue typed = doubleValueOfSystemPropertyIDValue(TRSystemPropertyID(propertyID), value);
    return updatePropertyOfIDWithValueForItemOfID(propertyID, &typed, itemID, error);
}

// An absent string is passed on as a null pointer, meaning no value, while an empty string is
// passed as a real value. Callers must keep the two apart.
bool TRUserDataDAO::updateSystemPropertyOfIDWithStringValueForItemOfID(
    uint64_t propertyID, const std::optional<std::string>& value, uint64_t itemID, KSError* error) {
    // The view borrows the caller's string, which outlives this call, so the text is not copied
    // here.
    std::optional<std::string_view> text;
    if (value)
        text = *value;
    DTValue typed = stringValueOfSystemPropertyIDValue(TRSystemPropertyID(propertyID), text);
    return updatePropertyOfIDWithValueForItemOfID(propertyID, value ? &typed : nullptr, itemID,
                                                  error);
}

bool TRUserDataDAO::updateSystemPropertyOfIDWithDataValueForItemOfID(
    uint64_t propertyID, const std::optional<std::vector<uint8_t>>& value, uint64_t itemID,
    KSError* error) {
    // Handled before the wrapping, because there are no bytes to build a blob value from. As with
    // strings, absent data goes on as a null pointer and an empty vector as a value.
    if (!value)
        return updatePropertyOfIDWithValueForItemOfID(propertyID, nullptr, itemID, error);
    DTValue typed = blobValueOfSystemPropertyIDValue(TRSystemPropertyID(propertyID), *value);
    return updatePropertyOfIDWithValueForItemOfID(propertyID, &typed, itemID, error);
}

// The note is a system property and not a column of t_item, so it takes the property path. The
// caller gets no error details, just the result.
bool TRUserDataDAO::updateItemOfIDNote(uint64_t itemID, const std::optional<std::string>& note) {
    return updateSystemPropertyOfIDWithStringValueForItemOfID(kSystemPropertyNote, note, itemID,
                                                              nullptr);
}

bool TRUserDataDAO::updateItemOfIDRegionType(uint64_t itemID, const TRCoordinateRegion& region,
                                             TRCoordinateType coordinateType) {
    // The coordinate type is encoded into the blob together with the region, because the numbers
    // can't be read correctly without knowing the system they are in.
    return updateSystemPropertyOfIDWithDataValueForItemOfID(
        kSystemPropertyRegion, TRCoordinateRegionEncodeBlobWithType(coordinateType, region), itemID,
        nullptr);
}

// ---- Custom property values

// The previous photo or file is removed only after the new value is written,
// and only when no other value still names it (the delete calls check).
bool TRUserDataDAO::updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
    uint64_t itemID, const std::shared_ptr<TRPropertyRelationItem>& relation,
    const std::shared_ptr<TRUserFeatureClass>& featureClass,
    TRStyleDictionary* styleChangedByValues, KSError* error) {
    if (!KSExpect(relation != nullptr) || !KSExpect(relation->property() != nullptr))
        return false;
    const TRPropertyItem& property = *relation->property();
    uint64_t propertyID = property.propertyID();
    uint64_t oldFileID = 0;
    uint64_t oldImageID = 0;
    // The old id must be fetched now, since the write below replaces the value that holds it. A
    // property has one value type, so at most one of the two ids is set.
    if (property.valueType() == TRPropertyValueTypeFile)
        oldFileID = queryFileIDOfPropertyIDItemID(propertyID, itemID);
    else if (property.valueType() == TRPropertyValueTypePhoto)
        oldImageID = queryImageIDOfPropertyIDItemID(propertyID, itemID);

    if (!updatePropertyOfIDWithValueForItemOfID(propertyID, &relation->value(), itemID, error))
        return false;

    bool ok = true;
    if (featureClass) {
        // Restyling is worth its cost just when a rule of the class refers to this property. Rules
        // refer to properties by name, so the match is on the name and not on the id.
        auto referNames = featureClass->allRuleReferNames();
        if (referNames && referNames->count(property.name()) != 0) {
            // The three false flags leave the item's class binding, its tags and its title alone;
            // this call is made for the style. What changed is reported through
            // styleChangedByValues.
            ok =
                updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
                    itemID, featureClass, false, false, false, {}, nullptr, styleChangedByValues,
                    nullptr, error);
            if (!ok)
                return false;
        }
    }
    // Must stay after the write, as the delete call looks for values that still name the image. If
    // photo 12 is replaced by photo 12 again, the check finds the new value and keeps the image.
    if (oldImageID != 0)
        ok = deleteImageOfIDOfPropertyID(oldImageID, propertyID, error);
    // Both branches may assign the result without losing a failure, because at most one of the old
    // ids is not 0.
    if (oldFileID != 0)
        ok = deleteFileOfID(oldFileID, error);
    return ok;
}

// ---- Places

bool TRUserDataDAO::updatePlaceOfIDAltitude(uint64_t placeID, double altitude) {
    // NULL stands for an unknown altitude, while sea level is stored as 0.
    platform::Value value = altitude == kNoAltitude ? platform::Value() : platform::Value(altitude);
    return updateTableOfItemIDWithValuesUpdateItemDate("t_place", placeID, {{"altitude", value}},
                                                       true, nullptr);
}

// A timestamp of 0 means no time and is stored as NULL. With updateItemDate false the item's
// update date stays as it was, which suits a caller that stamps the item itself or doesn't want it
// to count as changed.
bool TRUserDataDAO::updatePlaceOfIDTimestamp(uint64_t placeID, double timestamp,
                                             bool updateItemDate) {
    if (placeID == 0)
        return false;
    // Imports write a time per placemark: one kept statement, not an update
    // text built for every call.
    TRRowStatement statement(*m_sqliteDB, "UPDATE t_place SET time = ? WHERE item_id = ?",
                             nullptr);
    if (!statement)
        return false;
    if (timestamp == 0)
        statement.bindNull(1);
    else
        statement.bindDouble(1, timestamp);
    // Parameters are bound by position, counted from 1 in the order of the question marks: the
    // time first, then the item id.
    statement.bindUInt64(2, placeID);
    // The item is stamped after the time has been written, so a failed write does not make the
    // item look changed.
    return statement.step(nullptr) && (!updateItemDate || updateItemDateOfID(placeID, nullptr));
}

bool TRUserDataDAO::updatePlaceOfIDIconScale(uint64_t placeID, double iconScale) {
    return updateTableOfItemIDWithValuesUpdateItemDate(
        "t_place", placeID, {{"icon_scale", platform::Value(iconScale)}}, true, nullptr);
}

bool TRUserDataDAO::updatePlaceOfIDIconRotate(uint64_t placeID, double iconRotate) {
    return updateTableOfItemIDWithValuesUpdateItemDate(
        "t_place", placeID, {{"icon_rotate", platform::Value(iconRotate)}}, true, nullptr);
}

bool TRUserDataDAO::updatePlaceOfIDLabelColorAndAlpha(uint64_t placeID,
                                                      uint32_t labelColorAndAlpha) {
    // Unlike the icon tint, opaque white is stored here as a number: 0x64FFFFFF goes in as it is,
    // and just a top byte of 0xFF gives NULL.
    return updateTableOfItemIDWithValuesUpdateItemDate(
        "t_place", placeID, {{"label_color", colourOrNull(labelColorAndAlpha)}}, true, nullptr);
}

// A moved place drops its recorded region (system property 1): it is
// worked out again from the new coordinate when next needed.
bool TRUserDataDAO::updatePlaceOfIDCoordinate(uint64_t placeID, const TRCoordinate3D& coordinate,
                                              KSError* error) {
    if (placeID == 0)
        return false;
    platform::Value altitude = coordinate.altitude == kNoAltitude
                                   ? platform::Value()
                                   : platform::Value(double(coordinate.altitude));
    // Position, coordinate type and altitude go into one statement, so the row can't end up with a
    // new latitude beside an old longitude, or with numbers read in the wrong coordinate system.
    if (!updateTableOfItemIDWithValuesUpdateItemDate(
            "t_place", placeID,
            {{"latitude", platform::Value(coordinate.latlng.latitude)},
             {"longitude", platform::Value(coordinate.latlng.longitude)},
             {"coord_type", platform::Value(uint8_t(coordinate.type))},
             {"altitude", altitude}},
            true, error))
        return false;
    // Reached after the coordinate is stored, so false here means that the place has moved but its
    // old region may still be recorded. The caller has to undo the move in that case.
    return deleteSystemPropertyOfIDForItemID(1, placeID, error);
}

bool TRUserDataDAO::updatePlaceOfIDLabelScale(uint64_t placeID, double labelScale) {
    return updateTableOfItemIDWithValuesUpdateItemDate(
        "t_place", placeID, {{"label_scale", platform::Value(labelScale)}}, true, nullptr);
}

// The place goes to the end of the category even when it already was in it.
bool TRUserDataDAO::updatePlaceOfIDNameLabelTextIconIDAnnotationTypeDisplayModeParentCategoryID(
    uint64_t placeID, const std::optional<std::string>& name,
    const std::optional<std::string>& labelText, uint64_t iconID, uint8_t annotationType,
    uint32_t displayMode, uint64_t parentCategoryID, KSError* error) {
    // Comes before both updates, so a refused move changes neither t_place nor t_item.
    if (!canMoveItemUnderParent(*m_sqliteDB, placeID, parentCategoryID, error))
        return false;
    // The annotation type is in t_place, the other values are in t_item. The item date is not
    // asked for here because the t_item update below sets it in the same statement.
    if (!updateTableOfItemIDWithValuesUpdateItemDate(
            "t_place", placeID, {{"type", platform::Value(annotationType)}}, false, nullptr))
        return false;
    int64_t orderIndex = maxOrderIndexOfCategoryID(parentCategoryID) + 1;
    return update(*m_sqliteDB, nullptr,
                  "UPDATE t_item SET name = ?, short_name = ?, icon_id = ?, display_mode = ?, "
                  "parent_id = ?, order_idx = ?, update_date = ? WHERE id = ?",
                  platform::Value(name), platform::Value(labelText), iconID, displayMode,
                  parentCategoryID, orderIndex, platform::wallSeconds(), placeID);
}

// The status row is keyed by the map's item id, so the same id finds the t_item row whose update
// date is stamped along with it.
bool TRUserDataDAO::updateDownloadStatusOfTiledMapID(int32_t status, uint64_t tiledMapID,
                                                     KSError* error) {
    return updateTableOfItemIDWithValuesUpdateItemDate("t_tiled_map_download_info", tiledMapID,
                                                       {{"status", platform::Value(status)}}, true,
                                                       error);
}

// ---- Encoded styles

bool TRUserDataDAO::getEncodedStylesOfItem(const std::shared_ptr<TRItem>& item, KSError*) {
    if (!item || item->itemID() == 0)
        return true;
    TREncodedStyleSupportItem* styled = encodedStyleSupport(item);
    if (!styled)
        return true;
    // Cleared before the read, so a style that is no longer in the row does not live on in the
    // item. A row without styles leaves the item with none.
    styled->clearAllEncodeStyles();
    std::optional<TRStyleDictionary> styles = encodedStylesOfItemID(item->itemID());
    if (styles)
        for (const auto& [styleID, value] : *styles)
            styled->setStyleOfIDWithEncodedStyleValue(styleID, value);
    return true;
}

// No value means that there is no id or no stored text. Callers treat that like an empty set of
// styles.
std::optional<TRStyleDictionary> TRUserDataDAO::encodedStylesOfItemID(uint64_t itemID) {
    if (itemID == 0)
        return std::nullopt;
    std::optional<std::string> text =
        m_sqliteDB->queryString("SELECT style FROM t_item WHERE id = ?", itemID);
    if (!text)
        return std::nullopt;
    return TRFeatureStyle::styleValuesFromJSONEncodedString(*text);
}

// Writes the whole column, so a style missing from the dictionary is lost from the row; pass the
// full set and not just the changes. An id of 0 counts as success, unlike in the column setters
// above that answer false for it.
bool TRUserDataDAO::updateEncodedStylesForItemOfID(const TRStyleDictionary& styles,
                                                   uint64_t itemID) {
    if (itemID == 0)
        return true;
    std::optional<std::string> json = TRFeatureStyle::JSONEncodedStringFromStyleValues(styles);
    return update(*m_sqliteDB, nullptr, "UPDATE t_item SET style = ? WHERE id = ?",
                  platform::Value(json), itemID);
}

// Saves the styles the item holds in memory, the reverse of getEncodedStylesOfItem. Load them
// first, or the stored ones are overwritten by whatever the item has.
bool TRUserDataDAO::updateEncodedStylesForItem(const std::shared_ptr<TRItem>& item) {
    if (!item)
        return true;
    // An item that keeps no encoded styles has nothing to say about the column.
    TREncodedStyleSupportItem* styled = encodedStyleSupport(item);
    if (!styled)
        return true;
    return updateEncodedStylesForItemOfID(styled->encodedStyles(), item->itemID());
}

// Reads the stored set, changes one entry and writes all of it back: with styles 3 and 5 stored,
// setting 5 keeps 3 as it was. An item object already in memory doesn't learn of the change.
bool TRUserDataDAO::updateEncodedStyleWithValueForItemOfID(TRFeatureStyleID styleID,
                                                           const platform::Value& value,
                                                           uint64_t itemID) {
    TRStyleDictionary styles = encodedStylesOfItemID(itemID).value_or(TRStyleDictionary{});
    styles[styleID] = value;
    return updateEncodedStylesForItemOfID(styles, itemID);
}

// Saves one style when it differs from what the item holds, and keeps item and row in step. True
// with changed false means that the value was already there; false means bad arguments, no style
// support or a failed write.
bool TRUserDataDAO::checkAndSaveEncodedStyleOfIDWithValueForItemChanged(
    TRFeatureStyleID styleID, const platform::Value& value, const std::shared_ptr<TRItem>& item,
    bool* changed) {
    // Set at the start, so each early return leaves the caller a defined answer.
    if (changed)
        *changed = false;
    if (styleID == 0 || !item || item->itemID() == 0)
        return false;
    TREncodedStyleSupportItem* styled = encodedStyleSupport(item);
    if (!styled)
        return false;
    // The base is a copy of the item's styles in memory and not the stored column. The item must
    // have been loaded before, as this set replaces the column as a whole.
    TRStyleDictionary styles = styled->encodedStyles();
    // Stays empty when the style isn't set, so the comparison can tell an unset style from one
    // with a value.
    std::optional<platform::Value> current;
    if (auto found = styles.find(styleID); found != styles.end())
        current = found->second;
    if (TRFeatureStyle::isStyleValueEqualsToValueForStyleID(current, value, styleID))
        return true;
    styles[styleID] = value;
    if (!updateEncodedStylesForItemOfID(styles, item->itemID()))
        return false;
    // The item is changed after the row, so a failed write leaves it with the styles it had
    // before.
    styled->setStyleOfIDWithEncodedStyleValue(styleID, value);
    if (changed)
        *changed = true;
    return true;
}
