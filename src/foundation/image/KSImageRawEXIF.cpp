/*
 * Reads the EXIF block of a JPEG file into one nested dictionary, staying closer to the stored
 * values than the property dictionaries do. IFD0 is scanned first and kept unconverted, because
 * its entries hold the offsets of the EXIF and GPS sub-IFDs. Those are then read and converted,
 * and stored under the tag that pointed at them. Converting IFD0 comes last and puts each finished
 * sub-dictionary in place of its offset. With key mapping off, keys are decimal tag numbers and
 * values stay as the scanner gives them.
 */
#include "foundation/image/KSImageRawEXIF.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <variant>

#include "foundation/data/KSDataScanner.h"
#include "foundation/image/KSImageProperties.h"
#include "platform/Format.h"

namespace {

// A name for a tag that KSImagePropertyKeyOfTag does not know; keyOfTag consults these after that
// function.
struct OwnName {
    uint16_t tag;
    const char* name;
};

// IFD0 tags that have no property key of the platform.
constexpr OwnName kIFD0Names[] = {
    {256, "ImageWidth"},        {257, "ImageHeight"},      {273, "PreviewImageStart"},
    {277, "SamplesPerPixel"},   {278, "RowsPerStrip"},     {284, "PlanarConfiguration"},
    {529, "YCbCrCoefficients"}, {531, "YCbCrPositioning"}, {532, "ReferenceBlackWhite"},
    {40091, "XPTitle"},         {40092, "XPComment"},      {40093, "XPAuthor"},
    {40094, "XPKeywords"},      {40095, "XPSubject"},      {50341, "PrintIM"},
};

// From here on, tags that convertScalar treats specially; the last one is used only to name its
// entry.
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagExposureTime = 33434;
constexpr uint16_t kTagExifVersion = 36864;
constexpr uint16_t kTagComponentsConfiguration = 37121;
constexpr uint16_t kTagUserComment = 37510;
constexpr uint16_t kTagFlashPixVersion = 40960;
// Its IFD is not followed, so the entry keeps the value stored under the tag.
constexpr uint16_t kTagInteroperability = 40965;

// Answers a key for every tag, so unknown entries are kept: 4660 becomes "0x1234". The first match
// wins, with the shared table ahead of the names given here.
std::string keyOfTag(KSImagePropertyIFD ifd, uint16_t tag) {
    if (const char* key = KSImagePropertyKeyOfTag(ifd, tag))
        return key;
    if (ifd == KSImagePropertyIFD::TIFF) {
        // The pointer tags take the keys of the property dictionaries, so a nested sub-IFD is
        // found under the same key in both kinds of result.
        if (tag == KSExifTagExifSubIFD)
            return KSImagePropertyExifDictionary;
        if (tag == KSExifTagGPSIFD)
            return KSImagePropertyGPSDictionary;
        for (const auto& own : kIFD0Names)
            if (own.tag == tag)
                return own.name;
    }
    if (ifd == KSImagePropertyIFD::Exif && tag == kTagInteroperability)
        return "ExifInteroperabilityOffset";
    return KSFormat("0x%X", unsigned(tag));
}

// The two terms stay apart so that convertScalar can choose by the denominator. A double holds
// 32-bit terms exactly.
struct Fraction {
    double numerator = 0;
    double denominator = 0;
};

// The scanner keeps rationals as "n/d" texts.
std::optional<Fraction> fractionOf(const DTValue& value) {
    if (value.intentValueType() != DTValueIntentTypeFraction)
        return std::nullopt;
    std::optional<std::string> text = value.stringValue();
    if (!text)
        return std::nullopt;
    const char* begin = text->c_str();
    char* end = nullptr;
    long long numerator = std::strtoll(begin, &end, 10);
    if (end == begin || *end != '/')
        return std::nullopt;
    // Without digits after the slash this is 0, so callers have to expect a zero denominator.
    long long denominator = std::strtoll(end + 1, nullptr, 10);
    return Fraction{double(numerator), double(denominator)};
}

// Windows writes its XP texts as UTF-16 in its (little-endian) block's
// order; exiftool writes them little-endian into big-endian blocks too. The
// block's order holds unless the zero bytes of Latin text say otherwise.
bool xpTextIsBigEndian(const platform::Bytes& bytes, bool blockBigEndian) {
    size_t evenZeros = 0, oddZeros = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Stops at the closing NUL unit, so that whatever follows the text does not sway the
        // count.
        if (bytes[i] == 0 && bytes[i + 1] == 0)
            break;
        evenZeros += bytes[i] == 0;
        oddZeros += bytes[i + 1] == 0;
    }
    // "Hi" stored as 48 00 69 00 has two zeros at odd places and none at even ones, hence
    // little-endian. Text without zero bytes, such as Chinese, ties at 0 and takes the block's
    // order.
    if (evenZeros != oddZeros)
        return evenZeros > oddZeros;
    return blockBigEndian;
}

