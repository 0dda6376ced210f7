/*
 * Fills a table row from an item at once with what is at hand, then completes it with values read
 * in the background. Each fill raises the sync flag; a load remembers the flag and the item id,
 * and its result is applied on the main queue only if the cell still shows that fill. Shortcuts
 * are resolved to their origin item for the icon, accessory and colours, while the texts come from
 * the item itself. Layout runs on top of the base cell's: it measures the subtitle line once, then
 * shifts the contents and fits marks and count label before the right edge.
 */
#include "browser/cells/TRItemCell.h"

#include <algorithm>

#include "browser/cells/TRBrowserStoreRead.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageNamed.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRRecentItem.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

std::string itcLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

TRItemCell::TRItemCell(const std::string& reuseIdentifier,
                       const std::shared_ptr<TRSimpleCellDelegate>& delegate)
    : TRItemCell(reuseIdentifier, false, delegate) {}

// The flag selects the background style handed to the base cell; the shorter constructor passes
// false.
TRItemCell::TRItemCell(const std::string& reuseIdentifier, bool multipleSelectionSupport,
                       const std::shared_ptr<TRSimpleCellDelegate>& delegate)
    : TRSimpleCell(platform::TableViewCellStyle::Subtitle,
                   multipleSelectionSupport ? TRTableViewCellBackgroundStyleMultiSelect
                                            : TRTableViewCellBackgroundStyleDefault,
                   reuseIdentifier, delegate) {
    textLabel()->setLineBreakMode(platform::LineBreakMode::TruncateMiddle);
}

// Resolves one step only, and the result is null for a null item or when a shortcut yields no
// origin. Callers therefore test it or use dynamic_cast, which passes null through.
std::shared_ptr<TRItem> TRItemCell::displayItemOf(const std::shared_ptr<TRItem>& item) {
    if (const auto* shortcut = dynamic_cast<const TRUserShortcut*>(item.get()))
        return shortcut->originItem();
    return item;
}

void TRItemCell::setItemWithStaticIcon(const std::shared_ptr<TRItem>& item,
                                       const std::shared_ptr<KSImage>& staticIcon) {
    std::lock_guard<std::recursive_mutex> guard(fillLock_);
    // Raised before any load of this fill starts, so loads of an earlier fill no longer match,
    // even when the same item is set again.
    setSyncFlag(syncFlag() + 1);
    item_ = item;
    std::shared_ptr<TRItem> display = displayItemOf(item);

    textLabel()->setText(item ? item->titleForList() : std::string());
    detailTextLabel()->setText(item ? item->subtitleForList().value_or("") : std::string());
    imageView()->setContentMode(platform::ViewContentMode::ScaleAspectFit);

    // A static icon is final and no icon is loaded. Otherwise the placeholder replaces the image
    // of the row's previous item until the load delivers, and stays if there is no icon.
    if (staticIcon) {
        imageView()->setImage(staticIcon);
    } else {
        imageView()->setImage(KSImageNamed("list_icon_none"));
        if (display)
            startIconLoad(display);
    }

    // The subtitle set above shows until the layer's title has been read. A layer id of 0 starts
    // no load.
    if (const auto* member = dynamic_cast<const TRGISLayerSupportItem*>(display.get());
        member && member->GISLayerID() != 0)
        startLayerSubtitleLoad(member->GISLayerID());

    // Takes away a count left from the previous item; without this a reused cell would show it
    // until, or unless, a new one arrives.
    setSubitemsCount(kNoSubitemsCount);
    // The cheap exclusions come first, and only types that may have subitems cost a query. For a
    // shortcut the origin's id is counted, while the check for staleness uses the shortcut's own
    // id.
    if (autoSetSubitemsCount_ && display && !dynamic_cast<const TRRecentItem*>(display.get()) &&
        !dynamic_cast<const TRMapCurrentPositionAnnotation*>(display.get()) &&
        TRItemTypeMayHaveSubitems(TRItemTypeOfClass(display->itemClass())))
        startSubitemsCountLoad(display->itemID());

    applyAccessory(display);
    showLinkIcon(dynamic_cast<const TRUserShortcut*>(item.get()) != nullptr);
    showFeatureClassIcon(showTypeIcon_ &&
                         dynamic_cast<const TRUserFeatureClass*>(display.get()) != nullptr);
    // Applies the stored state again, because the title colour also depends on whether the new
    // item is shown on the map.
    setEnabled(enabled_);
    setNeedsLayout();
}

