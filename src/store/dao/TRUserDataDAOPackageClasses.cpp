// The definitions an item import brings first (the feature classes the
// selection contains or uses, merged into a class of the same GUID or added
// to the target category, and the public properties its values need), and
// the images, icons and files that classes, items and values name.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "store/dao/TRUserDataDAOPackageImport.h"

namespace {

// The function and line reported are this helper's own, so the condition text is what tells which
// check failed.
void logFailedExpectation(const char* condition) {
    ks_detail::expectationFailed(condition, __PRETTY_FUNCTION__, __FILE__, __LINE__);
}

// IDs and the owning class are left out, since they differ between a source property and its
// counterpart in the target. Optional values are not compared either.
bool sameKindOfProperty(const TRPropertyItem& a, const TRPropertyItem& b) {
    return a.name() == b.name() && a.propertyType() == b.propertyType() &&
           a.valueType() == b.valueType();
}

} // namespace

// ---- Feature classes ----

bool TRItemImportSession::importFeatureClasses() {
    TRUserDataDAO::FeatureClassList classes =
        sameStore_ ? source_.featureClassesWithTraversal(args_.traversal)
                   : source_.relatedFeatureClassesWithTraversal(args_.traversal);
    for (const std::shared_ptr<TRUserFeatureClass>& sourceClass : classes) {
        if (quitRequested())
            return false;
        // A class that already has a target in the item map is not brought a second time.
        if (!sourceClass || maps_.items->count(sourceClass->itemID()))
            continue;
        bool ok = true;
        // The copy is built before it is known whether it will be merged or added, as both ways
        // need it. Building it already writes the images, icons and files it names to the target.
        std::shared_ptr<TRUserFeatureClass> copy = copyOfFeatureClass(*sourceClass, &ok);
        if (!ok)
            return false;
        std::shared_ptr<TRUserFeatureClass> existing;
        if (guidMatches_) {
            // The matches are keyed by the source's item ID. The matched item is loaded again with
            // its detail, and the cast gives null when it is not a feature class, so such a match
            // leads to a new class.
            auto found = guidMatches_->find(sourceClass->itemID());
            if (found != guidMatches_->end() && found->second)
                existing = std::dynamic_pointer_cast<TRUserFeatureClass>(
                    target_.itemOfIDWithDetail(found->second->itemID(), true, nullptr));
        }
        // Merging needs a match, the same preferred type and the sync option. If one of them is
        // lacking, the class is added as a new one, even though its GUID may be in use in the
        // target.
        if (existing && existing->preferType() == sourceClass->preferType() && args_.syncWithGUID) {
            if (!mergeIntoExistingClass(*sourceClass, copy, existing))
                return false;
            continue;
        }
        if (!addFeatureClass(*sourceClass, copy))
            return false;
    }
    return true;
}

// Builds the class in memory with its image, icon and attachment IDs translated to the target. The
// item ID is left unset, because the caller knows whether it is that of an existing class or of a
// new one. A null result goes with a false ok flag.
std::shared_ptr<TRUserFeatureClass>
TRItemImportSession::copyOfFeatureClass(const TRUserFeatureClass& source, bool* ok) {
    auto copy = std::make_shared<TRUserFeatureClass>();
    copy->setGuid(source.guid());
    copy->setTitle(source.title());
    copy->setSubtitle(source.subtitle());
    copy->setPreferType(source.preferType());
    copy->setNotes(source.notes());
    copy->tags() = source.tags();
    // An ID of 0 means no icon, so there is nothing to import.
    if (source.iconID() != 0) {
        uint64_t iconID = 0;
        if (!importImage(source.iconID(), &iconID)) {
            *ok = false;
            return nullptr;
        }
        copy->setIconID(iconID);
    }
    if (!translateStyleValues(source.baseStyleValues(), copy->baseStyleValues())) {
        *ok = false;
        return nullptr;
    }
    for (const auto& sourceRule : source.rules()) {
        if (!sourceRule)
            continue;
        auto rule = std::make_shared<TRUserFeatureClassRule>();
        rule->setTitle(sourceRule->title());
        rule->setSubtitle(sourceRule->subtitle());
        rule->setExpressionWithString(sourceRule->expressionString());
        if (!translateStyleValues(sourceRule->styleValues(), rule->styleValues())) {
            *ok = false;
            return nullptr;
        }
        copy->rules().push_back(rule);
    }
    for (const auto& relation : source.customPropertyRelations()) {
        // mapRelations skips the same relations when it pairs source and copy by position, so the
        // two conditions must stay alike.
        if (!relation || !relation->property())
            continue;
        std::shared_ptr<TRPropertyRelationItem> relationCopy = copyOfRelation(*relation);
        // Null comes back only when a quit was requested. An attachment that cannot be imported
        // does not end the copy.
        if (!relationCopy) {
            *ok = false;
            return nullptr;
        }
        copy->customPropertyRelations().push_back(relationCopy);
    }
    return copy;
}

