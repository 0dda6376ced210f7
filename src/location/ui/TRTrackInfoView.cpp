/*
 * Turns the live readings of the shared GPS track manager into text for four value cells and a
 * status icon, laid out in one row under an optional title. defaultInit has to run first, because
 * the refresh and layout methods use the label and cells without checking them. A refresh settles
 * the status, then hands each reading and its unit format to a helper that picks a placeholder
 * when there is nothing to show. Changes of status or icon only request a layout; layoutSubviews
 * works out the positions and places the icon last, since it follows the duration cell's inner
 * label.
 */
#include "location/ui/TRTrackInfoView.h"

#include <algorithm>
#include <optional>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageNamed.h"
#include "location/gps/TRGPSTrackManager.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

// Room of the title line, and the line the title is centred in.
constexpr double kTrackInfoTitleStep = 28;
// The title is centred in 24 of its 28 points, which leaves 4 points of space above the cells.
constexpr double kTrackInfoTitleLine = 24;
// Value cells: width, left edges of the first three and of the duration
// cell, and the gap kept at the right edge.
constexpr double kTrackInfoCellWidth = 50;
// With a width of 50 the first three cells stand 8 points apart; the third ends at 166, 24 points
// before the duration cell.
constexpr double kTrackInfoCellX[] = {0, 58, 116};
constexpr double kTrackInfoDurationX = 190;
constexpr double kTrackInfoRightGap = 8;
constexpr double kTrackInfoIconGap = 8;

// The formatter is asked for number and unit separately because a cell holds them in separate
// fields.
constexpr int8_t kTrackInfoNumberOnly = 1;
constexpr int8_t kTrackInfoUnitOnly = 2;
constexpr int8_t kTrackInfoClockDuration = 1;

// A null name makes setRecordStatus clear the image and shrink the icon to zero size.
const char* trackInfoStatusImageName(int32_t status) {
    switch (status) {
    case TRTrackInfoRecordStatusRecording:
        return "track_status_record_on";
    case TRTrackInfoRecordStatusPaused:
        return "track_status_record_paused";
    case TRTrackInfoRecordStatusStopped:
        return "track_status_record_off";
    default:
        return nullptr;
    }
}

void trackInfoSetCell(TRLargePropertyInfoCell& cell, const std::optional<std::string>& value,
                      const std::optional<std::string>& unit) {
    cell.setValue(value.value_or("-"));
    cell.setUnit(unit.value_or(""));
}

} // namespace

void TRTrackInfoView::defaultInit() {
    // The base class runs first, so only the top and bottom of the margin it leaves are replaced.
    TRInfoView::defaultInit();
    platform::EdgeInsets insets = margin();
    insets.top = 0;
    insets.bottom = 8;
    setMargin(insets);

    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(scheme.normalTextFont());
    titleLabel_->setBackgroundColor(scheme.commonOpaqueBarBGColor());
    titleLabel_->setTextColor(scheme.commonTitleDarkColor());
    titleLabel_->setTextAlignment(platform::TextAlignment::Left);
    addSubview(titleLabel_);

    speedCell_ = TRPropertyInfoCell::cellWithID<TRLargePropertyInfoCell>(kSpeedCellID);
    altitudeCell_ = TRPropertyInfoCell::cellWithID<TRLargePropertyInfoCell>(kAltitudeCellID);
    durationCell_ = TRPropertyInfoCell::cellWithID<TRLargePropertyInfoCell>(kDurationCellID);
    distanceCell_ = TRPropertyInfoCell::cellWithID<TRLargePropertyInfoCell>(kDistanceCellID);
    for (const auto& cell : {speedCell_, altitudeCell_, durationCell_, distanceCell_})
        addSubview(cell);

    auto icon = std::make_shared<platform::ImageView>();
    icon->setBackgroundColor(std::nullopt);
    icon->setContentMode(platform::ViewContentMode::Center);
    // The icon starts without an image; the first status other than None gives it one.
    setRecordStatusIcon(icon);
}

void TRTrackInfoView::setRecordStatusIcon(const std::shared_ptr<platform::ImageView>& icon) {
    if (icon == recordStatusIcon_)
        return;
    if (recordStatusIcon_)
        recordStatusIcon_->removeFromSuperview();
    recordStatusIcon_ = icon;
    if (icon)
        addSubview(icon);
    setNeedsLayout();
}

void TRTrackInfoView::setRecordStatus(int32_t status) {
    // Repeated refreshes with an unchanged status stop here, so they neither load the image again
    // nor force a layout.
    if (status == recordStatus_)
        return;
    recordStatus_ = status;
    if (recordStatusIcon_) {
        const char* name = trackInfoStatusImageName(status);
        std::shared_ptr<KSImage> image = name ? KSImageNamed(name) : nullptr;
        recordStatusIcon_->setImage(image);
        // Only the size is set here; the centre follows in layoutSubviews.
        Rect bounds = recordStatusIcon_->bounds();
        bounds.width = image ? image->width() : 0;
        bounds.height = image ? image->height() : 0;
        recordStatusIcon_->setBounds(bounds);
    }
    setNeedsLayout();
}

