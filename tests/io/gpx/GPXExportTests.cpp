// GPX we write, read by other software (GDAL's ogrinfo, gpsbabel, python's
// gpxpy, xmllint), the writer's rules for looks, numbers and routes, and
// round trips through our own reader.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "GPXTestSupport.h"

using namespace tervio::test;

namespace {

// A stored scene: a category holding a placemark with every field, a
// timed track path, a red polyline and a route that is not simple.
class GPXWrittenTest : public GPXTest {
protected:
    // The folder is stored first because its children need its ID as their parent. Tests index
    // into the result by the order of the add calls here: gate, track, red line, route. Adding or
    // moving an item changes those indexes.
    std::shared_ptr<TRUserCategory> scene() {
        auto folder = TRUserCategory::categoryWithID(0);
        folder->setTitle("Scene");
        add(folder);
        auto gate = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{52.5163, 13.3777},
                                                      TRCoordinateTypeReal, 30);
        // The ampersand and angle brackets must be escaped in the XML; the gpxpy test expects them
        // back unchanged.
        gate->setTitle("Gate & <Tor>");
        gate->setSubtitle("north side");
        // A float holds 34.5 exactly, so it can later be compared with the double 34.5.
        gate->setRecordAltitude(34.5f);
        add(gate, folder->itemID());
        // Both calls find the stored item by its ID, so they must follow add.
        EXPECT_TRUE(dao()->updatePlaceOfIDTimestamp(gate->itemID(), 1622535330.845));
        EXPECT_TRUE(dao()->updateItemOfIDNote(gate->itemID(), "Brandenburg gate"));

        // The 4D list carries an altitude and a time with each position, which the 2D list of
        // redLine does not.
        auto list = std::make_shared<TRCoordinateList>(4, TRCoordinateListDimension4D,
                                                       TRCoordinateListGeometryLine);
        list->setRecordCoordinateType(TRCoordinateTypeReal);
        list->addCoordinateOfTypeAltitudeTimestamp({47.1, 8.1}, TRCoordinateTypeReal, 400,
                                                   1622700000.0);
        // The fractions 401.5 and .25 are exact in binary, so the readers can be held to 401.5 and
        // 10.25 seconds without a tolerance.
        list->addCoordinateOfTypeAltitudeTimestamp({47.101, 8.102}, TRCoordinateTypeReal, 401.5f,
                                                   1622700010.25);
        list->addCoordinateOfTypeAltitudeTimestamp({47.102, 8.104}, TRCoordinateTypeReal, 403,
                                                   1622700020.0);
        auto track = std::make_shared<TRUserTrackPath>();
        track->setCoordinateList(list);
        track->setTitle("Run");
        add(track, folder->itemID());

        add(redLine(), folder->itemID());
        add(route(false), folder->itemID());
        return folder;
    }

    // Returns a line that is not stored yet, so callers can change its title, colour or width
    // before they add it. Its points have neither altitude nor time.
    static std::shared_ptr<TRUserPolyline> redLine() {
        auto list = std::make_shared<TRCoordinateList>(2, TRCoordinateListDimension2D,
                                                       TRCoordinateListGeometryLine);
        list->setRecordCoordinateType(TRCoordinateTypeReal);
        list->addCoordinateOfType({46.5, 7.5}, TRCoordinateTypeReal);
        list->addCoordinateOfType({46.51, 7.52}, TRCoordinateTypeReal);
        auto line = std::make_shared<TRUserPolyline>(list);
        line->setTitle("Red");
        line->setLineColor(KSColorMake(255, 0, 0, 100));
        line->setLineWidth(2);
        line->setDisplayMode(TRShapeDisplayModeStroke);
        return line;
    }

