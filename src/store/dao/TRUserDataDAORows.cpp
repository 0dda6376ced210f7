// Rows of t_item turned into items, and the writers that put a whole item
// into t_item and its detail tables in one go (used by the conversion of
// version-1 stores).

#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>

#include <sqlite3.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSPopulatedMemory.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRHeldItemRows.h"
#include "store/dao/TRItemRowColumns.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/dao/TRUserDataDAORowsMapItems.h"

namespace {

// Fixed categories whose children are shown as their own annotation kinds.
constexpr uint64_t kDropPinCategoryID = 3;
// Both placemark readers below compare a row's parent_id with these two ids; the annotation kind
// is derived on reading from where the placemark lies.
constexpr uint64_t kSearchResultCategoryID = 4;

// System properties the writers fill.
constexpr uint64_t kPropertyTrackCreator = 200;
// Start time and duration go in as 8-byte doubles, and only for tracks whose coordinates carry no
// timestamps of their own.
constexpr uint64_t kPropertyTrackStartTime = 201;
constexpr uint64_t kPropertyDuration = 210;
// Stored as a 4-byte signed integer.
constexpr uint64_t kPropertyTravelMode = 220;
constexpr uint64_t kPropertyRouteCopyrights = 225;
constexpr uint64_t kPropertyRouteWarning = 226;
constexpr uint64_t kPropertyRouteSummary = 227;

// The bind calls address these placeholders by position, 1 to 17 in the order of the column list.
// Adding or moving a column means renumbering the binds in the function that runs it. The full
// text is also the key under which the connection keeps the prepared statement.
constexpr std::string_view kInsertItemMainData =
    "INSERT INTO t_item (id, guid, parent_id, order_idx, shortcut_id, type, name, short_name, "
    "description, icon_id, icon_color, show_on_map, display_mode, subtype, remind_distance, "
    "insert_date, update_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertShape =
    "INSERT INTO t_shape (item_id, coordinates, coord_dimension, coord_type, line_color, "
    "fill_color, line_width) VALUES (?, ?, ?, ?, ?, ?, ?)";
// A step's row has 14 placeholders and its own numbering: type is 5 here but 6 in the main insert,
// so the two sets of binds can't be swapped.
constexpr std::string_view kInsertStepItem =
    "INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, description, icon_id, "
    "show_on_map, display_mode, indicator_index, remind_distance, insert_date, update_date) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// REPLACE overwrites a row that collides on a unique key, where the plain inserts above would
// fail.
constexpr std::string_view kReplaceSystemProperty =
    "REPLACE INTO t_property_lkp (item_id, property_id, value) VALUES (?, ?, ?)";

// A packed colour as a column value: only real colours are stored.
bool isStoredColor(KSColor color) {
    // Alpha bytes 0 to 254 pass and 255 does not; a refused colour becomes a NULL column. The
    // readers apply their own limit, iconColor < 0xFF000000, which accepts values with a top byte
    // of at most 0xFE.
    return KSColorAlphaByte(color) <= 254;
}

// Raw little-endian bytes of a system property value.
template <typename T> std::array<uint8_t, sizeof(T)> littleEndianBytes(T value) {
    // The copy takes the bytes in memory order, which is little-endian only on such a machine, so
    // a build for another byte order stops here. As an example, the int32_t value 2 becomes 02 00
    // 00 00.
    static_assert(std::endian::native == std::endian::little);
    std::array<uint8_t, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

bool replaceSystemProperty(KSSqliteDatabase& db, uint64_t itemID, uint64_t propertyID,
                           std::span<const uint8_t> value, KSError* error) {
    // The statement lives for one property only, but its prepared handle stays with the
    // connection, so writing several properties in a row does not prepare the text each time.
    TRRowStatement statement(db, kReplaceSystemProperty, error);
    if (!statement)
        return false;
    statement.bindUInt64(1, itemID);
    statement.bindUInt64(2, propertyID);
    statement.bindBlob(3, value);
    return statement.step(error);
}

// The text is stored as a blob of its raw bytes, without a terminator or length prefix. The
// callers filter out empty texts first.
bool replaceSystemPropertyText(KSSqliteDatabase& db, uint64_t itemID, uint64_t propertyID,
                               const std::string& text, KSError* error) {
    return replaceSystemProperty(
        db, itemID, propertyID,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        error);
}

// The argument's type fixes the stored width, 8 bytes for a double and 4 for an int32_t. Callers
// therefore pass exactly the type a reader of that property expects; changing a variable's type
// changes the stored format.
template <typename T>
bool replaceSystemPropertyNumber(KSSqliteDatabase& db, uint64_t itemID, uint64_t propertyID,
                                 T value, KSError* error) {
    auto bytes = littleEndianBytes(value);
    return replaceSystemProperty(db, itemID, propertyID, bytes, error);
}

// Missing and empty texts are treated alike: neither gets a property row.
bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Routes keep their own following state: the column is not theirs.
bool classIsDirectionRoute(const TRItemClass& cls) {
    // The route class is looked up through the registry by its type number; if none is registered,
    // no class counts as a route.
    const TRItemClass* route = TRItemClassOfType(TRItemTypeDirectionRoute);
    return route && cls.isSubclassOfClass(*route);
}

std::string dropPinTitle(const std::optional<std::string>& labelText) {
    std::string word = platform::Bundle::main()->localizedStringForKeyValueTable(
        "Placemark_TT_DropPin", std::nullopt);
    // A pin without a label is titled with the word alone, not "word (null)".
    if (!labelText)
        return word;
    return KSFormat("%@ %@", word, *labelText);
}

void readPlacemarkColumns(TRUserPlacemark& placemark, KSSqliteResultSet& rs, TRItemRowColumns& col,
                          KSColor iconColor) {
    // The label must be set before the parent is examined, because the drop pin title below is
    // built from the label read back from the placemark.
    placemark.setLabelText(rs.stringForColumnIndex(col(rs, TRItemRowColumns::ShortName)));
    placemark.setIndicatorIndex(rs.intForColumnIndex(col(rs, TRItemRowColumns::IndicatorIndex)));
    placemark.setRemindRangeInMeter(
        rs.intForColumnIndex(col(rs, TRItemRowColumns::RemindDistance)));
    uint64_t parentID = rs.unsignedIntegerForColumnIndex(col(rs, TRItemRowColumns::ParentID));
    if (parentID == kSearchResultCategoryID) {
        placemark.setAnnotationType(TRAnnotationTypeSearchResult);
    } else if (parentID == kDropPinCategoryID) {
        placemark.setAnnotationType(TRAnnotationTypeDropPin);
        // This replaces the title the caller has already set from the name column, so a drop pin
        // shows the localized word and its label whatever name was stored.
        placemark.setTitle(dropPinTitle(placemark.labelText()));
    } else {
        placemark.setAnnotationType(TRAnnotationTypeUserPlacemark);
    }
    if (iconColor < 0xFF000000)
        placemark.setIconColorAndAlpha(iconColor);
    placemark.setMapIconID(
        rs.unsignedIntegerForColumnIndexDefaultValue(col(rs, TRItemRowColumns::IconID), 0));
}

// The low 32 bits of a held integer column, as the 32-bit readers answer them.
int32_t heldLowBits(const std::optional<int64_t>& value, int32_t defaultValue = 0) {
    // A value too wide for 32 bits is cut, not clamped: 4294967297 gives 1, while -1 stays -1. The
    // default applies only to a missing value, so a stored 0 remains 0.
    return value ? int32_t(uint32_t(uint64_t(*value))) : defaultValue;
}

} // namespace

// The placemark branch of itemFromRecordSetWithDetail and readPlacemarkColumns
// for held values: the same setters in the same order.
std::shared_ptr<TRUserPlacemark>
TRUserDataRowsPlacemarkOfHeldRow(const TRHeldPlacemarkRows& rows,
                                 const std::shared_ptr<KSPopulatedBlock>& block) {
    // This shortcut is valid only while the registry maps the placemark type to exactly this class
    // and can make one. Otherwise it returns null, and the caller must be ready for that. Any
    // change to how placemark rows are read has to be made both here and in the record set path.
    const TRItemClass* cls = TRItemClassOfType(TRItemTypePlacemark);
    if (cls != &TRUserPlacemark::classObject() || !cls->make)
        return nullptr;
    // With a block, the object and its reference count are allocated through the block's
    // allocator; without one, the class's own factory makes the placemark.
    auto placemark =
        block ? std::allocate_shared<TRUserPlacemark>(KSBlockAllocator<TRUserPlacemark>(block))
              : std::static_pointer_cast<TRUserPlacemark>(cls->make());
    if (!KSExpect(placemark))
        return nullptr;
    placemark->setItemID(uint64_t(rows.id));
    placemark->setTitle(rows.name);
    placemark->setSubtitle(rows.description);
    // A missing colour becomes KSColorNone, not 0, because 0 would pass the limit further down and
    // be set as a real colour.
    KSColor iconColor = rows.iconColor ? KSColor(heldLowBits(rows.iconColor)) : KSColorNone;
    TRShowOnMapSupportItem& showOnMap = *placemark;
    TRClassifiedItem& classified = *placemark;
    TRMapItem& mapItem = *placemark;
    // A missing value counts as 0 and hides the item, and only the low 32 bits are tested.
    showOnMap.setShowOnMap(heldLowBits(rows.showOnMap) != 0);
    classified.setAssociatedClassID(uint64_t(rows.featureClassID.value_or(0)));
    mapItem.setDisplayMode(uint32_t(uint64_t(rows.displayMode.value_or(0))));

    // As in the record set path, the label comes before the drop pin title that reads it back.
    placemark->setLabelText(rows.shortName);
    placemark->setIndicatorIndex(heldLowBits(rows.indicatorIndex));
    placemark->setRemindRangeInMeter(heldLowBits(rows.remindDistance));
    uint64_t parentID = uint64_t(rows.parentID.value_or(0));
    if (parentID == kSearchResultCategoryID) {
        placemark->setAnnotationType(TRAnnotationTypeSearchResult);
    } else if (parentID == kDropPinCategoryID) {
        placemark->setAnnotationType(TRAnnotationTypeDropPin);
        // Overrides the title taken from rows.name above.
        placemark->setTitle(dropPinTitle(placemark->labelText()));
    } else {
        placemark->setAnnotationType(TRAnnotationTypeUserPlacemark);
    }
    if (iconColor < 0xFF000000)
        placemark->setIconColorAndAlpha(iconColor);
    placemark->setMapIconID(uint64_t(rows.iconID.value_or(0)));
    return placemark;
}

// ---- Rows to items ----

namespace {

// A damaged store can hold shortcuts whose origins are shortcuts again, in a
// loop or a very long chain; reading each origin in turn must not exhaust
// the stack.
constexpr int kMaxShortcutChain = 32;
// Counts the origin reads now nested on this thread. It is kept per thread because the nesting
// happens on one call stack, and reads on other threads must not use up its limit.
thread_local int shortcutChainDepth = 0;

void readShortcutOrigin(TRUserDataDAO& store, TRUserShortcut& shortcut, uint64_t originID,
                        bool detail) {
    // The check comes before the count goes up, so 32 nested origins are read and the shortcut at
    // the end of them, the 33rd in the chain, is left without one. It is still returned as an
    // item, so a loop shortens the chain and does not fail the read.
    if (shortcutChainDepth >= kMaxShortcutChain) {
        KSLogError("Shortcut chain longer than %d at origin %lu: left without origin",
                   kMaxShortcutChain, (unsigned long)originID);
        return;
    }
    // The destructor lowers the count on every way out, including an exception; a missed decrement
    // would shorten the permitted chain for all later reads on this thread.
    struct Depth {
        Depth() { ++shortcutChainDepth; }
        ~Depth() { --shortcutChainDepth; }
    } depth;
    // The error ends here: a failed origin read does not fail the shortcut that asked for it.
    KSError error;
    shortcut.setOriginItem(store.itemOfIDWithDetail(originID, detail, &error));
}

} // namespace

std::shared_ptr<TRItem> TRUserDataDAO::itemFromRecordSet(KSSqliteResultSet& rs) {
    // Passing false does not rule out detail reads: classes marked as always reading their detail
    // still load it.
    return itemFromRecordSetWithDetail(rs, false);
}

// Remembers the answer for the last type, so a run of rows of one type costs one registry lookup
// and one set of subclass tests. The returned reference points into this object and changes with
// the next call for a different type, so a caller must be done with it by then.
const TRItemRowColumns::ClassOfRow& TRItemRowColumns::classOfType(uint64_t type) {
    if (type != lastType_) {
        lastType_ = type;
        const TRItemClass* cls = TRItemClassOfType(type);
        bool alwaysReadsDetail =
            cls && (cls->isSubclassOfClass(TRUserFeatureClass::classObject()) ||
                    TRUserDataRowsClassIsTiledMap(*cls));
        // The last flag also covers shortcuts, since turning such a row into an item reads the
        // origin from the store in the middle of the row.
        lastClass_ = ClassOfRow{cls, alwaysReadsDetail,
                                alwaysReadsDetail || cls == &TRUserShortcut::classObject()};
    }
    return lastClass_;
}

std::shared_ptr<TRItem> TRUserDataDAO::itemFromRecordSetWithDetail(KSSqliteResultSet& rs,
                                                                   bool detail) {
    // These columns last for one row. A loop over many rows should hold its own object and call
    // the overload that takes it, so that the remembered class carries over from row to row.
    TRItemRowColumns columns;
    return itemFromRecordSetWithDetail(rs, detail, columns);
}

std::shared_ptr<TRItem> TRUserDataDAO::itemFromRecordSetWithDetail(KSSqliteResultSet& rs,
                                                                   bool detail,
                                                                   TRItemRowColumns& col) {
    using C = TRItemRowColumns;
    // The reference stays valid to the end of the function, even across a shortcut's nested read,
    // because that read is not given this columns object.
    const TRItemRowColumns::ClassOfRow& row =
        col.classOfType(rs.unsignedIntegerForColumnIndex(col(rs, C::Type)));
    const TRItemClass* cls = row.cls;
    // An unknown type number, a class without a factory or one that is not an item ends the read
    // with null; callers must expect missing items among their rows.
    if (!KSExpect(cls && cls->make && cls->isSubclassOfClass(TRItem::classObject())))
        return nullptr;
    std::shared_ptr<TRItem> item = cls->make();
    if (!KSExpect(item))
        return nullptr;

    item->setItemID(rs.unsignedIntegerForColumnIndex(col(rs, C::ID)));
    item->setTitle(rs.stringForColumnIndex(col(rs, C::Name)));
    item->setSubtitle(rs.stringForColumnIndex(col(rs, C::Description)));
    // Read once for all types, but only the placemark and category branches apply it.
    KSColor iconColor = rs.colorForColumnIndex(col(rs, C::IconColor));

    if (cls == &TRUserPlacemark::classObject()) {
        // Placemarks are most rows of large lists: their bases are known, so
        // the casts through the item's many bases are left out for them.
        auto& placemark = static_cast<TRUserPlacemark&>(*item);
        TRShowOnMapSupportItem& showOnMap = placemark;
        TRClassifiedItem& classified = placemark;
        TRMapItem& mapItem = placemark;
        showOnMap.setShowOnMap(rs.boolForColumnIndex(col(rs, C::ShowOnMap)));
        classified.setAssociatedClassID(
            rs.unsignedIntegerForColumnIndexDefaultValue(col(rs, C::FeatureClassID), 0));
        mapItem.setDisplayMode(rs.uintForColumnIndex(col(rs, C::DisplayMode)));
    } else {
        // The three casts are independent: an item may support any mix of these bases, and a
        // column is read only if the item can hold it.
        if (auto* showOnMap = dynamic_cast<TRShowOnMapSupportItem*>(item.get()))
            showOnMap->setShowOnMap(rs.boolForColumnIndex(col(rs, C::ShowOnMap)));
        if (auto* classified = dynamic_cast<TRClassifiedItem*>(item.get()))
            classified->setAssociatedClassID(
                rs.unsignedIntegerForColumnIndexDefaultValue(col(rs, C::FeatureClassID), 0));
        if (auto* mapItem = dynamic_cast<TRMapItem*>(item.get()))
            mapItem->setDisplayMode(rs.uintForColumnIndex(col(rs, C::DisplayMode)));
    }

    if (cls == &TRUserPlacemark::classObject()) {
        // The exact class comparison makes the static cast valid; a subclass of the placemark
        // would go through the other branches.
        readPlacemarkColumns(static_cast<TRUserPlacemark&>(*item), rs, col, iconColor);
    } else if (cls == &TRUserCategory::classObject()) {
        if (iconColor < 0xFF000000)
            static_cast<TRUserCategory&>(*item).setIconColor(iconColor);
    } else if (cls == TRItemClassOfType(TRItemTypeGISLayer)) {
        TRUserDataRowsSetGISLayerGeometryType(
            *item, uint8_t(rs.unsignedIntegerForColumnIndexDefaultValue(col(rs, C::Subtype), 0)));
    } else if (auto* line = dynamic_cast<TRMapPolyline*>(item.get());
               line && !classIsDirectionRoute(*cls)) {
        // Lines keep their following offset in the remind_distance column, the same one placemarks
        // use for their reminder range.
        line->setMaxAllowedFollowingOffset(rs.intForColumnIndex(col(rs, C::RemindDistance)));
    } else if (cls == &TRUserShortcut::classObject()) {
        auto& shortcut = static_cast<TRUserShortcut&>(*item);
        // An origin id of 0 means the row names no origin; the shortcut is then returned without
        // one.
        uint64_t originID = rs.unsignedIntegerForColumnIndex(col(rs, C::ShortcutID));
        if (KSExpect(originID != 0))
            readShortcutOrigin(*this, shortcut, originID, detail);
    } else if (cls == &TRUserFeatureClass::classObject()) {
        auto& featureClass = static_cast<TRUserFeatureClass&>(*item);
        // A feature class takes its GUID from the row; a NULL icon or subtype is read as 0.
        featureClass.setGuid(rs.stringForColumnIndex(col(rs, C::GUID)));
        featureClass.setIconID(rs.unsignedIntegerForColumnIndexDefaultValue(col(rs, C::IconID), 0));
        featureClass.setPreferType(TRFeatureClassPreferType(
            rs.unsignedIntegerForColumnIndexDefaultValue(col(rs, C::Subtype), 0)));
    }

    // This comes last because the detail is loaded into an item that already has its id and main
    // columns. If it fails, the error is logged and the whole item is dropped, so a half-filled
    // item never reaches the caller.
    if (detail || row.alwaysReadsDetail) {
        KSError error;
        if (!getDetailDataOfItem(item, &error)) {
            KSLogError("Can not get detail for item: %@. id %ld, with error: %@",
                       item->debugDescription(), int64_t(item->itemID()), error);
            return nullptr;
        }
    }
    return item;
}

// ---- Item row inserts ----

namespace {

// The columns of an item's main t_item row that come from the item itself.
struct MainDataColumns {
    // For the optional fields an empty value means the item has no such property, and the column
    // is written as NULL.
    std::optional<std::string> shortName;
    std::optional<uint64_t> shortcutID;
    std::optional<uint64_t> iconID;
    std::optional<KSColor> iconColor;
    std::optional<bool> showOnMap;
    std::optional<TRMapItemDisplayMode> displayMode;
    std::optional<uint8_t> subtype;
    // Not optional: an item without a distance stores 0, not NULL.
    double remindDistance = 0;
};

// The first chain picks at most one of placemark, text overlay and category for the name, icon and
// colour. The tests after it are separate, so a placemark, for instance, also gets its map
// visibility and display mode there.
MainDataColumns mainDataColumnsOfItem(const TRItem& item) {
    MainDataColumns columns;
    KSColor iconColor = KSColorNone;
    if (const auto* placemark = dynamic_cast<const TRUserPlacemark*>(&item)) {
        columns.shortName = placemark->labelText();
        columns.iconID = placemark->mapIconID();
        iconColor = placemark->iconColorAndAlpha();
    } else if (const auto* textOverlay = dynamic_cast<const TRMapTextOverlay*>(&item)) {
        columns.shortName = textOverlay->text();
    } else if (const auto* category = dynamic_cast<const TRUserCategory*>(&item)) {
        iconColor = category->iconColor();
    }
    if (isStoredColor(iconColor))
        columns.iconColor = iconColor;
    // A shortcut without an origin leaves shortcut_id NULL. With one, only the origin's id is
    // stored; the origin itself must be written separately.
    if (const auto* shortcut = dynamic_cast<const TRUserShortcut*>(&item);
        shortcut && shortcut->originItem())
        columns.shortcutID = shortcut->originItem()->itemID();
    if (const auto* showOnMap = dynamic_cast<const TRShowOnMapSupportItem*>(&item))
        columns.showOnMap = showOnMap->isShowOnMap();
    if (const auto* mapItem = dynamic_cast<const TRMapItem*>(&item))
        columns.displayMode = mapItem->displayMode();
    if (const auto* featureClass = dynamic_cast<const TRUserFeatureClass*>(&item))
        columns.subtype = featureClass->preferType();
    // Both kinds of distance share one column, and the reminder range wins for an item that is a
    // line as well.
    if (const auto* remind = dynamic_cast<const TRRemindSupportItem*>(&item))
        columns.remindDistance = double(remind->remindRangeInMeter());
    else if (const auto* line = dynamic_cast<const TRMapPolyline*>(&item))
        columns.remindDistance = line->maxAllowedFollowingOffset();
    return columns;
}

std::optional<std::string> guidColumn(std::string guid) {
    // An item without a GUID gets NULL, so the column does not mix empty texts with real values.
    if (guid.empty())
        return std::nullopt;
    return guid;
}

} // namespace

// On refusal the output type has been set to 0, so the caller must go by the return value before
// using it.
bool TRStoredItemTypeOfItem(const TRItem& item, uint64_t* type, KSError* error) {
    *type = TRItemTypeOfClass(item.itemClass());
    if (*type != 0)
        return true;
    KSLogError("Can not add item of class %s: the class has no stored item type.",
               item.itemClass().name);
    KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                          KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed,
                          ks_sqlite::localizedString("Sqlite_Error_UpdateFailed"),
                          KSFormat("No item type for class %s", item.itemClass().name)));
    return false;
}

