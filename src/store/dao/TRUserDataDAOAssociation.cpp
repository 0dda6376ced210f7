// Binding items to a feature class and releasing them, merging the values
// of another class's properties through a key, and links between the
// members of two classes.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"

using namespace TRUserDataDAOQueries;

namespace {

// The type of a layer's own row in t_item. A layer can carry a feature class id as its members do,
// so queries for the members of a class compare with this value to leave the layer itself out.
constexpr uint32_t kItemTypeGISLayer = 70;

// Function, file and line passed on are those of this helper, so the condition text is what tells
// the callers apart. The caller still has to return by itself.
void logFailedExpectation(const char* condition) {
    ks_detail::expectationFailed(condition, __PRETTY_FUNCTION__, __FILE__, __LINE__);
}

// Matches by object or by property id, so a separately loaded copy of the same property is found
// too. Returns null when the class has no such relation; addReceivingProperty then goes on without
// a default.
std::shared_ptr<TRPropertyRelationItem> relationOfProperty(const TRUserFeatureClass& featureClass,
                                                           const TRPropertyItem& property) {
    for (const auto& relation : featureClass.customPropertyRelations())
        if (relation && relation->property() &&
            (relation->property().get() == &property ||
             relation->property()->propertyID() == property.propertyID()))
            return relation;
    return nullptr;
}

// Name and value type must both agree. A text property "height" is not reused for a numeric
// "height"; the merge then adds a second property of that name, since values of one type cannot be
// filed under the other.
std::shared_ptr<TRPropertyRelationItem> relationNamed(const TRUserFeatureClass& featureClass,
                                                      const std::string& name,
                                                      TRPropertyValueType valueType) {
    for (const auto& relation : featureClass.customPropertyRelations())
        if (relation && relation->property() && relation->property()->name() == name &&
            relation->property()->valueType() == valueType)
            return relation;
    return nullptr;
}

// One merge: the receiving definitions by target property id and the
// copies made of the target's images, shared by every receiving item.
struct MergeState {
    // Filled completely before the first item is matched; copyMatchedValues uses it to pick the
    // rows to read and to find where they go.
    std::map<uint64_t, std::shared_ptr<TRPropertyItem>> receivingOfTargetID;
    // Target image id to the id of its copy. An image used by several items, or by a default and
    // an item, is copied once per merge and the copy is shared.
    std::map<uint64_t, uint64_t> copiedImageIDs;

    // The copy of the target image; made on first use.
    bool copyOfImage(TRUserDataDAO& dao, uint64_t imageID, uint64_t* copyID, KSError* error) {
        auto found = copiedImageIDs.find(imageID);
        if (found != copiedImageIDs.end()) {
            *copyID = found->second;
            return true;
        }
        if (!dao.addImageWithFileLinkOfImageIDAddedImageIDTo(imageID, copyID, error))
            return false;
        // Recorded only after the copy succeeded, so a failed copy leaves no entry that a later
        // call could return.
        copiedImageIDs.emplace(imageID, *copyID);
        return true;
    }

