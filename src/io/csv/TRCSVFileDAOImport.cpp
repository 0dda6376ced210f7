// Import of the current CSV item format: one item per row, created or (when
// synchronising by GUID) updated, in one store transaction.

#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "foundation/files/KSFileReaders.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSTypeCachedCast.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSTimeZone.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/wkt/TRWKTFormat.h"
#include "io/csv/TRCSVFileDAO.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/TRBulkWriteIndexes.h"
#include "store/dao/TRItemIDLease.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// The same type goes to both removal calls in rememberLinks and to the insertion in addLinks. They
// must agree, or an update would leave old links standing beside the new ones.
constexpr uint32_t kCSVImportLinkType = 1;
// placemarkAt compares against this exact value and leaves the altitude of the placemark unset
// when it matches.
constexpr double kCSVImportNoAltitude = -100000;

// A decimal number in ASCII digits: it reads as a coordinate even where it
// lies outside the range, which the coordinate readers report like an
// unreadable text.
bool csvImportIsPlainNumber(std::string_view text) {
    // Blanks and tabs at both ends and one sign are passed over; the rest must be digits with at
    // most one point, and a point needs a digit on each side. "-12.5" counts 2 digits and 1
    // fraction digit and passes, while "12.", ".5", "1e3" and an empty text fail.
    size_t i = 0, end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    if (i < end && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0, fraction = 0;
    bool point = false;
    for (; i < end; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            ++(point ? fraction : digits);
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits > 0 && (!point || fraction > 0);
}

// A store step that reports failure without an error: the connection's.
bool csvImportStoreFailed(TRUserDataDAO& dao, KSError* error) {
    // An error that the failed step has set already is kept, since it is closer to the cause. The
    // result is false in every case, so a caller can report the failure and leave in one return
    // statement.
    if (error && !*error)
        *error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            "KSSqliteDatabaseError", dao.lastDBErrorCode(), dao.lastDBErrorMessage(), std::nullopt);
    return false;
}

// An item whose class has no show-on-map flag counts as not shown, the same as one whose flag is
// off.
bool csvImportIsShown(const std::shared_ptr<TRItem>& item) {
    auto support = KSTypeCachedPointerCast<TRShowOnMapSupportItem>(item);
    return support && support->isShowOnMap();
}

// What the rows of one import share: the heading, the caches, the file's
// category and the links to add once every row is in.
class CSVItemImport {
public:
    // The options are read once here and hold for every row. The object keeps owner, dao and
    // results without owning them, so they must outlive it, and results must not be null because
    // the row methods dereference it.
    CSVItemImport(TRCSVFileDAO& owner, TRUserDataDAO& dao, const platform::Dictionary& options,
                  uint64_t categoryID, platform::Dictionary* results)
        : owner_(owner), dao_(dao), categoryID_(categoryID), results_(results) {
        coordinateType_ = KSDictionary::coordinateType(options);
        placemarkIconID_ = KSDictionary::placemarkIconID(options);
        withLatLng_ = KSDictionary::importPlaceWithLonAndLatColumn(options);
        syncWithGUID_ = KSDictionary::syncWithGUID(options);
        visibility_ = KSDictionary::visibility(options);
        localZone_ = KSTimeZone::localTimeZone();
    }

    // Must run before the first dataRow: it fills head_ and columnIndexes_, without which no cell
    // of a row can be found.
    bool headingRow(const std::vector<std::string>& values, KSError* error);
    // rowIndex goes into the errors that end the import, lineIndex into the report of skipped
    // rows. The two differ, for instance, once a quoted cell holds a line break, so they must not
    // be swapped.
    bool dataRow(int64_t rowIndex, int64_t lineIndex, const std::vector<std::string>& values,
                 KSError* error);
    // Must run after the last dataRow, when every GUID the file brings in is stored and can be
    // looked up.
    bool addLinks(KSError* error);
    bool madeOrChangedItem() const { return itemCount_ > 0; }
    const TRCSVSkippedRows& skippedRows() const { return skipped_; }

private:
    // No value means that the heading lacks the column or that the row ends before it; an empty
    // string means the cell is there but empty. Several writers depend on the difference: without
    // a TAG cell the tags stay, with an empty one they are removed.
    std::optional<std::string> cell(const std::vector<std::string>& values, int64_t column) const {
        auto found = columnIndexes_.find(column);
        if (found == columnIndexes_.end() || found->second >= values.size())
            return std::nullopt;
        return values[found->second];
    }
    // Finds a cell as cell() does, but hands out a pointer into the row so that rowReadsWhole can
    // rewrite the text in place. The pointer holds as long as the row is not resized.
    std::string* cellToRead(std::vector<std::string>& row, int64_t column) const {
        auto found = columnIndexes_.find(column);
        if (found == columnIndexes_.end() || found->second >= row.size())
            return nullptr;
        return &row[found->second];
    }
    // Asks the heading alone; a row may still be too short to hold the column, which is what
    // reaches() tests.
    bool has(int64_t column) const { return columnIndexes_.count(column) != 0; }
    bool reaches(const std::vector<std::string>& values, int64_t column) const {
        return cell(values, column).has_value();
    }

    bool rowReadsWhole(int64_t lineIndex, std::vector<std::string>& row);
    bool propertyCellsReadWhole(int64_t lineIndex, std::vector<std::string>& row);
    std::shared_ptr<TRUserFeatureClass> featureClassOfCell(const std::optional<std::string>& guid);
    bool shownOfRow(const std::vector<std::string>& values,
                    const std::shared_ptr<TRItem>& existing) const;
    bool geometryOfRow(int64_t rowIndex, const std::vector<std::string>& values,
                       const std::shared_ptr<TRItem>& existing, std::shared_ptr<TRItem>* made,
                       KSError* error);
    bool placeFromLatLng(int64_t rowIndex, const std::vector<std::string>& values,
                         std::optional<TRCoordinate3D>* place, KSError* error) const;
    std::shared_ptr<TRUserPlacemark> placemarkAt(TRLocationCoordinate coordinate,
                                                 double altitude) const;
    bool applyGeometry(int64_t rowIndex, const std::shared_ptr<TRItem>& existing,
                       const std::shared_ptr<TRItem>& made, KSError* error);
    bool addNewItem(const std::vector<std::string>& values, const std::shared_ptr<TRItem>& item,
                    KSError* error);
    bool writeFields(const std::vector<std::string>& values, const std::shared_ptr<TRItem>& item,
                     bool isNew, bool shown, KSError* error);
    bool writeMedia(const std::shared_ptr<TRItem>& item, const std::string& cellText,
                    KSError* error);
    bool writeFeatureClass(const std::vector<std::string>& values,
                           const std::shared_ptr<TRItem>& item,
                           const std::shared_ptr<TRUserFeatureClass>& featureClass, KSError* error);
    bool writeTags(const std::vector<std::string>& values, const std::shared_ptr<TRItem>& item,
                   KSError* error);
    bool writeProperties(const std::vector<std::shared_ptr<TRPropertyRelationItem>>& relations,
                         const std::shared_ptr<TRItem>& item,
                         const std::shared_ptr<TRUserFeatureClass>& featureClass, KSError* error);
    bool rememberLinks(const std::vector<std::string>& values, uint64_t itemID, KSError* error);
    void recordResults(const std::shared_ptr<TRItem>& item, bool isNew, bool wasShown, bool shown);

    TRCSVFileDAO& owner_;
    TRUserDataDAO& dao_;
    // Parent of the category made for the file, not of the items themselves.
    uint64_t categoryID_;
    platform::Dictionary* results_;
    TRCoordinateType coordinateType_ = 0;
    uint64_t placemarkIconID_ = 0;
    bool withLatLng_ = true;
    bool syncWithGUID_ = false;
    uint16_t visibility_ = 1;
    std::optional<KSTimeZone> localZone_;

    // One entry per column, at the same index as the cell in a row. Loops over it also stop at the
    // row's end, since rows may be shorter than the heading.
    TRCSVFileDAO::HeadTypes head_;
    // From preset column to its position in the row.
    std::map<int64_t, size_t> columnIndexes_;
    // Keyed by GUID. A GUID that names no class is kept too, with a null pointer, so that it is
    // looked up once and not again on each row.
    std::map<std::string, std::shared_ptr<TRUserFeatureClass>> featureClasses_;
    // Null until the first new item is stored, see addNewItem.
    std::shared_ptr<TRUserCategory> fileCategory_;
    // Keyed by the item whose row held the cell, with the GUIDs of the items at the other end;
    // they are turned into IDs in addLinks.
    std::map<uint64_t, std::vector<std::string>> linkFromGUIDs_;
    std::map<uint64_t, std::vector<std::string>> linkToGUIDs_;
    // Two levels of absence: no optional value means the results have not been asked yet, a null
    // pointer inside means they hold no such list.
    std::optional<std::shared_ptr<TRImportItemList>> shownNewItems_;
    // Counts rows whose geometry was accepted, new and existing items alike. While it is 0 the
    // import has nothing to show and ends with an error.
    int64_t itemCount_ = 0;
    TRCSVSkippedRows skipped_;
};

// The number and time cells of a row, a decimal comma made a point; NO
// (the row skipped and counted at the line it begins on) when one of them
// does not read whole. A LATITUDE or LONGITUDE that does not is the row's
// error, as one that does not read at all.
bool CSVItemImport::rowReadsWhole(int64_t lineIndex, std::vector<std::string>& row) {
    // These two are rewritten but not judged here. placeFromLatLng reads the rewritten texts later
    // and turns a bad one into an error that ends the import, where a bad altitude costs just the
    // row.
    std::string* latitude = cellToRead(row, TRCSVPresetColumnLatitude);
    std::string* longitude = cellToRead(row, TRCSVPresetColumnLongitude);
    if (latitude)
        *latitude = TRCSVNumberTextOfCell(*latitude);
    if (longitude)
        *longitude = TRCSVNumberTextOfCell(*longitude);
    // The altitude counts only beside a latitude and a longitude.
    std::string* altitude = cellToRead(row, TRCSVPresetColumnAltitude);
    if (altitude && !KSString::isBlank(*altitude) && withLatLng_ && latitude && longitude &&
        !KSString::isBlank(*latitude) && !KSString::isBlank(*longitude)) {
        // The test runs on the cell as the file has it, before the rewriting below, so that the
        // skip report quotes the original text.
        if (!TRCSVNumberOfCell(*altitude)) {
            skipped_.skip(lineIndex, "ALTITUDE", TRCSVSkipReason::NotANumber, *altitude);
            return false;
        }
        *altitude = TRCSVNumberTextOfCell(*altitude);
    }
    // A text with commas is the times of a line's points, read with them.
    if (std::string* when = cellToRead(row, TRCSVPresetColumnWhen);
        when && !KSString::isBlank(*when)) {
        std::string text = TRCSVTimeTextOfCell(*when);
        // A time is refused when it reads as a date but with something left over. A text that does
        // not read as a date at all passes: the row is still imported, and writeFields then leaves
        // the stored time of a place alone.
        if (text.find(',') == std::string::npos &&
            KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(text, localZone_) &&
            !TRCSVTimeTextReadsWhole(text)) {
            skipped_.skip(lineIndex, "WHEN", TRCSVSkipReason::NotATime, *when);
            return false;
        }
        *when = text;
    }
    // Comes last and stops at the first bad property cell, so a row is reported as skipped once,
    // with one column named, even if several cells are bad.
    return propertyCellsReadWhole(lineIndex, row);
}

bool CSVItemImport::propertyCellsReadWhole(int64_t lineIndex, std::vector<std::string>& row) {
    for (size_t i = 0; i < head_.size() && i < row.size(); ++i) {
        const auto& property = head_[i].property;
        // Blank cells, and cells that TRCSVUnescapedValue yields nothing for, have no number to
        // check. They pass here and are dealt with when dataRow builds the property relations.
        if (!property || KSString::isBlank(row[i]) || !TRCSVUnescapedValue(row[i]))
            continue;
        bool whole = true;
        TRCSVSkipReason reason = TRCSVSkipReason::NotANumber;
        // Integer cells are checked but left as written, while decimal cells are also rewritten,
        // so "3,5" goes on as "3.5". Values of other types are not checked at all.
        switch (property->valueType()) {
        case TRPropertyValueTypeInt32:
        case TRPropertyValueTypeInteger:
            whole = TRCSVCellIsWholeInteger(row[i]);
            reason = TRCSVSkipReason::NotAWholeNumber;
            break;
        case TRPropertyValueTypeDouble:
        case TRPropertyValueTypeNumber:
            whole = TRCSVNumberOfCell(row[i]).has_value();
            if (whole)
                row[i] = TRCSVNumberTextOfCell(row[i]);
            break;
        default:
            break;
        }
        if (!whole) {
            skipped_.skip(lineIndex, property->name(), reason, row[i]);
            return false;
        }
    }
    return true;
}

// Resolves the heading in two groups: property columns are tied to stored public properties,
// preset columns get their position recorded. Returning false ends the import before any row is
// read.
bool CSVItemImport::headingRow(const std::vector<std::string>& values, KSError* error) {
    TRCSVFileDAO::PropertyList publicProperties;
    head_ = TRCSVFileDAO::getHeadTypesFromValuesPublicPropertiesAddTo(values, &publicProperties);
    for (const auto& property : publicProperties) {
        // writeProperties takes ID 0 as the mark of a class property, so each public property
        // needs its stored ID before the first row arrives.
        uint64_t propertyID = 0;
        if (!dao_.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                property->name(), TRItemPropertyTypeUserDefine, property->valueType(), &propertyID,
                error))
            return error && *error ? false : csvImportStoreFailed(dao_, error);
        property->setPropertyID(propertyID);
    }
    // If a preset column occurs twice in the heading, the later position overwrites the earlier
    // one and the cells of the first are not read.
    for (size_t i = 0; i < head_.size(); ++i)
        if (head_[i].presetColumn)
            columnIndexes_[*head_[i].presetColumn] = i;
    // A file needs one of three ways to get at items: a latitude and longitude pair, a GEOMETRY
    // column, or GUIDs to synchronise by. The GUID column alone is enough then, because a row may
    // update an item without touching its geometry.
    bool latLng = has(TRCSVPresetColumnLatitude) && has(TRCSVPresetColumnLongitude);
    bool guidSync = has(TRCSVPresetColumnGUID) && syncWithGUID_;
    if (!latLng && !guidSync && !has(TRCSVPresetColumnGeometry)) {
        KSSetError(error,
                   TRCSVFileDAO::importErrorWithCodeAtLineIndex(TRCSVImportErrorNoGeometry, 0));
        return false;
    }
    return true;
}

