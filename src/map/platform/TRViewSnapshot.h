#pragma once

#include <string>

class KSError;

namespace platform {
class View;
}

// Draws the view and its subtree at the scale and writes the picture as a
// PNG file atomically and durably (temporary file, sync, rename, sync of
// the folder). The map view and its container write their pictures here.
bool TRWriteViewSnapshotPNGToPath(platform::View& view, const std::string& path, double scale,
                                  KSError* error);
