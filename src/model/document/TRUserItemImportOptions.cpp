#include "model/document/TRUserItemImportOptions.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRGeometryValues.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/item/TRItem.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"

std::string TRImportOptionKeyString(uint32_t key) {
    return KSFormat("%u", key);
}

std::string TRImportResultKeyString(uint16_t key) {
    return KSFormat("%u", unsigned(key));
}

namespace {

// The stored value of a key; none when absent.
const platform::Value* valueOfKey(const platform::Dictionary& options, uint32_t key) {
    auto found = options.find(TRImportOptionKeyString(key));
    if (found == options.end() || found->second.isNull())
        return nullptr;
    return &found->second;
}

// The stored number of a key; none when absent or of another kind (logged).
const platform::Value* numberOfKey(const platform::Dictionary& options, uint32_t key) {
    const platform::Value* value = valueOfKey(options, key);
    if (!value || !KSExpect(value->isNumber()))
        return nullptr;
    return value;
}

const platform::Value* stringOfKey(const platform::Dictionary& options, uint32_t key) {
    const platform::Value* value = valueOfKey(options, key);
    if (!value || !KSExpect(value->isString()))
        return nullptr;
    return value;
}

// The stored object of a key when it is exactly a T; none otherwise (a
// value of another kind is logged).
template <typename T>
std::shared_ptr<T> objectOfKey(const platform::Dictionary& dictionary, uint32_t key) {
    const platform::Value* value = valueOfKey(dictionary, key);
    if (!value)
        return nullptr;
    std::shared_ptr<T> object = value->objectAs<T>();
    KSExpect(object != nullptr);
    return object;
}

template <typename T>
void setObjectOfKey(platform::Dictionary& dictionary, uint32_t key, std::shared_ptr<T> object) {
    if (object)
        dictionary[TRImportOptionKeyString(key)] = platform::Value::object(std::move(object));
    else
        dictionary.erase(TRImportOptionKeyString(key));
}

void setValueOfKey(platform::Dictionary& options, uint32_t key, platform::Value value) {
    options[TRImportOptionKeyString(key)] = std::move(value);
}

void setStringOfKey(platform::Dictionary& options, uint32_t key,
                    const std::optional<std::string>& text) {
    if (text)
        setValueOfKey(options, key, platform::Value(*text));
    else
        options.erase(TRImportOptionKeyString(key));
}

bool boolOfKey(const platform::Dictionary& options, uint32_t key, bool fallback) {
    const platform::Value* value = numberOfKey(options, key);
    return value ? value->boolValue() : fallback;
}

std::mutex& hookMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<TRMapProjectionID()>& roadMapHook() {
    static auto* hook = new std::function<TRMapProjectionID()>;
    return *hook;
}

} // namespace

namespace KSDictionary {

bool hasVisibilityData(const platform::Dictionary& options) {
    return valueOfKey(options, TRImportOptionKeyVisibility) != nullptr;
}

uint16_t visibility(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyVisibility);
    return value ? uint16_t(value->uint64Value()) : 1;
}

void setVisibility(platform::Dictionary& options, uint16_t visibility) {
    setValueOfKey(options, TRImportOptionKeyVisibility, visibility);
}

uint16_t importImageAsType(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyImportImageAsType);
    return value ? uint16_t(value->uint64Value()) : 0;
}

void setImportImageAsType(platform::Dictionary& options, uint16_t type) {
    setValueOfKey(options, TRImportOptionKeyImportImageAsType, type);
}

uint16_t importCSVAsType(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyImportCSVAsType);
    return value ? uint16_t(value->uint64Value()) : TRSettingsDAO::sharedDAO().importCSVAsType();
}

void setImportCSVAsType(platform::Dictionary& options, uint16_t type) {
    setValueOfKey(options, TRImportOptionKeyImportCSVAsType, type);
}

TRCoordinateRegion region(const platform::Dictionary& options) {
    auto region = objectOfKey<const TRCoordinateRegionValue>(options, TRImportOptionKeyRegion);
    return region ? region->data() : TRCoordinateRegionInvalid;
}

void setRegion(platform::Dictionary& options, const TRCoordinateRegion& region) {
    setObjectOfKey(options, TRImportOptionKeyRegion,
                   TRCoordinateRegionValue::valueWithData(region));
}

TRLocationCoordinate coordinate(const platform::Dictionary& options) {
    auto coordinate = objectOfKey<const TRCoordinateValue>(options, TRImportOptionKeyCoordinate);
    return coordinate ? coordinate->data() : TRLocationCoordinateInvalid;
}

void setCoordinate(platform::Dictionary& options, const TRLocationCoordinate& coordinate) {
    setObjectOfKey(options, TRImportOptionKeyCoordinate,
                   TRCoordinateValue::valueWithData(coordinate));
}

