// GPX written by other software (gpsbabel as GPX 1.1 and 1.0, GDAL's GPX
// driver) from one small source, imported: the same waypoints, route and
// tracks with their names, positions, altitudes and times. Then the
// reader's own rules: names of tracks and segments, the style extension
// and its older forms, and the faults a file or the store can cause.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "GPXTestSupport.h"

using namespace tervio::test;

namespace {

// Ties one converter to what its output can still carry. The label has three jobs: it names the
// test case, so it must be unique and made of letters, digits and underscores; it is the stem of
// the converted file; and it is the root title expected when the document name is lost.
struct GPXProducer {
    const char* label;
    // Turns the source (first word) into the imported file (second).
    const char* command;
    // When false, the route's and the untimed track's titles go unchecked, and the two-segment
    // track is expected under the default "Untitled Track".
    bool keepsRouteAndTrackNames;
    // When false, the root must be titled after the file instead, so ogr2ogr_gpx.gpx gives
    // "ogr2ogr_gpx", and the note is not checked.
    bool keepsDocumentName;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GPXProducer. Failures then show the label instead of a byte dump.
void PrintTo(const GPXProducer& p, std::ostream* os) {
    *os << p.label;
}

// The gpsbabel rows take source and then output through plain %@ marks. ogr2ogr wants its
// destination before its source, hence the numbered marks, which the test replaces by hand. Its
// last three words choose the layers to copy; full tracks and routes are rebuilt from the point
// layers.
const GPXProducer kGPXProducers[] = {
    {"gpsbabel_gpx11", "gpsbabel -i gpx -f %@ -o gpx -F %@", true, true},
    {"gpsbabel_gpx10", "gpsbabel -i gpx -f %@ -o gpx,gpxver=1.0 -F %@", true, true},
    {"ogr2ogr_gpx", "ogr2ogr -f GPX %2$@ %1$@ waypoints route_points track_points", false, false},
};

class GPXFromOtherSoftware : public GPXTest, public ::testing::WithParamInterface<GPXProducer> {};

// Checks one entry of the "points" array that describe() builds, laid out as latitude, longitude,
// altitude, time. The position tolerance of 1e-9 degrees is about a tenth of a millimetre on the
// ground. An untimed point is expected with time 0, which describe() fills in itself.
void expectPoint(const nlohmann::json& point, double lat, double lon, double alt, double time) {
    EXPECT_NEAR(point[0].get<double>(), lat, 1e-9);
    EXPECT_NEAR(point[1].get<double>(), lon, 1e-9);
    EXPECT_NEAR(point[2].get<double>(), alt, 1e-3);
    EXPECT_NEAR(point[3].get<double>(), time, 1e-6);
}

// Runs the real converter on source.gpx, imports what it wrote, and compares the stored tree with
// values written out here. The source is the same for the three producers, so differences in the
// expectations come only from the two keeps flags.
TEST_P(GPXFromOtherSoftware, ImportsTheSameItems) {
    const GPXProducer& producer = GetParam();
    std::string source = testSourcePath("io/gpx/fixtures/source.gpx");
    // The stem matters beyond uniqueness: without a document name the import titles the root with
    // it.
    std::string file = gpxHomePath(std::string(producer.label) + ".gpx");
    std::string command = producer.command;
    // The GDAL form names its arguments out of order.
    size_t swapped = command.find("%2$@ %1$@");
    // The 9 is the length of "%2$@ %1$@", two marks of four characters and the space between. The
    // output path goes in first, then the source. A change to the spacing in the table would miss
    // this branch and send the numbered marks to KSFormat.
    if (swapped != std::string::npos)
        command.replace(swapped, 9, shellQuoted(file) + " " + shellQuoted(source));
    else
        command = KSFormat(command, shellQuoted(source), shellQuoted(file));
    CommandResult made = runCommand(command);
    // A converter that is not installed fails the test here rather than skipping it, with the
    // command and its output in the message.
    ASSERT_EQ(made.status, 0) << command << "\n" << made.output;

    KSError error;
    ASSERT_TRUE(importGPX(file, &error)) << error.description();
    nlohmann::json roots = imported();
    // The size checks before indexing are fatal on purpose: indexing a const JSON array past its
    // end is undefined, so going on after a wrong count could crash instead of reporting.
    ASSERT_EQ(roots.size(), 1u) << roots.dump(1);
    const nlohmann::json& root = roots[0];
    EXPECT_EQ(root["title"], producer.keepsDocumentName ? "Survey day" : producer.label);
    if (producer.keepsDocumentName)
        EXPECT_EQ(root["note"], "Field notes");

    // The waypoint category, the route, the two-segment track, the untimed track.
    const nlohmann::json& children = root["children"];
    // The order is part of the expectation, since the blocks below pick the children by index.
    ASSERT_EQ(children.size(), 4u) << children.dump(1);
    const nlohmann::json& waypoints = children[0];
    EXPECT_EQ(waypoints["type"], TRItemTypeCategory);
    EXPECT_EQ(waypoints["title"], "All Waypoints");
    ASSERT_EQ(waypoints["children"].size(), 2u);
    const nlohmann::json& gate = waypoints["children"][0];
    EXPECT_EQ(gate["title"], "Gate");
    EXPECT_EQ(gate["subtitle"], "north side");
    EXPECT_EQ(gate["note"], "Brandenburg gate");
    EXPECT_NEAR(gate["lat"].get<double>(), 52.5163, 1e-9);
    EXPECT_NEAR(gate["lon"].get<double>(), 13.3777, 1e-9);
    EXPECT_NEAR(gate["alt"].get<double>(), 34.5, 1e-4);
    // The milliseconds of ".845Z" survive.
    EXPECT_NEAR(gate["time"].get<double>(), gpxSecondsOf("2021-06-01T08:15:30.845Z"), 1e-6);
    // A southern latitude and a longitude above 90 would show a lost sign or swapped coordinates.
    // The time 1622624400 is 2021-06-02 09:00:00 UTC.
    const nlohmann::json& opera = waypoints["children"][1];
    EXPECT_EQ(opera["title"], "Opera");
    EXPECT_NEAR(opera["lat"].get<double>(), -33.8568, 1e-9);
    EXPECT_NEAR(opera["lon"].get<double>(), 151.2153, 1e-9);
    EXPECT_NEAR(opera["time"].get<double>(), 1622624400.0, 1e-6);

    const nlohmann::json& route = children[1];
    EXPECT_EQ(route["type"], TRItemTypeDirectionRoute);
    if (producer.keepsRouteAndTrackNames)
        EXPECT_EQ(route["title"], "Walk");
    ASSERT_EQ(route["steps"].size(), 3u) << route.dump(1);
    const char* stepNames[] = {"Tower", "Museum", "Church"};
    // The values differ from step to step, so together with the names they would show steps stored
    // in the wrong order or all annotated alike.
    const int annotations[] = {10, 12, 13};
    const double stepPositions[][2] = {{48.8584, 2.2945}, {48.8606, 2.3376}, {48.853, 2.3499}};
    for (size_t i = 0; i < 3; ++i) {
        const nlohmann::json& step = route["steps"][i];
        EXPECT_EQ(step["title"], stepNames[i]);
        EXPECT_EQ(step["annotation"], annotations[i]);
        EXPECT_NEAR(step["lat"].get<double>(), stepPositions[i][0], 1e-9);
        EXPECT_NEAR(step["lon"].get<double>(), stepPositions[i][1], 1e-9);
    }

    // A track with more than one segment becomes a parent with one line per segment, so the gap
    // between segments is not drawn as a line.
    const nlohmann::json& multi = children[2];
    EXPECT_EQ(multi["type"], TRItemTypeMultiPolyline);
    EXPECT_EQ(multi["title"], producer.keepsRouteAndTrackNames ? "Morning run" : "Untitled Track");
    ASSERT_EQ(multi["children"].size(), 2u);
    const nlohmann::json& first = multi["children"][0];
    const nlohmann::json& second = multi["children"][1];
    EXPECT_EQ(first["type"], TRItemTypeTrackPath);
    EXPECT_EQ(second["type"], TRItemTypeTrackPath);
    // Segments are numbered from 1 in file order, whether or not the track kept its name.
    EXPECT_EQ(first["title"], "Segment 1");
    EXPECT_EQ(second["title"], "Segment 2");
    ASSERT_EQ(first["points"].size(), 3u);
    ASSERT_EQ(second["points"].size(), 2u);
    // 1622700000 is 2021-06-03 06:00:00 UTC. The next point's .25 shows that fractions of a second
    // are kept for track points as well as waypoints, and the second segment starts 600 seconds
    // after the first.
    expectPoint(first["points"][0], 47.1, 8.1, 400, 1622700000.0);
    expectPoint(first["points"][1], 47.101, 8.102, 401.5, 1622700010.25);
    expectPoint(first["points"][2], 47.102, 8.104, 403, 1622700020.0);
    expectPoint(second["points"][0], 47.2, 8.2, 410, 1622700600.0);
    expectPoint(second["points"][1], 47.201, 8.203, 412, 1622700630.0);

    const nlohmann::json& planned = children[3];
    // A single segment without times is stored as a plain polyline; with times it would be a track
    // path, as the two segments above are.
    EXPECT_EQ(planned["type"], TRItemTypePolyline);
    if (producer.keepsRouteAndTrackNames)
        EXPECT_EQ(planned["title"], "Planned line");
    // describe() reports time 0 whenever this bit is clear, so the 0 expected for the last point
    // proves nothing by itself. This check is what shows that no times were stored.
    EXPECT_EQ(planned["dimension"].get<int>() & 4, 0) << "no time dimension";
    ASSERT_EQ(planned["points"].size(), 4u);
    expectPoint(planned["points"][3], 46.53, 7.55, TRCoordinateAltitudeNone, 0);
}

// The suffix function turns the label into the case name, so one producer can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Producers, GPXFromOtherSoftware, ::testing::ValuesIn(kGPXProducers),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Names, looks and the older forms

using GPXReaderRules = GPXTest;

// GPX 1.0 puts name and desc directly under the gpx element, where 1.1 wraps them in metadata. The
// file is called old.gpx, so the title "Old style" can only come from the name element.
TEST_F(GPXReaderRules, GPX10NameUnderTheRootRenamesTheCategory) {
    std::string path = gpxWriteHomeFile(
        "old.gpx", "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" "
                   "xmlns=\"http://www.topografix.com/GPX/1/0\"><name>Old style</name>"
                   "<desc>Kept</desc><wpt lat=\"1\" lon=\"2\"/></gpx>");
    KSError error;
    ASSERT_TRUE(importGPX(path, &error)) << error.description();
    nlohmann::json roots = imported();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]["title"], "Old style");
    EXPECT_EQ(roots[0]["note"], "Kept");
    // An unnamed waypoint takes the default name with its number.
    EXPECT_EQ(roots[0]["children"][0]["children"][0]["title"], "Waypoint 1");
}

