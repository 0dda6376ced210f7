/*
 * Hands the header's function list to the platform's macro for libraries opened on first use.
 */
#include "io/gdal/TRGDALLibrary.h"

#include "platform/LibraryOnFirstUse.h"

PLATFORM_LIBRARY_FUNCTIONS_ON_FIRST_USE(TRGDALFunctionAddress, TRGDALFunction, TRGDALFunctionCount,
                                        TR_GDAL_FUNCTIONS, TERVIO_GDAL_SONAMES)