TRCoordinateType coordinateType(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyCoordinateType);
    return value ? TRCoordinateType(value->uint64Value())
                 : TRSettingsDAO::sharedDAO().preferCoordinateTypeForImport();
}

void setCoordinateType(platform::Dictionary& options, TRCoordinateType type) {
    setValueOfKey(options, TRImportOptionKeyCoordinateType, uint8_t(type));
}

uint64_t rawTextFileEncoding(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyTextFileEncoding);
    return value ? value->uint64Value() : TRSettingsDAO::sharedDAO().stringEncodingForImport();
}

uint64_t textFileEncoding(const platform::Dictionary& options) {
    // 4 is the platform's code of UTF-8.
    uint64_t encoding = rawTextFileEncoding(options);
    return encoding ? encoding : 4;
}

void setTextFileEncoding(platform::Dictionary& options, uint64_t encoding) {
    setValueOfKey(options, TRImportOptionKeyTextFileEncoding, encoding);
}

uint64_t placemarkIconID(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyPlacemarkIconID);
    return value ? value->uint64Value() : TRSettingsDAO::sharedDAO().placemarkIconIDForImport();
}

void setPlacemarkIconID(platform::Dictionary& options, uint64_t iconID) {
    setValueOfKey(options, TRImportOptionKeyPlacemarkIconID, iconID);
}

bool importPlaceWithLonAndLatColumn(const platform::Dictionary& options) {
    return boolOfKey(options, TRImportOptionKeyImportPlaceWithLonAndLatColumn, true);
}

void setImportPlaceWithLonAndLatColumn(platform::Dictionary& options, bool import) {
    setValueOfKey(options, TRImportOptionKeyImportPlaceWithLonAndLatColumn, import);
}

bool syncWithGUID(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeySyncWithGUID);
    return value ? value->boolValue() : TRSettingsDAO::sharedDAO().syncWithGUIDForImport();
}

void setSyncWithGUID(platform::Dictionary& options, bool sync) {
    setValueOfKey(options, TRImportOptionKeySyncWithGUID, sync);
}

std::optional<std::string> guid(const platform::Dictionary& options) {
    const platform::Value* value = stringOfKey(options, TRImportOptionKeyGUID);
    return value ? std::optional<std::string>(value->string()) : std::nullopt;
}

void setGUID(platform::Dictionary& options, const std::optional<std::string>& guid) {
    setStringOfKey(options, TRImportOptionKeyGUID, guid);
}

TRMapProjectionID mapProjectionID(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyMapProjectionID);
    TRMapProjectionID projection = value ? TRMapProjectionID(value->uint64Value()) : 0;
    return projection ? projection : TRMapProjectionForTileLayerTypeRoadMap();
}

void setMapProjectionID(platform::Dictionary& options, TRMapProjectionID projection) {
    setValueOfKey(options, TRImportOptionKeyMapProjectionID, uint32_t(projection));
}

bool ignoreOriginalBounding(const platform::Dictionary& options) {
    return boolOfKey(options, TRImportOptionKeyIgnoreOriginalBounding, false);
}

void setIgnoreOriginalBounding(platform::Dictionary& options, bool ignore) {
    setValueOfKey(options, TRImportOptionKeyIgnoreOriginalBounding, ignore);
}

bool ignoreCommonError(const platform::Dictionary& options) {
    return boolOfKey(options, TRImportOptionKeyIgnoreCommonError, false);
}

void setIgnoreCommonError(platform::Dictionary& options, bool ignore) {
    setValueOfKey(options, TRImportOptionKeyIgnoreCommonError, ignore);
}

std::optional<std::string> crs(const platform::Dictionary& options) {
    const platform::Value* value = stringOfKey(options, TRImportOptionKeyCRS);
    return value ? std::optional<std::string>(value->string())
                 : TRSettingsDAO::sharedDAO().crsForImport();
}

void setCRS(platform::Dictionary& options, const std::optional<std::string>& crs) {
    setStringOfKey(options, TRImportOptionKeyCRS, crs);
}

KSGAffineTransform2D affineTransform(const platform::Dictionary& options) {
    auto transform =
        objectOfKey<const KSGAffineTransform2DValue>(options, TRImportOptionKeyAffineTransform);
    return transform ? transform->data() : KSGAffineTransform2DIdentity;
}

void setAffineTransform(platform::Dictionary& options, const KSGAffineTransform2D& transform) {
    setObjectOfKey(options, TRImportOptionKeyAffineTransform,
                   KSGAffineTransform2DValue::valueWithData(transform));
}

