// The style pass over KML files: which shared Style and StyleMap
// definitions it collects, and that it keeps nothing else of the document.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KMLStyleTestSupport.h"
#include "io/kml/TRKMLStyleParser.h"
#include "io/kml/TRKMLStyleSetters.h"
#include "model/item/TRUserPlacemark.h"

using namespace tervio::test;

namespace {

// Runs the style pass over small KML texts and compares the two maps it fills: StyleMap ID to
// style ID, and ID to Style element. Most tests build a document from the string helpers, send it
// through runStylePass and get this bundle back, which outlives the parser. Each sample Style
// carries its own icon colour, so the colour text tells which definition was collected. Tests that
// expect a failing pass, ignore common errors or borrow another parser's source set up the parser
// themselves.
struct StylePass {
    bool ok = false;
    TRKMLStyleParser::StyleMaps styleMaps;
    TRKMLStyleParser::StyleDatas styleDatas;
    KSXMLElementDataRef root;
};

// The body goes directly under the kml root, so callers must supply the Document or Folder
// themselves. One case leaves it out on purpose.
std::string kmlDocument(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n" +
           body + "\n</kml>\n";
}

// Every call rewrites the same file from the start, so it can run once per case in a loop. Common
// errors are not ignored here, and the text must parse without them.
StylePass runStylePass(const std::string& kmlText) {
    std::string path = homePath("doc.kml");
    writeTextFile(path, kmlText);
    StylePass pass;
    // Whatever the caller held before must not survive the pass.
    pass.styleMaps["stale"] = "old";
    pass.styleDatas["stale"] = KSXMLElementData::dataWithName("Style");
    auto parser = KSXMLParser::initWithFilePath<TRKMLStyleParser>(path);
    KSError error;
    pass.ok = parser->parseAllStyleMapsAndStyleDatasIgnoreCommonErrorProgressQuit(
        &pass.styleMaps, &pass.styleDatas, false, {}, nullptr, &error);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failure is recorded
    // and the pass is returned all the same.
    EXPECT_TRUE(pass.ok) << error.description();
    // Taken before the parser goes out of scope, so a test can look at what the pass left in the
    // tree.
    pass.root = parser->rootElementData();
    return pass;
}

// The icon colour text of a collected style, "" when absent.
std::string iconColorOf(const StylePass& pass, const std::string& id) {
    // A missing ID or an empty element gives a text of its own, so it cannot be mistaken for a
    // Style that merely lacks a colour.
    auto found = pass.styleDatas.find(id);
    if (found == pass.styleDatas.end() || !found->second)
        return "<none>";
    return found->second->objectForKeyedSubscript("IconStyle>color").value_or("");
}

// An empty ID still writes the attribute, as id="". The inline Styles in Pairs are made this way,
// and so is the case of a shared Style with an empty ID.
std::string styleOfIcon(const std::string& id, const std::string& color) {
    return "<Style id=\"" + id + "\"><IconStyle><color>" + color + "</color></IconStyle></Style>";
}

// The inner text may be a styleUrl, a Style or both, which is how the cases set a URL against an
// inline Style.
std::string pair(const std::string& key, const std::string& inner) {
    return "<Pair><key>" + key + "</key>" + inner + "</Pair>";
}

TEST(KMLStylePassTest, StyleMapsResolveToTheirNormalStyle) {
    struct Case {
        const char* what;
        std::string body;
        // StyleMap ID to the ID of the chosen style, without the leading # of the URL.
        std::map<std::string, std::string> styleMaps;
        // Style id -> its icon colour text.
        std::map<std::string, std::string> styleColors;
    };
    // A normal Pair with the URL #s under StyleMap m gives the entry m to s. An inline Style has
    // no usable ID, so it is filed among the styles under m itself. The target need not exist: the
    // second case expects m to s though its document defines no s. A URL into another file gives
    // no entry, but an inline Style beside it is still taken.
    const std::vector<Case> cases = {
        {"normal Pair names a shared Style",
         "<Document>" + styleOfIcon("s", "ff0000ff") + styleOfIcon("h", "ff00ff00") +
             "<StyleMap id=\"m\">" + pair("normal", "<styleUrl>#s</styleUrl>") +
             pair("highlight", "<styleUrl>#h</styleUrl>") + "</StyleMap></Document>",
         {{"m", "s"}},
         {{"s", "ff0000ff"}, {"h", "ff00ff00"}}},
        {"highlight written first",
         "<Document><StyleMap id=\"m\">" + pair("highlight", "<styleUrl>#h</styleUrl>") +
             pair("normal", "<styleUrl>#s</styleUrl>") + "</StyleMap></Document>",
         {{"m", "s"}},
         {}},
        {"Pairs with inline Styles",
         "<Document><StyleMap id=\"m\">" + pair("normal", styleOfIcon("", "7f0000ff")) +
             pair("highlight", styleOfIcon("", "ff00ff00")) + "</StyleMap></Document>",
         {},
         {{"m", "7f0000ff"}}},
        {"URL into another file, no inline Style",
         "<Document><StyleMap id=\"m\">" + pair("normal", "<styleUrl>other.kml#s</styleUrl>") +
             "</StyleMap></Document>",
         {},
         {}},
        {"URL into another file with an inline Style",
         "<Document><StyleMap id=\"m\">" +
             pair("normal", "<styleUrl>other.kml#s</styleUrl>" + styleOfIcon("", "ffabcdef")) +
             "</StyleMap></Document>",
         {},
         {{"m", "ffabcdef"}}},
        {"no normal key: the last Pair",
         "<Document><StyleMap id=\"m\">" + pair("highlight", "<styleUrl>#a</styleUrl>") +
             pair("other", "<styleUrl>#b</styleUrl>") + "</StyleMap></Document>",
         {{"m", "b"}},
         {}},
        {"two normal Pairs: the last",
         "<Document><StyleMap id=\"m\">" + pair("normal", "<styleUrl>#a</styleUrl>") +
             pair("normal", "<styleUrl>#b</styleUrl>") +
             pair("highlight", "<styleUrl>#c</styleUrl>") + "</StyleMap></Document>",
         {{"m", "b"}},
         {}},
        {"a bare # names nothing",
         "<Document><StyleMap id=\"m\">" + pair("normal", "<styleUrl>#</styleUrl>") +
             "</StyleMap></Document>",
         {},
         {}},
        {"StyleMap without id",
         "<Document><StyleMap>" + pair("normal", "<styleUrl>#s</styleUrl>") +
             "</StyleMap></Document>",
         {},
         {}},
        {"StyleMap in a Folder",
         "<Document><Folder><StyleMap id=\"m\">" + pair("normal", "<styleUrl>#s</styleUrl>") +
             "</StyleMap></Folder></Document>",
         {{"m", "s"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StylePass pass = runStylePass(kmlDocument(c.body));
        // The whole map is compared, so a leftover stale entry or an unwanted highlight style
        // fails the case as surely as a missing one.
        EXPECT_EQ(pass.styleMaps, c.styleMaps);
        // The elements are reduced to their colour texts, which can be compared by value and read
        // in a failure message.
        std::map<std::string, std::string> colors;
        for (const auto& [id, style] : pass.styleDatas)
            colors[id] = iconColorOf(pass, id);
        EXPECT_EQ(colors, c.styleColors);
    }
}

TEST(KMLStylePassTest, OnlyStylesDirectlyInsideContainersAreShared) {
    struct Case {
        const char* what;
        std::string body;
        std::map<std::string, std::string> styleColors;
    };
    // Document and Folder make a Style shared; the kml root and a Placemark do not. The last case
    // repeats the ID a at two depths, and the one read later wins even though it is nested deeper.
    const std::vector<Case> cases = {
        {"Document and Folder",
         "<Document>" + styleOfIcon("a", "ff000001") + "<Folder>" + styleOfIcon("b", "ff000002") +
             "</Folder></Document>",
         {{"a", "ff000001"}, {"b", "ff000002"}}},
        {"directly under the root", styleOfIcon("a", "ff000001"), {}},
        {"inside a Placemark",
         "<Document><Placemark>" + styleOfIcon("a", "ff000001") + "</Placemark></Document>",
         {}},
        {"without id or with an empty one",
         "<Document><Style><IconStyle/></Style>" + styleOfIcon("", "ff000001") + "</Document>",
         {}},
        {"a later definition replaces an earlier one",
         "<Document>" + styleOfIcon("a", "ff000001") + "<Folder>" + styleOfIcon("a", "ff000002") +
             "</Folder></Document>",
         {{"a", "ff000002"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StylePass pass = runStylePass(kmlDocument(c.body));
        // None of these documents has a StyleMap, so this also shows that the stale entry was
        // dropped.
        EXPECT_TRUE(pass.styleMaps.empty());
        std::map<std::string, std::string> colors;
        for (const auto& [id, style] : pass.styleDatas)
            colors[id] = iconColorOf(pass, id);
        EXPECT_EQ(colors, c.styleColors);
    }
}

TEST(KMLStylePassTest, APlacemarkNamingTheStyleMapGetsItsNormalStyle) {
    // The StyleMap and the Placemark both stand before the Style they depend on. That works
    // because names are looked up after the pass has read the whole file.
    StylePass pass = runStylePass(kmlDocument(
        "<Document><StyleMap id=\"m\">" + pair("normal", "<styleUrl>#s</styleUrl>") +
        "</StyleMap><Placemark><styleUrl>#m</styleUrl><Point><coordinates>1,2</coordinates>"
        "</Point></Placemark>" +
        styleOfIcon("s", "7f0000ff") + "</Document>"));
    // Stops the test before the lookups below, where at() would throw for a missing key.
    ASSERT_EQ(pass.styleMaps.count("m"), 1u);
    // Two steps: m gives s in the first map, and s gives the element in the second.
    auto style = pass.styleDatas.at(pass.styleMaps.at("m"));
    TRUserPlacemark placemark;
    // The style holds a colour and no href, so it can be applied without writing and with no DAO,
    // download list, cache or policy.
    TRKMLSetStylesFromElementDataFolderPathAddToDBUserDataDAOImageInfosNeedDownloadExistIconIDForHref(
        placemark, style, testHome(), false, nullptr, nullptr, nullptr, nullptr);
    // 7f0000ff reads as alpha, blue, green, red: full red with alpha 127 of 255, rounded to 50
    // percent.
    EXPECT_EQ(placemark.iconColorAndAlpha(), KSColorMake(255, 0, 0, 50));
}

TEST(KMLStylePassTest, KeepsOnlyTheSharedStylesInMemory) {
    std::string placemarks;
    // These Styles sit inside Placemarks and have no ID, so none of them may be collected or stay
    // in the tree.
    for (int i = 0; i < 50; ++i)
        placemarks += "<Placemark><name>p</name><Style><IconStyle><scale>2</scale></IconStyle>"
                      "</Style><Point><coordinates>1,2</coordinates></Point></Placemark>";
    StylePass pass = runStylePass(kmlDocument(
        "<Document><StyleMap id=\"m\">" + pair("normal", styleOfIcon("", "7f0000ff")) +
        "</StyleMap>" + styleOfIcon("s", "ff0000ff") + "<Folder>" + placemarks +
        "<GroundOverlay><Icon><href>x.png</href></Icon></GroundOverlay>"
        "<NetworkLink><Link><href>y.kml</href></Link></NetworkLink></Folder>"
        "<Placemark><MultiGeometry><Point><coordinates>1,2</coordinates></Point></MultiGeometry>"
        "</Placemark></Document>"));
    // Fatal, because the next check reaches through the root. The root itself remains after the
    // pass; its content must not.
    ASSERT_TRUE(pass.root);
    // The whole Document left the tree once it ended...
    EXPECT_FALSE(pass.root->hasSubElements()) << pass.root->xmlString();
    // ...while the shared Style kept its children.
    ASSERT_EQ(pass.styleDatas.count("s"), 1u);
    auto style = pass.styleDatas.at("s");
    // Looks for the child element itself: a Style kept by reference but emptied along with the
    // tree would still be counted in the map.
    ASSERT_TRUE(style->subElementDataAtPath("IconStyle>color"));
    EXPECT_EQ(iconColorOf(pass, "s"), "ff0000ff");
    // A Style taken from inside a StyleMap outlives the StyleMap's element,
    // whose parts later elements reuse.
    EXPECT_EQ(iconColorOf(pass, "m"), "7f0000ff");
    // What is filed under m must be the inline Style, not the StyleMap or the Pair around it.
    EXPECT_EQ(pass.styleDatas.at("m")->name(), "Style");
}

TEST(KMLStylePassTest, RunsOverACloneOfTheReadersSource) {
    std::string path = homePath("reader.kml");
    writeTextFile(path, kmlDocument("<Document>" + styleOfIcon("s", "ff0000ff") + "</Document>"));
    auto reader = KSXMLParser::initWithFilePath(path);
    // The second parser is made from the first one instead of from a path, and the reader has not
    // parsed anything yet at this point.
    auto parser = KSXMLParser::initWithConnectionOfParser<TRKMLStyleParser>(*reader);
    ASSERT_TRUE(parser);
    TRKMLStyleParser::StyleMaps styleMaps;
    TRKMLStyleParser::StyleDatas styleDatas;
    KSError error;
    ASSERT_TRUE(parser->parseAllStyleMapsAndStyleDatasIgnoreCommonErrorProgressQuit(
        &styleMaps, &styleDatas, true, {}, nullptr, &error))
        << error.description();
    EXPECT_EQ(styleDatas.count("s"), 1u);
    // The reader itself can still read the file afterwards.
    EXPECT_TRUE(reader->parseWithError(&error)) << error.description();
}

TEST(KMLStylePassTest, ABrokenFileLeavesWhatWasCollectedSoFar) {
    std::string path = homePath("broken.kml");
    // The name element is closed by a tag that does not match, which is an XML error. The shared
    // Style ends before it, so it has already been collected by then.
    writeTextFile(path, "<kml><Document>" + styleOfIcon("s", "ff0000ff") +
                            "<Placemark><name>a</nme></Placemark></Document></kml>");
    auto parser = KSXMLParser::initWithFilePath<TRKMLStyleParser>(path);
    TRKMLStyleParser::StyleMaps styleMaps;
    TRKMLStyleParser::StyleDatas styleDatas;
    KSError error;
    // A false result does not mean empty maps: a caller that must not use partial results has to
    // check the result itself.
    EXPECT_FALSE(parser->parseAllStyleMapsAndStyleDatasIgnoreCommonErrorProgressQuit(
        &styleMaps, &styleDatas, false, {}, nullptr, &error));
    EXPECT_EQ(error.domain(), "KSErrorDomainXMLParser");
    EXPECT_EQ(styleDatas.count("s"), 1u);
}

TEST(KMLStylePassTest, IgnoringCommonErrorsReadsPastBytesThatAreNotUTF8) {
    std::string path = homePath("latin1.kml");
    // The byte E9 is a Latin-1 letter, but in UTF-8 it must be followed by continuation bytes, and
    // here a tag follows. The Style comes after it, so collecting the Style proves that reading
    // went on past the bad byte.
    writeTextFile(path, "<kml><Document><Placemark><name>Caf\xE9</name></Placemark>" +
                            styleOfIcon("s", "ff0000ff") + "</Document></kml>");
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        // Parser and maps are new in each round, so the second round cannot profit from the first.
        auto parser = KSXMLParser::initWithFilePath<TRKMLStyleParser>(path);
        TRKMLStyleParser::StyleMaps styleMaps;
        TRKMLStyleParser::StyleDatas styleDatas;
        KSError error;
        // The flag doubles as the expected result: the pass fails when errors count and succeeds
        // when they are ignored.
        EXPECT_EQ(parser->parseAllStyleMapsAndStyleDatasIgnoreCommonErrorProgressQuit(
                      &styleMaps, &styleDatas, ignore, {}, nullptr, &error),
                  ignore)
            << error.description();
        // Without ignoring, the parse stops inside the Placemark, before the Style is reached, so
        // nothing is collected.
        EXPECT_EQ(styleDatas.count("s"), ignore ? 1u : 0u);
    }
}

} // namespace
