// Property definitions (t_property) and the values items hold for them
// (t_property_lkp). Photo and file values own their image or attached file,
// which goes with the last value naming it.

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include <sqlite3.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Clock.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/dao/TRUserDataDAOErrors.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/files/TRUserDataDirManager.h"

using namespace TRUserDataDAOQueries;

namespace {

// Passed to nextSequenceOfID for a new image id. Property ids use a sequence number of their own,
// below.
constexpr uint32_t kImageSequenceID = 2;
constexpr uint32_t kPropertySequenceID = 3;
// The member statements in this file bind this value to "type <> ?", so an item of this type is
// not counted as a member even when its feature_class_id names the class.
constexpr uint32_t kItemTypeGISLayer = 70;

// The item is bound first and the property second. REPLACE makes writing the same pair twice leave
// one row with the later value, so callers need not check for an existing row.
constexpr std::string_view kReplaceValue =
    "REPLACE INTO t_property_lkp (item_id, property_id, value) VALUES (?, ?, ?)";
constexpr std::string_view kDeleteValue =
    "DELETE FROM t_property_lkp WHERE item_id = ? AND property_id = ?";
// Takes the property first and the item second, the reverse of kDeleteValue and kReplaceValue.
// Both are integer ids, so swapped arguments would compile and simply find the wrong row or none.
constexpr std::string_view kSelectValue =
    "SELECT value FROM t_property_lkp WHERE property_id = ? AND item_id = ?";
constexpr std::string_view kInsertProperty =
    "INSERT INTO t_property (id, order_idx, name, type, value_type, options, feature_class_id, "
    "insert_date, update_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Members of a class leave out GIS layers, which carry a class for styling only.
constexpr std::string_view kMoveMatchingValues =
    "UPDATE t_property_lkp SET property_id = ? WHERE property_id = ? AND item_id IN(SELECT id "
    "FROM t_item WHERE type <> ? AND feature_class_id = ?)";
// The parameters are new property, default, excluded type, class, and the new property again. The
// NOT IN part passes over members that already hold a row for the property, which a plain INSERT
// would collide with.
constexpr std::string_view kDefaultForMembersWithoutValue =
    "INSERT INTO t_property_lkp SELECT item_id, ?, ? FROM (SELECT id AS item_id FROM t_item "
    "WHERE type <> ? AND feature_class_id = ? AND id NOT IN(SELECT item_id FROM t_property_lkp "
    "WHERE property_id = ?))";
// Has no check for rows already there, so it suits only a property that no member holds yet, such
// as one whose id was just drawn from the sequence.
constexpr std::string_view kDefaultForAllMembers =
    "INSERT INTO t_property_lkp SELECT t_item.id, ?, ? FROM t_item WHERE type <> ? AND "
    "feature_class_id = ?";

// A null pointer becomes SQL NULL. The row is still written, so the item then holds the property
// with an empty value, which differs from having no row: existPropertyOfIDForItemID answers true
// for it.
platform::Value blobOfValue(const DTValue* value) {
    return value ? platform::Value(value->propertyValueBlob()) : platform::Value();
}

// The stored bytes of one value: nothing without a row or for NULL. Text
// columns are read as their UTF-8 bytes, as a blob column would hold them.
std::optional<platform::Bytes> valueBytes(KSSqliteResultSet& rs) {
    if (rs.columnIndexIsNull(0))
        return std::nullopt;
    // SQLite keeps a storage class per value, not per column, so one property's rows may mix text
    // and blobs. Both come out as plain bytes here and the callers decode them alike.
    if (rs.columnTypeOfIndex(0) == SQLITE_TEXT) {
        std::optional<std::string> text = rs.stringForColumnIndex(0);
        return text ? std::optional<platform::Bytes>(platform::Bytes(text->begin(), text->end()))
                    : std::nullopt;
    }
    return rs.dataForColumnIndex(0);
}

// Ids of photo or file values, 0 left out.
platform::IndexSet idsOfValueColumn(KSSqliteResultSet* rs, TRPropertyValueType valueType) {
    platform::IndexSet ids;
    // A null result set, as from a failed query, gives an empty set. Callers cannot tell that from
    // a property without any values.
    while (rs && rs->next()) {
        std::optional<platform::Bytes> bytes = valueBytes(*rs);
        std::optional<DTValue> value = DTValue::valueFromCustomPropertyBlobOfPropertyValueType(
            bytes ? DTBytesView(*bytes) : std::nullopt, valueType);
        uint64_t id = value ? TRPropertyRelationItem::imageIDFromValue(&*value) : 0;
        if (id != 0)
            ids.insert(id);
    }
    return ids;
}

// Two properties match when name and value type are equal; the property type is not compared. The
// name comparison is exact, and a missing name counts as the empty one.
bool isMatch(const TRPropertyItem& property, const std::optional<std::string>& name,
             TRPropertyValueType valueType) {
    return property.name() == name.value_or("") && property.valueType() == valueType;
}

// The class item holds the default; members take over the values of the
// first matching public property, and the default where they had none.
// Script properties have the class default only.
bool insertPrivatePropertyValues(TRUserDataDAO& dao, uint64_t propertyID,
                                 const std::optional<std::string>& name, int32_t valueType,
                                 const DTValue* defaultValue, uint64_t featureClassID,
                                 const TRUserDataDAO::PropertyList* allPublicCustomProperties,
                                 KSError* error) {
    // The default is stored as an ordinary value row whose item_id is the class's own id.
    // removePrivateCustomPropertiesAllPublicCustomPropertiesQuit later deletes it by that same
    // key.
    if (!dao.updatePropertyOfIDWithValueForItemOfID(propertyID, defaultValue, featureClassID,
                                                    error))
        return false;
    if (valueType == TRPropertyValueTypeScript)
        return true;
    KSSqliteDatabase& db = *dao.sqliteDB();
    platform::Value defaultBlob = blobOfValue(defaultValue);
    const TRPropertyItem* match = nullptr;
    // List order decides between several matches: only the first one's values are taken over, and
    // values under a later property of the same name and type stay where they are.
    if (allPublicCustomProperties) {
        for (const auto& property : *allPublicCustomProperties) {
            if (property && isMatch(*property, name, valueType)) {
                match = property.get();
                break;
            }
        }
    }
    // With no list or no match there is nothing to take over, so each member gets the default in a
    // single insert.
    if (!match)
        return update(db, error, kDefaultForAllMembers, propertyID, defaultBlob, kItemTypeGISLayer,
                      featureClassID);
    // The move must come before the fill. Say the new property is 9, the match is 5, and of
    // members 11, 12 and 13 the first two hold 5: their rows are re-keyed to 9, then only 13 gets
    // the default. Filling first would give all three a row for 9, and re-keying would collide
    // with them. Items outside the class keep their rows for 5.
    return update(db, error, kMoveMatchingValues, propertyID, match->propertyID(),
                  kItemTypeGISLayer, featureClassID) &&
           update(db, error, kDefaultForMembersWithoutValue, propertyID, defaultBlob,
                  kItemTypeGISLayer, featureClassID, propertyID);
}

} // namespace

