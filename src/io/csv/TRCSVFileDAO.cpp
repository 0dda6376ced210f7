// The import modes of a CSV file besides the current item format: the
// older headless format, one data table, and the update file.

#include "io/csv/TRCSVFileDAO.h"

#include <set>

#include "foundation/files/KSFileReaders.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSTimeZone.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "io/kml/TRKMLPathPolicy.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Import modes of the option `importCSVAsType`.
constexpr uint16_t kCSVImportAsItems = 0;
// The file becomes a single table item whose field names come from its heading row.
constexpr uint16_t kCSVImportAsDataTable = 1;
// The file makes no items of its own: its rows change stored items that match a key column.
constexpr uint16_t kCSVImportAsUpdate = 2;

// Fills in the store's last error unless a more exact one is already set, so it belongs directly
// after the call that failed. The answer is always false, which lets callers return it as their
// own result.
bool csvFileStoreFailed(TRUserDataDAO& dao, KSError* error) {
    if (error && !*error)
        *error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            "KSSqliteDatabaseError", dao.lastDBErrorCode(), dao.lastDBErrorMessage(), std::nullopt);
    return false;
}

// A row reader that failed without telling why could not read the file.
bool csvFileReadFailed(KSError* error) {
    // An error set earlier, for instance by a row's own store call, is kept.
    if (error && !*error)
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorParse));
    return false;
}

// ---- Older format

// One row of the headless format: latitude, longitude, altitude, time,
// title, subtitle, note.
class CSVOlderRows {
public:
    // The path, the dao and the results are held by reference and must outlive this object. The
    // options are read here once, so every row is treated alike.
    CSVOlderRows(const std::string& filePath, TRUserDataDAO& dao,
                 const platform::Dictionary& options, uint64_t categoryID,
                 platform::Dictionary& results)
        : filePath_(filePath), dao_(dao), categoryID_(categoryID), results_(results) {
        coordinateType_ = KSDictionary::coordinateType(options);
        placemarkIconID_ = KSDictionary::placemarkIconID(options);
        shown_ = KSDictionary::visibility(options) == 1;
        localZone_ = KSTimeZone::localTimeZone();
    }

