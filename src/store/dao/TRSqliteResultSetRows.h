#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/coordinates/TRCoordinateTypes.h"

class TRPropertyItem;
class TRUserImage;

// The row readers the item store adds to a result set; each reads the row
// the set stands on.
namespace KSSqliteResultSetExt {

// A t_image row as an image record (no bitmap loaded, not processed).
std::shared_ptr<TRUserImage> userImage(KSSqliteResultSet& resultSet);
// A t_property row as a property definition with its option values.
std::shared_ptr<TRPropertyItem> propertyItem(KSSqliteResultSet& resultSet);
// The 33-byte region blob of the column; the invalid region with type 100
// for NULL and for any other length.
TRCoordinateRegionWithType coordinateRegionWithTypeForColumn(KSSqliteResultSet& resultSet,
                                                             const std::string& columnName);
// The column's text split at ","; nil for NULL.
std::optional<std::vector<std::string>> serverPartsForColumn(KSSqliteResultSet& resultSet,
                                                             const std::string& columnName);

} // namespace KSSqliteResultSetExt
