/*
 * Fills the item detail screen for whichever item it is handed and keeps its table and header
 * views in step. A set-up runs under the store's access lock: it settles the item and its parent,
 * then the feature class and title, then reads content from the store or resets it for an unstored
 * item, and last builds the row lists and reloads the table. The order matters because later steps
 * read fields that earlier ones set, above all the parent and the associated class. The icon is
 * the exception: it is loaded on a background queue and handed back to the main queue, where a
 * generation counter rejects late results.
 */
#include <filesystem>

#include "browser/tags/TRTagContainerView.h"
#include "detail/editors/TRExpressionEditorView.h"
#include "detail/editors/TRNoteView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "detail/model/TRStyleSupportInfo.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSURLExtension.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TableView.h"

namespace {

// The store's access lock held for a whole set-up; recursive, so reads
// inside that lock again only deepen it. Without a shared store nothing is
// read.
class TRDetailSetUpLock {
public:
    // The shared pointer keeps the store alive until the matching unlock, even if the shared
    // instance is replaced meanwhile.
    TRDetailSetUpLock() : dao_(TRUserDataDAO::sharedDAO()) {
        if (dao_)
            dao_->lockForAccess();
    }
    ~TRDetailSetUpLock() { release(); }
    // Can be called early and again from the destructor: clearing the pointer makes the second
    // call do nothing, so one lock is matched by one unlock.
    void release() {
        if (dao_)
            dao_->unlockForAccess();
        dao_ = nullptr;
    }
    // A copy would hold the same pointer and unlock a second time for a single lock.
    TRDetailSetUpLock(const TRDetailSetUpLock&) = delete;
    TRDetailSetUpLock& operator=(const TRDetailSetUpLock&) = delete;
    // Null without a shared store and also after release(), so callers test it before each use.
    TRUserDataDAO* dao() const { return dao_.get(); }

private:
    std::shared_ptr<TRUserDataDAO> dao_;
};

// A stored item that can carry a star: a user item of a stand-alone type.
bool detailItemShowsStar(const TRItem& item) {
    // The cast rejects items that are stored but are not user items; both tests must hold before
    // the type is looked at.
    if (!item.isInDB() || !dynamic_cast<const TRUserItem*>(&item))
        return false;
    return !TRItemTypeIsSubordinate(TRItemTypeOfClass(item.itemClass()));
}

void detailExpectationFailed(const char* condition) {
    ks_detail::expectationFailed(condition, __PRETTY_FUNCTION__, __FILE__, __LINE__);
}

} // namespace

// With no parent given, the set-up looks the parent up itself; with no subitem, no direction step
// is preselected.
void TRDetailInfoViewController::setItem(const ItemPtr& item) {
    setItemWithParentItemAndSelectedSubitem(item, nullptr, nullptr);
}