// The place icon of the styles names an icon of the target.
bool TRItemImportSession::translateStyleValues(const TRStyleDictionary& source,
                                               TRStyleDictionary& copy) {
    // The whole dictionary is taken over first, then the one icon ID is replaced. On a failed icon
    // import the copy still holds the source's ID, and copyOfFeatureClass drops it.
    copy = source;
    auto icon = source.find(TRFeatureStyleIDPlaceIcon);
    if (icon == source.end() || icon->second.isNull())
        return true;
    uint64_t sourceIconID = source.imageIDStyleForID(TRFeatureStyleIDPlaceIcon);
    if (sourceIconID == 0)
        return true;
    uint64_t iconID = 0;
    if (!importIcon(sourceIconID, &iconID))
        return false;
    copy.setImageIDStyleForID(iconID, TRFeatureStyleIDPlaceIcon);
    return true;
}

std::shared_ptr<TRPropertyRelationItem>
TRItemImportSession::copyOfRelation(const TRPropertyRelationItem& relation) {
    std::shared_ptr<TRPropertyItem> property =
        TRPropertyItem::itemWithProperty(relation.property().get());
    // The source's IDs mean nothing in the target. Zero stands for not known yet:
    // mergeIntoExistingClass fills in the IDs of matching properties, and mapRelations passes over
    // those still at zero.
    property->setPropertyID(0);
    property->setFeatureClassID(0);
    auto copy = std::make_shared<TRPropertyRelationItem>(property, relation.value());
    TRPropertyValueType valueType = property->valueType();
    if (valueType == TRPropertyValueTypeFile) {
        // A value that names no file gives 0 and keeps the value copied above; photos below are
        // treated the same way.
        if (uint64_t fileID = TRPropertyRelationItem::fileIDFromValue(&relation.value())) {
            if (quitRequested())
                return nullptr;
            // A failed import returns 0, so the value is built from ID 0 and the rest of the class
            // is still imported.
            DTValue value =
                TRPropertyRelationItem::valueOfFileID(importValueAttachment(true, fileID));
            copy->setValue(&value);
        }
    } else if (valueType == TRPropertyValueTypePhoto) {
        if (uint64_t imageID = TRPropertyRelationItem::imageIDFromValue(&relation.value())) {
            if (quitRequested())
                return nullptr;
            DTValue value =
                TRPropertyRelationItem::valueOfImageID(importValueAttachment(false, imageID));
            copy->setValue(&value);
        }
    }
    return copy;
}

// Writes the copy over the existing class under the existing IDs, then records the source's class
// and properties as mapped to them.
bool TRItemImportSession::mergeIntoExistingClass(
    const TRUserFeatureClass& source, const std::shared_ptr<TRUserFeatureClass>& copy,
    const std::shared_ptr<TRUserFeatureClass>& existing) {
    copy->setItemID(existing->itemID());
    // A copied property that matches one of the existing class takes its ID, so the update changes
    // that property instead of making another. The first match is taken. For example, a copied
    // text property whose name and types equal those of property 31 becomes 31, while one without
    // a match stays at 0.
    for (const auto& relation : copy->customPropertyRelations())
        for (const auto& old : existing->customPropertyRelations())
            if (old && old->property() &&
                sameKindOfProperty(*relation->property(), *old->property())) {
                relation->property()->setPropertyID(old->property()->propertyID());
                relation->property()->setFeatureClassID(existing->itemID());
                break;
            }
    // A copy equal to the existing class is not written, so no item is reported as changed.
    if (!TRUserFeatureClass::featureClassIsEqualToFeatureClass(copy.get(), existing.get())) {
        platform::IndexSet changed;
        platform::IndexSet changedAndShown;
        if (!target_
                 .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                     copy, 0, {}, &changed, &changedAndShown, nullptr, args_.quit, error_))
            return false;
        // The set is present only if the caller asked for it, as are the two below.
        if (updatedItemIDs_)
            updatedItemIDs_->insert(changed.begin(), changed.end());
        // Items that were changed and are on the map go both to the list to show and to the list
        // to hide, each only when it is wanted.
        for (uint64_t itemID : changedAndShown) {
            if (showOnMapItems_)
                shown_.insert(itemID);
            if (hideFromMapItemIDs_)
                hideFromMapItemIDs_->insert(itemID);
        }
    }
    // The update wrote the rules anew.
    if (!sameStore_ && !takeRuleGUIDs(source, *copy))
        return false;
    // Marks the class as merged into an existing one; addFeatureClass makes no such entry.
    handledClasses_.insert(source.itemID());
    (*maps_.items)[source.itemID()] = existing->itemID();
    mapRelations(source, *copy);
    return true;
}