// Covers three shapes of track in one file: one segment, several segments, and a segment without
// points.
TEST_F(GPXReaderRules, TracksSegmentsAndTheirNames) {
    // For s = 1 the segment holds a point at latitude 1 timed 00:01:00 and an untimed one at 1.5.
    // Mixing the two shows that a missing time does not drop the point, as both are counted below.
    std::string threeSegments;
    for (int s = 0; s < 3; ++s)
        threeSegments += KSFormat("<trkseg><trkpt lat=\"%d\" lon=\"1\"><time>2020-01-01T00:0%d:00Z"
                                  "</time></trkpt><trkpt lat=\"%d.5\" lon=\"1\"/></trkseg>",
                                  s, s, s);
    std::string path = gpxWriteHomeFile(
        "tracks.gpx",
        gpxDocument("<trk><name>One</name><cmt>c1</cmt><desc>d1</desc><trkseg>"
                    "<trkpt lat=\"1\" lon=\"1\"><time>2020-01-01T00:00:00Z</time></trkpt>"
                    "<trkpt lat=\"2\" lon=\"2\"><time>2020-01-01T00:01:00Z</time></trkpt>"
                    "</trkseg></trk>"
                    "<trk><name>Three</name>" +
                    threeSegments +
                    "</trk>"
                    "<trk><trkseg></trkseg></trk>"));
    KSError error;
    ASSERT_TRUE(importGPX(path, &error)) << error.description();
    // This has to be a copy. imported() returns a temporary, and a reference into it would dangle
    // after the statement.
    nlohmann::json children = imported()[0]["children"];
    // The empty track leaves nothing behind.
    ASSERT_EQ(children.size(), 2u) << children.dump(1);
    // A lone segment gets no parent: the track itself becomes the line and takes the name, the
    // comment as subtitle and the description as note.
    EXPECT_EQ(children[0]["type"], TRItemTypeTrackPath);
    EXPECT_EQ(children[0]["title"], "One");
    EXPECT_EQ(children[0]["subtitle"], "c1");
    EXPECT_EQ(children[0]["note"], "d1");
    const nlohmann::json& multi = children[1];
    EXPECT_EQ(multi["type"], TRItemTypeMultiPolyline);
    EXPECT_EQ(multi["title"], "Three");
    ASSERT_EQ(multi["children"].size(), 3u);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(multi["children"][s]["title"], KSFormat("Segment %d", s + 1));
        // The subtitle carries the track's name, so a segment can be traced to its track when seen
        // alone.
        EXPECT_EQ(multi["children"][s]["subtitle"], "Segment of Three");
        EXPECT_EQ(multi["children"][s]["points"].size(), 2u);
    }
}

