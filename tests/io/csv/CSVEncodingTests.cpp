/*
 * Holds the program's text encodings against outside converters, first on plain strings and then
 * on whole CSV sheets. A UTF-8 text is turned by uconv or iconv into a national encoding, read by
 * the program under the matching key, and the result compared with the text expected. The last
 * test goes the other way and lets Python read an exported sheet. The list of character sets runs
 * in step with TRAllTextEncodings, so a change to the order or length of one needs the same change
 * in the other. The tests need uconv, iconv and python3 on the machine.
 */
#include <gtest/gtest.h>

#include "CSVTestSupport.h"
#include "foundation/text/KSStringEncoding.h"
#include "io/common/TRTextEncodings.h"

namespace tervio::test {
namespace {

// The character set of each offered key as iconv and uconv name it, written
// here apart from the program's own table so that a key bound to the wrong
// converter shows. Mac Roman's Latin-1 variant and Mac Korean have no
// converter of their own anywhere on the machine; they are read through
// Mac Roman and EUC-KR.
struct CSVCharset {
    uint64_t key;
    const char* uconvName;
};

// Row i is checked against the key at index i of the program's table, so the order matters here as
// much as the names.
constexpr CSVCharset kCSVCharsets[] = {
    {1, "US-ASCII"},
    {4, "UTF-8"},
    {5, "ISO-8859-1"},
    {0x80000A04, "macintosh"},
    {0x80000632, "GB18030"},
    {0x80000930, "EUC-CN"},
    {0x80000A03, "Big5"},
    {0x80000A06, "Big5-HKSCS"},
    {0x80000840, "ISO-2022-KR"},
    {0x80000003, "EUC-KR"},
    {0x80000422, "windows-949"},
    {0x80000A01, "Shift_JIS"},
    {21, "ISO-2022-JP"},
    {3, "EUC-JP"},
    {0x80000206, "ISO-8859-6"},
    {0x80000506, "windows-1256"},
    {0x80000208, "ISO-8859-8"},
    {0x80000505, "windows-1255"},
    {0x80000207, "ISO-8859-7"},
    {13, "windows-1253"},
    {0x80000205, "ISO-8859-5"},
    {0x80000007, "x-mac-cyrillic"},
    {0x80000A02, "KOI8-R"},
    {11, "windows-1251"},
    {0x80000A08, "KOI8-U"},
    {0x8000041D, "windows-874"},
    {9, "ISO-8859-2"},
    {0x8000001D, "x-mac-centraleurroman"},
    {15, "windows-1250"},
    {0x80000204, "ISO-8859-4"},
    {0x80000508, "windows-1258"},
    {0x80000209, "ISO-8859-9"},
    {14, "windows-1254"},
    {0x80000507, "windows-1257"},
};

// Letters of many scripts; each set keeps those it has.
constexpr const char* kCSVEncodingSample =
    "Aa0 ÄÖüßé€ ĄČŘŽĖ ĞŞİ ΑΒΓ АБВЖЯЄ אבג ابت ไทย Việt 中文漢字 日本語カナ 한국어";

using CSVEncodingTests = CSVTest;

TEST_F(CSVEncodingTests, EveryOfferedKeyConvertsItsSetAsUconvDoes) {
    auto table = TRAllTextEncodings();
    // This has to stop the test when the lengths differ, since the loop below uses the table's
    // index on the list above.
    ASSERT_EQ(table->count(), std::size(kCSVCharsets));
    std::string sample = platform::paths::join(testHome(), "sample.txt");
    // The unnamed stream closes at the end of this statement, so the sample is fully on disk
    // before uconv opens it.
    std::ofstream(sample, std::ios::binary) << kCSVEncodingSample;
    for (uint64_t i = 0; i < table->count(); ++i) {
        const auto& charset = kCSVCharsets[i];
        SCOPED_TRACE(charset.uconvName);
        ASSERT_EQ(table->keyAtIndex(i), charset.key);
        std::string encoded = platform::paths::join(testHome(), "encoded.bin");
        // With -c uconv drops the letters a set does not have, which lets one sample serve all
        // sets.
        auto toBytes = runCommand(KSFormat("uconv -f UTF-8 -t %@ -c < %@ > %@", charset.uconvName,
                                           shellQuoted(sample), shellQuoted(encoded)));
        ASSERT_EQ(toBytes.status, 0) << toBytes.output;
        // The expected text is what uconv reads back, not the sample, because the dropped letters
        // are missing from it. Without -c here, bytes that do not belong to the set are not passed
        // over quietly.
        auto decoded = runCommand(
            KSFormat("uconv -f %@ -t UTF-8 < %@", charset.uconvName, shellQuoted(encoded)));
        ASSERT_EQ(decoded.status, 0) << decoded.output;
        std::string bytes = readFile(encoded);
        auto ours = KSString::stringWithBytesEncoding(bytes, charset.key);
        ASSERT_TRUE(ours) << "no converter for the key";
        EXPECT_EQ(*ours, decoded.output);
        // Key 1 is ASCII and has no such letters. For the others a sample reduced to plain "Aa0"
        // would let almost any converter pass.
        if (charset.key != 1)
            EXPECT_TRUE(std::any_of(ours->begin(), ours->end(), [](char c) {
                // A plain char may be signed, and a byte such as 0xD0 would then be negative and
                // never reach 0x80.
                return static_cast<unsigned char>(c) >= 0x80;
            })) << "the sample holds letters of every offered set";
        // And back: our bytes of the decoded text are uconv's.
        auto back = KSString::dataUsingEncodingAllowLossyConversion(*ours, charset.key, false);
        // Lossy conversion is off, so a letter the set cannot hold must fail the conversion and
        // not turn into a substitute.
        ASSERT_TRUE(back);
        // The comparison is made on the text read again from our bytes, so the round trip has to
        // keep each letter.
        auto reread = KSString::stringWithBytesEncoding(*back, charset.key);
        EXPECT_EQ(reread, ours);
    }
}

// A sheet turned by iconv into a national encoding imports the same texts
// under that encoding's key.
TEST_F(CSVEncodingTests, SheetsTurnedByIconvImportIdenticalTexts) {
    // The names of a case must exist in its set, because iconv runs without -c and would fail on a
    // foreign letter. GB18030 covers all of Unicode and can therefore mix Chinese, Russian,
    // Japanese and Czech.
    struct Case {
        uint64_t key;
        const char* iconvName;
        std::vector<std::string> names;
    } cases[] = {
        {0x80000632, "GB18030", {"北京市", "Москва", "東京タワー", "Příliš žluťoučký kůň"}},
        {0x80000A03, "BIG5", {"臺北市", "高雄"}},
        {0x80000A01, "SHIFT_JIS", {"東京タワー", "大阪"}},
        {0x80000A02, "KOI8-R", {"Москва", "Санкт-Петербург"}},
        {15, "WINDOWS-1250", {"Příliš žluťoučký kůň", "Brno"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iconvName);
        // Each name is written twice: as NAME it finds the item again, and as Text it shows that
        // property values are decoded like titles.
        std::string sheet = "NAME,GEOMETRY,Text\n";
        for (const auto& name : c.names)
            sheet += name + ",POINT (1 2)," + name + "\n";
        std::string utf8 = write("utf8.txt", sheet);
        std::string path = platform::paths::join(folder_, KSFormat("sheet-%llu.csv", c.key));
        auto turned = runCommand(KSFormat("iconv -f UTF-8 -t %@ %@ > %@", c.iconvName,
                                          shellQuoted(utf8), shellQuoted(path)));
        ASSERT_EQ(turned.status, 0) << turned.output;
        // Makes sure the conversion changed the bytes. A sheet of plain ASCII would come out the
        // same and prove nothing about the key.
        ASSERT_NE(readFile(path), sheet) << "the sheet is no longer UTF-8";
        KSError error;
        CSVImportOptions options;
        options.encoding = c.key;
        ASSERT_TRUE(importFile(path, &error, options)) << error.description();
        for (const auto& name : c.names) {
            uint64_t itemID = idNamed(name);
            ASSERT_NE(itemID, 0u) << name;
            EXPECT_EQ(valueOf(itemID, "Text", TRPropertyValueTypeText), name);
        }
    }
}

// The row reader gives a line it cannot decode no values: read in the
// wrong encoding, rows would vanish while the import succeeds. The file is
// refused whole instead.
TEST_F(CSVEncodingTests, ALineOfAnotherEncodingRefusesTheFile) {
    // Brno and the header are plain ASCII and read the same in both encodings. Only the last line,
    // with Příliš, becomes bytes that are not valid UTF-8.
    std::string utf8 = write("cz.txt", "NAME,GEOMETRY\nBrno,POINT (1 2)\nPříliš,POINT (3 4)\n");
    std::string path = platform::paths::join(folder_, "cz.csv");
    ASSERT_EQ(runCommand(KSFormat("iconv -f UTF-8 -t WINDOWS-1250 %@ > %@", shellQuoted(utf8),
                                  shellQuoted(path)))
                  .status,
              0);
    // The refusal must be the same for each of these values of asType, and no encoding is chosen,
    // so the default applies.
    for (uint16_t asType : {0, 1, 2}) {
        SCOPED_TRACE(asType);
        KSError error;
        CSVImportOptions options;
        options.asType = asType;
        EXPECT_FALSE(importFile(path, &error, options));
        EXPECT_EQ(error.domain(), TRErrorDomainUserItemImport);
        EXPECT_EQ(error.code(), TRUserItemImportErrorParse);
        // The count is 0 although the Brno row could be read: nothing of a refused file may stay
        // in the store.
        EXPECT_EQ(userItemCount(), 0u);
    }
    // The unchanged file imports once key 15, windows-1250, is given, so it was the encoding that
    // had the file refused and not its contents.
    KSError error;
    CSVImportOptions rightEncoding;
    rightEncoding.encoding = 15;
    EXPECT_TRUE(importFile(path, &error, rightEncoding)) << error.description();
    EXPECT_NE(idNamed("Příliš"), 0u);
}

TEST_F(CSVEncodingTests, ExportWritesTheChosenEncoding) {
    KSError error;
    ASSERT_TRUE(importText("ru.csv", "NAME,GEOMETRY\nМосква,POINT (37.6 55.7)\n", &error))
        << error.description();
    // The import made a category named after the file, without its extension. The helper returns
    // the number the query selects, here an ID and not a count.
    uint64_t category = countOf("SELECT id FROM t_item WHERE name = 'ru' AND type = 1");
    platform::Dictionary options;
    // The key is above the range of a signed 32-bit number, so it is stored explicitly as an
    // unsigned 64-bit value.
    options[TRExportOptionTextFileEncoding] = platform::Value(uint64_t(0x80000A02));
    std::string path = platform::paths::join(testHome(), "koi8.csv");
    ASSERT_TRUE(exportCSV({item(category)}, path, options, &error)) << error.description();
    // Python decodes the file strictly as KOI8-R, where UTF-8 bytes would show up as other
    // letters. Row 0 is the header, and the name stands in the third column of row 1.
    EXPECT_EQ(runPython("import csv, sys\n"
                        "rows = list(csv.reader(open(sys.stdin.read(), encoding='koi8_r')))\n"
                        "print(rows[1][2])\n",
                        path),
              "Москва\n");
}

} // namespace
} // namespace tervio::test
