/*
 * Lays out rows of a route panel: a distance with a trailing text, a progress line with two
 * markers and two labels, and an instruction text with its own style sheet. The setters turn raw
 * numbers into label text and leave early when what they compare is unchanged. Otherwise they ask
 * for a new layout and, if the caller wants it, handle a height change. layoutSubviews then
 * computes the frames from the texts and stored distances. Setters and layout use the labels that
 * defaultInit creates, so it must have run first.
 */
#include "location/ui/TRDirectionRouteInfoViews.h"

#include <algorithm>
#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageNamed.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Room between the distance and the text after it.
constexpr double kDirectionDistanceGap = 8;
// Labels under the progress line, and the least room between them.
constexpr double kDirectionProgressLabelGap = 4;
constexpr double kDirectionProgressLabelSpacing = 12;

std::string directionInfoLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::shared_ptr<platform::Label> directionInfoLabel(const platform::Font& font,
                                                    const platform::Color& color,
                                                    platform::TextAlignment alignment) {
    auto label = std::make_shared<platform::Label>();
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(TRUIResourceManager::currentScheme().commonOpaqueBarBGColor());
    label->setTextAlignment(alignment);
    return label;
}

std::shared_ptr<platform::ImageView> directionInfoImage(const char* name,
                                                        platform::ViewContentMode mode) {
    auto image = KSImageNamed(name);
    auto view = std::make_shared<platform::ImageView>(image);
    // The markers are drawn over the line image, so they bring no background of their own.
    view->setBackgroundColor(std::nullopt);
    view->setContentMode(mode);
    return view;
}

platform::Size directionImageSize(const platform::ImageView& view) {
    const auto& image = view.image();
    return image ? platform::Size{image->width(), image->height()} : platform::Size{};
}

// Halves away from zero.
double directionRoundMeters(double value) {
    // A mark of -1 stays -1, so the checks for a negative value still work after rounding.
    return std::round(value);
}

} // namespace

// ---- TRDirectionRouteDistanceInfoView

void TRDirectionRouteDistanceInfoView::defaultInit() {
    TRInfoView::defaultInit();
    platform::EdgeInsets insets = margin();
    insets.top = 8;
    insets.bottom = 0;
    setMargin(insets);
    useRedColor_ = false;
    // The labels are made once; a repeated call would otherwise add a second pair on top of the
    // first.
    if (distanceLabel_)
        return;
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    distanceLabel_ = directionInfoLabel(scheme.hugeTextFont(), scheme.commonTextDynamicColor(),
                                        platform::TextAlignment::Left);
    distanceSubfixLabel_ = directionInfoLabel(scheme.hugeTextFont(), scheme.commonTextDarkColor(),
                                              platform::TextAlignment::Left);
    addSubview(distanceLabel_);
    addSubview(distanceSubfixLabel_);
}

// Picks one of two wordings. At zero or below, or with isNow set, the row says now or no offset.
// Otherwise it shows the formatted distance and a suffix: 120 that is neither now nor an offset
// gives the formatted 120 m, then the caller's detail text or the default one.
void TRDirectionRouteDistanceInfoView::setDistanceIsNowIsForOffsetDetailTextDetectHeightChange(
    double distance, bool isNow, bool isForOffset, const std::optional<std::string>& detailText,
    bool detectHeightChange) {
    std::optional<std::string> distanceText;
    if (distance > 0)
        distanceText =
            KSMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
                float(distance), TRSettingsDAO::sharedDAO().distanceFormat(), true, 0);
    std::optional<std::string> text;
    std::optional<std::string> suffix = detailText;
    if (distance <= 0 || isNow) {
        setUseRedColor(false);
        if (isForOffset) {
            text = directionInfoLocalized("Distance_No_Offset");
        } else {
            text = directionInfoLocalized("Distance_Now");
            // With isNow set, a distance of 30 is appended in brackets, while 0.5 leaves the bare
            // word.
            if (distance > 1 && distanceText)
                *text += KSFormat(" ( %@ )", *distanceText);
        }
    } else {
        // Red needs an offset strictly above kOffsetRedDistance; a distance that is no offset
        // keeps the normal colour however large it is.
        setUseRedColor(isForOffset && distance > kOffsetRedDistance);
        text = distanceText;
        // Only a missing detail text gets the default. An empty string counts as given and leaves
        // the suffix blank.
        if (!suffix)
            suffix = directionInfoLocalized(isForOffset ? "Distance_Subfix_Offset"
                                                        : "Distance_Subfix_Then");
    }
    setDistanceTextDetailTextDetectHeightChange(text, suffix, detectHeightChange);
}

