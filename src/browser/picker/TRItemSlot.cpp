/*
 * Setting an item drives the whole slot: the old icon is cleared, the icon view and title label
 * are made when first needed, an icon load starts, and the subclass then styles its own parts in
 * reloadSubviews. Positions are left to each subclass's layoutSubviews, which runs after
 * setNeedsLayout and again when a late icon arrives. The loading tag ties a background load to the
 * item it was started for. Selection and highlight share one repaint routine, which also runs
 * after an item change so that newly made views get the current look.
 */
#include "browser/picker/TRItemSlot.h"

#include <algorithm>
#include <cmath>

#include "browser/cells/TRBrowserStoreRead.h"
#include "foundation/image/KSImage.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "model/item/TRItem.h"
#include "platform/Dispatch.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

constexpr double kSlotAnimationSeconds = 0.4;

const TRUIResourceManager& slotScheme() {
    return TRUIResourceManager::currentScheme();
}

// Runs on the main thread or on the global queue, depending on the caller, so it touches only the
// item and the size, never a slot. Photos go straight to the thumbnail call, while other items
// read their icon inside a store read. A width of 30 is below 45 and takes the list icon; 60 takes
// the grid icon.
std::shared_ptr<KSImage> slotIconOf(const std::shared_ptr<TRItem>& item, Size maxSize) {
    if (const auto* photo = dynamic_cast<const TRMapAssetPhotoAnnotation*>(item.get()))
        return TRMapAssetPhotoAnnotation::thumbnailOfAssetForSize(photo->mediaAsset(),
                                                                  maxSize.width, maxSize.height);
    std::shared_ptr<KSImage> icon;
    TRBrowserReadThroughStore([&](TRUserDataDAO*) {
        icon = maxSize.width < TRItemSlot::kGridIconWidth ? item->iconImageForList()
                                                          : item->iconImageForGrid();
    });
    return icon;
}

} // namespace

TRItemSlot::TRItemSlot() : KSCollectionScrollCell(Rect{}) {
    setBackgroundColor(slotScheme().commonContentLightBGColor());
    // The subclasses compute every frame in layoutSubviews, so automatic resizing would only
    // compete with them.
    setAutoresizesSubviews(false);
}

TRItemSlot::~TRItemSlot() {
    freed_ = true;
    ++loadingTag_;
}

void TRItemSlot::setItem(const std::shared_ptr<TRItem>& item) {
    // The comparison is by pointer, so an item changed in place and set again is not redrawn.
    if (item == item_)
        return;
    // Must be raised before updateUIWithItem, because loadIcon captures the tag there: the new
    // load carries the new value and every earlier one is outdated.
    ++loadingTag_;
    item_ = item;
    updateUIWithItem();
    setNeedsLayout();
}

void TRItemSlot::updateUIWithItem() {
    if (freed_)
        return;
    // Cleared at once, so the previous item's icon doesn't stand beside the new title while the
    // load is running.
    if (iconView_)
        iconView_->setImage(nullptr);
    if (item_) {
        if (!iconView_) {
            iconView_ = std::make_shared<platform::ImageView>();
            iconView_->setBackgroundColor(backgroundColor());
            addSubview(iconView_);
        }
        loadIcon();
        std::string title = item_->titleForList();
        if (!title.empty()) {
            if (!titleLabel_) {
                titleLabel_ = std::make_shared<platform::Label>();
                titleLabel_->setHighlightedTextColor(platform::Color::whiteColor());
                titleLabel_->setBackgroundColor(backgroundColor());
                addSubview(titleLabel_);
            }
            titleLabel_->setText(title);
        } else if (titleLabel_) {
            // The label is kept for later items; the layouts treat an empty text as taking no
            // room.
            titleLabel_->setText("");
        }
    }
    // Called after the title label may have been made, so a subclass can style it on its first
    // appearance. It also runs without an item.
    reloadSubviews();
    // Views made just now know nothing of the highlighted state, so a selected or highlighted slot
    // is painted again.
    if (selected() || highlighted())
        updateHighlightAndSelectionUI();
}

