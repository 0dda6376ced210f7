#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "model/shape/TRLocationFix.h"
#include "model/shape/TRUserShapes.h"

class KSImage;
class TRMapDirectionStepAnnotation;
class TRMapDirectionSegmentAnnotation;

// Travel mode of a route: the geo query's modes.
inline constexpr int32_t TRDirectionRouteTravelModeNone = 0;
inline constexpr int32_t TRDirectionRouteTravelModeDriving = 1;
inline constexpr int32_t TRDirectionRouteTravelModeWalking = 2;
inline constexpr int32_t TRDirectionRouteTravelModeBicycling = 3;
inline constexpr int32_t TRDirectionRouteTravelModeTransit = 4;

// Red 244, green 63, blue 21 at alpha 80.
inline constexpr KSColor TRUserDirectionRouteDefaultLineColor = 0x50153ff4;

// States of route following.
inline constexpr int32_t TRDirectionRouteFollowingStatusNone = 0;
inline constexpr int32_t TRDirectionRouteFollowingStatusFollowing = 1;
inline constexpr int32_t TRDirectionRouteFollowingStatusArrived = 2;

// What a route keeps while the user follows it.
struct TRMapDirectionRouteFollowingInfo {
    // Where on the line the last fix matched: (vertex, 1) or (a segment's
    // first vertex, 2); not found while unset.
    KSRange nearestPointIndexRange{uint64_t(KSNotFound), 0};
    int32_t status = TRDirectionRouteFollowingStatusNone;
    double offsetDistance = 0;                // metres from the fix to the match
    double offsetStartTime = 0;               // seconds since 1970; 0 on the route
    double lastTimeForOffsetNotification = 0; // seconds since 1970
    bool hasSignificateOffset = false;
    int32_t nextStepIndex = 0;
    double doneDistance = 0;
    double doneDuration = 0;
    double leftDistance = 0;
    double leftDuration = 0;
    double distanceToNextStep = 0;
};

// A stored direction route (item type 20): the whole line of a route found
// by a directions service or drawn straight between places, its steps in
// route order (the arrival step last), optional segment markers, the travel
// mode, the totals and the service's texts. Routes are built step by step
// (addStepWithCoordinateList, closed by addEndStep) or at once from the
// store (setStepsWithCoordinateList). While followed, the route matches each
// location fix to its line, tells the next step when to speak and warns
// when the user has left the route.
class TRUserDirectionRoute : public TRMapPolyline, public TRUserShowOnMapFlag {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // Red line of width 0, simple, following reset.
    TRUserDirectionRoute();
    // The same, at a position among the alternatives of one answer.
    explicit TRUserDirectionRoute(int32_t indexInResponse);

    // ---- Building (one thread at a time) ----

    // Appends the step and its points; nothing when either is null or the
    // points cannot be appended.
    void addStepWithCoordinateList(const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                                   const TRCoordinateList* coordinates);
    // Spreads the estimate (seconds) over the steps by distance when the
    // route has no duration yet, then addEndStep.
    void addEndStepWithEstimatedTotalTime(const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                                          double estimatedTotalTime);
    // Appends the arrival step with an empty range at the end of the line
    // and finishes the route; nothing before the first step.
    void addEndStep(const std::shared_ptr<TRMapDirectionStepAnnotation>& step);
    // Replaces steps and line at once (a route read from the store).
    void
    setStepsWithCoordinateList(std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps,
                               std::shared_ptr<TRCoordinateList> coordinates);
    // Region, running totals, addresses and callout from the steps and line.
    void endAddingStep();
    void addSegment(const std::shared_ptr<TRMapDirectionSegmentAnnotation>& segment);
    void setSegments(std::vector<std::shared_ptr<TRMapDirectionSegmentAnnotation>> segments);

    // ---- Fields ----

    int32_t travelMode() const { return travelMode_; }
    void setTravelMode(int32_t mode) { travelMode_ = mode; }
    const std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>>& steps() const {
        return steps_;
    }
    const std::vector<std::shared_ptr<TRMapDirectionSegmentAnnotation>>& segments() const {
        return segments_;
    }
    const std::optional<std::string>& summary() const { return summary_; }
    void setSummary(std::optional<std::string> text) { summary_ = std::move(text); }
    const std::optional<std::string>& copyrights() const { return copyrights_; }
    void setCopyrights(std::optional<std::string> text) { copyrights_ = std::move(text); }
    const std::optional<std::string>& warning() const { return warning_; }
    void setWarning(std::optional<std::string> text) { warning_ = std::move(text); }
    const std::optional<std::string>& startAddress() const { return startAddress_; }
    void setStartAddress(std::optional<std::string> text) { startAddress_ = std::move(text); }
    const std::optional<std::string>& endAddress() const { return endAddress_; }
    void setEndAddress(std::optional<std::string> text) { endAddress_ = std::move(text); }
    int32_t indexInResponse() const { return indexInResponse_; }
    // The route's own total (the steps' sum), not the length of the line.
    double distanceInMeters() const override { return distanceInMeters_; }
    void setDistanceInMeters(double meters) { distanceInMeters_ = meters; }
    int32_t durationInSeconds() const { return durationInSeconds_; }
    int32_t selectedStepIndex() const { return selectedStepIndex_; }
    void setSelectedStepIndex(int32_t index) { selectedStepIndex_ = index; }
    const TRMapDirectionRouteFollowingInfo& routeFollowingInfo() const { return following_; }
    void setRouteFollowingInfo(const TRMapDirectionRouteFollowingInfo& info) { following_ = info; }
    // No step has more than two points: a straight line between places.
    bool isSimpleRoute() const { return isSimpleRoute_; }
    void setIsSimpleRoute(bool simple) { isSimpleRoute_ = simple; }
    const std::shared_ptr<TRCoordinateList>& overviewPolylineCoordinates() const {
        return overviewPolylineCoordinates_;
    }
    void setOverviewPolylineCoordinates(std::shared_ptr<TRCoordinateList> list) {
        overviewPolylineCoordinates_ = std::move(list);
    }
    const TRItemProperties* properties() const override { return properties_.get(); }
    TRItemProperties* mutableProperties() override;