std::shared_ptr<TRUserFeatureClass>
CSVItemImport::featureClassOfCell(const std::optional<std::string>& guid) {
    // No cell and an empty cell both mean no class here. writeFeatureClass tells them apart again,
    // since an empty cell removes the class an item has and a missing one does not.
    if (!guid || guid->empty())
        return nullptr;
    auto found = featureClasses_.find(*guid);
    if (found != featureClasses_.end())
        return found->second;
    auto featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfGUID(*guid);
    featureClasses_.emplace(*guid, featureClass);
    return featureClass;
}

bool CSVItemImport::shownOfRow(const std::vector<std::string>& values,
                               const std::shared_ptr<TRItem>& existing) const {
    // With 1 every row is shown, with 2 the row decides, and with other values every row is
    // hidden. Under 2, "YES" and "NO" count in any letter case; any other text, or no cell, keeps
    // the state of the existing item.
    if (visibility_ == 1)
        return true;
    if (visibility_ != 2)
        return false;
    auto visible = cell(values, TRCSVPresetColumnVisible);
    if (visible && KSString::caseInsensitiveCompare(*visible, "YES") == 0)
        return true;
    if (visible && KSString::caseInsensitiveCompare(*visible, "NO") == 0)
        return false;
    return csvImportIsShown(existing);
}

