#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/cells/TREnablableCell.h"
#include "uikit/cells/TRSimpleCell.h"

class KSImage;
class TRItem;

// The row that shows one item wherever items are listed: the item's list
// title and subtitle, its list icon, marks for links and feature classes,
// the number of sub-items of containers and an accessory chosen by the kind
// of item. Icons, sub-item counts and GIS-layer names are read on the
// high-priority global queue and applied on the main queue only while the
// row still shows the same item (syncFlag and item id). Main thread only.
class TRItemCell : public TRSimpleCell, public TREnablableCell {
public:
    // The side icons are scaled down to off the main thread, in points.
    static constexpr double kIconSide = 30;
    // The gap between the title and its marks, in points.
    static constexpr double kMarkGap = 10;
    // Hides the sub-item count.
    static constexpr uint64_t kNoSubitemsCount = UINT64_MAX;

    // Without multiple-selection support.
    TRItemCell(const std::string& reuseIdentifier,
               const std::shared_ptr<TRSimpleCellDelegate>& delegate);
    TRItemCell(const std::string& reuseIdentifier, bool multipleSelectionSupport,
               const std::shared_ptr<TRSimpleCellDelegate>& delegate);

    // The item a row stands for on the screen: a link's origin, else the
    // item itself (nil for nil).
    static std::shared_ptr<TRItem> displayItemOf(const std::shared_ptr<TRItem>& item);

    void setItem(const std::shared_ptr<TRItem>& item) { setItemWithStaticIcon(item, nullptr); }
    // A static icon is shown as it is and nothing is loaded for it.
    void setItemWithStaticIcon(const std::shared_ptr<TRItem>& item,
                               const std::shared_ptr<KSImage>& staticIcon);
    const std::shared_ptr<TRItem>& item() const { return item_; }

    void showLinkIcon(bool show);
    void showFeatureClassIcon(bool show);
    // kNoSubitemsCount hides the count; any other value shows "(n)".
    void setSubitemsCount(uint64_t count);

    bool isEnabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;
    bool showTypeIcon() const { return showTypeIcon_; }
    void setShowTypeIcon(bool show);
    bool autoSetSubitemsCount() const { return autoSetSubitemsCount_; }
    void setAutoSetSubitemsCount(bool v) { autoSetSubitemsCount_ = v; }
    double baseIndentationWidth() const { return baseIndentationWidth_; }
    void setBaseIndentationWidth(double width);

    // The mark views and the count label while they are shown (nil else).
    platform::ImageView* linkMark() const { return linkMark_.get(); }
    platform::ImageView* featureClassMark() const { return featureClassMark_.get(); }
    platform::Label* subitemsCountLabel() const { return countLabel_.get(); }

    // Called at the end of every layout with the content view's left
    // layout margin; subclasses place their own views there.
    virtual void layoutContentsWithLeftPadding(double leftPadding) { (void)leftPadding; }

    void layoutSubviews() override;
    std::string className() const override { return "TRItemCell"; }

private:
    // Work done off the main thread answers what to apply on the main
    // queue (nothing to apply: an empty function).
    using Apply = std::function<void(TRItemCell& cell)>;
    void loadInBackground(std::function<Apply()> work);
    bool stillShows(uint64_t flag, uint64_t itemID) const;

    void startIconLoad(const std::shared_ptr<TRItem>& displayItem);
    void startLayerSubtitleLoad(uint64_t layerID);
    void startSubitemsCountLoad(uint64_t itemID);
    void applyAccessory(const std::shared_ptr<TRItem>& displayItem);
    void showMark(std::shared_ptr<platform::ImageView>& mark, bool show, const char* imageName);
    bool measureSubtitleOnce();
    bool showsAccessory() const;
    void layoutMarks(double rightLimit);

    std::recursive_mutex fillLock_;
    std::shared_ptr<TRItem> item_;
    bool enabled_ = true;
    bool showTypeIcon_ = true;
    bool autoSetSubitemsCount_ = true;
    double baseIndentationWidth_ = 0;
    std::shared_ptr<platform::ImageView> featureClassMark_;
    std::shared_ptr<platform::ImageView> linkMark_;
    std::shared_ptr<platform::Label> countLabel_;
    double subtitleDefaultHeight_ = -1;
    double subtitleDefaultTop_ = 0;
    std::optional<platform::Font> subtitleDefaultFont_;
};