    // The ids for an SQL IN list, for example "12,15". They are formatted straight into the
    // statement, which is possible because they are plain numbers. The list is empty when nothing
    // is merged, and the caller skips the query in that case.
    std::string mergedIDList() const {
        std::string list;
        for (const auto& entry : receivingOfTargetID)
            list += (list.empty() ? "" : ",") + KSFormat("%llu", entry.first);
        return list;
    }
};

// Empties the receiving property's values on the class's items (the class
// keeps its default) and deletes the images or files they held.
bool clearReceivingValues(TRUserDataDAO& dao, const TRPropertyRelationItem& relation,
                          uint64_t classID, KSError* error) {
    // The relation must have a property; relationNamed returns only relations that do.
    const TRPropertyItem& property = *relation.property();
    uint64_t propertyID = property.propertyID();
    // The ids are collected before the update below, because the values it sets to NULL are what
    // names the images and files. For other value types both sets stay empty.
    platform::IndexSet imageIDs;
    platform::IndexSet fileIDs;
    if (property.valueType() == TRPropertyValueTypePhoto) {
        imageIDs = dao.allImageIDsOfPhotoPropertyID(propertyID);
        // The class keeps its default value, so the image that value names has to survive.
        imageIDs.erase(TRPropertyRelationItem::imageIDFromValue(&relation.value()));
    } else if (property.valueType() == TRPropertyValueTypeFile) {
        fileIDs = dao.allFileIDsOfFilePropertyID(propertyID);
        fileIDs.erase(TRPropertyRelationItem::fileIDFromValue(&relation.value()));
    }
    // The values go first and the images and files after them, so a failed update deletes nothing
    // that is still referred to.
    return update(*dao.sqliteDB(), error,
                  "UPDATE t_property_lkp SET value = NULL WHERE property_id = ? AND item_id "
                  "IN(SELECT id FROM t_item WHERE feature_class_id = ?)",
                  propertyID, classID) &&
           dao.deleteImagesOfIDs(imageIDs, error) && dao.deleteFilesOfIDs(fileIDs, error);
}

// A new private property of the receiving class with the target's default
// (its image copied).
std::shared_ptr<TRPropertyItem>
addReceivingProperty(TRUserDataDAO& dao, MergeState& state, const TRPropertyItem& property,
                     const std::string& name, const TRUserFeatureClass& targetClass,
                     uint64_t classID, TRUserDataDAO::PropertyList& publicProperties,
                     TRUserDataDAO::RelationList* addedRelations, KSError* error) {
    // An empty default means the target class has no relation for this property, and the new
    // property is then inserted without one.
    std::optional<DTValue> defaultValue;
    if (auto targetRelation = relationOfProperty(targetClass, property))
        defaultValue = targetRelation->value();
    if (defaultValue && property.valueType() == TRPropertyValueTypePhoto) {
        uint64_t imageID = TRPropertyRelationItem::imageIDFromValue(&*defaultValue);
        uint64_t copyID = 0;
        if (imageID != 0) {
            // The receiving property needs an image of its own: a later merge into it runs
            // clearReceivingValues, which deletes images, and that must not take away the
            // target's. A default with image id 0 names no image and is passed on unchanged.
            if (!state.copyOfImage(dao, imageID, &copyID, error))
                return nullptr;
            defaultValue = TRPropertyRelationItem::valueOfImageID(copyID);
        }
    }
    uint64_t propertyID = 0;
    if (!dao.insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
            name, TRItemPropertyTypeUserDefine, property.valueType(), property.optionalValues(),
            defaultValue ? &*defaultValue : nullptr, classID, &publicProperties, &propertyID,
            error))
        return nullptr;
    // Built in memory to match the row just inserted, so the merge can use the definition without
    // loading the class again.
    auto added = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
        propertyID, TRItemPropertyTypeUserDefine, property.valueType(), name, classID);
    added->setOptionalValues(property.optionalValues());
    // Only properties created here are reported; one that existed and was merely emptied does not
    // appear in the caller's list.
    if (addedRelations)
        addedRelations->push_back(TRPropertyRelationItem::relationWithPropertyAndValue(
            TRPropertyItem::itemWithProperty(added.get()),
            defaultValue ? &*defaultValue : nullptr));
    return added;
}

// The target item's values of the merged properties go to the receiving
// item; photo values name the merge's copy of their image.
bool copyMatchedValues(TRUserDataDAO& dao, MergeState& state, uint64_t receivingItemID,
                       uint64_t targetItemID, KSError* error) {
    // Reads just the merged properties of the target item. The map must not be empty here, or the
    // IN list would have no entries.
    auto rs = query(*dao.sqliteDB(), error,
                    KSFormat("SELECT property_id, value FROM t_property_lkp WHERE item_id = ? AND "
                             "property_id IN(%@)",
                             state.mergedIDList()),
                    targetItemID);
    if (!rs)
        return false;
    struct Row {
        uint64_t propertyID;
        std::optional<platform::Bytes> blob;
    };
    // The rows are read out completely before the first write, because the loop below writes to
    // the table this query reads.
    std::vector<Row> rows;
    while (rs->next())
        rows.push_back({rs->unsignedIntegerForColumnIndex(0),
                        rs->columnIndexIsNull(1) ? std::nullopt : rs->dataForColumnIndex(1)});
    for (Row& row : rows) {
        auto found = state.receivingOfTargetID.find(row.propertyID);
        if (found == state.receivingOfTargetID.end())
            continue;
        const TRPropertyItem& receiving = *found->second;
        // A NULL photo value skips the image step and is written as NULL.
        if (receiving.valueType() == TRPropertyValueTypePhoto && row.blob) {
            std::optional<DTValue> value = DTValue::valueFromCustomPropertyBlobOfPropertyValueType(
                DTBytesView(*row.blob), TRPropertyValueTypePhoto);
            uint64_t imageID = value ? TRPropertyRelationItem::imageIDFromValue(&*value) : 0;
            uint64_t copyID = 0;
            // A value that cannot be decoded, or that names no image, is copied byte for byte.
            if (imageID != 0) {
                if (!state.copyOfImage(dao, imageID, &copyID, error))
                    return false;
                row.blob = TRPropertyRelationItem::valueOfImageID(copyID).propertyValueBlob();
            }
        }
        // The value moves to another item and another property. If target property 15 is received
        // by property 40, the target item's row for 15 becomes the receiving item's row for 40.
        platform::Dictionary values{
            {"item_id", platform::Value(receivingItemID)},
            {"property_id", platform::Value(receiving.propertyID())},
            {"value", row.blob ? platform::Value(*row.blob) : platform::Value()}};
        if (!dao.sqliteDB()->executeReplaceIntoTableWithValues("t_property_lkp", values, error))
            return false;
    }
    return true;
}

} // namespace

