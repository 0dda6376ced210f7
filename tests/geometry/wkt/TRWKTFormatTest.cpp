/*
 * Checks reading and writing of points, lines and polygons as WKT text, together with the separate
 * text that holds a line's times. The text puts longitude first while the coordinates hold
 * latitude first, so the numbers swap places between input and expectation. Failures arrive
 * through a KSError and, where a test sets up the error log, are looked up there too. The file
 * also replaces the global operator new and delete, so that one test can measure the largest block
 * the reader asks for.
 */
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "geometry/wkt/TRWKTFormat.h"
#include "support/TestHome.h"

namespace {

// The largest block asked of operator new while a test watches: the reader
// must not size its arrays by what the text merely claims.
std::atomic<bool> watchingAllocations{false};
std::atomic<size_t> largestAllocation{0};

} // namespace

// This replaces operator new for the whole test program, so it has to work at any time and from
// any thread. It records sizes only while a test watches.
void* operator new(size_t size) {
    if (watchingAllocations.load()) {
        size_t seen = largestAllocation.load();
        // When the exchange fails it loads the current maximum into seen, so the loop ends once
        // this size is stored or another thread has stored one at least as large.
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    // operator new must not return null for a size of 0, which malloc may do, so at least one byte
    // is requested.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

// The blocks come from malloc above; the compiler cannot tell once these
// are inlined into callers of new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
    std::free(block);
}

// The compiler may call the sized or the unsized form, so both are replaced and both hand the
// block back to free.
void operator delete(void* block, size_t) noexcept {
    std::free(block);
}
#pragma GCC diagnostic pop

namespace {

constexpr float none = TRCoordinateAltitudeNone;

// Without any log content this gives an empty string, so a search for a message fails as an
// ordinary expectation.
std::string errorLogText() {
    auto content = KSApplicationErrorLogContent();
    return content ? std::string(content->begin(), content->end()) : std::string();
}

// Copies the index at which each part starts. A list that stores no such indexes gives an empty
// vector, which keeps null out of the pointer arithmetic below.
std::vector<uint32_t> partsOf(const TRCoordinateList& list) {
    if (!list.segmentIndexes())
        return {};
    return {list.segmentIndexes(), list.segmentIndexes() + list.segmentCount()};
}

// Reads a line or polygon with UTC as the time zone and real coordinates, the settings that most
// tests here share. Without a times argument the list is read as having no time column.
std::shared_ptr<TRCoordinateList> read(const std::string& text, KSError* error = nullptr,
                                       std::optional<std::string> times = std::nullopt) {
    return TRCoordinateListFromWKT(text, times, KSTimeZone::timeZoneForSecondsFromGMT(0),
                                   TRCoordinateTypeReal, error);
}

} // namespace

// Keywords are read in any case, and the letters after POINT decide what the third and fourth
// numbers mean.
TEST(TRWKTFormat, ReadsPoints) {
    KSError error;
    TRCoordinate3D p = TRCoordinate3DFromWKTPoint(std::string("POINT (2.35 48.85)"), &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(p, (TRCoordinate3D{{48.85, 2.35}, TRCoordinateTypeReal, none}));
    EXPECT_EQ(TRCoordinate3DFromWKTPoint(std::string("POINT Z (2.35 48.85 35)"), &error).altitude,
              35);
    // The 7 is a measure, not a height: it is read and dropped, and the altitude stays unknown.
    TRCoordinate3D m = TRCoordinate3DFromWKTPoint(std::string("point m(2.35 48.85 7)"), &error);
    EXPECT_EQ(m, (TRCoordinate3D{{48.85, 2.35}, TRCoordinateTypeReal, none}));
    // With ZM the third number is the altitude and the fourth is dropped. Exponents are accepted,
    // so 1e1 is longitude 10.
    TRCoordinate3D zm =
        TRCoordinate3DFromWKTPoint(std::string("POINT ZM (1e1 -2.5E0 3 4)"), &error);
    EXPECT_EQ(zm, (TRCoordinate3D{{-2.5, 10}, TRCoordinateTypeReal, 3}));
    EXPECT_FALSE(error);

    // Out of range, empty and other texts give the invalid point silently.
    for (const char* text : {"POINT (200 48)", "POINT EMPTY", "LINESTRING (0 0, 1 1)", ""}) {
        KSError e;
        TRCoordinate3D q = TRCoordinate3DFromWKTPoint(std::string(text), &e);
        EXPECT_EQ(q.type, TRCoordinateTypeInvalid) << text;
        EXPECT_EQ(q.latlng, TRLocationCoordinateInvalid) << text;
        EXPECT_FALSE(e) << text;
    }
    // The error pointer may be null, and a missing text gives the invalid point like an empty one.
    EXPECT_EQ(TRCoordinate3DFromWKTPoint(std::nullopt, nullptr).type, TRCoordinateTypeInvalid);

    // The log has to be set up before the bad texts are read, since each message is expected both
    // in the error and in the log.
    KSSetupApplicationErrorLog(std::string("errors.log"));
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"POINT 2 48", "WKT Point invalid format: lack of start brace"},
        {"POINT (2 x)", "WKT Point invalid format: invalid lat, lng value!"},
        {"POINT (2 48", "WKT Point invalid format: lack of end brace"},
    };
    for (const Bad& b : bad) {
        KSError e;
        TRCoordinate3D q = TRCoordinate3DFromWKTPoint(std::string(b.text), &e);
        EXPECT_EQ(q.type, TRCoordinateTypeInvalid) << b.text;
        EXPECT_EQ(e.domain(), "WKTFormatError") << b.text;
        EXPECT_EQ(e.code(), 4) << b.text;
        EXPECT_EQ(e.localizedDescription(), b.message);
        EXPECT_NE(errorLogText().find(b.message), std::string::npos);
    }
}

