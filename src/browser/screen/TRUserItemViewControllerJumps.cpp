/*
 * Takes the browser's folder listing to the place where an item lives, or into a given folder.
 * Each of the two jumps reads a chain of parent folders from the user data store, makes it the
 * header's path, and then reloads the rows for the current category, so the header has to be set
 * before the reload. A small check on the navigation stack tells callers whether this screen can
 * close itself.
 */
#include "browser/screen/TRUserItemViewController.h"

#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"

namespace {

std::vector<TRHierarchyItemPtr> jumpHierarchyOf(const TRUserItemViewController::Items& chain) {
    return std::vector<TRHierarchyItemPtr>(chain.begin(), chain.end());
}

} // namespace

void TRUserItemViewController::setHeaderPathToChain(const Items& chain, bool animated) {
    if (!header_)
        return;
    if (header_->isListingFavorites())
        header_->setItemsAnimated(jumpHierarchyOf(chain), animated);
    else
        header_->setContentTypeWithHierarchyItemsAnimated(TRUserItemContentTypeFavorites,
                                                          jumpHierarchyOf(chain), animated);
}

void TRUserItemViewController::performJumpToFolderOfItemsAnimated(const Items& items,
                                                                  bool animated) {
    // Only the first item decides which folder opens; the others merely serve as scroll targets,
    // so they should share its folder.
    if (items.empty() || !items.front())
        return;
    std::shared_ptr<TRItem> target = items.front();
    Entries scrollTo(items.begin(), items.end());
    auto dao = TRUserDataDAO::sharedDAO();
    if (auto point = std::dynamic_pointer_cast<TRMapControlPoint>(target)) {
        // A control point edits an item; its folder is that item's.
        target = point->targetItem();
        scrollTo.assign(1, target);
    } else if (target->isInDB() && dao) {
        dao->lockForAccess();
        auto parent = dao->parentOfItemID(target->itemID());
        dao->unlockForAccess();
        // A member of a GIS layer is listed inside its layer's folder as the
        // layer.
        if (parent && !std::dynamic_pointer_cast<TRUserCategory>(parent)) {
            // For a member of layer L in folder F, the parent is L, which is no category: L
            // becomes both the item whose parents are looked up and the row to scroll to, and F is
            // opened.
            target = parent;
            scrollTo.assign(1, parent);
        }
    }
    Items chain;
    if (target && dao) {
        dao->lockForAccess();
        chain = dao->parentsOfItemID(target->itemID());
        dao->unlockForAccess();
    }
    // An empty chain covers a control point without a target item, a store that is not there, and
    // an item with no recorded parents. The header's path is left untouched.
    if (chain.empty()) {
        showAlertWithTitleMessage(std::nullopt,
                                  platform::Bundle::main()->localizedStringForKeyValueTable(
                                      "MyMap_Operation_Target_MSG_NotExist", "", ""));
        return;
    }
    setHeaderPathToChain(chain, animated);
    reloadDataForCurrentCategoryWithAnimationScrollToItems(
        animated ? RowAnimation::Fade : RowAnimation::None, scrollTo);
}

void TRUserItemViewController::performJumpToCategoryAnimated(
    const std::shared_ptr<TRUserCategory>& category, bool animated) {
    if (!category)
        return;
    Items chain;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { chain = dao.parentsOfItemID(category->itemID()); });
    // The store's chain holds the ancestors, so the folder itself is appended last, as the
    // innermost step of the path.
    chain.push_back(category);
    setHeaderPathToChain(chain, true);
    reloadDataForCurrentCategoryWithAnimation(animated ? RowAnimation::Fade : RowAnimation::None);
}

bool TRUserItemViewController::couldPopSelf() const {
    auto* navigation = navigationController();
    return navigation && navigation->viewControllers().size() > 1;
}
