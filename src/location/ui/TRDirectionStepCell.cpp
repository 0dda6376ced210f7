/*
 * Fills a list cell with one route step and places its parts: the turning text on top, the travel
 * line at the bottom and, if asked for, the route column at the left. A step's two texts come from
 * the same helpers for measuring and for filling, so the height found before a cell exists fits
 * the cell later. Filling hides a label whose text is empty, and layout reads those hidden flags
 * to decide which lines take room. The step type, the current flag and the selected flag together
 * choose the point icon, the text colour and the ends of the strip.
 */
#include "location/ui/TRDirectionStepCell.h"

#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "uikit/extension/KSUIKitExtension.h"

namespace {

// Room of the route column, the margins of the texts and the travel line.
constexpr double kStepCellTextXWithRoute = 38;
constexpr double kStepCellTextX = 10;
constexpr double kStepCellRightMargin = 10;
// Measuring takes off 2 * 10 + 28 = 48 points with the route column, and layout leaves 38 at the
// left and 10 at the right, also 48. Change these constants together, or the text wraps
// differently from how it was measured.
constexpr double kStepCellRouteColumn = 28;
// Equals the 3 points on top plus the 23 of kStepCellTravelBottom, so a cell with a travel line
// alone puts it at y 3.
constexpr double kStepCellTravelLine = 26;
// The 3 points above the text and the 3 below it when there is no travel line.
constexpr double kStepCellNoTravelRoom = 6;
constexpr double kStepCellTextGap = 5;
// Counted from the cell's bottom: the travel line is 20 high, which leaves 3 points under it.
constexpr double kStepCellTravelBottom = 23;
constexpr double kStepCellInstructionTop = 3;
constexpr double kStepCellColumnX = 12;
constexpr double kStepCellColumnSide = 20;

const platform::Font& stepCellTravelFont() {
    // Built on first use and never deleted, so the returned reference stays valid until the
    // program ends.
    static const auto* font =
        new platform::Font(platform::Font::boldSystemFont(TRDirectionStepCell::kFontSize));
    return *font;
}

const platform::Font& stepCellTurningFont() {
    static const auto* font =
        new platform::Font(platform::Font::systemFont(TRDirectionStepCell::kFontSize));
    return *font;
}

// A missing text and an empty one both come back as "", so callers need only one test for "no
// travel line".
std::string stepCellTravelText(const TRMapDirectionStepAnnotation& step) {
    return step.instructionForDistance().value_or("");
}

std::string stepCellTurningText(const TRMapDirectionStepAnnotation& step) {
    return step.instructionForTurningWithHTMLTags(false).value_or("");
}

bool stepCellIsQuietStep(uint8_t type) {
    return type == TRAnnotationTypeRouteStart || type == TRAnnotationTypeRoutePass ||
           type == TRAnnotationTypeRouteEnd;
}

} // namespace

// Must mirror layoutSubviews. With a turning text 17 high and a travel line this gives 26 + 17 + 5
// = 48; layout then puts the travel line at 48 - 23 = 25 and ends the text at 20, which from y 3
// leaves exactly 17. Without a travel line it is 6 + 17 = 23. A step with neither text still gets
// 6.
double TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(
    double width, const TRMapDirectionStepAnnotation& step, bool displayRoute) {
    if (width <= 0)
        return 0;
    bool hasTravel = !stepCellTravelText(step).empty();
    double height = hasTravel ? kStepCellTravelLine : kStepCellNoTravelRoom;
    std::string turning = stepCellTurningText(step);
    if (!turning.empty()) {
        double textWidth = width - 2 * kStepCellTextX - (displayRoute ? kStepCellRouteColumn : 0);
        platform::Label measure;
        // Font and line count have to match those of instructionLabel_, or the measured height is
        // for another wrapping.
        measure.setFont(stepCellTurningFont());
        measure.setNumberOfLines(0);
        measure.setText(turning);
        // Rounded up so that a fractional text height doesn't cost the label part of its last
        // line.
        height += std::ceil(measure.sizeThatFits(platform::Size{textWidth, 0}).height);
        if (hasTravel)
            height += kStepCellTextGap;
    }
    return height;
}

TRDirectionStepCell::TRDirectionStepCell(const std::string& reuseIdentifier,
                                         const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                                         bool displayRoute)
    : TRDirectionStepCell(platform::TableViewCellStyle::Default,
                          TRTableViewCellBackgroundStyleDefault, reuseIdentifier, step,
                          displayRoute) {}