void TRTrackInfoView::refreshUIAndTimer() {
    std::shared_ptr<TRGPSTrackManager> manager = TRGPSTrackManager::sharedManager();
    if (!manager)
        return;
    // Both sides must be stopped: the first refresh after a stop still passes and shows the final
    // values, and later ones end here.
    if (manager->isStopped() && recordStatus_ == TRTrackInfoRecordStatusStopped)
        return;
    // This comes before the status is touched, so a stop that happens in the background is still
    // picked up by the first refresh in the foreground.
    if (platform::Application::shared().applicationState() ==
        platform::ApplicationState::Background)
        return;
    setRecordStatus(manager->isStopped() ? TRTrackInfoRecordStatusStopped
                                         : TRTrackInfoRecordStatusRecording);
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    refreshSpeed(float(manager->speedInMPSForDisplay()), settings.speedFormat());
    refreshAltitude(manager->altitudeForDisplay(), settings.altitudeFormat());
    refreshDistance(float(manager->distanceInMetersForDisplay()), settings.distanceFormat());
    refreshDuration(manager->durationInSecondsForDisplay());
}

void TRTrackInfoView::refreshSpeed(float speed, int8_t format) {
    // The negated test also catches NaN. Formatting 0 still yields the unit, so it stays visible
    // beside the dash.
    if (!(speed > 0)) {
        trackInfoSetCell(
            *speedCell_, std::nullopt,
            KSMeasurementFormatter::stringFromSpeedInMPSWithFormatShortFormatReturnType(
                0, format, true, kTrackInfoUnitOnly));
        return;
    }
    trackInfoSetCell(*speedCell_,
                     KSMeasurementFormatter::stringFromSpeedInMPSWithFormatShortFormatReturnType(
                         speed, format, true, kTrackInfoNumberOnly),
                     KSMeasurementFormatter::stringFromSpeedInMPSWithFormatShortFormatReturnType(
                         speed, format, true, kTrackInfoUnitOnly));
}

// Sea level and places below it are altitudes too: only the mark of no
// altitude (which the formatter answers with nothing) shows "-".
void TRTrackInfoView::refreshAltitude(float altitude, int8_t format) {
    std::optional<std::string> value =
        KSMeasurementFormatter::stringFromAltitudeWithFormatReturnType(altitude, format,
                                                                       kTrackInfoNumberOnly);
    // The unit is taken from 0 when there is no value, because the formatter would answer the
    // no-altitude mark with nothing.
    trackInfoSetCell(*altitudeCell_, value,
                     KSMeasurementFormatter::stringFromAltitudeWithFormatReturnType(
                         value ? altitude : 0, format, kTrackInfoUnitOnly));
}

void TRTrackInfoView::refreshDistance(float meters, int8_t format) {
    bool some = meters > 0;
    trackInfoSetCell(*distanceCell_,
                     some ? KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
                                meters, format, kTrackInfoNumberOnly)
                          : std::nullopt,
                     KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
                         some ? meters : 0, format, kTrackInfoUnitOnly));
}

void TRTrackInfoView::refreshDuration(double seconds) {
    std::optional<std::string> text =
        seconds > 0 ? KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                          seconds, kTrackInfoClockDuration, false)
                    : std::nullopt;
    // An empty duration shows a zero clock instead of a dash, and the cell's unit is left alone.
    durationCell_->setValue(text.value_or("00:00:00"));
}

// Height and layout share this test, so the room reserved for the title matches the room used.
bool TRTrackInfoView::hasTitle() const {
    return titleLabel_ && !titleLabel_->text().empty();
}

double TRTrackInfoView::heightThatFitsRowWidth(double width) {
    if (width <= 0)
        return 0;
    // The speed cell stands for the whole row. With a cell height of 40 the result is 40 without a
    // title and 68 with one.
    return speedCell_->minHeight() + (hasTitle() ? kTrackInfoTitleStep : 0);
}

void TRTrackInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    const Rect B = bounds();
    double y = B.y;
    if (hasTitle()) {
        platform::Size fit =
            titleLabel_->sizeThatFits(platform::Size{B.width, kTrackInfoTitleLine});
        // Taller text is cut to 24 points; a fitted height of 18 is moved down by 3 to centre it.
        double h = std::min(fit.height, kTrackInfoTitleLine);
        titleLabel_->setFrame(Rect{B.x, y + (kTrackInfoTitleLine - h) / 2, B.width, h});
        titleLabel_->setHidden(false);
        y += kTrackInfoTitleStep;
    } else {
        titleLabel_->setHidden(true);
    }
    const std::shared_ptr<TRLargePropertyInfoCell> cells[] = {speedCell_, altitudeCell_,
                                                              distanceCell_};
    for (size_t i = 0; i < 3; ++i)
        cells[i]->setFrame(
            Rect{B.x + kTrackInfoCellX[i], y, kTrackInfoCellWidth, cells[i]->minHeight()});
    // A width of 320 leaves 122 points for the duration; below 198 the result is held at 0 so that
    // it cannot turn negative.
    double durationWidth = std::max(B.width - kTrackInfoDurationX - kTrackInfoRightGap, 0.0);
    durationCell_->setFrame(
        Rect{B.x + kTrackInfoDurationX, y, durationWidth, durationCell_->minHeight()});
    if (recordStatusIcon_) {
        // The cell has to place its label before the label's frame is read, or the icon would
        // follow the previous layout.
        durationCell_->layoutIfNeeded();
        Rect label = durationCell_->valueLabel()->frame();
        Rect cell = durationCell_->frame();
        // The label's frame is relative to the cell, so the cell's origin is added: a cell at 190
        // with a label at 30 puts the icon's centre at 212.
        recordStatusIcon_->setCenter(platform::Point{cell.x + label.x - kTrackInfoIconGap,
                                                     cell.y + label.y + label.height / 2});
    }
}