void TRDirectionRouteDistanceInfoView::setDistanceTextDetailTextDetectHeightChange(
    const std::optional<std::string>& text, const std::optional<std::string>& detailText,
    bool detectHeightChange) {
    // Missing and empty text are the same here. Returning early spares a layout pass and the
    // height handling when nothing changed.
    if (distanceLabel_->text() == text.value_or("") &&
        distanceSubfixLabel_->text() == detailText.value_or(""))
        return;
    distanceLabel_->setText(text.value_or(""));
    distanceSubfixLabel_->setText(detailText.value_or(""));
    setNeedsLayout();
    if (detectHeightChange)
        handleHeightChange();
}

void TRDirectionRouteDistanceInfoView::setUseRedColor(bool useRedColor) {
    if (useRedColor == useRedColor_)
        return;
    useRedColor_ = useRedColor;
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    distanceLabel_->setTextColor(useRedColor ? scheme.commonTextErrorColor()
                                             : scheme.commonTextDynamicColor());
}

double TRDirectionRouteDistanceInfoView::heightThatFitsRowWidth(double width) {
    // The main text decides: without it the row takes no height, even if the suffix has text.
    if (width <= 0 || distanceLabel_->text().empty())
        return 0;
    return distanceLabel_->sizeThatFits(platform::Size{width, 0}).height;
}

void TRDirectionRouteDistanceInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    platform::Rect b = bounds();
    platform::Size distance = distanceLabel_->sizeThatFits(platform::Size{b.width, 0});
    // The distance takes what it needs up to the full width and the suffix gets the rest. At width
    // 200 and a distance 90 wide, x is 98 and room is 102, so a suffix wanting 150 is cut to 102.
    // Once the distance fills the row, room is 0.
    distance.width = std::min(distance.width, b.width);
    distanceLabel_->setFrame(
        platform::Rect{0, b.height - distance.height, distance.width, distance.height});
    double x = distance.width + kDirectionDistanceGap;
    double room = std::max(0.0, b.width - x);
    platform::Size suffix = distanceSubfixLabel_->sizeThatFits(platform::Size{room, 0});
    suffix.width = std::min(suffix.width, room);
    distanceSubfixLabel_->setFrame(
        platform::Rect{x, b.height - suffix.height, suffix.width, suffix.height});
}

// ---- TRDirectionRouteProgressInfoView

void TRDirectionRouteProgressInfoView::defaultInit() {
    TRInfoView::defaultInit();
    platform::EdgeInsets insets = margin();
    insets.top = 10;
    insets.bottom = 4;
    setMargin(insets);
    // Minus one stands for unknown. It also differs from a real 0, so a first call with nothing
    // done yet is not taken for unchanged.
    doneDistance_ = -1;
    nextStepDistance_ = -1;
    leftTimeDuration_ = -1;
    if (completedLabel_)
        return;
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    completedLabel_ = directionInfoLabel(scheme.smallTextFont(), scheme.commonTextLightColor(),
                                         platform::TextAlignment::Center);
    leftLabel_ = directionInfoLabel(scheme.smallTextFont(), scheme.commonTextLightColor(),
                                    platform::TextAlignment::Center);
    routeLineBG_ =
        directionInfoImage("onmap_panel_route_line_bg", platform::ViewContentMode::ScaleToFill);
    routeLineNextStep_ =
        directionInfoImage("onmap_panel_route_point", platform::ViewContentMode::Center);
    routeLineCurrentPosition_ =
        directionInfoImage("onmap_panel_route_cur_pos", platform::ViewContentMode::Center);
    // The order sets the stacking: the line lies below the next step, and the current position
    // above both.
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             routeLineBG_, routeLineNextStep_, routeLineCurrentPosition_, completedLabel_,
             leftLabel_})
        addSubview(view);
    routeLineCurrentPosition_->setHidden(true);
    routeLineNextStep_->setHidden(true);
}

std::optional<std::string> TRDirectionRouteProgressInfoView::formattedDistanceOf(double meters) {
    // Also covers a negative, unknown distance, which gives no text.
    if (meters < 1)
        return std::nullopt;
    return KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
        float(meters), TRSettingsDAO::sharedDAO().distanceFormat(), 0);
}

