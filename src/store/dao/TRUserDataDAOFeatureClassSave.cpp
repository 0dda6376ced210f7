// Saving an edited or imported feature class: the stored class is brought
// in line with the object part by part (row, notes, base styles, fields and
// the values members hold of them, field defaults given as files, tags,
// rules), then every member is styled again. It runs inside the caller's
// quit runner, whose rollback undoes a half-done save, files included.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/collections/KSArrayExtension.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/KSError.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"

using TRUserDataDAOQueries::placeholders;
using TRUserDataDAOQueries::update;

namespace {

using Relation = std::shared_ptr<TRPropertyRelationItem>;
using Relations = TRUserFeatureClass::Relations;
using Rule = std::shared_ptr<TRUserFeatureClassRule>;
using Rules = TRUserFeatureClass::Rules;

// The blob form is needed where this code writes t_property_lkp.value with its own SQL instead of
// through the DAO.
platform::Value blobOfValue(const DTValue& value) {
    return platform::Value(value.propertyValueBlob());
}

// A null relation and one without a property both give 0, so they compare equal to each other.
// Callers therefore test for null again before they use a matched pair.
uint64_t propertyIDOfRelation(const Relation& relation) {
    return relation && relation->property() ? relation->property()->propertyID() : 0;
}

// Relations are the same relation when their properties' ids are equal.
int64_t compareRelations(const Relation& a, const Relation& b) {
    uint64_t x = propertyIDOfRelation(a);
    uint64_t y = propertyIDOfRelation(b);
    // The order is spelled out because subtracting unsigned ids would wrap: 3 - 5 is a huge
    // positive number, not a negative one.
    return x == y ? KSOrderedSame : (x < y ? KSOrderedAscending : KSOrderedDescending);
}

// Only ids decide whether two rules are the same. A rule with a new title or condition still
// counts as kept, and updateKeptRule finds out what changed in it.
int64_t compareRules(const Rule& a, const Rule& b) {
    uint64_t x = a ? a->itemID() : 0;
    uint64_t y = b ? b->itemID() : 0;
    return x == y ? KSOrderedSame : (x < y ? KSOrderedAscending : KSOrderedDescending);
}

// std::string::compare promises only the sign of its result, so it is mapped to the three ordering
// values. The comparison is by bytes: "Park" and "park" are two different tags.
int64_t compareTexts(const std::string& a, const std::string& b) {
    int order = a.compare(b);
    return order == 0 ? KSOrderedSame : (order < 0 ? KSOrderedAscending : KSOrderedDescending);
}

// Finds the stored counterpart of a kept element, since the comparison hands back a single list of
// kept elements. The result points into the given list and holds only while that list is
// unchanged; it is null when nothing matches.
template <typename E>
const E* findSame(const std::vector<E>& list, const E& element,
                  int64_t (*compare)(const E&, const E&)) {
    for (const E& candidate : list)
        if (compare(element, candidate) == KSOrderedSame)
            return &candidate;
    return nullptr;
}

// Holds one save: the edited class, the stored class it is compared with, and the attachments to
// be dropped. The steps share this state, so their order matters. loadStoredClass comes first
// because later steps dereference old_. updateRelations gives new fields their ids and schedules
// old attachments, storePropertyDocuments takes reused ones off the schedule, and only then may
// deleteScheduledAttachments run. Each step returns false on failure, and the caller stops there.
class FeatureClassSave {
public:
    // Dereferences both the feature class and the database handle while initializing, so the
    // caller has to check them beforehand.
    FeatureClassSave(TRUserDataDAO& dao, const std::shared_ptr<TRUserFeatureClass>& featureClass,
                     const KSQuitFlag* quit, KSError* error)
        : dao_(dao), db_(*dao.sqliteDB()), class_(featureClass), classID_(featureClass->itemID()),
          quit_(quit), error_(error) {}

