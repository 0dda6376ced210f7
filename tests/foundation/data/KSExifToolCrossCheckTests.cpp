// JPEG files tagged by exiftool, read by the EXIF locator and the IFD
// readers, and checked value by value against exiftool's own reading.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExifTestSupport.h"
#include "foundation/data/KSDataScanner.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSMediaUtility.h"
#include "support/TestHome.h"

using namespace exif_test;
using tervio::test::runCommand;

namespace {

std::string path(const std::string& name) {
    return tervio::test::testHome() + "/" + name;
}

// A small JPEG written by libjpeg, without any EXIF block of its own.
std::string tinyJPEG(const std::string& name) {
    auto image = std::make_shared<KSImage>(8, 8);
    KSError error;
    EXPECT_TRUE(KSImageSaveToURL(image, {}, KSImageSaveFormatJPEG, path(name), &error, 0.9f));
    return path(name);
}

// The tags exiftool writes into both files. The long description and the
// thumbnail put IFD1 far into the block, past the EXIF and GPS IFDs.
std::string exiftoolTags(bool bigEndian, const std::string& thumbnail) {
    // These 3000 characters are too long for an IFD entry's own value field, so they lie in the
    // block and push IFD1 back. The test's check that IFD1 lies past 3000 relies on this length.
    std::string description(3000, bigEndian ? 'm' : 'i');
    // The result is pasted into a shell command, so values with spaces are quoted. A # after a tag
    // name makes exiftool store the raw number given, such as 6, without converting it from a
    // description.
    std::string tags = std::string("-ExifByteOrder=") + (bigEndian ? "MM" : "II") +
                       " -Make=TestMake -Model='Test Model 1' -Artist='A. Tester'"
                       " -XResolution=72 -YResolution=72 -ResolutionUnit#=2 -Orientation#=6"
                       " -ImageDescription=" +
                       description +
                       " -ExposureTime=0.004 -FNumber=2.8 -ISO=100 -ExposureCompensation=-0.7"
                       " -DateTimeOriginal='2023:11:14 22:13:20' -FocalLength=4.2"
                       " -ExifImageWidth=8 -ExifVersion=0232";
    // A SHORT array in its value field (2) and at an offset (4).
    tags += bigEndian ? " -SubjectArea='10 20 30 40'" : " -SubjectArea='10 20'";
    tags += " -GPSVersionID='2 3 0 0' -GPSLatitude=47.5 -GPSLatitudeRef=S"
            " -GPSLongitude=8.25 -GPSLongitudeRef=W -GPSAltitude=512.3 -GPSAltitudeRef#=1"
            " -GPSDateStamp=2023:11:14 -GPSImgDirection=123.45";
    // The quotes keep the shell from taking < as a redirection; <= makes exiftool read the value
    // from that file.
    tags += " '-ThumbnailImage<=" + thumbnail + "'";
    return tags;
}

// Divides the text around the slash: "72/1" gives 72 and "1/250" gives 0.004. Without a slash a
// failure is recorded and the returned number means nothing.
double fractionNumber(const std::string& text) {
    size_t slash = text.find('/');
    EXPECT_NE(slash, std::string::npos) << text;
    return std::strtod(text.substr(0, slash).c_str(), nullptr) /
           std::strtod(text.substr(slash + 1).c_str(), nullptr);
}

// A single number as exiftool -n prints it: fractions divided out.
double numberOf(const DTValue& v) {
    if (v.intentValueType() == DTValueIntentTypeFraction)
        return fractionNumber(v.stringValue().value_or(""));
    // NAN is near nothing, so a value without a number fails in expectNear, where a default of 0
    // could match by chance.
    return v.numberValueWithDefaultValue(NAN);
}

// Stops at the first word that is not a number: "10 20 30 40" gives four values, plain text none.
// Callers compare the count before indexing.
std::vector<double> numbersIn(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    double n;
    while (in >> n)
        numbers.push_back(n);
    return numbers;
}

// The tolerance is absolute up to 1 and relative above it: 1e-9 for 0.004, about 5.1e-7 for 512.3.
// This absorbs the rounding of printed decimals.
void expectNear(double ours, double theirs, const std::string& what) {
    EXPECT_NEAR(ours, theirs, 1e-9 * std::max(1.0, std::fabs(theirs))) << what;
}

// One value of ours against exiftool's -n reading of the same tag.
void expectSameValue(const KSExifValue& ours, const nlohmann::json& theirs,
                     const std::string& group, uint16_t tag, const std::string& what) {
    // Lists must be handled first, because std::get below throws when the variant holds one. A
    // failed ASSERT leaves only this function, so the caller still goes on to the next tag.
    if (const auto* values = std::get_if<std::vector<DTValue>>(&ours)) {
        std::vector<double> numbers;
        for (const DTValue& v : *values)
            numbers.push_back(numberOf(v));
        // exiftool gives GPS positions as degrees, minutes and seconds summed.
        bool position = group == "GPS" && (tag == 2 || tag == 4) && numbers.size() == 3;
        // Tags 2 and 4 are latitude and longitude. A reading of 47, 30, 0 becomes 47 + 30/60 +
        // 0/3600 = 47.5, with no sign applied for S or W.
        if (position) {
            ASSERT_TRUE(theirs.is_number()) << what;
            expectNear(numbers[0] + numbers[1] / 60 + numbers[2] / 3600, theirs.get<double>(),
                       what);
            return;
        }
        ASSERT_TRUE(theirs.is_string()) << what;
        std::vector<double> expected = numbersIn(theirs.get<std::string>());
        ASSERT_EQ(numbers.size(), expected.size()) << what;
        for (size_t i = 0; i < numbers.size(); i++)
            expectNear(numbers[i], expected[i], what);
        return;
    }
    const DTValue& v = std::get<DTValue>(ours);
    if (v.rawValueType() == DTValueRawTypeBlob) {
        // Byte runs: printable ones as their text, others as their numbers.
        Bytes bytes = v.blobValue().value_or(Bytes{});
        // The bytes 30 32 33 32 (hex) are compared as the text "0232"; 2 3 0 0 lie below 0x20 and
        // are compared as four numbers. An empty run counts as printable.
        bool printable = std::all_of(bytes.begin(), bytes.end(),
                                     [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
        ASSERT_TRUE(theirs.is_string()) << what;
        if (printable) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), theirs.get<std::string>()) << what;
            return;
        }
        std::vector<double> expected = numbersIn(theirs.get<std::string>());
        ASSERT_EQ(bytes.size(), expected.size()) << what;
        for (size_t i = 0; i < bytes.size(); i++)
            EXPECT_EQ(double(bytes[i]), expected[i]) << what;
        return;
    }
    // The intent is checked too, because a fraction also has a string form, such as "72/1", and
    // must be compared as a number.
    if (v.rawValueType() == DTValueRawTypeString && v.intentValueType() == DTValueIntentTypeText) {
        ASSERT_TRUE(theirs.is_string()) << what;
        EXPECT_EQ(v.stringValue(), std::optional<std::string>(theirs.get<std::string>())) << what;
        return;
    }
    ASSERT_TRUE(theirs.is_number()) << what << ": " << theirs.dump();
    expectNear(numberOf(v), theirs.get<double>(), what);
}

