#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The pictures a HEIC file's HEVC streams actually code, read before
// libheif decodes anything. The decoder sizes its frame buffers by the
// sequence parameter sets (SPS), not by the image's size box: a file of a
// few hundred bytes whose SPS announces a huge picture makes it take
// gigabytes while the header says 16 x 12.

struct KSHEVCPictureSize {
    uint64_t width = 0;  // pic_width_in_luma_samples
    uint64_t height = 0; // pic_height_in_luma_samples
};

// The luma size of an HEVC SPS NAL unit: its two-byte NAL header first,
// emulation-prevention bytes still in place. Nothing when it is no SPS or
// ends before the size.
std::optional<KSHEVCPictureSize> KSHEVCPictureSizeOfSPS(const uint8_t* nal, size_t length);

// Whether every image item of the HEIC bytes codes no more than it
// announces. A grid or overlay item: the canvas its data declare within
// `maxPixels` and no larger than its size box. An HEVC item: its size box within `maxPixels`, and
// each SPS (those of its decoder configuration and those inside its coded data) at most one largest
// coding block (64 samples) wider and taller than that box, or, for an item without a size box,
// within `maxPixels`. False too when the boxes or a parameter set cannot be read, or when the
// items' coded data together are longer than the file (extents that point at the same bytes again
// and again). Reads in about the memory and time of the file.
bool KSHEICCodedPicturesWithinLimit(const uint8_t* bytes, size_t length, uint64_t maxPixels);
