#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MediaTestSupport.h"
#include "foundation/image/KSHEICCodedSize.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSMediaUtility.h"
#include "support/TestHome.h"

using namespace media_test;

namespace {

// ---- HEVC bits, written independently of the reader under test ----

struct SPSBits {
    std::vector<bool> bits;
    size_t at = 0;

    explicit SPSBits(const platform::Bytes& rbsp) {
        for (uint8_t byte : rbsp)
            for (int i = 7; i >= 0; --i)
                bits.push_back((byte >> i) & 1);
    }
    uint64_t take(size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v = v << 1 | bits.at(at++);
        return v;
    }
    uint64_t takeUE() {
        size_t zeros = 0;
        while (!bits.at(at))
            ++zeros, ++at;
        ++at;
        return (uint64_t(1) << zeros) - 1 + take(zeros);
    }
};

void putBits(std::vector<bool>& out, uint64_t value, size_t n) {
    for (size_t i = n; i-- > 0;)
        out.push_back((value >> i) & 1);
}

void putUE(std::vector<bool>& out, uint64_t value) {
    uint64_t code = value + 1;
    size_t length = 0;
    while ((code >> length) > 1)
        ++length;
    putBits(out, 0, length);
    putBits(out, code, length + 1);
}

platform::Bytes withoutEmulationBytes(const uint8_t* p, size_t n) {
    platform::Bytes out;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

platform::Bytes withEmulationBytes(const platform::Bytes& rbsp) {
    platform::Bytes out;
    int zeros = 0;
    for (uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

// The SPS NAL unit with another picture size and every other field kept.
// heif-enc writes one temporal layer, which the copy relies on.
platform::Bytes spsWithPictureSize(const platform::Bytes& nal, uint64_t width, uint64_t height) {
    SPSBits in(withoutEmulationBytes(nal.data() + 2, nal.size() - 2));
    std::vector<bool> out;
    putBits(out, in.take(4), 4);
    uint64_t subLayers = in.take(3);
    EXPECT_EQ(subLayers, 0u);
    putBits(out, subLayers, 3);
    putBits(out, in.take(1), 1);
    for (int i = 0; i < 96; ++i)
        out.push_back(in.take(1));
    putUE(out, in.takeUE());
    uint64_t chroma = in.takeUE();
    putUE(out, chroma);
    if (chroma == 3)
        out.push_back(in.take(1));
    in.takeUE(), in.takeUE();
    putUE(out, width);
    putUE(out, height);
    size_t stop = in.bits.size();
    while (!in.bits[--stop]) {
    }
    out.insert(out.end(), in.bits.begin() + long(in.at), in.bits.begin() + long(stop));
    out.push_back(true);
    while (out.size() % 8)
        out.push_back(false);
    platform::Bytes rbsp(out.size() / 8);
    for (size_t i = 0; i < out.size(); ++i)
        rbsp[i / 8] |= uint8_t(out[i] << (7 - i % 8));
    platform::Bytes result(nal.begin(), nal.begin() + 2);
    platform::Bytes escaped = withEmulationBytes(rbsp);
    result.insert(result.end(), escaped.begin(), escaped.end());
    return result;
}

// ---- boxes of the files heif-enc writes ----

uint32_t be32(const platform::Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void putBE(platform::Bytes& b, size_t at, uint64_t value, size_t n) {
    for (size_t i = 0; i < n; ++i)
        b[at + i] = uint8_t(value >> (8 * (n - 1 - i)));
}

void growBox(platform::Bytes& b, size_t at, int64_t delta) {
    putBE(b, at, uint64_t(int64_t(be32(b, at)) + delta), 4);
}

// The offset of the first box of a type (its size field).
size_t boxAt(const platform::Bytes& b, const char* type) {
    for (size_t i = 4; i + 4 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, type, 4) == 0)
            return i - 4;
    ADD_FAILURE() << "no " << type;
    return 0;
}

struct ParameterSets {
    size_t spsAt = 0; // its 16-bit length field in the hvcC box
    platform::Bytes sps, pps;
};

ParameterSets parameterSetsOf(const platform::Bytes& b) {
    ParameterSets sets;
    size_t at = boxAt(b, "hvcC") + 8 + 22;
    size_t arrays = b[at++];
    for (size_t a = 0; a < arrays; ++a) {
        size_t count = size_t(b[at + 1]) << 8 | b[at + 2];
        at += 3;
        for (size_t n = 0; n < count; ++n) {
            size_t length = size_t(b[at]) << 8 | b[at + 1];
            platform::Bytes nal(b.begin() + long(at) + 2, b.begin() + long(at + 2 + length));
            int type = (nal[0] >> 1) & 0x3F;
            if (type == 33)
                sets.spsAt = at, sets.sps = nal;
            if (type == 34)
                sets.pps = nal;
            at += 2 + length;
        }
    }
    return sets;
}

// heif-enc's item locations: version 1, 4-byte offsets, lengths and base
// offsets, one extent per item.
struct ItemLocation {
    size_t entryAt;
    unsigned method;
    uint32_t base, offset, length;
};

std::vector<ItemLocation> locationsOf(const platform::Bytes& b) {
    size_t at = boxAt(b, "iloc") + 8;
    EXPECT_EQ(b[at], 1);
    EXPECT_EQ(b[at + 4], 0x44);
    EXPECT_EQ(b[at + 5], 0x40);
    size_t count = size_t(b[at + 6]) << 8 | b[at + 7];
    std::vector<ItemLocation> items;
    at += 8;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(size_t(b[at + 10]) << 8 | b[at + 11], 1u);
        items.push_back(
            {at, unsigned(b[at + 3] & 15), be32(b, at + 6), be32(b, at + 12), be32(b, at + 16)});
        at += 20;
    }
    return items;
}

// The SPS of the decoder configuration replaced by one announcing another
// size; the boxes around it and the data offsets behind it follow.
platform::Bytes withConfiguredSize(platform::Bytes b, uint64_t width, uint64_t height) {
    ParameterSets sets = parameterSetsOf(b);
    platform::Bytes sps = spsWithPictureSize(sets.sps, width, height);
    int64_t delta = int64_t(sps.size()) - int64_t(sets.sps.size());
    for (const ItemLocation& item : locationsOf(b))
        if (item.method == 0)
            putBE(b, item.entryAt + 6, uint64_t(item.base + delta), 4);
    for (const char* box : {"hvcC", "ipco", "iprp", "meta"})
        growBox(b, boxAt(b, box), delta);
    putBE(b, sets.spsAt, sps.size(), 2);
    b.erase(b.begin() + long(sets.spsAt) + 2, b.begin() + long(sets.spsAt + 2 + sets.sps.size()));
    b.insert(b.begin() + long(sets.spsAt) + 2, sps.begin(), sps.end());
    return b;
}

// The same SPS, followed by the PPS that refers to it, sent in front of
// the coded slice of the first item (the only one in "mdat").
platform::Bytes withInBandSize(platform::Bytes b, uint64_t width, uint64_t height) {
    ParameterSets sets = parameterSetsOf(b);
    platform::Bytes inBand;
    for (const platform::Bytes& nal : {spsWithPictureSize(sets.sps, width, height), sets.pps}) {
        platform::Bytes length(4);
        putBE(length, 0, nal.size(), 4);
        inBand.insert(inBand.end(), length.begin(), length.end());
        inBand.insert(inBand.end(), nal.begin(), nal.end());
    }
    const ItemLocation item = locationsOf(b).front();
    EXPECT_EQ(item.method, 0u);
    putBE(b, item.entryAt + 16, item.length + inBand.size(), 4);
    growBox(b, boxAt(b, "mdat"), int64_t(inBand.size()));
    b.insert(b.begin() + long(item.base + item.offset), inBand.begin(), inBand.end());
    return b;
}

// The canvas the grid item's data declare (heif-enc keeps them in "idat":
// version, flags, rows and columns less one, then 16-bit width and height)
// replaced, its size box left as it was.
platform::Bytes withGridCanvas(platform::Bytes b, uint64_t width, uint64_t height) {
    size_t data = boxAt(b, "idat") + 8;
    EXPECT_EQ(b[data + 1] & 1, 0);
    putBE(b, data + 4, width, 2);
    putBE(b, data + 6, height, 2);
    return b;
}

platform::Bytes smallHEIC() {
    std::string png = homePath("small.png");
    writeBytes(png, *KSImageCodecEncodePNG(*rampImage(16, 12), {}));
    std::string heic = homePath("small.heic");
    auto made = tervio::test::runCommand("heif-enc -q 50 -o " + tervio::test::shellQuoted(heic) +
                                         " " + tervio::test::shellQuoted(png));
    EXPECT_EQ(made.status, 0) << made.output;
    return KSImageCodecReadFile(heic).value_or(platform::Bytes());
}

long residentKilobytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct DecodeInChild {
    bool decoded = true;
    int64_t errorCode = 0;
    long growthKilobytes = -1;
};

// Decodes in a child process, so that the peak of its own resident size
// (getrusage) measures this decode alone.
DecodeInChild decodeInChild(const platform::Bytes& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        long before = residentKilobytes();
        KSError error;
        auto image = KSImageCodecDecodeBytes(bytes.data(), bytes.size(), {}, &error);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        DecodeInChild result{image != nullptr, error.code(), usage.ru_maxrss - before};
        ssize_t written = ::write(fds[1], &result, sizeof result);
        ::_exit(written == sizeof result ? 0 : 1);
    }
    ::close(fds[1]);
    DecodeInChild result;
    EXPECT_EQ(::read(fds[0], &result, sizeof result), ssize_t(sizeof result));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return result;
}

TEST(KSHEICCodedSize, APictureLargerThanTheSizeBoxIsRefusedBeforeDecoding) {
    platform::Bytes original = smallHEIC();
    ASSERT_GT(original.size(), 100u);
    auto header = KSImageCodecHeaderOfBytes(original.data(), original.size());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pixelWidth, 16u);
    EXPECT_EQ(header->pixelHeight, 12u);
    // heif-enc codes the 16 x 12 picture as one 64 x 64 tile of a grid.
    auto coded = KSHEVCPictureSizeOfSPS(parameterSetsOf(original).sps.data(),
                                        parameterSetsOf(original).sps.size());
    ASSERT_TRUE(coded);
    EXPECT_EQ(coded->width, 64u);
    EXPECT_EQ(coded->height, 64u);
    // The rewriting itself changes nothing when the size stays.
    EXPECT_EQ(withConfiguredSize(original, 64, 64), original);

    struct Case {
        const char* name;
        platform::Bytes bytes;
        bool decodes;
    } cases[] = {
        {"as made", original, true},
        // libde265 alone takes more than a gigabyte for these.
        {"decoder configuration", withConfiguredSize(original, 16384, 16384), false},
        {"parameter sets in the coded data", withInBandSize(original, 16384, 16384), false},
        // Within the pixel limit, yet far more than the tile's size box.
        {"decoder configuration, 8000 x 8000", withConfiguredSize(original, 8000, 8000), false},
        // The decoder allocates the canvas the grid declares, not its size box.
        {"grid canvas", withGridCanvas(original, 12000, 12000), false},
        {"grid canvas within the limit", withGridCanvas(original, 4000, 3000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            KSHEICCodedPicturesWithinLimit(c.bytes.data(), c.bytes.size(), KSImageMaxDecodePixels),
            c.decodes);
        // The header still reads: only decoding is refused.
        EXPECT_TRUE(KSImageCodecHeaderOfBytes(c.bytes.data(), c.bytes.size()));
        DecodeInChild child = decodeInChild(c.bytes);
        EXPECT_EQ(child.decoded, c.decodes);
        if (!c.decodes)
            EXPECT_EQ(child.errorCode, KSMediaErrorUnreadableImage);
        EXPECT_GE(child.growthKilobytes, 0);
        EXPECT_LT(child.growthKilobytes, 200 * 1024);
    }
}

// ---- hostile boxes, built byte by byte ----

platform::Bytes box(const char* type, const platform::Bytes& body) {
    platform::Bytes out(8);
    putBE(out, 0, body.size() + 8, 4);
    std::memcpy(out.data() + 4, type, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void append(platform::Bytes& out, const platform::Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

void appendBE(platform::Bytes& out, uint64_t value, size_t n) {
    platform::Bytes b(n);
    putBE(b, 0, value, n);
    append(out, b);
}

// An "ftyp" and a "meta" of the given boxes: all the check reads.
platform::Bytes fileWithMeta(const std::vector<platform::Bytes>& children) {
    platform::Bytes ftyp;
    for (const char* brand : {"heic", "\0\0\0\0", "mif1", "heic"})
        ftyp.insert(ftyp.end(), brand, brand + 4);
    platform::Bytes meta(4); // version and flags
    for (const platform::Bytes& child : children)
        append(meta, child);
    platform::Bytes file = box("ftyp", ftyp);
    append(file, box("meta", meta));
    return file;
}

// Item infos of `count` "hvc1" items numbered from 1.
platform::Bytes hvc1Items(uint32_t count) {
    platform::Bytes iinf(4);
    appendBE(iinf, count, 4);
    iinf[0] = 1;
    for (uint32_t id = 1; id <= count; ++id) {
        platform::Bytes infe{2, 0, 0, 0};
        appendBE(infe, id, 2);
        appendBE(infe, 0, 2);
        infe.insert(infe.end(), {'h', 'v', 'c', '1', 0});
        append(iinf, box("infe", infe));
    }
    return box("iinf", iinf);
}

// Peak resident growth of a call, measured in a child of its own.
long growthKilobytesOf(const std::function<bool()>& call, bool* answer) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        long before = residentKilobytes();
        bool result = call();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        long report[2] = {result ? 1 : 0, usage.ru_maxrss - before};
        ::_exit(::write(fds[1], report, sizeof report) == sizeof report ? 0 : 1);
    }
    ::close(fds[1]);
    long report[2] = {0, -1};
    EXPECT_EQ(::read(fds[0], report, sizeof report), ssize_t(sizeof report));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    *answer = report[0] != 0;
    return report[1];
}

// Boxes that cost a few bytes each but stand for far more when taken at
// their word: extents of no bytes in the item locations, a decoder
// configuration of many empty parameter sets associated over and over,
// items that all point at the whole file. The check reads them in about
// the memory of the file itself.
TEST(KSHEICCodedSize, BoxesThatMultiplyTheFileAreReadInBoundedMemory) {
    // Version 2, no offset or length bytes: 10 bytes an item claim 65,535
    // extents.
    constexpr uint32_t kZeroExtentItems = 200;
    platform::Bytes zeroExtents{2, 0, 0, 0, 0x00, 0x00};
    appendBE(zeroExtents, kZeroExtentItems, 4);
    for (uint32_t id = 1; id <= kZeroExtentItems; ++id) {
        appendBE(zeroExtents, id, 4);
        appendBE(zeroExtents, 0, 4);
        appendBE(zeroExtents, 0xFFFF, 2);
    }

    // A decoder configuration with no parameter set and one of 2,000 empty
    // ones (2 bytes each), the second associated 255 times in each of 40
    // entries with the one item.
    auto configuration = [](uint16_t emptySets) {
        platform::Bytes hvcC(21, 0);
        hvcC.push_back(0xFF); // 4-byte NAL lengths
        hvcC.push_back(emptySets > 0 ? 1 : 0);
        if (emptySets > 0) {
            hvcC.push_back(34);
            appendBE(hvcC, emptySets, 2);
            hvcC.resize(hvcC.size() + 2 * size_t(emptySets), 0);
        }
        return box("hvcC", hvcC);
    };
    platform::Bytes ipma{0, 0, 0, 0};
    appendBE(ipma, 40, 4);
    for (int entry = 0; entry < 40; ++entry) {
        appendBE(ipma, 1, 2);
        ipma.push_back(255);
        ipma.resize(ipma.size() + 255, 1);
    }
    platform::Bytes repeated = box("ipco", configuration(2000));
    append(repeated, box("ipma", ipma));

    // 800 items with the empty configuration, each one extent of the whole
    // file (offset 0, length 0), and a file of 2 MB.
    constexpr uint32_t kWholeFileItems = 800;
    platform::Bytes wholeFile{1, 0, 0, 0, 0x44, 0x00};
    appendBE(wholeFile, kWholeFileItems, 2);
    platform::Bytes everyItem{0, 0, 0, 0};
    appendBE(everyItem, kWholeFileItems, 4);
    for (uint32_t id = 1; id <= kWholeFileItems; ++id) {
        appendBE(wholeFile, id, 2);
        appendBE(wholeFile, 0, 4);
        appendBE(wholeFile, 1, 2);
        appendBE(wholeFile, 0, 8);
        appendBE(everyItem, id, 2);
        everyItem.push_back(1);
        everyItem.push_back(1);
    }
    platform::Bytes shared = box("ipco", configuration(0));
    append(shared, box("ipma", everyItem));
    platform::Bytes wholeFileBytes =
        fileWithMeta({hvc1Items(kWholeFileItems), box("iloc", wholeFile), box("iprp", shared)});
    append(wholeFileBytes, box("mdat", platform::Bytes(2 << 20, 0)));

    struct Case {
        const char* name;
        platform::Bytes bytes;
        bool within;
    } cases[] = {
        {"65,535 extents of no bytes per item",
         fileWithMeta({hvc1Items(kZeroExtentItems), box("iloc", zeroExtents)}), false},
        // Nothing in it codes a picture.
        {"one configuration associated 10,200 times",
         fileWithMeta({hvc1Items(1), box("iprp", repeated)}), true},
        // Coded data of more bytes than the file has.
        {"800 items of the whole file", wholeFileBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool within = !c.within;
        long growth = growthKilobytesOf(
            [&] {
                return KSHEICCodedPicturesWithinLimit(c.bytes.data(), c.bytes.size(),
                                                      KSImageMaxDecodePixels);
            },
            &within);
        EXPECT_EQ(within, c.within);
        EXPECT_GE(growth, 0);
        EXPECT_LT(growth, 64 * 1024);
    }
}

TEST(KSHEICCodedSize, TheSizeOfParameterSetsAndItsBounds) {
    platform::Bytes sps = parameterSetsOf(smallHEIC()).sps;
    ASSERT_FALSE(sps.empty());
    struct Case {
        uint64_t width, height;
    } sizes[] = {{16, 12}, {1, 1}, {4032, 3024}, {65535, 4}, {uint64_t(1) << 31, 8}};
    for (const Case& c : sizes) {
        platform::Bytes nal = spsWithPictureSize(sps, c.width, c.height);
        auto size = KSHEVCPictureSizeOfSPS(nal.data(), nal.size());
        ASSERT_TRUE(size) << c.width;
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        // Cut before the height's last bit: nothing.
        EXPECT_FALSE(KSHEVCPictureSizeOfSPS(nal.data(), 2 + 12 + 2));
    }
    platform::Bytes pps = parameterSetsOf(smallHEIC()).pps;
    EXPECT_FALSE(KSHEVCPictureSizeOfSPS(pps.data(), pps.size()));
    EXPECT_FALSE(KSHEVCPictureSizeOfSPS(nullptr, 0));
}

} // namespace
