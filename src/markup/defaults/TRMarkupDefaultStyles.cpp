/*
 * Holds the default looks of new markup in four style objects that are built once, edited in
 * memory and written back. loadDefaultStylesFromSettingDAO fills whichever styles are still
 * missing, replacing unusable stored numbers with defaults.
 * updateSelectedAnnotationStyleToDefaultStyle then copies chosen values from an annotation into
 * the styles of its kind, without touching the settings. Only saveDefaultStylesToSettingDAO writes
 * them out, so edits made after the last save are lost. The line style has to be built before the
 * hand-draw style, which borrows its width and colour.
 */
#include "markup/defaults/TRMarkupDefaultStyles.h"

#include <initializer_list>

#include "markup/annotation/MUAnnotation.h"
#include "markup/canvas/MUContainerView.h"
#include "markup/defaults/TRMarkupItemType.h"
#include "platform/Bundle.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

constexpr platform::Color kMdsWhite{1, 1, 1, 1};
// The line width when there is no canvas to suggest one.
constexpr double kMdsWidthWithoutCanvas = 4;

double mdsClamp(double v, double lo, double hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Changes the target in place, so whoever already holds the shared style sees the new values. A
// null source clears the listed values instead of leaving the old ones; IDs outside the list stay
// as they are.
void mdsCopyIDs(MUAnnotationStyle* target, const MUAnnotationStyle* from,
                std::initializer_list<uint64_t> ids) {
    if (!target)
        return;
    for (uint64_t id : ids) {
        if (from)
            target->setStyleOfIDFromStyle(id, from);
        else
            target->removeStyleOfID(id);
    }
}

} // namespace

TRMarkupDefaultStyles::TRMarkupDefaultStyles(TRSettingsDAO* settings) : settings_(settings) {}

// Resolved on each call, so a null pointer means the shared settings at the time of use.
TRSettingsDAO& TRMarkupDefaultStyles::settings() const {
    return settings_ ? *settings_ : TRSettingsDAO::sharedDAO();
}

