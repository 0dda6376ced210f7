#include <cmath>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/grid/TRUTMGrid.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "platform/Format.h"
#include "support/TestHome.h"

namespace {

const TRLocationCoordinate eiffelTower{48.8584, 2.2945};
const TRLocationCoordinate washingtonMonument{38.8895, -77.0352};

} // namespace

TEST(TRUTMGrid, LatitudeBands) {
    struct Case {
        double latitude, longitude;
        char band;
    } cases[] = {
        {84, 10, 'X'},     {84.1, 10, 'Z'},    {84.1, -10, 'Y'},    {72, 0, 'X'}, {71.9, 0, 'W'},
        {-80, 0, 'C'},     {-80.0001, 5, 'B'}, {-80.0001, -5, 'A'}, {0, 0, 'N'},  {-0.1, 0, 'M'},
        {48.85, 2.3, 'U'}, {90, 0, 'Z'},       {91, 0, 0},          {0, 181, 0},  {NAN, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRUTMLatitudeBandLetter(c.latitude, c.longitude), c.band)
            << c.latitude << " " << c.longitude;
}

TEST(TRUTMGrid, UTMRecordsAndTexts) {
    KSError error;
    TRUTMCoordinate utm = TRUTMFromCoordinate(&error, eiffelTower);
    EXPECT_FALSE(error);
    EXPECT_EQ(utm.zone, 31u);
    EXPECT_TRUE(utm.north);
    // PROJ's cs2cs gives 448252.0014 5411954.9099 for this point.
    EXPECT_NEAR(utm.easting, 448252.0014, 1e-3);
    EXPECT_NEAR(utm.northing, 5411954.9099, 1e-3);
    EXPECT_EQ(TRUTMStringFromCoordinate(&error, eiffelTower), "31 n 448252 5411955");

    TRUTMCoordinate sydney = TRUTMFromCoordinate(&error, {-33.8688, 151.2093});
    EXPECT_EQ(sydney.zone, 56u);
    EXPECT_FALSE(sydney.north);
    EXPECT_EQ(TRUTMStringFromCoordinate(&error, {-33.8688, 151.2093}), "56 s 334369 6250948");

    // Zones by longitude, with Norway's and Svalbard's exceptions.
    struct Zone {
        double latitude, longitude;
        uint32_t zone;
    } zones[] = {
        {60, 5, 32},  {60, 2.9, 31}, {64, 5, 31},  {72.5, 5, 31},   {75, 10, 33},
        {75, 8, 31},  {75, 20, 33},  {75, 21, 35}, {75, 32, 35},    {75, 33, 37},
        {0, -180, 1}, {0, 180, 60},  {0, 0, 31},   {-45, -0.1, 30},
    };
    for (const Zone& z : zones)
        EXPECT_EQ(TRUTMFromCoordinate(nullptr, {z.latitude, z.longitude}).zone, z.zone)
            << z.latitude << " " << z.longitude;

    // Outside [-80, 84] there is no UTM, and no error.
    KSError none;
    EXPECT_FALSE(TRUTMFromCoordinate(&none, {-80, 10}).invalid);
    EXPECT_TRUE(TRUTMFromCoordinate(&none, {-80.0001, 10}).invalid);
    EXPECT_TRUE(TRUTMFromCoordinate(&none, {84.1, 10}).invalid);
    EXPECT_TRUE(TRUTMFromCoordinate(&none, TRLocationCoordinateInvalid).invalid);
    EXPECT_FALSE(none);
    EXPECT_FALSE(TRUTMStringFromCoordinate(&none, {85, 0}));

    // Texts read back.
    TRLocationCoordinate back =
        TRCoordinateFromUTMString(std::string("31 N 448252 5411955"), &error);
    EXPECT_LT(TRMetersBetweenCoodinates(back, eiffelTower), 1);
    back = TRCoordinateFromUTMString(std::string(" 56s334369   6250948 "), &error);
    EXPECT_LT(TRMetersBetweenCoodinates(back, {-33.8688, 151.2093}), 1);
    EXPECT_EQ(TRCoordinateFromUTMString(std::string(""), &none), TRLocationCoordinateInvalid);
    EXPECT_FALSE(none);

    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"31 x 448252 5411955", "Invalid UTM format."},
        {"31 n 448252", "Invalid UTM format."},
        {"n 448252 5411955", "Invalid UTM format."},
        {"61 n 448252 5411955", "Invalid UTM zone: 61."},
        {"0 s 448252 5411955", "Invalid UTM zone: 0."},
    };
    for (const Bad& b : bad) {
        KSError e;
        EXPECT_EQ(TRCoordinateFromUTMString(std::string(b.text), &e), TRLocationCoordinateInvalid);
        EXPECT_EQ(e.domain(), "ProjectionErrorDomain") << b.text;
        EXPECT_EQ(e.code(), 1) << b.text;
        EXPECT_EQ(e.localizedDescription(), b.message) << b.text;
    }
    KSError zoneError;
    EXPECT_EQ(TRCoordinateFromUTM({99, 500000, 0, true, false}, &zoneError),
              TRLocationCoordinateInvalid);
    EXPECT_EQ(zoneError.code(), 0);
    EXPECT_EQ(zoneError.localizedDescription(), "Can not init UTM projection for zone: 99.");
}

