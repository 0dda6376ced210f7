#pragma once

#include <memory>

#include "geometry/coordinates/TRCoordinateTypes.h"

// The shared temporary locator, as the screens see it: the camera starts it
// so that a photo can be placed, and every screen stops it when it is
// destroyed. The location subsystem registers its manager here (the kit
// cannot link the location subsystem, which builds on the kit).
class TRTemporaryLocating {
public:
    virtual ~TRTemporaryLocating() = default;
    virtual bool isOn() const = 0;
    virtual void startUpdatingLocationAndHeading() = 0;
    virtual void stopUpdatingLocationAndHeading() = 0;
    // The last fix, to be stored with a photo: none reads as an invalid
    // coordinate, altitude -100000 and heading -1.
    virtual TRLocationCoordinate lastCoordinate() const { return TRLocationCoordinateInvalid; }
    virtual float lastAltitude() const { return -100000; }
    virtual double lastTrueNorthHeading() const { return -1; }
};

// Null until one is registered. Main thread only.
void TRSetSharedTemporaryLocating(std::shared_ptr<TRTemporaryLocating> locating);
std::shared_ptr<TRTemporaryLocating> TRSharedTemporaryLocating();
