/*
 * Answers what is known about a built-in property id from one constant table, sorted by id, that
 * holds a raw type and, for some ids, a title key. Functions that build or read a value first get
 * the id's raw type from that table and go on to the DTValue factory only if the type suits;
 * otherwise they return a null value or nil. Titles take the same lookup and then go through the
 * main bundle. The table never changes at run time, so calls need no order and share no mutable
 * state.
 */
#include "model/property/TRSystemProperty.h"

#include <algorithm>
#include <array>

#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"

namespace {

// One row of the table. Title keys need not be unique: ids 320 and 333 share one.
struct SystemPropertyInfo {
    TRSystemPropertyID propertyID;
    DTValueRawType rawType;
    const char* titleKey; // null: no title
};

constexpr DTValueRawType kText = DTValueRawTypeString;
constexpr DTValueRawType kInt32 = DTValueRawTypeInt32;
constexpr DTValueRawType kDouble = DTValueRawTypeDouble;

// Sorted by id.
constexpr std::array kSystemProperties = std::to_array<SystemPropertyInfo>({
    {1, DTValueRawTypeBlob, "Property_TT_Region"},
    {2, kText, "Property_TT_Note"},
    {3, kText, "Property_TT_ImageURL"},
    {4, kText, "Property_TT_URL"},
    {10, kInt32, nullptr},
    {100, kText, "Property_TT_PlaceType"},
    {101, kText, "Property_TT_Address"},
    {102, kText, "Property_TT_Vicinity"},
    {103, kText, "Property_TT_Phone"},
    {104, kText, "Property_TT_InternationalPhone"},
    {105, kText, "Property_TT_Reference"},
    {106, kText, nullptr},
    {107, kText, "Property_TT_WebUrl"},
    {108, kText, "Property_TT_Street"},
    {109, kText, "Property_TT_StreetNumber"},
    {110, kText, "Property_TT_Route"},
    {111, kText, "Property_TT_City"},
    {112, kText, "Property_TT_State"},
    {113, kText, "Property_TT_ZipCode"},
    {114, kText, "Property_TT_Country"},
    {115, kText, nullptr},
    {116, kText, nullptr},
    {117, kText, nullptr},
    {118, kText, nullptr},
    {200, kText, "Property_TT_TrackCreator"},
    {201, kDouble, "Property_TT_StartTime"},
    {210, kDouble, "Detail_Title_Duration"},
    {211, kDouble, nullptr},
    {220, kInt32, nullptr},
    {225, kText, "Property_TT_Copyright"},
    {226, kText, "Property_TT_Warning"},
    {227, kText, "Property_TT_Summary"},
    {251, kInt32, nullptr},
    {252, kInt32, nullptr},
    {300, kText, nullptr},
    {310, kText, "Property_TT_DepartStop"},
    {311, kText, "Property_TT_ArrivalStop"},
    {312, kText, "Property_TT_HeadSign"},
    {313, kText, "Property_TT_HeadWay"},
    {314, kText, "Property_TT_StopNum"},
    {315, kText, "Property_TT_LineName"},
    {320, kText, "Property_TT_VehicleType"},
    {321, kText, "Property_TT_VehicleName"},
    {322, kText, "Property_TT_VehicleIconURL"},
    {330, kText, "Property_TT_LineAgencyName"},
    {331, kText, "Property_TT_LineAgencyPhone"},
    {332, kText, "Property_TT_LineAgencyURL"},
    {333, kText, "Property_TT_VehicleType"},
    {399, kText, nullptr},
    {400, kText, nullptr},
    {600, kText, nullptr},
    {700, kInt32, nullptr},
    {701, kInt32, nullptr},
    {702, kInt32, nullptr},
    {800, kText, nullptr},
    {801, kText, nullptr},
    {802, kText, nullptr},
    {803, kText, nullptr},
});

// The binary search in infoOf relies on ascending ids, so a row added out of place stops the
// build. Equal neighbours pass this check, so a new id must also be compared with the existing
// ones.
static_assert(std::ranges::is_sorted(kSystemProperties, {}, &SystemPropertyInfo::propertyID));

// The result points into the constant table: it stays valid for the whole process and must not be
// freed. Null means the id has no row.
const SystemPropertyInfo* infoOf(TRSystemPropertyID propertyID) {
    auto it = std::ranges::lower_bound(kSystemProperties, propertyID, {},
                                       &SystemPropertyInfo::propertyID);
    // The search stops at the first id that is not smaller, which may be another one: 5 lands on
    // the row of 10, and 900 on the end. The end test comes first because the end must not be
    // dereferenced.
    if (it == kSystemProperties.end() || it->propertyID != propertyID)
        return nullptr;
    return &*it;
}

} // namespace

DTValueRawType rawTypeForSystemPropertyID(TRSystemPropertyID propertyID) {
    const SystemPropertyInfo* info = infoOf(propertyID);
    // No row uses the null type, so callers can take it to mean an unknown id.
    return info ? info->rawType : DTValueRawTypeNull;
}

std::optional<DTValue> valueFromUserSystemPropertyBlobOfPropertyID(DTBytesView blob,
                                                                   TRSystemPropertyID propertyID) {
    DTValueRawType type = rawTypeForSystemPropertyID(propertyID);
    if (!blob || type == DTValueRawTypeNull)
        return std::nullopt;
    return DTValue::valueWithDTDataType(blob, type);
}

DTValue doubleValueOfSystemPropertyIDValue(TRSystemPropertyID propertyID, double value) {
    // Numeric types are not converted into each other: id 210 accepts 90.0, while id 10, an int32,
    // gives the null value.
    if (rawTypeForSystemPropertyID(propertyID) != DTValueRawTypeDouble) {
        KSLogError("System property of id %ld should not have double value.", int64_t(propertyID));
        return DTValue();
    }
    return DTValue::doubleValueOf(value);
}

DTValue int32ValueOfSystemPropertyIDValue(TRSystemPropertyID propertyID, int32_t value) {
    // A whole number for a double id such as 201 is refused here too.
    if (rawTypeForSystemPropertyID(propertyID) != DTValueRawTypeInt32) {
        KSLogError("System property of id %ld should not have int value.", int64_t(propertyID));
        return DTValue();
    }
    return DTValue::int32ValueOf(value);
}

DTValue stringValueOfSystemPropertyIDValue(TRSystemPropertyID propertyID,
                                           std::optional<std::string_view> value) {
    if (rawTypeForSystemPropertyID(propertyID) != DTValueRawTypeString) {
        KSLogError("System property of id %ld should not have string value.", int64_t(propertyID));
        return DTValue();
    }
    // A nil text passes the type check and is left to the factory.
    return DTValue::stringValueOf(value);
}

DTValue blobValueOfSystemPropertyIDValue(TRSystemPropertyID propertyID, DTBytesView value) {
    // Id 1 is the sole blob row, so every other id ends here.
    if (rawTypeForSystemPropertyID(propertyID) != DTValueRawTypeBlob)
        return DTValue();
    return DTValue::blobValueOf(value);
}

std::optional<std::string> TRSystemPropertyTitle(TRSystemPropertyID propertyID) {
    const SystemPropertyInfo* info = infoOf(propertyID);
    // Two cases give nil: an id without a row, such as 5, and a row without a key, such as 10.
    if (!info || !info->titleKey)
        return std::nullopt;
    return platform::Bundle::main()->localizedStringForKeyValueTable(info->titleKey, std::nullopt);
}