// A thread's conversions share its projection of a zone instead of making
// one (a PROJ context and transformation) for every conversion; another
// thread has its own, let go when that thread ends.
TEST(TRUTMGrid, ZoneProjectionsAreKeptPerThread) {
    std::shared_ptr<TRUserProjection> zone31 = TRUTMProjectionForZone(31, true);
    ASSERT_TRUE(zone31);
    EXPECT_EQ(TRUTMProjectionForZone(31, true), zone31);
    EXPECT_NE(TRUTMProjectionForZone(31, false), zone31);
    EXPECT_FALSE(TRUTMProjectionForZone(0, true));
    EXPECT_FALSE(TRUTMProjectionForZone(61, false));
    // Conversions both ways, in UTM and MGRS, go through the same one.
    KSError error;
    TRUTMCoordinate here = TRUTMFromCoordinate(&error, eiffelTower);
    EXPECT_TRUE(TRLocationCoordinateIsValid(TRCoordinateFromUTM(here, &error)));
    EXPECT_TRUE(TRLocationCoordinateIsValid(
        TRCoordinateFromMGRSString(TRMGRSStringFromCoordinate(5, &error, eiffelTower), &error)));
    EXPECT_FALSE(error);
    EXPECT_EQ(TRUTMProjectionForZone(31, true), zone31);

    std::weak_ptr<TRUserProjection> theirs;
    bool kept = false, own = false;
    TRUTMCoordinate there;
    std::thread([&] {
        std::shared_ptr<TRUserProjection> p = TRUTMProjectionForZone(31, true);
        theirs = p;
        own = p && p != zone31;
        there = TRUTMFromCoordinate(nullptr, eiffelTower);
        kept = TRUTMProjectionForZone(31, true) == p;
    }).join();
    EXPECT_TRUE(own);
    EXPECT_TRUE(kept);
    EXPECT_EQ(there, here);
    EXPECT_TRUE(theirs.expired());

    // The thread keeps the zones it used last: eight newer ones let an
    // older one go.
    std::weak_ptr<TRUserProjection> older = TRUTMProjectionForZone(1, true);
    for (uint32_t zone = 2; zone <= 9; ++zone)
        ASSERT_TRUE(TRUTMProjectionForZone(zone, true));
    EXPECT_TRUE(older.expired());
}

TEST(TRUTMGrid, MGRSTexts) {
    KSError error;
    // The Washington Monument is 18S UJ 23486 06483 (UTM 323486.74 4306483.05).
    EXPECT_EQ(TRMGRSStringFromCoordinate(0, &error, washingtonMonument), "18S UJ");
    EXPECT_EQ(TRMGRSStringFromCoordinate(2, &error, washingtonMonument), "18S UJ 2306");
    EXPECT_EQ(TRMGRSStringFromCoordinate(5, &error, washingtonMonument), "18S UJ 2348606483");
    EXPECT_EQ(TRMGRSStringFromCoordinate(5, &error, eiffelTower), "31U DQ 4825211954");
    EXPECT_EQ(TRMGRSStringFromCoordinate(3, &error, {-33.8688, 151.2093}), "56H LH 343509");
    EXPECT_FALSE(error);

    KSError levelError;
    EXPECT_FALSE(TRMGRSStringFromCoordinate(6, &levelError, washingtonMonument));
    EXPECT_EQ(levelError.localizedDescription(), "MGRS resolution level 6 should be in 0~5.");
    KSError zoneError;
    EXPECT_FALSE(TRMGRSStringFromCoordinate(1, &zoneError, {85, 0}));
    EXPECT_EQ(zoneError.localizedDescription(), "Invalid UTM zone 0.");
}

