/*
 * Checks relations, which pair a property definition with a DTValue, through their typed setters
 * and getters and the three texts made from the value: for display, for export and for JSON. A
 * test typically builds a relation with the helper relation(), gives it a value, and reads back
 * the stored value, the texts or the log. The definition's value type decides what a call does,
 * and a setter that doesn't suit it leaves a null value and logs a line. Python gives a second
 * reading of dates and JSON, so those tests need an interpreter that runPython can start.
 */
#include "model/property/TRPropertyRelationItem.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PropertyTestSupport.h"
#include "foundation/collections/KSArrayExtension.h"
#include "platform/Format.h"
#include "platform/Locale.h"
#include "support/TestHome.h"

namespace {

using property_test::ScopedTimeZone;

class PropertyRelationTest : public property_test::LoggedTest {
protected:
    // Without a value the relation starts out null, ready for a setter. The relations made here
    // have a definition of their own with id 10001 and name "p"; the search and copy tests at the
    // end rely on these.
    static std::shared_ptr<TRPropertyRelationItem> relation(TRPropertyValueType valueType,
                                                            const DTValue& value = DTValue()) {
        auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            10001, TRItemPropertyTypeUserDefine, valueType, "p");
        return TRPropertyRelationItem::relationWithPropertyAndValue(property, &value);
    }
};

// Python's own reading of a time as the exported text.
std::string pythonUTCText(double seconds, const char* format) {
    // The input is the seconds on the first line and the format after it, split once. Adding a
    // timedelta to an aware UTC epoch keeps the local zone out and also works for times before
    // 1970. "%.0f" writes no decimals, which int() would refuse, and the empty end keeps a line
    // break out of the compared text.
    return tervio::test::runPython(
        "import sys, datetime\n"
        "s, f = sys.stdin.read().split('\\n', 1)\n"
        "t = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + "
        "datetime.timedelta(seconds=int(s))\n"
        "print(t.strftime(f), end='')\n",
        KSFormat("%.0f\n%s", seconds, format));
}

