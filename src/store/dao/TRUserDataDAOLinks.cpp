// Typed links between items (t_link): the reference link, links in general,
// reversing an item's links, and the two questions over physical links
// (the coordinate lists of the paths between two items, two-step counts).

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapPolyline.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAORowStatement.h"

using namespace TRUserDataDAOQueries;

namespace {

// Stores and reads typed, directed links, each a row of t_link with a type, a start item and an
// end item. Writers take row ids from one sequence: one at a time, as a reserved block, or by
// reading the counter and storing it back after a run of inserts. Readers join t_link with t_item
// from one end or the other. The path search follows physical links both ways and turns each route
// without repeated items into a coordinate list. Only the reset of a reference link puts a
// savepoint round its statements; the other writers stop at the first failure and leave undoing to
// the caller's transaction.
constexpr uint32_t kLinkSequenceID = 5;

// A plain INSERT fails when the same link is already there, since the table keeps one link per
// type, start and end. Its users either clear the old links first or hand that failure back.
constexpr std::string_view kInsertLink =
    "INSERT INTO t_link (id, type, from_item_id, to_item_id) VALUES (?, ?, ?, ?)";
// REPLACE drops a row that conflicts and writes the new one, so storing an existing link again
// succeeds and gives it a fresh id.
constexpr std::string_view kReplaceLink =
    "REPLACE INTO t_link (id, type, from_item_id, to_item_id) VALUES (?, ?, ?, ?)";
// The bound item is the end of the link and the join fetches the item at its start. A link whose
// start has no t_item row yields nothing.
constexpr std::string_view kFromItemsOfItem =
    "SELECT t_item.* FROM t_item, t_link WHERE t_link.type = ? AND t_link.to_item_id = ? AND "
    "t_item.id = t_link.from_item_id";
constexpr std::string_view kToItemsOfItem =
    "SELECT t_item.* FROM t_item, t_link WHERE t_link.type = ? AND t_link.from_item_id = ? AND "
    "t_item.id = t_link.to_item_id";
// An item fits by its own class or by its parent's, so the class id is bound twice. The inner join
// on the parent means that an item whose parent_id matches no row is left out, even when its own
// class fits.
constexpr std::string_view kThruItemsOfFeatureClass =
    "SELECT k.to_item_id FROM t_link k, t_item m, t_item p WHERE k.type = ? AND "
    "k.from_item_id = ? AND k.to_item_id = m.id AND p.id = m.parent_id AND "
    "(m.feature_class_id = ? OR p.feature_class_id = ?)";
// The same match as above, counted by the database for the links that start at one through item.
constexpr std::string_view kCountOfToItemsOfFeatureClass =
    "SELECT count(1) FROM t_link k, t_item m, t_item p WHERE k.type = ? AND k.from_item_id = ? "
    "AND k.to_item_id = m.id AND p.id = m.parent_id AND (m.feature_class_id = ? OR "
    "p.feature_class_id = ?)";

// The savepoint works inside a runner's transaction and, sent directly to
// the store, opens and commits one of its own.
constexpr std::string_view kResetSavepoint = "SAVEPOINT reset_reference_link";
constexpr std::string_view kResetRelease = "RELEASE SAVEPOINT reset_reference_link";
constexpr std::string_view kResetRollback = "ROLLBACK TO SAVEPOINT reset_reference_link";

// Gathers ids in a set, so duplicates fold into one. A failed query gives an empty set, which
// callers can't tell from no links.
platform::IndexSet nonZeroIDs(KSSqliteDatabase& db, std::string_view sql, uint32_t linkType,
                              uint64_t itemID) {
    auto rs = db.executeQuery(sql, linkType, itemID);
    platform::IndexSet ids = rs ? rs->getIndexesThenClose() : platform::IndexSet();
    ids.erase(0);
    return ids;
}

// Adds to the list without clearing it. The SQL must take the link type as its first parameter and
// the item's id as its second.
void appendItemsOfQuery(TRUserDataDAO& dao, std::string_view sql, uint32_t linkType,
                        uint64_t itemID, bool detail, TRUserDataDAO::ItemList& items) {
    auto rs = dao.sqliteDB()->executeQuery(sql, linkType, itemID);
    while (rs && rs->next()) {
        std::shared_ptr<TRItem> item = dao.itemFromRecordSetWithDetail(*rs, detail);
        // A row that gives no item is skipped, never stored as null; the path walk relies on this
        // when it dereferences each neighbour untested.
        if (KSExpect(item != nullptr))
            items.push_back(std::move(item));
    }
}

// Reads the guids straight from the join, so no items are built. A missing or empty guid is left
// out, and the result may then be shorter than the number of links.
void appendGUIDsOfQuery(KSSqliteDatabase& db, std::string_view sql, uint32_t linkType,
                        uint64_t itemID, std::vector<std::string>& guids) {
    auto rs = db.executeQuery(sql, linkType, itemID);
    while (rs && rs->next()) {
        std::optional<std::string> guid = rs->stringForColumnIndex(0);
        if (KSExpect(guid && !guid->empty()))
            guids.push_back(std::move(*guid));
    }
}

// ---- Link paths

// One item on the walk's path, and how the link from the item before it
// runs: `reversed` when the link starts at this item.
struct PathStep {
    std::shared_ptr<TRItem> item;
    // Example: the link is stored as 7 -> 4 and the walk goes from 4 to 7, so the step for item 7
    // is reversed.
    bool reversed = false;
};

// The neighbours of an item over physical links: its from items (the link
// runs towards the item before) first, then its to items.
std::vector<PathStep> neighboursOfItem(TRUserDataDAO& dao, uint64_t itemID) {
    TRUserDataDAO::ItemList fromItems, toItems;
    // Detail is not asked for, as the walk compares ids only. It is loaded later, and just for
    // items on a route that reached its end.
    dao.getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(TRItemLinkTypePhysical, itemID,
                                                               &fromItems, &toItems, false);
    // An item linked in both directions appears twice, once with each value of `reversed`, so the
    // walk finds a route for each of the two links.
    std::vector<PathStep> steps;
    steps.reserve(fromItems.size() + toItems.size());
    for (auto& item : fromItems)
        steps.push_back({std::move(item), true});
    for (auto& item : toItems)
        steps.push_back({std::move(item), false});
    return steps;
}

// Compares with the marker for no altitude, so a height of 0 counts as a real one.
bool hasAltitude(const TRCoordinate3D& coordinate) {
    return coordinate.altitude != TRCoordinateAltitudeNone;
}

// The end points of a path are places; any other item gives no point.
std::optional<TRCoordinate3D> pointOfItem(const std::shared_ptr<TRItem>& item) {
    if (const auto* annotation = dynamic_cast<const TRMapAnnotation*>(item.get()))
        return annotation->recordCoordinate();
    return std::nullopt;
}

// Keeps a line's last point and the place it leads to from both appearing: the place's own
// position wins. On an empty list the point is simply added.
void replaceLastCoordinate(TRCoordinateList& list, const TRCoordinate3D& coordinate) {
    if (list.count() > 0)
        list.removeLastCoordinate();
    list.addCoordinateOfTypeAltitude(coordinate.latlng, coordinate.type, coordinate.altitude);
}

// A line's points with altitudes (-100000 where it has none), reversed
// when its link runs towards the item before it.
std::shared_ptr<TRCoordinateList> linePointsOfStep(const TRMapPolyline& line, bool reversed) {
    std::shared_ptr<TRCoordinateList> points = line.coordinateList();
    // A fresh copy, because the order may be turned below and the caller takes out the first
    // point; the line's own list must not change.
    auto list = std::make_shared<TRCoordinateList>(
        points ? points->count() : 0, TRCoordinateListDimension3D, TRCoordinateListGeometryLine);
    if (!points)
        return list;
    for (uint32_t i = 0; i < points->count(); ++i)
        list->addCoordinate3D(points->coordinate3DAtIndex(i));
    // The flag tells of the link by which the walk came to this line. The link leading on from it
    // has no say in the order.
    if (reversed)
        list->reverse();
    return list;
}

std::shared_ptr<TRCoordinateList> coordinateListOfPath(TRUserDataDAO& dao, const PathStep& start,
                                                       const std::vector<PathStep>& middle,
                                                       const PathStep& end) {
    // The walk's items came without detail, so it has to be loaded before their points are read. A
    // failure is logged only, and the item takes part with what it holds.
    for (const PathStep& step : middle) {
        KSError error;
        if (!dao.getDetailDataOfItem(step.item, &error))
            KSLogError("Can not get detail of linked item %lu: %@", step.item->itemID(), error);
    }
    // The two ends are the caller's own objects and are used as they come; no detail is loaded for
    // them here.
    std::optional<TRCoordinate3D> startPoint = pointOfItem(start.item);
    std::optional<TRCoordinate3D> endPoint = pointOfItem(end.item);
    // One altitude anywhere, at an end, a place or a line, keeps the whole list in 3D.
    bool altitudes =
        (startPoint && hasAltitude(*startPoint)) || (endPoint && hasAltitude(*endPoint));

    auto list = std::make_shared<TRCoordinateList>(128, TRCoordinateListDimension3D,
                                                   TRCoordinateListGeometryLine);
    if (startPoint)
        list->addCoordinate3D(*startPoint);
    // Example with start S, a line a, b, c and end E: S goes in, a is dropped in favour of S,
    // giving S, b, c, and E then replaces c, leaving S, b, E. If the start gave no point, the line
    // would keep a.
    for (const PathStep& step : middle) {
        if (const auto* line = dynamic_cast<const TRMapPolyline*>(step.item.get())) {
            auto points = linePointsOfStep(*line, step.reversed);
            // Has to come before the removal below, since an empty line has no first point to take
            // out.
            if (points->count() == 0)
                continue;
            // The line's first point is where the path already stands.
            if (list->count() > 0)
                points->removeCoordinateAtIndex(0);
            list->addCoordinateList(points.get());
            altitudes = altitudes || line->is3D();
        } else if (auto point = pointOfItem(step.item)) {
            // A place between two lines takes over the last point of the line before it, and the
            // next line's first point is dropped for it, so the meeting point appears once.
            replaceLastCoordinate(*list, *point);
            altitudes = altitudes || hasAltitude(*point);
        }
    }
    if (endPoint)
        replaceLastCoordinate(*list, *endPoint);
    if (altitudes)
        return list;
    // Nothing on the path reported an altitude, so the coordinates alone are copied to a 2D list
    // under the same coordinate type.
    std::vector<TRLocationCoordinate> coordinates(list->recordCoordinates(),
                                                  list->recordCoordinates() + list->count());
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        coordinates.data(), list->recordCoordinateType(), TRCoordinateListGeometryLine,
        list->count());
}

} // namespace