// Positions are written with six decimals and altitudes as whole numbers, so 120.4 becomes 120.
// The Z appears only when the altitude is known.
TEST(TRWKTFormat, WritesPoints) {
    EXPECT_EQ(TRWKTStringFromCoordinate3D({{41.9, 12.5}, TRCoordinateTypeReal, none}),
              "POINT (12.500000 41.900000)");
    EXPECT_EQ(TRWKTStringFromCoordinate3D({{41.9, 12.5}, TRCoordinateTypeReal, 120.4f}),
              "POINT Z (12.500000 41.900000 120)");
    EXPECT_EQ(TRWKTStringFromCoordinate3D({{41.9, 12.5}, TRCoordinateTypeInvalid, none}),
              "POINT EMPTY");
    // The position -180, -180 means no position, so it is written as empty even though the type
    // says real.
    EXPECT_EQ(TRWKTStringFromCoordinate3D({{-180, -180}, TRCoordinateTypeReal, none}),
              "POINT EMPTY");
}

TEST(TRWKTFormat, ReadsLinesAndPolygons) {
    KSError error;
    auto line = read("LINESTRING (0 0, 1 1, 2 2)", &error);
    ASSERT_TRUE(line);
    EXPECT_FALSE(error);
    EXPECT_EQ(line->count(), 3u);
    EXPECT_EQ(line->dimension(), TRCoordinateListDimension2D);
    EXPECT_EQ(line->geometryType(), TRCoordinateListGeometryLine);
    EXPECT_EQ(line->recordCoordinateAtIndex(2), (TRLocationCoordinate{2, 2}));

    // Z does not oblige every point to have an altitude: the second point has none and reads as
    // unknown, not as 0.
    auto z = read("LINESTRING Z (0 0 5, 1 1)", &error);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->dimension(), TRCoordinateListDimension3D);
    EXPECT_EQ(z->altitudeAtIndex(0), 5);
    EXPECT_EQ(z->altitudeAtIndex(1), none);

    auto zm = read("LineString ZM (10 20 1 99, 11 21 2 98)", &error);
    ASSERT_TRUE(zm);
    EXPECT_EQ(zm->altitudeAtIndex(1), 2);
    EXPECT_EQ(zm->recordCoordinateAtIndex(1), (TRLocationCoordinate{21, 11}));

    // All rings lie one after another in a single array, and the parts tell where each begins: the
    // outer ring at 0, the hole at 4. Index 5 is therefore the hole's second point, "2 1", with
    // latitude 1 and longitude 2.
    auto polygon = read("POLYGON ((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))", &error);
    ASSERT_TRUE(polygon);
    EXPECT_FALSE(error);
    EXPECT_EQ(polygon->count(), 8u);
    EXPECT_EQ(polygon->geometryType(), TRCoordinateListGeometryPolygon);
    EXPECT_EQ(partsOf(*polygon), (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(polygon->recordCoordinateAtIndex(5), (TRLocationCoordinate{1, 2}));

    // An empty geometry gives no list at all, rather than a list without points.
    EXPECT_FALSE(read("LINESTRING EMPTY", &error));
    EXPECT_FALSE(read("POLYGON EMPTY", &error));
    EXPECT_FALSE(TRCoordinateListFromWKT(std::nullopt, std::nullopt, std::nullopt, 0, &error));
}

// Code 1 means the text was refused by its type or outline, code 4 that scanning the numbers
// failed. The expected count in a message is the number of commas plus one, so three commas give
// 4. An error within a polygon's ring surfaces only as this mismatch of counts. Text quoted for an
// unsupported type is cut after 30 characters.
TEST(TRWKTFormat, RefusesWhatItCannotRead) {
    KSSetupApplicationErrorLog(std::string("errors.log"));
    struct Bad {
        const char* text;
        int64_t code;
        const char* message;
    } bad[] = {
        {"MULTIPOINT (1 1)", 1, "Not supported Type of WKT : MULTIPOINT (1 1)"},
        {"GEOMETRYCOLLECTION (POINT (1 1), POINT (2 2), POINT (3 3))", 1,
         "Not supported Type of WKT : GEOMETRYCOLLECTION (POINT (1 1"},
        {"POLYGON 0 0, 1 1", 1, "Invalid Format, WKT missing strat brace. POLYGON 0 0, 1 1"},
        {"POLYGON (0 0, 1 1)", 4,
         "Scanning WKT array failed, read count 0 can not match  expected count 2."},
        {"LINESTRING 0 0, 1 1", 4,
         "Scan WKT Geo array failed with invalid format of missing start brace."},
        {"LINESTRING (0 0, 1 x)", 4, "Scan WKT Geo array failed while invalid lng,lat"},
        {"LINESTRING (0 0 7, 1 1)", 4,
         "Scan WKT Geo array failed with invalid format of missing end brace."},
        {"POLYGON ((0 0, 1 1, 2 x, 0 0))", 4,
         "Scanning WKT array failed, read count 0 can not match  expected count 4."},
    };
    for (const Bad& b : bad) {
        KSError error;
        EXPECT_FALSE(read(b.text, &error)) << b.text;
        EXPECT_EQ(error.domain(), "WKTFormatError") << b.text;
        EXPECT_EQ(error.code(), b.code) << b.text;
        EXPECT_EQ(error.localizedDescription(), b.message) << b.text;
    }

    // More points than commas leave room for.
    std::vector<TRLocationCoordinate> coordinates(2);
    // The limit of 1 is tighter than the two slots of the array. The second point exceeds it, so
    // the scan returns 0 and reports code 2, whatever it had read by then.
    KSTextScanner scanner("(0 0, 1 1, 2 2) tail");
    KSError error;
    EXPECT_EQ(TRWKTScanCoordinateArray(scanner, coordinates.data(), nullptr, false, 0, 1, &error),
              0);
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.localizedDescription(),
              "Scan WKT Geo array failed while read 2 from 0 is larger than max allow count of 1");
    EXPECT_TRUE(scanner.scanString("tail")); // skipped past the array

    // A text of blanks has no points: nothing, and nothing to report.
    for (const char* blank : {"", "  \t\n"}) {
        KSError quiet;
        EXPECT_FALSE(read(blank, &quiet)) << '"' << blank << '"';
        EXPECT_FALSE(quiet) << '"' << blank << '"';
    }
}

