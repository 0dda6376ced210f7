/*
 * Records a GPS track from single location fixes, copies its points to a recovery store and runs
 * the commands that start, pause, save and discard it. trackLocationWithCoordinateType has
 * pointOfFix make a WGS-84 point, lets measureStep, passesGate and speedPenalty judge it, and
 * leaves acceptIntoTrack to update store, path and distance together. The commands move _status
 * between stopped, tracking and operating; operating marks work in progress, and a start, stop or
 * discard that meets it shows the busy alert and changes nothing. The shared instance has to be
 * built before it is used.
 */
#include "location/gps/TRGPSTrackManager.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/gps/TRGPSTrackRecoveryDAO.h"
#include "map/manager/TRMapViewManager.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "uikit/host/TRAlertPresenter.h"

namespace {

// In metres, and exclusive: a fix with an accuracy of exactly 500 is refused.
constexpr double kTrackManagerHorizontalAccuracyLimit = 500;
// Stands for "no altitude", both in stored points and in altitudeForDisplay, so a reader of either
// has to test for it.
constexpr float kTrackManagerNoAltitude = -100000;
// A step this long in time is taken however short it is.
constexpr double kTrackManagerLongStepSeconds = 120;
// Fixes are refused for speed until the penalties since the last accepted point exceed this sum;
// the next one is then taken whatever its speed, so that a real change of speed cannot block the
// track for good.
constexpr int32_t kTrackManagerMaxPenalty = 4;
// Compared with <= before the counter goes up, so five replacements in a row are possible (counts
// 0 to 4) before a detour is no longer looked for.
constexpr int32_t kTrackManagerMaxDetours = 4;
// Three times the speed of sound: faster is no movement on earth.
constexpr double kTrackManagerSpeedLimit = 3 * 340.4;
// Speeds are compared in metres per second: 50, 20 and 60 km/h are about 13.9, 5.6 and 16.7.
constexpr double kTrackManagerKmh50 = 50 / 3.6;
constexpr double kTrackManagerKmh20 = 20 / 3.6;
constexpr double kTrackManagerKmh60 = 60 / 3.6;

std::string trackManagerLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

std::shared_ptr<TRGPSTrackManager>& trackManagerSharedSlot() {
    // Allocated once and never destroyed: no order of destruction at exit.
    static auto* slot = new std::shared_ptr<TRGPSTrackManager>();
    return *slot;
}

std::shared_ptr<TRMapViewManager> trackManagerMainMap() {
    return TRMapViewManager::mainMapViewManager();
}

// A null rect means that nothing changed and must not take part in the union. Two null rects give
// null, which redrawTrackInRect ignores.
TRMapRect trackManagerUnion(const TRMapRect& a, const TRMapRect& b) {
    if (TRMapRectIsNull(a))
        return b;
    if (TRMapRectIsNull(b))
        return a;
    return TRMapRectNearestUnion(a, b);
}

} // namespace

// What the filter measured of a new point against the track's last ones.
struct TRGPSTrackManager::FilterStep {
    double d = 0;     // the step's length
    double dt = 0;    // its duration
    double vprev = 0; // the speed of the step before
    double jump = 0;  // length B-C, taken off when C is removed
    // Set when the track's last point C looks like an outlier: d and dt then run from B, the point
    // before it, and accepting the new point removes C.
    bool detour = false;
};

// ---- Shared instance ----

void TRGPSTrackManager::buildSharedManager() {
    // Replaces an earlier instance, if there is one. The slot ends up empty when init fails, so
    // sharedManager can return null even after this call.
    trackManagerSharedSlot() = init();
}

void TRGPSTrackManager::destorySharedManager() {
    trackManagerSharedSlot().reset();
}

std::shared_ptr<TRGPSTrackManager> TRGPSTrackManager::sharedManager() {
    return trackManagerSharedSlot();
}

// ---- Life ----

TRGPSTrackManager::TRGPSTrackManager() : wallClock_(platform::wallSeconds) {
    pthread_rwlock_init(&m_rwLock, nullptr);
}

