// The main screen's on-map buttons: which exist, when each shows, where
// each goes on a phone and a tablet, and what their clicks, long presses
// and ring choices do.

#include <algorithm>
#include <cmath>

#include "app/main/TRMainViewController.h"
#include "foundation/runtime/KSDevice.h"
#include "location/gps/TRGPSTrackManager.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/UIClock.h"

namespace {

// Map locating mode bits.
constexpr int32_t kOmbLocatingBit = 2;
constexpr int32_t kOmbFollowingBit = 8;
// 14 is 8 + 4 + 2 and 10 is 8 + 2, so both modes contain the locating and the following bit and
// pass both bit tests below. They differ only in the bit worth 4.
constexpr int32_t kOmbFollowWithHeading = 14;
constexpr int32_t kOmbFollowWithoutHeading = 10;
// Map modes.
constexpr int8_t kOmbMapModeEdit = 1;
constexpr int8_t kOmbMapModeMeasure = 2;
constexpr double kOmbZoomAutoHide = 2;
constexpr double kOmbLayoutDuration = 0.2;
// The tablet's column closes up when it holds a button more.
constexpr double kOmbTabletTightPitch = 0.8;
// From this width on a window lays its buttons out as a tablet's screen
// does: a phone's bottom row would leave most of a wide window's edge
// empty and crowd the buttons into its right-hand corner.
constexpr double kOmbLargeScreenWidth = 700;

// Ring choices of the add-point button by position (centre, bottom, left,
// top, right).
constexpr int32_t kOmbPhoneExpandIDs[5] = {2, 0, 5, 4, 1};
// Both tables are indexed by the position order above. The larger arrangement swaps the bottom and
// right choices, so position 1 gives 0 on a phone and 1 here, and position 4 the reverse.
constexpr int32_t kOmbTabletExpandIDs[5] = {2, 1, 5, 4, 0};

// Whether the buttons over this content view take the larger screen's
// arrangement: on a tablet always, elsewhere once the view is wide enough.
bool ombUsesLargeScreenLayout(const platform::View* content) {
    // A missing content view counts as a small screen on a phone. A width of exactly 700 already
    // counts as large.
    return !KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() ||
           (content && content->bounds().width >= kOmbLargeScreenWidth);
}

// The space between two slots of the phone's row or the tablet's column.
platform::Size ombMarginToSlot(bool largeScreen) {
    // The height is what the vertical steps use: with slots 60 high, the buttons step by 70 on a
    // phone and by 92 on a larger screen. The phone's row works out its horizontal pitch from the
    // view's width instead.
    return largeScreen ? platform::Size{26, 32} : platform::Size{0, 10};
}

// Like the two helpers below, this accepts a null button, so layout and visibility code can name
// the show-all button before it has been made.
void ombSetSlot(const std::shared_ptr<TROnMapButton>& button, double x, double y,
                platform::Size slot) {
    if (button)
        button->setFrame(platform::Rect{x, y, slot.width, slot.height});
}

void ombShow(const std::shared_ptr<TROnMapButton>& button, bool animated) {
    if (button)
        button->showAnimated(animated);
}

void ombHide(const std::shared_ptr<TROnMapButton>& button, bool animated) {
    if (button)
        button->hideAnimated(animated);
}

} // namespace

// ---- Making them ------------------------------------------------------------------

void TRMainViewController::initializeGeometryParameters() {
    // Layout reads all of its sizes from this structure. The spacing between slots is only a
    // starting value, since each full layout pass sets it again from the current width.
    onmapButtonGeometry_.slotSize = platform::Size{64, 60};
    onmapButtonGeometry_.marginToBounds = platform::Size{8, 8};
    onmapButtonGeometry_.marginToSlot =
        ombMarginToSlot(!KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch());
}