std::shared_ptr<TRUserPlacemark> CSVItemImport::placemarkAt(TRLocationCoordinate coordinate,
                                                            double altitude) const {
    // The type is worked out for each coordinate from the type chosen in the options, so two
    // places of one file may end up with different types.
    TRCoordinateType type = TRCoordinateTypeForCoordinate(coordinateType_, coordinate);
    auto placemark =
        std::make_shared<TRUserPlacemark>(coordinate, type, TRAnnotationTypeUserPlacemark);
    if (altitude != kCSVImportNoAltitude)
        placemark->setRecordAltitude(static_cast<float>(altitude));
    placemark->setMapIconID(placemarkIconID_);
    return placemark;
}

// Has three outcomes: false with an error for an unusable pair, true with a place, and true
// without one. The last is not a failure but tells geometryOfRow to try the GEOMETRY cell.
bool CSVItemImport::placeFromLatLng(int64_t rowIndex, const std::vector<std::string>& values,
                                    std::optional<TRCoordinate3D>* place, KSError* error) const {
    auto latitudeText = cell(values, TRCSVPresetColumnLatitude);
    auto longitudeText = cell(values, TRCSVPresetColumnLongitude);
    // Two blank cells, missing columns or the option being off mean the row does not state its
    // position this way. One blank cell beside a filled one is an error instead: "48.1" with an
    // empty longitude gives TRCSVImportErrorLongitudeEmpty.
    if (!withLatLng_ || !latitudeText || !longitudeText)
        return true;
    bool latitudeBlank = KSString::isBlank(*latitudeText);
    bool longitudeBlank = KSString::isBlank(*longitudeText);
    if (latitudeBlank && longitudeBlank)
        return true;
    int64_t code = 0;
    double latitude = 0, longitude = 0;
    bool outOfRange = false;
    if (latitudeBlank) {
        code = TRCSVImportErrorLatitudeEmpty;
    } else if (longitudeBlank) {
        code = TRCSVImportErrorLongitudeEmpty;
    } else {
        // A text read only in part ("48.1 x") is as unreadable as "x".
        bool invalid = false, partlyRead = false;
        latitude = KSString::latitudeValue(*latitudeText, &invalid, &partlyRead);
        // The reader flags "95" and "abc" alike as invalid; the plain-number test parts them. "95"
        // is remembered as out of range and raises no error, while "abc" ends the import.
        if ((invalid && !csvImportIsPlainNumber(*latitudeText)) || partlyRead) {
            code = TRCSVImportErrorLatitudeInvalid;
        } else {
            // Kept aside because invalid is used again for the longitude. Either value being out
            // of range is enough to drop the pair.
            outOfRange = invalid;
            longitude = KSString::longitudeValue(*longitudeText, &invalid, &partlyRead);
            if ((invalid && !csvImportIsPlainNumber(*longitudeText)) || partlyRead)
                code = TRCSVImportErrorLongitudeInvalid;
            outOfRange = outOfRange || invalid;
        }
    }
    if (code != 0) {
        KSSetError(error, TRCSVFileDAO::importErrorWithCodeAtLineIndex(code, rowIndex));
        return false;
    }
    // A number that reads but lies outside the range makes no place; the
    // row goes on with its GEOMETRY cell.
    TRLocationCoordinate coordinate{latitude, longitude};
    if (outOfRange || !TRLocationCoordinateIsValid(coordinate))
        return true;
    TRCoordinate3D point;
    point.latlng = coordinate;
    auto altitudeText = cell(values, TRCSVPresetColumnAltitude);
    point.altitude = altitudeText && !KSString::isBlank(*altitudeText)
                         ? static_cast<float>(KSString::doubleValue(*altitudeText))
                         : TRCoordinateAltitudeNone;
    *place = point;
    return true;
}