// One way of writing a line's looks, with the looks expected after import. The extras are pasted
// as raw XML into the track or its segment, so they must be well formed.
struct GPXLooksCase {
    const char* label;
    const char* trackExtras;   // inside <trk>, before the segment
    const char* segmentExtras; // inside <trkseg>, after the points
    const char* color;         // "" for none
    // 0 stands for no usable width in the file; the width of a new line is then expected.
    double width;
    bool dashed;
};

void PrintTo(const GPXLooksCase& c, std::ostream* os) {
    *os << c.label;
}

// Widths in the file are a thousand times the line's: 3000 gives 3 and 2500 gives 2.5, while 50
// would give 0.05 and is ignored. Eight colour digits come out as six, ff00ff00 as 00ff00. In
// segment_over_track the looks merge one by one: colour and dash come from the segment, while the
// width of 4 stays from the track.
const GPXLooksCase kGPXLooks[] = {
    {"gpx_style",
     "<extensions><gpx_style:line><gpx_style:color>FF0000</gpx_style:color>"
     "<gpx_style:width>3000</gpx_style:width></gpx_style:line></extensions>",
     "", "ff0000", 3, false},
    {"width_below_a_tenth",
     "<extensions><gpx_style:line><gpx_style:width>50</gpx_style:width>"
     "</gpx_style:line></extensions>",
     "", "", 0, false},
    {"kml_order_colour",
     "<extensions><gpx_style:line><gpx_style:color>ff00ff00</gpx_style:color>"
     "</gpx_style:line></extensions>",
     "", "00ff00", 0, false},
    {"topografix_first",
     "<topografix:color>0000ff</topografix:color><extensions><gpx_style:line>"
     "<gpx_style:color>ff0000</gpx_style:color></gpx_style:line></extensions>",
     "", "0000ff", 0, false},
    {"older_line_form",
     "<extensions><line><color>123456</color><width>2500</width>"
     "<dasharray><dash/></dasharray></line></extensions>",
     "", "123456", 2.5, true},
    {"segment_over_track",
     "<extensions><gpx_style:line><gpx_style:color>ff0000</gpx_style:color>"
     "<gpx_style:width>4000</gpx_style:width></gpx_style:line></extensions>",
     "<extensions><gpx_style:line><gpx_style:color>00ffff</gpx_style:color>"
     "<gpx_style:dasharray><gpx_style:dash mark=\"1\" gap=\"1\"/></gpx_style:dasharray>"
     "</gpx_style:line></extensions>",
     "00ffff", 4, true},
    {"empty_dasharray_is_solid",
     "<extensions><gpx_style:line><gpx_style:dasharray/>"
     "</gpx_style:line></extensions>",
     "", "", 0, false},
};

