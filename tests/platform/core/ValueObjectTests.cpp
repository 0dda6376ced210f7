#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Value.h"

namespace {

using platform::Value;

struct Base {
    virtual ~Base() = default;
    int n = 1;
};
struct Derived : Base {};

TEST(ValueObject, ReadsBackOnlyAsTheTypeItWasStoredAs) {
    auto derived = std::make_shared<Derived>();
    Value asBase = Value::object<Base>(derived);
    Value asDerived = Value::object(derived);

    ASSERT_TRUE(asBase.isObject());
    EXPECT_EQ(asBase.objectAs<Base>(), derived);
    // A class check is a type check: the stored type must match exactly.
    EXPECT_EQ(asBase.objectAs<Derived>(), nullptr);
    EXPECT_EQ(asDerived.objectAs<Base>(), nullptr);
    EXPECT_EQ(asDerived.objectAs<Derived>(), derived);
    EXPECT_EQ(Value(std::string("x")).objectAs<Base>(), nullptr);
    EXPECT_EQ(*asBase.objectType(), typeid(Base));

    // The value shares ownership of the object.
    std::weak_ptr<Derived> weak = derived;
    derived.reset();
    EXPECT_FALSE(weak.expired());
    asBase = Value();
    asDerived = Value();
    EXPECT_TRUE(weak.expired());
}

TEST(ValueObject, NullPointerEqualityAndForms) {
    EXPECT_TRUE(Value::object(std::shared_ptr<Base>()).isNull());

    auto a = std::make_shared<Base>();
    auto b = std::make_shared<Base>();
    EXPECT_EQ(Value::object(a), Value::object(a));
    EXPECT_NE(Value::object(a), Value::object(b));

    platform::Dictionary dict{{"item", Value::object(a)}, {"n", 3}};
    Value copy = dict;
    EXPECT_EQ(copy["item"].objectAs<Base>(), a);
    // Objects have no JSON form; the rest of the container keeps its own.
    EXPECT_EQ(copy.toJSON(), R"({"item":null,"n":3})");
    EXPECT_NE(Value::object(a).description().find("0x"), std::string::npos);
}

} // namespace