std::shared_ptr<TRGPSTrackManager> TRGPSTrackManager::init() {
    // The manager has to be owned by a shared_ptr: the alert callbacks use weak_from_this, which
    // would otherwise give an empty pointer and make each answer do nothing.
    std::shared_ptr<TRGPSTrackManager> manager(new TRGPSTrackManager());
    manager->m_recoveryDAO =
        TRGPSTrackRecoveryDAO::initWithDBFileAtPath(TRGPSTrackRecoveryDAO::defaultDatabasePath());
    // Failing here keeps the rule that a manager from init has a recovery store; the other methods
    // use m_recoveryDAO without a null check.
    if (!manager->m_recoveryDAO)
        return nullptr;
    return manager;
}

TRGPSTrackManager::~TRGPSTrackManager() {
    _delegate = nullptr;
    // A track still held elsewhere must not keep a pointer to the lock that
    // goes with the manager.
    if (_trackPath)
        _trackPath->setLock(nullptr);
    _trackPath.reset();
    _lastTrackedLocation.reset();
    m_recoveryDAO.reset();
    // Destroyed last, after the path has been detached from the lock and released.
    pthread_rwlock_destroy(&m_rwLock);
}

void TRGPSTrackManager::setWallClockForTesting(std::function<double()> clock) {
    wallClock_ = clock ? std::move(clock) : std::function<double()>(platform::wallSeconds);
}

// ---- Queries ----

bool TRGPSTrackManager::databaseHasData() {
    return m_recoveryDAO->hasData();
}

std::string TRGPSTrackManager::recoverySessionGUID() {
    return m_recoveryDAO->sessionGUID();
}

bool TRGPSTrackManager::hasUnsavedData() const {
    return _trackPath && _trackPath->pointCount() > 0;
}

bool TRGPSTrackManager::isCurrentTrackingPath(const std::shared_ptr<TRMapItem>& item) const {
    return _trackPath && item && _trackPath->isEqual(*item);
}

bool TRGPSTrackManager::isShowingOnMap() const {
    auto map = trackManagerMainMap();
    return hasUnsavedData() && map && map->existsItem(_trackPath) != nullptr;
}

uint64_t TRGPSTrackManager::trackedPointCount() const {
    return _trackPath ? _trackPath->pointCount() : 0;
}

double TRGPSTrackManager::speedInMPSForDisplay() const {
    // The path is tested as well as the location because removeAllData drops the path but leaves
    // _lastTrackedLocation set.
    if (isStopped() || !_trackPath || !_lastTrackedLocation)
        return 0;
    return _lastTrackedLocation->speed;
}

float TRGPSTrackManager::altitudeForDisplay() const {
    if (isStopped() || !_trackPath)
        return kTrackManagerNoAltitude;
    return _trackPath->lastAltitude();
}

double TRGPSTrackManager::durationInSecondsForDisplay() const {
    // One point spans no time. An end stamped before the start, as after a clock change, is shown
    // as 0 and not as a negative duration.
    if (!_trackPath || _trackPath->pointCount() < 2)
        return 0;
    double duration = _trackPath->timestampEnd() - _trackPath->timestampStart();
    return duration > 0 ? duration : 0;
}

// ---- Alerts ----

void TRGPSTrackManager::showBusyAlert() {
    std::string title = trackManagerLocalized("GPSTrack_Busy_Warn_TT");
    std::string message = trackManagerLocalized("GPSTrack_Busy_Warn_MSG");
    if (!alertPresenter_) {
        KSLog("%@: %@", title, message);
        return;
    }
    alertPresenter_->showAlertWithTitleMessage(title, message);
}

// With no unsaved points a new recording starts at once; otherwise the user chooses between saving
// the old track and continuing it. Without a presenter that question cannot be asked, and the
// track is left as it is.
void TRGPSTrackManager::askToStartTracking() {
    if (_status == TRGPSTrackManagerStatusTracking)
        return;
    if (_status == TRGPSTrackManagerStatusOperating) {
        showBusyAlert();
        return;
    }
    if (!hasUnsavedData()) {
        discardAndStartNewTracking();
        return;
    }
    std::string saveNew = trackManagerLocalized("GPSTrack_Save_And_Start_New");
    std::string resume = trackManagerLocalized("GPSTrack_Continue");
    std::string message =
        KSFormat(trackManagerLocalized("GPSTrack_StartConflict_MSG"), saveNew, resume);
    if (!alertPresenter_)
        return;
    // The presenter answers later on the main queue; the manager may be gone.
    std::weak_ptr<TRGPSTrackManager> weakSelf = weak_from_this();
    alertPresenter_->showAlertWithTitleMessageButtonsCompletion(
        trackManagerLocalized("GPSTrack_StartConflict_TT"), message,
        {trackManagerLocalized("Cancel"), saveNew, resume}, [weakSelf](int64_t index) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // The index is the button's place in the list above: 0 is Cancel and needs no action,
            // 1 saves and starts anew, 2 continues.
            if (index == 1)
                self->saveAndStartNewTracking();
            else if (index == 2)
                self->continueTracking();
        });
}