TEST_F(PropertyRelationTest, TimestampsAreWholeSecondsExportedInUTC) {
    // The device zone must not reach the exported texts.
    ScopedTimeZone zone("Asia/Kolkata");
    struct Row {
        TRPropertyValueType valueType;
        double seconds;
        const char* stored;
        DTValueIntentType intent;
        const char* exported;
    };
    // Seconds are rounded to the nearest whole one, so .6 goes up, .4 goes down and -0.6 becomes
    // -1, the last second of 1969. The half in 951782399.5 goes up, into the leap day of 2000. A
    // date keeps its time of day in the stored seconds: 1625443199 is 23:59:59 UTC on July 4,
    // which in the zone set above is already July 5, so an export in local time would show the
    // wrong day.
    const std::vector<Row> rows = {
        {15, 1625356800.6, "1625356801", 7, "2021-07-04T00:00:01Z"},
        {15, 1625356800.4, "1625356800", 7, "2021-07-04T00:00:00Z"},
        {15, -0.6, "-1", 7, "1969-12-31T23:59:59Z"},
        {15, 951782399.5, "951782400", 7, "2000-02-29T00:00:00Z"},
        {14, 1625356800.6, "1625356801", 6, "2021-07-04"},
        {14, 1625443199.0, "1625443199", 6, "2021-07-04"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        auto rel = relation(r.valueType);
        rel->setTimestampValue(r.seconds);
        EXPECT_EQ(rel->value(), DTValue::stringValueOfIntentValueType(r.stored, r.intent));
        // The getter returns the rounded seconds, not the fraction that was passed in.
        EXPECT_EQ(rel->timestampValue(), std::stod(r.stored));
        EXPECT_FALSE(rel->hasNullValue());
        std::optional<std::string> exported = rel->formattedPropertyValueForExporting();
        EXPECT_EQ(exported, r.exported);
        // Type 15 is exported with its time and a Z for UTC, type 14 as the bare date.
        const char* format = r.valueType == 15 ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d";
        EXPECT_EQ(exported, pythonUTCText(std::stod(r.stored), format));
    }
    EXPECT_TRUE(takeLog().empty());
}

// Exported and script texts of numbers keep "." whatever the user's region,
// also numbers and dates an earlier release stored with a decimal comma;
// only the display text follows the region.
TEST_F(PropertyRelationTest, NumbersLeaveWithAPointInEveryRegion) {
    // The destructor takes the region back however the test ends, so that later tests don't run
    // with a decimal comma.
    struct RegionReset {
        ~RegionReset() { platform::setCurrentLocaleIdentifier(std::nullopt); }
    } regionReset;
    struct Row {
        TRPropertyValueType valueType;
        DTValue value;
        const char* shown; // in the German region
        const char* exported;
        const char* json;
    };
    // Type 7 holds a double, so its display text is made anew with the region's comma. Type 13
    // holds text and is shown as stored, whether that has a point or a comma, but its comma
    // becomes a point on export and in JSON. In dates the fraction after the comma is dropped:
    // "1700000000,5" is exported as second 1700000000, while JSON keeps the stored text in quotes.
    // Plain text of type 1 isn't a number, so "2,5" stays untouched.
    const std::vector<Row> rows = {
        {7, DTValue::doubleValueOf(2.5), "2,5", "2.5", "2.5"},
        {7, DTValue::doubleValueOf(-1700000000.25), "-1700000000,25", "-1700000000.25",
         "-1700000000.25"},
        {13, DTValue::numberStringValueOf("2.5"), "2.5", "2.5", "2.5"},
        {13, DTValue::numberStringValueOf("2,5"), "2,5", "2.5", "2.5"},
        {13, DTValue::numberStringValueOf("-0,75"), "-0,75", "-0.75", "-0.75"},
        // Perhaps a thousand grouped: left as the text it is.
        {13, DTValue::numberStringValueOf("1,234"), "1,234", "1,234", "\"1,234\""},
        {15, DTValue::stringValueOfIntentValueType("1700000000,5", 7), "2023-11-14 22:13:20",
         "2023-11-14T22:13:20Z", "\"1700000000,5\""},
        {14, DTValue::stringValueOfIntentValueType("1700006400,0", 6), "2023-11-15", "2023-11-15",
         "\"1700006400,0\""},
        {1, DTValue::stringValueOf("2,5"), "2,5", "2,5", "\"2,5\""},
    };
    // Both regions write a decimal comma, and the display groups no digits, so a single column of
    // shown texts fits both.
    for (const char* region : {"de_DE", "fr_FR"}) {
        platform::setCurrentLocaleIdentifier(std::string(region));
        for (const Row& r : rows) {
            SCOPED_TRACE(KSFormat("%s %@", region, r.value.description()));
            auto rel = relation(r.valueType, r.value);
            EXPECT_EQ(rel->formattedPropertyValue(), r.shown);
            EXPECT_EQ(rel->formattedPropertyValueForExporting(), r.exported);
            EXPECT_EQ(rel->formattedPropertyValueForJSON(), r.json);
        }
    }
}

TEST_F(PropertyRelationTest, TimestampsRefusedWhereTheyDoNotBelong) {
    auto text = relation(1);
    // The refused setter leaves the value null and names the value type in the log.
    text->setTimestampValue(1625356800.6);
    EXPECT_TRUE(text->value().isNull());
    EXPECT_TRUE(text->hasNullValue());
    // Taking the log here keeps this line out of the count after the loop below.
    EXPECT_EQ(takeLog(), std::vector<std::string>{"Set a date to property with value type: 1"});

    // No time at all is no value, not the text "nan".
    auto date = relation(15, DTValue::stringValueOfIntentValueType("5", 7));
    for (double t : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        date->setTimestampValue(t);
        EXPECT_TRUE(date->value().isNull());
    }
    // There is one line for NaN and one for infinity.
    EXPECT_EQ(takeLog().size(), 2u);
    // A null date reads as 0, which is also the timestamp of the start of 1970; hasNullValue()
    // tells the two apart.
    EXPECT_EQ(date->timestampValue(), 0);
    EXPECT_EQ(date->formattedPropertyValueForExporting(), std::nullopt);

    // A stored text that is no number gives no date.
    auto garbled = relation(15, DTValue::stringValueOfIntentValueType("soon", 7));
    EXPECT_EQ(garbled->formattedPropertyValueForExporting(), std::nullopt);
    EXPECT_EQ(garbled->timestampValue(), 0);
}

TEST_F(PropertyRelationTest, BooleansAndIds) {
    auto flag = relation(12);
    // The setter stores the texts "1" and "0", not "true" and "false".
    flag->setBooleanValue(true);
    EXPECT_EQ(flag->value(), DTValue::booleanStringValueOf("1"));
    EXPECT_TRUE(flag->booleanValue());
    flag->setBooleanValue(false);
    EXPECT_EQ(flag->value(), DTValue::booleanStringValueOf("0"));
    EXPECT_FALSE(flag->booleanValue());

    auto photo = relation(20);
    photo->setImageIDValue(10007);
    EXPECT_EQ(photo->value(), DTValue::uint64ValueOf(10007));
    EXPECT_EQ(photo->imageIDValue(), 10007u);
    EXPECT_FALSE(photo->hasNullValue());
    // Id 0 stands for no photo, so setting it stores a null value and not the number 0.
    photo->setImageIDValue(0);
    EXPECT_TRUE(photo->value().isNull());
    EXPECT_TRUE(photo->hasNullValue());
    // An id 0 that arrived from elsewhere counts as no photo.
    EXPECT_TRUE(relation(20, DTValue::uint64ValueOf(0))->hasNullValue());

    auto file = relation(21);
    file->setFileIDValue(10009);
    EXPECT_EQ(file->fileIDValue(), 10009u);
    EXPECT_TRUE(relation(21, DTValue::uint64ValueOf(0))->hasNullValue());
    // Calls that suit the value type log nothing, and neither does asking about an id of 0. The
    // log is empty from here, ready for the mismatched calls below.
    EXPECT_TRUE(takeLog().empty());

    EXPECT_EQ(photo->fileIDValue(), 0u);
    // A setter of the wrong kind isn't ignored: the file had id 10009, and the refused image id
    // leaves it null.
    file->setImageIDValue(5);
    EXPECT_TRUE(file->value().isNull());
    flag->setFileIDValue(5);
    photo->setBooleanValue(true);
    EXPECT_TRUE(photo->value().isNull());
    // The lines come in the order of the calls above, so moving a call means moving its line.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"Get a file from property with value type: 20",
                                                   "Set a media to property with value type: 21",
                                                   "Set a file to property with value type: 12",
                                                   "Set a bool to property with value type: 20"}));

    // The static helpers follow the same convention: a null pointer reads as id 0, and id 0 turns
    // into a null value.
    EXPECT_EQ(TRPropertyRelationItem::imageIDFromValue(nullptr), 0u);
    EXPECT_EQ(TRPropertyRelationItem::fileIDFromValue(nullptr), 0u);
    EXPECT_TRUE(TRPropertyRelationItem::valueOfFileID(0).isNull());
}