uint16_t gmlSwapCoordinatesMode(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyGMLSwapCoordinatesMode);
    return value ? uint16_t(value->uint64Value())
                 : TRSettingsDAO::sharedDAO().gmlSwapCoordinatesModeForImport();
}

void setGMLSwapCoordinatesMode(platform::Dictionary& options, uint16_t mode) {
    setValueOfKey(options, TRImportOptionKeyGMLSwapCoordinatesMode, mode);
}

bool ignoreItemWithCoordinateError(const platform::Dictionary& options) {
    return boolOfKey(options, TRImportOptionKeyIgnoreItemWithCoordinateError, false);
}

void setIgnoreItemWithCoordinateError(platform::Dictionary& options, bool ignore) {
    setValueOfKey(options, TRImportOptionKeyIgnoreItemWithCoordinateError, ignore);
}

std::optional<std::string> importCADCustomPropertiesFormat(const platform::Dictionary& options) {
    const platform::Value* value =
        stringOfKey(options, TRImportOptionKeyImportCADCustomPropertiesFormat);
    return value ? std::optional<std::string>(value->string())
                 : TRSettingsDAO::sharedDAO().importCADCustomPropertiesFormat();
}

void setImportCADCustomPropertiesFormat(platform::Dictionary& options,
                                        const std::optional<std::string>& format) {
    setStringOfKey(options, TRImportOptionKeyImportCADCustomPropertiesFormat, format);
}

bool importCADCustomPropertiesUnicodeEscape(const platform::Dictionary& options) {
    const platform::Value* value =
        numberOfKey(options, TRImportOptionKeyImportCADCustomPropertiesUnicodeEscape);
    return value ? value->boolValue()
                 : TRSettingsDAO::sharedDAO().importCADCustomPropertiesUnicodeEscape();
}

void setImportCADCustomPropertiesUnicodeEscape(platform::Dictionary& options, bool escape) {
    setValueOfKey(options, TRImportOptionKeyImportCADCustomPropertiesUnicodeEscape, escape);
}

bool removeOriginalFile(const platform::Dictionary& options) {
    return boolOfKey(options, TRImportOptionKeyRemoveOriginalFile, false);
}

void setRemoveOriginalFile(platform::Dictionary& options, bool remove) {
    setValueOfKey(options, TRImportOptionKeyRemoveOriginalFile, remove);
}

// ---- Results ----

std::shared_ptr<platform::IndexSet> deletedItemIDs(const platform::Dictionary& results) {
    return objectOfKey<platform::IndexSet>(results, TRImportResultKeyDeletedItemIDs);
}

void setDeletedItemIDs(platform::Dictionary& results, std::shared_ptr<platform::IndexSet> ids) {
    setObjectOfKey(results, TRImportResultKeyDeletedItemIDs, std::move(ids));
}

std::shared_ptr<platform::IndexSet> updatedItemIDs(const platform::Dictionary& results) {
    return objectOfKey<platform::IndexSet>(results, TRImportResultKeyUpdatedItemIDs);
}

void setUpdatedItemIDs(platform::Dictionary& results, std::shared_ptr<platform::IndexSet> ids) {
    setObjectOfKey(results, TRImportResultKeyUpdatedItemIDs, std::move(ids));
}

std::shared_ptr<platform::IndexSet> hideFromMapItemIDs(const platform::Dictionary& results) {
    return objectOfKey<platform::IndexSet>(results, TRImportResultKeyHideFromMapItemIDs);
}

void setHideFromMapItemIDs(platform::Dictionary& results, std::shared_ptr<platform::IndexSet> ids) {
    setObjectOfKey(results, TRImportResultKeyHideFromMapItemIDs, std::move(ids));
}

std::shared_ptr<TRImportItemList> reloadOnMapItems(const platform::Dictionary& results) {
    return objectOfKey<TRImportItemList>(results, TRImportResultKeyReloadOnMapItems);
}

void setReloadOnMapItems(platform::Dictionary& results, std::shared_ptr<TRImportItemList> items) {
    setObjectOfKey(results, TRImportResultKeyReloadOnMapItems, std::move(items));
}

std::shared_ptr<TRImportItemList> showOnMapItems(const platform::Dictionary& results) {
    return objectOfKey<TRImportItemList>(results, TRImportResultKeyShowOnMapItems);
}

void setShowOnMapItems(platform::Dictionary& results, std::shared_ptr<TRImportItemList> items) {
    setObjectOfKey(results, TRImportResultKeyShowOnMapItems, std::move(items));
}

std::shared_ptr<TRImportItemList> appendedRootItems(const platform::Dictionary& results) {
    return objectOfKey<TRImportItemList>(results, TRImportResultKeyAppendedRootItems);
}

void setAppendedRootItems(platform::Dictionary& results, std::shared_ptr<TRImportItemList> items) {
    setObjectOfKey(results, TRImportResultKeyAppendedRootItems, std::move(items));
}

