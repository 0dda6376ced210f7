// The video reader over any file: duration and first frame through FFmpeg,
// restricted to local files and plain container demuxers. Oracles: a frame
// has pixels for its whole size and stays within the pixel limit; the
// temporary link of an extension-less file does not remain.
#include "FuzzSupport.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSVideo.h"
#include "platform/Paths.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = writeScratchFile("clip", data, size); // no extension: read through a link
    double duration = KSMediaDurationOfURL(path);
    FUZZ_CHECK(duration >= 0);
    if (auto frame = KSMediaVideoFrameOfURL(path, "mp4", nullptr, 0)) {
        FUZZ_CHECK(frame->pixelWidth() > 0 && frame->pixelHeight() > 0);
        FUZZ_CHECK(uint64_t(frame->pixelWidth()) * frame->pixelHeight() <= KSImageMaxDecodePixels);
        FUZZ_CHECK(frame->rgba().size() == size_t(frame->pixelWidth()) * frame->pixelHeight() * 4);
    }
    FUZZ_CHECK(!KSFileExistAtPath(
        platform::paths::join(platform::paths::temporary(), "com.kesora.media/clip.mp4")));
    return 0;
}
