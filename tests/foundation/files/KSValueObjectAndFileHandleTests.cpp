/*
 * Checks the conversions between value objects and plain numbers or colours, and the typed reads
 * and line writes on file handles. The value tests pass nil, numbers and wrong kinds of object,
 * then look in the captured console for what was reported. The reading tests write exact bytes to
 * a file and take them back through one handle, so each read starts where the last one stopped and
 * the order of the calls is part of the test. The writing test does the reverse and compares the
 * whole file at the end.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilesTestSupport.h"
#include "foundation/files/KSFileHandleExtension.h"
#include "foundation/files/KSValueObject.h"
#include "foundation/runtime/KSException.h"

using namespace files_test;

namespace {

class ValueObjectTest : public LoggedTest {};

class FileHandleTest : public LoggedTest {
protected:
    // Each call rewrites the same h.bin, so a test must be done with one handle before it asks for
    // the next.
    std::shared_ptr<platform::FileHandle> handleOver(const std::string& content) {
        writeFile(path("h.bin"), content);
        return platform::FileHandle::fileHandleForReadingAtPath(path("h.bin"));
    }
};

// Runs the reader and answers whether it raised the overstep exception.
template <typename F> bool oversteps(F&& read) {
    try {
        read();
    } catch (const KSException& e) {
        // Name and reason must both match; a KSException with another text counts as no overstep,
        // and an exception of another type passes through to the test.
        return e.name() == "NSFileHandleException" && e.reason() == "overstep the length of file";
    }
    return false;
}

} // namespace

TEST_F(ValueObjectTest, NumbersNilAndOtherObjects) {
    EXPECT_FALSE(KSBoolFromValueObject(platform::Value()));
    EXPECT_TRUE(KSBoolFromValueObject(platform::Value(true)));
    EXPECT_TRUE(KSBoolFromValueObject(platform::Value(0.5)));
    // Integers wrap and fractions are cut: -1 becomes 0xFFFFFFFF and 3.9 becomes 3, while for a
    // BOOL 0.5 counts as true because it isn't cut to 0 first.
    EXPECT_EQ(KSUnsignedIntFromValueObject(platform::Value(int32_t(-1))), 0xFFFFFFFFu);
    EXPECT_EQ(KSUnsignedIntFromValueObject(platform::Value(3.9)), 3u);
    EXPECT_EQ(KSUnsignedIntegerFromValueObject(platform::Value(uint64_t(1) << 40)), uint64_t(1)
                                                                                        << 40);
    EXPECT_FLOAT_EQ(KSFloatFromValueObject(platform::Value(int32_t(7))), 7.0f);
    EXPECT_FLOAT_EQ(KSFloatFromValueObject(platform::Value(2.25)), 2.25f);
    EXPECT_EQ(KSFloatFromValueObject(platform::Value()), 0.0f);
    EXPECT_TRUE(console.empty());

    // Nil gives the default silently, whereas an object that is no number gives the same default
    // and logs the failed condition with the function's signature. The colour default is
    // 0xFFFFFFFF, not 0.
    EXPECT_EQ(KSColorFromValueObject(platform::Value()), 0xFFFFFFFFu);
    EXPECT_TRUE(console.empty());
    EXPECT_EQ(KSColorFromValueObject(platform::Value("red")), 0xFFFFFFFFu);
    EXPECT_TRUE(logged("[valueObject isKindOfClass:[NSNumber class]]"));
    EXPECT_TRUE(logged("KSColor KSColorFromValueObject(id)"));
    EXPECT_FALSE(KSBoolFromValueObject(platform::Value("yes")));
    EXPECT_TRUE(logged("BOOL KSBoolFromValueObject(id)"));
    EXPECT_EQ(KSUnsignedIntFromValueObject(platform::Value(platform::Array{})), 0u);
    EXPECT_TRUE(logged("unsigned int KSUnsignedIntFromValueObject(id)"));
}

TEST_F(ValueObjectTest, ColoursRoundTrip) {
    // A colour whose top byte is 0xFF is stored as nil, and nil reads back as 0xFFFFFFFF. So
    // 0xFF123456 loses its lower bytes below, while 0xFE000001 survives.
    EXPECT_TRUE(KSValueObjectFromColor(0xFF000000).isNull());
    EXPECT_TRUE(KSValueObjectFromColor(0xFFFFFFFF).isNull());
    platform::Value white = KSValueObjectFromColor(0x64FFFFFF);
    ASSERT_TRUE(white.isNumber());
    EXPECT_EQ(white.numberKind(), platform::NumberKind::UInt32);
    EXPECT_EQ(white.uint64Value(), 0x64FFFFFFu);
    for (KSColor c : {0x00000000u, 0x64123456u, 0x32ABCDEFu, 0xFE000001u})
        EXPECT_EQ(KSColorFromValueObject(KSValueObjectFromColor(c)), c);
    EXPECT_EQ(KSColorFromValueObject(KSValueObjectFromColor(0xFF123456)), 0xFFFFFFFFu);
}

TEST_F(FileHandleTest, NumbersInBothOrders) {
    double pi = 3.141592653589793;
    uint64_t bits;
    std::memcpy(&bits, &pi, 8);
    std::string content = "\x01\x02\x01\x02\xFE\xFF\xFF\xFF\x01\x02\x03\x04";
    // Shifting fixes the byte order in the file whatever the host's own order: lowest byte first
    // here, highest first in the next loop.
    for (int i = 0; i < 8; ++i)
        content.push_back(char(bits >> (8 * i)));
    for (int i = 7; i >= 0; --i)
        content.push_back(char(bits >> (8 * i)));
    content += "\x80\x7F";
    auto h = handleOver(content);
    ASSERT_TRUE(h);
    // Order 0 takes the low byte first, so 01 02 reads as 0x0201; order 1 reads the same bytes as
    // 0x0102.
    EXPECT_EQ(KSFileHandle::readInt16WithEndian(*h, 0), 0x0201);
    EXPECT_EQ(KSFileHandle::readInt16WithEndian(*h, 1), 0x0102);
    EXPECT_EQ(KSFileHandle::readInt32(*h), -2);
    EXPECT_EQ(KSFileHandle::readInt32WithEndian(*h, 2), 0); // unknown order, bytes consumed
    EXPECT_EQ(h->offsetInFile(), 12);
    EXPECT_DOUBLE_EQ(KSFileHandle::readDouble(*h), pi);
    EXPECT_DOUBLE_EQ(KSFileHandle::readDoubleWithEndian(*h, 1), pi);
    EXPECT_EQ(KSFileHandle::readByte(*h), 0x80);
    EXPECT_EQ(KSFileHandle::readChar(*h), 0x7F);
    EXPECT_TRUE(oversteps([&] { KSFileHandle::readByte(*h); }));

    auto shortFile = handleOver("abc");
    EXPECT_TRUE(oversteps([&] { KSFileHandle::readInt32(*shortFile); }));
}

TEST_F(FileHandleTest, BuffersAndStrings) {
    // The length is given because the text holds a null, at which a plain literal would end.
    auto h = handleOver(std::string("ab\0abc\0", 7));
    char buffer[8] = {};
    KSFileHandle::readCStringToBufferBufferLength(*h, buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("ab\0", 3));
    // The fill shows that the failing read still stores: "abc" fits, its terminator doesn't, and
    // the exception comes after three bytes are written.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_TRUE(oversteps([&] { KSFileHandle::readCStringToBufferBufferLength(*h, buffer, 3); }));
    EXPECT_EQ(std::string(buffer, 3), "abc");

    auto d = handleOver("0123456789");
    EXPECT_TRUE(
        oversteps([&] { KSFileHandle::readDataOfLengthToBufferBufferLength(*d, 5, buffer, 4); }));
    EXPECT_EQ(d->offsetInFile(), 0); // raised before reading
    KSFileHandle::readDataOfLengthToBufferBufferLength(*d, 4, buffer, 8);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    KSFileHandle::seekForwardOffset(*d, 2);
    EXPECT_EQ(KSFileHandle::readByte(*d), '6');
    EXPECT_TRUE(oversteps([&] { KSFileHandle::seekForwardOffset(*d, 100); }));

    std::string name(300, 'n');
    auto s = handleOver(std::string("AB\0CDEF", 7) + name + std::string("\0", 1) + "caf\xE9" +
                        std::string(1, '\0'));
    // Five bytes are consumed but the text ends at the first null, so C and D are skipped and the
    // next read starts at E.
    EXPECT_EQ(KSFileHandle::readStringOfLengthWithEncoding(*s, 5, KSUTF8StringEncoding), "AB");
    EXPECT_EQ(KSFileHandle::readStringOfLengthWithEncoding(*s, 2, KSUTF8StringEncoding), "EF");
    EXPECT_EQ(KSFileHandle::readStringWithEncoding(*s, KSUTF8StringEncoding), name);
    EXPECT_EQ(KSFileHandle::readStringWithEncoding(*s, KSISOLatin1StringEncoding), "café");
    EXPECT_TRUE(oversteps([&] { KSFileHandle::readStringWithEncoding(*s, KSUTF8StringEncoding); }));
}

TEST_F(FileHandleTest, LineWriters) {
    writeFile(path("out.txt"), "");
    auto h = platform::FileHandle::fileHandleForWritingAtPath(path("out.txt"));
    ASSERT_TRUE(h);
    EXPECT_TRUE(KSFileHandle::writeUTF8String(*h, "a"));
    EXPECT_TRUE(KSFileHandle::writeUTF8StringLine(*h, "b"));
    EXPECT_TRUE(KSFileHandle::writeUTF8StringEmptyLine(*h));
    // A missing line succeeds and writes nothing, not even a line break.
    EXPECT_TRUE(KSFileHandle::writeLineEncoding(*h, std::nullopt, KSUTF8StringEncoding));
    EXPECT_TRUE(KSFileHandle::writeLineEncoding(*h, "café €", KSISOLatin1StringEncoding));
    EXPECT_TRUE(KSFileHandle::writeLineEncoding(*h, "é", KSUTF16LittleEndianStringEncoding));
    // An unknown encoding fails on both calls but is reported once, as the count below checks.
    EXPECT_FALSE(KSFileHandle::writeLineEncoding(*h, "x", 999));
    EXPECT_FALSE(KSFileHandle::writeLineEncoding(*h, "x", 999));
    h->closeFile();
    // Latin-1 has no euro sign, so it becomes a question mark; in UTF-16 the line break takes two
    // bytes as well, and no byte order mark is written.
    EXPECT_EQ(readFile(path("out.txt")), std::string("ab\n\ncaf\xE9 ?\n\xE9\0\n\0", 15));
    int reports = 0;
    for (const auto& line : console)
        reports += line.find("Do not support encoding of 999") != std::string::npos;
    EXPECT_EQ(reports, 1);
}