// UTF-16 up to a closing NUL unit.
std::string textOfUTF16(const platform::Bytes& bytes, bool bigEndian) {
    // Decodes the units first, then writes them out as UTF-8. A spare last byte that makes no full
    // unit is ignored.
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit = bigEndian ? char16_t(bytes[i] << 8 | bytes[i + 1])
                                  : char16_t(bytes[i + 1] << 8 | bytes[i]);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // A surrogate pair is one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The index then moves on once more, or the second half would be taken for a
            // lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: 0xE9 becomes C3 A9. The longer forms below add 6 bits
            // per further byte.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Printable bytes as a text ("0230" of a version), else the bytes.
platform::Value textOfBytes(const platform::Bytes& bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        if (byte == 0)
            break;
        // One such byte before the first zero turns the whole value back into bytes, so 01 02 03
        // 00 is returned as a blob and not as a shortened text.
        if (byte < 0x20 || byte > 0x7E)
            return platform::Value(bytes);
        text += char(byte);
    }
    return platform::Value(text);
}

// The 8-byte character code comes first; ASCII and undefined comments are
// taken as texts, others as they are.
platform::Value userComment(const platform::Bytes& bytes) {
    if (bytes.size() < 8)
        return platform::Value(bytes);
    platform::Bytes body(bytes.begin() + 8, bytes.end());
    if (std::equal(bytes.begin(), bytes.begin() + 8, "ASCII\0\0\0") ||
        std::all_of(bytes.begin(), bytes.begin() + 8, [](uint8_t b) { return b == 0; })) {
        std::string text;
        // Drops zero bytes wherever they stand, not just at the end; the loop after it removes the
        // spaces used as padding.
        for (uint8_t byte : body)
            if (byte != 0)
                text += char(byte);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return platform::Value(text);
    }
    // Returned with the character code still in front, so the reader can tell the encoding.
    return platform::Value(bytes);
}

// The IFD selects the names and special cases, as a tag number means something only within its
// IFD. The byte order is used for the XP texts alone.
struct Context {
    KSImagePropertyIFD ifd;
    bool bigEndian;
};

// Nothing for a value that is to be left out.
std::optional<platform::Value> convertScalar(const DTValue& value, uint16_t tag,
                                             const Context& context) {
    // The special cases return before the general fraction rule at the end; a tag whose stored
    // type is not the expected blob falls through to it.
    bool ifd0 = context.ifd == KSImagePropertyIFD::TIFF;
    if (ifd0 && tag >= 40091 && tag <= 40095 && value.rawValueType() == DTValueRawTypeBlob) {
        platform::Bytes bytes = value.blobValue().value_or(platform::Bytes());
        return platform::Value(textOfUTF16(bytes, xpTextIsBigEndian(bytes, context.bigEndian)));
    }
    if (context.ifd == KSImagePropertyIFD::Exif) {
        switch (tag) {
        // Must return ahead of the fraction rule, which would turn "1/100" into 0.01.
        case kTagExposureTime:
            return value.valueObject(); // the "n/d" text as written
        case kTagExifVersion:
        case kTagFlashPixVersion:
        case kTagComponentsConfiguration:
            if (value.rawValueType() == DTValueRawTypeBlob)
                return textOfBytes(value.blobValue().value_or(platform::Bytes()));
            break;
        case kTagUserComment:
            if (value.rawValueType() == DTValueRawTypeBlob)
                return userComment(value.blobValue().value_or(platform::Bytes()));
            break;
        default:
            break;
        }
    }
    if (std::optional<Fraction> fraction = fractionOf(value)) {
        if (ifd0 && (tag == kTagXResolution || tag == kTagYResolution)) {
            // A zero denominator would make infinity or NaN: the resolution
            // is missing then.
            if (fraction->denominator == 0)
                return std::nullopt;
            double decimal = fraction->numerator / fraction->denominator;
            // A resolution is made decimal whatever its denominator, but a negative one keeps its
            // text.
            if (decimal >= 0)
                return platform::Value(decimal);
            return value.valueObject();
        }
        // Tested before the denominator, so 0/0 also gives 0.
        if (fraction->numerator == 0)
            return platform::Value(0.0);
        double d = fraction->denominator;
        // Only these denominators become decimals: 28/10 gives 2.8, whereas 1/3 stays the text
        // "1/3" and loses no precision.
        if (d == 1 || d == 10 || d == 100)
            return platform::Value(fraction->numerator / d);
    }
    return value.valueObject();
}

// Elements are converted one by one, and those left out shorten the array. A list is always
// answered, even when it ends up empty; only a single value can give nothing.
std::optional<platform::Value> convertValue(const KSExifValue& raw, uint16_t tag,
                                            const Context& context) {
    if (const auto* single = std::get_if<DTValue>(&raw))
        return convertScalar(*single, tag, context);
    const auto& values = std::get<std::vector<DTValue>>(raw);
    platform::Array out;
    for (const DTValue& each : values)
        if (std::optional<platform::Value> converted = convertScalar(each, tag, context))
            out.push_back(std::move(*converted));
    return platform::Value(std::move(out));
}

