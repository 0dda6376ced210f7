/*
 * Keeps customProperties_, the list behind the custom-property rows, in step with edits to
 * definitions and values. A position in that list is also the row number in the section, so list
 * changes run inside changeDataAndUpdateCustomPropertiesCell. Edits and deletions first find their
 * row through indexInCustomPropertiesForProperty. Value saves branch on whether item_ is a
 * TRUserFeatureClass: a class is only flagged for applying, while other items go through
 * TRUserDataDAO and then refresh icon, texts and map. The two presenting methods change no values
 * themselves.
 */
#include "detail/properties/TRPropertyValueActions.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TableView.h"

// Property definitions added, changed and removed while the screen shows
// the item, value writes, and opening a photo or file value. A feature
// class changes in memory until Done; any other item is written at once.

namespace {

std::string propertyEditsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

// Gives the position of the row that shows the property, or kNoPropertyIndex when the property or
// the list is null or nothing matches. Rows without a relation or definition are skipped but still
// count towards the position.
size_t TRDetailInfoViewController::indexInCustomPropertiesForProperty(
    const std::shared_ptr<TRPropertyItem>& property) const {
    if (!property || !customProperties_)
        return kNoPropertyIndex;
    const bool featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_) != nullptr;
    const auto& list = *customProperties_;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& row = list[i] ? list[i]->property() : nullptr;
        if (!row)
            continue;
        // A class matches by object identity, any other item by ID. With two separate objects that
        // both have ID 7, an item finds the row and a class does not.
        if (featureClass ? row == property : row->propertyID() == property->propertyID())
            return i;
    }
    return kNoPropertyIndex;
}

// For an item the row may hold another object with the same ID, and setProperty swaps in the
// edited one. For a class the lookup has already matched the same object, so the call serves to
// refresh the cells.
void TRDetailInfoViewController::handleDidEditProperty(
    const std::shared_ptr<TRPropertyItem>& property) {
    size_t index = indexInCustomPropertiesForProperty(property);
    if (index == kNoPropertyIndex)
        return;
    // The block captures index and property by reference, so it has to run before this method
    // returns.
    changeDataAndUpdateCustomPropertiesCell(
        [&] { (*customProperties_)[index]->setProperty(property); });
    if (std::dynamic_pointer_cast<TRUserFeatureClass>(item_))
        setNeedToApplyFeatureClassWhileDone(true);
}

void TRDetailInfoViewController::handleDidAddProperty(
    const std::shared_ptr<TRPropertyItem>& property) {
    if (!property || !item_)
        return;
    // The new row starts without a value.
    auto relation = TRPropertyRelationItem::relationWithPropertyAndValue(property, nullptr);
    uint64_t anchorID = 0;
    // The branch looks at the property, not at item_: a property owned by a class is not written
    // here. anchorID then stays 0 and the row goes to the end.
    if (property->featureClassID() != 0) {
        setNeedToApplyFeatureClassWhileDone(true);
    } else {
        const uint64_t itemID = item_->itemID();
        KSError error;
        // The empty relation is stored before the list is touched, so a failed write returns
        // without leaving a row on screen that the store does not have.
        bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
                itemID, relation, nullptr, nullptr, e);
        });
        if (!added) {
            KSLogError("Can not add empty row for new property of %@", property->name());
            return;
        }
        // Asks for the public property that follows the new one in order, which is the row to
        // insert in front of.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            anchorID = dao.firstPublicPropertyIDWithOrderIndexLargerThanPropertyOfIDForItemOfID(
                property->propertyID(), itemID);
        });
    }
    changeDataAndUpdateCustomPropertiesCell([&] {
        auto& list = *customProperties_;
        auto place = list.end();
        // With rows of IDs 3, 8, 5 and an anchor of 8, the new row lands at index 1, just before
        // 8. An anchor that no row carries makes find_if return the end, so the row is appended.
        if (anchorID != 0 && anchorID != property->propertyID())
            place = std::find_if(list.begin(), list.end(), [anchorID](const auto& row) {
                return row && row->property() && row->property()->propertyID() == anchorID;
            });
        list.insert(place, relation);
    });
}

// Takes the row off the screen and drops what hangs on its value. The definition itself is not
// deleted from the store here.
void TRDetailInfoViewController::handleDidDeleteProperty(
    const std::shared_ptr<TRPropertyItem>& property) {
    size_t index = indexInCustomPropertiesForProperty(property);
    if (index == kNoPropertyIndex)
        return;
    const bool featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_) != nullptr;
    // This shared copy keeps the relation alive, and its image ID is needed for the preview cache
    // before the row is erased.
    auto relation = (*customProperties_)[index];
    const auto valueType = relation->property()->valueType();
    if (valueType == TRPropertyValueTypePhoto && relation->imageIDValue() != 0)
        TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(relation->imageIDValue());
    // The picked file would otherwise be stored at Done.
    if (featureClass &&
        (valueType == TRPropertyValueTypeFile || valueType == TRPropertyValueTypePhoto))
        replaceFeatureClassPropertyRelationWithDocumentItem(relation, nullptr);
    // index was found before the clean-up above, so nothing in between may reorder or shrink the
    // list.
    changeDataAndUpdateCustomPropertiesCell(
        [&] { customProperties_->erase(customProperties_->begin() + std::ptrdiff_t(index)); });
    if (featureClass)
        setNeedToApplyFeatureClassWhileDone(true);
}

