#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/header/TRHierarchyView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "uikit/header/TRBasicHeaderView.h"

class TRHierarchyHeaderView;

class TRHierarchyHeaderViewDelegate : public TRBasicHeaderViewDelegate {
public:
    // The user moved up: item is the new current level, subitem the level
    // just left.
    virtual void
    headerViewDidClickToChangeHierarchyToItemWithSubitem(TRHierarchyHeaderView& header,
                                                         const TRHierarchyItemPtr& item,
                                                         const TRHierarchyItemPtr& subitem) = 0;
};

// A screen header over a walk down a tree: the breadcrumb, a large title of
// the current level, a description line (shown at the root), a tips text
// and the upper-level button (shown below the root). It places nothing
// itself: subclasses lay the views out in customLayoutSubviews. Main thread
// only.
class TRHierarchyHeaderView : public TRBasicHeaderView, public TRHierarchyViewDelegate {
public:
    static constexpr double kUpperButtonSide = 48;

    explicit TRHierarchyHeaderView(const std::shared_ptr<TRHierarchyHeaderViewDelegate>& delegate);
    ~TRHierarchyHeaderView() override;

    std::shared_ptr<TRHierarchyHeaderViewDelegate> hierarchyDelegate() const;

    const std::shared_ptr<TRHierarchyView>& hierarchyView() const { return hierarchyView_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& descriptionLabel() const { return descriptionLabel_; }
    const std::shared_ptr<platform::Button>& buttonUpperLevel() const { return buttonUpperLevel_; }
    const std::shared_ptr<platform::Label>& tipsLabel() const { return tipsLabel_; }

    // Nil is ignored. The breadcrumb always animates; the flag governs the
    // title and button update.
    void pushItemAnimated(const TRHierarchyItemPtr& item, bool animated);
    void setItemsAnimated(const std::vector<TRHierarchyItemPtr>& items, bool animated);
    TRHierarchyItemPtr currentListingItem() const;
    bool needShowUpperLevel() const;
    void updateUpperLevelButtonAndTitleAnimated(bool animated);
    void setHierarchyUIVisibile(bool visible);
    void setTips(const std::string& tips);
    // Any of the items is in the breadcrumb.
    bool containersAnyItemInItems(const std::vector<TRHierarchyItemPtr>& items) const;
    // Subclasses place the views here.
    virtual void customLayoutSubviews() {}
    void onClickUpperButton();

    void hierarchyViewDidClickItemWithSubitem(TRHierarchyView& view, const TRHierarchyItemPtr& item,
                                              const TRHierarchyItemPtr& subitem) override;

    void layoutSubviews() override;
    std::string className() const override { return "TRHierarchyHeaderView"; }

protected:
    // A tab button of a header, `side` points square: the image over the
    // localised title in the scheme's tab colours, added to the header; a
    // click calls `action` with it.
    std::shared_ptr<platform::Button>
    makeTabButton(const std::string& imageName, const std::string& titleKey, double side,
                  std::function<void(platform::Button& button)> action);

private:
    class BreadcrumbRelay;

    void makeSubviews();
    // Upper button and description by the level count.
    void applyUpperLevelAlphas();

    std::shared_ptr<TRHierarchyView> hierarchyView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> descriptionLabel_;
    std::shared_ptr<platform::Button> buttonUpperLevel_;
    std::shared_ptr<platform::Label> tipsLabel_;
    // Hands the breadcrumb's taps to this header; the breadcrumb holds it
    // weakly, the header owns it.
    std::shared_ptr<BreadcrumbRelay> relay_;
};