// The first match wins: an item with details gets the detail button even if it is a category.
// Without a delegate no row gets an accessory, as nobody would receive the tap.
void TRItemCell::applyAccessory(const std::shared_ptr<TRItem>& display) {
    if (delegate() && display && display->hasDetails())
        setAccessoryViewOfType(TRSimpleCellAccessoryTypeDetailButton);
    else if (delegate() && dynamic_cast<const TRUserCategory*>(display.get()))
        setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
    else if (delegate() && dynamic_cast<const TRRecentItem*>(display.get()))
        setAccessoryViewWithButtonOfImage(KSImageNamed("cell_button_delete"));
    else
        setAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
    setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
}

// --- Background loads -----------------------------------------------------------

bool TRItemCell::stillShows(uint64_t flag, uint64_t itemID) const {
    // Both are needed: the flag tells apart two fills with the same item, and the id ties the
    // result to the item it was read for.
    return syncFlag() == flag && item_ && item_->itemID() == itemID;
}

void TRItemCell::loadInBackground(std::function<Apply()> work) {
    // Taken here, before the work is queued, so they describe the fill that asked for it. Reading
    // them inside the work could pick up a later fill.
    uint64_t flag = syncFlag();
    uint64_t itemID = item_ ? item_->itemID() : 0;
    // Held weakly, so a pending load does not keep a discarded cell alive; the lock on the main
    // queue then gives null and the result is dropped.
    std::weak_ptr<platform::View> weakCell = sharedView();
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([work = std::move(work), flag, itemID, weakCell] {
            // The work runs off the main thread and must not touch the cell. What it wants changed
            // goes into the returned Apply, which runs on the main queue; an empty one means there
            // is nothing to change.
            Apply apply = work();
            if (!apply)
                return;
            platform::DispatchQueue::main()->async([apply, flag, itemID, weakCell] {
                auto view = weakCell.lock();
                auto* cell = dynamic_cast<TRItemCell*>(view.get());
                if (!cell || !cell->stillShows(flag, itemID))
                    return;
                apply(*cell);
            });
        });
}

void TRItemCell::startIconLoad(const std::shared_ptr<TRItem>& display) {
    loadInBackground([display]() -> Apply {
        std::shared_ptr<KSImage> icon;
        TRBrowserReadThroughStore([&](TRUserDataDAO*) { icon = display->iconImageForList(); });
        if (!icon)
            return {};
        // Scaled after the read has returned, so the store's lock is not held during image work.
        // An icon no wider than kIconSide is used as it is.
        if (icon->width() > kIconSide)
            icon = KSImageProcess::resizeImageWithScaleModeForSize(
                icon, int64_t(platform::ViewContentMode::ScaleAspectFit),
                KSGSizeMake(kIconSide, kIconSide));
        return [icon](TRItemCell& cell) {
            cell.imageView()->setImage(icon);
            cell.setNeedsLayout();
        };
    });
}

