/*
 * Recognises PNG, JPEG and HEIC bytes by signature, decodes them to RGBA or reads only their
 * header, collects their properties, and encodes images as PNG or JPEG. The public functions pick
 * a reader by format and hand it a Target, which carries the pixel limit in and the size, alpha
 * kind and pixels out. Readers share one path for header and full reads, and check the size before
 * allocating pixels. libpng and libjpeg errors jump back to a setjmp in the reader or writer,
 * which destroys the library state and returns false, so buffers and vectors belong to the
 * callers.
 */
#include "foundation/image/KSImageCodec.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "foundation/image/KSHEICCodedSize.h"
#include "foundation/image/KSHEIFLibrary.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/log/KSFileLog.h"

namespace {

constexpr const char* kMediaDomain = "KSErrorDomainKSMediaUltility";
// Used for every decoding failure here, whether the file could not be read, the format is unknown,
// the data is broken or the size was refused.
constexpr int64_t kCodeUnreadable = 7;
// 1 GiB, 1073741824 bytes. It limits whole files in KSImageCodecReadFile and also the size a HEIC
// file may claim for its EXIF item.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;
// Text and profile chunks are inflated by libpng; a few megabytes is plenty
// for any real one and keeps a zip bomb from taking the heap.
constexpr png_alloc_size_t kMaxPNGChunkBytes = 8u << 20;

constexpr uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Pixels are written into memory the caller owns: the decoders report
// errors by longjmp, so no object with a destructor may live in their
// frames.
struct Target {
    // Borrowed from the public function that started the read. It stays empty for header reads,
    // since only prepareTarget fills it.
    std::vector<uint8_t>* rgba;
    uint64_t maxPixels;
    uint32_t width = 0;
    uint32_t height = 0;
    KSImageAlphaInfo alphaInfo = KSImageAlphaNoneSkipLast;
    // Set when sizeAllowed refuses a size, so that KSImageCodecDecodeBytes can log that case apart
    // from broken data.
    bool tooLarge = false;
};

// Callers pass 32-bit sides, so the 64-bit product cannot overflow: even 4294967295 squared fits.
// A zero side is refused too, which keeps empty images out of the decoders.
bool sizeAllowed(uint64_t width, uint64_t height, uint64_t maxPixels) {
    return width > 0 && height > 0 && width * height <= maxPixels;
}

// Allocates the target's pixels; false when the size is refused.
bool prepareTarget(Target* target, uint32_t width, uint32_t height) {
    if (!sizeAllowed(width, height, target->maxPixels)) {
        target->tooLarge = true;
        return false;
    }
    target->width = width;
    target->height = height;
    // Four bytes per pixel with no padding between rows, so row y starts at y * width * 4 and the
    // readers rely on that. At 100 million pixels this takes 400 MB. The cast to size_t comes
    // first so that the product is not computed in 32 bits.
    target->rgba->assign(size_t(width) * height * 4, 0xFF);
    return true;
}

// ---- PNG ----

struct PNGSource {
    // A cursor over borrowed bytes. The position never passes the length, which pngRead needs for
    // its subtraction.
    const uint8_t* bytes;
    size_t length;
    size_t position;
};

// Called by libpng for each piece of the file. It delivers the full count or raises an error,
// never a short read, so a truncated file ends in the setjmp branch of readPNG.
void pngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PNGSource*>(png_get_io_ptr(png));
    // Comparing with the remaining bytes avoids adding count to position, a sum that could wrap
    // for a huge count.
    if (source->length - source->position < count)
        png_error(png, "read past the end");
    std::memcpy(out, source->bytes + source->position, count);
    source->position += count;
}

void pngSilence(png_structp, png_const_charp) {}

// libpng requires that an error handler does not return. The jump lands in the setjmp of readPNG
// or writePNG, which then frees the structs.
void pngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Makes every PNG kind come out as four 8-bit channels. A 16-bit gray image without transparency
// goes from 2 bytes per pixel to 1 by stripping, to 3 by gray to RGB, and to 4 with the added
// opaque byte. Must run after png_read_info, since it asks for the colour type and the tRNS chunk.
void setUpPNGTransforms(png_structp png, png_infop info, KSImageAlphaInfo* alphaInfo) {
    png_byte colorType = png_get_color_type(png, info);
    // A tRNS chunk gives palette, gray and RGB images transparency without an alpha bit in their
    // colour type, and png_set_expand turns it into a real alpha channel.
    bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    *alphaInfo = alpha ? KSImageAlphaLast : KSImageAlphaNoneSkipLast;
    // Turns palette entries into RGB, gray of 1, 2 or 4 bits into 8 bits, and tRNS into alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Only for images without transparency; the others already get their fourth byte from the file
    // or from the expanded tRNS chunk.
    if (!alpha)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Has to follow all the transform calls: it recomputes the row layout, and readPNG checks
    // png_get_rowbytes against that result.
    png_read_update_info(png, info);
}

