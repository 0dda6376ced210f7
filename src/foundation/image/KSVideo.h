#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/image/KSImage.h"
#include "platform/KSError.h"

// Video files through FFmpeg. Only local files are read, and only by the
// demuxers of ordinary video containers (QuickTime/MP4, AVI, Matroska,
// MPEG, ASF, FLV, Ogg, RealMedia): playlist and list formats, which name
// further files or network addresses, are refused.

// The frame at the whole second (callers pass 0), upright (the track's
// rotation applied), at the screen scale. A file URL without an extension
// is read through a hard link named "<name>.<extension>" ("mov" when none
// is given) in the media temporary folder, removed afterwards. Nil with an
// error of the media domain (7) when no frame can be made.
std::shared_ptr<KSImage> KSMediaVideoFrameOfURL(const std::string& url,
                                                const std::string& extension, KSError* error,
                                                int64_t seconds);

// The duration in whole seconds, truncated (2.9 s is 2); 0 for a file that
// cannot be read or has no duration.
double KSMediaDurationOfURL(const std::string& url);
