#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/shape/TRLocationFix.h"

class TRAlertPresenter;
class TRGPSTrackManager;
class TRGPSTrackRecoveryDAO;
class TRMapItem;
class TRMapTrackPath;

// Manager status.
inline constexpr int32_t TRGPSTrackManagerStatusStopped = 0;
inline constexpr int32_t TRGPSTrackManagerStatusTracking = 1;
inline constexpr int32_t TRGPSTrackManagerStatusOperating = 2;

// The owner of a recording: saves finished tracks and follows the state.
class TRGPSTrackManagerDelegate {
public:
    virtual ~TRGPSTrackManagerDelegate() = default;
    // YES when the track was saved; the manager then forgets it.
    virtual bool gpsTrackManagerSavePathEditAfterSaved(TRGPSTrackManager* manager,
                                                       const std::shared_ptr<TRMapTrackPath>& path,
                                                       bool editAfterSaved) = 0;
    virtual void gpsTrackManagerDidStartTracking(TRGPSTrackManager* manager) = 0;
    virtual void gpsTrackManagerDidStopTracking(TRGPSTrackManager* manager) = 0;
    // The track's point count after a change of its last point.
    virtual void gpsTrackManagerDidAddPoint(TRGPSTrackManager* manager, uint64_t count) = 0;
    virtual void gpsTrackManagerDidClearData(TRGPSTrackManager* manager) { (void)manager; }
};

// The process-wide recorder of GPS tracks. It filters location fixes into
// track points, keeps the track being recorded (shown on the main map when
// there is one) and mirrors every point into the recovery store, so that a
// recording survives the end of the process and is rebuilt at the next
// start. Main thread only; the track guards its points with the manager's
// read/write lock for the render threads.
class TRGPSTrackManager : public std::enable_shared_from_this<TRGPSTrackManager> {
public:
    // ---- Shared instance ----
    static void buildSharedManager();
    static void destorySharedManager();
    static std::shared_ptr<TRGPSTrackManager> sharedManager();

    // Opens the recovery store at its usual place; nil when it cannot be
    // opened.
    static std::shared_ptr<TRGPSTrackManager> init();
    ~TRGPSTrackManager();
    TRGPSTrackManager(const TRGPSTrackManager&) = delete;
    TRGPSTrackManager& operator=(const TRGPSTrackManager&) = delete;

    // ---- Properties ----
    const std::shared_ptr<TRMapTrackPath>& trackPath() const { return _trackPath; }
    int32_t status() const { return _status; }
    TRGPSTrackManagerDelegate* delegate() const { return _delegate; }
    // Not owned.
    void setDelegate(TRGPSTrackManagerDelegate* delegate) { _delegate = delegate; }
    const std::optional<TRLocationFix>& lastTrackedLocation() const { return _lastTrackedLocation; }
    void setLastTrackedLocation(std::optional<TRLocationFix> fix) {
        _lastTrackedLocation = std::move(fix);
    }
    // Where the busy alert and the choices are shown; without one they are
    // only logged.
    void setAlertPresenter(std::shared_ptr<TRAlertPresenter> presenter) {
        alertPresenter_ = std::move(presenter);
    }
    // The wall clock the fixes' own clock is read against when the end
    // point is repeated at a save (tests pass their own).
    void setWallClockForTesting(std::function<double()> clock);

    // ---- Queries ----
    bool databaseHasData();
    // Whether the last point added to the track is in the recovery store
    // too (the store can be busy past its wait, or failing): only then does
    // it survive the end of the process.
    bool lastPointIsInRecoveryStore() const {
        return hasUnsavedData() && m_lastPointInRecoveryStore;
    }
    // The id of the recovery store's track, the same until the store is
    // emptied (made and kept on the first call). The delegate gives it to
    // the item it saves, so that a save cut short before the store was
    // emptied finds that item at the next start instead of saving the
    // track twice. Empty when the store cannot keep one.
    std::string recoverySessionGUID();
    bool hasUnsavedData() const;
    bool isTracking() const { return _status == TRGPSTrackManagerStatusTracking; }
    bool isStopped() const { return _status == TRGPSTrackManagerStatusStopped; }
    bool isOperating() const { return _status == TRGPSTrackManagerStatusOperating; }
    bool isCurrentTrackingPath(const std::shared_ptr<TRMapItem>& item) const;
    bool isShowingOnMap() const;
    uint64_t trackedPointCount() const;
    double speedInMPSForDisplay() const;
    float altitudeForDisplay() const;
    double durationInSecondsForDisplay() const;
    double distanceInMetersForDisplay() const { return m_recordedDistanceInMeter; }

