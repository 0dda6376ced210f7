#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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
