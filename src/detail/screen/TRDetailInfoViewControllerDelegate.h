#pragma once

#include <memory>

class TRDetailInfoViewController;
class TRItem;
class TRUserCategory;

// The optional listener of a detail screen.
class TRDetailInfoViewControllerDelegate {
public:
    using Detail = std::shared_ptr<TRDetailInfoViewController>;
    virtual ~TRDetailInfoViewControllerDelegate() = default;
    // The category new things made from the detail screen go to.
    virtual std::shared_ptr<TRUserCategory> preferCategoryForSave() { return nullptr; }
    virtual void detailVCDidSelectItem(const Detail& detail, const std::shared_ptr<TRItem>& item) {
        (void)detail;
        (void)item;
    }
    // Whether the listener shows an item's folder: rows of folders and
    // sub-items then lead somewhere.
    virtual bool respondsToJumpToFolderOfItem() const { return false; }
    // The detail screen may be none.
    virtual void detailVCJumpToFolderOfItem(const Detail& detail,
                                            const std::shared_ptr<TRItem>& item) {
        (void)detail;
        (void)item;
    }
};

// A detail screen that shows sub-items, told when a sub-item's own screen
// edited one.
class TRParentItemDetailInfoViewController {
public:
    virtual ~TRParentItemDetailInfoViewController() = default;
    virtual void detailVCDidEditSubitem(TRDetailInfoViewController& detail,
                                        const std::shared_ptr<TRItem>& subitem) = 0;
};
