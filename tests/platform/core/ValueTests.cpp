/*
 * Covers conversions between the kinds of Value, the JSON reader and writer, printed descriptions
 * and Base64. Much of it concerns depth: small helpers build nested values or JSON text without
 * recursion, so that a stack overflow could come only from the code under test. The reader must
 * refuse nesting past kMaxJSONDepth with a message, while the description must shorten it. Values
 * built by hand may be far deeper than the reader allows and need dismantle() before they go out
 * of scope.
 */
#include <gtest/gtest.h>

#include "platform/Value.h"

using platform::Value;

namespace {

TEST(Value, NumbersKeepTheirKind) {
    EXPECT_EQ(Value(true).numberKind(), platform::NumberKind::Bool);
    EXPECT_EQ(Value(int16_t(3)).numberKind(), platform::NumberKind::Int16);
    EXPECT_EQ(Value(int32_t(3)).numberKind(), platform::NumberKind::Int32);
    EXPECT_EQ(Value(int64_t(3)).numberKind(), platform::NumberKind::Int64);
    EXPECT_EQ(Value(uint64_t(3)).numberKind(), platform::NumberKind::UInt64);
    EXPECT_EQ(Value(1.5f).numberKind(), platform::NumberKind::Float);
    EXPECT_EQ(Value(UINT64_MAX).uint64Value(), UINT64_MAX);
    EXPECT_EQ(Value(-1).int64Value(), -1);
    // Conversion to an integer cuts the fraction off, so 2.9 becomes 2 and not 3.
    EXPECT_EQ(Value(2.9).int64Value(), 2);
    EXPECT_EQ(Value("42").int64Value(), 42);
    EXPECT_TRUE(Value("YES").boolValue());
    EXPECT_FALSE(Value("0").boolValue());
    EXPECT_EQ(Value(1e300).int64Value(), INT64_MAX); // no undefined conversion
    // A float has to print at its own precision; widened to double first, 0.1f would show as about
    // 0.10000000149.
    EXPECT_EQ(Value(0.1f).description(), "0.1");
    EXPECT_EQ(Value(0.1).description(), "0.1");
}

TEST(Value, JsonRoundTripAndCrossCheck) {
    platform::Dictionary d{{"a", 1},
                           {"b", platform::Array{true, 2.5, "x\"y", nullptr}},
                           {"c", platform::Dictionary{{"big", UINT64_MAX}}}};
    Value v(d);
    std::string json = v.toJSON();
    // UINT64_MAX fits neither int64_t nor a double exactly, so its digits show that the number was
    // not squeezed through either.
    EXPECT_EQ(json, R"({"a":1,"b":[true,2.5,"x\"y",null],"c":{"big":18446744073709551615}})");
    auto back = Value::fromJSON(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    EXPECT_TRUE((*back)["b"].array()[0].isBoolNumber());
    EXPECT_TRUE((*back)["b"].array()[1].isFloatingNumber());
    std::string error;
    EXPECT_FALSE(Value::fromJSON("{bad", &error));
    EXPECT_FALSE(error.empty());
    // Neither a missing key nor a key asked of a number is an error: both read as null.
    EXPECT_TRUE(v["missing"].isNull());
    EXPECT_TRUE(Value(3)["x"].isNull());
}

// Arrays nested `depth` deep around a number, built without recursion.
Value nestedArrays(size_t depth) {
    Value v(1);
    for (size_t i = 0; i < depth; ++i) {
        platform::Array a;
        // Moving keeps each round cheap. Copying would duplicate the whole nesting built so far,
        // and do so level by level.
        a.push_back(std::move(v));
        v = Value(std::move(a));
    }
    return v;
}

// Takes a deep value apart level by level: its own destructor would recurse
// once per level.
void dismantle(Value& v) {
    while (v.isArray() && !v.array().empty()) {
        // The inner value must leave the array before v is assigned, because that assignment
        // destroys the array holding it. By then the array has just an emptied element left, so
        // its destruction goes no deeper.
        Value inner = std::move(v.array().front());
        v = std::move(inner);
    }
}