TEST(TRUTMGrid, ReadingMGRS) {
    KSError error;
    TRLocationCoordinate c = TRCoordinateFromMGRSString(std::string("18S UJ 2348606483"), &error);
    EXPECT_FALSE(error);
    EXPECT_LT(TRMetersBetweenCoodinates(c, washingtonMonument), 1.5);
    // Case and blanks do not matter.
    EXPECT_EQ(TRCoordinateFromMGRSString(std::string(" 18suj\t23486 06483\n"), &error), c);

    // Level 0 is the centre of the 100 km square.
    TRLocationCoordinate square = TRCoordinateFromMGRSString(std::string("18SUJ"), &error);
    TRLocationCoordinate centre = TRCoordinateFromUTM({18, 350000, 4350000, true, false}, &error);
    EXPECT_NEAR(square.latitude, centre.latitude, 1e-9);
    EXPECT_NEAR(square.longitude, centre.longitude, 1e-9);

    struct Bad {
        std::optional<std::string> text;
        const char* message;
    } bad[] = {
        {std::nullopt, "No MRGS string."},
        {"", "Empty MRGS string."},
        {"61S UJ", "Invalid UTM zone: 61."},
        {"S UJ", "Invalid UTM zone: 0."},
        {"18", "Missing MGRS part [0]"},
        {"18S", "Missing MGRS part [2]"},
        {"18S U", "Missing MGRS part [3]"},
        {"18I UJ", "Invalid latitude band letter: I."},
        {"18S IJ", "Invalid column letter: I."},
        {"18S UO", "Invalid row letter: O."},
        {"18S U-", "Invalid row letter: -."},
        {"18S UJ 12a4", "Invalid easting/northing number: A."},
        {"18S UJ 123", "Invalid MGRS number: 123. Count of digital must be even."},
        {"18Z UJ", "Not support pole coordinates in band [Z]"},
        {"18A UJ", "Not support pole coordinates in band [A]"},
        {"18S AJ", "Invalid MGRS letters. [S,A,J]"},
        {"18S UW", "Invalid MGRS letters. [S,U,W]"},
        {"18S UJ " + std::string(32, '1'), "Invalid MGRS number: 1111111111111111111111111111111. "
                                           "Count of digital must not exceed 30."},
    };
    for (const Bad& b : bad) {
        KSError e;
        EXPECT_EQ(TRCoordinateFromMGRSString(b.text, &e), TRLocationCoordinateInvalid)
            << b.text.value_or("nil");
        EXPECT_EQ(e.domain(), "ProjectionErrorDomain");
        EXPECT_EQ(e.localizedDescription(), b.message) << b.text.value_or("nil");
    }
}

// Points near a band's southern edge, close to their zone's central
// meridian, lie below the band's northing at the zone edge: they must not
// be placed 2,000 km further north.
TEST(TRUTMGrid, MGRSNearTheSouthernEdgeOfABand) {
    std::vector<TRLocationCoordinate> points = {
        {40.01, 9.0},   {40.001, 8.7}, {48.0005, 15.0}, {0.0005, 3.0},  {-39.99, 147.0},
        {-7.999, -3.0}, {56.001, 9.0}, {72.001, 15.0},  {-79.999, 0.5}, {83.999, 20.0},
    };
    for (TRLocationCoordinate p : points) {
        KSError error;
        std::optional<std::string> text = TRMGRSStringFromCoordinate(5, &error, p);
        ASSERT_TRUE(text) << p.latitude << " " << p.longitude << " " << error.description();
        TRLocationCoordinate back = TRCoordinateFromMGRSString(text, &error);
        EXPECT_LT(TRMetersBetweenCoodinates(back, p), 1.5) << *text;
    }
}

