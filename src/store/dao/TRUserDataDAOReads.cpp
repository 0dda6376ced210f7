// Item reads: single values of an item, one item as an object, its detail
// rows, and the three reads items ask through the item-store interface.
// Every read makes fresh objects; nothing is cached here.

#include <string_view>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRMapShape.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

// Named so that a failed expectation logs "itemID != TRItemIDInvalid".
constexpr uint64_t TRItemIDInvalid = 0;
// Items under a parent above this id may be members of a GIS layer.
constexpr uint64_t kFirstStoredID = 10000;
// The id noteOfItemID passes to the property query; a note is stored as a property, not as a
// column of t_item.
constexpr uint64_t kPropertyNotes = 2;

constexpr std::string_view kSelectItemOfID = "SELECT * FROM t_item WHERE id = ?";
constexpr std::string_view kSelectParentIDOfID = "SELECT parent_id FROM t_item WHERE id = ?";

// Ids answered with the category object from TRUserCategory::categoryWithID, so the item readers
// below do not map a row of t_item for them.
bool isFixedCategoryID(uint64_t itemID) {
    switch (itemID) {
    case TRUserCategoryIDUserRoot:
    case TRUserCategoryIDDropPin:
    case TRUserCategoryIDSearchResult:
    case TRUserCategoryIDBuildInData:
    case TRUserCategoryIDRecents:
    case TRUserCategoryIDTags:
    case TRUserCategoryIDDownloading:
    case TRUserCategoryIDSystemRoot:
        return true;
    default:
        return false;
    }
}

// The class's own detail rows (places, shapes, overlays, maps, ...).
bool readDetailRowsOfItem(TRUserDataDAO& dao, TRItem& item, KSError* error) {
    return item.getDetailDataFromUserDataDAO(dao, error);
}

bool classIsStoredGISLayer(const TRItem& item) {
    // The test goes by the item's class, not by its stored type number. When the registry has no
    // class for the GIS layer type, nothing counts as a layer.
    const TRItemClass* layerClass = TRItemClassOfType(TRItemTypeGISLayer);
    return layerClass && item.itemClass().isSubclassOfClass(*layerClass);
}

// The member's look: the style set of the layer's class for the member,
// completed with the catalogue defaults of every geometry the layer takes.
TRStyleDictionary layerStyleValuesForMember(const TRItem& layer, uint64_t memberID,
                                            const TRStyleSetExtraParam* extraParam) {
    // Order matters here: the class's own values go in first and the defaults only fill the gaps.
    // If the class sets style A and a geometry lists A and B, A keeps the class's value and B gets
    // its default.
    TRStyleDictionary styles;
    uint64_t classID = TRAssociatedClassIDOfItem(&layer);
    if (auto featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(classID))
        styles = featureClass->styleSetForApplyingToItemOfIDExtraParam(memberID, extraParam);
    // A layer that is not a classified item takes no geometry types to complete from, so it
    // returns just what its class gave, possibly nothing.
    const auto* classified = dynamic_cast<const TRClassifiedItem*>(&layer);
    if (!classified)
        return styles;
    for (TRFeatureClassPreferType type : TRUserFeatureClass::allValidPreferTypes()) {
        if (!classified->canBeAssociatedWithClassType(type))
            continue;
        // A geometry type without a style list counts as an empty list and adds nothing.
        for (TRFeatureStyleID styleID : TRUserFeatureClass::stylesForPreferType(type).value_or(
                 std::vector<TRFeatureStyleID>{})) {
            // The check also covers defaults added for an earlier geometry type, so a style shared
            // by two types is looked up once it has a value no further.
            if (styles.count(styleID) != 0)
                continue;
            if (std::optional<platform::Value> value =
                    TRFeatureStyle::defaultValueForStyleOfID(styleID))
                styles.emplace(styleID, std::move(*value));
        }
    }
    return styles;
}

} // namespace

// ---- Single values ----

