/*
 * Checks property definitions: how their option lists become one stored text and return from it,
 * which entered texts they accept, what follows from a value type, and how they are created,
 * copied, compared, searched and used to parse values. Several tests are tables of inputs with the
 * expected answer, so a new case is usually a new row. The fixture's small bundle is why some
 * expected strings are localized texts and others bare keys. Its log collector is emptied by
 * takeLog(), so a log check covers what ran since the previous one.
 */
#include "model/property/TRPropertyItem.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "PropertyTestSupport.h"
#include "foundation/collections/KSArrayExtension.h"

namespace {

using Options = std::vector<std::string>;
using OptionalOptions = std::optional<Options>;

class PropertyItemTest : public property_test::LoggedTest {};

TEST_F(PropertyItemTest, OptionValuesSurviveTheirCombinedText) {
    // The empty value makes an empty entry that reading drops.
    Options written = {"a", "b|c", ""};
    // Each value is written with a closing bar, not with bars in between: "a" gives "a|", "b|c"
    // gives "b\1c|" and the empty value gives a bare "|", which joined make the text expected
    // below.
    std::optional<std::string> combined = TRPropertyItem::combinedStringOfOptionalValues(written);
    EXPECT_EQ(combined, "a|b\\1c||");
    EXPECT_EQ(TRPropertyItem::optionalValuesFromCombinedString(combined), (Options{"a", "b|c"}));

    // Values that need escaping, and values starting with blanks or line
    // ends, which reading would skip unless escaped.
    const std::vector<Options> roundTrips = {
        {"x"},
        {"back\\slash", "\\", "\\1", "|", "||\\|"},
        {" lead", "\n\tline", "\xC2\xA0nbsp", "trail ", "   ", "in side"},
        {"é", "名前", "😀|😀"},
    };
    // Unlike the list above, these hold no empty value, so reading must return exactly what was
    // written.
    for (const Options& values : roundTrips) {
        std::optional<std::string> text = TRPropertyItem::combinedStringOfOptionalValues(values);
        // This has to stop the test on a missing text, because the failure message below
        // dereferences it.
        ASSERT_TRUE(text);
        EXPECT_EQ(TRPropertyItem::optionalValuesFromCombinedString(text), values) << *text;
    }
    // A leading blank is protected by a backslash before it, while a bar becomes "\1" and a
    // backslash is doubled.
    EXPECT_EQ(TRPropertyItem::combinedStringOfOptionalValues(Options{" a"}), "\\ a|");
    EXPECT_EQ(TRPropertyItem::combinedStringOfOptionalValues(Options{"a\\b"}), "a\\\\b|");
    // An empty list and no list are both written as no text, so the stored form can't tell them
    // apart.
    EXPECT_EQ(TRPropertyItem::combinedStringOfOptionalValues(Options{}), std::nullopt);
    EXPECT_EQ(TRPropertyItem::combinedStringOfOptionalValues(std::nullopt), std::nullopt);
}

TEST_F(PropertyItemTest, ReadingStoredOptionTexts) {
    // No text or an empty one means no list, but a text of just bars or blanks means an empty
    // list. Blanks before an entry are skipped and those after it are kept, so "  a |" gives "a ".
    // The closing bar may be missing. In the last row the text splits into "\", "a\" and "\q", as
    // a backslash doesn't shield the bar after it; that is why a bar inside a value has to be
    // written as "\1".
    const std::vector<std::tuple<std::optional<std::string>, OptionalOptions>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"|||", Options{}},
        {" \n ", Options{}},
        {"a", Options{"a"}},
        {"a|b", Options{"a", "b"}},
        {"  a | \n b|", Options{"a ", "b"}},
        {"x\\1y|\\\\|", Options{"x|y", "\\"}},
        // A lone backslash unescapes to nothing; other escapes to the
        // character itself.
        {"\\|a\\|\\q|", Options{"a", "q"}},
    };
    for (const auto& [text, values] : cases)
        EXPECT_EQ(TRPropertyItem::optionalValuesFromCombinedString(text), values)
            << text.value_or("(nil)");

    TRPropertyItem item;
    item.setOptionalValuesWithCombinedString("one|two|");
    EXPECT_EQ(item.optionalValues(), (Options{"one", "two"}));
    EXPECT_EQ(item.combinedStringOfOptionalValues(), "one|two|");
    // The empty text must clear the list set above, not leave it in place.
    item.setOptionalValuesWithCombinedString("");
    EXPECT_EQ(item.optionalValues(), std::nullopt);
}