// Checks that the item may take a class of this type and leaves the work to the general update,
// which is asked to bind the class without removing original tags or applying a title.
bool TRUserDataDAO::associateItemWithFeatureClassStyleChangedByValues(
    const std::shared_ptr<TRItem>& item, const std::shared_ptr<TRUserFeatureClass>& featureClass,
    TRStyleDictionary* styleChangedByValues, KSError* error) {
    // The cast of a null item gives null, so a missing item fails the same check as one that
    // cannot be classified.
    auto* classified = dynamic_cast<TRClassifiedItem*>(item.get());
    if (!featureClass || !classified ||
        !classified->canBeAssociatedWithClassType(featureClass->preferType())) {
        logFailedExpectation("[item conformsToProtocol:@protocol(TRClassifiedItem)] && "
                             "[(id<TRClassifiedItem>)item "
                             "canBeAssociatedWithClassType:featureClass.preferType]");
        return false;
    }
    return updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
        item->itemID(), featureClass, true, false, false, {}, nullptr, styleChangedByValues,
        nullptr, error);
}

// Releases an item, or a GIS layer together with its members, from its feature class. The private
// properties are turned into public ones first; only then are the class ids cleared.
bool TRUserDataDAO::removeFeatureClassOfItem(const std::shared_ptr<TRItem>& item, KSError* error) {
    if (!KSExpect(item != nullptr))
        return false;
    uint64_t itemID = item->itemID();
    uint64_t classID = TRAssociatedClassIDOfItem(item.get());
    bool isLayer = TRItemTypeOfClass(item->itemClass()) == kItemTypeGISLayer;
    // The items whose properties are converted: the members in the case of a layer, otherwise the
    // item alone.
    platform::IndexSet affectedIDs;
    if (isLayer) {
        // The layer's own values are styling leftovers; the members carry
        // the data.
        clearAllPrivateCustomPropertiesForItemOfID(itemID, nullptr);
        affectedIDs = subitemIDsOfItemIDShouldBeTypes(itemID, {});
    } else {
        affectedIDs.insert(itemID);
    }
    // Runs before the class id is cleared, so a failure here leaves the binding in the table.
    // Without a class there is nothing to convert, but the updates below still run.
    if (classID != 0 && !affectedIDs.empty()) {
        // Fetched once and handed to the conversion of every affected item; if the list cannot be
        // had, an empty one is used.
        PropertyList publicProperties = allPublicCustomProperties().value_or(PropertyList());
        for (uint64_t affectedID : affectedIDs)
            if (!changeAllPrivateCustomPropertiesToPublicForItemOfIDAllPublicCustomProperties(
                    affectedID, publicProperties, error))
                return false;
    }
    double now = platform::wallSeconds();
    if (!update(*m_sqliteDB, error,
                "UPDATE t_item SET feature_class_id = NULL, update_date = ? WHERE id = ?", now,
                itemID))
        return false;
    // A layer's members are reached through parent_id, and they get the same update date as the
    // layer. For a single item the work is already done.
    return !isLayer ||
           update(*m_sqliteDB, error,
                  "UPDATE t_item SET feature_class_id = NULL, update_date = ? WHERE parent_id = ?",
                  now, itemID);
}

