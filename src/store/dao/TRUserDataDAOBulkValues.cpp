// Writes that change many rows from one request: the update mode of the CSV
// import (every stored item matching a key takes the row's other values),
// and moving a place together with what its links join to it (snapped
// places, text overlays pointing at it, line ends fixed to it). Both run
// inside the caller's write runner, whose rollback undoes a half-done call.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/collections/KSTreeTraversal.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRMapPolyline.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"

using namespace TRUserDataDAOQueries;

// Works as a condition in an if: it yields true, or reports the failed expectation and yields
// false through the comma operator. The text is passed by hand, so the report need not repeat the
// C++ condition. The condition is evaluated once.
#define TRBulkExpectNamed(condition, text)                                                         \
    ((condition)                                                                                   \
         ? true                                                                                    \
         : (ks_detail::expectationFailed(text, __PRETTY_FUNCTION__, __FILE__, __LINE__), false))

namespace {

using BulkKey = TRUserDataDAO::BulkKey;
using BulkValue = TRUserDataDAO::BulkValue;
using ItemList = TRUserDataDAO::ItemList;
using RelationPointer = std::shared_ptr<TRPropertyRelationItem>;

// Ids up to this one are the fixed categories and built-in rows.
constexpr uint64_t kLastReservedItemID = 10000;
constexpr uint32_t kColumnTextBoxAndTarget = 13;

// The first bound value must be the layer type: an item whose parent is a layer takes the layer's
// show-on-map flag, any other item its own. An item without a parent row has NULL in the CASE
// test, which is not true, so it falls to ELSE. The text stops after the column name because
// matchName appends the comparison.
constexpr std::string_view kNameMatchSelect =
    "SELECT t_item.id AS id, (CASE WHEN t_parent_item.type = ? THEN t_parent_item.show_on_map "
    "ELSE t_item.show_on_map END) AS show_on_map FROM t_item LEFT OUTER JOIN t_item AS "
    "t_parent_item ON t_parent_item.id = t_item.parent_id WHERE t_item.name ";
// The id and flag stand in the order collectMatches reads them. The caller appends a further AND
// condition on the value, so the property id is bound before the value.
constexpr std::string_view kPropertyMatchSelect =
    "SELECT item_id, show_on_map FROM t_item, t_property_lkp WHERE t_item.id = "
    "t_property_lkp.item_id AND t_property_lkp.property_id = ?";

// A write helper that reports no error of its own: the connection's.
bool failedWithDatabaseError(KSSqliteDatabase& db, KSError* error) {
    // Fills the error only while it is still empty, so a more exact error set earlier is kept.
    if (error && !*error)
        *error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            "KSSqliteDatabaseError", db.lastErrorCode(), db.lastErrorMessage(), std::nullopt);
    // The result is always false, which lets callers write "return failedWithDatabaseError(...)"
    // on their failure path.
    return false;
}

// ---- Matching

struct Matches {
    // The ids the bulk update writes to; being a set, it holds an item once even if a query
    // returns it in several rows.
    platform::IndexSet ids;
    // A subset of ids: an id goes in here only after it went into ids. The flag is the one read
    // while matching, before any value is written.
    platform::IndexSet shownIDs;
};

// Rows of (id, show-on-map flag); the reserved ids take no part.
bool collectMatches(const std::shared_ptr<KSSqliteResultSet>& rs, Matches& matches) {
    // A null result set means the query failed; one without rows is a success that matches
    // nothing.
    if (!rs)
        return false;
    while (rs->next()) {
        // Columns are read by position, so each select handed to this function must give the id
        // first and the flag second.
        uint64_t itemID = rs->unsignedIntegerForColumnIndex(0);
        // With the limit at 10000, id 10000 is skipped and 10001 is the first that can match.
        if (itemID <= kLastReservedItemID)
            continue;
        matches.ids.insert(itemID);
        if (rs->boolForColumnIndex(1))
            matches.shownIDs.insert(itemID);
    }
    return true;
}

// A NAME value as a LIKE pattern (escape character "\") and as the plain
// text compared when it holds no wildcard. Backslash-star is the wildcard;
// backslashes before it pair up into literal backslashes, and a pair left
// over makes the star literal. Everything else is literal: in the pattern
// "\", "%" and "_" are escaped, so nothing the user typed reads as pattern.
struct NamePattern {
    // Meant for LIKE only: its escapes would be taken as real characters in a comparison with "=".
    std::string like;
    // Compared with "=" and therefore unescaped. Once wildcard is set, matchName uses the like
    // form instead.
    std::string plain;
    bool wildcard = false;

