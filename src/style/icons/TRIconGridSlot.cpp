/*
 * Gives an icon grid cell its three separator lines on reload and sets them around the centred
 * picture on layout.
 */
#include "style/icons/TRIconGridSlot.h"

#include "uikit/scheme/TRUIResourceManager.h"

void TRIconGridSlot::reloadSubviews() {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    for (auto* line : {&topSeperatorLine_, &rightSeperatorLine_, &bottomSeperatorLine_}) {
        // A line made by an earlier reload is kept, so reloading a reused slot does not pile up
        // subviews.
        if (*line)
            continue;
        *line = scheme.defaultSeperatorLineView();
        addSubview(*line);
    }
}

void TRIconGridSlot::layoutSubviews() {
    platform::Rect b = bounds();
    if (titleLabel())
        titleLabel()->setFrame(platform::Rect{});
    // A slot 70 wide puts the picture at x = (70 - 36) / 2 = 17.
    if (iconView())
        iconView()->setFrame(platform::Rect{(b.width - kIconSide) / 2, (b.height - kIconSide) / 2,
                                            kIconSide, kIconSide});
    if (topSeperatorLine_)
        topSeperatorLine_->setFrame(platform::Rect{0, -1, b.width, 1});
    if (rightSeperatorLine_)
        rightSeperatorLine_->setFrame(platform::Rect{b.width - 1, 0, 1, b.height});
    if (bottomSeperatorLine_)
        bottomSeperatorLine_->setFrame(platform::Rect{0, b.height - 1, b.width, 1});
}
