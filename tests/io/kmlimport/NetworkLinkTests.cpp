// A KML import with the files its NetworkLinks reach: where they are found,
// which are refused, and chains that come back to a file already read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KMLImportTestSupport.h"
#include "foundation/net/LocalHTTPServer.h"

using namespace tervio::test;

namespace {

class NetworkLinkTest : public KMLImportTest {};

TEST_F(NetworkLinkTest, AFileLandsWholeInTheTargetCategoryWithItsLinkedFile) {
    std::string top = write(
        "top.kml", kmlDocument("Top", placemarkKML("P1") + networkLinkKML("More", "more.kml")));
    // The link says just more.kml, which is looked up beside top.kml.
    write("more.kml", kmlDocument("MoreDoc", placemarkKML("P2")));
    uint64_t target = addCategory("Target");

    KSError error;
    ASSERT_TRUE(importFile(top, target, &error)) << error.description();
    EXPECT_EQ(parentNameOf("Top"), "Target");
    EXPECT_EQ(parentNameOf("P1"), "Top");
    EXPECT_EQ(parentNameOf("More"), "Top");
    // Asks for any depth, because the linked document may bring its own category between the link
    // and P2. P1 and More, by contrast, must be direct children of Top.
    EXPECT_TRUE(isBelow("P2", idNamed("More")));
    EXPECT_EQ(countNamed("P2"), 1u);
    EXPECT_EQ(importFolderLeftovers(), "");
}

TEST_F(NetworkLinkTest, ProgressRisesFromTheStylePassToTheStoreCopy) {
    std::string body;
    // Many placemarks and a linked file give the import several stages that could report progress.
    for (int i = 0; i < 50; ++i)
        body += placemarkKML(KSFormat("P%d", i));
    std::string top =
        write("top.kml", kmlDocument("Top", body + networkLinkKML("More", "more.kml")));
    write("more.kml", kmlDocument("MoreDoc", placemarkKML("Linked")));
    uint64_t target = addCategory("Target");
    std::vector<float> reported;
    platform::Dictionary options;
    KSDictionary::setSyncWithGUID(options, false);
    KSError error;
    // Goes to the parser directly because importFile passes no progress callback. The true runs
    // the import in a transaction.
    ASSERT_TRUE(TRKMLParser::initWithFilePath(top)
                    ->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                        target, options, true, [&](float p) { reported.push_back(p); }, nullptr,
                        nullptr, &error))
        << error.description();
    ASSERT_FALSE(reported.empty());
    // The first report is the small share of the style pass, so progress is seen to start before
    // any placemark is stored.
    EXPECT_NEAR(reported.front(), 0.009, 1e-6);
    // Equal neighbours pass as sorted: progress may stand still but not fall back. The small
    // allowance below covers float rounding at 1.0.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_LE(reported.back(), 1.0f + 1e-6f);
    // The store copy reports past 0.9.
    EXPECT_GT(reported.back(), 0.9f);
    EXPECT_TRUE(isBelow("Linked", target));
}

