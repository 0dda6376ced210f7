#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "foundation/plane/KSGTypes.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Value.h"

class TRItem;
class TRLayersMappingConfiguration;

// Keys of the import options dictionary (the text of the number).
enum TRImportOptionKey : uint32_t {
    TRImportOptionKeyVisibility = 0,
    TRImportOptionKeyImportImageAsType = 1,
    TRImportOptionKeyImportCSVAsType = 2,
    TRImportOptionKeyRegion = 3,
    TRImportOptionKeyCoordinate = 4,
    TRImportOptionKeyCoordinateType = 5,
    TRImportOptionKeyTextFileEncoding = 6,
    TRImportOptionKeyPlacemarkIconID = 7,
    TRImportOptionKeyImportPlaceWithLonAndLatColumn = 8,
    TRImportOptionKeySyncWithGUID = 9,
    TRImportOptionKeyGUID = 10,
    TRImportOptionKeyMapProjectionID = 11,
    TRImportOptionKeyIgnoreOriginalBounding = 12,
    TRImportOptionKeyLayersMappingConfiguration = 13,
    TRImportOptionKeyIgnoreCommonError = 14,
    TRImportOptionKeyCRS = 15,
    TRImportOptionKeyAffineTransform = 16,
    TRImportOptionKeyGMLSwapCoordinatesMode = 17,
    TRImportOptionKeyIgnoreItemWithCoordinateError = 18,
    TRImportOptionKeyImportCADCustomPropertiesFormat = 19,
    TRImportOptionKeyImportCADCustomPropertiesUnicodeEscape = 20,
    TRImportOptionKeyRemoveOriginalFile = 21,
};

// Keys of the import results dictionary.
enum TRImportResultKey : uint16_t {
    TRImportResultKeyDeletedItemIDs = 0,
    TRImportResultKeyUpdatedItemIDs = 1,
    TRImportResultKeyHideFromMapItemIDs = 2,
    TRImportResultKeyReloadOnMapItems = 3,
    TRImportResultKeyShowOnMapItems = 4,
    TRImportResultKeyAppendedRootItems = 5,
    TRImportResultKeyImageInfosNeedDownload = 6,
    TRImportResultKeyChangedIconIDs = 7,
};

// The dictionary key of an option or a result.
std::string TRImportOptionKeyString(uint32_t key);
std::string TRImportResultKeyString(uint16_t key);

// Containers of the results: shared objects, so an importer adds to the
// very container the caller put into the dictionary.
using TRImportItemList = std::vector<std::shared_ptr<TRItem>>;
// Icon image id -> the web link its picture is still at.
using TRImageInfosNeedDownload = std::map<uint64_t, std::string>;