// ---- Values

bool TRUserDataDAO::updatePropertyOfIDWithValueForItemOfID(uint64_t propertyID,
                                                           const DTValue* value, uint64_t itemID,
                                                           KSError* error) {
    // Imports write a value per field of every row: one kept statement.
    TRRowStatement statement(*m_sqliteDB, kReplaceValue, error);
    if (!statement)
        return false;
    // The indexes are 1-based and follow the order of the placeholders in kReplaceValue: item,
    // property, value.
    statement.bindUInt64(1, itemID);
    statement.bindUInt64(2, propertyID);
    statement.bindValue(3, blobOfValue(value));
    return statement.step(error);
}

// Asks whether a row exists, not whether it has content: a row with a NULL value counts. Item id 0
// is answered without a query.
bool TRUserDataDAO::existPropertyOfIDForItemID(uint64_t propertyID, uint64_t itemID) {
    if (itemID == 0)
        return false;
    return m_sqliteDB->queryExist(
        "SELECT 1 FROM t_property_lkp WHERE item_id = ? AND property_id = ?", itemID, propertyID);
}

// Returns nothing both when the item has no row and when the row holds NULL. Use
// existPropertyOfIDForItemID where the two must be told apart. The typed readers below all go
// through here.
std::optional<std::vector<uint8_t>> TRUserDataDAO::valueBlobOfPropertyIDItemID(uint64_t propertyID,
                                                                               uint64_t itemID) {
    auto rs = m_sqliteDB->executeQuery(kSelectValue, propertyID, itemID);
    if (!rs || !rs->next())
        return std::nullopt;
    std::optional<platform::Bytes> bytes = valueBytes(*rs);
    rs->close();
    return bytes;
}

