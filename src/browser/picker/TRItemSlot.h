#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/collection/KSCollectionScrollView.h"

class TRItem;

// One item in a picker's grid: its icon and title, the selected and
// highlighted looks. Icons of stored items and album photos are fetched on
// the high-priority global queue and applied on the main queue only while
// the loading tag is unchanged; giving the slot another item, reusing it or
// destroying its container raises the tag. Subclasses give the list modes
// their layout. Main thread only.
class TRItemSlot : public KSCollectionScrollCell {
public:
    // The size at and above which the grid icon is taken instead of the
    // list icon, in points.
    static constexpr double kGridIconWidth = 45;

    TRItemSlot();
    ~TRItemSlot() override;

    // A slot of the class showing the item.
    template <typename T>
    static std::shared_ptr<T> slotWithItem(const std::shared_ptr<TRItem>& item) {
        auto slot = std::make_shared<T>();
        slot->setItem(item);
        return slot;
    }

    const std::shared_ptr<TRItem>& item() const { return item_; }
    // The same item again changes nothing.
    void setItem(const std::shared_ptr<TRItem>& item);
    // Made on the first item and the first non-empty title (nil before).
    platform::ImageView* iconView() const { return iconView_.get(); }
    platform::Label* titleLabel() const { return titleLabel_.get(); }
    uint32_t loadingTag() const { return loadingTag_; }

    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected) { setSelected(selected, false); }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    void prepareForReuse() override;
    void containerWillDestroy() override;

    // --- For the list modes.
    virtual platform::Size maxIconSize() const { return platform::Size{30, 30}; }
    virtual void reloadSubviews() {}
    virtual void updateHighlightAndSelectionUI();
    std::string className() const override { return "TRItemSlot"; }

protected:
    // Whether the title label's style has been applied (once per slot).
    bool titleLableHasBeenInitialized_ = false;

private:
    void updateUIWithItem();
    void loadIcon();
    void applyIcon(const std::shared_ptr<KSImage>& icon);
    void animateIfAsked(bool animated, const std::function<void()>& change);

    std::shared_ptr<TRItem> item_;
    std::shared_ptr<platform::ImageView> iconView_;
    std::shared_ptr<platform::Label> titleLabel_;
    uint32_t loadingTag_ = 0;
    bool freed_ = false;
};

// A list row: icon at the left, title over subtitle, a separator line.
class TRItemSimpleRowSlot : public TRItemSlot {
public:
    platform::Label* subtitleLabel() const { return subtitleLabel_.get(); }
    platform::View* seperatorLine() const { return seperatorLine_.get(); }
    void reloadSubviews() override;
    void updateHighlightAndSelectionUI() override;
    void layoutSubviews() override;
    std::string className() const override { return "TRItemSimpleRowSlot"; }

private:
    std::shared_ptr<platform::Label> subtitleLabel_;
    std::shared_ptr<platform::View> seperatorLine_;
};

// A 60-point icon with up to two lines of title below it.
class TRItemIconSlot : public TRItemSlot {
public:
    platform::Size maxIconSize() const override { return platform::Size{60, 60}; }
    void reloadSubviews() override;
    void layoutSubviews() override;
    std::string className() const override { return "TRItemIconSlot"; }
};

// A large title only, between a right and a bottom separator.
class TRItemLargeTitleSlot : public TRItemSlot {
public:
    platform::Size maxIconSize() const override { return platform::Size{0, 0}; }
    platform::View* rightSeperatorLine() const { return rightSeperatorLine_.get(); }
    platform::View* bottomSeperatorLine() const { return bottomSeperatorLine_.get(); }
    void reloadSubviews() override;
    void layoutSubviews() override;
    std::string className() const override { return "TRItemLargeTitleSlot"; }

private:
    std::shared_ptr<platform::View> rightSeperatorLine_;
    std::shared_ptr<platform::View> bottomSeperatorLine_;
};