void TRGPSTrackManager::askToStopTracking() {
    if (_status == TRGPSTrackManagerStatusStopped)
        return;
    if (_status == TRGPSTrackManagerStatusOperating) {
        showBusyAlert();
        return;
    }
    if (!hasUnsavedData()) {
        discardTracking();
        return;
    }
    std::string pause = trackManagerLocalized("GPSTrack_Pause");
    std::string stopSave = trackManagerLocalized("GPSTrack_Stop_And_Save");
    std::string saveNew = trackManagerLocalized("GPSTrack_Save_And_Start_New");
    std::string discard = trackManagerLocalized("GPSTrack_Discard");
    std::string message =
        KSFormat(trackManagerLocalized("GPSTrack_Stop_Act_MSG"), pause, stopSave, saveNew, discard);
    if (!alertPresenter_)
        return;
    std::weak_ptr<TRGPSTrackManager> weakSelf = weak_from_this();
    alertPresenter_->showAlertWithTitleMessageButtonsCompletion(
        trackManagerLocalized("GPSTrack_Stop_Act_TT"), message,
        {trackManagerLocalized("Cancel"), pause, stopSave, saveNew, discard},
        [weakSelf](int64_t index) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // The cases follow the order of the button list, so a button added or moved there has
            // to be moved here too. Cancel, at 0, falls to the default.
            switch (index) {
            case 1:
                self->stopWithoutSaveTracking();
                break;
            case 2:
                self->stopAndSaveTracking();
                break;
            case 3:
                self->saveAndStartNewTracking();
                break;
            case 4:
                // Discarding asks a second time, since it clears the recovery store as well and
                // leaves nothing to restore from.
                self->discardTrackingWithConfirm();
                break;
            default:
                break;
            }
        });
}

void TRGPSTrackManager::discardTrackingWithConfirm() {
    if (!hasUnsavedData()) {
        discardTracking();
        return;
    }
    if (!alertPresenter_)
        return;
    std::weak_ptr<TRGPSTrackManager> weakSelf = weak_from_this();
    alertPresenter_->showAlertWithTitleMessageButtonsCompletion(
        trackManagerLocalized("GPSTrack_Discard_TT"), trackManagerLocalized("GPSTrack_Discard_MSG"),
        {trackManagerLocalized("No"), trackManagerLocalized("GPSTrack_Discard")},
        [weakSelf](int64_t index) {
            auto self = weakSelf.lock();
            if (self && index == 1)
                self->discardTracking();
        });
}

// ---- Map helpers ----

void TRGPSTrackManager::removeEndAnnotationFromMap() {
    // The caller has to make sure that _trackPath is set. The annotation leaves the map first,
    // while the path still hands it out, and only then the path.
    auto end = _trackPath->endAnnotation();
    if (!end)
        return;
    if (auto map = trackManagerMainMap())
        map->removeItemAnimated(end, false);
    _trackPath->removeEndAnnotation();
}

void TRGPSTrackManager::deselectTrackIfSelected() {
    auto map = trackManagerMainMap();
    if (map && _trackPath && map->isSelectedItem(_trackPath))
        map->deselectAnyItemAnimated(true);
}

void TRGPSTrackManager::redrawTrackInRect(const TRMapRect& rect) {
    auto map = trackManagerMainMap();
    if (map && _trackPath && !TRMapRectIsNull(rect))
        map->updateViewOfOverlayInRect(_trackPath, rect);
}

void TRGPSTrackManager::refreshPathOnMap() {
    if (hasUnsavedData())
        redrawTrackInRect(_trackPath->boundingMapRect());
}