// Tries the sources in a fixed order: the coordinate columns, then GEOMETRY as a WKT point, then
// as a line or polygon. The first that gives a result wins, so GEOMETRY is not even read when the
// columns hold a valid place. The caller must pass in made as null.
bool CSVItemImport::geometryOfRow(int64_t rowIndex, const std::vector<std::string>& values,
                                  const std::shared_ptr<TRItem>& existing,
                                  std::shared_ptr<TRItem>* made, KSError* error) {
    std::optional<TRCoordinate3D> place;
    if (!placeFromLatLng(rowIndex, values, &place, error))
        return false;
    if (place) {
        *made = placemarkAt(place->latlng, place->altitude);
        return true;
    }
    auto geometry = cell(values, TRCSVPresetColumnGeometry);
    bool blank = !geometry || KSString::isBlank(*geometry);
    // For an existing item made stays null, which tells dataRow to leave the stored geometry as it
    // is. A new item still needs an object to store, so it becomes a TRUserDataItem with no
    // position.
    if (blank) {
        if (!existing)
            *made = std::make_shared<TRUserDataItem>();
        return true;
    }
    TRCoordinate3D point = TRCoordinate3DFromWKTPoint(*geometry, nullptr);
    if (point.type != TRCoordinateTypeInvalid && TRLocationCoordinateIsValid(point.latlng)) {
        *made = placemarkAt(point.latlng, point.altitude);
        return true;
    }
    // The WHEN cell goes in with the points because it may hold one time for each of them. This is
    // the one place where WHEN is used for lines; writeFields uses it for placemarks.
    auto list = TRCoordinateListFromWKT(*geometry, cell(values, TRCSVPresetColumnWhen), localZone_,
                                        coordinateType_, nullptr);
    if (list && list->geometryType() == 3) {
        *made = std::make_shared<TRUserPolygon>(list);
    } else if (list && list->geometryType() == 2) {
        // The dimension of the list decides the class: 7 makes a track, any other a plain
        // polyline. The choice matters for updates as well, because applyGeometry refuses to turn
        // one class into another.
        if (list->dimension() == 7) {
            auto track = std::make_shared<TRUserTrackPath>();
            track->setCoordinateList(list);
            *made = track;
        } else {
            *made = std::make_shared<TRUserPolyline>(list);
        }
    }
    // Reached with null if the text is neither a valid point nor a list of geometry type 2 or 3.
    // The error ends the import; the row is not skipped.
    if (!*made) {
        KSSetError(error, TRCSVFileDAO::importErrorWithCodeAtLineIndex(
                              TRCSVImportErrorGeometryInvalid, rowIndex));
        return false;
    }
    return true;
}