// ---- Reference links

bool TRUserDataDAO::addReferenceLinkForItemOfIDReferItemOfID(uint64_t itemID, uint64_t referItemID,
                                                             KSError* error) {
    // An id of 0 is turned down before a sequence number is drawn, and the error is left as it
    // was.
    if (itemID == 0 || referItemID == 0)
        return false;
    uint64_t linkID = nextSequenceOfID(kLinkSequenceID, error);
    if (linkID == 0)
        return false;
    return update(*m_sqliteDB, error, kInsertLink, linkID, uint32_t(TRItemLinkTypeReference),
                  itemID, referItemID);
}

bool TRUserDataDAO::removeReferenceLinksForItemOfID(uint64_t itemID, KSError* error) {
    // An item's reference is the link that starts at it. References that other items make to this
    // one end at it and stay.
    return removeToLinksWithTypeOfItemID(uint32_t(TRItemLinkTypeReference), itemID, error);
}

bool TRUserDataDAO::resetReferenceLinkForItemOfIDReferItemOfID(uint64_t itemID,
                                                               uint64_t referItemID,
                                                               KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    if (!update(db, error, kResetSavepoint))
        return false;
    // A failed insertion must not leave the item without its old link.
    if (removeReferenceLinksForItemOfID(itemID, error) &&
        addReferenceLinkForItemOfIDReferItemOfID(itemID, referItemID, error))
        return update(db, error, kResetRelease);
    // ROLLBACK TO brings the old link back but leaves the savepoint open, so the release must
    // follow. Neither gets the error, which goes on telling why the removal or insertion failed.
    db.executeUpdate(kResetRollback);
    db.executeUpdate(kResetRelease);
    return false;
}

