/*
 * Builds and lays out a table cell that shows one conditional rule as a bordered grid. The
 * constructor creates the subviews once, setRule stores the rule and fills in the condition and
 * the icon, and layoutSubviews places everything from the current bounds. The rule's title is read
 * during layout and not in setRule, so the name changes only after the layout pass that setRule
 * requests. The grid's left edge follows the built-in text label, so the base class has to lay
 * that label out first.
 */
#include "style/editor/TRFeatureClassRuleCell.h"

#include <algorithm>

#include "foundation/image/KSImage.h"
#include "model/expression/DTExpression.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "platform/Bundle.h"
#include "uikit/extension/TRStyledText.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Both labels share one look and differ only in where the ellipsis falls: at the end of a long
// condition, but in the middle of a long name, so that the end of the name stays readable.
std::shared_ptr<platform::Label> ruleCellLabel(platform::LineBreakMode lineBreak) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto label = std::make_shared<platform::Label>();
    label->setFont(scheme.cellTitleFont());
    label->setTextColor(scheme.cellDefaultTitleColor());
    label->setHighlightedTextColor(platform::Color::whiteColor());
    label->setBackgroundColor(platform::Color::clearColor());
    label->setLineBreakMode(lineBreak);
    return label;
}

std::shared_ptr<platform::View> ruleCellSeparator() {
    auto line = std::make_shared<platform::View>();
    line->setBackgroundColor(TRUIResourceManager::currentScheme().commonSeperatorLineColor());
    return line;
}

} // namespace

TRFeatureClassRuleCell::TRFeatureClassRuleCell(std::string reuseIdentifier)
    : TRSimpleCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    // A blank keeps the standard indentation the grid starts at.
    textLabel()->setText(" ");
    expressionLabel_ = ruleCellLabel(platform::LineBreakMode::TruncateTail);
    nameLabel_ = ruleCellLabel(platform::LineBreakMode::TruncateMiddle);
    nameLabel_->setText(platform::Bundle::main()->localizedStringForKeyValueTable(
        "PropertyDetail_Condition_No_Bound", "", ""));
    iconImageView_ = std::make_shared<platform::ImageView>();
    separatorViewH_ = ruleCellSeparator();
    separatorViewV1_ = ruleCellSeparator();
    separatorViewV2_ = ruleCellSeparator();
    // The casts give the braced list a single element type; labels, image view and plain views are
    // different pointer types, and the loop would not compile without them.
    for (const std::shared_ptr<platform::View>& view :
         {std::static_pointer_cast<platform::View>(expressionLabel_),
          std::static_pointer_cast<platform::View>(iconImageView_),
          std::static_pointer_cast<platform::View>(nameLabel_), separatorViewH_, separatorViewV1_,
          separatorViewV2_})
        contentView()->addSubview(view);
    setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
}

void TRFeatureClassRuleCell::setRule(const std::shared_ptr<TRUserFeatureClassRule>& rule) {
    rule_ = rule;
    // Stays empty when there is no rule, no expression or no styled form, and the label then falls
    // back to the plain expression string.
    std::optional<DTAttributedString> styled;
    if (rule && rule->expression())
        styled = rule->expression()->defaultAttributedStringWithFontNameFontSize(
            std::string(), kConditionFontSize);
    if (styled)
        expressionLabel_->setAttributedText(TRAttributedTextOfStyledString(
            *styled, platform::Font::systemFont(kConditionFontSize)));
    else
        expressionLabel_->setText(rule ? rule->expressionString().value_or("") : "");
    // A null image replaces the one left by an earlier rule, and the next layout hides the empty
    // image view.
    iconImageView_->setImage(rule ? rule->iconImageForList() : nullptr);
    setNeedsLayout();
}

void TRFeatureClassRuleCell::layoutSubviews() {
    TRSimpleCell::layoutSubviews();
    const platform::Rect bounds = contentView()->bounds();
    const double left = textLabel()->frame().x;
    const double width = bounds.width;
    const double height = bounds.height;
    // One unit is kept for the horizontal line: a height of 61 gives two rows of 30, with the line
    // at y = 30 and the lower row starting at y = 31.
    const double half = (height - 1) / 2;
    const double right = width - 8;
    separatorViewV1_->setFrame({left, 0, 1, height});
    separatorViewV2_->setFrame({right, 0, 1, height});
    separatorViewH_->setFrame({left, half, std::max(right - left, 0.0), 1});

    const double textX = left + 8;
    // The text gets its fitting height, capped at the row, and is centred: 20 high in a row of 30
    // starts at y = 5.
    const double expressionHeight =
        std::min(expressionLabel_->sizeThatFits({width, half}).height, half);
    expressionLabel_->setFrame({textX, (half - expressionHeight) / 2,
                                std::max(width - textX - 16, 0.0), expressionHeight});

    const double lowerTop = half + 1;
    const double lowerHeight = height - lowerTop;
    double nameX = textX;
    const auto& icon = iconImageView_->image();
    iconImageView_->setHidden(!icon);
    if (icon) {
        // Small icons keep their size; larger ones shrink into the frame.
        bool small = icon->width() < kIconSide && icon->height() < kIconSide;
        iconImageView_->setContentMode(small ? platform::ViewContentMode::Center
                                             : platform::ViewContentMode::ScaleAspectFit);
        iconImageView_->setFrame(
            {textX, lowerTop + (lowerHeight - kIconSide) / 2, kIconSide, kIconSide});
        // The offset is 8 of margin, 30 of icon and 8 of gap.
        nameX = left + 46;
    }
    if (rule_)
        nameLabel_->setText(rule_->titleForList());
    const double nameHeight =
        std::min(nameLabel_->sizeThatFits({width, lowerHeight}).height, lowerHeight);
    nameLabel_->setFrame({nameX, lowerTop + (lowerHeight - nameHeight) / 2,
                          std::max(width - 16 - nameX, 0.0), nameHeight});
}
