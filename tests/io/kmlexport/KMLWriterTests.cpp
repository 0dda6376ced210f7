// The KML writer over a real store: the document's shape, the geometry of
// each item kind, and what stays behind in the destination folder.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

#include "KMLExportTestSupport.h"
#include "io/kml/TRUserItemStyleData.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/WorkFiles.h"

using namespace tervio::test;

namespace {

std::shared_ptr<TRCoordinateList> ring(double south, double west, double size) {
    TRLocationCoordinate points[] = {
        {south, west}, {south, west + size}, {south + size, west + size}, {south + size, west}};
    return std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 3, 4);
}

std::shared_ptr<TRCoordinateList> line(double latitude, double longitude) {
    TRLocationCoordinate points[] = {{latitude, longitude}, {latitude + 0.01, longitude + 0.02}};
    return std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 2);
}

std::shared_ptr<TRUserTrackPath> timedTrack(const std::string& title, bool shown) {
    TRLocationCoordinate points[] = {{52.5, 13.4}, {52.51, 13.41}, {52.52, 13.43}};
    float altitudes[] = {35.6f, TRCoordinateAltitudeNone, 40};
    double times[] = {1700000000, 1700000060, 1700000120};
    auto list =
        std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, altitudes, times, 2, 3);
    auto track = std::make_shared<TRUserTrackPath>();
    track->setCoordinateListStartTimeEndTime(list, times[0], times[2]);
    track->setTitle(title);
    track->setShowOnMap(shown);
    return track;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The line that starts with the indentation and the text; -1 when none.
int lineIndex(const std::vector<std::string>& lines, int indentation, const std::string& text,
              int from = 0) {
    std::string wanted = std::string(size_t(indentation) * 2, ' ') + text;
    for (size_t i = size_t(from); i < lines.size(); ++i)
        if (lines[i].rfind(wanted, 0) == 0)
            return int(i);
    return -1;
}

} // namespace