void TRItemCell::startLayerSubtitleLoad(uint64_t layerID) {
    loadInBackground([layerID]() -> Apply {
        std::shared_ptr<TRItem> layer;
        // With no open store the block does not run and layer stays null, which ends the load like
        // a deleted layer does.
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { layer = dao.itemOfIDWithDetail(layerID, false, nullptr); });
        // A layer deleted meanwhile leaves the subtitle as it is.
        if (!layer)
            return {};
        std::string belongs = itcLocalized("Belong_To_Layer");
        std::string title = layer->title().value_or("");
        // A layer titled "Trails" gives the localized text followed by " (Trails)"; an untitled
        // one gives the localized text alone, without empty brackets.
        std::string text = title.empty() ? belongs : KSFormat("%@ (%@)", belongs, title);
        return [text](TRItemCell& cell) {
            cell.detailTextLabel()->setText(text);
            cell.setNeedsLayout();
        };
    });
}

void TRItemCell::startSubitemsCountLoad(uint64_t itemID) {
    loadInBackground([itemID]() -> Apply {
        // Tells a store that was not open from a count of 0: the first leaves the row without a
        // count, the second shows "(0)".
        bool read = false;
        uint64_t count = 0;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            read = true;
            count = dao.subitemCountOfItemID(itemID);
        });
        if (!read)
            return {};
        return [count](TRItemCell& cell) { cell.setSubitemsCount(count); };
    });
}

// --- Marks, count, state ----------------------------------------------------------

void TRItemCell::showMark(std::shared_ptr<platform::ImageView>& mark, bool show,
                          const char* imageName) {
    // The pointer itself is the state: a mark exists exactly while it is shown. Asking for the
    // present state again changes nothing and causes no new layout.
    if (bool(mark) == show)
        return;
    if (show) {
        mark = std::make_shared<platform::ImageView>(KSImageNamed(imageName));
        // A mark added to a disabled row starts as faint as the icon, without waiting for the next
        // setEnabled.
        mark->setAlpha(imageView()->alpha());
        contentView()->addSubview(mark);
    } else {
        mark->removeFromSuperview();
        mark.reset();
    }
    setNeedsLayout();
}

void TRItemCell::showLinkIcon(bool show) {
    showMark(linkMark_, show, "icon_shortcut_mark");
}

void TRItemCell::showFeatureClassIcon(bool show) {
    showMark(featureClassMark_, show, "icon_featureclass_mini");
}

// The label is made on first need and reused for later counts; kNoSubitemsCount removes it, so the
// layout can take its presence as the sign that room is needed.
void TRItemCell::setSubitemsCount(uint64_t count) {
    if (count == kNoSubitemsCount) {
        if (countLabel_) {
            countLabel_->removeFromSuperview();
            countLabel_.reset();
        }
    } else {
        if (!countLabel_) {
            countLabel_ = std::make_shared<platform::Label>();
            // The font is known once the subtitle has been measured. A label made earlier gets it
            // from measureSubtitleOnce.
            if (subtitleDefaultFont_)
                countLabel_->setFont(*subtitleDefaultFont_);
            countLabel_->setNumberOfLines(0);
            countLabel_->setBackgroundColor(platform::Color::clearColor());
            countLabel_->setLineBreakMode(platform::LineBreakMode::Clip);
            countLabel_->setTextColor(detailTextLabel()->textColor());
            contentView()->addSubview(countLabel_);
        }
        countLabel_->setText(KSFormat("(%@)", KSFormat("%llu", count)));
    }
    setNeedsLayout();
}

// Disabled outranks shown on map: such an item gets the disabled title colour, and the map colour
// returns when the row is enabled again. The icon and the marks fade to 0.2, while the texts and
// the count change colour instead.
void TRItemCell::setEnabled(bool enabled) {
    enabled_ = enabled;
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    std::shared_ptr<TRItem> display = displayItemOf(item_);
    const auto* shown = dynamic_cast<const TRShowOnMapSupportItem*>(display.get());
    platform::Color title = !enabled                        ? scheme.cellDisabledTitleColor()
                            : shown && shown->isShowOnMap() ? scheme.cellTitleShowOnMapColor()
                                                            : scheme.cellDefaultTitleColor();
    platform::Color subtitle =
        enabled ? scheme.cellSubtitleColor() : scheme.cellDisabledTitleColor();
    double alpha = enabled ? 1.0 : 0.2;
    textLabel()->setTextColor(title);
    detailTextLabel()->setTextColor(subtitle);
    imageView()->setAlpha(alpha);
    for (const auto& mark : {featureClassMark_, linkMark_})
        if (mark)
            mark->setAlpha(alpha);
    if (countLabel_)
        countLabel_->setTextColor(subtitle);
}