// Each case: the NetworkLink's href in top.kml; whether the linked
// placemark "Linked" lands in the link's category.
TEST_F(NetworkLinkTest, LinkTargetsAreReadOnlyFromTheImportFolders) {
    // Outside the KML folder: home/secret.kml, and a link to it inside.
    std::ofstream(platform::paths::join(testHome(), "secret.kml"))
        << kmlDocument("Secret", placemarkKML("Linked"));
    // The link lies inside the KML folder but leads out of it, so the refusal has to look at the
    // resolved target and not at the written path.
    std::filesystem::create_symlink(platform::paths::join(testHome(), "secret.kml"),
                                    platform::paths::join(folder_, "link.kml"));
    write("sub/inside.kml", kmlDocument("Inside", placemarkKML("Linked")));
    write("notkml.txt", "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark><name>Linked"
                        "</name><Point><coordinates>1,2</coordinates></Point></Placemark></kml>");
    // Holds the word but no KML, so a file is not read just because it lies in the right folder.
    write("plain.txt", "Linked");
    struct Case {
        std::string href;
        bool read;
    };
    // The refused secret.kml is valid KML with the same placemark, so reading it by any of its
    // spellings would show up as Linked. From data/kml, ../../secret.kml climbs to the home where
    // it lies.
    const std::vector<Case> cases = {
        {"sub/inside.kml", true},
        {"./sub/../sub/inside.kml", true},
        {"notkml.txt", true}, // recognised by its root element
        {"missing.kml", false},
        {"plain.txt", false},
        {"../../secret.kml", false},
        {platform::paths::join(testHome(), "secret.kml"), false},
        {"link.kml", false},
        {"file://" + platform::paths::join(testHome(), "secret.kml"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        std::string top = write("top.kml", kmlDocument("Top", networkLinkKML("Link", c.href)));
        uint64_t target = addCategory("Target " + c.href);
        KSError error;
        ASSERT_TRUE(importFile(top, target, &error)) << error.description();
        // Each round adds another Top and another Link, so the link is found through this round's
        // target and not by name alone.
        uint64_t link =
            countOf(KSFormat("SELECT id FROM t_item WHERE name = 'Link' AND parent_id IN "
                             "(SELECT id FROM t_item WHERE name = 'Top' AND parent_id = %llu)",
                             (unsigned long long)target));
        ASSERT_NE(link, 0u);
        EXPECT_EQ(isBelow("Linked", link), c.read);
        if (!c.read) {
            // A refused link does not fail the import: its category is still made and stays empty.
            EXPECT_EQ(childCount(link), 0u);
        }
        EXPECT_EQ(importFolderLeftovers(), "");
    }
}

TEST_F(NetworkLinkTest, ChainsReadEveryFileOnceAndEnd) {
    // A -> B -> A, B -> B, B -> C, and C -> B through another spelling.
    std::string a =
        write("a.kml", kmlDocument("A", placemarkKML("PA") + networkLinkKML("AtoB", "b.kml")));
    // When b.kml is read through AtoB, a.kml and b.kml itself are already known, so BtoA and BtoB
    // add nothing and only BtoC leads on. Without that memory the import would never end.
    write("b.kml",
          kmlDocument("B", placemarkKML("PB") + networkLinkKML("BtoA", "a.kml") +
                               networkLinkKML("BtoB", "b.kml") + networkLinkKML("BtoC", "c.kml")));
    write("c.kml", kmlDocument("C", placemarkKML("PC") + networkLinkKML("CtoB", "./x/../b.kml")));
    // The path ./x/../b.kml can be followed on disk only if x exists, so the folder must be there
    // before the import.
    std::filesystem::create_directories(platform::paths::join(folder_, "x"));
    uint64_t target = addCategory("Target");

    KSError error;
    ASSERT_TRUE(importFile(a, target, &error)) << error.description();
    EXPECT_EQ(countNamed("PA"), 1u);
    EXPECT_EQ(countNamed("PB"), 1u);
    EXPECT_EQ(countNamed("PC"), 1u);
    // The links back to known files must still appear, once each, as empty categories.
    for (const char* emptyLink : {"BtoA", "BtoB", "CtoB"}) {
        EXPECT_EQ(countNamed(emptyLink), 1u) << emptyLink;
        EXPECT_EQ(childCount(idNamed(emptyLink)), 0u) << emptyLink;
    }
    EXPECT_TRUE(isBelow("PC", idNamed("BtoC")));
}

TEST_F(NetworkLinkTest, WebLinksAreDownloadedOnceWithoutEncodingThemTwice) {
    std::vector<std::string> paths;
    std::string linkedByWeb = kmlDocument("Web", placemarkKML("FromWeb"));
    // The handler refers to linkedByWeb, which is declared earlier and therefore outlives the
    // server.
    LocalHTTPServer server([&](const HTTPRequest& request) {
        HTTPAnswer answer;
        // Compared in encoded form: encoding /a%20b.kml again would ask for /a%2520b.kml and get
        // the 404.
        if (request.path == "/a%20b.kml" || request.path == "/c%20d.kml") {
            answer.body = linkedByWeb;
            answer.headers = {{"Content-Type", "application/vnd.google-earth.kml+xml"}};
        } else {
            answer.status = 404;
            answer.body = "not here";
        }
        return answer;
    });
    struct Case {
        std::string href;
        bool read;
    };
    const std::vector<Case> cases = {
        {server.url("/a%20b.kml"), true}, // already a URL: fetched as it is
        {server.url("/c d.kml"), true},   // not yet one: encoded once
        {server.url("/missing.kml"), false},
        {"HTTP://127.0.0.1:1/nothing.kml", false}, // nobody listens
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        // Two links to the same URL: the second stays empty.
        std::string top =
            write("top.kml", kmlDocument("Top", networkLinkKML("First", c.href) +
                                                    networkLinkKML("Second", c.href)));
        // The text served is the same for each URL, so FromWeb piles up over the rounds and only
        // the difference counts.
        uint64_t before = countNamed("FromWeb");
        uint64_t target = addCategory("Target " + c.href);
        KSError error;
        ASSERT_TRUE(importFile(top, target, &error)) << error.description();
        EXPECT_EQ(countNamed("FromWeb"), before + (c.read ? 1 : 0));
        // First and Second exist once per round; the highest id is taken as the newest, which
        // relies on ids growing as items are added.
        uint64_t first = countOf(KSFormat("SELECT max(id) FROM t_item WHERE name = 'First'"));
        uint64_t second = countOf(KSFormat("SELECT max(id) FROM t_item WHERE name = 'Second'"));
        EXPECT_EQ(childCount(first) > 0, c.read);
        EXPECT_EQ(childCount(second), 0u);
        EXPECT_EQ(importFolderLeftovers(), "");
    }
    std::vector<std::string> requested;
    for (const auto& request : server.requests())
        requested.push_back(request.path);
    // Four cases with two links each make eight links but only three requests: the second link
    // never asks again, not even after a 404, and the fourth address goes to another port.
    EXPECT_EQ(requested, (std::vector<std::string>{"/a%20b.kml", "/c%20d.kml", "/missing.kml"}));
}

TEST_F(NetworkLinkTest, ALinkedArchiveGivesItsFirstKMLByName) {
    // z.kml comes first in the archive and a.kml first by name, so FromA shows that the name
    // decides. The picture's href is relative to the root of the archive.
    ASSERT_EQ(
        writeZip(platform::paths::join(folder_, "inner.kmz"),
                 {{"z.kml", kmlDocument("Z", placemarkKML("FromZ"))},
                  {"a.kml", kmlDocument("A", placemarkKML("FromA") +
                                                 "<GroundOverlay><name>Pic</name><Icon><href>"
                                                 "files/pic.png</href></Icon></GroundOverlay>")},
                  {"files/pic.png", pngBytes()}}),
        "ok\n");
    std::string top = write("top.kml", kmlDocument("Top", networkLinkKML("Archive", "inner.kmz")));
    uint64_t target = addCategory("Target");

    KSError error;
    ASSERT_TRUE(importFile(top, target, &error)) << error.description();
    EXPECT_TRUE(isBelow("FromA", idNamed("Archive")));
    EXPECT_EQ(countNamed("FromZ"), 0u);
    // The extracted archive is a folder the document's pictures may come from.
    EXPECT_TRUE(isBelow("Pic", idNamed("Archive")));
    EXPECT_EQ(importFolderLeftovers(), "");
}

TEST_F(NetworkLinkTest, AFailedOrCancelledImportLeavesTheStoreAndNoScratchFolder) {
    uint64_t target = addCategory("Target");
    // Taken once, after the target is added, since no case below may change the store.
    std::string counts = storeRowCounts();
    struct Case {
        const char* name;
        std::string top;
        std::string linked;
        bool cancel;
    };
    // Unlike a missing or unrecognised target, which leaves an empty link, a linked KML file with
    // broken XML fails the whole import, and P1 from the sound top file must not stay either. The
    // gpx text is well-formed and fails for its root element alone.
    const std::vector<Case> cases = {
        {"broken top file", "<kml><Document><Placemark>", "", false},
        {"broken linked file",
         kmlDocument("Top", placemarkKML("P1") + networkLinkKML("More", "more.kml")),
         "<kml><Placemark><name>x</name></Document>", false},
        {"wrong root", "<gpx><wpt lat=\"1\" lon=\"2\"/></gpx>", "", false},
        {"cancelled", kmlDocument("Top", placemarkKML("P1")), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string top = write("top.kml", c.top);
        // Cases without a linked text write an empty more.kml, which does no harm as their top
        // files do not link to it.
        write("more.kml", c.linked);
        // The flag is already set when the import starts, so the outcome does not hang on timing.
        KSQuitFlag quit{c.cancel};
        KSError error;
        EXPECT_FALSE(importFile(top, target, &error, false, &quit));
        EXPECT_EQ(storeRowCounts(), counts);
        EXPECT_EQ(importFolderLeftovers(), "");
    }
}

TEST_F(NetworkLinkTest, AReaderWithoutFileFailsWithTheUnknownImportError) {
    // Made without a path, so there is nothing to open. The call must report this as an error of
    // the import's own domain and not as a parse error; the outputs are null because none is
    // expected.
    TRKMLParser reader;
    KSError error;
    EXPECT_FALSE(
        reader
            .importToUserDataDAOCategoryOfIDWithOptionsOnProgressItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsNetworkLinkHrefsAddToQuit(
                dao_, 1, {}, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(error.domain(), TRErrorDomainUserItemImport);
    EXPECT_EQ(error.code(), TRUserItemImportErrorUnknown);
}

} // namespace