// One category with one placemark: head, open document, a folder at level 2
// that is open, the placemark at level 3, the closing tags; no schema, and
// the side file is gone. An inner category's folder has no open element.
TEST_F(KMLExportTest, ShapeOfADocumentWithFoldersAndAPlacemark) {
    auto trip = category("Trip & <Tour>");
    add(placemark("a<b & c", 52.5, 13.4), trip->itemID());
    auto inner = category("Inner", trip->itemID());
    add(placemark("Deep", 52.6, 13.5), inner->itemID());

    KSError error;
    ASSERT_TRUE(exportItems({trip}, baseOptions(), &error)) << error.description();
    std::string kml = exported();
    EXPECT_EQ(kml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml ", 0), 0u) << kml;
    EXPECT_TRUE(kml.ends_with("    </Folder>\n  </Document>\n</kml>\n")) << kml;
    EXPECT_EQ(kml.find("<Schema"), std::string::npos);
    EXPECT_FALSE(KSFileExistAtPath(sidePath()));

    // Plain text is escaped exactly once.
    EXPECT_NE(kml.find("<name>a&lt;b &amp; c</name>"), std::string::npos) << kml;
    EXPECT_NE(kml.find("<name>Trip &amp; &lt;Tour&gt;</name>"), std::string::npos) << kml;
    EXPECT_EQ(kml.find("&amp;lt;"), std::string::npos) << kml;

    auto lines = linesOf(kml);
    int document = lineIndex(lines, 1, "<Document>");
    int outer = lineIndex(lines, 2, "<Folder>");
    ASSERT_GE(document, 0) << kml;
    ASSERT_GT(outer, document) << kml;
    int open = lineIndex(lines, 3, "<open>1</open>", outer);
    int first = lineIndex(lines, 3, "<Placemark>", outer);
    int innerFolder = lineIndex(lines, 3, "<Folder>", outer);
    ASSERT_GT(open, outer) << kml;
    ASSERT_GT(first, outer) << kml;
    ASSERT_GT(innerFolder, first) << kml;
    int deep = lineIndex(lines, 4, "<Placemark>", innerFolder);
    ASSERT_GT(deep, innerFolder) << kml;
    for (int i = innerFolder; i < deep; ++i)
        EXPECT_EQ(lines[size_t(i)].find("<open>"), std::string::npos) << lines[size_t(i)];
    int innerEnd = lineIndex(lines, 3, "</Folder>", deep);
    EXPECT_GT(innerEnd, deep) << kml;
    EXPECT_GT(lineIndex(lines, 2, "</Folder>", innerEnd), innerEnd) << kml;

    CommandResult lint = runCommand("xmllint --noout " + shellQuoted(destination_) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.output;
}

// The coordinates and geometry elements of each item kind.
TEST_F(KMLExportTest, GeometryOfEachItemKind) {
    auto root = category("Kinds");
    uint64_t parent = root->itemID();
    add(placemark("P", 52.5, 13.4), parent);
    auto high = placemark("PA", 52.5, 13.4);
    high->setRecordAltitude(35.6f);
    add(high, parent);

    auto polygon = std::make_shared<TRUserPolygon>();
    auto rings = ring(52.0, 13.0, 1.0);
    ASSERT_TRUE(rings->addCoordinateListAsSegment(ring(52.1, 13.1, 0.1).get()));
    ASSERT_TRUE(rings->addCoordinateListAsSegment(ring(52.5, 13.5, 0.1).get()));
    polygon->setCoordinateList(rings);
    polygon->setTitle(std::string("Holes"));
    add(polygon, parent);

    auto circle = std::make_shared<TRUserCircle>();
    circle->setRecordCenterCoordinate2DRadiusInMeters({{52.5, 13.4}, TRCoordinateTypeReal}, 250);
    circle->setTitle(std::string("Circle"));
    add(circle, parent);
    auto region = std::make_shared<TRUserRegion>();
    region->setRecordBoundingRegionWithType({{52.0, 13.0}, {52.5, 13.5}}, TRCoordinateTypeReal);
    region->setTitle(std::string("Region"));
    add(region, parent);

    auto multi = std::make_shared<TRUserMultiPolyline>();
    for (double shift : {0.0, 0.1}) {
        auto piece = std::make_shared<TRUserPolyline>();
        piece->setCoordinateList(line(52.5 + shift, 13.4));
        piece->setTitle(std::string("Piece"));
        multi->addPolyline(piece);
    }
    multi->setTitle(std::string("Multi"));
    add(multi, parent);

    auto hidden = placemark("Hidden", 52.5, 13.4);
    hidden->setShowOnMap(false);
    add(hidden, parent);
    add(timedTrack("Track", false), parent);
    add(timedTrack("Second", true), parent);

    for (bool withTime : {false, true}) {
        SCOPED_TRACE(withTime ? "tracks with time" : "tracks as lines");
        platform::Dictionary options = baseOptions();
        options[TRExportOptionTrackPathWithTime] = platform::Value(withTime);
        KSError error;
        ASSERT_TRUE(exportItems({root}, options, &error)) << error.description();
        nlohmann::json facts = placemarkFacts();
        const auto& marks = facts["placemarks"];

        EXPECT_EQ(placemarkNamed(facts, "P")["point"],
                  nlohmann::json::parse(R"([["13.40000000,52.50000000"]])"));
        EXPECT_EQ(placemarkNamed(facts, "PA")["point"],
                  nlohmann::json::parse(R"([["13.40000000,52.50000000,36"]])"));
        EXPECT_EQ(placemarkNamed(facts, "P")["visibility"], nullptr);
        EXPECT_EQ(placemarkNamed(facts, "Hidden")["visibility"], "0");

        auto holes = placemarkNamed(facts, "Holes");
        EXPECT_EQ(holes["outer"].size(), 1u);
        ASSERT_EQ(holes["inner"].size(), 2u);
        EXPECT_EQ(holes["inner"][0].size(), 4u);
        EXPECT_EQ(holes["outer"][0].size(), 4u);
        for (const char* name : {"Circle", "Region"}) {
            auto shape = placemarkNamed(facts, name);
            ASSERT_EQ(shape["outer"].size(), 1u) << name;
            const auto& points = shape["outer"][0];
            ASSERT_GE(points.size(), 5u) << name;
            EXPECT_EQ(points.front(), points.back()) << name;
            EXPECT_TRUE(shape["inner"].empty()) << name;
        }
        // The region's ring comes closed; it is not closed twice.
        auto regionRing = placemarkNamed(facts, "Region")["outer"][0];
        ASSERT_GE(regionRing.size(), 2u);
        EXPECT_NE(regionRing[regionRing.size() - 2], regionRing.back());

        auto lines = placemarkNamed(facts, "Multi");
        ASSERT_EQ(lines["multi"].size(), 2u);
        EXPECT_EQ(lines["multi"][1][0], "13.40000000,52.60000000");
        int pieces = 0;
        for (const auto& mark : marks)
            pieces += mark["name"] == "Piece";
        EXPECT_EQ(pieces, 0) << "the lines of a multi-line are inside it";

        if (withTime) {
            auto track = placemarkNamed(facts, "Track");
            EXPECT_EQ(track["visibility"], "1");
            EXPECT_EQ(placemarkNamed(facts, "Second")["visibility"], nullptr);
            EXPECT_EQ(track["when"], nlohmann::json::parse(R"(["2023-11-14T22:13:20Z",
                                      "2023-11-14T22:14:20Z", "2023-11-14T22:15:20Z"])"));
            ASSERT_EQ(track["coord"].size(), 3u);
            EXPECT_EQ(track["coord"][0], "13.40000000 52.50000000 35.599998");
            EXPECT_EQ(track["coord"][1], "13.41000000 52.51000000 -100000.000000");
            EXPECT_EQ(track["altitudeMode"], 0);
            EXPECT_TRUE(track["line"].empty());
        } else {
            // start, line, end for each track
            for (const char* name : {"Track", "Second"}) {
                size_t at = 0;
                while (at < marks.size() && marks[at]["name"] != name)
                    ++at;
                ASSERT_TRUE(at > 0 && at + 1 < marks.size()) << name;
                EXPECT_EQ(marks[at]["line"].size(), 1u);
                EXPECT_EQ(marks[at - 1]["styleUrl"], "#tervio.style.trackstart");
                EXPECT_EQ(marks[at - 1]["point"][0][0], "13.40000000,52.50000000,36");
                EXPECT_EQ(marks[at + 1]["styleUrl"], "#tervio.style.trackend");
                EXPECT_EQ(marks[at + 1]["point"][0][0], "13.43000000,52.52000000,40");
            }
            EXPECT_EQ(placemarkNamed(facts, "Track")["visibility"], "0");
            int starts = 0, ends = 0;
            for (const auto& id : facts["styles"]) {
                starts += id == "tervio.style.trackstart";
                ends += id == "tervio.style.trackend";
            }
            EXPECT_LE(starts, 1);
            EXPECT_LE(ends, 1);
        }
    }
}

// A drop pin with the default look and the label "A" refers to no shared
// style: it carries the paddle of its label inline, tinted and enlarged.
TEST_F(KMLExportTest, DropPinShowsItsPaddleInlineOnlyWithoutAStyle) {
    auto pin = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{52.5, 13.4},
                                                 TRCoordinateTypeReal, TRAnnotationTypeDropPin);
    pin->setTitle(std::string("Pin"));
    pin->setLabelText(std::string("A"));
    pin->setShowOnMap(true);
    add(pin);
    ASSERT_TRUE(exportItems({pin}, baseOptions()));
    std::string program = R"PY(
import sys, json, xml.etree.ElementTree as ET
K = '{http://www.opengis.net/kml/2.2}'
root = ET.parse(sys.stdin.read()).getroot()
pm = next(root.iter(K + 'Placemark'))
icon = pm.find(K + 'Style/' + K + 'IconStyle')
print(json.dumps({
    'styleUrl': pm.findtext(K + 'styleUrl'),
    'sharedStyles': len([s for s in root.iter(K + 'Style') if s.get('id')]),
    'color': None if icon is None else icon.findtext(K + 'color'),
    'scale': None if icon is None else icon.findtext(K + 'scale'),
    'href': None if icon is None else icon.findtext(K + 'Icon/' + K + 'href'),
    'hotSpot': None if icon is None or icon.find(K + 'hotSpot') is None
               else icon.find(K + 'hotSpot').attrib,
    'listHref': pm.findtext(K + 'Style/' + K + 'ListStyle/' + K + 'ItemIcon/' + K + 'href'),
}))
)PY";
    auto facts = nlohmann::json::parse(runPython(program, destination_), nullptr, false);
    ASSERT_TRUE(facts.is_object()) << exported();
    EXPECT_EQ(facts["styleUrl"], nullptr) << exported();
    EXPECT_EQ(facts["sharedStyles"], 0) << exported();
    EXPECT_EQ(facts["color"], "ffff00ff") << exported();
    EXPECT_EQ(facts["scale"], "1.2") << exported();
    ASSERT_TRUE(facts["href"].is_string()) << exported();

    // The paddle of "A" when the built-in icons know it, else the red circle
    // hung from its tip.
    const TRBundleResourceDAO& bundle = TRBundleResourceDAO::sharedDAO();
    const TRBundleIconData* known =
        bundle.pBundleIconDataOfID(bundle.bundleImageIDOfURL(TRKMLPaddleIconURLWithName("A.png")));
    if (known) {
        EXPECT_EQ(facts["href"], TRKMLPaddleIconURLWithName("A.png"));
        EXPECT_EQ(facts["listHref"], TRKMLPaddleIconURLWithName("A-lv.png"));
    } else {
        EXPECT_EQ(facts["href"], TRKMLPaddleIconURLWithName("red-circle.png"));
        EXPECT_EQ(
            facts["hotSpot"],
            nlohmann::json::parse(R"({"x":"32","y":"1","xunits":"pixels","yunits":"pixels"})"));
        EXPECT_EQ(facts["listHref"], TRKMLPaddleIconURLWithName("red-circle-lv.png"));
    }
}