void TRGPSTrackManager::didAddPoint() {
    if (_delegate)
        _delegate->gpsTrackManagerDidAddPoint(this, trackedPointCount());
}

// ---- Commands ----

bool TRGPSTrackManager::discardAndStartNewTracking() {
    if (_status == TRGPSTrackManagerStatusOperating) {
        showBusyAlert();
        return false;
    }
    // The busy state was ruled out above, so this cannot refuse. If a recording was running, the
    // delegate hears of its stop before the new start. No path exists yet: the first usable fix
    // creates it.
    discardTracking();
    _status = TRGPSTrackManagerStatusTracking;
    if (_delegate)
        _delegate->gpsTrackManagerDidStartTracking(this);
    return true;
}

bool TRGPSTrackManager::saveAndStartNewTracking() {
    if (_status == TRGPSTrackManagerStatusOperating) {
        showBusyAlert();
        return false;
    }
    // A failed save starts nothing: the manager is then stopped and still holds the old track, so
    // no points are lost. Having nothing to save counts as success.
    if (!stopAndSaveTrackingWithEditAfterSave(false))
        return false;
    _status = TRGPSTrackManagerStatusTracking;
    if (_delegate)
        _delegate->gpsTrackManagerDidStartTracking(this);
    return true;
}

bool TRGPSTrackManager::continueTracking() {
    if (_status == TRGPSTrackManagerStatusOperating) {
        showBusyAlert();
        return false;
    }
    if (_status == TRGPSTrackManagerStatusTracking)
        return true;
    // Takes back what stopWithoutSaveTracking did, so that new points extend the same path.
    // Without a path there is nothing to undo, and the first usable fix makes one.
    if (_trackPath) {
        _status = TRGPSTrackManagerStatusOperating;
        removeEndAnnotationFromMap();
        deselectTrackIfSelected();
        _trackPath->setStatus(TRTrackPathStatusRecording);
    }
    _status = TRGPSTrackManagerStatusTracking;
    if (_delegate)
        _delegate->gpsTrackManagerDidStartTracking(this);
    return true;
}

bool TRGPSTrackManager::stopAndSaveTracking() {
    return stopAndSaveTrackingWithEditAfterSave(
        TRSettingsDAO::sharedDAO().gpsStartEditingAfterSave());
}

bool TRGPSTrackManager::stopAndSaveTrackingWithEditAfterSave(bool editAfterSave) {
    if (_status == TRGPSTrackManagerStatusOperating) {
        showBusyAlert();
        return false;
    }
    if (!hasUnsavedData()) {
        discardTracking();
        return true;
    }
    int32_t statusBefore = _status;
    // Held during the save so that a command issued from a delegate callback meets the busy check
    // instead of changing the track halfway through.
    _status = TRGPSTrackManagerStatusOperating;
    _trackPath->setStatus(TRTrackPathStatusStopped);
    // A fix the gate kept out since the last point is where the recording
    // ended: the end point repeats that place, not the one before.
    if (m_heldBackFix)
        endTrackAtPoint(m_heldBackFix->fix, m_heldBackFix->point);
    bool duplicated = false;
    if (TRSettingsDAO::sharedDAO().gpsAddLastPoint())
        duplicated = addDuplicatedEndingPoint();
    // A second reference keeps the track alive for the delegate and allows the comparison below,
    // which notices a path cleared or replaced during the callback.
    std::shared_ptr<TRMapTrackPath> track = _trackPath;
    // Without a delegate nothing can be saved, so the result is false and the track stays in
    // memory and in the store.
    bool saved =
        _delegate && _delegate->gpsTrackManagerSavePathEditAfterSaved(this, track, editAfterSave);
    if (saved) {
        removeAllData();
    } else if (duplicated && _trackPath == track) {
        // The copy of the end point exists only for the saved item: kept, it
        // would stand in the track beside the store's rows, and every
        // further attempt would add one more.
        redrawTrackInRect(_trackPath->removeLastAddedCoordinate());
        didAddPoint();
    }
    _status = TRGPSTrackManagerStatusStopped;
    // Saving a track that was already paused sends no second stop notice.
    if (statusBefore != TRGPSTrackManagerStatusStopped && _delegate)
        _delegate->gpsTrackManagerDidStopTracking(this);
    return saved;
}

