/*
 * Expands the shared macro into the lookup that hands out espeak-ng function addresses by index.
 */
#ifdef TERVIO_HAVE_ESPEAK
#include "platform/speech/EspeakLibrary.h"

#include "platform/LibraryOnFirstUse.h"

namespace platform {

PLATFORM_LIBRARY_FUNCTIONS_ON_FIRST_USE(espeakFunctionAddress, EspeakFunction, EspeakFunctionCount,
                                        PLATFORM_ESPEAK_FUNCTIONS, TERVIO_ESPEAK_SONAMES)

} // namespace platform
#endif