void TRMainViewController::loadAllOnmapButtonsAnimated(bool animated) {
    (void)animated;
    // The location button doubles as the mark that the set has been made, so a second call does
    // nothing. Without a content view nothing is made, and a later call can still do the work.
    auto content = contentView();
    if (!content || ombtnLocation_)
        return;
    auto self = std::static_pointer_cast<TROnMapButtonDelegate>(sharedMainController());
    // The location button starts with the map's current locating mode, or with 0 while there is no
    // map manager.
    const int32_t mode = m_mapViewManager ? m_mapViewManager->userLocatingMode() : 0;
    ombtnLocation_ = TROnMapButton::buttonWithIDModeDelegate(TROnMapButtonIDLocation, mode, self);
    ombtnUserData_ = TROnMapButton::buttonWithIDDelegate(TROnMapButtonIDUserData, self);
    ombtnTools_ = TROnMapButton::buttonWithIDDelegate(TROnMapButtonIDMore, self);
    ombtnTools_->addLongPressGestureRecognizer();
    ombtnAddPoint_ = TROnMapButton::buttonWithIDDelegate(TROnMapButtonIDAddWaypoint, self);
    ombtnLayer_ = TROnMapButton::buttonWithIDDelegate(TROnMapButtonIDLayer, self);
    ombtnZoomIn_ = TROnMapButton::buttonWithIDDelegate(TROnMapButtonIDZoomIn, self);
    ombtnZoomIn_->setAutoHideInterval(kOmbZoomAutoHide);
    ombtnZoomOut_ = TROnMapButton::buttonWithIDDelegate(TROnMapButtonIDZoomOut, self);
    ombtnZoomOut_->setAutoHideInterval(kOmbZoomAutoHide);
    ombtnEditTools_ = TROnMapButton::buttonWithIDDelegate(TROnMapButtonIDEditTool, self);
    ombtnMeasureTools_ = TROnMapButton::buttonWithIDDelegate(TROnMapButtonIDMeasureTool, self);
    for (const auto& button : {ombtnLocation_, ombtnUserData_, ombtnTools_, ombtnAddPoint_,
                               ombtnLayer_, ombtnZoomIn_, ombtnZoomOut_})
        content->addSubview(button);
    // The edit and measure buttons are placed relative to the tools button, so that one must
    // already be a subview of the content view.
    content->insertSubviewAboveSubview(ombtnEditTools_, ombtnTools_.get());
    content->insertSubviewAboveSubview(ombtnMeasureTools_, ombtnTools_.get());
    // The saved choice has to be read before the buttons are first shown, because the show step
    // branches on it. When everything is hidden, the show-all button is the one to appear, so it
    // must exist by then.
    hideAllButtons_ = TRSettingsDAO::sharedDAO().areOnMapButtonsHidden();
    if (hideAllButtons_)
        makeShowAllButtonIfMissing();
    showAllVisibleButtonsAnimated(false);
}

// The result can be null even for a known ID: before the buttons are made, or for the show-all
// button while it has not been needed.
std::shared_ptr<TROnMapButton> TRMainViewController::onmapButtonOfID(int32_t buttonID) const {
    switch (buttonID) {
    case TROnMapButtonIDLocation:
        return ombtnLocation_;
    case TROnMapButtonIDUserData:
        return ombtnUserData_;
    case TROnMapButtonIDMore:
        return ombtnTools_;
    case TROnMapButtonIDShowButton:
        return ombtnShowAllButton_;
    case TROnMapButtonIDLayer:
        return ombtnLayer_;
    case TROnMapButtonIDZoomIn:
        return ombtnZoomIn_;
    case TROnMapButtonIDZoomOut:
        return ombtnZoomOut_;
    case TROnMapButtonIDAddWaypoint:
        return ombtnAddPoint_;
    case TROnMapButtonIDEditTool:
        return ombtnEditTools_;
    case TROnMapButtonIDMeasureTool:
        return ombtnMeasureTools_;
    default:
        return nullptr;
    }
}

// ---- Visibility -------------------------------------------------------------------

bool TRMainViewController::shouldShowAddWaypointOMButton() {
    // Visibility and layout both ask this one question, so the add-point button gets a slot
    // exactly when it may show. The mode test looks at one bit: mode 10 passes because 10 & 2 is
    // 2, while mode 0 fails.
    return ombtnAddPoint_ && !hideAllButtons_ &&
           TRSettingsDAO::sharedDAO().allowShowOnMapAddWaypointButton() && m_mapViewManager &&
           (m_mapViewManager->userLocatingMode() & kOmbLocatingBit);
}

void TRMainViewController::updateOnMapAddWaypointButtonVisibility() {
    if (shouldShowAddWaypointOMButton())
        ombShow(ombtnAddPoint_, true);
    else
        ombHide(ombtnAddPoint_, true);
    // The other buttons' places depend on whether this one is present, so the row or column must
    // be laid out again after each change.
    layoutOnMapButtonsAnimated();
}

