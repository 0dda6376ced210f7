#pragma once

#include <memory>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

// The accessory of a place-search row: an arrow from the user's position
// towards the place and the distance below it; hidden while there is no
// distance to show. Main thread only.
class TRPlaceDistanceView : public platform::View {
public:
    // Turns smaller than this keep the arrow still, so it does not jitter.
    static constexpr double kMinimumTurn = 0.17453292519943295;

    explicit TRPlaceDistanceView(const platform::Rect& frame = {});

    // The current location is converted to WGS-84 in place.
    void updateFromCurrentLocation(TRCoordinate3D* location);

    bool valid() const { return valid_; }
    void setValid(bool valid);
    double angle() const { return angle_; }
    void setAngle(double angle);
    const TRCoordinate3D& coordiante() const { return coordiante_; }
    void setCoordiante(const TRCoordinate3D& coordinate) { coordiante_ = coordinate; }

    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::Label>& textLabel() const { return textLabel_; }

    std::string className() const override { return "TRPlaceDistanceView"; }

private:
    bool valid_ = false;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::Label> textLabel_;
    TRCoordinate3D coordiante_{TRLocationCoordinateInvalid, TRCoordinateTypeInvalid,
                               TRCoordinateAltitudeNone};
    double angle_ = 0;
};
