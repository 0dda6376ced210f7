/*
 * Builds and runs a floating panel that frames one item picker with a header text and a row of
 * footer buttons. The factory flattens and orders the items, then makes the picker with the panel
 * as its delegate. A mode button switches the picker, updates the buttons, tells the panel's
 * delegate and refits the panel; a pick dismisses the panel first and then reports the item. The
 * picker is null until the factory sets it, so methods that can run earlier check for it.
 */
#include "browser/picker/TRItemPickerPanel.h"

#include <algorithm>

#include "browser/picker/TRItemPickerOrder.h"
#include "foundation/image/KSImageNamed.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

constexpr double kPanelModeChangeSeconds = 0.2;

std::string ippLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::shared_ptr<platform::Button> ippButton(const char* image, const char* otherImage,
                                            uint64_t otherState) {
    auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom);
    button->setFrame(Rect{0, 0, TRItemPickerPanel::kButtonSide, TRItemPickerPanel::kButtonSide});
    button->setImageForState(KSImageNamed(image), platform::ControlStateNormal);
    button->setImageForState(KSImageNamed(otherImage), otherState);
    return button;
}

// Groups of map items are listed as their members.
TRItemPicker::Items ippMembersInPlaceOfGroups(const TRItemPicker::Items& items) {
    TRItemPicker::Items out;
    // Unpacks one level: a group inside a group is added as it is. A null entry fails the cast and
    // is copied too; TRGroupItemsForPicker drops it later.
    for (const auto& item : items) {
        if (const auto* group = dynamic_cast<const TRMapAnnotationGroup*>(item.get()))
            out.insert(out.end(), group->members().begin(), group->members().end());
        else
            out.push_back(item);
    }
    return out;
}

} // namespace

TRItemPickerPanel::TRItemPickerPanel()
    : KSShadowPanel(KSImageNamed("onmap_popup_panel_bg"), KSGEdgeInsets{4, 12, 16, 12},
                    KSShadowPanelLayoutModeNextToTarget) {
    // The base's constructor ran only its own defaults.
    makeOwnSubviews();
}

std::shared_ptr<TRItemPickerPanel>
TRItemPickerPanel::panelWithItems(const TRItemPicker::Items& items, int64_t listMode,
                                  const std::shared_ptr<TRItemPickerPanelDelegate>& delegate) {
    auto panel = std::make_shared<TRItemPickerPanel>();
    panel->setDelegate(delegate);
    // The mapping matters beyond the default look: a new picker already has mode 0, so passing 0
    // on would return early and leave the grid without a slot size.
    int64_t mode = listMode == 0 ? TRItemPickerListModeIcons : listMode;
    // Shares ownership with the panel but points at its picker-delegate part. The picker stores it
    // weakly, so the panel owning the picker makes no reference cycle.
    std::shared_ptr<TRItemPickerDelegate> self(panel,
                                               static_cast<TRItemPickerDelegate*>(panel.get()));
    // Groups are unpacked before ordering, so that each member is sorted by its own kind.
    panel->itemPicker_ = TRItemPicker::pickerWithItems(
        TRGroupItemsForPicker(ippMembersInPlaceOfGroups(items)), mode, self);
    panel->addSubview(panel->itemPicker_->view());
    // The constructor ran without a picker, so the count and the button states can be filled in
    // only now.
    panel->updateCountLabelWithItemCount();
    panel->updateListModeButtons();
    // The grid was added after the constructor's subviews and would cover the footer line, which
    // overlaps the grid's last unit of height.
    panel->bringSubviewToFront(panel->footerSeperator_.get());
    return panel;
}

