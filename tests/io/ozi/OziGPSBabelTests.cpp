// OziExplorer files written by gpsbabel from one small GPX made here, in
// its default Windows-1252 and in UTF-8: waypoints, both tracks and the
// route read back with their names, positions and descriptions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "OziTestSupport.h"

using namespace tervio::test;

namespace {

// Each entry carries one case. The first name mixes "Ä", which Windows-1252 has, with Cyrillic
// letters, which it lacks. The first waypoint has both a cmt and a desc, the second a desc alone,
// so the two show which text becomes the subtitle. Negative numbers cover the south and the west,
// and the second track has neither heights nor times.
const char* kOziSourceGPX = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="52.5163" lon="13.3777"><ele>34.5</ele><name>Ärger Стол</name><cmt>north side</cmt><desc>Gate</desc><sym>Airport</sym></wpt>
<wpt lat="-33.8568" lon="151.2153"><ele>12</ele><name>Opera</name><desc>Sydney</desc><sym>Airport</sym></wpt>
<rte><name>Walk</name>
<rtept lat="48.8584" lon="2.2945"><name>Tower</name></rtept>
<rtept lat="48.8606" lon="2.3376"><name>Museum</name></rtept>
<rtept lat="48.853" lon="2.3499"><name>Church</name></rtept></rte>
<trk><name>Timed</name><trkseg>
<trkpt lat="47.1" lon="8.1"><ele>400</ele><time>2021-06-03T06:00:00Z</time></trkpt>
<trkpt lat="47.101" lon="8.102"><ele>401</ele><time>2021-06-03T06:00:10Z</time></trkpt>
<trkpt lat="47.102" lon="8.104"><ele>402</ele><time>2021-06-03T06:00:20Z</time></trkpt></trkseg></trk>
<trk><name>Plain</name><trkseg><trkpt lat="-47.2" lon="-8.2"/><trkpt lat="-47.201" lon="-8.202"/></trkseg></trk>
</gpx>
)";

struct OziCodec {
    // Used three ways: as the file name gpsbabel writes to, as the title expected of the imported
    // category, and as the suffix of the test's name. It must therefore hold letters, digits or
    // underscores only.
    const char* label;
    const char* option; // appended to "-o ozi"
    KSStringEncoding encoding;
    // The first waypoint's name as it survives this encoding; the four question marks stand for
    // the four letters of "Стол".
    const char* firstName;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OziCodec; failures then show the label instead of the struct's raw bytes.
void PrintTo(const OziCodec& c, std::ostream* os) {
    *os << c.label;
}

const OziCodec kOziCodecs[] = {
    // Windows-1252 has no Cyrillic: gpsbabel writes question marks.
    {"windows1252", "", KSWindowsCP1252StringEncoding, "Ärger ????"},
    // "т" is D1 82 in UTF-8: the byte that stands for a comma elsewhere.
    {"utf8", ",codec=UTF-8", KSUTF8StringEncoding, "Ärger Стол"},
};

class OziFromGPSBabel : public OziTest, public ::testing::WithParamInterface<OziCodec> {
protected:
    void SetUp() override {
        OziTest::SetUp();
        const OziCodec& codec = GetParam();
        std::string source = writeBytes("source.gpx", kOziSourceGPX);
        // The path has no extension. The tests add the endings of the files gpsbabel makes from
        // this one name: ".wpt", ".plt", "-1.plt" for the second track, and ".rte".
        base_ = gpxHomePath(codec.label);
        std::string command = KSFormat("gpsbabel -i gpx -f %@ -o ozi%s -F %@", shellQuoted(source),
                                       codec.option, shellQuoted(base_));
        CommandResult made = runCommand(command);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so a failed
        // gpsbabel run is reported once with its output and not as missing files.
        ASSERT_EQ(made.status, 0) << command << "\n" << made.output;
    }

    // Only the encoding differs from the defaults of OziRun; it has to match the codec gpsbabel
    // was given, or the names would be decoded wrongly.
    OziRun run() const {
        OziRun r;
        r.encoding = GetParam().encoding;
        return r;
    }