// The stored bytes are taken as they are, without decoding. A stored value of zero length gives an
// empty string, while a missing row or NULL gives no string.
std::optional<std::string> TRUserDataDAO::queryStringValueOfPropertyIDItemID(uint64_t propertyID,
                                                                             uint64_t itemID) {
    std::optional<platform::Bytes> bytes = valueBlobOfPropertyIDItemID(propertyID, itemID);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// The value must be exactly four bytes, copied in the machine's own byte order. A missing row,
// NULL or any other length gives the default: a value stored as the text "12", two bytes long, is
// not parsed as a number.
int32_t TRUserDataDAO::queryInt32ValueOfPropertyIDItemIDDefaultValue(uint64_t propertyID,
                                                                     uint64_t itemID,
                                                                     int32_t defaultValue) {
    std::optional<platform::Bytes> bytes = valueBlobOfPropertyIDItemID(propertyID, itemID);
    if (!bytes || !KSExpect(bytes->size() == sizeof(int32_t)))
        return defaultValue;
    // Copied with memcpy because the byte buffer is not an int32_t object; reading it through a
    // cast pointer would break the aliasing rules.
    int32_t value;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
}

// Works like the int32 reader but needs exactly eight bytes. A four-byte integer is not widened;
// it gives the default.
double TRUserDataDAO::queryDoubleValueOfPropertyIDItemIDDefaultValue(uint64_t propertyID,
                                                                     uint64_t itemID,
                                                                     double defaultValue) {
    std::optional<platform::Bytes> bytes = valueBlobOfPropertyIDItemID(propertyID, itemID);
    if (!bytes || !KSExpect(bytes->size() == sizeof(double)))
        return defaultValue;
    double value;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
}

// Decodes the bytes as a photo value and returns 0 when no value comes out. Callers treat 0 as "no
// image", so nothing is deleted for it.
uint64_t TRUserDataDAO::queryImageIDOfPropertyIDItemID(uint64_t propertyID, uint64_t itemID) {
    std::optional<platform::Bytes> bytes = valueBlobOfPropertyIDItemID(propertyID, itemID);
    std::optional<DTValue> value = DTValue::valueFromCustomPropertyBlobOfPropertyValueType(
        bytes ? DTBytesView(*bytes) : std::nullopt, TRPropertyValueTypePhoto);
    return value ? TRPropertyRelationItem::imageIDFromValue(&*value) : 0;
}

// The counterpart for file values, with 0 again meaning that there is no file to act on.
uint64_t TRUserDataDAO::queryFileIDOfPropertyIDItemID(uint64_t propertyID, uint64_t itemID) {
    std::optional<platform::Bytes> bytes = valueBlobOfPropertyIDItemID(propertyID, itemID);
    std::optional<DTValue> value = DTValue::valueFromCustomPropertyBlobOfPropertyValueType(
        bytes ? DTBytesView(*bytes) : std::nullopt, TRPropertyValueTypeFile);
    return value ? TRPropertyRelationItem::fileIDFromValue(&*value) : 0;
}

// DISTINCT keeps an image named by several items from being decoded once per item. The class's
// default row is included, as it is a value row like the others. A failed query is not reported;
// it gives an empty set.
platform::IndexSet TRUserDataDAO::allImageIDsOfPhotoPropertyID(uint64_t propertyID) {
    auto rs = m_sqliteDB->executeQuery(
        "SELECT DISTINCT value FROM t_property_lkp WHERE property_id = ? AND value IS NOT NULL",
        propertyID);
    return idsOfValueColumn(rs.get(), TRPropertyValueTypePhoto);
}

platform::IndexSet TRUserDataDAO::allFileIDsOfFilePropertyID(uint64_t propertyID) {
    auto rs = m_sqliteDB->executeQuery(
        "SELECT DISTINCT value FROM t_property_lkp WHERE property_id = ? AND value IS NOT NULL",
        propertyID);
    return idsOfValueColumn(rs.get(), TRPropertyValueTypeFile);
}

bool TRUserDataDAO::deleteSystemPropertyOfIDForItemID(uint64_t propertyID, uint64_t itemID,
                                                      KSError* error) {
    return update(*m_sqliteDB, error, kDeleteValue, itemID, propertyID);
}

// Deletes the value row only. An image or file named by the value stays, so for photo and file
// properties go through removePropertyFromItemOfID, which looks up the id first.
bool TRUserDataDAO::removePropertyOfIDFromItemOfID(uint64_t propertyID, uint64_t itemID,
                                                   KSError* error) {
    return update(*m_sqliteDB, error, kDeleteValue, itemID, propertyID);
}

// Removes the value and then what it owns. The image or file id has to be read before the row is
// deleted, since the row is the only place here that tells it.
bool TRUserDataDAO::removePropertyFromItemOfID(const std::shared_ptr<TRPropertyItem>& property,
                                               uint64_t itemID, KSError* error) {
    if (!KSExpect(property != nullptr))
        return false;
    uint64_t propertyID = property->propertyID();
    uint64_t imageID = 0;
    uint64_t fileID = 0;
    if (property->valueType() == TRPropertyValueTypePhoto)
        imageID = queryImageIDOfPropertyIDItemID(propertyID, itemID);
    else if (property->valueType() == TRPropertyValueTypeFile)
        fileID = queryFileIDOfPropertyIDItemID(propertyID, itemID);
    if (!removePropertyOfIDFromItemOfID(propertyID, itemID, error))
        return false;
    // Runs once the row is gone, so this item's value no longer counts among those naming the
    // image. At most one of the two ids is set, because a property has one value type.
    if (imageID != 0)
        return deleteImageOfIDOfPropertyID(imageID, propertyID, error);
    if (fileID != 0)
        return deleteFileOfID(fileID, error);
    return true;
}

std::shared_ptr<TRPropertyRelationItem>
TRUserDataDAO::customPropertyRelationOfIDForItemOfID(uint64_t propertyID, uint64_t itemID) {
    if (propertyID == 0 || itemID == 0)
        return nullptr;
    // Joins the value with its definition, so a value row whose property is no longer defined
    // gives no relation.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT id, name, type, value_type, feature_class_id, options, value FROM "
        "t_property_lkp, t_property WHERE t_property_lkp.property_id = t_property.id AND "
        "t_property_lkp.property_id = ? AND t_property_lkp.item_id = ?",
        propertyID, itemID);
    if (!rs || !rs->next())
        return nullptr;
    // Definition and value come from the same row, so both are read before the result set is
    // closed.
    std::shared_ptr<TRPropertyItem> property = KSSqliteResultSetExt::propertyItem(*rs);
    std::optional<platform::Bytes> blob;
    if (!rs->columnIsNull("value"))
        blob = rs->dataForColumn("value");
    rs->close();
    // Accepts only definitions with a name and a value type from 1 to 99; 0 and 100 are both
    // refused. The result is then null, the same as for an item without the value.
    if (!property || property->name().empty() || property->valueType() < 1 ||
        property->valueType() > 99)
        return nullptr;
    // A NULL value still gives a relation, with a null value passed in, so the caller sees that
    // the item holds the property.
    std::optional<DTValue> value = DTValue::valueFromCustomPropertyBlobOfPropertyValueType(
        blob ? DTBytesView(*blob) : std::nullopt, property->valueType());
    return TRPropertyRelationItem::relationWithPropertyAndValue(property,
                                                                value ? &*value : nullptr);
}

