/*
 * Draws a bar whose length stands for a round distance, and keeps its text and the zoom level
 * badge placed in the viewport. updateScaleRulerAndForceLayout measures a fixed stretch of screen,
 * has the distance rounded up in the user's unit, and stretches the bar to match. The last
 * distances and level are remembered in members, so small map movements cost no new text image.
 * Changes of colour or visibility reset or bypass that memory by forcing a layout. The badge is
 * placed before the bar, as the bar gives way to it.
 */
#include <algorithm>
#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "map/manager/TRMapViewManager.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/image/KSImageProcessExtension.h"

// The scale ruler: a bar of a round distance with its text, and the zoom
// level display beside or above it.

namespace {

constexpr double kScaleRulerHeight = 12;
// The distance from which the automatic yard and foot formats say miles.
constexpr double kScaleRulerTenthOfMile = 160.9344;

// metres is the length of one unit and format the code later handed to the text formatter. The
// format can differ from the user's setting, because the automatic settings resolve to a concrete
// one here.
struct ScaleRulerUnit {
    double metres = 0;
    int8_t format = 0;
};

// The unit a distance format draws the ruler in, for a distance in metres;
// format 0 for none.
ScaleRulerUnit scaleRulerUnitForDistanceFormat(int8_t distanceFormat, double metres) {
    // Settings 1, 2 and 10 choose between a small and a large unit by the distance; the others are
    // fixed. With setting 1, 999 m stays in metres and 1000 m turns to kilometres.
    switch (distanceFormat) {
    case 1:
        return metres < 1000 ? ScaleRulerUnit{1, 3} : ScaleRulerUnit{1000, 8};
    case 2:
        return metres >= kScaleRulerTenthOfMile ? ScaleRulerUnit{1609.344, 9}
                                                : ScaleRulerUnit{0.9144, 4};
    case 3:
    case 7:
        return {1, 3};
    case 4:
        return {0.9144, 4};
    case 5:
        return {0.3048, 5};
    case 6:
        return {1852, 6};
    case 8:
        return {1000, 8};
    case 9:
        return {1609.344, 9};
    case 10:
        return metres >= kScaleRulerTenthOfMile ? ScaleRulerUnit{1609.344, 9}
                                                : ScaleRulerUnit{0.3048, 5};
    case 11:
        return {0.0254, 11};
    default:
        return {};
    }
}

// The smallest of 1, 2, 5 times a power of ten above the value; 0 when the
// value lies beyond forty decades.
double scaleRulerNiceValueAbove(double value) {
    // The multiplier moves by tens until the value falls into a bracket. 437 misses at 1 and, at
    // 10, lies between 200 and 500, giving 500; 0.37 goes down to 0.01 and gives 0.5. The lower
    // bounds are inclusive, so a value that is already round moves on: 20 gives 50.
    double multiplier = 1;
    for (int step = 0; step < 40; step++) {
        if (value >= 10 * multiplier && value < 20 * multiplier)
            return 20 * multiplier;
        if (value >= 20 * multiplier && value < 50 * multiplier)
            return 50 * multiplier;
        if (value >= 50 * multiplier && value < 100 * multiplier)
            return 100 * multiplier;
        if (value < 10 * multiplier)
            multiplier /= 10;
        else
            multiplier *= 10;
    }
    return 0;
}

std::string scaleRulerLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

bool TRMapViewManager::calculateScaleRulerDistanceForBaseDistanceOutDistanceInMetersOutFormat(
    double baseMetres, double* outMetres, int8_t* outFormat) const {
    // Both outputs are cleared before the first test, so a false result leaves zeros behind.
    // Either pointer may be null.
    if (outMetres)
        *outMetres = 0;
    if (outFormat)
        *outFormat = 0;
    // Written as a negation so that NaN is refused along with zero and negative distances.
    if (!(baseMetres > 0))
        return false;
    ScaleRulerUnit unit =
        scaleRulerUnitForDistanceFormat(TRSettingsDAO::sharedDAO().distanceFormat(), baseMetres);
    if (unit.format == 0)
        return false;
    double inUnit = baseMetres / unit.metres;
    if (!(inUnit > 0) || !std::isfinite(inUnit))
        return false;
    double nice = scaleRulerNiceValueAbove(inUnit);
    if (!(nice > 0) || !std::isfinite(nice))
        return false;
    // Equals the round number times the unit's length. For 1700 m with setting 1 the unit is 1000
    // m, 1.7 rounds up to 2, and the result is 2000.
    if (outMetres)
        *outMetres = nice * baseMetres / inUnit;
    if (outFormat)
        *outFormat = unit.format;
    return true;
}

void TRMapViewManager::updateScaleRulerAndForceLayout(bool force) {
    if (!m_mapContainerView || !m_scaleRuler || !m_scaleRulerDistanceImageView)
        return;
    KSGRect viewport = viewportInContanerView();
    if (viewport.size.width <= 20 || viewport.size.height <= 20)
        return;
    const bool wide = viewport.size.width > 700;
    // The stretch of screen that gets measured. Rounding up lengthens it by a factor of at most
    // 2.5, so the bar stays within about 125 points on a narrow viewport and 250 on a wide one.
    const double baseLength = wide ? 100 : 50;

    KSGRect bounds = m_mapContainerView->bounds();
    // The scale is taken across the middle of the container, since metres per point can vary over
    // the map.
    KSGPoint centre = KSGRectGetCenter(bounds);
    TRLocationCoordinate c1 = convertPointToCoordinateFromView(centre, m_mapContainerView.get());
    TRLocationCoordinate c2 = convertPointToCoordinateFromView({centre.x + baseLength, centre.y},
                                                               m_mapContainerView.get());
    // Stays 0 if either end has no valid coordinate, which leads to the fallback below.
    double baseMetres = 0;
    if (TRLocationCoordinateIsValid(c1) && TRLocationCoordinateIsValid(c2))
        baseMetres = TRMetersBetweenCoodinates(c1, c2);
    double rulerMetres = 0;
    int8_t format = 0;
    if (!(baseMetres > 0) || !std::isfinite(baseMetres) ||
        !calculateScaleRulerDistanceForBaseDistanceOutDistanceInMetersOutFormat(
            baseMetres, &rulerMetres, &format) ||
        !(rulerMetres > 0) || format == 0) {
        // No usable distance: a ruler of the base length without a new text.
        rulerMetres = baseMetres = 0.001;
        // The two equal distances make the ratio 1, so the bar keeps its base length and nothing
        // is divided by zero. Format 0 skips the text step, and the previous text image stays.
        format = 0;
    }

    double right = KSGRectGetMaxX(viewport) - 6;
    double top = std::max(viewport.origin.y, m_mapContainerView->safeAreaInsets().top) + 4;

    if (m_scaleRulerLevelBG && m_scaleRulerLevelLabel && !m_scaleRulerLevelBG->isHidden() &&
        !m_scaleRulerLevelLabel->isHidden()) {
        int32_t level = displayZoomLevel();
        if (level != m_scaleRulerLevel || force) {
            m_scaleRulerLevel = level;
            m_scaleRulerLevelLabel->setText(
                KSFormat(scaleRulerLocalized("OnMap_ZoomLevel_Fmt"), level));
        }
        KSGSize fitting = m_scaleRulerLevelLabel->sizeThatFits();
        // The badge ends 6 points before right, just as the bar does. With right at 300 and a text
        // 30 wide, it starts at 244, is 50 wide and ends at 294.
        KSGRect background{{right - kScaleRulerHeight - fitting.width - 20 + 6, top},
                           {fitting.width + 20, kScaleRulerHeight}};
        m_scaleRulerLevelBG->setFrame(background);
        m_scaleRulerLevelLabel->setFrame(
            {{background.origin.x + 10, top + (kScaleRulerHeight - fitting.height) / 2}, fitting});
        // A wide viewport has room for the bar to the left of the badge; on a narrow one it moves
        // underneath.
        if (wide)
            right = background.origin.x;
        else
            top = KSGRectGetMaxY(background) + 4;
    }

    // Distances that moved by less than a metre end the call before the bar is placed. A caller
    // that changed the layout but not the scale must therefore pass force.
    if (std::fabs(m_scaleRulerMeters - rulerMetres) < 1 && !force &&
        std::fabs(m_baseScaleRulerMeters - baseMetres) < 1)
        return;
    m_baseScaleRulerMeters = baseMetres;
    // With a base of 50 points for 1700 m and a ruler of 2000 m, the width is 58.8 rounded to 59,
    // plus 4, so 63.
    double width = std::round(baseLength * rulerMetres / baseMetres) + 4;
    KSGRect ruler{{right - 6 - width, top}, {width, kScaleRulerHeight}};
    m_scaleRuler->setFrame(ruler);
    top = KSGRectGetMaxY(ruler);

    // A narrower test than the one above: zooming slightly can change the base distance while the
    // round distance holds. The bar is then resized without drawing the text again.
    if (std::fabs(m_scaleRulerMeters - rulerMetres) >= 1 || force) {
        m_scaleRulerMeters = rulerMetres;
        if (format != 0) {
            std::optional<std::string> text =
                KSMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
                    float(rulerMetres), format, true, 0);
            // If the formatter gives no text, the former text and its image stay in place.
            if (text && !text->empty()) {
                m_scaleRulerDistanceText = *text;
                m_scaleRulerDistanceImageView->setImage(
                    KSImageProcess::imageOfTextFontMaxSizeTextcolorStrokeWidthStrokeColorAlpha(
                        *text, m_scaleRulerFont, viewport.size, m_scaleRulerColor, 2,
                        m_scaleRulerHaloColor, 1));
            }
        }
    }
    KSGSize textSize;
    if (const std::shared_ptr<KSImage>& image = m_scaleRulerDistanceImageView->image())
        textSize = KSGSize{image->width(), image->height()};
    m_scaleRulerDistanceImageView->setFrame({{ruler.origin.x - 4, top + 2}, textSize});
}

