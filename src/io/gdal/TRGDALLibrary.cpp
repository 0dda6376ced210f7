#include "io/gdal/TRGDALLibrary.h"

#include <iterator>

#include "platform/LibraryOnFirstUse.h"

namespace {

// Spelled by the preprocessor's #, which never expands the names the header
// defines.
constexpr const char* kGDALFunctionNames[] = {
#define TR_GDAL_FUNCTION_NAME(name) #name,
    TR_GDAL_FUNCTIONS(TR_GDAL_FUNCTION_NAME)
#undef TR_GDAL_FUNCTION_NAME
};
static_assert(std::size(kGDALFunctionNames) == TRGDALFunctionCount);

} // namespace

void* TRGDALFunctionAddress(TRGDALFunction function) {
    static platform::LibraryFunctionsOnFirstUse gdal(TERVIO_GDAL_SONAMES, kGDALFunctionNames);
    return gdal.address(function);
}
