// Adding items: the common t_item row, the class's detail rows and the
// custom property values; data-table items with their table file; the
// numbered title of a new item. Adding to a GIS layer and adding an image
// overlay need the map's classes and live with them (src/map/).

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSTypeCachedCast.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteSupport.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/dao/TRUserDataDAORowsMapItems.h"
#include "store/files/TRUserDataDirManager.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace {

// The sequence addItemToParentOfID draws from when an item still has id 0.
constexpr uint32_t kItemSequence = 1;

// The order index is worked out inside the insert, so a parent whose largest child index is 7
// gives the new row 8, and a parent without children gives 1. ?3 serves twice, as the parent
// column and as the subquery's filter. The parameter numbers must stay in step with the bind calls
// in addItemToParentOfID.
constexpr std::string_view kInsertItem =
    "INSERT INTO t_item (id, guid, parent_id, order_idx, shortcut_id, type, name, short_name, "
    "description, feature_class_id, icon_id, icon_color, show_on_map, display_mode, "
    "indicator_index, remind_distance, subtype, style, insert_date, update_date) "
    "VALUES (?1, ?2, ?3, (SELECT ifnull(MAX(order_idx), 0) + 1 FROM t_item WHERE parent_id = ?3), "
    "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)";

// The columns of the common row that come from the item itself; a missing
// value is stored as NULL.
struct ItemColumns {
    std::optional<uint64_t> shortcutID;
    std::optional<std::string> shortName;
    std::optional<uint64_t> featureClassID;
    std::optional<uint64_t> iconID;
    std::optional<uint64_t> iconColor;
    std::optional<uint64_t> showOnMap;
    std::optional<uint64_t> displayMode;
    std::optional<int64_t> indicatorIndex;
    // Not optional like the others: an item that neither supports reminding nor is a polyline is
    // written as 0, not NULL.
    double remindDistance = 0;
    // Two meanings share this column: the geometry type for a GIS layer, the preferred type for a
    // feature class.
    std::optional<uint64_t> subtype;
    std::optional<std::string> style;
};

// Turns the id 0, which stands for "none", into an empty value, so the column becomes NULL and not
// a reference to item 0.
std::optional<uint64_t> nonZero(uint64_t value) {
    return value == 0 ? std::nullopt : std::optional<uint64_t>(value);
}

// Category, placemark and text overlay are tested in this order; the first
// match decides the label, the icon id and the icon colour.
void gatherIconColumns(const TRItem& item, ItemColumns& columns) {
    KSColor color = KSColorNone;
    if (const auto* category = KSTypeCachedCast<const TRUserCategory>(&item)) {
        color = category->iconColor();
    } else if (const auto* placemark = KSTypeCachedCast<const TRUserPlacemark>(&item)) {
        columns.shortName = placemark->labelText();
        columns.iconID = nonZero(placemark->mapIconID());
        color = placemark->iconColorAndAlpha();
    } else if (const auto* textOverlay = KSTypeCachedCast<const TRUserTextOverlay>(&item)) {
        columns.shortName = textOverlay->text();
    }
    // A colour whose alpha byte is 0xFF leaves the column NULL; other values are stored as they
    // are. The test also runs on KSColorNone, which is what text overlays and items that match no
    // branch arrive with.
    if (KSColorAlphaByte(color) != 0xFF)
        columns.iconColor = color;
}

// Being of a type that can belong to a layer is not enough: with layer id 0 the item stands alone
// and keeps its own style in styleColumn.
bool isGISLayerMember(const TRItem& item) {
    const auto* member = KSTypeCachedCast<const TRGISLayerSupportItem>(&item);
    return member && member->GISLayerID() != 0;
}

