/*
 * Checks the wrapper around PROJ from definition text to projected point and back. Texts become
 * PROJ definitions, projections are built from them, and their transforms are compared with fixed
 * numbers, with PROJ's cs2cs tool or with one another. Coordinates go in as latitude, longitude in
 * degrees; points come out as x, y in metres, or in radians for a geographic target. Tests that
 * look for messages set up the error log before the calls that may write to it. One test changes
 * an environment variable and restores it, because the other tests share the process environment.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "geometry/projection/TRUserProjection.h"
#include "platform/Format.h"
#include "support/TestHome.h"

namespace {

// Radians in one degree; multiplying by it turns degrees into the radians that geographic targets
// answer in.
constexpr double degree = std::numbers::pi / 180;

// A missing log reads as an empty string, so a search in it finds nothing. A check that a message
// is absent therefore also passes when there is no log at all, which is why the tests set one up
// first.
std::string errorLogText() {
    auto content = KSApplicationErrorLogContent();
    return content ? std::string(content->begin(), content->end()) : std::string();
}

// PROJ's own command-line tool, as an independent check of what the library
// answers through our bridge: the two numbers it prints for a WGS-84
// longitude and latitude ("" when it cannot be run).
std::vector<double> cs2cs(const std::string& target, double longitude, double latitude) {
    // Longitude is echoed first, as PROJ's longlat input expects, the reverse of the order in
    // TRLocationCoordinate. The target is inserted without quotes, so the shell splits a
    // definition with several parameters into separate arguments. The doubled percent sign leaves
    // a plain "%.6f" for cs2cs to read.
    std::string command = KSFormat("(echo '%.10f %.10f' | cs2cs +proj=longlat +datum=WGS84 +to %@ "
                                   "-f %%.6f 2>/dev/null)",
                                   longitude, latitude, target);
    std::istringstream in(tervio::test::runCommand(command).output);
    std::vector<double> values;
    // Reading stops at the first text that is not a number. Empty output gives an empty vector, so
    // callers assert a size of three (the two coordinates and a height) before they index it.
    for (double v; in >> v;)
        values.push_back(v);
    return values;
}

} // namespace

TEST(TRUserProjection, EPSGTexts) {
    // Code 4326 is spelt out as a longitude/latitude definition, whatever the case of its prefix.
    // Other numeric codes, with or without the prefix, become "+init=epsg:" and the number. Text
    // with no number after the prefix, and text that is already a definition, comes back
    // unchanged, and no text gives no text.
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> expected;
    } cases[] = {
        {"epsg:4326", "+proj=longlat +datum=WGS84 +no_defs"},
        {"EPSG:4326", "+proj=longlat +datum=WGS84 +no_defs"},
        {"EPSG:32633", "+init=epsg:32633"},
        {"epsg:3857", "+init=epsg:3857"},
        {"32633", "+init=epsg:32633"},
        {"EPSG:abc", "EPSG:abc"},
        {"+proj=utm +zone=33 +datum=WGS84", "+proj=utm +zone=33 +datum=WGS84"},
        {"EPSG:", "EPSG:"},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRProj4StringFromEPSGString(c.text), c.expected) << c.text.value_or("nil");
}

TEST(TRUserProjection, UTMZones) {
    // Zones run from 1 to 60, so the values just outside that range give no projection.
    EXPECT_FALSE(TRUserProjection::UTMForZoneNorthHemisphere(0, true));
    EXPECT_FALSE(TRUserProjection::UTMForZoneNorthHemisphere(61, true));
    auto north = TRUserProjection::UTMForZoneNorthHemisphere(33, true);
    ASSERT_TRUE(north);
    // The text is compared character by character. In the north the place of "+south" is empty but
    // the spaces on both sides of it stay, hence the double space.
    EXPECT_EQ(north->proj4String(),
              "+proj=utm +zone=33  +ellps=WGS84 +datum=WGS84 +units=m +no_defs");
    auto south = TRUserProjection::UTMForZoneNorthHemisphere(56, false);
    ASSERT_TRUE(south);
    EXPECT_EQ(south->proj4String(),
              "+proj=utm +zone=56 +south +ellps=WGS84 +datum=WGS84 +units=m +no_defs");

    // Sydney in zone 56 south, checked against PROJ's command-line tool.
    KSError error;
    TRProjectedPoint p = south->transformFromCoordinate({-33.8688, 151.2093}, &error);
    ASSERT_FALSE(p.invalid);
    EXPECT_FALSE(error);
    // The tool takes longitude before latitude, while the transform above takes latitude first;
    // swapping either pair would ask about another place.
    std::vector<double> tool = cs2cs("+proj=utm +zone=56 +south +datum=WGS84", 151.2093, -33.8688);
    ASSERT_EQ(tool.size(), 3u);
    EXPECT_NEAR(p.x, tool[0], 1e-3);
    EXPECT_NEAR(p.y, tool[1], 1e-3);
    // The fixed numbers hold the result in place on their own, so a change that shifted the
    // library and the tool alike would still show.
    EXPECT_NEAR(p.x, 334368.6336, 1e-3);
    EXPECT_NEAR(p.y, 6250948.3454, 1e-3);
    // The reverse transform starts from the computed point, so this measures the round trip: 1e-9
    // degrees is about a tenth of a millimetre on the ground.
    TRLocationCoordinate back = south->reverseTransformToCoordinate(p, &error);
    EXPECT_NEAR(back.latitude, -33.8688, 1e-9);
    EXPECT_NEAR(back.longitude, 151.2093, 1e-9);
}

TEST(TRUserProjection, UnitsOfTargets) {
    KSError error;
    auto mercator = TRUserProjection::EPSG3857();
    ASSERT_TRUE(mercator);
    // The coordinate is latitude 45, longitude 10. On this projection x grows evenly with
    // longitude, 6378137 m times 10 degrees in radians, while y is stretched with latitude.
    TRProjectedPoint m = mercator->transformFromCoordinate({45, 10}, &error);
    EXPECT_NEAR(m.x, 1113194.9079, 1e-3);
    EXPECT_NEAR(m.y, 5621521.4862, 1e-3);

    // A geographic target answers in radians, and reads them back.
    auto geographic = TRUserProjection::EPSG4326();
    ASSERT_TRUE(geographic);
    TRProjectedPoint g = geographic->transformFromCoordinate({45, 10}, &error);
    // x carries the longitude and y the latitude, about 0.1745 and 0.7854 radians. Code that
    // treats a projected point as metres has to tell this kind of target apart.
    EXPECT_NEAR(g.x, 10 * degree, 1e-12);
    EXPECT_NEAR(g.y, 45 * degree, 1e-12);
    TRLocationCoordinate c = geographic->reverseTransformToCoordinate(g, &error);
    EXPECT_NEAR(c.latitude, 45, 1e-9);
    EXPECT_NEAR(c.longitude, 10, 1e-9);
    EXPECT_FALSE(error);
}

// Definitions by EPSG code name PROJ's database; easting comes first even
// where the system's own axis order is northing first.
TEST(TRUserProjection, EPSGDefinitions) {
    KSError error;
    auto sweden = TRUserProjection::initWithProj4String(TRProj4StringFromEPSGString("EPSG:3006"));
    ASSERT_TRUE(sweden);
    EXPECT_EQ(sweden->proj4String(), "+init=epsg:3006");
    TRProjectedPoint s = sweden->transformFromCoordinate({59.3293, 18.0686}, &error);
    // Given the bare code, the tool follows the system's own axis order, so its first number is
    // compared with y and its second with x.
    std::vector<double> tool = cs2cs("EPSG:3006", 18.0686, 59.3293); // northing, easting
    ASSERT_EQ(tool.size(), 3u);
    EXPECT_NEAR(s.x, tool[1], 1e-3);
    EXPECT_NEAR(s.y, tool[0], 1e-3);

    auto utm = TRUserProjection::initWithProj4String(std::string("+init=epsg:32631 +no_defs"));
    ASSERT_TRUE(utm);
    TRProjectedPoint u = utm->transformFromCoordinate({48.8584, 2.2945}, &error);
    // Zone 31 is centred on 3 degrees east with an easting of 500000 there, so longitude 2.2945, a
    // little to the west, gives a smaller easting.
    EXPECT_NEAR(u.x, 448252.0014, 1e-3);
    EXPECT_NEAR(u.y, 5411954.9099, 1e-3);
    EXPECT_FALSE(error);
}

// An EPSG code with parameters of its own (a datum shift) is the code's
// definition with those parameters, as PROJ's tool reads it.
TEST(TRUserProjection, EPSGDefinitionsWithFurtherParameters) {
    // The log has to exist before the projections are built, since the last check of this test
    // looks for a message that building them must not have written.
    KSSetupApplicationErrorLog(std::string("errors.log"));
    struct Case {
        std::string definition;
        double longitude, latitude;
    } cases[] = {
        {"+init=epsg:31467 +towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7", 10, 50},
        {"+init=epsg:27700 +towgs84=446.448,-125.157,542.06,0.15,0.247,0.842,-20.489 +no_defs",
         -0.1276, 51.5072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        auto projection = TRUserProjection::initWithProj4String(c.definition);
        ASSERT_TRUE(projection);
        KSError error;
        // The case lists longitude first, as the tool call does, so the two are swapped for the
        // coordinate here.
        TRProjectedPoint p = projection->transformFromCoordinate({c.latitude, c.longitude}, &error);
        ASSERT_FALSE(p.invalid) << error.localizedDescription();
        std::vector<double> tool = cs2cs(c.definition, c.longitude, c.latitude);
        ASSERT_EQ(tool.size(), 3u);
        EXPECT_NEAR(p.x, tool[0], 1e-3);
        EXPECT_NEAR(p.y, tool[1], 1e-3);
        // A datum shift of seven parameters is undone to within a few
        // millimetres.
        TRLocationCoordinate back = projection->reverseTransformToCoordinate(p, &error);
        // 1e-7 degrees is about a centimetre of latitude, wide enough for the few millimetres that
        // the shift leaves.
        EXPECT_NEAR(back.latitude, c.latitude, 1e-7);
        EXPECT_NEAR(back.longitude, c.longitude, 1e-7);
    }
    // The datum shift counts: the code with it is the code's system spelt
    // out with it.
    auto coded = TRUserProjection::initWithProj4String(cases[0].definition);
    auto spelt = TRUserProjection::initWithProj4String(
        std::string("+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel "
                    "+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m +no_defs"));
    ASSERT_TRUE(coded && spelt);
    // A null error pointer is accepted by a caller that does not want the reason for a failure.
    TRProjectedPoint a = coded->transformFromCoordinate({50, 10}, nullptr);
    TRProjectedPoint b = spelt->transformFromCoordinate({50, 10}, nullptr);
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
    // PROJ's database stands in for an "epsg" init file: its absence is no
    // failure to report.
    EXPECT_EQ(errorLogText().find("Can not find nad file for epsg"), std::string::npos);
}

TEST(TRUserProjection, FailuresAreErrorsOfTheProjectionDomain) {
    // Refused definitions return no projection and give their reason only in the log, so the log
    // must be ready first.
    KSSetupApplicationErrorLog(std::string("errors.log"));
    EXPECT_FALSE(TRUserProjection::initWithProj4String(std::string("")));
    EXPECT_NE(errorLogText().find("Can not init projection with undefined id"), std::string::npos);
    EXPECT_FALSE(TRUserProjection::initWithProj4String(std::string("+proj=nonsense +x=1")));
    EXPECT_NE(errorLogText().find("Can not init projection with string +proj=nonsense +x=1"),
              std::string::npos);
    EXPECT_FALSE(TRUserProjection::initWithProj4String(std::string("EPSG:999999")));

    auto mercator = TRUserProjection::EPSG3857();
    ASSERT_TRUE(mercator);
    KSError error;
    // The invalid coordinate is no failure.
    EXPECT_EQ(mercator->transformFromCoordinate(TRLocationCoordinateInvalid, &error),
              TRProjectedPointInvalid);
    // The same error object serves for both directions and stays empty, which shows that an
    // invalid input is passed through as an invalid output and not reported. This has to be
    // checked before the orthographic case fills it.
    EXPECT_FALSE(error);
    EXPECT_EQ(mercator->reverseTransformToCoordinate(TRProjectedPointInvalid, &error),
              TRLocationCoordinateInvalid);
    EXPECT_FALSE(error);
    // The far side of the globe has no orthographic point.
    auto globe = TRUserProjection::initWithProj4String(
        std::string("+proj=ortho +lat_0=0 +lon_0=0 +datum=WGS84"));
    ASSERT_TRUE(globe);
    EXPECT_EQ(globe->transformFromCoordinate({0, 180}, &error), TRProjectedPointInvalid);
    EXPECT_EQ(error.domain(), "ProjectionErrorDomain");
    // A result of 0 from rfind with start 0 means that the text begins with the prefix. The code
    // after it comes from PROJ and is left open.
    EXPECT_EQ(error.localizedDescription().rfind("Projection Transform failed with code ", 0), 0u);

    // A projection whose definition was refused has nothing to transform with.
    TRUserProjection unprepared;
    // Refusing the text also leaves the object without a definition, so a later transform can tell
    // that there is nothing to use.
    EXPECT_FALSE(unprepared.setProj4String(std::string("+proj=nonsense")));
    EXPECT_FALSE(unprepared.proj4String());
    // A new error object is needed, since the earlier one still holds the orthographic failure.
    KSError notPrepared;
    EXPECT_EQ(unprepared.transformFromCoordinate({1, 1}, &notPrepared), TRProjectedPointInvalid);
    EXPECT_EQ(notPrepared.code(), 0);
    EXPECT_EQ(notPrepared.localizedDescription(), "Projection not prepared.");

    // The same text again keeps the system; a new one replaces it.
    EXPECT_TRUE(mercator->setProj4String(mercator->proj4String()));
    // Longitude 90 now gives pi / 2 radians instead of some ten million metres, which shows that
    // the transform follows the new definition and not the old one.
    EXPECT_TRUE(mercator->setProj4String(std::string("+proj=longlat +datum=WGS84 +no_defs")));
    EXPECT_NEAR(mercator->transformFromCoordinate({0, 90}, nullptr).x, std::numbers::pi / 2, 1e-12);
    mercator->setTitle(std::string("Geographic"));
    EXPECT_EQ(mercator->title(), "Geographic");
}

TEST(TRUserProjection, FileFinder) {
    KSSetupApplicationErrorLog(std::string("errors.log"));
    EXPECT_FALSE(TRProjFindFile(nullptr));
    // PROJ's installed data serves files the bundle lacks.
    std::optional<std::string> database = TRProjFindFile("proj.db");
    ASSERT_TRUE(database);
    EXPECT_TRUE(std::filesystem::exists(*database)) << *database;
    // The name "null" comes back as it is and without a log entry, as the next check shows. That
    // check must come before the lookup of a missing grid, whose message would stay in the log.
    EXPECT_EQ(TRProjFindFile("null"), "null");
    EXPECT_EQ(errorLogText().find("Can not find nad file"), std::string::npos);
    EXPECT_EQ(TRProjFindFile("no_such_grid.tif"), "no_such_grid.tif");
    EXPECT_NE(errorLogText().find("Can not find nad file for no_such_grid.tif"), std::string::npos);

    // The bundle's "share/proj" comes first.
    std::string bundle = tervio::test::testHome() + "/bundle";
    std::filesystem::create_directories(bundle + "/share/proj");
    // Only the returned path is compared, so the content of the file does not matter. Having the
    // same name as an installed file makes the order of the search visible.
    std::ofstream(bundle + "/share/proj/proj.db") << "not a database";
    const char* saved = std::getenv("TERVIO_BUNDLE");
    // The value is copied because setenv may invalidate the pointer that getenv returned. An unset
    // variable is remembered by the null pointer, so that it can be removed again rather than set
    // to an empty text.
    std::string savedValue = saved ? saved : "";
    setenv("TERVIO_BUNDLE", bundle.c_str(), 1);
    EXPECT_EQ(TRProjFindFile("proj.db"), bundle + "/share/proj/proj.db");
    if (saved)
        setenv("TERVIO_BUNDLE", savedValue.c_str(), 1);
    else
        unsetenv("TERVIO_BUNDLE");
    // With the variable restored the installed file is found again, so the bundle path is looked
    // up on each call and not remembered from the first.
    EXPECT_EQ(TRProjFindFile("proj.db"), database);
}

// Projections on different threads at once give the same answers as alone.
TEST(TRUserProjection, ProjectionsOnSeveralThreads) {
    std::vector<TRProjectedPoint> alone;
    // zone * 6 - 183 is the middle meridian of a zone: -177 for zone 1 and -135 for zone 8. These
    // answers, computed on one thread, are what the others are measured against.
    for (int zone = 1; zone <= 8; ++zone)
        alone.push_back(TRUserProjection::UTMForZoneNorthHemisphere(zone, true)
                            ->transformFromCoordinate({45, zone * 6.0 - 183}, nullptr));
    std::vector<std::thread> threads;
    // Each thread adds only to its own element, so the counters need no lock. Elements of a vector
    // of int are separate objects, which the packed bits of a vector of bool would not be.
    std::vector<int> same(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // vectors are captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int k = 0; k < 5; ++k) {
                auto p = TRUserProjection::UTMForZoneNorthHemisphere(t + 1, true);
                // The comparison is exact, with no tolerance: a result disturbed in its last digit
                // would not be counted.
                if (p && p->transformFromCoordinate({45, (t + 1) * 6.0 - 183}, nullptr) == alone[t])
                    ++same[t];
            }
        });
    }
    // Joining first makes the counters complete and visible to this thread before they are read.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(same[t], 5) << t;
}
