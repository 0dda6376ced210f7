/*
 * Turns a photo's image properties into display texts and lays them out in a two-column floating
 * panel. fromMetadata gathers the texts, setInfoTexts puts them into the labels and requests a
 * layout, and one routine both measures the panel and places the labels. Labels without text take
 * no slot, so the columns depend on which texts are present.
 */
#include "media/present/TRMediaInfoPanel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/image/KSImageProperties.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Date format 2: the system's medium date and time styles.
constexpr int8_t kInfoPanelDateFormat = 2;
constexpr int8_t kInfoPanelHeadingFormat = 1;
constexpr double kInfoPanelTextWhite = 50.0 / 255;
constexpr double kInfoPanelModelWhite = 125.0 / 255;

// A missing key and a value that is not a string both read as empty text.
std::string infoPanelText(const platform::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    if (it == dictionary.end() || !it->second.isString())
        return std::string();
    return it->second.string();
}

// For "  X1 " the first kept index is 2 and the last is 3, so substr(2, 2) gives "X1". Text of
// blanks only becomes empty, which lets callers treat it as missing.
std::string infoPanelTrimmed(const std::string& text) {
    const char* blanks = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Falls back step by step: no date text gives an empty string, and text that cannot be parsed or
// formatted is shown as it stands. The fixed GMT zone keeps the formatting independent of the
// machine's own time zone.
std::string infoPanelTime(const platform::Dictionary& properties) {
    const std::optional<std::string> text = KSImageMetadataDateText(properties);
    if (!text)
        return std::string();
    const std::optional<double> date = KSMeasurementFormatter::dateFromEXIFTimeString(text);
    if (!date)
        return *text;
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
               date, KSTimeZone::timeZoneForSecondsFromGMT(0), kInfoPanelDateFormat)
        .value_or(*text);
}

std::string infoPanelAltitudeAndDirection(const platform::Dictionary& properties) {
    std::vector<std::string> parts;
    if (std::optional<double> altitude = KSImageMetadataAltitude(properties))
        parts.push_back(KSFormat("▲  %@", TRStringFromAltitude(*altitude)));
    // The metadata direction is in degrees while the formatter takes radians: 90 becomes about
    // 1.571.
    if (std::optional<double> direction = KSImageMetadataImageDirection(properties, nullptr)) {
        if (auto heading = TRMeasurementFormatter::stringFromHeadingAngleInRadFormat(
                *direction * std::numbers::pi / 180, kInfoPanelHeadingFormat))
            parts.push_back(*heading);
    }
    std::string joined;
    // The separator goes in only once something is joined, so a lone altitude or heading has no
    // stray comma.
    for (const auto& part : parts)
        joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

} // namespace

TRMediaInfoTexts TRMediaInfoTexts::fromMetadata(const platform::Dictionary& properties) {
    TRMediaInfoTexts texts;
    platform::Dictionary tiff;
    // Without a TIFF dictionary tiff stays empty, and the lookups below then yield empty texts.
    if (auto it = properties.find(KSImagePropertyTIFFDictionary);
        it != properties.end() && it->second.isDictionary())
        tiff = it->second.dictionary();
    texts.title = infoPanelText(tiff, "XPTitle");
    texts.subject = infoPanelText(tiff, "XPSubject");
    texts.description = infoPanelText(tiff, "ImageDescription");
    const TRLocationCoordinate coordinate = KSImageMetadataCoordinate(properties);
    // An invalid coordinate leaves both lat and lon empty, so neither label takes a slot in the
    // panel.
    if (TRLocationCoordinateIsValid(coordinate)) {
        const TRCoordinateFormat format = TRSettingsDAO::sharedDAO().latlngFormat();
        texts.lat = TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
                        coordinate, format, true)
                        .value_or("");
        texts.lon = TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
                        coordinate, format, true)
                        .value_or("");
    }
    texts.time = infoPanelTime(properties);
    texts.altAndDir = infoPanelAltitudeAndDirection(properties);
    // A non-blank XPComment wins, and the icon flag then stays false whatever the Software entry
    // says. Only the fallback to Model can set it, and only with a non-empty model, because the
    // layout places the icon solely beside a filled model label.
    texts.model = infoPanelTrimmed(infoPanelText(tiff, "XPComment"));
    if (texts.model.empty()) {
        texts.model = infoPanelTrimmed(infoPanelText(tiff, "Model"));
        // Only photos this program took carry its own software name.
        texts.showAppIcon = !texts.model.empty() && infoPanelText(tiff, "Software") ==
                                                        TRAppInfo::appSoftwareNameSaveToExif();
    }
    return texts;
}

