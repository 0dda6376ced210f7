/*
 * Creates, places and drops the compass and the centre mark, and lays out the controls over the
 * map. A container layout pass places the map view first and then the controls, and does nothing
 * while the bounds equal the recorded ones. A change of the visible region takes a lighter path
 * that leaves the compass where it is, tells the delegate and then handles a new zoom scale.
 * Hiding either control releases its view, so the layout methods start by checking that it exists.
 */
#include <cmath>
#include <mutex>
#include <optional>

#include "foundation/image/KSImageNamed.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "map/manager/TRMapViewManager.h"

// The compass, the centre mark and the layout of the on-map controls when
// the container or the visible region changes. The controls take their
// final state at once: the platform views animate on their own.

namespace {

// The container bounds last laid out, one record for all managers: several
// maps in one window share the layout pass.
struct ControlsLayoutRecord {
    std::mutex mutex;
    // Empty until the first pass, so that pass goes ahead whatever its bounds are.
    std::optional<KSGRect> bounds;
};

ControlsLayoutRecord& controlsLayoutRecord() {
    // Allocated once and not freed, so the mutex stays usable for a layout call that arrives while
    // static objects are being destroyed at exit.
    static auto* record = new ControlsLayoutRecord();
    return *record;
}

KSGSize controlsImageSize(const std::shared_ptr<KSImage>& image) {
    return image ? KSGSize{image->width(), image->height()} : KSGSize{};
}

KSGAffineTransform2D controlsRotation(double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return KSGAffineTransform2D{c, s, -s, c, 0, 0};
}

} // namespace

// ---- Centre indicator ----

void TRMapViewManager::showCenterIndicatorOnMap() {
    if (m_centerPositionIndicator || !m_mapContainerView)
        return;
    std::shared_ptr<KSImage> image = KSImageNamed("coords_picker_pointer_bd");
    m_centerPositionIndicator =
        std::make_shared<TRMapHeadlessView>(KSGRect{{0, 0}, controlsImageSize(image)});
    m_centerPositionIndicator->setImageName(std::string("coords_picker_pointer_bd"));
    m_centerPositionIndicator->setImage(image);
    m_mapContainerView->addSubview(m_centerPositionIndicator);
    // Must follow addSubview: the layout gives up when the mark has no superview, and the mark
    // would stay at the origin.
    layoutCenterIndicator();
}

void TRMapViewManager::hideCenterIndicatorOnMap() {
    if (!m_centerPositionIndicator)
        return;
    m_centerPositionIndicator->removeFromSuperview();
    m_centerPositionIndicator = nullptr;
}

void TRMapViewManager::layoutCenterIndicator() {
    if (!m_centerPositionIndicator)
        return;
    std::shared_ptr<TRMapHeadlessView> parent = m_centerPositionIndicator->superview();
    TRLocationCoordinate centre = centerCoordinate();
    if (!parent || !TRLocationCoordinateIsValid(centre))
        return;
    // A frame is expressed in the superview's coordinates, so the map centre is converted to the
    // parent's space. The size is carried over and only the position changes.
    KSGPoint point = convertCoordinateToPointToView(centre, parent.get());
    m_centerPositionIndicator->setFrame(
        KSGRectMakeWithCenterAndSize(point, m_centerPositionIndicator->frame().size));
}

bool TRMapViewManager::isShowingCenterIndicatorOnMap() const {
    return m_centerPositionIndicator && !m_centerPositionIndicator->isHidden() &&
           m_centerPositionIndicator->superview();
}

// ---- Compass ----

void TRMapViewManager::layoutCompass() {
    if (!m_compassButton)
        return;
    KSGRect viewport = viewportInContanerView();
    // The compass hangs below the lowest-ranking choice that exists: the distance image, else the
    // ruler or its level background with a gap of 4, else the top of the viewport.
    double y = viewport.origin.y;
    if (m_scaleRulerDistanceImageView)
        y = KSGRectGetMaxY(m_scaleRulerDistanceImageView->frame());
    else if (m_scaleRuler)
        y = KSGRectGetMaxY(m_scaleRuler->frame()) + 4;
    else if (m_scaleRulerLevelBG)
        y = KSGRectGetMaxY(m_scaleRulerLevelBG->frame()) + 4;
    KSGSize size = m_compassButton->bounds().size;
    // The right edge stays 8 inside the viewport. With the viewport ending at 320 and a button 40
    // wide, the centre is at 320 - 8 - 20 = 292 and the button ends at 312.
    m_compassButton->setFrame(KSGRectMakeWithCenterAndSize(
        {KSGRectGetMaxX(viewport) - 8 - size.width / 2, y + size.height / 2}, size));
}