// Times come as a text of their own, one for each point, and are stored as seconds since 1970.
// Both 22:13:20Z and an offset of +00:00 are understood.
TEST(TRWKTFormat, TimeArrays) {
    KSSetupApplicationErrorLog(std::string("errors.log"));
    KSError error;
    auto timed = read("LINESTRING (0 0, 1 1, 2 2)", &error,
                      std::string("2023-11-14T22:13:20Z,2023-11-14T22:13:30+00:00, garbage"));
    ASSERT_TRUE(timed);
    EXPECT_FALSE(error);
    // 5 is the dimension of a line that has times but no altitudes.
    EXPECT_EQ(timed->dimension(), 5);
    EXPECT_EQ(timed->timestampsAtIndex(0), 1700000000);
    EXPECT_EQ(timed->timestampsAtIndex(1), 1700000010);
    // A time that cannot be read becomes 0 and does not spoil its neighbours; only a wrong number
    // of times discards them all.
    EXPECT_EQ(timed->timestampsAtIndex(2), 0);

    // A wrong number of times is a warning: the line comes without times.
    auto warned = read("LINESTRING (0 0, 1 1, 2 2)", &error,
                       std::string("2023-11-14T22:13:20Z,2023-11-14T22:13:30Z"));
    // Here both a list and an error come back, so a caller must not take a set error to mean that
    // nothing was read.
    ASSERT_TRUE(warned);
    EXPECT_EQ(warned->dimension(), TRCoordinateListDimension2D);
    EXPECT_EQ(error.code(), 3);
    EXPECT_EQ(
        error.localizedDescription(),
        "Count in timeArrayText 2 not equal to wkt point count 3. The time array is ignored.");
    EXPECT_NE(errorLogText().find("The time array is ignored."), std::string::npos);

    // An empty or blank time column is no time column.
    KSError none;
    auto untimed = read("LINESTRING (0 0, 1 1)", &none, std::string(""));
    ASSERT_TRUE(untimed);
    EXPECT_FALSE(none);
    EXPECT_EQ(untimed->timestamps(), nullptr);
    auto blankTimes = read("LINESTRING (0 0, 1 1)", &none, std::string(" \t "));
    ASSERT_TRUE(blankTimes);
    EXPECT_FALSE(none);
    EXPECT_EQ(blankTimes->dimension(), TRCoordinateListDimension2D);

    // The zone changes only how a moment is written: an hour east of UTC, 22:13:20Z becomes
    // 23:13:20+01:00. The unreadable third time is stored as 0 and so appears as the start of 1970
    // in that zone.
    EXPECT_EQ(TRTimeArrayStringFromCoordinateList(timed.get(),
                                                  KSTimeZone::timeZoneForSecondsFromGMT(3600)),
              "2023-11-14T23:13:20+01:00,2023-11-14T23:13:30+01:00,1970-01-01T01:00:00+01:00");
    EXPECT_EQ(
        TRTimeArrayStringFromCoordinateList(timed.get(), KSTimeZone::timeZoneForSecondsFromGMT(0)),
        "2023-11-14T22:13:20Z,2023-11-14T22:13:30Z,1970-01-01T00:00:00Z");
    // A list without times gives no text, not an empty one, and so does a null list.
    EXPECT_FALSE(TRTimeArrayStringFromCoordinateList(untimed.get(), std::nullopt));
    EXPECT_FALSE(TRTimeArrayStringFromCoordinateList(nullptr, std::nullopt));

    // A time past every calendar has no text: it is written as no time, as
    // an unreadable time reads, and what is written reads back the same.
    const std::optional<KSTimeZone> utc = KSTimeZone::timeZoneForSecondsFromGMT(0);
    // In both vectors the last stamp is one that cannot be written, because the checks below look
    // at the end of the text and at the last point.
    for (std::vector<double> stamps :
         {std::vector<double>{1e16}, {1700000000, 1e300, double(NAN)}}) {
        std::vector<TRLocationCoordinate> points(stamps.size(), TRLocationCoordinate{1, 2});
        // The full name is needed here: within this test, none is an error object that hides the
        // altitude constant.
        std::vector<float> altitudes(stamps.size(), TRCoordinateAltitudeNone);
        TRCoordinateList far(points.data(), TRCoordinateTypeReal, altitudes.data(), stamps.data(),
                             TRCoordinateListDimension4D, TRCoordinateListGeometryLine,
                             uint32_t(stamps.size()));
        std::optional<std::string> written = TRTimeArrayStringFromCoordinateList(&far, utc);
        ASSERT_TRUE(written);
        EXPECT_TRUE(written->ends_with("1970-01-01T00:00:00Z")) << *written;
        KSError quiet;
        auto back = TRCoordinateListFromWKT(TRWKTStringFromCoordinateList(&far), written, utc,
                                            TRCoordinateTypeReal, &quiet);
        ASSERT_TRUE(back);
        EXPECT_FALSE(quiet);
        EXPECT_EQ(back->timestampsAtIndex(stamps.size() - 1), 0);
        // Writing the list that was read must give the same text again, so the replacement by 0
        // happens once and then stays stable.
        EXPECT_EQ(TRTimeArrayStringFromCoordinateList(back.get(), utc), written);
    }

    // Three times against a limit of 1 are refused as a whole: the result is 0, not the one time
    // that would fit.
    std::vector<double> times(2);
    KSError tooMany;
    EXPECT_EQ(TRWKTScanTimeArray("2020-01-01,2020-01-02,2020-01-03", times.data(), std::nullopt, 0,
                                 1, &tooMany),
              0);
    EXPECT_EQ(tooMany.code(), 4);
}

