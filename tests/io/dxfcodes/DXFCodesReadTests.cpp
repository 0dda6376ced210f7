// Extended data read from DXF drawings: every listed group, per entity
// handle and per block, texts out of the drawing's code page, the Unicode
// escape, and forged or broken files read within their bounds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "DXFCodesTestSupport.h"
#include "foundation/text/KSStringCore.h"
#include "io/gdal/TRCADDXFGroupCodes.h"
#include "io/gdal/TRCADDXFGroupStream.h"

namespace tervio::test {
namespace {

using Entries = std::vector<TRCADDXFExtendedDataEntry>;

// Key: value lines of the program's output ("POINT=1F").
std::map<std::string, std::string> keyedLines(const std::string& output) {
    std::map<std::string, std::string> keyed;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            keyed[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return keyed;
}

// The texts of number groups as numbers, so that "2.5" and "2.50" agree.
void expectEntries(const Entries& got, const std::vector<std::pair<int32_t, std::string>>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].groupCode, expected[i].first);
        bool number = got[i].groupCode >= 1010 && got[i].groupCode != 1004 && got[i].groupCode != 1005;
        if (number)
            EXPECT_DOUBLE_EQ(std::strtod(got[i].text.c_str(), nullptr),
                             std::strtod(expected[i].second.c_str(), nullptr));
        else
            EXPECT_EQ(got[i].text, expected[i].second);
    }
}

