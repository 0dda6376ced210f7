// Tags: free words on items (t_tag), carried by an item directly or through
// its feature class (t_tag_lkp). Names match exactly, letters' case included.

#include <string_view>
#include <unordered_set>
#include <utility>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserTag.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"

using namespace TRUserDataDAOQueries;

namespace {

// Maintains the list of tags and their links to items, and finds the items that carry a tag. Names
// are resolved to ids through tagIDOfExactName, and id 0 stands for no tag throughout. A link on a
// feature class also counts for the members of that class, so listing, counting and testing each
// look at direct links and then at classes. Listings are collected by TaggedItemList, which keeps
// out repeats and adjusts members of GIS layers, while counting works on ids alone. Adding a tag
// to an item creates the tag if needed, then the link, and updates the item's date last.
constexpr uint32_t kTagSequenceID = 4;

// "IS" so that a nil name finds a NULL tag; it compares texts exactly.
constexpr std::string_view kTagIDOfName = "SELECT id FROM t_tag WHERE tag IS ?";
// addTagIdTo binds one and the same time to both dates, so a new tag starts with equal insert and
// update dates.
constexpr std::string_view kInsertTag =
    "INSERT INTO t_tag (id, tag, order_idx, insert_date, update_date) VALUES (?, ?, ?, ?, ?)";
constexpr std::string_view kInsertTagOfItem =
    "INSERT INTO t_tag_lkp (item_id, tag_id, order_idx) VALUES (?, ?, ?)";
// Only existence matters, so no column is read. hasTagOfIDForItem runs it with the item's id and
// again with the id of its class.
constexpr std::string_view kHasTagOfItem =
    "SELECT 1 FROM t_tag_lkp WHERE item_id = ? AND tag_id = ?";
// The outer join keeps items that have no parent. TaggedItemList reads parent_type and
// parent_show_on_map by name, so any query whose rows it is given must supply both.
constexpr std::string_view kTaggedItems =
    "SELECT t_item.*, t_parent_item.type AS parent_type, t_parent_item.show_on_map AS "
    "parent_show_on_map FROM t_item LEFT OUTER JOIN t_item AS t_parent_item ON t_parent_item.id = "
    "t_item.parent_id WHERE t_item.id in (SELECT item_id FROM t_tag_lkp WHERE tag_id = ?)";
// The type condition leaves out GIS layers that use the class, in line with hasTagOfIDForItem,
// which does not let a layer inherit the tags of its class.
constexpr std::string_view kMembersOfClass =
    "SELECT t_item.*, t_parent_item.type AS parent_type, t_parent_item.show_on_map AS "
    "parent_show_on_map FROM t_item LEFT OUTER JOIN t_item AS t_parent_item ON t_parent_item.id = "
    "t_item.parent_id WHERE t_item.type <> ? AND t_item.feature_class_id = ?";

platform::Value nameValue(const std::optional<std::string>& name) {
    return name ? platform::Value(*name) : platform::Value();
}

// Answers 0 when no tag has the name. This is unambiguous because addTagIdTo refuses to create a
// tag with id 0.
uint64_t tagIDOfExactName(KSSqliteDatabase& db, const std::optional<std::string>& name) {
    return db.queryUnsignedIntegerWithDefaultValueSql(0, kTagIDOfName, nameValue(name));
}

// Guards the methods that change links: an item that is missing or has id 0 can not be linked, and
// the caller gets the data-missing error.
bool taggableItem(const std::shared_ptr<TRItem>& item, KSError* error) {
    if (KSExpect(item && item->itemID() != 0))
        return true;
    KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
    return false;
}

// The items of a tag listing, each once, in the order they were found.
class TaggedItemList {
public:
    explicit TaggedItemList(TRUserDataDAO& dao) : dao_(dao) {}

    // Appends the items of the rows; a row that is a feature class brings
    // its members after it when `withClassMembers`.
    void appendRows(KSSqliteResultSet& rs, bool withClassMembers) {
        while (rs.next()) {
            uint64_t type = rs.unsignedIntegerForColumn("type");
            if (type == TRItemTypeShortcut)
                continue;
            appendItemOfRow(rs);
            // The members are fetched even if the class row itself was left out as a repeat,
            // because appendItemOfRow does not report whether it added anything.
            if (withClassMembers && type == TRItemTypeFeatureClass)
                appendMembersOfClass(rs.unsignedIntegerForColumn("id"));
        }
    }