// The item may be null, which clears the screen. Passing the item already shown is valid too and
// works as a full reread, since only the download observer step depends on the item having
// changed.
void TRDetailInfoViewController::setItemWithParentItemAndSelectedSubitem(const ItemPtr& givenItem,
                                                                         const ItemPtr& givenParent,
                                                                         const ItemPtr& subitem) {
    TRDetailSetUpLock lock;

    TRUserImage::removeAllMediaPropertyPreviewCaches();
    needToApplyFeatureClassWhileDone_ = false;
    // Must run while the map still holds the previous item's document copies; once its entries are
    // gone, nothing here could find those files again.
    deleteFeatureClassPropertyDocuments();

    // A shortcut is swapped for its origin before anything is stored, so item_ and all later steps
    // see the origin. If the shortcut yields no origin, the set-up continues as for a null item.
    ItemPtr item = givenItem;
    if (auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(item))
        item = shortcut->originItem();

    if (item != item_) {
        item_ = item;
        bool download = std::dynamic_pointer_cast<TRMapDownloadTiledMap>(item) != nullptr;
        // The manager is needed when the new item is a downloadable map or the old one left an
        // observer registered. Going from such a map to a placemark, for example, takes the remove
        // branch and clears the flag.
        if (download || observingDownloads_) {
            if (auto downloads = TRTiledMapDownloadManager::sharedManager()) {
                if (download)
                    downloads->addDownloadObserver(
                        std::shared_ptr<TRTiledMapDownloadManagerObserver>(
                            selfAs<TRDetailInfoViewController>()));
                else
                    downloads->removeDownloadObserver(this);
                // Updated only when a manager was there to act on, so the flag keeps matching the
                // actual registration.
                observingDownloads_ = download;
            }
        }
    }
    setSelectedIndexAndKeyIndexForItemSubitem(item, subitem);

    // A parent from the caller wins; the store is asked only when none was given.
    ItemPtr parent = givenParent;
    if (!parent && item && lock.dao())
        parent = lock.dao()->parentOfItemID(item->itemID());
    // Comes before the class and title steps, because both check parentItem_ for a GIS layer. No
    // section refresh is needed, as the whole table is reloaded at the end.
    setItemParentRefreshUI(parent, false);

    // Has to precede readStoredItemContent, which takes the class tags from
    // associatedFeatureClass_.
    adoptFeatureClassOfItem(item);
    setTitleViewForItem(item);

    // Emptied up front because the readers below fill these fields only for some kinds of item;
    // otherwise values of the previous item would remain.
    subitems_.reset();
    relationCellIDs_.clear();
    linkInfos_.clear();
    referByItemOfIDs_.reset();
    featureClassLinkTypeWithCountInfos_.reset();
    itemGUID_.reset();
    tagContainerView_->clearTags();

    if (auto rule = std::dynamic_pointer_cast<TRUserFeatureClassRule>(item))
        setExpressionTextRefreshUI(rule->expressionString(), false);

    // The flag passed on says whether the caller named a parent, not whether one was found, so the
    // reset can tell the two cases apart.
    if (!item || !item->isInDB())
        resetUnstoredItemContent(item, givenParent != nullptr);
    else
        readStoredItemContent(item);

    // Row lists come after the content step, which may still change parentItem_ for an unstored
    // item; the parameter rows depend on that parent.
    setItemInformationsAndRefreshUI(false);
    setItemParametersWithItemRefreshUI(item, false);
    setItemOperationsWithItemRefreshUI(item, false);

    // The built-in category counts as built-in data itself, as does whatever the store places
    // inside it. Without a store, other stored items count as not built in.
    if (!item || !item->isInDB())
        isBuildInData_ = false;
    else if (item->itemID() == TRUserCategoryIDBuildInData)
        isBuildInData_ = true;
    else
        isBuildInData_ = lock.dao() && lock.dao()->itemBelongsToBuildInDataWithID(item->itemID());

    // Let go before the reload so that table work does not run under this set-up's hold on the
    // store. From here lock.dao() is null.
    lock.release();
    if (isViewLoaded()) {
        if (auto* table = tableView())
            table->reloadData();
    } else {
        // With no view yet there is no table to reload, so the need for it is remembered.
        needReloadData_ = true;
    }
}

// Removes the temporary document files from disk and then forgets them. Entries with no document,
// no URL or no file path are skipped, but are dropped from the map all the same.
void TRDetailInfoViewController::deleteFeatureClassPropertyDocuments() {
    for (const auto& [relation, document] : featureClassPropertyDocumentItems_) {
        (void)relation;
        if (!document || !document->url())
            continue;
        // The URL is percent-encoded; a URL that is not a file's has no path.
        std::string path = KSURL::path(*document->url());
        if (path.empty())
            continue;
        // The error_code overload reports failure through its argument instead of throwing, so a
        // file that is already gone does not stop the loop.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        // The copy's own folder under the import folder goes with it.
        auto folder = std::filesystem::path(path).parent_path();
        // Checks the grandparent's name, so for import/A/doc.pdf the folder A is removed and the
        // import folder stays. Files elsewhere keep their folder. The call removes a directory
        // only when it is empty, so a folder with other files in it survives.
        if (folder.parent_path().filename() == "com.kesora.tervio.import")
            std::filesystem::remove(folder, ignored);
    }
    featureClassPropertyDocumentItems_.clear();
}

