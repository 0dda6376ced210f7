/*
 * Reads, answers and writes the property dictionaries of photos, and patches GPS references inside
 * JPEG files. A read goes from the URL to the file's bytes and the decoder's properties, then to a
 * second pass over the raw EXIF block that runs only when a date is missing or XP texts are
 * wanted. The fill uses the same date writer that callers use, so filled and written dates have
 * one format. The small helpers at the top treat a missing dictionary, a missing key and a wrong
 * type alike, which lets the functions below chain lookups without checks. The southern-latitude
 * repair stands apart: it takes no dictionary and changes single bytes in the file.
 */
#include "foundation/image/KSImageMetadata.h"

#include <cmath>
#include <ctime>
#include <exception>

#include "foundation/data/KSDataScanner.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSImageRawEXIF.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"

namespace {

constexpr int8_t kEXIFDateFormat = 22; // "yyyy:MM:dd HH:mm:ss", UTC

// Each name serves twice: as a top-level key of the raw dictionary and as the key written into the
// TIFF dictionary.
const char* const kXPTags[] = {"XPTitle", "XPComment", "XPAuthor", "XPKeywords", "XPSubject"};

// A sub-dictionary; null when it is missing or no dictionary.
const platform::Dictionary* subDictionary(const platform::Dictionary& properties, const char* key) {
    // The result points into storage held by the properties, so it must not be used after that
    // entry has been replaced.
    auto it = properties.find(key);
    if (it == properties.end() || !it->second.isDictionary())
        return nullptr;
    return &it->second.dictionary();
}

// Accepts a null dictionary, so the result of subDictionary can be passed straight in.
const platform::Value* entryOf(const platform::Dictionary* dictionary, const char* key) {
    if (!dictionary)
        return nullptr;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

// A value of another type counts as missing, but an empty string is returned as present. Callers
// that need real content test the result with isNonEmptyText.
std::optional<std::string> textOf(const platform::Dictionary* dictionary, const char* key) {
    const platform::Value* value = entryOf(dictionary, key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->string();
}

bool isNonEmptyText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// A copy of a sub-dictionary to change and put back in place of the old.
platform::Dictionary copyOfSubDictionary(const platform::Dictionary& properties, const char* key) {
    // Starting from an empty dictionary when there is none lets the writers add their keys and
    // store the result without asking whether the section existed.
    const platform::Dictionary* existing = subDictionary(properties, key);
    return existing ? *existing : platform::Dictionary();
}

// One coordinate of a GPS dictionary, e.g. "Latitude" with "LatitudeRef".
struct SignedDegrees {
    // Means something only when `present` is true; a 0 by itself may just be the default.
    double value = 0;
    bool present = false;
};

// Joins an unsigned magnitude with its hemisphere letter: 33.5 with "S" gives -33.5, with "N"
// 33.5. A value without a reference is reported as absent, since its sign would be unknown.
SignedDegrees degreesOf(const platform::Dictionary& gps, const char* key, const char* refKey,
                        const char* negative) {
    const platform::Value* value = entryOf(&gps, key);
    const platform::Value* ref = entryOf(&gps, refKey);
    if (!value || !value->isNumber() || !ref || ref->isNull())
        return {};
    double degrees = value->doubleValue();
    if (ref->isString() && ref->string() == negative)
        degrees = -degrees;
    return {degrees, true};
}

// Both axes must be present, as half a position is of no use. The range is not checked here; that
// is left to the caller.
std::optional<TRLocationCoordinate> coordinateOf(const platform::Dictionary& gps,
                                                 const char* latitude, const char* latitudeRef,
                                                 const char* longitude, const char* longitudeRef) {
    SignedDegrees lat = degreesOf(gps, latitude, latitudeRef, "S");
    SignedDegrees lng = degreesOf(gps, longitude, longitudeRef, "W");
    if (!lat.present || !lng.present)
        return std::nullopt;
    return TRLocationCoordinateMake(lat.value, lng.value);
}

// "HH:mm:ss.SSSSSS" and "yyyy:MM:dd" of a date in UTC.
std::optional<std::pair<std::string, std::string>> gpsStampsOfDate(double date) {
    // Rejects values that the cast to a 64-bit integer below could not represent, NaN and infinity
    // among them.
    if (!std::isfinite(date) || std::fabs(date) > 1e14)
        return std::nullopt;
    // Rounding down rather than towards zero keeps the fraction non-negative for dates before
    // 1970: -0.25 splits into -1 and 750000 microseconds, which reads 23:59:59.750000 on
    // 1969:12:31.
    double whole = std::floor(date);
    int64_t micros = std::llround((date - whole) * 1e6);
    auto seconds = int64_t(whole);
    // Rounding can reach a full second: 5.9999997 gives 5 and 1000000 microseconds, which would
    // print seven digits. The carry turns it into 6 and 0.
    if (micros >= 1000000) {
        micros -= 1000000;
        seconds += 1;
    }
    std::time_t time = std::time_t(seconds);
    std::tm parts{};
    if (!gmtime_r(&time, &parts))
        return std::nullopt;
    std::string timeStamp = KSFormat("%02d:%02d:%02d.%06lld", parts.tm_hour, parts.tm_min,
                                     parts.tm_sec, (long long)micros);
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 print as 2025:01.
    std::string dateStamp = KSFormat("%04lld:%02d:%02d", (long long)parts.tm_year + 1900,
                                     parts.tm_mon + 1, parts.tm_mday);
    return std::make_pair(timeStamp, dateStamp);
}

// Fills the date from the raw block when the decoder found none; true when
// one was written.
bool fillDateFromRaw(platform::Dictionary& properties, const platform::Dictionary& raw) {
    // The text is chosen by being non-empty, before it is parsed. If the chosen one does not
    // parse, the later candidates are not tried and nothing is written.
    std::optional<std::string> text = textOf(&raw, "DateTime");
    if (!isNonEmptyText(text)) {
        const platform::Dictionary* exif = subDictionary(raw, KSImagePropertyExifDictionary);
        text = textOf(exif, "DateTimeOriginal");
        if (!isNonEmptyText(text))
            text = textOf(exif, "DateTimeDigitized");
    }
    if (!isNonEmptyText(text))
        return false;
    std::optional<double> date = KSMeasurementFormatter::dateFromEXIFTimeString(text);
    // The text is parsed and formatted anew instead of being copied, so KSImageMetadataSetDate
    // puts the same text into all three date entries.
    return date && KSImageMetadataSetDate(&properties, date);
}

// Copies the non-empty XP texts over entries of the same name and keeps the other TIFF entries.
// The result tells whether at least one text was copied.
bool copyXPTagsFromRaw(platform::Dictionary& properties, const platform::Dictionary& raw) {
    platform::Dictionary tiff = copyOfSubDictionary(properties, KSImagePropertyTIFFDictionary);
    bool set = false;
    for (const char* tag : kXPTags) {
        std::optional<std::string> text = textOf(&raw, tag);
        if (isNonEmptyText(text)) {
            tiff[tag] = *text;
            set = true;
        }
    }
    // Without this test, a picture that has neither TIFF data nor XP texts would gain an empty
    // TIFF dictionary.
    if (!tiff.empty())
        properties[KSImagePropertyTIFFDictionary] = std::move(tiff);
    return set;
}

// The GPS sub-IFD entries GPSLatitudeRef and GPSDestLatitudeRef.
constexpr uint16_t kGPSTagLatitudeRef = 1;
constexpr uint16_t kGPSTagDestLatitudeRef = 19;

// One 12-byte IFD entry: two bytes of tag, two of format, four of count and a four-byte value
// field, of which only the first byte is kept.
struct GPSEntry {
    uint16_t tag = 0;
    uint16_t format = 0;
    uint32_t count = 0;
    uint8_t firstValueByte = 0;
    uint64_t valueOffset = 0; // in the TIFF block
};

// The scanner spans the EXIF block only, so a count larger than the IFD
// ends the walk at the block's end instead of reading on into image data.
bool scanGPSEntry(KSDataScanner& scanner, GPSEntry* entry) {
    // Must be taken before the scans move the position. The value field follows tag, format and
    // count, 2 + 2 + 4 bytes, so an entry at 100 has its value at 108.
    entry->valueOffset = scanner.currentOffset() + 8;
    // The remaining value bytes are read only to leave the scanner at the start of the next entry.
    uint8_t rest[3];
    return scanner.scanUInt16(&entry->tag) && scanner.scanUInt16(&entry->format) &&
           scanner.scanUInt32(&entry->count) && scanner.scanUInt8(&entry->firstValueByte) &&
           scanner.scanUInt8(&rest[0]) && scanner.scanUInt8(&rest[1]) &&
           scanner.scanUInt8(&rest[2]);
}

// A reference text held in the value field itself; a longer one's value
// field is an offset, which must not be patched.
bool isInlineNorthRef(const GPSEntry& entry) {
    // ASCII counts include the closing zero, so a plain "N" has count 2, and up to four bytes fit
    // in the field. A reference that already reads "S" does not match, so a repeated repair writes
    // nothing.
    return (entry.tag == kGPSTagLatitudeRef || entry.tag == kGPSTagDestLatitudeRef) &&
           entry.format == KSExifFormatASCII && entry.count >= 1 && entry.count <= 4 &&
           entry.firstValueByte == 'N';
}

// Walks the GPS entries through the scanner and writes through the file handle. Returns the number
// of bytes changed, from 0 to 2.
int patchNorthRefs(platform::FileHandle& handle) {
    uint64_t tiffOffset = 0;
    std::optional<KSDataScanner> scanner =
        KSDataScanner::exifScannerOfJPEGFileHandlerOutOffsetInFile(handle, &tiffOffset);
    // In a JPEG the TIFF block comes after the file's start marker, so an offset of 0 cannot be a
    // real position.
    if (!scanner || scanner->isAtEnd() || tiffOffset == 0)
        return 0;
    if (!scanner->seekToExifSubIFDOfTag(KSExifTagGPSIFD))
        return 0;
    // An IFD opens with its 16-bit entry count, and the entries follow directly.
    uint16_t count = 0;
    if (!scanner->scanUInt16(&count))
        return 0;
    int patched = 0;
    static constexpr uint8_t south = 'S';
    // Only two tags can match, so the walk stops once both have been patched.
    for (uint32_t i = 0; i < count && patched < 2; ++i) {
        GPSEntry entry;
        if (!scanGPSEntry(*scanner, &entry))
            break;
        if (!isInlineNorthRef(entry))
            continue;
        // The entry's offset counts from the TIFF block, the handle's from the start of the file:
        // a block at 12 and a value at 108 give file offset 120. A failed seek or write ends the
        // walk but keeps the count of bytes already written.
        if (handle.seekToFileOffset(tiffOffset + entry.valueOffset) < 0 ||
            !handle.writeBytes(&south, 1))
            break;
        ++patched;
    }
    if (patched > 0)
        handle.synchronizeFile();
    return patched;
}

} // namespace

std::optional<platform::Dictionary> KSImageMetadataOfURL(const std::string& url, bool fillDate,
                                                         bool withXPTags, KSError* error) {
    // Returns without setting `error`, as does a file whose bytes yield no properties. A caller
    // can therefore get no result and no error.
    if (url.empty())
        return std::nullopt;
    std::string path = KSURL::path(url);
    // A URL that yields no path takes the same way as an unreadable file and does set the error.
    std::optional<platform::Bytes> file = path.empty() ? std::nullopt : KSImageCodecReadFile(path);
    if (!file) {
        KSLogError("Image Can not be read from URL before getting metainfo. %@", url);
        KSSetError(error, KSError(KSErrorDomainKSMediaUltility, KSMediaErrorUnreadableImage));
        return std::nullopt;
    }
    platform::Dictionary properties = KSImageCodecPropertiesOfBytes(file->data(), file->size());
    if (properties.empty())
        return std::nullopt;
    // Set before the fill, so the size is there whether the fill returns these properties or a
    // changed copy.
    properties[KSImagePropertyFileSize] = uint64_t(file->size());
    // Releases the file's bytes before the raw pass, which works from the path and does not need
    // them.
    file.reset();

    return KSImageMetadataFillFromRawEXIF(properties, path, fillDate, withXPTags);
}

platform::Dictionary KSImageMetadataFillFromRawEXIF(const platform::Dictionary& properties,
                                                    const std::string& path, bool fillDate,
                                                    bool withXPTags) {
    // The date counts as missing only when TIFF DateTime and both EXIF dates are absent or empty.
    // One usable text among them is enough to leave all three alone.
    bool dateMissing = fillDate && !isNonEmptyText(KSImageMetadataDateText(properties));
    if (!dateMissing && !withXPTags)
        return properties;
    std::optional<platform::Dictionary> raw =
        KSImageRawEXIFOfJPEGFile(path, dateMissing, false, true);
    if (!raw || raw->empty())
        return properties;

    platform::Dictionary copy = properties;
    bool changed = false;
    if (dateMissing)
        changed = fillDateFromRaw(copy, *raw);
    // The call stands left of the `||` on purpose: the other way round, a filled date would
    // short-circuit it and the XP texts would not be copied.
    if (withXPTags)
        changed = copyXPTagsFromRaw(copy, *raw) || changed;
    return changed ? copy : properties;
}

std::optional<platform::Dictionary> KSImageMetadataOfURLWithDateFix(const std::string& url,
                                                                    KSError* error) {
    return KSImageMetadataOfURL(url, true, false, error);
}

TRLocationCoordinate KSImageMetadataCoordinate(const platform::Dictionary& properties) {
    const platform::Dictionary* gps = subDictionary(properties, KSImagePropertyGPSDictionary);
    if (!gps)
        return TRLocationCoordinateInvalid;
    // Latitude 33.5 "S" with longitude 151.2 "E" reads as (-33.5, 151.2). A missing reference on
    // either axis sends the lookup on to the destination.
    std::optional<TRLocationCoordinate> primary =
        coordinateOf(*gps, "Latitude", "LatitudeRef", "Longitude", "LongitudeRef");
    if (primary && TRLocationCoordinateIsValid(*primary))
        return *primary;
    std::optional<TRLocationCoordinate> destination =
        coordinateOf(*gps, "DestLatitude", "DestLatitudeRef", "DestLongitude", "DestLongitudeRef");
    return destination ? *destination : TRLocationCoordinateInvalid;
}

std::optional<double> KSImageMetadataAltitude(const platform::Dictionary& properties) {
    const platform::Dictionary* gps = subDictionary(properties, KSImagePropertyGPSDictionary);
    const platform::Value* altitude = entryOf(gps, "Altitude");
    if (!altitude || !altitude->isNumber())
        return std::nullopt;
    // Without a reference the altitude counts as above sea level. The number form is the one
    // KSImageGPSMetadata writes; 12.5 with reference 1 gives -12.5.
    const platform::Value* ref = entryOf(gps, "AltitudeRef");
    bool below = ref && ((ref->isString() && ref->string() == "1") ||
                         (ref->isNumber() && ref->doubleValue() == 1));
    return below ? -altitude->doubleValue() : altitude->doubleValue();
}

std::optional<double> KSImageMetadataImageDirection(const platform::Dictionary& properties,
                                                    bool* isTrueNorth) {
    const platform::Dictionary* gps = subDictionary(properties, KSImagePropertyGPSDictionary);
    // Set before the direction is looked up, so the flag has a defined value even when no
    // direction is returned. Without a GPS dictionary it is false.
    if (isTrueNorth)
        *isTrueNorth = textOf(gps, "ImgDirectionRef") == std::optional<std::string>("T");
    const platform::Value* direction = entryOf(gps, "ImgDirection");
    if (!direction || !direction->isNumber())
        return std::nullopt;
    return direction->doubleValue();
}

std::optional<std::string> KSImageMetadataDateText(const platform::Dictionary& properties) {
    std::optional<std::string> dateTime =
        textOf(subDictionary(properties, KSImagePropertyTIFFDictionary), "DateTime");
    if (isNonEmptyText(dateTime))
        return dateTime;
    const platform::Dictionary* exif = subDictionary(properties, KSImagePropertyExifDictionary);
    // Here the result is absent or an empty text, and the last fallback below can be empty too, so
    // callers must test for content and not just presence.
    if (!exif)
        return dateTime;
    std::optional<std::string> original = textOf(exif, "DateTimeOriginal");
    if (isNonEmptyText(original))
        return original;
    return textOf(exif, "DateTimeDigitized");
}

bool KSImageMetadataSetPixelSizeAndOrientation(platform::Dictionary* properties,
                                               int64_t orientation, uint64_t width,
                                               uint64_t height) {
    if (!properties)
        return false;
    // The picture's own orientation value is converted to the EXIF number, which is then stored
    // both at the top level and in the TIFF dictionary so that the two agree.
    auto exifOrientation = int32_t(KSEXIFOrientationFromImageOrientation(orientation));
    (*properties)[KSImagePropertyPixelWidth] = width;
    (*properties)[KSImagePropertyPixelHeight] = height;
    (*properties)[KSImagePropertyOrientation] = exifOrientation;
    platform::Dictionary exif = copyOfSubDictionary(*properties, KSImagePropertyExifDictionary);
    // The EXIF copies are narrowed to 32 bits, while the top-level width and height keep all 64.
    exif["PixelXDimension"] = uint32_t(width);
    exif["PixelYDimension"] = uint32_t(height);
    (*properties)[KSImagePropertyExifDictionary] = std::move(exif);
    platform::Dictionary tiff = copyOfSubDictionary(*properties, KSImagePropertyTIFFDictionary);
    tiff["Orientation"] = exifOrientation;
    (*properties)[KSImagePropertyTIFFDictionary] = std::move(tiff);
    return true;
}

platform::Dictionary KSImageGPSMetadata(bool alsoAsDestination, std::optional<double> date,
                                        double latitude, double longitude, float altitude,
                                        float speed, double course, double heading) {
    platform::Dictionary gps;
    gps["GPSVersion"] = "2.2.0.0";
    // The entries hold magnitudes, with the sign moved into the letter: -33.5 becomes "S" and
    // 33.5, which degreesOf turns back. Zero counts as "N" and "E".
    if (TRLocationCoordinateIsValid(TRLocationCoordinateMake(latitude, longitude))) {
        const char* latitudeRef = latitude >= 0 ? "N" : "S";
        const char* longitudeRef = longitude >= 0 ? "E" : "W";
        gps["LatitudeRef"] = latitudeRef;
        gps["Latitude"] = std::fabs(latitude);
        gps["LongitudeRef"] = longitudeRef;
        gps["Longitude"] = std::fabs(longitude);
        if (alsoAsDestination) {
            gps["DestLatitudeRef"] = latitudeRef;
            gps["DestLatitude"] = std::fabs(latitude);
            gps["DestLongitudeRef"] = longitudeRef;
            gps["DestLongitude"] = std::fabs(longitude);
        }
    }
    if (date) {
        if (auto stamps = gpsStampsOfDate(*date)) {
            gps["TimeStamp"] = stamps->first;
            gps["DateStamp"] = stamps->second;
        }
    }
    if (std::isfinite(altitude)) {
        // The sign goes into the reference, 1 for below sea level, so -12.5 is stored as 1 and
        // 12.5.
        gps["AltitudeRef"] = uint8_t(altitude < 0 ? 1 : 0);
        gps["Altitude"] = std::fabs(altitude);
    }
    // NaN already fails the comparison; the finite test is there to keep out positive infinity.
    // The same holds for course and heading.
    if (speed >= 0 && std::isfinite(speed)) {
        gps["SpeedRef"] = "K";
        // "K" means kilometres per hour, hence the factor from metres per second: 10 is stored as
        // 36.
        gps["Speed"] = double(speed) * 3.6;
    }
    if (course >= 0 && std::isfinite(course)) {
        gps["TrackRef"] = "T";
        gps["Track"] = course;
    }
    if (heading >= 0 && std::isfinite(heading)) {
        gps["ImgDirectionRef"] = "T";
        gps["ImgDirection"] = heading;
    }
    platform::Dictionary out;
    out[KSImagePropertyGPSDictionary] = std::move(gps);
    return out;
}

// Replaces the whole GPS dictionary, unlike the other writers, which merge into what is there.
// Earlier GPS entries do not survive, even when a value is left out this time.
bool KSImageMetadataSetGPS(platform::Dictionary* properties, bool alsoAsDestination,
                           std::optional<double> date, double latitude, double longitude,
                           float altitude, float speed, double course, double heading) {
    if (!properties)
        return false;
    platform::Dictionary gps = KSImageGPSMetadata(alsoAsDestination, date, latitude, longitude,
                                                  altitude, speed, course, heading);
    (*properties)[KSImagePropertyGPSDictionary] = std::move(gps[KSImagePropertyGPSDictionary]);
    return true;
}

bool KSImageMetadataSetSoftware(platform::Dictionary* properties,
                                const std::optional<std::string>& software) {
    if (!properties || !software)
        return false;
    platform::Dictionary tiff = copyOfSubDictionary(*properties, KSImagePropertyTIFFDictionary);
    tiff["Software"] = *software;
    (*properties)[KSImagePropertyTIFFDictionary] = std::move(tiff);
    return true;
}

bool KSImageMetadataSetDate(platform::Dictionary* properties, std::optional<double> date) {
    if (!properties || !date)
        return false;
    // Formatted before anything is stored, so a date that cannot be formatted leaves the
    // dictionary untouched.
    std::optional<std::string> text = KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        date, KSTimeZone::timeZoneForSecondsFromGMT(0), kEXIFDateFormat);
    if (!text)
        return false;
    platform::Dictionary tiff = copyOfSubDictionary(*properties, KSImagePropertyTIFFDictionary);
    tiff["DateTime"] = *text;
    (*properties)[KSImagePropertyTIFFDictionary] = std::move(tiff);
    platform::Dictionary exif = copyOfSubDictionary(*properties, KSImagePropertyExifDictionary);
    exif["DateTimeOriginal"] = *text;
    exif["DateTimeDigitized"] = *text;
    (*properties)[KSImagePropertyExifDictionary] = std::move(exif);
    return true;
}

bool KSImageRepairSouthernLatitudeRef(const std::string& path, int64_t direction) {
    if (direction != 1)
        return false;
    std::shared_ptr<platform::FileHandle> handle =
        platform::FileHandle::fileHandleForUpdatingAtPath(path);
    if (!handle)
        return false;
    int patched = 0;
    // Catching here lets the handle be closed below in this case too. `patched` then keeps its 0
    // and the result is false.
    try {
        patched = patchNorthRefs(*handle);
    } catch (const std::exception& exception) {
        KSLogError("Can not repair latitude reference of %@: %@", path,
                   std::string(exception.what()));
    }
    handle->closeFile();
    return patched > 0;
}
