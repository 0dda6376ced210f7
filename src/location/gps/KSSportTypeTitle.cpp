/*
 * Maps a sport type to a string key and looks its name up in the library's localised strings; an
 * unlisted type gives nullopt, not an empty string.
 */
#include "location/gps/KSSportTypeTitle.h"

#include "foundation/runtime/KSLibraryResources.h"

std::optional<std::string> KSSportTypeTitle(uint32_t sportType) {
    switch (sportType) {
    case KSSportTypeWalking:
        return KSLibraryLocalizedString("SportType_Walking");
    case KSSportTypeRunning:
        return KSLibraryLocalizedString("SportType_Running");
    case KSSportTypeBicycling:
        return KSLibraryLocalizedString("SportType_Bicycling");
    default:
        return std::nullopt;
    }
}