    // Adds the same text to both forms, escaping only the LIKE one: 50%_a is added to plain as it
    // is and to like as 50\%\_a.
    void appendLiteral(std::string_view text) {
        plain += text;
        for (char c : text) {
            if (c == '\\' || c == '%' || c == '_')
                like += '\\';
            like += c;
        }
    }
    void appendWildcard() {
        plain += '%';
        like += '%';
        wildcard = true;
    }
};

// Cuts the value at each backslash-star. The value a\*b has no further backslash before the match,
// so it becomes the pattern a%b. In a\\*b one backslash precedes the match, an odd count, so the
// result is the literal text a\*b. In a\\\*b two precede it, giving one literal backslash and then
// the wildcard. A star with no backslash before it is never found here and stays literal.
NamePattern namePatternOfValue(std::string_view value) {
    NamePattern pattern;
    size_t start = 0;
    for (size_t at = value.find("\\*"); at != std::string_view::npos;
         at = value.find("\\*", start)) {
        // Counts the backslashes in front of the matched one, which is not included itself.
        size_t backslashes = 0;
        // The bound at start keeps the unsigned index from running below zero when the value
        // begins with backslashes, and keeps the count within text not yet consumed.
        while (at - backslashes > start && value[at - backslashes - 1] == '\\')
            ++backslashes;
        // The text between the previous match and the run of backslashes is literal.
        pattern.appendLiteral(value.substr(start, at - backslashes - start));
        if (backslashes % 2 == 1) {
            // An odd count plus the matched backslash makes whole pairs: with 3 before it, (3 + 1)
            // / 2 gives 2 literal backslashes, then the star as text.
            pattern.appendLiteral(std::string((backslashes + 1) / 2, '\\') + "*");
        } else {
            // An even count pairs up without the matched backslash, which is left to turn the star
            // into the wildcard: 4 before it give 2 literal backslashes.
            pattern.appendLiteral(std::string(backslashes / 2, '\\'));
            pattern.appendWildcard();
        }
        // Steps over the matched backslash and its star.
        start = at + 2;
    }
    // The tail after the last match, or the whole value when there was none.
    pattern.appendLiteral(value.substr(start));
    return pattern;
}

// The text of a value; nothing for no value and for other kinds.
std::optional<std::string> textOfValue(const BulkValue& value) {
    // Copies the text out, so the result does not depend on the value's lifetime.
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    return std::nullopt;
}

// A name is compared in one of two ways, depending on whether the value holds a wildcard. A value
// without text is not turned into an IS NULL test here, unlike in matchTextColumn.
bool matchName(KSSqliteDatabase& db, const BulkValue& value, Matches& matches, KSError* error) {
    NamePattern pattern = namePatternOfValue(textOfValue(value).value_or(""));
    // Bound first, because the CASE in the select comes before the name comparison.
    uint32_t layerType = TRItemTypeGISLayer;
    std::string sql(kNameMatchSelect);
    // The ESCAPE clause is what makes the backslashes added by appendLiteral work; SQLite's LIKE
    // has no escape character without it. Unless the connection or column is set up otherwise,
    // LIKE also ignores ASCII case, while "=" does not.
    if (pattern.wildcard)
        return collectMatches(query(db, error, sql + "LIKE ? ESCAPE '\\'", layerType, pattern.like),
                              matches);
    return collectMatches(query(db, error, sql + "= ?", layerType, pattern.plain), matches);
}

// The column name is joined into the SQL text and must be a constant of the code; only the value
// is bound.
bool matchTextColumn(KSSqliteDatabase& db, const char* column, const BulkValue& value,
                     Matches& matches, KSError* error) {
    std::string select = std::string("SELECT id, show_on_map FROM t_item WHERE ") + column;
    // In SQL "= NULL" is never true, so rows without a value need their own test.
    if (std::holds_alternative<std::monostate>(value))
        return collectMatches(query(db, error, select + " IS NULL"), matches);
    if (const auto* text = std::get_if<std::string>(&value))
        return collectMatches(query(db, error, select + " = ?", *text), matches);
    // A value of another kind matches nothing and is no failure, so the update goes on with no
    // items.
    return true;
}

