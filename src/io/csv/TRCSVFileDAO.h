#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/KSStringEncoding.h"
#include "io/export/TRUserItemExportSupport.h"
#include "model/document/TRUserItemImportSupport.h"
#include "model/property/TRPropertyItem.h"

class TRItem;
class TRKMLPathPolicy;
class TRPropertyRelationItem;
class TRUserDataDAO;

// The preset columns of the program's CSV item format, in the order
// `allPresetColumns` lists them.
enum TRCSVPresetColumn : int64_t {
    TRCSVPresetColumnGUID = 0,
    TRCSVPresetColumnName = 1,
    TRCSVPresetColumnDescription = 2,
    TRCSVPresetColumnNotes = 3,
    TRCSVPresetColumnMedia = 4,
    TRCSVPresetColumnFeatureClass = 5,
    TRCSVPresetColumnTag = 6,
    TRCSVPresetColumnLinkFrom = 7,
    TRCSVPresetColumnLinkTo = 8,
    TRCSVPresetColumnVisible = 9,
    TRCSVPresetColumnLatitude = 10,
    TRCSVPresetColumnLongitude = 11,
    TRCSVPresetColumnAltitude = 12,
    TRCSVPresetColumnGeometry = 13,
    TRCSVPresetColumnWhen = 14,
};

inline constexpr const char* TRErrorDomainCSVImport = "TRErrorDomainCSVImport";

enum TRCSVImportErrorCode : int64_t {
    TRCSVImportErrorNoGeometry = 1,
    TRCSVImportErrorGeometryEmpty = 2,
    TRCSVImportErrorGeometryInvalid = 3,
    TRCSVImportErrorGeometryInconsistent = 4,
    TRCSVImportErrorLatitudeEmpty = 5,
    TRCSVImportErrorLatitudeInvalid = 6,
    TRCSVImportErrorLongitudeEmpty = 7,
    TRCSVImportErrorLongitudeInvalid = 8,
    // No row of the file made or changed an item.
    TRCSVImportErrorNoItem = 9,
};

// What the first non-blank row of a CSV file says about it.
struct TRCSVContentInfo {
    // Some heading begins with "UPDATEKEY:"; the other flags then stay NO.
    bool isUpdate = false;
    // A heading names GUID, both LATITUDE and LONGITUDE, or GEOMETRY.
    bool isNewVersion = false;
    bool hasGUIDColumn = false;
    bool hasLonAndLatColumn = false;
    bool hasGeometryColumn = false;
    std::vector<std::string> columns;
};

// One cell of an item import's heading row: ignored, a preset column, or a
// property definition (a public one stored, with its id; a class property
// with id 0, matched against each row's feature class by name).
struct TRCSVHeadEntry {
    std::optional<int64_t> presetColumn;
    std::shared_ptr<TRPropertyItem> property;
    bool isClassProperty = false;

    bool isNull() const { return !presetColumn && !property; }
};

// Why a row of a file was left out.
enum class TRCSVSkipReason : uint8_t {
    NotANumber,
    NotAWholeNumber,
    NotATime,
    // A latitude or longitude that reads but lies outside its range.
    OffTheEarth,
    // The row ends before the key column of an update file.
    NoKey,
};

// The rows an import leaves out: counted, and for each column and reason
// the first few lines they were on (as an editor numbers them, from 1), so
// that the person can be told which rows went missing and why.
class TRCSVSkippedRows {
public:
    // How many line numbers are told for one column and reason.
    static constexpr size_t kToldLines = 5;

    void skip(int64_t lineIndex, const std::string& column, TRCSVSkipReason reason,
              const std::string& cell);
    uint64_t count() const { return count_; }
    // "2 rows were skipped: ALTITUDE does not read as a number on lines 3
    // and 5."; empty when no row was.
    std::string message() const;
    // Adds the count and the message to the results, and logs them.
    void addTo(platform::Dictionary& results) const;

private:
    struct Kind {
        std::string column;
        TRCSVSkipReason reason;
        uint64_t count = 0;
        std::vector<int64_t> lines;
    };
    uint64_t count_ = 0;
    std::vector<Kind> kinds_;
};

