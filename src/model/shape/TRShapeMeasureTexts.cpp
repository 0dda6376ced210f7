#include "model/shape/TRShapeMeasureTexts.h"

#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

std::optional<std::string> TRShapeDistanceText(double meters) {
    return TRMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
        float(meters), TRSettingsDAO::sharedDAO().distanceFormat(), 0);
}

std::optional<std::string> TRShapeAreaText(double squareMeters) {
    return TRMeasurementFormatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
        squareMeters, TRSettingsDAO::sharedDAO().areaFormat(), false, 0);
}