// An item matches when it carries every tag of the list; further tags on it do not matter. The
// first tag is looked up by query and the others are checked for each item found. For the tags a
// and b, if 10005 and 10007 carry a but only 10005 carries b, the match is 10005 alone.
bool matchTags(KSSqliteDatabase& db, const BulkValue& value, Matches& matches, KSError* error) {
    const auto* tags = std::get_if<std::vector<std::string>>(&value);
    if (!tags)
        return true;
    // An empty list asks for the untagged items: the outer join leaves tag_id NULL just where an
    // item has no tag row.
    if (tags->empty())
        return collectMatches(
            query(db, error,
                  "SELECT t_item.id AS item_id, t_item.show_on_map AS show_on_map FROM t_item "
                  "LEFT OUTER JOIN t_tag_lkp ON t_item.id = t_tag_lkp.item_id WHERE "
                  "t_tag_lkp.tag_id IS NULL"),
            matches);
    // Uses the first element, which exists because the empty list has already returned.
    auto rs = query(db, error,
                    "SELECT item_id FROM t_tag_lkp, t_tag WHERE t_tag_lkp.tag_id = t_tag.id AND "
                    "t_tag.tag = ?",
                    tags->front());
    if (!rs)
        return false;
    // Collecting the ids first finishes this query before the checks below run their own, and
    // drops repeated rows.
    platform::IndexSet candidates;
    while (rs->next())
        candidates.insert(rs->unsignedIntegerForColumnIndex(0));
    for (uint64_t itemID : candidates) {
        // This path does not go through collectMatches, so it has to leave out the reserved ids
        // itself.
        if (itemID <= kLastReservedItemID)
            continue;
        // Stays true for a list of one tag, since the loop below starts at the second.
        bool hasAll = true;
        for (size_t i = 1; hasAll && i < tags->size(); ++i) {
            std::optional<bool> has =
                exists(db, error,
                       "SELECT 1 FROM t_tag_lkp, t_tag WHERE t_tag_lkp.tag_id "
                       "= t_tag.id AND t_tag_lkp.item_id = ? AND t_tag.tag = ?",
                       itemID, (*tags)[i]);
            // An empty optional means the query failed, which must not be taken for a missing tag.
            if (!has)
                return false;
            hasAll = *has;
        }
        if (!hasAll)
            continue;
        matches.ids.insert(itemID);
        // The candidate query returns only ids, so the flag is read here; a row that gives none
        // counts as not shown.
        if (db.queryLongLongWithDefaultValueSql(0, "SELECT show_on_map FROM t_item WHERE id = ?",
                                                itemID) != 0)
            matches.shownIDs.insert(itemID);
    }
    return true;
}

// No value stands for the null object: the items without a row.
bool matchProperty(KSSqliteDatabase& db, uint64_t propertyID, const BulkValue& value,
                   Matches& matches, KSError* error) {
    // Two kinds of absence are kept apart: no value at all finds items without a row for the
    // property, while a relation holding a null value finds items whose row stores NULL.
    std::string select(kPropertyMatchSelect);
    if (std::holds_alternative<std::monostate>(value))
        return collectMatches(query(db, error,
                                    "SELECT id AS item_id, show_on_map FROM t_item WHERE id NOT IN "
                                    "(SELECT item_id FROM t_property_lkp WHERE property_id = ?)",
                                    propertyID),
                              matches);
    const auto* relation = std::get_if<RelationPointer>(&value);
    // A null relation or a value of another kind matches nothing, without an error.
    if (!relation || !*relation)
        return true;
    // Stays empty for a null value, which selects the IS NULL query below.
    std::optional<platform::Bytes> blob;
    if (!(*relation)->value().isNull())
        blob = (*relation)->value().propertyValueBlob();
    if (!blob)
        return collectMatches(
            query(db, error, select + " AND t_property_lkp.value IS NULL", propertyID), matches);
    // The comparison is made on the encoded form, so a value matches only if it was stored with
    // the same encoding.
    return collectMatches(
        query(db, error, select + " AND t_property_lkp.value = ?", propertyID, *blob), matches);
}

// ---- Writing