// A depth of 2 gives [[1]] for arrays and {"k":{"k":1}} for objects; a depth of 0 gives the bare
// 1.
std::string nestedJSON(size_t depth, bool objects) {
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += objects ? "{\"k\":" : "[";
    text += "1";
    for (size_t i = 0; i < depth; ++i)
        text += objects ? "}" : "]";
    return text;
}

TEST(Value, JsonNestingIsLimited) {
    const size_t limit = Value::kMaxJSONDepth;
    EXPECT_EQ(limit, 512u);
    for (bool objects : {false, true}) {
        SCOPED_TRACE(objects ? "objects" : "arrays");
        auto deepest = Value::fromJSON(nestedJSON(limit, objects));
        ASSERT_TRUE(deepest);
        const Value* inner = &*deepest;
        // Steps through exactly limit containers, so landing on the 1 proves that no level was
        // dropped or added.
        for (size_t i = 0; i < limit; ++i)
            inner = objects ? &(*inner)["k"] : &inner->array().at(0);
        EXPECT_EQ(*inner, Value(1));

        // One level more, and far more (which once overflowed the stack),
        // fail with a message instead.
        for (size_t depth : {limit + 1, size_t(100000)}) {
            std::string error;
            EXPECT_FALSE(Value::fromJSON(nestedJSON(depth, objects), &error)) << depth;
            EXPECT_NE(error.find("nested deeper than 512"), std::string::npos) << error;
        }
    }
    // Depth counts open containers, not containers read so far.
    std::string wide = "[" + nestedJSON(limit - 1, false) + "," + nestedJSON(limit - 1, true) + "]";
    // Each branch reaches 1 + 511 = 512 open containers, just within the limit, while the text
    // holds 1 + 511 + 511 = 1023 in total.
    EXPECT_TRUE(Value::fromJSON(wide));

    // Repeated keys: the last one wins, as it always did.
    EXPECT_EQ((*Value::fromJSON(R"({"a":1,"a":2})"))["a"], Value(2));
    std::string error;
    EXPECT_FALSE(Value::fromJSON("[1,2", &error));
    EXPECT_NE(error.find("parse error"), std::string::npos) << error;
    // A complete value followed by other text is refused, not read up to its end.
    EXPECT_FALSE(Value::fromJSON("[1] x"));
}

TEST(Value, DescriptionsOfDeepValuesStayBounded) {
    // Everything JSON can hold prints in full...
    auto limitDeep = Value::fromJSON(nestedJSON(Value::kMaxJSONDepth, false));
    ASSERT_TRUE(limitDeep);
    EXPECT_EQ(limitDeep->description().find("..."), std::string::npos);

    // ...while a value built deeper by hand elides what lies below that
    // depth, without recursing through it or indenting each level further.
    Value deep = nestedArrays(200000);
    std::string text = deep.description();
    // The bound is 2 MiB. If each level added four spaces to its opening and closing lines, 512
    // levels would take about 1 MB, but 200000 levels about 160 GB.
    EXPECT_LT(text.size(), size_t(2) << 20);
    EXPECT_NE(text.find("(...)"), std::string::npos);
    EXPECT_EQ(text.rfind("(\n", 0), 0u);

    Value dictionaries(1);
    for (size_t i = 0; i < 1000; ++i) {
        platform::Dictionary d;
        d.emplace("k", std::move(dictionaries));
        dictionaries = Value(std::move(d));
    }
    std::string dictionaryText = dictionaries.description();
    EXPECT_NE(dictionaryText.find("k = {...};"), std::string::npos);
    EXPECT_LT(dictionaryText.size(), size_t(2) << 20);
    // Must run before deep goes out of scope, or its destructor would recurse 200000 levels. The
    // checks above are EXPECTs so that a failure still gets here; an ASSERT would return early and
    // skip it.
    dismantle(deep);
}

TEST(Value, Base64MatchesTheStandardVectors) {
    // The lengths cover each remainder modulo 3: one byte over needs two padding signs, two bytes
    // need one, and full groups of three need none.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(platform::Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()),
                  coded);
        auto decoded = platform::Base64Decode(coded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    // One character outside the alphabet fails the whole text, although the four before it decode.
    EXPECT_FALSE(platform::Base64Decode("Zm9v!"));
}

} // namespace
