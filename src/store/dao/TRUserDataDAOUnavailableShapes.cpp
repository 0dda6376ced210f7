// Shapes, text overlays, hiding: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers reads and updates of shape colours, widths and coordinates, of text overlays, and the
// request to hide all items. Reads return fixed values whatever the ID; updates return false or,
// where an error pointer is taken, the result of TRSetNotAvailableError. Shape and overlay objects
// passed in are not modified, so edits already made to them in memory stay there unsaved.
uint32_t TRUserDataDAO::lineColorOfShapeID(uint64_t) {
    return 0xFFFFFFFF;
}

uint32_t TRUserDataDAO::fillColorOfShapeID(uint64_t) {
    return 0xFFFFFFFF;
}

// Zero is also a possible width, so this result cannot show that the shape is missing.
double TRUserDataDAO::lineWidthOfShapeID(uint64_t) {
    return 0;
}

bool TRUserDataDAO::updateShapeOfIDWithLineColor(uint64_t, uint32_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateShapeOfIDWithFillColor(uint64_t, uint32_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateShapeOfIDWithLineWidth(uint64_t, double, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateCoordinatesOfShape(const std::shared_ptr<TRMapShape>&) {
    return false;
}

bool TRUserDataDAO::updateCoordinatesTypeOfShape(const std::shared_ptr<TRMapShape>&) {
    return false;
}

bool TRUserDataDAO::updateCoordinatesAndCoordinateTypeOfShape(const std::shared_ptr<TRMapShape>&) {
    return false;
}

bool TRUserDataDAO::updateLineColorOfShape(const std::shared_ptr<TRMapShape>&) {
    return false;
}

bool TRUserDataDAO::updateLineWidthOfShape(const std::shared_ptr<TRMapShape>&) {
    return false;
}

bool TRUserDataDAO::updateFillColorOfShape(const std::shared_ptr<TRMapShape>&) {
    return false;
}

bool TRUserDataDAO::updateZOrderOfShape(const std::shared_ptr<TRMapShape>&) {
    return false;
}

// Null rather than an empty list, so callers must check the pointer before walking coordinates.
std::shared_ptr<TRCoordinateList> TRUserDataDAO::coordinateListOfShapeIDCloseSubPath(uint64_t,
                                                                                     bool) {
    return nullptr;
}

bool TRUserDataDAO::updateColumnOfTextOverlay(uint32_t, const std::shared_ptr<TRMapTextOverlay>&) {
    return false;
}

// The bool output is not written and needs an initial value from the caller.
bool TRUserDataDAO::updateTextOverlayWithValueObjectFeatureClassStyleIDChanged(
    const std::shared_ptr<TRMapTextOverlay>&, const platform::Value&, TRFeatureStyleID, bool*) {
    return false;
}

// An empty set of input IDs also gives the empty optional, not an empty set.
std::optional<platform::IndexSet>
TRUserDataDAO::textOverlayIDsReferredItemOfIDs(const platform::IndexSet&) {
    return std::nullopt;
}

bool TRUserDataDAO::hideAllItems(KSError* error) {
    return TRSetNotAvailableError(error);
}