    // Moves the items out, so it is meant to be the last call on the list.
    TRUserDataDAO::ItemList take() { return std::move(items_); }

private:
    void appendItemOfRow(KSSqliteResultSet& rs) {
        // An item that is tagged itself and also belongs to a tagged class arrives twice. The
        // first arrival fixes its place and the second is dropped here.
        std::shared_ptr<TRItem> item = dao_.itemFromRecordSet(rs);
        if (!item || seen_.count(item->itemID()))
            return;
        if (rs.unsignedIntegerForColumn("parent_type") == TRItemTypeGISLayer &&
            !takeLayerOfRow(rs, *item))
            return;
        // The id is recorded before the push because the move leaves `item` empty.
        seen_.insert(item->itemID());
        items_.push_back(std::move(item));
    }

    // Members of a layer are shown or hidden with the layer. An item that
    // cannot belong to a layer sits there by mistake: it is left out, and
    // the rest of the listing goes on.
    static bool takeLayerOfRow(KSSqliteResultSet& rs, TRItem& item) {
        auto* member = dynamic_cast<TRGISLayerSupportItem*>(&item);
        if (!member) {
            KSLogError("Tagged item %lu inside GIS layer %lu can not belong to a layer",
                       item.itemID(), rs.unsignedIntegerForColumn("parent_id"));
            return false;
        }
        // The caller has checked that the parent is a GIS layer, so the parent's id is the layer's
        // id.
        member->setGISLayerID(rs.unsignedIntegerForColumn("parent_id"));
        // The layer's visibility replaces the item's own in the loaded object only; nothing is
        // written to the database. A missing value counts as hidden.
        if (auto* shown = dynamic_cast<TRShowOnMapSupportItem*>(&item))
            shown->setShowOnMap(rs.boolForColumnDefaultValue("parent_show_on_map", false));
        return true;
    }

    // Runs while appendRows is still stepping through its own rows, so two result sets are open at
    // once. Members are appended without being expanded in turn, which keeps the depth at one
    // level. If the query fails, the class stands in the listing without its members.
    void appendMembersOfClass(uint64_t classID) {
        auto rs = dao_.sqliteDB()->executeQuery(kMembersOfClass, TRItemTypeGISLayer, classID);
        if (!rs)
            return;
        while (rs->next())
            appendItemOfRow(*rs);
    }

    TRUserDataDAO& dao_;
    TRUserDataDAO::ItemList items_;
    std::unordered_set<uint64_t> seen_;
};

} // namespace

// ---- Tags ----

bool TRUserDataDAO::addTagIdTo(const std::optional<std::string>& name, uint64_t* idTo,
                               KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    // A known name answers with its existing id and writes nothing, so repeated calls do not
    // create a second tag. idTo may be null if the id is not wanted.
    if (uint64_t existing = tagIDOfExactName(db, name)) {
        if (idTo)
            *idTo = existing;
        return true;
    }
    // A sequence value of 0 signals failure, which also keeps 0 free to mean "no tag".
    uint64_t tagID = nextSequenceOfID(kTagSequenceID, error);
    if (tagID == 0)
        return false;
    // One past the highest index puts the new tag at the end of the list: if the highest is 7, the
    // new tag gets 8.
    int64_t orderIndex = maxOrderIndexOfTable("t_tag") + 1;
    double now = platform::wallSeconds();
    if (!update(db, error, kInsertTag, tagID, nameValue(name), orderIndex, now, now))
        return false;
    if (idTo)
        *idTo = tagID;
    return true;
}

// A missing or empty name answers 0 without a query, although addTagIdTo and removeTagFromItem do
// pass such names on to the lookup.
uint64_t TRUserDataDAO::tagIDOfTagNamed(const std::optional<std::string>& name) {
    if (!name || name->empty())
        return 0;
    return tagIDOfExactName(*m_sqliteDB, name);
}