// Used when keys are not mapped: no special cases apply, and fractions stay "n/d" texts.
platform::Value plainValue(const KSExifValue& raw) {
    if (const auto* single = std::get_if<DTValue>(&raw))
        return single->valueObject();
    platform::Array out;
    for (const DTValue& each : std::get<std::vector<DTValue>>(raw))
        out.push_back(each.valueObject());
    return platform::Value(std::move(out));
}

// A read IFD before conversion: scanner values, and sub-IFDs already read.
struct RawIFD {
    KSExifDictionary entries;
    // Keyed by the IFD0 tag that held the offset; the dictionaries are already converted.
    std::map<uint16_t, platform::Dictionary> subIFDs;
};

platform::Dictionary convertIFD(const RawIFD& raw, const Context& context, bool mapKeys) {
    platform::Dictionary out;
    for (const auto& [tag, value] : raw.entries) {
        // Tag 271 gives "Make" when mapped and "271" otherwise.
        std::string key = mapKeys ? keyOfTag(context.ifd, tag) : KSFormat("%u", unsigned(tag));
        auto sub = raw.subIFDs.find(tag);
        // Checked before the unmapped branch, so sub-IFDs nest in both modes. A tag whose sub-IFD
        // was not read has no match here and keeps its plain offset.
        if (sub != raw.subIFDs.end()) {
            out[key] = sub->second;
            continue;
        }
        if (!mapKeys) {
            out[key] = plainValue(value);
            continue;
        }
        // When nothing comes back the key is left out altogether rather than set to null.
        if (std::optional<platform::Value> converted = convertValue(value, tag, context))
            out[key] = std::move(*converted);
    }
    return out;
}

// The offset a sub-IFD entry holds, when it is a 32-bit integer that
// points inside the block.
std::optional<uint64_t> subIFDOffset(const KSExifDictionary& ifd0, uint16_t tag,
                                     const KSDataScanner& scanner) {
    auto it = ifd0.find(tag);
    if (it == ifd0.end())
        return std::nullopt;
    const auto* value = std::get_if<DTValue>(&it->second);
    if (!value)
        return std::nullopt;
    int64_t offset = 0;
    // The accessor is signed, so offsets from 2147483648 up would come out negative; the cast to
    // unsigned restores them before widening.
    if (value->rawValueType() == DTValueRawTypeUInt32)
        offset = int64_t(uint32_t(value->int32ValueWithDefaultValue(0)));
    else if (value->rawValueType() == DTValueRawTypeInt32)
        offset = value->int32ValueWithDefaultValue(0);
    else
        return std::nullopt;
    if (offset <= 0 || !scanner.canScanAt(uint64_t(offset)))
        return std::nullopt;
    return uint64_t(offset);
}

// Takes its own copy of the scanner, so the caller's position does not move. Without a usable
// offset or after a failed scan nothing is stored, and IFD0 keeps the bare offset; a successful
// scan without entries stores an empty dictionary.
void addSubIFD(KSDataScanner scanner, RawIFD& ifd0, uint16_t tag, KSImagePropertyIFD kind,
               bool mapKeys) {
    std::optional<uint64_t> offset = subIFDOffset(ifd0.entries, tag, scanner);
    if (!offset)
        return;
    scanner.seekTo(*offset);
    std::optional<KSExifDictionary> entries;
    if (!scanner.scanExifIFD(&entries))
        return;
    RawIFD sub;
    if (entries)
        sub.entries = std::move(*entries);
    ifd0.subIFDs[tag] = convertIFD(sub, Context{kind, scanner.isBigEndian()}, mapKeys);
}

} // namespace

std::optional<platform::Dictionary> KSImageRawEXIFOfJPEGFile(const std::string& path, bool withEXIF,
                                                             bool withGPS, bool mapKeys) {
    std::optional<KSDataScanner> scanner = KSDataScanner::exifScannerOfJPEGFileAtPath(path);
    if (!scanner || scanner->isAtEnd())
        return std::nullopt;
    // A copy, because addSubIFD needs the scanner as it was opened.
    KSDataScanner ifd0Scanner = *scanner;
    if (!ifd0Scanner.seekToExifIFD0())
        return std::nullopt;
    std::optional<KSExifDictionary> entries;
    if (!ifd0Scanner.scanExifIFD(&entries))
        return std::nullopt;
    RawIFD ifd0;
    // A scan that succeeds without entries goes on with an empty IFD0, so the answer is an empty
    // dictionary; nothing is answered only when the block cannot be opened or scanned.
    if (entries)
        ifd0.entries = std::move(*entries);
    if (withEXIF)
        addSubIFD(*scanner, ifd0, KSExifTagExifSubIFD, KSImagePropertyIFD::Exif, mapKeys);
    if (withGPS)
        addSubIFD(*scanner, ifd0, KSExifTagGPSIFD, KSImagePropertyIFD::GPS, mapKeys);
    // Has to follow both calls above, since conversion picks up the sub-IFDs they stored.
    return convertIFD(ifd0, Context{KSImagePropertyIFD::TIFF, scanner->isBigEndian()}, mapKeys);
}
