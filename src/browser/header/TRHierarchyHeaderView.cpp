/*
 * Keeps a large title, an upper-level button and a description in step with a breadcrumb of tree
 * levels. The breadcrumb view alone holds the path; the header stores no copy and asks for the
 * current item and the count when needed. Level changes come from callers, from the upper-level
 * button or from a tap in the breadcrumb, which arrives through the relay. Each of these handlers
 * changes or finds changed the path first, tells the delegate if the user caused it, and then
 * refreshes title, alphas and layout.
 */
#include "browser/header/TRHierarchyHeaderView.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "platform/Bundle.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

constexpr double kHierarchyHeaderUpdateDuration = 0.25;
constexpr double kHierarchyHeaderUpperGap = 2;
constexpr double kHierarchyHeaderTitleMinScale = 0.6;
constexpr double kHierarchyHeaderTabGap = 2;

std::string hierarchyHeaderLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::shared_ptr<platform::Label> hierarchyHeaderLabel(const platform::Font& font,
                                                      platform::LineBreakMode lineBreak,
                                                      const platform::Color& color) {
    auto label = std::make_shared<platform::Label>();
    label->setFont(font);
    label->setLineBreakMode(lineBreak);
    label->setBackgroundColor(platform::Color::clearColor());
    label->setTextColor(color);
    return label;
}

} // namespace

// The breadcrumb takes its delegate as a shared pointer, which the header cannot make of itself
// while it is being constructed. This small object is handed over instead and forwards the taps
// through a plain pointer, so it must not be used after the header is gone.
class TRHierarchyHeaderView::BreadcrumbRelay : public TRHierarchyViewDelegate {
public:
    explicit BreadcrumbRelay(TRHierarchyHeaderView* header) : header_(header) {}
    void hierarchyViewDidClickItemWithSubitem(TRHierarchyView& view, const TRHierarchyItemPtr& item,
                                              const TRHierarchyItemPtr& subitem) override {
        header_->hierarchyViewDidClickItemWithSubitem(view, item, subitem);
    }

private:
    TRHierarchyHeaderView* header_; // owns the relay
};

TRHierarchyHeaderView::TRHierarchyHeaderView(
    const std::shared_ptr<TRHierarchyHeaderViewDelegate>& delegate) {
    makeSubviews();
    setDelegate(delegate);
}

TRHierarchyHeaderView::~TRHierarchyHeaderView() = default;

// Null when no delegate is set or when the one set is only a basic header delegate, so callers
// test the result before each use.
std::shared_ptr<TRHierarchyHeaderViewDelegate> TRHierarchyHeaderView::hierarchyDelegate() const {
    return std::dynamic_pointer_cast<TRHierarchyHeaderViewDelegate>(delegate());
}

void TRHierarchyHeaderView::makeSubviews() {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const platform::Color itemColor = scheme.pageHeaderHierarchyItemColor();
    // The item colour itself serves as the highlighted one when the scheme can derive none.
    const platform::Color itemHighlighted =
        TRUIResourceManager::defaultActionHighlightedColorOfColor(itemColor).value_or(itemColor);

    buttonUpperLevel_ = KSUIButton::topbuttonWithImageTitleFontWidthHeightGapY(
        KSImageNamed("mymap_path_upper"), hierarchyHeaderLocalized("MyMap_Hierarchy_Back"),
        scheme.miniTextFont(), kUpperButtonSide, kUpperButtonSide, kHierarchyHeaderUpperGap);
    buttonUpperLevel_->setTitleColorForState(itemColor, platform::ControlStateNormal);
    buttonUpperLevel_->setTitleColorForState(itemHighlighted, platform::ControlStateHighlighted);
    buttonUpperLevel_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { onClickUpperButton(); },
        platform::ControlEventTouchUpInside);
    addSubview(buttonUpperLevel_);

    titleLabel_ =
        hierarchyHeaderLabel(scheme.hugeTextFont(), platform::LineBreakMode::TruncateMiddle,
                             scheme.pageHeaderHierarchyTitleColor());
    // A long title is first shrunk, down to 0.6 of its font size, and only then cut in the middle.
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumScaleFactor(kHierarchyHeaderTitleMinScale);
    addSubview(titleLabel_);

    descriptionLabel_ =
        hierarchyHeaderLabel(scheme.miniTextFont(), platform::LineBreakMode::TruncateTail,
                             scheme.pageHeaderHierarchySubtitleColor());
    addSubview(descriptionLabel_);

    tipsLabel_ = hierarchyHeaderLabel(scheme.smallTextFont(), platform::LineBreakMode::TruncateTail,
                                      scheme.pageHeaderHierarchySubtitleColor());
    tipsLabel_->setNumberOfLines(0);
    addSubview(tipsLabel_);

    // The last argument hides the button of the current level, because titleLabel_ already shows
    // that level. The breadcrumb therefore lists only the parents.
    hierarchyView_ = std::make_shared<TRHierarchyView>(
        platform::Rect{}, itemColor, itemHighlighted, KSImageNamed("mymap_path_seperator"), nullptr,
        scheme.miniTextFont(), platform::EdgeInsets{}, true);
    relay_ = std::make_shared<BreadcrumbRelay>(this);
    hierarchyView_->setDelegate(relay_);
    addSubview(hierarchyView_);
    // Needs the breadcrumb, whose items it counts. The path is still empty here, so the button
    // starts hidden and the description visible. The layout hook is left out, since a virtual call
    // during construction would not reach a subclass.
    applyUpperLevelAlphas();
}

void TRHierarchyHeaderView::pushItemAnimated(const TRHierarchyItemPtr& item, bool animated) {
    if (!item)
        return;
    hierarchyView_->pushItemAnimated(item, true);
    updateUpperLevelButtonAndTitleAnimated(animated);
}