std::vector<std::string>
TRUserDataDAO::allTagNamesMatchKeyword(const std::optional<std::string>& keyword) {
    std::shared_ptr<KSSqliteResultSet> rs;
    // Unlike the exact lookups, this is a substring search: the keyword "sea" becomes the pattern
    // "%sea%". LIKE ignores the case of ASCII letters by default in SQLite, and "%" or "_" inside
    // the keyword act as wildcards. Without a keyword all names are read.
    if (keyword && !keyword->empty())
        rs = m_sqliteDB->executeQuery("SELECT tag FROM t_tag WHERE tag like ? order by order_idx",
                                      KSFormat("%%%@%%", *keyword));
    else
        rs = m_sqliteDB->executeQuery("SELECT tag FROM t_tag order by order_idx");
    std::vector<std::string> names;
    while (rs && rs->next()) {
        std::optional<std::string> tag = rs->stringForColumnIndex(0);
        // A row without a usable name is reported and skipped, so one bad row does not cut the
        // list short.
        if (!tag || tag->empty()) {
            ks_detail::expectationFailed("tag && tag.length", __PRETTY_FUNCTION__, __FILE__,
                                         __LINE__);
            continue;
        }
        names.push_back(std::move(*tag));
    }
    return names;
}

std::vector<std::shared_ptr<TRUserTag>> TRUserDataDAO::allTagsWithDetail(bool detail) {
    // The rows are read first: counting runs queries of its own.
    std::vector<std::shared_ptr<TRUserTag>> tags;
    auto rs = m_sqliteDB->executeQuery("SELECT tag, id FROM t_tag order by order_idx");
    while (rs && rs->next()) {
        std::optional<std::string> title = rs->stringForColumnIndex(0);
        uint64_t tagID = rs->unsignedIntegerForColumnIndex(1);
        if (!title || title->empty() || tagID == 0) {
            ks_detail::expectationFailed("tagTitle && tagTitle.length && tagID != TRTagIDInvalid",
                                         __PRETTY_FUNCTION__, __FILE__, __LINE__);
            continue;
        }
        auto tag = std::make_shared<TRUserTag>();
        tag->setTagID(tagID);
        tag->setTitle(std::move(title));
        tags.push_back(std::move(tag));
    }
    // Costs at least one more query for each tag, so ask for detail only where the counts are
    // shown. Otherwise the count is left as the new tag object has it.
    if (detail)
        for (auto& tag : tags)
            tag->setSubItemCount(countOfItemsWithTagID(tag->tagID()));
    return tags;
}

// Sorts by the order index of the link, which is the item's own order of tags and independent of
// the order of the tag list.
std::vector<std::string> TRUserDataDAO::allTagNamesOfItemID(uint64_t itemID) {
    auto rs = m_sqliteDB->executeQuery(
        "SELECT tag FROM t_tag_lkp, t_tag WHERE t_tag.id = t_tag_lkp.tag_id AND "
        "t_tag_lkp.item_id = ? ORDER BY t_tag_lkp.order_idx",
        itemID);
    std::vector<std::string> names;
    while (rs && rs->next()) {
        std::optional<std::string> name = rs->stringForColumnIndex(0);
        if (KSExpect(name))
            names.push_back(std::move(*name));
    }
    return names;
}

// Collects ids in a set so that an item reached twice counts once. With the tag on item 5 and on
// class 9, whose members are 5 and 6, the set is {5, 6, 9} and the answer is 3. The class itself
// is counted too.
uint64_t TRUserDataDAO::countOfItemsWithTagID(uint64_t tagID) {
    platform::IndexSet itemIDs;
    std::vector<uint64_t> classIDs;
    auto rs = m_sqliteDB->executeQuery(
        "SELECT t_item.id, t_item.type FROM t_item, t_tag_lkp WHERE t_item.id = "
        "t_tag_lkp.item_id AND t_tag_lkp.tag_id = ?",
        tagID);
    while (rs && rs->next()) {
        uint64_t itemID = rs->unsignedIntegerForColumnIndex(0);
        uint64_t type = rs->unsignedIntegerForColumnIndex(1);
        if (type == TRItemTypeShortcut || itemID == 0)
            continue;
        itemIDs.insert(itemID);
        if (type == TRItemTypeFeatureClass)
            classIDs.push_back(itemID);
    }
    // The classes are expanded only after the rows above have been read, so the member queries do
    // not run inside that loop.
    for (uint64_t classID : classIDs) {
        platform::IndexSet members = itemIDsOfFeatureClassID(classID);
        itemIDs.insert(members.begin(), members.end());
    }
    return itemIDs.size();
}