    // ---- Commands (YES: done or nothing to do; NO: refused) ----
    void askToStartTracking();
    void askToStopTracking();
    bool discardAndStartNewTracking();
    bool saveAndStartNewTracking();
    bool continueTracking();
    bool stopAndSaveTracking();
    bool stopAndSaveTrackingWithEditAfterSave(bool editAfterSave);
    bool stopWithoutSaveTracking();
    bool discardTracking();
    void discardTrackingWithConfirm();
    void removeAllData();
    // The restore at start: rebuilds an interrupted track from the store.
    void initDataWithRecoveryDAO();
    bool addDuplicatedEndingPoint();
    // The location source has ended (a replayed log played to its end) at
    // its last fix, or at the last fix handed in when none is given: the
    // track ends there. While recording, that fix becomes the track's last
    // point even when it is too close to the point before in time or
    // distance, and the end point repeated at a save takes its time however
    // long after it the recording is stopped. A fix handed in later (the
    // source started again) ends this.
    void locationSourceDidFinish(const std::optional<TRLocationFix>& lastFix = std::nullopt);
    // The point filter; YES when the fix became a point.
    bool trackLocationWithCoordinateType(const TRLocationFix& fix, TRCoordinateType type);
    void refreshPathOnMap();

private:
    TRGPSTrackManager();

    struct FilterStep;
    bool measureStep(const TRCoordinate4D& point, FilterStep* step) const;
    bool passesGate(const FilterStep& step) const;
    int32_t speedPenalty(const FilterStep& step) const;
    bool acceptIntoTrack(const TRLocationFix& fix, const TRCoordinate4D& point,
                         const FilterStep& step);
    bool startTrackWithPoint(const TRLocationFix& fix, const TRCoordinate4D& point);
    bool pointOfFix(const TRLocationFix& fix, TRCoordinateType type, TRCoordinate4D* point) const;
    // Takes copies: the held-back fix it may be given goes.
    bool endTrackAtPoint(TRLocationFix fix, TRCoordinate4D point);
    std::shared_ptr<TRMapTrackPath> makeTrackPath();
    void removeEndAnnotationFromMap();
    void deselectTrackIfSelected();
    void redrawTrackInRect(const TRMapRect& rect);
    void showBusyAlert();
    void didAddPoint();

    pthread_rwlock_t m_rwLock;
    double m_recordedDistanceInMeter = 0;
    int32_t m_skippedPointCountBecauseOfSpeed = 0;
    int32_t m_replacedPointCountBecuaseOfJump = 0;
    std::shared_ptr<TRMapTrackPath> _trackPath;
    int32_t _status = TRGPSTrackManagerStatusStopped;
    std::shared_ptr<TRGPSTrackRecoveryDAO> m_recoveryDAO;
    TRGPSTrackManagerDelegate* _delegate = nullptr;
    std::optional<TRLocationFix> _lastTrackedLocation;
    std::shared_ptr<TRAlertPresenter> alertPresenter_;
    std::function<double()> wallClock_;
    // The fixes' clock less the wall clock, as of the last fix handed in:
    // a replayed log's fixes carry the log's times. None before the first
    // fix of the process.
    std::optional<double> m_fixClockOffset;
    // The time of the last fix handed in, and the time the fixes ended at
    // while the source has ended.
    std::optional<double> m_lastFixTime;
    std::optional<double> m_fixesEndedAt;
    // The last fix handed in while recording when the time and distance
    // gate kept it out of the track: where the track ends when the fixes
    // end or the recording is saved before a later one is taken.
    struct HeldBackFix {
        TRLocationFix fix;
        TRCoordinate4D point;
    };
    std::optional<HeldBackFix> m_heldBackFix;
    bool m_lastPointInRecoveryStore = false;
};
