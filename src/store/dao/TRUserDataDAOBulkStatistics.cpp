// Questions the screens ask about a selection before they offer an action:
// is there any item of a kind, any track with times, any media or files,
// how many, which types, which custom properties. Each walks the selected
// items and then their containers, one query per container for all its
// direct children, and stops at the first match where a yes is enough.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/values/DTValue.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/files/TRUserDataDirManager.h"
#include "store/media/TRStaticMediaInfo.h"
#include "store/traversal/TRUserItemTraversal.h"
#include "store/undo/TRStaticFileInfo.h"

using namespace TRUserDataDAOQueries;

namespace {

// Bit tested against coord_dimension in t_shape. In SQLite, & binds tighter than >, so
// "coord_dimension & ? > 0" means (coord_dimension & 4) > 0 without brackets: 7 gives 4 and
// matches, 3 gives 0 and does not.
constexpr uint64_t kCoordinateTimeStampFlag = 4;
// Bound to t_property.type, so properties of other types never reach the value queries below.
constexpr int32_t kPropertyTypeUserDefine = 2;
// Bound to t_property.value_type, and also passed to the decoder in idsOfValues, where it decides
// whether an image ID or a file ID is taken from the value.
constexpr int32_t kValueTypePhoto = 20;
constexpr int32_t kValueTypeFile = 21;

using TypeSet = TRUserDataDAO::TypeSet;

// Non-null values of user-defined properties of one value type, of one
// item or of a container's direct children.
constexpr const char* kValuesOfItem =
    "SELECT t_property_lkp.value FROM t_property_lkp, t_property WHERE "
    "t_property_lkp.property_id = t_property.id AND t_property_lkp.item_id = ? AND "
    "t_property.type = ? AND t_property.value_type = ? AND t_property_lkp.value IS NOT NULL";
// Takes the same three parameters in the same order as kValuesOfItem, with the parent's ID in
// place of the item's. That lets hasValue and idsOfValues run either text unchanged. The join on
// parent_id reaches one level down only.
constexpr const char* kValuesOfChildren =
    "SELECT t_property_lkp.value FROM t_property_lkp, t_property, t_item WHERE "
    "t_property_lkp.property_id = t_property.id AND t_property_lkp.item_id = t_item.id AND "
    "t_item.parent_id = ? AND t_property.type = ? AND t_property.value_type = ? AND "
    "t_property_lkp.value IS NOT NULL";

// The SQL must take exactly an ID, a property type and a value type, in that order. If exists
// gives no answer, the result is no. The value is not decoded, so any non-null blob counts as
// present.
bool hasValue(KSSqliteDatabase& db, const char* sql, uint64_t id, int32_t valueType) {
    return exists(db, nullptr, sql, id, kPropertyTypeUserDefine, valueType).value_or(false);
}

// The ids a set of encoded values holds (0 where a value holds none); the
// rows are read before anything else asks the connection.
std::vector<uint64_t> idsOfValues(KSSqliteDatabase& db, const char* sql, uint64_t id,
                                  int32_t valueType) {
    std::vector<uint64_t> ids;
    // A query that yields no result set gives an empty list, the same as one without rows.
    auto rs = query(db, nullptr, sql, id, kPropertyTypeUserDefine, valueType);
    while (rs && rs->next()) {
        std::optional<platform::Bytes> blob = rs->dataForColumnIndex(0);
        std::optional<DTValue> value = DTValue::valueFromCustomPropertyBlobOfPropertyValueType(
            blob ? DTBytesView(*blob) : std::nullopt, TRPropertyValueType(valueType));
        // A value that cannot be decoded still takes a place in the list, as 0, so the counting
        // callers can log it and skip it.
        if (!value)
            ids.push_back(0);
        else if (valueType == kValueTypePhoto)
            ids.push_back(TRPropertyRelationItem::imageIDFromValue(&*value));
        else
            ids.push_back(TRPropertyRelationItem::fileIDFromValue(&*value));
    }
    if (rs)
        rs->close();
    return ids;
}

// Finds the already loaded object for an ID handed out by the traversal. Null entries in the
// selection are passed over. An ID that is not in the selection gives nullptr, which the callers'
// dynamic_cast turns into "not classified".
std::shared_ptr<TRItem> rootObjectOfID(const TRUserDataDAO::ItemList& rootItems, uint64_t itemID) {
    for (const auto& item : rootItems)
        if (item && item->itemID() == itemID)
            return item;
    return nullptr;
}

// Runs SQL with a single ID parameter and hands each row to the callback, which may read several
// columns. The ID need not be a container: the media count passes item IDs too. The callback runs
// while the result set is still open, so it should only store what it reads and leave further
// queries until this returns.
void collectColumn(KSSqliteDatabase& db, std::string_view sql, uint64_t containerID,
                   const std::function<void(KSSqliteResultSet&)>& row) {
    auto rs = query(db, nullptr, sql, containerID);
    while (rs && rs->next())
        row(*rs);
    if (rs)
        rs->close();
}

} // namespace