// ---- Definitions

bool TRUserDataDAO::
    insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
        const std::optional<std::string>& name, int32_t propertyType, int32_t valueType,
        const std::optional<std::vector<std::string>>& optionalValues, const DTValue* defaultValue,
        uint64_t featureClassID, PropertyList* allPublicCustomProperties, uint64_t* idTo,
        KSError* error) {
    // An id of 0 means that no sequence number could be drawn; nothing has been written at that
    // point.
    uint64_t propertyID = nextSequenceOfID(kPropertySequenceID, error);
    if (propertyID == 0)
        return false;
    // A private property is ordered within its class and a public one by the highest index of the
    // whole table. If the class's highest index is 4, the new property gets 5, whatever other
    // classes use.
    int64_t orderIndex =
        featureClassID != 0
            ? m_sqliteDB->queryLongLongWithDefaultValueSql(
                  0, "SELECT MAX(order_idx) FROM t_property WHERE feature_class_id = ?",
                  featureClassID) +
                  1
            : maxOrderIndexOfTable("t_property") + 1;
    double now = platform::wallSeconds();
    // A public property stores NULL as its class, not 0. The filter "feature_class_id > 0" in
    // propertiesWithValuesOfItem relies on this column to leave public ones out, and NULL fails
    // that comparison too. Both dates start out equal.
    if (!update(*m_sqliteDB, error, kInsertProperty, propertyID, orderIndex, platform::Value(name),
                propertyType, valueType,
                platform::Value(TRPropertyItem::combinedStringOfOptionalValues(optionalValues)),
                featureClassID == 0 ? platform::Value() : platform::Value(featureClassID), now,
                now))
        return false;

    // A public property gets no value rows, so the default value is not used for it. It joins the
    // caller's list so that later matching by name and value type finds it without another query.
    if (featureClassID == 0) {
        if (allPublicCustomProperties)
            allPublicCustomProperties->push_back(
                TRPropertyItem::itemWithIDPropertyTypeValueTypeName(propertyID, propertyType,
                                                                    valueType, name.value_or("")));
    } else if (!insertPrivatePropertyValues(*this, propertyID, name, valueType, defaultValue,
                                            featureClassID, allPublicCustomProperties, error)) {
        return false;
    }
    // Written only once definition and values are both stored; on failure the caller's variable
    // keeps what it had.
    if (idTo)
        *idTo = propertyID;
    return true;
}