TEST_F(PropertyItemTest, ValidationOfEnteredTexts) {
    // Looking up a key that the bundle lacks gives the key itself, so the integer and boolean
    // messages are expected as keys and the number message as its English text.
    const std::string integer = "InputText_Error_Integer"; // no text in the bundle
    const std::string number = "Please enter a number.";
    const std::string boolean = "InputText_Error_XMLBool";
    // A missing message means that the text is accepted. Types 2 and 11 expect an integer and
    // types 7 and 13 a decimal number, which needs a digit before the point and takes no exponent.
    // Blanks around a text are ignored, and a blank text passes for type 11. Booleans are 1, 0,
    // true or false in any case, so "yes" is refused here. Types 1, 14 and 30 let their texts
    // through, even a date that can't be read.
    const std::vector<std::tuple<TRPropertyValueType, std::string, std::optional<std::string>>>
        cases = {
            {11, " 12 ", std::nullopt},
            {11, "-7", std::nullopt},
            {11, "1.5", integer},
            {11, "", std::nullopt},
            {11, "   ", std::nullopt},
            {2, "12x", integer},
            {2, "+3", std::nullopt},
            {13, "1.5", std::nullopt},
            {13, "1e5", number},
            {7, ".5", number},
            {7, "abc", number},
            {12, "yes", boolean},
            {12, "2", boolean},
            {12, "True", std::nullopt},
            {12, "FALSE", std::nullopt},
            {12, " 0 ", std::nullopt},
            {12, "1", std::nullopt},
            {1, "anything", std::nullopt},
            {14, "not a date", std::nullopt},
            {30, "return 1", std::nullopt},
        };
    for (const auto& [valueType, text, message] : cases) {
        auto item = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            10001, TRItemPropertyTypeUserDefine, valueType, "p");
        EXPECT_EQ(item->validationStringForText(text), message) << valueType << " '" << text << "'";
    }
}

TEST_F(PropertyItemTest, ValueTypeSets) {
    struct Row {
        TRPropertyValueType valueType;
        DTValueRawType rawType;
        DTValueIntentType intent;
        bool editable, mutableType, options;
        const char* name;
    };
    // Types 11 and 13 have the raw type of text but the intents of an integer and a number, while
    // 2 and 7 have raw types of their own and can't be changed to another form or carry options.
    // Types 110 and 113 keep the raw type and intent of text, yet are not editable. Numbers
    // without a meaning here, such as 3 and 114, fall back to zeros and "Unknown".
    const std::vector<Row> rows = {
        {0, 0, 0, false, false, false, "Unknown"},
        {1, 1, 5, true, true, true, "Detail_Custom_Property_Text_ValueType"},
        {2, 4, 1, true, false, false, "Integer"},
        {7, 12, 3, true, false, false, "Detail_Custom_Property_Number_ValueType"},
        {9, 1, 5, true, true, true, "Detail_Custom_Property_Any_ValueType"},
        {11, 1, 1, true, true, true, "Integer"},
        {12, 1, 4, true, true, false, "Detail_Custom_Property_Bool_ValueType"},
        {13, 1, 3, true, true, true, "Detail_Custom_Property_Number_ValueType"},
        {14, 1, 6, true, true, false, "Detail_Custom_Property_Date_ValueType"},
        {15, 1, 7, true, true, false, "Detail_Custom_Property_DateTime_ValueType"},
        {20, 9, 1, true, true, false, "Detail_Custom_Property_Photo_ValueType"},
        {21, 9, 1, true, true, false, "Detail_Custom_Property_File_ValueType"},
        {30, 1, 9, true, true, false, "Detail_Custom_Property_Script_ValueType"},
        {110, 1, 5, false, false, false, "Unknown"},
        {113, 1, 5, false, false, false, "Unknown"},
        {114, 0, 0, false, false, false, "Unknown"},
        {3, 0, 0, false, false, false, "Unknown"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.valueType);
        EXPECT_EQ(TRPropertyValueTypeRawType(r.valueType), r.rawType);
        EXPECT_EQ(TRPropertyValueTypeIntentType(r.valueType), r.intent);
        // Editability is asked of an item, as it depends on the property type too; the two static
        // questions below need just the value type.
        auto item = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            0, TRItemPropertyTypeUserDefine, r.valueType, "p");
        EXPECT_EQ(item->isEditable(), r.editable);
        EXPECT_EQ(TRPropertyItem::isValueTypeMutable(r.valueType), r.mutableType);
        EXPECT_EQ(TRPropertyItem::isValueTypeSupportOptions(r.valueType), r.options);
        EXPECT_EQ(item->stringForValueType(), r.name);
    }
    // Unknown value types are answered without a log line. Taking the log here also ensures that
    // the count below covers the undefined item alone.
    EXPECT_TRUE(takeLog().empty());

    // A definition whose kind was never set is not editable, and says so.
    TRPropertyItem undefined;
    // A new item has the text value type, which is editable in the table above, so the refusal
    // comes from its property type.
    EXPECT_FALSE(undefined.isEditable());
    std::vector<std::string> log = takeLog();
    // The next line reads the first entry, so the test must stop here if there is none.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("TRItemPropertyTypeUndefined"), std::string::npos) << log[0];
}

