// Coordinates and numbers written as text: latitudes and longitudes in
// decimal and degree forms, number tests, the text scanner, plus codes, UTM
// and MGRS references. Oracles: a coordinate read as valid lies in its
// range; a plus code read back from the code written for its area's centre
// names the same area.
#include <cmath>
#include <string>

#include "FuzzSupport.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSTextScanner.h"
#include "geometry/grid/TRPlusCode.h"
#include "geometry/grid/TRUTMGrid.h"

using namespace tervio::fuzz;

namespace {

void checkDegrees(const std::string& text) {
    bool invalid = false;
    double latitude = KSString::latitudeValue(text, &invalid);
    if (!invalid)
        FUZZ_CHECK(std::isfinite(latitude) && std::fabs(latitude) <= 90);
    // Cleared so that a flag left by the latitude read cannot skip the longitude check.
    invalid = false;
    double longitude = KSString::longitudeValue(text, &invalid);
    if (!invalid)
        FUZZ_CHECK(std::isfinite(longitude) && std::fabs(longitude) <= 180);
}

// The results are dropped: these calls only have to survive any text without a crash or sanitizer
// report.
void useNumberTexts(const std::string& text) {
    KSString::isNumber(text);
    KSString::isInteger(text);
    KSString::isUInteger(text);
    KSString::isFraction(text);
    KSString::isDecimal(text);
    KSString::mayBePhoneNumber(text);
    KSString::numeratorValueOfFraction(text);
    KSString::denominatorValueOfFraction(text);
    KSString::decimalDigitCount(text);
    KSString::stringByTrimmingUncessaryNumberEnding(text);
    // The digit count follows the text's length and stays within 0 to 7; 11 characters ask for 3.
    KSString::stringOfFloorNumberWithSignificateDigiCount(text, text.size() % 8);
}

void scanAll(const std::string& text) {
    KSTextScanner scanner(text);
    // The step limit ends the loop even if a scan reports success without moving forward.
    for (int steps = 0; !scanner.isAtEnd() && steps < 10000; ++steps) {
        double d = 0;
        int64_t n = 0;
        int32_t i = 0;
        if (scanner.scanDouble(&d) || scanner.scanLongLong(&n) || scanner.scanInt(&i))
            continue;
        // No number starts here, so one position is skipped by hand; otherwise the same place
        // would be tried until the limit.
        scanner.setScanLocation(scanner.scanLocation() + 1);
    }
}

// The first two calls run on any text with their results unused; the round trip needs a text that
// decodes.
void checkPlusCode(const std::string& text) {
    std::string full;
    TRCoordinateFromPlusCode(text, &full, TRLocationCoordinateMake(47.5, 8.5));
    TRPlusCodeIsShort(text);
    TRPlusCodeArea area;
    if (!TRPlusCodeDecode(text, &area))
        return;
    // The centre lies farthest from the area's edges, so small rounding does not tip the new code
    // into a neighbouring area.
    TRLocationCoordinate centre = TRPlusCodeAreaCenter(area);
    std::string code;
    FUZZ_CHECK(TRPlusCodeEncode(centre.latitude, centre.longitude, area.codeLength, &code) > 0);
    TRPlusCodeArea back;
    FUZZ_CHECK(TRPlusCodeDecode(code, &back));
    FUZZ_CHECK(back.codeLength == area.codeLength);
    std::string again;
    TRLocationCoordinate backCentre = TRPlusCodeAreaCenter(back);
    TRPlusCodeEncode(backCentre.latitude, backCentre.longitude, back.codeLength, &again);
    // Compared with the code written first, not with the input, whose spelling may differ from
    // what encoding produces.
    FUZZ_CHECK_TEXT(again, code);
}

} // namespace

// The same bytes go to each reader in turn as one text, zero bytes included. The scratch home is
// set before the first library call, and a failed check aborts, so later readers then do not run.
// For UTM and MGRS the coordinate and error are ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::string text(reinterpret_cast<const char*>(data), size);
    checkDegrees(text);
    useNumberTexts(text);
    scanAll(text);
    checkPlusCode(text);
    KSError error;
    TRCoordinateFromUTMString(text, &error);
    KSError mgrsError;
    TRCoordinateFromMGRSString(text, &mgrsError);
    return 0;
}