    // Answers false only when the store fails, which ends the import. A row that cannot be used is
    // noted in skipped_ and answered with true, so reading goes on. All checks of the cells that
    // can reject a row come before the placemark is added, so a rejected row leaves nothing
    // behind.
    bool row(int64_t rowIndex, int64_t lineIndex, const std::vector<std::string>& values,
             KSError* error) {
        // The folder is made with the first row that arrives, so a file without rows adds none.
        if (!category_ && !addCategory(error))
            return false;
        // Comment rows and rows with fewer than two cells are passed over without being noted as
        // skipped.
        if (values.size() < 2 || values[0].starts_with("#"))
            return true;
        // In the first row "lat,lon" is taken for a heading and passed over silently, while
        // "39.9,lon" is noted with column 2 at fault. From the second row on, "lat,lon" is noted
        // too, with column 1 named.
        std::optional<double> latitude = TRCSVNumberOfCell(values[0]);
        std::optional<double> longitude = TRCSVNumberOfCell(values[1]);
        if (!latitude || !longitude) {
            // A first row without any number is the file's heading.
            if (rowIndex != 0 || latitude || longitude)
                skipped_.skip(lineIndex, latitude ? "column 2 (longitude)" : "column 1 (latitude)",
                              TRCSVSkipReason::NotANumber, latitude ? values[1] : values[0]);
            return true;
        }
        // A text that gives no time at all leaves the placemark without one, and the row is still
        // imported. A text of which only a part reads as a time rejects the row, so that no wrong
        // time is stored.
        std::optional<double> time;
        if (values.size() > 3 && !values[3].empty()) {
            std::string text = TRCSVTimeTextOfCell(values[3]);
            time = KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(text, localZone_);
            if (time && !TRCSVTimeTextReadsWhole(text)) {
                skipped_.skip(lineIndex, "column 4 (time)", TRCSVSkipReason::NotATime, values[3]);
                return true;
            }
        }
        // Both numbers can read well and still lie out of range, such as latitude 91. The two
        // cells are reported together, since the check does not tell which one is wrong.
        TRLocationCoordinate coordinate{*latitude, *longitude};
        if (!TRLocationCoordinateIsValid(coordinate)) {
            skipped_.skip(lineIndex, "the latitude or longitude (columns 1 and 2)",
                          TRCSVSkipReason::OffTheEarth, values[0] + "," + values[1]);
            return true;
        }
        // The type is worked out for each point from the chosen type and the coordinate, so rows
        // of one file may end up with different types.
        auto placemark = std::make_shared<TRUserPlacemark>(
            coordinate, TRCoordinateTypeForCoordinate(coordinateType_, coordinate),
            TRAnnotationTypeUserPlacemark);
        // A third cell that is no number is no altitude, as it always was.
        if (auto altitude = values.size() > 2 ? TRCSVNumberOfCell(values[2]) : std::nullopt)
            placemark->setRecordAltitude(static_cast<float>(*altitude));
        // Empty cells set nothing, so the placemark keeps what its constructor gave it.
        if (values.size() > 4 && !values[4].empty())
            placemark->setTitle(values[4]);
        if (values.size() > 5 && !values[5].empty())
            placemark->setSubtitle(values[5]);
        placemark->setShowOnMap(shown_);
        placemark->setMapIconID(placemarkIconID_);
        // This has to come before the time and the note, which are written by the item's ID. The
        // error is filled in from the store only when the call left it empty.
        if (!dao_.addItemToParentOfID(placemark, category_->itemID(), error))
            return error && *error ? false : csvFileStoreFailed(dao_, error);
        ++placemarkCount_;
        // Hidden placemarks are not listed, and the results may hold no such list at all.
        if (shown_)
            if (auto list = KSDictionary::showOnMapItems(results_))
                list->push_back(placemark);
        // Tests whether there is a time, not its value, so a time of 0 is written as well.
        if (time && !dao_.updatePlaceOfIDTimestamp(placemark->itemID(), *time))
            return csvFileStoreFailed(dao_, error);
        if (values.size() > 6 && !values[6].empty() &&
            !dao_.updateItemOfIDNote(placemark->itemID(), values[6]))
            return csvFileStoreFailed(dao_, error);
        return true;
    }

    int64_t placemarkCount() const { return placemarkCount_; }
    const TRCSVSkippedRows& skippedRows() const { return skipped_; }

private:
    // Makes the folder, titled after the file, under the target category and lists it among the
    // new root items. category_ is set before the store call, so a failure here must end the
    // import: a later row would find it set and not try again.
    bool addCategory(KSError* error) {
        category_ = TRUserCategory::categoryWithID(0);
        category_->setTitle(TRCSVTitleOfFileAtPath(filePath_));
        if (!dao_.addItemToParentOfID(category_, categoryID_, error))
            return error && *error ? false : csvFileStoreFailed(dao_, error);
        if (auto appended = KSDictionary::appendedRootItems(results_))
            appended->push_back(category_);
        return true;
    }

    const std::string& filePath_;
    // Belongs to the running transaction, so this object must not be kept beyond the runner's
    // block.
    TRUserDataDAO& dao_;
    uint64_t categoryID_;
    platform::Dictionary& results_;
    TRCoordinateType coordinateType_ = 0;
    uint64_t placemarkIconID_ = 0;
    bool shown_ = false;
    // Taken once, so that all times of the file are read with the same default zone, even if the
    // system's zone changes meanwhile.
    std::optional<KSTimeZone> localZone_;
    // Null until the first row arrives, afterwards the parent of every placemark of the file.
    std::shared_ptr<TRUserCategory> category_;
    // Counts placemarks added to the store; the importer treats 0 as a failed import.
    int64_t placemarkCount_ = 0;
    TRCSVSkippedRows skipped_;
};

// ---- Data table

// The field names of a heading row: its non-blank cells, a repeated name
// renamed to differ from the names before it and the cells after it.
std::vector<std::string> csvFieldNamesOfHeading(const std::vector<std::string>& cells) {
    // For the cells "A", "", "A" and "A_1" the result has three names. The second "A" is compared
    // with the "A" before it and the "A_1" after it, so its new name can clash with neither. The
    // names are in cell order, which csvDataTableRowValues depends on.
    std::vector<std::string> names;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (KSString::isBlank(cells[i]))
            continue;
        std::vector<std::string> others = names;
        others.insert(others.end(), cells.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      cells.end());
        bool repeated = std::find(names.begin(), names.end(), cells[i]) != names.end();
        names.push_back(repeated
                            ? KSString::renamedStringDifferentFromOtherStringsWithSuffixPattern(
                                  cells[i], others, "_%d")
                            : cells[i]);
    }
    return names;
}

