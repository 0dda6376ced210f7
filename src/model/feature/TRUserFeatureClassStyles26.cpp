/*
 * Gives, for each kind of feature class, the fixed list of style ids for version 2.6, in the order
 * written here, which is not numeric throughout. The four area-like types share one list, and the
 * flag argument has no effect. Callers get their own copy.
 */
#include "model/feature/TRUserFeatureClass.h"

namespace {

const std::vector<TRFeatureStyleID> kPointStyles26 = {110, 111, 112, 113, 120, 123, 121,
                                                      122, 130, 144, 131, 140, 141, 142};
const std::vector<TRFeatureStyleID> kLineStyles26 = {210, 211, 212, 213, 220, 221, 230};
const std::vector<TRFeatureStyleID> kAreaStyles26 = {310, 311, 312, 313, 320, 321, 322, 330, 331};
const std::vector<TRFeatureStyleID> kTextStyles26 = {400, 403, 409, 410, 404, 405, 406, 407, 408};

} // namespace

std::optional<std::vector<TRFeatureStyleID>>
TRUserFeatureClass::stylesForPreferTypeForVersion_2_6(uint8_t preferType, bool) {
    switch (preferType) {
    case TRFeatureClassPreferTypePoint:
        return kPointStyles26;
    case TRFeatureClassPreferTypeLine:
        return kLineStyles26;
    case TRFeatureClassPreferTypePolygon:
    case TRFeatureClassPreferTypeShape:
    case TRFeatureClassPreferTypeCircle:
    case TRFeatureClassPreferTypeRegion:
        return kAreaStyles26;
    case TRFeatureClassPreferTypeTextOverlay:
        return kTextStyles26;
    // An empty list means a known type without styles; nullopt means an unknown type.
    case TRFeatureClassPreferTypePureData:
        return std::vector<TRFeatureStyleID>{};
    default:
        return std::nullopt;
    }
}