// Settles which class the item belongs to when object, store and layer disagree. The store
// overrides the object and the layer overrides both: with 5 in the object, 7 in the store and 9 on
// the layer, the item goes to 7 and ends at 9.
void TRDetailInfoViewController::adoptFeatureClassOfItem(const ItemPtr& item) {
    // Cleared first so that an unclassified item does not keep the class of the one shown before.
    associatedFeatureClass_ = nullptr;
    // A null item gives a null cast and leaves here too, which is why item can be used unchecked
    // below.
    auto* classified = dynamic_cast<TRClassifiedItem*>(item.get());
    if (!classified)
        return;
    auto dao = TRUserDataDAO::sharedDAO();
    if (dao && item->isInDB()) {
        uint64_t featureClassID = dao->featureClassIDOfItemID(item->itemID());
        if (classified->associatedClassID() != featureClassID) {
            detailExpectationFailed("classifiedItem.associatedClassID == featureClassID");
            classified->setAssociatedClassID(featureClassID);
        }
    }
    // Reads the parent set earlier in the set-up, so this method must not run before
    // setItemParentRefreshUI.
    auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(parentItem_);
    if (layer && layer->associatedClassID() != classified->associatedClassID()) {
        detailExpectationFailed("classifiedItem.associatedClassID == gisLayer.associatedClassID");
        classified->setAssociatedClassID(layer->associatedClassID());
    }
    // Looked up after both corrections, so it reflects the final class ID; the result may be null.
    associatedFeatureClass_ = TRUserFeatureClassManager::sharedManager().featureClassOfID(
        classified->associatedClassID());
    // Class styles are written into the item object only inside a GIS layer; elsewhere the item
    // keeps its own style. An empty set leaves the item untouched.
    if (layer && associatedFeatureClass_) {
        auto styles = associatedFeatureClass_->styleSetForApplyingToItemOfIDExtraParam(
            item->itemID(), nullptr);
        if (!styles.empty())
            TRApplyStyleValuesToItem(styles, item.get());
    }
}

// Direction steps and control points are treated as fixed parts of another item: they show no
// subtitle, and the star depends on their owner instead of on themselves.
void TRDetailInfoViewController::setTitleViewForItem(const ItemPtr& item) {
    if (!item) {
        titleView_->setTitle(std::nullopt);
        titleView_->setSubtitle(std::nullopt);
        titleView_->showStar(false);
        isFixedSubitem_ = false;
        return;
    }
    // Editing shows the stored title, which may be absent; otherwise the list form is used.
    // Wrapping the latter in an optional gives both branches one type.
    titleView_->setTitle(isEditing() ? item->title() : std::optional(item->titleForList()));
    ItemPtr owner;
    bool fixed = false;
    if (auto step = std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(item)) {
        owner = step->superitem();
        fixed = true;
    } else if (auto handle = std::dynamic_pointer_cast<TRMapControlPoint>(item)) {
        owner = handle->targetItem();
        fixed = true;
    }
    if (fixed) {
        titleView_->setSubtitle(std::nullopt);
        // A part whose owner is gone gets no star, since the null test comes first.
        titleView_->showStar(owner && owner->isEditable() && detailItemShowsStar(*owner));
        titleView_->setDisableSubtitle(true);
    } else {
        titleView_->setDisableSubtitle(false);
        titleView_->setSubtitle(item->subtitle());
        titleView_->showStar(item->isEditable() && detailItemShowsStar(*item));
        // Works from item_, so item_ must already hold the new item by the time the title is set.
        setItemIcon();
    }
    isFixedSubitem_ = fixed;
    bool inLayer = std::dynamic_pointer_cast<TRMapGISLayer>(parentItem_) != nullptr;
    // Two modes are packed into one number, the first in the low byte and the second in the next.
    // A value of 0x0203 gives 3 and then 2; higher bits are dropped.
    uint32_t styleMode = TRStyleEditingModeOfItem(item.get(), inLayer);
    titleView_->setStyleSupportInfo({uint8_t(styleMode & 0xFF), uint8_t((styleMode >> 8) & 0xFF)});
}