TEST_F(PropertyRelationTest, NumbersByValueType) {
    struct Row {
        TRPropertyValueType valueType;
        DTValue value;
        int64_t integer;
        double number;
    };
    // Each getter serves its own kinds and gives 0 for the others without converting: 2.5 has no
    // integer reading, 12 no double one, and the text "7" neither. 99999999999 doesn't fit into 32
    // bits, so the integer getter has to stay 64 bits wide, and it skips the blanks around the
    // digits.
    const std::vector<Row> rows = {
        {11, DTValue::integerStringValueOf("12"), 12, 0},
        {11, DTValue::integerStringValueOf(" 99999999999 "), 99999999999, 0},
        {2, DTValue::int32ValueOf(-40), -40, 0},
        {13, DTValue::numberStringValueOf("2.5"), 0, 2.5},
        {7, DTValue::doubleValueOf(-0.25), 0, -0.25},
        {11, DTValue(), 0, 0},
        {1, DTValue::stringValueOf("7"), 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.valueType);
        auto rel = relation(r.valueType, r.value);
        EXPECT_EQ(rel->intValue(), r.integer);
        EXPECT_EQ(rel->doubleValue(), r.number);
    }
}

TEST_F(PropertyRelationTest, FormattedTextsSetAndShown) {
    auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(10001, 2, 11, "count");
    auto rel = TRPropertyRelationItem::relationWithPropertyAndFormattedString(property, "12");
    EXPECT_EQ(rel->value(), DTValue::integerStringValueOf("12"));
    EXPECT_EQ(rel->formattedPropertyValue(), "12");
    EXPECT_EQ(rel->formattedPropertyValueForExporting(), "12");
    // For an integer an empty entered text clears the value, the same as passing no text does
    // further down.
    rel->setPropertyValueWithFormattedString("");
    EXPECT_TRUE(rel->hasNullValue());
    EXPECT_EQ(rel->formattedPropertyValue(), std::nullopt);
    EXPECT_EQ(rel->formattedPropertyValueForExporting(), std::nullopt);
    // The JSON text of a null value is the word null, where the other two texts are missing, so it
    // can be put into a document without a check.
    EXPECT_EQ(rel->formattedPropertyValueForJSON(), "null");
    rel->setPropertyValueWithFormattedString(std::nullopt);
    EXPECT_TRUE(rel->hasNullValue());

    // An empty text is a value.
    auto empty = relation(1, DTValue::stringValueOf(""));
    EXPECT_FALSE(empty->hasNullValue());
    EXPECT_EQ(empty->formattedPropertyValueForJSON(), "\"\"");

    ScopedTimeZone zone("America/New_York");
    auto stamp = relation(15);
    stamp->setTimestampValue(1625356801);
    // New York is four hours behind UTC in July, so a display in local time would give 20:00:01 on
    // July 3. The shown text is in UTC, like the export.
    EXPECT_EQ(stamp->formattedPropertyValue(), "2021-07-04 00:00:01");
    // In JSON a date stays the quoted seconds and isn't turned into a readable date.
    EXPECT_EQ(stamp->formattedPropertyValueForJSON(), "\"1625356801\"");
}