struct BulkWriter {
    TRUserDataDAO& dao;
    KSSqliteDatabase& db;
    // Definitions of the properties the null object removes, read once.
    std::map<uint64_t, std::shared_ptr<TRPropertyItem>> removedProperties;

    // The column name becomes part of the SQL text, so only the constants given in write may be
    // passed. A value without text goes in as an empty optional rather than as empty text.
    bool writeColumn(uint64_t itemID, const char* column, const BulkValue& value, KSError* error) {
        return update(db, error, std::string("UPDATE t_item SET ") + column + " = ? WHERE id = ?",
                      platform::Value(textOfValue(value)), itemID);
    }

    bool writeMedia(uint64_t itemID, const BulkValue& value, KSError* error) {
        std::optional<std::string> path = textOfValue(value);
        // The check comes before the first media call, so a missing path or file leaves the item's
        // present media alone and the other values are still written.
        if (!path || path->empty() || !KSFileExistAtPath(*path))
            return true;
        // The call with the empty path comes first, and the one with the file runs only if it
        // succeeded. Neither asks for the source to be deleted: the same path serves each matched
        // item in turn.
        return dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
                   itemID, "", false, {}, nullptr, error) &&
               dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
                   itemID, *path, false, {}, nullptr, error);
    }

    // Writes the relation's value under the property named by the key. The cases it skips return
    // true, so that one unusable value does not end the whole update.
    bool writeRelation(uint64_t itemID, uint64_t propertyID, const RelationPointer& relation,
                       KSError* error) {
        if (!relation)
            return true;
        const auto& property = relation->property();
        // The relation must belong to the property it is keyed by, or its value would be stored
        // under another definition. A mismatch is reported and skipped.
        if (!TRBulkExpectNamed(property && property->propertyID() == propertyID,
                               "relation.property.propertyID == propertyID"))
            return true;
        // Photos and files are taken in by the import's own file steps.
        TRPropertyValueType valueType = property->valueType();
        if (valueType == TRPropertyValueTypePhoto || valueType == TRPropertyValueTypeFile)
            return true;
        return dao.updatePropertyOfIDWithValueForItemOfID(propertyID, &relation->value(), itemID,
                                                          error);
    }

    // Clears a property on one item through the DAO's own removal, which needs the loaded item and
    // the property definition, not just their ids.
    bool removeProperty(uint64_t itemID, uint64_t propertyID, KSError* error) {
        std::shared_ptr<TRItem> item = dao.itemOfIDWithDetail(itemID, false, nullptr);
        if (!item) {
            // An item that can't be read is logged and passed over; the remaining items still get
            // their values.
            KSLogError("Can not read item of ID %lu to remove its property", itemID);
            return true;
        }
        // A class's value is the default of its items, not a value to clear.
        if (dynamic_cast<const TRUserFeatureClass*>(item.get()))
            return true;
        auto found = removedProperties.find(propertyID);
        // A lookup that finds nothing is stored too, as a null pointer, so an unknown property is
        // looked up once and not again for each matched item.
        if (found == removedProperties.end())
            found = removedProperties.emplace(propertyID, dao.propertyItemOfID(propertyID)).first;
        if (!found->second)
            return true; // no such property: nothing to remove
        return dao.removePropertyFromItemStyleChangedByValues(found->second, item, nullptr, error);
    }

    // Chooses the write by the kind of key: text keys name item columns or media, numeric keys are
    // property ids. GUID and TAG can select items in the bulk update but write nothing here, and
    // like other unknown text keys they count as success.
    bool write(uint64_t itemID, const BulkKey& key, const BulkValue& value, KSError* error) {
        if (const auto* name = std::get_if<std::string>(&key)) {
            if (*name == "NAME")
                return writeColumn(itemID, "name", value, error);
            if (*name == "DESCRIPTION")
                return writeColumn(itemID, "description", value, error);
            if (*name == "MEDIA")
                return writeMedia(itemID, value, error);
            return true;
        }
        uint64_t propertyID = std::get<uint64_t>(key);
        // For a property, no value means removal. It must be told apart from a relation holding a
        // null value, which is written as a value.
        if (std::holds_alternative<std::monostate>(value))
            return removeProperty(itemID, propertyID, error);
        if (const auto* relation = std::get_if<RelationPointer>(&value))
            return writeRelation(itemID, propertyID, *relation, error);
        return true;
    }
};

