/*
 * Checks the texts made from coordinates, headings, distances, region sizes, grid references and
 * settings-dependent measurements, mostly through tables of inputs and expected strings. The
 * fixture replaces the program's string tables, so expected texts show the lookup key itself, and
 * it sets the locale, unit formats and MGRS level that the formatters read from shared state.
 * Formatter methods return an optional, printed here as "(nil)", while the TRStringFrom functions
 * turn a missing text into "N/A". Geodesic sizes and grid references are compared with the
 * command-line tools geod and GeoConvert, which must be installed. The last test leaves the
 * fixture aside and reads the program's real English texts.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/collections/KSIntegerSet.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/grid/TRPlusCode.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Format.h"
#include "platform/Locale.h"
#include "platform/Value.h"
#include "store/format/TRLocationAccuracy.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"

namespace {

using F = TRMeasurementFormatter;
using tervio::test::runCommand;
using tervio::test::testHome;

constexpr double pi = std::numbers::pi;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// Printed for an empty optional. It differs from "N/A" and from an empty string, so a table can
// tell the three results apart.
const std::string nil = "(nil)";

std::string text(const std::optional<std::string>& s) {
    return s.value_or(nil);
}

double radians(double degrees) {
    return degrees * pi / 180;
}

// By default a point is in WGS-84 and has no altitude, so distances between such points are
// measured along the ground.
TRCoordinate3D point(double latitude, double longitude,
                     TRCoordinateType type = TRCoordinateTypeReal,
                     float altitude = TRCoordinateAltitudeNone) {
    return TRCoordinate3D{{latitude, longitude}, type, altitude};
}

// Texts are read as their keys: the program's bundle is swapped for one
// whose main string table holds only the texts a test sets and whose
// library table only the empty 10^4 grouping word (as in English). Numbers
// use the locale en_US; the unit formats are set to the first defaults.
class CoordinateTexts : public testing::Test {
protected:
    void SetUp() override {
        platform::setCurrentLocaleIdentifier(std::string("en_US"));
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        // Comes first among the steps that touch the bundle: it remembers the caller's
        // TERVIO_BUNDLE and installs an empty main table, so that a looked-up text comes back as
        // its key.
        useMainTexts({});
        // The reset precedes setFormats, which writes to whatever object sharedDAO() returns at
        // that moment.
        TRSettingsDAO::resetSharedDAOForTesting();
        // In this order: speed in km/h, altitude in metres, distance in metres or kilometres, area
        // in square metres or square kilometres, and coordinates in degrees, minutes and seconds.
        setFormats(2, 1, 1, 1, 1);
        TRSetMGRSResolutionLevel(5);
    }

    // The locale, the MGRS level and the environment belong to the whole process and would leak
    // into later tests. A variable that was not set before is removed again instead of being set
    // to an empty text.
    void TearDown() override {
        platform::setCurrentLocaleIdentifier(std::nullopt);
        TRSetMGRSResolutionLevel(5);
        if (savedBundle_)
            setenv("TERVIO_BUNDLE", savedBundle_->c_str(), 1);
        else
            unsetenv("TERVIO_BUNDLE");
    }

    // The arguments are format numbers, not units. A 0 makes the matching formatter write nothing,
    // which several tests use to reach the "N/A" path.
    static void setFormats(int8_t speed, int8_t altitude, int8_t distance, int8_t area,
                           int8_t latlng) {
        TRSettingsDAO& dao = TRSettingsDAO::sharedDAO();
        dao.setSpeedFormat(speed);
        dao.setAltitudeFormat(altitude);
        dao.setDistanceFormat(distance);
        dao.setAreaFormat(area);
        dao.setLatlngFormat(latlng);
    }

    // A bundle of its own for each set of texts: bundles keep the tables
    // they have read.
    void useMainTexts(const std::map<std::string, std::string>& texts) {
        // The bundle the test started with, not one an earlier call set.
        if (!bundleSaved_) {
            bundleSaved_ = true;
            if (const char* bundle = std::getenv("TERVIO_BUNDLE"))
                savedBundle_ = bundle;
        }
        // The counter gives each call a new directory, so a table already read from an earlier
        // bundle cannot answer for the new texts.
        std::string path = testHome() + "/bundle" + std::to_string(++bundles_);
        std::filesystem::create_directories(path + "/en.lproj");
        std::filesystem::create_directories(path + "/libKSResources.bundle/en.lproj");
        platform::Dictionary table;
        for (const auto& [key, value] : texts)
            table[key] = platform::Value(value);
        std::ofstream(path + "/en.lproj/Localizable.json") << platform::Value(table).toJSON();
        std::ofstream(path + "/libKSResources.bundle/en.lproj/ksstring.json")
            << R"({"Unit_Number_Format_Wan": ""})";
        std::ofstream(path + "/Info.json") << "{}";
        // Set last, when the bundle's files are complete, so a lookup cannot meet a half-written
        // bundle.
        setenv("TERVIO_BUNDLE", path.c_str(), 1);
    }

private:
    std::optional<std::string> savedBundle_;
    // Kept apart from savedBundle_, because an empty savedBundle_ after saving means that the
    // variable was not set at the start.
    bool bundleSaved_ = false;
    int bundles_ = 0;
};

// The geodesic distance by PROJ's own command-line tool.
double geodMeters(double lat1, double lng1, double lat2, double lng2) {
    // With -I geod solves the inverse problem, printing two azimuths and then the distance. The -f
    // option makes the azimuths plain decimals; in geod's default form with degrees, minutes and
    // seconds the stream below could not read them as numbers. The percent sign is doubled so that
    // KSFormat passes a single one on to geod.
    auto result = runCommand(
        KSFormat("echo '%.10f %.10f %.10f %.10f' | geod +ellps=WGS84 -I +units=m -f '%%.6f'", lat1,
                 lng1, lat2, lng2));
    EXPECT_EQ(result.status, 0) << result.output;
    std::istringstream in(result.output);
    // If the tool prints nothing, the distance stays NaN, and a comparison with a real size fails
    // instead of passing on a zero.
    double azimuth1 = 0, azimuth2 = 0, meters = notANumber;
    in >> azimuth1 >> azimuth2 >> meters;
    return meters;
}

// A whole number of metres or kilometres grouped by "," as en_US writes it.
std::string grouped(double value) {
    // Rounds first and then inserts commas from the right: "4164193" has 7 digits, so a comma goes
    // in at 4 and then at 1, giving "4,164,193". Three digits or fewer start at position 0 or
    // below and stay as they are.
    std::string digits = KSFormat("%.0f", value);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

} // namespace

// ---- Latitudes and longitudes ----

TEST_F(CoordinateTexts, LatitudesAndLongitudesInEachFormat) {
    // Format 1 writes degrees, minutes and seconds, format 2 degrees and decimal minutes, format 3
    // decimal degrees. With direction set, a letter key replaces the minus sign, and zero counts
    // as north or east. In the carry rows 59.996 seconds round to 60.00, so 10°30' becomes
    // 10°31'0.00". The row with -180 twice is invalid through its latitude; as a longitude, -180
    // is accepted.
    struct Case {
        double latitude, longitude;
        TRCoordinateFormat format;
        bool direction;
        std::string latitudeText, longitudeText;
    } cases[] = {
        {-33.5, 151.25, 1, false, "-33°30'0.00\"", "151°15'0.00\""},
        {-33.5, 151.25, 1, true, "South_Short 33°30'0.00\"", "East_Short 151°15'0.00\""},
        {-33.5, -151.25, 2, false, "-33°30.0000'", "-151°15.0000'"},
        {33.5, -151.25, 2, true, "North_Short 33°30.0000'", "West_Short 151°15.0000'"},
        {-33.5, 0, 3, false, "-33.500000", "0.000000"},
        {-33.5, 0, 3, true, "South_Short 33.500000", "East_Short 0.000000"},
        {0, -0.25, 3, true, "North_Short 0.000000", "West_Short 0.250000"},
        // Seconds that would print as 60.00 carry into the minute and the degree.
        {10.9999999, 10.5 + 59.996 / 3600, 1, false, "11°0'0.00\"", "10°31'0.00\""},
        {10.9999999, -10.9999999, 2, true, "North_Short 11°0.0000'", "West_Short 11°0.0000'"},
        // The world's edges are valid coordinates.
        {90, -180, 1, true, "North_Short 90°0'0.00\"", "West_Short 180°0'0.00\""},
        // Formats beyond the three give nothing.
        {-33.5, 151.25, 0, true, nil, nil},
        {-33.5, 151.25, 4, false, nil, nil},
        {-33.5, 151.25, -1, false, nil, nil},
        // Invalid coordinates give nothing in every format.
        {91, 0, 3, true, nil, nil},
        {0, 180.5, 1, true, nil, nil},
        {notANumber, 0, 1, false, nil, nil},
        {-180, -180, 3, false, nil, nil},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KSFormat("%f %f format %d direction %d", c.latitude, c.longitude, c.format,
                              c.direction));
        TRLocationCoordinate coordinate{c.latitude, c.longitude};
        EXPECT_EQ(text(F::stringOfLatitudeFromCoordinateWithFormatDirection(coordinate, c.format,
                                                                            c.direction)),
                  c.latitudeText);
        EXPECT_EQ(text(F::stringOfLongitudeFromCoordinateWithFormatDirection(coordinate, c.format,
                                                                             c.direction)),
                  c.longitudeText);
        // In this table the two parts are missing together, so looking at the latitude is enough
        // to know that the joined text is missing too.
        std::string both = c.latitudeText == nil ? nil : c.latitudeText + ", " + c.longitudeText;
        EXPECT_EQ(
            text(F::stringFromCoordinateWithFormatDirection(coordinate, c.format, c.direction)),
            both);
    }
}

TEST_F(CoordinateTexts, LettersAreTheLocalisedTexts) {
    useMainTexts({{"South_Short", "S"}, {"East_Short", "E"}});
    EXPECT_EQ(text(F::stringFromCoordinateWithFormatDirection({-33.5, 151.25}, 1, true)),
              "S 33°30'0.00\", E 151°15'0.00\"");
}

// ---- Headings ----

TEST_F(CoordinateTexts, HeadingsByCompassSector) {
    // Angles are radians. The sectors are not equally wide: the four main directions take 20° each
    // and the diagonals between them 70°, so 80° is still north-east and 80.1° already east. The
    // first row wraps -90° to 270°, which is west. Rounding happens after the wrap, so 359.6° is
    // written as 360° and not as 0°.
    struct Case {
        double angle;
        int8_t format;
        std::string expected;
    } cases[] = {
        {-pi / 2, 1, "270° Detail_Dir_W"},
        {radians(355), 0, "Detail_Dir_N"},
        {radians(80), 0, "Detail_Dir_NE"},
        {radians(80.1), 0, "Detail_Dir_E"},
        // Each upper bound belongs to its sector; the first starts at 10°.
        {0, 1, "0° Detail_Dir_N"},
        {radians(9.99), 0, "Detail_Dir_N"},
        {radians(10), 0, "Detail_Dir_NE"},
        {radians(100), 0, "Detail_Dir_E"},
        {radians(100.1), 0, "Detail_Dir_SE"},
        {radians(170), 0, "Detail_Dir_SE"},
        {radians(170.1), 0, "Detail_Dir_S"},
        {radians(190), 0, "Detail_Dir_S"},
        {radians(190.1), 0, "Detail_Dir_SW"},
        {radians(260), 0, "Detail_Dir_SW"},
        {radians(260.1), 0, "Detail_Dir_W"},
        {radians(280), 0, "Detail_Dir_W"},
        {radians(280.1), 0, "Detail_Dir_NW"},
        {radians(350), 0, "Detail_Dir_NW"},
        {radians(350.1), 0, "Detail_Dir_N"},
        // Whole turns either way wrap into one turn; a full turn is north.
        {2 * pi, 1, "0° Detail_Dir_N"},
        {radians(45) + 4 * pi, 1, "45° Detail_Dir_NE"},
        {radians(45) - 6 * pi, 1, "45° Detail_Dir_NE"},
        // Only format 1 writes the degrees, rounded to whole ones.
        {radians(359.6), 1, "360° Detail_Dir_N"},
        {radians(90), 2, "Detail_Dir_E"},
        // Angles that are not finite have no direction.
        {notANumber, 1, nil},
        {std::numeric_limits<double>::infinity(), 0, nil},
        {-std::numeric_limits<double>::infinity(), 1, nil},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KSFormat("%.17g format %d", c.angle, c.format));
        EXPECT_EQ(text(F::stringFromHeadingAngleInRadFormat(c.angle, c.format)), c.expected);
    }
    // The free function uses the form with degrees and replaces a missing text by "N/A".
    EXPECT_EQ(TRStringFromHeading(pi), "180° Detail_Dir_S");
    EXPECT_EQ(TRStringFromHeading(notANumber), "N/A");
}

TEST_F(CoordinateTexts, HeadingsOfManyTurnsGiveAWordOrNothing) {
    // Wrapping loses the fraction of a turn here; whatever is left must be
    // a sector word, never a text of a huge number of degrees.
    for (double angle : {1e17, -1e17, 1e300, -1e300}) {
        auto heading = F::stringFromHeadingAngleInRadFormat(angle, 1);
        if (heading) {
            // At most three digits may stand before the degree sign. A text without this pattern
            // fails as well, because npos is greater than 3. No text at all is accepted.
            EXPECT_LE(heading->find("° Detail_Dir_"), 3u) << *heading;
        }
    }
}

// ---- Distance and bearing ----

TEST_F(CoordinateTexts, DistanceAndBearing) {
    const TRCoordinate3D start = point(10, 20);
    // Azimuths run clockwise from north in radians, so pi / 2 places the point 1500 m to the east.
    const TRLocationCoordinate east = TRCoordinateAtDistanceAndAzimuth({10, 20}, pi / 2, 1500);
    // At 1.5 m this point is closer than the 2 m below which no direction is shown; the altitude
    // rows use it to cross that limit.
    const TRLocationCoordinate near = TRCoordinateAtDistanceAndAzimuth({10, 20}, radians(30), 1.5);
    // The compact style leaves out the degrees and the comma, and shortFormat picks the short unit
    // key. In the altitude row 1.5 m along the ground and 1.5 m up give the root of 4.5, about
    // 2.12 m, which passes the 2 m limit and is written as 2.1. With a NaN altitude the 1.5 m on
    // the ground remain, and the places count as the same.
    struct Case {
        TRCoordinate3D from, to;
        bool compact, shortFormat;
        std::string expected;
    } cases[] = {
        {start, point(east.latitude, east.longitude), true, true,
         "1.5 Unit_KILOMETER_Short Detail_Dir_E"},
        {start, point(east.latitude, east.longitude), false, false,
         "1.5 Unit_KILOMETER, 90° Detail_Dir_E"},
        {point(east.latitude, east.longitude), start, false, true,
         "1.5 Unit_KILOMETER_Short, 270° Detail_Dir_W"},
        // Below 2 m there is no direction worth showing.
        {start, point(near.latitude, near.longitude), true, true, "Detail_Dir_Same"},
        {start, start, false, false, "Detail_Dir_Same"},
        // Altitudes count; one that is not a number counts as unknown.
        {point(10, 20, 0, 0), point(near.latitude, near.longitude, 0, 1.5f), true, true,
         "2.1 Unit_METER_Short Detail_Dir_NE"},
        {point(10, 20, 0, 0), point(near.latitude, near.longitude, 0, NAN), true, true,
         "Detail_Dir_Same"},
        // Points of the invalid type or outside the world have no place.
        {start, point(10, 20, TRCoordinateTypeInvalid), true, true, "N/A"},
        {point(10, 20, TRCoordinateTypeInvalid), start, false, false, "N/A"},
        {start, point(95, 20), true, true, "N/A"},
        {point(notANumber, 20), start, true, true, "N/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(TRStringFromDistanceAndBearingInStyle(c.from, c.to, c.compact, c.shortFormat),
                  c.expected);
        // The shorter function has no style argument and stands for the compact style, so it is
        // compared on those rows alone.
        if (c.compact) {
            EXPECT_EQ(TRStringFromDistanceAndBearing(c.from, c.to, c.shortFormat), c.expected);
        }
    }
}

TEST_F(CoordinateTexts, DistanceAndBearingComparesInWGS84) {
    // The same place written in the China offset datum and in WGS-84.
    const TRLocationCoordinate wgs{39.9, 116.4};
    const TRLocationCoordinate gcj = TRCoordinateWGS84ToGCJ02(wgs);
    // Guards the test itself: without an offset of more than 100 m, the two points could count as
    // the same place even if no conversion took place.
    ASSERT_GT(TRMetersBetweenCoordinatesOnEllipsoid(wgs, gcj), 100);
    EXPECT_EQ(TRStringFromDistanceAndBearing(point(gcj.latitude, gcj.longitude, 1),
                                             point(wgs.latitude, wgs.longitude, 0), true),
              "Detail_Dir_Same");
    // The same numbers labelled as WGS-84 must not be converted, and so they stay more than 100 m
    // apart.
    EXPECT_NE(TRStringFromDistanceAndBearing(point(gcj.latitude, gcj.longitude, 0),
                                             point(wgs.latitude, wgs.longitude, 0), true),
              "Detail_Dir_Same");
}

TEST_F(CoordinateTexts, DistanceAndBearingFollowsTheDistanceFormat) {
    const TRLocationCoordinate east = TRCoordinateAtDistanceAndAzimuth({10, 20}, pi / 2, 1500);
    // Format 3 stays in metres, so the 1500 m written elsewhere as 1.5 kilometres become "1,500".
    TRSettingsDAO::sharedDAO().setDistanceFormat(3);
    EXPECT_EQ(
        TRStringFromDistanceAndBearing(point(10, 20), point(east.latitude, east.longitude), false),
        "1,500 Unit_METER Detail_Dir_E");
    // A distance format that writes nothing leaves nothing to show.
    TRSettingsDAO::sharedDAO().setDistanceFormat(0);
    EXPECT_EQ(
        TRStringFromDistanceAndBearing(point(10, 20), point(east.latitude, east.longitude), false),
        "N/A");
}

// ---- Region sizes ----

TEST_F(CoordinateTexts, RegionSizesAgainstPROJGeod) {
    // The width is measured along the centre latitude and the height along the centre longitude,
    // since the length of a degree of longitude changes with latitude. The region from 40 to 42
    // north is therefore 5 degrees wide at latitude 41.
    struct Case {
        TRCoordinateRegion region;
        // Where the width and height are measured.
        double centreLatitude, west, east, centreLongitude;
    } cases[] = {
        {TRCoordinateRegionMake(0, 0, 1, 1), 0.5, 0, 1, 0.5},
        {TRCoordinateRegionMake(40, -75, 42, -70), 41, -75, -70, -72.5},
        // Across the antimeridian the short way between the edges.
        {TRCoordinateRegionMake(-1, 179, 1, -179), 0, 179, -179, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KSFormat("%@", c.region.southwest.longitude));
        // geod takes the shortest path, so from 179 to -179 it measures 2 degrees across the
        // antimeridian and not 358 the other way.
        double width = geodMeters(c.centreLatitude, c.west, c.centreLatitude, c.east);
        double height = geodMeters(c.region.southwest.latitude, c.centreLongitude,
                                   c.region.northeast.latitude, c.centreLongitude);
        // Format 3 writes whole metres, so the text can be matched against the tool's result after
        // rounding and grouping.
        EXPECT_EQ(text(F::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
                      c.region, TRCoordinateTypeReal, 3, false)),
                  grouped(width) + " Unit_METER × " + grouped(height) + " Unit_METER");
    }
}

TEST_F(CoordinateTexts, WholeWorldRegionHasTheEquatorAsWidth) {
    // One geodesic from -180 to 180 has no length: the width is taken along
    // the centre latitude in quarters.
    double quarter = geodMeters(0, -180, 0, -90);
    // From pole to pole along one meridian, about 20,004 km. The width is four quarters of about
    // 10,019 km, or 40,075 km in all. Two halves would not do for it: on an ellipsoid the shortest
    // way between opposite points of the equator runs over a pole.
    double height = geodMeters(-90, 0, 90, 0);
    EXPECT_EQ(text(F::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
                  TRCoordinateRegionWholeEarth, TRCoordinateTypeReal, 1, false)),
              grouped(4 * quarter / 1000) + " Unit_KILOMETER × " + grouped(height / 1000) +
                  " Unit_KILOMETER");
}

TEST_F(CoordinateTexts, RegionSizeOfBadRegionsAndFormats) {
    // Separates two outcomes: a region or type that is not valid gives the text "Invalid", while a
    // valid region in a format that writes nothing gives no text. The first row has its south edge
    // above its north edge, the third an east edge past 180. South equal to north and west equal
    // to east is still valid and measures zero.
    struct Case {
        TRCoordinateRegion region;
        TRCoordinateType type;
        int8_t format;
        std::string expected;
    } cases[] = {
        {TRCoordinateRegionMake(2, 0, 1, 1), 0, 1, "Invalid"},
        {TRCoordinateRegionMake(-91, 0, 1, 1), 0, 1, "Invalid"},
        {TRCoordinateRegionMake(0, 0, 1, 181), 0, 1, "Invalid"},
        {TRCoordinateRegionMake(0, notANumber, 1, 1), 0, 1, "Invalid"},
        {TRCoordinateRegionInvalid, 0, 1, "Invalid"},
        {TRCoordinateRegionMake(0, 0, 1, 1), TRCoordinateTypeInvalid, 1, "Invalid"},
        // A distance format that writes nothing.
        {TRCoordinateRegionMake(0, 0, 1, 1), 0, 0, nil},
        // A region without extent.
        {TRCoordinateRegionMake(1, 1, 1, 1), 0, 1, "0 Unit_METER × 0 Unit_METER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(text(F::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
                      c.region, c.type, c.format, false)),
                  c.expected);
    }
    // "Invalid" is itself a key that goes through the string table, so a translation must replace
    // it.
    useMainTexts({{"Invalid", "Not valid"}});
    EXPECT_EQ(text(F::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
                  TRCoordinateRegionMake(2, 0, 1, 1), 0, 1, true)),
              "Not valid");
}

TEST_F(CoordinateTexts, RegionSizeOfAnOffsetRegionIsMeasuredInWGS84) {
    const TRLocationCoordinate sw = TRCoordinateWGS84ToGCJ02({39.9, 116.3});
    const TRLocationCoordinate ne = TRCoordinateWGS84ToGCJ02({40.0, 116.5});
    const TRCoordinateRegion gcj =
        TRCoordinateRegionMake(sw.latitude, sw.longitude, ne.latitude, ne.longitude);
    // The expected text comes from the region converted beforehand, so the formatter has to
    // convert the offset region in the same way before measuring it.
    const TRCoordinateRegion wgs =
        TRCoordinateRegionConvertType(TRCoordinateTypeGCJ02, TRCoordinateTypeReal, gcj);
    EXPECT_EQ(F::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
                  gcj, TRCoordinateTypeGCJ02, 7, true),
              F::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
                  wgs, TRCoordinateTypeReal, 7, true));
}

// ---- Names ----

TEST_F(CoordinateTexts, MapProjectionNames) {
    // The text for unknown ids needs a placeholder here; the bare key would not show whether the
    // id is filled in.
    useMainTexts({{"TR_Map_CoordsType_Unknown", "Unknown (%d)"}});
    // Ids above 10000 stand for an EPSG code plus 10000, so 12345 gives "EPSG:2345" and the
    // largest 32-bit id gives 4294967295 - 10000 = 4294957295. The two named ids 13857 and 14326
    // take precedence over this rule. Exactly 10000 would leave code 0 and counts as unknown.
    struct Case {
        TRMapProjectionID projectionID;
        std::string expected;
    } cases[] = {
        {0, "TR_Map_CoordsType_Undefined"},
        {2, "TR_Map_CoordsType_WebMercatorChina"},
        {3, "TR_Map_CoordsType_WebMercatorGrandChina"},
        {13857, "TR_Map_CoordsType_WebMercator"},
        {14326, "TR_Map_CoordsType_EPSG4326"},
        {12345, "EPSG:2345"},
        {10001, "EPSG:1"},
        {UINT32_MAX, "EPSG:4294957295"},
        {7, "Unknown (7)"},
        {1, "Unknown (1)"},
        {10000, "Unknown (10000)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(F::stringFromMapProjectionID(c.projectionID), c.expected);
        EXPECT_EQ(TRStringFromMapProjectionID(c.projectionID), c.expected);
    }
}

TEST_F(CoordinateTexts, CoordinateTypeAndGridNames) {
    EXPECT_EQ(F::stringFromCoordinateType(0), "TR_CoordsType_Real");
    EXPECT_EQ(F::stringFromCoordinateType(1), "TR_CoordsType_GCJ02");
    EXPECT_EQ(F::stringFromCoordinateType(2), "TR_CoordsType_Unknown");
    EXPECT_EQ(F::stringFromCoordinateType(TRCoordinateTypeInvalid), "TR_CoordsType_Unknown");
    // Numbers are read as 8-bit types: 257 is 1.
    EXPECT_EQ(F::stringsOfCoordinateTypes(std::vector<int64_t>{0, 257, 100}),
              (std::vector<std::string>{"TR_CoordsType_Real", "TR_CoordsType_GCJ02",
                                        "TR_CoordsType_Unknown"}));
    // An empty list gives an empty list, while a missing list gives a missing result; callers can
    // tell them apart.
    EXPECT_EQ(F::stringsOfCoordinateTypes(std::vector<int64_t>{}), std::vector<std::string>{});
    EXPECT_FALSE(F::stringsOfCoordinateTypes(std::nullopt));

    // Indexed by type. The first and last entries show that the types on both sides of the known
    // range, 0 and 4, fall back to "None".
    const std::vector<std::string> assist = {"None", "AssistCType_UTM_TT", "AssistCType_MGRS_TT",
                                             "AssistCType_PlusCode_TT", "None"};
    for (int64_t type = 0; type < 5; ++type)
        EXPECT_EQ(F::stringFromAssistCoordinateType(type), assist[size_t(type)]);
    EXPECT_EQ(F::stringFromAssistCoordinateType(-1), "None");
}

TEST_F(CoordinateTexts, CoordinateFormatTitles) {
    // Format 0 has a title of its own, "Invalid", unlike 4 and -1, which have none.
    EXPECT_EQ(text(F::titleOfCoordinateFormat(0)), "Invalid");
    EXPECT_EQ(text(F::titleOfCoordinateFormat(1)), "TR_Coordinate_Format_TT_DegMinSec");
    EXPECT_EQ(text(F::titleOfCoordinateFormat(2)), "TR_Coordinate_Format_TT_DegMin");
    EXPECT_EQ(text(F::titleOfCoordinateFormat(3)), "TR_Coordinate_Format_TT_Deg");
    EXPECT_EQ(text(F::titleOfCoordinateFormat(4)), nil);
    EXPECT_EQ(text(F::titleOfCoordinateFormat(-1)), nil);
    // 259 is read as the 8-bit 3; formats beyond the table keep their place.
    EXPECT_EQ(F::titlesOfCoordinateFormats(std::vector<int64_t>{3, 9, 1, 259}),
              (std::vector<std::string>{"TR_Coordinate_Format_TT_Deg", "",
                                        "TR_Coordinate_Format_TT_DegMinSec",
                                        "TR_Coordinate_Format_TT_Deg"}));
    EXPECT_FALSE(F::titlesOfCoordinateFormats(std::nullopt));
}

TEST_F(CoordinateTexts, LocationAccuracyTitles) {
    // The named accuracies are recognised by their exact value before anything else. Two of them
    // are negative, as the list check further down shows with -2 and -1, so treating negative
    // numbers as invalid has to come after that comparison.
    struct Case {
        double accuracy;
        std::string expected;
    } cases[] = {
        {TRLocationAccuracyBestForNavigation, "Set_GPS_Accuracy_BestForNavigation"},
        {TRLocationAccuracyBest, "Set_GPS_Accuracy_Best"},
        {TRLocationAccuracyNearestTenMeters, "Set_GPS_Accuracy_NearestTenMeters"},
        {TRLocationAccuracyHundredMeters, "Set_GPS_Accuracy_HundredMeters"},
        {TRLocationAccuracyKilometer, "Set_GPS_Accuracy_Kilometer"},
        {TRLocationAccuracyThreeKilometers, "Set_GPS_Accuracy_ThreeKilometers"},
        // Other distances in the settings' format, long words.
        {0, "0 Unit_METER"},
        {25, "25 Unit_METER"},
        {5000, "5 Unit_KILOMETER"},
        {-0.5, "Invalid"},
        {-7, "Invalid"},
        {notANumber, "Invalid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(F::titleOfLocationAccuracy(c.accuracy)), c.expected) << c.accuracy;
    EXPECT_EQ(F::titlesOfLocationAccuracies(std::vector<int64_t>{-2, 50, -7, 3000}),
              (std::vector<std::string>{"Set_GPS_Accuracy_BestForNavigation", "50 Unit_METER",
                                        "Invalid", "Set_GPS_Accuracy_ThreeKilometers"}));
    EXPECT_FALSE(F::titlesOfLocationAccuracies(std::nullopt));

    // Format 5 writes feet: 3.048 / 0.3048 = 10.
    TRSettingsDAO::sharedDAO().setDistanceFormat(5);
    EXPECT_EQ(text(F::titleOfLocationAccuracy(3.048)), "10 Unit_FOOT");
    TRSettingsDAO::sharedDAO().setDistanceFormat(0);
    EXPECT_EQ(text(F::titleOfLocationAccuracy(25)), nil);
    // With distances switched off, 25 has no text and leaves an empty string in the list, while
    // the named accuracy does not depend on the distance format.
    EXPECT_EQ(F::titlesOfLocationAccuracies(std::vector<int64_t>{25, -1}),
              (std::vector<std::string>{"", "Set_GPS_Accuracy_Best"}));
}

TEST_F(CoordinateTexts, ZoomLevels) {
    // A null set and an empty set are both accepted and give no text.
    EXPECT_EQ(text(F::stringFromMapZoomLevels(nullptr)), nil);
    KSIntegerSet levels;
    EXPECT_EQ(text(F::stringFromMapZoomLevels(&levels)), nil);
    for (int64_t level : {3, 4, 5, 7})
        levels.addInteger(level);
    // Neighbouring levels are joined into a range: 3, 4 and 5 become "3-5", and 7 stands alone
    // because 6 is missing.
    EXPECT_EQ(text(F::stringFromMapZoomLevels(&levels)), "3-5,7");
}

// ---- Texts in the settings' units ----

TEST_F(CoordinateTexts, NotAvailableWhereThereIsNoText) {
    // Zero is not a usable area or accuracy and counts as missing, just like a negative one.
    EXPECT_EQ(TRStringFromArea(false, 0), "N/A");
    EXPECT_EQ(TRStringFromArea(true, -1), "N/A");
    EXPECT_EQ(TRStringFromAccuracy(0), "N/A");
    EXPECT_EQ(TRStringFromAccuracy(-3), "N/A");
    EXPECT_EQ(TRStringFromAccuracy(notANumber), "N/A");
    EXPECT_EQ(TRStringFromSpeed(-1), "N/A");
    EXPECT_EQ(TRStringFromDistance(true, -1), "N/A");
    EXPECT_EQ(TRStringFromAltitude(-100000), "N/A");
    EXPECT_EQ(TRStringFromCoordinate(91, 0), "N/A");
    EXPECT_EQ(TRStringFromDateTime(std::nullopt, std::nullopt), "N/A");
    EXPECT_EQ(TRStringFromDateTimeWithSeconds(std::nullopt, std::nullopt), "N/A");

    // Unit formats of 0 write nothing: still "N/A", speed included.
    setFormats(0, 0, 0, 0, 0);
    EXPECT_EQ(TRStringFromSpeed(10), "N/A");
    EXPECT_EQ(TRStringFromDistance(false, 10), "N/A");
    EXPECT_EQ(TRStringFromAccuracy(10), "N/A");
    EXPECT_EQ(TRStringFromArea(false, 10), "N/A");
    EXPECT_EQ(TRStringFromAltitude(10), "N/A");
    EXPECT_EQ(TRStringFromCoordinate(10, 10), "N/A");

    // "N/A" is looked up as a key too, so a translated table changes it.
    useMainTexts({{"N/A", "n/a"}});
    EXPECT_EQ(TRStringFromArea(false, 0), "n/a");
}

TEST_F(CoordinateTexts, UnitTextsFollowTheSettings) {
    // 10 m/s times 3.6 is 36 km/h.
    EXPECT_EQ(TRStringFromSpeed(10), "36 Unit_KMPH_Short");
    // The leading flag picks the short unit key, here and for areas. Accuracies have no such flag
    // and use the long one.
    EXPECT_EQ(TRStringFromDistance(true, 1500), "1.5 Unit_KILOMETER_Short");
    EXPECT_EQ(TRStringFromDistance(false, 1500), "1.5 Unit_KILOMETER");
    EXPECT_EQ(TRStringFromAccuracy(5), "±5 Unit_METER");
    EXPECT_EQ(TRStringFromAltitude(120), "120 Unit_METER");
    // 50,000 square metres stay in square metres, while the 2,000,000 in the next line are written
    // as 2 square kilometres, so the unit also depends on the size.
    EXPECT_EQ(TRStringFromArea(false, 50000), "50,000 Unit_SQ_METER");
    EXPECT_EQ(TRStringFromArea(true, 2e6), "2 Unit_SQ_KILOMETER_Short");
    EXPECT_EQ(TRStringFromCoordinate(-33.5, 151.25),
              "South_Short 33°30'0.00\", East_Short 151°15'0.00\"");

    // Switches every unit at once: 9.144 m is 10 yards at 0.9144 m each, 30.48 m is 100 feet, and
    // 50,000 square metres are 5 hectares. Accuracies follow the distance format and so turn into
    // yards as well.
    setFormats(1, 2, 4, 4, 3);
    EXPECT_EQ(TRStringFromSpeed(10), "10 Unit_MPS_Short");
    EXPECT_EQ(TRStringFromDistance(false, 9.144), "10 Unit_YARD");
    EXPECT_EQ(TRStringFromAccuracy(91.44), "±100 Unit_YARD");
    EXPECT_EQ(TRStringFromAltitude(30.48), "100 Unit_FOOT");
    EXPECT_EQ(TRStringFromArea(false, 50000), "5 Unit_HECTARE");
    EXPECT_EQ(TRStringFromCoordinate(-33.5, 151.25),
              "South_Short 33.500000, East_Short 151.250000");
    TRSettingsDAO::sharedDAO().setLatlngFormat(2);
    EXPECT_EQ(TRStringFromCoordinate(-33.5, 151.25),
              "South_Short 33°30.0000', East_Short 151°15.0000'");
}

TEST_F(CoordinateTexts, HugeAndNonFiniteValuesStaySafe) {
    // Doubles beyond a float's range reach the unit formatters as infinities.
    EXPECT_EQ(TRStringFromDistance(false, 1e300), "- Unit_KILOMETER");
    EXPECT_EQ(TRStringFromSpeed(1e300), "- Unit_KMPH_Short");
    EXPECT_EQ(TRStringFromAltitude(1e300), "- Unit_METER");
    // A huge negative altitude is treated as having no value, whereas a huge positive one keeps
    // its unit and a dash.
    EXPECT_EQ(TRStringFromAltitude(-1e300), "N/A");
    EXPECT_EQ(TRStringFromAccuracy(1e300), "±- Unit_KILOMETER");
    EXPECT_EQ(text(F::titleOfLocationAccuracy(1e300)), "- Unit_KILOMETER");
}

TEST_F(CoordinateTexts, DecimalPairs) {
    // These pairs ignore the settings and write six decimals with signs. The flag chooses between
    // a comma with a blank and two blanks as separator.
    const TRLocationCoordinate c{-33.5, 151.25};
    EXPECT_EQ(text(TRDecimalLatLngString(true, c)), "-33.500000, 151.250000");
    EXPECT_EQ(text(TRDecimalLatLngString(false, c)), "-33.500000  151.250000");
    EXPECT_EQ(text(TRDecimalLngLatString(true, c)), "151.250000, -33.500000");
    EXPECT_EQ(text(TRDecimalLngLatString(false, c)), "151.250000  -33.500000");
    EXPECT_EQ(text(TRDecimalLatLngString(true, {-91, 0})), nil);
    EXPECT_EQ(text(TRDecimalLngLatString(false, TRLocationCoordinateInvalid)), nil);
}

TEST_F(CoordinateTexts, DurationsDatesAndDataSizes) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(TRStringFromDuration(3725), "01:02:05");
    EXPECT_EQ(TRStringFromDuration(-1), "??:??");
    // The expected words come from the library formatter itself, so this pins the format number
    // and the short style that are passed on, not the wording.
    EXPECT_EQ(TRStringFromDurationInWords(3725),
              text(KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(3725, 4,
                                                                                            true)));
    EXPECT_EQ(TRStringFromDurationInWords(-1), "N/A");
    const auto utc = KSTimeZone::timeZoneWithName("UTC");
    // One day plus 3661 seconds after the epoch, which is 1 hour, 1 minute and 1 second into the
    // second day. The zone is passed in, so the machine's own time zone has no influence.
    EXPECT_EQ(TRStringFromDateTimeWithSeconds(86400 + 3661, utc), "1970-01-02 01:01:01");
    EXPECT_EQ(TRStringFromDateTime(86400 + 3661, utc),
              text(KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(86400 + 3661, utc, 2)));
    EXPECT_NE(TRStringFromDateTime(86400 + 3661, utc), "N/A");
    // Sizes are divided by 1024: 1536 / 1024 = 1.5.
    EXPECT_EQ(TRStringFromDataSize(1536), "1.5 Unit_KB");
    EXPECT_EQ(TRStringFromDataSize(0), "0 Unit_Byte");
}

// ---- Grid references ----

namespace {

// UTM and MGRS by GeographicLib's command-line tool, for comparison.
std::string geoConvert(const char* options, TRLocationCoordinate c) {
    // GeoConvert reads latitude before longitude, the same order as TRLocationCoordinate. Ten
    // decimals keep the input far finer than the one metre at which the results are compared.
    auto result = runCommand(
        KSFormat("echo '%.10f %.10f' | GeoConvert %s", c.latitude, c.longitude, options));
    EXPECT_EQ(result.status, 0) << result.output;
    std::string out = result.output;
    // The tool ends its output with a line break, which would spoil the comparison.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string withoutBlanks(std::string s) {
    // The two programs group the same characters differently, so they are compared without blanks.
    std::erase(s, ' ');
    return s;
}

} // namespace

TEST_F(CoordinateTexts, GridReferencesAgainstGeoConvert) {
    // The first point lies on the equator and on the central meridian of zone 31, which gives the
    // round values 500000 and 0. The other two cover the southern and the northern hemisphere.
    for (TRLocationCoordinate c : {TRLocationCoordinate{0, 3}, TRLocationCoordinate{-33.9, 18.4},
                                   TRLocationCoordinate{47.37, 8.54}}) {
        SCOPED_TRACE(KSFormat("%f %f", c.latitude, c.longitude));
        // "31 n 500000 0" is GeoConvert's "31n 500000 0".
        std::string utm = TRGridStringFromCoordinate(0, TRGridKindUTM, c);
        std::string expected = geoConvert("-u", c);
        EXPECT_EQ(withoutBlanks(utm), withoutBlanks(expected)) << utm << " / " << expected;
        // Precision 0 means one metre to GeoConvert, which is five digits for each axis. That
        // matches the level 5 set by the fixture; another level would break this comparison.
        EXPECT_EQ(withoutBlanks(TRGridStringFromCoordinate(0, TRGridKindMGRS, c)),
                  geoConvert("-m -p 0", c));
    }
}

TEST_F(CoordinateTexts, GridReferencesOfOffsetCoordinatesAndLevels) {
    const TRLocationCoordinate wgs{39.9, 116.4};
    const TRLocationCoordinate gcj = TRCoordinateWGS84ToGCJ02(wgs);
    // The grids are compared with the point converted back and not with the original, because the
    // way there and back need not return exactly the same numbers.
    const TRLocationCoordinate back = TRCoordinateGCJ02ToWGS84(gcj);
    for (TRGridKind kind : {TRGridKindUTM, TRGridKindMGRS, TRGridKindOpenLocationCode})
        EXPECT_EQ(TRGridStringFromCoordinate(TRCoordinateTypeGCJ02, kind, gcj),
                  TRGridStringFromCoordinate(TRCoordinateTypeReal, kind, back));

    // The precise plus code: eleven digits, the area holding the point.
    std::string code = TRGridStringFromCoordinate(0, TRGridKindOpenLocationCode, wgs);
    // Eleven digits plus the "+" sign make 12 characters.
    EXPECT_EQ(code.size(), 12u) << code;
    TRPlusCodeArea area;
    ASSERT_TRUE(TRPlusCodeDecode(code, &area)) << code;
    EXPECT_EQ(area.codeLength, 11u);
    // An area includes its south and west edges but not the north and east ones, so neighbouring
    // areas do not share a point.
    EXPECT_TRUE(area.south <= wgs.latitude && wgs.latitude < area.north);
    EXPECT_TRUE(area.west <= wgs.longitude && wgs.longitude < area.east);

    // The process-wide MGRS resolution, brought into 0 to 5.
    EXPECT_EQ(TRMGRSResolutionLevel(), 5);
    TRSetMGRSResolutionLevel(2);
    // Level 2 keeps two digits for each axis. The point lies on the corner of its 100 km square,
    // so both pairs are 00; at level 0 further down just the zone and the square's letters remain.
    EXPECT_EQ(TRGridStringFromCoordinate(0, TRGridKindMGRS, {0, 3}), "31N EA 0000");
    TRSetMGRSResolutionLevel(-4);
    EXPECT_EQ(TRMGRSResolutionLevel(), 0);
    EXPECT_EQ(TRGridStringFromCoordinate(0, TRGridKindMGRS, {0, 3}), "31N EA");
    TRSetMGRSResolutionLevel(9);
    EXPECT_EQ(TRMGRSResolutionLevel(), 5);
}

TEST_F(CoordinateTexts, GridReferencesNotAvailable) {
    // Neither 4 nor 0 names a grid. The rows after them fail for other reasons: a type that is not
    // valid, a latitude beyond the pole and one that is not a number.
    EXPECT_EQ(TRGridStringFromCoordinate(0, 4, {0, 3}), "N/A");
    EXPECT_EQ(TRGridStringFromCoordinate(0, 0, {0, 3}), "N/A");
    EXPECT_EQ(TRGridStringFromCoordinate(TRCoordinateTypeInvalid, TRGridKindUTM, {0, 3}), "N/A");
    EXPECT_EQ(TRGridStringFromCoordinate(0, TRGridKindMGRS, {95, 3}), "N/A");
    EXPECT_EQ(TRGridStringFromCoordinate(0, TRGridKindOpenLocationCode, {notANumber, 3}), "N/A");
    // UTM stops at 84 degrees north.
    EXPECT_EQ(TRGridStringFromCoordinate(0, TRGridKindUTM, {85, 3}), "N/A");
}

// ---- The program's own texts ----

TEST(CoordinateTextsInEnglish, EveryKeyHasAText) {
    // This test does not use the fixture, so it picks the language itself. It also needs the
    // program's own bundle, which is why the fixture must have put TERVIO_BUNDLE back when both
    // run in one process.
    platform::setPreferredLanguages(std::vector<std::string>{"en"});
    const char* keys[] = {"North_Short",
                          "South_Short",
                          "East_Short",
                          "West_Short",
                          "Detail_Dir_N",
                          "Detail_Dir_NE",
                          "Detail_Dir_E",
                          "Detail_Dir_SE",
                          "Detail_Dir_S",
                          "Detail_Dir_SW",
                          "Detail_Dir_W",
                          "Detail_Dir_NW",
                          "Detail_Dir_Same",
                          "TR_CoordsType_Real",
                          "TR_CoordsType_GCJ02",
                          "TR_CoordsType_Unknown",
                          "AssistCType_UTM_TT",
                          "AssistCType_MGRS_TT",
                          "AssistCType_PlusCode_TT",
                          "TR_Map_CoordsType_Undefined",
                          "TR_Map_CoordsType_WebMercatorChina",
                          "TR_Map_CoordsType_WebMercatorGrandChina",
                          "TR_Map_CoordsType_WebMercator",
                          "TR_Map_CoordsType_EPSG4326",
                          "Set_GPS_Accuracy_BestForNavigation",
                          "Set_GPS_Accuracy_Best",
                          "Set_GPS_Accuracy_NearestTenMeters",
                          "Set_GPS_Accuracy_HundredMeters",
                          "Set_GPS_Accuracy_Kilometer",
                          "Set_GPS_Accuracy_ThreeKilometers",
                          "TR_Coordinate_Format_TT_DegMinSec",
                          "TR_Coordinate_Format_TT_DegMin",
                          "TR_Coordinate_Format_TT_Deg"};
    auto bundle = platform::Bundle::main();
    for (const char* key : keys) {
        std::string value = bundle->localizedStringForKeyValueTable(key, std::nullopt);
        EXPECT_FALSE(value.empty()) << key;
        // A key missing from the table comes back as itself, so a value equal to its key means
        // that the text is missing.
        EXPECT_NE(value, key) << key;
    }
    // These are their own English texts, but must be in the table.
    for (const char* key : {"N/A", "Invalid", "None"})
        EXPECT_EQ(bundle->localizedStringForKeyValueTable(key, std::string("(missing)")), key);
    // The unknown projection takes the id.
    std::string unknown = F::stringFromMapProjectionID(7);
    EXPECT_NE(unknown.find('7'), std::string::npos) << unknown;
    // A percent sign left in the text would mean that the placeholder was not filled in.
    EXPECT_EQ(unknown.find('%'), std::string::npos) << unknown;
    EXPECT_EQ(TRStringFromMapProjectionID(12345), "EPSG:2345");
}
