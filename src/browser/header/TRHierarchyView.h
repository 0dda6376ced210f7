#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "model/item/TRItemProtocols.h"
#include "platform/Color.h"
#include "platform/graphics/Text.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/ScrollView.h"
#include "ui/View.h"

class TRHierarchyView;

// One level of a tree the user walks down.
using TRHierarchyItemPtr = std::shared_ptr<TRHierarchyItem>;

// Two levels are the same object, or the same stored item (items are equal
// by id); nil is never equal.
bool TRHierarchyItemsEqual(const TRHierarchyItem* a, const TRHierarchyItem* b);

// The localized "Detail_Title_Empty" for a level whose title is nil or
// empty, else its title.
std::string TRHierarchyItemShownTitle(const TRHierarchyItem* item);

class TRHierarchyViewDelegate {
public:
    virtual ~TRHierarchyViewDelegate() = default;
    // A breadcrumb button was tapped; subitem is the level that came right
    // after it before the tap (nil when the tapped one was last).
    virtual void hierarchyViewDidClickItemWithSubitem(TRHierarchyView& view,
                                                      const TRHierarchyItemPtr& item,
                                                      const TRHierarchyItemPtr& subitem) = 0;
};

// One breadcrumb button bound to one level: its title at the left end of
// the content, the separator image at the right end.
class TRHierarchyButton : public platform::Button {
public:
    TRHierarchyButton();

    const TRHierarchyItemPtr& item() const { return item_; }
    void setItem(const TRHierarchyItemPtr& item) { item_ = item; }

    platform::Rect titleRectForContentRect(const platform::Rect& contentRect) const override;
    platform::Rect imageRectForContentRect(const platform::Rect& contentRect) const override;
    std::string className() const override { return "TRHierarchyButton"; }

private:
    TRHierarchyItemPtr item_;
};

// The breadcrumb: a horizontally scrolling row of buttons, one per level
// from the root to the current level. With hideLastButton the current level
// has a button in `buttons` that is not shown (the header shows its name).
// Main thread only.
class TRHierarchyView : public platform::View {
public:
    static constexpr double kMaxButtonWidth = 100;

    // The scheme's action colour for parents, its navigation-bar title
    // colour for the current level, "mymap_path_seperator", no background,
    // the mini font, insets 3 / 0 / 3 / 0 and the last item hidden.
    explicit TRHierarchyView(const platform::Rect& frame = {});
    TRHierarchyView(const platform::Rect& frame, const platform::Color& parentItemColor,
                    const platform::Color& currentItemColor,
                    std::shared_ptr<KSImage> seperatorImage,
                    std::shared_ptr<KSImage> backgroundImage, const platform::Font& buttonFont,
                    const platform::EdgeInsets& contentInsets, bool hideLastItem);
    ~TRHierarchyView() override;

    // Not retained.
    std::shared_ptr<TRHierarchyViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRHierarchyViewDelegate>& d) { delegate_ = d; }

    const std::vector<std::shared_ptr<TRHierarchyButton>>& buttons() const { return buttons_; }
    const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<platform::ImageView>& backgroundView() const { return backgroundView_; }
    platform::EdgeInsets contentInsets() const { return contentInsets_; }
    bool hideLastButton() const { return hideLastButton_; }
    const platform::Color& parentItemColor() const { return parentItemColor_; }
    const platform::Color& currentItemColor() const { return currentItemColor_; }
    const std::shared_ptr<KSImage>& seperatorImage() const { return seperatorImage_; }
    const platform::Font& buttonFont() const { return buttonFont_; }

    // Nil is ignored.
    void pushItemAnimated(const TRHierarchyItemPtr& item, bool animated);
    // Pops until the given level (by identity) is the last; a level that is
    // not held empties the breadcrumb.
    void popToItemAnimated(const TRHierarchyItemPtr& item, bool animated);
    // Back one level (always animated); nothing below two levels.
    void popItemAnimated(bool animated);
    void setItemsAnimated(const std::vector<TRHierarchyItemPtr>& items, bool animated);
    void removeAllItems();

    TRHierarchyItemPtr currentItem() const;
    uint64_t countOfItems() const { return buttons_.size(); }
    bool isAtRootItem() const { return buttons_.size() == 1; }
    bool containsItem(const TRHierarchyItemPtr& item) const;

    void layoutAllButtons();
    std::shared_ptr<TRHierarchyButton> lastVisibleButton() const;
    void updateScrollViewContentSizeAndOffsetToLastSubviewAnimated(bool animated);
    std::shared_ptr<TRHierarchyButton>
    buttonForItemWithSeperatorEnable(const TRHierarchyItemPtr& item, bool withSeperator,
                                     bool enable);
    void clickHierarchyButton(TRHierarchyButton& button);

    void layoutSubviews() override;
    std::string className() const override { return "TRHierarchyView"; }

private:
    // Height of the buttons: the scroll view's less 5, never negative.
    double buttonHeight() const;
    // The width a button takes: its natural width, at most 100.
    double fittedButtonWidth(const TRHierarchyButton& button, double height) const;
    // Slides a button off to the right and drops it, or drops it at once.
    void takeButtonOffScreen(const std::shared_ptr<TRHierarchyButton>& button, bool animated,
                             std::function<void()> then);
    bool isShownButton(const TRHierarchyButton* button) const;
    // Null while no shared pointer holds the view yet.
    std::shared_ptr<platform::View> sharedViewOrNull();

    std::vector<std::shared_ptr<TRHierarchyButton>> buttons_;
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::ImageView> backgroundView_;
    platform::EdgeInsets contentInsets_;
    std::weak_ptr<TRHierarchyViewDelegate> delegate_;
    bool hideLastButton_ = true;
    platform::Color parentItemColor_;
    platform::Color currentItemColor_;
    std::shared_ptr<KSImage> seperatorImage_;
    platform::Font buttonFont_;
};