TRDirectionStepCell::TRDirectionStepCell(platform::TableViewCellStyle style,
                                         int32_t backgroundStyle,
                                         const std::string& reuseIdentifier,
                                         const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                                         bool displayRoute)
    : TRTableViewCell(style, backgroundStyle, reuseIdentifier) {
    // The subviews come first because filling the cell writes to the labels at once. With a null
    // step displayRoute is not applied, and the cell stays without its route column.
    buildSubviews();
    if (step)
        setWithDirectionStepDisplayRoute(step, displayRoute);
}

TRDirectionStepCell::TRDirectionStepCell(platform::TableViewCellStyle style,
                                         int32_t backgroundStyle,
                                         const std::string& reuseIdentifier)
    : TRDirectionStepCell(style, backgroundStyle, reuseIdentifier, nullptr, false) {}

void TRDirectionStepCell::buildSubviews() {
    platform::View& content = *contentView();
    // layoutSubviews sets every frame itself, so automatic resizing would only interfere.
    content.setAutoresizesSubviews(false);
    routeBG_ = std::make_shared<platform::ImageView>(KSImageNamed("detail_travel_mode_bg"));
    routeBG_->setContentMode(platform::ViewContentMode::ScaleToFill);
    routeBG_->setBackgroundColor(std::nullopt);
    routePointIcon_ = std::make_shared<platform::ImageView>();
    routePointIcon_->setContentMode(platform::ViewContentMode::Center);
    routePointIcon_->setBackgroundColor(std::nullopt);
    titleIcon_ = std::make_shared<platform::ImageView>();
    titleIcon_->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    titleIcon_->setBackgroundColor(std::nullopt);
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(stepCellTravelFont());
    titleLabel_->setTextColor(platform::Color{0.2, 0.2, 0.2, 1});
    titleLabel_->setBackgroundColor(std::nullopt);
    instructionLabel_ = std::make_shared<platform::Label>();
    instructionLabel_->setFont(stepCellTurningFont());
    instructionLabel_->setNumberOfLines(0);
    instructionLabel_->setBackgroundColor(std::nullopt);
    // The strip is added before the point icon, so the point is drawn on top of it.
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             routeBG_, routePointIcon_, titleIcon_, titleLabel_, instructionLabel_})
        content.addSubview(view);
    // Matches m_displayRoute, which starts false: setDisplayRoute does nothing for an unchanged
    // value and so wouldn't hide these views.
    routeBG_->setHidden(true);
    routePointIcon_->setHidden(true);
    m_isCurrentStep = false;
    m_isSelectedStep = false;
    updateRoutePointIcon();
    updateInstructionColor();
}

// A null step leaves the cell as it was. The current and selected marks are not touched here; they
// have their own setters.
void TRDirectionStepCell::setWithDirectionStepDisplayRoute(
    const std::shared_ptr<TRMapDirectionStepAnnotation>& step, bool displayRoute) {
    if (!step)
        return;
    uint8_t type = uint8_t(step->annotationType());
    if (type != m_stepType) {
        m_stepType = type;
        // The range test relies on the numeric order of the annotation types. The branch for the
        // end step ignores displayRoute, and other types keep the style they had.
        if (type >= TRAnnotationTypeRouteStart && type <= TRAnnotationTypeRouteStep)
            setBackgroundStyle(displayRoute ? TRTableViewCellBackgroundStyleNoLine
                                            : TRTableViewCellBackgroundStyleDefault);
        else if (type == TRAnnotationTypeRouteEnd)
            setBackgroundStyle(TRTableViewCellBackgroundStyleDefault);
    }
    std::string travel = stepCellTravelText(*step);
    std::string turning = stepCellTurningText(*step);
    titleLabel_->setText(travel);
    instructionLabel_->setText(turning);
    // These flags are also what layoutSubviews reads as "has this line", so they must be set along
    // with the texts.
    titleLabel_->setHidden(travel.empty());
    titleIcon_->setHidden(travel.empty());
    instructionLabel_->setHidden(turning.empty());
    std::shared_ptr<KSImage> icon;
    if (!travel.empty()) {
        // A transit step prefers the icon of its vehicle type and falls back to the travel mode's
        // icon when there is none. Without a travel text the icon stays null, which clears the
        // image of an earlier step.
        if (step->travelMode() == TRDirectionTravelModeTransit)
            icon = TRMapDirectionStepAnnotation::iconImageForVerticleType(step->verhicleType());
        if (!icon)
            icon = TRMapDirectionStepAnnotation::iconImageForTravelMode(step->travelMode());
    }
    titleIcon_->setImage(icon);
    setDisplayRoute(displayRoute);
    // Depends on m_stepType, so it comes after the type is stored. The layout request below is
    // needed as well, since setDisplayRoute asks for none when its value is unchanged.
    updateInstructionColor();
    setNeedsLayout();
}