uint64_t TRUserDataDAO::originItemIDOfShortcutItemID(uint64_t itemID) {
    // The 0 passed first is the answer when no row can be read, which callers take as "no origin
    // item". The other single-value reads below use the same convention.
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT shortcut_id FROM t_item WHERE id = ?", itemID);
}

uint32_t TRUserDataDAO::itemTypeOfID(uint64_t itemID) {
    // Id 0 stands for "no item" and is answered without touching the database.
    if (itemID == 0)
        return 0;
    return uint32_t(m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT type FROM t_item WHERE id = ?", itemID));
}

bool TRUserDataDAO::isPlaceOfItemID(uint64_t itemID) {
    return itemTypeOfID(itemID) == TRItemTypePlacemark;
}

// Nothing comes back both when the item has no row and when its date column yields no date; a
// caller cannot tell the two apart.
std::optional<double> TRUserDataDAO::insertDateOfItemID(uint64_t itemID) {
    auto rs = m_sqliteDB->executeQuery("SELECT insert_date FROM t_item WHERE id = ?", itemID);
    if (!rs || !rs->next())
        return std::nullopt;
    // The value is taken out before the result set is closed, as the column can be read only while
    // the row is current.
    std::optional<double> date = rs->dateForColumnIndex(0);
    rs->close();
    return date;
}

bool TRUserDataDAO::isVisibleOfItemID(uint64_t itemID) {
    // The default of 0 makes an item without a row read as hidden.
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
               0, "SELECT show_on_map FROM t_item WHERE id = ?", itemID) != 0;
}

uint64_t TRUserDataDAO::itemIDOfGUID(const std::optional<std::string>& guid) {
    // A missing GUID gives 0 even if rows with a NULL guid exist; existItemGUID treats that case
    // differently.
    if (!guid)
        return 0;
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT id FROM t_item WHERE guid = ?", *guid);
}

std::optional<std::string> TRUserDataDAO::itemGUIDOfID(uint64_t itemID) {
    if (itemID == 0)
        return std::nullopt;
    return m_sqliteDB->queryString("SELECT guid FROM t_item WHERE id = ?", itemID);
}

uint64_t TRUserDataDAO::iconIDOfItemID(uint64_t itemID) {
    if (itemID == 0)
        return 0;
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT icon_id FROM t_item WHERE id = ?", itemID);
}

std::optional<std::string> TRUserDataDAO::labelTextOfItemID(uint64_t itemID) {
    if (itemID == 0)
        return std::nullopt;
    return m_sqliteDB->queryString("SELECT short_name FROM t_item WHERE id = ?", itemID);
}

uint64_t TRUserDataDAO::featureClassIDOfItemID(uint64_t itemID) {
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT feature_class_id FROM t_item WHERE id = ?", itemID);
}

// The caller's default serves twice: as the answer when there is no row, and as the fallback
// handed to the column read.
uint32_t TRUserDataDAO::displayModeOfItemIDDefaultValue(uint64_t itemID, uint32_t defaultValue) {
    auto rs = m_sqliteDB->executeQuery("SELECT display_mode FROM t_item WHERE id = ?", itemID);
    if (!rs || !rs->next())
        return defaultValue;
    uint32_t mode = rs->uintForColumnIndexDefaultValue(0, defaultValue);
    rs->close();
    return mode;
}

uint64_t TRUserDataDAO::parentIDOfItemID(uint64_t itemID) {
    if (itemID == 0)
        return 0;
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(0, kSelectParentIDOfID, itemID);
}

std::optional<std::string> TRUserDataDAO::noteOfItemID(uint64_t itemID) {
    return queryStringValueOfPropertyIDItemID(kPropertyNotes, itemID);
}