// In the constructor calls the number before the geometry type is the dimension, 1 for plain
// positions and 3 with altitudes; geometry 2 is a line and 3 a polygon. Points are given latitude
// first, so {0, 4} is written as "4 0".
TEST(TRWKTFormat, WritesLinesAndPolygons) {
    TRLocationCoordinate points[] = {{0, 0}, {0, 4}, {4, 4}, {0, 0},
                                     {1, 1}, {1, 2}, {2, 2}, {1, 1}};
    std::vector<uint32_t> starts = {0, 4};
    TRCoordinateList polygon(points, TRCoordinateTypeReal, nullptr, nullptr, 1, 3, 8, 2,
                             starts.data());
    EXPECT_EQ(
        TRWKTStringFromCoordinateList(&polygon),
        "POLYGON ((0.000000 0.000000, 4.000000 0.000000, 4.000000 4.000000, 0.000000 0.000000), "
        "(1.000000 1.000000, 2.000000 1.000000, 2.000000 2.000000, 1.000000 1.000000))");
    // Without part starts all the points form one ring.
    TRCoordinateList ring(points, TRCoordinateTypeReal, nullptr, nullptr, 1, 3, 4);
    EXPECT_EQ(
        TRWKTStringFromCoordinateList(&ring),
        "POLYGON ((0.000000 0.000000, 4.000000 0.000000, 4.000000 4.000000, 0.000000 0.000000))");

    // Once one altitude is known the line is written with Z, and a point whose altitude is unknown
    // gets 0. 12.6 is rounded to 13, not cut to 12.
    float altitudes[] = {none, 12.6f};
    TRCoordinateList lifted(points, TRCoordinateTypeReal, altitudes, nullptr, 3, 2, 2);
    EXPECT_EQ(TRWKTStringFromCoordinateList(&lifted),
              "LINESTRING Z (0.000000 0.000000 0, 4.000000 0.000000 13)");
    // Room for altitudes but none known: no "Z" and no made-up zeros.
    float unknown[] = {none, none};
    TRCoordinateList flat(points, TRCoordinateTypeReal, unknown, nullptr, 3, 2, 2);
    EXPECT_EQ(TRWKTStringFromCoordinateList(&flat),
              "LINESTRING (0.000000 0.000000, 4.000000 0.000000)");

    TRCoordinateList emptyPolygon(0, 1, 3);
    EXPECT_EQ(TRWKTStringFromCoordinateList(&emptyPolygon), "POLYGON EMPTY");
    TRCoordinateList emptyLine(0, 1, 2);
    EXPECT_EQ(TRWKTStringFromCoordinateList(&emptyLine), "LINESTRING EMPTY");
    // Geometry 9 is neither a line nor a polygon, so there is no text, unlike the EMPTY text of a
    // known geometry without points.
    TRCoordinateList other(points, TRCoordinateTypeReal, nullptr, nullptr, 1, 9, 2);
    EXPECT_FALSE(TRWKTStringFromCoordinateList(&other));
    // Stored blobs whose mask has no coordinates (twelve bytes claiming 2^32
    // - 1 points) have no positions: they once became gigabytes of
    // "-180.000000 -180.000000".
    struct NoCoordinates {
        std::vector<uint8_t> blob;
        const char* text;
    } noCoordinates[] = {
        {{1, 0, 0, 2, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}, "LINESTRING EMPTY"},
        {{1, 0, 0, 3, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}, "POLYGON EMPTY"},
        {{1, 0, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x41}, "POLYGON EMPTY"},
    };
    for (const NoCoordinates& k : noCoordinates) {
        // The geometry type passed here is 0, so whether the text says LINESTRING or POLYGON is
        // decided by the blob itself.
        auto list = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
            k.blob, TRCoordinateTypeReal, 0);
        ASSERT_TRUE(list) << k.text;
        EXPECT_EQ(TRWKTStringFromCoordinateList(list.get()), k.text);
    }
    EXPECT_FALSE(TRWKTStringFromCoordinateList(nullptr));

    // What is written reads back the same.
    KSError error;
    auto back = read(*TRWKTStringFromCoordinateList(&polygon), &error);
    ASSERT_TRUE(back);
    // Comparing the encoded form covers positions, parts and types at once. It can be exact
    // because whole numbers lose nothing in six decimals.
    EXPECT_EQ(back->encodedData(), polygon.encodedData());
}

