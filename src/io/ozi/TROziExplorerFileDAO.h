#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/KSStringEncoding.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/document/TRUserItemImportSupport.h"

class TRItem;
class TRUserDataDAO;

// The common base of the OziExplorer text readers (waypoints, events,
// tracks, points, routes): comma-separated lines after a few header lines.
// The base reads the file line by line and hands each line to its reader
// either as trimmed text (a header line) or as decoded fields (a record
// line); its own import answers NO.
class TROziExplorerFileDAO : public TRUserItemImportFromFileSupport {
public:
    enum LineKind : int {
        TROziExplorerLineKindHeader = 0,
        TROziExplorerLineKindRecord = 1,
    };
    // The kind of the line of the index (its raw bytes given); any other
    // value than the two kinds stops the reading with failure.
    using TypeBlock = std::function<int(int64_t lineIndex, std::string_view bytes)>;
    // A header line comes as text (nil when it does not decode) and no
    // fields; a record line as fields and no text. False stops the reading.
    using LineBlock = std::function<bool(int64_t lineIndex, const std::optional<std::string>& text,
                                         const std::vector<std::string>* fields, KSError* error)>;

    // Waypoint and event files differ only in these: their first line, the
    // fields a data line needs, where its name, position and description
    // stand, and whether the name is trimmed.
    struct PlaceFileRules {
        const char* header;
        size_t minimumFieldCount;
        size_t nameField;
        size_t latitudeField;
        size_t longitudeField;
        std::optional<size_t> subtitleField;
        bool trimsName;
    };

    explicit TROziExplorerFileDAO(std::string path) : filePath_(std::move(path)) {}
    static std::shared_ptr<TROziExplorerFileDAO> initWithFilePath(const std::string& path);

    const std::string& filePath() const { return filePath_; }

    // False when a block stops the reading, the file cannot be read or the
    // quit flag is set. An empty record line is skipped, but still counts
    // for the line index.
    bool readFileLineByLineWithEncodingOnTypeLineBlockProgressQuit(
        KSStringEncoding encoding, const TypeBlock& onType, const LineBlock& lineBlock,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) const;

    // The fields of a record line (its line end already dropped): split at
    // every ",", then each byte 0xD1 that stands for a comma inside a field
    // turned into ",", then decoded; a field that does not decode is empty.
    // In a single-byte encoding every 0xD1 stands for a comma; in a
    // multi-byte one (UTF-8, the Chinese, Japanese and Korean sets) a 0xD1
    // that belongs to a valid character is part of that character, so
    // Cyrillic letters of a UTF-8 file stay whole.
    static std::vector<std::string> fieldsOfRecordLineWithEncoding(std::string_view line,
                                                                   KSStringEncoding encoding);

    // TRUserItemImportFromFileSupport
    bool isSupportedProgress() const override { return true; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
    std::optional<platform::Dictionary> fileMetadatas(KSError* error) override;

protected:
    // What a reader collected for the results; handed over only when the
    // import succeeded.
    struct Collected {
        std::vector<std::shared_ptr<TRItem>> appendedRootItems;
        std::vector<std::shared_ptr<TRItem>> showOnMapItems;
    };
    // The transaction frame of every reader: the read runs inside the store's
    // runner, which (with the transaction flag) holds the store for the whole
    // file and rolls back on failure or a set quit flag. On success the
    // collected items join the results.
    bool importInTransaction(
        bool inTransaction, const KSQuitFlag* quit, platform::Dictionary* results, KSError* error,
        const std::function<bool(TRUserDataDAO& dao, Collected& collected, KSError* error)>& read);

    // The file name without its extension.
    std::string fileTitle() const;

    // Whether the position can be stored; a latitude beyond ±90, a
    // longitude beyond ±180 or a value that is no finite number logs the
    // line and answers false (the point is skipped).
    static bool isUsableCoordinate(double latitude, double longitude, int64_t lineIndex);
    // The text's double value as the files write it; text that is no number
    // reads as 0.
    static double degreesOfField(const std::string& field);
    bool importPlaceFileWithRules(const PlaceFileRules& rules, uint64_t categoryID,
                                  const platform::Dictionary& options, bool inTransaction,
                                  const KSProgressBlock& onProgress, platform::Dictionary* results,
                                  const KSQuitFlag* quit, KSError* error);

    // Adds a new category titled after the file under the parent.
    std::shared_ptr<TRItem> addFileCategoryUnderParent(TRUserDataDAO& dao, uint64_t parentID,
                                                       const std::optional<std::string>& subtitle,
                                                       KSError* error) const;

private:
    std::string filePath_;
};