// The item's own style values as JSON; members of a GIS layer take their
// styles from the layer.
std::optional<std::string> styleColumn(const TRItem& item) {
    const auto* styled = KSTypeCachedCast<const TREncodedStyleSupportItem>(&item);
    if (!styled || isGISLayerMember(item))
        return std::nullopt;
    TRStyleDictionary styles = styled->encodedStyles();
    // An item without style values gets NULL, not the JSON text of an empty dictionary.
    if (styles.empty())
        return std::nullopt;
    return TRFeatureStyle::JSONEncodedStringFromStyleValues(styles);
}

// Gathers the columns by asking the item what it supports. Most of the casts are independent, so
// one item can fill several columns, and whatever it does not support keeps the default of
// ItemColumns. Nothing is written here; addItemToParentOfID binds the result.
ItemColumns columnsOfItem(const TRItem& item) {
    ItemColumns columns;
    // The origin's id is copied as it stands now, so the origin needs its id before the shortcut
    // is added. A shortcut without an origin keeps NULL.
    if (const auto* shortcut = KSTypeCachedCast<const TRUserShortcut>(&item);
        shortcut && shortcut->originItem())
        columns.shortcutID = shortcut->originItem()->itemID();
    gatherIconColumns(item, columns);
    if (const auto* classified = KSTypeCachedCast<const TRClassifiedItem>(&item))
        columns.featureClassID = nonZero(classified->associatedClassID());
    if (const auto* shown = KSTypeCachedCast<const TRShowOnMapSupportItem>(&item))
        columns.showOnMap = shown->isShowOnMap() ? 1 : 0;
    if (const auto* mapItem = KSTypeCachedCast<const TRMapItem>(&item))
        columns.displayMode = mapItem->displayMode();
    if (const auto* indicator = KSTypeCachedCast<const TRIndicatorSupportItem>(&item))
        columns.indicatorIndex = indicator->indicatorIndex();
    // Both cases share remind_distance. The remind range wins when an item is a polyline and
    // supports reminding as well.
    if (const auto* remind = KSTypeCachedCast<const TRRemindSupportItem>(&item))
        columns.remindDistance = double(remind->remindRangeInMeter());
    else if (const auto* line = KSTypeCachedCast<const TRMapPolyline>(&item))
        columns.remindDistance = line->maxAllowedFollowingOffset();
    // The layer class is looked up in the registry by its type. If the lookup finds nothing, the
    // test falls through to the feature class case.
    if (const TRItemClass* layer = TRItemClassOfType(TRItemTypeGISLayer);
        layer && item.itemClass().isSubclassOfClass(*layer))
        columns.subtype = TRUserDataRowsGISLayerGeometryType(item);
    else if (const auto* featureClass = KSTypeCachedCast<const TRUserFeatureClass>(&item))
        columns.subtype = uint64_t(featureClass->preferType());
    columns.style = styleColumn(item);
    return columns;
}

