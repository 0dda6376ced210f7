/*
 * Runs the picker's header: switches between the local and iCloud tabs, resets the breadcrumb
 * levels and places the parts by hand. Both ways of switching meet in
 * setContentTypeWithHierarchyItemsAnimated(), which stores the type, replaces the levels,
 * refreshes visibility and layout, and then tells the delegate. Visibility of the upper-level
 * button and the description travels through alpha: updateUIVisibilityForContentType() writes it
 * and customLayoutSubviews() reads it, so they must run in that order.
 */
#include "documents/picker/TRDocumentPickerHeaderView.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDocHeaderAnimationDuration = 0.25;
constexpr double kDocHeaderInset = 8;
constexpr double kDocHeaderTitleGap = 16;
constexpr double kDocHeaderBreadcrumbHeight = 18;
constexpr double kDocHeaderDescriptionHeight = 14;

bool docHeaderShown(const platform::View* view) {
    return view && view->alpha() > 0;
}

} // namespace

TRDocumentPickerHeaderView::TRDocumentPickerHeaderView(
    TRDocumentPickerContentType type, bool enableContentTypeChange,
    const std::shared_ptr<TRDocumentPickerHeaderViewDelegate>& delegate)
    : TRHierarchyHeaderView(delegate), enableContentTypeChange_(enableContentTypeChange) {
    if (enableContentTypeChange_) {
        // Holds a bare this, so the handler is valid only as long as the header lives.
        auto onClick = [this](platform::Button& sender) { onClickTabButton(&sender); };
        tabButtonLocal_ =
            makeTabButton("tab_icon_documents", "DocPicker_Tab_Documents", kTabSide, onClick);
        tabButtoniCloud_ =
            makeTabButton("tab_icon_icloud", "DocPicker_Tab_iCloud", kTabSide, onClick);
    }
    // Calls the delegate while the constructor is still running: the delegate must use the
    // reference it is given, as no shared pointer to this header exists yet.
    setContentTypeAnimated(type, false);
}

std::shared_ptr<TRDocumentPickerHeaderViewDelegate>
TRDocumentPickerHeaderView::pickerDelegate() const {
    // Null when there is no delegate or it implements just the base interface, so callers test the
    // result.
    return std::dynamic_pointer_cast<TRDocumentPickerHeaderViewDelegate>(delegate());
}

void TRDocumentPickerHeaderView::setContentTypeAnimated(TRDocumentPickerContentType type,
                                                        bool animated) {
    std::vector<TRHierarchyItemPtr> items;
    // Without a delegate or a root item the list stays empty; the type still changes, with no
    // levels shown.
    if (auto d = pickerDelegate())
        if (auto root = d->headerViewDefaultRootItemForContentType(*this, type))
            items.push_back(root);
    setContentTypeWithHierarchyItemsAnimated(type, items, animated);
}

void TRDocumentPickerHeaderView::setContentTypeWithHierarchyItemsAnimated(
    TRDocumentPickerContentType type, const std::vector<TRHierarchyItemPtr>& items, bool animated) {
    // Choosing the current type again does nothing, so the levels the user has opened are kept.
    if (type == contentType_)
        return;
    const TRDocumentPickerContentType previous = contentType_;
    // Stored before the levels are set and the delegate is called, so code reached from there
    // already sees the new type.
    contentType_ = type;
    // Clears the title too when there are no levels.
    setItemsAnimated(items, animated);
    std::optional<std::string> description;
    // The description belongs to the root level: one item asks the delegate for it, two or more
    // leave it blank.
    if (items.size() == 1)
        if (auto d = pickerDelegate())
            description = d->headerViewDefaultDescriptionForContentType(*this, type);
    descriptionLabel()->setText(description.value_or(""));
    auto changes = [this, type] {
        updateUIVisibilityForContentType(type);
        customLayoutSubviews();
    };
    if (animated)
        platform::View::animateWithDurationAnimations(kDocHeaderAnimationDuration, changes);
    else
        changes();
    if (auto d = pickerDelegate())
        d->headerViewDidChangeContentTypeFromToAnimated(*this, previous, type, animated);
}

void TRDocumentPickerHeaderView::updateUIVisibilityForContentType(
    TRDocumentPickerContentType type) {
    // The tab of the current type is disabled, and both stay enabled for any other type. The
    // buttons are null when type changes are not allowed.
    if (tabButtonLocal_)
        tabButtonLocal_->setEnabled(type != TRDocumentPickerContentTypeLocal);
    if (tabButtoniCloud_)
        tabButtoniCloud_->setEnabled(type != TRDocumentPickerContentTypeiCloud);
    // The upper-level button and the description are exclusive: one fades out as the other fades
    // in.
    const bool upper = needShowUpperLevel();
    buttonUpperLevel()->setAlpha(upper ? 1 : 0);
    descriptionLabel()->setAlpha(upper ? 0 : 1);
}

