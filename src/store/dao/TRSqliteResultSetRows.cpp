/*
 * Turns the current row of a result set into image, property, region and list values. The readers
 * take columns by name and do not step the set, so moving from row to row stays with the caller.
 */
#include "store/dao/TRSqliteResultSetRows.h"

#include <span>

#include "geometry/regions/TRGeometryBlobs.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"

namespace KSSqliteResultSetExt {

std::shared_ptr<TRUserImage> userImage(KSSqliteResultSet& rs) {
    auto image = std::make_shared<TRUserImage>();
    image->setImageID(rs.unsignedIntegerForColumn("id"));
    // Keeps the low 8 bits of the column, so 0x102 reads as type 2.
    image->setImageType(TRUserImageType(rs.uintForColumn("type") & 0xFF));
    if (auto fileType = rs.stringForColumn("file_type"))
        image->setOriginalFileType(std::move(*fileType));
    image->setHref(rs.stringForColumn("key"));
    image->setHotspotX(float(rs.doubleForColumn("hotspot_x")));
    image->setHotspotY(float(rs.doubleForColumn("hotspot_y")));
    image->setHotspotXUnit(rs.uintForColumn("hotspot_xunits"));
    image->setHotspotYUnit(rs.uintForColumn("hotspot_yunits"));
    auto markup = rs.dataNoCopyForColumn("markup");
    // A NULL column and an empty blob alike count as no markup.
    image->setMarkuped(markup && !markup->empty());
    image->setProcessed(false);
    image->setReferenceImageID(rs.unsignedIntegerForColumnDefaultValue("reference_id", 0));
    return image;
}

std::shared_ptr<TRPropertyItem> propertyItem(KSSqliteResultSet& rs) {
    auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
        rs.unsignedIntegerForColumnDefaultValue("id", 0), rs.intForColumn("type"),
        rs.intForColumnDefaultValue("value_type", 1), rs.stringForColumn("name").value_or(""),
        rs.unsignedIntegerForColumnDefaultValue("feature_class_id", 0));
    // When the factory gives null, the options are not read and the caller gets the null.
    if (property)
        property->setOptionalValuesWithCombinedString(rs.stringForColumn("options"));
    return property;
}

TRCoordinateRegionWithType coordinateRegionWithTypeForColumn(KSSqliteResultSet& rs,
                                                             const std::string& columnName) {
    auto blob = rs.dataNoCopyForColumn(columnName);
    // NULL becomes an empty span and so takes the decoder's path for a wrong length.
    return TRCoordinateRegionWithTypeFromEncodedBlob(blob ? *blob : std::span<const uint8_t>());
}

std::optional<std::vector<std::string>> serverPartsForColumn(KSSqliteResultSet& rs,
                                                             const std::string& columnName) {
    auto text = rs.stringForColumn(columnName);
    if (!text)
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = text->find(',', start);
        // Without a further comma the count is npos, which substr clips to the rest: "a,,b" gives
        // "a", "" and "b", and an empty text gives one empty part.
        parts.push_back(text->substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

} // namespace KSSqliteResultSetExt