bool TRGPSTrackManager::stopWithoutSaveTracking() {
    if (_status == TRGPSTrackManagerStatusOperating) {
        showBusyAlert();
        return false;
    }
    if (_status == TRGPSTrackManagerStatusStopped)
        return true;
    if (!hasUnsavedData())
        return discardTracking();
    _status = TRGPSTrackManagerStatusOperating;
    // The old end mark goes before a new one is added at the present last point; otherwise a track
    // paused more than once would leave a stale mark on the map.
    removeEndAnnotationFromMap();
    _trackPath->addStopAnnotation();
    auto map = trackManagerMainMap();
    if (auto end = _trackPath->endAnnotation(); end && map)
        map->addItemSelectedAnimated(end, true, true);
    deselectTrackIfSelected();
    _trackPath->setRecordBoundingRegionWithType(_trackPath->recordedDataRegion(),
                                                _trackPath->recordCoordinateType());
    redrawTrackInRect(_trackPath->boundingMapRect());
    _trackPath->setStatus(TRTrackPathStatusStopped);
    _status = TRGPSTrackManagerStatusStopped;
    if (_delegate)
        _delegate->gpsTrackManagerDidStopTracking(this);
    return true;
}

bool TRGPSTrackManager::discardTracking() {
    if (_status == TRGPSTrackManagerStatusOperating) {
        showBusyAlert();
        return false;
    }
    int32_t statusBefore = _status;
    auto map = trackManagerMainMap();
    // Read before removeAllData, which releases the path and so makes the question impossible to
    // ask afterwards.
    bool wasSelected = map && _trackPath && map->isSelectedItem(_trackPath);
    _status = TRGPSTrackManagerStatusOperating;
    removeAllData();
    _status = TRGPSTrackManagerStatusStopped;
    if (wasSelected)
        map->deselectAnyItemAnimated(true);
    // Only a running recording is reported as stopped; discarding a paused track gives just the
    // notice that its data was cleared.
    if (statusBefore == TRGPSTrackManagerStatusTracking && _delegate)
        _delegate->gpsTrackManagerDidStopTracking(this);
    return true;
}

void TRGPSTrackManager::removeAllData() {
    if (_trackPath) {
        if (auto map = trackManagerMainMap())
            map->removeItemAnimated(_trackPath, false);
        // The delegate may keep the saved track, which could outlive this manager and its lock, so
        // the path is detached before it is released.
        _trackPath->setLock(nullptr);
        _trackPath.reset();
        m_recordedDistanceInMeter = 0;
        if (_delegate)
            _delegate->gpsTrackManagerDidClearData(this);
    }
    // These two run even without a path, so a held fix or old rows cannot end up in the next
    // recording.
    m_heldBackFix.reset();
    m_recoveryDAO->clearAllData();
}

// Brings memory and recovery store into line, and only while stopped, since it would otherwise
// interfere with a recording. A path in memory wins and the store is rewritten from it; with none,
// the stored points become a stopped track that continueTracking can extend.
void TRGPSTrackManager::initDataWithRecoveryDAO() {
    if (_status != TRGPSTrackManagerStatusStopped) {
        KSLogError("Failed recovery GPS data while status conflict: %ld", long(_status));
        return;
    }
    _status = TRGPSTrackManagerStatusOperating;
    if (_trackPath) {
        m_recoveryDAO->clearAllData();
        m_lastPointInRecoveryStore =
            m_recoveryDAO->addCoordinateList(_trackPath->coordinateList().get());
    } else {
        if (auto list = m_recoveryDAO->coordinateList()) {
            _trackPath = makeTrackPath();
            _trackPath->setCoordinateList(list);
            _trackPath->setStatus(TRTrackPathStatusStopped);
            // The restored points came from the store, so the last one has a row there, and a
            // later detour may remove it.
            m_lastPointInRecoveryStore = true;
        }
        m_recordedDistanceInMeter = _trackPath ? _trackPath->distanceInMeters() : 0;
        _lastTrackedLocation.reset();
    }
    _status = TRGPSTrackManagerStatusStopped;
}