// Removes the definition along with all its values, the class default included, and then the
// images or files those values named.
bool TRUserDataDAO::deleteProperty(const std::shared_ptr<TRPropertyItem>& property,
                                   KSError* error) {
    if (!KSExpect(property != nullptr))
        return false;
    uint64_t propertyID = property->propertyID();
    // Collected first: the values naming them are about to go.
    platform::IndexSet fileIDs;
    platform::IndexSet imageIDs;
    if (property->valueType() == TRPropertyValueTypeFile)
        fileIDs = allFileIDsOfFilePropertyID(propertyID);
    else if (property->valueType() == TRPropertyValueTypePhoto)
        imageIDs = allImageIDsOfPhotoPropertyID(propertyID);
    // The order matters: the first statement finds the items to stamp through their value rows, so
    // it must run before those are deleted. Images and files come last, when no value of this
    // property names them any more. The chain stops at the first step that fails.
    return update(*m_sqliteDB, error,
                  "UPDATE t_item SET update_date = ? WHERE id IN (SELECT item_id FROM "
                  "t_property_lkp WHERE property_id = ?)",
                  platform::wallSeconds(), propertyID) &&
           update(*m_sqliteDB, error, "DELETE FROM t_property_lkp WHERE property_id = ?",
                  propertyID) &&
           update(*m_sqliteDB, error, "DELETE FROM t_property WHERE id = ?", propertyID) &&
           deleteImagesOfIDs(imageIDs, error) && deleteFilesOfIDs(fileIDs, error);
}

// ---- Images of values

bool TRUserDataDAO::addImageWithFileLinkOfImageIDAddedImageIDTo(uint64_t imageID,
                                                                uint64_t* addedImageIDTo,
                                                                KSError* error) {
    if (!KSExpect(m_dirManager != nullptr))
        return false;
    // The new id is drawn before the file is linked, because the link is named after it.
    uint64_t newImageID = nextSequenceOfID(kImageSequenceID, error);
    if (newImageID == 0)
        return false;
    if (!m_dirManager->addImageOfIDWithLinkFileOfImageID(newImageID, imageID, error)) {
        // The folder refuses a missing source without saying why.
        if (error && !*error)
            *error = KSFileSystemError(ENOENT, m_dirManager->imageFilePathOfID(imageID));
        return false;
    }
    // Only the image file is linked, not an unmarked copy beside it, so the
    // copy is not marked up.
    double now = platform::wallSeconds();
    // Copies the source row under the new id in one statement. tr_id and markup are set to NULL
    // and both dates to now; the other columns are taken over unchanged.
    if (!update(*m_sqliteDB, error,
                "INSERT INTO t_image (id, tr_id, type, width, height, color, scale, file_type, "
                "key, hotspot_x, hotspot_y, hotspot_xunits, hotspot_yunits, markup, "
                "reference_id, sha1, insert_date, update_date) SELECT ?, NULL, type, width, "
                "height, color, scale, file_type, key, hotspot_x, hotspot_y, hotspot_xunits, "
                "hotspot_yunits, NULL, reference_id, sha1, ?, ? FROM t_image WHERE id = ?",
                newImageID, now, now, imageID))
        return false;
    // An INSERT ... SELECT whose SELECT finds no row still succeeds in SQLite, having inserted
    // nothing. Only the change count shows that the source image has no row.
    if (m_sqliteDB->changes() != 1) {
        // Without its source row the copy would be a file no row names.
        KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
        return false;
    }
    if (addedImageIDTo)
        *addedImageIDTo = newImageID;
    return true;
}

