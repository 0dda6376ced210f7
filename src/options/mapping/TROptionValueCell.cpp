/*
 * Lays out a title and value row by letting the base class place both labels, then widening the
 * title at the value's expense when it came out too narrow.
 */
#include "options/mapping/TROptionValueCell.h"

#include <algorithm>

TROptionValueCell::TROptionValueCell(std::string reuseIdentifier)
    : TRSimpleCell(platform::TableViewCellStyle::Value1, std::move(reuseIdentifier)) {}

void TROptionValueCell::layoutSubviews() {
    TRSimpleCell::layoutSubviews();
    platform::Label* title = textLabel();
    platform::Label* value = detailTextLabel();
    if (!title || !value)
        return;
    const platform::Rect titleFrame = title->frame();
    const platform::Rect valueFrame = value->frame();
    const double right = valueFrame.x + valueFrame.width;
    const double span = right - titleFrame.x;
    const double wanted = title->sizeThatFits(platform::Size{span, titleFrame.height}).width;
    // With the title at x 16, the value ending at 316 and 180 wanted, span is 300, so the title
    // gets 150 and the value starts at 174 with width 142.
    const double titleWidth = std::min(wanted, span / 2);
    if (titleFrame.width >= titleWidth)
        return;
    const double gap = 8;
    title->setFrame(platform::Rect{titleFrame.x, titleFrame.y, titleWidth, titleFrame.height});
    const double valueX = titleFrame.x + titleWidth + gap;
    value->setFrame(
        platform::Rect{valueX, valueFrame.y, std::max(0.0, right - valueX), valueFrame.height});
    value->setTextAlignment(platform::TextAlignment::Right);
}