void TRDocumentPickerHeaderView::onClickTabButton(platform::Button* sender) {
    // The null test matters because a missing tab button is null too and would match a null
    // sender.
    if (sender && sender == tabButtonLocal_.get())
        setContentTypeAnimated(TRDocumentPickerContentTypeLocal, true);
    else if (sender && sender == tabButtoniCloud_.get())
        setContentTypeAnimated(TRDocumentPickerContentTypeiCloud, true);
}

double TRDocumentPickerHeaderView::heightThatFitsBoundSize(platform::Size size) {
    const auto& tips = tipsLabel();
    if (tips->text().empty())
        return kBaseHeight;
    // 16 is kDocHeaderInset on both sides, so the tips wrap here at the same width as in
    // customLayoutSubviews(). At 320 wide without padding that is 304.
    const double width = size.width - 16 - contentPaddingLeft() - contentPaddingRight();
    const double h = tips->sizeThatFits(platform::Size{std::max(width, 0.0), 1e9}).height;
    // Tips 30 high add 38 to the base height, the same 4 above and 4 below that the layout uses.
    return h != 0 ? h + 4 + 4 + kBaseHeight : kBaseHeight;
}

void TRDocumentPickerHeaderView::customLayoutSubviews() {
    const platform::Rect b = bounds();
    // left and right bound the room still free in the button row and close in as parts are placed;
    // y is the running top edge. The title and breadcrumb get what remains, so they come last.
    double left = b.x + contentPaddingLeft() + kDocHeaderInset;
    double right = b.x + b.width - (contentPaddingRight() + kDocHeaderInset);
    double y = std::min(contentPaddingTop(), b.y + b.height);

    const auto& tips = tipsLabel();
    if (!tips->text().empty()) {
        const platform::Size s = tips->sizeThatFits(platform::Size{right - left, 1e9});
        tips->setFrame(platform::Rect{left, y + 4, s.width, s.height});
        y += s.height + 8;
    }

    const auto& upper = buttonUpperLevel();
    const platform::Size us{upper->bounds().width, upper->bounds().height};
    const double centreY = y + 3 + us.height / 2;
    if (docHeaderShown(upper.get())) {
        upper->setCenter(platform::Point{left + us.width / 2, centreY});
        left += us.width + 4;
    } else {
        // Parked just outside the left edge, so an animated change slides it in: 40 wide with b.x
        // 0, its centre is at -20.
        upper->setCenter(platform::Point{b.x - us.width / 2, centreY});
    }

    bool iCloudShown = false;
    if (tabButtoniCloud_) {
        const double w = tabButtoniCloud_->bounds().width;
        iCloudShown = docHeaderShown(tabButtoniCloud_.get());
        // The iCloud tab takes the right edge first, and the local tab then goes to its left.
        if (iCloudShown) {
            tabButtoniCloud_->setCenter(platform::Point{right - w / 2, centreY});
            right -= w;
        } else {
            tabButtoniCloud_->setCenter(platform::Point{b.width + w / 2, centreY});
        }
    }
    if (tabButtonLocal_) {
        const double w = tabButtonLocal_->bounds().width;
        if (docHeaderShown(tabButtonLocal_.get())) {
            tabButtonLocal_->setCenter(platform::Point{right - w / 2, centreY});
            // The title gap is taken once, beside the leftmost visible tab. From right 312 with
            // two tabs 40 wide: 312 - 40 = 272, then 272 - 40 - 16 = 216, where the title must
            // end.
            right -= w + kDocHeaderTitleGap;
        } else {
            tabButtonLocal_->setCenter(platform::Point{b.width + w / 2, centreY});
            if (iCloudShown)
                right -= kDocHeaderTitleGap;
        }
    } else if (iCloudShown) {
        right -= kDocHeaderTitleGap;
    }

    const auto& title = titleLabel();
    const platform::Size ts = title->sizeThatFits(platform::Size{right - left, 1e9});
    // Capped so that a long title does not run under the tabs.
    title->setFrame(platform::Rect{left, y + 2, std::min(ts.width, right - left), ts.height});
    y += ts.height + 2;

    // Kept from going negative when the buttons use up the whole row.
    const double width = std::max(right - left, 0.0);
    hierarchyView()->setFrame(platform::Rect{left, y, width, kDocHeaderBreadcrumbHeight});
    const auto& description = descriptionLabel();
    // The description shares its place with the breadcrumb, so it gets a width only at the root
    // level, when it is visible and has text.
    const bool describe = docHeaderShown(description.get()) && !description->text().empty() &&
                          hierarchyView()->countOfItems() == 1;
    description->setFrame(
        platform::Rect{left, y, describe ? width : 0, kDocHeaderDescriptionHeight});
}
