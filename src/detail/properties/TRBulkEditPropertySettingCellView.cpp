/*
 * Shows one bulk edit setting as a title and, when asked, a rounded box with the target class, the
 * filter expression and the property assignment. Setting the model fills the labels and requests
 * layout; a single function then both measures the height and places the subviews, so the two
 * cannot drift apart. The label texts are the link between these steps: an empty class or
 * expression label makes its row vanish. A table cell hosts the view and stretches it over its
 * content area.
 */
#include "detail/properties/TRBulkEditPropertySettingCellView.h"

#include <algorithm>
#include <cmath>

#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "uikit/extension/TRStyledText.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

std::string settingCellLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::shared_ptr<platform::View> settingCellSeparator() {
    auto line = std::make_shared<platform::View>(Rect{});
    line->setBackgroundColor(Color::white(220 / 255.0));
    return line;
}

// The 10000 leaves the height practically unbounded so that only the width limits the text.
// Rounding up, 17.3 becoming 18, keeps the frame from being shorter than the text.
double settingCellFittedHeight(const platform::Label& label, double width) {
    return std::ceil(label.sizeThatFits(Size{width, 10000}).height);
}

} // namespace

// Creates every subview once with an empty frame; the frames are set later by the layout pass.
// Everything but the title goes inside the box, so hiding the box hides all the content at once.
TRBulkEditPropertySettingCellView::TRBulkEditPropertySettingCellView(const Rect& frame)
    : platform::View(frame) {
    titleLabel_ = std::make_shared<platform::Label>(Rect{});
    titleLabel_->setFont(platform::Font::boldSystemFont(15));
    titleLabel_->setTextColor(Color::white(100 / 255.0));
    addSubview(titleLabel_);
    box_ = std::make_shared<platform::View>(Rect{});
    box_->setBackgroundColor(Color::white(240 / 255.0));
    box_->setCornerRadius(5);
    box_->setClipsToBounds(true);
    addSubview(box_);
    classIcon_ = std::make_shared<platform::ImageView>(Rect{});
    box_->addSubview(classIcon_);
    classLabel_ = std::make_shared<platform::Label>(Rect{});
    classLabel_->setFont(platform::Font::systemFont(15));
    classLabel_->setTextColor(Color::white(47 / 255.0));
    box_->addSubview(classLabel_);
    classSeparator_ = settingCellSeparator();
    box_->addSubview(classSeparator_);
    expressionLabel_ = std::make_shared<platform::Label>(Rect{});
    expressionLabel_->setFont(platform::Font::systemFont(15));
    expressionLabel_->setTextColor(Color::white(100 / 255.0));
    // Zero means no line limit, so the text wraps and the measured height grows with it.
    expressionLabel_->setNumberOfLines(0);
    box_->addSubview(expressionLabel_);
    expressionSeparator_ = settingCellSeparator();
    box_->addSubview(expressionSeparator_);
    propertyLabel_ = std::make_shared<platform::Label>(Rect{});
    propertyLabel_->setFont(platform::Font::systemFont(15));
    propertyLabel_->setTextColor(Color::white(47 / 255.0));
    propertyLabel_->setNumberOfLines(0);
    box_->addSubview(propertyLabel_);
}

// A null setting is accepted and shows the untitled text. The labels are filled before any
// measuring, so ask for the height after this call; later changes inside the setting need another
// call to appear.
void TRBulkEditPropertySettingCellView::setSetting(
    const std::shared_ptr<TRBulkEditPropertySetting>& setting) {
    setting_ = setting;
    fill();
    setNeedsLayout();
}

// Changes the height as well as the visible parts, so a height obtained earlier no longer holds.
void TRBulkEditPropertySettingCellView::setShowSettingContent(bool show) {
    showSettingContent_ = show;
    setNeedsLayout();
}

void TRBulkEditPropertySettingCellView::fill() {
    const std::string title = setting_ ? setting_->title().value_or("") : "";
    titleLabel_->setText(
        title.empty() ? settingCellLocalized("EditTool_BulkProperty_Setting_Not_Titled") : title);
    auto featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(
        setting_ ? setting_->targetFeatureClassID() : 0);
    // A target id of 0 counts as no class, and such a setting gets no class row.
    if (featureClass && setting_->targetFeatureClassID() != 0) {
        classIcon_->setImage(featureClass->iconImageForList());
        classLabel_->setText(featureClass->titleForList());
    } else {
        // Clears what an earlier setting left behind; the empty label text is also what tells the
        // layout to drop the class row.
        classIcon_->setImage(nullptr);
        classLabel_->setText("");
    }
    const std::string expression = setting_ ? setting_->filterExpression().value_or("") : "";
    std::optional<DTAttributedString> styled;
    if (!expression.empty()) {
        auto compiled = DTExpression::expressionWithStringGramma(
            expression, DTExpressionComplexConditionGramma::sharedGramma());
        // Only an expression that compiles to RPN components gets styled text. Anything else is
        // shown as the plain string, so a malformed filter stays readable.
        if (compiled && compiled->RPNComponents())
            styled = compiled->defaultAttributedStringWithFontNameFontSize(std::nullopt, 15);
    }
    if (styled)
        expressionLabel_->setAttributedText(
            TRAttributedTextOfStyledString(*styled, expressionLabel_->font()));
    else
        expressionLabel_->setText(expression);
    // A property named width with the value 3 reads "[width]: 3". The brackets and colon remain
    // even when both parts are empty, so this label always has text and the layout needs no hidden
    // state for it.
    propertyLabel_->setText(
        KSFormat("[%@]: %@", setting_ ? setting_->propertyName().value_or("") : "",
                 setting_ ? setting_->propertyFormatedValue().value_or("") : ""));
}

