#include "model/document/TRImportSkippedPlaces.h"

namespace KSDictionary {

uint64_t skippedPlaceCount(const platform::Dictionary& results) {
    auto found = results.find(TRImportResultKeyString(TRImportResultKeySkippedPlaceCount));
    return found != results.end() && found->second.isNumber() ? found->second.uint64Value() : 0;
}

void addSkippedPlaceCount(platform::Dictionary& results, uint64_t count) {
    results[TRImportResultKeyString(TRImportResultKeySkippedPlaceCount)] =
        platform::Value(skippedPlaceCount(results) + count);
}

} // namespace KSDictionary