// A style that already exists is skipped whole, so calling this again keeps the user's edits and
// does not reread the settings.
void TRMarkupDefaultStyles::loadDefaultStylesFromSettingDAO(const MUContainerView* canvas) {
    TRSettingsDAO& dao = settings();
    double s = canvas ? canvas->suggestedLineWidth() : kMdsWidthWithoutCanvas;
    if (!line_) {
        line_ = MUAnnotationStyle::style();
        double width = dao.markupLineStrokeWidth();
        // Zero, negative and fractional widths below 1 count as not set: 0.5 becomes the suggested
        // width, 1 is kept.
        line_->setDoubleForStyleOfID(width < 1 ? s : width, MUAnnotationStyleIDLineWidth);
        line_->setColorForStyleOfID(dao.markupLineStrokeColor().value_or(kMdsWhite),
                                    MUAnnotationStyleIDStrokeColor);
        double alpha = dao.markupLineAlpha();
        // A nearly invisible opacity falls back to fully opaque, not to the limit: 0.05 gives 1,
        // while 0.1 is kept.
        line_->setDoubleForStyleOfID(alpha < 0.1 ? 1 : alpha, MUAnnotationStyleIDAlpha);
        double label = dao.markupLineLabelSize();
        // Zero means no stored size and gives 30; other values are forced into the range, so 5
        // becomes 15 and 2000 becomes 1000.
        line_->setDoubleForStyleOfID(label == 0 ? 30 : mdsClamp(label, 15, 1000),
                                     MUAnnotationStyleIDTextSize);
        line_->setBooleanForStyleOfID(true, MUAnnotationStyleIDContrastBorder);
    }
    if (!area_) {
        area_ = MUAnnotationStyle::style();
        double width = dao.markupAreaStrokeWidth();
        area_->setDoubleForStyleOfID(width < 1 ? s : width, MUAnnotationStyleIDLineWidth);
        std::optional<platform::Color> stroke = dao.markupAreaStrokeColor();
        std::optional<platform::Color> fill = dao.markupAreaFillColor();
        // A stored fill alone means the user chose no outline.
        if (!stroke && !fill)
            stroke = kMdsWhite;
        // One of the two colours may still be empty here: a stored fill alone leaves the stroke
        // empty, a stored stroke alone or no colour at all leaves the fill empty.
        area_->setColorForStyleOfID(stroke, MUAnnotationStyleIDStrokeColor);
        area_->setColorForStyleOfID(fill, MUAnnotationStyleIDFillColor);
        double alpha = dao.markupAreaAlpha();
        area_->setDoubleForStyleOfID(alpha < 0.1 ? 1 : alpha, MUAnnotationStyleIDAlpha);
    }
    if (!text_) {
        text_ = MUAnnotationStyle::style();
        text_->setTextForStyleOfID(platform::Bundle::main()->localizedStringForKeyValueTable(
                                       "PhotoMarkup_Default_Text", std::nullopt),
                                   MUAnnotationStyleIDText);
        text_->setBooleanForStyleOfID(true, MUAnnotationStyleIDTextBorder);
        // Without a stored box colour the fill is left unset, and the save then passes on an empty
        // colour.
        if (auto box = dao.markupTextFillColor())
            text_->setColorForStyleOfID(box, MUAnnotationStyleIDFillColor);
        text_->setColorForStyleOfID(dao.markupTextColor().value_or(kMdsWhite),
                                    MUAnnotationStyleIDTextColor);
        double alpha = dao.markupTextAlpha();
        // Text allows a fainter opacity than lines and areas: 0.07 is kept here but would become 1
        // there.
        text_->setDoubleForStyleOfID(alpha < 0.05 ? 1 : alpha, MUAnnotationStyleIDAlpha);
        double size = dao.markupTextSize();
        // Zero gives 70; otherwise 10 becomes 15 and 400 becomes 300.
        text_->setDoubleForStyleOfID(size == 0 ? 70 : mdsClamp(size, 15, 300),
                                     MUAnnotationStyleIDTextSize);
    }
    if (!handDraw_) {
        handDraw_ = MUAnnotationStyle::style();
        double width = dao.markupHandDrawLineWidth();
        // Only an exact zero falls back, to the width the line style holds at this point; the 3
        // counts only if that style has no width.
        if (width == 0)
            width = line_->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDLineWidth, 3);
        handDraw_->setDoubleForStyleOfID(width, MUAnnotationStyleIDLineWidth);
        std::optional<platform::Color> ink = dao.markupHandDrawLineColor();
        if (!ink)
            ink =
                line_->colorForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, std::nullopt);
        handDraw_->setColorForStyleOfID(ink, MUAnnotationStyleIDStrokeColor);
        // The opacity is fixed and is neither read from nor written to the settings.
        handDraw_->setDoubleForStyleOfID(1.0, MUAnnotationStyleIDAlpha);
    }
}