std::shared_ptr<TRItem> TRUserDataDAO::referenceLinkedItemForItemOfID(uint64_t itemID) {
    if (itemID == 0)
        return nullptr;
    auto rs = m_sqliteDB->executeQuery(kToItemsOfItem, uint32_t(TRItemLinkTypeReference), itemID);
    // Only the first row is used. The query sets no order, so with several reference links the
    // database decides which item that is.
    if (!rs || !rs->next())
        return nullptr;
    std::shared_ptr<TRItem> item = itemFromRecordSetWithDetail(*rs, true);
    rs->close();
    return item;
}

std::optional<platform::IndexSet> TRUserDataDAO::itemIDsReferenceToItemOfID(uint64_t itemID) {
    if (itemID == 0)
        return std::nullopt;
    platform::IndexSet ids =
        nonZeroIDs(*m_sqliteDB, "SELECT from_item_id FROM t_link WHERE type = ? AND to_item_id = ?",
                   uint32_t(TRItemLinkTypeReference), itemID);
    // No references and a failed query both end here, so a set that is returned holds at least one
    // id.
    if (ids.empty())
        return std::nullopt;
    return ids;
}

// ---- Typed links

bool TRUserDataDAO::addLinkWithTypeFromItemOfIDToItemOfID(uint32_t linkType, uint64_t fromItemID,
                                                          uint64_t toItemID, KSError* error) {
    uint64_t linkID = nextSequenceOfID(kLinkSequenceID, error);
    if (linkID == 0)
        return false;
    // Unlike a reference link, a link that exists already is replaced instead of refused, and the
    // ids are not tested for 0.
    return update(*m_sqliteDB, error, kReplaceLink, linkID, linkType, fromItemID, toItemID);
}