void TRItemPickerPanel::makeOwnSubviews() {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    rowButton_ = ippButton("picker_list_mode_row", "picker_list_mode_row_disable",
                           platform::ControlStateDisabled);
    gridButton_ = ippButton("picker_list_mode_grid", "picker_list_mode_grid_disable",
                            platform::ControlStateDisabled);
    closeButton_ =
        ippButton("onmap_panel_close", "onmap_panel_close_hl", platform::ControlStateHighlighted);
    // The buttons live as long as the panel: they may call it by pointer.
    rowButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { clickListByRow(); },
        platform::ControlEventTouchUpInside);
    gridButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { clickListByGrid(); },
        platform::ControlEventTouchUpInside);
    closeButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { clickClose(); },
        platform::ControlEventTouchUpInside);
    countLabel_ = std::make_shared<platform::Label>();
    countLabel_->setFont(scheme.bigTextFont());
    countLabel_->setTextColor(scheme.commonTitleLightColor());
    countLabel_->setTextAlignment(platform::TextAlignment::Left);
    headerSeperator_ = std::make_shared<platform::View>();
    headerSeperator_->setBackgroundColor(scheme.commonSeperatorLineColor());
    footerSeperator_ = std::make_shared<platform::View>();
    footerSeperator_->setBackgroundColor(scheme.commonSeperatorLineColor());
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             rowButton_, gridButton_, closeButton_, countLabel_, headerSeperator_,
             footerSeperator_})
        addSubview(view);
}

std::shared_ptr<TRItemPickerPanelDelegate> TRItemPickerPanel::pickerPanelDelegate() const {
    // The base stores a general panel delegate, and the virtual base rules out a static downcast.
    // The result is null when there is no delegate or it is of another kind.
    return std::dynamic_pointer_cast<TRItemPickerPanelDelegate>(delegate());
}

void TRItemPickerPanel::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    updateCountLabelWithItemCount();
    // The label's frame is computed from its text, so new text needs a new layout. A missing or
    // empty title brings the item count back.
    setNeedsLayout();
}

void TRItemPickerPanel::updateCountLabelWithItemCount() {
    if (title_ && !title_->empty()) {
        countLabel_->setText(*title_);
        return;
    }
    uint64_t count = itemPicker_ ? itemPicker_->items().size() : 0;
    if (count == 0)
        countLabel_->setText("");
    else if (count == 1)
        countLabel_->setText(ippLocalized("Count_Of_1item"));
    else
        countLabel_->setText(KSFormat(ippLocalized("Count_Of_items"), count));
}

// Disables the button of the mode in use. In large titles neither matches, so both stay enabled.
void TRItemPickerPanel::updateListModeButtons() {
    int64_t mode = listMode();
    rowButton_->setEnabled(mode != TRItemPickerListModeRows);
    gridButton_->setEnabled(mode != TRItemPickerListModeIcons);
}

int64_t TRItemPickerPanel::listMode() const {
    return itemPicker_ ? itemPicker_->listMode() : 0;
}

void TRItemPickerPanel::setListMode(int64_t mode) {
    // Read before the switch, because the delegate is told both the old and the new mode.
    int64_t old = listMode();
    if (!itemPicker_ || mode == old)
        return;
    itemPicker_->setListMode(mode);
    updateListModeButtons();
    if (auto d = pickerPanelDelegate())
        d->itemPickerPanelDidChangeListMode(*this, old, mode);
    platform::View::animateWithDurationAnimations(kPanelModeChangeSeconds, [this] {
        // The refit does not animate on its own, as it runs inside the animation block. Five
        // items, for example, go from 5 * 52 = 260 list height in rows to 2 * 94 = 188 in icons.
        // Laying out at once moves the subviews within the same block.
        resizeToFitAnimated(false);
        layoutIfNeeded();
    });
}

void TRItemPickerPanel::reloadList() {
    if (itemPicker_)
        itemPicker_->reloadList();
}

void TRItemPickerPanel::setScrollEnable(bool enable) {
    if (itemPicker_)
        itemPicker_->view()->setScrollEnabled(enable);
}

void TRItemPickerPanel::clickListByRow() {
    if (listMode() != TRItemPickerListModeRows)
        setListMode(TRItemPickerListModeRows);
}

void TRItemPickerPanel::clickListByGrid() {
    if (listMode() != TRItemPickerListModeIcons)
        setListMode(TRItemPickerListModeIcons);
}

void TRItemPickerPanel::clickClose() {
    dismiss();
}