// This only shows buttons and hides none, so whatever should disappear has to be hidden by the
// caller. With the hide-all choice on, the show-all button is the only one brought back.
void TRMainViewController::restoreMainVisibleButtonsAnimated(bool animated) {
    if (hideAllButtons_) {
        ombShow(ombtnShowAllButton_, animated);
        return;
    }
    ombShow(ombtnLocation_, animated);
    ombShow(ombtnTools_, animated);
    if (shouldShowAddWaypointOMButton())
        ombShow(ombtnAddPoint_, animated);
    ombShow(ombtnUserData_, animated);
    ombShow(ombtnLayer_, animated);
    const int8_t mapMode = m_mapViewManager ? m_mapViewManager->mapMode() : 0;
    if (mapMode == kOmbMapModeEdit)
        ombShow(ombtnEditTools_, animated);
    else if (mapMode == kOmbMapModeMeasure)
        ombShow(ombtnMeasureTools_, animated);
}

void TRMainViewController::showAllVisibleButtonsAnimated(bool animated) {
    // The zoom buttons do not depend on the hide-all choice, only on their own setting, so they
    // can appear beside the show-all button.
    showZoomButtonsAnimated(animated);
    restoreMainVisibleButtonsAnimated(animated);
}

void TRMainViewController::hideAllOnMapButtonsAnimated(bool animated) {
    hideOnMapButtonsAnimatedIncludeShowAllButton(animated, true);
}

void TRMainViewController::hideOnMapButtonsAnimatedIncludeShowAllButton(bool animated,
                                                                        bool includeShowAll) {
    hideZoomButtonsAnimated(animated);
    for (const auto& button : {ombtnLocation_, ombtnUserData_, ombtnLayer_, ombtnAddPoint_,
                               ombtnTools_, ombtnEditTools_, ombtnMeasureTools_})
        ombHide(button, animated);
    // Without this flag the show-all button is left as it is, so the rest can go while it stays on
    // the map.
    if (includeShowAll)
        ombHide(ombtnShowAllButton_, animated);
}

void TRMainViewController::showZoomButtonsAnimated(bool animated) {
    // The setting guards showing only. Hiding below ignores it, so zoom buttons still on the map
    // when the setting goes off can be taken away.
    if (!TRSettingsDAO::sharedDAO().showZoomButtonOnMap())
        return;
    ombShow(ombtnZoomIn_, animated);
    ombShow(ombtnZoomOut_, animated);
}

void TRMainViewController::hideZoomButtonsAnimated(bool animated) {
    ombHide(ombtnZoomIn_, animated);
    ombHide(ombtnZoomOut_, animated);
}

// ---- Layout -----------------------------------------------------------------------

void TRMainViewController::layoutOnMapButtonsAnimated() {
    // The animation block holds a weak reference, so it does not keep the controller alive. If the
    // controller has gone by then, the layout is skipped.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    platform::View::animateWithDurationAnimations(kOmbLayoutDuration, [weak] {
        if (auto self = weak.lock())
            self->layoutOnMapButtons();
    });
}

void TRMainViewController::layoutOnMapButtons() {
    auto content = contentView();
    const platform::Size slot = onmapButtonGeometry_.slotSize;
    if (!content)
        return;
    const platform::Rect b = content->bounds();
    // A view smaller than one slot, such as one that has no size yet, leaves the frames as they
    // were. The corner position worked out below would otherwise be negative.
    if (b.width < slot.width || b.height < slot.height)
        return;
    const platform::EdgeInsets safe = content->safeAreaInsets();
    const platform::Size margin = onmapButtonGeometry_.marginToBounds;
    const double top = std::max(margin.height, safe.top);
    (void)top;
    // The larger of the margin and the safe area inset counts, not their sum: a bottom inset of 34
    // gives 34, and an inset of 0 gives 8.
    const double left = std::max(margin.width, safe.left);
    const double bottom = std::max(margin.height, safe.bottom);
    const double right = std::max(margin.width, safe.right);
    // x and y are the origin of the slot in the bottom right corner, from which everything else is
    // measured. In a 390 by 844 view with a right inset of 0 and a bottom inset of 34, x is 390 -
    // 8 - 64 = 318 and y is 844 - 34 - 60 = 750.
    const double x = b.width - right - slot.width;
    const double y = b.height - bottom - slot.height;
    const bool addPoint = shouldShowAddWaypointOMButton();
    if (hideAllButtons_) {
        // With everything hidden, the main buttons gather in the corner slot together with the
        // show-all button. An animated layout therefore folds them into that corner and later
        // spreads them out from it.
        for (const auto& button :
             {ombtnShowAllButton_, ombtnLocation_, ombtnUserData_, ombtnLayer_, ombtnTools_,
              ombtnAddPoint_, ombtnEditTools_, ombtnMeasureTools_})
            ombSetSlot(button, x, y, slot);
    } else {
        // Otherwise the show-all button waits just past the right edge, level with the corner
        // slot.
        ombSetSlot(ombtnShowAllButton_, b.width, y, slot);
    }
    // A window can change its width: the arrangement follows it.
    const bool largeScreen = ombUsesLargeScreenLayout(content.get());
    // This must be set before either arrangement runs, since both take their vertical step from
    // it.
    onmapButtonGeometry_.marginToSlot = ombMarginToSlot(largeScreen);
    if (largeScreen)
        layoutOnMapButtonsOnTablet(x, y, left, addPoint);
    else
        layoutOnMapButtonsOnPhone(x, y, left, right, addPoint);
}