void TRMapViewManager::updateScaleRulerDisplay() {
    // Distances are positive, so -1 differs from any of them by more than the one metre tolerance
    // and cannot pass for a remembered value.
    m_scaleRulerMeters = -1;
    m_baseScaleRulerMeters = -1;
    m_scaleRulerLevel = 0;
    updateScaleRulerAndForceLayout(true);
}

void TRMapViewManager::setScaleRulerHighlighted(bool highlighted) {
    m_isScaleRulerHighlighted = highlighted;
    // The colours are set before the final update because the text is drawn into an image with
    // them; a later change would not show until the next drawing.
    m_scaleRulerColor = highlighted ? platform::Color::white(1) : platform::Color::white(0);
    m_scaleRulerHaloColor =
        highlighted ? platform::Color::white(0, 0.5) : platform::Color::white(1, 0.5);
    if (m_scaleRuler)
        m_scaleRuler->setImageName(
            std::string(highlighted ? "scale_ruler_bg_hl" : "scale_ruler_bg"));
    updateScaleRulerDisplay();
}

void TRMapViewManager::handleScaleRulerTapGesture(uint64_t numberOfTouches) {
    if (numberOfTouches != 1)
        return;
    // The setter flips the flag, so the delegate below receives the state after the tap.
    setScaleRulerHighlighted(!m_isScaleRulerHighlighted);
    if (m_delegate)
        m_delegate->mapWantStatusBarChangeHighlight(*this, m_isScaleRulerHighlighted);
}