    bool loadStoredClass();
    bool updateItemRow(uint64_t categoryID);
    bool updateNotesAndBaseStyles();
    bool updateRelations();
    bool
    storePropertyDocuments(const std::map<std::string, std::shared_ptr<TRDocumentItem>>& documents);
    bool deleteScheduledAttachments();
    bool updatePropertyOrder();
    bool updateTags();
    bool updateRules();

private:
    bool removeRelations(const Relations& removed, TRUserDataDAO::PropertyList& publicProperties);
    bool addRelations(const Relations& added, TRUserDataDAO::PropertyList& publicProperties);
    bool updateKeptRelation(const TRPropertyRelationItem& relation,
                            const TRPropertyRelationItem& old);
    bool adjustValuesToValueType(const TRPropertyItem& property, TRPropertyValueType oldType,
                                 const DTValue& defaultValue);
    void scheduleOldAttachment(const TRPropertyRelationItem& relation,
                               const TRPropertyRelationItem& old);
    bool storePropertyDocument(const std::string& name, const TRDocumentItem& document);
    bool deleteRowsOfRules(const Rules& removed);
    bool updateKeptRule(const TRUserFeatureClassRule& rule, const TRUserFeatureClassRule& old);
    bool setOrderIndexes(const char* sql, const std::vector<uint64_t>& ids);