// ---- Is there any ...

bool TRUserDataDAO::hasAtLeastOneItemWithTypesFromRootItemsOnlyInCategory(const TypeSet& types,
                                                                          const ItemList& rootItems,
                                                                          bool onlyInCategory) {
    // With no types there is nothing to match, and returning here also keeps an empty IN() list
    // from being built.
    if (types.empty())
        return false;
    // Built once and reused for each container; only the bound container ID changes between runs.
    std::string sql = KSFormat("SELECT 1 FROM t_item WHERE parent_id = ? AND type IN(%@)",
                               placeholders(types.size()));
    return existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        onlyInCategory,
        [&](uint64_t, uint32_t itemType, bool) { return types.count(itemType) > 0; },
        [&](uint64_t containerID) {
            // The order follows the placeholders: the container ID for parent_id first, then one
            // value per type. Two types therefore give three arguments.
            platform::Array arguments{platform::Value(containerID)};
            for (uint64_t type : types)
                arguments.emplace_back(type);
            auto rs = m_sqliteDB->executeQueryWithArguments(sql, arguments);
            return queryHasRow(*m_sqliteDB, nullptr, rs).value_or(false);
        });
}

// Times are looked for in the shapes of track paths only. A selected item is checked by its own
// ID, a container through one join over its direct children.
bool TRUserDataDAO::hasTrackPathWithTimeFromRootItems(const ItemList& rootItems) {
    KSSqliteDatabase& db = *m_sqliteDB;
    return existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        false,
        [&](uint64_t itemID, uint32_t itemType, bool) {
            // The type is compared first, so t_shape is not queried for items of other kinds.
            return itemType == TRItemTypeTrackPath &&
                   exists(db, nullptr,
                          "SELECT 1 FROM t_shape WHERE item_id = ? AND coord_dimension & ? > 0",
                          itemID, kCoordinateTimeStampFlag)
                       .value_or(false);
        },
        [&](uint64_t containerID) {
            return exists(db, nullptr,
                          "SELECT 1 FROM t_item, t_shape WHERE t_shape.item_id = t_item.id AND "
                          "parent_id = ? AND type = ? AND coord_dimension & ? > 0",
                          containerID, TRItemTypeTrackPath, kCoordinateTimeStampFlag)
                .value_or(false);
        });
}

// Unlike the track, link and media checks, this one passes true for onlyInCategory to the
// traversal.
bool TRUserDataDAO::hasItemAssociatedFeatureClassFromRootItems(const ItemList& rootItems) {
    return existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        true,
        [&](uint64_t itemID, uint32_t, bool) {
            // The class is asked for only when the selected object is a TRClassifiedItem. A
            // missing object casts to null and answers no.
            auto item = rootObjectOfID(rootItems, itemID);
            return dynamic_cast<TRClassifiedItem*>(item.get()) &&
                   featureClassIDOfItemID(itemID) != 0;
        },
        [&](uint64_t containerID) {
            // The comparison with 0 leaves out both items with a stored 0 and items with NULL,
            // since NULL > 0 is not true in SQL.
            return exists(*m_sqliteDB, nullptr,
                          "SELECT 1 FROM t_item WHERE parent_id = ? AND feature_class_id > ?",
                          containerID, 0)
                .value_or(false);
        });
}

