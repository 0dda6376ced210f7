// The Garmin GDB reader (see GarminFuzzImport.h for the input and oracles).
#include "GarminFuzzImport.h"
#include "io/garmin/TRGarminGDBFileDAO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tervio::fuzz::garminFuzzImport<TRGarminGDBFileDAO>(data, size, "input.gdb");
}
