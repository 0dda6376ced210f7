#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/data/KSDataScanner.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "platform/FileHandle.h"
#include "platform/Value.h"
#include "support/TestHome.h"

namespace imagemeta_test {

using tervio::test::shellQuoted;

inline std::string homePath(const std::string& name) {
    return tervio::test::testHome() + "/" + name;
}

inline platform::Bytes readBytes(const std::string& path) {
    std::string text = tervio::test::readFile(path);
    return platform::Bytes(text.begin(), text.end());
}

inline void writeBytes(const std::string& path, const platform::Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A small JPEG of our own encoder without metadata.
inline std::string plainJPEG(const std::string& name) {
    auto image = std::make_shared<KSImage>(24, 16, std::vector<uint8_t>(24 * 16 * 4, 0x70));
    image->setAlphaInfo(KSImageAlphaNoneSkipLast);
    auto bytes = KSImageCodecEncodeJPEG(*image, {}, 0.8f, false);
    EXPECT_TRUE(bytes);
    std::string path = homePath(name);
    writeBytes(path, bytes ? *bytes : platform::Bytes());
    return path;
}

// A JPEG whose EXIF block exiftool wrote in the byte order ("II" or "MM")
// with the tag assignments given (e.g. "-GPSLatitudeRef=S").
inline std::string exiftoolJPEG(const std::string& name, const std::string& order,
                                const std::string& assignments) {
    std::string path = plainJPEG(name);
    auto result =
        tervio::test::runCommand("exiftool -q -q -overwrite_original -ExifByteOrder=" + order +
                                 " " + assignments + " " + shellQuoted(path));
    EXPECT_EQ(result.status, 0) << result.output;
    return path;
}

// The EXIF tags exiftool reads as numbers (-n), one JSON object, re-printed by
// python3's json as "key=value" lines sorted by key for the wanted keys.
inline std::string exiftoolFields(const std::string& path, const std::string& keys) {
    return tervio::test::runPython("import json, subprocess, sys\n"
                                   "path, keys = sys.stdin.read().split('\\n', 1)\n"
                                   "info = json.loads(subprocess.check_output(['exiftool', '-n', "
                                   "'-j', '-EXIF:all', path]))[0]\n"
                                   "for key in keys.split():\n"
                                   "    print('%s=%s' % (key, info.get(key, '-')))\n",
                                   path + "\n" + keys);
}

// Where an IFD entry sits in the file: the TIFF block's file offset, the
// block's length, the block offset of the entry's start and of its IFD.
struct EntryPlace {
    uint64_t tiffOffset = 0;
    uint64_t blockLength = 0;
    uint64_t ifdOffset = 0;
    uint64_t entryOffset = 0;
    bool bigEndian = false;
};

// `subIFDTag` 0 for IFD0, else the IFD0 tag of a sub-IFD.
inline std::optional<EntryPlace> entryPlace(const std::string& path, uint16_t subIFDTag,
                                            uint16_t tag) {
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(path);
    if (!handle)
        return std::nullopt;
    EntryPlace place;
    auto scanner =
        KSDataScanner::exifScannerOfJPEGFileHandlerOutOffsetInFile(*handle, &place.tiffOffset);
    if (!scanner)
        return std::nullopt;
    place.bigEndian = scanner->isBigEndian();
    KSDataScanner end = *scanner;
    end.seekToEnd();
    place.blockLength = end.currentOffset();
    if (subIFDTag == 0 ? !scanner->seekToExifIFD0() : !scanner->seekToExifSubIFDOfTag(subIFDTag))
        return std::nullopt;
    place.ifdOffset = scanner->currentOffset();
    uint16_t count = 0;
    if (!scanner->scanUInt16(&count))
        return std::nullopt;
    for (uint16_t i = 0; i < count; ++i) {
        uint64_t start = scanner->currentOffset();
        uint16_t entryTag = 0;
        if (!scanner->scanUInt16(&entryTag))
            return std::nullopt;
        if (entryTag == tag) {
            place.entryOffset = start;
            return place;
        }
        scanner->seekTo(start + 12);
    }
    return std::nullopt;
}

inline uint32_t readUInt32(const platform::Bytes& bytes, uint64_t at, bool bigEndian) {
    const uint8_t* p = bytes.data() + at;
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline void writeUInt32(platform::Bytes& bytes, uint64_t at, uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (bigEndian ? 24 - 8 * i : 8 * i));
}

} // namespace imagemeta_test