// An item id of 0 asks for a new id and an order index of 0 asks for a place at the end. A new id
// is written into the item itself and stays there even if the insert then fails, so a second
// attempt reuses it.
bool TRUserDataDAO::insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
    const std::shared_ptr<TRItem>& item, uint64_t parentID, int64_t orderIndex, double insertDate,
    double updateDate, KSError* error) {
    if (!KSExpect(item && m_sqliteDB))
        return false;
    uint64_t type = 0;
    // Checked before an id is drawn, so a refused item neither uses up a sequence number nor has
    // its id changed.
    if (!TRStoredItemTypeOfItem(*item, &type, error))
        return false;
    std::optional<std::string> guid;
    {
        // The scope covers only the lookups for id, order and GUID, which repeat for each item of
        // a bulk write; it ends before the insert is prepared.
        TRKeptStatementsScope keep(*m_sqliteDB);
        if (item->itemID() == 0) {
            uint64_t itemID = nextSequenceOfID(1, error);
            // The sequence never hands out 0 as a usable id; here it means the request failed.
            if (itemID == 0)
                return false;
            item->setItemID(itemID);
        }
        // With a highest index of 7 under this parent, the new item gets 8. Callers that number
        // children themselves start at 1, which also avoids this query for each row.
        if (orderIndex == 0)
            orderIndex = maxOrderIndexOfCategoryID(parentID) + 1;
        // The GUID is looked up by id, so this must follow the assignment above.
        guid = guidColumn(itemGUIDFromID(item->itemID()));
    }
    uint64_t itemID = item->itemID();
    MainDataColumns columns = mainDataColumnsOfItem(*item);
    std::optional<std::string> title = item->title();
    std::optional<std::string> subtitle = item->subtitle();

    TRRowStatement statement(*m_sqliteDB, kInsertItemMainData, error);
    if (!statement)
        return false;
    statement.bindUInt64(1, itemID);
    statement.bindText(2, guid);
    statement.bindUInt64(3, parentID);
    statement.bindInt64(4, orderIndex);
    // Columns whose value is absent bind NULL through bindOptional, so the one SQL text serves all
    // item classes.
    statement.bindOptional(5, columns.shortcutID);
    statement.bindUInt64(6, type);
    statement.bindText(7, title);
    statement.bindText(8, columns.shortName);
    statement.bindText(9, subtitle);
    statement.bindOptional(10, columns.iconID);
    statement.bindOptional(11, columns.iconColor);
    statement.bindOptional(12, columns.showOnMap);
    statement.bindOptional(13, columns.displayMode);
    statement.bindOptional(14, columns.subtype);
    statement.bindDouble(15, columns.remindDistance);
    statement.bindDouble(16, insertDate);
    statement.bindDouble(17, updateDate);
    return statement.step(error);
}

