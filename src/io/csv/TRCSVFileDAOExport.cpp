// Export of items to the CSV item format: a heading row, then one row per
// item of the subtrees, written beside the destination and renamed over it
// once complete.

#include "foundation/collections/KSArrayExtension.h"
#include "foundation/files/KSFileHandleExtension.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSTimeZone.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/wkt/TRWKTFormat.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRExportReadGroups.h"
#include "io/export/TRExportText.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Format.h"
#include "platform/WorkFiles.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Writes the items below the given roots as rows of the CSV item format. The columns are chosen
// once, from the roots and the options, before anything is written; the writer then builds the
// heading and each row from that one choice. heading() and rowOfItemID() add their cells in the
// same order under the same conditions, so a column added to one has to be added to the other at
// the same place. The export function at the end runs the walk, the progress and the work file,
// and turns a failed write into an error.
constexpr uint32_t kCSVExportLinkType = 1;
// One day in seconds, a value no real offset from GMT reaches, so it can stand for an item without
// a time zone.
constexpr int32_t kCSVExportNoTimeZone = 86400;
constexpr int8_t kCSVExportXMLTimeFormat = 15;

// Types that hold sub-items, feature classes and shortcuts give no row.
bool csvExportGivesRow(uint32_t itemType) {
    // Refuses only the item's own row; the items inside a container are judged by themselves when
    // the walk reaches them.
    return itemType != TRItemTypeCategory && itemType != TRItemTypeMultiLayerTiledMap &&
           itemType != TRItemTypeGISLayer && itemType != TRItemTypeFeatureClass &&
           itemType != TRItemTypeShortcut;
}

std::string csvExportJoined(const std::vector<std::string>& parts, const char* separator) {
    std::string joined;
    // The parts are joined as they are: two GUIDs give "a,b", and an empty list gives an empty
    // cell.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += parts[i];
    }
    return joined;
}

// The choice of optional columns. The row number, GUID, NAME, DESCRIPTION, VISIBLE, GEOMETRY and
// WHEN have no flag because they are written in any case.
struct CSVExportColumns {
    bool media = false;
    bool notes = false;
    bool featureClass = false;
    bool tags = false;
    bool links = false;
    // Moves the coordinates of placemarks into LATITUDE, LONGITUDE and ALTITUDE and leaves their
    // GEOMETRY cell empty.
    bool separateLatLng = false;
    // The order of this list is the order of the property columns, in the heading and in the rows.
    TRUserDataDAO::PropertyList properties;
};

// Builds the cells but writes nothing itself. It keeps a reference to the DAO, which must outlive
// it, and counts the rows it has made, so one writer serves one file.
class CSVExportWriter {
public:
    CSVExportWriter(TRUserDataDAO& dao, const platform::Dictionary& options,
                    CSVExportColumns columns)
        : dao_(dao), columns_(std::move(columns)) {
        coordinateType_ = KSDictionary::exportCoordinateType(options);
        // Options without a usable coordinate type fall back to real coordinates.
        if (coordinateType_ == TRCoordinateTypeInvalid)
            coordinateType_ = TRCoordinateTypeReal;
        utc_ = KSDictionary::exportWithUTCTimeZone(options);
        // Read once, so that a change of the setting during the export cannot mix two formats in
        // one file.
        latlngFormat_ = TRSettingsDAO::sharedDAO().latlngFormat();
    }

    std::vector<std::string> heading() const;
    // Gives an empty vector when the item cannot be loaded; the caller skips it.
    std::vector<std::string> rowOfItemID(uint64_t itemID);

private:
    std::optional<KSTimeZone> zoneOfItemID(uint64_t itemID) const;
    std::string timeText(double time, const std::optional<KSTimeZone>& zone) const;
    std::string mediaName(uint64_t itemID);
    std::string tagsCell(uint64_t itemID, const std::shared_ptr<TRUserFeatureClass>& featureClass);
    void appendPlace(std::vector<std::string>& row, const std::shared_ptr<TRItem>& item);
    void appendGeometry(std::vector<std::string>& row, const std::shared_ptr<TRItem>& item);

    TRUserDataDAO& dao_;
    CSVExportColumns columns_;
    TRCoordinateType coordinateType_ = 0;
    bool utc_ = false;
    int8_t latlngFormat_ = 0;
    uint64_t rowNumber_ = 0;
};

