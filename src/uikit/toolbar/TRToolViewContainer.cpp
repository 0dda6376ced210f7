/*
 * Keeps one row of tool buttons keyed by view ID, and measures and places them. Lookups go through
 * the subview list, and subview order is the left-to-right order, so moving a view to the front
 * means moving it to the right end. The add and insert methods find or create a button, then pass
 * it through styled; changes to the row ask for layout. Measuring and layout share
 * enumerateSubviewsToFitsBoundsLayoutSubviews, which sets frames only when its layout flag is
 * true, so both passes reach the same sizes for the same bounds.
 */
#include "uikit/toolbar/TRToolViewContainer.h"

#include <algorithm>
#include <cmath>

using platform::Rect;
using platform::Size;

TRToolViewContainer::TRToolViewContainer(const std::shared_ptr<TRToolViewDelagete>& delegate)
    : delegate_(delegate) {
    // This margin is the spacing used when no automatic margin fits the row.
    setDefaultBrickMarginSize(Size{16, 0});
}

std::shared_ptr<TRButtonToolView>
TRToolViewContainer::addOrFindButtonOfViewIDAlreadyExistReorder(int64_t viewID, bool* alreadyExist,
                                                                bool reorder) {
    auto found = subviewOfIDForUpdate(viewID);
    if (alreadyExist)
        *alreadyExist = found != nullptr;
    if (found) {
        if (reorder)
            bringSubviewToFront(found.get());
        setNeedsLayout();
        // The cast comes after the reorder, so a non-button view with this ID is still moved and
        // reported through alreadyExist, while the caller gets null.
        return std::dynamic_pointer_cast<TRButtonToolView>(found);
    }
    // The delegate is read at creation; a later setDelegate does not touch buttons that already
    // exist.
    auto button = std::make_shared<TRButtonToolView>(viewID, delegate_.lock());
    addSubview(button);
    setNeedsLayout();
    return button;
}

std::shared_ptr<TRButtonToolView>
TRToolViewContainer::insertBeforeKeyOperationOrFindButtonOfViewIDAlreadyExistReorder(
    int64_t viewID, bool* alreadyExist, bool reorder) {
    auto key = subviewOfID(kKeyOperationViewID);
    auto found = subviewOfIDForUpdate(viewID);
    if (alreadyExist)
        *alreadyExist = found != nullptr;
    if (found) {
        if (reorder) {
            // The found button goes to the end first and the key-operation button after it, which
            // restores the key as last. With A, key, B and a request for A, the row becomes key,
            // B, A and then B, A, key.
            bringSubviewToFront(found.get());
            if (key)
                bringSubviewToFront(key.get());
        }
        setNeedsLayout();
        return std::dynamic_pointer_cast<TRButtonToolView>(found);
    }
    auto button = std::make_shared<TRButtonToolView>(viewID, delegate_.lock());
    if (key)
        insertSubviewBelowSubview(button, key.get());
    else
        addSubview(button);
    setNeedsLayout();
    return button;
}

std::shared_ptr<TRButtonToolView>
TRToolViewContainer::styled(const std::shared_ptr<TRButtonToolView>& button, int32_t style,
                            const std::optional<std::string>& title) {
    // A null button passes straight through, so the callers can chain the lookup without checking
    // it.
    if (button)
        button->setButtonStyleWithTitle(style, title);
    return button;
}

std::shared_ptr<TRButtonToolView> TRToolViewContainer::addOrFindButtonOfViewID(int64_t viewID) {
    return addOrFindButtonOfViewIDWithStyle(viewID, TRButtonToolStyleImageAboveTitle);
}

std::shared_ptr<TRButtonToolView>
TRToolViewContainer::addOrFindButtonOfViewIDWithStyle(int64_t viewID, int32_t style) {
    // Reordering is on, so asking for the buttons in the wanted order rebuilds the row: from 1, 2,
    // 3, calls for 3, 1, 2 leave 3, 1, 2.
    return styled(addOrFindButtonOfViewIDAlreadyExistReorder(viewID, nullptr, true), style,
                  TRButtonToolView::buttonTitleForToolViewID(viewID));
}