bool TRUserDataDAO::addLinksWithTypeFromItemIDsToItemIDs(uint32_t linkType,
                                                         const LinkPairList& pairs,
                                                         KSError* error) {
    if (pairs.empty())
        return true;
    // One reservation covers all pairs and returns the first id. With 3 pairs and a first id of 40
    // the rows get 40, 41 and 42.
    uint64_t linkID = reserveSequenceBlockOfID(kLinkSequenceID, pairs.size(), error);
    if (linkID == 0)
        return false;
    TRRowStatement replace(*m_sqliteDB, kReplaceLink, error);
    if (!replace)
        return false;
    for (const auto& [fromItemID, toItemID] : pairs) {
        replace.bindUInt64(1, linkID++);
        replace.bindUInt64(2, linkType);
        replace.bindUInt64(3, fromItemID);
        replace.bindUInt64(4, toItemID);
        // Pairs before a failing one are already written; taking them back is up to the caller's
        // transaction.
        if (!replace.step(error))
            return false;
    }
    return true;
}

void TRUserDataDAO::getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(
    uint32_t linkType, uint64_t itemID, ItemList* fromItems, ItemList* toItems, bool detail) {
    // A null list means that its query is not run. A link from the item to itself shows up in both
    // lists.
    if (fromItems)
        appendItemsOfQuery(*this, kFromItemsOfItem, linkType, itemID, detail, *fromItems);
    if (toItems)
        appendItemsOfQuery(*this, kToItemsOfItem, linkType, itemID, detail, *toItems);
}