// Handles a null item as well as one that is not in the store: the casts below simply yield null
// for it.
void TRDetailInfoViewController::resetUnstoredItemContent(const ItemPtr& item, bool parentGiven) {
    customProperties_.reset();
    imageContentView_->setMediaItem(nullptr);
    setItemNotesForEditingRefreshUI(std::nullopt, false, false);
    // The text view takes an expression while editing and plain text otherwise, so it is emptied
    // in the form that fits the current mode.
    if (isEditing())
        textContentView_->setExpression(std::string());
    else
        textContentView_->setNormalText(std::string());
    auto handle = std::dynamic_pointer_cast<TRMapControlPoint>(item);
    // Falls back to the object's own links only if neither the caller nor the store lookup
    // supplied a parent: a control point uses its target, another map item its superitem.
    if (!parentGiven && !parentItem_) {
        ItemPtr parent;
        if (handle)
            parent = handle->targetItem();
        else if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
            parent = mapItem->superitem();
        setItemParentRefreshUI(parent, false);
    }
    auto target = handle ? handle->targetItem() : nullptr;
    if (target && target->isInDB()) {
        // A handle of a stored line shows the line's values at its point.
        auto dao = TRUserDataDAO::sharedDAO();
        auto relations =
            dao ? dao->customPropertyRelationsForItemOfIDAtIndex(target->itemID(), handle->index())
                : std::nullopt;
        // Becomes an empty list when the store has no relations, which differs from the unset
        // state left for items without a stored target.
        customProperties_ = relations.value_or(RelationList{});
    }
}

// Expects a stored, non-null item and the access lock held by the set-up. The early return without
// a store also covers readLinksOfItem, which uses the store unchecked.
void TRDetailInfoViewController::readStoredItemContent(const ItemPtr& item) {
    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return;
    auto media = dao->mediaOfItemID(item->itemID());
    // For a placemark the media object takes the placemark's real coordinate before it is handed
    // to the view. Missing media is passed on as null and so clears the view.
    if (media) {
        if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item)) {
            auto real = placemark->realCoordinate();
            media->setCoordinate({real.latitude, real.longitude});
        }
    }
    imageContentView_->setMediaItem(media);

    // A direction step has its subtitle as its note, so neither the stored note nor tags are read
    // for it.
    if (auto step = std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(item)) {
        setItemNotesForEditingRefreshUI(step->subtitle(), false, false);
    } else {
        setItemNotesForEditingRefreshUI(dao->noteOfItemID(item->itemID()), false, false);
        if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item)) {
            tagContainerView_->setFeatureClassTags(featureClass->tags());
        } else {
            // Left unset, rather than empty, when the item has no class or is a GIS layer, so a
            // layer's class tags are not passed along with its own.
            std::optional<std::vector<std::string>> classTags;
            if (associatedFeatureClass_ && !std::dynamic_pointer_cast<TRMapGISLayer>(item))
                classTags = associatedFeatureClass_->tags();
            tagContainerView_->setItemTagsWithFeatureClassTags(
                dao->allTagNamesOfItemID(item->itemID()), classTags);
        }
    }

    // Editing needs the raw expression, while viewing shows the label the expression manager
    // derives from it for this item.
    if (auto text = std::dynamic_pointer_cast<TRMapTextOverlay>(item)) {
        if (isEditing())
            textContentView_->setExpression(text->text());
        else
            textContentView_->setNormalText(
                TRTextLabelExpressionManager::sharedManager()->onMapLabelForItemUseCache(*item,
                                                                                         true));
        textContentView_->scrollToTop();
    }

    // The first false says no locking is needed, as the set-up already holds the lock; the second
    // leaves the update to the final reload.
    reloadCustomPropertiesNeedLockNeedUpdateUI(false, false);

    if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item)) {
        // A feature class lists its rules as subitems.
        subitems_ =
            std::vector<ItemPtr>(featureClass->rules().begin(), featureClass->rules().end());
        featureClassLinkTypeWithCountInfos_ =
            dao->linkTypeWithCountInfosOfItemsAssociatedFeatureClass(featureClass);
        relationCellIDs_ = {TRDetailCellIDPropertyMerge, TRDetailCellIDBuildLink};
        // Clearing is offered only if some items of the class have links. The optional was
        // assigned just above, so dereferencing it here is valid.
        if (!featureClassLinkTypeWithCountInfos_->empty())
            relationCellIDs_.push_back(TRDetailCellIDClearLinks);
    } else {
        itemGUID_ = dao->itemGUIDOfID(item->itemID());
    }
    readLinksOfItem(item);
}

