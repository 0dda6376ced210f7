// The location dashboard in the main map's top-left corner: when it shows,
// what it is fed, and where it sits.

#include "app/main/TRMainViewController.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "foundation/format/KSMeasurementFormatter.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/ui/TRLocationDashBoardView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Keeps a single dashboard at the top left of the content view and feeds it track and fix
// readings. showDashboard creates the view, fills it, places it and slides it in; hideDashboard
// empties the member at once and leaves the view to the closing animation. Refreshes set the track
// part first, then the speed and altitude texts, and place the view again only when its content
// size differs from its bounds. The map's own controls are laid out anew after showing, after
// hiding and when a refresh moves the bottom edge noticeably. A null dashboard_ means hidden, and
// refreshes then return at once.
constexpr double kDashboardMargin = 3;
constexpr double kDashboardSlide = 120;
constexpr double kDashboardFadeDuration = 0.25;
// A bottom edge that moves less than this leaves the map's controls where
// they are.
constexpr double kDashboardEdgeMoveToRelayout = 0.5;
constexpr const char* kDashboardUnknown = "--";
constexpr int32_t kDashboardLocatingBit = 2;
// The track states in the dashboard's own numbering, so that a stopped
// track shows the stop mark and a paused one the pause mark.
constexpr int32_t kDashboardTrackRecording = 0;
constexpr int32_t kDashboardTrackPaused = 1;
constexpr int32_t kDashboardTrackStopped = 2;
// Return types of the measurement texts.
constexpr int8_t kDashboardNumberOnly = 1;
constexpr int8_t kDashboardUnitOnly = 2;

// Texts ready for the view, with number and unit apart so that a unit can stand beside an unknown
// value.
struct DashboardReadings {
    std::optional<std::string> speed;
    std::optional<std::string> speedUnit;
    std::optional<std::string> altitude;
    std::optional<std::string> altitudeUnit;
};

// The texts of a fix (or of no fix) in the chosen units. The altitude is
// valid by the vertical accuracy, as the speed is by its own sign.
DashboardReadings dashboardReadingsOfFix(const std::optional<TRLocationFix>& fix,
                                         int8_t speedFormat, int8_t altitudeFormat) {
    DashboardReadings r;
    // These stay 0 without a fix, so the unit texts can still be made while both values show "--".
    double speed = 0;
    double altitude = 0;
    r.speed = kDashboardUnknown;
    r.altitude = kDashboardUnknown;
    if (fix) {
        speed = fix->speed;
        // The test is strict: a speed of exactly 0 shows "--", just as a negative one does.
        if (speed > 0)
            r.speed = KSMeasurementFormatter::stringFromSpeedInMPSWithFormatShortFormatReturnType(
                float(speed), speedFormat, speedFormat == 2 || speedFormat == 3,
                kDashboardNumberOnly);
        if (fix->verticalAccuracy >= 0) {
            altitude = fix->altitude;
            r.altitude = KSMeasurementFormatter::stringFromAltitudeWithFormatReturnType(
                float(altitude), altitudeFormat, kDashboardNumberOnly);
        }
    }
    r.speedUnit = KSMeasurementFormatter::stringFromSpeedInMPSWithFormatShortFormatReturnType(
        float(std::max(speed, 0.0)), speedFormat, true, kDashboardUnitOnly);
    // Clamped because only the unit is wanted here: at an altitude of -12 the number text is made
    // from -12 and the unit text from 0.
    r.altitudeUnit = KSMeasurementFormatter::stringFromAltitudeWithFormatReturnType(
        float(std::max(altitude, 0.0)), altitudeFormat, kDashboardUnitOnly);
    return r;
}

} // namespace

std::shared_ptr<TRLocationDashBoardView> TRMainViewController::dashboard() const {
    return dashboard_;
}

void TRMainViewController::setDashboard(const std::shared_ptr<TRLocationDashBoardView>& dashboard) {
    dashboard_ = dashboard;
}

void TRMainViewController::showDashboard() {
    auto content = contentView();
    if (dashboard_ || !content)
        return;
    auto board = std::make_shared<TRLocationDashBoardView>(platform::Rect{});
    board->setTransform(platform::AffineTransform{});
    content->addSubview(board);
    dashboard_ = board;
    // The member must be set by now, as this call and the next return on null. The texts go in
    // before the layout, which reads contentSize(); both flags are false because that layout
    // follows anyway.
    updateDashboardInfoAndLayoutSubviewResizeIfNeeded(false, false);
    layoutDashBoard();
    // The slide starts transparent and 120 points higher, and ends at the identity transform,
    // which is the place the layout has just set.
    board->setAlpha(0);
    board->setTransform(platform::affineTransformMakeTranslation(0, -kDashboardSlide));
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    std::weak_ptr<TRLocationDashBoardView> weakBoard = board;
    platform::View::animateWithDurationAnimationsCompletion(
        kDashboardFadeDuration,
        [weakBoard] {
            if (auto b = weakBoard.lock()) {
                b->setAlpha(1);
                b->setTransform(platform::AffineTransform{});
            }
        },
        [weak](bool) {
            auto self = weak.lock();
            if (self && self->m_mapViewManager)
                self->m_mapViewManager->layoutOnMapUI();
        });
}