void TRUserDataDAO::getLinksWithTypeOfItemIDFromItemGUIDsToToItemGUIDsTo(
    uint32_t linkType, uint64_t itemID, std::vector<std::string>* fromGUIDs,
    std::vector<std::string>* toGUIDs) {
    if (fromGUIDs)
        appendGUIDsOfQuery(*m_sqliteDB,
                           "SELECT t_item.guid FROM t_item, t_link WHERE t_link.type = ? AND "
                           "t_link.to_item_id = ? AND t_item.id = t_link.from_item_id",
                           linkType, itemID, *fromGUIDs);
    if (toGUIDs)
        appendGUIDsOfQuery(*m_sqliteDB,
                           "SELECT t_item.guid FROM t_item, t_link WHERE t_link.type = ? AND "
                           "t_link.from_item_id = ? AND t_item.id = t_link.to_item_id",
                           linkType, itemID, *toGUIDs);
}

bool TRUserDataDAO::removeLinkFromItemToItemWithTypeChangedItemIDsAddTo(
    const std::shared_ptr<TRItem>& fromItem, const std::shared_ptr<TRItem>& toItem,
    uint32_t linkType, platform::IndexSet* changedItemIDs, KSError* error) {
    if (!fromItem || !toItem || fromItem->itemID() == 0 || toItem->itemID() == 0)
        return false;
    if (!update(*m_sqliteDB, error,
                "DELETE FROM t_link WHERE type = ? AND from_item_id = ? AND to_item_id = ?",
                linkType, fromItem->itemID(), toItem->itemID()))
        return false;
    // Both ends are reported even if no such link was stored, because a DELETE that matches no row
    // succeeds too.
    if (changedItemIDs) {
        changedItemIDs->insert(fromItem->itemID());
        changedItemIDs->insert(toItem->itemID());
    }
    return true;
}

bool TRUserDataDAO::removeFromLinksWithTypeOfItemID(uint32_t linkType, uint64_t itemID,
                                                    KSError* error) {
    // The from links are those with the other item at the start, hence the filter on to_item_id.
    return update(*m_sqliteDB, error, "DELETE FROM t_link WHERE type = ? AND to_item_id = ?",
                  linkType, itemID);
}

bool TRUserDataDAO::removeToLinksWithTypeOfItemID(uint32_t linkType, uint64_t itemID,
                                                  KSError* error) {
    return update(*m_sqliteDB, error, "DELETE FROM t_link WHERE type = ? AND from_item_id = ?",
                  linkType, itemID);
}

bool TRUserDataDAO::reverseLinksWithTypeOfItemID(uint32_t linkType, uint64_t itemID,
                                                 KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    // Both sets must be read before the deletions below, which remove the very rows they come
    // from.
    platform::IndexSet fromIDs = nonZeroIDs(
        db, "SELECT from_item_id FROM t_link WHERE type = ? AND to_item_id = ?", linkType, itemID);
    platform::IndexSet toIDs = nonZeroIDs(
        db, "SELECT to_item_id FROM t_link WHERE type = ? AND from_item_id = ?", linkType, itemID);
    if (!removeToLinksWithTypeOfItemID(linkType, itemID, error) ||
        !removeFromLinksWithTypeOfItemID(linkType, itemID, error))
        return false;
    // A link of the item to itself stays itself: written once, not twice
    // (the table keeps one link per type, start and end).
    if (fromIDs.contains(itemID))
        toIDs.erase(itemID);
    // The counter holds the next free id. It is read once, counted up here and stored once at the
    // end: from 50, three links take 50, 51 and 52, and 53 is stored.
    uint64_t linkID = sequenceOfID(kLinkSequenceID);
    // For item 5, a link 3 -> 5 is written back as 5 -> 3; the loop after this one turns 5 -> 8
    // into 8 -> 5.
    for (uint64_t fromID : fromIDs)
        if (!update(db, error, kInsertLink, linkID++, linkType, itemID, fromID))
            return false;
    for (uint64_t toID : toIDs)
        if (!update(db, error, kInsertLink, linkID++, linkType, toID, itemID))
            return false;
    // Without this the next writer would draw ids already used. An earlier failure returns with
    // the counter unmoved, so the rows written until then need the caller's rollback.
    return setSequenceOfID(linkID, kLinkSequenceID, error);
}

// ---- Physical link questions

