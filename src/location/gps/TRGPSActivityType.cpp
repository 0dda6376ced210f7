/*
 * Builds the list of choices for the GPS activity-type setting by pairing each platform activity
 * type with a title looked up in the main bundle. Each call looks the titles up again and returns
 * new objects, so a caller may change its rows without touching another's.
 */
#include "location/gps/TRGPSActivityType.h"

#include "platform/Bundle.h"

TRGPSActivityType::TRGPSActivityType(int64_t type, std::string title,
                                     std::optional<std::string> subtitle)
    : type_(type), title_(std::move(title)), subtitle_(std::move(subtitle)) {}

std::shared_ptr<TRGPSActivityType>
TRGPSActivityType::typeWithTypeTitleSubtitle(int64_t type, std::string title,
                                             std::optional<std::string> subtitle) {
    return std::make_shared<TRGPSActivityType>(type, std::move(title), std::move(subtitle));
}

std::vector<std::shared_ptr<TRGPSActivityType>> TRGPSActivityType::settingChoices() {
    // The order here is the order of the rows returned. Keys and constants do not match by name:
    // TRActivityTypeOther carries the default title, while TRActivityTypeOtherNavigation carries
    // the "Other" one.
    static const struct {
        int64_t type;
        const char* key;
    } rows[] = {
        {TRActivityTypeOther, "Set_GPS_Activity_Type_Default"},
        {TRActivityTypeFitness, "Set_GPS_Activity_Type_Pedestrian"},
        {TRActivityTypeAutomotiveNavigation, "Set_GPS_Activity_Type_Automotive"},
        {TRActivityTypeAirborne, "Set_GPS_Activity_Type_Airborne"},
        {TRActivityTypeOtherNavigation, "Set_GPS_Activity_Type_Other"},
    };
    std::vector<std::shared_ptr<TRGPSActivityType>> choices;
    auto bundle = platform::Bundle::main();
    for (const auto& row : rows)
        choices.push_back(typeWithTypeTitleSubtitle(
            row.type, bundle->localizedStringForKeyValueTable(row.key, std::nullopt),
            std::nullopt));
    return choices;
}