// The answer -100000 means "no altitude" and is returned for id 0, a failed query or a place
// without a row. Zero is a real altitude, so callers have to compare with the marker instead of
// testing for 0.
double TRUserDataDAO::altitudeOfPlaceID(uint64_t placeID) {
    constexpr double kNoAltitude = -100000;
    if (placeID == 0)
        return kNoAltitude;
    auto rs = m_sqliteDB->executeQuery("SELECT altitude FROM t_place WHERE item_id = ?", placeID);
    if (!rs || !rs->next())
        return kNoAltitude;
    double altitude = rs->doubleForColumnIndexDefaultValue(0, kNoAltitude);
    rs->close();
    return altitude;
}

// Unlike the altitude, a missing time is reported as plain 0.
double TRUserDataDAO::timestampOfPlaceID(uint64_t placeID) {
    if (placeID == 0)
        return 0;
    auto rs = m_sqliteDB->executeQuery("SELECT time FROM t_place WHERE item_id = ?", placeID);
    if (!rs || !rs->next())
        return 0;
    double time = rs->doubleForColumnIndexDefaultValue(0, 0);
    rs->close();
    return time;
}

bool TRUserDataDAO::existItemOfID(uint64_t itemID) {
    return m_sqliteDB->queryExist("SELECT 1 FROM t_item WHERE id = ?", itemID);
}

bool TRUserDataDAO::existItemGUID(const std::optional<std::string>& guid) {
    // In SQL "guid = NULL" matches no row, so a missing GUID needs its own IS NULL statement. The
    // answer then says whether some item has no GUID.
    if (!guid)
        return m_sqliteDB->queryExist("SELECT 1 FROM t_item WHERE guid IS NULL");
    return m_sqliteDB->queryExist("SELECT 1 FROM t_item WHERE guid = ?", *guid);
}

// Counts direct children; items deeper in the tree are not included.
uint64_t TRUserDataDAO::subitemCountOfItemID(uint64_t itemID) {
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT count(1) FROM t_item WHERE parent_id = ?", itemID);
}

uint64_t TRUserDataDAO::countOfItemsForType(uint32_t itemType) {
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT count(1) FROM t_item WHERE type = ?", itemType);
}

// Counts rows of t_place by annotation type, which is a different number from the item type that
// countOfItemsForType takes.
uint64_t TRUserDataDAO::countOfPlaceForType(uint8_t annotationType) {
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT count(1) FROM t_place WHERE type = ?", uint32_t(annotationType));
}

// ---- One item ----

std::shared_ptr<TRItem> TRUserDataDAO::itemOfIDWithDetail(uint64_t itemID, bool detail,
                                                          KSError* error) {
    // Id 0 is a caller's mistake: it is logged by the expectation and returns null while the error
    // stays untouched.
    if (!KSExpect(itemID != TRItemIDInvalid))
        return nullptr;
    // This comes before the connection check, so fixed categories can still be had when the store
    // has no open database.
    if (isFixedCategoryID(itemID))
        return TRUserCategory::categoryWithID(itemID);
    // A store whose damaged file was closed keeps no connection to read.
    if (!m_sqliteDB || !m_sqliteDB->sqliteHandle()) {
        KSLogError("NO item exists while getting detail of item with ID:%lu", itemID);
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              TRUserDataDAOErrorDomain, TRUserDataDAOErrorNoStore,
                              "The item database is not open.", std::nullopt));
        return nullptr;
    }
    std::shared_ptr<TRItem> item;
    {
        // Reads of one item come in long runs (lists, the map's start-up):
        // their few lookups stay prepared between calls.
        TRKeptStatementsScope keep(*m_sqliteDB);
        auto rs = m_sqliteDB->executeQuery(kSelectItemOfID, itemID);
        // The expectation logs a missing row. A query that could not be run skips it and falls
        // through to the same error below.
        if (rs && KSExpect(rs->next())) {
            item = itemFromRecordSetWithDetail(*rs, detail);
            rs->close();
        }
    }
    // A failed query, a missing row and a row that maps to no object all end here and are reported
    // with the same "data missing" code.
    if (!item) {
        KSLogError("NO item exists while getting detail of item with ID:%lu", itemID);
        KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
    }
    return item;
}

