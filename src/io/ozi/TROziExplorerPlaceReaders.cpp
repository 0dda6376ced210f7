// The OziExplorer readers whose lines become placemarks: waypoint, event
// and point files.
#include <optional>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "io/ozi/TROziExplorerReaders.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Turns each usable data line into one placemark and stores it at once, under a category that is
// created when the first such line arrives. Waypoint and event files share
// importPlaceFileWithRules, which takes the differences from a rules table. Point files have a
// reader of their own, because one line describes the category and because name and subtitle may
// be missing. The helpers for the options and for building a placemark serve both paths. As items
// are stored during the reading, a later failing line relies on importInTransaction to undo the
// earlier ones.
constexpr TRAnnotationType kOziPlacemarkAnnotationType = 30;
constexpr int64_t kOziPlaceHeaderLineCount = 4;

// After the header come the minimum field count, then the indexes of name, latitude, longitude and
// subtitle, then the trim flag. The minimum must exceed the largest index, here 11 for the
// subtitle at 10, as the reader checks only the minimum before it indexes.
const TROziExplorerFileDAO::PlaceFileRules kOziWaypointRules = {
    "OziExplorer Waypoint File Version", 11, 1, 2, 3, 10, false};
// Indexes 0 to 2 need three fields: "Camp,10.5,20.25" gives the name "Camp", latitude 10.5 and
// longitude 20.25. There is no subtitle.
const TROziExplorerFileDAO::PlaceFileRules kOziEventRules = {
    "OziExplorer Event File Version", 3, 0, 1, 2, std::nullopt, true};

constexpr const char* kOziPointHeader = "OziExplorer Point File Version ";
// Doubles as the number of header lines: indexes 0 to 3 are header lines, 4 describes the category
// and points start at 5.
constexpr int64_t kOziPointCategoryLine = 4;
constexpr size_t kOziPointCategoryFieldCount = 7;
constexpr size_t kOziPointCategorySubtitleField = 6;
// Lower than the name and subtitle indexes need, so both are tested line by line before they are
// read.
constexpr size_t kOziPointFieldCount = 3;
constexpr size_t kOziPointNameField = 3;
constexpr size_t kOziPointSubtitleField = 4;

// Matches only at the start of the text, so what follows the header is left unchecked; a line that
// did not decode counts as no match.
bool oziHeaderBegins(const std::optional<std::string>& text, const char* header) {
    return text && text->rfind(header, 0) == 0;
}

// The options every placemark reader reads.
struct OziPlaceOptions {
    KSStringEncoding encoding;
    TRCoordinateType coordinateType;
    uint64_t iconID;
    bool visible;
};

// Read once per import, so all placemarks of a file share the same settings. A visibility of 0
// means hidden and any other value shown.
OziPlaceOptions oziPlaceOptions(const platform::Dictionary& options) {
    return {KSDictionary::textFileEncoding(options), KSDictionary::coordinateType(options),
            KSDictionary::placemarkIconID(options), KSDictionary::visibility(options) != 0};
}

// The coordinate type is settled for each placemark from the option and its own position, so
// placemarks of one file may differ in type. The caller checks the position first and adds the
// result to the store.
std::shared_ptr<TRUserPlacemark> oziPlacemark(double latitude, double longitude,
                                              const OziPlaceOptions& options) {
    TRLocationCoordinate coordinate = TRLocationCoordinateMake(latitude, longitude);
    auto placemark = std::make_shared<TRUserPlacemark>(
        coordinate, TRCoordinateTypeForCoordinate(options.coordinateType, coordinate),
        kOziPlacemarkAnnotationType);
    placemark->setShowOnMap(options.visible);
    placemark->setMapIconID(options.iconID);
    return placemark;
}

} // namespace