// Writes the geometry row under the shape's current id. The id must already be set, so callers
// insert the main row first.
bool TRUserDataDAO::insertShape(const std::shared_ptr<TRMapShape>& shape, KSError* error) {
    if (!KSExpect(shape && m_sqliteDB))
        return false;
    std::optional<platform::Bytes> coordinates = shape->encodedCoordinatesData();
    TRRowStatement statement(*m_sqliteDB, kInsertShape, error);
    if (!statement)
        return false;
    statement.bindUInt64(1, shape->itemID());
    // Missing coordinates are stored as NULL and an empty encoding as a zero-length blob, so the
    // two remain distinguishable.
    if (coordinates)
        statement.bindBlob(2, *coordinates);
    else
        statement.bindNull(2);
    statement.bindInt64(3, shape->coordinateDimension());
    statement.bindInt64(4, shape->recordCoordinateType());
    KSColor lineColor = shape->lineColor();
    KSColor fillColor = shape->fillColor();
    statement.bindOptional(5, isStoredColor(lineColor) ? std::optional(lineColor) : std::nullopt);
    statement.bindOptional(6, isStoredColor(fillColor) ? std::optional(fillColor) : std::nullopt);
    // A width of 0 or less is stored as NULL, meaning no width was set.
    if (shape->lineWidth() > 0)
        statement.bindDouble(7, shape->lineWidth());
    else
        statement.bindNull(7);
    return statement.step(error);
}