class GPXLineLooks : public GPXTest, public ::testing::WithParamInterface<GPXLooksCase> {};

// Wraps each case in a track of two points, so the import yields one line, the root's first child,
// whose looks can be read back from the store.
TEST_P(GPXLineLooks, AreRead) {
    const GPXLooksCase& c = GetParam();
    std::string path = gpxWriteHomeFile(
        "looks.gpx", gpxDocument(KSFormat("<trk>%s<trkseg><trkpt lat=\"1\" lon=\"1\"/>"
                                          "<trkpt lat=\"2\" lon=\"2\"/>%s</trkseg></trk>",
                                          c.trackExtras, c.segmentExtras)));
    KSError error;
    ASSERT_TRUE(importGPX(path, &error)) << error.description();
    nlohmann::json line = imported()[0]["children"][0];
    // Looks the file does not give keep a new line's own.
    auto fresh = std::make_shared<TRUserPolyline>(std::make_shared<TRCoordinateList>(
        2, TRCoordinateListDimension2D, TRCoordinateListGeometryLine));
    // An empty string has the terminator as its first character, so *c.color is false and the
    // default is used. Reading the defaults from a fresh object keeps the test valid if they
    // change.
    std::string color = *c.color ? c.color : KSColorHexString(fresh->lineColor()).value_or("");
    double width = c.width > 0 ? c.width : fresh->lineWidth();
    EXPECT_EQ(line["color"], color);
    EXPECT_NEAR(line["width"].get<double>(), width, 1e-9);
    // Only the dash bit is compared, as the display mode may hold other bits.
    EXPECT_EQ((line["mode"].get<int>() & TRShapeDisplayModeDash) != 0, c.dashed);
}