// Copies property values from the members of one class to the matching members of another. It
// first prepares a receiving property for each merged one, then has the relationship walk pair the
// items and call copyValues for the pairs. A property reused from an earlier merge loses its old
// values before the matching starts.
bool TRUserDataDAO::
    featureClassMergePropertiesOfTargetFeatureClassWithPropertyAndTargetPropertyNamePrefixOnProgressAddedPropertyRelationsAddToMatchedItemCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, const PropertyList& properties,
        const std::shared_ptr<TRUserFeatureClass>& targetFeatureClass,
        const std::shared_ptr<TRPropertyItem>& property,
        const std::shared_ptr<TRPropertyItem>& targetProperty,
        const std::optional<std::string>& namePrefix, const KSProgressBlock& progress,
        RelationList* addedPropertyRelations, uint64_t* matchedItemCount,
        platform::IndexSet* changedItemIDs, platform::IndexSet* changedAndShownItemIDs,
        const KSQuitFlag* quit, KSError* error) {
    if (!KSExpect(featureClass && targetFeatureClass))
        return false;
    uint64_t classID = featureClass->itemID();
    // One list for the whole merge, passed on to each insert of a new property.
    PropertyList publicProperties = allPublicCustomProperties().value_or(PropertyList());
    MergeState state;
    for (const auto& merged : properties) {
        // A quit returns false like a failure but leaves the error untouched. Properties prepared
        // up to then are not undone here.
        if (KSQuitRequested(quit))
            return false;
        if (!merged)
            continue;
        // The prefix "B_" and the property "height" give "B_height". A second merge with the same
        // prefix finds that property again and refills it.
        std::string name = namePrefix.value_or("") + merged->name();
        std::shared_ptr<TRPropertyItem> receiving;
        if (auto existing = relationNamed(*featureClass, name, merged->valueType())) {
            // Without this, items that no longer have a match would keep the values of the earlier
            // merge.
            if (!clearReceivingValues(*this, *existing, classID, error))
                return false;
            receiving = existing->property();
        } else {
            receiving =
                addReceivingProperty(*this, state, *merged, name, *targetFeatureClass, classID,
                                     publicProperties, addedPropertyRelations, error);
            if (!receiving)
                return false;
        }
        // Keyed by the target's property id, since that is the id found in the rows to be copied.
        state.receivingOfTargetID[merged->propertyID()] = receiving;
    }

    // Captures the state by reference, which is fine because the block is used only within the
    // call below.
    RelationshipProcessBlock copyValues = [&](uint64_t receivingItemID, uint64_t targetItemID,
                                              bool* stop, KSError* stepError) {
        // Each receiving item takes the values of its first match only.
        *stop = true;
        // With no properties to merge, the pairing still runs and delivers its counts, and the
        // query with an empty id list is avoided.
        return state.receivingOfTargetID.empty() ||
               copyMatchedValues(*this, state, receivingItemID, targetItemID, stepError);
    };
    return processRelationshipFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyOnProcessOnProgressMatchedCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        featureClass, targetFeatureClass, property, targetProperty, copyValues, progress,
        matchedItemCount, changedItemIDs, changedAndShownItemIDs, quit, error);
}

// ---- Links between the members of two classes

