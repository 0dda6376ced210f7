#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "model/item/TRMapAnnotation.h"

class KSImage;

// The marker that groups the steps of a route part.
inline constexpr TRAnnotationType TRAnnotationTypeRouteSegment = 14;

// Travel modes of steps: the geo query's modes (0 none, 1 driving, 2 walking,
// 3 cycling, 4 transit) and one more that only steps read from files carry.
using TRDirectionTravelMode = uint32_t;
inline constexpr TRDirectionTravelMode TRDirectionTravelModeNone = 0;
inline constexpr TRDirectionTravelMode TRDirectionTravelModeDriving = 1;
inline constexpr TRDirectionTravelMode TRDirectionTravelModeWalking = 2;
inline constexpr TRDirectionTravelMode TRDirectionTravelModeBicycling = 3;
inline constexpr TRDirectionTravelMode TRDirectionTravelModeTransit = 4;
inline constexpr TRDirectionTravelMode TRDirectionTravelModeAircraft = 5;

// Vehicles of transit steps: 2 rail .. 17 funicular; other values none.
using TRDirectionVerhicleType = uint32_t;
inline constexpr TRDirectionVerhicleType TRDirectionVerhicleTypeNone = 0;
inline constexpr TRDirectionVerhicleType TRDirectionVerhicleTypeFirst = 2;
inline constexpr TRDirectionVerhicleType TRDirectionVerhicleTypeLast = 17;

// System properties of transit steps (texts).
inline constexpr uint64_t TRDirectionPropertyDepartureStop = 310;
inline constexpr uint64_t TRDirectionPropertyArrivalStop = 311;
inline constexpr uint64_t TRDirectionPropertyHeadSign = 312;
inline constexpr uint64_t TRDirectionPropertyHeadway = 313;
inline constexpr uint64_t TRDirectionPropertyNumberOfStops = 314;
inline constexpr uint64_t TRDirectionPropertyLineName = 315;
inline constexpr uint64_t TRDirectionPropertyVehicleType = 320;
inline constexpr uint64_t TRDirectionPropertyVehicleName = 321;
inline constexpr uint64_t TRDirectionPropertyVehicleIcon = 322;
inline constexpr uint64_t TRDirectionPropertyAgencyName = 330;
inline constexpr uint64_t TRDirectionPropertyAgencyPhone = 331;
inline constexpr uint64_t TRDirectionPropertyAgencyURL = 332;
inline constexpr uint64_t TRDirectionPropertyVehicleTypeText = 333;