namespace {

// The public property a private one's values move to: the first match of
// the list, else the stored public one of the same name and types or a new
// one without options, which then joins the list.
uint64_t publicPropertyIDForPrivate(TRUserDataDAO& dao, const TRPropertyItem& property,
                                    TRUserDataDAO::PropertyList& allPublicCustomProperties,
                                    KSError* error) {
    std::optional<std::string> name = property.name();
    // The list is searched before the database, so a caller passing the same list for many
    // properties or items looks up or creates each public property once.
    for (const auto& candidate : allPublicCustomProperties)
        if (candidate && isMatch(*candidate, name, property.valueType()))
            return candidate->propertyID();
    uint64_t propertyID = 0;
    // Returns 0 on failure, which callers test for. The list is extended only after success, so it
    // never receives an entry with a failed id.
    if (!dao.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
            name, property.propertyType(), property.valueType(), &propertyID, error))
        return 0;
    allPublicCustomProperties.push_back(TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
        propertyID, property.propertyType(), property.valueType(), property.name()));
    return propertyID;
}

} // namespace

// Turns private properties into public ones for a whole class. The values are moved first and the
// private definition is deleted last. By then no row carries the private id, so deleteProperty
// collects no images or files, and those named by the moved values survive under the public
// property.
bool TRUserDataDAO::removePrivateCustomPropertiesAllPublicCustomPropertiesQuit(
    const PropertyList& privateProperties, PropertyList& allPublicCustomProperties,
    const KSQuitFlag* quit, KSError* error) {
    for (const auto& property : privateProperties) {
        // The runner rolls back on the quit request.
        if (KSQuitRequested(quit))
            return true;
        if (!KSExpect(property != nullptr))
            continue;
        // Say private 9 becomes public 5 in class 30, member 11 holds both and member 12 only 9.
        // The row (11, 9) is deleted, then the default (30, 9), then (12, 9) becomes (12, 5).
        // Without the first delete, re-keying (11, 9) would collide with (11, 5); without the
        // second, the class item would end up holding a public value.
        uint64_t privateID = property->propertyID();
        uint64_t publicID =
            publicPropertyIDForPrivate(*this, *property, allPublicCustomProperties, error);
        if (publicID == 0)
            return false;
        // Members that already hold a public value lose the private one; the
        // class's default goes; the other values become public values.
        if (!update(*m_sqliteDB, error,
                    "DELETE FROM t_property_lkp WHERE property_id = ? AND item_id IN(SELECT "
                    "item_id FROM t_property_lkp WHERE property_id = ? AND item_id IN(SELECT id "
                    "FROM t_item WHERE type <> ? AND feature_class_id = ?))",
                    privateID, publicID, kItemTypeGISLayer, property->featureClassID()) ||
            !update(*m_sqliteDB, error, kDeleteValue, property->featureClassID(), privateID) ||
            !update(*m_sqliteDB, error,
                    "UPDATE t_property_lkp SET property_id = ? WHERE property_id = ?", publicID,
                    privateID) ||
            !deleteProperty(property, error))
            return false;
    }
    return true;
}

// ---- An item entering or leaving a feature class