TEST_F(PropertyItemTest, ConstructionAndCopies) {
    // A plainly constructed item has an undefined property type, unlike the one from the default
    // factory below, which is user defined and ready for editing.
    TRPropertyItem plain;
    EXPECT_EQ(plain.propertyID(), 0u);
    EXPECT_EQ(plain.propertyType(), TRItemPropertyTypeUndefined);
    EXPECT_EQ(plain.valueType(), TRPropertyValueTypeText);
    EXPECT_EQ(plain.optionalValues(), std::nullopt);

    auto fresh = TRPropertyItem::defaultPropertyWithNameFeatureClassID("depth", 10050);
    EXPECT_EQ(fresh->propertyID(), 0u);
    EXPECT_EQ(fresh->propertyType(), TRItemPropertyTypeUserDefine);
    EXPECT_EQ(fresh->valueType(), TRPropertyValueTypeText);
    EXPECT_EQ(fresh->name(), "depth");
    EXPECT_EQ(fresh->featureClassID(), 10050u);

    auto original = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
        10002, TRItemPropertyTypeUserDefine, TRPropertyValueTypeNumber, "depth", 10050);
    original->setOptionalValues(Options{"1", "2.5"});
    auto copy = TRPropertyItem::itemWithProperty(original.get());
    // This compares pointers: the copy has to be an object of its own, with equal contents.
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->propertyID(), 10002u);
    EXPECT_EQ(copy->featureClassID(), 10050u);
    EXPECT_TRUE(TRPropertyItem::propertyIsEqualToProperty(copy.get(), original.get()));
    // Shortening the copy's list must not reach the original, so the two can't share their
    // options.
    copy->setOptionalValues(Options{"1"});
    EXPECT_EQ(original->optionalValues(), (Options{"1", "2.5"}));

    // Setting from null resets the item, including its id and feature class. The property type
    // becomes user defined, not undefined as after plain construction.
    copy->setWithProperty(nullptr);
    EXPECT_EQ(copy->propertyID(), 0u);
    EXPECT_EQ(copy->name(), "");
    EXPECT_EQ(copy->valueType(), TRPropertyValueTypeText);
    EXPECT_EQ(copy->propertyType(), TRItemPropertyTypeUserDefine);
    EXPECT_EQ(copy->featureClassID(), 0u);
    EXPECT_EQ(copy->optionalValues(), std::nullopt);
    // Setting an item from itself must keep its fields; clearing them before reading the source
    // would lose the name.
    original->setWithProperty(original.get());
    EXPECT_EQ(original->name(), "depth");
}