void TRItemSlot::loadIcon() {
    Size maxSize = maxIconSize();
    // A slot without room for an icon shows none: nothing to fetch.
    if (maxSize.width <= 0 || maxSize.height <= 0)
        return;
    std::shared_ptr<TRItem> item = item_;
    bool photo = dynamic_cast<const TRMapAssetPhotoAnnotation*>(item.get()) != nullptr;
    // An item with ID 0 that is not a photo gets its icon here, before setItem returns. Photos
    // take the queue whatever their ID.
    if (item->itemID() == 0 && !photo) {
        applyIcon(slotIconOf(item, maxSize));
        return;
    }
    // Tag, size and item are copied on the main thread, so the background block reads no slot
    // members.
    uint32_t tag = loadingTag_;
    // Weak, so a pending load doesn't keep a discarded slot alive.
    std::weak_ptr<platform::View> weakSlot = sharedView();
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([item, maxSize, tag, weakSlot] {
            std::shared_ptr<KSImage> icon = slotIconOf(item, maxSize);
            // Without an icon nothing is posted and the view stays blank, as updateUIWithItem left
            // it.
            if (!icon)
                return;
            platform::DispatchQueue::main()->async([icon, tag, weakSlot] {
                // Locked only on the main queue; a strong reference taken in the background could
                // become the last one and destroy the view there.
                auto view = weakSlot.lock();
                auto* slot = dynamic_cast<TRItemSlot*>(view.get());
                // A load started at tag 5 is dropped here if another item has meanwhile raised the
                // tag to 6, even when it finishes last.
                if (!slot || slot->freed_ || slot->loadingTag_ != tag)
                    return;
                slot->applyIcon(icon);
            });
        });
}

void TRItemSlot::applyIcon(const std::shared_ptr<KSImage>& icon) {
    if (!icon || !iconView_)
        return;
    Size maxSize = maxIconSize();
    iconView_->setImage(icon);
    // With room for 60 by 60, an 80 by 40 icon is scaled down to fit, while a 20 by 20 icon is
    // centred at its own size instead of being blown up.
    bool larger = icon->width() > maxSize.width || icon->height() > maxSize.height;
    iconView_->setContentMode(larger ? platform::ViewContentMode::ScaleAspectFit
                                     : platform::ViewContentMode::Center);
    setNeedsLayout();
}

void TRItemSlot::animateIfAsked(bool animated, const std::function<void()>& change) {
    if (animated)
        platform::View::animateWithDurationAnimations(kSlotAnimationSeconds, change);
    else
        change();
}

void TRItemSlot::setSelected(bool selected, bool animated) {
    if (selected == this->selected())
        return;
    // The block captures by reference, so it has to run before this method returns. The base class
    // is told not to animate because the surrounding animation already covers the change.
    animateIfAsked(animated, [&] {
        KSCollectionScrollCell::setSelected(selected, false);
        updateHighlightAndSelectionUI();
    });
}

void TRItemSlot::setHighlighted(bool highlighted, bool animated) {
    if (highlighted == this->highlighted())
        return;
    animateIfAsked(animated, [&] {
        KSCollectionScrollCell::setHighlighted(highlighted, false);
        updateHighlightAndSelectionUI();
    });
}

void TRItemSlot::prepareForReuse() {
    ++loadingTag_;
}

void TRItemSlot::containerWillDestroy() {
    ++loadingTag_;
}

void TRItemSlot::updateHighlightAndSelectionUI() {
    // Either state is enough, so a selected slot keeps its look when only the highlight ends.
    bool on = highlighted() || selected();
    platform::Color colour =
        on ? slotScheme().commonSelectedBGColor() : slotScheme().commonContentLightBGColor();
    setBackgroundColor(colour);
    // The icon view and label carry their own background colour and must follow the cell, or they
    // would show as patches of the old one.
    if (iconView_)
        iconView_->setBackgroundColor(colour);
    if (titleLabel_) {
        titleLabel_->setBackgroundColor(colour);
        titleLabel_->setHighlighted(on);
    }
}

