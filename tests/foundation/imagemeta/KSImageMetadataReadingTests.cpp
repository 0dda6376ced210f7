/*
 * Covers reading image metadata, the raw EXIF scan, filling in missing dates and the repair of
 * latitude references. The ByteOrder cases have exiftool write tags into a small JPEG and run once
 * for each byte order of the EXIF block. They read the file into a properties dictionary and
 * derive coordinate, altitude or date from it. Two of them locate an IFD entry with entryPlace and
 * patch its bytes by hand to build a damaged file. The remaining tests use unreadable files or
 * dictionaries built in code.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ImageMetaTestSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSImageRawEXIF.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/text/KSURLExtension.h"

using namespace imagemeta_test;

namespace {

// Both byte orders of the EXIF block: camera files come in either.
class ByteOrder : public ::testing::TestWithParam<std::string> {
protected:
    std::string order() const { return GetParam(); }
    // The byte order is part of the file name, so the two runs of a case never share a file.
    std::string name(const std::string& base) const { return base + "-" + order() + ".jpg"; }
};

// A missing key and a value that is no dictionary both give the shared empty one. Otherwise the
// reference points into `properties`, which must outlive it.
const platform::Dictionary& sub(const platform::Dictionary& properties, const char* key) {
    static const platform::Dictionary empty;
    auto it = properties.find(key);
    return it != properties.end() && it->second.isDictionary() ? it->second.dictionary() : empty;
}

} // namespace

TEST_P(ByteOrder, SouthAndWestReferencesNegate) {
    std::string path = exiftoolJPEG(name("south"), order(),
                                    "-GPSLatitudeRef=S -GPSLatitude=33.5 -GPSLongitudeRef=W "
                                    "-GPSLongitude=70.25");
    auto properties = KSImageMetadataOfURL(KSURL::fileURLWithPath(path), false, false, nullptr);
    ASSERT_TRUE(properties);
    TRLocationCoordinate coordinate = KSImageMetadataCoordinate(*properties);
    // EXIF stores latitude and longitude as unsigned fractions, so the sign comes from the
    // reference letter alone. The tolerance allows for the fractions.
    EXPECT_NEAR(coordinate.latitude, -33.5, 1e-7);
    EXPECT_NEAR(coordinate.longitude, -70.25, 1e-7);
}

TEST_P(ByteOrder, AltitudeBelowSeaLevelNegates) {
    // The # makes exiftool take 1 as the raw tag value and not as its readable text.
    std::string path = exiftoolJPEG(name("below"), order(), "-GPSAltitudeRef#=1 -GPSAltitude=12.5");
    auto properties = KSImageMetadataOfURL(path, false, false, nullptr);
    ASSERT_TRUE(properties);
    EXPECT_EQ(KSImageMetadataAltitude(*properties), -12.5);

    // Some writers store the reference as the text "1".
    platform::Dictionary gps = sub(*properties, KSImagePropertyGPSDictionary);
    // The dictionary was copied, so the change reaches the altitude function only after it is
    // stored back into the properties.
    gps["AltitudeRef"] = "1";
    (*properties)[KSImagePropertyGPSDictionary] = gps;
    EXPECT_EQ(KSImageMetadataAltitude(*properties), -12.5);
    gps["AltitudeRef"] = "0";
    (*properties)[KSImagePropertyGPSDictionary] = gps;
    EXPECT_EQ(KSImageMetadataAltitude(*properties), 12.5);
}

TEST_P(ByteOrder, XPTitleReadsAsTextOnlyWhenAsked) {
    // The umlauts and the Chinese character need a correct two-byte decoding in either byte order.
    // The empty assignment leaves XPSubject unwritten, so its key must be absent below.
    std::string path = exiftoolJPEG(name("xp"), order(),
                                    "-XPTitle='Hafen Süd' -XPComment='Ebbe ö 港' -XPSubject=");
    auto plain = KSImageMetadataOfURL(path, false, false, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(sub(*plain, KSImagePropertyTIFFDictionary).contains("XPTitle"));

    auto withXP = KSImageMetadataOfURL(path, false, true, nullptr);
    ASSERT_TRUE(withXP);
    const platform::Dictionary& tiff = sub(*withXP, KSImagePropertyTIFFDictionary);
    EXPECT_EQ(platform::Value(tiff)["XPTitle"].stringValue(), "Hafen Süd");
    EXPECT_EQ(platform::Value(tiff)["XPComment"].stringValue(), "Ebbe ö 港");
    EXPECT_FALSE(tiff.contains("XPSubject"));
}

TEST_P(ByteOrder, DateOnlyInTheRawBlockFillsAllThreeDates) {
    // ModifyDate is exiftool's name for the IFD0 DateTime tag; neither of the two Exif dates is
    // written.
    std::string path = exiftoolJPEG(name("date"), order(), "-ModifyDate='2015:06:01 08:30:00'");
    // A decoder that found no date: the raw IFD0 DateTime fills all three.
    auto decoded = KSImageMetadataOfURL(path, false, false, nullptr);
    ASSERT_TRUE(decoded);
    platform::Dictionary withoutDates = *decoded;
    // Dropping both dictionaries imitates a decoder without dates, so what appears afterwards can
    // only come from the raw block.
    withoutDates.erase(KSImagePropertyTIFFDictionary);
    withoutDates.erase(KSImagePropertyExifDictionary);
    platform::Dictionary filled = KSImageMetadataFillFromRawEXIF(withoutDates, path, true, false);
    platform::Value value(filled);
    EXPECT_EQ(value[KSImagePropertyTIFFDictionary]["DateTime"].stringValue(),
              "2015:06:01 08:30:00");
    EXPECT_EQ(value[KSImagePropertyExifDictionary]["DateTimeOriginal"].stringValue(),
              "2015:06:01 08:30:00");
    EXPECT_EQ(value[KSImagePropertyExifDictionary]["DateTimeDigitized"].stringValue(),
              "2015:06:01 08:30:00");
    // Without fillDate nothing is added.
    EXPECT_EQ(KSImageMetadataFillFromRawEXIF(withoutDates, path, false, false), withoutDates);

    auto read = KSImageMetadataOfURLWithDateFix(path, nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(KSImageMetadataDateText(*read), "2015:06:01 08:30:00");
}

TEST_P(ByteOrder, RawScanMapsKeysAndSubIFDs) {
    std::string path =
        exiftoolJPEG(name("raw"), order(),
                     "-XResolution=72 -YResolution=300 -Model=Cam "
                     "-DateTimeOriginal='2020:01:02 03:04:05' -ExposureTime=0.004 "
                     "-FNumber=2.8 -GPSLatitudeRef=N -GPSLatitude=10 -IFD0:Rating=3");
    // The second argument expands the Exif sub-IFD into a dictionary and the last one turns tag
    // numbers into key names. The calls further down switch them off.
    auto raw = KSImageRawEXIFOfJPEGFile(path, true, true, true);
    ASSERT_TRUE(raw);
    platform::Value value(*raw);
    EXPECT_EQ(value["XResolution"].doubleValue(), 72);
    EXPECT_EQ(value["YResolution"].doubleValue(), 300);
    EXPECT_EQ(value["Model"].stringValue(), "Cam");
    EXPECT_TRUE(value["0x4746"].isNumber()); // Rating has no key of ours
    EXPECT_EQ(value["{Exif}"]["DateTimeOriginal"].stringValue(), "2020:01:02 03:04:05");
    // This tag is not among the assignments above; exiftool adds it when it creates the Exif IFD.
    EXPECT_EQ(value["{Exif}"]["ExifVersion"].stringValue(), "0232");
    // Fractions stay as text: 14/5 is 2.8, and 1/250 below is 0.004.
    EXPECT_EQ(value["{Exif}"]["FNumber"].stringValue(), "14/5"); // kept as written
    EXPECT_EQ(value["{Exif}"]["ExposureTime"].stringValue(), "1/250");
    EXPECT_EQ(value["{GPS}"]["LatitudeRef"].stringValue(), "N");

    // Without the sub-IFDs their offsets stay; unmapped keys are tag numbers.
    auto bare = KSImageRawEXIFOfJPEGFile(path, false, false, true);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(platform::Value(*bare)["{Exif}"].isNumber());
    auto unmapped = KSImageRawEXIFOfJPEGFile(path, true, false, false);
    ASSERT_TRUE(unmapped);
    // With mapping off the keys are decimal tag numbers: 272 is Model and 34665 the Exif sub-IFD.
    // With mapping on, a tag without a name gets a hexadecimal key such as 0x4746.
    EXPECT_EQ(platform::Value(*unmapped)["272"].stringValue(), "Cam");
    EXPECT_TRUE(platform::Value(*unmapped)["34665"].isDictionary());
}

// A zero denominator makes no infinite or NaN resolution: it is missing.
TEST_P(ByteOrder, ResolutionWithZeroDenominatorIsMissing) {
    std::string path = exiftoolJPEG(name("res"), order(), "-XResolution=72 -YResolution=72");
    // 282 is the XResolution tag.
    auto place = entryPlace(path, 0, 282);
    ASSERT_TRUE(place);
    platform::Bytes bytes = readBytes(path);
    // An IFD entry holds the tag (2 bytes), type (2), count (4) and then a four-byte field at
    // offset 8. A fraction takes eight bytes and does not fit there, so the field holds its offset
    // from the start of the TIFF block.
    uint32_t valueOffset =
        readUInt32(bytes, place->tiffOffset + place->entryOffset + 8, place->bigEndian);
    // The numerator fills the first four bytes of the fraction, so adding 4 reaches the
    // denominator.
    writeUInt32(bytes, place->tiffOffset + valueOffset + 4, 0, place->bigEndian);
    writeBytes(path, bytes);

    auto raw = KSImageRawEXIFOfJPEGFile(path, false, false, true);
    ASSERT_TRUE(raw);
    // Only the damaged value drops out; YResolution is still read.
    EXPECT_FALSE(raw->contains("XResolution"));
    EXPECT_EQ(platform::Value(*raw)["YResolution"].doubleValue(), 72);
}

TEST_P(ByteOrder, RepairTurnsNorthLatitudeReferencesSouth) {
    std::string path = exiftoolJPEG(name("repair"), order(),
                                    "-GPSLatitudeRef=N -GPSLatitude=33.5 -GPSLongitudeRef=E "
                                    "-GPSLongitude=151 -GPSDestLatitudeRef=N -GPSDestLatitude=33.5 "
                                    "-GPSDestDistanceRef=N -GPSDestDistance=3");
    // With 0 and 2 the call reports no change, so the later call with 1 still finds the north
    // references in place.
    EXPECT_FALSE(KSImageRepairSouthernLatitudeRef(path, 0));
    EXPECT_FALSE(KSImageRepairSouthernLatitudeRef(path, 2));
    EXPECT_TRUE(KSImageRepairSouthernLatitudeRef(path, 1));
    // Both latitude references turn south. The distance reference also holds an N, but there it is
    // a unit, so a repair that went by the letter alone would corrupt it.
    EXPECT_EQ(exiftoolFields(path, "GPSLatitudeRef GPSDestLatitudeRef GPSDestDistanceRef "
                                   "GPSLongitudeRef"),
              "GPSLatitudeRef=S\nGPSDestLatitudeRef=S\nGPSDestDistanceRef=N\nGPSLongitudeRef=E\n");
    // Nothing left to patch.
    EXPECT_FALSE(KSImageRepairSouthernLatitudeRef(path, 1));
    auto properties = KSImageMetadataOfURL(path, false, false, nullptr);
    ASSERT_TRUE(properties);
    EXPECT_NEAR(KSImageMetadataCoordinate(*properties).latitude, -33.5, 1e-7);
}

// A GPS IFD whose entry count reaches past the EXIF block: entries after the
// block look like a north reference, and the repair must not touch them.
TEST_P(ByteOrder, RepairWithOversizedCountChangesNothingOutsideTheBlock) {
    std::string path = exiftoolJPEG(name("count"), order(),
                                    "-GPSLatitudeRef=N -GPSLatitude=33.5 -GPSLongitudeRef=E "
                                    "-GPSLongitude=151");
    // Tag 1 in the GPS IFD is GPSLatitudeRef.
    auto place = entryPlace(path, KSExifTagGPSIFD, 1);
    ASSERT_TRUE(place);
    platform::Bytes bytes = readBytes(path);
    uint64_t ifdInFile = place->tiffOffset + place->ifdOffset;
    bytes[ifdInFile] = 0x7F; // 32639 entries in either byte order
    bytes[ifdInFile + 1] = 0x7F;

    // A comment segment right after the EXIF segment, filled with fake
    // GPSLatitudeRef entries on the walk's 12-byte grid.
    uint64_t blockEnd = place->tiffOffset + place->blockLength;
    // The entries start after the two-byte count.
    uint64_t firstEntry = place->tiffOffset + place->ifdOffset + 2;
    // Skips the two marker bytes and two length bytes of the comment segment inserted at blockEnd.
    uint64_t dataStart = blockEnd + 4;
    // Fills up to the next multiple of 12 from the first entry: at a distance of 100 the remainder
    // is 4, so 8 bytes bring it to 108. The outer remainder turns a full 12 into 0. Without this
    // the fake entries would lie off the walk's grid and the test would prove nothing.
    uint64_t pad = (12 - (dataStart - firstEntry) % 12) % 12;
    platform::Bytes comment(pad, ' ');
    for (int i = 0; i < 8; ++i) {
        // In big-endian order: tag 1, type 2 (ASCII), count 2 and the text "N" with its closing
        // zero, short enough to sit in the entry itself.
        uint8_t entry[12] = {0, 1, 0, 2, 0, 0, 0, 2, 'N', 0, 0, 0};
        // Moves the low byte of tag, type and count to the front for little-endian; the text bytes
        // do not depend on the order.
        if (!place->bigEndian)
            entry[0] = 1, entry[1] = 0, entry[2] = 2, entry[3] = 0, entry[4] = 2, entry[7] = 0;
        comment.insert(comment.end(), entry, entry + 12);
    }
    // The JPEG length is always high byte first, whatever order the EXIF block uses, and it counts
    // its own two bytes.
    platform::Bytes segment = {0xFF, 0xFE, uint8_t((comment.size() + 2) >> 8),
                               uint8_t(comment.size() + 2)};
    segment.insert(segment.end(), comment.begin(), comment.end());
    // Inserting at the end of the block moves only what follows, so the offsets found earlier
    // remain valid.
    bytes.insert(bytes.begin() + blockEnd, segment.begin(), segment.end());
    writeBytes(path, bytes);
    std::string before = homePath(name("count-before"));
    writeBytes(before, bytes);

    // The result is ignored: patching the real entry or refusing the damaged block are both
    // acceptable, as long as nothing outside the block changes.
    KSImageRepairSouthernLatitudeRef(path, 1);
    // cmp -l prints one line per differing byte: its position, then the old and the new value. It
    // exits with a non-zero status when the files differ, so the status is not checked.
    auto diff = tervio::test::runCommand("cmp -l " + shellQuoted(before) + " " + shellQuoted(path));
    std::istringstream lines(diff.output);
    uint64_t position = 0;
    int differing = 0;
    while (lines >> position) {
        std::string from, to;
        lines >> from >> to;
        ++differing;
        EXPECT_GE(position - 1, place->tiffOffset) << diff.output; // cmp counts from 1
        EXPECT_LT(position - 1, blockEnd) << diff.output;
    }
    EXPECT_LE(differing, 2) << diff.output;
}

// The parameterised cases run only through this instantiation, once per value.
INSTANTIATE_TEST_SUITE_P(ImageMetadata, ByteOrder, ::testing::Values("II", "MM"));

TEST(ImageMetadata, UnreadableFileFailsWithCode7) {
    KSError error;
    // An empty address gives no metadata and no error, unlike a missing file, which sets one.
    EXPECT_FALSE(KSImageMetadataOfURL("", true, true, &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(KSImageMetadataOfURL(homePath("missing.jpg"), true, true, &error));
    EXPECT_EQ(error.domain(), KSErrorDomainKSMediaUltility);
    EXPECT_EQ(error.code(), KSMediaErrorUnreadableImage);

    // Bytes that are no image read as nothing, without an error.
    std::string text = homePath("notes.jpg");
    writeBytes(text, platform::Bytes{'h', 'e', 'l', 'l', 'o'});
    KSError none;
    EXPECT_FALSE(KSImageMetadataOfURL(text, true, true, &none));
    EXPECT_FALSE(none);
    EXPECT_FALSE(KSImageRawEXIFOfJPEGFile(text, true, true, true));
}

TEST(ImageMetadata, CoordinateFallsBackToTheDestination) {
    // Each row isolates one rule. A latitude without its reference spoils the main pair, and with
    // no destination the result is invalid. The second row has the same gap but a complete
    // destination, so S and W give -12 and -3. A latitude of 95 lies beyond 90 and is rejected.
    // The last row is an ordinary valid pair.
    struct Case {
        platform::Dictionary gps;
        TRLocationCoordinate expected;
    } cases[] = {
        {{{"Latitude", 33.5}, {"Longitude", 151.0}, {"LongitudeRef", "E"}}, // no latitude ref
         TRLocationCoordinateInvalid},
        {{{"Latitude", 33.5},
          {"Longitude", 151.0},
          {"LongitudeRef", "E"},
          {"DestLatitude", 12.0},
          {"DestLatitudeRef", "S"},
          {"DestLongitude", 3.0},
          {"DestLongitudeRef", "W"}},
         {-12, -3}},
        {{{"Latitude", 95.0}, {"LatitudeRef", "N"}, {"Longitude", 1.0}, {"LongitudeRef", "E"}},
         TRLocationCoordinateInvalid},
        {{{"Latitude", 1.0}, {"LatitudeRef", "N"}, {"Longitude", 2.0}, {"LongitudeRef", "E"}},
         {1, 2}},
    };
    for (const auto& each : cases) {
        platform::Dictionary properties{{KSImagePropertyGPSDictionary, each.gps}};
        EXPECT_EQ(KSImageMetadataCoordinate(properties), each.expected)
            << platform::Value(each.gps).toJSON();
    }
    // A GPS entry that is no dictionary counts as missing.
    EXPECT_EQ(KSImageMetadataCoordinate({{KSImagePropertyGPSDictionary, "x"}}),
              TRLocationCoordinateInvalid);
}

TEST(ImageMetadata, DateTextAndDirection) {
    platform::Dictionary properties{
        {KSImagePropertyTIFFDictionary, platform::Dictionary{{"DateTime", ""}}},
        {KSImagePropertyExifDictionary,
         platform::Dictionary{{"DateTimeOriginal", ""},
                              {"DateTimeDigitized", "2001:02:03 04:05:06"}}},
        {KSImagePropertyGPSDictionary,
         platform::Dictionary{{"ImgDirection", 271.5}, {"ImgDirectionRef", "M"}}},
    };
    // Empty texts are passed over: DateTime and DateTimeOriginal hold nothing, so the digitized
    // date is taken.
    EXPECT_EQ(KSImageMetadataDateText(properties), "2001:02:03 04:05:06");
    EXPECT_EQ(KSImageMetadataDateText(
                  {{KSImagePropertyTIFFDictionary, platform::Dictionary{{"DateTime", ""}}}}),
              "");
    // Starts as true so that the reference "M", for magnetic north, has to clear it.
    bool trueNorth = true;
    EXPECT_EQ(KSImageMetadataImageDirection(properties, &trueNorth), 271.5);
    EXPECT_FALSE(trueNorth);
    // Without a GPS dictionary there is no direction at all, which differs from a direction of 0.
    EXPECT_FALSE(KSImageMetadataImageDirection({}, &trueNorth));
}