namespace {

// Bound as new property, item, old property. The item must not hold a row for the new property
// yet, so callers check with existPropertyOfIDForItemID first.
constexpr std::string_view kRekeyValue =
    "UPDATE t_property_lkp SET property_id = ? WHERE item_id = ? AND property_id = ?";

// The definitions the item holds values of; with a class filter only the
// private ones.
std::optional<TRUserDataDAO::PropertyList> propertiesWithValuesOfItem(KSSqliteDatabase& db,
                                                                      uint64_t itemID,
                                                                      bool onlyPrivate,
                                                                      KSError* error) {
    std::string sql = "SELECT t_property.* FROM t_property_lkp, t_property WHERE "
                      "t_property_lkp.item_id = ? AND t_property.id = t_property_lkp.property_id";
    // Private definitions are those with a class id above 0, of whatever class. A failed query
    // gives no list at all, while an item without values gives an empty one; callers stop only on
    // the former.
    auto rs = onlyPrivate ? query(db, error, sql + " AND t_property.feature_class_id > ?", itemID,
                                  uint64_t(0))
                          : query(db, error, sql, itemID);
    if (!rs)
        return std::nullopt;
    TRUserDataDAO::PropertyList properties;
    // The rows are read to the end into a list before anything is returned, because the callers
    // delete and re-key the very rows this query walks over.
    while (rs->next())
        if (auto property = KSSqliteResultSetExt::propertyItem(*rs))
            properties.push_back(property);
    return properties;
}

// Finds the class's field that could take over a value of the given property: the first in the
// class's order with the same name and value type, or null.
std::shared_ptr<TRPropertyItem> firstMatchingRelation(const TRUserFeatureClass& featureClass,
                                                      const TRPropertyItem& property) {
    for (const auto& relation : featureClass.customPropertyRelations())
        if (relation && relation->property() &&
            isMatch(*relation->property(), property.name(), property.valueType()))
            return relation->property();
    return nullptr;
}

// The item's value of `from` goes to `toID`; where the item already holds a
// value of `toID` that one stays and the moved one goes, with its image or
// file (re-keying it would break the row's key).
bool moveValueOfItemToProperty(TRUserDataDAO& dao, uint64_t itemID,
                               const std::shared_ptr<TRPropertyItem>& from, uint64_t toID,
                               KSError* error) {
    if (dao.existPropertyOfIDForItemID(toID, itemID))
        return dao.removePropertyFromItemOfID(from, itemID, error);
    // Only the key changes. The stored bytes stay, so a photo or file value goes on naming the
    // same image or file and nothing is copied or deleted.
    return update(*dao.sqliteDB(), error, kRekeyValue, toID, itemID, from->propertyID());
}

} // namespace

// Takes away the item's values of private properties of any class; public values stay. Each goes
// through removePropertyFromItemOfID so that its image or file is dealt with as well.
bool TRUserDataDAO::clearAllPrivateCustomPropertiesForItemOfID(uint64_t itemID, KSError* error) {
    std::optional<PropertyList> properties =
        propertiesWithValuesOfItem(*m_sqliteDB, itemID, true, error);
    if (!properties)
        return false;
    for (const auto& property : *properties)
        if (!removePropertyFromItemOfID(property, itemID, error))
            return false;
    return true;
}

// Keeps the item's private values by moving them to public properties of the same name and value
// type. The private definitions are not touched, since other items of the class may still use
// them.
bool TRUserDataDAO::changeAllPrivateCustomPropertiesToPublicForItemOfIDAllPublicCustomProperties(
    uint64_t itemID, PropertyList& allPublicCustomProperties, KSError* error) {
    std::optional<PropertyList> properties =
        propertiesWithValuesOfItem(*m_sqliteDB, itemID, true, error);
    if (!properties)
        return false;
    for (const auto& property : *properties) {
        // A script lives in its class; it has no public form.
        if (property->valueType() == TRPropertyValueTypeScript) {
            if (!removePropertyFromItemOfID(property, itemID, error))
                return false;
            continue;
        }
        // Options stay with the private definition.
        uint64_t publicID =
            publicPropertyIDForPrivate(*this, *property, allPublicCustomProperties, error);
        // Where the item already holds a value of the public property, that one wins and the
        // private value is removed.
        if (publicID == 0 || !moveValueOfItemToProperty(*this, itemID, property, publicID, error))
            return false;
    }
    return true;
}

bool TRUserDataDAO::
    associatePrivateCustomPropertiesOfFeatureClassToItemOfIDAllPublicCustomProperties(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, uint64_t itemID,
        PropertyList& allPublicCustomProperties, KSError* error) {
    // The list is moved into an optional that is already filled, so the shared routine does not
    // load the public properties itself.
    std::optional<PropertyList> publicProperties(std::move(allPublicCustomProperties));
    bool ok = associatePrivateCustomPropertiesOfFeatureClassToItemOfIDPublicPropertiesOnDemand(
        featureClass, itemID, publicProperties, error);
    // Handed back on failure too, as the caller's list was emptied by the move. The optional still
    // has a value here, because the routine only ever assigns to it.
    allPublicCustomProperties = std::move(*publicProperties);
    return ok;
}