// Typed readers and writers of import options and results. An option reader
// answers the default when the key is absent; a value of another kind logs
// the failed expectation and counts as absent.
namespace KSDictionary {
// Key 0: whether imported items are shown on the map; default 1.
bool hasVisibilityData(const platform::Dictionary& options);
uint16_t visibility(const platform::Dictionary& options);
void setVisibility(platform::Dictionary& options, uint16_t visibility);
// Key 1; default 0.
uint16_t importImageAsType(const platform::Dictionary& options);
void setImportImageAsType(platform::Dictionary& options, uint16_t type);
// Key 2; default the setting.
uint16_t importCSVAsType(const platform::Dictionary& options);
void setImportCSVAsType(platform::Dictionary& options, uint16_t type);
// Key 3; default the invalid region (four infinities).
TRCoordinateRegion region(const platform::Dictionary& options);
void setRegion(platform::Dictionary& options, const TRCoordinateRegion& region);
// Key 4; default the invalid coordinate.
TRLocationCoordinate coordinate(const platform::Dictionary& options);
void setCoordinate(platform::Dictionary& options, const TRLocationCoordinate& coordinate);
// Key 5; default the setting.
TRCoordinateType coordinateType(const platform::Dictionary& options);
void setCoordinateType(platform::Dictionary& options, TRCoordinateType type);
// Key 6 as stored (default the setting), and as readers use it: a raw 0
// means UTF-8 (4).
uint64_t rawTextFileEncoding(const platform::Dictionary& options);
uint64_t textFileEncoding(const platform::Dictionary& options);
void setTextFileEncoding(platform::Dictionary& options, uint64_t encoding);
// Key 7; default the setting.
uint64_t placemarkIconID(const platform::Dictionary& options);
void setPlacemarkIconID(platform::Dictionary& options, uint64_t iconID);
// Key 8; default YES.
bool importPlaceWithLonAndLatColumn(const platform::Dictionary& options);
void setImportPlaceWithLonAndLatColumn(platform::Dictionary& options, bool import);
// Key 9; default the setting.
bool syncWithGUID(const platform::Dictionary& options);
void setSyncWithGUID(platform::Dictionary& options, bool sync);
// Key 10; default nil.
std::optional<std::string> guid(const platform::Dictionary& options);
void setGUID(platform::Dictionary& options, const std::optional<std::string>& guid);
// Key 11: a stored 0 counts as absent; then the main map's road-map
// projection, and 13857 when that is 0.
TRMapProjectionID mapProjectionID(const platform::Dictionary& options);
void setMapProjectionID(platform::Dictionary& options, TRMapProjectionID projection);
// Key 12; default NO.
bool ignoreOriginalBounding(const platform::Dictionary& options);
void setIgnoreOriginalBounding(platform::Dictionary& options, bool ignore);
// Key 13; default nil. Templates, so the configuration's type only needs to
// be complete where it is read or written.
template <typename Configuration = TRLayersMappingConfiguration>
std::shared_ptr<Configuration> layersMappingConfiguration(const platform::Dictionary& options) {
    auto found = options.find(TRImportOptionKeyString(TRImportOptionKeyLayersMappingConfiguration));
    if (found == options.end() || found->second.isNull())
        return nullptr;
    auto configuration = found->second.objectAs<Configuration>();
    KSExpect(configuration != nullptr);
    return configuration;
}
template <typename Configuration = TRLayersMappingConfiguration>
void setLayersMappingConfiguration(platform::Dictionary& options,
                                   std::shared_ptr<Configuration> configuration) {
    std::string key = TRImportOptionKeyString(TRImportOptionKeyLayersMappingConfiguration);
    if (configuration)
        options[key] = platform::Value::object(std::move(configuration));
    else
        options.erase(key);
}
// Key 14; default NO.
bool ignoreCommonError(const platform::Dictionary& options);
void setIgnoreCommonError(platform::Dictionary& options, bool ignore);
// Key 15; default the setting.
std::optional<std::string> crs(const platform::Dictionary& options);
void setCRS(platform::Dictionary& options, const std::optional<std::string>& crs);
// Key 16; default the identity.
KSGAffineTransform2D affineTransform(const platform::Dictionary& options);
void setAffineTransform(platform::Dictionary& options, const KSGAffineTransform2D& transform);
// Key 17; default the setting.
uint16_t gmlSwapCoordinatesMode(const platform::Dictionary& options);
void setGMLSwapCoordinatesMode(platform::Dictionary& options, uint16_t mode);
// Key 18; default NO.
bool ignoreItemWithCoordinateError(const platform::Dictionary& options);
void setIgnoreItemWithCoordinateError(platform::Dictionary& options, bool ignore);
// Key 19; default the setting.
std::optional<std::string> importCADCustomPropertiesFormat(const platform::Dictionary& options);
void setImportCADCustomPropertiesFormat(platform::Dictionary& options,
                                        const std::optional<std::string>& format);
// Key 20; default the setting.
bool importCADCustomPropertiesUnicodeEscape(const platform::Dictionary& options);
void setImportCADCustomPropertiesUnicodeEscape(platform::Dictionary& options, bool escape);
// Key 21; default NO.
bool removeOriginalFile(const platform::Dictionary& options);
void setRemoveOriginalFile(platform::Dictionary& options, bool remove);

// Results: each container exists only when the caller put one there (nil
// means the caller does not want that part); a value of another kind logs
// and answers nil. A nil setter argument removes the key.
std::shared_ptr<platform::IndexSet> deletedItemIDs(const platform::Dictionary& results);
void setDeletedItemIDs(platform::Dictionary& results, std::shared_ptr<platform::IndexSet> ids);
std::shared_ptr<platform::IndexSet> updatedItemIDs(const platform::Dictionary& results);
void setUpdatedItemIDs(platform::Dictionary& results, std::shared_ptr<platform::IndexSet> ids);
std::shared_ptr<platform::IndexSet> hideFromMapItemIDs(const platform::Dictionary& results);
void setHideFromMapItemIDs(platform::Dictionary& results, std::shared_ptr<platform::IndexSet> ids);
std::shared_ptr<TRImportItemList> reloadOnMapItems(const platform::Dictionary& results);
void setReloadOnMapItems(platform::Dictionary& results, std::shared_ptr<TRImportItemList> items);
std::shared_ptr<TRImportItemList> showOnMapItems(const platform::Dictionary& results);
void setShowOnMapItems(platform::Dictionary& results, std::shared_ptr<TRImportItemList> items);
std::shared_ptr<TRImportItemList> appendedRootItems(const platform::Dictionary& results);
void setAppendedRootItems(platform::Dictionary& results, std::shared_ptr<TRImportItemList> items);
std::shared_ptr<TRImageInfosNeedDownload>
imageInfosNeedDownload(const platform::Dictionary& results);
void setImageInfosNeedDownload(platform::Dictionary& results,
                               std::shared_ptr<TRImageInfosNeedDownload> infos);
std::shared_ptr<platform::IndexSet> changedIconIDs(const platform::Dictionary& results);
void setChangedIconIDs(platform::Dictionary& results, std::shared_ptr<platform::IndexSet> ids);

// Tidies what an importer that syncs by GUID recorded: updated items are not
// deleted, shown items that were hidden and updated are reloaded instead,
// and reloaded items are not hidden.
void adjustImportResults(const platform::Dictionary& results);
// Applies the style values to the first item of the id in each of the
// reload, show and appended lists (those present), each distinct item once.
void applyFeatureStyleValuesToImportResultsInMemoryWithItemID(const platform::Dictionary& results,
                                                              const TRStyleDictionary& styleValues,
                                                              uint64_t itemID);
} // namespace KSDictionary

// A results dictionary holding all eight containers, empty.
platform::Dictionary TRImportResultsWithEmptyContainers();

// The projection of the main map's road-map layer, which the map display
// answers once it exists; until then (and for an empty hook) 13857.
void TRSetMapProjectionForTileLayerTypeRoadMapHook(std::function<TRMapProjectionID()> hook);
TRMapProjectionID TRMapProjectionForTileLayerTypeRoadMap();