// What the user is told at a point of a direction route (start 10, pass-by
// 11, manoeuvre 12, arrival 13): the turning text (subtitle, often HTML),
// the travel text, the step's distance and duration, the running totals
// around it, its points in the route's line and, for transit, the details
// as properties 310-333. While the route is followed the step speaks its
// instruction at a falling series of distances. The route is its super-item.
class TRMapDirectionStepAnnotation : public TRMapAnnotation,
                                     public TRIndicatorSupportItem,
                                     public TRRemindSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // Annotation type 0, silent (no next speech distance).
    TRMapDirectionStepAnnotation();
    TRMapDirectionStepAnnotation(TRLocationCoordinate coordinate, TRCoordinateType type,
                                 TRAnnotationType annotationType);

    // ---- Travel modes and vehicles ----
    // Nothing outside the known values.
    static std::optional<std::string> stringForTravelMode(TRDirectionTravelMode mode);
    // The unknown-mode icon outside the known values.
    static std::shared_ptr<KSImage> iconImageForTravelMode(TRDirectionTravelMode mode);
    // Nothing outside 2 .. 17.
    static std::optional<std::string> stringForVerticleType(TRDirectionVerhicleType type);
    static std::shared_ptr<KSImage> iconImageForVerticleType(TRDirectionVerhicleType type);

    // ---- Fields ----
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    TRDirectionTravelMode travelMode() const { return travelMode_; }
    void setTravelMode(TRDirectionTravelMode mode) { travelMode_ = mode; }
    TRDirectionVerhicleType verhicleType() const { return verhicleType_; }
    void setVerhicleType(TRDirectionVerhicleType type) { verhicleType_ = type; }
    int32_t durationInSeconds() const { return durationInSeconds_; }
    void setDurationInSeconds(int32_t seconds) { durationInSeconds_ = seconds; }
    int32_t distanceInMeters() const { return distanceInMeters_; }
    void setDistanceInMeters(int32_t meters) { distanceInMeters_ = meters; }
    int32_t indexInRoute() const { return indexInRoute_; }
    void setIndexInRoute(int32_t index) { indexInRoute_ = index; }
    int32_t indexInLeg() const { return indexInLeg_; }
    void setIndexInLeg(int32_t index) { indexInLeg_ = index; }
    int32_t segmentIndex() const { return segmentIndex_; }
    void setSegmentIndex(int32_t index) { segmentIndex_ = index; }
    // Running totals: before this step and from this step on.
    int32_t distanceFinishedInMeters() const { return distanceFinishedInMeters_; }
    void setDistanceFinishedInMeters(int32_t meters) { distanceFinishedInMeters_ = meters; }
    int32_t distanceLeftInMeters() const { return distanceLeftInMeters_; }
    void setDistanceLeftInMeters(int32_t meters) { distanceLeftInMeters_ = meters; }
    int32_t durationFinishedInSeconds() const { return durationFinishedInSeconds_; }
    void setDurationFinishedInSeconds(int32_t seconds) { durationFinishedInSeconds_ = seconds; }
    int32_t durationLeftInSeconds() const { return durationLeftInSeconds_; }
    void setDurationLeftInSeconds(int32_t seconds) { durationLeftInSeconds_ = seconds; }
    // The step's points in the route's line; the arrival step has an empty
    // range at the end of the line.
    KSRange indexRangeInPoints() const { return indexRangeInPoints_; }
    void setIndexRangeInPoints(KSRange range) { indexRangeInPoints_ = range; }
    // Metres at which the instruction is spoken next; 0 when nothing more.
    double distanceForNextSpeechNotification() const { return distanceForNextSpeechNotification_; }
    void setDistanceForNextSpeechNotification(double meters) {
        distanceForNextSpeechNotification_ = meters;
    }

    // The transit details, by property id; null until one is set.
    const TRItemProperties* transitDetails() const { return transitDetails_.get(); }
    const TRItemProperties* properties() const override { return transitDetails_.get(); }
    TRItemProperties* mutableProperties() override;

    // ---- Indicator (1 .. 100000 on) ----
    bool isIndicatorEnable() const override;
    // On keeps an enabled index, else sets 1; off sets 0.
    void setIndicatorEnable(bool enable) override;
    int64_t indicatorIndex() const override { return indicatorIndex_; }
    void setIndicatorIndex(int64_t index) override { indicatorIndex_ = index; }

    // ---- Arrival reminder (50 .. 5000 m on) ----
    bool isRemindEnable() const override;
    // On a disabled step sets 50 m; off an enabled one clears the range and
    // the leaving flag; anything else changes nothing.
    void setRemindEnable(bool enable) override;
    int64_t remindRangeInMeter() const override { return remindRange_; }
    void setRemindRangeInMeter(int64_t range) override { remindRange_ = range; }
    bool isRemindForLeaving() const override { return isRemindForLeaving_; }
    void setRemindForLeaving(bool leaving) override { isRemindForLeaving_ = leaving; }
    bool supportArrivalNotification() const override { return true; }
    bool isRemindRepeatEnable() const override {
        return isDisplayModeMaskEnable(TRPlacemarkDisplayModeRemindRepeat);
    }
    void setRemindRepeatEnable(bool repeat) override {
        setDisplayModeMaskEnable(TRPlacemarkDisplayModeRemindRepeat, repeat);
    }

    // ---- Texts ----
    // The subtitle (tags kept or removed); without one the text of the
    // step's kind (arrived, started, the title or "continue").
    std::optional<std::string> instructionForTurningWithHTMLTags(bool keepTags) const;
    // How far and by which means; nil under 1 m.
    std::optional<std::string> instructionForDistance() const;
    // The turning text without tags, narrowed to its paragraph when it has
    // one; nil when there is none.
    std::optional<std::string> instructionOfTurningForSpeech() const;
    // The subtitle as "<p>action</p>" and the detail on its own line.
    void setInstructionWithSpeechActionAndDetailAction(const std::optional<std::string>& action,
                                                       const std::optional<std::string>& detail);
    // "Step n", n counted from 1.
    std::string titleForStepIndex() const;
    std::string titleForList() const override;
    // The subtitle without tags; nil when empty.
    std::optional<std::string> subtitleForList() const override;

    // ---- Icons and geometry ----
    std::shared_ptr<KSImage> iconImageForDetail() const override;
    std::shared_ptr<KSImage> defaultIconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override;
    // List and detail icons are never turned.
    double rotateAngleForList() const override { return 0; }
    double rotateAngleForDetail() const override { return 0; }
    // Spans this step and the next step of the route when there is one.
    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;

    // ---- Speech ----
    // The step may be announced again from any distance.
    void resetSpeechDirectionInfo();
    void clearSpeechDirectionInfo() {}
    // The next distance at which to speak, given the current distance and
    // the minimum distance of the travel mode; 0 for none.
    double nextSpeechNotificationWithCurDistanceMinDistance(double curDistance,
                                                            double minDistance) const;
    // Speaks the instruction when its distance is reached (or when forced)
    // and, when asked, prepares the next distance; NO when nothing was said
    // (mute counts as said) or nothing was prepared.
    virtual bool speakInstructionAtDistanceSpeedAccuracyForceSpeekPrepareNextAfterSpeakMute(
        double distance, double speed, double accuracy, bool forceSpeek, bool prepareNextAfterSpeak,
        bool mute);

    std::string debugDescription() const override;

private:
    bool highlighted_ = false;
    TRDirectionTravelMode travelMode_ = TRDirectionTravelModeNone;
    TRDirectionVerhicleType verhicleType_ = TRDirectionVerhicleTypeNone;
    int32_t durationInSeconds_ = 0;
    int32_t distanceInMeters_ = 0;
    int32_t indexInRoute_ = 0;
    int32_t indexInLeg_ = 0;
    int32_t segmentIndex_ = 0;
    int32_t distanceFinishedInMeters_ = 0;
    int32_t distanceLeftInMeters_ = 0;
    int32_t durationFinishedInSeconds_ = 0;
    int32_t durationLeftInSeconds_ = 0;
    KSRange indexRangeInPoints_{0, 0};
    std::unique_ptr<TRItemProperties> transitDetails_;
    int64_t indicatorIndex_ = 0;
    int64_t remindRange_ = 0;
    bool isRemindForLeaving_ = false;
    double distanceForNextSpeechNotification_ = 0;
};

// A marker (annotation type 14) holding a group of steps of a route.
class TRMapDirectionSegmentAnnotation : public TRMapDirectionStepAnnotation {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    TRMapDirectionSegmentAnnotation();
    TRMapDirectionSegmentAnnotation(TRLocationCoordinate coordinate, TRCoordinateType type);

    const std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>>& steps() const {
        return steps_;
    }
    void setSteps(std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps) {
        steps_ = std::move(steps);
    }

private:
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps_;
};