TEST_F(PropertyItemTest, EqualityOfDefinitions) {
    // Items made here share id, property type and name, so a comparison below differs just in what
    // its arguments or a later setter change.
    auto make = [](TRPropertyValueType valueType, OptionalOptions options) {
        auto item = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            10003, TRItemPropertyTypeUserDefine, valueType, "kind");
        item->setOptionalValues(std::move(options));
        return item;
    };
    auto a = make(1, Options{"x", "y"});
    // Two nulls are equal, and a null on either side alone is unequal to an item.
    EXPECT_TRUE(TRPropertyItem::propertyIsEqualToProperty(nullptr, nullptr));
    EXPECT_FALSE(TRPropertyItem::propertyIsEqualToProperty(a.get(), nullptr));
    EXPECT_FALSE(TRPropertyItem::propertyIsEqualToProperty(nullptr, a.get()));
    EXPECT_TRUE(
        TRPropertyItem::propertyIsEqualToProperty(a.get(), make(1, Options{"x", "y"}).get()));
    // Types 1 and 9 have the same raw type and intent, but the definitions still differ because
    // the value type itself is compared.
    EXPECT_FALSE(
        TRPropertyItem::propertyIsEqualToProperty(a.get(), make(9, Options{"x", "y"}).get()));
    // The order of the options counts, since it is part of the definition.
    EXPECT_FALSE(
        TRPropertyItem::propertyIsEqualToProperty(a.get(), make(1, Options{"y", "x"}).get()));
    // No list and an empty list are equal, which agrees with both being stored as no text.
    EXPECT_TRUE(TRPropertyItem::propertyIsEqualToProperty(make(1, std::nullopt).get(),
                                                          make(1, Options{}).get()));
    auto renamed = make(1, Options{"x", "y"});
    // Names are compared with regard to case, so "kind" and "Kind" differ.
    renamed->setName("Kind");
    EXPECT_FALSE(TRPropertyItem::propertyIsEqualToProperty(a.get(), renamed.get()));
    // The id is not part of the definition's equality.
    auto otherID = make(1, Options{"x", "y"});
    otherID->setPropertyID(10004);
    EXPECT_TRUE(TRPropertyItem::propertyIsEqualToProperty(a.get(), otherID.get()));
    // Comparing must leave its operands as they were, with the options in their order.
    EXPECT_EQ(a->optionalValues(), (Options{"x", "y"}));
}

TEST_F(PropertyItemTest, ListsOfDefinitionsAreSearchedById) {
    std::vector<std::shared_ptr<TRPropertyItem>> list = {
        TRPropertyItem::itemWithIDPropertyTypeValueTypeName(10001, 2, 1, "a"),
        TRPropertyItem::itemWithIDPropertyTypeValueTypeName(10002, 2, 1, "b"),
    };
    EXPECT_EQ(list[1]->comparableReplacement(), platform::Value(uint64_t(10002)));
    // The id is passed as an int here while the replacement holds a uint64_t, so the search relies
    // on values comparing by number and not by integer kind.
    EXPECT_EQ(KSArray::firstComparableObjectReplacementEqualToObject(list, platform::Value(10002)),
              list[1]);
    EXPECT_EQ(KSArray::firstIndexOfComparableObjectReplacementEqualToObject(
                  list, platform::Value(uint64_t(10003))),
              uint64_t(KSNotFound));
}

TEST_F(PropertyItemTest, TextsParsedByValueType) {
    // Type 11 keeps the entered text as an integer string, while types 2 and 7 below turn theirs
    // into a binary int32 and double.
    DTValue integer = TRPropertyItem::valueWithFormattedStringOfValueType("12", 11);
    EXPECT_EQ(integer, DTValue::integerStringValueOf("12"));
    EXPECT_EQ(TRPropertyItem::valueWithFormattedStringOfValueType("300", 2),
              DTValue::int32ValueOf(300));
    EXPECT_EQ(TRPropertyItem::valueWithFormattedStringOfValueType("2.5", 7),
              DTValue::doubleValueOf(2.5));
    // The ISO time is read as UTC and stored as text with its seconds since 1970: midnight of that
    // day is 1625356800, and one second more gives 1625356801.
    EXPECT_EQ(TRPropertyItem::valueWithFormattedStringOfValueType("2021-07-04T00:00:01Z", 15),
              DTValue::stringValueOfIntentValueType("1625356801", DTValueIntentTypeDateTime));
    // Types 0 and 5 have no form to parse into, so even a good number gives a null value.
    EXPECT_TRUE(TRPropertyItem::valueWithFormattedStringOfValueType("12", 0).isNull());
    EXPECT_TRUE(TRPropertyItem::valueWithFormattedStringOfValueType("12", 5).isNull());
    auto boolean = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(0, 2, 12, "flag");
    // Parsing doesn't validate: "yes" is kept as a boolean string, although
    // validationStringForText refuses it for this type.
    EXPECT_EQ(boolean->valueWithFormattedString("yes"), DTValue::booleanStringValueOf("yes"));
}

} // namespace