TEST(DXFCodesReadTest, EveryListedGroupOfEntitiesAndBlocks) {
    std::string path = dxfCodesPathInHome("all.dxf");
    auto keyed = keyedLines(runSystemPython(R"(
import ezdxf
doc = ezdxf.new("R2000")
doc.appids.new("Tervio")
doc.appids.new("Other")
msp = doc.modelspace()
p = msp.add_point((1, 2))
p.set_xdata("Tervio", [(1000, "Depth=3"), (1002, "{"), (1003, "0"), (1004, b"\x01\xab"),
    (1005, "1F"), (1010, (1, 2, 3)), (1011, (4, 5, 6)), (1012, (7, 8, 9)), (1013, (10, 11, 12)),
    (1040, 2.5), (1041, 3.5), (1042, 4.5), (1070, 7), (1071, 100000), (1002, "}")])
p.set_xdata("Other", [(1000, "second")])
line = msp.add_line((0, 0), (1, 1))
pin = doc.blocks.new(name="Pin")
pin.block.set_xdata("Tervio", [(1000, "kind=pin")])
inner = pin.add_circle((0, 0), 1)
inner.set_xdata("Tervio", [(1000, "inner=1")])
doc.saveas(")" + path + R"(")
print("POINT=" + p.dxf.handle)
print("LINE=" + line.dxf.handle)
print("INNER=" + inner.dxf.handle)
)"));
    ASSERT_TRUE(keyed.count("POINT")) << "ezdxf did not write the drawing";
    KSError error;
    auto drawing = TRCADDXFReadExtendedDataAtPath(path, false, &error);
    ASSERT_TRUE(drawing) << error.description();
    EXPECT_EQ(drawing->codePage, "ANSI_1252");

    auto point = drawing->entitiesByHandle.find(TRCADDXFNormalizedHandle(keyed["POINT"]));
    ASSERT_NE(point, drawing->entitiesByHandle.end());
    // 1012/1022/1032 (a world-space position) are not among the groups read.
    expectEntries(point->second, {{1001, "Tervio"}, {1000, "Depth=3"}, {1002, "{"}, {1003, "0"},
                                  {1004, "01AB"}, {1005, "1F"}, {1010, "1"}, {1020, "2"},
                                  {1030, "3"}, {1011, "4"}, {1021, "5"}, {1031, "6"}, {1013, "10"},
                                  {1023, "11"}, {1033, "12"}, {1040, "2.5"}, {1041, "3.5"},
                                  {1042, "4.5"}, {1070, "7"}, {1071, "100000"}, {1002, "}"},
                                  {1001, "Other"}, {1000, "second"}});
    EXPECT_FALSE(drawing->entitiesByHandle.count(TRCADDXFNormalizedHandle(keyed["LINE"])));
    expectEntries(drawing->entitiesByHandle.at(TRCADDXFNormalizedHandle(keyed["INNER"])),
                  {{1001, "Tervio"}, {1000, "inner=1"}});
    ASSERT_TRUE(drawing->blocksByName.count("Pin"));
    expectEntries(drawing->blocksByName.at("Pin"), {{1001, "Tervio"}, {1000, "kind=pin"}});

    // The byte value the driver field carries reads back to the same entries,
    // and its property texts are the group-1000 ones.
    platform::Bytes bytes = drawing->extendedDataOfEntityHandle(keyed["POINT"]);
    EXPECT_EQ(TRCADDXFExtendedDataEntries(bytes), point->second);
    EXPECT_EQ(TRCADDXFPropertyTextsOfExtendedData(bytes),
              (std::vector<std::string>{"Depth=3", "second"}));
    EXPECT_EQ(bytes[0], point->second.size()); // little-endian count
    EXPECT_EQ(TRCADDXFPropertyTextsOfExtendedData(drawing->extendedDataOfBlockName("Pin")),
              std::vector<std::string>{"kind=pin"});
    EXPECT_TRUE(drawing->extendedDataOfEntityHandle(keyed["LINE"]).empty());
    EXPECT_TRUE(drawing->extendedDataOfBlockName("Nothing").empty());
}

TEST(DXFCodesReadTest, TextsComeOutOfTheDrawingsCodePage) {
    struct Case {
        const char* version;
        const char* codePage;
        const char* text;
    };
    const Case cases[] = {
        {"R2000", "ANSI_1252", "Größe=äß°"},
        {"R2000", "ANSI_936", "深度=三"},
        {"R2004", "ANSI_1251", "Глубина=3"},
        // From 2007 on a drawing is UTF-8 whatever its code page says.
        {"R2018", "ANSI_1252", "名=中 😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.codePage);
        std::string path = dxfCodesPathInHome(std::string("cp-") + c.version + c.codePage + ".dxf");
        auto keyed = keyedLines(runSystemPython(std::string(R"(
import ezdxf
doc = ezdxf.new(")") + c.version + R"(")
doc.header["$DWGCODEPAGE"] = ")" + c.codePage + R"("
doc.appids.new("Tervio")
p = doc.modelspace().add_point((0, 0))
p.set_xdata("Tervio", [(1000, ")" + c.text + R"(")])
doc.encoding = ezdxf.tools.codepage.toencoding(")" + c.codePage + R"(")
doc.saveas(")" + path + R"(")
raw = open(")" + path + R"(", "rb").read()
print("UTF8INFILE=" + str(")" + c.text + R"(".encode("utf-8") in raw))
print("POINT=" + p.dxf.handle)
)"));
        ASSERT_TRUE(keyed.count("POINT"));
        // The file holds the text in the code page, not as UTF-8 (except the
        // UTF-8 drawing), so a reader that skipped the conversion would fail.
        EXPECT_EQ(keyed["UTF8INFILE"], std::string(c.version) == "R2018" ? "True" : "False");
        auto drawing = TRCADDXFReadExtendedDataAtPath(path, false, nullptr);
        ASSERT_TRUE(drawing);
        auto entries = drawing->entitiesByHandle.at(TRCADDXFNormalizedHandle(keyed["POINT"]));
        EXPECT_EQ(entries, (Entries{{1001, "Tervio"}, {1000, c.text}}));
    }
}

// A drawing of one POINT of handle 2A carrying the given groups as written.
std::string pointDrawing(const std::string& groups, const std::string& header = "") {
    return "  0\nSECTION\n  2\nHEADER\n" + header +
           "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n  5\n2A\n  8\n0\n 10\n0\n 20\n0\n" +
           groups + "  0\nENDSEC\n  0\nEOF\n";
}

TEST(DXFCodesReadTest, UnicodeEscapeDecodedOnlyWhenAsked) {
    std::string text = pointDrawing("1001\nTervio\n1000\nk=\\U+4E2D\\U+4e2d \\\\U+4e2d \\U+d83d\\U+de00 \\U+12\n");
    auto plain = TRCADDXFReadExtendedDataFromText(text, false);
    auto decoded = TRCADDXFReadExtendedDataFromText(text, true);
    EXPECT_EQ(plain.entitiesByHandle.at("2A").at(1).text,
              "k=\\U+4E2D\\U+4e2d \\\\U+4e2d \\U+d83d\\U+de00 \\U+12");
    // "\\" is a backslash (so the next "U+4e2d" stays text), a pair of
    // escaped surrogates one character, a short escape stays as it is.
    EXPECT_EQ(decoded.entitiesByHandle.at("2A").at(1).text, "k=中中 \\U+4e2d 😀 \\U+12");
    EXPECT_EQ(decoded.entitiesByHandle.at("2A").at(0).text, "Tervio");
}

TEST(DXFCodesReadTest, CRLFDrawingsAndHandlesInAnyForm) {
    std::string text = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n  5\r\n00001f\r\n"
                       "1001\r\nTervio\r\n1000\r\na=1\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    auto drawing = TRCADDXFReadExtendedDataFromText(text, false);
    EXPECT_EQ(drawing.entitiesByHandle.at("1F"), (Entries{{1001, "Tervio"}, {1000, "a=1"}}));
    EXPECT_FALSE(drawing.extendedDataOfEntityHandle("0x1F").size());
    EXPECT_TRUE(drawing.extendedDataOfEntityHandle(" 1f").size());

    const std::pair<const char*, const char*> handles[] = {
        {"1f", "1F"}, {"0001F", "1F"}, {"0", "0"}, {"000", "0"}, {" 2A ", "2A"}, {"", ""},
        {"G1", ""}, {"-1", ""}, {"12345678901234567", ""}, {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"}};
    for (const auto& [text, normalized] : handles)
        EXPECT_EQ(TRCADDXFNormalizedHandle(text), normalized) << text;
    EXPECT_EQ(TRCADDXFHandleOfFeatureID(131072), "20000");
}

TEST(DXFCodesReadTest, ForgedAndBrokenDrawingsReadWithinBounds) {
    const std::string good = "1001\nTervio\n1000\na=1\n";
    struct Case {
        const char* name;
        std::string text;
        size_t entitiesRead; // entities with extended data
    };
    const Case cases[] = {
        {"whole", pointDrawing(good), 1},
        // Stops at the group after the good ones; what came before stays.
        {"truncated value", pointDrawing(good).substr(0, pointDrawing(good).find("1000\na=1") + 5), 1},
        {"cut inside the code", pointDrawing(good).substr(0, pointDrawing(good).find("1000\na=1") + 2), 1},
        {"code no number", pointDrawing(good + "10x0\nb\n"), 1},
        {"code out of range", pointDrawing(good + "99999\nb\n"), 1},
        {"code too long", pointDrawing(good + "0000000000001000\nb\n"), 1},
        {"empty code line", pointDrawing(good + "\nb\n"), 1},
        {"code beyond int", pointDrawing(good + "4294968296\nb\n"), 1},
        // Extended data outside BLOCKS and ENTITIES, or of a record without a
        // handle, belongs to nothing we answer.
        {"in header", pointDrawing("", "  9\n$X\n1001\nTervio\n1000\na=1\n"), 0},
        {"no handle",
         "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n  8\n0\n" + good + "  0\nENDSEC\n  0\nEOF\n", 0},
        {"no section", "  0\nPOINT\n  5\n1\n" + good, 0},
        {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + pointDrawing(good), 0},
        {"empty", "", 0},
        {"only newlines", "\n\n\n\n", 0},
        {"not UTF-8", pointDrawing("1001\nTervio\n1000\n\xff\xfe\x80\n", "  9\n$DWGCODEPAGE\n  3\nUTF-8\n"), 1},
        {"unknown code page", pointDrawing(good, "  9\n$DWGCODEPAGE\n  3\nANSI_99999\n"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawing = TRCADDXFReadExtendedDataFromText(c.text, true);
        EXPECT_EQ(drawing.entitiesByHandle.size(), c.entitiesRead);
        for (const auto& [handle, entries] : drawing.entitiesByHandle)
            for (const auto& entry : entries)
                EXPECT_TRUE(KSString::isValidUTF8(entry.text)) << entry.text;
    }
    // A zero byte, read or escaped, would cut the text in the byte value and
    // misread the rest as further entries: it is dropped.
    for (bool escape : {false, true}) {
        auto zeros = TRCADDXFReadExtendedDataFromText(
            pointDrawing(std::string("1001\nTer\0vio\n1000\na\\U+0000=\0\0\0\0\x01" "b\n", 34)), escape);
        const auto& entries = zeros.entitiesByHandle.at("2A");
        EXPECT_EQ(entries.at(0).text, "Tervio");
        EXPECT_EQ(entries.at(1).text, escape ? "a=\x01" "b" : "a\\U+0000=\x01" "b");
        EXPECT_EQ(TRCADDXFExtendedDataEntries(zeros.extendedDataOfEntityHandle("2A")), entries);
    }
    // Bytes a code page does not define become U+FFFD; the rest is kept.
    auto broken = TRCADDXFReadExtendedDataFromText(
        pointDrawing("1001\nTervio\n1000\na\xff" "b\n", "  9\n$DWGCODEPAGE\n  3\nUTF-8\n"), false);
    EXPECT_EQ(broken.entitiesByHandle.at("2A").at(1).text, "a\xEF\xBF\xBD" "b");
}

TEST(DXFCodesReadTest, FilesReadInChunksAndOverlongLinesStop) {
    // Groups that straddle the reader's chunks, then a line longer than any
    // the reader accepts: the entity before it keeps its data.
    std::string filler;
    for (int i = 0; i < 20000; ++i)
        filler += "1000\nfill " + std::to_string(i) + "\n";
    std::string text = pointDrawing("1001\nTervio\n" + filler);
    std::string longLine = "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  5\n3\n1001\nT\n1000\n" +
                           std::string(TRCADDXFGroupReader::kMaxLineLength + 1, 'x') + "\n";
    std::string path = dxfCodesPathInHome("chunks.dxf");
    dxfCodesWriteFile(path, text);
    auto drawing = TRCADDXFReadExtendedDataAtPath(path, false, nullptr);
    ASSERT_TRUE(drawing);
    const auto entries = drawing->entitiesByHandle.at("2A");
    ASSERT_EQ(entries.size(), 20001u);
    EXPECT_EQ(entries.back().text, "fill 19999");
    EXPECT_EQ(drawing->entitiesByHandle, TRCADDXFReadExtendedDataFromText(text, false).entitiesByHandle);

    dxfCodesWriteFile(path, text.substr(0, text.rfind("  0\nENDSEC")) + longLine);
    drawing = TRCADDXFReadExtendedDataAtPath(path, false, nullptr);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->entitiesByHandle.at("2A"), entries);
    EXPECT_EQ(drawing->entitiesByHandle.at("3"), (Entries{{1001, "T"}}));

    KSError error;
    EXPECT_FALSE(TRCADDXFReadExtendedDataAtPath(testHome() + "/missing.dxf", false, &error));
    EXPECT_TRUE(error);
}

} // namespace
} // namespace tervio::test
