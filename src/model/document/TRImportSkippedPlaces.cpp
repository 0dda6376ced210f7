#include "model/document/TRImportSkippedPlaces.h"

namespace KSDictionary {

namespace {

uint64_t skippedCountOfKey(const platform::Dictionary& results, uint16_t key) {
    auto found = results.find(TRImportResultKeyString(key));
    return found != results.end() && found->second.isNumber() ? found->second.uint64Value() : 0;
}

void addSkippedCountOfKey(platform::Dictionary& results, uint16_t key, uint64_t count) {
    results[TRImportResultKeyString(key)] =
        platform::Value(skippedCountOfKey(results, key) + count);
}

} // namespace

uint64_t skippedPlaceCount(const platform::Dictionary& results) {
    return skippedCountOfKey(results, TRImportResultKeySkippedPlaceCount);
}

void addSkippedPlaceCount(platform::Dictionary& results, uint64_t count) {
    addSkippedCountOfKey(results, TRImportResultKeySkippedPlaceCount, count);
}

uint64_t skippedShapePointCount(const platform::Dictionary& results) {
    return skippedCountOfKey(results, TRImportResultKeySkippedShapePointCount);
}

void addSkippedShapePointCount(platform::Dictionary& results, uint64_t count) {
    addSkippedCountOfKey(results, TRImportResultKeySkippedShapePointCount, count);
}

uint64_t skippedRowCount(const platform::Dictionary& results) {
    return skippedCountOfKey(results, TRImportResultKeySkippedRowCount);
}

std::string skippedRowReasons(const platform::Dictionary& results) {
    auto found = results.find(TRImportResultKeyString(TRImportResultKeySkippedRowReasons));
    return found != results.end() && found->second.isString() ? found->second.string()
                                                              : std::string();
}

void addSkippedRows(platform::Dictionary& results, uint64_t count, const std::string& reasons) {
    addSkippedCountOfKey(results, TRImportResultKeySkippedRowCount, count);
    if (reasons.empty())
        return;
    std::string joined = skippedRowReasons(results);
    joined += (joined.empty() ? "" : "\n") + reasons;
    results[TRImportResultKeyString(TRImportResultKeySkippedRowReasons)] = platform::Value(joined);
}

} // namespace KSDictionary