std::optional<TRUserDataDAO::ItemList> TRUserDataDAO::itemsWithTagIDSortByTitle(uint64_t tagID,
                                                                                bool sortByTitle) {
    // Id 0 gives no list at all, while a tag without items, or a failed query, gives an empty one.
    if (tagID == 0)
        return std::nullopt;
    TaggedItemList list(*this);
    if (auto rs = m_sqliteDB->executeQuery(kTaggedItems, tagID))
        list.appendRows(*rs, true);
    ItemList items = list.take();
    // Unsorted, the list keeps the order of discovery, with the members of a class following it.
    if (sortByTitle)
        TRItem::sortByTitleOfItems(items);
    return items;
}

bool TRUserDataDAO::hasTagOfIDForItem(uint64_t tagID, const std::shared_ptr<TRItem>& item) {
    if (tagID == 0 || !item || item->itemID() == 0)
        return false;
    KSSqliteDatabase& db = *m_sqliteDB;
    // The direct link is checked first; the class is looked up only when there is none.
    if (db.queryExist(kHasTagOfItem, item->itemID(), tagID))
        return true;
    // A layer's class describes its members: its tags are not the layer's.
    if (TRItemTypeOfClass(item->itemClass()) == TRItemTypeGISLayer)
        return false;
    // A class id of 0 means the item has no class to inherit tags from.
    uint64_t classID = TRAssociatedClassIDOfItem(item.get());
    return classID != 0 && db.queryExist(kHasTagOfItem, classID, tagID);
}

bool TRUserDataDAO::addTagToItem(const std::optional<std::string>& name,
                                 const std::shared_ptr<TRItem>& item, KSError* error) {
    if (!taggableItem(item, error))
        return false;
    uint64_t tagID = 0;
    if (!addTagIdTo(name, &tagID, error))
        return false;
    uint64_t itemID = item->itemID();
    // The index is counted per item, so the new tag comes last among this item's tags whatever its
    // place in the tag list.
    int64_t orderIndex = maxTagOrderIndexOfItemID(itemID) + 1;
    if (!update(*m_sqliteDB, error, kInsertTagOfItem, itemID, tagID, orderIndex))
        return false;
    return updateItemDateOfID(itemID, error);
}

bool TRUserDataDAO::removeTagFromItem(const std::optional<std::string>& name,
                                      const std::shared_ptr<TRItem>& item, KSError* error) {
    if (!taggableItem(item, error))
        return false;
    KSSqliteDatabase& db = *m_sqliteDB;
    uint64_t tagID = tagIDOfExactName(db, name);
    // An unknown name can not be linked to the item, so this is a success and the item's date
    // stays as it was. When the name is known, only the link is deleted and the tag remains in
    // t_tag for other items.
    if (tagID == 0)
        return true;
    uint64_t itemID = item->itemID();
    if (!update(db, error, "DELETE FROM t_tag_lkp WHERE item_id = ? AND tag_id = ?", itemID, tagID))
        return false;
    return updateItemDateOfID(itemID, error);
}

bool TRUserDataDAO::removeTagOfID(uint64_t tagID) {
    if (tagID == 0)
        return true;
    KSSqliteDatabase& db = *m_sqliteDB;
    // The links go first, and && stops at a failure, so the tag is not deleted while links to it
    // may remain. The dates of the items that carried it are not updated here.
    return db.executeUpdate("DELETE FROM t_tag_lkp WHERE tag_id = ?", tagID) &&
           db.executeUpdate("DELETE FROM t_tag WHERE id = ?", tagID);
}

bool TRUserDataDAO::changeTagsOrderFromIDToID(uint64_t fromID, uint64_t toID, KSError* error) {
    // Names t_tag as the table to reorder, which is the order allTagNamesMatchKeyword and
    // allTagsWithDetail follow. The order of tags within an item is kept in t_tag_lkp.
    return changeOrderOfTableFromIDToID("t_tag", fromID, toID, error);
}
