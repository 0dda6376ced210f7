/*
 * Shows the path from the root to the current level as a row of buttons that scrolls sideways.
 * buttons_ holds one button for each level, root first, and its last entry is the current level.
 * With hideLastButton_ set, that last button exists but stays off the screen until the next push
 * turns it into a parent. Pushes append, pops remove from the end, and both finish by laying the
 * buttons out and scrolling to the right end. A tap pops to the tapped level first and then tells
 * the delegate.
 */
#include "browser/header/TRHierarchyView.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "model/item/TRItem.h"
#include "platform/Bundle.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

// Pushed buttons slide in from this many points to the right of their place, and popped ones slide
// out by the same distance.
constexpr double kHierarchyButtonSlide = 50;
constexpr double kHierarchyPushDuration = 0.2;
constexpr double kHierarchyPopDuration = 0.1;
// Room under the buttons for the scroll indicator.
constexpr double kHierarchyIndicatorRoom = 5;

} // namespace

// Null equals nothing, not even another null. Items that are not both a TRItem are equal only when
// they are the same object.
bool TRHierarchyItemsEqual(const TRHierarchyItem* a, const TRHierarchyItem* b) {
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    const auto* itemA = dynamic_cast<const TRItem*>(a);
    const auto* itemB = dynamic_cast<const TRItem*>(b);
    return itemA && itemB && itemA->isEqual(*itemB);
}

// A null item, a missing title and an empty title all give the same localised placeholder, so a
// button is never left without a text to tap.
std::string TRHierarchyItemShownTitle(const TRHierarchyItem* item) {
    std::optional<std::string> title = item ? item->title() : std::nullopt;
    if (title && !title->empty())
        return *title;
    return platform::Bundle::main()->localizedStringForKeyValueTable("Detail_Title_Empty", "", "");
}

// --- TRHierarchyButton -------------------------------------------------------

TRHierarchyButton::TRHierarchyButton() : platform::Button(platform::ButtonType::Custom) {}

// Only the x position is changed; the sizes come from the platform. The title goes to the left
// edge and the image to the right edge, so the separator follows the title: in content 80 wide
// starting at 0, an image 10 wide begins at 70.
Rect TRHierarchyButton::titleRectForContentRect(const Rect& contentRect) const {
    Rect rect = platform::Button::titleRectForContentRect(contentRect);
    rect.x = contentRect.x;
    return rect;
}

Rect TRHierarchyButton::imageRectForContentRect(const Rect& contentRect) const {
    Rect rect = platform::Button::imageRectForContentRect(contentRect);
    rect.x = contentRect.maxX() - rect.width;
    return rect;
}

// --- TRHierarchyView ---------------------------------------------------------

TRHierarchyView::TRHierarchyView(const Rect& frame)
    : TRHierarchyView(frame, TRUIResourceManager::currentScheme().commonActionColor(),
                      TRUIResourceManager::currentScheme().navBarTitleColor(),
                      KSImageNamed("mymap_path_seperator"), nullptr,
                      TRUIResourceManager::currentScheme().miniTextFont(),
                      platform::EdgeInsets{3, 0, 3, 0}, true) {}

TRHierarchyView::TRHierarchyView(const Rect& frame, const platform::Color& parentItemColor,
                                 const platform::Color& currentItemColor,
                                 std::shared_ptr<KSImage> seperatorImage,
                                 std::shared_ptr<KSImage> backgroundImage,
                                 const platform::Font& buttonFont,
                                 const platform::EdgeInsets& contentInsets, bool hideLastItem)
    : platform::View(frame), contentInsets_(contentInsets), hideLastButton_(hideLastItem),
      parentItemColor_(parentItemColor), currentItemColor_(currentItemColor),
      seperatorImage_(std::move(seperatorImage)), buttonFont_(buttonFont) {
    buttons_.reserve(10);
    if (backgroundImage) {
        // Added before the scroll view so that it lies beneath the buttons.
        backgroundView_ = KSUIImageView::initWithResizeableImage(backgroundImage);
        addSubview(backgroundView_);
    }
    scrollView_ = std::make_shared<platform::ScrollView>();
    scrollView_->setScrollEnabled(true);
    scrollView_->setBounces(true);
    scrollView_->setAlwaysBounceHorizontal(true);
    scrollView_->setAlwaysBounceVertical(false);
    scrollView_->setShowsHorizontalScrollIndicator(true);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setIndicatorStyle(platform::ScrollViewIndicatorStyle::Black);
    addSubview(scrollView_);
    setUserInteractionEnabled(true);
}