// Field name -> cell: the cells under non-blank heading cells, in order.
TRDataTableDAO::RowValues csvDataTableRowValues(const std::vector<std::string>& headingCells,
                                                const std::vector<std::string>& fieldNames,
                                                const std::vector<std::string>& values) {
    // With the heading "A", "", "B" and the row "1", "2", "3", "4" the result is A = 1 and B = 3:
    // the cell under the blank heading and the one beyond the heading are dropped. The row "1",
    // "2" gives A = 1 only, with no entry for B.
    TRDataTableDAO::RowValues row;
    size_t field = 0;
    for (size_t i = 0; i < headingCells.size() && field < fieldNames.size(); ++i) {
        if (KSString::isBlank(headingCells[i]))
            continue;
        if (i < values.size())
            row[fieldNames[field]] = values[i];
        // Moves on even when the row has no such cell, so that names and heading cells stay in
        // step.
        ++field;
    }
    return row;
}

// ---- Update file

// The columns of an update file: an English preset title or a public
// property, and which of them is the key.
struct CSVUpdateColumns {
    // One entry for each heading cell, so that the cell at index i of a row belongs to keys[i]. An
    // entry without a value marks a column to pass over. A preset column is keyed by its title, a
    // property column by the property's ID.
    std::vector<std::optional<TRUserDataDAO::BulkKey>> keys;
    // The property columns by ID, needed to turn a cell's text into a value of the property's
    // type.
    std::map<uint64_t, std::shared_ptr<TRPropertyItem>> properties;
    // When several cells carry the prefix, the last usable one is the key. It always has a value
    // once csvUpdateHeading has answered true, and the row code reads it without a test.
    std::optional<TRUserDataDAO::BulkKey> key;
    // The key cell's heading without "UPDATEKEY:", to name it to a person.
    std::string keyTitle;
};

// Only the English titles name preset columns in an update file.
std::optional<std::string> csvUpdatePresetTitle(const std::string& cell) {
    // The comparison is exact, case included. A heading that equals no preset title is then taken
    // as the name of a property.
    for (int64_t column : TRCSVFileDAO::allPresetColumns()) {
        auto title = TRCSVFileDAO::titleForExportOfPresetColumn(column);
        if (title && *title == cell)
            return title;
    }
    return std::nullopt;
}

// Answers NO, without an error, for a heading with no usable key.
bool csvUpdateHeading(const std::vector<std::string>& cells, TRUserDataDAO& dao,
                      CSVUpdateColumns& columns, KSError* error) {
    constexpr std::string_view kKeyPrefix = "UPDATEKEY:";
    std::set<std::string> seenTitles;
    // Name and value type together make a property column, so one name with two value types gives
    // two columns. A second column with the same pair finds it here, gets no key, and its cells
    // are passed over.
    std::set<std::pair<std::string, TRPropertyValueType>> seenProperties;
    bool keyCellFound = false;
    for (const auto& original : cells) {
        // Added before anything can skip the cell, since a missing entry would shift all later
        // columns against the cells of the rows.
        columns.keys.emplace_back();
        if (KSString::isBlank(original))
            continue;
        std::string cell = original;
        bool isKey = cell.starts_with(kKeyPrefix);
        if (isKey) {
            // The rest of the cell is then treated like any other heading: "UPDATEKEY:Height"
            // names the same column as "Height".
            cell.erase(0, kKeyPrefix.size());
            if (KSString::isBlank(cell))
                return false;
            keyCellFound = true;
        }
        std::optional<TRUserDataDAO::BulkKey> key;
        auto title = csvUpdatePresetTitle(cell);
        if (title && seenTitles.insert(*title).second) {
            key = *title;
        } else {
            auto [name, valueType] = TRCSVParseUpdateHeading(cell);
            if (seenProperties.insert({name, valueType}).second) {
                // Filled in by the store, which reuses a public property of that name and type or
                // adds one. As this happens inside the update's transaction, even a file whose
                // rows match nothing goes through this step.
                uint64_t propertyID = 0;
                if (!dao.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                        name, TRItemPropertyTypeUserDefine, valueType, &propertyID, error))
                    return error && *error ? false : csvFileStoreFailed(dao, error);
                columns.properties[propertyID] =
                    TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                        propertyID, TRItemPropertyTypeUserDefine, valueType, name);
                key = propertyID;
            }
        }
        columns.keys.back() = key;
        // A prefixed cell that got no key leaves the key as it was, so an earlier prefixed column
        // stays in force.
        if (isKey && key) {
            columns.key = key;
            columns.keyTitle = cell;
        }
    }
    // A key cell that repeats an earlier column is ignored with it: such a
    // file has no key, like one without "UPDATEKEY:".
    return keyCellFound && columns.key.has_value();
}

} // namespace