void TRDirectionRouteProgressInfoView::
    setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
        double totalDistance, double doneDistance, double nextStepDistance, double leftTimeDuration,
        bool detectHeightChange) {
    // Compared in whole metres, so 1000.2 and 250.3 after 1000 and 250 change nothing. Next step
    // and time left are not part of the test; they are taken over along with a new total or done
    // distance.
    if (directionRoundMeters(totalDistance) == totalDistance_ &&
        directionRoundMeters(doneDistance) == doneDistance_)
        return;
    // Total is held at zero or above and done at no more than total: 1200 of 1000 becomes 1000. A
    // negative done passes through as unknown.
    double total = std::max(totalDistance, 0.0);
    double done = std::min(doneDistance, total);
    totalDistance_ = directionRoundMeters(total);
    doneDistance_ = directionRoundMeters(done);
    nextStepDistance_ = directionRoundMeters(nextStepDistance);
    leftTimeDuration_ = leftTimeDuration;

    completedLabel_->setText(formattedDistanceOf(done).value_or(""));
    std::string left;
    // Needs a known done distance and something left. With 1000 and 400 the label shows 600 m,
    // followed by the duration if one is given; below 1 m left, both parts are dropped.
    if (done >= 0 && total > done) {
        if (auto distance = formattedDistanceOf(total - done)) {
            left = *distance;
            if (leftTimeDuration > 0)
                if (auto duration =
                        KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                            leftTimeDuration, 1, true))
                    left += KSFormat(", %@", *duration);
        }
    }
    leftLabel_->setText(left);
    routeLineCurrentPosition_->setHidden(doneDistance_ < 0);
    routeLineNextStep_->setHidden(nextStepDistance_ < 0);
    setNeedsLayout();
    if (detectHeightChange)
        handleHeightChange();
}

double TRDirectionRouteProgressInfoView::heightThatFitsRowWidth(double width) {
    return width > 0 ? kRowHeight : 0;
}

// The middle of the track when there is no total.
double TRDirectionRouteProgressInfoView::markerXOnTrack(double distance, double trackStart,
                                                        double trackLength) const {
    if (totalDistance_ == 0)
        return trackStart + trackLength / 2;
    // With a track starting at 10 and 300 long, 250 of 1000 m puts the marker at 10 + 75 = 85.
    return trackStart + trackLength * distance / totalDistance_;
}

void TRDirectionRouteProgressInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    platform::Rect b = bounds();
    double lineWidth = std::max(0.0, b.width);
    double lineHeight = directionImageSize(*routeLineBG_).height;
    routeLineBG_->setFrame(platform::Rect{0, kLineCentreY - lineHeight / 2, lineWidth, lineHeight});
    double trackStart = kTrackInset;
    double trackEnd = lineWidth - kTrackInset;
    double trackLength = trackEnd - trackStart;

    // Computed even while the marker is hidden, since both labels below are placed by it.
    double markerX = markerXOnTrack(doneDistance_, trackStart, trackLength);
    platform::Size marker = directionImageSize(*routeLineCurrentPosition_);
    routeLineCurrentPosition_->setFrame(platform::Rect{
        markerX - marker.width / 2, kLineCentreY - marker.height / 2, marker.width, marker.height});
    double nextX = markerXOnTrack(nextStepDistance_, trackStart, trackLength);
    platform::Size next = directionImageSize(*routeLineNextStep_);
    routeLineNextStep_->setFrame(platform::Rect{
        nextX - next.width / 2, kLineCentreY - next.height / 2, next.width, next.height});

    double top = kLineCentreY + lineHeight / 2 + kDirectionProgressLabelGap;
    completedLabel_->sizeToFit();
    leftLabel_->sizeToFit();
    platform::Size leftSize{leftLabel_->frame().width, leftLabel_->frame().height};
    // Centred between marker and track end, yet never past the end. With a track from 10 to 310
    // and a label 100 wide, a marker at 85 gives min(210, 147.5) = 147.5, and one at 290 gives
    // min(210, 250) = 210.
    double leftX = std::min(trackEnd - leftSize.width, (trackEnd + markerX - leftSize.width) / 2);
    leftLabel_->setFrame(platform::Rect{leftX, top, leftSize.width, leftSize.height});
    leftLabel_->setHidden(leftX < trackStart);

    platform::Size doneSize{completedLabel_->frame().width, completedLabel_->frame().height};
    // Centred between track start and marker, but kept 12 clear of the left label. With the marker
    // at 85, the left label at 147.5 and a width of 40: min(27.5, 95.5) = 27.5.
    double doneX = std::min((trackStart + markerX - doneSize.width) / 2,
                            leftX - kDirectionProgressLabelSpacing - doneSize.width);
    completedLabel_->setFrame(platform::Rect{doneX, top, doneSize.width, doneSize.height});
    // Hidden when it would reach the track start or end less than one marker width before markerX.
    // In the example the label ends at 67.5, so a marker 16 wide, with its limit at 69, leaves it
    // visible.
    completedLabel_->setHidden(doneX <= trackStart ||
                               doneX + doneSize.width > markerX - marker.width);
}

// ---- TRDirectionRouteInstructionInfoView

void TRDirectionRouteInstructionInfoView::defaultInit() {
    TRNotesInfoView::defaultInit();
    platform::EdgeInsets insets = margin();
    insets.top = 8;
    insets.bottom = 0;
    setMargin(insets);
}

// Supplies the style sheet for HTML text from a template meant for this row.
std::optional<std::string> TRDirectionRouteInstructionInfoView::styleForHTMLPreview() {
    return styleSheetResource("Template/DefaultHTMLPreviewStyle_instruction");
}