std::shared_ptr<TRMapTrackPath> TRGPSTrackManager::makeTrackPath() {
    auto track = std::make_shared<TRMapTrackPath>();
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    track->setLineColor(settings.gpsDefaultTrackLineColor());
    track->setLineWidth(settings.gpsDefaultTrackLineWidth());
    // The path uses the manager's lock. It therefore has to be detached with setLock(nullptr)
    // before the manager goes, as the destructor and removeAllData do.
    track->setLock(&m_rwLock);
    return track;
}

// Repeats the last place at the time of stopping, so that a final rest counts in the duration. The
// copy goes into the path alone, not into the recovery store. Returns true only if a point was
// added, which tells the caller whether there is one to take back.
bool TRGPSTrackManager::addDuplicatedEndingPoint() {
    if (!_trackPath || _trackPath->pointCount() < 2)
        return false;
    // The end is stamped on the clock the points were: the wall clock's
    // time on a replayed log's points would stretch the track over the
    // years between. With no fix since the start of the process (a restored
    // track), the time the points stopped is the last point's: the gap to
    // now was not recorded.
    if (!m_fixClockOffset && !m_fixesEndedAt)
        return false;
    TRCoordinate4D last =
        _trackPath->coordinateList()->coordinate4DAtIndex(_trackPath->pointCount() - 1);
    // A source that has ended stopped the track at its last fix: the time
    // since then was not recorded.
    double now = m_fixesEndedAt ? *m_fixesEndedAt : wallClock_() + *m_fixClockOffset;
    if (now - last.timestamp < 1)
        return false;
    last.timestamp = now;
    redrawTrackInRect(_trackPath->addCoordinate4D(last));
    didAddPoint();
    return true;
}

void TRGPSTrackManager::locationSourceDidFinish(const std::optional<TRLocationFix>& lastFix) {
    // Set even when no recording is running, because a paused track may be saved later and needs
    // this end time. The next fix with a usable time clears it.
    if (lastFix && std::isfinite(lastFix->timestamp))
        m_fixesEndedAt = lastFix->timestamp;
    else
        m_fixesEndedAt = m_lastFixTime;
    if (!isTracking())
        return;
    // The source's last fix may never have reached the filter (the window
    // thins fixes before), or the gate kept it out: either way the track
    // ends there, not at the point before with the last fix's time.
    TRCoordinate4D point;
    if (lastFix && pointOfFix(*lastFix, TRCoordinateTypeReal, &point))
        endTrackAtPoint(*lastFix, point);
    else if (m_heldBackFix)
        endTrackAtPoint(m_heldBackFix->fix, m_heldBackFix->point);
}

// The fix the recording ends at joins the track without the time and
// distance gate: only a later time than the last point's and the speed
// tests (a last fix far off stays out as any other would).
bool TRGPSTrackManager::endTrackAtPoint(TRLocationFix fix, TRCoordinate4D point) {
    // Used up whatever the outcome. Callers pass the members of m_heldBackFix itself, so both
    // parameters are taken by value: as references they would dangle after this reset.
    m_heldBackFix.reset();
    if (!hasUnsavedData())
        return false;
    TRCoordinate4D last =
        _trackPath->coordinateList()->coordinate4DAtIndex(_trackPath->pointCount() - 1);
    FilterStep step;
    // A refusal here adds nothing to the speed penalty count, unlike one in
    // trackLocationWithCoordinateType.
    if (!(point.timestamp > last.timestamp) || !measureStep(point, &step) || speedPenalty(step))
        return false;
    if (step.detour)
        ++m_replacedPointCountBecuaseOfJump;
    return acceptIntoTrack(fix, point, step);
}

// ---- Point filter ----

bool TRGPSTrackManager::trackLocationWithCoordinateType(const TRLocationFix& fix,
                                                        TRCoordinateType type) {
    // Noted before the status test, so fixes that arrive while paused still keep the clock offset
    // current for a later save.
    if (std::isfinite(fix.timestamp)) {
        m_fixClockOffset = fix.timestamp - wallClock_();
        m_lastFixTime = fix.timestamp;
        m_fixesEndedAt.reset();
    }
    if (_status != TRGPSTrackManagerStatusTracking)
        return false;
    // Only the newest fix may be held back; an older one would end the track at a place already
    // left.
    m_heldBackFix.reset();
    TRCoordinate4D point;
    if (!pointOfFix(fix, type, &point))
        return false;
    if (!_trackPath)
        return startTrackWithPoint(fix, point);

    // A path without points has nothing to measure from: the point is taken with this zeroed step
    // and adds no distance.
    FilterStep step;
    if (_trackPath->pointCount() > 0) {
        if (!measureStep(point, &step))
            return false;
        if (!passesGate(step)) {
            // Kept in case the recording stops now. A fix refused for speed is not kept, since its
            // place is doubtful.
            m_heldBackFix = HeldBackFix{fix, point};
            return false;
        }
        if (step.detour)
            ++m_replacedPointCountBecuaseOfJump;
        if (int32_t penalty = speedPenalty(step)) {
            m_skippedPointCountBecauseOfSpeed += penalty;
            return false;
        }
    }
    return acceptIntoTrack(fix, point, step);
}