// Works in two steps: a bare class is stored first to obtain an item ID, then the full copy is
// written over it with that ID.
bool TRItemImportSession::addFeatureClass(const TRUserFeatureClass& source,
                                          const std::shared_ptr<TRUserFeatureClass>& copy) {
    auto bare = std::make_shared<TRUserFeatureClass>();
    bare->setTitle(source.title());
    bare->setSubtitle(source.subtitle());
    bare->setPreferType(source.preferType());
    // This call places the class in the target category.
    if (!target_.addItemToParentOfID(bare, args_.categoryID, error_))
        return false;
    // The ID is there only after the bare class has been added, and the GUID choice below needs
    // it.
    copy->setItemID(bare->itemID());
    // The new class keeps the GUID the store gave it unless the source's can
    // travel: a GUID already taken in the target would break its uniqueness.
    if (sameStore_)
        copy->setGuid(std::nullopt);
    else
        copy->setGuid(guidForNewItem(bare->itemID(), source.guid()));
    if (!target_
             .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                 copy, 0, {}, nullptr, nullptr, nullptr, args_.quit, error_))
        return false;
    // Has to follow the update, as the rules are looked up in the target by their item IDs.
    if (!sameStore_ && !takeRuleGUIDs(source, *copy))
        return false;
    (*maps_.items)[source.itemID()] = copy->itemID();
    // Comes last because it reads the property IDs held by the copy.
    mapRelations(source, *copy);
    return true;
}

// Into another store each rule takes the GUID of the source's rule at its
// place; a GUID the store made for a rule must not be one the source brings.
bool TRItemImportSession::takeRuleGUIDs(const TRUserFeatureClass& source,
                                        const TRUserFeatureClass& copy) {
    // The shorter list sets the limit, so neither is read past its end.
    size_t count = std::min(source.rules().size(), copy.rules().size());
    for (size_t i = 0; i < count; ++i) {
        if (!source.rules()[i] || !copy.rules()[i])
            continue;
        uint64_t ruleID = copy.rules()[i]->itemID();
        std::optional<std::string> current = target_.itemGUIDOfID(ruleID);
        std::optional<std::string> wanted;
        // A shared store does not receive the source's GUIDs, so there only the clash check below
        // applies.
        if (!intoSharedStore_) {
            std::optional<std::string> guid = source_.itemGUIDOfID(source.rules()[i]->itemID());
            // The source's GUID is taken if nobody holds it or this very rule does. For rule 12,
            // holder 0 means it is written, holder 12 means it is already in place, and holder 40
            // means the rule cannot have it.
            uint64_t holder = guid && !guid->empty() ? target_.itemIDOfGUID(guid) : 0;
            if (guid && !guid->empty() && (holder == 0 || holder == ruleID))
                wanted = guid;
        }
        // Reached without a GUID from the source. The rule keeps its current one unless an item of
        // the source has the same, in which case a fresh one replaces it.
        if (!wanted && current && !current->empty() && source_.existItemGUID(current))
            wanted = freshGUIDForID(ruleID);
        // Nothing is written when the GUID is already the wanted one.
        if (wanted && wanted != current && !target_.updateItemOfIDGUID(ruleID, wanted, error_))
            return false;
    }
    return true;
}