    TRUserDataDAO& dao_;
    KSSqliteDatabase& db_;
    std::shared_ptr<TRUserFeatureClass> class_;
    // Null until loadStoredClass succeeds. It is read before the first write and not refreshed
    // afterwards, so every step compares with the state before the save.
    std::shared_ptr<TRUserFeatureClass> old_;
    uint64_t classID_;
    const KSQuitFlag* quit_;
    // May be null, so it is tested before it is read for the log.
    KSError* error_;
    // Old defaults whose attachment the save leaves behind.
    platform::IndexSet filesToDelete_;
    // Images are grouped by the property they belong to, the form the deleting call takes, while
    // files need only their ids.
    std::map<uint64_t, platform::IndexSet> imagesToDelete_;
};

bool FeatureClassSave::loadStoredClass() {
    // The cast makes an item of another kind under this id count as missing, just like no item at
    // all.
    old_ = std::dynamic_pointer_cast<TRUserFeatureClass>(
        dao_.itemOfIDWithDetail(classID_, true, error_));
    if (old_)
        return true;
    KSLogError("No stored feature class of ID:%llu to update", (unsigned long long)classID_);
    KSSetError(error_, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
    return false;
}

// Builds the statement and its arguments side by side: each optional column appends its text and
// its value together, so the question marks and the values stay in the same order. With an
// unchanged guid and category 7 the arguments are 7, title, subtitle, icon, type, time and id,
// seven values for seven marks.
bool FeatureClassSave::updateItemRow(uint64_t categoryID) {
    std::string sql = "UPDATE t_item SET ";
    platform::Array arguments;
    const std::optional<std::string>& guid = class_->guid();
    // A class without a guid leaves the stored one in place, and an equal guid is not written
    // again.
    if (guid && guid != dao_.itemGUIDOfID(classID_)) {
        sql += "guid = ?, ";
        arguments.push_back(platform::Value(*guid));
    }
    // Category 0 means that the class stays under its present parent.
    if (categoryID != 0) {
        sql += "parent_id = ?, ";
        arguments.push_back(platform::Value(categoryID));
    }
    sql += "name = ?, description = ?, icon_id = ?, subtype = ?, update_date = ? WHERE id = ?";
    arguments.push_back(platform::Value(class_->title()));
    arguments.push_back(platform::Value(class_->subtitle()));
    arguments.push_back(platform::Value(class_->iconID()));
    arguments.push_back(platform::Value(uint32_t(class_->preferType())));
    arguments.push_back(platform::Value(platform::wallSeconds()));
    arguments.push_back(platform::Value(classID_));
    return db_.executeUpdateWithArguments(sql, arguments, error_);
}

// Base styles are replaced as a whole instead of being compared. The delete has to come before the
// insert, or it would take the new rows with it, and the && chain keeps the insert from running
// after a failed delete.
bool FeatureClassSave::updateNotesAndBaseStyles() {
    return dao_.updateSystemPropertyOfIDWithStringValueForItemOfID(
               TRSystemPropertyIDNote, class_->notes(), classID_, error_) &&
           update(db_, error_, "DELETE FROM t_feature_style_lkp WHERE item_id = ?", classID_) &&
           dao_.insertStyleValuesOfItemID(class_->baseStyleValues(), classID_, error_);
}

// Splits the fields by property id into removed, added and kept. With stored ids 4, 5 and 6 and
// edited ids 5 and 6 plus one unknown field, 4 is removed, the unknown one is inserted, and 5 and
// 6 are updated in place. Removal runs first so that additions see the public list as the removal
// left it.
bool FeatureClassSave::updateRelations() {
    std::optional<Relations> removed;
    Relations added;
    Relations kept;
    KSArray::compareWithArrayUsingComparatorRemovedObjectsToAddedObjectsToOtherObjectsTo<Relation>(
        class_->customPropertyRelations(), &old_->customPropertyRelations(), compareRelations,
        &removed, &added, &kept);
    // One list for both: a field the removal turned public is found by an
    // added field of the same name and value type.
    TRUserDataDAO::PropertyList publicProperties =
        dao_.allPublicCustomProperties().value_or(TRUserDataDAO::PropertyList());
    if (removed && !removed->empty() && !removeRelations(*removed, publicProperties))
        return false;
    if (!addRelations(added, publicProperties))
        return false;
    for (const Relation& relation : kept) {
        const Relation* old = findSame(old_->customPropertyRelations(), relation, compareRelations);
        // Two relations without a property match each other through id 0. They have no row to
        // update, so they are passed over here before anything is dereferenced.
        if (!relation || !relation->property() || !KSExpect(old && *old && (*old)->property()))
            continue;
        if (!updateKeptRelation(*relation, **old))
            return false;
    }
    return true;
}

// Collects the properties behind the relations for one DAO call. The public list goes in by
// reference, because addRelations reads the same list afterwards.
bool FeatureClassSave::removeRelations(const Relations& removed,
                                       TRUserDataDAO::PropertyList& publicProperties) {
    TRUserDataDAO::PropertyList properties;
    for (const Relation& relation : removed)
        if (relation && relation->property())
            properties.push_back(relation->property());
    return dao_.removePrivateCustomPropertiesAllPublicCustomPropertiesQuit(
        properties, publicProperties, quit_, error_);
}

bool FeatureClassSave::addRelations(const Relations& added,
                                    TRUserDataDAO::PropertyList& publicProperties) {
    for (const Relation& relation : added) {
        if (!KSExpect(relation && relation->property()))
            continue;
        TRPropertyItem& property = *relation->property();
        uint64_t propertyID = 0;
        // A null default is passed as a null pointer, so that "no default" is told apart from a
        // value. The new or found id comes back through propertyID.
        if (!dao_.insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                property.name(), property.propertyType(), property.valueType(),
                property.optionalValues(),
                relation->value().isNull() ? nullptr : &relation->value(), classID_,
                &publicProperties, &propertyID, error_))
            return false;
        // The id is written back into the edited object because storePropertyDocument and
        // updatePropertyOrder read it from there. Without it they would address the wrong property
        // row.
        property.setPropertyID(propertyID);
        property.setFeatureClassID(classID_);
    }
    return true;
}

// Brings one surviving field up to date: members' values if the type changed, then the schedule of
// old attachments, then the property row, and last the class's own value, which serves as the
// default.
bool FeatureClassSave::updateKeptRelation(const TRPropertyRelationItem& relation,
                                          const TRPropertyRelationItem& old) {
    const TRPropertyItem& property = *relation.property();
    TRPropertyValueType oldType = old.property()->valueType();
    // Members' values are adjusted only when the type changes. If a number field merely gets the
    // default 8 instead of 5, this step leaves the values stored for members alone.
    if (property.valueType() != oldType &&
        !adjustValuesToValueType(property, oldType, relation.value()))
        return false;
    scheduleOldAttachment(relation, old);
    std::optional<std::string> options = property.combinedStringOfOptionalValues();
    return update(db_, error_,
                  "UPDATE t_property SET name = ?, value_type = ?, options = ?, update_date = ? "
                  "WHERE id = ?",
                  property.name(), property.valueType(), platform::Value(options),
                  platform::wallSeconds(), property.propertyID()) &&
           dao_.updatePropertyOfIDWithValueForItemOfID(property.propertyID(), &relation.value(),
                                                       classID_, error_);
}

// Members' values follow a changed value type: a script keeps only the
// class's own value, leaving a script gives every member the default, any
// other change replaces every stored value by the default.
bool FeatureClassSave::adjustValuesToValueType(const TRPropertyItem& property,
                                               TRPropertyValueType oldType,
                                               const DTValue& defaultValue) {
    uint64_t propertyID = property.propertyID();
    // The caller comes here only when the types differ, so this branch always means a change into
    // a script. The class's own row is spared because it holds the script.
    if (property.valueType() == TRPropertyValueTypeScript)
        return update(db_, error_,
                      "DELETE FROM t_property_lkp WHERE property_id = ? AND item_id <> ?",
                      propertyID, classID_);
    // Turning a field into a script deletes its members' rows, so an UPDATE would find none to
    // change. Rows are therefore produced from t_item, one for each item of the class. GIS layers
    // are excluded because they can carry a class id too without being members. The marks are
    // filled in the order property, value, type, class.
    if (oldType == TRPropertyValueTypeScript)
        return update(db_, error_,
                      "REPLACE INTO t_property_lkp(item_id, property_id, value) SELECT t_item.id, "
                      "?, ? FROM t_item WHERE type <> ? AND feature_class_id = ?",
                      propertyID, blobOfValue(defaultValue), uint32_t(TRItemTypeGISLayer),
                      classID_);
    // Rows holding NULL stay NULL, so an item without a value does not gain one through the change
    // of type.
    return update(db_, error_,
                  "UPDATE t_property_lkp SET value = ? WHERE property_id = ? AND value IS NOT NULL",
                  blobOfValue(defaultValue), propertyID);
}

// Notes an old default file or image that the edited field no longer uses. With old file 12, an
// edited value of 12 schedules nothing, while 15 or a change to another type schedules 12. Id 0
// means there was no attachment. Nothing is deleted yet, since a chosen document may still turn
// out to be the same stored file.
void FeatureClassSave::scheduleOldAttachment(const TRPropertyRelationItem& relation,
                                             const TRPropertyRelationItem& old) {
    TRPropertyValueType oldType = old.property()->valueType();
    bool typeChanged = relation.property()->valueType() != oldType;
    if (oldType == TRPropertyValueTypeFile) {
        uint64_t oldFileID = TRPropertyRelationItem::fileIDFromValue(&old.value());
        // The type is tested first, so the new value is not read as a file id once the field holds
        // something else.
        if (oldFileID != 0 && (typeChanged || TRPropertyRelationItem::fileIDFromValue(
                                                  &relation.value()) != oldFileID))
            filesToDelete_.insert(oldFileID);
    } else if (oldType == TRPropertyValueTypePhoto) {
        uint64_t oldImageID = TRPropertyRelationItem::imageIDFromValue(&old.value());
        if (oldImageID != 0 && (typeChanged || TRPropertyRelationItem::imageIDFromValue(
                                                   &relation.value()) != oldImageID))
            imagesToDelete_[relation.property()->propertyID()].insert(oldImageID);
    }
}

// Documents are matched to fields by name, so this runs after updateRelations, when fields added
// in the same save have their ids. A null document is skipped and does not fail the save.
bool FeatureClassSave::storePropertyDocuments(
    const std::map<std::string, std::shared_ptr<TRDocumentItem>>& documents) {
    for (const auto& [name, document] : documents) {
        if (!KSExpect(document != nullptr))
            continue;
        if (!storePropertyDocument(name, *document))
            return false;
    }
    return true;
}

bool FeatureClassSave::storePropertyDocument(const std::string& name,
                                             const TRDocumentItem& document) {
    Relation relation = class_->firstPrivatePropertyNamed(name);
    // A name that matches no private field counts as success with nothing stored, and so does a
    // field that is neither a file nor a photo.
    if (!KSExpect(relation))
        return true;
    TRPropertyValueType valueType = relation->property()->valueType();
    if (valueType != TRPropertyValueTypeFile && valueType != TRPropertyValueTypePhoto)
        return true;
    std::string path = KSURL::path(document.url().value_or(""));
    uint64_t propertyID = relation->property()->propertyID();
    uint64_t storedID = 0;
    bool ok;
    // The chosen file moves into the store; the store takes it from its
    // place only when the save commits.
    if (valueType == TRPropertyValueTypeFile)
        ok = dao_.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
            path, propertyID, classID_, true, {}, &storedID, quit_, error_);
    else
        ok =
            dao_.updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                path, propertyID, classID_, true, {}, &storedID, quit_, error_);
    if (storedID == 0) {
        KSLogError(valueType == TRPropertyValueTypeFile ? "Can not save file with error: %@"
                                                        : "Can not save image with error: %@",
                   error_ ? *error_ : KSError());
        return ok;
    }
    // The same content may have been the old default: it was stored once
    // and must stay.
    if (valueType == TRPropertyValueTypeFile) {
        // Say file 12 was the old default and was scheduled, and the chosen document has the same
        // content: the store answers 12 again, and without this erase the deletion step would
        // remove the new default.
        filesToDelete_.erase(storedID);
        // The edited object takes over the stored id, because the restyling of members at the end
        // of the save is given this same object.
        relation->setFileIDValue(storedID);
    } else {
        // Looked up with find, because operator[] would add an empty entry for a property that has
        // nothing scheduled.
        if (auto it = imagesToDelete_.find(propertyID); it != imagesToDelete_.end())
            it->second.erase(storedID);
        relation->setImageIDValue(storedID);
    }
    return ok;
}