TRHierarchyView::~TRHierarchyView() = default;

// The height depends on the scroll view's frame, so it is 0 until layout has given it one. A
// scroll view 40 high gives buttons of 35, and one 3 high gives 0 and not -2.
double TRHierarchyView::buttonHeight() const {
    return std::max(scrollView_->bounds().height - kHierarchyIndicatorRoom, 0.0);
}

double TRHierarchyView::fittedButtonWidth(const TRHierarchyButton& button, double height) const {
    Size fitted = button.sizeThatFits(Size{kMaxButtonWidth, height});
    return std::min(fitted.width, kMaxButtonWidth);
}

// The hidden current level does not count as shown, even while its button is still sliding away.
bool TRHierarchyView::isShownButton(const TRHierarchyButton* button) const {
    size_t shown = buttons_.size();
    if (hideLastButton_ && shown > 0)
        --shown;
    for (size_t i = 0; i < shown; ++i)
        if (buttons_[i].get() == button)
            return true;
    return false;
}

std::shared_ptr<TRHierarchyButton>
TRHierarchyView::buttonForItemWithSeperatorEnable(const TRHierarchyItemPtr& item,
                                                  bool withSeperator, bool enable) {
    auto button = std::make_shared<TRHierarchyButton>();
    button->setItem(item);
    button->setTitleForState(TRHierarchyItemShownTitle(item.get()), platform::ControlStateNormal);
    button->titleLabel()->setFont(buttonFont_);
    button->titleLabel()->setLineBreakMode(platform::LineBreakMode::TruncateMiddle);
    if (withSeperator) {
        button->setImageForState(seperatorImage_, platform::ControlStateNormal);
        button->setImageForState(seperatorImage_, platform::ControlStateHighlighted);
        button->setImageForState(seperatorImage_, platform::ControlStateDisabled);
    }
    button->setTitleColorForState(parentItemColor_, platform::ControlStateNormal);
    button->setTitleColorForState(currentItemColor_, platform::ControlStateHighlighted);
    // Only the button of the current level is disabled, so the disabled colour is the one of the
    // current item.
    button->setTitleColorForState(currentItemColor_, platform::ControlStateDisabled);
    // The view owns the button and the button keeps this action, so a shared pointer to the view
    // would form a cycle. Once the view is gone, or if no shared pointer owned it when the button
    // was made, a tap does nothing.
    std::weak_ptr<platform::View> weakSelf = sharedViewOrNull();
    button->addTargetActionForControlEvents(
        this,
        [weakSelf](platform::Control& sender, const platform::Event*) {
            auto self = std::dynamic_pointer_cast<TRHierarchyView>(weakSelf.lock());
            if (auto* tapped = dynamic_cast<TRHierarchyButton*>(&sender); self && tapped)
                self->clickHierarchyButton(*tapped);
        },
        platform::ControlEventTouchUpInside);
    button->setEnabled(enable);
    return button;
}

// Null for a view that no shared pointer owns, such as one still under construction. The check
// comes first so that sharedView is asked only when there is an owner.
std::shared_ptr<platform::View> TRHierarchyView::sharedViewOrNull() {
    return weak_from_this().expired() ? nullptr : sharedView();
}

void TRHierarchyView::pushItemAnimated(const TRHierarchyItemPtr& item, bool animated) {
    if (!item)
        return;
    std::shared_ptr<TRHierarchyButton> previous = buttons_.empty() ? nullptr : buttons_.back();
    // The former current level becomes a parent and can be tapped from now on.
    if (previous)
        previous->setEnabled(true);
    auto button = buttonForItemWithSeperatorEnable(item, true, false);
    buttons_.push_back(button);
    // With the last button hidden, a push shows the level before the new one: pushing B onto A
    // puts A on the screen and keeps B back. The first push then shows nothing.
    std::shared_ptr<TRHierarchyButton> shown = hideLastButton_ ? previous : button;
    if (shown) {
        const double height = buttonHeight();
        // The content width is the right end of the present path, which is where the next button
        // starts.
        const double x = scrollView_->contentSize().width;
        Size fitted = shown->sizeThatFits(Size{kMaxButtonWidth, height});
        const Rect place{x, 0, std::min(fitted.width, kMaxButtonWidth), fitted.height};
        scrollView_->addSubview(shown);
        if (animated) {
            shown->setFrame(
                Rect{place.x + kHierarchyButtonSlide, place.y, place.width, place.height});
            shown->setAlpha(0);
            platform::View::animateWithDurationAnimations(kHierarchyPushDuration, [shown, place] {
                shown->setFrame(place);
                shown->setAlpha(1);
            });
        } else {
            shown->setFrame(place);
            shown->setAlpha(1);
        }
    }
    updateScrollViewContentSizeAndOffsetToLastSubviewAnimated(animated);
}