std::vector<std::string> CSVExportWriter::heading() const {
    // The first heading is blank because its column holds the row number; the import gives a blank
    // heading no meaning and so ignores the number.
    std::vector<std::string> cells{"", "GUID", "NAME", "DESCRIPTION"};
    if (columns_.media)
        cells.push_back("MEDIA");
    if (columns_.notes)
        cells.push_back("NOTES");
    if (columns_.featureClass)
        cells.push_back("FEATURE_CLASS");
    if (columns_.tags)
        cells.push_back("TAG");
    for (const auto& property : columns_.properties) {
        // csvExportColumnsOfRootItems has already dropped the properties without a type word, so
        // the fallback to an empty word below is not reached for its columns.
        auto word = TRCSVFileDAO::typeStringOfPropertyValueType(property->valueType());
        const std::string& name = property->name();
        std::string prefix;
        // A public property named "[CLASS]x" would be read back as a class property "x". With
        // "[PUBLIC]" in front, the import takes off that one prefix and keeps the rest as the
        // name.
        if (property->featureClassID() != 0)
            prefix = "[CLASS]";
        else if (name.starts_with("[CLASS]") || name.starts_with("[PUBLIC]"))
            prefix = "[PUBLIC]";
        // The type word is always written, even for text. A text property named "a:INT" becomes
        // "a:INT:TEXT", and the import, which splits at the last colon, gets the name back whole.
        cells.push_back(KSFormat("%@%@:%@", prefix, name, word.value_or("")));
    }
    if (columns_.links) {
        cells.push_back("LINK_FROM");
        cells.push_back("LINK_TO");
    }
    cells.push_back("VISIBLE");
    if (columns_.separateLatLng) {
        cells.push_back("LATITUDE");
        cells.push_back("LONGITUDE");
        cells.push_back("ALTITUDE");
    }
    cells.push_back("GEOMETRY");
    cells.push_back("WHEN");
    return cells;
}

std::optional<KSTimeZone> CSVExportWriter::zoneOfItemID(uint64_t itemID) const {
    // The UTC option wins over the item's own offset.
    if (utc_)
        return KSTimeZone::timeZoneForSecondsFromGMT(0);
    int32_t offset = dao_.timeZoneOffsetForItemOfID(itemID);
    if (offset == kCSVExportNoTimeZone)
        return std::nullopt;
    return KSTimeZone::timeZoneForSecondsFromGMT(offset);
}

std::string CSVExportWriter::timeText(double time, const std::optional<KSTimeZone>& zone) const {
    // A time of 0 stands for no time and gives an empty cell.
    if (time == 0)
        return std::string();
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(time, zone,
                                                                    kCSVExportXMLTimeFormat)
        .value_or("");
}

std::string CSVExportWriter::mediaName(uint64_t itemID) {
    uint64_t imageID = dao_.mediaIDOfItemID(itemID);
    // The name is built as for photo properties in
    // componentForExportingPropertyWithPropertyRelations; the two should stay alike, so that an
    // image has one name throughout the file.
    auto base = imageID == 0 ? std::nullopt : TRImageFileInternalBaseName(imageID);
    if (!base)
        return std::string();
    auto type = dao_.imagePresentFileTypeOfID(imageID);
    return type && !type->empty() ? *base + "." + *type : *base;
}

std::string CSVExportWriter::tagsCell(uint64_t itemID,
                                      const std::shared_ptr<TRUserFeatureClass>& featureClass) {
    std::vector<std::string> tags;
    // Tags inherited from the feature class come first, then the item's own.
    if (featureClass)
        tags = featureClass->tags();
    auto own = dao_.allTagNamesOfItemID(itemID);
    tags.insert(tags.end(), own.begin(), own.end());
    // The list is itself CSV inside one cell, so a tag holding a comma can be told from two tags.
    return tags.empty() ? std::string() : KSArray::componentsJoinedAsCSV(tags);
}

void CSVExportWriter::appendPlace(std::vector<std::string>& row,
                                  const std::shared_ptr<TRItem>& item) {
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
    if (!placemark) {
        // Other items still fill the three columns with empty cells; without them the GEOMETRY and
        // WHEN cells would move to the left.
        row.insert(row.end(), 3, std::string());
        return;
    }
    TRLocationCoordinate coordinate = placemark->coordinate2DForType(coordinateType_);
    row.push_back(TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
                      coordinate, latlngFormat_, false)
                      .value_or(""));
    row.push_back(TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
                      coordinate, latlngFormat_, false)
                      .value_or(""));
    // The altitude comes from the recorded coordinate, since the converted one above has only
    // latitude and longitude. 12.5 is written as "12.500000", an unknown altitude as an empty
    // cell.
    float altitude = placemark->recordCoordinate().altitude;
    row.push_back(altitude == TRCoordinateAltitudeNone ? std::string()
                                                       : KSFormat("%.6lf", double(altitude)));
}

