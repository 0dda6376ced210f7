// The store steps every GDAL-read import shares: a feature's items go into
// the store under their container, replace the items of the same GUID, take
// the mapping's feature class and their custom properties, and the results
// learn what was added, replaced and shown.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "io/gdal/TRLayerMapping.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/KSError.h"
#include "platform/Value.h"

class TRItem;
class TRLayerMapping;
class TRPropertyRelationItem;
class TRUserDataDAO;
class TRUserFeatureClass;

// A store step that failed without an error: the connection's.
bool TRGDALImportStoreFailed(TRUserDataDAO& dao, KSError* error);

// What one feature's fields say.
struct TRGDALImportValues {
    std::optional<std::string> guid;
    std::optional<std::string> title;
    std::optional<std::string> notes;
    std::optional<std::string> labelText;
    double scale = 1;
    double rotation = 0;
    // Relations of the fields that become custom properties.
    std::vector<std::shared_ptr<TRPropertyRelationItem>> relations;

    // A field's text into the system field it is mapped to; the icon
    // rotation is read in degrees.
    void setSystemField(TRLayerMappingSystemField field, const std::optional<std::string>& text);
};

class TRGDALImportStore {
public:
    TRGDALImportStore(TRUserDataDAO& dao, uint64_t categoryID, platform::Dictionary& results)
        : dao_(dao), categoryID_(categoryID), results_(results) {}

    // Stores the items of one feature; a multi-part feature outside a GIS
    // layer gets a category of its own that holds its parts and its GUID.
    // `shown` puts the items that can be on the map there.
    bool storeFeature(const TRLayerMapping& mapping, const std::shared_ptr<TRItem>& container,
                      const TRGDALImportValues& values,
                      const std::vector<std::shared_ptr<TRItem>>& items, bool multi, bool shown,
                      KSError* error);
    // The GIS layer or folder a mapping's items go into (stored and listed
    // as a root), or none; `shown` shows a new GIS layer on the map.
    bool containerOf(const TRLayerMapping& mapping, bool shown, std::shared_ptr<TRItem>* container,
                     KSError* error);
    bool replaceItemOfGUID(const std::string& guid, const std::shared_ptr<TRItem>& item,
                           KSError* error);
    void appendRoot(const std::shared_ptr<TRItem>& item);
    void showOnMap(const std::shared_ptr<TRItem>& item);

private:
    bool storeItem(const TRLayerMapping& mapping, const std::shared_ptr<TRItem>& container,
                   const std::shared_ptr<TRItem>& multiCategory, const TRGDALImportValues& values,
                   const std::shared_ptr<TRItem>& item, bool shown, KSError* error);
    static bool valuesBelongToClass(const TRGDALImportValues& values, uint64_t classID);
    // The fields a feature's values fill (each written, empty ones too).
    static std::set<uint64_t> heldPropertyIDs(const TRGDALImportValues& values);
    bool writeValues(const TRGDALImportValues& values,
                     const std::shared_ptr<TRUserFeatureClass>& featureClass, uint64_t itemID,
                     KSError* error);

    TRUserDataDAO& dao_;
    uint64_t categoryID_;
    platform::Dictionary& results_;
    std::optional<std::shared_ptr<TRImportItemList>> shownItems_;
};

// Runs an import in one store transaction when asked (rolled back on
// failure and on quit, then answering NO). `body` runs the import and names
// the feature classes it made: after a rollback they are no stored classes,
// so their IDs and relations are cleared.
bool TRGDALRunImportInTransaction(
    bool inTransaction, const KSQuitFlag* quit, KSError* error,
    const std::function<bool(TRUserDataDAO& dao, KSQuitFlag* quit, KSError* error,
                             std::vector<std::shared_ptr<TRUserFeatureClass>>* newFeatureClasses)>&
        body);
