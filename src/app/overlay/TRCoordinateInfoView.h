#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/info/TRInfoView.h"

// A point's coordinate in the form the user chose (latitude and longitude,
// UTM, MGRS or plus code) behind a coloured badge naming the form, or for
// latitude and longitude the datum. Made through viewWithID.
class TRCoordinateInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;

    // Margins top 8 and bottom 0.
    void defaultInit() override;
    // Assist type 0 latitude and longitude, 1 UTM, 2 MGRS, 3 plus code.
    void setCoordinateAndAssistType(const TRCoordinate3D& coordinate, int64_t assistType);

    // The badge's text and colour for a coordinate type and assist type
    // (no text for an assist type above 3).
    static std::string badgeTextForCoordinateTypeAssistType(TRCoordinateType type,
                                                            int64_t assistType);
    static platform::Color badgeColorForCoordinateTypeAssistType(TRCoordinateType type,
                                                                 int64_t assistType);

    const std::shared_ptr<platform::Label>& coordinateLabel() const { return coordinateLabel_; }
    const std::shared_ptr<platform::ImageView>& coordinateTypeIcon() const {
        return coordinateTypeIcon_;
    }

    // 18 at any width above 0.
    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRCoordinateInfoView"; }

private:
    std::shared_ptr<platform::Label> coordinateLabel_;
    std::shared_ptr<platform::ImageView> coordinateTypeIcon_;
};