void TRItemPickerPanel::dismissWithAnimationCompletion(int32_t animation,
                                                       const std::function<void()>& completion) {
    // A second request during a dismissal is ignored together with its completion, so the delegate
    // is not told twice.
    if (isDismissing())
        return;
    // The delegate may let go of the panel when told.
    auto keep = sharedView();
    KSShadowPanel::dismissWithAnimationCompletion(animation, completion);
    // Told as soon as the base call returns, without waiting for completion to run.
    if (auto d = pickerPanelDelegate())
        d->itemPickerPanelDidDismiss(*this);
}

void TRItemPickerPanel::itemPickerDidPickItem(TRItemPicker& picker,
                                              const std::shared_ptr<TRItem>& item) {
    (void)picker;
    // The delegate can release the panel during dismiss(), yet the panel is used afterwards. The
    // item reference points into the list of the picker the panel owns, so this holds it too.
    auto keep = sharedView();
    dismiss();
    // The owner hears of the dismissal before the pick. If the panel was already dismissing, the
    // pick is still reported.
    if (auto d = pickerPanelDelegate())
        d->itemPickerPanelDidPickItem(*this, item);
}

KSGSize TRItemPickerPanel::contentSizeThatFits(KSGSize size) {
    (void)size;
    // The offered size is ignored and the list is measured at the fixed picker width. Three icons
    // give 216 by 94 + 96 = 190; a single icon is 72 wide and is widened to 160; an empty list
    // gives 160 by 96.
    platform::Size list =
        itemPicker_ ? itemPicker_->contentSizeThatFitsWidth(kPickerWidth) : platform::Size{};
    return KSGSize{std::max(list.width, kMinContentWidth),
                   list.height + kHeaderHeight + kFooterHeight};
}

void TRItemPickerPanel::didPresentInView() {
    if (!itemPicker_)
        return;
    const auto& view = itemPicker_->view();
    // Indicators flash just when the list is taller than its view and so can scroll.
    if (view->contentSize().height > view->bounds().height)
        view->flashScrollIndicators();
}

void TRItemPickerPanel::layoutSubviews() {
    KSShadowPanel::layoutSubviews();
    KSGEdgeInsets insets = contentEdgeInsets();
    Rect b = bounds();
    double x = b.x + insets.left, y = b.y + insets.top;
    double w = b.width - insets.left - insets.right, h = b.height - insets.top - insets.bottom;
    // With no room inside the insets, the subviews keep their former frames.
    if (w <= 0 || h <= 0)
        return;
    // The list gets what header and footer leave: a height of 300 gives 204, while 80 would give
    // -16 and is raised to 0.
    if (itemPicker_)
        itemPicker_->view()->setFrame(Rect{x, y + kHeaderHeight, std::max(0.0, w),
                                           std::max(0.0, h - kHeaderHeight - kFooterHeight)});
    // Leaves 8 on each side of the text and one unit of the header's height for its separator
    // line.
    platform::Size label = countLabel_->sizeThatFits(platform::Size{w - 16, kHeaderHeight - 1});
    // The fitted size may exceed the one offered, so it is cut back before centring. A width under
    // 16 leaves the label 0 wide.
    label.width = std::min(label.width, std::max(0.0, w - 16));
    label.height = std::min(label.height, kHeaderHeight - 1);
    countLabel_->setFrame(Rect{x + (w - label.width) / 2,
                               y + (kHeaderHeight - 1 - label.height) / 2, label.width,
                               label.height});
    headerSeperator_->setFrame(Rect{x, y + kHeaderHeight - 1, w, 1});
    // At a height of 300 the grid ends at 252 and this line covers 251 to 252, so it shows only
    // while it is in front of the grid.
    footerSeperator_->setFrame(Rect{x, y + h - kFooterHeight - 1, w, 1});
    double line = y + h - kFooterHeight / 2;
    // With sides of 48 the row button covers 8 to 56 and the grid button 56 to 104. At the minimal
    // content width of 160 the close button covers 104 to 152, so the three just touch; larger
    // buttons or a smaller minimum would make them overlap.
    rowButton_->setCenter(platform::Point{x + 32, line});
    gridButton_->setCenter(platform::Point{x + 80, line});
    closeButton_->setCenter(platform::Point{x + w - 32, line});
}