// Writes the main row, then the shape, then the properties, and stops at the first failure. No
// transaction is opened here and rows already written stay, so a caller that needs all or nothing
// must hold one around the call.
bool TRUserDataDAO::insertTrackPathToParentOfIDOrderIndexInsertDateUpdateDate(
    const std::shared_ptr<TRMapTrackPath>& track, uint64_t parentID, int64_t orderIndex,
    double insertDate, double updateDate, KSError* error) {
    if (!KSExpect(track))
        return false;
    if (!insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
            track, parentID, orderIndex, insertDate, updateDate, error) ||
        !insertShape(track, error))
        return false;
    // Read only after the main insert, which may just have assigned it.
    uint64_t itemID = track->itemID();
    // Without timestamps in the coordinates, the track's times would be lost, so they are kept as
    // properties. A track from 1000 to 1600 stores a duration of 600 and a start of 1000, from
    // which the end can be worked out.
    if (!(track->coordinateDimension() & TRCoordinateListDimensionTimestamps)) {
        double start = track->timestampStart();
        double duration = track->timestampEnd() - start;
        if (!replaceSystemPropertyNumber(*m_sqliteDB, itemID, kPropertyDuration, duration, error) ||
            !replaceSystemPropertyNumber(*m_sqliteDB, itemID, kPropertyTrackStartTime, start,
                                         error))
            return false;
    }
    if (isNonEmpty(track->creator()) &&
        !replaceSystemPropertyText(*m_sqliteDB, itemID, kPropertyTrackCreator, *track->creator(),
                                   error))
        return false;
    return true;
}