INSTANTIATE_TEST_SUITE_P(Cases, GPXLineLooks, ::testing::ValuesIn(kGPXLooks),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Faults

using GPXFaults = GPXTest;

TEST_F(GPXFaults, AnotherRootFailsAndLeavesTheStoreAlone) {
    // The count is not zero even now, because SetUp has stored the target category. Comparing
    // before and after also catches an empty root category left behind.
    uint64_t before = countOf("SELECT COUNT(*) FROM t_item");
    std::string path = gpxWriteHomeFile(
        "not.gpx", "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\">"
                   "<Placemark><name>x</name></Placemark></kml>");
    KSError error;
    EXPECT_FALSE(importGPX(path, &error));
    // importGPX returns false without touching the error when no parser can be made, so a set
    // error shows that the import itself refused the file.
    EXPECT_TRUE(error);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item"), before);
}

// Makes the store refuse a row in the middle of an import, when one waypoint has already been
// accepted and another is still to come.
TEST_F(GPXFaults, AFailedStoreWriteFailsTheWholeImport) {
    uint64_t before = countOf("SELECT COUNT(*) FROM t_item");
    // The second waypoint cannot be stored.
    exec("CREATE TRIGGER refuse_second BEFORE INSERT ON t_item WHEN NEW.name = 'Second' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    std::string path = gpxWriteHomeFile(
        "refused.gpx", gpxDocument("<wpt lat=\"1\" lon=\"1\"><name>First</name></wpt>"
                                   "<wpt lat=\"2\" lon=\"2\"><name>Second</name></wpt>"
                                   "<wpt lat=\"3\" lon=\"3\"><name>Third</name></wpt>"));
    KSError error;
    EXPECT_FALSE(importGPX(path, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item"), before);
    // ABORT undoes only the refused statement and leaves the transaction open, so the first
    // waypoint disappears only if the import rolls back.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE name = 'First'"), 0u);
}

// Bad positions are left out without failing the import. Latitude must lie within 90 degrees and
// longitude within 180 either way, and both must be present and numeric. The kept waypoint shows
// that spaces around a number are accepted and that -180 itself is valid.
TEST_F(GPXFaults, PointsWithoutAValidPositionAreSkipped) {
    std::string path = gpxWriteHomeFile(
        "holes.gpx",
        gpxDocument("<wpt lat=\"95\" lon=\"1\"><name>Too far north</name></wpt>"
                    "<wpt lat=\"1\" lon=\"181\"><name>Too far east</name></wpt>"
                    "<wpt lon=\"1\"><name>No latitude</name></wpt>"
                    "<wpt lat=\"abc\" lon=\"1\"><name>Not a number</name></wpt>"
                    "<wpt lat=\" -89.5 \" lon=\"-180\"><name>Kept</name></wpt>"
                    "<trk><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lon=\"2\"/>"
                    "<trkpt lat=\"3\" lon=\"3\"/><trkpt lat=\"-91\" lon=\"3\"/></trkseg></trk>"
                    "<rte><rtept lat=\"5\" lon=\"5\"/><rtept lat=\"5\"/><rtept lat=\"6\" "
                    "lon=\"6\"/></rte>"));
    KSError error;
    ASSERT_TRUE(importGPX(path, &error)) << error.description();
    nlohmann::json children = imported()[0]["children"];
    ASSERT_EQ(children.size(), 3u) << children.dump(1);
    ASSERT_EQ(children[0]["children"].size(), 1u) << children[0].dump(1);
    EXPECT_EQ(children[0]["children"][0]["title"], "Kept");
    EXPECT_EQ(children[0]["children"][0]["lat"], -89.5);
    const nlohmann::json& line = children[1];
    ASSERT_EQ(line["points"].size(), 2u);
    // Latitude 3 in second place shows that the hole was closed up: the file's third point follows
    // its first directly.
    EXPECT_EQ(line["points"][1][0], 3.0);
    EXPECT_EQ(children[2]["steps"].size(), 2u);
}

// The flag is raised before the import starts and the file is a good one, so the failure can only
// come from the quit. The null error also exercises a caller that does not ask for the reason.
TEST_F(GPXFaults, QuitRollsBack) {
    uint64_t before = countOf("SELECT COUNT(*) FROM t_item");
    std::string path = testSourcePath("io/gpx/fixtures/source.gpx");
    KSQuitFlag quit{true};
    EXPECT_FALSE(importGPX(path, nullptr, nullptr, &quit));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item"), before);
}

TEST_F(GPXFaults, ResultsHoldTheRootAndTheShownItems) {
    // The importer adds to containers the caller has prepared, so the dictionary must be set up
    // before the call.
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    KSError error;
    ASSERT_TRUE(importGPX(testSourcePath("io/gpx/fixtures/source.gpx"), &error, &results))
        << error.description();
    auto roots = KSDictionary::appendedRootItems(results);
    // The count of seven leaves out the root and the waypoint category, which hold items but draw
    // nothing.
    auto shown = KSDictionary::showOnMapItems(results);
    ASSERT_TRUE(roots && shown);
    ASSERT_EQ(roots->size(), 1u);
    EXPECT_EQ(roots->front()->title(), "Survey day");
    // Two waypoints, a route, a multi-polyline with two lines, a polyline.
    EXPECT_EQ(shown->size(), 7u);
}

} // namespace