    // Builds three steps, each but the last with the line leading to the next one. The simple flag
    // decides whether those lines have two points or three. The route is returned without being
    // stored.
    static std::shared_ptr<TRUserDirectionRoute> route(bool simple) {
        auto route = std::make_shared<TRUserDirectionRoute>();
        const double positions[][2] = {{48.8584, 2.2945}, {48.8606, 2.3376}, {48.853, 2.3499}};
        // The step still waiting for its line. A step can be added only once the next position is
        // known: round 0 adds nothing, round 1 adds Step 1 with the line from 1 to 2, and round 2
        // adds Step 2 with the line from 2 to 3.
        std::shared_ptr<TRMapDirectionStepAnnotation> pending;
        for (int i = 0; i < 3; ++i) {
            auto step = std::make_shared<TRMapDirectionStepAnnotation>(
                TRLocationCoordinate{positions[i][0], positions[i][1]}, TRCoordinateTypeReal,
                i == 0 ? 10 : 12);
            step->setTitle(KSFormat("Step %d", i + 1));
            if (pending) {
                TRCoordinateList line(2, TRCoordinateListDimension2D, TRCoordinateListGeometryLine);
                line.setRecordCoordinateType(TRCoordinateTypeReal);
                TRLocationCoordinate from = pending->recordCoordinate2D().latlng;
                TRLocationCoordinate to = step->recordCoordinate2D().latlng;
                // For the first leg the extra middle point is (48.8605, 2.31605): the mean
                // latitude 48.8595 plus 0.001, and the mean longitude. The shift in latitude keeps
                // it off the straight line between the ends.
                line.addCoordinateOfType(from, TRCoordinateTypeReal);
                // A step drawn along a road (three points or more) makes a
                // route that is not simple.
                if (!simple)
                    line.addCoordinateOfType({(from.latitude + to.latitude) / 2 + 0.001,
                                              (from.longitude + to.longitude) / 2},
                                             TRCoordinateTypeReal);
                line.addCoordinateOfType(to, TRCoordinateTypeReal);
                route->addStepWithCoordinateList(pending, &line);
            }
            pending = step;
        }
        // After the loop this is Step 3, which has no line of its own. Its type changes from 12 to
        // 13, so the three steps end up with 10, 12 and 13.
        pending->setAnnotationType(13);
        route->addEndStep(pending);
        route->setTitle(simple ? "Straight" : "Walk");
        // Confirms that the points added above gave the kind of route the caller asked for, as the
        // tests depend on the difference.
        EXPECT_EQ(route->isSimpleRoute(), simple);
        return route;
    }

    // The written document's facts by python's ElementTree.
    nlohmann::json facts() {
        // Attributes and texts stay strings, so tests can check how a number was spelled and not
        // only its value. An element that is absent comes out as null. The order list holds the
        // root's children as they stand in the document, and looks tells a missing extensions
        // element from one without a line style.
        static const char* program = R"PY(
import sys, json, xml.etree.ElementTree as ET
G = '{http://www.topografix.com/GPX/1/1}'
S = '{http://www.topografix.com/GPX/gpx_style/0/2}'
root = ET.parse(sys.stdin.read()).getroot()
out = {'order': [], 'wpt': [], 'trk': [], 'rte': []}
for e in root:
    tag = e.tag.replace(G, '')
    out['order'].append(tag)
    if tag == 'wpt':
        out['wpt'].append({'lat': e.get('lat'), 'lon': e.get('lon'),
                           'ele': e.findtext(G + 'ele'), 'time': e.findtext(G + 'time'),
                           'name': e.findtext(G + 'name'), 'cmt': e.findtext(G + 'cmt'),
                           'desc': e.findtext(G + 'desc'),
                           'label': [e.findtext(G + 'extensions/' + S + 'text/' + S + 'color'),
                                     e.findtext(G + 'extensions/' + S + 'text/' + S + 'opacity')]})
    elif tag == 'trk':
        def looks(holder):
            line = holder.find(G + 'extensions/' + S + 'line')
            if line is None:
                return {'extensions': holder.find(G + 'extensions') is not None}
            return {'extensions': True, 'color': line.findtext(S + 'color'),
                    'opacity': line.findtext(S + 'opacity'), 'width': line.findtext(S + 'width'),
                    'dash': line.find(S + 'dasharray') is not None}
        out['trk'].append({'name': e.findtext(G + 'name'), 'looks': looks(e),
                           'segments': [{'looks': looks(s), 'points': [
                               [p.get('lat'), p.get('lon'), p.findtext(G + 'ele'), p.findtext(G + 'time')]
                               for p in s.findall(G + 'trkpt')]} for s in e.findall(G + 'trkseg')]})
    elif tag == 'rte':
        out['rte'].append({'name': e.findtext(G + 'name'), 'points': [
            [p.get('lat'), p.get('lon'), p.findtext(G + 'name')] for p in e.findall(G + 'rtept')]})
print(json.dumps(out))
)PY";
        std::string out = runPython(program, destination_);
        // Bad output gives a discarded value instead of an exception, and the check below then
        // prints both the script's output and the document.
        auto parsed = nlohmann::json::parse(out, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << out << readFile(destination_);
        return parsed;
    }
};

