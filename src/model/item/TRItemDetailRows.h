#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "foundation/values/KSColor.h"

class KSError;
class KSSqliteResultSet;
class TRMapAnnotation;
class TRUserPlacemark;
class TRUserDataDAO;

// What the item classes' detail rows share: system property values written
// with their fixed raw types, and the report of a detail row that should
// exist but does not.

bool TRDetailRowsWriteInt32Property(TRUserDataDAO& dao, uint64_t propertyID, int32_t value,
                                    uint64_t itemID, KSError* error);
bool TRDetailRowsWriteDoubleProperty(TRUserDataDAO& dao, uint64_t propertyID, double value,
                                     uint64_t itemID, KSError* error);
bool TRDetailRowsWriteStringProperty(TRUserDataDAO& dao, uint64_t propertyID,
                                     const std::string& value, uint64_t itemID, KSError* error);
bool TRDetailRowsWriteDataProperty(TRUserDataDAO& dao, uint64_t propertyID,
                                   std::span<const uint8_t> value, uint64_t itemID, KSError* error);

// Logs the message (with a failed expectation where the row must exist),
// fills the error with code 6 and answers NO.
bool TRDetailRowsMissing(const std::string& message, KSError* error, bool expectation = true);

// Reads the annotation's place row (point, altitude, kind and icon rotation)
// and answers it, on that row, for the class's own columns. A missing row is
// reported as "<kind> (<id>) not exist while getting its details." and
// answers null.
std::shared_ptr<KSSqliteResultSet> TRDetailRowsReadPlace(TRUserDataDAO& dao,
                                                         TRMapAnnotation& annotation,
                                                         const char* kind, KSError* error);

// Sets the annotation's point, altitude, kind and icon rotation from the
// current t_place row of `rs` (columns by name).
void TRDetailRowsApplyPlaceRow(TRMapAnnotation& annotation, KSSqliteResultSet& rs);

// The placemark's whole place row: the shared columns above and its icon
// scale and label colour and scale. The batched listings read the same row
// through a join and set it with this too.
void TRDetailRowsApplyPlacemarkRow(TRUserPlacemark& placemark, KSSqliteResultSet& rs);

// A placemark's place row as held by the code that has just written it:
// each column's stored value (NULL as nothing), read by the function below
// as the result-set readers read the same row. Integer columns hold
// integers, the others numbers.
struct TRHeldPlaceRow {
    std::optional<int64_t> type;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<int64_t> coordType;
    std::optional<double> altitude;
    std::optional<double> iconScale;
    std::optional<double> iconRotate;
    std::optional<int64_t> labelColor;
    std::optional<double> labelScale;
};

// TRDetailRowsApplyPlacemarkRow for a held row: the same placemark.
void TRDetailRowsApplyHeldPlacemarkRow(TRUserPlacemark& placemark, const TRHeldPlaceRow& row);

// A packed colour as a column value: only real colours (top byte at most
// 254) are stored.
inline std::optional<KSColor> TRDetailRowsStoredColor(KSColor color) {
    if ((color >> 24) <= 254)
        return color;
    return std::nullopt;
}

inline bool TRDetailRowsIsNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}