// --- Rows -------------------------------------------------------------------------

void TRItemSimpleRowSlot::reloadSubviews() {
    const TRUIResourceManager& scheme = slotScheme();
    // The label may still be missing if no item so far had a title. The flag is set only once the
    // style is really applied, so a later call catches up.
    if (titleLabel() && !titleLableHasBeenInitialized_) {
        titleLabel()->setFont(scheme.bigTextFont());
        titleLabel()->setTextAlignment(platform::TextAlignment::Left);
        titleLabel()->setTextColor(scheme.commonTitleColor());
        titleLableHasBeenInitialized_ = true;
    }
    std::string subtitle = item() ? item()->subtitleForList().value_or("") : std::string();
    if (!subtitle.empty()) {
        if (!subtitleLabel_) {
            // The starting frame is provisional; layoutSubviews replaces it.
            subtitleLabel_ = std::make_shared<platform::Label>(Rect{0, 0, 100, 20});
            subtitleLabel_->setFont(scheme.smallTextFont());
            subtitleLabel_->setTextAlignment(platform::TextAlignment::Left);
            subtitleLabel_->setTextColor(scheme.commonTextColor());
            subtitleLabel_->setHighlightedTextColor(platform::Color::whiteColor());
            subtitleLabel_->setBackgroundColor(backgroundColor());
            addSubview(subtitleLabel_);
        }
        subtitleLabel_->setText(subtitle);
    } else if (subtitleLabel_) {
        subtitleLabel_->setText("");
    }
    if (!seperatorLine_) {
        seperatorLine_ = std::make_shared<platform::View>();
        seperatorLine_->setBackgroundColor(scheme.commonSeperatorLineColor());
        addSubview(seperatorLine_);
    }
}

void TRItemSimpleRowSlot::updateHighlightAndSelectionUI() {
    // The base goes first, because it sets the background colour that is copied to the subtitle
    // below.
    TRItemSlot::updateHighlightAndSelectionUI();
    if (subtitleLabel_) {
        subtitleLabel_->setBackgroundColor(backgroundColor());
        subtitleLabel_->setHighlighted(highlighted() || selected());
    }
}

void TRItemSimpleRowSlot::layoutSubviews() {
    Rect b = bounds();
    // In a row of 320 by 44 the icon is 30 by 30 at y 7, the text starts at x 47 and may be 263
    // wide. A title 20 high and a subtitle 14 high start at y 5 and 25.
    double iconW = std::min(b.width, 30.0), iconH = std::min(b.height, 30.0);
    if (iconView())
        iconView()->setFrame(Rect{7, (b.height - iconH) / 2, iconW, iconH});
    double x = 7 + iconW + 10;
    // A row too narrow for text, say 40 wide, would give -17 here; the clamp makes it 0.
    double maxWidth = std::max(0.0, b.width - 10 - x);
    auto fitted = [&](platform::Label* label) {
        // An empty label counts as zero high, so a title without a subtitle is centred alone.
        if (!label || label->text().empty())
            return Size{0, 0};
        Size s = label->sizeThatFits(Size{maxWidth, b.height});
        return Size{std::min(s.width, maxWidth), std::min(s.height, b.height)};
    };
    Size title = fitted(titleLabel());
    Size subtitle = fitted(subtitleLabel_.get());
    double top = (b.height - title.height - subtitle.height) / 2;
    if (titleLabel())
        titleLabel()->setFrame(Rect{x, top, title.width, title.height});
    if (subtitleLabel_)
        subtitleLabel_->setFrame(Rect{x, top + title.height, subtitle.width, subtitle.height});
    if (seperatorLine_)
        seperatorLine_->setFrame(Rect{0, b.height - 1, b.width, 1});
}

// --- Icons --------------------------------------------------------------------------

void TRItemIconSlot::reloadSubviews() {
    if (titleLabel() && !titleLableHasBeenInitialized_) {
        const TRUIResourceManager& scheme = slotScheme();
        titleLabel()->setFont(scheme.gridTitleFont());
        titleLabel()->setNumberOfLines(2);
        titleLabel()->setTextAlignment(platform::TextAlignment::Center);
        titleLabel()->setTextColor(scheme.commonTextColor());
        titleLableHasBeenInitialized_ = true;
    }
}