void CSVExportWriter::appendGeometry(std::vector<std::string>& row,
                                     const std::shared_ptr<TRItem>& item) {
    std::string geometry, when;
    auto zone = zoneOfItemID(item->itemID());
    if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item)) {
        bool isPlacemark = std::dynamic_pointer_cast<TRUserPlacemark>(item) != nullptr;
        // Only placemarks have their position in the separate columns. Any other annotation got
        // empty cells there, so its point is written here even when those columns exist.
        if (!(isPlacemark && columns_.separateLatLng)) {
            TRCoordinate3D point;
            point.latlng = annotation->coordinate2DForType(coordinateType_);
            point.type = coordinateType_;
            point.altitude = annotation->recordCoordinate().altitude;
            geometry = TRWKTStringFromCoordinate3D(point);
        }
        when = timeText(dao_.timestampOfPlaceID(item->itemID()), zone);
    } else if (auto line = std::dynamic_pointer_cast<TRMapPolyline>(item)) {
        std::shared_ptr<TRCoordinateList> list = line->coordinateList();
        // Converts into a new list only when the coordinate type differs; the item's own list is
        // left as it was.
        if (list && list->recordCoordinateType() != coordinateType_)
            list = std::make_shared<TRCoordinateList>(*list, coordinateType_);
        geometry = TRWKTStringFromCoordinateList(list.get()).value_or("");
        // A line has a time for its points and not one for the item, so WHEN holds a list made
        // from the same coordinate list as the geometry.
        when = TRTimeArrayStringFromCoordinateList(list.get(), zone).value_or("");
    }
    // Both cells are added for every item, empty for one that is neither an annotation nor a line,
    // to keep the row as long as the heading.
    row.push_back(std::move(geometry));
    row.push_back(std::move(when));
}

std::vector<std::string> CSVExportWriter::rowOfItemID(uint64_t itemID) {
    auto item = dao_.itemOfIDWithDetail(itemID, true, nullptr);
    // Returning before the row number is raised keeps the numbers in the file without gaps.
    if (!item)
        return {};
    std::vector<std::string> row;
    row.push_back(KSFormat("%llu", static_cast<unsigned long long>(++rowNumber_)));
    row.push_back(dao_.itemGUIDOfID(itemID).value_or(""));
    row.push_back(item->title().value_or(""));
    row.push_back(item->subtitle().value_or(""));
    if (columns_.media)
        row.push_back(mediaName(itemID));
    if (columns_.notes)
        row.push_back(dao_.noteOfItemID(itemID).value_or(""));
    // Looked up whatever the columns are, because the TAG cell needs the class as well as the
    // FEATURE_CLASS cell.
    auto featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(
        dao_.featureClassIDOfItemID(itemID));
    if (columns_.featureClass)
        row.push_back(featureClass ? featureClass->guid().value_or("") : std::string());
    if (columns_.tags)
        row.push_back(tagsCell(itemID, featureClass));
    // The relations are read once per item and only when there are property columns. The false
    // argument asks for public properties too.
    if (!columns_.properties.empty()) {
        auto relations = dao_.customPropertyRelationsForItemOfIDOnlyPrivate(itemID, false)
                             .value_or(TRUserDataDAO::RelationList());
        for (const auto& property : columns_.properties)
            row.push_back(TRCSVFileDAO::componentForExportingPropertyWithPropertyRelations(
                property, relations, dao_));
    }
    if (columns_.links) {
        std::vector<std::string> fromGUIDs, toGUIDs;
        dao_.getLinksWithTypeOfItemIDFromItemGUIDsToToItemGUIDsTo(kCSVExportLinkType, itemID,
                                                                  &fromGUIDs, &toGUIDs);
        row.push_back(csvExportJoined(fromGUIDs, ","));
        row.push_back(csvExportJoined(toGUIDs, ","));
    }
    auto support = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item);
    // Three answers: "YES", "NO", and an empty cell for an item that has no visibility on the map.
    row.push_back(support ? (support->isShowOnMap() ? "YES" : "NO") : "");
    if (columns_.separateLatLng)
        appendPlace(row, item);
    appendGeometry(row, item);
    return row;
}

CSVExportColumns csvExportColumnsOfRootItems(TRUserDataDAO& dao,
                                             const TRUserDataDAO::ItemList& rootItems,
                                             const platform::Dictionary& options) {
    CSVExportColumns columns;
    columns.media =
        dao.hasMediaAttachmentFromRootItemsIncludePhotoCustomPropertyValue(rootItems, false);
    columns.links = dao.hasLinkOfTypeFromRootItems(kCSVExportLinkType, rootItems);
    columns.notes = KSDictionary::exportWithNotes(options);
    columns.tags = KSDictionary::exportWithTags(options);
    columns.separateLatLng = KSDictionary::exportSeparatePlaceLonAndLatColumn(options);
    // Set when at least one exported property belongs to a feature class. FEATURE_CLASS is then
    // written even if no item was found to have a class, so that "[CLASS]" columns do not stand
    // without it.
    bool classProperty = false;
    if (KSDictionary::exportWithCustomProperties(options)) {
        for (const auto& property : dao.relatedCustomPropertiesFromRootItems(rootItems)) {
            // heading() relies on this test: each property that passes has a type word.
            if (!property || !TRCSVFileDAO::typeStringOfPropertyValueType(property->valueType()))
                continue;
            classProperty = classProperty || property->featureClassID() != 0;
            columns.properties.push_back(property);
        }
    }
    columns.featureClass =
        classProperty || dao.hasItemAssociatedFeatureClassFromRootItems(rootItems);
    return columns;
}