void TRMainViewController::layoutOnMapButtonsOnPhone(double x, double y, double left, double right,
                                                     bool addPoint) {
    const platform::Size slot = onmapButtonGeometry_.slotSize;
    const double step = slot.height + onmapButtonGeometry_.marginToSlot.height;
    const double width = contentView()->bounds().width;
    const double height = contentView()->bounds().height;
    // The zoom buttons stand above the corner slot: with y at 750 and a step of 70 they go to 680
    // and 610.
    ombSetSlot(ombtnZoomOut_, x, y - step, slot);
    ombSetSlot(ombtnZoomIn_, x, y - 2 * step, slot);
    // The caller has already put the main buttons in the corner. Going on would spread them along
    // the row again.
    if (hideAllButtons_)
        return;
    // The pitch shares the space left over by n slots among the n - 1 gaps, capped at two slot
    // widths so that few buttons do not drift far apart. At a width of 390 with margins of 8,
    // avail is 374: four buttons give 64 + 118 / 3, rounded to 103, and five give 64 + 54 / 4 =
    // 77.5, rounded to 78. At a width of 600, four would give 173 and are held to 128.
    const double avail = width - left - right;
    auto pitchOf = [&](int n) {
        // std::round takes halves away from zero.
        return std::min(std::round(slot.width + (avail - n * slot.width) / (n - 1)),
                        2 * slot.width);
    };
    const int n = addPoint ? 5 : 4;
    const double pitch = pitchOf(n);
    // The row is anchored at the right, so the remainder from rounding and the space freed by the
    // cap end up at its left. With x at 318 and a pitch of 103, the layer button lands at 9.
    ombSetSlot(ombtnLayer_, x - (n - 1) * pitch, y, slot);
    ombSetSlot(ombtnLocation_, x - (n - 2) * pitch, y, slot);
    // The parked position uses the pitch for five buttons even while four are laid out. That is
    // the column this button will occupy, so it moves straight up.
    if (addPoint)
        ombSetSlot(ombtnAddPoint_, x - (n - 3) * pitch, y, slot);
    else
        // Below the view, so it rises into its place when it comes.
        ombSetSlot(ombtnAddPoint_, x - 2 * pitchOf(5), height, slot);
    ombSetSlot(ombtnUserData_, x - pitch, y, slot);
    ombSetSlot(ombtnTools_, x, y, slot);
    const int8_t mapMode = m_mapViewManager ? m_mapViewManager->mapMode() : 0;
    // Outside edit mode the button waits just past the left edge, one step above the row, and
    // slides in from there.
    ombSetSlot(ombtnEditTools_, mapMode == kOmbMapModeEdit ? left : -slot.width, y - step, slot);
    // The measure button uses the same place as the edit button, as one map mode excludes the
    // other. During edit mode it waits one step higher, clear of the edit button's height.
    if (mapMode == kOmbMapModeMeasure)
        ombSetSlot(ombtnMeasureTools_, left, y - step, slot);
    else
        ombSetSlot(ombtnMeasureTools_, -slot.width,
                   mapMode == kOmbMapModeEdit ? y - 2 * step : y - step, slot);
}

