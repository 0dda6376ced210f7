/*
 * Converts a style to and from its stored bytes, along with the packed colours and image files
 * used inside them. The data is a count followed by that many ids, each with its value directly
 * behind it. No type or length is written for an entry as such: encoder and decoder both ask
 * muStyleKindOfID what follows an id, and must read and write the same form for each kind to stay
 * in step. Decoded values go through the style's ordinary setters, so absent ones remove entries.
 */
#include <cmath>

#include "foundation/data/KSDataExtension.h"
#include "foundation/data/KSDataScanner.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "markup/style/MUAnnotationStyle.h"

namespace {

enum class MUStyleEncodingKind { None, Boolean, Number, Color, Integer, Image, Text };

// The layout depends on the id alone, so moving an id to another kind changes how data already
// written is read, and can throw off the entries behind it.
MUStyleEncodingKind muStyleKindOfID(int64_t styleID) {
    switch (styleID) {
    case 1:
    case 6:
    case 12:
        return MUStyleEncodingKind::Boolean;
    case 2:
    case 4:
    case 11:
        return MUStyleEncodingKind::Number;
    case 3:
    case 7:
    case 9:
        return MUStyleEncodingKind::Color;
    case 5:
        return MUStyleEncodingKind::Integer;
    case 8:
        return MUStyleEncodingKind::Image;
    case 10:
        return MUStyleEncodingKind::Text;
    default:
        return MUStyleEncodingKind::None;
    }
}

// A component times the factor, rounded half away from zero, low 8 bits.
uint32_t muStyleColorByte(double component, double factor) {
    double v = component * factor;
    if (!std::isfinite(v))
        return 0;
    // Wraps instead of clamping: 1.2 * 255 = 306 becomes 50. fmod keeps the sign, so -1 stays -1
    // and needs the correction below to become 255.
    v = std::fmod(std::round(v), 256.0);
    if (v < 0)
        v += 256;
    return uint32_t(v) & 0xFF;
}

const MUStyleNumber* muStyleNumberOf(const MUStyleValue& value) {
    return std::get_if<MUStyleNumber>(&value);
}

// The id's kind decides the form, not the type of the value. A value of the wrong type is written
// as zero, no colour or absent content, because the reader expects that field after the id.
void muStyleAppendValue(platform::Bytes& out, MUStyleEncodingKind kind, const MUStyleValue& value) {
    const MUStyleNumber* number = muStyleNumberOf(value);
    switch (kind) {
    case MUStyleEncodingKind::None:
        break;
    case MUStyleEncodingKind::Boolean:
        KSData::appendByte(out, number && number->asBoolean() ? 1 : 0);
        break;
    case MUStyleEncodingKind::Number:
        // Narrowed to a float, so a double such as 0.1 does not read back exactly.
        KSData::appendFloat(out, number ? float(number->asDouble()) : 0.0f);
        break;
    case MUStyleEncodingKind::Integer:
        KSData::appendLBEncodedInt(out, number ? number->asInteger() : 0);
        break;
    case MUStyleEncodingKind::Color: {
        auto c = std::get_if<platform::Color>(&value);
        KSData::appendUInt32(out,
                             MUPackedColor(c ? std::optional<platform::Color>(*c) : std::nullopt));
        break;
    }
    case MUStyleEncodingKind::Image: {
        auto image = std::get_if<std::shared_ptr<const KSImage>>(&value);
        std::optional<platform::Bytes> file;
        if (image && *image)
            file = MUImageFileData(**image);
        KSData::appendLBEncodedData(out, file);
        break;
    }
    case MUStyleEncodingKind::Text: {
        auto text = std::get_if<std::string>(&value);
        KSData::appendLBEncodedString(out, text ? std::optional<std::string>(*text) : std::nullopt);
        break;
    }
    }
}

} // namespace

uint32_t MUPackedColor(const std::optional<platform::Color>& color) {
    if (!color)
        return 0xFFFFFFFF;
    // Opaque red has red 255 and opacity 100, which gives 0x640000FF. Alphas from 0 to 1 keep the
    // top byte at 100 or less, clear of the 0xFF that marks no colour.
    return muStyleColorByte(color->red, 255) | muStyleColorByte(color->green, 255) << 8 |
           muStyleColorByte(color->blue, 255) << 16 | muStyleColorByte(color->alpha, 100) << 24;
}

std::optional<platform::Color> MUColorFromPacked(uint32_t packed) {
    if (packed >= 0xFF000000u)
        return std::nullopt;
    // Opacity is divided by 100 and not by 255: 0x320000FF is red with alpha 0.5.
    return platform::Color{(packed & 0xFF) / 255.0, ((packed >> 8) & 0xFF) / 255.0,
                           ((packed >> 16) & 0xFF) / 255.0, ((packed >> 24) & 0xFF) / 100.0};
}

std::optional<platform::Bytes> MUImageFileDataForPNG(std::optional<platform::Bytes> png,
                                                     const KSImage& image) {
    // Without a PNG the result stays absent; JPEG is not tried.
    if (png && png->size() > 1048576)
        return KSImageCodecEncodeJPEG(image, platform::Dictionary(), 0.8f, false);
    return png;
}