struct Reading {
    std::optional<KSExifDictionary> ifd0;
    std::optional<KSExifDictionary> exif;
    std::optional<KSExifDictionary> gps;
};

Reading readWithScanner(const std::string& file) {
    Reading r;
    std::optional<KSDataScanner> s = KSDataScanner::exifScannerOfJPEGFileAtPath(file);
    EXPECT_TRUE(s);
    if (!s)
        return r;
    // The && keeps a scan from running where a failed seek left the scanner. The checks are not
    // fatal, so a bad IFD does not stop the next from being tried.
    EXPECT_TRUE(s->seekToExifIFD0() && s->scanExifIFD(&r.ifd0));
    EXPECT_TRUE(s->seekToExifSubIFDOfTag(KSExifTagExifSubIFD) && s->scanExifIFD(&r.exif));
    EXPECT_TRUE(s->seekToExifSubIFDOfTag(KSExifTagGPSIFD) && s->scanExifIFD(&r.gps));
    return r;
}

// The TIFF block's length and the offsets of IFD1 and of the EXIF and GPS
// IFDs in it, read by python.
struct Layout {
    // Zero also means "not found": the script prints 0 for an absent pointer, and if it prints
    // nothing the fields are 0, which the test refuses.
    uint64_t blockLength = 0;
    uint64_t ifd1 = 0;
    uint64_t exif = 0;
    uint64_t gps = 0;
};

Layout layoutOf(const std::string& file) {
    // Starts after the two-byte SOI marker and skips segments until APP1; a segment's length
    // counts its own two bytes but not the marker. The TIFF block follows the marker (2), the
    // length (2) and "Exif" with two zero bytes (6), so a length of 100 leaves 92 bytes. IFD
    // entries take 12 bytes each, and IFD1's offset comes right after the last one. Tags 34665 and
    // 34853 point to the EXIF and GPS IFDs.
    std::string out = tervio::test::runPython(R"(
import struct, sys
d = open(sys.stdin.read().strip(), 'rb').read()
p = 2
while d[p + 1] != 0xE1:
    p += 2 + struct.unpack('>H', d[p + 2:p + 4])[0]
b = struct.unpack('>H', d[p + 2:p + 4])[0]
t = d[p + 10:p + 2 + b]
o = '>' if t[:2] == b'MM' else '<'
ifd0 = struct.unpack(o + 'I', t[4:8])[0]
n = struct.unpack(o + 'H', t[ifd0:ifd0 + 2])[0]
tags = {}
for i in range(n):
    tag, kind, count, value = struct.unpack(o + 'HHII', t[ifd0 + 2 + 12 * i:ifd0 + 14 + 12 * i])
    tags[tag] = value
ifd1 = struct.unpack(o + 'I', t[ifd0 + 2 + 12 * n:ifd0 + 6 + 12 * n])[0]
print(len(t), ifd1, tags.get(34665, 0), tags.get(34853, 0))
)",
                                              file);
    Layout layout;
    std::istringstream in(out);
    in >> layout.blockLength >> layout.ifd1 >> layout.exif >> layout.gps;
    return layout;
}