void TRDirectionStepCell::setDisplayRoute(bool displayRoute) {
    if (displayRoute == m_displayRoute)
        return;
    m_displayRoute = displayRoute;
    routeBG_->setHidden(!displayRoute);
    routePointIcon_->setHidden(!displayRoute);
    setNeedsLayout();
}

void TRDirectionStepCell::setIsCurrentStep(bool isCurrentStep) {
    if (isCurrentStep == m_isCurrentStep)
        return;
    m_isCurrentStep = isCurrentStep;
    updateRoutePointIcon();
    setNeedsLayout();
}

void TRDirectionStepCell::setIsSelectedStep(bool isSelectedStep) {
    if (isSelectedStep == m_isSelectedStep)
        return;
    m_isSelectedStep = isSelectedStep;
    updateRoutePointIcon();
    updateInstructionColor();
    setNeedsLayout();
}

// Selection wins over the step type. Otherwise start, pass and end steps get the darker grey, 50
// of 255, and other steps the lighter 114.
void TRDirectionStepCell::updateInstructionColor() {
    if (m_isSelectedStep) {
        instructionLabel_->setTextColor(platform::Color{1, 168.0 / 255, 0, 1});
        return;
    }
    double white = stepCellIsQuietStep(m_stepType) ? 50.0 / 255 : 114.0 / 255;
    instructionLabel_->setTextColor(platform::Color{white, white, white, 1});
}

// Current wins over selected: a step that is both shows the current-position icon while its text
// keeps the selection colour.
void TRDirectionStepCell::updateRoutePointIcon() {
    const char* name = m_isCurrentStep    ? "detail_travel_mode_cur_pos"
                       : m_isSelectedStep ? "detail_travel_mode_sel_pos"
                                          : "detail_travel_mode_default";
    routePointIcon_->setImage(KSImageNamed(name));
}

void TRDirectionStepCell::layoutSubviews() {
    TRTableViewCell::layoutSubviews();
    platform::Rect b = contentView()->bounds();
    double x0 = m_displayRoute ? kStepCellTextXWithRoute : kStepCellTextX;
    double right = b.width - kStepCellRightMargin;
    bool hasTravel = !titleLabel_->isHidden();
    bool hasTurning = !instructionLabel_->isHidden();
    double travelY = b.height - kStepCellTravelBottom;
    if (hasTravel) {
        titleIcon_->setFrame(platform::Rect{x0, travelY, 18, 20});
        titleLabel_->setFrame(platform::Rect{x0 + 27, travelY, std::max(0.0, right - x0 - 27), 20});
    }
    // Without a travel line the text keeps the 3 points above it below it
    // too, so its last line is never cut.
    double instructionBottom =
        hasTravel ? travelY - kStepCellTextGap : b.height - kStepCellInstructionTop;
    instructionLabel_->setFrame(
        platform::Rect{x0, kStepCellInstructionTop, std::max(0.0, right - x0),
                       std::max(0.0, instructionBottom - kStepCellInstructionTop)});
    if (!m_displayRoute)
        return;
    // The point is centred 10 below the top of the first line shown: at y 13 beside a turning
    // text, else at the middle of the 20 high travel line.
    double pointY = hasTurning ? kStepCellInstructionTop + 10 : travelY + 10;
    routePointIcon_->setFrame(platform::Rect{kStepCellColumnX, pointY - kStepCellColumnSide / 2,
                                             kStepCellColumnSide, kStepCellColumnSide});
    // The strip runs the full height so that it joins those of the neighbouring rows, except at
    // the route's ends. In a cell 48 high with a turning text, the start step's strip covers 13 to
    // 48 and the end step's 0 to 13.
    double stripTop = 0;
    double stripBottom = b.height;
    if (m_stepType == TRAnnotationTypeRouteStart)
        stripTop = pointY;
    else if (m_stepType == TRAnnotationTypeRouteEnd)
        stripBottom = pointY;
    routeBG_->setFrame(platform::Rect{kStepCellColumnX, stripTop, kStepCellColumnSide,
                                      std::max(0.0, stripBottom - stripTop)});
}