// ---- The importer

TRCSVFileDAO::TRCSVFileDAO(std::string filePath) : m_filePath(std::move(filePath)) {}

TRCSVFileDAO::~TRCSVFileDAO() = default;

std::shared_ptr<TRCSVFileDAO> TRCSVFileDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TRCSVFileDAO>(path);
}

// Answers no metadata and leaves the error untouched.
std::optional<platform::Dictionary> TRCSVFileDAO::fileMetadatas(KSError*) {
    return std::nullopt;
}

// Checks that the whole file can be decoded, then hands it to the importer for the chosen mode.
// Each importer runs its own transaction block and creates its own items. The results are
// optional, and a missing path or an unknown mode answers false without setting an error.
bool TRCSVFileDAO::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
    KSError* error) {
    if (!m_filePath)
        return false;
    // A line in another encoding than the chosen one would be dropped by the
    // row reader: the file is refused instead of imported in part.
    if (auto line = TRCSVFirstUndecodableLineOfFile(
            *m_filePath, KSDictionary::textFileEncoding(options), quit)) {
        // The line index counts from 0, the log from 1.
        KSLog("CSV line %ld is not text in encoding %llu", static_cast<long>(*line + 1),
              static_cast<unsigned long long>(KSDictionary::textFileEncoding(options)));
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorParse));
        return false;
    }
    switch (KSDictionary::importCSVAsType(options)) {
    case kCSVImportAsItems: {
        auto info =
            contentInfoWithFileAtPathEncoding(*m_filePath, KSDictionary::textFileEncoding(options));
        if (!info)
            return csvFileReadFailed(error);
        // The content info tells the current item format from the older headless one, so the
        // caller need not choose between them.
        if (info->isNewVersion)
            return importItemsWithOptions(categoryID, options, inTransaction, onProgress, results,
                                          quit, error);
        return importOlderFormatWithOptions(categoryID, options, inTransaction, onProgress, results,
                                            quit, error);
    }
    case kCSVImportAsDataTable:
        return importDataTableWithOptions(categoryID, options, inTransaction, onProgress, results,
                                          quit, error);
    case kCSVImportAsUpdate: {
        // The update writes into these two containers row by row. They are merged into the
        // caller's results only after it has succeeded, so a failed update adds nothing to them.
        auto itemIDs = std::make_shared<platform::IndexSet>();
        auto shown = std::make_shared<std::vector<std::shared_ptr<TRItem>>>();
        if (!updateWithOptionsInTransactionOnProgressItemIDsAddToShowOnMapItemsAddToQuit(
                options, inTransaction, onProgress, itemIDs.get(), shown.get(), quit, error))
            return false;
        if (results) {
            if (auto updated = KSDictionary::updatedItemIDs(*results))
                updated->insert(itemIDs->begin(), itemIDs->end());
            if (auto show = KSDictionary::showOnMapItems(*results))
                show->insert(show->end(), shown->begin(), shown->end());
            // The skipped rows were gathered by the update call above and must be added before the
            // results are adjusted.
            m_updateSkippedRows.addTo(*results);
            KSDictionary::adjustImportResults(*results);
        }
        return true;
    }
    default:
        return false;
    }
}

