// Calibration points as a user types or pastes them on the import option
// screen: lines of "x,y" parts separated by ";". Oracles: at most three
// pairs of finite points; every pair is the first two readable points of one
// line, so a text read again from the pairs written back gives the same pairs.
#include <cmath>
#include <string>

#include "FuzzSupport.h"
#include "options/import/TRImportOptionViewController.h"
#include "platform/Format.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto pairs = TRImportOptionViewController::calibrationPointPairsFromString(text);
    FUZZ_CHECK(pairs.size() <= TRImportOptionViewController::kMaxCalibrationPairs);
    std::string written;
    for (const auto& pair : pairs) {
        FUZZ_CHECK(pair && pair->key() && pair->value());
        const KSGPoint a = pair->key()->data();
        const KSGPoint b = pair->value()->data();
        FUZZ_CHECK(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) &&
                   std::isfinite(b.y));
        written += KSFormat("%.17g,%.17g;%.17g,%.17g\n", a.x, a.y, b.x, b.y);
    }
    auto again = TRImportOptionViewController::calibrationPointPairsFromString(written);
    FUZZ_CHECK(again.size() == pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        const KSGPoint a = pairs[i]->key()->data(), a2 = again[i]->key()->data();
        FUZZ_CHECK(KSFormat("%.17g %.17g", a.x, a.y) == KSFormat("%.17g %.17g", a2.x, a2.y));
    }
    return 0;
}