// Parts without points (a ring emptied by editing, starts past the points)
// are left out: "()" is no ring, and readers refuse it.
TEST(TRWKTFormat, WritesNoEmptyRings) {
    TRLocationCoordinate points[] = {{0, 0}, {0, 4}, {4, 4}, {0, 0},
                                     {1, 1}, {1, 2}, {2, 2}, {1, 1}};
    const std::string twoRings =
        "POLYGON ((0.000000 0.000000, 4.000000 0.000000, 4.000000 4.000000, 0.000000 0.000000), "
        "(1.000000 1.000000, 2.000000 1.000000, 2.000000 2.000000, 1.000000 1.000000))";
    const std::string oneRing = "POLYGON ((0.000000 0.000000, 4.000000 0.000000, 4.000000 "
                                "4.000000, 0.000000 0.000000))";
    // A part runs from its start to the next one, the last part to the end of the points. Starts
    // 0, 4, 4, 8, 8 over 8 points give 0-4, 4-4, 4-8, 8-8 and 8-8, of which two have points. With
    // 4 points and starts 0, 9 the first part ends at 4 and the second holds nothing.
    struct Case {
        const char* name;
        uint32_t count;
        std::vector<uint32_t> starts;
        std::string text;
    } cases[] = {
        {"empty first parts", 8, {0, 0, 0, 4}, twoRings},
        {"empty parts between and after", 8, {0, 4, 4, 8, 8}, twoRings},
        {"a part reaching past the points", 4, {0, 9}, oneRing},
        {"all parts past the points", 4, {5, 9}, "POLYGON EMPTY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRCoordinateList polygon(points, TRCoordinateTypeReal, nullptr, nullptr, 1, 3, c.count,
                                 uint32_t(c.starts.size()), c.starts.data());
        std::optional<std::string> text = TRWKTStringFromCoordinateList(&polygon);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
        // Reading back gives clean starts 0 and 4, whatever empty parts the original list had.
        if (c.text == twoRings) {
            KSError error;
            auto back = read(*text, &error);
            ASSERT_TRUE(back) << error.localizedDescription();
            EXPECT_EQ(partsOf(*back), (std::vector<uint32_t>{0, 4}));
        }
    }
}