void TRMapViewManager::showCompassAnimatedWithMapAngle(double angle) {
    if (m_compassButton) {
        m_compassButton->setTransform(controlsRotation(angle));
        m_compassButton->setAlpha(1);
        return;
    }
    if (!m_mapContainerView)
        return;
    std::shared_ptr<KSImage> image = KSImageNamed("ombtn_compass");
    m_compassButton =
        std::make_shared<TRMapHeadlessView>(KSGRect{{0, 0}, controlsImageSize(image)});
    m_compassButton->setImageName(std::string("ombtn_compass"));
    m_compassButton->setImage(image);
    m_compassButton->setUserInteractionEnabled(true);
    // The frame is set before the rotation below, so it describes the upright button.
    layoutCompass();
    m_mapContainerView->addSubview(m_compassButton);
    // Its final state at once; a platform view grows it in from eight times
    // its size and transparent.
    m_compassButton->setTransform(controlsRotation(angle));
    m_compassButton->setAlpha(1);
}

void TRMapViewManager::hideCompassAnimated(bool animated) {
    (void)animated;
    if (!m_compassButton)
        return;
    m_compassButton->setAlpha(0);
    m_compassButton->removeFromSuperview();
    m_compassButton = nullptr;
}

void TRMapViewManager::handleClickCompass() {
    // Turning with the heading or towards the followed item ends; locating
    // and centring go on, the heading light as it was.
    if (m_userLocatingMode & (0x10 | 0x20))
        setUserLocatingMode(10 | (m_userLocatingMode & 4));
    resetMapViewRotateAndTiltAnimated(true);
}

// ---- Layout ----

bool TRMapViewManager::mapContainerWillLayoutSubviews(
    const std::shared_ptr<TRMapHeadlessView>& container) {
    if (!container)
        return false;
    KSGRect bounds = container->bounds();
    {
        // The lock ends before the layout starts, and the new bounds are already recorded by then.
        // A nested call with the same bounds therefore returns early instead of deadlocking or
        // laying out again.
        ControlsLayoutRecord& record = controlsLayoutRecord();
        std::lock_guard lock(record.mutex);
        if (record.bounds && *record.bounds == bounds)
            return false;
        record.bounds = bounds;
    }
    layoutAllUIInContainer();
    return false;
}

void TRMapViewManager::layoutAllUIInContainer() {
    layoutMapView();
    layoutOnMapUI();
}

void TRMapViewManager::layoutOnMapUI() {
    updateAllIndicators(true);
    updateScaleRulerAndForceLayout(true);
    // Comes after the ruler update because the compass takes its height from the ruler's frame.
    layoutCompass();
    layoutCenterIndicator();
}

void TRMapViewManager::handleVisibleRegionDidChangeAnimated(bool animated) {
    updateAllIndicators(false);
    updateScaleRulerAndForceLayout(false);
    layoutCenterIndicator();
    if (m_delegate)
        m_delegate->mapDidChangedRegion(*this);
    double scale = screenZoomScale();
    if (scale != m_oldScreenZoomScale) {
        // Stored before the handler runs, so a region change raised from inside it at the same
        // scale does not count as another zoom.
        m_oldScreenZoomScale = scale;
        handleZoomScaleDidChangeAnimated(animated);
    }
}

void TRMapViewManager::handleDidRotateToInterfaceOrientation(int64_t orientation) {
    static constexpr double baseAngles[] = {0, 180, 270, 90};
    // Orientations 1 to 4 give 0, 180, 270 and 90 degrees. Any other value, such as 0, keeps the
    // previous angle.
    if (orientation >= 1 && orientation <= 4)
        m_baseAngleOfCurrentOrientation = baseAngles[orientation - 1];
}
