/*
 * Converts both ways between a scanned EXIF block and property dictionaries. Three tables pair tag
 * numbers with dictionary keys and a kind; both directions work from them, so a new row is enough
 * for a tag to be read and written. Reading walks the scanned entries, looks each tag up and turns
 * the scanner's values into numbers, texts or arrays. Writing walks the tables instead, looks each
 * key up in the metadata, encodes the value as bytes into a libexif entry and lets libexif
 * serialise the whole. Values that do not fit their kind are mostly left out or written as zero,
 * without an error being reported.
 */
#include "foundation/image/KSImageProperties.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include "platform/CNumbers.h"
#include "platform/Format.h"

namespace {

// How a keyed entry is written; reading converts by the stored type.
enum class Kind : uint8_t {
    Ascii,
    Short,
    Long,
    // Unsigned: rationalOf writes a negative number as 0/1, so a value that may be negative needs
    // SRational.
    Rational,
    SRational,
    Byte,
    Undefined,
    Degrees,    // three rationals: degrees, minutes, seconds
    TimeStamp,  // three rationals: hours, minutes, seconds
    Version,    // four bytes
    ShortArray, // ISO speed ratings and the like
};

// One row of a table. When reading, the kind matters for Degrees, TimeStamp and Version alone; the
// other kinds take effect in addKeyed, when writing.
struct TagKey {
    uint16_t tag;
    const char* key;
    Kind kind;
};

// The row for tag 274 has to stay: KSImageEXIFBlockOfMetadata dereferences its lookup without a
// null check. Tags must be unique within a table, since findTag stops at the first match and
// writing adds one entry per row.
constexpr TagKey kTIFFKeys[] = {
    {259, "Compression", Kind::Short},
    {262, "PhotometricInterpretation", Kind::Short},
    {269, "DocumentName", Kind::Ascii},
    {270, "ImageDescription", Kind::Ascii},
    {271, "Make", Kind::Ascii},
    {272, "Model", Kind::Ascii},
    {274, "Orientation", Kind::Short},
    {282, "XResolution", Kind::Rational},
    {283, "YResolution", Kind::Rational},
    {296, "ResolutionUnit", Kind::Short},
    {301, "TransferFunction", Kind::ShortArray},
    {305, "Software", Kind::Ascii},
    {306, "DateTime", Kind::Ascii},
    {315, "Artist", Kind::Ascii},
    {316, "HostComputer", Kind::Ascii},
    {318, "WhitePoint", Kind::Rational},
    {319, "PrimaryChromaticities", Kind::Rational},
    {322, "TileWidth", Kind::Long},
    {323, "TileLength", Kind::Long},
    {33432, "Copyright", Kind::Ascii},
};

// The keys are matched as exact strings in both directions, so spellings such as
// "ISOSpeedLatitudeyyy" are part of the dictionary format; changing one would make existing
// dictionaries lose that entry when written.
constexpr TagKey kExifKeys[] = {
    {33434, "ExposureTime", Kind::Rational},
    {33437, "FNumber", Kind::Rational},
    {34850, "ExposureProgram", Kind::Short},
    {34852, "SpectralSensitivity", Kind::Ascii},
    {34855, "ISOSpeedRatings", Kind::ShortArray},
    {34856, "OECF", Kind::Undefined},
    {34864, "SensitivityType", Kind::Short},
    {34865, "StandardOutputSensitivity", Kind::Long},
    {34866, "RecommendedExposureIndex", Kind::Long},
    {34867, "ISOSpeed", Kind::Long},
    {34868, "ISOSpeedLatitudeyyy", Kind::Long},
    {34869, "ISOSpeedLatitudezzz", Kind::Long},
    {36864, "ExifVersion", Kind::Undefined},
    {36867, "DateTimeOriginal", Kind::Ascii},
    {36868, "DateTimeDigitized", Kind::Ascii},
    {37121, "ComponentsConfiguration", Kind::Undefined},
    {37122, "CompressedBitsPerPixel", Kind::Rational},
    {37377, "ShutterSpeedValue", Kind::SRational},
    {37378, "ApertureValue", Kind::Rational},
    {37379, "BrightnessValue", Kind::SRational},
    {37380, "ExposureBiasValue", Kind::SRational},
    {37381, "MaxApertureValue", Kind::Rational},
    {37382, "SubjectDistance", Kind::Rational},
    {37383, "MeteringMode", Kind::Short},
    {37384, "LightSource", Kind::Short},
    {37385, "Flash", Kind::Short},
    {37386, "FocalLength", Kind::Rational},
    {37396, "SubjectArea", Kind::ShortArray},
    {37500, "MakerNote", Kind::Undefined},
    {37510, "UserComment", Kind::Undefined},
    {37520, "SubsecTime", Kind::Ascii},
    {37521, "SubsecTimeOriginal", Kind::Ascii},
    {37522, "SubsecTimeDigitized", Kind::Ascii},
    {40960, "FlashPixVersion", Kind::Undefined},
    {40961, "ColorSpace", Kind::Short},
    {40962, "PixelXDimension", Kind::Long},
    {40963, "PixelYDimension", Kind::Long},
    {40964, "RelatedSoundFile", Kind::Ascii},
    {41483, "FlashEnergy", Kind::Rational},
    {41484, "SpatialFrequencyResponse", Kind::Undefined},
    {41486, "FocalPlaneXResolution", Kind::Rational},
    {41487, "FocalPlaneYResolution", Kind::Rational},
    {41488, "FocalPlaneResolutionUnit", Kind::Short},
    {41492, "SubjectLocation", Kind::ShortArray},
    {41493, "ExposureIndex", Kind::Rational},
    {41495, "SensingMethod", Kind::Short},
    {41728, "FileSource", Kind::Undefined},
    {41729, "SceneType", Kind::Undefined},
    {41730, "CFAPattern", Kind::Undefined},
    {41985, "CustomRendered", Kind::Short},
    {41986, "ExposureMode", Kind::Short},
    {41987, "WhiteBalance", Kind::Short},
    {41988, "DigitalZoomRatio", Kind::Rational},
    {41989, "FocalLenIn35mmFilm", Kind::Short},
    {41990, "SceneCaptureType", Kind::Short},
    {41991, "GainControl", Kind::Short},
    {41992, "Contrast", Kind::Short},
    {41993, "Saturation", Kind::Short},
    {41994, "Sharpness", Kind::Short},
    {41995, "DeviceSettingDescription", Kind::Undefined},
    {41996, "SubjectDistRange", Kind::Short},
    {42016, "ImageUniqueID", Kind::Ascii},
    {42032, "CameraOwnerName", Kind::Ascii},
    {42033, "BodySerialNumber", Kind::Ascii},
    {42034, "LensSpecification", Kind::Rational},
    {42035, "LensMake", Kind::Ascii},
    {42036, "LensModel", Kind::Ascii},
    {42037, "LensSerialNumber", Kind::Ascii},
    {42240, "Gamma", Kind::Rational},
};

// GPS tags are small numbers that have a meaning in the GPS IFD alone, which is why lookups are
// told the IFD and the tables are not merged. Signs are kept apart from the values: a latitude is
// stored without one, and LatitudeRef tells the hemisphere.
constexpr TagKey kGPSKeys[] = {
    {0, "GPSVersion", Kind::Version},
    {1, "LatitudeRef", Kind::Ascii},
    {2, "Latitude", Kind::Degrees},
    {3, "LongitudeRef", Kind::Ascii},
    {4, "Longitude", Kind::Degrees},
    {5, "AltitudeRef", Kind::Byte},
    {6, "Altitude", Kind::Rational},
    {7, "TimeStamp", Kind::TimeStamp},
    {8, "Satellites", Kind::Ascii},
    {9, "Status", Kind::Ascii},
    {10, "MeasureMode", Kind::Ascii},
    {11, "DOP", Kind::Rational},
    {12, "SpeedRef", Kind::Ascii},
    {13, "Speed", Kind::Rational},
    {14, "TrackRef", Kind::Ascii},
    {15, "Track", Kind::Rational},
    {16, "ImgDirectionRef", Kind::Ascii},
    {17, "ImgDirection", Kind::Rational},
    {18, "MapDatum", Kind::Ascii},
    {19, "DestLatitudeRef", Kind::Ascii},
    {20, "DestLatitude", Kind::Degrees},
    {21, "DestLongitudeRef", Kind::Ascii},
    {22, "DestLongitude", Kind::Degrees},
    {23, "DestBearingRef", Kind::Ascii},
    {24, "DestBearing", Kind::Rational},
    {25, "DestDistanceRef", Kind::Ascii},
    {26, "DestDistance", Kind::Rational},
    {27, "ProcessingMethod", Kind::Undefined},
    {28, "AreaInformation", Kind::Undefined},
    {29, "DateStamp", Kind::Ascii},
    {30, "Differental", Kind::Short},
    {31, "HPositioningError", Kind::Rational},
};

// Linear search; the pointer it returns refers to a constant table and so stays valid for the life
// of the program.
template <size_t N> const TagKey* findTag(const TagKey (&table)[N], uint16_t tag) {
    for (const auto& entry : table)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

// Picks the table by IFD. The return after the switch is reached only by a value outside the
// enumerators.
const TagKey* findTag(KSImagePropertyIFD ifd, uint16_t tag) {
    switch (ifd) {
    case KSImagePropertyIFD::TIFF:
        return findTag(kTIFFKeys, tag);
    case KSImagePropertyIFD::Exif:
        return findTag(kExifKeys, tag);
    case KSImagePropertyIFD::GPS:
        return findTag(kGPSKeys, tag);
    }
    return nullptr;
}

// ---- reading ----

// The scanner writes rationals as "n/d" texts.
std::optional<double> fractionValue(const DTValue& value) {
    // The declared type decides, not the look of the text: an ASCII entry that happens to read
    // "1/2" stays a text.
    if (value.intentValueType() != DTValueIntentTypeFraction)
        return std::nullopt;
    auto text = value.stringValue();
    if (!text)
        return std::nullopt;
    const char* begin = text->c_str();
    char* end = nullptr;
    double numerator = platform::cStrtod(begin, &end);
    // Parsing must have consumed a number and stopped right at the slash, otherwise the value is
    // handed on unconverted by plainValue.
    if (end == begin || *end != '/')
        return std::nullopt;
    double denominator = platform::cStrtod(end + 1, nullptr);
    // A zero denominator gives 0 rather than infinity or NaN, so "0/0" reads as 0, while "1/250"
    // reads as 0.004.
    return denominator == 0 ? 0.0 : numerator / denominator;
}

platform::Value plainValue(const DTValue& value) {
    if (auto fraction = fractionValue(value))
        return *fraction;
    return value.valueObject();
}

// Levels the two forms of a scanned entry, a single value or a list, into one list, so that
// convertEntry can decide by the number of components.
std::vector<platform::Value> plainValues(const KSExifValue& value) {
    std::vector<platform::Value> out;
    if (const auto* single = std::get_if<DTValue>(&value)) {
        out.push_back(plainValue(*single));
    } else {
        for (const auto& each : std::get<std::vector<DTValue>>(value))
            out.push_back(plainValue(each));
    }
    return out;
}

// The special kinds apply only when the entry has the expected number of components. An odd one,
// such as a latitude of two rationals, falls through to the general rule at the end and becomes a
// plain array of numbers.
platform::Value convertEntry(Kind kind, const KSExifValue& raw) {
    std::vector<platform::Value> values = plainValues(raw);
    if (kind == Kind::Degrees && values.size() == 3) {
        // 52, 30 and 36 give 52 + 0.5 + 0.01 = 52.51. No sign is applied here; the hemisphere
        // stays in the matching Ref entry.
        return values[0].doubleValue() + values[1].doubleValue() / 60 +
               values[2].doubleValue() / 3600;
    }
    if (kind == Kind::TimeStamp && values.size() == 3) {
        double seconds = values[2].doubleValue();
        // Written as a negated range so that NaN fails it too. 60 is let through for a leap
        // second; anything outside the range becomes 0 and the hours and minutes are kept.
        if (!(seconds >= 0 && seconds < 61))
            seconds = 0;
        // The remainders hold hours and minutes to two digits, and the seconds lose their
        // fraction: 59.9 is shown as 59.
        return KSFormat("%02d:%02d:%02d", int(values[0].int64Value() % 100),
                        int(values[1].int64Value() % 100), int(seconds));
    }
    // The version arrives as one blob and leaves as an array of small numbers, so bytes 2, 2, 0, 0
    // become [2, 2, 0, 0]. addVersion accepts that array again when writing.
    if (kind == Kind::Version && values.size() == 1 && values[0].isBytes()) {
        platform::Array digits;
        for (uint8_t byte : values[0].bytes())
            digits.push_back(platform::Value(int32_t(byte)));
        return digits;
    }
    // A lone value is stored bare, not as an array of one; valuesOf undoes this difference when
    // writing.
    if (values.size() == 1)
        return values[0];
    return platform::Array(values.begin(), values.end());
}

// Moves the caller's scanner past the entries it reads. A failed scan and an IFD without known
// tags both give an empty dictionary, which callers take as nothing to add.
platform::Dictionary readIFD(KSDataScanner& scanner, KSImagePropertyIFD ifd) {
    platform::Dictionary out;
    std::optional<KSExifDictionary> entries;
    if (!scanner.scanExifIFD(&entries) || !entries)
        return out;
    for (const auto& [tag, raw] : *entries) {
        const TagKey* key = findTag(ifd, tag);
        if (key)
            out[key->key] = convertEntry(key->kind, raw);
    }
    return out;
}

// The scanner is taken by value, so seeking here leaves the caller's position alone and the next
// sub-IFD can be sought from the same starting point.
void addSubIFD(KSDataScanner scanner, uint16_t tag, KSImagePropertyIFD ifd, const char* key,
               platform::Dictionary& properties) {
    if (!scanner.seekToExifSubIFDOfTag(tag))
        return;
    platform::Dictionary dictionary = readIFD(scanner, ifd);
    if (!dictionary.empty())
        properties[key] = std::move(dictionary);
}

// ---- writing ----

struct ExifDataDeleter {
    // Drops the one reference exif_data_new gave; with it go the entries and the thumbnail buffer
    // that the ExifData owns.
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// Little-endian. Values are encoded into entries as bytes straight away, so this order has to be
// the one set on the ExifData as well.
constexpr ExifByteOrder kOrder = EXIF_BYTE_ORDER_INTEL;

ExifRational rationalOf(double value) {
    // The negated comparison catches NaN along with negatives. 4e9 stays below the largest 32-bit
    // unsigned number, 4294967295, so the numerator cannot overflow.
    if (!(value >= 0) || value > 4e9)
        return {0, 1};
    uint32_t denominator = 1;
    // Tries denominators 1, 10, 100 and so on until the product is whole to within 1e-9. 2.8 stops
    // at 28/10 and is reduced to 14/5; 0.004 stops at 4/1000 and becomes 1/250; a third never gets
    // whole and ends as 333333/1000000. The last condition stops early for large values, before
    // the numerator would outgrow 32 bits.
    while (denominator < 1000000 &&
           std::fabs(value * denominator - std::round(value * denominator)) > 1e-9 &&
           value * denominator * 10 < 4e9)
        denominator *= 10;
    uint32_t numerator = uint32_t(std::llround(value * denominator));
    // A numerator rounded to 0 has the denominator itself as common divisor, so tiny values come
    // out as 0/1.
    uint32_t common = std::gcd(numerator, denominator);
    return {numerator / (common ? common : 1), denominator / (common ? common : 1)};
}

// The signed twin of rationalOf, with 2e9 as its bound because the numerator is a signed 32-bit
// number. The finite test is needed for NaN, which would pass the size comparison.
ExifSRational sRationalOf(double value) {
    if (!std::isfinite(value) || std::fabs(value) > 2e9)
        return {0, 1};
    int32_t denominator = 1;
    while (denominator < 1000000 &&
           std::fabs(value * denominator - std::round(value * denominator)) > 1e-9 &&
           std::fabs(value * denominator * 10) < 2e9)
        denominator *= 10;
    int32_t numerator = int32_t(std::llround(value * denominator));
    // std::gcd answers a non-negative number, so the sign stays in the numerator: -0.5 goes
    // through -5/10 to -1/2.
    int32_t common = std::gcd(numerator, denominator);
    return {numerator / (common ? common : 1), denominator / (common ? common : 1)};
}

// Adds an entry of `count` components of `format`; its bytes are zeroed for
// the caller to fill.
unsigned char* addEntry(ExifData* data, ExifIfd ifd, uint16_t tag, ExifFormat format,
                        size_t count) {
    // Null means that no entry was made, for no components, for more than 60000 bytes or for lack
    // of memory; callers then leave the value out. The tag must be new in its IFD, since libexif
    // keeps one entry per tag.
    size_t size = exif_format_get_size(format) * count;
    if (count == 0 || size > 60000)
        return nullptr;
    ExifEntry* entry = exif_entry_new();
    if (!entry)
        return nullptr;
    // From calloc because libexif releases entry data with its default memory functions, which use
    // free. The zeroing also supplies the closing NUL of texts.
    entry->data = static_cast<unsigned char*>(std::calloc(1, size));
    if (!entry->data) {
        exif_entry_unref(entry);
        return nullptr;
    }
    entry->tag = ExifTag(tag);
    entry->format = format;
    entry->components = count;
    entry->size = unsigned(size);
    exif_content_add_entry(data->ifd[ifd], entry);
    // Gives up our own reference only; the IFD took one when the entry was added. That keeps the
    // returned pointer valid for as long as the ExifData lives.
    exif_entry_unref(entry);
    return entry->data;
}

std::vector<platform::Value> valuesOf(const platform::Value& value) {
    if (value.isArray())
        return value.array();
    return {value};
}

// Numbers are accepted and written as their text. Other values, such as arrays and dictionaries,
// are skipped.
void addAscii(ExifData* data, ExifIfd ifd, uint16_t tag, const platform::Value& value) {
    if (!(value.isString() || value.isNumber()))
        return;
    std::string text = value.stringValue();
    // One byte more than the text is reserved and not copied over, so it stays zero: "abc" makes
    // an entry of 4 components.
    if (unsigned char* bytes = addEntry(data, ifd, tag, EXIF_FORMAT_ASCII, text.size() + 1))
        std::memcpy(bytes, text.data(), text.size());
}

// Takes raw bytes, the characters of a string (without a closing NUL) or numbers, each cut to its
// low 8 bits, so 258 becomes 2. When nothing usable is left the count is 0 and addEntry makes no
// entry.
void addBytes(ExifData* data, ExifIfd ifd, uint16_t tag, ExifFormat format,
              const platform::Value& value) {
    platform::Bytes bytes;
    if (value.isBytes())
        bytes = value.bytes();
    else if (value.isString())
        bytes.assign(value.string().begin(), value.string().end());
    else
        for (const auto& each : valuesOf(value))
            if (each.isNumber())
                bytes.push_back(uint8_t(each.int64Value()));
    if (unsigned char* out = addEntry(data, ifd, tag, format, bytes.size()))
        std::memcpy(out, bytes.data(), bytes.size());
}

void addNumbers(ExifData* data, ExifIfd ifd, uint16_t tag, Kind kind,
                const platform::Value& value) {
    std::vector<platform::Value> values;
    // Unusable elements are dropped before the entry is made, because its component count is fixed
    // from then on.
    for (const auto& each : valuesOf(value))
        if (each.isNumber() || each.isString())
            values.push_back(each);
    ExifFormat format = kind == Kind::Long        ? EXIF_FORMAT_LONG
                        : kind == Kind::Rational  ? EXIF_FORMAT_RATIONAL
                        : kind == Kind::SRational ? EXIF_FORMAT_SRATIONAL
                                                  : EXIF_FORMAT_SHORT;
    // Single-valued kinds keep just the first element. Rational is exempt because some of its tags
    // hold several, such as the four of LensSpecification.
    if (kind != Kind::ShortArray && kind != Kind::Rational && values.size() > 1)
        values.resize(1);
    unsigned char* out = addEntry(data, ifd, tag, format, values.size());
    if (!out)
        return;
    // 2 bytes for a short, 4 for a long, 8 for either rational; component i starts at i * step.
    size_t step = exif_format_get_size(format);
    for (size_t i = 0; i < values.size(); ++i) {
        unsigned char* at = out + i * step;
        if (format == EXIF_FORMAT_LONG)
            exif_set_long(at, kOrder, ExifLong(values[i].uint64Value()));
        else if (format == EXIF_FORMAT_RATIONAL)
            exif_set_rational(at, kOrder, rationalOf(values[i].doubleValue()));
        else if (format == EXIF_FORMAT_SRATIONAL)
            exif_set_srational(at, kOrder, sRationalOf(values[i].doubleValue()));
        else
            exif_set_short(at, kOrder, ExifShort(values[i].int64Value()));
    }
}

// Degrees as whole degrees, whole minutes and seconds in ten-thousandths.
void addDegrees(ExifData* data, ExifIfd ifd, uint16_t tag, const platform::Value& value) {
    if (!value.isNumber() && !value.isString())
        return;
    // The sign is dropped because the format stores unsigned rationals; the hemisphere has to come
    // from the dictionary's own Ref key.
    double degrees = std::fabs(value.doubleValue());
    // Refuses NaN as well as angles over 360.
    if (!(degrees <= 360))
        return;
    // 52.51 splits into 52 degrees, 30 minutes (0.51 * 60 = 30.6, floored) and 36 seconds, written
    // as 360000/10000. Rounding the last step absorbs the small error of the floating-point
    // subtraction.
    double whole = std::floor(degrees);
    double minutes = std::floor((degrees - whole) * 60);
    double seconds = ((degrees - whole) * 60 - minutes) * 60;
    unsigned char* out = addEntry(data, ifd, tag, EXIF_FORMAT_RATIONAL, 3);
    if (!out)
        return;
    // A rational is two 32-bit numbers, so the three components lie at bytes 0, 8 and 16.
    exif_set_rational(out, kOrder, {ExifLong(whole), 1});
    exif_set_rational(out + 8, kOrder, {ExifLong(minutes), 1});
    exif_set_rational(out + 16, kOrder, {ExifLong(std::llround(seconds * 10000)), 10000});
}

// "HH:mm:ss" with optional fraction digits.
void addTimeStamp(ExifData* data, ExifIfd ifd, uint16_t tag, const platform::Value& value) {
    if (!value.isString())
        return;
    unsigned hours = 0, minutes = 0;
    double seconds = 0;
    platform::CNumbersScope cNumbers; // the fraction is written with "."
    // All three fields must parse and lie in range, or no entry is written. %u lets a minus sign
    // through, but the number wraps to a huge one that the range test rejects.
    if (std::sscanf(value.string().c_str(), "%u:%u:%lf", &hours, &minutes, &seconds) != 3 ||
        hours > 23 || minutes > 59 || !(seconds >= 0 && seconds < 61))
        return;
    unsigned char* out = addEntry(data, ifd, tag, EXIF_FORMAT_RATIONAL, 3);
    if (!out)
        return;
    exif_set_rational(out, kOrder, {hours, 1});
    exif_set_rational(out + 8, kOrder, {minutes, 1});
    // Seconds are kept in millionths: "12:34:56.5" stores 56500000/1000000.
    exif_set_rational(out + 16, kOrder, {ExifLong(std::llround(seconds * 1000000)), 1000000});
}

void addVersion(ExifData* data, ExifIfd ifd, uint16_t tag, const platform::Value& value) {
    platform::Bytes bytes;
    if (value.isString()) { // "2.2.0.0"
        unsigned part[4] = {0, 0, 0, 0};
        // Parts the text lacks keep their zero, so "2.3" writes the bytes 2, 3, 0, 0.
        std::sscanf(value.string().c_str(), "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]);
        for (unsigned p : part)
            bytes.push_back(uint8_t(p));
        addBytes(data, ifd, tag, EXIF_FORMAT_BYTE, platform::Value(bytes));
    } else {
        // Covers blobs and the number array that convertEntry produces.
        addBytes(data, ifd, tag, EXIF_FORMAT_BYTE, value);
    }
}

// Sends the value to the writer of its kind; each writer checks the value's type itself. The
// numeric kinds share the default branch, where addNumbers derives the EXIF format from the kind.
void addKeyed(ExifData* data, ExifIfd ifd, const TagKey& key, const platform::Value& value) {
    switch (key.kind) {
    case Kind::Ascii:
        return addAscii(data, ifd, key.tag, value);
    case Kind::Byte:
        return addBytes(data, ifd, key.tag, EXIF_FORMAT_BYTE, value);
    case Kind::Undefined:
        return addBytes(data, ifd, key.tag, EXIF_FORMAT_UNDEFINED, value);
    case Kind::Degrees:
        return addDegrees(data, ifd, key.tag, value);
    case Kind::TimeStamp:
        return addTimeStamp(data, ifd, key.tag, value);
    case Kind::Version:
        return addVersion(data, ifd, key.tag, value);
    default:
        return addNumbers(data, ifd, key.tag, key.kind, value);
    }
}

// Goes by the table, not by the dictionary, so keys without a row are ignored. The default skipTag
// of -1 matches no row, as tags are unsigned 16-bit numbers.
template <size_t N>
void addDictionary(ExifData* data, ExifIfd ifd, const TagKey (&table)[N],
                   const platform::Value& dictionary, int skipTag = -1) {
    if (!dictionary.isDictionary())
        return;
    for (const auto& key : table)
        if (key.tag != skipTag && dictionary.contains(key.key))
            addKeyed(data, ifd, key, dictionary[key.key]);
}

void addThumbnail(ExifData* data, const platform::Bytes& thumbnail) {
    // Allocated with malloc because the ExifData owns this buffer from here on and frees it. On
    // saving, libexif writes the offset and length entries of IFD1 for it, so only the compression
    // entry is added by hand.
    data->data = static_cast<unsigned char*>(std::malloc(thumbnail.size()));
    if (!data->data)
        return;
    std::memcpy(data->data, thumbnail.data(), thumbnail.size());
    data->size = unsigned(thumbnail.size());
    if (unsigned char* out = addEntry(data, EXIF_IFD_1, 0x0103, EXIF_FORMAT_SHORT, 1))
        exif_set_short(out, kOrder, 6); // JPEG compression
}

} // namespace

const char* KSImagePropertyKeyOfTag(KSImagePropertyIFD ifd, uint16_t tag) {
    const TagKey* key = findTag(ifd, tag);
    return key ? key->key : nullptr;
}

void KSImagePropertiesAddEXIFOfScanner(KSDataScanner scanner, platform::Dictionary& properties) {
    // Works on a copy, since reading IFD0 moves the scanner and the sub-IFDs are sought from the
    // original position.
    KSDataScanner ifd0 = scanner;
    if (!ifd0.seekToExifIFD0())
        return;
    platform::Dictionary tiff = readIFD(ifd0, KSImagePropertyIFD::TIFF);
    // Has to come before the move below, which hands the dictionary's contents over to the
    // properties. An orientation that is not a number stays in the TIFF dictionary alone.
    auto orientation = tiff.find("Orientation");
    if (orientation != tiff.end() && orientation->second.isNumber())
        properties[KSImagePropertyOrientation] = orientation->second;
    if (!tiff.empty())
        properties[KSImagePropertyTIFFDictionary] = std::move(tiff);
    addSubIFD(scanner, KSExifTagExifSubIFD, KSImagePropertyIFD::Exif, KSImagePropertyExifDictionary,
              properties);
    addSubIFD(scanner, KSExifTagGPSIFD, KSImagePropertyIFD::GPS, KSImagePropertyGPSDictionary,
              properties);
}

std::optional<platform::Bytes> KSImageEXIFThumbnailOfScanner(KSDataScanner scanner) {
    std::optional<KSExifDictionary> ifd0;
    uint32_t next = 0;
    // The order of the tests matters: in TIFF the offset of the next IFD follows directly after
    // the entries of IFD0, so these must be scanned first. An offset of 0 means there is no
    // further IFD, and one below 8 would point into the TIFF header.
    if (!scanner.seekToExifIFD0() || !scanner.scanExifIFD(&ifd0) || !scanner.scanUInt32(&next) ||
        next < 8 || !scanner.canScanAt(next))
        return std::nullopt;
    scanner.seekTo(next);
    std::optional<KSExifDictionary> ifd1;
    if (!scanner.scanExifIFD(&ifd1) || !ifd1)
        return std::nullopt;
    // Answers a single non-negative number. The default of -1 makes values that are not integers
    // drop out along with negative ones.
    auto number = [&](uint16_t tag) -> std::optional<uint64_t> {
        auto it = ifd1->find(tag);
        if (it == ifd1->end())
            return std::nullopt;
        const auto* value = std::get_if<DTValue>(&it->second);
        if (!value)
            return std::nullopt;
        int64_t n = value->int64ValueWithDefaultValue(-1);
        return n < 0 ? std::nullopt : std::optional<uint64_t>(uint64_t(n));
    };
    auto offset = number(0x0201), length = number(0x0202);
    // Only the start is checked here; a length that runs past the data is left to scanDataLength
    // to refuse.
    if (!offset || !length || *length == 0 || !scanner.canScanAt(*offset))
        return std::nullopt;
    scanner.seekTo(*offset);
    std::optional<platform::Bytes> bytes;
    if (!scanner.scanDataLength(&bytes, *length))
        return std::nullopt;
    return bytes;
}

std::optional<platform::Bytes> KSImageEXIFBlockOfMetadata(const platform::Dictionary& metadata,
                                                          const platform::Bytes* thumbnail) {
    std::unique_ptr<ExifData, ExifDataDeleter> data(exif_data_new());
    if (!data)
        return std::nullopt;
    // Set before any entry is added, because addEntry's callers write their bytes in this order
    // already.
    exif_data_set_byte_order(data.get(), kOrder);
    // The option lets libexif add, remove or convert entries to suit the specification; with it
    // off, they stay as encoded here.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    platform::Value root(metadata);
    // The top-level orientation wins over the TIFF dictionary's.
    const platform::Value& top = root[KSImagePropertyOrientation];
    int skip = -1;
    // Only the eight defined orientations count. With 6 here and 1 in the TIFF dictionary, 6 is
    // written and the TIFF row skipped, so the tag is added once; with 0 here, the dictionary's 1
    // is used.
    if (top.isNumber() && top.int64Value() >= 1 && top.int64Value() <= 8) {
        addKeyed(data.get(), EXIF_IFD_0, *findTag(kTIFFKeys, 274), top);
        skip = 274;
    }
    addDictionary(data.get(), EXIF_IFD_0, kTIFFKeys, root[KSImagePropertyTIFFDictionary], skip);
    addDictionary(data.get(), EXIF_IFD_EXIF, kExifKeys, root[KSImagePropertyExifDictionary]);
    addDictionary(data.get(), EXIF_IFD_GPS, kGPSKeys, root[KSImagePropertyGPSDictionary]);
    if (thumbnail && !thumbnail->empty())
        addThumbnail(data.get(), *thumbnail);
    // The thumbnail lives outside the entry lists, so it is counted separately. Without this test
    // libexif would still produce a header with an empty IFD0.
    bool empty = data->size == 0;
    for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd)
        empty = empty && data->ifd[ifd]->count == 0;
    if (empty)
        return std::nullopt;
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    // libexif allocates the buffer and leaves it to the caller, hence the free on both paths
    // below; freeing null does nothing.
    exif_data_save_data(data.get(), &saved, &size);
    if (!saved || size == 0) {
        std::free(saved);
        return std::nullopt;
    }
    platform::Bytes block(saved, saved + size);
    std::free(saved);
    return block;
}