// Removes a button from the screen, at once or after a slide. The closure keeps the button alive,
// as it may already have left buttons_. The check at the end matters when A, B is popped to A and
// C is pushed within the 0.1 seconds: A is a visible parent again, and removing it would leave a
// gap. The follow-up runs only if the view still exists.
void TRHierarchyView::takeButtonOffScreen(const std::shared_ptr<TRHierarchyButton>& button,
                                          bool animated, std::function<void()> then) {
    if (!animated) {
        button->removeFromSuperview();
        if (then)
            then();
        return;
    }
    std::weak_ptr<platform::View> weakSelf = sharedViewOrNull();
    Rect gone = button->frame();
    gone.x += kHierarchyButtonSlide;
    platform::View::animateWithDurationAnimationsCompletion(
        kHierarchyPopDuration,
        [button, gone] {
            button->setFrame(gone);
            button->setAlpha(0);
        },
        [button, weakSelf, then = std::move(then)](bool) {
            auto self = std::dynamic_pointer_cast<TRHierarchyView>(weakSelf.lock());
            // A push during the slide may have shown the button again.
            if (!self || !self->isShownButton(button.get()))
                button->removeFromSuperview();
            if (self && then)
                then();
        });
}

// Pops from the end until the item is the last one, comparing by pointer and not by equality. For
// A, B, C, D and item B, it drops D and C and stops. A null item, or one not in the path, empties
// the path. The count is taken beforehand, so back is not called on an empty list.
void TRHierarchyView::popToItemAnimated(const TRHierarchyItemPtr& item, bool animated) {
    const size_t count = buttons_.size();
    for (size_t i = 0; i < count; ++i) {
        if (buttons_.back()->item().get() == item.get() && item)
            break;
        std::shared_ptr<TRHierarchyButton> last = buttons_.back();
        buttons_.pop_back();
        // A hidden last button was never put on the screen and needs no slide.
        if (last->superview())
            takeButtonOffScreen(last, animated, nullptr);
    }
    if (hideLastButton_) {
        if (buttons_.empty()) {
            updateScrollViewContentSizeAndOffsetToLastSubviewAnimated(animated);
            return;
        }
        // The level shown while it was a parent is the current one again.
        const auto& current = buttons_.back();
        // Already off the screen when the item was the current level before the call, so there is
        // nothing to slide away.
        if (!current->superview()) {
            updateScrollViewContentSizeAndOffsetToLastSubviewAnimated(animated);
            return;
        }
        std::weak_ptr<platform::View> weakSelf = sharedViewOrNull();
        // The content shrinks and scrolls only after the slide, so the button does not lose its
        // room while it is still moving.
        takeButtonOffScreen(current, animated, [weakSelf, animated] {
            if (auto self = std::dynamic_pointer_cast<TRHierarchyView>(weakSelf.lock()))
                self->updateScrollViewContentSizeAndOffsetToLastSubviewAnimated(animated);
        });
        return;
    }
    // The level popped to is the current one again and must not react to taps.
    if (!buttons_.empty())
        buttons_.back()->setEnabled(false);
    updateScrollViewContentSizeAndOffsetToLastSubviewAnimated(animated);
}

void TRHierarchyView::popItemAnimated(bool animated) {
    (void)animated;
    // The root is never popped this way; with fewer than two levels there is no parent to go to.
    if (buttons_.size() < 2)
        return;
    popToItemAnimated(buttons_[buttons_.size() - 2]->item(), true);
}

// Takes everything off at once, without a slide, and resets the content width and the offset to
// zero.
void TRHierarchyView::removeAllItems() {
    for (const auto& button : buttons_)
        button->removeFromSuperview();
    buttons_.clear();
    updateScrollViewContentSizeAndOffsetToLastSubviewAnimated(false);
}