// Returns false in all cases, so a caller can set the error and leave in one statement.
bool csvExportWriteFailed(const std::string& path, KSError* error) {
    KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                          KSErrorDomainFileUltilities, KSFileErrorOpenForWritingFailed,
                          std::nullopt, KSFormat("Can not write %@", path)));
    return false;
}

} // namespace

bool TRCSVFileDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    // Without root items the result is false and the error is left untouched, so a caller cannot
    // count on an error being set.
    if (rootItems.empty())
        return false;
    // Stands in for missing options; being static, it can be bound to the reference below for the
    // whole call.
    static const platform::Dictionary kNoOptions;
    const platform::Dictionary& opts = options ? *options : kNoOptions;
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return false;
    // The destination is opened first, so one that cannot be written fails
    // at once; the rows go to a work file renamed over it when complete.
    if (!KSFileHandleForWritingAtPath(path, error))
        return false;
    std::string partPath = platform::workFilePathBeside(path, "part");
    if (!KSFileTruncateOrCreate(partPath))
        return csvExportWriteFailed(partPath, error);
    auto output = KSFileHandleForWritingAtPath(partPath, error);
    if (!output) {
        // From here on the work file exists, and each way out that fails or is cancelled has to
        // remove it.
        KSFileRemoveIfExistAtPath(partPath);
        return false;
    }
    KSStringEncoding encoding = KSDictionary::exportTextEncoding(opts);
    // The columns are settled before the heading is written, because a CSV heading cannot be
    // changed once rows follow it.
    CSVExportWriter writer(*dao, opts, csvExportColumnsOfRootItems(*dao, rootItems, opts));
    // Stored texts may hold bytes that are not UTF-8: each line is made
    // valid before it is written, or one title would spoil the whole file.
    auto writeRow = [&](const std::vector<std::string>& cells) {
        return KSFileHandle::writeLineEncoding(
            *output, TRExportTextWithInvalidUTF8Replaced(KSArray::componentsJoinedAsCSV(cells)),
            encoding);
    };
    bool failed = !writeRow(writer.heading());
    {
        // The count reads the shared store inside a read group, as the walk
        // does, never beside another thread's write on the same connection.
        TRExportReadGroups groups(*dao);
        // Has to come before the count, which is the first read of the walk's data.
        groups.step();
        // Uses the same roots and the same empty type filter as the walk below, so that the total
        // fits the number of steps.
        uint64_t total = dao->itemsCountFromRootItemsOnlyForTypesIncludeContainerQuit(rootItems, {},
                                                                                      false, quit);
        auto counter = KSProgressCounter::counterWithTotalCountOnProgress(total, progress);
        dao->traverseItemsFromRootItemsOnlyForTypesOnStartBlockEndBlockQuit(
            rootItems, {},
            [&](uint64_t itemID, uint32_t itemType, bool* stop) {
                // The total counts every item that cannot hold others, rows
                // or not (shortcuts, feature classes): each of them advances
                // the progress, so that it ends at 1.
                if (counter && !TRItemTypesMayHaveSubitems().count(itemType))
                    counter->increase();
                // Comes after the progress step, since items without a row are part of the total.
                if (!csvExportGivesRow(itemType))
                    return;
                groups.step();
                auto row = writer.rowOfItemID(itemID);
                // An empty row is an item that could not be loaded; it is left out and does not
                // count as a failure. A failed write stops the walk.
                if (!row.empty() && !writeRow(row)) {
                    failed = true;
                    *stop = true;
                }
            },
            nullptr, quit);
    }
    // The read groups have ended with the block above. A cancelled export returns false without
    // setting an error, while a failed write sets one, even if the export was cancelled as well.
    if (KSQuitRequested(quit) || failed) {
        // Closed before removal, as some platforms refuse to delete an open file.
        output->closeFile();
        KSFileRemoveIfExistAtPath(partPath);
        return failed ? csvExportWriteFailed(path, error) : false;
    }
    // The only way to success: if the work file cannot take the place of the destination, it is
    // removed and the error names the destination.
    if (!KSFileCommitWorkFile(*output, partPath, path)) {
        KSFileRemoveIfExistAtPath(partPath);
        return csvExportWriteFailed(path, error);
    }
    return true;
}