// Copy relations were made one per source relation, in order.
void TRItemImportSession::mapRelations(const TRUserFeatureClass& source,
                                       const TRUserFeatureClass& copy) {
    const auto& copies = copy.customPropertyRelations();
    size_t next = 0;
    for (const auto& relation : source.customPropertyRelations()) {
        if (!relation || !relation->property())
            continue;
        if (next >= copies.size())
            break;
        // The position moves on before the pair is checked, so one bad pair is passed over without
        // putting the later ones out of step.
        const auto& relationCopy = copies[next++];
        // Pairing is by position alone, so the kind is checked before an ID is mapped; a wrong
        // entry would tie values to a different property.
        if (!relationCopy || !relationCopy->property() ||
            !sameKindOfProperty(*relation->property(), *relationCopy->property())) {
            logFailedExpectation("[relation isEqualToRelation:copiedRelation]");
            continue;
        }
        // A property without an ID in the target gets no entry, so a lookup finds nothing instead
        // of a zero. Source property 5 paired with a copy holding 31 gives the entry 5 to 31.
        uint64_t targetID = relationCopy->property()->propertyID();
        if (targetID != 0)
            (*maps_.properties)[relation->property()->propertyID()] = targetID;
    }
}

// ---- Public custom properties ----

bool TRItemImportSession::importPublicProperties() {
    // Within one store the public properties are already there under the same IDs, so no
    // translation is needed.
    if (sameStore_)
        return true;
    for (const auto& property :
         source_.relatedPublicCustomPropertiesWithTraversal(args_.traversal)) {
        if (quitRequested())
            return false;
        if (!property || maps_.properties->count(property->propertyID()))
            continue;
        // The last argument, 0, is the feature class ID of a public property. A result of 0 means
        // the target has no property of that name and types.
        uint64_t targetID = target_.propertyIDOfNameTypeValueTypeFeatureClassID(
            property->name(), property->propertyType(), property->valueType(), 0);
        if (targetID != 0) {
            std::shared_ptr<TRPropertyItem> existing = target_.propertyItemOfID(targetID);
            // When the definitions differ, the source's replaces the target's but keeps the
            // target's ID, so values already stored under that ID stay attached.
            if (!TRPropertyItem::propertyIsEqualToProperty(existing.get(), property.get())) {
                std::shared_ptr<TRPropertyItem> definition =
                    TRPropertyItem::itemWithProperty(property.get());
                definition->setPropertyID(targetID);
                definition->setFeatureClassID(0);
                if (!target_.updatePublicProperty(definition, error_))
                    return false;
            }
        } else if (!target_.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
                       property->name(), property->propertyType(), property->valueType(),
                       property->optionalValues(), &targetID, error_)) {
            // The add call writes the new ID into the same variable as the lookup, so the mapping
            // below serves both cases.
            return false;
        }
        (*maps_.properties)[property->propertyID()] = targetID;
    }
    return true;
}

// ---- Images, icons, files ----

void TRItemImportSession::noteHrefToDownload(uint64_t targetImageID,
                                             const std::optional<std::string>& href) {
    // Keyed by the target's image ID, because the download happens for the copy. Nothing is noted
    // when the caller gave no map.
    if (href && imageInfosNeedDownload_)
        (*imageInfosNeedDownload_)[targetImageID] = *href;
}

// Failures go to the session's error here, while importValueAttachment passes an error of its own
// so that it can carry on.
bool TRItemImportSession::importImage(uint64_t sourceImageID, uint64_t* targetImageID) {
    return importImageWithError(sourceImageID, targetImageID, error_);
}

bool TRItemImportSession::importImageWithError(uint64_t sourceImageID, uint64_t* targetImageID,
                                               KSError* error) {
    // An image named in several places is copied once, and later uses get the same target ID.
    if (auto found = maps_.images->find(sourceImageID); found != maps_.images->end()) {
        *targetImageID = found->second;
        return true;
    }
    std::optional<std::string> href;
    uint64_t imageID = 0;
    // An existing image is not replaced and no changed icons are collected, unlike in importIcon.
    // The address is asked for only if downloads are being noted.
    if (!target_
             .importImageOfIDFromDAOCurrentMaxImageIDImageIDDictionaryTargetImageIDToReplaceExistOnRelativeFileOnImportRelativeFileChangedIconIDsAddToNeedDownloadHrefQuit(
                 sourceImageID, source_, &maxImageID_, *maps_.images, &imageID, false,
                 args_.onRelativeFile, args_.onImportRelativeFile, nullptr,
                 imageInfosNeedDownload_ ? &href : nullptr, args_.quit, error))
        return false;
    (*maps_.images)[sourceImageID] = imageID;
    // The maximum never goes down, even if the ID that came back is lower: 50 stays 50 when the
    // result is 20.
    maxImageID_ = std::max(maxImageID_, imageID);
    noteHrefToDownload(imageID, href);
    *targetImageID = imageID;
    return true;
}