// The point a fix becomes in WGS-84; NO for a fix no track takes.
bool TRGPSTrackManager::pointOfFix(const TRLocationFix& fix, TRCoordinateType type,
                                   TRCoordinate4D* point) const {
    // A time that is not a number would pass every time test after it.
    if (!TRLocationCoordinateIsValid(fix.coordinate) || !(fix.horizontalAccuracy >= 0) ||
        fix.horizontalAccuracy >= kTrackManagerHorizontalAccuracyLimit ||
        !std::isfinite(fix.timestamp))
        return false;
    point->latlng = fix.coordinate;
    if (type != TRCoordinateTypeReal)
        point->latlng = TRCoordinateConvertType(type, TRCoordinateTypeReal, point->latlng);
    point->type = TRCoordinateTypeReal;
    // Tested after the narrowing to float, the form in which the point stores it. A negative
    // vertical accuracy marks the altitude as unusable; the point itself is still taken.
    bool hasAltitude = fix.verticalAccuracy >= 0 && std::isfinite(float(fix.altitude));
    point->altitude = hasAltitude ? float(fix.altitude) : kTrackManagerNoAltitude;
    point->timestamp = fix.timestamp;
    return true;
}

// Fills the step from the last points; NO when there is nothing to measure.
bool TRGPSTrackManager::measureStep(const TRCoordinate4D& point, FilterStep* step) const {
    // Names the last points A, B and C, with C the newest. The path must hold at least one point,
    // or n - 1 wraps around.
    const TRCoordinateList& list = *_trackPath->coordinateList();
    uint64_t n = _trackPath->pointCount();
    TRCoordinate4D c = list.coordinate4DAtIndex(n - 1);
    if (n == 1) {
        step->vprev = 0;
        step->d = TRCoordinate4DDistanceInMeters(c, point);
        step->dt = point.timestamp - c.timestamp;
        return true;
    }
    TRCoordinate4D b = list.coordinate4DAtIndex(n - 2);
    double j = TRCoordinate4DDistanceInMeters(b, c);
    double k = TRCoordinate4DDistanceInMeters(b, point);
    // C is an outlier if the way B-C is more than twice B-to-new and more than three times A-B.
    // With A-B 10 m, B-C 100 m and B-to-new 20 m, 100 exceeds both 40 and 30, so the step is
    // measured from B and C will go.
    bool detour = point.timestamp > c.timestamp &&
                  m_replacedPointCountBecuaseOfJump <= kTrackManagerMaxDetours && j > 2 * k &&
                  n >= 3;
    if (detour) {
        double ab = TRCoordinate4DDistanceInMeters(list.coordinate4DAtIndex(n - 3), b);
        // An A-B of a metre or less is no measure: after a rest, three times almost nothing would
        // make an ordinary step look like a jump.
        detour = ab > 1 && j > 3 * ab;
    }
    if (detour) {
        step->detour = true;
        step->jump = j;
        step->d = k;
        step->dt = point.timestamp - b.timestamp;
        // The speed before is set to the step's own speed, because the one through C means
        // nothing. The change of speed in speedPenalty is then 0, so only the overall speed limit
        // can refuse a detour.
        step->vprev = step->dt > 0 ? k / step->dt : 0;
    } else {
        double previous = c.timestamp - b.timestamp;
        step->vprev = previous > 0 ? j / previous : 0;
        step->d = TRCoordinate4DDistanceInMeters(c, point);
        step->dt = point.timestamp - c.timestamp;
    }
    return true;
}

