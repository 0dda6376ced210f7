#include "foundation/image/KSMediaUtility.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSURLExtension.h"

namespace {

constexpr double kThumbnailThreshold = 1024; // points
constexpr uint32_t kThumbnailSide = 160;     // pixels
constexpr size_t kMaxAPP1Length = 65533;

// ---- PNG ----

struct PNGText {
    std::string key;
    std::string text;
};

// Text chunks of the metadata's plain entries (keys of 1 to 79 bytes).
std::vector<PNGText> pngTexts(const platform::Dictionary& metadata) {
    std::vector<PNGText> texts;
    for (const auto& [key, value] : metadata) {
        if (key.empty() || key.size() > 79 || !(value.isString() || value.isNumber()))
            continue;
        texts.push_back({key, value.stringValue()});
    }
    return texts;
}

// No C++ object with a destructor lives in this frame: libpng reports
// errors by longjmp.
bool writePNG(FILE* file, const KSImage& image, std::vector<png_text>& texts,
              std::vector<png_bytep>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.pixelWidth(), image.pixelHeight(), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!texts.empty())
        png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool savePNG(FILE* file, const KSImage& image, const platform::Dictionary& metadata) {
    std::vector<PNGText> owned = pngTexts(metadata);
    std::vector<png_text> texts(owned.size());
    for (size_t i = 0; i < owned.size(); ++i) {
        std::memset(&texts[i], 0, sizeof(png_text));
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = owned[i].key.data();
        texts[i].text = owned[i].text.data();
        texts[i].text_length = owned[i].text.size();
    }
    std::vector<png_bytep> rows(image.pixelHeight());
    auto& pixels = const_cast<KSImage&>(image);
    for (uint32_t y = 0; y < image.pixelHeight(); ++y)
        rows[y] = pixels.pixelAt(0, y);
    return writePNG(file, image, texts, rows);
}

// ---- JPEG ----

struct JPEGError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JPEGError*>(info->err);
    std::longjmp(error->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

int qualityPercent(float quality) {
    if (!(quality >= 0)) // also NaN
        return 0;
    return quality >= 1 ? 100 : int(quality * 100 + 0.5f);
}

// Compresses packed RGB rows. Either `file` or the memory destination is
// used. No C++ object with a destructor lives in this frame.
bool compressJPEG(FILE* file, unsigned char** memory, unsigned long* memoryLength, uint32_t width,
                  uint32_t height, const uint8_t* rgb, int quality, const uint8_t* app1,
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
    if (file)
        jpeg_stdio_dest(&info, file);
    else
        jpeg_mem_dest(&info, memory, memoryLength);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (app1Length > 0)
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1, unsigned(app1Length));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb + size_t(info.next_scanline) * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

std::vector<uint8_t> rgbOf(const KSImage& image) {
    const auto& rgba = image.rgba();
    std::vector<uint8_t> rgb(size_t(image.pixelWidth()) * image.pixelHeight() * 3);
    for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
    }
    return rgb;
}

std::vector<uint8_t> jpegInMemory(const KSImage& image, int quality) {
    std::vector<uint8_t> rgb = rgbOf(image);
    unsigned char* memory = nullptr;
    unsigned long length = 0;
    std::vector<uint8_t> out;
    if (compressJPEG(nullptr, &memory, &length, image.pixelWidth(), image.pixelHeight(), rgb.data(),
                     quality, nullptr, 0))
        out.assign(memory, memory + length);
    std::free(memory);
    return out;
}

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void putEntry(std::vector<uint8_t>& b, uint16_t tag, uint16_t type, uint32_t value) {
    put16(b, tag);
    put16(b, type);
    put32(b, 1);
    if (type == 3) { // SHORT, left-justified in the value field
        put16(b, uint16_t(value));
        put16(b, 0);
    } else {
        put32(b, value);
    }
}

// The EXIF APP1 body ("Exif\0\0" and a little-endian TIFF block): IFD0 with
// the orientation when given, IFD1 pointing at the thumbnail when given.
std::vector<uint8_t> exifBlock(int orientation, const std::vector<uint8_t>& thumbnail) {
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
    put32(tiff, 8);
    uint16_t ifd0Count = orientation > 0 ? 1 : 0;
    uint32_t ifd1Offset = 8 + 2 + 12 * ifd0Count + 4;
    put16(tiff, ifd0Count);
    if (orientation > 0)
        putEntry(tiff, 0x0112, 3, uint32_t(orientation));
    put32(tiff, thumbnail.empty() ? 0 : ifd1Offset);
    if (!thumbnail.empty()) {
        uint32_t dataOffset = ifd1Offset + 2 + 12 * 3 + 4;
        put16(tiff, 3);
        putEntry(tiff, 0x0103, 3, 6); // compression: JPEG
        putEntry(tiff, 0x0201, 4, dataOffset);
        putEntry(tiff, 0x0202, 4, uint32_t(thumbnail.size()));
        put32(tiff, 0);
        tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    }
    std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), tiff.begin(), tiff.end());
    return block;
}

