// The program's entry. Until the application shell exists it sets up the
// logs and shows what the system can do so far on a few real examples.
#include <cstdio>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/grid/TRPlusCode.h"
#include "geometry/grid/TRUTMGrid.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "uikit/setup/KSUIKitGraphics.h"

int main() {
    KSSetupApplicationEventLog("log/common.log");
    KSSetupApplicationErrorLog("log/errors.log");
    KSUIKitSetUpGraphics();
    auto bundle = platform::Bundle::main();
    std::printf("Tervio %s\n", bundle->shortVersionString().c_str());
    std::printf("home folder: %s\n", platform::paths::home().c_str());
    std::printf("event log:   %s\n", KSApplicationEventLogFilePath().value_or("").c_str());
    std::printf("SQLite:      %s\n", KSSqliteDatabase::sqliteLibVersion().c_str());

    TRLocationCoordinate paris{48.8584, 2.2945}, beijing{39.9042, 116.4074};
    std::printf("\nExamples:\n");
    std::printf("  Paris to Beijing on the WGS-84 ellipsoid: %.1f km\n",
                TRMetersBetweenCoordinatesOnEllipsoid(paris, beijing) / 1000.0);
    std::printf("  Eiffel Tower in UTM: %s\n",
                TRUTMStringFromCoordinate(nullptr, paris).value_or("?").c_str());
    std::printf("  Eiffel Tower in MGRS: %s\n",
                TRMGRSStringFromCoordinate(5, nullptr, paris).value_or("?").c_str());
    std::printf("  Eiffel Tower as a plus code: %s\n",
                TRPlusCodeFromCoordinate(false, paris).value_or("?").c_str());

    std::printf("\nWhat the system can do so far:\n");
    const char* abilities[] = {
        "log events and errors to Documents/log/common.log and errors.log",
        "open SQLite databases with typed binding, builders, transactions and a key/data cache",
        "keep attached files consistent with file transactions that survive a crash",
        "zip and unzip (Zip64, passwords), read files by chunks, lines and CSV rows",
        "parse XML as a stream, write XML from templates, parse HTML",
        "encode values in the LB format, digest and compress data",
        "search, compare, escape and convert text; MIME types; time zones",
        "convert coordinates (WGS-84, GCJ-02, projections through PROJ, UTM, MGRS, plus codes)",
        "store coordinate lists as blobs, read and write WKT, measure lengths and areas",
        "compute map points, tiles, zoom levels, regions and hit tests",
    };
    for (const char* a : abilities)
        std::printf("  - %s\n", a);
    KSLog("Tervio %@ started", bundle->shortVersionString());
    return 0;
}