// Reads the file in one transaction, with a CSVOlderRows that keeps the folder, the count and the
// skipped rows from row to row. It succeeds only if the file was read to the end, nobody asked to
// quit, and at least one placemark was added.
bool TRCSVFileDAO::importOlderFormatWithOptions(uint64_t categoryID,
                                                const platform::Dictionary& options,
                                                bool inTransaction,
                                                const KSProgressBlock& onProgress,
                                                platform::Dictionary* results,
                                                const KSQuitFlag* quit, KSError* error) {
    // Stands in when the caller wants no results, so that the row code can write to them without a
    // test.
    platform::Dictionary ownResults;
    platform::Dictionary& resultsRef = results ? *results : ownResults;
    KSStringEncoding encoding = KSDictionary::textFileEncoding(options);
    bool ok = TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError) {
            // Every row runs the same few statements (see TRCSVStatementsScope).
            TRCSVStatementsScope keptStatements(*dao.sqliteDB());
            CSVOlderRows rows(*m_filePath, dao, options, categoryID, resultsRef);
            bool read = KSFileEnumerateCSVRowsAtLines(
                *m_filePath, encoding, KSCSVSkipBlankRow,
                [&](int64_t rowIndex, int64_t lineIndex, const std::vector<std::string>& values,
                    KSError* rowError) { return rows.row(rowIndex, lineIndex, values, rowError); },
                onProgress, runnerQuit, runnerError);
            // csvFileReadFailed always answers false; it stands in the condition to fill in an
            // error when the reader left none. The quit flag is asked separately, since a request
            // can arrive although the read itself succeeded.
            if (!(read || csvFileReadFailed(runnerError)) || KSQuitRequested(runnerQuit))
                return false;
            // An empty folder would pass a file none of whose rows could be
            // read for a successful import.
            if (rows.placemarkCount() == 0) {
                KSSetError(runnerError, TRCSVNoItemError(rows.skippedRows()));
                return false;
            }
            rows.skippedRows().addTo(resultsRef);
            return true;
        });
    // The results are adjusted after the runner has returned, and only when the whole import went
    // through.
    if (ok)
        KSDictionary::adjustImportResults(resultsRef);
    return ok;
}