std::optional<platform::Bytes> MUImageFileData(const KSImage& image) {
    return MUImageFileDataForPNG(KSImageCodecEncodePNG(image, platform::Dictionary()), image);
}

std::shared_ptr<MUAnnotationStyle>
MUAnnotationStyle::initWithEncodedDataVersion(const std::optional<platform::Bytes>& data,
                                              uint8_t version) {
    auto style = std::make_shared<MUAnnotationStyle>();
    // Returns before the version is looked at, so version 0 without data gives an empty style
    // here, whereas setWithEncodedDataVersion refuses it.
    if (!data || data->empty())
        return style;
    if (!style->setWithEncodedDataVersion(data, version)) {
        KSLogError("Could not decode markup style from invalid data.");
        return nullptr;
    }
    return style;
}

// Entries go into the style as they are read, and existing ones stay unless the data replaces or
// removes them. On failure the style may therefore be partly changed; initWithEncodedDataVersion
// starts from a fresh style and drops it in that case.
bool MUAnnotationStyle::setWithEncodedDataVersion(const std::optional<platform::Bytes>& data,
                                                  uint8_t version) {
    if (version == 0) {
        KSLogError("Unknown markup encode version (%d) for style.", int(version));
        return false;
    }
    if (!data || data->empty()) {
        styles_.clear();
        return true;
    }
    // The scanner reads the caller's bytes in place, so they must stay alive and unchanged through
    // the loop.
    auto scanner = KSDataScanner::scannerWithDataNoCopyBigEndian(&*data, false);
    int64_t count = 0;
    if (!scanner || !scanner->scanLBEncodedInt(&count) || count <= 0)
        return false;
    for (int64_t round = 0; round < count; ++round) {
        int64_t styleID = 0;
        // A failed read does not move on: every later round would fail the
        // same way, so the rounds end here.
        if (!scanner->scanLBEncodedInt(&styleID))
            break;
        switch (muStyleKindOfID(styleID)) {
        // An id without a kind has no value bytes, so the next read is the next id; the encoder
        // writes such ids the same way.
        case MUStyleEncodingKind::None:
            break;
        case MUStyleEncodingKind::Boolean: {
            uint8_t b = 0;
            if (scanner->scanUInt8(&b))
                setBooleanForStyleOfID(b != 0, uint64_t(styleID));
            break;
        }
        case MUStyleEncodingKind::Number: {
            float f = 0;
            // A non-finite number would stop every later drawing of a
            // context it reached (Cairo refuses such widths for good); it
            // is stored as nothing, like a value that cannot be read.
            if (scanner->scanFloat(&f) && std::isfinite(f))
                setDoubleForStyleOfID(f, uint64_t(styleID));
            break;
        }
        case MUStyleEncodingKind::Integer: {
            int64_t v = 0;
            if (scanner->scanLBEncodedInt(&v))
                setIntegerForStyleOfID(v, uint64_t(styleID));
            break;
        }
        case MUStyleEncodingKind::Color: {
            uint32_t packed = 0;
            // The code for no colour becomes an absent colour, which removes the entry.
            if (scanner->scanUInt32(&packed))
                setColorForStyleOfID(MUColorFromPacked(packed), uint64_t(styleID));
            break;
        }
        case MUStyleEncodingKind::Image: {
            std::optional<platform::Bytes> file;
            if (scanner->scanLBEncodedData(&file) && file && !file->empty()) {
                KSError error;
                std::shared_ptr<const KSImage> image = KSImageCodecDecodeData(*file, &error);
                // A null image removes the entry, while an absent or empty file leaves it as it
                // was.
                setImageForStyleOfID(image, uint64_t(styleID));
            }
            break;
        }
        case MUStyleEncodingKind::Text: {
            std::optional<std::string> text;
            if (scanner->scanLBEncodedString(&text))
                setTextForStyleOfID(text, uint64_t(styleID));
            break;
        }
        }
    }
    // Leftover bytes mean failure even when all counted entries were read. Data that ends between
    // two entries, before the count is reached, still succeeds.
    return scanner->isAtEnd();
}

std::optional<platform::Bytes> MUAnnotationStyle::encodedDataOfVersion(uint8_t version) const {
    if (version == 0) {
        KSLogError("Unknown markup encode version (%d) for style.", int(version));
        return std::nullopt;
    }
    // The decoder rejects a count of 0 but takes absent data as an empty style, so an empty style
    // must be written as no data.
    if (styles_.empty())
        return std::nullopt;
    platform::Bytes out;
    KSData::appendLBEncodedInt(out, int64_t(styles_.size()));
    // The map runs in ascending id order, so the order in which styles were set does not show in
    // the data.
    for (const auto& [styleID, value] : styles_) {
        KSData::appendLBEncodedInt(out, int64_t(styleID));
        muStyleAppendValue(out, muStyleKindOfID(int64_t(styleID)), value);
    }
    return out;
}