// Collects the item's links in both directions, type by type. It appends to linkInfos_ and sets
// referByItemOfIDs_ only on a find, so the caller must have reset both beforehand.
void TRDetailInfoViewController::readLinksOfItem(const ItemPtr& item) {
    auto dao = TRUserDataDAO::sharedDAO();
    bool annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item) != nullptr;
    bool textOverlay = std::dynamic_pointer_cast<TRMapTextOverlay>(item) != nullptr;
    // Walks the link types as consecutive integers, so a new type is picked up only if its value
    // lies between these two.
    for (int32_t linkType = TRItemLinkTypePhysical; linkType <= TRItemLinkTypeLogical; ++linkType) {
        bool readFrom = linkType != TRItemLinkTypeSnap || annotation;
        // A null list in the call below skips that direction. An annotation that is not a text
        // overlay, for example, reads snap links both ways but reference links only from the items
        // that refer to it.
        bool readTo = linkType == TRItemLinkTypeReference ? textOverlay
                      : linkType == TRItemLinkTypeSnap    ? annotation
                                                          : true;
        TRUserDataDAO::ItemList fromItems;
        TRUserDataDAO::ItemList toItems;
        dao->getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(
            uint32_t(linkType), item->itemID(), readFrom ? &fromItems : nullptr,
            readTo ? &toItems : nullptr, false);
        // False marks a link that points at this item; the second loop passes true for links that
        // start here.
        for (const auto& other : fromItems)
            linkInfos_.push_back(TRDetailLinkInfo::infoWithLinkTypeLinkForwardsItemItemGUID(
                linkType, false, other, dao->itemGUIDOfID(other->itemID())));
        for (const auto& other : toItems)
            linkInfos_.push_back(TRDetailLinkInfo::infoWithLinkTypeLinkForwardsItemItemGUID(
                linkType, true, other, dao->itemGUIDOfID(other->itemID())));
        // The optional stays unset when nothing refers to the item, so a set value holds at least
        // one ID.
        if (linkType == TRItemLinkTypeReference && !fromItems.empty()) {
            platform::IndexSet ids;
            for (const auto& other : fromItems)
                ids.insert(other->itemID());
            referByItemOfIDs_ = std::move(ids);
        }
    }
}

// Finds two separate positions in a route: the step the user picked and the step being followed
// now. Items other than routes leave both at kNoSubItemIndex.
void TRDetailInfoViewController::setSelectedIndexAndKeyIndexForItemSubitem(const ItemPtr& item,
                                                                           const ItemPtr& subitem) {
    selectedSubItemIndex_ = kNoSubItemIndex;
    keySubItemIndex_ = kNoSubItemIndex;
    auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item);
    if (!route)
        return;
    if (auto step = std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(subitem)) {
        // A step of another route is ignored, as its index would mean nothing in this one.
        if (step->superitem() == route) {
            selectedSubItemIndex_ = step->indexInRoute();
            scrollToSelectedItemWhenAppear_ = true;
        }
    }
    auto manager = TRMapViewManager::mainMapViewManager();
    // The followed step matters only while the route is on the map and is the one the main map is
    // following.
    if (!route->isShowOnMap() || !manager || !manager->isCurrentFollowingItem(route))
        return;
    // The running step is preferred; between steps the next one stands in, and if there is neither
    // the key index stays unset.
    auto key = route->currentRunningStep();
    if (!key)
        key = route->nextFollowingStep();
    if (key)
        keySubItemIndex_ = key->indexInRoute();
}