// Reads the file twice: first for its heading, which must be known to create the table, then for
// the rows, which are added to it inside the transaction. A GUID in the options decides whether a
// stored table is replaced, deleted or left alone.
bool TRCSVFileDAO::importDataTableWithOptions(uint64_t categoryID,
                                              const platform::Dictionary& options,
                                              bool inTransaction, const KSProgressBlock& onProgress,
                                              platform::Dictionary* results, const KSQuitFlag* quit,
                                              KSError* error) {
    KSStringEncoding encoding = KSDictionary::textFileEncoding(options);
    auto info = contentInfoWithFileAtPathEncoding(*m_filePath, encoding);
    if (!info)
        return csvFileReadFailed(error);
    const std::vector<std::string>& headingCells = info->columns;
    std::vector<std::string> fieldNames = csvFieldNamesOfHeading(headingCells);
    auto table = std::make_shared<TRUserDataTableItem>();
    table->setTitle(TRCSVTitleOfFileAtPath(*m_filePath));
    std::optional<std::string> guid = KSDictionary::guid(options);
    bool syncWithGUID = KSDictionary::syncWithGUID(options);
    platform::Dictionary ownResults;
    platform::Dictionary& resultsRef = results ? *results : ownResults;
    return TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError) {
            // 0 means that there is no GUID or that no stored item has it. An existing item is
            // replaced in its place when syncing is on. Otherwise it is deleted, and a new table
            // is added under the target category and given the GUID.
            uint64_t existingID = guid && !guid->empty() ? dao.itemIDOfGUID(*guid) : 0;
            bool replaced = false;
            if (existingID != 0 && syncWithGUID) {
                auto deleted = KSDictionary::deletedItemIDs(resultsRef);
                auto hidden = KSDictionary::hideFromMapItemIDs(resultsRef);
                auto updated = KSDictionary::updatedItemIDs(resultsRef);
                platform::IndexSet deletedClasses;
                if (!dao.addDataTableItemWithFieldNamesReplaceItemOfIDDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddTo(
                        table, fieldNames, existingID, deleted.get(), &deletedClasses, hidden.get(),
                        updated.get(), runnerError))
                    return runnerError && *runnerError ? false
                                                       : csvFileStoreFailed(dao, runnerError);
                replaced = true;
            } else {
                // The old item goes first, so that the new table can take over its GUID. If the
                // item cannot be loaded, the deletion is left out and the new table is added all
                // the same.
                if (existingID != 0) {
                    auto old = dao.itemOfIDWithDetail(existingID, false, nullptr);
                    auto deleted = KSDictionary::deletedItemIDs(resultsRef);
                    auto hidden = KSDictionary::hideFromMapItemIDs(resultsRef);
                    platform::IndexSet deletedClasses, changed;
                    if (old &&
                        !dao.deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
                            {old}, {}, deleted.get(), &deletedClasses, hidden.get(), &changed,
                            nullptr, runnerError))
                        return runnerError && *runnerError ? false
                                                           : csvFileStoreFailed(dao, runnerError);
                }
                if (!dao.addDataTableItemWithFieldNamesToParentOfID(table, fieldNames, categoryID,
                                                                    runnerError))
                    return runnerError && *runnerError ? false
                                                       : csvFileStoreFailed(dao, runnerError);
                // Written after the table has been added, because the store finds the table by its
                // item ID.
                if (guid && !guid->empty() &&
                    !dao.updateItemOfIDGUID(table->itemID(), *guid, runnerError))
                    return runnerError && *runnerError ? false
                                                       : csvFileStoreFailed(dao, runnerError);
            }
            // The table calls this block with a function that adds one row, and the block feeds it
            // the rows of the file. When a row is refused, its false answer goes back to the
            // reader and the import ends.
            bool added = table->addValuesByBlock(
                [&](const TRDataTableDAO::AddRowBlock& addRow, KSError* addError) {
                    bool headingPassed = false;
                    return KSFileEnumerateCSVRows(
                               *m_filePath, encoding, KSCSVSkipBlankRow,
                               [&](int64_t, const std::vector<std::string>& values, KSError*) {
                                   // The first row is the heading, already used for the field
                                   // names. Without this it would be stored as data.
                                   if (!headingPassed) {
                                       headingPassed = true;
                                       return true;
                                   }
                                   return addRow(
                                       csvDataTableRowValues(headingCells, fieldNames, values));
                               },
                               onProgress, runnerQuit, addError) ||
                           csvFileReadFailed(addError);
                },
                runnerError);
            // A read that was cut short must not pass for a complete table.
            if (!added || KSQuitRequested(runnerQuit))
                return false;
            // A replaced table keeps its place in the tree and is therefore not a new root item.
            if (!replaced)
                if (auto appended = KSDictionary::appendedRootItems(resultsRef))
                    appended->push_back(table);
            return true;
        });
}