void TRItemCell::setShowTypeIcon(bool show) {
    showTypeIcon_ = show;
    // Judged against the item now in the cell, so the switch takes effect without a new fill; with
    // no item the mark is hidden.
    showFeatureClassIcon(show &&
                         dynamic_cast<const TRUserFeatureClass*>(displayItemOf(item_).get()));
}

void TRItemCell::setBaseIndentationWidth(double width) {
    baseIndentationWidth_ = width;
    setNeedsLayout();
}

// --- Layout -------------------------------------------------------------------------

bool TRItemCell::measureSubtitleOnce() {
    // A negative height stands for not measured yet. Once set, the values are kept for the life of
    // the cell.
    if (subtitleDefaultHeight_ >= 0)
        return true;
    platform::Label* subtitle = detailTextLabel();
    if (subtitle->text().empty()) {
        // The subtitle line is measured with one blank, so that a count
        // label sits on it even in rows without subtitle.
        subtitle->setText(" ");
        // The nested pass finds the blank, takes the measures and lays out the row, so the
        // recursion goes one level deep. The false result then stops the outer pass, which would
        // otherwise add the base indentation a second time to frames already moved. The pass
        // requested below works with the empty text again.
        layoutSubviews();
        subtitle->setText("");
        setNeedsLayout();
        return false;
    }
    // Read straight after the base layout, before this class moves the subtitle.
    subtitleDefaultHeight_ = subtitle->frame().height;
    subtitleDefaultTop_ = subtitle->frame().y;
    subtitleDefaultFont_ = subtitle->font();
    if (countLabel_)
        countLabel_->setFont(*subtitleDefaultFont_);
    return true;
}

// Accessories for editing and for normal display are separate, so the answer can change with the
// editing state. A custom view or a standard type counts.
bool TRItemCell::showsAccessory() const {
    if (isEditing())
        return editingAccessoryView() ||
               editingAccessoryType() != platform::TableViewCellAccessoryType::None;
    return accessoryView() || accessoryType() != platform::TableViewCellAccessoryType::None;
}

void TRItemCell::layoutSubviews() {
    // The base layout resets the frames on each pass; the shifts below add to them and would pile
    // up without it.
    TRSimpleCell::layoutSubviews();
    if (!measureSubtitleOnce())
        return;
    Rect content = contentView()->bounds();
    platform::EdgeInsets margins = contentView()->layoutMargins();
    // An accessory already keeps its distance, so the right margin is dropped beside one. With a
    // content width of 320 and a margin of 16 the limit is 304, or 320 with an accessory.
    double rightLimit = content.x + content.width - (showsAccessory() ? 0 : margins.right);
    double base = baseIndentationWidth_;

    // The view layer's base layout already indents the icon and the texts
    // by the indentation level; the base indentation comes on top.
    Rect icon = imageView()->frame();
    icon.x += base;
    imageView()->setFrame(icon);

    // Before the count label, as it moves the title by the base indentation; the count branch then
    // only narrows the title.
    layoutMarks(rightLimit);

    platform::Label* title = textLabel();
    platform::Label* subtitle = detailTextLabel();
    if (countLabel_) {
        double width = countLabel_->sizeThatFits(platform::Size{1e6, 1e6}).width;
        double x = rightLimit - width;
        if (!subtitle->text().empty()) {
            Rect s = subtitle->frame();
            s.x += base;
            // With a limit of 304 and a count 30 wide, the count starts at 274. A subtitle at 60
            // may then be at most 274 - 5 - 60 = 209 wide; the max keeps the width from turning
            // negative in a narrow row.
            s.width = std::max(0.0, std::min(s.width, x - 5 - s.x));
            subtitle->setFrame(s);
        } else {
            // Without a subtitle it is the title that gives way to the count.
            Rect t = title->frame();
            t.width = std::max(0.0, std::min(t.width, x - 5 - t.x));
            title->setFrame(t);
        }
        // Uses the measured line, since an empty subtitle's own frame is no guide to where the
        // count belongs.
        countLabel_->setFrame(Rect{x, subtitleDefaultTop_, width, subtitleDefaultHeight_});
    } else {
        Rect s = subtitle->frame();
        s.x += base;
        s.width = std::max(0.0, rightLimit - s.x);
        subtitle->setFrame(s);
    }
    // Runs last, so a subclass can place its own views after the inherited ones are in position.
    layoutContentsWithLeftPadding(margins.left);
}