// The error parameter is unnamed because it is not used: a null result is the sole sign that
// nothing was found.
std::shared_ptr<TRItem> TRUserDataDAO::itemOfGUIDWithDetail(const std::optional<std::string>& guid,
                                                            bool detail, KSError*) {
    if (!guid || guid->empty())
        return nullptr;
    auto rs = m_sqliteDB->executeQuery("SELECT * FROM t_item WHERE guid = ?", *guid);
    if (!rs || !rs->next())
        return nullptr;
    uint64_t itemID = rs->unsignedIntegerForColumn("id");
    // A stored row may carry the id of a fixed category. The category object is then returned in
    // place of one mapped from the row, which matches what itemOfIDWithDetail gives for that id.
    std::shared_ptr<TRItem> item = isFixedCategoryID(itemID)
                                       ? TRUserCategory::categoryWithID(itemID)
                                       : itemFromRecordSetWithDetail(*rs, detail);
    rs->close();
    return item;
}

std::shared_ptr<TRItem> TRUserDataDAO::itemOfIDWithDetailAndLayerStyleApplied(uint64_t itemID,
                                                                              KSError* error) {
    return itemOfIDWithDetailAndLayerStyleAppliedExtraParam(itemID, nullptr, error);
}

std::shared_ptr<TRItem> TRUserDataDAO::itemOfIDWithDetailAndLayerStyleAppliedExtraParam(
    uint64_t itemID, const TRStyleSetExtraParam* extraParam, KSError* error) {
    // The detail read is needed even if the caller wants just the look, since getDetailDataOfItem
    // sets the layer id tested below.
    std::shared_ptr<TRItem> item = itemOfIDWithDetail(itemID, true, error);
    auto* member = dynamic_cast<TRGISLayerSupportItem*>(item.get());
    // Covers a failed read too: the cast of a null item gives null, and null is returned with the
    // error already set.
    if (!member || member->GISLayerID() == 0)
        return item;
    // The layer is read with an error of its own. If it cannot be loaded, the caller still gets
    // the item in its own look and sees no failure.
    KSError layerError;
    std::shared_ptr<TRItem> layer = itemOfIDWithDetail(member->GISLayerID(), true, &layerError);
    if (!KSExpect(layer && classIsStoredGISLayer(*layer)))
        return item;
    auto* layerShown = dynamic_cast<TRShowOnMapSupportItem*>(layer.get());
    auto* shown = dynamic_cast<TRShowOnMapSupportItem*>(item.get());
    // A member follows its layer's visibility: with the layer hidden, the member is hidden
    // whatever its own row says.
    if (KSExpect(shown) && layerShown)
        shown->setShowOnMap(layerShown->isShowOnMap());
    // Applied last, over the values the item was read with. The item is a fresh object, so nothing
    // is written back to the database.
    TRApplyStyleValuesToItem(layerStyleValuesForMember(*layer, itemID, extraParam), item.get());
    return item;
}

std::shared_ptr<TRItem> TRUserDataDAO::latestItemOfNameAndTypeWithDetail(const std::string& name,
                                                                         uint32_t itemType,
                                                                         bool detail) {
    // Names need not be unique. Sorting by insert date in descending order puts the newest first,
    // and just that row is read; rows without a date sort last in SQLite.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT * FROM t_item WHERE type = ? AND name = ? ORDER BY insert_date DESC", itemType,
        name);
    if (!rs || !rs->next())
        return nullptr;
    std::shared_ptr<TRItem> item = itemFromRecordSetWithDetail(*rs, detail);
    rs->close();
    return item;
}

