/*
 * Expands the list of FFmpeg functions into the lookup behind KSVideoFunctionAddress, which the
 * renamed calls use.
 */
#include "foundation/image/KSVideoLibrary.h"

#include "platform/LibraryOnFirstUse.h"

PLATFORM_LIBRARY_FUNCTIONS_ON_FIRST_USE(KSVideoFunctionAddress, KSVideoFunction,
                                        KSVideoFunctionCount, KS_VIDEO_FUNCTIONS,
                                        TERVIO_FFMPEG_SONAMES)