bool TRUserDataDAO::
    associatePrivateCustomPropertiesOfFeatureClassToItemOfIDPublicPropertiesOnDemand(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, uint64_t itemID,
        std::optional<PropertyList>& publicProperties, KSError* error) {
    if (!KSExpect(featureClass != nullptr))
        return false;
    uint64_t classID = featureClass->itemID();
    std::optional<PropertyList> properties =
        propertiesWithValuesOfItem(*m_sqliteDB, itemID, false, error);
    if (!properties)
        return false;
    // Sorts the held definitions into public ones and those of other classes. Values of this
    // class's own fields go into neither list and stay as they are.
    PropertyList otherClassProperties;
    PropertyList unclassifiedProperties;
    for (const auto& property : *properties) {
        if (property->featureClassID() == 0)
            unclassifiedProperties.push_back(property);
        else if (property->featureClassID() != classID)
            otherClassProperties.push_back(property);
    }

    // Fields of the class that received, or already had, a value in the loop below. The last loop
    // passes over them so that no default is written on top.
    std::set<uint64_t> handledIDs;
    for (const auto& property : otherClassProperties) {
        if (property->valueType() == TRPropertyValueTypeScript) {
            if (!removePropertyFromItemOfID(property, itemID, error))
                return false;
            continue;
        }
        uint64_t targetID = 0;
        // A matching field of the new class comes first; only without one does the value go to a
        // public property. If two foreign properties match the same field, the first value is
        // moved and the second finds the field taken and is removed.
        if (auto own = firstMatchingRelation(*featureClass, *property)) {
            targetID = own->propertyID();
            handledIDs.insert(targetID);
        } else {
            // Loaded only when a value really needs a public property, and kept in the caller's
            // optional, so a run over many items loads the list at most once. If loading fails the
            // list starts empty, and addOrReusePublicPropertyWithNameTypeValueTypeIdTo is asked
            // instead.
            if (!publicProperties)
                publicProperties = allPublicCustomProperties().value_or(PropertyList());
            targetID = publicPropertyIDForPrivate(*this, *property, *publicProperties, error);
            if (targetID == 0)
                return false;
        }
        if (!moveValueOfItemToProperty(*this, itemID, property, targetID, error))
            return false;
    }

    // A public value becomes the class's value where the class has none yet.
    for (const auto& property : unclassifiedProperties) {
        if (property->valueType() == TRPropertyValueTypeScript)
            continue;
        auto own = firstMatchingRelation(*featureClass, *property);
        // The check also sees values moved in by the loop above. If the class's field is taken,
        // the public value is not dropped but stays on the item beside it.
        if (own && !existPropertyOfIDForItemID(own->propertyID(), itemID) &&
            !update(*m_sqliteDB, error, kRekeyValue, own->propertyID(), itemID,
                    property->propertyID()))
            return false;
    }

    // Every other field of the class: scripts stay with the class, the rest
    // take the class default where the item holds nothing. An item that held
    // no value (one just imported) holds only the defaults written here, so
    // it is not asked again field by field. Otherwise a value read above is
    // still held (nothing here removes a value of the class's own fields), so
    // only the others are asked for.
    bool heldNoValue = itemID != 0 && properties->empty();
    std::set<uint64_t> defaultsWritten;
    // Taken from the list read at the start, so it misses values moved since. If public 5 was
    // re-keyed to the class's field 9, the set has 5 but not 9, and the query in holdsValue finds
    // 9. Without that query the default would replace the moved value.
    std::set<uint64_t> held;
    for (const auto& property : *properties)
        held.insert(property->propertyID());
    auto holdsValue = [&](uint64_t propertyID) {
        return heldNoValue
                   ? defaultsWritten.count(propertyID) != 0
                   : held.count(propertyID) != 0 || existPropertyOfIDForItemID(propertyID, itemID);
    };
    for (const auto& relation : featureClass->customPropertyRelations()) {
        // The conditional yields a temporary shared_ptr, which the const reference keeps alive for
        // the whole loop pass.
        const auto& property = relation ? relation->property() : nullptr;
        if (!property || handledIDs.count(property->propertyID()))
            continue;
        if (property->valueType() == TRPropertyValueTypeScript) {
            if (!removePropertyFromItemOfID(property, itemID, error))
                return false;
        } else if (!holdsValue(property->propertyID())) {
            // The relation's value is the class default for the field. The write is a REPLACE and
            // would overwrite silently, which is why holdsValue has to be asked first.
            if (!updatePropertyOfIDWithValueForItemOfID(property->propertyID(), &relation->value(),
                                                        itemID, error))
                return false;
            // For an item that held nothing, this set is all that holdsValue looks at, so a field
            // listed twice in the class is written only once.
            defaultsWritten.insert(property->propertyID());
        }
    }
    return true;
}