// Expects the relation to hold the new value already; callers set it first. The store is then
// brought in line with the relation, or, if the write fails, the relation with the store.
void TRDetailInfoViewController::saveValueOfCustomPropertyRelationAtIndexPath(
    const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath) {
    if (!relation || !item_)
        return;
    auto* table = tableView();
    // For a class the value stays in the relation: the row is redrawn, the class is flagged, and
    // no store write follows.
    if (std::dynamic_pointer_cast<TRUserFeatureClass>(item_)) {
        if (table)
            table->reloadRowsAtIndexPathsWithRowAnimation({indexPath},
                                                          platform::TableViewRowAnimation::Fade);
        setNeedToApplyFeatureClassWhileDone(true);
        return;
    }
    auto* mapItem = dynamic_cast<TRMapItem*>(item_.get());
    // True only for a map item that draws text on the map. Its icon is refreshed after a save even
    // when no style value changed.
    const bool label = mapItem && mapItem->needDisplayTextOnMap();
    const uint64_t itemID = item_->itemID();
    TRStyleDictionary changed;
    KSError error;
    // The associated class is passed along so that style values depending on the property can
    // change with it. They come back in changed, which stays empty when there are none.
    bool written = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
            itemID, relation, associatedFeatureClass_, &changed, e);
    });
    if (!written) {
        // The row must not show a value the store does not hold, and no
        // screen may follow a change that did not happen.
        KSLogError("Can not save value of property %@ with error: %@",
                   relation->property() ? relation->property()->name() : std::string(), error);
        const uint64_t propertyID = relation->property() ? relation->property()->propertyID() : 0;
        DTValue stored;
        // Reads the value back from the store to undo the edit in the relation before the row is
        // redrawn.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            stored = dao.customPropertyValueForItemOfIDPropertyID(itemID, propertyID);
        });
        relation->setValue(&stored);
        if (table)
            table->reloadRowsAtIndexPathsWithRowAnimation({indexPath},
                                                          platform::TableViewRowAnimation::Fade);
        showAlertWithTitleMessage(propertyEditsLocalized("Common_Error_TT"),
                                  propertyEditsLocalized("Common_Error_MSG"));
        return;
    }
    const bool stylesChanged = !changed.empty();
    if (stylesChanged) {
        // The styles go onto item_ before the icon and the information are rebuilt, so that both
        // can pick up the new values.
        TRApplyStyleValuesToItem(changed, item_.get());
        setItemIcon();
        setItemInformationsAndRefreshUI(true);
    } else if (label) {
        setItemIcon();
    }
    if (table)
        table->reloadRowsAtIndexPathsWithRowAnimation({indexPath},
                                                      platform::TableViewRowAnimation::Fade);
    // The flag tells whether the map is affected. An unlabelled item with no style change passes
    // false; a labelled one passes true even when changed is empty.
    handleDidEditItemAndNotifyMapIfNecessary(label || stylesChanged);
}

// Opens the image browser on the tapped photo. It gets the whole property list plus the tapped
// property's ID, so it is not limited to one row.
void TRDetailInfoViewController::handlePresentMediaForMediaPropertyRelation(
    const std::shared_ptr<TRPropertyRelationItem>& relation) {
    if (!relation || !relation->property() ||
        relation->property()->valueType() != TRPropertyValueTypePhoto ||
        relation->imageIDValue() == 0 || !customProperties_)
        return;
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The browser does not say which photo got its markup: every photo row
    // is redrawn, the one marked up among them.
    TRPresentImagePropertiesWithMarkup(
        *customProperties_, relation->property()->propertyID(), selfAs<TRBasicViewController>(),
        [weak] {
            // The callback may run after the screen has gone. A null self gives a null table, so
            // the one check below covers both.
            auto self = weak.lock();
            auto* table = self ? self->tableView() : nullptr;
            if (!table || !self->customProperties_)
                return;
            std::vector<platform::IndexPath> rows;
            const auto& list = *self->customProperties_;
            // Rows are numbered by list position, counting the ones that are skipped: photos at
            // positions 0 and 3 reload rows 0 and 3.
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i] && list[i]->property() &&
                    list[i]->property()->valueType() == TRPropertyValueTypePhoto &&
                    list[i]->imageIDValue() != 0)
                    rows.push_back(platform::IndexPath::indexPathForRowInSection(
                        int64_t(i), TRDetailInfoSectionCustomProperties));
            if (!rows.empty())
                table->reloadRowsAtIndexPathsWithRowAnimation(
                    rows, platform::TableViewRowAnimation::None);
        });
}

// Looks up the document for the relation's file ID and offers the file actions for it. Nothing is
// shown when the ID is 0, the document is not found or it has no URL.
void TRDetailInfoViewController::handleDidSelectFilePropertyRelationAtIndexPath(
    const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath) {
    if (!relation || relation->fileIDValue() == 0)
        return;
    std::shared_ptr<TRDocumentItem> document;
    const uint64_t fileID = relation->fileIDValue();
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { document = dao.documentItemOfFileID(fileID); });
    if (!document || !document->url())
        return;
    // The row's cell is the anchor for the presented actions; it stays null when there is no
    // table.
    std::shared_ptr<platform::View> anchor;
    if (auto* table = tableView())
        anchor = table->cellForRowAtIndexPath(indexPath);
    TRPresentAttachmentFileActions(KSURL::fileURLWithPath(KSURL::path(*document->url())),
                                   document->title(), true, nullptr, anchor,
                                   selfAs<TRBasicViewController>());
}