std::shared_ptr<TRImageInfosNeedDownload>
imageInfosNeedDownload(const platform::Dictionary& results) {
    return objectOfKey<TRImageInfosNeedDownload>(results, TRImportResultKeyImageInfosNeedDownload);
}

void setImageInfosNeedDownload(platform::Dictionary& results,
                               std::shared_ptr<TRImageInfosNeedDownload> infos) {
    setObjectOfKey(results, TRImportResultKeyImageInfosNeedDownload, std::move(infos));
}

std::shared_ptr<platform::IndexSet> changedIconIDs(const platform::Dictionary& results) {
    return objectOfKey<platform::IndexSet>(results, TRImportResultKeyChangedIconIDs);
}

void setChangedIconIDs(platform::Dictionary& results, std::shared_ptr<platform::IndexSet> ids) {
    setObjectOfKey(results, TRImportResultKeyChangedIconIDs, std::move(ids));
}

void adjustImportResults(const platform::Dictionary& results) {
    auto deleted = deletedItemIDs(results);
    auto updated = updatedItemIDs(results);
    auto hidden = hideFromMapItemIDs(results);
    auto reload = reloadOnMapItems(results);
    auto shown = showOnMapItems(results);
    if (deleted && updated && !deleted->empty() && !updated->empty()) {
        for (uint64_t itemID : *updated)
            deleted->erase(itemID);
    }
    if (reload && shown && hidden && updated && !shown->empty() && !hidden->empty() &&
        !updated->empty()) {
        for (const auto& item : *shown) {
            if (item && hidden->count(item->itemID()) && updated->count(item->itemID()))
                reload->push_back(item);
        }
        // A reloaded item leaves the shown list, also when the reload list
        // holds another object of the same stored item: the map would
        // otherwise add it twice.
        std::set<const TRItem*> reloaded;
        std::set<uint64_t> reloadedIDs;
        for (const auto& item : *reload) {
            reloaded.insert(item.get());
            if (item && item->itemID())
                reloadedIDs.insert(item->itemID());
        }
        std::erase_if(*shown, [&](const auto& item) {
            return reloaded.count(item.get()) || (item && reloadedIDs.count(item->itemID()));
        });
    }
    if (hidden && reload && !hidden->empty()) {
        for (const auto& item : *reload) {
            if (item)
                hidden->erase(item->itemID());
        }
    }
}

void applyFeatureStyleValuesToImportResultsInMemoryWithItemID(const platform::Dictionary& results,
                                                              const TRStyleDictionary& styleValues,
                                                              uint64_t itemID) {
    if (styleValues.empty())
        return;
    std::vector<TRItem*> styled;
    for (const auto& list :
         {reloadOnMapItems(results), showOnMapItems(results), appendedRootItems(results)}) {
        if (!list)
            continue;
        auto found = std::find_if(list->begin(), list->end(), [itemID](const auto& item) {
            return item && item->itemID() == itemID;
        });
        if (found == list->end() || std::count(styled.begin(), styled.end(), found->get()))
            continue;
        styled.push_back(found->get());
        TRApplyStyleValuesToItem(styleValues, found->get());
    }
}

} // namespace KSDictionary

platform::Dictionary TRImportResultsWithEmptyContainers() {
    platform::Dictionary results;
    KSDictionary::setDeletedItemIDs(results, std::make_shared<platform::IndexSet>());
    KSDictionary::setUpdatedItemIDs(results, std::make_shared<platform::IndexSet>());
    KSDictionary::setHideFromMapItemIDs(results, std::make_shared<platform::IndexSet>());
    KSDictionary::setReloadOnMapItems(results, std::make_shared<TRImportItemList>());
    KSDictionary::setShowOnMapItems(results, std::make_shared<TRImportItemList>());
    KSDictionary::setAppendedRootItems(results, std::make_shared<TRImportItemList>());
    KSDictionary::setImageInfosNeedDownload(results, std::make_shared<TRImageInfosNeedDownload>());
    KSDictionary::setChangedIconIDs(results, std::make_shared<platform::IndexSet>());
    return results;
}

void TRSetMapProjectionForTileLayerTypeRoadMapHook(std::function<TRMapProjectionID()> hook) {
    std::lock_guard lock(hookMutex());
    roadMapHook() = std::move(hook);
}

TRMapProjectionID TRMapProjectionForTileLayerTypeRoadMap() {
    std::function<TRMapProjectionID()> hook;
    {
        std::lock_guard lock(hookMutex());
        hook = roadMapHook();
    }
    TRMapProjectionID projection = hook ? hook() : 0;
    return projection ? projection : TRMapProjectionIDWebMercator;
}