using GPXReadByOthers = GPXWrittenTest;

TEST_F(GPXReadByOthers, XmllintAndTheRootAttributes) {
    KSError error;
    ASSERT_TRUE(exportGPX({scene()}, &error)) << error.description();
    CommandResult lint = runCommand("xmllint --noout " + shellQuoted(destination_));
    EXPECT_EQ(lint.status, 0) << lint.output;
    std::string text = readFile(destination_);
    std::smatch tag;
    // The pattern takes what stands between the first "<gpx" and its closing bracket, which is the
    // root's attributes. The match points into text, so text must outlive it.
    ASSERT_TRUE(std::regex_search(text, tag, std::regex("<gpx([^>]*)>")));
    std::string attributes = tag[1];
    std::vector<std::string> names;
    // The name part allows colons and underscores, so a name like xmlns:gpx_style is caught whole.
    std::regex attribute("\\s([A-Za-z:_]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
         it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    // Comparing whole vectors fixes the order of the attributes too, and an additional one fails
    // the test.
    EXPECT_EQ(names, (std::vector<std::string>{"xmlns", "xmlns:xsi", "xmlns:gpx_style",
                                               "xsi:schemaLocation", "version", "creator"}));
    // The value is a list of pairs, a namespace followed by the place of its schema: one pair for
    // GPX itself and one for the style extension.
    EXPECT_NE(attributes.find("xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                              "http://www.topografix.com/GPX/1/1/gpx.xsd "
                              "http://www.topografix.com/GPX/gpx_style/0/2 "
                              "http://www.topografix.com/GPX/gpx_style/0/2/gpx_style.xsd\""),
              std::string::npos)
        << attributes;
    EXPECT_NE(attributes.find("version=\"1.1\""), std::string::npos);
    // No sample of the template reaches the document.
    EXPECT_EQ(text.find("KS_"), std::string::npos);
    EXPECT_EQ(text.find("Comment"), std::string::npos);
}

// Checks the scene through an independent parser that turns the texts back into numbers and times,
// so the comparisons are between values and not spellings.
TEST_F(GPXReadByOthers, Gpxpy) {
    ASSERT_TRUE(exportGPX({scene()}));
    std::string out = runPython(R"PY(
import sys, json
sys.path.append('/usr/lib/python3/dist-packages')
import gpxpy
g = gpxpy.parse(open(sys.stdin.read()).read())
print(json.dumps({
  'wpt': [[w.latitude, w.longitude, w.elevation, w.time.isoformat(), w.name, w.comment, w.description] for w in g.waypoints],
  'trk': [[[[p.latitude, p.longitude, p.elevation, p.time.isoformat() if p.time else None] for p in s.points] for s in t.segments] for t in g.tracks],
  'rte': [[[p.latitude, p.longitude, p.name] for p in r.points] for r in g.routes]}))
)PY",
                                destination_);
    auto g = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(g.is_discarded()) << out;
    ASSERT_EQ(g["wpt"].size(), 1u);
    // Shows where the fields go: the subtitle arrives as the comment and the note as the
    // description. The stored 1622535330.845 comes back with its milliseconds.
    EXPECT_EQ(g["wpt"][0],
              nlohmann::json({52.5163, 13.3777, 34.5, "2021-06-01T08:15:30.845000+00:00",
                              "Gate & <Tor>", "north side", "Brandenburg gate"}));
    // The timed track, the red line, the route's own line.
    ASSERT_EQ(g["trk"].size(), 3u);
    // The indexes are track, segment, point: the second point of the timed track.
    EXPECT_EQ(g["trk"][0][0][1],
              nlohmann::json({47.101, 8.102, 401.5, "2021-06-03T06:00:10.250000+00:00"}));
    // A line without altitudes and times must leave both elements out; a written 0 would come back
    // as a number instead of null.
    EXPECT_EQ(g["trk"][1][0][1], nlohmann::json({46.51, 7.52, nullptr, nullptr}));
    ASSERT_EQ(g["rte"].size(), 1u);
    // Only the three step positions are route points. The middle points that route(false) adds do
    // not appear here.
    EXPECT_EQ(g["rte"][0], nlohmann::json({{48.8584, 2.2945, "Step 1"},
                                           {48.8606, 2.3376, "Step 2"},
                                           {48.853, 2.3499, "Step 3"}}));
}

