#include <gtest/gtest.h>

#include <string>

#include "geometry/coordlist/TRCoordinateList.h"

namespace {

// The example line of the published encoded polyline algorithm.
const char* kExample = "_p~iF~ps|U_ulLnnqC_mqNvxq`@";

std::shared_ptr<TRCoordinateList> decode(std::string_view text, TRCoordinateType inChina = 1,
                                         TRCoordinateType outside = 0) {
    return TRCoordinateList::
        initWithGoogleEncodedStringCoordinateTypeForMainlandChinaCoordinateTypeForOutOfMainlandChinaGeometryType(
            text, inChina, outside, TRCoordinateListGeometryLine);
}

void expectPoints(const TRCoordinateList& list,
                  std::initializer_list<TRLocationCoordinate> points) {
    ASSERT_EQ(list.count(), points.size());
    uint32_t i = 0;
    for (const auto& point : points) {
        EXPECT_NEAR(list.recordCoordinateAtIndex(i).latitude, point.latitude, 1e-9) << i;
        EXPECT_NEAR(list.recordCoordinateAtIndex(i).longitude, point.longitude, 1e-9) << i;
        ++i;
    }
}

} // namespace

TEST(TRGooglePolyline, ThePublishedExampleDecodes) {
    auto list = TRCoordinateList::initWithGoogleEncodedStringCoordinateTypeGeometryType(
        kExample, TRCoordinateTypeReal, TRCoordinateListGeometryLine);
    ASSERT_TRUE(list);
    expectPoints(*list, {{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}});
    EXPECT_EQ(list->recordCoordinateType(), TRCoordinateTypeReal);
    EXPECT_EQ(list->geometryType(), TRCoordinateListGeometryLine);
    EXPECT_EQ(list->dimension(), TRCoordinateListDimension2D);
    EXPECT_GE(list->capacity(), 128u);
}

TEST(TRGooglePolyline, AnEmptyTextGivesNoList) {
    EXPECT_FALSE(decode(""));
    EXPECT_FALSE(TRCoordinateList::initWithGoogleEncodedStringCoordinateTypeGeometryType(
        std::string_view(), TRCoordinateTypeReal, TRCoordinateListGeometryLine));
}

// The decoder stops at the end of the text and keeps the whole points read
// before it; it never reads past the end.
TEST(TRGooglePolyline, ATextCutShortKeepsThePointsBeforeTheCut) {
    std::string example = kExample;
    struct Case {
        size_t length;
        size_t points;
    };
    // Point ends after 10, 18 and 27 characters; latitudes after 5, 14, 22.
    const Case cases[] = {{1, 0},  {4, 0},  {5, 0},  {9, 0},  {10, 1}, {12, 1},
                          {14, 1}, {17, 1}, {18, 2}, {22, 2}, {25, 2}, {26, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // A buffer of exactly that size, so that the sanitizer sees a read
        // past its end.
        std::unique_ptr<char[]> bytes(new char[c.length]);
        std::copy_n(example.data(), c.length, bytes.get());
        auto list = decode(std::string_view(bytes.get(), c.length));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->count(), c.points);
        if (c.points >= 2)
            expectPoints(*list, {{38.5, -120.2}, {40.7, -120.95}});
    }
}

TEST(TRGooglePolyline, TheTypeIsChosenOnceAtTheFirstPoint) {
    // Beijing then Paris, and the other way round.
    const char* fromBeijing = "_~orF_kmeUo`su@nkbwT";
    const char* fromParis = "o_diHo~iMn`su@okbwT";
    struct Case {
        const char* text;
        TRCoordinateType inChina;
        TRCoordinateType outside;
        TRCoordinateType expected;
    };
    const Case cases[] = {
        {fromBeijing, 1, 0, 1},   {fromParis, 1, 0, 0},   {fromBeijing, 100, 100, 1},
        {fromParis, 100, 100, 0}, {fromBeijing, 0, 0, 0}, {fromParis, 1, 1, 1},
        {fromBeijing, 100, 0, 1}, {fromParis, 1, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.text << " " << int(c.inChina) << "/" << int(c.outside));
        auto list = decode(c.text, c.inChina, c.outside);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->recordCoordinateType(), c.expected);
        // The numbers are taken as they are, whatever the type.
        expectPoints(
            *list, c.text == fromBeijing
                       ? std::initializer_list<TRLocationCoordinate>{{39.9, 116.4}, {48.85, 2.35}}
                       : std::initializer_list<TRLocationCoordinate>{{48.85, 2.35}, {39.9, 116.4}});
    }
}

TEST(TRGooglePolyline, HostileTextsStayBounded) {
    // Long runs of continuation characters, characters below the alphabet
    // and bytes above ASCII neither crash nor overflow.
    std::string runs(5000, '~');
    runs += "??";
    auto list = decode(runs);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 1u);
    auto low = decode(std::string("\x01\x02 !\"", 5));
    ASSERT_TRUE(low);
    EXPECT_EQ(low->count(), 2u);
    auto high = decode("\xff\xfe\xfd?");
    ASSERT_TRUE(high);
    EXPECT_EQ(high->count(), 0u);
    // A line longer than the first reservation grows.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "AA";
    auto grown = decode(many);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->count(), 300u);
}