// Puts the marks behind the title's text, feature class first and link second, or against the
// right limit when they do not fit. Say the title starts at 50, the base is 14, the text is 100
// wide, the link mark 12 and the gap 4: the end is 180. Under a limit of 304 the mark sits at 168.
// Under a limit of 170 it sits at 158, and the title is cut to 154 - 64 = 90.
void TRItemCell::layoutMarks(double rightLimit) {
    platform::Label* title = textLabel();
    Rect t = title->frame();
    const double titleX = t.x;
    t.x += baseIndentationWidth_;
    auto present = [](const std::shared_ptr<platform::ImageView>& mark) {
        // A mark whose image is missing takes no part, which also keeps sizeOf from reading a null
        // image.
        return mark && mark->image();
    };
    bool featureClass = present(featureClassMark_);
    bool link = present(linkMark_);
    if (!featureClass && !link) {
        t.width = std::max(0.0, rightLimit - t.x);
        title->setFrame(t);
        return;
    }
    // The title's own width, measured only for marks to follow it: the base
    // layout gives it the whole line.
    double textWidth = std::min(t.width, title->sizeThatFits(platform::Size{1e6, t.height}).width);
    // Uses the title's position before the shift; the base indentation is added to the end just
    // below, so it counts once.
    double before = titleX + textWidth;
    auto sizeOf = [](const std::shared_ptr<platform::ImageView>& mark) {
        return platform::Size{mark->image()->width(), mark->image()->height()};
    };
    double end = before + baseIndentationWidth_;
    if (featureClass)
        end += sizeOf(featureClassMark_).width + kMarkGap;
    if (link)
        end += sizeOf(linkMark_).width + kMarkGap;
    double centreY = t.y + t.height / 2;
    auto place = [centreY, &sizeOf](const std::shared_ptr<platform::ImageView>& mark, double x) {
        platform::Size s = sizeOf(mark);
        mark->setFrame(Rect{x, centreY - s.height / 2, s.width, s.height});
    };
    // Filled from the right, hence the link mark first: it stays outermost, and the feature class
    // mark goes to its left.
    if (end > rightLimit) {
        double right = rightLimit;
        if (link) {
            place(linkMark_, right - sizeOf(linkMark_).width);
            right = linkMark_->frame().x - kMarkGap;
        }
        if (featureClass) {
            place(featureClassMark_, right - sizeOf(featureClassMark_).width);
            right = featureClassMark_->frame().x - kMarkGap;
        }
        t.width = std::max(0.0, right - t.x);
    } else {
        double x = t.x + textWidth + kMarkGap;
        if (featureClass) {
            place(featureClassMark_, x);
            x += sizeOf(featureClassMark_).width + kMarkGap;
        }
        if (link)
            place(linkMark_, x);
        // The title may keep the rest of the line here, because its text ends before the first
        // mark.
        t.width = std::max(0.0, rightLimit - t.x);
    }
    title->setFrame(t);
}
