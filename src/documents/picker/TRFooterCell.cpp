/*
 * Shows a wrapped text under a list and works out how tall its row must be. The constructors
 * funnel into the last one, which builds the label; bestHeightThatFitsWidthTextEdgePadding gives
 * the row height without needing a cell, and layoutSubviews puts the label inside the paddings.
 * Measuring and drawing have to agree on font, wrapping and paddings, or text is cut off.
 */
#include "documents/picker/TRFooterCell.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Text.h"
#include "uikit/scheme/TRUIResourceManager.h"

TRFooterCell::TRFooterCell(std::string reuseIdentifier)
    : TRFooterCell(platform::TableViewCellStyle::Default, TRTableViewCellBackgroundStyleClear,
                   std::move(reuseIdentifier), defaultEdgePadding(), std::nullopt) {}

TRFooterCell::TRFooterCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : TRFooterCell(style, TRTableViewCellBackgroundStyleClear, std::move(reuseIdentifier),
                   defaultEdgePadding(), std::nullopt) {}

TRFooterCell::TRFooterCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                           std::string reuseIdentifier)
    : TRFooterCell(style, backgroundStyle, std::move(reuseIdentifier), defaultEdgePadding(),
                   std::nullopt) {}

TRFooterCell::TRFooterCell(const std::optional<std::string>& text, std::string reuseIdentifier)
    : TRFooterCell(platform::TableViewCellStyle::Default, TRTableViewCellBackgroundStyleClear,
                   std::move(reuseIdentifier), defaultEdgePadding(), text) {}

TRFooterCell::TRFooterCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                           std::string reuseIdentifier, const platform::EdgeInsets& edgePadding,
                           const std::optional<std::string>& text)
    : TRTableViewCell(style, backgroundStyle, std::move(reuseIdentifier)),
      edgePadding_(edgePadding) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    footerLabel_ = std::make_shared<platform::Label>();
    footerLabel_->setFont(scheme.normalTextFont());
    footerLabel_->setTextColor(scheme.cellFooterColor());
    footerLabel_->setAdjustsFontSizeToFitWidth(false);
    // Zero means no line limit, so the label wraps as far as its frame allows.
    footerLabel_->setNumberOfLines(0);
    footerLabel_->setLineBreakMode(platform::LineBreakMode::WordWrap);
    footerLabel_->setBackgroundColor(platform::Color::clearColor());
    footerLabel_->setText(text.value_or(""));
    contentView()->addSubview(footerLabel_);
}

double TRFooterCell::bestHeightThatFitsWidthTextEdgePadding(
    double width, const std::optional<std::string>& text, const platform::EdgeInsets& edgePadding) {
    const double paddings = edgePadding.top + edgePadding.bottom;
    // Keeps a zero or negative width from the measuring below: with side paddings of 10 each, a
    // width of 20 already stops here.
    if (!text || text->empty() || width <= edgePadding.left + edgePadding.right)
        return paddings;
    platform::TextAttributes attributes;
    // Must match the font and wrapping the constructor gives the label.
    attributes.font = TRUIResourceManager::currentScheme().normalTextFont();
    attributes.lineBreak = platform::LineBreakMode::WordWrap;
    const platform::Size size = platform::measureText(
        *text, attributes,
        platform::Size{width - edgePadding.left - edgePadding.right, kMaxTextHeight});
    // Rounded up so that a fraction of a point does not cost the last line.
    return paddings + std::ceil(std::min(size.height, kMaxTextHeight));
}

void TRFooterCell::layoutSubviews() {
    TRTableViewCell::layoutSubviews();
    const platform::Rect b = contentView()->bounds();
    // Clamped at zero for a cell smaller than its paddings. setEdgePadding only stores its value,
    // so new paddings show from the next layout pass.
    footerLabel_->setFrame(
        platform::Rect{b.x + edgePadding_.left, b.y + edgePadding_.top,
                       std::max(0.0, b.width - edgePadding_.left - edgePadding_.right),
                       std::max(0.0, b.height - edgePadding_.top - edgePadding_.bottom)});
}