// Reads and writes the program's CSV item format: one item per row under a
// heading row of preset columns and typed property columns. A file is
// imported as items (the current format, or the older headless one), as
// one data table, or as an update of stored items matched by a key column;
// all of a file in one store transaction. Export writes the same format.
//
// Files named in MEDIA cells and in photo and file values are taken only
// from inside the CSV file's folder (symbolic links resolved), and media
// only when their content is an image or a video: a CSV file comes from
// whoever wrote it.
class TRCSVFileDAO : public TRUserItemImportFromFileSupport, public TRUserItemExportSupport {
public:
    using HeadTypes = std::vector<TRCSVHeadEntry>;
    using PropertyList = std::vector<std::shared_ptr<TRPropertyItem>>;
    using RelationList = std::vector<std::shared_ptr<TRPropertyRelationItem>>;

    // An exporter (no file).
    TRCSVFileDAO() = default;
    explicit TRCSVFileDAO(std::string filePath);
    static std::shared_ptr<TRCSVFileDAO> initWithFilePath(const std::string& path);
    ~TRCSVFileDAO() override;

    const std::optional<std::string>& filePath() const { return m_filePath; }

    // ---- Columns, type words, errors ----

    static KSError importErrorWithCodeAtLineIndex(int64_t code, int64_t lineIndex);
    static const std::vector<int64_t>& allPresetColumns();
    // "en" and "zh-Hans" -> title; nil for other numbers.
    static std::optional<std::map<std::string, std::string>> titlesOfPresetColumn(int64_t column);
    static std::optional<std::string> titleForExportOfPresetColumn(int64_t column);
    static bool valuesContainsTitleOfPresetColumn(const std::vector<std::string>& values,
                                                  int64_t column);
    // Nil for value types that are not exported.
    static std::optional<std::string> typeStringOfPropertyValueType(TRPropertyValueType valueType);
    // 0 for an unknown word (exact upper case).
    static TRPropertyValueType propertyValueTypeFromString(const std::string& word);
    // The heading row of an item import; public properties go to the list
    // (not stored yet: their ids stay 0).
    static HeadTypes
    getHeadTypesFromValuesPublicPropertiesAddTo(const std::vector<std::string>& values,
                                                PropertyList* publicProperties);
    // The cell of a property for the item whose values are given.
    static std::string componentForExportingPropertyWithPropertyRelations(
        const std::shared_ptr<TRPropertyItem>& property, const RelationList& relations,
        TRUserDataDAO& dao);

    // Reads the first non-blank row only; nil when the file cannot be read.
    static std::optional<TRCSVContentInfo>
    contentInfoWithFileAtPathEncoding(const std::string& path, KSStringEncoding encoding);

    // The value of a property cell (the "[N/A]" escape undone); nil in
    // *relation for no value. Photo and file cells store their file: a
    // failure there answers NO.
    bool getPropertyRelationWithPropertyAndEscapedValueStringDaoError(
        std::shared_ptr<TRPropertyRelationItem>* relation,
        const std::shared_ptr<TRPropertyItem>& property, const std::string& text,
        TRUserDataDAO& dao, KSError* error);

    // ---- Import ----

    bool isSupportedProgress() const override { return true; }
    std::optional<platform::Dictionary> fileMetadatas(KSError* error) override;
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
    // The update mode: the ids of changed items go to the set, the items to
    // show to the list.
    bool updateWithOptionsInTransactionOnProgressItemIDsAddToShowOnMapItemsAddToQuit(
        const platform::Dictionary& options, bool inTransaction, const KSProgressBlock& onProgress,
        platform::IndexSet* itemIDs, std::vector<std::shared_ptr<TRItem>>* showOnMapItems,
        const KSQuitFlag* quit, KSError* error);

    // ---- Export ----

    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) override;

    // The folder of the file (".": a bare name); the root of the files the
    // file's cells may name.
    std::string folderPath() const;
    // A cell's file, when it names a regular file inside the folder.
    std::optional<std::string> allowedFileOfCell(const std::string& cell) const;
    // Also only an image, or an image or a video.
    std::optional<std::string> allowedImageOfCell(const std::string& cell) const;
    std::optional<std::string> allowedMediaOfCell(const std::string& cell) const;