// ---- Moving a place

bool isShownOnMap(const std::shared_ptr<TRItem>& item) {
    // An item that is null or of a type without the show-on-map interface counts as not shown.
    const auto* support = dynamic_cast<const TRShowOnMapSupportItem*>(item.get());
    return support && support->isShowOnMap();
}

bool listHoldsID(const ItemList& items, uint64_t itemID) {
    // Null entries in the list are passed over.
    return std::any_of(items.begin(), items.end(),
                       [&](const auto& item) { return item && item->itemID() == itemID; });
}

// A moved item replaces an earlier entry of its id, so the list holds the
// item as it now stands.
void putShownItem(ItemList* shown, const std::shared_ptr<TRItem>& item) {
    // A null list means the caller does not want the items; hidden ones are not reported.
    if (!shown || !isShownOnMap(item))
        return;
    for (auto& entry : *shown) {
        if (entry && entry->itemID() == item->itemID()) {
            // Replacing in place keeps the list order and leaves one entry for an item that is
            // moved more than once in a call.
            entry = item;
            return;
        }
    }
    shown->push_back(item);
}

// The place and every place joined to it through snap links, directly or
// through others. A place reached again is not walked again, so cycles end.
platform::IndexSet snapGroupOfPlace(TRUserDataDAO& dao, uint64_t placeID, ItemList* shown) {
    // Doubles as the record of places already visited, which is what ends the walk.
    platform::IndexSet group;
    // Gives the traversal the places next to one place. Links are read in both directions, because
    // a snap link joins two places whichever of them it starts from.
    auto neighbours = [&](const uint64_t& itemID) -> KSTreeTraversalChildren<uint64_t> {
        ItemList fromItems, toItems;
        dao.getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(TRItemLinkTypeSnap, itemID,
                                                                   &fromItems, &toItems, true);
        // Keeps the order in which the links were read; duplicates are removed by the search
        // below.
        auto ids = std::make_shared<std::vector<uint64_t>>();
        for (const ItemList* items : {&fromItems, &toItems}) {
            for (const auto& item : *items) {
                // Snap links may join other kinds of item; only map annotations belong to the
                // group.
                if (!dynamic_cast<const TRMapAnnotation*>(item.get()))
                    continue;
                uint64_t neighbourID = item->itemID();
                // Two places linked in both directions appear in both lists but are one neighbour.
                if (std::find(ids->begin(), ids->end(), neighbourID) != ids->end())
                    continue;
                ids->push_back(neighbourID);
                // The starting place is left out because the list is for related items, and a
                // place reached over several links is added once.
                if (shown && isShownOnMap(item) && neighbourID != placeID &&
                    !listHoldsID(*shown, neighbourID))
                    shown->push_back(item);
            }
        }
        return ids;
    };
    KSTreeTraversal::traverseRootObjectWithChildrenBlockOn<uint64_t>(
        placeID, neighbours,
        [&](const std::vector<uint64_t>&, const std::vector<uint64_t>&, const uint64_t& itemID,
            uint64_t, bool*, bool*, bool* skipChildren, bool*) {
            // Since links are followed both ways, even a single link between A and B leads from A
            // to B and back to A. The second insert of A fails, so its children are skipped and
            // the walk ends.
            bool reached = !group.insert(itemID).second;
            if (reached && skipChildren)
                *skipChildren = true;
        });
    return group;
}

// x wraps round the world; y stops at its top and bottom edges.
TRMapPoint movedTargetPoint(TRMapPoint point, double dx, double dy) {
    // One correction is enough: dx is the difference of two positions on the map, so it is at most
    // one world length either way. With a world length L, a target at 0.9 L moved by 0.3 L reaches
    // 1.2 L and wraps to 0.2 L.
    point.x += dx;
    if (point.x < 0)
        point.x += TRMapWorldLength;
    else if (point.x > TRMapWorldLength)
        point.x -= TRMapWorldLength;
    point.y = std::clamp(point.y + dy, 0.0, TRMapWorldLength);
    return point;
}