void TRItemIconSlot::layoutSubviews() {
    Rect b = bounds();
    // In a cell of 80 by 100 the icon is 60 by 60 at x 10, y 4, and the title gets the 74 by 36
    // left below y 64.
    double iconW = std::min(b.width, 60.0), iconH = std::min(b.height, 60.0);
    Rect icon{(b.width - iconW) / 2, 4, iconW, iconH};
    if (iconView())
        iconView()->setFrame(icon);
    if (!titleLabel())
        return;
    if (titleLabel()->text().empty()) {
        titleLabel()->setFrame(Rect{});
        return;
    }
    // In a cell 50 high the icon would end at 54; the limit keeps the title's start inside the
    // cell, with no height left.
    double y = std::min(b.height, icon.y + icon.height);
    Size room{std::max(0.0, b.width - 6), std::max(0.0, b.height - y)};
    Size s = titleLabel()->sizeThatFits(room);
    // Rounded up, so a fraction of a point doesn't cut off the measured text.
    double w = std::ceil(std::min(s.width, room.width));
    double h = std::ceil(std::min(s.height, room.height));
    titleLabel()->setFrame(Rect{(b.width - w) / 2, y, w, h});
}

// --- Large titles -----------------------------------------------------------------

void TRItemLargeTitleSlot::reloadSubviews() {
    const TRUIResourceManager& scheme = slotScheme();
    if (titleLabel() && !titleLableHasBeenInitialized_) {
        titleLabel()->setFont(scheme.largeTextFont());
        // A long title shrinks to as little as half its font size before it is cut.
        titleLabel()->setAdjustsFontSizeToFitWidth(true);
        titleLabel()->setMinimumScaleFactor(0.5);
        titleLabel()->setNumberOfLines(2);
        titleLabel()->setTextAlignment(platform::TextAlignment::Center);
        titleLabel()->setTextColor(scheme.commonTitleColor());
        titleLableHasBeenInitialized_ = true;
    }
    // Both lines are made together, so testing the right one stands for both, here and in
    // layoutSubviews.
    if (!rightSeperatorLine_) {
        rightSeperatorLine_ = scheme.defaultSeperatorLineView();
        bottomSeperatorLine_ = scheme.defaultSeperatorLineView();
        addSubview(rightSeperatorLine_);
        addSubview(bottomSeperatorLine_);
    }
    // Coloured on each reload, so a changed scheme reaches existing lines with the next item.
    rightSeperatorLine_->setBackgroundColor(scheme.commonSeperatorLineColor());
    bottomSeperatorLine_->setBackgroundColor(scheme.commonSeperatorLineColor());
}

void TRItemLargeTitleSlot::layoutSubviews() {
    Rect b = bounds();
    // The base class makes an icon view for any item, but the zero icon size means no image is
    // loaded; the empty frame keeps it out of the way.
    if (iconView())
        iconView()->setFrame(Rect{});
    if (titleLabel()) {
        if (titleLabel()->text().empty()) {
            titleLabel()->setFrame(Rect{});
        } else {
            // Leaves at least 4 points on each side: a cell of 100 by 60 offers 92 by 52, and a
            // title of 80 by 30 lands at x 10, y 15.
            Size room{std::max(0.0, b.width - 8), std::max(0.0, b.height - 8)};
            Size s = titleLabel()->sizeThatFits(room);
            double w = std::min(s.width, room.width), h = std::min(s.height, room.height);
            titleLabel()->setFrame(Rect{(b.width - w) / 2, (b.height - h) / 2, w, h});
        }
    }
    if (rightSeperatorLine_) {
        rightSeperatorLine_->setFrame(Rect{b.width - 1, 0, 1, b.height});
        bottomSeperatorLine_->setFrame(Rect{0, b.height - 1, b.width, 1});
    }
}