TRMediaInfoPanel::TRMediaInfoPanel()
    : KSShadowPanel(platform::Color::white(1, 0.7), 3, KSGSize{0, 1}, 3,
                    platform::Color{0, 0, 0, 1}, KSGSize{0, 0}, KSShadowPanelLayoutModeTopCenter) {
    setEnableAutoDismissWhenTouchInside(false);
    setEnableAutoDismissWhenTouchOutside(false);
    latLabel_ = makeLabel(kInfoPanelTextWhite);
    timeLabel_ = makeLabel(kInfoPanelTextWhite);
    lonLabel_ = makeLabel(kInfoPanelTextWhite);
    altAndDirLabel_ = makeLabel(kInfoPanelTextWhite);
    titleLabel_ = makeLabel(kInfoPanelTextWhite);
    descriptionLabel_ = makeLabel(kInfoPanelTextWhite);
    subjectLabel_ = makeLabel(kInfoPanelTextWhite);
    modelLabel_ = makeLabel(kInfoPanelModelWhite);
    appIconView_ = std::make_shared<platform::ImageView>(KSImageNamed("appicon_80rr"));
    appIconView_->setHidden(true);
    addSubview(appIconView_);
}

std::shared_ptr<TRMediaInfoPanel> TRMediaInfoPanel::panel() {
    return std::make_shared<TRMediaInfoPanel>();
}

std::shared_ptr<platform::Label> TRMediaInfoPanel::makeLabel(double whiteLevel) {
    auto label = std::make_shared<platform::Label>();
    label->setBackgroundColor(platform::Color::clearColor());
    label->setTextAlignment(platform::TextAlignment::Left);
    label->setFont(TRUIResourceManager::currentScheme().smallTextFont());
    label->setTextColor(platform::Color::white(whiteLevel, 1));
    addSubview(label);
    return label;
}

std::vector<std::shared_ptr<platform::Label>> TRMediaInfoPanel::allLabels() const {
    return {latLabel_,   timeLabel_,        lonLabel_,     altAndDirLabel_,
            titleLabel_, descriptionLabel_, subjectLabel_, modelLabel_};
}

// The icon takes width from the model label, so a change of the flag needs a new layout as well as
// a change of visibility.
void TRMediaInfoPanel::setShowAppIcon(bool show) {
    showAppIcon_ = show;
    appIconView_->setHidden(!show);
    setNeedsLayout();
}

void TRMediaInfoPanel::clearAllInfo() {
    for (const auto& label : allLabels())
        label->setText("");
    setShowAppIcon(false);
}

// Only the label texts count; the icon flag is not looked at.
bool TRMediaInfoPanel::isEmpty() const {
    for (const auto& label : allLabels())
        if (!label->text().empty())
            return false;
    return true;
}

// The icon flag is set last, and that call requests a layout even when the flag is unchanged, so
// the new texts get placed.
void TRMediaInfoPanel::setInfoTexts(const TRMediaInfoTexts& texts) {
    titleLabel_->setText(texts.title);
    subjectLabel_->setText(texts.subject);
    descriptionLabel_->setText(texts.description);
    latLabel_->setText(texts.lat);
    lonLabel_->setText(texts.lon);
    altAndDirLabel_->setText(texts.altAndDir);
    timeLabel_->setText(texts.time);
    modelLabel_->setText(texts.model);
    setShowAppIcon(texts.showAppIcon);
}