// Both sets are final only after storePropertyDocuments has taken out the ids in use again. Files
// are not touched if deleting the images fails.
bool FeatureClassSave::deleteScheduledAttachments() {
    return dao_.deleteImageIDsOfPropertyIDAndImageIDsDictionaryQuit(imagesToDelete_, nullptr,
                                                                    error_) &&
           dao_.deleteFilesOfIDs(filesToDelete_, error_);
}

// Numbers the rows from 1 in list order: ids 8, 3, 5 get the indexes 1, 2, 3. The statement has to
// take the index as its first mark and the id as its second.
bool FeatureClassSave::setOrderIndexes(const char* sql, const std::vector<uint64_t>& ids) {
    int64_t orderIndex = 0;
    for (uint64_t id : ids)
        if (!update(db_, error_, sql, ++orderIndex, id))
            return false;
    return true;
}

// Positions of all fields are written again, since one insertion or removal shifts those behind
// it. It has to follow updateRelations, which supplies the ids of new fields.
bool FeatureClassSave::updatePropertyOrder() {
    std::vector<uint64_t> ids;
    for (const Relation& relation : class_->customPropertyRelations())
        if (relation && relation->property())
            ids.push_back(relation->property()->propertyID());
    return setOrderIndexes("UPDATE t_property SET order_idx = ? WHERE id = ?", ids);
}