// `rows` is caller memory of one pointer per row, sized after the header
// through `allocateRows`.
bool readPNG(PNGSource* source, Target* target, bool headerOnlyAsked,
             std::vector<png_bytep>* rows) {
    // Read after setjmp: kept in memory so a longjmp cannot leave it stale.
    const volatile bool headerOnly = headerOnlyAsked;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngSilence);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Errors raised by the libpng calls below return here a second time, with setjmp giving 1. The
    // png and info pointers are not changed between setjmp and such a jump, so their values still
    // hold for the cleanup.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, source, pngRead);
    png_set_chunk_malloc_max(png, kMaxPNGChunkBytes);
    // At most 16777216 pixels on a side. libpng raises an error for a larger header, in
    // header-only reads as well.
    png_set_user_limits(png, 1u << 24, 1u << 24);
    png_read_info(png, info);
    uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    setUpPNGTransforms(png, info, &target->alphaInfo);
    // The transforms were set up before this point only because they also determine the alpha kind
    // that the header reports.
    if (headerOnly) {
        target->width = width;
        target->height = height;
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    // libpng will write rowbytes bytes through each row pointer, while the target holds exactly
    // width * 4 per row. Any other layout would overrun the rows, so it is refused before memory
    // is allocated.
    if (png_get_rowbytes(png, info) != size_t(width) * 4 || !prepareTarget(target, width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    rows->resize(height); // pointers only; a failure here throws before libpng holds state
    for (uint32_t y = 0; y < height; ++y)
        (*rows)[y] = target->rgba->data() + size_t(y) * width * 4;
    png_read_image(png, rows->data());
    // Reads the chunks after the pixels up to the end of the file. A file cut off there fails as a
    // whole, even though its pixels have been read.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG ----

struct JPEGError {
    // Must stay the first member: jpegErrorExit gets a pointer to this manager and casts it to the
    // whole JPEGError to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg expects its error_exit not to return. Both readJPEG and compressJPEG install this
// handler and must have called setjmp on the same JPEGError before any libjpeg call that may fail.
void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JPEGError*>(info->err);
    std::longjmp(error->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

// A progressive file may announce thousands of tiny scans, each a full pass
// over the coefficients; real encoders write about ten.
constexpr int kMaxJPEGScans = 500;

struct JPEGProgress {
    jpeg_progress_mgr manager;
};

// libjpeg calls this monitor repeatedly while it works, so a file with too many scans is stopped
// on reaching scan 501 instead of after decoding them all. It leaves through the same jump as any
// other error.
void jpegProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (info->is_decompressor && decompress->input_scan_number > kMaxJPEGScans)
        jpegErrorExit(info);
}

// The largest DCT reduction (1/8, 1/4, 1/2) that keeps the longest side at
// or above the wanted size.
unsigned jpegScaleDenominator(uint32_t width, uint32_t height, uint32_t maxPixelSize) {
    if (maxPixelSize == 0)
        return 1;
    uint32_t longest = width > height ? width : height;
    // Tries the strongest reduction first. For 4000 x 3000 and a wanted size of 600, 4000 / 8 =
    // 500 is too small and 4000 / 4 = 1000 is enough, so the result is 4. KSImageCodecDecodeBytes
    // then shrinks the 1000 pixels to 600; going below the wanted size here would lose detail for
    // good.
    for (unsigned denominator : {8u, 4u, 2u})
        if (longest / denominator >= maxPixelSize)
            return denominator;
    return 1;
}

// CMYK from Adobe files is stored inverted.
void cmykRowToRGBA(const uint8_t* cmyk, uint8_t* rgba, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
        // All four values are read before anything is written, because readJPEGRows passes the
        // same row as input and output.
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            // Brings plain CMYK to the inverted form, where 255 means no ink, so one formula
            // serves both. Plain 0, 255, 255, 0 becomes 255, 0, 0, 255 and then red: 255 * 255 /
            // 255 = 255, with green and blue 0.
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        rgba[0] = uint8_t(c * k / 255);
        rgba[1] = uint8_t(m * k / 255);
        rgba[2] = uint8_t(y * k / 255);
        rgba[3] = 255;
    }
}

// Needs a started decompression and a target prepared with the output size. jpeg_read_scanlines
// advances output_scanline, which both ends the loop and selects the row to write.
void readJPEGRows(jpeg_decompress_struct* info, Target* target, bool cmyk) {
    uint32_t width = info->output_width;
    while (info->output_scanline < info->output_height) {
        uint8_t* row = target->rgba->data() + size_t(info->output_scanline) * width * 4;
        JSAMPROW rowPointer = row;
        jpeg_read_scanlines(info, &rowPointer, 1);
        if (cmyk) // converted in place: four bytes in, four bytes out
            cmykRowToRGBA(row, row, width, info->saw_Adobe_marker);
    }
}

bool readJPEG(const uint8_t* bytes, size_t length, Target* target, uint32_t maxPixelSize,
              bool headerOnly) {
    jpeg_decompress_struct info;
    JPEGError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegSilence;
    // Set before the decompressor is created, since creating it can already fail. No object with a
    // destructor is declared in this frame, because the jump would skip it.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    JPEGProgress progress;
    progress.manager.progress_monitor = jpegProgress;
    info.progress = &progress.manager;
    // Caps libjpeg's own work memory (progressive files keep every
    // coefficient) at about what the pixels themselves may take.
    info.mem->max_memory_to_use = long(std::min<uint64_t>(target->maxPixels * 8, LONG_MAX / 2));
    jpeg_mem_src(&info, bytes, (unsigned long)length);
    jpeg_read_header(&info, TRUE);
    // Checks the full size in the header, before any reduction, so a huge JPEG is refused even
    // when only a small result was asked for.
    if (!sizeAllowed(info.image_width, info.image_height, target->maxPixels)) {
        target->tooLarge = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (headerOnly) {
        target->width = info.image_width;
        target->height = info.image_height;
        jpeg_destroy_decompress(&info);
        return true;
    }
    // libjpeg can turn YCCK into CMYK but neither of them into RGB, so these files are read as
    // CMYK and converted by cmykRowToRGBA. For the rest JCS_EXT_RGBA has libjpeg write the four
    // bytes directly, with an opaque alpha.
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    info.scale_num = 1;
    info.scale_denom = jpegScaleDenominator(info.image_width, info.image_height, maxPixelSize);
    jpeg_start_decompress(&info);
    // The output size is final only once decompression has started; it is the reduced size, so the
    // buffer is smaller than the header would suggest.
    if (!prepareTarget(target, info.output_width, info.output_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    readJPEGRows(&info, target, cmyk);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// ---- HEIC ----

constexpr const char* kHEICBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx"};

bool isHEICBrand(const uint8_t* brand) {
    for (const char* known : kHEICBrands)
        if (std::memcmp(brand, known, 4) == 0)
            return true;
    return false;
}

// The ftyp box: a HEVC brand as the major one, or the generic image brands
// with a HEVC brand among the compatible ones (AVIF and other codecs share
// the box and are not decoded here).
bool isHEICFileType(const uint8_t* bytes, size_t length) {
    // The box starts with a 4-byte length, then "ftyp", the major brand at byte 8 and a version at
    // byte 12. Sixteen bytes are therefore the least that can be checked.
    if (!bytes || length < 16 || std::memcmp(bytes + 4, "ftyp", 4) != 0)
        return false;
    if (isHEICBrand(bytes + 8))
        return true;
    if (std::memcmp(bytes + 8, "mif1", 4) != 0 && std::memcmp(bytes + 8, "msf1", 4) != 0)
        return false;
    // The big-endian length of the box, cut to the bytes at hand so that the search for compatible
    // brands from byte 16 on reads neither past the buffer nor into the next box.
    size_t boxLength =
        size_t(bytes[0]) << 24 | size_t(bytes[1]) << 16 | size_t(bytes[2]) << 8 | bytes[3];
    boxLength = std::min(boxLength, length);
    for (size_t position = 16; position + 4 <= boxLength; position += 4)
        if (isHEICBrand(bytes + position))
            return true;
    return false;
}

// The parsed file and its primary image; everything released together.
class HEIFFile {
public:
    // Any failure leaves handle() null, and the other methods need a handle, so callers test it
    // first. The context reads the bytes without copying them, so they must outlive this object.
    HEIFFile(const uint8_t* bytes, size_t length) : context_(heif_context_alloc()) {
        if (!context_)
            return;
        heif_error read =
            heif_context_read_from_memory_without_copy(context_, bytes, length, nullptr);
        if (read.code != heif_error_Ok)
            return;
        if (heif_context_get_primary_image_handle(context_, &handle_).code != heif_error_Ok)
            handle_ = nullptr;
    }
    // Releases in the reverse order of creation: the decoded image, the handle, then the context
    // they came from. Each may be null after a partial construction.
    ~HEIFFile() {
        if (image_)
            heif_image_release(image_);
        if (handle_)
            heif_image_handle_release(handle_);
        if (context_)
            heif_context_free(context_);
    }
    HEIFFile(const HEIFFile&) = delete;
    HEIFFile& operator=(const HEIFFile&) = delete;

    heif_image_handle* handle() const { return handle_; }
    uint32_t width() const { return uint32_t(std::max(0, heif_image_handle_get_width(handle_))); }
    uint32_t height() const { return uint32_t(std::max(0, heif_image_handle_get_height(handle_))); }
    bool hasAlpha() const { return heif_image_handle_has_alpha_channel(handle_) != 0; }

    // RGBA rows of 8 bits, the rotation and mirror boxes applied; null on
    // failure.
    const uint8_t* decode(int* stride) {
        heif_decoding_options* options = heif_decoding_options_alloc();
        if (!options)
            return nullptr;
        options->convert_hdr_to_8bit = 1;
        heif_error decoded = heif_decode_image(handle_, &image_, heif_colorspace_RGB,
                                               heif_chroma_interleaved_RGBA, options);
        heif_decoding_options_free(options);
        if (decoded.code != heif_error_Ok || !image_)
            return nullptr;
        if (heif_image_get_bits_per_pixel_range(image_, heif_channel_interleaved) != 8)
            return nullptr;
        return heif_image_get_plane_readonly(image_, heif_channel_interleaved, stride);
    }

    bool decodedSizeIs(uint32_t width, uint32_t height) const {
        return image_ && heif_image_get_width(image_, heif_channel_interleaved) == int(width) &&
               heif_image_get_height(image_, heif_channel_interleaved) == int(height);
    }

    // The TIFF block of the primary image's first EXIF item.
    std::optional<platform::Bytes> exifTIFF() const {
        heif_item_id id = 0;
        if (heif_image_handle_get_list_of_metadata_block_IDs(handle_, "Exif", &id, 1) < 1)
            return std::nullopt;
        size_t size = heif_image_handle_get_metadata_size(handle_, id);
        // At least the 4-byte offset and the 8 bytes of a TIFF header must be there. This also
        // guards the fixed indexes below and in addHEICEXIF.
        if (size < 4 + 8 || size > kMaxFileBytes)
            return std::nullopt;
        platform::Bytes block(size);
        if (heif_image_handle_get_metadata(handle_, id, block.data()).code != heif_error_Ok)
            return std::nullopt;
        // Four bytes give the offset of the TIFF header behind them.
        size_t offset =
            size_t(block[0]) << 24 | size_t(block[1]) << 16 | size_t(block[2]) << 8 | block[3];
        // Leaves at least 8 bytes behind the offset. For a block of 100 bytes the largest offset
        // is 88, and the result then starts at byte 92. Subtracting from size, which is at least
        // 12, cannot wrap, whereas adding to a huge offset might on a 32-bit size_t.
        if (offset > size - 4 - 8)
            return std::nullopt;
        return platform::Bytes(block.begin() + 4 + offset, block.end());
    }

private:
    heif_context* context_ = nullptr;
    heif_image_handle* handle_ = nullptr;
    heif_image* image_ = nullptr;
};

// The file object has a destructor, which is fine here: libheif reports errors by return value and
// nothing jumps over this frame.
bool readHEIC(const uint8_t* bytes, size_t length, Target* target, bool headerOnly) {
    HEIFFile file(bytes, length);
    if (!file.handle())
        return false;
    target->alphaInfo = file.hasAlpha() ? KSImageAlphaLast : KSImageAlphaNoneSkipLast;
    uint32_t width = file.width(), height = file.height();
    if (headerOnly) {
        target->width = width;
        target->height = height;
        return width > 0 && height > 0;
    }
    if (!prepareTarget(target, width, height))
        return false;
    // The decoder sizes its buffers by the HEVC parameter sets, which may
    // announce far more than the size box that was checked just now.
    if (!KSHEICCodedPicturesWithinLimit(bytes, length, target->maxPixels)) {
        KSLogError("HEIC image refused: its coded picture is larger than its size %u x %u.", width,
                   height);
        return false;
    }
    int stride = 0;
    const uint8_t* plane = file.decode(&stride);
    // The plane must hold the rows the header announced.
    if (!plane || stride < 0 || size_t(stride) < size_t(width) * 4 ||
        !file.decodedSizeIs(width, height))
        return false;
    // Copied row by row because libheif may pad its rows, while the target's rows lie directly
    // behind each other.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(target->rgba->data() + size_t(y) * width * 4, plane + size_t(y) * stride,
                    size_t(width) * 4);
    return true;
}

// The EXIF dictionaries of a HEIC file. Its orientation tag only repeats
// the rotation boxes, which decoding applies already, so it is dropped:
// applying it again would turn the picture twice.
void addHEICEXIF(const uint8_t* bytes, size_t length, platform::Dictionary& properties) {
    HEIFFile file(bytes, length);
    if (!file.handle())
        return;
    std::optional<platform::Bytes> tiff = file.exifTIFF();
    // The byte order mark is "MM" for big endian or "II" for little endian. The indexes are valid
    // because exifTIFF returns at least 8 bytes.
    if (!tiff || (*tiff)[0] != (*tiff)[1] || ((*tiff)[0] != 'M' && (*tiff)[0] != 'I'))
        return;
    auto scanner = KSDataScanner::initWithBytesNoCopyLengthBigEndian(tiff->data(), tiff->size(),
                                                                     (*tiff)[0] == 'M');
    if (!scanner)
        return;
    KSImagePropertiesAddEXIFOfScanner(*scanner, properties);
    properties.erase(KSImagePropertyOrientation);
    // The orientation is held a second time inside the TIFF dictionary, so it is removed there as
    // well, on a copy that then replaces the entry.
    auto tiffDictionary = properties.find(KSImagePropertyTIFFDictionary);
    if (tiffDictionary != properties.end() && tiffDictionary->second.isDictionary()) {
        platform::Dictionary copy = tiffDictionary->second.dictionary();
        copy.erase("Orientation");
        tiffDictionary->second = platform::Value(std::move(copy));
    }
}

// The TIFF block of the first APP1 "Exif" segment of JPEG bytes.
std::optional<KSDataScanner> exifScannerOfJPEGBytes(const uint8_t* bytes, size_t length) {
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;
    size_t position = 2;
    while (position + 4 <= length && bytes[position] == 0xFF) {
        uint8_t marker = bytes[position + 1];
        // Start of image, TEM and the restart markers stand alone with no length field, so only
        // their two bytes are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            position += 2;
            continue;
        }
        // Extra FF bytes may pad the space before a marker; moving on by one lets the last of them
        // start the marker.
        if (marker == 0xFF) {
            position += 1;
            continue;
        }
        // Start of scan or end of image: compressed data follows, or nothing at all, so no more
        // segments can be read this way.
        if (marker == 0xDA || marker == 0xD9)
            break;
        size_t segment = size_t(bytes[position + 2]) << 8 | bytes[position + 3];
        // The length counts its own two bytes but not the marker, so values below 2 are impossible
        // and would wrap bodyLength below.
        if (segment < 2 || position + 2 + segment > length)
            break;
        const uint8_t* body = bytes + position + 4;
        size_t bodyLength = segment - 2;
        // The body must hold the 6-byte prefix and more than 8 bytes of TIFF data. Other APP1
        // segments, such as XMP, fail the comparison and are passed over.
        if (marker == 0xE1 && bodyLength > 14 && std::memcmp(body, "Exif\0\0", 6) == 0) {
            const uint8_t* tiff = body + 6;
            bool big = tiff[0] == 'M' && tiff[1] == 'M';
            bool little = tiff[0] == 'I' && tiff[1] == 'I';
            if (big || little)
                return KSDataScanner::initWithBytesNoCopyLengthBigEndian(tiff, bodyLength - 6, big);
        }
        position += 2 + segment;
    }
    return std::nullopt;
}

void setUnreadable(KSError* error) {
    KSSetError(error, KSError(kMediaDomain, kCodeUnreadable));
}

// ---- PNG writing ----

struct PNGSink {
    platform::Bytes* out;
};

void pngWrite(png_structp png, png_bytep data, png_size_t count) {
    auto* sink = static_cast<PNGSink*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + count);
}

void pngFlush(png_structp) {}

// The image, texts and rows belong to the caller, so a jump out of libpng leaves nothing of theirs
// behind. Each row must point to width * 4 bytes of RGBA, whether the file gets an alpha channel
// or not.
bool writePNG(PNGSink* sink, const KSImage* image, std::vector<png_text>* texts,
              std::vector<png_bytep>* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngSilence);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, sink, pngWrite, pngFlush);
    bool alpha = image->hasAlphaChannel();
    png_set_IHDR(png, info, image->pixelWidth(), image->pixelHeight(), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!texts->empty())
        png_set_text(png, info, texts->data(), int(texts->size()));
    png_write_info(png, info);
    // Set after the header is written and before the rows: the file has three channels, and
    // without the filler libpng would take the fourth byte of each pixel as the start of the next.
    if (!alpha) // the rows stay RGBA; libpng drops the fourth byte
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows->data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG writing ----

bool compressJPEG(unsigned char** memory, unsigned long* memoryLength, uint32_t width,
                  uint32_t height, const uint8_t* rgba, int quality, const uint8_t* app1,
                  size_t app1Length) {
    jpeg_compress_struct info;
    JPEGError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegSilence;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, memory, memoryLength);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA; // alpha is dropped
    // Derives its settings from the input colour space, so it has to follow that assignment, and
    // it resets the quality, so jpeg_set_quality comes after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Markers can only be written between the start of compression and the first row. JPEG_APP0 +
    // 1 is APP1, the segment that exifScannerOfJPEGBytes searches for.
    if (app1Length > 0)
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1, unsigned(app1Length));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgba + size_t(info.next_scanline) * width * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

int qualityPercent(float quality) {
    if (!(quality >= 0)) // also NaN
        return 0;
    // Rounds to the nearest percent: 0.756 gives 75.6 + 0.5 = 76.1 and so 76. Testing for 1 first
    // keeps large values and infinity out of the integer conversion.
    return quality >= 1 ? 100 : int(quality * 100 + 0.5f);
}

// Runs compressJPEG and copies the result into Bytes. The vector is built here and not in
// compressJPEG, where a jump could skip its destructor. A null app1 means no APP1 segment.
std::optional<platform::Bytes> jpegBytes(const KSImage& image, int quality,
                                         const platform::Bytes* app1) {
    unsigned char* memory = nullptr;
    unsigned long length = 0;
    std::optional<platform::Bytes> out;
    if (compressJPEG(&memory, &length, image.pixelWidth(), image.pixelHeight(), image.rgba().data(),
                     quality, app1 ? app1->data() : nullptr, app1 ? app1->size() : 0))
        out = platform::Bytes(memory, memory + length);
    // jpeg_mem_dest allocates its buffer with malloc, hence free and not delete.
    std::free(memory);
    return out;
}

// A segment's length field has 16 bits and counts its own two bytes: 65535 - 2 = 65533.
constexpr size_t kMaxAPP1Length = 65533;
constexpr uint32_t kThumbnailSide = 160;

// A small JPEG of the image that leaves room in the APP1 segment.
std::optional<platform::Bytes> thumbnailJPEG(const KSImage& image) {
    auto small = image.imageFittingInside(kThumbnailSide);
    // Tries the qualities 75, 55, 35 and 15 until the result is below 60000 bytes, which leaves
    // over 5500 bytes of the segment for the other EXIF entries. If none fits, there is no
    // thumbnail.
    for (int quality = 75; quality >= 15; quality -= 20) {
        auto bytes = jpegBytes(*small, quality, nullptr);
        if (bytes && bytes->size() < 60000)
            return bytes;
    }
    return std::nullopt;
}

} // namespace

KSImageCodecFormat KSImageCodecFormatOfBytes(const uint8_t* bytes, size_t length) {
    // Lengths are tested before the bytes are compared, so short or null input falls through to
    // Unknown; isHEICFileType makes the same tests itself.
    if (bytes && length >= 8 && std::memcmp(bytes, kPNGSignature, 8) == 0)
        return KSImageCodecFormat::PNG;
    if (bytes && length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return KSImageCodecFormat::JPEG;
    if (isHEICFileType(bytes, length))
        return KSImageCodecFormat::HEIC;
    return KSImageCodecFormat::Unknown;
}

std::optional<KSImageHeaderInfo> KSImageCodecHeaderOfBytes(const uint8_t* bytes, size_t length) {
    KSImageHeaderInfo header;
    header.format = KSImageCodecFormatOfBytes(bytes, length);
    std::vector<uint8_t> none;
    // Header reads allocate no pixels, so the pixel limit is lifted and the size of an image too
    // large to decode can still be reported. The empty vector is only there to fill the pointer.
    Target target{&none, UINT64_MAX};
    bool ok = false;
    if (header.format == KSImageCodecFormat::PNG) {
        PNGSource source{bytes, length, 0};
        std::vector<png_bytep> rows;
        ok = readPNG(&source, &target, true, &rows);
    } else if (header.format == KSImageCodecFormat::JPEG) {
        ok = readJPEG(bytes, length, &target, 0, true);
    } else if (header.format == KSImageCodecFormat::HEIC) {
        ok = readHEIC(bytes, length, &target, true);
    }
    if (!ok || target.width == 0 || target.height == 0)
        return std::nullopt;
    header.pixelWidth = target.width;
    header.pixelHeight = target.height;
    header.alphaInfo = target.alphaInfo;
    return header;
}

std::shared_ptr<KSImage> KSImageCodecDecodeBytes(const uint8_t* bytes, size_t length,
                                                 const KSImageDecodeOptions& options,
                                                 KSError* error) {
    KSImageCodecFormat format = KSImageCodecFormatOfBytes(bytes, length);
    std::vector<uint8_t> rgba;
    Target target{&rgba, options.maxPixels};
    bool ok = false;
    if (format == KSImageCodecFormat::PNG) {
        PNGSource source{bytes, length, 0};
        std::vector<png_bytep> rows;
        ok = readPNG(&source, &target, false, &rows);
    } else if (format == KSImageCodecFormat::JPEG) {
        ok = readJPEG(bytes, length, &target, options.maxPixelSize, false);
    } else if (format == KSImageCodecFormat::HEIC) {
        ok = readHEIC(bytes, length, &target, false);
    }
    // Logged apart from the error, because the caller gets the same code 7 for a refused size as
    // for broken data.
    if (target.tooLarge)
        KSLogError("Image of more than %llu pixels refused.",
                   (unsigned long long)options.maxPixels);
    if (!ok) {
        setUnreadable(error);
        return nullptr;
    }
    auto image = std::make_shared<KSImage>(target.width, target.height, std::move(rgba));
    image->setAlphaInfo(target.alphaInfo);
    // JPEGs may arrive here already reduced but still above the wanted size; PNG and HEIC images
    // arrive at full size. Smaller images are never enlarged.
    if (options.maxPixelSize > 0 &&
        std::max(image->pixelWidth(), image->pixelHeight()) > options.maxPixelSize)
        image = image->imageFittingInside(options.maxPixelSize);
    // Set again because image may now point to the resized object instead of the one marked above.
    image->setAlphaInfo(target.alphaInfo);
    return image;
}

std::shared_ptr<KSImage> KSImageCodecDecodeData(const platform::Bytes& data, KSError* error) {
    // Default options: full size, with the limit of KSImageMaxDecodePixels.
    return KSImageCodecDecodeBytes(data.data(), data.size(), {}, error);
}

std::optional<platform::Bytes> KSImageCodecReadFile(const std::string& path) {
    // Opened at the end so that tellg gives the size, which is checked before memory is allocated
    // for it. The seekg below returns to the start for reading.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return std::nullopt;
    std::streamoff size = file.tellg();
    if (size < 0 || uint64_t(size) > kMaxFileBytes)
        return std::nullopt;
    platform::Bytes bytes(static_cast<size_t>(size));
    file.seekg(0);
    // A file that became shorter since its size was taken fails here instead of returning partly
    // filled bytes. An empty file succeeds with no bytes, and decoding then reports it as
    // unreadable.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size))
        return std::nullopt;
    return bytes;
}

std::shared_ptr<KSImage> KSImageCodecDecodeFile(const std::string& path,
                                                const KSImageDecodeOptions& options,
                                                KSError* error) {
    auto bytes = KSImageCodecReadFile(path);
    if (!bytes) {
        setUnreadable(error);
        return nullptr;
    }
    return KSImageCodecDecodeBytes(bytes->data(), bytes->size(), options, error);
}

std::optional<platform::Bytes> KSImageCodecEmbeddedThumbnailOfBytes(const uint8_t* bytes,
                                                                    size_t length) {
    auto scanner = exifScannerOfJPEGBytes(bytes, length);
    if (!scanner)
        return std::nullopt;
    return KSImageEXIFThumbnailOfScanner(*scanner);
}

// Reads the header first and returns an empty dictionary if that fails, so EXIF entries never
// appear without a size. HasAlpha is present only when true.
platform::Dictionary KSImageCodecPropertiesOfBytes(const uint8_t* bytes, size_t length) {
    platform::Dictionary properties;
    auto header = KSImageCodecHeaderOfBytes(bytes, length);
    if (!header)
        return properties;
    properties[KSImagePropertyPixelWidth] = header->pixelWidth;
    properties[KSImagePropertyPixelHeight] = header->pixelHeight;
    // Describes the decoded pixels: 16-bit PNGs and HDR HEIC images are reduced to 8 bits per
    // channel as well.
    properties[KSImagePropertyDepth] = int32_t(8);
    properties[KSImagePropertyColorModel] = "RGB";
    if (header->hasAlpha())
        properties[KSImagePropertyHasAlpha] = true;
    if (header->format == KSImageCodecFormat::JPEG)
        if (auto scanner = exifScannerOfJPEGBytes(bytes, length))
            KSImagePropertiesAddEXIFOfScanner(*scanner, properties);
    if (header->format == KSImageCodecFormat::HEIC)
        addHEICEXIF(bytes, length, properties);
    return properties;
}

std::optional<platform::Bytes> KSImageCodecEncodePNG(const KSImage& image,
                                                     const platform::Dictionary& metadata) {
    if (image.pixelWidth() == 0 || image.pixelHeight() == 0)
        return std::nullopt;
    // Text chunks of the plain entries (keys of 1 to 79 bytes).
    std::vector<std::pair<std::string, std::string>> owned;
    for (const auto& [key, value] : metadata)
        if (!key.empty() && key.size() <= 79 && (value.isString() || value.isNumber()))
            owned.emplace_back(key, value.stringValue());
    // The text entries point into the strings of owned, so they are built in a second pass: while
    // owned still grows, its strings may move and leave such pointers dangling. Owned must then
    // live until writePNG returns.
    std::vector<png_text> texts(owned.size());
    for (size_t i = 0; i < owned.size(); ++i) {
        std::memset(&texts[i], 0, sizeof(png_text));
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = owned[i].first.data();
        texts[i].text = owned[i].second.data();
        texts[i].text_length = owned[i].second.size();
    }
    std::vector<png_bytep> rows(image.pixelHeight());
    auto& pixels = const_cast<KSImage&>(image); // libpng takes non-const rows, only reads them
    for (uint32_t y = 0; y < image.pixelHeight(); ++y)
        rows[y] = pixels.pixelAt(0, y);
    platform::Bytes out;
    PNGSink sink{&out};
    if (!writePNG(&sink, &image, &texts, &rows))
        return std::nullopt;
    return out;
}

std::optional<platform::Bytes> KSImageCodecEncodeJPEG(const KSImage& image,
                                                      const platform::Dictionary& metadata,
                                                      float quality, bool withThumbnail) {
    if (image.pixelWidth() == 0 || image.pixelHeight() == 0)
        return std::nullopt;
    // The EXIF block is tried with the thumbnail, then without it if it is too long, and dropped
    // altogether if it still does not fit. The image itself is written in each case, as oversized
    // metadata does not make encoding fail.
    std::optional<platform::Bytes> thumbnail;
    if (withThumbnail)
        thumbnail = thumbnailJPEG(image);
    auto block = KSImageEXIFBlockOfMetadata(metadata, thumbnail ? &*thumbnail : nullptr);
    if (block && block->size() > kMaxAPP1Length && thumbnail) // drop the thumbnail, keep the rest
        block = KSImageEXIFBlockOfMetadata(metadata, nullptr);
    if (block && block->size() > kMaxAPP1Length) {
        KSLogError("EXIF block of %llu bytes does not fit a JPEG segment.",
                   (unsigned long long)block->size());
        block.reset();
    }
    return jpegBytes(image, qualityPercent(quality), block ? &*block : nullptr);
}