std::shared_ptr<TRButtonToolView> TRToolViewContainer::addOrFindButtonOfViewIDWithStyleTitle(
    int64_t viewID, int32_t style, const std::optional<std::string>& title) {
    return styled(addOrFindButtonOfViewIDAlreadyExistReorder(viewID, nullptr, true), style, title);
}

std::shared_ptr<TRButtonToolView>
TRToolViewContainer::insertBeforeKeyOperationOrFindButtonOfViewIDWithStyle(int64_t viewID,
                                                                           int32_t style) {
    return styled(
        insertBeforeKeyOperationOrFindButtonOfViewIDAlreadyExistReorder(viewID, nullptr, true),
        style, TRButtonToolView::buttonTitleForToolViewID(viewID));
}

std::shared_ptr<TRButtonToolView>
TRToolViewContainer::insertBeforeKeyOperationOrFindButtonOfViewIDWithStyleTitle(
    int64_t viewID, int32_t style, const std::optional<std::string>& title) {
    return styled(
        insertBeforeKeyOperationOrFindButtonOfViewIDAlreadyExistReorder(viewID, nullptr, true),
        style, title);
}

void TRToolViewContainer::removeButtonOfViewID(int64_t viewID) {
    if (auto view = subviewOfID(viewID)) {
        view->removeFromSuperview();
        setNeedsLayout();
    }
}

void TRToolViewContainer::setButtonOfViewIDEnable(int64_t viewID, bool enable) {
    if (auto button = subviewOfIDAs<TRButtonToolView>(viewID))
        button->setEnable(enable);
}

void TRToolViewContainer::setButtonOfViewIDHidden(int64_t viewID, bool hidden) {
    // Works on whatever view has the ID, while enabling and titling need a TRButtonToolView.
    if (auto view = subviewOfID(viewID))
        view->setHidden(hidden);
}

void TRToolViewContainer::setButtonOfViewIDTitle(int64_t viewID,
                                                 const std::optional<std::string>& title) {
    if (auto button = subviewOfIDAs<TRButtonToolView>(viewID)) {
        // The style is read back and passed in again because the title can only be set here
        // together with a style.
        button->setButtonStyleWithTitle(button->buttonStyle(), title);
        setNeedsLayout();
    }
}

bool TRToolViewContainer::tryToExchangeButtonFromViewIDToViewID(int64_t fromViewID,
                                                                int64_t toViewID) {
    // A target ID already in the row is refused, since two views with one ID would make lookups by
    // ID ambiguous.
    if (fromViewID == toViewID || subviewOfID(toViewID))
        return false;
    auto button = subviewOfIDAs<TRButtonToolView>(fromViewID);
    if (!button)
        return false;
    std::weak_ptr<TRButtonToolView> weak = button;
    std::weak_ptr<platform::View> weakSelf = sharedView();
    // The ID changes in the completion block, so until then the button is still found under
    // fromViewID. A true result means the exchange was started, not that it has ended.
    View::animateWithDurationAnimationsCompletion(
        0.2, [button] { button->setTransform(platform::affineTransformMakeScale(0.01, 0.01)); },
        [weak, weakSelf, toViewID](bool) {
            // The button may be gone by the time the shrinking ends; then nothing is renamed and
            // the second animation is not started.
            auto b = weak.lock();
            if (!b)
                return;
            int32_t style = b->buttonStyle();
            b->setViewID(toViewID);
            b->setButtonStyleWithTitle(style, TRButtonToolView::buttonTitleForToolViewID(toViewID));
            if (auto container = weakSelf.lock())
                container->setNeedsLayout();
            View::animateWithDurationAnimations(0.2, [weak] {
                if (auto again = weak.lock())
                    again->setTransform(platform::AffineTransform{});
            });
        });
    return true;
}