// Moves the geometry of made, a throwaway object built from the row, onto the existing item in the
// store and in memory. The item keeps its ID and everything else that hangs on it.
bool CSVItemImport::applyGeometry(int64_t rowIndex, const std::shared_ptr<TRItem>& existing,
                                  const std::shared_ptr<TRItem>& made, KSError* error) {
    // Compares the identity of the class objects. A placemark whose row now holds a polygon fails
    // here, before anything of its geometry is written, and that ends the import.
    if (&existing->itemClass() != &made->itemClass()) {
        KSSetError(error, TRCSVFileDAO::importErrorWithCodeAtLineIndex(
                              TRCSVImportErrorGeometryInconsistent, rowIndex));
        return false;
    }
    if (auto place = KSTypeCachedPointerCast<TRMapAnnotation>(made)) {
        TRCoordinate3D coordinate = place->recordCoordinate();
        if (!dao_.updatePlaceOfIDCoordinate(existing->itemID(), coordinate, error))
            return csvImportStoreFailed(dao_, error);
        // The object in memory must follow the store, because recordResults hands this same object
        // to the caller in the map lists.
        if (auto old = KSTypeCachedPointerCast<TRMapAnnotation>(existing)) {
            old->pureSetRecordCoordinateRecordType(coordinate.latlng, coordinate.type);
            old->setRecordAltitude(coordinate.altitude);
        }
        return true;
    }
    auto line = KSTypeCachedPointerCast<TRMapPolyline>(made);
    auto oldLine = KSTypeCachedPointerCast<TRMapPolyline>(existing);
    if (!line || !oldLine)
        return true;
    // Here memory goes first: the store call below takes the shape itself and is to write the new
    // points.
    oldLine->setCoordinateList(line->coordinateList());
    // The new points may be of another datum than the old ones: their type
    // goes with them.
    if (!dao_.updateCoordinatesAndCoordinateTypeOfShape(oldLine))
        return csvImportStoreFailed(dao_, error);
    return true;
}

bool CSVItemImport::addNewItem(const std::vector<std::string>& values,
                               const std::shared_ptr<TRItem>& item, KSError* error) {
    // The category is made with the first new item, so a file that just updates existing items
    // leaves no empty category behind.
    if (!fileCategory_) {
        fileCategory_ = TRUserCategory::categoryWithID(0);
        fileCategory_->setTitle(TRCSVTitleOfFileAtPath(*owner_.filePath()));
        // Must succeed before any item is added, since the ID the category has afterwards is the
        // parent of every new item.
        if (!dao_.addItemToParentOfID(fileCategory_, categoryID_, error))
            return error && *error ? false : csvImportStoreFailed(dao_, error);
        if (auto appended = KSDictionary::appendedRootItems(*results_))
            appended->push_back(fileCategory_);
    }
    if (!dao_.addItemToParentOfID(item, fileCategory_->itemID(), error))
        return error && *error ? false : csvImportStoreFailed(dao_, error);
    // The GUID of the file is stored when synchronising and otherwise ignored. It needs the item's
    // ID, hence after the insert. A later row with the same GUID can then find this item and
    // update it instead of adding a second one.
    auto guid = cell(values, TRCSVPresetColumnGUID);
    if (syncWithGUID_ && guid && !guid->empty() &&
        !dao_.updateItemOfIDGUID(item->itemID(), *guid, error))
        return error && *error ? false : csvImportStoreFailed(dao_, error);
    return true;
}

bool CSVItemImport::writeMedia(const std::shared_ptr<TRItem>& item, const std::string& cellText,
                               KSError* error) {
    // A cell that allowedMediaOfCell gives no path for is no error: the item is imported without
    // media.
    auto path = owner_.allowedMediaOfCell(cellText);
    if (!path)
        return true;
    if (!dao_.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
            item->itemID(), *path, false, {}, nullptr, error))
        return error && *error ? false : csvImportStoreFailed(dao_, error);
    // Items of other classes keep the media but have no icon to replace by a thumbnail and no
    // photo mode.
    auto placemark = KSTypeCachedPointerCast<TRUserPlacemark>(item);
    if (!placemark)
        return true;
    bool updated = false;
    if (!dao_.updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(item, &updated, error))
        return error && *error ? false : csvImportStoreFailed(dao_, error);
    // The mode is switched in memory first, because the next call stores what displayMode() then
    // returns.
    placemark->setPhotoModeOn(true);
    if (!dao_.updateItemOfIDDisplayMode(item->itemID(), placemark->displayMode()))
        return csvImportStoreFailed(dao_, error);
    return true;
}