// Builds the parameter rows in display order. Which group applies depends on item_, while the
// single rows test the argument; the set-up passes the same item for both.
void TRDetailInfoViewController::setItemParametersWithItemRefreshUI(const ItemPtr& item,
                                                                    bool refresh) {
    parameters_.clear();
    if (std::dynamic_pointer_cast<TRMapItem>(item_)) {
        bool mapItem = std::dynamic_pointer_cast<TRMapItem>(item) != nullptr;
        bool stored = item && item->isInDB();
        if (dynamic_cast<TRShowOnMapSupportItem*>(item.get()) && mapItem && stored)
            parameters_.push_back(TRDetailCellIDShowOnMap);
        auto category = std::dynamic_pointer_cast<TRUserCategory>(parentItem_);
        // The strict comparison matters: categories 10001 and 1 qualify, 10000 and 2 do not. The
        // item must be stored as well, and both rows come or go together.
        if (stored && category && (category->itemID() > 10000 || category->itemID() == 1)) {
            parameters_.push_back(TRDetailCellIDAllowSelection);
            parameters_.push_back(TRDetailCellIDNeatCallout);
        }
        // Unlike the rows above, this one and the reminder row are also offered for unstored
        // items.
        if (dynamic_cast<TRIndicatorSupportItem*>(item.get()) && mapItem)
            parameters_.push_back(TRDetailCellIDIndicator);
        if (dynamic_cast<TRRemindSupportItem*>(item.get()) && mapItem)
            parameters_.push_back(TRDetailCellIDReminder);
    } else if (auto category = std::dynamic_pointer_cast<TRUserCategory>(item_)) {
        // Uses the same threshold as above but without the exception for category 1.
        if (category->itemID() > 10000)
            parameters_.push_back(TRDetailCellIDWorkingFolder);
    }
    if (refresh && tableView())
        tableView()->reloadSectionsWithRowAnimation({TRDetailInfoSectionParameters},
                                                    platform::TableViewRowAnimation::None);
}

void TRDetailInfoViewController::setItemOperationsWithItemRefreshUI(const ItemPtr& item,
                                                                    bool refresh) {
    (void)item;
    (void)refresh;
    operations_.clear();
}

// The parent is stored in either case; refresh decides only whether its section is redrawn.
void TRDetailInfoViewController::setItemParentRefreshUI(const ItemPtr& parent, bool refresh) {
    parentItem_ = parent;
    if (!refresh || !tableView())
        return;
    auto* table = tableView();
    // The section is reloaded only if one of its rows is on screen, and the first match is enough
    // because the reload covers the whole section.
    for (const auto& path : table->indexPathsForVisibleRows()) {
        if (path.section == TRDetailInfoSectionParent) {
            table->reloadSectionsWithRowAnimation({TRDetailInfoSectionParent},
                                                  platform::TableViewRowAnimation::Fade);
            return;
        }
    }
}