// A link counts whichever end the item is on. For a selected item one query tests both ends.
bool TRUserDataDAO::hasLinkOfTypeFromRootItems(uint32_t linkType, const ItemList& rootItems) {
    KSSqliteDatabase& db = *m_sqliteDB;
    return existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        false,
        [&](uint64_t itemID, uint32_t, bool) {
            return exists(db, nullptr,
                          "SELECT 1 FROM t_link WHERE type = ? AND (from_item_id = ? OR "
                          "to_item_id = ?)",
                          linkType, itemID, itemID)
                .value_or(false);
        },
        [&](uint64_t containerID) {
            // For children each end has its own join, because t_item can be matched to only one
            // end at a time. The second query runs only when the first finds nothing.
            return exists(db, nullptr,
                          "SELECT 1 FROM t_link, t_item WHERE t_item.id = t_link.from_item_id AND "
                          "t_link.type = ? AND t_item.parent_id = ?",
                          linkType, containerID)
                       .value_or(false) ||
                   exists(db, nullptr,
                          "SELECT 1 FROM t_link, t_item WHERE t_item.id = t_link.to_item_id AND "
                          "t_link.type = ? AND t_item.parent_id = ?",
                          linkType, containerID)
                       .value_or(false);
        });
}

bool TRUserDataDAO::hasMediaAttachmentFromRootItemsIncludePhotoCustomPropertyValue(
    const ItemList& rootItems, bool includePhotoCustomPropertyValue) {
    KSSqliteDatabase& db = *m_sqliteDB;
    return existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        false,
        [&](uint64_t itemID, uint32_t, bool) {
            // The item's own media is checked first; the property tables are read only if there is
            // none and the caller wants photo values included.
            return mediaIDOfItemID(itemID) != 0 ||
                   (includePhotoCustomPropertyValue &&
                    hasValue(db, kValuesOfItem, itemID, kValueTypePhoto));
        },
        [&](uint64_t containerID) {
            // As with classes, image_id > 0 rules out NULL as well as 0.
            return exists(db, nullptr, "SELECT 1 FROM t_item WHERE parent_id = ? AND image_id > ?",
                          containerID, 0)
                       .value_or(false) ||
                   (includePhotoCustomPropertyValue &&
                    hasValue(db, kValuesOfChildren, containerID, kValueTypePhoto));
        });
}

// Files are found solely as values of user-defined file properties here; no column of t_item is
// consulted, as image_id is for media.
bool TRUserDataDAO::hasFileAttachmentFromRootItems(const ItemList& rootItems) {
    KSSqliteDatabase& db = *m_sqliteDB;
    return existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        false,
        [&](uint64_t itemID, uint32_t, bool) {
            return hasValue(db, kValuesOfItem, itemID, kValueTypeFile);
        },
        [&](uint64_t containerID) {
            return hasValue(db, kValuesOfChildren, containerID, kValueTypeFile);
        });
}

// ---- How many media and files

namespace {

// Adds up media and remembers the first one. It writes straight into the referenced info, which
// must outlive it. The folder may be null, in which case no picture or path is loaded.
struct MediaCounter {
    TRStaticMediaInfo& info;
    TRUserDataDirManager* folder;
    bool onlyCount;

    // Media without a known file type are ignored entirely: they add to no total and cannot become
    // the first. The attachment flag separates an item's own media from photo property values.
    void count(uint64_t mediaID, const std::optional<std::string>& fileType, bool attachment) {
        if (!fileType)
            return;
        bool image = KSString::isImageFileExtension(*fileType);
        if (image) {
            // Attached images are counted in both totals, so attachmentImageCount is a part of
            // imageCount. One attached image plus one image from a photo value gives imageCount 2
            // and attachmentImageCount 1.
            ++info.imageCount;
            if (attachment)
                ++info.attachmentImageCount;
        } else if (KSString::isVideoFileExtension(*fileType)) {
            ++info.videoCount;
        }
        // A firstMediaID of 0 means none has been chosen yet. Once it is set, later media only
        // change the totals, so the picture is loaded at most once.
        if (onlyCount || info.firstMediaID != 0)
            return;
        info.firstMediaID = mediaID;
        info.firstMediaFileType = fileType;
        if (image && folder) {
            info.firstImage = folder->imageOfIDScale(mediaID, 1.0);
            info.firstMediaFilePath = folder->imageFilePathOfID(mediaID);
        }
    }
};

} // namespace