TEST_F(GPXReadByOthers, OgrinfoAndGpsbabel) {
    ASSERT_TRUE(exportGPX({scene()}));
    CommandResult info = runCommand("ogrinfo -al -q " + shellQuoted(destination_));
    ASSERT_EQ(info.status, 0) << info.output;
    // Well-known text puts x before y, so the longitude comes first, the reverse of the order used
    // in the scene.
    EXPECT_NE(info.output.find("POINT (13.3777 52.5163)"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("2021/06/01 08:15:30.845"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("2021/06/03 06:00:10.25"), std::string::npos) << info.output;
    // The bracket is left open because an elevation may follow the two numbers.
    EXPECT_NE(info.output.find("(8.102 47.101"), std::string::npos) << info.output;

    // unicsv takes one kind at a time: waypoints, then track points.
    auto unicsvRows = [&](const char* kind) {
        CommandResult csv = runCommand(KSFormat("gpsbabel %s -i gpx -f %@ -o unicsv,utc=0 -F -",
                                                kind, shellQuoted(destination_)));
        EXPECT_EQ(csv.status, 0) << csv.output;
        std::string rows = runPython(R"PY(
import sys, csv, io, json
rows = list(csv.DictReader(io.StringIO(sys.stdin.read())))
print(json.dumps([[r.get('Latitude'), r.get('Longitude'), r.get('Date'), r.get('Time')] for r in rows]))
)PY",
                                     csv.output);
        auto parsed = nlohmann::json::parse(rows, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << rows << csv.output;
        // An empty array lets the caller's loop end quietly; its flag then stays false and the
        // last check fails.
        return parsed.is_discarded() ? nlohmann::json::array() : parsed;
    };
    // The loop only tests rows that match the position, so without this flag a missing gate would
    // pass unnoticed.
    bool gate = false;
    for (const auto& row : unicsvRows("-w")) {
        // These are texts as gpsbabel prints them, with six decimals, so 52.5163 has to be
        // compared as 52.516300.
        if (row[0] == "52.516300" && row[1] == "13.377700") {
            gate = true;
            EXPECT_EQ(row[2], "2021/06/01");
            EXPECT_EQ(row[3], "08:15:30.845") << row.dump();
        }
    }
    bool trackPoint = false;
    for (const auto& row : unicsvRows("-t")) {
        if (row[0] == "47.101000" && row[1] == "8.102000") {
            trackPoint = true;
            // The stored quarter of a second appears as 250 milliseconds.
            EXPECT_EQ(row[3], "06:00:10.250") << row.dump();
        }
    }
    EXPECT_TRUE(gate && trackPoint);
}

// ---- The writer's rules

using GPXWriterRules = GPXWrittenTest;

// Puts five items into one folder, each aimed at a rule of the writer, then reads the raw strings
// through facts. The checks use indexes, so they depend on the order of the add calls: red, black,
// tiny, then the two routes.
TEST_F(GPXWriterRules, LooksNumbersAndRoutes) {
    auto folder = TRUserCategory::categoryWithID(0);
    folder->setTitle("Rules");
    add(folder);
    add(redLine(), folder->itemID());
    // Starts from the red line and keeps its plain stroke. Black with width 0 then leaves no look
    // to write.
    auto black = redLine();
    black->setTitle("Black");
    black->setLineColor(KSColorBlack);
    black->setLineWidth(0);
    add(black, folder->itemID());
    // Common number formatting turns 0.00001 into 1e-05, and the decimal type that GPX uses for
    // coordinates allows no exponent.
    auto tiny = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{0.5, 0.00001},
                                                  TRCoordinateTypeReal, 30);
    tiny->setTitle("Tiny");
    tiny->setNeedDisplayTextOnMap(true);
    tiny->setLabelOpaqueColor(KSColorMake(255, 0, 0, 100));
    // The scale runs to 100 and not to 255: 30 is expected in the file as 0.3.
    tiny->setLabelAlphaByte(30);
    add(tiny, folder->itemID());
    add(route(false), folder->itemID());
    add(route(true), folder->itemID());
    ASSERT_TRUE(exportGPX({folder}));
    nlohmann::json f = facts();

    // A red line of width 2 at full opacity.
    const nlohmann::json& red = f["trk"][0];
    EXPECT_EQ(red["name"], "Red");
    // Full opacity is left out instead of being written as 1, and the width is written times a
    // thousand, so 2 becomes 2000.
    EXPECT_EQ(red["looks"], nlohmann::json({{"extensions", true},
                                            {"color", "ff0000"},
                                            {"opacity", nullptr},
                                            {"width", "2000"},
                                            {"dash", false}}));
    // A black line of width 0, not dashed: no extensions at all.
    EXPECT_EQ(f["trk"][1]["name"], "Black");
    EXPECT_EQ(f["trk"][1]["looks"], nlohmann::json({{"extensions", false}}));
    // A longitude of 0.00001 keeps its plain decimal.
    EXPECT_EQ(f["wpt"][0]["lon"], "0.00001");
    EXPECT_EQ(f["wpt"][0]["lat"], "0.5");
    // A shown label: its colour, and its opacity below 1 as a plain decimal.
    EXPECT_EQ(f["wpt"][0]["label"], nlohmann::json({"ff0000", "0.3"}));
    // The route that is not simple is a track, then a route; the simple
    // one only a route.
    EXPECT_EQ(f["order"], nlohmann::json({"metadata", "trk", "trk", "wpt", "trk", "rte", "rte"}));
    EXPECT_EQ(f["trk"][2]["name"], "Walk");
}

// A number and the exact text expected for it. The test also reads the text back and expects the
// same number.
struct GPXNumberCase {
    double value;
    const char* text;
};

// Needs no fixture, as the functions are called on the class with plain values and no store is
// involved.
TEST(GPXNumbers, ShortestPlainDecimals) {
    // The sum 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits; writing "0.3"
    // would lose the value. The 1e-7 row checks that small numbers are spelled out without an
    // exponent.
    const GPXNumberCase cases[] = {{52.5, "52.5"},
                                   {0.00001, "0.00001"},
                                   {3000, "3000"},
                                   {-0.5, "-0.5"},
                                   {1e-7, "0.0000001"},
                                   {13.3777, "13.3777"},
                                   {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TRGPXExportDAO::numberText(c.value), c.text);
        // The text must be short and still lose nothing: parsing it has to give the identical
        // double.
        EXPECT_EQ(std::stod(TRGPXExportDAO::numberText(c.value)), c.value);
    }
    EXPECT_EQ(TRGPXExportDAO::numberTextOfFloat(401.5f), "401.5");
    // Widened to a double, 34.1f is about 34.0999985. The float function must therefore look for
    // the shortest text at float precision and not pass the value on to the double one.
    EXPECT_EQ(TRGPXExportDAO::numberTextOfFloat(34.1f), "34.1");
    // A timestamp of 0 stands for no time, so there is no text at all instead of a date in 1970.
    EXPECT_EQ(TRGPXExportDAO::timeText(0), std::nullopt);
    EXPECT_EQ(TRGPXExportDAO::timeText(1622700000.0), "2021-06-03T06:00:00Z");
    EXPECT_EQ(TRGPXExportDAO::timeText(1622535330.845), "2021-06-01T08:15:30.845Z");
    // Rounding to milliseconds has to carry: .9996 becomes 1000 ms, which moves the time on to the
    // next second, and the fraction, now zero, is dropped.
    EXPECT_EQ(TRGPXExportDAO::timeText(1622700000.9996), "2021-06-03T06:00:01Z");
}

// The flag starts false and is set from the progress callback, so the export has really begun when
// it is told to stop. Setting it beforehand would test only an early return.
TEST_F(GPXWriterRules, QuitDuringTheWalkLeavesNoFile) {
    auto folder = scene();
    KSQuitFlag quit{false};
    KSError error;
    // Quit as soon as the first item has been written.
    bool exported = exportGPX({folder}, &error, &quit, [&](float) { quit = true; });
    EXPECT_FALSE(exported);
    EXPECT_FALSE(std::filesystem::exists(destination_));
    // Looks for files left in the export folder under other names than the destination. Each one
    // is reported as its own failure, so the output names them all.
    for (const auto& entry : std::filesystem::directory_iterator(gpxHomePath("export")))
        ADD_FAILURE() << "left behind: " << entry.path();
}

// ---- Round trips through our reader

using GPXRoundTrip = GPXWrittenTest;

// Describes the stored items, exports them, imports the file and compares the two descriptions. A
// fault shared by writer and reader could cancel out here; the tests with other software cover
// that side.
TEST_F(GPXRoundTrip, LooksTextsAndAThreeSegmentTrack) {
    auto folder = TRUserCategory::categoryWithID(0);
    folder->setTitle("Trip");
    add(folder);
    auto dashed = redLine();
    dashed->setTitle("Dashed");
    dashed->setSubtitle("sub");
    // Three different channel values, so a swap of red, green and blue on the way out or in would
    // show.
    dashed->setLineColor(KSColorMake(0x12, 0x34, 0x56, 100));
    dashed->setLineWidth(2.5);
    dashed->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeDash);
    add(dashed, folder->itemID());
    ASSERT_TRUE(dao()->updateItemOfIDNote(dashed->itemID(), "a note"));

    // Stored before its lines, because each of them needs its ID as the parent.
    auto multi = std::make_shared<TRUserMultiPolyline>();
    multi->setTitle("Three parts");
    add(multi, folder->itemID());
    const KSColor colors[] = {KSColorMake(255, 0, 0, 100), KSColorMake(0, 255, 0, 100),
                              KSColorMake(0, 0, 255, 100)};
    // The parts differ in colour, width (1, 2, 3), number of points (3, 4, 5), starting latitude
    // (40, 41, 42) and starting time (100 seconds apart). Parts that are merged, dropped or put in
    // another order therefore cannot match.
    for (int s = 0; s < 3; ++s) {
        auto list = std::make_shared<TRCoordinateList>(4, TRCoordinateListDimension4D,
                                                       TRCoordinateListGeometryLine);
        list->setRecordCoordinateType(TRCoordinateTypeReal);
        for (int p = 0; p < 3 + s; ++p)
            list->addCoordinateOfTypeAltitudeTimestamp({40.0 + s + p * 0.001, 9.0 + p * 0.001},
                                                       TRCoordinateTypeReal, 100.0f + p,
                                                       1600000000.0 + s * 100 + p);
        auto line = std::make_shared<TRUserTrackPath>();
        line->setCoordinateList(list);
        line->setTitle(KSFormat("Part %d", s + 1));
        line->setLineColor(colors[s]);
        line->setLineWidth(1 + s);
        line->setDisplayMode(TRShapeDisplayModeStroke);
        add(line, multi->itemID());
    }
    // Taken before the export, as the record that the imported items are held against.
    nlohmann::json written = describe(folder->itemID());
    ASSERT_TRUE(exportGPX({folder}));

    ASSERT_TRUE(importGPX(destination_));
    nlohmann::json back = imported()[0]["children"];
    // The two children are the dashed line and the multi line, in the order they were added.
    ASSERT_EQ(back.size(), 2u) << back.dump(1);
    for (const char* key : {"type", "title", "subtitle", "note", "color", "width", "points"})
        EXPECT_EQ(back[0][key], written["children"][0][key]) << key;
    // The mode is not among the keys compared above; only the dash flag has to survive, whatever
    // other flags the reader sets.
    EXPECT_NE(back[0]["mode"].get<int>() & TRShapeDisplayModeDash, 0);

    const nlohmann::json& multiBack = back[1];
    EXPECT_EQ(multiBack["type"], TRItemTypeMultiPolyline);
    EXPECT_EQ(multiBack["title"], "Three parts");
    ASSERT_EQ(multiBack["children"].size(), 3u) << multiBack.dump(1);
    for (int s = 0; s < 3; ++s) {
        // Index 1 is the multi line, the second item added to the folder. Parts are matched by
        // position, so their order has to survive as well.
        const nlohmann::json& was = written["children"][1]["children"][s];
        const nlohmann::json& is = multiBack["children"][s];
        EXPECT_EQ(is["type"], TRItemTypeTrackPath);
        // The titles "Part 1" to "Part 3" are not compared, so this test says nothing about
        // whether they come back.
        for (const char* key : {"color", "width", "points"})
            EXPECT_EQ(is[key], was[key]) << key << " of part " << s;
    }
}

} // namespace
