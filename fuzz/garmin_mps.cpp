// The Garmin MPS reader (see GarminFuzzImport.h for the input and oracles).
#include "GarminFuzzImport.h"
#include "io/garmin/TRGarminMPSFileDAO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tervio::fuzz::garminFuzzImport<TRGarminMPSFileDAO>(data, size, "input.mps");
}