namespace {

// A photo or file cell of an update row: the store's bulk update leaves
// them out, so each matched item takes its own copy of the file afterwards.
struct CSVUpdateFileCell {
    // Shared with the column's entry in CSVUpdateColumns; its type tells a photo from a file.
    std::shared_ptr<TRPropertyItem> property;
    std::string text; // the "[N/A]" escape undone
};

// The number a number or integer property's value text stands for; the
// text itself for other properties; nothing when it does not read whole.
std::optional<std::string> csvUpdateValueReadWhole(const TRPropertyItem& property,
                                                   const std::string& value) {
    // A blank cell passes for every type. Integer text is checked and returned unchanged, while
    // other numbers are rewritten by TRCSVNumberTextOfCell, so that the property's value is made
    // from that form and not from the cell's own. No answer makes the caller skip the whole row.
    switch (property.valueType()) {
    case TRPropertyValueTypeInt32:
    case TRPropertyValueTypeInteger:
        if (!KSString::isBlank(value) && !TRCSVCellIsWholeInteger(value))
            return std::nullopt;
        return value;
    case TRPropertyValueTypeDouble:
    case TRPropertyValueTypeNumber:
        if (KSString::isBlank(value))
            return value;
        if (!TRCSVNumberOfCell(value))
            return std::nullopt;
        return TRCSVNumberTextOfCell(value);
    default:
        return value;
    }
}

bool csvUpdateIsFileProperty(const TRPropertyItem& property) {
    return property.valueType() == TRPropertyValueTypePhoto ||
           property.valueType() == TRPropertyValueTypeFile;
}

// The file of the cell for each matched item, taken as the import takes it
// (inside the CSV file's folder, a photo only when it is an image); an empty
// cell removes the value. A cell naming no such file changes nothing and
// the log says so.
bool csvUpdateFileCellsOfItems(const TRCSVFileDAO& owner, int64_t lineIndex,
                               const std::vector<CSVUpdateFileCell>& cells,
                               const platform::IndexSet& matched, TRUserDataDAO& dao,
                               KSError* error) {
    // Each cell's path is looked up once and then used for all matched items. A cell whose file is
    // refused is passed over alone: the row's other cells still take effect.
    for (const auto& cell : cells) {
        uint64_t propertyID = cell.property->propertyID();
        bool photo = cell.property->valueType() == TRPropertyValueTypePhoto;
        std::optional<std::string> path;
        if (!cell.text.empty()) {
            path = photo ? owner.allowedImageOfCell(cell.text) : owner.allowedFileOfCell(cell.text);
            if (!path) {
                KSLog("CSV update line %lld: %@ [%@] skipped, no such %s inside the file's folder",
                      (long long)(lineIndex + 1), cell.property->name(), cell.text,
                      photo ? "image" : "file");
                continue;
            }
        }
        for (uint64_t itemID : matched) {
            // An unset path can only mean an empty cell here, since a refused file has already
            // moved on to the next cell. The source file is not deleted, as further items or rows
            // may name it again.
            bool stored =
                !path ? (photo ? dao.removeMeidaOfPropertyIDForItemOfID(propertyID, itemID, error)
                               : dao.removeFileOfPropertyIDForItemOfID(propertyID, itemID, error))
                : photo
                    ? dao.updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                          *path, propertyID, itemID, false, {}, nullptr, nullptr, error)
                    : dao.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                          *path, propertyID, itemID, false, {}, nullptr, nullptr, error);
            // One failed item ends the whole update, not just this row.
            if (!stored)
                return error && *error ? false : csvFileStoreFailed(dao, error);
        }
    }
    return true;
}

