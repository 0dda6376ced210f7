// Drawings written by GDAL's DXF driver, rewritten with our extended data,
// APPID records and escapes, then read by ezdxf, by the stock ogrinfo and by
// our own reader.

#include <gtest/gtest.h>

#include <filesystem>

#include "DXFCodesTestSupport.h"
#include "io/gdal/TRCADDXFGroupCodes.h"

namespace tervio::test {
namespace {

using RewriteEntries = std::vector<TRCADDXFExtendedDataEntry>;

// Index 0 is the 1001 group that names the application, so the three texts sit at 1 to 3, which
// the code-page test below relies on. They take different ways through the writer: plain ASCII,
// two characters that code page 1252 lacks together with a CR LF, and "ä", which that page holds
// as one byte.
const RewriteEntries& rewriteTervioEntries() {
    static const RewriteEntries entries{
        {1001, "Tervio"}, {1000, "Depth=3"}, {1000, "名=中\r\nb"}, {1000, "ä=1"}};
    return entries;
}

// Python's view of the rewritten drawing: the handle seed against the
// handles in the file, the ezdxf audit, APPIDs, and per entity handle its
// layer, raw MTEXT text and Tervio extended data (without its 1001 group).
// ezdxf takes a "\U+" escape in a layer name for a forbidden backslash, so
// the audit's complaint about those names is not counted.
std::string rewriteEzdxfReport(const std::string& path) {
    // A DXF file is a run of line pairs, a group code and its value, so the script first walks the
    // raw bytes two lines at a time: seed and handles are those in the file, not ezdxf's view of
    // them. Group 5 inside HEADER is the seed itself and is kept out of the handles. Both are
    // hexadecimal and compared as numbers, since as text "9" would sort above "1F". The path is
    // pasted into Python string literals, so it must hold no quote or backslash.
    return runSystemPython(R"(
import ezdxf
lines = open(")" + path + R"(", "rb").read().split(b"\n")
pairs = [(int(lines[i]), lines[i + 1].strip()) for i in range(0, len(lines) - 1, 2)]
section, seed, handles = None, None, []
for k, (code, value) in enumerate(pairs):
    if code == 2 and pairs[k - 1] == (0, b"SECTION"):
        section = value
    elif section == b"HEADER" and code == 9 and value == b"$HANDSEED":
        seed = int(pairs[k + 1][1], 16)
    elif section != b"HEADER" and code in (5, 105):
        handles.append(int(value, 16))
print("handseed-above-all", seed > max(handles))
doc = ezdxf.readfile(")" + path + R"(")
auditor = doc.audit()
print("errors", [e.message for e in auditor.errors if not "\\U+" in e.message])
print("appids", sorted(a.dxf.name for a in doc.appids))
for e in doc.modelspace():
    xdata = e.get_xdata("Tervio") if e.has_xdata("Tervio") else None
    text = e.dxf.get("text", "") if e.dxftype() == "MTEXT" else ""
    print(e.dxf.handle, e.dxftype(), repr(e.dxf.layer), repr(text), [tuple(t) for t in xdata] if xdata else None)
print("layers", sorted(l.dxf.name for l in doc.layers))
for b in doc.blocks:
    if b.name == "Pin":
        print("block", [tuple(t) for t in b.block.get_xdata("Tervio")] if b.block.has_xdata("Tervio") else None)
)");
}

// Four features, one per case: handles[0] has a layer name with forbidden characters and a stray
// group in its extended data, handles[1] a layer name to convert and no addition, handles[2] a
// replaced MTEXT text, handles[3] the shared entries. Handles come back in the order of the
// features, so the index ties each addition and each expected line to its feature.
TEST(DXFCodesRewriteTest, ExtendedDataAppIDsAndEscapesAsReadersSeeThem) {
    std::string written = dxfCodesPathInHome("gdal.dxf");
    std::string rewritten = dxfCodesPathInHome("ours.dxf");
    auto handles = writeGDALDrawing(
        written, {
                     {"LINESTRING (0 0,1 1)", TRCADDXFLayerNameForDriver("a/b:c"), ""},
                     {"POINT (1 0)", TRCADDXFLayerNameForDriver("中,`x\ny\r"), ""},
                     {"POINT (2 0)", "plain", R"(LABEL(f:"Arial",t:"x\ny° {x} \\z ± ⌀ 中",s:2g))"},
                     {"POINT (3 0)", "plain", ""},
                 });
    ASSERT_EQ(handles.size(), 4u);
    std::unordered_map<std::string, TRCADDXFEntityAdditions> additions;
    additions[handles[3]].extendedData = rewriteTervioEntries();
    // The trailing carriage return leaves no trace in the expected text below, which ends with the
    // escape for "中", while the line feed inside becomes a paragraph mark.
    additions[handles[2]].mtextText = "x\ny° {x} \\z ± ⌀ 中\r";
    // Group 999 is no extended data code, so the writer drops that entry: the report must show
    // (1000, 'k=v') and nothing after it.
    additions[handles[0]].extendedData = {{1001, "Tervio"}, {1000, "k=v"}, {999, "not xdata"}};
    TRCADDXFRewriteOptions options;
    // Texts written with this option are read back with true as the second argument of the reader,
    // which undoes the escapes.
    options.escapeXDataUnicode = true;
    KSError error;
    ASSERT_TRUE(TRCADDXFRewriteDrawing(written, rewritten, additions, {}, options, &error))
        << error.description();

    std::string report = rewriteEzdxfReport(rewritten);
    EXPECT_NE(report.find("errors []\n"), std::string::npos) << report;
    // Two entities use "Tervio", yet the table must name it once.
    EXPECT_NE(report.find("appids ['ACAD', 'Tervio']\n"), std::string::npos) << report;
    // A new APPID record takes a handle of its own, so the seed has to move past it. A seed at or
    // below a used handle would let another program give out that handle a second time.
    EXPECT_NE(report.find("handseed-above-all True"), std::string::npos) << report;
    // These are Python reprs inside C++ literals, so a backslash of the drawing is doubled twice:
    // four here stand for one there. The input's "\z" is stored with two backslashes and so shows
    // eight. In the layer names "/", ":", "," and "`" have each become "_", the line feed a blank,
    // and the final carriage return is gone.
    const std::string expectedLines[] = {
        handles[0] + " LWPOLYLINE 'a_b_c' '' [(1000, 'k=v')]",
        handles[1] + " POINT '\\\\U+4e2d__x y' '' None",
        // A line feed "\P", degree, plus-minus and diameter signs "%%d" "%%p"
        // "%%c", blanks "\~", braces and backslashes escaped.
        handles[2] + " MTEXT 'plain' 'x\\\\Py%%d\\\\~\\\\{x\\\\}\\\\~\\\\\\\\z\\\\~%%p\\\\~%%c\\\\~\\\\U+4e2d' None",
        handles[3] + " POINT 'plain' '' [(1000, 'Depth=3'), "
                     "(1000, '\\\\U+540d=\\\\U+4e2d b'), (1000, 'ä=1')]",
    };
    // The added line feed pins the end of the line, so surplus entries after the expected ones
    // fail the match.
    for (const auto& line : expectedLines)
        EXPECT_NE(report.find(line + "\n"), std::string::npos) << line << "\n" << report;
    EXPECT_NE(report.find("layers ['0', 'Defpoints', '\\\\U+4e2d__x y', 'a_b_c', 'plain']"), std::string::npos)
        << report;

    // The stock driver opens it cleanly and finds every entity.
    auto info = runCommand("ogrinfo -ro -al -so " + shellQuoted(rewritten));
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.output.find("ERROR"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Feature Count: 4"), std::string::npos) << info.output;

    // Our reader gives back what was written (line ends as the escape
    // leaves them), "ä" through the drawing's code page.
    auto back = TRCADDXFReadExtendedDataAtPath(rewritten, true, nullptr);
    // A failed read yields an empty result; stopping here keeps the lines below from dereferencing
    // it.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->codePage, "ANSI_1252");
    EXPECT_EQ(back->entitiesByHandle.at(handles[3]),
              (RewriteEntries{{1001, "Tervio"}, {1000, "Depth=3"}, {1000, "名=中 b"}, {1000, "ä=1"}}));
    // Two, for handles[0] and handles[3]: a replaced MTEXT text is no extended data, and an entity
    // without any gets no entry.
    EXPECT_EQ(back->entitiesByHandle.size(), 2u);
}

TEST(DXFCodesRewriteTest, TextsComeBackWholeThroughTheEscape) {
    struct Case {
        std::string text, readBack;
    };
    // The literal "\U+4e2d" is the hard case: it must return as those seven characters and not as
    // "中", so the escape has to mark real backslashes too. Paths, doubled backslashes and a
    // backslash at the very end try the same rule at its edges, and "😀" has a code point of more
    // than four hex digits. A line break is the one loss: CR LF returns as a single blank.
    const Case cases[] = {
        {"中=1", "中=1"},
        {"path=C:\\data\\x", "path=C:\\data\\x"},
        {"unc=\\\\server\\share", "unc=\\\\server\\share"},
        {"literal=\\U+4e2d", "literal=\\U+4e2d"},
        {"end=\\", "end=\\"},
        {"😀 ä ü", "😀 ä ü"},
        {"two\r\nlines", "two lines"},
    };
    std::string path = dxfCodesPathInHome("escape.dxf");
    auto handles = writeGDALDrawing(path, {{"POINT (0 0)", "0", ""}});
    std::unordered_map<std::string, TRCADDXFEntityAdditions> additions;
    // A reference into the map, so the pushes below fill the additions directly and the size check
    // after the read can use the same list.
    RewriteEntries& entries = additions[handles[0]].extendedData;
    entries.push_back({1001, "Tervio"});
    for (const auto& c : cases)
        entries.push_back({1000, c.text});
    TRCADDXFRewriteOptions options;
    options.escapeXDataUnicode = true;
    // Source and target are the same path, so the result has to replace the very file it is made
    // from.
    ASSERT_TRUE(TRCADDXFRewriteDrawing(path, path, additions, {}, options, nullptr));
    auto back = TRCADDXFReadExtendedDataAtPath(path, true, nullptr);
    ASSERT_TRUE(back);
    const auto& read = back->entitiesByHandle.at(handles[0]);
    // Seven texts and the 1001 group make eight entries. A different size ends the test here,
    // since the loop would index past the end of a shorter list.
    ASSERT_EQ(read.size(), entries.size());
    // The 1001 group occupies read[0], so the text of case i sits at i + 1.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(read[i + 1].text, cases[i].readBack) << cases[i].text;
}

// With default options the writer falls back to "\U+" text for what the code page lacks, and the
// reads pass false to match, so that text is handed back undecoded.
TEST(DXFCodesRewriteTest, TextsTheCodePageCannotHoldWithoutTheEscapeOption) {
    std::string written = dxfCodesPathInHome("plain.dxf");
    auto handles = writeGDALDrawing(written, {{"POINT (0 0)", "0", ""}});
    std::unordered_map<std::string, TRCADDXFEntityAdditions> additions;
    additions[handles[0]].extendedData = rewriteTervioEntries();
    ASSERT_TRUE(TRCADDXFRewriteDrawing(written, written, additions, {}, {}, nullptr));
    // Checked as raw bytes, because the reader decodes the code page and would hide how "ä" is
    // stored.
    std::string bytes = readFile(written);
    // "ä" is one byte of the drawing's code page; "名" and "中" have no form
    // there, so they keep their code points as escapes.
    EXPECT_NE(bytes.find("1000\n\\U+540d=\\U+4e2d b\n1000\n\xe4=1\n"), std::string::npos);
    auto back = TRCADDXFReadExtendedDataAtPath(written, false, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entitiesByHandle.at(handles[0]).at(2).text, "\\U+540d=\\U+4e2d b");
    EXPECT_EQ(back->entitiesByHandle.at(handles[0]).at(3).text, "ä=1");

    // A drawing in a code page that holds them writes them as they are.
    std::string chinese = dxfCodesPathInHome("cp936.dxf");
    std::string header = dxfCodesPathInHome("header936.dxf");
    std::string template_ = readFile("/usr/share/gdal/header.dxf");
    size_t at = template_.find("ANSI_1252");
    ASSERT_NE(at, std::string::npos);
    // The 9 is the length of "ANSI_1252"; its replacement is one character shorter. The driver
    // takes the changed template through its HEADER option, so the new drawing declares code page
    // 936 before the rewrite sees it.
    dxfCodesWriteFile(header, template_.replace(at, 9, "ANSI_936"));
    handles = writeGDALDrawing(chinese, {{"POINT (0 0)", "0", ""}}, {"HEADER=" + header});
    // The old entry belongs to the first drawing; kept, it could name a handle the second drawing
    // does not have or uses for something else.
    additions.clear();
    additions[handles[0]].extendedData = {{1001, "Tervio"}, {1000, "名=中"}};
    ASSERT_TRUE(TRCADDXFRewriteDrawing(chinese, chinese, additions, {}, {}, nullptr));
    // Each character is two bytes of code page 936, C3 FB and D6 D0, with no escape in the text.
    EXPECT_NE(readFile(chinese).find("1000\n\xc3\xfb=\xd6\xd0\n"), std::string::npos);
    back = TRCADDXFReadExtendedDataAtPath(chinese, false, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entitiesByHandle.at(handles[0]).at(1).text, "名=中");
}

TEST(DXFCodesRewriteTest, BlockExtendedDataAndAppIDsAlreadyDefined) {
    // GDAL's own template with the application already registered (under
    // another case), lacking the second one.
    std::string header = dxfCodesPathInHome("header-appid.dxf");
    std::string template_ = readFile("/usr/share/gdal/header.dxf");
    size_t table = template_.find("  2\nAPPID\n");
    // The search starts at the APPID table because other tables end with the same lines. If the
    // table name is not found, this search starts at npos and fails as well, so the one assertion
    // covers both.
    size_t end = template_.find("  0\nENDTAB\n", table);
    ASSERT_NE(end, std::string::npos);
    dxfCodesWriteFile(header, template_.insert(end, "  0\nAPPID\n  5\n1AB\n330\n9\n100\nAcDbSymbolTableRecord\n"
                                                    "100\nAcDbRegAppTableRecord\n  2\nTERVIO\n 70\n     0\n"));
    std::string written = dxfCodesPathInHome("blocks.dxf");
    // The feature with a block name becomes a block definition, for which the helper answers "0".
    // Data for "Pin" therefore goes in by block name, and handles[1] is the plain point.
    auto handles = writeGDALDrawing(written,
                                    {{"POINT (0 0)", "0", "", "Pin"}, {"POINT (5 5)", "0", ""}},
                                    {"HEADER=" + header});
    ASSERT_EQ(handles.size(), 2u);
    std::unordered_map<std::string, TRCADDXFEntityAdditions> additions;
    // Each 1001 group opens the run of another application: "a=1" belongs to "Tervio" and "b" to
    // "Second".
    additions[handles[1]].extendedData = {{1001, "Tervio"}, {1000, "a=1"}, {1001, "Second"}, {1000, "b"}};
    std::unordered_map<std::string, RewriteEntries> blocks{{"Pin", {{1001, "Tervio"}, {1000, "kind=pin"}}}};
    std::string rewritten = dxfCodesPathInHome("blocks-ours.dxf");
    KSError error;
    ASSERT_TRUE(TRCADDXFRewriteDrawing(written, rewritten, additions, blocks, {}, &error))
        << error.description();

    std::string report = rewriteEzdxfReport(rewritten);
    EXPECT_NE(report.find("errors []\n"), std::string::npos) << report;
    // "TERVIO" keeps its spelling and no "Tervio" joins it: names are matched without regard to
    // case, so the entities' "Tervio" counts as registered and "Second" is the one record added.
    EXPECT_NE(report.find("appids ['ACAD', 'Second', 'TERVIO']"), std::string::npos) << report;
    EXPECT_NE(report.find("block [(1000, 'kind=pin')]"), std::string::npos) << report;
    auto back = TRCADDXFReadExtendedDataAtPath(rewritten, false, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(TRCADDXFPropertyTextsOfExtendedData(back->extendedDataOfBlockName("Pin")),
              std::vector<std::string>{"kind=pin"});
    // Compares the whole list with both 1001 groups, so the order of the applications and of their
    // texts must survive.
    EXPECT_EQ(back->entitiesByHandle.at(handles[1]), additions[handles[1]].extendedData);
    auto info = runCommand("ogrinfo -ro -al -so " + shellQuoted(rewritten));
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.output.find("ERROR"), std::string::npos) << info.output;
}

TEST(DXFCodesRewriteTest, ReferenceDrawingAsHeaderAndTrailer) {
    // A drawing of ezdxf's as both templates, as an export with a reference
    // drawing writes it: its block "Pin" and its own extended data stay, the
    // application it registers is not registered twice, ours is added.
    std::string reference = dxfCodesPathInHome("reference.dxf");
    // The script's output is not looked at; the check for the saved file below tells whether ezdxf
    // did its work.
    runSystemPython(R"(
import ezdxf
doc = ezdxf.new("R2000")
doc.appids.new("Tervio")
pin = doc.blocks.new(name="Pin")
pin.add_circle((0, 0), 1)
pin.block.set_xdata("Tervio", [(1000, "from=reference")])
doc.saveas(")" + reference + R"(")
)");
    ASSERT_TRUE(std::filesystem::exists(reference));
    std::string written = dxfCodesPathInHome("with-reference.dxf");
    // The same drawing serves at both ends, so the reference's handles and the driver's meet in
    // one file, which is why the seed is compared with all of them below.
    auto handles = writeGDALDrawing(written, {{"POINT (1 1)", "0", ""}},
                                    {"HEADER=" + reference, "TRAILER=" + reference});
    ASSERT_EQ(handles.size(), 1u);
    std::unordered_map<std::string, TRCADDXFEntityAdditions> additions;
    additions[handles[0]].extendedData = {{1001, "Tervio"}, {1000, "a=1"}, {1001, "Mine"}, {1000, "b"}};
    KSError error;
    // The map of block additions is empty, so the extended data reported for "Pin" can come from
    // the reference alone.
    ASSERT_TRUE(TRCADDXFRewriteDrawing(written, written, additions, {}, {}, &error))
        << error.description();
    std::string report = rewriteEzdxfReport(written);
    EXPECT_NE(report.find("handseed-above-all True"), std::string::npos) << report;
    EXPECT_NE(report.find("errors []\n"), std::string::npos) << report;
    EXPECT_NE(report.find("appids ['ACAD', 'EZDXF', 'HATCHBACKGROUNDCOLOR', 'Mine', 'Tervio']"), std::string::npos) << report;
    // The report prints the "Tervio" run of an entity, so "Mine" and its "b" do not show in this
    // line.
    EXPECT_NE(report.find(handles[0] + " POINT '0' '' [(1000, 'a=1')]"), std::string::npos) << report;
    EXPECT_NE(report.find("block [(1000, 'from=reference')]"), std::string::npos) << report;
    auto back = TRCADDXFReadExtendedDataAtPath(written, false, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(TRCADDXFPropertyTextsOfExtendedData(back->extendedDataOfBlockName("Pin")),
              std::vector<std::string>{"from=reference"});
}

TEST(DXFCodesRewriteTest, DrawingWithoutAnAppIDTableGetsOne) {
    // Hand-made: TABLES without APPID, handles up to 2F, no $HANDSEED.
    std::string source = dxfCodesPathInHome("bare.dxf");
    dxfCodesWriteFile(source,
                      "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n  0\r\nENDSEC\r\n"
                      "  0\r\nSECTION\r\n  2\r\nTABLES\r\n  0\r\nENDSEC\r\n"
                      "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nPOINT\r\n  5\r\n2F\r\n  8\r\n0\r\n"
                      " 10\r\n0\r\n 20\r\n0\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
    std::unordered_map<std::string, TRCADDXFEntityAdditions> additions;
    additions["2F"].extendedData = {{1001, "Tervio"}, {1000, "a=1"}};
    ASSERT_TRUE(TRCADDXFRewriteDrawing(source, source, additions, {}, {}, nullptr));
    std::string bytes = readFile(source);
    // 2F is the highest handle in use, so the table takes 30 and its record 31, counted in
    // hexadecimal. Group 330 names the owner: 0 for the table, 30 for the record.
    EXPECT_NE(bytes.find("  0\r\nTABLE\r\n  2\r\nAPPID\r\n  5\r\n30\r\n330\r\n0\r\n100\r\nAcDbSymbolTable\r\n"
                         " 70\r\n1\r\n  0\r\nAPPID\r\n  5\r\n31\r\n330\r\n30\r\n"),
              std::string::npos)
        << bytes;
    // Extended data has to follow the entity's last group and come before the next group 0, which
    // ends the entity.
    EXPECT_NE(bytes.find(" 20\r\n0\r\n1001\r\nTervio\r\n1000\r\na=1\r\n  0\r\nENDSEC"), std::string::npos);
    // The source ends its lines with CR LF; a writer that added a CR to lines that still carry
    // theirs would leave two in a row.
    EXPECT_EQ(bytes.find("\r\r"), std::string::npos);
    EXPECT_EQ(TRCADDXFReadExtendedDataAtPath(source, false, nullptr)->entitiesByHandle.at("2F"),
              additions["2F"].extendedData);
}

TEST(DXFCodesRewriteTest, RefusedSourcesLeaveTheTargetAlone) {
    std::string good = dxfCodesPathInHome("good.dxf");
    writeGDALDrawing(good, {{"POINT (0 0)", "0", ""}});
    std::string whole = readFile(good);
    // The binary case passes the length 22 because its signature ends in a zero byte, at which a
    // string made from the bare literal would stop. "no EOF" loses just the end marker, so a file
    // that is otherwise complete must be refused too.
    const std::pair<const char*, std::string> sources[] = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"no EOF", whole.substr(0, whole.rfind("  0\nEOF"))},
        {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + whole},
        {"not DXF", "hello\nworld\n"},
        {"empty", ""},
    };
    std::string target = dxfCodesPathInHome("target.dxf");
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name);
        // Written anew in each round, so damage done by one source cannot carry over to the next
        // check.
        dxfCodesWriteFile(target, "before");
        std::string source = dxfCodesPathInHome("source.dxf");
        dxfCodesWriteFile(source, bytes);
        KSError error;
        EXPECT_FALSE(TRCADDXFRewriteDrawing(source, target, {}, {}, {}, &error));
        EXPECT_TRUE(error);
        EXPECT_EQ(readFile(target), "before");
    }
    KSError error;
    EXPECT_FALSE(TRCADDXFRewriteDrawing(testHome() + "/missing.dxf", target, {}, {}, {}, &error));
    EXPECT_FALSE(TRCADDXFRewriteDrawing(good, testHome() + "/no/folder/x.dxf", {}, {}, {}, &error));
    EXPECT_TRUE(error);
    // Nothing to add copies the drawing byte for byte.
    ASSERT_TRUE(TRCADDXFRewriteDrawing(good, target, {}, {}, {}, nullptr));
    EXPECT_EQ(readFile(target), whole);
    // Only the drawing is left in the folder: no temporary files.
    size_t files = 0;
    // The search finds ".dxf" anywhere in a name, so a leftover such as "target.dxf.tmp" would be
    // counted as well. Each match adds 1.
    for (const auto& entry : std::filesystem::directory_iterator(testHome()))
        files += entry.path().filename().string().find(".dxf") != std::string::npos;
    EXPECT_EQ(files, 3u); // good, target and source
}

TEST(DXFCodesRewriteTest, HundredThousandEntitiesEachGetTheirOwnData) {
    // Entities as the driver writes them, made here without the driver
    // (which would spend most of the test's time).
    std::string header = readFile("/usr/share/gdal/header.dxf");
    std::string trailer = readFile("/usr/share/gdal/trailer.dxf");
    ASSERT_FALSE(header.empty());
    std::string text = header + "  0\nSECTION\n  2\nENTITIES\n";
    std::unordered_map<std::string, TRCADDXFEntityAdditions> additions;
    const int count = 100000;
    for (int i = 0; i < count; ++i) {
        // The ids run from 0x20000 to 0x3869F. The handle text comes from the function that the
        // lookups below use, so both sides agree on its form.
        std::string handle = TRCADDXFHandleOfFeatureID(0x20000 + i);
        text += "  0\nPOINT\n  5\n" + handle + "\n100\nAcDbEntity\n  8\n0\n100\nAcDbPoint\n 10\n" +
                std::to_string(i) + "\n 20\n0\n";
        // Each text carries the number of its own entity, so data attached to the wrong one shows
        // up as a wrong "n=".
        additions[handle].extendedData = {{1001, "Tervio"}, {1000, "n=" + std::to_string(i)}};
    }
    text += "  0\nENDSEC\n" + trailer;
    std::string path = dxfCodesPathInHome("many.dxf");
    dxfCodesWriteFile(path, text);
    ASSERT_TRUE(TRCADDXFRewriteDrawing(path, path, additions, {}, {}, nullptr));
    auto back = TRCADDXFReadExtendedDataAtPath(path, false, nullptr);
    ASSERT_TRUE(back);
    // The size shows that no entity went without data; the loop then samples the first two, one in
    // between and the last for the right text.
    ASSERT_EQ(back->entitiesByHandle.size(), size_t(count));
    for (int i : {0, 1, 4711, count - 1})
        EXPECT_EQ(back->entitiesByHandle.at(TRCADDXFHandleOfFeatureID(0x20000 + i)).at(1).text,
                  "n=" + std::to_string(i));
    auto info = runCommand("ogrinfo -ro -al -so " + shellQuoted(path));
    EXPECT_NE(info.output.find("Feature Count: 100000"), std::string::npos) << info.output;
}

} // namespace
} // namespace tervio::test