void TRHierarchyView::setItemsAnimated(const std::vector<TRHierarchyItemPtr>& items,
                                       bool animated) {
    removeAllItems();
    // Goes through the normal push, so null entries are skipped and each level enables the one
    // before it.
    for (const auto& item : items)
        pushItemAnimated(item, animated);
}

TRHierarchyItemPtr TRHierarchyView::currentItem() const {
    return buttons_.empty() ? nullptr : buttons_.back()->item();
}

// Uses item equality, so another object for the same item is found here, while popToItemAnimated
// would not stop at it.
bool TRHierarchyView::containsItem(const TRHierarchyItemPtr& item) const {
    if (!item)
        return false;
    return std::any_of(buttons_.begin(), buttons_.end(), [&](const auto& button) {
        return TRHierarchyItemsEqual(button->item().get(), item.get());
    });
}

void TRHierarchyView::clickHierarchyButton(TRHierarchyButton& button) {
    TRHierarchyItemPtr item = button.item();
    TRHierarchyItemPtr subitem;
    // The level below the tapped one has to be found before the pop, which drops its button. For
    // A, B, C, D and a tap on B, the subitem is C. It stays null if the button is the last one.
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i].get() == &button) {
            if (i + 1 < buttons_.size())
                subitem = buttons_[i + 1]->item();
            break;
        }
    }
    // Popping first means that the delegate already sees the tapped item as the current one.
    popToItemAnimated(item, true);
    if (auto d = delegate())
        d->hierarchyViewDidClickItemWithSubitem(*this, item, subitem);
}

// --- Layout ------------------------------------------------------------------

void TRHierarchyView::layoutSubviews() {
    platform::View::layoutSubviews();
    const Rect bounds = this->bounds();
    Rect content = platform::insetRect(bounds, contentInsets_);
    // Insets larger than the bounds would otherwise give a negative size.
    content.width = std::max(content.width, 0.0);
    content.height = std::max(content.height, 0.0);
    if (backgroundView_)
        backgroundView_->setFrame(bounds);
    scrollView_->setFrame(Rect{content.x, content.y, content.width, content.height});
    layoutAllButtons();
    // Levels pushed while the view had no width left the offset past the
    // end of the path; a wider view would then show none of it.
    const double widest =
        std::max(scrollView_->contentSize().width - scrollView_->bounds().width, 0.0);
    // A path 300 wide pushed at zero width has the offset 300. At a width of 200 it is pulled back
    // to 100, at 320 to 0. An offset within the range is kept, so a new layout does not undo the
    // user's scrolling.
    if (scrollView_->contentOffset().x > widest)
        scrollView_->setContentOffset(platform::Point{widest, 0});
}

// Puts the buttons edge to edge from 0, each at its fitted width, capped at the maximum. The
// content size is not touched; the update method below sets it from these frames.
void TRHierarchyView::layoutAllButtons() {
    const double height = buttonHeight();
    size_t shown = buttons_.size();
    if (hideLastButton_ && shown > 0)
        --shown;
    double x = 0;
    for (size_t i = 0; i < shown; ++i) {
        TRHierarchyButton& button = *buttons_[i];
        const double width = fittedButtonWidth(button, height);
        button.setFrame(Rect{x, 0, width, height});
        x += width;
    }
}

// With the last button hidden this is the parent of the current level, and null while there are
// fewer than two levels.
std::shared_ptr<TRHierarchyButton> TRHierarchyView::lastVisibleButton() const {
    if (hideLastButton_)
        return buttons_.size() >= 2 ? buttons_[buttons_.size() - 2] : nullptr;
    return buttons_.empty() ? nullptr : buttons_.back();
}

void TRHierarchyView::updateScrollViewContentSizeAndOffsetToLastSubviewAnimated(bool animated) {
    // Has to come first, as the content width is read from the last button's frame.
    layoutAllButtons();
    const double height = scrollView_->bounds().height;
    auto last = lastVisibleButton();
    if (!last) {
        scrollView_->setContentSize(Size{0, height});
        scrollView_->setContentOffsetAnimated(platform::Point{0, 0}, false);
        return;
    }
    const double width = last->frame().maxX();
    scrollView_->setContentSize(Size{width, height});
    // Brings the end of the path into view: 300 of content in a view of 200 gives 100, while a
    // path of 150 fits and stays at 0.
    const double offset = std::max(width - scrollView_->bounds().width, 0.0);
    scrollView_->setContentOffsetAnimated(platform::Point{offset, 0}, animated);
}