// One data row of an update file: the values of the columns it reaches,
// then every stored item that matches the key takes them.
bool csvUpdateRowWithColumns(const TRCSVFileDAO& owner, int64_t lineIndex,
                             const std::vector<std::string>& values,
                             const CSVUpdateColumns& columns, TRUserDataDAO& dao,
                             platform::IndexSet* itemIDs,
                             std::vector<std::shared_ptr<TRItem>>* showOnMapItems,
                             TRCSVSkippedRows& skipped, KSError* error) {
    // Holds the cells for the bulk update, the key's own cell included until it is taken out
    // below. A column without an entry is not part of the update, which differs from an entry with
    // an empty value.
    std::map<TRUserDataDAO::BulkKey, TRUserDataDAO::BulkValue> entries;
    std::vector<CSVUpdateFileCell> fileCells;
    // With four heading cells and a row of two, only the first two columns get entries. Cells
    // beyond the heading are ignored.
    for (size_t i = 0; i < values.size() && i < columns.keys.size(); ++i) {
        const auto& key = columns.keys[i];
        if (!key)
            continue;
        const std::string& cell = values[i];
        if (const auto* title = std::get_if<std::string>(&*key)) {
            if (*title == "MEDIA") {
                // Only a picture or a video inside the file's folder.
                entries[*key] =
                    cell.empty() ? std::string() : owner.allowedMediaOfCell(cell).value_or("");
            } else if (*title == "TAG") {
                // The cell is itself read as a line of CSV, so a quoted cell holding lake,park
                // gives two tags. A blank cell gives an empty list.
                entries[*key] = KSString::isBlank(cell) ? std::vector<std::string>()
                                                        : KSString::csvValues(cell);
            } else {
                entries[*key] = cell;
            }
            continue;
        }
        uint64_t propertyID = std::get<uint64_t>(*key);
        // A cell that stands for no value is entered as monostate, so the column still takes part
        // in the update.
        auto value = TRCSVUnescapedValue(cell);
        if (!value) {
            entries[*key] = std::monostate();
            continue;
        }
        auto found = columns.properties.find(propertyID);
        if (found == columns.properties.end())
            continue;
        // File and photo cells wait until the matched items are known. A key of such a type is not
        // set aside, because the match needs its value.
        if (*key != *columns.key && csvUpdateIsFileProperty(*found->second)) {
            fileCells.push_back({found->second, *value});
            continue;
        }
        // One unreadable number skips the row before any store call, so its other cells are not
        // written either. Reading goes on with the next row.
        auto whole = csvUpdateValueReadWhole(*found->second, *value);
        if (!whole) {
            bool integer = found->second->valueType() == TRPropertyValueTypeInt32 ||
                           found->second->valueType() == TRPropertyValueTypeInteger;
            skipped.skip(lineIndex, found->second->name(),
                         integer ? TRCSVSkipReason::NotAWholeNumber : TRCSVSkipReason::NotANumber,
                         cell);
            return true;
        }
        entries[*key] =
            TRPropertyRelationItem::relationWithPropertyAndFormattedString(found->second, *whole);
    }
    // Without an entry the row ended before the key column, for example two cells in a file whose
    // key is the third column.
    auto keyEntry = entries.find(*columns.key);
    if (keyEntry == entries.end()) {
        skipped.skip(lineIndex, columns.keyTitle, TRCSVSkipReason::NoKey, std::string());
        return true;
    }
    // The value is moved out before the entry is erased. Erasing it keeps the key from being
    // written back as one of the new values.
    TRUserDataDAO::BulkValue keyValue = std::move(keyEntry->second);
    entries.erase(keyEntry);
    // Holds this row's items only, so that its files do not go to items matched by earlier rows.
    platform::IndexSet matched;
    if (!dao.updateItemsWithKeyValueAndValuesItemIDsAddToShowOnMapItemsAddTo(
            *columns.key, keyValue, entries, &matched, showOnMapItems, error))
        return error && *error ? false : csvFileStoreFailed(dao, error);
    if (!csvUpdateFileCellsOfItems(owner, lineIndex, fileCells, matched, dao, error))
        return false;
    // Added once both the values and the files are stored. The caller may pass no set.
    if (itemIDs)
        itemIDs->insert(matched.begin(), matched.end());
    return true;
}

} // namespace

// Runs the update in one pass: the first row sets up the columns, and each later row changes the
// items it matches. The two output containers grow while rows are read, so after a failure they
// may hold items of rows that came before it.
bool TRCSVFileDAO::updateWithOptionsInTransactionOnProgressItemIDsAddToShowOnMapItemsAddToQuit(
    const platform::Dictionary& options, bool inTransaction, const KSProgressBlock& onProgress,
    platform::IndexSet* itemIDs, std::vector<std::shared_ptr<TRItem>>* showOnMapItems,
    const KSQuitFlag* quit, KSError* error) {
    if (!m_filePath)
        return false;
    KSStringEncoding encoding = KSDictionary::textFileEncoding(options);
    // Refers to the member, since the caller fetches the skipped rows from there after this call.
    // It is emptied first, so that a second run does not report the rows of the first.
    TRCSVSkippedRows& skipped = m_updateSkippedRows;
    skipped = TRCSVSkippedRows();
    return TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError) {
            // Every row runs the same few statements (see TRCSVStatementsScope).
            TRCSVStatementsScope keptStatements(*dao.sqliteDB());
            CSVUpdateColumns columns;
            bool headingPassed = false;
            bool read = KSFileEnumerateCSVRowsAtLines(
                *m_filePath, encoding, KSCSVSkipBlankRow,
                [&](int64_t, int64_t lineIndex, const std::vector<std::string>& values,
                    KSError* rowError) {
                    // A heading without a usable key answers false, which ends the reading before
                    // any item is touched. The rows after it can therefore count on a key.
                    if (!headingPassed) {
                        headingPassed = true;
                        return csvUpdateHeading(values, dao, columns, rowError);
                    }
                    return csvUpdateRowWithColumns(*this, lineIndex, values, columns, dao, itemIDs,
                                                   showOnMapItems, skipped, rowError);
                },
                onProgress, runnerQuit, runnerError);
            // A file without any row never passes a heading and counts as failed, as does one that
            // was asked to quit.
            return read && headingPassed && !KSQuitRequested(runnerQuit);
        });
}
