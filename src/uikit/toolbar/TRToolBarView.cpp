/*
 * Runs a tool bar whose style number decides which subviews exist. setStyle creates or drops the
 * background box, the separator line and the tool container, and layoutSubviews places whichever
 * are present, so code here checks each pointer before use. The bar holds its delegate weakly and
 * hands it to the container as both delegate and data source.
 */
#include "uikit/toolbar/TRToolBarView.h"

#include <algorithm>

#include "uikit/scheme/TRUIResourceManager.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

// An empty colour means that the view gets no background colour.
struct TRToolBarLook {
    std::optional<Color> box;
    std::optional<Color> separator;
};

TRToolBarLook trtoolbarLookOfStyle(int32_t style) {
    const TRUIResourceManager& s = TRUIResourceManager::currentScheme();
    switch (style) {
    case 1:
        return {s.commonOpaqueBarBGColor(), s.commonSeperatorLineColor()};
    case 3:
        return {s.toolbarTransparentBlackTransparentBGColor(),
                s.commonBlackTransparentBarLineColor()};
    case 4:
        return {s.toolbarTransparentWhiteBGColor(), s.commonSeperatorLineColor()};
    default:
        return {};
    }
}

} // namespace

TRToolBarView::TRToolBarView(const std::shared_ptr<TRToolBarViewDelegate>& delegate, int32_t style)
    : View(Rect{}), delegate_(delegate) {
    setStyle(style);
}

void TRToolBarView::setStyle(int32_t style) {
    // style_ starts at -1, so the constructor's call gets past this check for styles 0 to 4.
    // Scheme colours are read below it, so setting the same style again does not refresh them.
    if (style == style_)
        return;
    // Stored before hasLines() is asked, because that reads style_.
    style_ = style;
    if (hasLines()) {
        if (!backgroundBox_) {
            backgroundBox_ = std::make_shared<platform::View>();
            // Index 0 keeps the box behind a container that may already be there, as when style 2
            // changes to 1.
            insertSubviewAtIndex(backgroundBox_, 0);
        }
        if (!seperatorLine_) {
            seperatorLine_ = std::make_shared<platform::View>();
            addSubview(seperatorLine_);
        } else {
            bringSubviewToFront(seperatorLine_.get());
        }
        TRToolBarLook look = trtoolbarLookOfStyle(style);
        backgroundBox_->setBackgroundColor(look.box);
        seperatorLine_->setBackgroundColor(look.separator);
    } else {
        // Goes through pointers to the members, so that reset() clears the members themselves and
        // not copies.
        for (auto* view : {&backgroundBox_, &seperatorLine_})
            if (*view) {
                (*view)->removeFromSuperview();
                view->reset();
            }
    }
    if (style != 0) {
        // A container survives a change between two non-zero styles, such as 1 to 3; style 0 drops
        // it.
        if (!toolContainer_) {
            auto delegate = delegate_.lock();
            toolContainer_ = std::make_shared<TRToolViewContainer>(delegate);
            toolContainer_->setDataSource(delegate);
            // Equal gaps between the buttons.
            toolContainer_->setAutoMarginMode(2);
            addSubview(toolContainer_);
            // The container was just added on top, so the line has to be raised above it again.
            if (seperatorLine_)
                bringSubviewToFront(seperatorLine_.get());
        }
    } else if (toolContainer_) {
        toolContainer_->removeFromSuperview();
        toolContainer_.reset();
    }
    setNeedsLayout();
}

void TRToolBarView::reloadAllToolViews() {
    if (toolContainer_) {
        toolContainer_->reloadAllSubviews();
        setNeedsLayout();
    }
}

double TRToolBarView::heightThatFitsBoundSize(Size size) {
    if (!toolContainer_)
        return 0;
    // The 16 is the 8 point margin on each side that layoutSubviews applies: a width of 320
    // without padding leaves 304.
    double width = std::max(size.width - 16 - paddingLeft_ - paddingRight_, 0.0);
    double content = toolContainer_->contentSizeThatFits(Size{width, size.height}).height;
    // Without content the bar asks for no height at all, not even the line's. Content of 48 gives
    // 49 with a line and 48 in style 2.
    if (content == 0)
        return 0;
    return content + (hasLines() ? 1 : 0);
}

bool TRToolBarView::isVisible() const {
    return visible_ && style_ != 0 && alpha() > 0 && !isHidden() && superview();
}

void TRToolBarView::layoutSubviews() {
    View::layoutSubviews();
    const double W = bounds().width;
    double y0 = 0, y1 = bounds().height;
    if (seperatorLine_) {
        double line = std::min(1.0, y1 - y0);
        seperatorLine_->setFrame(Rect{0, y0, W, line});
        y0 += line;
    }
    if (backgroundBox_)
        backgroundBox_->setFrame(Rect{0, y0, W, std::max(y1 - y0, 0.0)});
    if (!toolContainer_)
        return;
    // The bottom padding shortens the container but not the box, which runs to the lower edge.
    // With a height of 83, a line and a padding of 34, the box gets 82 from y = 1 and the
    // container 83 - 34 - 1 = 48.
    double height = std::max(y1 - paddingBottom_ - y0, 0.0);
    double width = std::max(W - 16 - paddingLeft_ - paddingRight_, 0.0);
    if (toolContainer_->autoMarginMode() != 0) {
        toolContainer_->setFrame(Rect{paddingLeft_ + 8, y0, width, height});
    } else {
        double content = toolContainer_->contentSizeThatFits(Size{width, height}).width;
        toolContainer_->setFrame(Rect{(width - content) / 2, y0, content, height});
    }
}