// Runs for new and existing items, after the item is stored. It brings store and object into step
// with the row for title, subtitle, note, visibility, media and, for placemarks, time.
bool CSVItemImport::writeFields(const std::vector<std::string>& values,
                                const std::shared_ptr<TRItem>& item, bool isNew, bool shown,
                                KSError* error) {
    uint64_t itemID = item->itemID();
    // A new item was stored with its title, subtitle and flag, and has no
    // note yet: only what differs is written again.
    auto note = cell(values, TRCSVPresetColumnNotes);
    if ((!isNew &&
         (!dao_.updateItemOfIDName(itemID, cell(values, TRCSVPresetColumnName)) ||
          !dao_.updateItemOfIDDescription(itemID, cell(values, TRCSVPresetColumnDescription)))) ||
        ((!isNew || note) && !dao_.updateItemOfIDNote(itemID, note)))
        return csvImportStoreFailed(dao_, error);
    // Done outside the condition above, so the object in memory carries the texts of the row in
    // both cases.
    item->setTitle(cell(values, TRCSVPresetColumnName));
    item->setSubtitle(cell(values, TRCSVPresetColumnDescription));
    // The row decides both ways: an item the row hides is stored hidden,
    // not only reported as hidden.
    if (auto support = KSTypeCachedPointerCast<TRShowOnMapSupportItem>(item);
        support && support->isShowOnMap() != shown) {
        if (!dao_.updateShowOnMapOfItem(shown, item, error))
            return error && *error ? false : csvImportStoreFailed(dao_, error);
        support->setShowOnMap(shown);
    }
    auto media = cell(values, TRCSVPresetColumnMedia);
    if (media && !media->empty() && !writeMedia(item, *media, error))
        return false;
    if (KSTypeCachedPointerCast<TRUserPlacemark>(item)) {
        auto when = cell(values, TRCSVPresetColumnWhen);
        // Three results are told apart: no cell or an empty one gives 0, a readable text gives its
        // time, and an unreadable one gives no value, so nothing is written. The 0 is written to
        // an existing place.
        std::optional<double> time = 0;
        if (when && !when->empty())
            time = KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(*when, localZone_);
        // A new place reads time 0 already, and its insert dated it.
        if (time && (*time != 0 || !isNew) && !dao_.updatePlaceOfIDTimestamp(itemID, *time, !isNew))
            return csvImportStoreFailed(dao_, error);
    }
    return true;
}

bool CSVItemImport::writeFeatureClass(const std::vector<std::string>& values,
                                      const std::shared_ptr<TRItem>& item,
                                      const std::shared_ptr<TRUserFeatureClass>& featureClass,
                                      KSError* error) {
    // Without the cell the item keeps its class. With it the old class goes first, so an empty
    // cell, an unknown GUID or a class that does not suit the item all leave it with no class.
    if (!reaches(values, TRCSVPresetColumnFeatureClass))
        return true;
    if (!dao_.removeFeatureClassOfItem(item, error))
        return error && *error ? false : csvImportStoreFailed(dao_, error);
    auto classified = KSTypeCachedPointerCast<TRClassifiedItem>(item);
    if (!featureClass || !classified ||
        !classified->canBeAssociatedWithClassType(featureClass->preferType()))
        return true;
    // The store call reports which style values the class changed. They are applied to the object
    // as well, or the caller would draw the item in its old style.
    TRStyleDictionary styles;
    if (!dao_.associateItemWithFeatureClassStyleChangedByValues(item, featureClass, &styles, error))
        return error && *error ? false : csvImportStoreFailed(dao_, error);
    classified->setAssociatedClassID(featureClass->itemID());
    TRApplyStyleValuesToItem(styles, item.get());
    return true;
}

// The cell replaces the whole set of tags and does not add to it. An item tagged "a" and "b" whose
// cell reads "b,c" loses both and is then given "b" and "c".
bool CSVItemImport::writeTags(const std::vector<std::string>& values,
                              const std::shared_ptr<TRItem>& item, KSError* error) {
    auto tagCell = cell(values, TRCSVPresetColumnTag);
    if (!tagCell)
        return true;
    for (const auto& name : dao_.allTagNamesOfItemID(item->itemID()))
        if (!dao_.removeTagFromItem(name, item, error))
            return error && *error ? false : csvImportStoreFailed(dao_, error);
    if (KSString::isBlank(*tagCell))
        return true;
    for (const auto& name : KSString::csvValues(*tagCell))
        if (!name.empty() && !dao_.addTagToItem(name, item, error))
            return error && *error ? false : csvImportStoreFailed(dao_, error);
    return true;
}

// Stores the property values that dataRow read from the row. An ID of 0 marks a property that
// belongs to a feature class and must first be matched within the class of this row.
bool CSVItemImport::writeProperties(
    const std::vector<std::shared_ptr<TRPropertyRelationItem>>& relations,
    const std::shared_ptr<TRItem>& item, const std::shared_ptr<TRUserFeatureClass>& featureClass,
    KSError* error) {
    for (const auto& relation : relations) {
        const auto& property = relation->property();
        if (property->propertyID() == 0) {
            // A class property: the row's class's own of that name and kind.
            std::shared_ptr<TRPropertyItem> classProperty;
            // Name, property type and value type must all match; if several do, the last one is
            // taken. With no class or no match the value is dropped and the row goes on.
            if (featureClass)
                for (const auto& own : featureClass->customPropertyRelations())
                    if (own && own->property() && own->property()->name() == property->name() &&
                        own->property()->propertyType() == property->propertyType() &&
                        own->property()->valueType() == property->valueType())
                        classProperty = own->property();
            if (!classProperty)
                continue;
            // The relation is pointed at the class's property, and the property from the heading
            // keeps its ID of 0. The next row may have another class and must be matched afresh.
            relation->setProperty(classProperty);
        }
        TRStyleDictionary styles;
        if (!dao_.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
                item->itemID(), relation, featureClass, &styles, error))
            return error && *error ? false : csvImportStoreFailed(dao_, error);
        if (!styles.empty())
            TRApplyStyleValuesToItem(styles, item.get());
    }
    return true;
}