// Returns the total height for the width and sets frames only when layout is true. The hidden
// flags are updated in both cases, so a pure measuring call still touches the view.
double TRBulkEditPropertySettingCellView::bestHeightThatFitsWidthLayout(double width, bool layout) {
    const double titleTop = showSettingContent_ ? 8 : 12;
    // The 22 is the left inset of 16 plus 6 on the right; the box uses the same width.
    const double titleWidth = std::max(0.0, width - 22);
    const double titleHeight = settingCellFittedHeight(*titleLabel_, titleWidth);
    if (layout)
        titleLabel_->setFrame(Rect{16, titleTop, titleWidth, titleHeight});
    const double titleBottom = titleTop + titleHeight;
    box_->setHidden(!showSettingContent_);
    // Without the content the height is 12 + title + 12, so an 18 point title gives 42.
    if (!showSettingContent_)
        return titleBottom + 12;

    // The box is width - 22 wide and keeps 6 on either side, which gives width - 34. At width 320
    // the box is 298 and the inner width 286.
    const double inner = std::max(0.0, width - 34);
    double y = 0;
    const bool hasClass = !classLabel_->text().empty();
    classIcon_->setHidden(!hasClass);
    classLabel_->setHidden(!hasClass);
    classSeparator_->setHidden(!hasClass);
    if (hasClass) {
        const double side = 30;
        const double rowHeight = side + 8;
        if (layout) {
            classIcon_->setFrame(Rect{6, 4, side, side});
            // The label starts at 44 and is 38 narrower than the inner width, so it ends on the
            // same right edge as the separator: at width 320, 44 + 248 = 292 = 6 + 286.
            const double labelX = 6 + side + 8;
            // Measured at the width it is given, so its centring holds.
            const double labelWidth = inner - side - 8;
            const double labelHeight = settingCellFittedHeight(*classLabel_, labelWidth);
            classLabel_->setFrame(
                Rect{labelX, (rowHeight - labelHeight) / 2, labelWidth, labelHeight});
            classSeparator_->setFrame(Rect{6, rowHeight, inner, 1});
        }
        // Icon row of 38 plus the separator's 1 point, so the next row starts at 39.
        y = rowHeight + 1;
    }
    const bool hasExpression = !expressionLabel_->text().empty();
    expressionLabel_->setHidden(!hasExpression);
    expressionSeparator_->setHidden(!hasExpression);
    if (hasExpression) {
        // A long filter is capped here, which keeps one setting from taking over the list; the
        // text beyond the cap is not shown.
        const double height =
            std::min(kMaxExpressionHeight, settingCellFittedHeight(*expressionLabel_, inner));
        if (layout) {
            expressionLabel_->setFrame(Rect{6, y + 6, inner, height});
            expressionSeparator_->setFrame(Rect{6, y + 12 + height, inner, 1});
        }
        // Must match the frames above: 6 above the text, 6 below and 1 for the separator. An 18
        // point expression after a class row moves y from 39 to 70.
        y += 12 + height + 1;
    }
    const double propertyHeight = settingCellFittedHeight(*propertyLabel_, inner);
    if (layout)
        propertyLabel_->setFrame(Rect{6, y + 6, inner, propertyHeight});
    y += 12 + propertyHeight;
    const double boxTop = titleBottom + 4;
    if (layout)
        box_->setFrame(Rect{16, boxTop, titleWidth, y});
    // Continuing with 18 point texts, the property row brings y to 100, the box starts at 8 + 18 +
    // 4 = 30, and the total is 30 + 100 + 8 = 138.
    return boxTop + y + 8;
}

void TRBulkEditPropertySettingCellView::layoutSubviews() {
    platform::View::layoutSubviews();
    // The returned height is ignored here; whoever sizes the row has to have asked for it with the
    // same width, or the content will not fit the frame.
    bestHeightThatFitsWidthLayout(bounds().width, true);
}

// The view is shared with the caller, who can keep updating it directly. It must not be null,
// since the layout dereferences it.
TRBulkEditPropertySettingCell::TRBulkEditPropertySettingCell(
    std::shared_ptr<TRBulkEditPropertySettingCellView> view)
    : TRSimpleCell(platform::TableViewCellStyle::Default, std::string("bulkSetting")),
      view_(std::move(view)) {
    contentView()->addSubview(view_);
}

void TRBulkEditPropertySettingCell::layoutSubviews() {
    // The base class goes first so that the content view's bounds are settled before they are
    // copied to the view.
    TRSimpleCell::layoutSubviews();
    auto* content = contentView();
    view_->setFrame(content->bounds());
}