// Clears the old icon at once, then loads the new one off the main queue so that the screen does
// not wait for image work or a store query.
void TRDetailInfoViewController::setItemIcon() {
    iconRotate_ = 0;
    titleView_->setIconImageRotate(nullptr, 0);
    auto item = item_;
    if (!item)
        return;
    // Each request takes a new number. If the same item is set twice, the requests get 1 and 2,
    // and the first result is dropped although its item still matches.
    uint64_t generation = ++iconGeneration_;
    // The blocks hold the controller weakly, so a slow load does not keep a closed screen alive.
    // The item is held strongly, as the background work needs it.
    std::weak_ptr<TRDetailInfoViewController> weakSelf = selfAs<TRDetailInfoViewController>();
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([weakSelf, item, generation] {
            std::shared_ptr<KSImage> image;
            double rotate = 0;
            if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item)) {
                image = annotation->iconImageForDetail();
                rotate = annotation->rotateAngleForDetail();
            } else {
                image = item->iconImageForGrid();
            }
            // Zero remains for an item that is neither a placemark nor a feature class and is not
            // stored.
            uint64_t iconID = 0;
            if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item))
                iconID = placemark->mapIconID();
            else if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item))
                iconID = featureClass->iconID();
            else if (item->isInDB())
                TRUserDataDAO::queryWithBlock(
                    [&](TRUserDataDAO& dao) { iconID = dao.iconIDOfItemID(item->itemID()); });
            // View and controller fields are touched on the main queue only, so the finished
            // values are copied into a second block.
            platform::DispatchQueue::main()->async(
                [weakSelf, item, generation, image, rotate, iconID] {
                    // Gives null if the screen went away during loading; the test below then stops
                    // before any member is used.
                    auto self = weakSelf.lock();
                    // A result for an item no longer shown is dropped.
                    if (!self || self->iconGeneration_ != generation || self->item_ != item ||
                        self->item_->itemID() != item->itemID())
                        return;
                    self->lastIconID_ = iconID;
                    self->iconRotate_ = rotate;
                    self->titleView_->setIconImageRotate(image, rotate);
                });
        });
}

void TRDetailInfoViewController::setItemNotesForEditingRefreshUI(
    const std::optional<std::string>& notes, bool editing, bool refresh) {
    (void)editing;
    // A missing note is shown as empty text, which also wipes the note of the previous item.
    noteView_->setText(notes.value_or(""));
    if (refresh)
        updateUITableRowHeights();
}

void TRDetailInfoViewController::setExpressionTextRefreshUI(const std::optional<std::string>& text,
                                                            bool refresh) {
    expressionEditView_->setExpressionText(text);
    if (refresh)
        updateUITableRowHeights();
}

// Reloads the bottom section without animation so that its rows are measured again after their
// text changed.
void TRDetailInfoViewController::updateUITableRowHeights() {
    if (auto* table = tableView())
        table->reloadSectionsWithRowAnimation({TRDetailInfoSectionBottom},
                                              platform::TableViewRowAnimation::None);
}

// Translates a step index into a table row by searching the information rows, so informations_
// must already be built. If two other rows come before the steps, step 3 is found at row 5.
// Without a match the table stays where it is.
void TRDetailInfoViewController::scrollToSelectedSubItemRowAnimated(bool animated) {
    if (selectedSubItemIndex_ == kNoSubItemIndex || !tableView())
        return;
    for (size_t row = 0; row < informations_.size(); ++row) {
        const auto& info = informations_[row];
        if (info->cellID() == TRDetailCellIDDirectionStep &&
            info->intValue() == selectedSubItemIndex_) {
            tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
                platform::IndexPath{TRDetailInfoSectionInformations, int64_t(row)},
                platform::TableViewScrollPosition::Middle, animated);
            return;
        }
    }
}

// Records which rule cell belongs to the online map's type. Other items and other types leave the
// earlier value unchanged.
void TRDetailInfoViewController::dispatchEditMapRuleOnAppear() {
    auto online = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(item_);
    if (!online)
        return;
    switch (online->tiledMapType()) {
    case 100:
        lastEditMapRuleCellID_ = TRDetailCellIDURL;
        break;
    case 101:
        lastEditMapRuleCellID_ = TRDetailCellIDJavaScript;
        break;
    case 102:
        lastEditMapRuleCellID_ = TRDetailCellIDLuaScript;
        break;
    default:
        break;
    }
}
