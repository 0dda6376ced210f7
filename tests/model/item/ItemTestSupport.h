/*
 * Gives the item tests short ways to look up localized texts and to build titled items and map
 * points. It also holds a guard that swaps the shared map projection for the length of a scope.
 */
#pragma once

#include <memory>
#include <string>

#include "model/item/TRItem.h"
#include "model/item/TRMapAnnotation.h"
#include "platform/Bundle.h"

namespace item_test {

inline std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// With the default id of 0 the item counts as unsaved.
inline std::shared_ptr<TRItem> titled(std::optional<std::string> title, uint64_t itemID = 0) {
    return TRItem::itemWithIDTitleSubtitle(itemID, std::move(title), std::nullopt);
}

// A point item of the given type at a WGS-84 coordinate.
inline std::shared_ptr<TRMapAnnotation> pointAt(double latitude, double longitude,
                                                TRAnnotationType type = TRAnnotationTypeDropPin) {
    return std::make_shared<TRMapAnnotation>(TRLocationCoordinateMake(latitude, longitude),
                                             TRCoordinateTypeReal, type);
}

// Restores the map's projection when a test changes it.
class ProjectionGuard {
public:
    // The exchange stores the new projection and returns the old one in a single atomic step.
    // Nested guards undo their changes in reverse order.
    explicit ProjectionGuard(TRMapProjectionID projection)
        : saved_(TRCurrentMapProjectionID.exchange(projection)) {}
    ~ProjectionGuard() { TRCurrentMapProjectionID.store(saved_); }

private:
    TRMapProjectionID saved_;
};

} // namespace item_test