// The box keeps its height: pushed past the edge it is moving towards, it
// stops with that side on the edge.
void moveTextBoxPoints(TRMapPoint& southwest, TRMapPoint& northeast, double dx, double dy) {
    // Map point y grows southwards, so the south side has the larger y and the height is positive.
    double height = southwest.y - northeast.y;
    southwest.y += dy;
    northeast.y += dy;
    // Example: a box from y 10 to 30 moved by -15 would span -5 to 15. Its north side is set to 0
    // and its south side to the height, 20.
    if (dy < 0 && northeast.y < 0) {
        northeast.y = 0;
        southwest.y = height;
    } else if (dy >= 0 && southwest.y > TRMapWorldLength) {
        // The mirrored case: the south side stops at the bottom edge and the north side is placed
        // one height above it.
        southwest.y = TRMapWorldLength;
        northeast.y = TRMapWorldLength - height;
    }
    // Both sides shift by the same amount, which keeps the width. Unlike the target point, x is
    // not wrapped here.
    southwest.x += dx;
    northeast.x += dx;
}

// Target and text box moved by (dx, dy) map points, in the overlay's own
// coordinate type; a part the overlay does not have stays as it is.
void moveTextOverlay(TRMapTextOverlay& overlay, double dx, double dy) {
    // The shift is measured in real coordinates, so target and box are converted from this type to
    // the real one, moved, and converted back to it.
    TRCoordinateType type = overlay.recordCoordinateType();
    TRLocationCoordinate target = overlay.recordTargetCoordinate();
    TRLocationCoordinate realTarget = TRCoordinateConvertType(type, TRCoordinateTypeReal, target);
    // An overlay without a valid target keeps the recorded value untouched, with no conversion
    // there and back.
    if (TRLocationCoordinateIsValid(realTarget)) {
        TRMapPoint point = movedTargetPoint(TRMapPointForCoordinate(realTarget), dx, dy);
        target =
            TRCoordinateConvertType(TRCoordinateTypeReal, type, TRCoordinateForMapPoint(point));
    }
    TRCoordinateRegion region = overlay.recordTextBoundingRegion();
    TRCoordinateRegion realRegion =
        TRCoordinateRegionConvertType(type, TRCoordinateTypeReal, region);
    // Tested apart from the target, so either part can move without the other.
    if (TRCoordinateRegionIsFinite(realRegion)) {
        TRMapPoint southwest = TRMapPointForCoordinate(realRegion.southwest);
        TRMapPoint northeast = TRMapPointForCoordinate(realRegion.northeast);
        moveTextBoxPoints(southwest, northeast, dx, dy);
        realRegion = {TRCoordinateForMapPoint(southwest), TRCoordinateForMapPoint(northeast)};
        region = TRCoordinateRegionConvertType(TRCoordinateTypeReal, type, realRegion);
    }
    // Both parts are set in one call, including a part that did not change.
    overlay.setRecordTextBoundingRegionAndTargetCoordinate(region, target);
}

// The place's stored position before the move; type 100 without a row.
bool storedPlaceCoordinate(KSSqliteDatabase& db, uint64_t placeID, TRCoordinate2D& coordinate,
                           KSError* error) {
    // False is kept for a failed query. A place without a row is a success with an invalid
    // coordinate, which the caller has to test for.
    auto rs =
        query(db, error, "SELECT latitude, longitude, coord_type FROM t_place WHERE item_id = ?",
              placeID);
    if (!rs)
        return false;
    // Set before the row is read, so the result is defined when there is none.
    coordinate = TRCoordinate2DInvalid;
    if (rs->next()) {
        coordinate.latlng = {rs->doubleForColumnIndex(0), rs->doubleForColumnIndex(1)};
        coordinate.type = TRCoordinateType(rs->uintForColumnIndex(2));
        // One row is all that is needed, so the result set is closed without stepping to its end.
        rs->close();
    }
    return true;
}