TEST_F(PropertyRelationTest, JSONTextsReadByPython) {
    // The order must match the expected lines below. JSON allows no plus sign or leading zeros, so
    // " +007 " has to be cleaned to 7, while the 30 digits must pass through without a 64-bit
    // type. Texts that don't fit their type, such as "twelve", "maybe" and the Arabic-Indic
    // digits, become quoted strings. NaN has no JSON form and becomes null.
    std::vector<std::shared_ptr<TRPropertyRelationItem>> relations = {
        relation(1, DTValue::stringValueOf("say \"hi\" \\ / \n\t\x01 é 名")),
        relation(11, DTValue::integerStringValueOf(" +007 ")),
        relation(11, DTValue::integerStringValueOf("-0")),
        relation(11, DTValue::integerStringValueOf("123456789012345678901234567890")),
        relation(11, DTValue::integerStringValueOf("twelve")),
        relation(13, DTValue::numberStringValueOf("-00.50")),
        relation(13, DTValue::numberStringValueOf("\xD9\xA1\xD9\xA2")), // Arabic-Indic 12
        relation(12, DTValue::booleanStringValueOf("yes")),
        relation(12, DTValue::booleanStringValueOf("maybe")),
        relation(2, DTValue::int32ValueOf(-5)),
        relation(7, DTValue::doubleValueOf(2.5)),
        relation(7, DTValue::doubleValueOf(std::nan(""))),
        relation(20, DTValue::uint64ValueOf(18446744073709551615u)),
        relation(15, DTValue::stringValueOfIntentValueType("1625356801", 7)),
        relation(1),
    };
    std::string array = "[";
    // The separator goes before each entry but the first, as JSON allows no trailing comma.
    for (size_t i = 0; i < relations.size(); ++i)
        array += (i ? ",\n" : "") + relations[i]->formattedPropertyValueForJSON();
    array += "]";
    // The whole array is parsed at once, so a single malformed entry, such as a raw control
    // character in a string, would fail the read. Printing one value per line makes the mismatch
    // easy to place.
    std::string read = tervio::test::runPython("import sys, json\n"
                                               "for v in json.loads(sys.stdin.read()):\n"
                                               "    print(json.dumps(v))\n",
                                               array);
    EXPECT_EQ(read, "\"say \\\"hi\\\" \\\\ / \\n\\t\\u0001 \\u00e9 \\u540d\"\n"
                    "7\n"
                    "0\n"
                    "123456789012345678901234567890\n"
                    "\"twelve\"\n"
                    "-0.5\n"
                    "\"\\u0661\\u0662\"\n"
                    "true\n"
                    "\"maybe\"\n"
                    "-5\n"
                    "2.5\n"
                    "null\n"
                    "18446744073709551615\n"
                    "\"1625356801\"\n"
                    "null\n")
        << array;
}