// Writes only the difference: with stored tags "a" and "b" and edited tags "b" and "c", the link
// to "a" is deleted and "c" is added. Tags on both sides need no write, so no list of them is
// asked for.
bool FeatureClassSave::updateTags() {
    std::optional<std::vector<std::string>> removed;
    std::vector<std::string> added;
    KSArray::compareWithArrayUsingComparatorRemovedObjectsToAddedObjectsToOtherObjectsTo<
        std::string>(class_->tags(), &old_->tags(), compareTexts, &removed, &added, nullptr);
    for (const std::string& tag : removed.value_or(std::vector<std::string>()))
        if (!update(db_, error_,
                    "DELETE FROM t_tag_lkp WHERE item_id = ? AND tag_id IN (SELECT id FROM t_tag "
                    "WHERE tag = ?)",
                    classID_, tag))
            return false;
    for (const std::string& tag : added)
        if (!dao_.addTagToItem(tag, class_, error_))
            return false;
    return true;
}

// Handles rules the way updateRelations handles fields, except that rules are items themselves:
// they live in t_item as children of the class and are matched by item id. Null rules are passed
// over without failing the save.
bool FeatureClassSave::updateRules() {
    std::optional<Rules> removed;
    Rules added;
    Rules kept;
    KSArray::compareWithArrayUsingComparatorRemovedObjectsToAddedObjectsToOtherObjectsTo<Rule>(
        class_->rules(), &old_->rules(), compareRules, &removed, &added, &kept);
    if (removed && !removed->empty() && !deleteRowsOfRules(*removed))
        return false;
    for (const Rule& rule : added)
        if (KSExpect(rule) && !dao_.addItemToParentOfID(rule, classID_, error_))
            return false;
    for (const Rule& rule : kept) {
        const Rule* old = findSame(old_->rules(), rule, compareRules);
        if (KSExpect(rule && old && *old) && !updateKeptRule(*rule, **old))
            return false;
    }
    // Gathered last, after the added rules have been inserted, so the numbering covers kept and
    // added rules together in the order of the edited list.
    std::vector<uint64_t> ids;
    for (const Rule& rule : class_->rules())
        if (rule)
            ids.push_back(rule->itemID());
    return setOrderIndexes("UPDATE t_item SET order_idx = ? WHERE id = ?", ids);
}