bool CSVItemImport::rememberLinks(const std::vector<std::string>& values, uint64_t itemID,
                                  KSError* error) {
    // Links are written as GUIDs, so they are taken from the file just when synchronising by GUID.
    if (!syncWithGUID_)
        return true;
    if (auto from = cell(values, TRCSVPresetColumnLinkFrom)) {
        // Old links go now and new ones come in addLinks, because a GUID may belong to a later
        // row. Adding at once would also let the removal for a later row delete a link that an
        // earlier row had just made.
        if (!dao_.removeFromLinksWithTypeOfItemID(kCSVImportLinkType, itemID, error))
            return error && *error ? false : csvImportStoreFailed(dao_, error);
        // If a second row updates the same item, its list replaces the first one.
        linkFromGUIDs_[itemID] = KSString::csvValues(*from);
    }
    if (auto to = cell(values, TRCSVPresetColumnLinkTo)) {
        if (!dao_.removeToLinksWithTypeOfItemID(kCSVImportLinkType, itemID, error))
            return error && *error ? false : csvImportStoreFailed(dao_, error);
        linkToGUIDs_[itemID] = KSString::csvValues(*to);
    }
    return true;
}

// Sorts the item into the lists from which the caller refreshes the map. Each list is optional:
// one that the results do not hold is passed over. A new item that is hidden appears in none of
// them.
void CSVItemImport::recordResults(const std::shared_ptr<TRItem>& item, bool isNew, bool wasShown,
                                  bool shown) {
    if (isNew) {
        if (shown) {
            // Looked up once: most rows add to it.
            if (!shownNewItems_)
                shownNewItems_ = KSDictionary::showOnMapItems(*results_);
            if (*shownNewItems_)
                (*shownNewItems_)->push_back(item);
        }
        return;
    }
    // For an existing item the change counts: shown before and now means reload, shown before but
    // not now means hide by ID, and newly shown means add. Hidden before and after needs nothing.
    if (wasShown && shown) {
        if (auto list = KSDictionary::reloadOnMapItems(*results_))
            list->push_back(item);
    } else if (wasShown) {
        if (auto ids = KSDictionary::hideFromMapItemIDs(*results_))
            ids->insert(item->itemID());
    } else if (shown) {
        if (auto list = KSDictionary::showOnMapItems(*results_))
            list->push_back(item);
    }
}

// Takes one row from text to stored item. Returning true also covers a skipped row; false ends the
// whole import. All reading that can fail comes before the first write to the item.
bool CSVItemImport::dataRow(int64_t rowIndex, int64_t lineIndex,
                            const std::vector<std::string>& cells, KSError* error) {
    // A copy, because rowReadsWhole rewrites cells in place and the caller's row is const.
    std::vector<std::string> values = cells;
    // Nothing has been looked up or written yet, so a skipped row leaves no trace but its entry in
    // skipped_ and does not count in itemCount_.
    if (!rowReadsWhole(lineIndex, values))
        return true;
    std::shared_ptr<TRItem> existing;
    auto guid = cell(values, TRCSVPresetColumnGUID);
    if (syncWithGUID_ && guid && !guid->empty()) {
        existing = dao_.itemOfGUIDWithDetail(*guid, true, nullptr);
        if (existing)
            if (auto updated = KSDictionary::updatedItemIDs(*results_))
                updated->insert(existing->itemID());
    }
    auto featureClass = featureClassOfCell(cell(values, TRCSVPresetColumnFeatureClass));
    // Must be read before writeFields changes the flag on the same object, or recordResults would
    // see no change and the map would keep a hidden item.
    bool wasShown = csvImportIsShown(existing);
    bool shown = shownOfRow(values, existing);

    std::vector<std::shared_ptr<TRPropertyRelationItem>> relations;
    for (size_t i = 0; i < head_.size() && i < values.size(); ++i) {
        if (!head_[i].property)
            continue;
        std::shared_ptr<TRPropertyRelationItem> relation;
        // A failure here ends the import, while a cell that yields no relation is simply left out.
        // The relations wait until the item has its ID and its class.
        if (!owner_.getPropertyRelationWithPropertyAndEscapedValueStringDaoError(
                &relation, head_[i].property, values[i], dao_, error))
            return false;
        if (relation)
            relations.push_back(relation);
    }

    std::shared_ptr<TRItem> made;
    if (!geometryOfRow(rowIndex, values, existing, &made, error))
        return false;
    std::shared_ptr<TRItem> item = existing;
    ++itemCount_;
    // There are three cases: an existing item with new geometry is moved, an existing one without
    // is left in place and falls through both branches, and for a new one the made object itself
    // is stored.
    if (existing && made) {
        if (!applyGeometry(rowIndex, existing, made, error))
            return false;
    } else if (!existing) {
        item = made;
        // Title, subtitle and flag are set before the insert, which stores them with the item;
        // writeFields relies on that and does not write title and subtitle a second time.
        item->setTitle(cell(values, TRCSVPresetColumnName));
        item->setSubtitle(cell(values, TRCSVPresetColumnDescription));
        if (auto support = KSTypeCachedPointerCast<TRShowOnMapSupportItem>(item))
            support->setShowOnMap(shown);
        if (!addNewItem(values, item, error))
            return false;
    }
    // The order matters and the first failure stops the chain. The class is set before the
    // property values, which are stored along with it, and the item is recorded for the map last,
    // after all its writes succeeded.
    return writeFields(values, item, !existing, shown, error) &&
           writeFeatureClass(values, item, featureClass, error) && writeTags(values, item, error) &&
           writeProperties(relations, item, featureClass, error) &&
           rememberLinks(values, item->itemID(), error) &&
           (recordResults(item, !existing, wasShown, shown), true);
}