TEST_F(PropertyRelationTest, ScriptsReachJSONAsTheirSource) {
    // A script is put in without quotes, so "return 1" makes the surrounding text no valid JSON,
    // and json.loads would refuse it in the list above. Ordinary text is quoted and escaped, as
    // the second case shows.
    auto script = relation(30, DTValue::javascriptStringValueOf("return 1"));
    EXPECT_EQ(script->formattedPropertyValueForJSON(), "return 1");
    auto quote = relation(1, DTValue::stringValueOf("a\"b"));
    EXPECT_EQ(quote->formattedPropertyValueForJSON(), "\"a\\\"b\"");
}

TEST_F(PropertyRelationTest, CopiesAndEquality) {
    auto original = relation(13, DTValue::numberStringValueOf("2.5"));
    original->property()->setOptionalValues(std::vector<std::string>{"2.5", "3"});
    auto copy = TRPropertyRelationItem::relationWithRelation(original.get());
    ASSERT_TRUE(copy);
    // The copy gets its own definition too; with a shared one, the renaming below would change the
    // original's name as well.
    EXPECT_NE(copy->property(), original->property());
    EXPECT_TRUE(TRPropertyRelationItem::relationIsEqualToRelation(copy.get(), original.get()));
    copy->property()->setName("q");
    EXPECT_EQ(original->property()->name(), "p");
    EXPECT_FALSE(TRPropertyRelationItem::relationIsEqualToRelation(copy.get(), original.get()));

    // Values are compared as stored and not as numbers, so "2.50" and "2.5" differ. The options
    // are set alike to leave the value as the sole difference, and taking over the original's
    // value then makes the relations equal.
    auto other = relation(13, DTValue::numberStringValueOf("2.50"));
    other->property()->setOptionalValues(std::vector<std::string>{"2.5", "3"});
    EXPECT_FALSE(TRPropertyRelationItem::relationIsEqualToRelation(other.get(), original.get()));
    other->setValue(&original->value());
    EXPECT_TRUE(TRPropertyRelationItem::relationIsEqualToRelation(other.get(), original.get()));
    // A null pointer clears the value.
    other->setValue(nullptr);
    EXPECT_TRUE(other->hasNullValue());

    // Copying null gives null, and comparing follows the rule for definitions: two nulls are
    // equal, one alone is not.
    EXPECT_EQ(TRPropertyRelationItem::relationWithRelation(nullptr), nullptr);
    EXPECT_TRUE(TRPropertyRelationItem::relationIsEqualToRelation(nullptr, nullptr));
    EXPECT_FALSE(TRPropertyRelationItem::relationIsEqualToRelation(original.get(), nullptr));
}

TEST_F(PropertyRelationTest, RelationsAreSearchedByTheirPropertyId) {
    auto a = relation(1, DTValue::stringValueOf("x"));
    // A null value pointer is accepted and plays no part in the search, which goes by the id of
    // the definition.
    auto b = TRPropertyRelationItem::relationWithPropertyAndValue(
        TRPropertyItem::itemWithIDPropertyTypeValueTypeName(10077, 2, 1, "b"), nullptr);
    std::vector<std::shared_ptr<TRPropertyRelationItem>> list = {a, b};
    EXPECT_EQ(b->comparableReplacement(), platform::Value(uint64_t(10077)));
    // As with definitions, an int finds an id that is held as a uint64_t.
    EXPECT_EQ(KSArray::firstComparableObjectReplacementEqualToObject(list, platform::Value(10077)),
              b);
    // Id 10001 comes from the helper that made the first relation, hence index 0.
    EXPECT_EQ(KSArray::firstIndexOfComparableObjectReplacementEqualToObject(
                  list, platform::Value(uint64_t(10001))),
              0u);
}

} // namespace