bool TRUserDataDAO::
    buildLinkRelationshipOfTypeFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyClearLinksToTargetReverseLinkDirectionOnProgressLinkCountQuit(
        uint32_t linkType, const std::shared_ptr<TRUserFeatureClass>& featureClass,
        const std::shared_ptr<TRUserFeatureClass>& targetFeatureClass,
        const std::shared_ptr<TRPropertyItem>& property,
        const std::shared_ptr<TRPropertyItem>& targetProperty, bool clearLinksToTarget,
        bool reverseLinkDirection, const KSProgressBlock& progress, uint64_t* linkCount,
        const KSQuitFlag* quit, KSError* error) {
    if (KSQuitRequested(quit))
        return false;
    if (!KSExpect(featureClass && targetFeatureClass))
        return false;
    uint64_t classID = featureClass->itemID();
    uint64_t targetClassID = targetFeatureClass->itemID();
    // Only the stored direction changes; the matching below still runs from the class to the
    // target. With class 5 and target 9, links normally run from 5 to 9, and from 9 to 5 when
    // reversed.
    uint64_t fromClassID = reverseLinkDirection ? targetClassID : classID;
    uint64_t toClassID = reverseLinkDirection ? classID : targetClassID;
    // Removes the links of this type that an earlier build made in the same direction, so that
    // building again does not double them. Links in the opposite direction stay.
    if (!update(*m_sqliteDB, error,
                "DELETE FROM t_link WHERE type = ? AND from_item_id IN(SELECT id FROM t_item "
                "WHERE feature_class_id = ?) AND to_item_id IN(SELECT id FROM t_item WHERE "
                "feature_class_id = ?)",
                linkType, fromClassID, toClassID))
        return false;
    if (KSQuitRequested(quit))
        return false;
    // Goes further than the delete above: links of this type go whatever item is at their other
    // end. The target class sits at the "to" end, or at the "from" end when the direction is
    // reversed, hence the choice of column.
    if (clearLinksToTarget &&
        !update(*m_sqliteDB, error,
                KSFormat("DELETE FROM t_link WHERE type = ? AND %@ IN(SELECT id FROM t_item WHERE "
                         "feature_class_id = ?)",
                         reverseLinkDirection ? "from_item_id" : "to_item_id"),
                linkType, targetClassID))
        return false;
    if (KSQuitRequested(quit))
        return false;
    // The pairs are written in blocks, each taking its link ids at once, in
    // the order (and with the ids) one add per pair would give them.
    constexpr size_t kLinkBlockSize = 4096;
    LinkPairList pending;
    pending.reserve(kLinkBlockSize);
    // The list is cleared even when writing fails, so the same pairs are not offered twice.
    auto writePending = [&](KSError* stepError) {
        bool written = addLinksWithTypeFromItemIDsToItemIDs(linkType, pending, stepError);
        pending.clear();
        return written;
    };
    // The stop argument is left unnamed and unset, so an item is linked to all the matches it is
    // given, whereas the merge takes only the first.
    RelationshipProcessBlock addLink = [&](uint64_t itemID, uint64_t targetItemID, bool*,
                                           KSError* stepError) {
        if (reverseLinkDirection)
            pending.emplace_back(targetItemID, itemID);
        else
            pending.emplace_back(itemID, targetItemID);
        // For 10000 pairs this writes two full blocks of 4096 and leaves 1808 for the last call.
        return pending.size() < kLinkBlockSize || writePending(stepError);
    };
    // The remaining pairs are written only if the walk succeeded. When it returns false they are
    // dropped, while full blocks written before are not undone here.
    return processRelationshipFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyOnProcessOnProgressMatchedCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
               featureClass, targetFeatureClass, property, targetProperty, addLink, progress,
               linkCount, nullptr, nullptr, quit, error) &&
           writePending(error);
}

// Counts the links of the class by type, adding up both ends: 3 outgoing and 4 incoming links of
// one type give 7. A link between two members is met once in each pass and so adds 2. A query that
// fails adds nothing and is not reported.
std::map<uint32_t, uint64_t> TRUserDataDAO::linkTypeWithCountInfosOfItemsAssociatedFeatureClass(
    const std::shared_ptr<TRUserFeatureClass>& featureClass) {
    std::map<uint32_t, uint64_t> counts;
    if (!featureClass)
        return counts;
    for (const char* column : {"from_item_id", "to_item_id"}) {
        auto rs = m_sqliteDB->executeQuery(
            KSFormat("SELECT type, COUNT(1) AS count FROM t_link WHERE %@ IN(SELECT id FROM "
                     "t_item WHERE feature_class_id = ?) GROUP BY type",
                     column),
            featureClass->itemID());
        while (rs && rs->next())
            counts[rs->uintForColumnDefaultValue("type", 1)] +=
                rs->unsignedIntegerForColumnDefaultValue("count", 0);
    }
    return counts;
}

// Deletes the links that start or end at a member of the class, in two passes, outgoing first. If
// it stops between the passes, the outgoing links are already gone.
bool TRUserDataDAO::clearLinkRelationshipsOfTypeFromFeatureClassLinkCountQuit(
    uint32_t linkType, const std::shared_ptr<TRUserFeatureClass>& featureClass, uint64_t* linkCount,
    const KSQuitFlag* quit, KSError* error) {
    // Set before the checks, so the caller reads 0 and not an old number when the call fails
    // early.
    if (linkCount)
        *linkCount = 0;
    if (!KSExpect(featureClass != nullptr))
        return false;
    // Link type 0 stands for links of any type; 3 would add "type = 3 AND " in front.
    std::string typeCondition = linkType == 0 ? "" : KSFormat("type = %u AND ", linkType);
    for (const char* column : {"from_item_id", "to_item_id"}) {
        if (KSQuitRequested(quit))
            return false;
        std::string condition = KSFormat(
            "%@%@ IN(SELECT id FROM t_item WHERE feature_class_id = ?)", typeCondition, column);
        // The count has to come before the delete that uses the same condition. A caller that does
        // not ask for it saves the extra query.
        if (linkCount) {
            // Counted after the outgoing links went, so no link counts twice.
            auto rs = query(*m_sqliteDB, error, "SELECT COUNT(1) FROM t_link WHERE " + condition,
                            featureClass->itemID());
            if (!rs || !rs->next())
                return false;
            *linkCount += rs->unsignedIntegerForColumnIndex(0);
            rs->close();
            if (KSQuitRequested(quit))
                return false;
        }
        if (!update(*m_sqliteDB, error, "DELETE FROM t_link WHERE " + condition,
                    featureClass->itemID()))
            return false;
    }
    return true;
}

