/*
 * Builds the on-first-use lookup behind KSHEIFFunctionAddress from the names in KS_HEIF_FUNCTIONS.
 */
#include "foundation/image/KSHEIFLibrary.h"

#include "platform/LibraryOnFirstUse.h"

PLATFORM_LIBRARY_FUNCTIONS_ON_FIRST_USE(KSHEIFFunctionAddress, KSHEIFFunction, KSHEIFFunctionCount,
                                        KS_HEIF_FUNCTIONS, TERVIO_HEIF_SONAMES)
