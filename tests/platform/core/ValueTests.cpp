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
    EXPECT_EQ(Value(2.9).int64Value(), 2);
    EXPECT_EQ(Value("42").int64Value(), 42);
    EXPECT_TRUE(Value("YES").boolValue());
    EXPECT_FALSE(Value("0").boolValue());
    EXPECT_EQ(Value(1e300).int64Value(), INT64_MAX); // no undefined conversion
    EXPECT_EQ(Value(0.1f).description(), "0.1");
    EXPECT_EQ(Value(0.1).description(), "0.1");
}

TEST(Value, JsonRoundTripAndCrossCheck) {
    platform::Dictionary d{{"a", 1},
                           {"b", platform::Array{true, 2.5, "x\"y", nullptr}},
                           {"c", platform::Dictionary{{"big", UINT64_MAX}}}};
    Value v(d);
    std::string json = v.toJSON();
    EXPECT_EQ(json, R"({"a":1,"b":[true,2.5,"x\"y",null],"c":{"big":18446744073709551615}})");
    auto back = Value::fromJSON(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    EXPECT_TRUE((*back)["b"].array()[0].isBoolNumber());
    EXPECT_TRUE((*back)["b"].array()[1].isFloatingNumber());
    std::string error;
    EXPECT_FALSE(Value::fromJSON("{bad", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(v["missing"].isNull());
    EXPECT_TRUE(Value(3)["x"].isNull());
}

TEST(Value, Base64MatchesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(platform::Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()),
                  coded);
        auto decoded = platform::Base64Decode(coded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    EXPECT_FALSE(platform::Base64Decode("Zm9v!"));
}

} // namespace