// Inserts the route's own row and shape, its properties, and then its steps and segments as child
// rows. Like the track writer, it stops at the first failure and leaves earlier rows in place.
bool TRUserDataDAO::insertDirectionRouteToParentOfIDOrderIndexInsertDateUpdateDate(
    const std::shared_ptr<TRUserDirectionRoute>& route, uint64_t parentID, int64_t orderIndex,
    double insertDate, double updateDate, KSError* error) {
    if (!KSExpect(route))
        return false;
    if (!insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
            route, parentID, orderIndex, insertDate, updateDate, error) ||
        !insertShape(route, error))
        return false;
    uint64_t routeID = route->itemID();
    // The cast fixes the stored value at 4 bytes, whatever the enum's underlying type is.
    if (!replaceSystemPropertyNumber(*m_sqliteDB, routeID, kPropertyTravelMode,
                                     int32_t(route->travelMode()), error))
        return false;
    // The table holds pointers to the route's own texts to avoid copies, so the route must not be
    // changed while the loop runs.
    const std::pair<uint64_t, const std::optional<std::string>*> texts[] = {
        {kPropertyRouteCopyrights, &route->copyrights()},
        {kPropertyRouteWarning, &route->warning()},
        {kPropertyRouteSummary, &route->summary()},
    };
    for (const auto& [propertyID, text] : texts)
        if (isNonEmpty(*text) &&
            !replaceSystemPropertyText(*m_sqliteDB, routeID, propertyID, **text, error))
            return false;

    // The children take the ids right after the route's; the caller moves
    // sequence 1 past them.
    uint64_t childID = routeID;
    // A route with id 100, three steps and two segments gives the steps ids 101 to 103 and the
    // segments 104 and 105. The ids must be free, since they are not drawn from the sequence here.
    int64_t order = 0;
    for (const auto& step : route->steps()) {
        // Any id the step already had is replaced. The new one is not 0, so the step writer does
        // not draw another from the sequence.
        step->setItemID(++childID);
        if (!insertDirectionStepToDirectionRouteOfIDOrderIndexInsertDateUpdateDate(
                step, routeID, ++order, insertDate, updateDate, error))
            return false;
    }
    // Segments are numbered from 1 again, though they share the parent id with the steps;
    // order_idx alone therefore does not identify a child of the route.
    order = 0;
    for (const auto& segment : route->segments()) {
        segment->setItemID(++childID);
        if (!insertDirectionStepToDirectionRouteOfIDOrderIndexInsertDateUpdateDate(
                segment, routeID, ++order, insertDate, updateDate, error))
            return false;
    }
    return true;
}