// The prefix as a LIKE pattern that matches itself only, for ESCAPE '\'.
std::string likePrefixPattern(std::string_view prefix) {
    std::string pattern;
    pattern.reserve(prefix.size() + 2);
    for (char c : prefix) {
        // The backslash has to be escaped too, because it is the escape character itself. The
        // prefix "50%" becomes "50\%%": a literal percent sign, then the wildcard added after the
        // loop.
        if (c == '\\' || c == '%' || c == '_')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// SQLite's substr counts characters as code points.
int64_t codePointCount(std::string_view text) {
    int64_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "Straße" with its 7
    // bytes counts as 6.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

// Writes the common row first, then the detail rows, then the property values; the later steps use
// the item's id, which is settled at the start. A step that fails returns at once, and rows
// written before it are not undone here.
bool TRUserDataDAO::addItemToParentOfID(const std::shared_ptr<TRItem>& item, uint64_t parentID,
                                        KSError* error) {
    if (!KSExpect(item && m_sqliteDB))
        return false;
    // Checked before an id is drawn, so an item that has no stored type uses up no id and is left
    // unchanged.
    uint64_t type = 0;
    if (!TRStoredItemTypeOfItem(*item, &type, error))
        return false;
    std::string guid;
    {
        TRKeptStatementsScope keep(*m_sqliteDB);
        // An id that is already set is kept; replacing a data table relies on this to reuse the
        // old id. From the sequence, 0 means failure.
        if (item->itemID() == 0) {
            uint64_t itemID = nextSequenceOfID(kItemSequence, error);
            if (itemID == 0)
                return false;
            // The id stays on the item even if a later step fails, so a second call with the same
            // object uses it again.
            item->setItemID(itemID);
        }
        guid = itemGUIDFromID(item->itemID());
    }
    ItemColumns columns = columnsOfItem(*item);
    std::optional<std::string> title = item->title();
    std::optional<std::string> subtitle = item->subtitle();
    std::optional<std::string> guidColumn =
        guid.empty() ? std::nullopt : std::optional<std::string>(guid);
    // Taken once, so the insert and update dates of a new row are equal.
    double now = platform::wallSeconds();
    {
        TRRowStatement statement(*m_sqliteDB, kInsertItem, error);
        if (!statement)
            return false;
        statement.bindUInt64(1, item->itemID());
        statement.bindText(2, guidColumn);
        // The order index after the parent's last child is found by the
        // insert itself (parameter 4 is not used).
        statement.bindUInt64(3, parentID);
        statement.bindOptional(5, columns.shortcutID);
        statement.bindUInt64(6, type);
        statement.bindText(7, title);
        statement.bindText(8, columns.shortName);
        statement.bindText(9, subtitle);
        statement.bindOptional(10, columns.featureClassID);
        statement.bindOptional(11, columns.iconID);
        statement.bindOptional(12, columns.iconColor);
        statement.bindOptional(13, columns.showOnMap);
        statement.bindOptional(14, columns.displayMode);
        statement.bindOptional(15, columns.indicatorIndex);
        statement.bindDouble(16, columns.remindDistance);
        statement.bindOptional(17, columns.subtype);
        statement.bindText(18, columns.style);
        statement.bindDouble(19, now);
        statement.bindDouble(20, now);
        if (!statement.step(error))
            return false;
    }
    // The item writes its own detail rows through this DAO. The block above has ended by now, so
    // the insert statement is already destroyed.
    if (!item->insertDetailToUserDataDAO(*this, error))
        return false;
    if (const TRItemProperties* properties = item->properties();
        properties && !properties->empty() &&
        !updateItemOfIDProperties(item->itemID(), *properties, error))
        return false;
    // Only a feature class object takes over the GUID that was stored, and only after the writes
    // have succeeded.
    if (auto* featureClass = KSTypeCachedCast<TRUserFeatureClass>(item.get()))
        featureClass->setGuid(guidColumn);
    return true;
}

std::string
TRUserDataDAO::suggestedTitleOfNewItemWithPrefix(const std::optional<std::string>& prefix) {
    // With the prefix "Folder " (7 code points) the number is read from character 8 on, so "Folder
    // 2" and "Folder 10" lead to "Folder 11". The cast reads leading digits and gives 0 for other
    // text: "Folder 3 old" counts as 3, "Folder old" as 0. Without a database or a matching name
    // the result ends in 1.
    std::string text = prefix.value_or("");
    uint64_t number = 0;
    if (m_sqliteDB) {
        // The prefix is bound and escaped: quotes, "%" and "_" in localized
        // titles are plain characters.
        int64_t largest = m_sqliteDB->queryLongLongWithDefaultValueSql(
            0,
            "SELECT ifnull(MAX(CAST(substr(name, 1 + ?) AS INT)), 0) FROM t_item "
            "WHERE name LIKE ? ESCAPE '\\'",
            codePointCount(text), likePrefixPattern(text));
        // A name such as "Folder -3" casts to a negative number; it must not reach the unsigned
        // conversion.
        number = largest > 0 ? uint64_t(largest) : 0;
    }
    return KSFormat("%@%llu", text, (unsigned long long)(number + 1));
}

bool TRUserDataDAO::addDataTableItemWithFieldNamesToParentOfID(
    const std::shared_ptr<TRUserDataTableItem>& item, const std::vector<std::string>& fieldNames,
    uint64_t parentID, KSError* error) {
    if (!KSExpect(item && m_dirManager))
        return false;
    // The row has to come first, because the table file's path is built from the item's id, and a
    // new item gets its id only in this call.
    if (!addItemToParentOfID(item, parentID, error))
        return false;
    return item->initializeTableStructureAndDataToEmptyFileAtPathWithFieldNames(
        m_dirManager->itemFilePathOfID(item->itemID()), fieldNames, error);
}

// Puts a new table in the place of an existing item: it reads the old row's place, deletes the old
// item with what lies below it, adds the new one under the same id and then restores order index
// and GUID.
bool TRUserDataDAO::
    addDataTableItemWithFieldNamesReplaceItemOfIDDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddTo(
        const std::shared_ptr<TRUserDataTableItem>& item,
        const std::vector<std::string>& fieldNames, uint64_t replacedItemID,
        platform::IndexSet* deletedItemIDs, platform::IndexSet* deletedFeatureClassIDs,
        platform::IndexSet* deletedAndShownItemIDs, platform::IndexSet* changedItemIDs,
        KSError* error) {
    if (!KSExpect(item && m_sqliteDB))
        return false;
    // These values hold if the old row is not found: the new table then goes under the user root
    // with order index 0 and keeps the GUID from the insert.
    uint64_t parentID = TRUserCategoryIDUserRoot;
    int64_t orderIndex = 0;
    std::optional<std::string> guid;
    {
        // Must run before the delete, which takes the row with it.
        auto rs = TRUserDataDAOQueries::query(
            *m_sqliteDB, error, "SELECT parent_id, order_idx, guid FROM t_item WHERE id = ?",
            replacedItemID);
        if (KSExpect(rs && rs->next())) {
            parentID = rs->unsignedIntegerForColumn("parent_id");
            orderIndex = rs->int64ForColumn("order_idx");
            guid = rs->stringForColumn("guid");
        }
        if (rs)
            rs->close();
    }

    if (std::shared_ptr<TRItem> old = itemOfIDWithDetail(replacedItemID, false, nullptr)) {
        // The whole subtree goes, as a bulk delete of the one root would.
        auto traversal =
            TRUserItemTraversal::traversalWithSubItemsInUserDataDAO({old}, shared_from_this());
        // No progress block and no quit flag are passed on, so the caller cannot stop the delete
        // halfway.
        if (!deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
                traversal, {}, nullptr, deletedItemIDs, deletedFeatureClassIDs,
                deletedAndShownItemIDs, nullptr, error))
            return false;
        // To the caller the replacement is a change of the id, not a deletion.
        if (deletedItemIDs)
            deletedItemIDs->erase(replacedItemID);
        // Only the replaced id is taken out of the sets; ids the delete added for items below it
        // remain.
        if (deletedAndShownItemIDs)
            deletedAndShownItemIDs->erase(replacedItemID);
        if (changedItemIDs)
            changedItemIDs->insert(replacedItemID);
    }

    // With the id set beforehand, addItemToParentOfID draws no new one.
    item->setItemID(replacedItemID);
    if (!addDataTableItemWithFieldNamesToParentOfID(item, fieldNames, parentID, error))
        return false;
    // The insert has put the table after its parent's last child. If the old item was number 3 of
    // 9, the new row got 10 and goes back to 3 here. An old GUID, if there was one, replaces the
    // one just stored, so the item keeps its identity.
    platform::Array arguments{platform::Value(orderIndex)};
    std::string sql = "UPDATE t_item SET order_idx = ?";
    if (guid && !guid->empty()) {
        sql += ", guid = ?";
        arguments.push_back(platform::Value(*guid));
    }
    sql += " WHERE id = ?";
    arguments.push_back(platform::Value(replacedItemID));
    return m_sqliteDB->executeUpdateWithArguments(sql, arguments, error);
}