// Selects the members of a class, reads the named values of each and keeps the items that meet the
// conditions. The result is empty-handed (nullopt) only without a class; a failed query gives an
// empty map.
std::optional<std::map<uint64_t, std::vector<DTValue>>> TRUserDataDAO::
    itemIDAndValuesOfCustomPropertyNamesAssociatedFeatureClassAndCustomPropertyConditionsMustBeVisibleOnProgressQuit(
        const std::vector<std::string>& names,
        const std::shared_ptr<TRUserFeatureClass>& featureClass,
        const std::map<std::string, std::set<std::string>>& conditions, bool mustBeVisible,
        const KSProgressBlock& progress, const KSQuitFlag* quit) {
    if (!featureClass)
        return std::nullopt;
    uint64_t classID = featureClass->itemID();
    // A member of a GIS layer is visible when its layer is shown.
    auto rs = mustBeVisible
                  ? m_sqliteDB->executeQuery(
                        "SELECT t_item.id FROM t_item LEFT OUTER JOIN t_item AS t_parent_item ON "
                        "t_parent_item.id = t_item.parent_id WHERE t_item.type <> ? AND "
                        "t_item.feature_class_id = ? AND (CASE WHEN t_parent_item.type = ? THEN "
                        "t_parent_item.show_on_map ELSE t_item.show_on_map END) = 1",
                        kItemTypeGISLayer, classID, kItemTypeGISLayer)
                  : m_sqliteDB->executeQuery(
                        "SELECT id FROM t_item WHERE type <> ? AND feature_class_id = ?",
                        kItemTypeGISLayer, classID);
    // Both queries leave out layer rows. The outer join keeps an item whose parent row does not
    // exist, and its own show_on_map then decides. The set makes the walk go by ascending id.
    std::set<uint64_t> candidateIDs;
    while (rs && rs->next())
        candidateIDs.insert(rs->unsignedIntegerForColumnIndex(0));

    // Names used only in conditions have to be read too, though their values are not returned.
    std::set<std::string> namesToRead(names.begin(), names.end());
    for (const auto& condition : conditions)
        namesToRead.insert(condition.first);
    std::optional<RelationList> relations(featureClass->customPropertyRelations());
    auto counter =
        KSProgressCounter::counterWithTotalCountOnProgress(candidateIDs.size(), progress);
    std::map<uint64_t, std::vector<DTValue>> result;
    for (uint64_t itemID : candidateIDs) {
        // Stops but still returns the items found so far, so the caller has to look at the flag
        // itself to tell a partial result from a full one.
        if (KSQuitRequested(quit))
            break;
        std::map<std::string, DTValue> values =
            customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
                itemID, namesToRead, relations, true)
                .value_or(std::map<std::string, DTValue>());
        // The conditions must all hold, while one accepted text is enough for each. With "kind"
        // accepting "a" or "b" and "level" accepting "3", an item with b and 3 passes, and one
        // with b and 4 does not. Without conditions every candidate passes.
        bool passes = true;
        for (const auto& [name, accepted] : conditions) {
            auto found = values.find(name);
            // Accepted texts come from links of note pages, written with
            // "." whatever the region.
            std::optional<std::string> text =
                found == values.end() ? std::nullopt : found->second.posixFormattedValue();
            // A missing value, or one without a text form, fails the condition.
            if (!text || !accepted.count(*text)) {
                passes = false;
                break;
            }
        }
        if (passes) {
            // The row has one entry per requested name in the same order, so callers can read it
            // by position. A missing value is filled with an empty DTValue to keep the positions
            // aligned.
            std::vector<DTValue>& row = result[itemID];
            for (const auto& name : names) {
                auto found = values.find(name);
                row.push_back(found == values.end() ? DTValue() : found->second);
            }
        }
        // Counts items that failed the conditions as well, because the total is the number of
        // candidates.
        if (counter)
            counter->increase();
    }
    return result;
}