// Removes a rule's values and styles before its item row, so no statement leaves rows pointing at
// an item already gone. The same id array is bound to all three statements, each having one IN
// list with a mark per id.
bool FeatureClassSave::deleteRowsOfRules(const Rules& removed) {
    platform::Array ids;
    for (const Rule& rule : removed)
        if (rule)
            ids.push_back(platform::Value(rule->itemID()));
    // A list of nothing but null rules leaves no ids, and then no statement is run.
    if (ids.empty())
        return true;
    std::string list = placeholders(ids.size());
    for (const char* format : {"DELETE FROM t_property_lkp WHERE item_id IN (%@)",
                               "DELETE FROM t_feature_style_lkp WHERE item_id IN (%@)",
                               "DELETE FROM t_item WHERE id IN (%@)"})
        if (!db_.executeUpdateWithArguments(KSFormat(format, list), ids, error_))
            return false;
    return true;
}

// Writes the condition and the texts only where they differ from the stored rule, but replaces the
// styles every time, since they are not compared.
bool FeatureClassSave::updateKeptRule(const TRUserFeatureClassRule& rule,
                                      const TRUserFeatureClassRule& old) {
    std::optional<std::string> expression = rule.expressionString();
    // An absent condition is passed on in any case, while a present one is written only if it
    // differs from the stored text.
    if ((!expression || expression != old.expressionString()) &&
        !dao_.updateSystemPropertyOfIDWithStringValueForItemOfID(TRSystemPropertyIDRuleCondition,
                                                                 expression, rule.itemID(), error_))
        return false;
    // A renamed rule keeps its new name: the class screens show it.
    if ((rule.title() != old.title() || rule.subtitle() != old.subtitle()) &&
        !update(db_, error_, "UPDATE t_item SET name = ?, description = ? WHERE id = ?",
                platform::Value(rule.title()), platform::Value(rule.subtitle()), rule.itemID()))
        return false;
    return update(db_, error_, "DELETE FROM t_feature_style_lkp WHERE item_id = ?",
                  rule.itemID()) &&
           dao_.insertStyleValuesOfItemID(rule.styleValues(), rule.itemID(), error_);
}

} // namespace

// Runs the steps of FeatureClassSave in their required order and then updates the members. True
// after a quit request does not mean the save was kept, so callers have to look at the flag as
// well.
bool TRUserDataDAO::
    updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, uint64_t categoryID,
        const std::map<std::string, std::shared_ptr<TRDocumentItem>>& propertyDocumentItems,
        platform::IndexSet* changedItemIDs, platform::IndexSet* changedAndShownItemIDs,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    // An item id of 0 marks a class that has not been stored, for which there is no row to update.
    if (!KSExpect(featureClass && featureClass->itemID() != 0 && m_sqliteDB))
        return false;
    FeatureClassSave save(*this, featureClass, quit, error);
    // Short-circuiting stops at the first step that fails. What earlier steps wrote stays in the
    // open transaction for the runner to undo.
    if (!save.loadStoredClass() || !save.updateItemRow(categoryID) ||
        !save.updateNotesAndBaseStyles() || !save.updateRelations() ||
        !save.storePropertyDocuments(propertyDocumentItems) || !save.deleteScheduledAttachments() ||
        !save.updatePropertyOrder() || !save.updateTags() || !save.updateRules())
        return false;
    // The runner rolls the save back because of the flag.
    if (KSQuitRequested(quit))
        return true;
    // Comes after every part has been written, so members are brought in line with the new rules,
    // styles and defaults and not with the old ones.
    if (!updateAllAssociatedItemsOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
            featureClass, changedItemIDs, changedAndShownItemIDs, progress, quit, error))
        return false;
    // The class joins the changed ids only once everything has succeeded. The set is optional, and
    // the class is not added here to the set of shown items.
    if (changedItemIDs)
        changedItemIDs->insert(featureClass->itemID());
    return true;
}
