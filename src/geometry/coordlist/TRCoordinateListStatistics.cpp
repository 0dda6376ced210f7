/*
 * Gathers a recorded track's statistics in one pass over its points, then derives grades, average
 * speed, sport type and energy from the sums. build() walks from one valid point to the next and
 * passes legs with an altitude to addAltitude and timed ones to addSpeed, which keep their running
 * state in the builder. Altitude changes collect in a run until completeRun moves it into the
 * climbing or descending stretch. finish() reads all these sums, so it has to come last.
 */
#include <algorithm>
#include <cmath>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/services/KSSportEnergy.h"

namespace {

// Compared by equality to detect a missing altitude, so it has to be filtered out before any
// arithmetic on heights.
constexpr float noAltitude = TRCoordinateAltitudeNone;
// A run of rising or falling altitude counts once it has risen or fallen
// this far (or the track ends).
constexpr double climbThreshold = 4;
constexpr double gravity = 9.8;
constexpr double fastSpeed = 13.88888888888889;      // 50 km/h
constexpr double speedJumpLimit = 11.11111111111111; // 40 km/h

// The climbing or descending part of a track: lengths and time of its
// completed runs.
struct Stretch {
    double horizontal = 0;
    double length = 0;
    double time = 0;
};

// The run of altitude change since the last completed one.
struct Run {
    // Net change since the last completed run, so small dips cancel out: steps of +3, -1 and +2
    // metres reach 4 and complete one climb.
    double rise = 0;
    double horizontal = 0;
    double length = 0;
};

// Good for one build() call, since the totals are only zeroed on construction. The list must
// outlive the builder, which keeps a reference to it and raw pointers obtained from it.
class StatisticsBuilder {
public:
    explicit StatisticsBuilder(const TRCoordinateList& list)
        : list_(list), coordinates_(list.recordCoordinates()), altitudes_(list.altitudes()),
          timestamps_(list.timestamps()), mask_(list.dimension()) {}

    TRCoordinateListStatistics build();

private:
    float altitudeAt(uint32_t i) const { return altitudes_ ? altitudes_[i] : noAltitude; }
    double timeAt(uint32_t i) const { return timestamps_ ? timestamps_[i] : 0; }
    bool validAt(uint32_t i) const { return TRLocationCoordinateIsValid(coordinates_[i]); }

    void addAltitude(uint32_t i, float altitude, double d);
    void completeRun(uint32_t i, bool climb);
    void addSpeed(uint32_t i);
    void finish();

    const TRCoordinateList& list_;
    const TRLocationCoordinate* coordinates_;
    const float* altitudes_;
    const double* timestamps_;
    uint8_t mask_;
    TRCoordinateListStatistics s_;