// Counts uses, not distinct media: an image set on two items counts twice. After a quit the
// returned info holds whatever was counted up to then.
std::shared_ptr<TRStaticMediaInfo> TRUserDataDAO::staticMediaAttachmentFromRootItemsOnlyCountQuit(
    const ItemList& rootItems, bool onlyCount, const KSQuitFlag* quit) {
    auto info = std::make_shared<TRStaticMediaInfo>();
    MediaCounter counter{*info, m_dirManager.get(), onlyCount};
    KSSqliteDatabase& db = *m_sqliteDB;
    // Own media first (attachments), then photo values; NO once quit.
    auto countOf = [&](const char* mediaSQL, const char* valuesSQL, uint64_t id) {
        // The rows are gathered before counting, because count may load a picture and should not
        // do so while this result set is open.
        std::vector<std::pair<uint64_t, std::optional<std::string>>> media;
        collectColumn(db, mediaSQL, id, [&](KSSqliteResultSet& rs) {
            media.emplace_back(rs.unsignedIntegerForColumnIndex(0), rs.stringForColumnIndex(1));
        });
        for (const auto& [mediaID, fileType] : media)
            counter.count(mediaID, fileType, true);
        // Running after the item's own media, photo values supply the first medium only if nothing
        // was chosen before them.
        for (uint64_t imageID : idsOfValues(db, valuesSQL, id, kValueTypePhoto)) {
            if (KSQuitRequested(quit))
                return false;
            if (imageID == 0) {
                KSLogError("A photo value of item or under container (%lu) has no image.", id);
                continue;
            }
            // The value holds only an ID, so the file type is looked up separately; if none is
            // found, count ignores the medium.
            counter.count(imageID, imagePresentFileTypeOfID(imageID), false);
        }
        return true;
    };
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerStartBlockContainerEndBlockQuit(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        false,
        [&](uint64_t itemID, uint32_t, bool) {
            // The columns must stay in this order, since countOf reads the ID at index 0 and the
            // file type at index 1. The inner join drops items whose image_id has no row in
            // t_image.
            return countOf("SELECT image_id, file_type FROM t_item, t_image WHERE "
                           "t_item.image_id = t_image.id AND t_item.id = ?",
                           kValuesOfItem, itemID);
        },
        [&](uint64_t containerID) {
            return countOf("SELECT image_id, file_type FROM t_item, t_image WHERE "
                           "t_item.image_id = t_image.id AND t_item.parent_id = ?",
                           kValuesOfChildren, containerID);
        },
        nullptr, quit);
    return info;
}

std::shared_ptr<TRStaticFileInfo> TRUserDataDAO::staticFileAttachmentFromRootItemsOnlyCountQuit(
    const ItemList& rootItems, bool onlyCount, const KSQuitFlag* quit) {
    auto info = std::make_shared<TRStaticFileInfo>();
    KSSqliteDatabase& db = *m_sqliteDB;
    // Serves selected items and containers alike; only the SQL decides whether the ID is matched
    // as item or parent. It returns false once a quit is requested.
    auto countOf = [&](const char* valuesSQL, uint64_t id) {
        for (uint64_t fileID : idsOfValues(db, valuesSQL, id, kValueTypeFile)) {
            if (KSQuitRequested(quit))
                return false;
            if (fileID == 0) {
                KSLogError("A file value of item or under container (%lu) has no file.", id);
                continue;
            }
            // Each value with a file ID counts, so the same file on two items counts twice. The
            // name is looked up for the first file alone, and not at all when only the count is
            // wanted.
            info->setFileCount(info->fileCount() + 1);
            if (!onlyCount && info->firstFileID() == 0) {
                info->setFirstFileID(fileID);
                info->setFirstFileName(nameWithExtensionOfFileID(fileID));
            }
        }
        return true;
    };
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerStartBlockContainerEndBlockQuit(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        false, [&](uint64_t itemID, uint32_t, bool) { return countOf(kValuesOfItem, itemID); },
        [&](uint64_t containerID) { return countOf(kValuesOfChildren, containerID); }, nullptr,
        quit);
    return info;
}