Size TRToolViewContainer::enumerateSubviewsToFitsBoundsLayoutSubviews(const Rect& bounds,
                                                                      bool layout) {
    std::vector<std::pair<std::shared_ptr<platform::View>, KSBrickContainerSubview*>> list =
        bricks();
    if (list.empty())
        return Size{};
    const double W = bounds.width, H = bounds.height;
    const int32_t mode = autoMarginMode();
    const bool automatic = mode != 0;
    // The automatic margin is worked out again only when the width differs from the last one used.
    // A measuring pass also updates this stored width and margin, so a layout pass at another
    // width recomputes them for itself.
    if (automatic && lastBoundsWidthForCaculateBrickMargin() != W) {
        setLastBoundsWidthForCaculateBrickMargin(W);
        Size actual = actualBrickMarginSize();
        actual.width = bestBrickMarginWidthToAverageFitRowWidth(W);
        setActualBrickMarginSize(actual);
    }
    const bool centred = mode == 1 || mode == 2;
    double m = actualBrickMarginSize().width;
    double e = 0;
    Size first;
    if (m <= 0 && list.size() >= 2) {
        // No automatic margin fits: the first button takes what the others
        // leave of the row.
        m = defaultBrickMarginSize().width;
        // Mode 1 puts half a margin at both ends of the row; other modes start at the edge.
        e = mode == 1 ? m / 2 : 0;
        double others = 0;
        for (size_t i = 1; i < list.size(); ++i)
            others += m + list[i].second->brickSizeThatFitsRowWidth(W).width;
        // For a 320 wide row in mode 1 with margin 16 and two other buttons of 100, e is 8 and
        // others is 232, so the first button gets 320 - 16 - 232 = 72. If the others already
        // overfill the row, it gets 0 rather than a negative width.
        double width = std::max(W - 2 * e - others, 0.0);
        first = Size{width, list[0].second->brickSizeThatFitsRowWidth(width).height};
    } else {
        e = mode == 1 ? m / 2 : 0;
        first = list[0].second->brickSizeThatFitsRowWidth(W);
    }
    double x = e, tallest = 0, right = e;
    for (size_t i = 0; i < list.size(); ++i) {
        // Later buttons are measured against what is left of the row after x and the end inset, so
        // their sizes depend on the ones before them.
        Size size = i == 0 ? first : list[i].second->brickSizeThatFitsRowWidth(W - x - e);
        double w = std::min(size.width, W), h = size.height;
        // Modes 1 and 2 centre vertically, rounded to whole units: a height of 40 in bounds of 45
        // starts at 3. Otherwise buttons sit at the top.
        if (layout)
            list[i].first->setFrame(
                Rect{bounds.x + x, bounds.y + (centred ? std::round((H - h) / 2) : 0), w, h});
        tallest = std::max(tallest, h);
        right = x + w;
        x += w + m;
    }
    // In automatic modes a row taller than 40 reports 40 while the bounds are under 400 high: a
    // tallest button of 52 gives 40 in bounds of 44, but 52 in bounds of 400. The frames set above
    // keep their own heights.
    double height = tallest > 40 && H < 400 && automatic ? 40 : tallest;
    // Automatic modes claim the full width; otherwise the width ends at the last button's right
    // edge, without the margin after it.
    return Size{automatic ? W : right + e, height};
}

Size TRToolViewContainer::contentSizeThatFits(Size size) {
    return enumerateSubviewsToFitsBoundsLayoutSubviews(Rect{0, 0, size.width, size.height}, false);
}

void TRToolViewContainer::layoutSubviews() {
    // The base class lays out first, so the frames set afterwards are the ones that stay.
    KSContainerView::layoutSubviews();
    enumerateSubviewsToFitsBoundsLayoutSubviews(bounds(), true);
}