// Tells whether the step is large enough to record. It needs the minimum time, and also the
// minimum distance unless 120 seconds have passed, so someone standing still adds a point about
// every two minutes instead of at each fix.
bool TRGPSTrackManager::passesGate(const FilterStep& step) const {
    const TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    if (step.dt == 0 || step.dt < settings.gpsTrackMinTimeToRecord())
        return false;
    return !(step.d < settings.gpsTrackMinDistanceToRecord() &&
             step.dt < kTrackManagerLongStepSeconds);
}

// Returns 0 to accept the step, or a penalty that grows with how unlikely the speed is. As
// refusals end once the sum passes 4, a penalty of 1 can refuse five fixes in a row, 3 two and 5
// just one.
int32_t TRGPSTrackManager::speedPenalty(const FilterStep& step) const {
    if (!(step.dt > 0) || m_skippedPointCountBecauseOfSpeed > kTrackManagerMaxPenalty)
        return 0;
    double v = step.d / step.dt;
    double vprev = step.vprev;
    double change = std::fabs(v - vprev);
    if (v < 0 || v >= kTrackManagerSpeedLimit ||
        (v > kTrackManagerKmh50 && vprev > kTrackManagerKmh50 && change / step.dt >= 5) ||
        (v > 0 && vprev > 0 && change / step.dt >= 14))
        return 1;
    if (vprev >= kTrackManagerKmh50 && change > 12.5)
        return 3;
    // A sudden start from slow movement. From 5 m/s to 20 m/s in 3 seconds is a change of 5 m/s
    // per second, which passes the tests above, but 5 is below 5.6 and 20 above 16.7, so the fix
    // is refused once.
    if (vprev <= kTrackManagerKmh20 && v > kTrackManagerKmh60)
        return 5;
    return 0;
}

// Store, path and distance change together here, and a detour's point C leaves all three before
// the new one is added. In the example of measureStep the distance goes from 110 m to 10 and then
// to 30, which is A-B plus B-to-new.
bool TRGPSTrackManager::acceptIntoTrack(const TRLocationFix& fix, const TRCoordinate4D& point,
                                        const FilterStep& step) {
    TRMapRect removed = TRMapRectNull;
    if (step.detour) {
        removed = _trackPath->removeLastAddedCoordinate();
        // A point the store refused has no row there: the last row is the
        // point before it, which stays in the track.
        if (m_lastPointInRecoveryStore)
            m_recoveryDAO->removeLastAddedCoordinate();
        m_recordedDistanceInMeter = std::max(m_recordedDistanceInMeter - step.jump, 0.0);
        _lastTrackedLocation.reset();
    } else {
        // Only replacements in a row count, so an ordinary step allows detours again.
        m_replacedPointCountBecuaseOfJump = 0;
    }
    m_skippedPointCountBecauseOfSpeed = 0;
    // Remembers whether the store took the point; if it did not, the recording goes on in memory
    // and a later detour removes no row.
    m_lastPointInRecoveryStore = m_recoveryDAO->addCoordinate4D(point);
    TRMapRect added = _trackPath->addCoordinate4D(point);
    TRMapRect dirty = trackManagerUnion(removed, added);
    m_recordedDistanceInMeter += step.d;
    _lastTrackedLocation = fix;
    // In the background the path still grows but is not redrawn; refreshPathOnMap can redraw all
    // of it later.
    if (platform::Application::shared().applicationState() !=
        platform::ApplicationState::Background)
        redrawTrackInRect(dirty);
    didAddPoint();
    return true;
}

// The first point has no predecessor, so neither the gate nor the speed tests apply. It joins the
// path before the start annotation and the map item are added, so both have a place to show.
bool TRGPSTrackManager::startTrackWithPoint(const TRLocationFix& fix, const TRCoordinate4D& point) {
    _trackPath = makeTrackPath();
    _trackPath->setStatus(TRTrackPathStatusRecording);
    _trackPath->addCoordinate4D(point);
    m_lastPointInRecoveryStore = m_recoveryDAO->addCoordinate4D(point);
    _trackPath->addStartAnnotation();
    if (auto map = trackManagerMainMap())
        map->addItemSelectedAnimated(_trackPath, false, true);
    m_recordedDistanceInMeter = 0;
    _lastTrackedLocation = fix;
    didAddPoint();
    return true;
}
