/*
 * Checks the digest and zlib functions of KSData against known answers, against each other and
 * against Python. sampleData makes repeatable input, which the tests hash or pass through deflate
 * and inflate. For the Python comparisons the data travels through files in the test home folder:
 * writeFile stores the input, runPython runs a script on it, and the output file is read back and
 * compared. A failed inflate shows as an empty optional, which is not the same as a result without
 * bytes.
 */
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "foundation/data/KSDataExtension.h"
#include "support/TestHome.h"

using platform::Bytes;

namespace {

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes readBytes(const std::string& path) {
    return bytesOf(tervio::test::readFile(path));
}

// Runs a python3 one-liner with the file paths as arguments; true when it
// exited 0.
bool runPython(const std::string& script, const std::string& in, const std::string& out) {
    // The script and both paths stand in single quotes, so none of them may contain one; that is
    // why the Python code passed in uses double quotes throughout.
    std::string command = "python3 -c '" + script + "' '" + in + "' '" + out + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Text with runs (compresses well) mixed with noise (does not).
Bytes sampleData(size_t length, uint32_t seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    Bytes data(length);
    // Stripes of 64 bytes alternate, letters first. Index 70 gives 70 / 64 = 1, odd, so noise;
    // index 130 gives 2, even, and 130 % 7 = 4, so 'e'. A length of 64 or less holds no noise at
    // all.
    for (size_t i = 0; i < length; ++i)
        data[i] = (i / 64) % 2 ? uint8_t(random()) : uint8_t('a' + i % 7);
    return data;
}

} // namespace

TEST(KSDataDigest, StandardVectors) {
    struct Case {
        std::string input;
        std::string (*digest)(const Bytes&);
        std::string expected;
    };
    const Case cases[] = {
        {"", KSData::md5, "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", KSData::md5, "900150983cd24fb0d6963f7d28e17f72"},
        {"", KSData::sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", KSData::sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", KSData::sha224, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
        {"abc", KSData::sha224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {"", KSData::sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", KSData::sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", KSData::sha384,
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f"
         "14898b95b"},
        {"abc", KSData::sha384,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baec"
         "a134c825a7"},
        {"", KSData::sha512,
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d"
         "2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc", KSData::sha512,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c2"
         "3a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    // The input alone does not tell which algorithm failed, so the message adds the length of the
    // expected hex text: 32 for MD5, 40 for SHA-1, up to 128 for SHA-512.
    for (const auto& c : cases)
        EXPECT_EQ(c.digest(bytesOf(c.input)), c.expected) << c.input << " " << c.expected.size();
}

TEST(KSDataDigest, HexDigestOfDataAndIncrementalContextAgree) {
    Bytes data = sampleData(100000, 7);
    std::string whole = KSHexDigestOfData(KSDigestSHA1, KSDigestSHA1Length, data);
    EXPECT_EQ(whole, KSData::sha1(data));

    KSDigestContext context(KSDigestAlgorithm::SHA1);
    // 100000 bytes make three full pieces (98304 bytes) and a last one of 1696, which std::min
    // keeps inside the buffer.
    for (size_t at = 0; at < data.size(); at += 32768)
        context.update(data.data() + at, std::min<size_t>(32768, data.size() - at));
    Bytes digest = context.finish();
    ASSERT_EQ(digest.size(), KSDigestSHA1Length);
    char hex[3];
    std::string text;
    for (uint8_t b : digest) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    EXPECT_EQ(text, whole);
    // The context starts over after finishing.
    EXPECT_EQ(context.finish().size(), KSDigestSHA1Length);
}

TEST(KSDataZlib, EmptyDataIsAnsweredUnchanged) {
    // The result must be an optional that holds zero bytes; an empty optional, the sign of
    // failure, would not compare equal. Nor may deflate answer with a stream, which has a header
    // and checksum even for no data.
    EXPECT_EQ(KSData::zlibDeflate(Bytes()), Bytes());
    EXPECT_EQ(KSData::zlibInflate(Bytes()), Bytes());
}

TEST(KSDataZlib, RoundTripsAcrossSizes) {
    for (size_t length : {size_t(1), size_t(100), size_t(16384), size_t(300000)}) {
        Bytes data = sampleData(length, uint32_t(length));
        auto deflated = KSData::zlibDeflate(data);
        ASSERT_TRUE(deflated) << length;
        // A zlib stream: CMF byte 0x78 (deflate, 32 KiB window).
        EXPECT_EQ((*deflated)[0], 0x78);
        auto inflated = KSData::zlibInflate(*deflated);
        ASSERT_TRUE(inflated) << length;
        EXPECT_EQ(*inflated, data) << length;
    }
}

TEST(KSDataZlib, HighlyCompressibleDataInflatesInFull) {
    // 8 MiB of zeros deflate to a few KiB: the output buffer has to grow far
    // beyond its first guess.
    Bytes zeros(8 << 20, 0);
    auto deflated = KSData::zlibDeflate(zeros);
    ASSERT_TRUE(deflated);
    // 8388608 bytes in under 20000 is a ratio above 419 to 1; deflate can reach about 1032 to 1,
    // which would be some 8 KiB.
    EXPECT_LT(deflated->size(), 20000u);
    auto inflated = KSData::zlibInflate(*deflated);
    ASSERT_TRUE(inflated);
    EXPECT_EQ(inflated->size(), zeros.size());
    EXPECT_EQ(*inflated, zeros);
}

TEST(KSDataZlib, MaximumOutputLength) {
    Bytes data = sampleData(5000, 3);
    auto deflated = KSData::zlibDeflate(data);
    ASSERT_TRUE(deflated);
    // The limit is inclusive: 5000 bytes pass at 5000. One less gives no result instead of the
    // first 4999 bytes, and 0 is a real limit, not a way to ask for none.
    EXPECT_EQ(KSData::zlibInflate(*deflated, 5000), data);
    EXPECT_FALSE(KSData::zlibInflate(*deflated, 4999));
    EXPECT_FALSE(KSData::zlibInflate(*deflated, 0));
}

TEST(KSDataZlib, TruncatedOrCorruptStreamsInflateToNothing) {
    Bytes data = sampleData(20000, 11);
    auto deflated = KSData::zlibDeflate(data);
    ASSERT_TRUE(deflated);
    // Cuts of 1, 2 and 4 bytes touch only the four-byte checksum at the end, so the compressed
    // data is complete and the stream must still be refused. The last cut removes half of the
    // stream.
    for (size_t cut : {size_t(1), size_t(2), size_t(4), deflated->size() / 2}) {
        Bytes truncated(deflated->begin(), deflated->end() - long(cut));
        EXPECT_FALSE(KSData::zlibInflate(truncated)) << cut;
    }
    EXPECT_FALSE(KSData::zlibInflate(Bytes{0x78}));
    Bytes corrupt = *deflated;
    corrupt[corrupt.size() - 1] ^= 0xFF; // Adler-32 checksum
    EXPECT_FALSE(KSData::zlibInflate(corrupt));
    // The first byte, 'p', is 0x70; its low four bits are 0, where a zlib header has 8 for
    // deflate.
    EXPECT_FALSE(KSData::zlibInflate(bytesOf("plain text, not a zlib stream")));
    // Raw deflate and gzip are other formats.
    EXPECT_FALSE(KSData::zlibInflate(Bytes(deflated->begin() + 2, deflated->end())));
}

TEST(KSDataZlib, InteroperatesWithPythonZlib) {
    std::string home = tervio::test::testHome();
    std::string ours = home + "/ours.z", theirs = home + "/theirs.bin";
    Bytes data = sampleData(70000, 5);
    auto deflated = KSData::zlibDeflate(data);
    ASSERT_TRUE(deflated);
    writeFile(ours, *deflated);
    ASSERT_TRUE(runPython("import sys,zlib; open(sys.argv[2],\"wb\").write("
                          "zlib.decompress(open(sys.argv[1],\"rb\").read()))",
                          ours, theirs));
    EXPECT_EQ(readBytes(theirs), data);

    std::string plain = home + "/plain.bin", pythonDeflated = home + "/python.z";
    writeFile(plain, data);
    ASSERT_TRUE(runPython("import sys,zlib; open(sys.argv[2],\"wb\").write("
                          "zlib.compress(open(sys.argv[1],\"rb\").read(), 9))",
                          plain, pythonDeflated));
    EXPECT_EQ(KSData::zlibInflate(readBytes(pythonDeflated)), data);

    // At the default level and window the stream is byte for byte zlib's own.
    std::string pythonDefault = home + "/python-default.z";
    ASSERT_TRUE(runPython("import sys,zlib; open(sys.argv[2],\"wb\").write("
                          "zlib.compress(open(sys.argv[1],\"rb\").read()))",
                          plain, pythonDefault));
    // This equality is stricter than the format requires: another deflate implementation, or
    // another level, may produce different bytes that inflate to the same data.
    EXPECT_EQ(readBytes(pythonDefault), *deflated);
}

TEST(KSDataDigest, AgreesWithPythonHashlib) {
    std::string home = tervio::test::testHome();
    std::string in = home + "/data.bin", out = home + "/digests.txt";
    // 12345 is 192 * 64 + 57, so the last 64-byte block is partial. For MD5, SHA-1, SHA-224 and
    // SHA-256 the padding adds at least 9 bytes, and 57 + 9 = 66 spills into one more block.
    Bytes data = sampleData(12345, 9);
    writeFile(in, data);
    ASSERT_TRUE(
        runPython("import sys,hashlib; d=open(sys.argv[1],\"rb\").read(); "
                  "open(sys.argv[2],\"w\").write(\" \".join(hashlib.new(n,d).hexdigest() "
                  "for n in (\"md5\",\"sha1\",\"sha224\",\"sha256\",\"sha384\",\"sha512\")))",
                  in, out));
    // The order and the single spaces must match the list of names and the join in the script,
    // since the whole text is compared at once.
    std::string expected = KSData::md5(data) + " " + KSData::sha1(data) + " " +
                           KSData::sha224(data) + " " + KSData::sha256(data) + " " +
                           KSData::sha384(data) + " " + KSData::sha512(data);
    EXPECT_EQ(tervio::test::readFile(out), expected);
}