private:
    bool importItemsWithOptions(uint64_t categoryID, const platform::Dictionary& options,
                                bool inTransaction, const KSProgressBlock& onProgress,
                                platform::Dictionary* results, const KSQuitFlag* quit,
                                KSError* error);
    bool importOlderFormatWithOptions(uint64_t categoryID, const platform::Dictionary& options,
                                      bool inTransaction, const KSProgressBlock& onProgress,
                                      platform::Dictionary* results, const KSQuitFlag* quit,
                                      KSError* error);
    bool importDataTableWithOptions(uint64_t categoryID, const platform::Dictionary& options,
                                    bool inTransaction, const KSProgressBlock& onProgress,
                                    platform::Dictionary* results, const KSQuitFlag* quit,
                                    KSError* error);
    const TRKMLPathPolicy& pathPolicy() const;

    std::optional<std::string> m_filePath;
    mutable std::shared_ptr<TRKMLPathPolicy> m_pathPolicy;
    // The rows the last update left out, for the import's results.
    TRCSVSkippedRows m_updateSkippedRows;
};

// Whether the file starts like a video (MP4 and QuickTime, AVI, Matroska
// and WebM, MPEG program streams) and has a video file's extension.
bool TRCSVIsVideoFileAtPath(const std::string& path);

// Helpers of the format shared by its import, update and export steps.
// A heading of the update file (no "[PUBLIC]"/"[CLASS]" prefixes): name and
// value type.
std::pair<std::string, TRPropertyValueType> TRCSVParseUpdateHeading(const std::string& text);
// The text a value cell stands for: nil for "[N/A]"; "[N/A]" after
// backslashes loses one of them.
std::optional<std::string> TRCSVUnescapedValue(const std::string& text);
// The cell of a value text: one backslash more before "[N/A]" after nothing
// but backslashes.
std::string TRCSVEscapedValue(const std::string& text);
// Number cells. A cell that is one number with one decimal comma and no
// point ("48,1": a comma file quotes it) stands for that number with a
// point; any other cell is given back as it is.
std::string TRCSVNumberTextOfCell(std::string_view cell);
// The number a cell reads whole as: ASCII digits, an optional sign and one
// decimal point or comma; nothing for any other text ("12 m", "1,2,3").
std::optional<double> TRCSVNumberOfCell(std::string_view cell);
// Whether the cell is such a number without fraction.
bool TRCSVCellIsWholeInteger(std::string_view cell);
// A time cell as the XML time reader takes it: a decimal comma in the
// seconds ("10:00:00,5Z") becomes a point; others are given back.
std::string TRCSVTimeTextOfCell(std::string_view cell);
// Whether the XML time reader reads the whole cell: a date, then a time,
// then a zone, each part only after the one before is complete.
bool TRCSVTimeTextReadsWhole(std::string_view text);

// The error of a file none of whose rows made an item: the reason is why
// its rows were skipped when some were (the heading was right then), else
// what the heading needs.
KSError TRCSVNoItemError(const TRCSVSkippedRows& skipped);

// The file's name without its extension: the title of what an import makes.
std::string TRCSVTitleOfFileAtPath(const std::string& path);
// The index of the first line the encoding cannot decode, if any. The row
// reader gives such a line no values, so its rows would be lost unnoticed.
std::optional<int64_t> TRCSVFirstUndecodableLineOfFile(const std::string& path,
                                                       KSStringEncoding encoding,
                                                       const KSQuitFlag* quit);

class KSSqliteDatabase;
class TRImportPageCache;
class TRKeptStatementsScope;
// For the rows of one file: the store's statements are kept prepared
// instead of prepared again for every row, and all of them are finalised
// when the rows end, so none is left running when the transaction commits
// or rolls back (a statement still in progress makes SQLite refuse the
// rollback, which would leave the transaction and its files open). The
// store's page cache holds what the rows change meanwhile.
class TRCSVStatementsScope {
public:
    explicit TRCSVStatementsScope(KSSqliteDatabase& db);
    ~TRCSVStatementsScope();
    TRCSVStatementsScope(const TRCSVStatementsScope&) = delete;
    TRCSVStatementsScope& operator=(const TRCSVStatementsScope&) = delete;

private:
    KSSqliteDatabase& db_;
    std::unique_ptr<TRImportPageCache> cache_;
    std::unique_ptr<TRKeptStatementsScope> kept_;
};