void expectGroupMatches(const std::optional<KSExifDictionary>& ours, const nlohmann::json& tool,
                        const std::string& group) {
    ASSERT_TRUE(ours) << group;
    std::set<uint16_t> theirTags;
    for (const auto& [key, entry] : tool.items()) {
        if (key.rfind(group + ":", 0) != 0)
            continue;
        uint16_t tag = entry.at("id").get<uint16_t>();
        theirTags.insert(tag);
        auto it = ours->find(tag);
        if (it == ours->end()) {
            ADD_FAILURE() << key << " (" << tag << ") not read";
            continue;
        }
        expectSameValue(it->second, entry.at("val"), group, tag, key);
    }
    // If the dump lacked the whole group, the loop above would have compared nothing and still
    // passed.
    EXPECT_FALSE(theirTags.empty()) << group;
    // Ours holds nothing more than the pointers to the sub-IFDs.
    for (const auto& [tag, value] : *ours) {
        bool pointer = tag == KSExifTagExifSubIFD || tag == KSExifTagGPSIFD;
        EXPECT_TRUE(pointer || theirTags.count(tag) == 1)
            << group << " tag " << tag << " not in exiftool's";
    }
}

class ExifToolTest : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifToolTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "MM" : "II");
                         });

} // namespace

TEST_P(ExifToolTest, CameraTagsReadAsExiftoolReadsThem) {
    const bool bigEndian = GetParam();
    std::string file = tinyJPEG("photo.jpg");
    std::string thumbnail = tinyJPEG("thumb.jpg");
    auto written = runCommand("exiftool -q -overwrite_original " +
                              exiftoolTags(bigEndian, thumbnail) + " '" + file + "'");
    ASSERT_EQ(written.status, 0) << written.output;

    // The layout the test is about: IFD1 lies so far in that a block cut
    // short by its offset would lose the EXIF and GPS IFDs.
    Layout layout = layoutOf(file);
    ASSERT_GT(layout.ifd1, 3000u);
    ASSERT_GT(layout.exif, 0u);
    ASSERT_GT(layout.gps, 0u);
    // A block cut short by IFD1's offset keeps blockLength - ifd1 bytes. With a length of 4200 and
    // IFD1 at 3600 that is 600, so an EXIF IFD starting past 600 would be lost.
    EXPECT_GT(layout.exif, layout.blockLength - layout.ifd1);
    EXPECT_GT(layout.gps, layout.blockLength - layout.ifd1);
    std::optional<KSDataScanner> block = KSDataScanner::exifScannerOfJPEGFileAtPath(file);
    ASSERT_TRUE(block);
    // Scanner offsets count from the TIFF header, so the end position can be compared with the
    // block's length.
    block->seekToEnd();
    EXPECT_EQ(block->currentOffset(), layout.blockLength) << "the whole APP1 payload";

    std::string json = path("exiftool.json");
    // expectGroupMatches depends on these options: -n gives plain numbers, -G1 puts the group in
    // front of the key, and -D adds the decimal tag number, which makes each entry an object with
    // id and val.
    auto dumped = runCommand("(exiftool -n -j -G1 -D -IFD0:all -ExifIFD:all -GPS:all '" + file +
                             "' > '" + json + "' 2>/dev/null)");
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an array,
    // so the next check fails and shows the text.
    nlohmann::json tool = nlohmann::json::parse(tervio::test::readFile(json), nullptr, false);
    ASSERT_TRUE(tool.is_array() && tool.size() == 1) << tervio::test::readFile(json);

    Reading ours = readWithScanner(file);
    expectGroupMatches(ours.ifd0, tool[0], "IFD0");
    expectGroupMatches(ours.exif, tool[0], "ExifIFD");
    expectGroupMatches(ours.gps, tool[0], "GPS");

    // The resolution keeps its fraction text.
    ASSERT_TRUE(ours.ifd0 && single(*ours.ifd0, 0x011A));
    // The numeric comparison would accept 144/2 as well; this one pins the numerator and
    // denominator.
    EXPECT_EQ(single(*ours.ifd0, 0x011A)->stringValue(), std::optional<std::string>("72/1"));
    ASSERT_TRUE(ours.gps && single(*ours.gps, 0x0001));
    EXPECT_EQ(single(*ours.gps, 0x0001)->stringValue(), std::optional<std::string>("S"));
}