// Measuring and placing share this walk, so the reported size and the frames agree for the same
// bounds. Filled labels alternate left and right: if time is empty, lon moves up to the right
// column beside lat. Each column keeps its own bottom edge, so a tall label pushes down only those
// below it in its column.
KSGSize TRMediaInfoPanel::calculateSizeInBoundsNeedLayout(KSGSize bounds, bool layout) {
    const double width = std::min(bounds.width, kMaximumWidth);
    // Bounds lower than the two margins, 16 in all, would give a negative height without the
    // clamp.
    const double maxLabelHeight = std::max(0.0, bounds.height - 2 * kTopMargin);
    const platform::Point origin{contentEdgeInsets().left, contentEdgeInsets().top};
    double columnBottom[2] = {kTopMargin, kTopMargin};
    bool columnUsed[2] = {false, false};
    double leftRight = kSideMargin;
    size_t placed = 0;
    for (const auto& label : allLabels()) {
        if (label->text().empty()) {
            // Collapsing the frame removes the place the label held for an earlier text.
            if (layout)
                label->setFrame(platform::Rect{origin.x, origin.y, 0, 0});
            continue;
        }
        const bool left = placed % 2 == 0;
        const bool withIcon = label == modelLabel_ && showAppIcon_;
        const double iconRoom = withIcon ? kGap + kAppIconSide : 0;
        // At width 440 a left label may take 0.65 * 420 = 273. If it uses only 100, leftRight is
        // 110 and its right neighbour may take 430 - 114 = 316, so unused left width passes to the
        // right.
        double limit = left ? kLeftShare * (width - 2 * kSideMargin)
                            : (width - kSideMargin) - (leftRight + kGap);
        // The icon's 14 points come off the label's limit; the clamp keeps a narrow panel from
        // asking for a negative width.
        limit = std::max(0.0, limit - iconRoom);
        platform::Size fit = label->sizeThatFits(platform::Size{limit, maxLabelHeight});
        // The label may report more than it was offered; capping it keeps a right label from
        // running over its left neighbour.
        fit.width = std::min(fit.width, limit);
        fit.height = std::min(fit.height, maxLabelHeight);
        const int column = left ? 0 : 1;
        // The gap separates stacked labels only; the first in a column starts right at the top
        // margin.
        const double y = columnBottom[column] + (columnUsed[column] ? kGap : 0);
        const double x = left ? kSideMargin : width - kSideMargin - iconRoom - fit.width;
        // Kept for the next filled label, which is the right one of this row and derives its limit
        // from it.
        if (left)
            leftRight = kSideMargin + fit.width + iconRoom;
        if (layout) {
            label->setFrame(platform::Rect{origin.x + x, origin.y + y, fit.width, fit.height});
            if (withIcon)
                appIconView_->setFrame(platform::Rect{
                    // Centres the icon on the label's height: a label 14 high puts it 2 below the
                    // label's top.
                    origin.x + x + fit.width + kGap, origin.y + y + (fit.height - kAppIconSide) / 2,
                    kAppIconSide, kAppIconSide});
        }
        columnBottom[column] = y + fit.height;
        columnUsed[column] = true;
        ++placed;
    }
    // The taller column decides the height. With no text at all the result is just the two
    // margins, 16.
    return KSGSize{width, std::max(columnBottom[0], columnBottom[1]) + kTopMargin};
}

// Measures only, leaving the frames untouched.
KSGSize TRMediaInfoPanel::contentSizeThatFits(KSGSize size) {
    return calculateSizeInBoundsNeedLayout(size, false);
}

// The insets come off the bounds here because the shared routine expects the content size and adds
// the left and top insets back to each frame.
void TRMediaInfoPanel::layoutSubviews() {
    KSShadowPanel::layoutSubviews();
    const KSGEdgeInsets insets = contentEdgeInsets();
    const platform::Rect b = bounds();
    calculateSizeInBoundsNeedLayout(
        KSGSize{b.width - insets.left - insets.right, b.height - insets.top - insets.bottom}, true);
}
