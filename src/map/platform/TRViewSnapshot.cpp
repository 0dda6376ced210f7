/*
 * Draws and encodes the picture in memory, writes it to a neighbouring ".tmp" file and renames
 * that over the target only once its data is synced. A failure before the rename therefore leaves
 * an older picture as it was. Error code 1 stands for drawing or encoding, 2 for creating the file
 * and 3 for writing or renaming it.
 */
#include "map/platform/TRViewSnapshot.h"

#include <cstdio>
#include <unistd.h>

#include "foundation/files/KSFileSync.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "platform/KSError.h"
#include "ui/View.h"

bool TRWriteViewSnapshotPNGToPath(platform::View& view, const std::string& path, double scale,
                                  KSError* error) {
    auto fail = [&](int64_t code, const char* message) {
        KSSetError(error,
                   KSError::errorWithDomainCodeSimpleMessage("TRMapViewError", code, message));
        return false;
    };
    auto bitmap = view.snapshotBitmap(scale);
    if (!bitmap)
        return fail(1, "The map could not be drawn.");
    const KSImage image(bitmap, scale > 0 ? scale : 1);
    auto png = KSImageCodecEncodePNG(image, {});
    if (!png)
        return fail(1, "The map could not be drawn.");
    const std::string work = path + ".tmp";
    FILE* file = std::fopen(work.c_str(), "wb");
    if (!file)
        return fail(2, "The picture file could not be created.");
    const bool written = std::fwrite(png->data(), 1, png->size(), file) == png->size();
    const bool flushed =
        std::fflush(file) == 0 && KSFileSyncDescriptor(fileno(file), work, nullptr);
    // Closes the file even after a failed write, and counts a failed close as a failed write.
    const bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !closed || std::rename(work.c_str(), path.c_str()) != 0) {
        std::remove(work.c_str());
        return fail(3, "The picture file could not be written.");
    }
    // A failure here is reported although the new picture is already in place.
    return KSFileSyncParentDirectoryOfPath(path, error);
}