// ---- Which properties, types and classes

TRUserDataDAO::PropertyList
TRUserDataDAO::relatedCustomPropertiesFromRootItems(const ItemList& rootItems) {
    // The vector keeps the order in which classes are met, while the set rejects repeats. IDs
    // arriving as 5, 0, 5, 3 leave 5, 3.
    std::vector<uint64_t> classIDs;
    std::set<uint64_t> seen;
    auto take = [&](uint64_t classID) {
        if (classID != 0 && seen.insert(classID).second)
            classIDs.push_back(classID);
    };
    // Kept in a variable because the same traversal is used again below for the public properties.
    auto traversal =
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this());
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        traversal, true,
        [&](uint64_t itemID, uint32_t, bool) {
            auto item = rootObjectOfID(rootItems, itemID);
            if (dynamic_cast<TRClassifiedItem*>(item.get()))
                take(featureClassIDOfItemID(itemID));
            // True keeps the walk going: all classes are wanted, so there is no early stop as in
            // the yes-or-no checks.
            return true;
        },
        [&](uint64_t containerID) {
            collectColumn(
                *m_sqliteDB, "SELECT DISTINCT feature_class_id FROM t_item WHERE parent_id = ?",
                containerID,
                [&](KSSqliteResultSet& rs) { take(rs.unsignedIntegerForColumnIndex(0)); });
            return true;
        });

    // Class properties come first, in the order the classes were met, and public ones follow.
    // Classes the manager does not know, and relations without a property, are skipped.
    PropertyList properties;
    for (uint64_t classID : classIDs) {
        auto featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(classID);
        if (!featureClass)
            continue;
        for (const auto& relation : featureClass->customPropertyRelations())
            if (relation && relation->property())
                properties.push_back(relation->property());
    }
    PropertyList publicProperties = relatedPublicCustomPropertiesWithTraversal(traversal);
    properties.insert(properties.end(), publicProperties.begin(), publicProperties.end());
    return properties;
}

// Joins the types of the selected items themselves with those of their containers' children; the
// set merges repeats across containers, while DISTINCT only does so within one.
TRUserDataDAO::TypeSet TRUserDataDAO::typesOfItemsFromRootItems(const ItemList& rootItems) {
    TypeSet types;
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        false,
        [&](uint64_t, uint32_t itemType, bool) {
            types.insert(itemType);
            return true;
        },
        [&](uint64_t containerID) {
            collectColumn(
                *m_sqliteDB, "SELECT DISTINCT type FROM t_item WHERE parent_id = ?", containerID,
                [&](KSSqliteResultSet& rs) { types.insert(rs.unsignedIntegerForColumnIndex(0)); });
            return true;
        });
    return types;
}

TRUserDataDAO::TypeSet
TRUserDataDAO::typesOfItemsInCategory(const std::shared_ptr<TRItem>& category) {
    TypeSet types;
    if (!category)
        return types;
    // There is no root item callback, so the category's own type is not added on its own account;
    // types come only from children of the containers visited.
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO({category}, shared_from_this()),
        true, nullptr, [&](uint64_t containerID) {
            collectColumn(
                *m_sqliteDB, "SELECT DISTINCT type FROM t_item WHERE parent_id = ?", containerID,
                [&](KSSqliteResultSet& rs) { types.insert(rs.unsignedIntegerForColumnIndex(0)); });
            return true;
        });
    return types;
}

// Looks at direct children only, with no traversal into deeper containers. Items with a NULL class
// are filtered out in the query, and a category without classified children gives an empty set.
platform::IndexSet TRUserDataDAO::featureClassIDsOfItemsInCategoryOfID(uint64_t categoryID) {
    platform::IndexSet classIDs;
    collectColumn(*m_sqliteDB,
                  "SELECT DISTINCT feature_class_id FROM t_item WHERE parent_id = ? AND "
                  "feature_class_id IS NOT NULL",
                  categoryID, [&](KSSqliteResultSet& rs) {
                      classIDs.insert(rs.unsignedIntegerForColumnIndex(0));
                  });
    return classIDs;
}