// Every level reads back into its own square, across the world.
TEST(TRUTMGrid, MGRSRoundTrips) {
    for (double latitude = -79.5; latitude < 84; latitude += 11.3) {
        for (double longitude = -178.7; longitude < 180; longitude += 37.1) {
            TRLocationCoordinate p{latitude, longitude};
            for (int level : {1, 5}) {
                std::optional<std::string> text = TRMGRSStringFromCoordinate(level, nullptr, p);
                ASSERT_TRUE(text) << latitude << " " << longitude;
                TRLocationCoordinate back = TRCoordinateFromMGRSString(text, nullptr);
                double limit =
                    std::pow(10.0, 5 - level) * 1.5; // half a square's diagonal, and room
                EXPECT_LT(TRMetersBetweenCoodinates(back, p), limit) << *text;
            }
        }
    }
}

// GeographicLib's GeoConvert is an independent MGRS implementation: the texts
// of levels 0, 2 and 5 and the points read back from them must agree with it
// across the world, the Norway and Svalbard zones included. (It writes the
// zone with two digits and places 84 degrees in the polar grid, so the
// points stay below 84.)
TEST(TRUTMGrid, MGRSMatchesGeographicLib) {
    // Meridian by meridian, so that neighbouring points mostly share a zone
    // and its projection (a thread keeps only its last few).
    std::vector<TRLocationCoordinate> points;
    for (double longitude = -179.87; longitude < 180; longitude += 23.3)
        for (double latitude = -79.93; latitude < 84; latitude += 6.71)
            points.push_back({latitude, longitude});
    for (TRLocationCoordinate p : {TRLocationCoordinate{60.5, 5.5}, {78.2, 8.9}, {78.2, 9.1},
                                   {79.1, 20.9}, {81.3, 32.9}, {-0.0001, 3}, {0, 0}})
        points.push_back(p);
    std::string input = tervio::test::testHome() + "/points.txt";
    {
        std::ofstream out(input);
        for (TRLocationCoordinate p : points)
            out << KSFormat("%.10f %.10f\n", p.latitude, p.longitude);
    }
    auto lines = [](const std::string& command) {
        std::istringstream in(tervio::test::runCommand(command).output);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    for (auto [level, precision] : {std::pair{0, -5}, {2, -3}, {5, 0}}) {
        std::vector<std::string> expected =
            lines(KSFormat("GeoConvert -m -p %d < '%@'", precision, input));
        ASSERT_EQ(expected.size(), points.size()) << "GeoConvert (geographiclib-tools) runs";
        std::string texts;
        for (size_t i = 0; i < points.size(); ++i) {
            std::optional<std::string> text = TRMGRSStringFromCoordinate(level, nullptr, points[i]);
            ASSERT_TRUE(text);
            std::string joined;
            for (char c : *text)
                if (c != ' ')
                    joined += c;
            std::string theirs = expected[i][0] == '0' ? expected[i].substr(1) : expected[i];
            EXPECT_EQ(joined, theirs) << points[i].latitude << " " << points[i].longitude;
            texts += joined + "\n";
        }
        // Reading back: the centre of the square, as GeoConvert reads it.
        std::string written = tervio::test::testHome() + "/mgrs.txt";
        std::ofstream(written) << texts;
        std::vector<std::string> centres = lines(KSFormat("GeoConvert -g -p 9 < '%@'", written));
        ASSERT_EQ(centres.size(), points.size());
        std::istringstream in(texts);
        for (size_t i = 0; i < points.size(); ++i) {
            std::string text;
            std::getline(in, text);
            TRLocationCoordinate ours = TRCoordinateFromMGRSString(text, nullptr);
            double latitude = 0, longitude = 0;
            std::istringstream(centres[i]) >> latitude >> longitude;
            EXPECT_NEAR(ours.latitude, latitude, 1e-7) << text;
            EXPECT_NEAR(ours.longitude, longitude, 1e-7) << text;
        }
    }
}
