#include "io/kml/TRKMLParser.h"

bool TRKMLParser::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t, const platform::Dictionary&, bool, const KSProgressBlock&, platform::Dictionary*,
    const KSQuitFlag*, KSError*) {
    return false;
}