// Writes one step or segment as an item row under the route and then its detail. It accepts 0 for
// id and order in the same way as the main item insert, so it also works for a step added on its
// own.
bool TRUserDataDAO::insertDirectionStepToDirectionRouteOfIDOrderIndexInsertDateUpdateDate(
    const std::shared_ptr<TRMapDirectionStepAnnotation>& step, uint64_t routeID, int64_t orderIndex,
    double insertDate, double updateDate, KSError* error) {
    if (!KSExpect(step && m_sqliteDB))
        return false;
    uint64_t type = 0;
    if (!TRStoredItemTypeOfItem(*step, &type, error))
        return false;
    std::optional<std::string> guid;
    {
        // When called from the route writer, id and order are already set, and only the GUID
        // lookup runs in this scope.
        TRKeptStatementsScope keep(*m_sqliteDB);
        if (step->itemID() == 0) {
            uint64_t itemID = nextSequenceOfID(1, error);
            if (itemID == 0)
                return false;
            step->setItemID(itemID);
        }
        if (orderIndex == 0)
            orderIndex = maxOrderIndexOfCategoryID(routeID) + 1;
        guid = guidColumn(itemGUIDFromID(step->itemID()));
    }
    uint64_t stepID = step->itemID();
    std::optional<std::string> title = step->title();
    std::optional<std::string> subtitle = step->subtitle();
    {
        // The inner block gives the prepared handle back before the step writes its detail rows,
        // so it is free for any statement with the same text.
        TRRowStatement statement(*m_sqliteDB, kInsertStepItem, error);
        if (!statement)
            return false;
        statement.bindUInt64(1, stepID);
        statement.bindText(2, guid);
        statement.bindUInt64(3, routeID);
        statement.bindInt64(4, orderIndex);
        statement.bindUInt64(5, type);
        statement.bindText(6, title);
        statement.bindText(7, subtitle);
        // The icon and the map visibility are left NULL for steps; their display mode is still
        // stored.
        statement.bindNull(8);
        statement.bindNull(9);
        statement.bindUInt64(10, step->displayMode());
        statement.bindInt64(11, step->indicatorIndex());
        statement.bindInt64(12, step->remindRangeInMeter());
        statement.bindDouble(13, insertDate);
        statement.bindDouble(14, updateDate);
        if (!statement.step(error))
            return false;
    }
    // The place and the numbers are the step's own detail rows.
    return step->insertDetailToUserDataDAO(*this, error);
}