void TRMainViewController::hideDashboard() {
    if (!dashboard_)
        return;
    // The member is emptied before the animation, so refreshes skip the leaving view and
    // showDashboard may already add a new one. From here the animation blocks own the old view,
    // until the completion takes it off the screen.
    auto board = std::move(dashboard_);
    dashboard_.reset();
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    platform::View::animateWithDurationAnimationsCompletion(
        kDashboardFadeDuration,
        [board] {
            board->setAlpha(0);
            board->setTransform(platform::affineTransformMakeTranslation(0, -kDashboardSlide));
        },
        [weak, board](bool) {
            board->removeFromSuperview();
            auto self = weak.lock();
            if (self && self->m_mapViewManager)
                self->m_mapViewManager->layoutOnMapUI();
        });
}

void TRMainViewController::updateDashboardContent() {
    if (!dashboard_)
        return;
    // Applied before the refresh, so that the size check there already sees the altitude part
    // switched on or off.
    dashboard_->setAltitudeEnableAnimated(
        TRSettingsDAO::sharedDAO().areOnMapDashboardContainsAltitude(), true);
    updateDashboardInfoAndLayoutSubviewResizeIfNeeded(true, true);
}

void TRMainViewController::updateDashboardInfoAndLayoutSubviewResizeIfNeeded(bool layoutSubview,
                                                                             bool resizeIfNeeded) {
    if (!dashboard_)
        return;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();

    auto manager = TRGPSTrackManager::sharedManager();
    // A track path is enough to show the track part, so a paused or stopped track keeps it. The
    // enable calls are made only on a change, not on each refresh.
    if (manager && manager->trackPath()) {
        if (!dashboard_->isTrackInfoEnable())
            dashboard_->setTrackInfoEnableAnimated(true, true);
        // The order decides: a track that is neither tracking nor stopped counts as paused.
        const int32_t status = manager->isTracking()  ? kDashboardTrackRecording
                               : manager->isStopped() ? kDashboardTrackStopped
                                                      : kDashboardTrackPaused;
        const auto meters = float(manager->distanceInMetersForDisplay());
        dashboard_->setTrackStatusDurationInSecondsDistanceDistanceUnit(
            status, manager->durationInSecondsForDisplay(),
            KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
                meters, settings.distanceFormat(), kDashboardNumberOnly),
            KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
                meters, settings.distanceFormat(), kDashboardUnitOnly));
    } else if (dashboard_->isTrackInfoEnable()) {
        dashboard_->setTrackInfoEnableAnimated(false, true);
    }

    // Stays empty, giving "--" for both values, unless locating is on, the position marker exists
    // and the location manager has a fix. The mode is tested as a bit: 3 & 2 is 2 and passes, 1 &
    // 2 is 0 and does not.
    std::optional<TRLocationFix> fix;
    if (m_mapViewManager && (m_mapViewManager->userLocatingMode() & kDashboardLocatingBit) &&
        m_mapViewManager->currentUserPositionAnnotation() && m_locationManager)
        fix = m_locationManager->location();
    const DashboardReadings readings =
        dashboardReadingsOfFix(fix, settings.speedFormat(), settings.altitudeFormat());
    dashboard_->setSpeedSpeedUnitAltitudeAltitudeUnit(readings.speed, readings.speedUnit,
                                                      readings.altitude, readings.altitudeUnit);

    if (layoutSubview)
        dashboard_->setNeedsLayout();
    if (!resizeIfNeeded)
        return;
    // The last layout copied contentSize() into the bounds, so an exact comparison works. Unlike
    // the frame, the bounds are not affected by the sliding transform.
    const platform::Size size = dashboard_->contentSize();
    const platform::Rect bounds = dashboard_->bounds();
    if (size.width == bounds.width && size.height == bounds.height)
        return;
    // Must be read before the layout overwrites it. A bottom moving from 80 to 80.3 leaves the
    // map's controls alone; a move to 80.5 lays them out.
    const double oldBottom = dashboard_->frame().maxY();
    layoutDashBoard();
    // A tiny tolerance: 0.5 points written as two frames must still count.
    if (std::abs(dashboard_->frame().maxY() - oldBottom) >= kDashboardEdgeMoveToRelayout - 1e-9 &&
        m_mapViewManager)
        m_mapViewManager->layoutOnMapUI();
}

void TRMainViewController::layoutDashBoard() {
    auto content = contentView();
    if (!dashboard_ || !content)
        return;
    const platform::Size size = dashboard_->contentSize();
    // The fit test asks for padding and margin on both sides. With a left padding of 10 and a
    // dashboard 100 wide, left is 13, the content must be at least 126 wide, and the centre lands
    // at x = 63. If it does not fit, the former bounds and centre stay.
    const double left = contentPaddingLeft() + kDashboardMargin;
    const double top = contentPaddingTop() + kDashboardMargin;
    const platform::Rect bounds = content->bounds();
    if (bounds.width < size.width + 2 * left || bounds.height < size.height + 2 * top)
        return;
    // Bounds and centre, not the frame: the dashboard may be sliding in.
    dashboard_->setBounds(platform::Rect{0, 0, size.width, size.height});
    dashboard_->setCenter(platform::Point{left + size.width / 2, top + size.height / 2});
}