// What the destination folder holds after an export that does not finish.
TEST_F(KMLExportTest, FailedOrQuitExportsLeaveNoSideFile) {
    auto trip = category("Trip");
    add(placemark("Home", 52.5, 13.4), trip->itemID());

    // A quit during the walk leaves neither the document nor the side file.
    std::atomic<bool> quit{true};
    KSError error;
    EXPECT_FALSE(exportItems({trip}, baseOptions(), &error, &quit));
    EXPECT_FALSE(error) << error.description();
    EXPECT_FALSE(KSFileExistAtPath(destination_));
    EXPECT_FALSE(KSFileExistAtPath(sidePath()));

    // A side file found in the folder belongs to another export: refused
    // and left alone.
    ASSERT_TRUE(KSFileWriteContents(sidePath(), platform::Bytes{'x'}));
    EXPECT_FALSE(exportItems({trip}, baseOptions(), &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(readFile(sidePath()), "x");
    EXPECT_EQ(exported(), "");
    ASSERT_TRUE(KSFileRemoveIfExistAtPath(sidePath()));

    // A destination that cannot be opened takes the new side file along.
    std::string blocked = platform::paths::join(folder_, "blocked.kml");
    std::filesystem::create_directories(blocked);
    TRKMLExportDAO exporter;
    KSError openError;
    platform::Dictionary options = baseOptions();
    EXPECT_FALSE(exporter.exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        {trip}, &options, blocked, nullptr, nullptr, &openError));
    EXPECT_TRUE(openError);
    EXPECT_FALSE(KSFileExistAtPath(sidePath()));

    // Nothing is refused after that, and no roots answer NO at once.
    EXPECT_TRUE(exportItems({trip}, baseOptions()));
    EXPECT_FALSE(exportItems({}, baseOptions()));
    EXPECT_FALSE(KSFileExistAtPath(sidePath()));
}

// The walk reads in groups that hold the store's lock: a writer on another
// thread gets in between them, both finish, and the store is free after;
// inside a transaction of its own thread the export reads without groups.
TEST_F(KMLExportTest, ALongExportLetsWritersInAndLeavesTheStoreFree) {
    constexpr int kPlaces = 1200, kWrites = 40;
    auto wells = category("Wells");
    auto other = category("Other");
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        for (int i = 0; i < kPlaces; ++i)
            if (!dao.addItemToParentOfID(placemark(KSFormat("Well %d", i), 45, 7 + i * 1e-4),
                                         wells->itemID(), e))
                return false;
        return true;
    })) << error.description();

    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i) {
            KSError e;
            if (TRUserDataDAO::updateWithBlock(&e, [&](TRUserDataDAO& dao, KSError* inner) {
                    return dao.addItemToParentOfID(placemark("Late", 46, 8), other->itemID(),
                                                   inner);
                }))
                ++written;
        }
    });
    KSError exportError;
    EXPECT_TRUE(exportItems({wells}, baseOptions(), &exportError)) << exportError.description();
    writer.join();
    EXPECT_EQ(written.load(), kWrites);
    EXPECT_EQ(placemarkFacts()["placemarks"].size(), size_t(kPlaces));

    // Nothing of a group stays open: a write right after begins at once.
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(placemark("After", 46, 8), other->itemID(), e);
    })) << error.description();

    // Inside a transaction of this thread no group begins; the export reads
    // the transaction's own view, the place it added included.
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(placemark("Inside", 46, 8), wells->itemID(), e) &&
               exportItems({wells}, baseOptions(), e);
    })) << error.description();
    EXPECT_EQ(placemarkFacts()["placemarks"].size(), size_t(kPlaces + 1));
}