    float highest_ = noAltitude, lowest_ = noAltitude, previousAltitude_ = noAltitude;
    uint32_t highestIndex_ = 0, lowestIndex_ = 0;
    // End time of the last timed run, at first the time of point 0; 0 means no usable time has
    // been seen yet.
    double referenceTime_ = 0;
    // Point the next speed is measured from; a rejected jump does not move it.
    uint32_t speedReference_ = 0;
    double lastSpeed_ = 0;
    Run run_;
    Stretch climbing_, descending_;
};

TRCoordinateListStatistics StatisticsBuilder::build() {
    uint32_t count = list_.count();
    s_.pointCount = count;
    // An empty list must leave here, because the code below reads index 0 and finish() reads index
    // count - 1.
    if (mask_ == 0 || count == 0 || !coordinates_)
        return s_;
    highest_ = lowest_ = previousAltitude_ = altitudeAt(0);
    referenceTime_ = timeAt(0);
    uint32_t previous = 0;
    for (uint32_t i = 1; i < count; ++i) {
        if (!validAt(i))
            continue;
        // True only while previous is still point 0, as it later moves to valid points alone. The
        // first valid point then starts the track without adding a distance.
        if (!validAt(previous)) {
            previous = i;
            continue;
        }
        double d = TRMetersBetweenCoodinates(coordinates_[previous], coordinates_[i]);
        s_.horizontalDistance += d;
        if (mask_ == TRCoordinateListDimension2D) {
            s_.distance += d;
            previous = i;
            continue;
        }
        float a = altitudeAt(i);
        if (a == noAltitude)
            s_.distance += d;
        else
            addAltitude(i, a, d);
        if (mask_ != TRCoordinateListDimension3D && timestamps_)
            addSpeed(i);
        previous = i;
    }
    finish();
    return s_;
}

// Extends the altitude range and the open run by one leg of ground length d, measuring the leg
// along its slope.
void StatisticsBuilder::addAltitude(uint32_t i, float a, double d) {
    if (highest_ == noAltitude || a > highest_) {
        highest_ = a;
        highestIndex_ = i;
    }
    if (lowest_ == noAltitude || a < lowest_) {
        lowest_ = a;
        lowestIndex_ = i;
    }
    // The first known altitude has nothing to be compared with, so its leg counts as flat and
    // stays out of the run.
    if (previousAltitude_ == noAltitude) {
        previousAltitude_ = a;
        s_.distance += d;
        return;
    }
    double dz = double(a) - double(previousAltitude_);
    double h = std::hypot(d, dz);
    s_.distance += h;
    run_.rise += dz;
    run_.horizontal += d;
    run_.length += h;
    bool last = i == list_.count() - 1;
    // The last point closes a run of whatever size, so a remainder below the threshold is still
    // counted; a net change of zero goes to climbing.
    if (run_.rise >= climbThreshold || (last && run_.rise >= 0))
        completeRun(i, true);
    else if (run_.rise <= -climbThreshold || (last && run_.rise < 0))
        completeRun(i, false);
    previousAltitude_ = a;
}

void StatisticsBuilder::completeRun(uint32_t i, bool climb) {
    Stretch& stretch = climb ? climbing_ : descending_;
    double rise = climb ? run_.rise : -run_.rise;
    // A run without ground length has no grade and would divide by zero.
    if (run_.horizontal > 0) {
        double& steepest = climb ? s_.maxClimbUpGrade : s_.maxClimbDownGrade;
        steepest = std::max(steepest, rise / run_.horizontal);
    }
    float& total = climb ? s_.totalClimbUp : s_.totalClimbDown;
    total = float(double(total) + rise);
    stretch.horizontal += run_.horizontal;
    stretch.length += run_.length;
    double t = timeAt(i);
    // A run lasts from the end of the previous timed run to point i. With no reference time yet,
    // this run only supplies one and adds no time.
    if ((mask_ & TRCoordinateListDimensionTimestamps) && t > 0 && t > referenceTime_) {
        if (referenceTime_ != 0)
            stretch.time += t - referenceTime_;
        referenceTime_ = t;
    }
    run_ = Run();
}

void StatisticsBuilder::addSpeed(uint32_t i) {
    double t = timeAt(i);
    double r = timeAt(speedReference_);
    // Written as negated comparisons so that NaN times are refused too, along with missing times
    // and times that do not advance.
    if (!(t > 0) || !(t > r))
        return;
    if (!(r > 0) || !validAt(speedReference_)) {
        speedReference_ = i;
        return;
    }
    double d = TRMetersBetweenCoodinates(coordinates_[speedReference_], coordinates_[i]);
    float a0 = altitudeAt(speedReference_), a1 = altitudeAt(i);
    if (a0 != noAltitude && a1 != noAltitude)
        d = std::hypot(d, double(a1) - double(a0));
    double dt = t - r;
    double v = d / dt;
    // With a last speed of 10 m/s, 24 m/s after 2 s is an acceleration of 7 and passes that test,
    // but it is above fastSpeed and 14 above the last speed, so it is dropped. The next point is
    // then measured from the same reference over a longer time.
    double acceleration = (v - lastSpeed_) / dt;
    // GPS jumps show as impossible accelerations or sudden fast speeds.
    if (acceleration > -gravity && acceleration < gravity &&
        (v < fastSpeed || std::fabs(v - lastSpeed_) < speedJumpLimit)) {
        s_.maxSpeed = std::max(s_.maxSpeed, v);
        speedReference_ = i;
        lastSpeed_ = v;
    }
}

void StatisticsBuilder::finish() {
    uint32_t count = list_.count();
    s_.maxAltitude = highest_;
    s_.minAltitude = lowest_;
    if (mask_ & TRCoordinateListDimensionAltitudes) {
        if (climbing_.horizontal > 0)
            s_.averageClimbUpGrade = s_.totalClimbUp / climbing_.horizontal;
        if (descending_.horizontal > 0)
            s_.averageClimbDownGrade = s_.totalClimbDown / descending_.horizontal;
        if (validAt(highestIndex_) && validAt(lowestIndex_) && highest_ != noAltitude &&
            lowest_ != noAltitude) {
            double d =
                TRMetersBetweenCoodinates(coordinates_[highestIndex_], coordinates_[lowestIndex_]);
            if (d > 0)
                s_.overallGrade = (double(highest_) - double(lowest_)) / d;
        }
    }
    if (!(mask_ & TRCoordinateListDimensionTimestamps) || !timestamps_)
        return;
    s_.startTime = timestamps_[0];
    s_.stopTime = timestamps_[count - 1];
    s_.duration = std::max(s_.stopTime - s_.startTime, 0.0);
    // Without a positive duration there is no average speed to divide out, so sport type and
    // calories keep their defaults.
    if (!(s_.duration > 0))
        return;
    s_.averageSpeed = s_.distance / s_.duration;
    s_.maxSpeed = std::max(s_.maxSpeed, s_.averageSpeed);
    s_.sportType = KSSportTypeFromSpeeds(s_.averageSpeed, s_.maxSpeed);
    // Motorised tracks keep a calorie value of 0.
    if (s_.sportType == KSSportTypeMotorised)
        return;
    double calorie = 0;
    if (climbing_.time > 0)
        calorie += KSSportEnergyOfSegment(s_.sportType, s_.averageClimbUpGrade,
                                          climbing_.length / climbing_.time, climbing_.time);
    // Descending grades are stored as positive numbers, hence the minus sign.
    if (descending_.time > 0)
        calorie += KSSportEnergyOfSegment(s_.sportType, -s_.averageClimbDownGrade,
                                          descending_.length / descending_.time, descending_.time);
    // Time outside completed runs counts as level: 3600 s with 1200 s climbing and 600 s
    // descending leaves 1800 s at the average speed.
    double level = s_.duration - climbing_.time - descending_.time;
    if (level > 0)
        calorie += KSSportEnergyOfSegment(s_.sportType, 0, s_.averageSpeed, level);
    s_.calorie = calorie;
}

} // namespace

TRCoordinateListStatistics TRCoordinateList::caculateStatics() const {
    return StatisticsBuilder(*this).build();
}