    // ---- Item behaviour ----

    // The steps.
    std::vector<std::shared_ptr<TRMapItem>> subitems() const override;
    // A route's points are not edited on the map.
    bool supportEditing() const override { return false; }
    bool supportReadonlyEditing() const override { return false; }
    // NO when not stored or kept among the search results.
    bool isEditable() const override;
    // Moves the line, then puts every step, segment and segment step on the
    // moved point at the start of its range.
    void setCoordinatesWithNewCenter(const TRCoordinate3D& centre) override;
    // The icon of the travel mode; none for unknown modes.
    std::shared_ptr<KSImage> defaultIconImageForList() const override;

    // ---- Texts ----

    // "distance, duration" in the settings' distance format.
    std::string stringForDistanceAndDuration() const;
    // "from A to B" with the first word of each address; nil when either is
    // nil.
    std::optional<std::string> stringForStartAndEndAddress() const;
    // The footer of the rich share text with the list of step instructions.
    std::string formatedRichDescriptionFooterForShare() const;
    std::string formatedSimpleDescription() const override;
    std::string formatedSMSDescription() const override;
    std::string debugDescription() const override;

    // ---- Following (TRUserDirectionRouteFollowing.cpp) ----

    // At least one step and more than one point.
    bool supportFollowingNow() const override;
    void resetFollowing() override;
    void clearFollowing() override {}
    // 0 failed, 1 following, 2 arrived.
    int64_t updateFollowingWithLocation(const TRLocationFix* location) override;
    int64_t updateFollowingWithLocationRecusive(const TRLocationFix* location,
                                                bool recursive) override;
    bool arrived() const override;
    // The step being travelled; the last one once arrived; null otherwise.
    std::shared_ptr<TRMapDirectionStepAnnotation> currentRunningStep() const;
    // The step to reach next while following; null otherwise.
    std::shared_ptr<TRMapDirectionStepAnnotation> nextFollowingStep() const;
    double headingForCurrentFollowingPoint() const override;
    double offsetInMeters() const override { return following_.offsetDistance; }
    bool hasSignificateOffset() const override { return following_.hasSignificateOffset; }
    double distanceLeftInLine() const override { return following_.leftDistance; }
    double durationLeftInLine() const override { return following_.leftDuration; }
    double totalDistanceInLine() const override { return distanceInMeters_; }
    double totalDurationInLine() const override { return durationInSeconds_; }
    // Routes have no offset limit of their own.
    double maxAllowedFollowingOffset() const override { return -1; }

private:
    void updateRunningTotals();
    // The next step for a match off the current step; NO when the match lies
    // in the last step, which leaves nothing to go to.
    bool updateNextStepForMatch(KSRange match);
    // Distance and time done, left and to the next step.
    void updateProgress(const TRCoordinateList& line, KSRange match, const TRCoordinate3D& here,
                        const TRMapDirectionStepAnnotation* current,
                        const TRMapDirectionStepAnnotation* next);
    std::string stepListForShareWithSubtitles(bool subtitles) const;

    int32_t travelMode_ = TRDirectionRouteTravelModeNone;
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps_;
    std::vector<std::shared_ptr<TRMapDirectionSegmentAnnotation>> segments_;
    std::optional<std::string> summary_;
    std::optional<std::string> copyrights_;
    std::optional<std::string> warning_;
    std::optional<std::string> startAddress_;
    std::optional<std::string> endAddress_;
    int32_t indexInResponse_ = 0;
    double distanceInMeters_ = 0;
    int32_t durationInSeconds_ = 0;
    int32_t selectedStepIndex_ = 0;
    TRMapDirectionRouteFollowingInfo following_;
    bool isSimpleRoute_ = true;
    std::unique_ptr<TRItemProperties> properties_;
    std::shared_ptr<TRCoordinateList> overviewPolylineCoordinates_;
};
