/*
 * Checks KSXMLCreator, which walks a parsed XML template and writes it out with its own
 * indentation, asking the caller to fill the placeholders. A content filler gets the element's
 * path, the index of the visit, the indentation and a writer; other callbacks supply attribute
 * values or insert whole elements. The tests parse a template with templateOf, run it through
 * create and compare the collected text. The last test goes from a template file in a bundle
 * directory to a file on disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "XMLPython.h"
#include "foundation/xml/KSXMLCreator.h"
#include "foundation/xml/KSXMLParser.h"
#include "platform/Format.h"
#include "support/TestHome.h"

namespace {

// A parse error is recorded as a failure but does not stop the test; the root is returned as it
// is.
KSXMLElementDataRef templateOf(const std::string& xml) {
    KSError error;
    auto root = KSXMLParser::parseUTF8String(xml, &error);
    EXPECT_TRUE(root) << error.description();
    return root;
}

struct Written {
    std::string text;
    bool answer = false;
};

// Joins the output pieces in the order they arrive, so the expected texts do not depend on how the
// creator cuts them. The base indentation counts levels, not spaces: 1 moves the root in by two
// spaces.
Written create(const std::string& templateXML, const KSXMLCreatorFillContentBlock& onContent,
               const KSXMLCreatorFillAttributeBlock& onAttribute = nullptr,
               const KSXMLCreatorInsertSubElementsBlock& onInsert = nullptr, uint64_t base = 0) {
    Written out;
    out.answer = KSXMLCreator::
        createWithTemplateDataBaseIndentationOnFillAttributeOnFillContentOnInsertSubElementsOnOutput(
            templateOf(templateXML), base, onAttribute, onContent, onInsert,
            [&](const std::string& piece) { out.text += piece; });
    return out;
}

} // namespace

// White space between the template's elements is replaced by the creator's own line breaks. Paths
// leave out the root, so the element is "metadata>time", at level 2. It has no sibling of the same
// name and is asked for once.
TEST(KSXMLCreator, FillsThePlaceholderOfAnElement) {
    std::vector<std::string> asked;
    auto out = create("<gpx>\n  <metadata>\n\n      <time>${__KS__}</time></metadata></gpx>",
                      [&](const std::string& path, uint64_t index, uint64_t indentation, bool*,
                          const KSXMLCreatorWriterBlock& writer) {
                          asked.push_back(KSFormat("%@ %llu %llu", path, index, indentation));
                          if (path == "metadata>time")
                              writer("2024-05-06T07:08:09Z", true, false);
                      });
    EXPECT_TRUE(out.answer);
    EXPECT_EQ(out.text,
              "<gpx>\n  <metadata>\n    <time>2024-05-06T07:08:09Z</time>\n  </metadata>\n"
              "</gpx>\n");
    EXPECT_EQ(asked, std::vector<std::string>{"metadata>time 0 2"});
}

// Two siblings of the same name with placeholders make a repetition; the second is not written on
// its own account. The index counts the visits from 0, and visit 3, where nothing is written, ends
// it.
TEST(KSXMLCreator, RepeatsAnElementUntilItsFillerWritesNothing) {
    const std::string tmpl = "<r><trkpt>${__KS__}</trkpt><trkpt>${__KS__}</trkpt><end/></r>";
    auto out = create(tmpl, [](const std::string& path, uint64_t index, uint64_t, bool*,
                               const KSXMLCreatorWriterBlock& writer) {
        EXPECT_EQ(path, "trkpt");
        if (index < 3)
            writer(KSFormat("%llu", index), true, false);
    });
    EXPECT_EQ(out.text, "<r>\n  <trkpt>0</trkpt>\n  <trkpt>1</trkpt>\n  <trkpt>2</trkpt>\n"
                        "  <end></end>\n</r>\n");

    // A skipped visit is left out and the repetition goes on.
    out = create(tmpl, [](const std::string&, uint64_t index, uint64_t, bool* skip,
                          const KSXMLCreatorWriterBlock& writer) {
        // Skipping leaves out this visit's element without ending the repetition, so the next
        // index is 2. Writing nothing without a skip would stop it here.
        if (index == 1)
            *skip = true;
        // On visits 0, 2 and 3 the second argument is false and the text does not reach the
        // output. Visit 3 makes no other call, so it counts as having written nothing.
        writer("no", index == 1, false); // ignored after the skip
        if (index < 3 && index != 1)
            writer(KSFormat("%llu", index), true, true);
    });
    EXPECT_EQ(out.text, "<r>\n  <trkpt>0</trkpt>\n  <trkpt>2</trkpt>\n  <end></end>\n</r>\n");
}

// The first wpt is the pattern, with its attributes and children; the bare second one makes it
// repeat. An attribute with a placeholder is replaced as a whole, so the "#" before it in sym
// disappears. The desc element, for which nothing is written, is left out.
TEST(KSXMLCreator, FillsAttributesAndRepeatsContainers) {
    const std::string tmpl = "<gpx version=\"1.1\" creator=\"a &amp; b\">"
                             "<wpt lat=\"${__KS__}\" lon=\"${__KS__}\" sym=\"#${__KS__}\">"
                             "<name>${__KS__}</name><desc>${__KS__}</desc></wpt>"
                             "<wpt>${__KS__}</wpt></gpx>";
    std::vector<std::string> attributePaths;
    // A child's filler gets the child's own index, so the parent's visit has to be remembered here
    // for the name to match its point.
    uint64_t point = 0;
    auto out = create(
        tmpl,
        [&](const std::string& path, uint64_t index, uint64_t, bool*,
            const KSXMLCreatorWriterBlock& writer) {
            if (path == "wpt" && index < 2) {
                point = index;
                // Empty text still counts as written, which keeps the element.
                writer("", true, false); // a container: its children follow
            } else if (path == "wpt>name") {
                EXPECT_EQ(index, 0u); // counted anew in every visit of its parent
                writer(point == 0 ? "A & <B>" : "plain", true, false);
            }
        },
        [&](const std::string& path, uint64_t index) -> std::optional<std::string> {
            attributePaths.push_back(KSFormat("%@:%llu", path, index));
            // nullopt removes the attribute, so the second point has no sym.
            if (path == "wpt>sym")
                return index == 0 ? std::optional<std::string>("Flag \"x\"") : std::nullopt;
            return KSFormat("%llu.5", index);
        });
    EXPECT_EQ(out.text, "<gpx version=\"1.1\" creator=\"a &amp; b\">\n"
                        "  <wpt lat=\"0.5\" lon=\"0.5\" sym=\"Flag &quot;x&quot;\">\n"
                        "    <name>A &amp; &lt;B&gt;</name>\n"
                        "  </wpt>\n"
                        "  <wpt lat=\"1.5\" lon=\"1.5\">\n"
                        "    <name>plain</name>\n"
                        "  </wpt>\n"
                        "</gpx>\n");
    // There is no request for index 2: a visit whose content filler writes nothing does not get
    // its attributes asked for.
    EXPECT_EQ(attributePaths, (std::vector<std::string>{"wpt>lat:0", "wpt>lon:0", "wpt>sym:0",
                                                        "wpt>lat:1", "wpt>lon:1", "wpt>sym:1"}));
    // An independent reader sees the values as they were given.
    std::string dump = tervio::test::runPythonOnXML(out.text, tervio::test::kMinidomDump);
    EXPECT_NE(dump.find("[\"name\", [], \"A & <B>\"]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[\"sym\", \"Flag \\\"x\\\"\"]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[\"creator\", \"a & b\"]"), std::string::npos) << dump;
}

// A template's namespace declarations are written with its start tags, so
// the prefixes of the document stay bound.
TEST(KSXMLCreator, WritesTheNamespaceDeclarationsOfTheTemplate) {
    const std::string tmpl = R"(<kml xmlns="urn:kml" xmlns:gx="urn:gx"><Document>)"
                             R"(<gx:Track gx:id="${__KS__}">${__KS__}</gx:Track></Document></kml>)";
    auto out = create(
        tmpl,
        [&](const std::string& path, uint64_t, uint64_t, bool*,
            const KSXMLCreatorWriterBlock& writer) {
            if (path == "Document>gx:Track")
                writer("1 2 3", true, false);
        },
        [&](const std::string& path, uint64_t) -> std::optional<std::string> {
            // An attribute's path is the element's path plus the attribute's name, both with their
            // prefixes.
            EXPECT_EQ(path, "Document>gx:Track>gx:id");
            return "t1";
        });
    EXPECT_EQ(out.text, "<kml xmlns=\"urn:kml\" xmlns:gx=\"urn:gx\">\n"
                        "  <Document>\n"
                        "    <gx:Track gx:id=\"t1\">1 2 3</gx:Track>\n"
                        "  </Document>\n"
                        "</kml>\n");
    // The reader resolves prefixes to namespace names, so this would fail if the xmlns:gx
    // declaration were lost.
    EXPECT_EQ(tervio::test::runPythonOnXML(out.text, tervio::test::kNamespaceDump),
              "[\"{urn:kml}kml\", [], \"\\n  \"]\n"
              "[\"{urn:kml}Document\", [], \"\\n    \"]\n"
              "[\"{urn:gx}Track\", [[\"{urn:gx}id\", \"t1\"]], \"1 2 3\"]\n");
}

// An element named KS_InsertSubElements that holds the placeholder is a marker: it is not written,
// and the caller is given the output in its place. The one with ordinary text is copied like other
// elements.
TEST(KSXMLCreator, InsertionMarkersHandTheOutputToTheCaller) {
    std::vector<std::string> asked;
    auto onInsert = [&](const std::string& parentPath, uint64_t indentation,
                        const KSXMLCreatorOutputBlock& output) {
        asked.push_back(KSFormat("'%@' %llu", parentPath, indentation));
        // The creator adds neither line break nor indentation around inserted output, so the
        // caller writes both.
        output("\n" + KSXMLElementData::xmlSpaceOfIndentation(indentation) + "<x/>");
    };
    auto out = create("<r><KS_InsertSubElements>${__KS__}</KS_InsertSubElements><a><b>fixed</b>"
                      "<KS_InsertSubElements>${__KS__}</KS_InsertSubElements></a>"
                      "<KS_InsertSubElements>not a marker</KS_InsertSubElements></r>",
                      nullptr, nullptr, onInsert, 1);
    EXPECT_EQ(out.text, "  <r>\n    <x/>\n    <a>\n      <b>fixed</b>\n      <x/>\n    </a>\n"
                        "    <KS_InsertSubElements>not a marker</KS_InsertSubElements>\n  </r>\n");
    // The root's path is empty. With base 1 the root is at level 1, its children at 2 and those of
    // a at 3.
    EXPECT_EQ(asked, (std::vector<std::string>{"'' 2", "'a' 3"}));
}

// Without an output block the call reports failure. The fillers may all be null: a template
// without placeholders is still written.
TEST(KSXMLCreator, NeedsAnOutputBlock) {
    EXPECT_FALSE(
        KSXMLCreator::
            createWithTemplateDataBaseIndentationOnFillAttributeOnFillContentOnInsertSubElementsOnOutput(
                templateOf("<r/>"), 0, nullptr, nullptr, nullptr, nullptr));
    auto out = create("<r><e/></r>", nullptr);
    EXPECT_EQ(out.text, "<r>\n  <e></e>\n</r>\n");
}

// The template is found by its name without the extension, in the directory that TERVIO_BUNDLE
// names.
TEST(KSXMLCreator, WritesAFileFromABundleTemplate) {
    namespace fs = std::filesystem;
    std::string home = tervio::test::testHome();
    std::string bundle = home + "/bundle";
    fs::create_directories(bundle);
    std::ofstream(bundle + "/track.xml")
        << "<?xml version=\"1.0\"?>\n<gpx><trk><trkpt lat=\"${__KS__}\">"
           "${__KS__}</trkpt><trkpt>${__KS__}</trkpt></trk></gpx>\n";
    const char* saved = std::getenv("TERVIO_BUNDLE");
    // Copied before setenv, which may invalidate the text getenv returned. Afterwards the pointer
    // is used just to tell whether the variable was set.
    std::string previous = saved ? saved : "";
    setenv("TERVIO_BUNDLE", bundle.c_str(), 1);

    const int points = 20000; // several output pieces
    std::string path = home + "/out/track.gpx";
    fs::create_directories(home + "/out");
    bool ok = KSXMLCreator::
        createFileToPathWithTemplateResourceOnFillAttributeOnFillContentOnInsertSubElements(
            path, "track",
            [](const std::string&, uint64_t index) -> std::optional<std::string> {
                return KSFormat("%llu", index);
            },
            [&](const std::string&, uint64_t index, uint64_t, bool*,
                const KSXMLCreatorWriterBlock& writer) {
                if (index < uint64_t(points))
                    writer("p&", true, false);
            },
            nullptr);
    bool missingTemplate = KSXMLCreator::
        createFileToPathWithTemplateResourceOnFillAttributeOnFillContentOnInsertSubElements(
            home + "/out/none.gpx", "none", nullptr, nullptr, nullptr);
    // Must follow the first call: path is by then a regular file, so no directory can exist below
    // it and the file cannot be created.
    bool unwritable = KSXMLCreator::
        createFileToPathWithTemplateResourceOnFillAttributeOnFillContentOnInsertSubElements(
            path + "/under/a/file.gpx", "track", nullptr, nullptr, nullptr);
    // The environment is restored before the first ASSERT, because a failing ASSERT leaves the
    // test at once and the variable would stay changed for later tests.
    if (saved)
        setenv("TERVIO_BUNDLE", previous.c_str(), 1);
    else
        unsetenv("TERVIO_BUNDLE");

    ASSERT_TRUE(ok);
    EXPECT_FALSE(missingTemplate);
    EXPECT_FALSE(unwritable);
    std::string text = tervio::test::readFile(path);
    // The text starts at the root element: the template's XML declaration is not written. The
    // expected start is 47 characters long.
    EXPECT_EQ(text.substr(0, 47), "<gpx>\n  <trk>\n    <trkpt lat=\"0\">p&amp;</trkpt>");
    EXPECT_TRUE(text.ends_with("\n    <trkpt lat=\"19999\">p&amp;</trkpt>\n  </trk>\n</gpx>\n"));
    // Parsing the file again shows that no point was lost or cut between output pieces, and that
    // "p&amp;" reads back as "p&".
    std::string count = tervio::test::runPythonOnXML(
        text,
        "import sys\nimport xml.etree.ElementTree as ET\nr = ET.parse(sys.argv[1]).getroot()\n"
        "pts = r.findall('trk/trkpt')\nprint(len(pts), pts[-1].get('lat'), pts[-1].text)\n");
    EXPECT_EQ(count, "20000 19999 p&\n");
}