std::shared_ptr<TRItem>
TRUserDataDAO::latestItemOfNameAndTypeSubtypeWithDetail(const std::string& name, uint32_t itemType,
                                                        uint32_t subtype, bool detail) {
    // An empty name is refused here, while latestItemOfNameAndTypeWithDetail would run the search
    // with it.
    if (name.empty())
        return nullptr;
    auto rs = m_sqliteDB->executeQuery("SELECT * FROM t_item WHERE type = ? AND subtype = ? AND "
                                       "name = ? ORDER BY insert_date DESC",
                                       itemType, subtype, name);
    if (!rs || !rs->next())
        return nullptr;
    std::shared_ptr<TRItem> item = itemFromRecordSetWithDetail(*rs, detail);
    rs->close();
    return item;
}

// ---- Detail ----

bool TRUserDataDAO::getDetailDataOfItem(const std::shared_ptr<TRItem>& item, KSError* error) {
    if (!KSExpect(item))
        return false;
    // Failure of the detail rows is the one database failure that makes the whole read fail; the
    // later steps do not change the result.
    if (!readDetailRowsOfItem(*this, *item, error))
        return false;
    auto* mapItem = dynamic_cast<TRMapItem*>(item.get());
    if (mapItem) {
        uint64_t parentID = m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
            0, kSelectParentIDOfID, item->itemID());
        // A parent id of 10000 or below cannot be a layer, so the lookup is skipped and the item
        // keeps the layer id it had. From 10001 on the parent's row decides.
        if (parentID > kFirstStoredID) {
            auto rs = m_sqliteDB->executeQuery("SELECT type, show_on_map FROM t_item WHERE id = ?",
                                               parentID);
            bool found = rs && rs->next();
            if (found && rs->unsignedIntegerForColumnIndex(0) == TRItemTypeGISLayer) {
                // Type and visibility come from the same row, so a member takes over the layer's
                // visibility without a second query.
                mapItem->setGISLayerID(parentID);
                if (auto* shown = dynamic_cast<TRShowOnMapSupportItem*>(item.get()))
                    shown->setShowOnMap(rs->boolForColumnIndex(1));
            } else {
                // Clears a layer id left from before, for instance after the item was moved out of
                // its layer into a category.
                mapItem->setGISLayerID(0);
            }
            if (rs)
                rs->close();
        }
    }
    bool layerMember = mapItem && mapItem->GISLayerID() != 0;
    // The styles are read without an error object, and a failure there still leaves the item
    // usable with its other detail.
    if (dynamic_cast<TREncodedStyleSupportItem*>(item.get()) && !layerMember)
        getEncodedStylesOfItem(item, nullptr);
    return true;
}

// ---- Item-store interface ----
// iconIDOfItemID and parentIDOfItemID are above with the single values; the
// item with the layer's style with the objects.

// ---- Subitem capability of the store ----

bool TRUserDataDAO::itemTypeMayHaveSubitems(uint32_t itemType) {
    // Built on the first call and kept, so repeated checks do not build the set again.
    static const platform::IndexSet types = itemTypesMayHaveSubitems();
    return types.count(itemType) != 0;
}

platform::IndexSet TRUserDataDAO::itemTypesMayHaveSubitems() {
    // Besides categories and GIS layers, the containers of stored children:
    // multi-lines, routes, download maps and feature classes (their rules).
    return {TRItemTypeCategory,           TRItemTypeMultiPolyline,    TRItemTypeDirectionRoute,
            TRItemTypeMultiLayerTiledMap, TRItemTypeDownloadTiledMap, TRItemTypeGISLayer,
            TRItemTypeFeatureClass};
}

bool TRUserDataDAO::divideShapeAtPointOfIndexToItems(const std::shared_ptr<TRMapShape>& shape,
                                                     uint64_t pointIndex, ItemList* items,
                                                     KSError* error) {
    if (!KSExpect(shape))
        return false;
    // The shape's class does the dividing and gets this store passed in, so each kind of shape can
    // read and write its own rows.
    return shape->divideAtPointOfIndexToItemsInUserDataDAO(pointIndex, items, *this, error);
}