void TRMarkupDefaultStyles::updateSelectedAnnotationStyleToDefaultStyle(
    const MUAnnotation* selected) {
    if (!selected)
        return;
    // May be null for an annotation without a style; mdsCopyIDs then clears the listed values.
    const MUAnnotationStyle* from = selected->style().get();
    constexpr uint64_t kWidth = MUAnnotationStyleIDLineWidth;
    constexpr uint64_t kStroke = MUAnnotationStyleIDStrokeColor;
    constexpr uint64_t kAlpha = MUAnnotationStyleIDAlpha;
    constexpr uint64_t kFill = MUAnnotationStyleIDFillColor;
    switch (TRMarkupItemTypeForAnnotation(selected)) {
    case TRMarkupItemTypeLine:
    case TRMarkupItemTypeArrow:
        mdsCopyIDs(line_.get(), from, {kWidth, kStroke, kAlpha});
        break;
    case TRMarkupItemTypeMeasure:
        mdsCopyIDs(line_.get(), from, {kWidth, kStroke, kAlpha});
        // The size of a measure's label goes to the text defaults; the line style's own text size
        // is not changed here.
        mdsCopyIDs(text_.get(), from, {MUAnnotationStyleIDTextSize});
        break;
    case TRMarkupItemTypeFreeLine:
    case TRMarkupItemTypeFreeLineGroup:
        mdsCopyIDs(line_.get(), from, {kWidth, kStroke, kAlpha});
        // The overlay's ink follows the stroke too, but without the opacity, which stays at 1 for
        // hand drawing.
        mdsCopyIDs(handDraw_.get(), from, {kStroke, kWidth});
        break;
    case TRMarkupItemTypeBox:
    case TRMarkupItemTypePolygon:
    case TRMarkupItemTypeCircle:
        mdsCopyIDs(area_.get(), from, {kWidth, kFill, kStroke, kAlpha});
        break;
    case TRMarkupItemTypeFreeArea:
        mdsCopyIDs(area_.get(), from, {kWidth, kFill, kStroke, kAlpha});
        mdsCopyIDs(handDraw_.get(), from, {kStroke, kWidth});
        break;
    case TRMarkupItemTypeText:
        // For text the fill is the colour of the box behind the letters.
        mdsCopyIDs(text_.get(), from,
                   {MUAnnotationStyleIDTextSize, MUAnnotationStyleIDTextColor, kFill, kAlpha});
        break;
    default:
        break;
    }
}

// A number missing from a style is written as 0, which the next load turns back into a default: a
// line width of 0 takes the suggested width, an opacity of 0 becomes 1. The default text and the
// border flags are not stored, since each load sets them anew.
void TRMarkupDefaultStyles::saveDefaultStylesToSettingDAO() const {
    TRSettingsDAO& dao = settings();
    auto number = [](const MUAnnotationStyle& style, uint64_t id) {
        return style.doubleForStyleOfIDDefaultValue(id, 0);
    };
    auto color = [](const MUAnnotationStyle& style, uint64_t id) {
        return style.colorForStyleOfIDDefaultValue(id, std::nullopt);
    };
    if (line_) {
        dao.setMarkupLineStrokeWidth(number(*line_, MUAnnotationStyleIDLineWidth));
        dao.setMarkupLineStrokeColor(color(*line_, MUAnnotationStyleIDStrokeColor));
        dao.setMarkupLineAlpha(number(*line_, MUAnnotationStyleIDAlpha));
        dao.setMarkupLineLabelSize(number(*line_, MUAnnotationStyleIDTextSize));
    }
    if (area_) {
        dao.setMarkupAreaStrokeWidth(number(*area_, MUAnnotationStyleIDLineWidth));
        dao.setMarkupAreaStrokeColor(color(*area_, MUAnnotationStyleIDStrokeColor));
        dao.setMarkupAreaFillColor(color(*area_, MUAnnotationStyleIDFillColor));
        dao.setMarkupAreaAlpha(number(*area_, MUAnnotationStyleIDAlpha));
    }
    if (text_) {
        dao.setMarkupTextSize(number(*text_, MUAnnotationStyleIDTextSize));
        dao.setMarkupTextColor(color(*text_, MUAnnotationStyleIDTextColor));
        dao.setMarkupTextFillColor(color(*text_, MUAnnotationStyleIDFillColor));
        dao.setMarkupTextAlpha(number(*text_, MUAnnotationStyleIDAlpha));
    }
    if (handDraw_) {
        dao.setMarkupHandDrawLineColor(color(*handDraw_, MUAnnotationStyleIDStrokeColor));
        dao.setMarkupHandDrawLineWidth(number(*handDraw_, MUAnnotationStyleIDLineWidth));
    }
}