// Turns the remembered GUIDs into links. If item 7 has LINKFROM "g1,g2", where g1 is stored as
// item 3 and g2 is unknown, the link from 3 to 7 is added and g2 is logged.
bool CSVItemImport::addLinks(KSError* error) {
    auto add = [&](uint64_t fromID, uint64_t toID) {
        return dao_.addLinkWithTypeFromItemOfIDToItemOfID(kCSVImportLinkType, fromID, toID,
                                                          error) ||
               (error && *error ? false : csvImportStoreFailed(dao_, error));
    };
    // A GUID that names no stored item is no link: skipped, not failed.
    auto itemOf = [&](const std::string& guid) {
        uint64_t itemID = guid.empty() ? 0 : dao_.itemIDOfGUID(guid);
        if (itemID == 0)
            KSLog("CSV link to GUID %@ skipped: no such item", guid);
        return itemID;
    };
    // The two loops differ in direction: here the named item is the start of the link and the
    // row's item its end, below it is the other way round.
    for (const auto& [itemID, guids] : linkFromGUIDs_)
        for (const auto& guid : guids)
            if (uint64_t fromID = itemOf(guid); fromID != 0 && !add(fromID, itemID))
                return false;
    for (const auto& [itemID, guids] : linkToGUIDs_)
        for (const auto& guid : guids)
            if (uint64_t toID = itemOf(guid); toID != 0 && !add(itemID, toID))
                return false;
    return true;
}

} // namespace

// Runs the import as one block in the store's transaction: the heading row sets up the columns,
// each later row goes through dataRow, then the indices are restored, the links added and the ID
// lease ended. If any of these fails the block returns false, and so does the import.
bool TRCSVFileDAO::importItemsWithOptions(uint64_t categoryID, const platform::Dictionary& options,
                                          bool inTransaction, const KSProgressBlock& onProgress,
                                          platform::Dictionary* results, const KSQuitFlag* quit,
                                          KSError* error) {
    // Stands in when the caller wants no results, so that the import has a dictionary to work on
    // in either case.
    platform::Dictionary ownResults;
    platform::Dictionary& resultsRef = results ? *results : ownResults;
    KSStringEncoding encoding = KSDictionary::textFileEncoding(options);
    bool ok = TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError) {
            // Every row runs the same few statements (see TRCSVStatementsScope).
            TRCSVStatementsScope keptStatements(*dao.sqliteDB());
            TRItemIDLease itemIDs(dao);
            TRBulkWriteIndexes bulkIndexes(*dao.sqliteDB());
            CSVItemImport import(*this, dao, options, categoryID, &resultsRef);
            bool headingSeen = false;
            bool read = KSFileEnumerateCSVRowsAtLines(
                *m_filePath, encoding, KSCSVSkipBlankRow,
                [&](int64_t rowIndex, int64_t lineIndex, const std::vector<std::string>& values,
                    KSError* rowError) {
                    // Blank rows are left out by the enumeration, so the heading is the first row
                    // with content, wherever in the file it stands.
                    if (!headingSeen) {
                        headingSeen = true;
                        return import.headingRow(values, rowError);
                    }
                    bulkIndexes.noteItemsWritten(rowIndex);
                    return import.dataRow(rowIndex, lineIndex, values, rowError);
                },
                onProgress, runnerQuit, runnerError);
            if (!read) {
                // A heading or data row that failed has normally set its own error, which says
                // more and is kept. The general parse error fills in when reading stopped without
                // one.
                if (runnerError && !*runnerError)
                    KSSetError(runnerError,
                               TRUserItemImportError::errorWithCode(TRUserItemImportErrorParse));
                return false;
            }
            // A quit noticed after the last row still makes the block return false, so links are
            // not added for an import the user has called off.
            if (KSQuitRequested(runnerQuit))
                return false;
            // A file with just a heading, or with every row skipped, counts as a failure. The
            // error is built from the skipped rows, so it can say why nothing came in.
            if (!import.madeOrChangedItem()) {
                KSSetError(runnerError, TRCSVNoItemError(import.skippedRows()));
                return false;
            }
            import.skippedRows().addTo(resultsRef);
            // The indices are back before anything after the rows reads.
            return bulkIndexes.restore(runnerError) && import.addLinks(runnerError) &&
                   itemIDs.end(runnerError);
        });
    // Results are adjusted after success alone; after a failure the dictionary may hold entries
    // for rows handled before it.
    if (ok)
        KSDictionary::adjustImportResults(resultsRef);
    return ok;
}