// Icons keep a map of their own; the image map goes along so that a
// thumbnail icon finds the picture it was made from.
bool TRItemImportSession::importIcon(uint64_t sourceIconID, uint64_t* targetIconID) {
    // The same source ID may stand in both maps with different targets, so an icon is looked up
    // only among the icons.
    if (auto found = maps_.icons->find(sourceIconID); found != maps_.icons->end()) {
        *targetIconID = found->second;
        return true;
    }
    std::optional<std::string> href;
    uint64_t iconID = 0;
    if (!target_
             .importImageOfIDFromDAOCurrentMaxImageIDImageIDDictionaryTargetImageIDToReplaceExistOnRelativeFileOnImportRelativeFileChangedIconIDsAddToNeedDownloadHrefQuit(
                 sourceIconID, source_, &maxImageID_, *maps_.images, &iconID,
                 args_.replaceExistIcon, args_.onRelativeFile, args_.onImportRelativeFile,
                 changedIconIDs_.get(), imageInfosNeedDownload_ ? &href : nullptr, args_.quit,
                 error_))
        return false;
    (*maps_.icons)[sourceIconID] = iconID;
    // Icons and images draw their IDs from one sequence, so both raise the same maximum.
    maxImageID_ = std::max(maxImageID_, iconID);
    noteHrefToDownload(iconID, href);
    *targetIconID = iconID;
    return true;
}

bool TRItemImportSession::importFileWithError(uint64_t sourceFileID, uint64_t* targetFileID,
                                              KSError* error) {
    // Same scheme as for images, with a map and a maximum of its own.
    if (auto found = maps_.files->find(sourceFileID); found != maps_.files->end()) {
        *targetFileID = found->second;
        return true;
    }
    uint64_t fileID = 0;
    if (!target_
             .importFileOfIDFromDAOCurrentMaxFileIDFileIDDictionaryTargetFileIDToOnRelativeFileOnImportRelativeFileQuit(
                 sourceFileID, source_, &maxFileID_, *maps_.files, &fileID, args_.onRelativeFile,
                 args_.onImportRelativeFile, args_.quit, error))
        return false;
    (*maps_.files)[sourceFileID] = fileID;
    maxFileID_ = std::max(maxFileID_, fileID);
    *targetFileID = fileID;
    return true;
}

// Copies the file or photo a property value names. A failure is logged and answered with 0 instead
// of ending the import, which is why it needs its own savepoint and error.
uint64_t TRItemImportSession::importValueAttachment(bool isFile, uint64_t sourceID) {
    // A reference, so that the erase below acts on the session's own map.
    IDMap& map = isFile ? *maps_.files : *maps_.images;
    if (auto found = map.find(sourceID); found != map.end())
        return found->second;
    // A failed copy must leave nothing of itself behind in the rows.
    bool marked = tdb_.executeUpdate("SAVEPOINT tr_value_attachment");
    uint64_t& maximum = isFile ? maxFileID_ : maxImageID_;
    // The maximum lives in memory, and the rollback does not restore it. With 40 before, a failed
    // copy leaves it at 41 or higher.
    uint64_t before = maximum;
    KSError error;
    uint64_t targetID = 0;
    bool ok = isFile ? importFileWithError(sourceID, &targetID, &error)
                     : importImageWithError(sourceID, &targetID, &error);
    // Success with an ID of 0 counts as a failure, since a value cannot refer to it.
    if (ok && targetID != 0) {
        if (marked)
            tdb_.executeUpdate("RELEASE tr_value_attachment");
        return targetID;
    }
    if (marked) {
        // In SQLite, rolling back to a savepoint leaves it open, so the release must follow to
        // remove it.
        tdb_.executeUpdate("ROLLBACK TO tr_value_attachment");
        tdb_.executeUpdate("RELEASE tr_value_attachment");
    }
    // The import may have recorded a mapping, for instance to 0. Left in place, the next value
    // naming this attachment would take it as already copied.
    map.erase(sourceID);
    // The id the failed copy may have taken is not handed out again: a file
    // it left in the folder could stand in the way.
    maximum = std::max(maximum, before + 1);
    KSLogError("The %@ %lu of a property value could not be imported, the value is left empty: "
               "%@",
               isFile ? "file" : "image", (unsigned long)sourceID, error);
    return 0;
}