// Shifts the overlays by the same map distance as the place, so they keep their offset from it. It
// takes the old position from t_place and so must run before the place's new coordinate is
// written; afterwards the shift would come out as zero.
bool moveReferringTextOverlays(TRUserDataDAO& dao, uint64_t placeID,
                               const TRCoordinate3D& coordinate, platform::IndexSet* related,
                               ItemList* shown, KSError* error) {
    ItemList referring;
    // Only the items pointing at the place are asked for; the other direction is passed as null.
    dao.getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(TRItemLinkTypeReference, placeID,
                                                               &referring, nullptr, true);
    // Without overlays the old position is not needed, and a place lacking one raises no report.
    if (referring.empty())
        return true;
    KSSqliteDatabase& db = *dao.sqliteDB();
    TRCoordinate2D old;
    if (!storedPlaceCoordinate(db, placeID, old, error))
        return false;
    // The overlays of a place without a usable old position stay; the move
    // itself goes on.
    if (!TRBulkExpectNamed(old.type != TRCoordinateTypeInvalid,
                           "oldRecordType != TRCoordinateTypeInvalid") ||
        !TRBulkExpectNamed(TRLocationCoordinateIsValid(old.latlng),
                           "CLLocationCoordinate2DIsValid(oldRecordCoordinate)"))
        return true;
    // Old and new position may be recorded in different coordinate types. Both are made real
    // first, or the difference between the types would be taken as movement.
    TRLocationCoordinate oldReal =
        TRCoordinateConvertType(old.type, TRCoordinateTypeReal, old.latlng);
    TRLocationCoordinate newReal =
        TRCoordinateConvertType(coordinate.type, TRCoordinateTypeReal, coordinate.latlng);
    // Checked before any overlay is touched; an invalid new position would give a meaningless
    // shift for all of them.
    if (!TRBulkExpectNamed(TRLocationCoordinateIsValid(newReal),
                           "CLLocationCoordinate2DIsValid(newCoordinate)"))
        return true;
    TRMapPoint oldPoint = TRMapPointForCoordinate(oldReal);
    TRMapPoint newPoint = TRMapPointForCoordinate(newReal);
    // Example: a place going from x 1000 to 1040 gives dx 40, so an overlay target at x 1100 goes
    // to 1140.
    double dx = newPoint.x - oldPoint.x;
    double dy = newPoint.y - oldPoint.y;
    for (const auto& item : referring) {
        auto overlay = std::dynamic_pointer_cast<TRUserTextOverlay>(item);
        // Reference links can come from other kinds of item, which are not moved.
        if (!overlay)
            continue;
        moveTextOverlay(*overlay, dx, dy);
        // The overlay is changed in memory first, since the write takes its values from the
        // object. The helper returns no error itself, so the connection's is used.
        if (!dao.updateColumnOfTextOverlay(kColumnTextBoxAndTarget, overlay))
            return failedWithDatabaseError(db, error);
        // Recorded only after the write succeeded.
        if (related)
            related->insert(overlay->itemID());
        putShownItem(shown, overlay);
    }
    return true;
}

// Lines linking to the place end there (their last point); lines the place
// links to start there (their first point).
bool movePhysicalLineEnds(TRUserDataDAO& dao, uint64_t placeID, const TRCoordinate3D& coordinate,
                          platform::IndexSet* related, ItemList* shown, KSError* error) {
    // The first list receives the items linking to the place, the second those it links to; this
    // order decides which end is moved below.
    ItemList endingHere, startingHere;
    dao.getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(TRItemLinkTypePhysical, placeID,
                                                               &endingHere, &startingHere, true);
    // A loop from the place back to it comes in both lists as two objects:
    // both ends go into one, or the second write would undo the first.
    std::map<uint64_t, std::shared_ptr<TRMapPolyline>> lines;
    // Moves one end of one line and writes the line. True also covers items that are not lines and
    // lines without points, which are skipped; false means a failed write.
    auto moveEnd = [&](const std::shared_ptr<TRItem>& item, bool last) {
        auto line = std::dynamic_pointer_cast<TRMapPolyline>(item);
        // The first object seen for an id is kept, and a later one with that id is swapped for it.
        // For a loop, the second call therefore starts from the points that already hold the moved
        // last end.
        if (line)
            line = lines.emplace(line->itemID(), line).first->second;
        std::shared_ptr<TRCoordinateList> points = line ? line->coordinateList() : nullptr;
        if (!points || points->count() == 0)
            return true;
        // The change is made on a copy and then set as the line's new list, so the list object
        // held until now is not altered.
        auto moved = std::make_shared<TRCoordinateList>(*points);
        // For a line of 5 points the last index is 4 and the first 0. With a single point both are
        // 0, which is valid because empty lists were skipped above.
        moved->setCoordinateOfTypeAltitudeAtIndex(coordinate.latlng, coordinate.type,
                                                  coordinate.altitude,
                                                  last ? int64_t(moved->count()) - 1 : 0);
        // Must come before the write, which takes the coordinates from the line object.
        line->setCoordinateList(moved);
        if (!dao.updateCoordinatesAndCoordinateTypeOfShape(line))
            return failedWithDatabaseError(*dao.sqliteDB(), error);
        if (related)
            related->insert(line->itemID());
        putShownItem(shown, line);
        return true;
    };
    for (const auto& item : endingHere)
        if (!moveEnd(item, true))
            return false;
    for (const auto& item : startingHere)
        if (!moveEnd(item, false))
            return false;
    return true;
}

} // namespace

