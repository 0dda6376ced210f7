/*
 * Checks how numeric property ids decide the type of a value: first the id-to-type lookup itself,
 * then the functions that turn stored bytes or typed arguments into a DTValue through it, and last
 * the titles. An id that is not in the catalogue has raw type 0, and the later tests lean on that.
 * Conversions that should be silent and those that should complain are told apart by takeLog,
 * which hands over the logged lines and empties the log.
 */
#include "model/property/TRSystemProperty.h"

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "PropertyTestSupport.h"

namespace {

using property_test::LoggedTest;

// Copies the object's bytes in the machine's own byte order, so n must not exceed the size of what
// p points to.
platform::Bytes bytesOf(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return platform::Bytes(b, b + n);
}

class SystemPropertyTest : public LoggedTest {};

TEST_F(SystemPropertyTest, RawTypesOfIds) {
    // The zero cases sit beside known ids (119 after 118, 250 before 251, 703 after 702, 804 after
    // 803), so a range that is one too wide shows up.
    const std::vector<std::pair<uint64_t, DTValueRawType>> cases = {
        {1, 15},   {2, 1},    {10, 4},    {106, 1},
        {118, 1},  {200, 1},  {201, 12},  {210, 12},
        {211, 12}, {220, 4},  {251, 4},   {252, 4},
        {333, 1},  {399, 1},  {600, 1},   {700, 4},
        {701, 4},  {702, 4},  {803, 1},   {0, 0},
        {5, 0},    {119, 0},  {250, 0},   {703, 0},
        {804, 0},  {9999, 0}, {10000, 0}, {std::numeric_limits<uint64_t>::max(), 0}};
    for (auto [id, type] : cases)
        EXPECT_EQ(rawTypeForSystemPropertyID(id), type) << id;
}

TEST_F(SystemPropertyTest, CatalogueHoldsExactlyTheBuiltInIds) {
    const std::vector<uint64_t> expected = {
        1,   2,   3,   4,   10,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
        110, 111, 112, 113, 114, 115, 116, 117, 118, 200, 201, 210, 211, 220, 225,
        226, 227, 251, 252, 300, 310, 311, 312, 313, 314, 315, 320, 321, 322, 330,
        331, 332, 333, 399, 400, 600, 700, 701, 702, 800, 801, 802, 803};
    std::vector<uint64_t> known;
    // The sweep collects ids in ascending order and compares whole vectors, so the expected list
    // must stay sorted, and an id added to or dropped from the catalogue fails here.
    for (uint64_t id = 0; id <= 20000; ++id)
        if (rawTypeForSystemPropertyID(id) != DTValueRawTypeNull)
            known.push_back(id);
    EXPECT_EQ(known, expected);
}

TEST_F(SystemPropertyTest, StoredBlobsAreReadInTheIdsRawType) {
    int32_t offset = -3600;
    double start = 1625356800.25;
    platform::Bytes four = bytesOf(&offset, 4);
    platform::Bytes eight = bytesOf(&start, 8);

    // Four bytes cannot fill the double of id 201. The answer is a present but default DTValue,
    // unlike the nullopt below for an absent blob or an unknown id.
    EXPECT_EQ(valueFromUserSystemPropertyBlobOfPropertyID(four, 201), DTValue());
    std::optional<DTValue> zone = valueFromUserSystemPropertyBlobOfPropertyID(four, 10);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->rawValueType(), DTValueRawTypeInt32);
    EXPECT_EQ(zone->intentValueType(), DTValueIntentTypeInteger);
    EXPECT_EQ(zone->int32ValueWithDefaultValue(0), -3600);

    std::optional<DTValue> time = valueFromUserSystemPropertyBlobOfPropertyID(eight, 201);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->intentValueType(), DTValueIntentTypeNumber);
    // Exact equality is meant: a detour through float would round this value to a multiple of 128.
    EXPECT_EQ(time->doubleValueWithDefaultValue(0), start);

    // Texts and blobs take any length, the empty one included.
    platform::Bytes note = {'h', 'i'};
    EXPECT_EQ(valueFromUserSystemPropertyBlobOfPropertyID(note, 2)->stringValue(), "hi");
    platform::Bytes none;
    EXPECT_EQ(valueFromUserSystemPropertyBlobOfPropertyID(none, 1), DTValue::blobValueOf(none));

    EXPECT_EQ(valueFromUserSystemPropertyBlobOfPropertyID(std::nullopt, 2), std::nullopt);
    EXPECT_EQ(valueFromUserSystemPropertyBlobOfPropertyID(note, 5), std::nullopt);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(SystemPropertyTest, TypedValuesOnlyForTheirOwnRawType) {
    EXPECT_EQ(doubleValueOfSystemPropertyIDValue(210, 65.5), DTValue::doubleValueOf(65.5));
    EXPECT_EQ(int32ValueOfSystemPropertyIDValue(702, 3), DTValue::int32ValueOf(3));
    EXPECT_EQ(stringValueOfSystemPropertyIDValue(600, "[a] > 1"),
              DTValue::stringValueOf("[a] > 1"));
    platform::Bytes region(33, 7);
    EXPECT_EQ(blobValueOfSystemPropertyIDValue(1, region), DTValue::blobValueOf(region));
    EXPECT_TRUE(takeLog().empty());

    // A mismatch yields a null value and one log line naming the id and the type asked for;
    // unknown id 5 is treated like a known id of another type.
    EXPECT_TRUE(doubleValueOfSystemPropertyIDValue(2, 1).isNull());
    EXPECT_TRUE(int32ValueOfSystemPropertyIDValue(201, 1).isNull());
    EXPECT_TRUE(stringValueOfSystemPropertyIDValue(10, "x").isNull());
    EXPECT_TRUE(stringValueOfSystemPropertyIDValue(5, "x").isNull());
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"System property of id 2 should not have double value.",
                                        "System property of id 201 should not have int value.",
                                        "System property of id 10 should not have string value.",
                                        "System property of id 5 should not have string value."}));
    // A blob for a text property is refused without a log line.
    EXPECT_TRUE(blobValueOfSystemPropertyIDValue(2, region).isNull());
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(SystemPropertyTest, TitlesByKey) {
    EXPECT_EQ(TRSystemPropertyTitle(2), "Notes");
    // Keys without a text read as themselves.
    EXPECT_EQ(TRSystemPropertyTitle(210), "Detail_Title_Duration");
    EXPECT_EQ(TRSystemPropertyTitle(333), TRSystemPropertyTitle(320));
    // No title does not mean no property: 10, 106, 600, 700 and 803 are in the catalogue, while 5
    // and 10000 are not.
    for (uint64_t id : {10, 106, 600, 700, 803, 5, 10000})
        EXPECT_EQ(TRSystemPropertyTitle(id), std::nullopt) << id;
}

} // namespace
