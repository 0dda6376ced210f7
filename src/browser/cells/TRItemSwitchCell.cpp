/*
 * Fills a table row with an item's title, subtitle and icon, and fits up to two marks between the
 * title and the row's switch. setItem writes the texts and the icon, then adds or drops each mark
 * through showMark and asks for layout. layoutSubviews lets the base class place its views first,
 * then adds the marks and cuts the title when room runs out.
 */
#include "browser/cells/TRItemSwitchCell.h"

#include <algorithm>

#include "browser/cells/TRItemCell.h"
#include "foundation/image/KSImageNamed.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItem.h"
#include "model/item/TRUserNonMapItems.h"

using platform::Rect;

TRItemSwitchCell::TRItemSwitchCell(const std::string& reuseIdentifier,
                                   const std::shared_ptr<TRSwitchCellDelegate>& delegate)
    : TRSwitchCell(platform::TableViewCellStyle::Subtitle, TRTableViewCellBackgroundStyleDefault,
                   reuseIdentifier) {
    setDelegate(delegate);
}

// The texts and the link test use the item itself, the icon and the feature-class test use the
// display item, so a link to a feature class gets both marks. A null item gives empty texts, no
// icon and no marks.
void TRItemSwitchCell::setItem(const std::shared_ptr<TRItem>& item) {
    item_ = item;
    std::shared_ptr<TRItem> display = TRItemCell::displayItemOf(item);
    textLabel()->setText(item ? item->titleForList() : std::string());
    detailTextLabel()->setText(item ? item->subtitleForList().value_or("") : std::string());
    imageView()->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    imageView()->setImage(display ? display->iconImageForList() : nullptr);
    showLinkIcon(dynamic_cast<const TRUserShortcut*>(item.get()) != nullptr);
    showFeatureClassIcon(dynamic_cast<const TRUserFeatureClass*>(display.get()) != nullptr);
    setNeedsLayout();
}

void TRItemSwitchCell::showMark(std::shared_ptr<platform::ImageView>& mark, bool show,
                                const char* imageName) {
    // A mark view exists exactly while its mark is shown, so asking for the present state again
    // changes nothing.
    if (bool(mark) == show)
        return;
    if (show) {
        mark = std::make_shared<platform::ImageView>(KSImageNamed(imageName));
        contentView()->addSubview(mark);
    } else {
        mark->removeFromSuperview();
        mark.reset();
    }
    setNeedsLayout();
}

void TRItemSwitchCell::showLinkIcon(bool show) {
    showMark(linkMark_, show, "icon_shortcut_mark");
}

void TRItemSwitchCell::showFeatureClassIcon(bool show) {
    showMark(featureClassMark_, show, "icon_featureclass_mark");
}

void TRItemSwitchCell::prepareForReuse() {
    if (isSelected() && backgroundStyle() == TRTableViewCellBackgroundStyleMultiSelect)
        setSelected(false);
    TRSwitchCell::prepareForReuse();
}

void TRItemSwitchCell::layoutSubviews() {
    TRSwitchCell::layoutSubviews();
    // A mark view without an image takes no part. widthOf reads the image unchecked and relies on
    // these two flags.
    bool link = linkMark_ && linkMark_->image();
    bool featureClass = featureClassMark_ && featureClassMark_->image();
    if (!link && !featureClass)
        return;
    // The switch sits inside the content view here: the marks end where the
    // switch (and its image) begins.
    double limit = theSwitch().frame().x - kGap;
    if (accessoryImageView())
        limit = std::min(limit, accessoryImageView()->frame().x - kGap);
    platform::Label* title = textLabel();
    Rect t = title->frame();
    double textWidth = std::min(t.width, title->sizeThatFits(platform::Size{1e6, t.height}).width);
    auto widthOf = [](const std::shared_ptr<platform::ImageView>& mark) {
        return mark->image()->width();
    };
    double end = t.x + textWidth;
    if (featureClass)
        end += widthOf(featureClassMark_) + TRItemCell::kMarkGap;
    if (link)
        end += widthOf(linkMark_) + TRItemCell::kMarkGap;
    bool shorten = end > limit;
    // Marks are placed from right to left. With the title at 15, text 100 wide, two marks 16 wide
    // and a limit of 150, end is 167, so the link mark starts at 134, the feature-class mark at
    // 108, and the title is cut to 98 - 15 = 83.
    double right = shorten ? limit : end;
    double centreY = t.y + t.height / 2;
    auto place = [&](const std::shared_ptr<platform::ImageView>& mark) {
        double w = widthOf(mark), h = mark->image()->height();
        mark->setFrame(Rect{right - w, centreY - h / 2, w, h});
        right -= w + TRItemCell::kMarkGap;
    };
    if (link)
        place(linkMark_);
    if (featureClass)
        place(featureClassMark_);
    if (shorten) {
        t.width = std::max(0.0, right - t.x);
        title->setFrame(t);
    }
}