std::vector<std::shared_ptr<TRCoordinateList>>
TRUserDataDAO::coordinateListsOfLinkPathFromItemToItem(const std::shared_ptr<TRItem>& fromItem,
                                                       const std::shared_ptr<TRItem>& toItem) {
    std::vector<std::shared_ptr<TRCoordinateList>> lists;
    if (!fromItem || !toItem)
        return lists;
    uint64_t endID = toItem->itemID();
    // A path from an item to itself is not a path between two items.
    if (fromItem->itemID() == endID)
        return lists;

    // Depth first without recursion: each frame is an item on the path with
    // its neighbours and the position of the next one to enter.
    struct Frame {
        PathStep step;
        std::vector<PathStep> neighbours;
        // Moves on before the neighbour is examined, so one that is skipped is not tried again.
        size_t next = 0;
    };
    // Serves as both the stack and the current route: the frames from front to back are the items
    // from the start to where the walk stands.
    std::vector<Frame> path;
    path.push_back({{fromItem, false}, neighboursOfItem(*this, fromItem->itemID()), 0});
    while (!path.empty()) {
        // This reference is valid only until the path grows or shrinks, so the next step is copied
        // out of it before anything is pushed.
        Frame& top = path.back();
        if (top.next >= top.neighbours.size()) {
            // All neighbours are tried. The item leaves the path and may be entered again by
            // another route.
            path.pop_back();
            continue;
        }
        PathStep step = top.neighbours[top.next++];
        uint64_t stepID = step.item->itemID();
        // Only items on the current route are barred, not all items seen so far. That stops cycles
        // and still finds routes that share items, though their number can grow fast in a densely
        // linked set.
        bool onPath = std::any_of(path.begin(), path.end(), [&](const Frame& frame) {
            return frame.step.item->itemID() == stepID;
        });
        if (onPath)
            continue;
        // The end is never pushed, so no route runs through it, and the walk goes on to look for
        // more.
        if (stepID == endID) {
            std::vector<PathStep> middle;
            // Frame 0 is the start, which is passed separately. With a direct link between the two
            // items `middle` stays empty.
            for (size_t i = 1; i < path.size(); ++i)
                middle.push_back(path[i].step);
            // The caller's object stands in for the one the walk read, which has no detail.
            PathStep end{toItem, step.reversed};
            lists.push_back(coordinateListOfPath(*this, path.front().step, middle, end));
            continue;
        }
        std::vector<PathStep> neighbours = neighboursOfItem(*this, stepID);
        path.push_back({std::move(step), std::move(neighbours), 0});
    }
    return lists;
}

// Counts two-step routes along physical links in their stored direction, adding up the fitting
// ends of each through item. Through items 7 and 8 with 2 and 3 fitting ends give 5; an end that
// both lead to counts twice.
uint64_t
TRUserDataDAO::countOfNormalLinksFromItemOfIDThruItemWithFeatureClassGUIDToItemWithFeatureClassGUID(
    uint64_t itemID, const std::string& thruFeatureClassGUID,
    const std::string& toFeatureClassGUID) {
    if (itemID == 0 || thruFeatureClassGUID.empty() || toFeatureClassGUID.empty())
        return 0;
    uint64_t thruClassID = itemIDOfGUID(thruFeatureClassGUID);
    uint64_t toClassID = itemIDOfGUID(toFeatureClassGUID);
    if (toClassID == 0)
        return 0;
    KSSqliteDatabase& db = *m_sqliteDB;
    uint32_t physical = uint32_t(TRItemLinkTypePhysical);
    std::vector<uint64_t> thruIDs;
    // The ids are read out and the record set closed before the loop runs its own queries.
    if (auto rs =
            db.executeQuery(kThruItemsOfFeatureClass, physical, itemID, thruClassID, thruClassID))
        thruIDs = rs->getUnsignedIntegersThenClose();
    uint64_t count = 0;
    // A count that fails falls back to 0 and adds nothing, so the total can be too low without any
    // sign of it.
    for (uint64_t thruID : thruIDs)
        count += db.queryUnsignedIntegerWithDefaultValueSql(0, kCountOfToItemsOfFeatureClass,
                                                            physical, thruID, toClassID, toClassID);
    return count;
}