// The reader's arrays grow with the points it reads, not with the commas
// the text holds: a text of commas costs no more than the text itself.
TEST(TRWKTFormat, ArraysGrowWithThePointsRead) {
    // Each text breaks off in a different way: after a point with altitude, inside a polygon's
    // ring and at a number that cannot be read. About a million commas follow, which would mean as
    // many points if they were believed.
    for (const char* start : {"LINESTRING Z (1 2 3", "POLYGON ((1 2, 3 4", "LINESTRING (1 2, x"}) {
        SCOPED_TRACE(start);
        std::string text = start + std::string(1 << 20, ',') + ")";
        KSError error;
        // The maximum is cleared before watching begins, and the text is built earlier still, so
        // neither counts. Watching ends before the expectations, whose own allocations would
        // otherwise be recorded.
        largestAllocation.store(0);
        watchingAllocations.store(true);
        auto list = read(text, &error);
        watchingAllocations.store(false);
        EXPECT_FALSE(list);
        EXPECT_EQ(error.code(), 4);
        // The scanner's UTF-16 copy of the text is the largest block.
        EXPECT_LE(largestAllocation.load(), 3 * text.size());
    }
}

// Python's own parsing of our text gives the same numbers, rings and order.
TEST(TRWKTFormat, TextParsesInPython) {
    TRLocationCoordinate points[] = {{48.858370, 2.294481},
                                     {-33.856784, 151.215297},
                                     {40.689247, -74.044502},
                                     {48.858370, 2.294481}};
    // 35.4 checks that the altitude is rounded to 35, and -2 that a negative one keeps its sign.
    float altitudes[] = {35.4f, 4, -2, 35.4f};
    TRCoordinateList polygon(points, TRCoordinateTypeReal, altitudes, nullptr, 3, 3, 4);
    std::string text = *TRWKTStringFromCoordinateList(&polygon);
    // The pattern must match the whole text, and unpacking each point into three names fails if a
    // number is missing or extra. The script prints latitude first, turning the text's order back
    // into that of the points above.
    std::string program = R"(
import re, sys
t = sys.stdin.read()
m = re.fullmatch(r'POLYGON Z \(\((.*)\)\)', t)
pts = [tuple(float(v) for v in p.split()) for p in m.group(1).split(', ')]
for lng, lat, alt in pts: print('%.6f %.6f %d' % (lat, lng, alt))
)";
    EXPECT_EQ(tervio::test::runPython(program, text),
              "48.858370 2.294481 35\n-33.856784 151.215297 4\n40.689247 -74.044502 -2\n"
              "48.858370 2.294481 35\n");
}
