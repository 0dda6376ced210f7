#include "foundation/image/KSVideoLibrary.h"

#include <iterator>

#include "platform/LibraryOnFirstUse.h"

namespace {

// Spelled by the preprocessor's #, which never expands the names the header
// defines.
constexpr const char* kVideoFunctionNames[] = {
#define KS_VIDEO_FUNCTION_NAME(name) #name,
    KS_VIDEO_FUNCTIONS(KS_VIDEO_FUNCTION_NAME)
#undef KS_VIDEO_FUNCTION_NAME
};
static_assert(std::size(kVideoFunctionNames) == KSVideoFunctionCount);

} // namespace

void* KSVideoFunctionAddress(KSVideoFunction function) {
    static platform::LibraryFunctionsOnFirstUse ffmpeg(TERVIO_FFMPEG_SONAMES, kVideoFunctionNames);
    return ffmpeg.address(function);
}