bool saveJPEG(FILE* file, const KSImage& image, const platform::Dictionary& metadata,
              float quality) {
    int orientation = 0;
    auto it = metadata.find("Orientation");
    if (it != metadata.end() && it->second.isNumber()) {
        int64_t v = it->second.int64Value();
        if (v >= 1 && v <= 8)
            orientation = int(v);
    }
    std::vector<uint8_t> thumbnail;
    if (image.width() > kThumbnailThreshold || image.height() > kThumbnailThreshold) {
        auto small = image.imageFittingInside(kThumbnailSide);
        for (int q = 75; q >= 15 && (thumbnail.empty() || thumbnail.size() > 60000); q -= 20)
            thumbnail = jpegInMemory(*small, q);
        if (thumbnail.size() > 60000)
            thumbnail.clear();
    }
    std::vector<uint8_t> app1;
    if (orientation > 0 || !thumbnail.empty())
        app1 = exifBlock(orientation, thumbnail);
    if (app1.size() > kMaxAPP1Length)
        app1.clear();
    std::vector<uint8_t> rgb = rgbOf(image);
    return compressJPEG(file, nullptr, nullptr, image.pixelWidth(), image.pixelHeight(), rgb.data(),
                        qualityPercent(quality), app1.data(), app1.size());
}

} // namespace

bool KSImageSaveToURL(const std::shared_ptr<KSImage>& image, const platform::Dictionary& metadata,
                      uint32_t saveFormat, const std::string& fileURL, KSError* error,
                      float compressionQuality) {
    if (fileURL.empty()) {
        KSSetError(error, KSError(KSErrorDomainKSMediaUltility, KSMediaErrorNilURL));
        return false;
    }
    std::string path = KSURL::path(fileURL);
    FILE* file = nullptr;
    std::string temp;
    if (!path.empty() &&
        (saveFormat == KSImageSaveFormatPNG || saveFormat == KSImageSaveFormatJPEG)) {
        temp = ks_files::hiddenSiblingPath(path, "img");
        file = std::fopen(temp.c_str(), "wbx");
    }
    if (!file) {
        KSLogError("Can not create save image at URL %@", fileURL);
        KSSetError(error, KSError(KSErrorDomainKSMediaUltility, KSMediaErrorCreateDestination));
        return false;
    }
    bool ok = image && image->pixelWidth() > 0 && image->pixelHeight() > 0;
    if (ok)
        ok = saveFormat == KSImageSaveFormatPNG
                 ? savePNG(file, *image, metadata)
                 : saveJPEG(file, *image, metadata, compressionQuality);
    ok = std::fclose(file) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temp.c_str());
        KSLogError("Can not save image to URL %@ with format %@ and compress %f", fileURL,
                   saveFormat, compressionQuality);
        KSSetError(error, KSError(KSErrorDomainKSMediaUltility, KSMediaErrorSaveImage));
    }
    return ok;
}