void TRMainViewController::layoutOnMapButtonsOnTablet(double x, double y, double left,
                                                      bool addPoint) {
    const platform::Size slot = onmapButtonGeometry_.slotSize;
    const double width = contentView()->bounds().width;
    const int8_t mapMode = m_mapViewManager ? m_mapViewManager->mapMode() : 0;
    double p = slot.height + onmapButtonGeometry_.marginToSlot.height;
    // The basic column has four buttons, so its top one stands 4 * 92 = 368 above the corner slot.
    // One more button tightens the pitch to 73.6, and 5 * 73.6 is 368 again, so the top stays
    // where it was. The factor applies once, so with both the add-point and a mode button the six
    // reach 441.6.
    if (addPoint || mapMode == kOmbMapModeEdit || mapMode == kOmbMapModeMeasure)
        p *= kOmbTabletTightPitch;
    // The zoom buttons stand at the left edge but share the column's pitch, so they stay level
    // with its two lowest buttons.
    ombSetSlot(ombtnZoomOut_, left, y - p, slot);
    ombSetSlot(ombtnZoomIn_, left, y - 2 * p, slot);
    // As on the phone, the main buttons must keep the corner frames they were just given.
    if (hideAllButtons_)
        return;
    // The column starts one pitch above the corner slot and is filled upwards, so the order of the
    // calls below is the order from bottom to top.
    double column = y - p;
    auto place = [&](const std::shared_ptr<TROnMapButton>& button, bool applies) {
        // One that does not apply waits outside the view at its height.
        ombSetSlot(button, applies ? x : width, column, slot);
        // Only a button that applies uses up a place. The next one takes the same height
        // otherwise, and the column has no gap.
        if (applies)
            column -= p;
    };
    place(ombtnTools_, true);
    place(ombtnEditTools_, mapMode == kOmbMapModeEdit);
    place(ombtnMeasureTools_, mapMode == kOmbMapModeMeasure);
    place(ombtnUserData_, true);
    place(ombtnAddPoint_, addPoint);
    place(ombtnLocation_, true);
    place(ombtnLayer_, true);
}

platform::EdgeInsets TRMainViewController::onMapButtonsInsetsForCallout() {
    // The location button stands for the whole set here: when it is not visible, a callout may use
    // the full area.
    if (!ombtnLocation_ || !ombtnLocation_->isVisible())
        return {};
    const platform::Size slot = onmapButtonGeometry_.slotSize;
    const platform::Size margin = onmapButtonGeometry_.marginToBounds;
    // The phone keeps the bottom row free, 60 + 8 = 68. The larger screen keeps 64 + 8 = 72 free
    // on both sides, for the zoom buttons on the left and the column on the right. The safe area
    // is not part of these figures.
    if (!ombUsesLargeScreenLayout(contentView().get()))
        return platform::EdgeInsets{0, 0, slot.height + margin.height, 0};
    return platform::EdgeInsets{0, slot.width + margin.width, 0, slot.width + margin.width};
}

// ---- Actions ----------------------------------------------------------------------

void TRMainViewController::onmapButtonDidClick(const std::shared_ptr<TROnMapButton>& button) {
    if (!button)
        return;
    switch (button->buttonID()) {
    case TROnMapButtonIDLocation:
        clickLocationButton(button);
        break;
    case TROnMapButtonIDUserData:
        clickUserDataButton(button);
        break;
    case TROnMapButtonIDMore:
        clickToolButton(button);
        break;
    case TROnMapButtonIDShowButton:
        clickShowAllButtons(button);
        break;
    case TROnMapButtonIDLayer:
        clickLayerButton(button);
        break;
    case TROnMapButtonIDZoomIn:
    case TROnMapButtonIDZoomOut:
        if (m_mapViewManager) {
            if (button->buttonID() == TROnMapButtonIDZoomIn)
                m_mapViewManager->zoomInAnimated(true);
            else
                m_mapViewManager->zoomOutAnimated(true);
        }
        // A click shows both zoom buttons again, since each has an interval after which it hides
        // itself.
        showZoomButtonsAnimated(true);
        break;
    case TROnMapButtonIDAddWaypoint:
        clickAddWayPointButton(button);
        break;
    case TROnMapButtonIDEditTool:
        clickEditToolButton(button);
        break;
    case TROnMapButtonIDMeasureTool:
        clickMeasureToolButton(button);
        break;
    default:
        break;
    }
}