    std::string base_;
};

void expectNear(const nlohmann::json& value, double expected) {
    // A millionth of a degree is about 0.1 m of latitude, far below the 0.001 degree between
    // neighbouring track points, so swapped points are still caught.
    EXPECT_NEAR(value.get<double>(), expected, 1e-6);
}

TEST_P(OziFromGPSBabel, WaypointsKeepNamesPositionsAndDescriptions) {
    std::string wpt = base_ + ".wpt";
    // The files end their lines with CR LF.
    ASSERT_NE(readFile(wpt).find("\r\n"), std::string::npos);
    KSError error;
    ASSERT_TRUE(importOzi<TROziExplorerWaypointFileDAO>(wpt, &error, run())) << error.description();
    nlohmann::json roots = imported();
    ASSERT_EQ(roots.size(), 1u) << roots.dump(1);
    EXPECT_EQ(roots[0]["type"], TRItemTypeCategory);
    // The category is named after the file without its extension: "utf8.wpt" gives "utf8".
    EXPECT_EQ(roots[0]["title"], GetParam().label);
    const nlohmann::json& places = roots[0]["children"];
    ASSERT_EQ(places.size(), 2u) << places.dump(1);
    EXPECT_EQ(places[0]["title"], GetParam().firstName);
    // The source has the comment "north side" and the description "Gate"; the comment is the one
    // that comes through. "Opera" has no comment, so its description does.
    EXPECT_EQ(places[0]["subtitle"], "north side");
    expectNear(places[0]["lat"], 52.5163);
    expectNear(places[0]["lon"], 13.3777);
    EXPECT_EQ(places[0]["shown"], true);
    EXPECT_EQ(places[1]["title"], "Opera");
    EXPECT_EQ(places[1]["subtitle"], "Sydney");
    expectNear(places[1]["lat"], -33.8568);
    expectNear(places[1]["lon"], 151.2153);
}

TEST_P(OziFromGPSBabel, EachTrackIsOneLineNamedByItsFifthLine) {
    struct Track {
        const char* suffix;
        const char* name;
        std::vector<std::pair<double, double>> points;
    };
    const Track tracks[] = {
        {".plt", "Timed", {{47.1, 8.1}, {47.101, 8.102}, {47.102, 8.104}}},
        {"-1.plt", "Plain", {{-47.2, -8.2}, {-47.201, -8.202}}},
    };
    for (const Track& track : tracks) {
        SCOPED_TRACE(track.name);
        KSError error;
        ASSERT_TRUE(importOzi<TROziExplorerTrackFileDAO>(base_ + track.suffix, &error, run()))
            << error.description();
        nlohmann::json roots = imported();
        // Both tracks go into the same store, so from the second pass on the line of the first is
        // among the roots too; the last root is taken as the one just imported.
        const nlohmann::json& line = roots.back();
        EXPECT_EQ(line["type"], TRItemTypePolyline);
        // Unlike waypoints and routes, a track gets no category named after the file: the line is
        // itself a root and its title comes from the text of the file.
        EXPECT_EQ(line["title"], track.name);
        EXPECT_EQ(line["shown"], true);
        // Fatal on purpose: the loop below indexes the points by the expected count.
        ASSERT_EQ(line["points"].size(), track.points.size()) << line.dump(1);
        for (size_t i = 0; i < track.points.size(); ++i) {
            expectNear(line["points"][i][0], track.points[i].first);
            expectNear(line["points"][i][1], track.points[i].second);
        }
    }
}

TEST_P(OziFromGPSBabel, RouteStepsRunFromStartToEnd) {
    KSError error;
    ASSERT_TRUE(importOzi<TROziExplorerRouteFileDAO>(base_ + ".rte", &error, run()))
        << error.description();
    nlohmann::json roots = imported();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]["title"], GetParam().label);
    ASSERT_EQ(roots[0]["children"].size(), 1u);
    const nlohmann::json& route = roots[0]["children"][0];
    EXPECT_EQ(route["type"], TRItemTypeDirectionRoute);
    EXPECT_EQ(route["title"], "Walk");
    ASSERT_EQ(route["steps"].size(), 3u) << route.dump(1);
    const char* names[] = {"Tower", "Museum", "Church"};
    // The value follows from the place in the route: 10 for the first step, 13 for the last, 12
    // for one between them.
    const int annotations[] = {10, 12, 13};
    const double positions[][2] = {{48.8584, 2.2945}, {48.8606, 2.3376}, {48.853, 2.3499}};
    for (size_t i = 0; i < 3; ++i) {
        const nlohmann::json& step = route["steps"][i];
        EXPECT_EQ(step["title"], names[i]);
        EXPECT_EQ(step["annotation"], annotations[i]);
        expectNear(step["lat"], positions[i][0]);
        expectNear(step["lon"], positions[i][1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, OziFromGPSBabel, ::testing::ValuesIn(kOziCodecs),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