void TRMapViewManager::showZoomLevelOnMap() {
    // The background view doubles as the sign that the badge is shown, so a second call does
    // nothing.
    if (m_scaleRulerLevelBG || !m_mapContainerView)
        return;
    m_scaleRulerLevelBG = std::make_shared<TRMapHeadlessView>(
        KSGRect{{0, 0}, {kScaleRulerHeight, kScaleRulerHeight}});
    m_scaleRulerLevelBG->setImageName(std::string("scale_level_bg"));
    if (!m_scaleRulerLevelLabel) {
        m_scaleRulerLevelLabel = std::make_shared<TRMapHeadlessLabel>();
        m_scaleRulerLevelLabel->setFont(platform::Font::systemFont(8));
        m_scaleRulerLevelLabel->setTextColor(platform::Color::white(1));
    }
    m_mapContainerView->addSubview(m_scaleRulerLevelBG);
    m_mapContainerView->addSubview(m_scaleRulerLevelLabel);
    m_scaleRulerLevel = 0;
    // The forced layout writes the level text and shifts the bar out of the way; the compass is
    // laid out after that.
    updateScaleRulerAndForceLayout(true);
    layoutCompass();
}

void TRMapViewManager::hideZoomLevelOnMap() {
    if (!m_scaleRulerLevelBG)
        return;
    m_scaleRulerLevelBG->removeFromSuperview();
    m_scaleRulerLevelBG = nullptr;
    if (m_scaleRulerLevelLabel)
        m_scaleRulerLevelLabel->removeFromSuperview();
    m_scaleRulerLevelLabel = nullptr;
    // With both views gone the layout skips the badge, and the bar moves back into the space it
    // took.
    updateScaleRulerAndForceLayout(true);
    layoutCompass();
}