// ---- Bulk update

bool TRUserDataDAO::updateItemsWithKeyValueAndValuesItemIDsAddToShowOnMapItemsAddTo(
    const BulkKey& key, const BulkValue& value, const std::map<BulkKey, BulkValue>& values,
    platform::IndexSet* itemIDs, ItemList* showOnMapItems, KSError* error) {
    // Matching is completed before the first write. A written value may change what the key
    // matches, as when items found by NAME get a new NAME, and the set of items must not shift
    // while it is being worked on.
    KSSqliteDatabase& db = *m_sqliteDB;
    Matches matches;
    bool matched = true;
    if (const auto* name = std::get_if<std::string>(&key)) {
        if (*name == "GUID")
            matched = matchTextColumn(db, "guid", value, matches, error);
        else if (*name == "DESCRIPTION")
            matched = matchTextColumn(db, "description", value, matches, error);
        else if (*name == "NAME")
            matched = matchName(db, value, matches, error);
        else if (*name == "TAG")
            matched = matchTags(db, value, matches, error);
        else
            return false; // not a key of the import: nothing to do, nothing failed
    } else {
        // A key that is not text is a property id.
        matched = matchProperty(db, std::get<uint64_t>(key), value, matches, error);
    }
    // The error, if any, was passed down to the failing query; nothing has been written yet.
    if (!matched)
        return false;

    // One writer serves the whole call, so definitions of removed properties are shared by all
    // items. Three matched items and two values make six writes, item by item. The first failure
    // ends the call and leaves the earlier writes to the caller's rollback.
    BulkWriter writer{*this, db, {}};
    for (uint64_t itemID : matches.ids)
        for (const auto& [valueKey, newValue] : values)
            if (!writer.write(itemID, valueKey, newValue, error))
                return false;

    // The outputs are filled only after all writes have succeeded. The ids are those of all
    // matched items, including any whose values were skipped.
    if (itemIDs)
        itemIDs->insert(matches.ids.begin(), matches.ids.end());
    // The items are read again with detail after the writes, so they carry the new values. Which
    // ones to read was settled during matching, and an item that can't be read is left out.
    if (showOnMapItems) {
        for (uint64_t itemID : matches.shownIDs)
            if (auto item = itemOfIDWithDetail(itemID, true, nullptr))
                showOnMapItems->push_back(std::move(item));
    }
    return true;
}

// ---- Place move

bool TRUserDataDAO::updatePlaceOfIDCoordinateRelatedItemIDsAddToRelatedShowOnMapItemsAddTo(
    uint64_t placeID, const TRCoordinate3D& coordinate, platform::IndexSet* relatedItemIDs,
    ItemList* relatedShowOnMapItems, KSError* error) {
    // Zero is refused before anything is read, and the error is left as it was.
    if (placeID == 0)
        return false;
    // The whole group is gathered before any place moves, and the shown places of the group go
    // into the list here.
    platform::IndexSet group = snapGroupOfPlace(*this, placeID, relatedShowOnMapItems);
    for (uint64_t itemID : group) {
        // Comes before the coordinate write, because the shift is taken from the position still
        // stored. It is worked out for each member from its own old position, while all members
        // get the same new one.
        if (!moveReferringTextOverlays(*this, itemID, coordinate, relatedItemIDs,
                                       relatedShowOnMapItems, error))
            return false;
        if (!updatePlaceOfIDCoordinate(itemID, coordinate, error))
            return false;
        // The place the caller asked to move is not reported as related to itself.
        if (itemID != placeID && relatedItemIDs)
            relatedItemIDs->insert(itemID);
        if (!movePhysicalLineEnds(*this, itemID, coordinate, relatedItemIDs, relatedShowOnMapItems,
                                  error))
            return false;
    }
    return true;
}