void TRMainViewController::clickLocationButton(const std::shared_ptr<TROnMapButton>& button) {
    (void)button;
    if (!m_mapViewManager)
        return;
    const int32_t mode = m_mapViewManager->userLocatingMode();
    // Clicks step through the states: off starts locating, locating without following turns
    // following on, and following recentres the map on the position.
    if (mode == 0) {
        tryToStartCurrentUserLocating();
        return;
    }
    auto position = m_mapViewManager->currentUserPositionAnnotation();
    // This comes before the following test, which needs a position. A click while a mode is on but
    // no position is known turns locating off, on the map and in the location manager alike.
    if (!position) {
        m_mapViewManager->setUserLocatingMode(0);
        updateLocationManagerWithMapLocatingMode(0);
        return;
    }
    // The mode is left as it is here: the click moves the map to the position and selects its
    // annotation.
    if (mode & kOmbFollowingBit) {
        m_mapViewManager->panToCoordinateKeepAutoCenterAnimated(position->coordinate(), true, true);
        m_mapViewManager->selectItemAnimated(position, true);
        return;
    }
    const bool heading = m_locationManager && m_locationManager->headingAvailable();
    m_mapViewManager->setUserLocatingMode(heading ? kOmbFollowWithHeading
                                                  : kOmbFollowWithoutHeading);
    // The mode is read back from the map rather than passed on from above, so the location manager
    // follows what the map actually holds.
    updateLocationManagerWithMapLocatingMode(m_mapViewManager->userLocatingMode());
}

void TRMainViewController::clickUserDataButton(const std::shared_ptr<TROnMapButton>& button) {
    (void)button;
    chooseFavorite();
}

void TRMainViewController::clickAddWayPointButton(const std::shared_ptr<TROnMapButton>& button) {
    (void)button;
    chooseAddPointOnly();
}

void TRMainViewController::onmapButtonDidLongPress(const std::shared_ptr<TROnMapButton>& button) {
    if (!button)
        return;
    // The two long presses are a pair: the tools button switches hiding on and the show-all button
    // switches it off. Other buttons ignore a long press.
    if (button->buttonID() == TROnMapButtonIDMore)
        setAutoHideAllButton(true);
    else if (button->buttonID() == TROnMapButtonIDShowButton)
        setAutoHideAllButton(false);
}

bool TRMainViewController::onmapButtonSupportExpanding(
    const std::shared_ptr<TROnMapButton>& button) {
    // The ring needs a known position as well as the locating bit, because the mode can be on
    // before a position has arrived.
    return button && button->buttonID() == TROnMapButtonIDAddWaypoint && m_mapViewManager &&
           (m_mapViewManager->userLocatingMode() & kOmbLocatingBit) &&
           m_mapViewManager->currentUserPositionAnnotation();
}

int32_t TRMainViewController::onmapButtonExpandedButtonIDForPosition(
    const std::shared_ptr<TROnMapButton>& button, int32_t position) {
    (void)button;
    // The tables have five entries, so a position outside 0 to 4 must not reach them.
    if (position < 0 || position > 4)
        return 0;
    // This is the same test the layout uses, so the ring's choices change together with the
    // arrangement when a window is resized.
    return ombUsesLargeScreenLayout(contentView().get()) ? kOmbTabletExpandIDs[position]
                                                         : kOmbPhoneExpandIDs[position];
}

void TRMainViewController::onmapButtonDidClickExpandedButton(
    const std::shared_ptr<TROnMapButton>& button, int32_t buttonID) {
    switch (buttonID) {
    case TRExpandButtonIDWaypoint:
        chooseAddPointOnly();
        break;
    case TRExpandButtonIDVoice:
        chooseAddPointWithVoice();
        break;
    case TRExpandButtonIDCamera:
        chooseAddPointWithCamera();
        break;
    case TRExpandButtonIDNote:
        chooseAddPointWithMoreAndOnMapButton(button);
        break;
    case TRExpandButtonIDGPSRecord:
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->askToStartTracking();
        break;
    case TRExpandButtonIDGPSRecordOff:
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->askToStopTracking();
        break;
    case TRExpandButtonIDLocationMore:
        if (m_mapViewManager)
            selectItemOnMapIfNotSelected(m_mapViewManager->currentUserPositionAnnotation());
        break;
    default:
        break;
    }
}

void TRMainViewController::topLevelMenuDidPresent() {
    // The request is found by its name, which must match the one it was queued under. Cancelling
    // it keeps a pending hide from running once the menu is up.
    platform::UIClock::cancelPreviousPerformRequests(this, "hideButtonsWithAnimation");
}
