/*
 * Decides how far an item's style can be edited by running through class and storage tests, where
 * the first match wins. The order therefore carries the rules: special cases such as the position
 * marker and a track being recorded come before the general test for stored items. The answer is
 * packed into one integer.
 */
#include "detail/model/TRStyleSupportInfo.h"

#include "detail/screen/TRDetailScreenSeams.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRMapTrackPath.h"

namespace {

// The stored annotation type of placemarks; every other annotation (search
// results, dropped pins) is only shown.
constexpr TRAnnotationType kStyleStoredPlacemarkAnnotationType = TRAnnotationTypeUserPlacemark;

// Mode 3 with edit mode 2 gives 3 + 2 * 256 = 515; the casts widen the bytes before the shift.
uint32_t styleSupport(uint8_t mode, uint8_t editMode) {
    return uint32_t(mode) | (uint32_t(editMode) << 8);
}

bool styleIsRecordingTrack(const TRItem& item) {
    auto recorder = TRDetailTrackRecorderBound();
    if (!recorder)
        return false;
    // The recorder takes a non-const shared pointer, hence the cast. The item must already be
    // owned by a shared_ptr here, otherwise shared_from_this throws.
    auto shared = std::const_pointer_cast<TRItem>(item.shared_from_this());
    return recorder->isCurrentTrackingPath(shared);
}

template <typename T> bool styleIs(const TRItem* item) {
    return dynamic_cast<const T*>(item) != nullptr;
}

} // namespace

uint32_t TRStyleEditingModeOfItem(const TRItem* item, bool inGISLayer) {
    if (!item)
        return 0;
    if (styleIs<TRMapCurrentPositionAnnotation>(item))
        return styleSupport(3, 2);
    if (styleIsRecordingTrack(*item))
        return styleSupport(2, 1);
    if (styleIs<TRMapTrackPath>(item) && !item->isInDB())
        return styleSupport(2, 1);
    if (styleIs<TRMapDirectionStepAnnotation>(item) || styleIs<TRMapControlPoint>(item))
        return styleSupport(0, 1);
    if (styleIs<TRUserCategory>(item) || styleIs<TRUserFeatureClassRule>(item))
        return styleSupport(2, 1);
    // Stored placemarks skip this return and go on to the tests below.
    if (auto* annotation = dynamic_cast<const TRMapAnnotation*>(item);
        annotation && annotation->annotationType() != kStyleStoredPlacemarkAnnotationType)
        return styleSupport(2, 1);
    // Comes before the isInDB tests, so a stored item inside a GIS layer still gets edit mode 1
    // instead of 0.
    if (inGISLayer && styleIs<TRGISLayerSupportItem>(item))
        return styleSupport(3, 1);
    bool styled = styleIs<TRUserPlacemark>(item) || styleIs<TRMapShape>(item) ||
                  styleIs<TRMapTiledMap>(item) || styleIs<TRMapTextOverlay>(item);
    if (styled) {
        if (item->isInDB())
            return styleSupport(3, 0);
        // A cast across to an interface the item may not implement; without it, the item is
        // treated like one whose thumbnail loads from the database.
        auto* thumbnail = dynamic_cast<const TRContentThumbnailSupportItem*>(item);
        if (thumbnail && !thumbnail->contentThumbnailShouldLoadFromDB())
            return styleSupport(1, 1);
        return styleSupport(2, 1);
    }
    return styleSupport(2, item->isInDB() ? 0 : 1);
}