// Replaces the whole path. An empty list leaves no current item, so the title becomes the
// placeholder for empty titles and the upper-level button goes away.
void TRHierarchyHeaderView::setItemsAnimated(const std::vector<TRHierarchyItemPtr>& items,
                                             bool animated) {
    hierarchyView_->setItemsAnimated(items, animated);
    updateUpperLevelButtonAndTitleAnimated(animated);
}

TRHierarchyItemPtr TRHierarchyHeaderView::currentListingItem() const {
    return hierarchyView_->currentItem();
}

bool TRHierarchyHeaderView::needShowUpperLevel() const {
    return hierarchyView_->countOfItems() > 1;
}

// Exactly one of the two views is opaque afterwards: the description for zero or one level, the
// button from two levels on. Subclasses may thus give both the same place.
void TRHierarchyHeaderView::applyUpperLevelAlphas() {
    const bool upper = needShowUpperLevel();
    buttonUpperLevel_->setAlpha(upper ? 1 : 0);
    descriptionLabel_->setAlpha(upper ? 0 : 1);
}

// The text changes at once, outside the animation. The alphas and whatever frames
// customLayoutSubviews sets are changed inside the block, so they animate together when asked to.
// The title is read from the breadcrumb, so the path must be changed before this call.
void TRHierarchyHeaderView::updateUpperLevelButtonAndTitleAnimated(bool animated) {
    titleLabel_->setText(TRHierarchyItemShownTitle(currentListingItem().get()));
    auto changes = [this] {
        applyUpperLevelAlphas();
        customLayoutSubviews();
    };
    if (animated)
        platform::View::animateWithDurationAnimations(kHierarchyHeaderUpdateDuration, changes);
    else
        changes();
}

void TRHierarchyHeaderView::setHierarchyUIVisibile(bool visible) {
    if (!visible) {
        titleLabel_->setAlpha(0);
        hierarchyView_->setAlpha(0);
        buttonUpperLevel_->setAlpha(0);
        descriptionLabel_->setAlpha(0);
        return;
    }
    titleLabel_->setAlpha(1);
    hierarchyView_->setAlpha(1);
    // The button and the description must not both come back, so the level count decides again.
    // The tips label is not touched by hiding or showing.
    applyUpperLevelAlphas();
}

void TRHierarchyHeaderView::setTips(const std::string& tips) {
    tipsLabel_->setText(tips);
    setNeedsLayout();
}

// Matches as containsItem does, by item equality and not just by pointer. Null entries never
// match, and an empty list answers false.
bool TRHierarchyHeaderView::containersAnyItemInItems(
    const std::vector<TRHierarchyItemPtr>& items) const {
    return std::any_of(items.begin(), items.end(),
                       [this](const auto& item) { return hierarchyView_->containsItem(item); });
}

void TRHierarchyHeaderView::onClickUpperButton() {
    if (hierarchyView_->countOfItems() > 1) {
        // Must be read before the pop, which makes the parent current. With the path A, B, C the
        // delegate gets B as the item and C as the subitem. The pop shortens the path at once,
        // even while its slide is still running.
        TRHierarchyItemPtr left = hierarchyView_->currentItem();
        hierarchyView_->popItemAnimated(true);
        if (auto d = hierarchyDelegate())
            d->headerViewDidClickToChangeHierarchyToItemWithSubitem(
                *this, hierarchyView_->currentItem(), left);
    }
    updateUpperLevelButtonAndTitleAnimated(true);
}

// The breadcrumb has already popped to the item when this runs. The subitem is the level right
// below the tapped one: a tap on B in A, B, C, D reports B and C, though D was the current level.
// The title is refreshed after the delegate call, so it also reflects changes the delegate makes
// to the path.
void TRHierarchyHeaderView::hierarchyViewDidClickItemWithSubitem(
    TRHierarchyView&, const TRHierarchyItemPtr& item, const TRHierarchyItemPtr& subitem) {
    if (auto d = hierarchyDelegate())
        d->headerViewDidClickToChangeHierarchyToItemWithSubitem(*this, item, subitem);
    updateUpperLevelButtonAndTitleAnimated(true);
}

void TRHierarchyHeaderView::layoutSubviews() {
    TRBasicHeaderView::layoutSubviews();
    customLayoutSubviews();
}

std::shared_ptr<platform::Button>
TRHierarchyHeaderView::makeTabButton(const std::string& imageName, const std::string& titleKey,
                                     double side,
                                     std::function<void(platform::Button& button)> action) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const platform::Color tab = scheme.pageHeaderHierarchyTabButtonColor();
    const platform::Color highlighted =
        TRUIResourceManager::defaultActionHighlightedColorOfColor(tab).value_or(tab);
    const platform::Color disabled =
        TRUIResourceManager::defaultActionDisableColorOfColor(tab).value_or(tab);
    auto button = KSUIButton::topbuttonWithImageTitleFontWidthHeightGapY(
        KSImageNamed(imageName), hierarchyHeaderLocalized(titleKey), scheme.miniTextFont(), side,
        side, kHierarchyHeaderTabGap);
    button->setTitleColorForState(tab, platform::ControlStateNormal);
    button->setTitleColorForState(highlighted, platform::ControlStateHighlighted);
    button->setTitleColorForState(disabled, platform::ControlStateDisabled);
    // The action gets a plain pointer because a shared one, kept in the button's own action, would
    // make the button own itself and never be freed.
    platform::Button* raw = button.get();
    button->addTargetActionForControlEvents(
        this,
        [raw, action = std::move(action)](platform::Control&, const platform::Event*) {
            action(*raw);
        },
        platform::ControlEventTouchUpInside);
    addSubview(button);
    return button;
}