// The shared import of waypoint and event files. A wrong first line, too few fields or a refused
// store call answers false and stops the reading; an unusable position only skips its line.
bool TROziExplorerFileDAO::importPlaceFileWithRules(
    const PlaceFileRules& rules, uint64_t categoryID, const platform::Dictionary& options,
    bool inTransaction, const KSProgressBlock& onProgress, platform::Dictionary* results,
    const KSQuitFlag* quit, KSError* error) {
    OziPlaceOptions place = oziPlaceOptions(options);
    return importInTransaction(
        inTransaction, quit, results, error,
        [&](TRUserDataDAO& dao, Collected& collected, KSError* storeError) {
            std::shared_ptr<TRItem> category;
            auto onLine = [&](int64_t lineIndex, const std::optional<std::string>& text,
                              const std::vector<std::string>* fields, KSError* lineError) {
                if (lineIndex == 0)
                    return oziHeaderBegins(text, rules.header);
                // Header lines after the first carry no fields and are ignored.
                if (!fields)
                    return true;
                // This check guards every index taken from the rules below.
                if (fields->size() < rules.minimumFieldCount) {
                    KSLog("OziExplorer file: line %lld has %u fields, needs %u",
                          (long long)lineIndex, unsigned(fields->size()),
                          unsigned(rules.minimumFieldCount));
                    return false;
                }
                double latitude = degreesOfField((*fields)[rules.latitudeField]);
                double longitude = degreesOfField((*fields)[rules.longitudeField]);
                if (!isUsableCoordinate(latitude, longitude, lineIndex))
                    return true;
                // Made only once a usable position is found, so a file without one succeeds and
                // leaves no empty category behind. Only the category is listed as a root item,
                // since the placemarks lie inside it.
                if (!category) {
                    category = addFileCategoryUnderParent(dao, categoryID, std::nullopt, lineError);
                    if (!category)
                        return false;
                    collected.appendedRootItems.push_back(category);
                }
                auto placemark = oziPlacemark(latitude, longitude, place);
                const std::string& name = (*fields)[rules.nameField];
                placemark->setTitle(rules.trimsName ? KSString::stringByTrimmingWhitespace(name)
                                                    : name);
                // Without a subtitle index, as for events, the subtitle is left untouched.
                if (rules.subtitleField)
                    placemark->setSubtitle((*fields)[*rules.subtitleField]);
                // The category must already be in the store here, because the placemark is
                // attached by the category's item ID.
                if (!dao.addItemToParentOfID(placemark, category->itemID(), lineError))
                    return false;
                if (placemark->isShowOnMap())
                    collected.showOnMapItems.push_back(placemark);
                return true;
            };
            return readFileLineByLineWithEncodingOnTypeLineBlockProgressQuit(
                place.encoding,
                [](int64_t lineIndex, std::string_view) {
                    return lineIndex < kOziPlaceHeaderLineCount ? TROziExplorerLineKindHeader
                                                                : TROziExplorerLineKindRecord;
                },
                onLine, onProgress, quit, storeError);
        });
}

// ---- Waypoints and events

std::shared_ptr<TROziExplorerWaypointFileDAO>
TROziExplorerWaypointFileDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TROziExplorerWaypointFileDAO>(path);
}

bool TROziExplorerWaypointFileDAO::
    importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) {
    return importPlaceFileWithRules(kOziWaypointRules, categoryID, options, inTransaction,
                                    onProgress, results, quit, error);
}

std::shared_ptr<TROziExplorerEventFileDAO>
TROziExplorerEventFileDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TROziExplorerEventFileDAO>(path);
}

bool TROziExplorerEventFileDAO::
    importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) {
    return importPlaceFileWithRules(kOziEventRules, categoryID, options, inTransaction, onProgress,
                                    results, quit, error);
}

// ---- Points

std::shared_ptr<TROziExplorerPointFileDAO>
TROziExplorerPointFileDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TROziExplorerPointFileDAO>(path);
}

bool TROziExplorerPointFileDAO::
    importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) {
    OziPlaceOptions place = oziPlaceOptions(options);
    return importInTransaction(
        inTransaction, quit, results, error,
        [&](TRUserDataDAO& dao, Collected& collected, KSError* storeError) {
            std::shared_ptr<TRItem> category;
            std::optional<std::string> categorySubtitle;
            auto onLine = [&](int64_t lineIndex, const std::optional<std::string>& text,
                              const std::vector<std::string>* fields, KSError* lineError) {
                if (lineIndex == 0)
                    return oziHeaderBegins(text, kOziPointHeader);
                if (!fields)
                    return true;
                if (lineIndex == kOziPointCategoryLine) {
                    // The subtitle at index 6 needs seven fields; a shorter line fails the import.
                    if (fields->size() < kOziPointCategoryFieldCount)
                        return false;
                    categorySubtitle = (*fields)[kOziPointCategorySubtitleField];
                    return true;
                }
                if (fields->size() < kOziPointFieldCount)
                    return false;
                double latitude = degreesOfField((*fields)[0]);
                double longitude = degreesOfField((*fields)[1]);
                if (!isUsableCoordinate(latitude, longitude, lineIndex))
                    return true;
                if (!category) {
                    category =
                        addFileCategoryUnderParent(dao, categoryID, categorySubtitle, lineError);
                    if (!category)
                        return false;
                    collected.appendedRootItems.push_back(category);
                }
                auto placemark = oziPlacemark(latitude, longitude, place);
                // A line of only three fields has neither name nor subtitle.
                std::string name =
                    fields->size() > kOziPointNameField ? (*fields)[kOziPointNameField] : "";
                placemark->setTitle(name.empty() ? KSFormat("%lld", (long long)(lineIndex - 4))
                                                 : name);
                // The subtitle at index 4 needs a fifth field; a shorter line is still accepted
                // and sets none.
                if (fields->size() > kOziPointSubtitleField)
                    placemark->setSubtitle((*fields)[kOziPointSubtitleField]);
                if (!dao.addItemToParentOfID(placemark, category->itemID(), lineError))
                    return false;
                if (placemark->isShowOnMap())
                    collected.showOnMapItems.push_back(placemark);
                return true;
            };
            return readFileLineByLineWithEncodingOnTypeLineBlockProgressQuit(
                place.encoding,
                [](int64_t lineIndex, std::string_view) {
                    // The category line must be of the record kind, or it would reach onLine
                    // without fields and its subtitle would be passed over.
                    return lineIndex < kOziPointCategoryLine ? TROziExplorerLineKindHeader
                                                             : TROziExplorerLineKindRecord;
                },
                onLine, onProgress, quit, storeError);
        });
}