// A write failing half-way (here: the file size limit) fails the export and
// leaves the destination as it was, with no part of the new document beside.
TEST_F(KMLExportTest, AnExportFailingHalfWayLeavesTheDestinationAsItWas) {
    auto trip = categoryOfPlaces("Trip", 200);
    ASSERT_TRUE(exportItems({trip}, baseOptions()));
    const std::string previous = exported();
    ASSERT_GT(previous.size(), 20000u);

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 16384;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    TRKMLExportDAO exporter;
    platform::Dictionary options = baseOptions();
    KSError error;
    bool exportedAgain = exporter.exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        {trip}, &options, destination_, nullptr, nullptr, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(exportedAgain);
    EXPECT_TRUE(error);
    EXPECT_EQ(exported(), previous);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"doc.kml"});
}

// While an export runs, its unfinished document lies beside the destination
// under a work-file name of this process, so that one a kill leaves behind
// is told from a document and swept with the folder's work files; the
// sweep leaves a running export's file alone.
TEST_F(KMLExportTest, TheUnfinishedDocumentIsAWorkFileOfItsProcess) {
    auto trip = categoryOfPlaces("Trip", 200);
    ASSERT_TRUE(exportItems({trip}, baseOptions()));
    const std::string previous = exported();

    std::vector<std::string> seen;
    size_t sweptWhileRunning = 99;
    TRKMLExportDAO exporter;
    platform::Dictionary options = baseOptions();
    ASSERT_TRUE(exporter.exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        {trip}, &options, destination_,
        [&](float progress) {
            if (progress < 0.5f || !seen.empty())
                return;
            for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
                std::string name = entry.path().filename().string();
                if (auto parsed = platform::parseWorkFileName(name)) {
                    EXPECT_EQ(parsed->targetName, "doc.kml");
                    EXPECT_EQ(parsed->pid, int64_t(::getpid()));
                    seen.push_back(name);
                }
            }
            sweptWhileRunning = platform::removeStaleWorkFilesInFolder(folder_, false);
        },
        nullptr, nullptr));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(sweptWhileRunning, 0u);
    for (const std::string& name : seen)
        EXPECT_FALSE(std::filesystem::exists(platform::paths::join(folder_, name)));
    EXPECT_EQ(exported(), previous);
}

TEST(KMLWriterUnits, HotspotUnitNames) {
    const std::pair<uint32_t, std::optional<std::string>> cases[] = {
        {0, std::nullopt}, {1, "fraction"}, {2, "pixels"}, {3, "insetPixels"}, {4, std::nullopt}};
    for (const auto& [unit, name] : cases)
        EXPECT_EQ(TRKMLExportDAO::xmlValueOfIconHotspotUnit(unit), name) << unit;
}
