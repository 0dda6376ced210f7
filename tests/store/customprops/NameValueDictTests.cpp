#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "model/property/TRPropertyRelationItem.h"
#include "model/script/TRScriptValueEvaluation.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;

namespace {

constexpr uint64_t kClass = 20001;
constexpr uint64_t kWithoutScriptRow = 20010; // a member holding no row of the script
constexpr uint64_t kWithScriptRow = 20011;    // a member with its own script value
constexpr uint64_t kPublicKindOnly = 20012;   // holds only the public namesake of "kind"

using Dict = std::map<std::string, DTValue>;

// A script property, the class's private fields and a public one; two
// members with values, one of them with its own script row.
class NameValueDictTest : public PropsStoreTest {
protected:
    void SetUp() override {
        PropsStoreTest::SetUp();
        addItem(kClass, kTypeFeatureClass);
        DTValue classScript = DTValue::javascriptStringValueOf("'class script'");
        depth_ = addProperty("depth", TRPropertyValueTypeDouble, kClass);
        kind_ = addProperty("kind", TRPropertyValueTypeText, kClass);
        height_ = addProperty("height", TRPropertyValueTypeInt32, kClass);
        calc_ = addProperty("calc", TRPropertyValueTypeScript, kClass, &classScript);
        note_ = addProperty("note", TRPropertyValueTypeText);
        uint64_t list = 0;
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao
                .insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                    "list", 4, 110, std::nullopt, nullptr, 0, nullptr, &list, error);
        });
        for (uint64_t item : {kWithoutScriptRow, kWithScriptRow}) {
            addItem(item, kTypePlacemark, kClass);
            setValue(item, depth_, DTValue::doubleValueOf(3.5));
            setValue(item, kind_, DTValue::stringValueOf("pine"));
            setValue(item, note_, DTValue::stringValueOf("n1"));
            setValue(item, list, DTValue::stringValueOf("a,b"));
        }
        setValue(kWithScriptRow, calc_, DTValue::javascriptStringValueOf("'own script'"));
        uint64_t publicKind = addProperty("kind", TRPropertyValueTypeText);
        addItem(kPublicKindOnly, kTypePlacemark, kClass);
        setValue(kPublicKindOnly, publicKind, DTValue::stringValueOf("public"));
        exec("UPDATE t_item SET name = 'Oak', description = 'old' WHERE id = 20010");

        // The class's relations, as its form presents them.
        for (uint64_t id : {depth_, kind_, height_, calc_}) {
            std::shared_ptr<TRPropertyItem> property = dao()->propertyItemOfID(id);
            ASSERT_TRUE(property);
            DTValue value = id == calc_ ? classScript : DTValue();
            relations_.push_back(
                TRPropertyRelationItem::relationWithPropertyAndValue(property, &value));
        }
    }
    void TearDown() override {
        TRSetScriptValueInDictionaryEvaluator({});
        PropsStoreTest::TearDown();
    }

    // The outcome names the script and every key the script could read.
    static void bindKeyListingEvaluator() {
        TRSetScriptValueInDictionaryEvaluator(
            [](const Dict& dictionary, const std::string& name) -> std::optional<std::string> {
                std::string text = dictionary.at(name).stringValue().value_or("?") + " over";
                for (const auto& [key, value] : dictionary)
                    text += " " + key;
                return text;
            });
    }

    uint64_t depth_ = 0, kind_ = 0, height_ = 0, calc_ = 0, note_ = 0;
    TRUserDataDAO::RelationList relations_;
};

std::string keysOf(const std::optional<Dict>& dict) {
    if (!dict)
        return "nil";
    std::string keys;
    for (const auto& [key, value] : *dict)
        keys += (keys.empty() ? "" : " ") + key;
    return keys;
}

struct DictCase {
    const char* label;
    bool withRelations;
    bool evaluate;
    uint64_t item;
    std::set<std::string> names;
    const char* keys;
    const char* calc; // the calc entry's text, when one is expected
};

void PrintTo(const DictCase& c, std::ostream* os) {
    *os << c.label;
}

const DictCase kDictCases[] = {
    // Relations cover every name: only rows of the item, no row no entry.
    {"covered names give only rows",
     true,
     false,
     kWithoutScriptRow,
     {"depth", "height"},
     "depth",
     nullptr},
    {"covered single name", true, false, kWithoutScriptRow, {"kind"}, "kind", nullptr},
    // The relations' own property ids decide, not the name: a public
    // namesake is not the class's field.
    {"covered name ignores a public namesake", true, false, kPublicKindOnly, {"kind"}, "", nullptr},
    {"uncovered name takes the public namesake",
     true,
     false,
     kPublicKindOnly,
     {"kind", "note"},
     "kind",
     nullptr},
    // A name the relations lack sends the whole item through the name match.
    {"uncovered name runs the full query",
     true,
     false,
     kWithoutScriptRow,
     {"depth", "note"},
     "depth note",
     nullptr},
    {"no relations match by name",
     false,
     false,
     kWithoutScriptRow,
     {"depth", "note"},
     "depth note",
     nullptr},
    // With evaluation off a script is a name like any other.
    {"script without evaluation, no row", true, false, kWithoutScriptRow, {"calc"}, "", nullptr},
    {"script without evaluation, own row",
     false,
     false,
     kWithScriptRow,
     {"calc"},
     "calc",
     "'own script'"},
    {"evaluation without a script requested",
     true,
     true,
     kWithoutScriptRow,
     {"depth"},
     "depth",
     nullptr},
    // A requested script brings every scalar value of the item for it to read;
    // the rowless item takes the class's script.
    {"class script for a rowless item",
     true,
     true,
     kWithoutScriptRow,
     {"calc"},
     "calc depth kind note",
     "'class script' over calc depth kind note"},
    {"own script row",
     true,
     true,
     kWithScriptRow,
     {"calc"},
     "calc depth kind note",
     "'own script' over calc depth kind note"},
    {"own script row without relations",
     false,
     true,
     kWithScriptRow,
     {"calc"},
     "calc depth kind note",
     "'own script' over calc depth kind note"},
    // Without relations the class's script is unknown: nothing to compute.
    {"rowless item without relations",
     false,
     true,
     kWithoutScriptRow,
     {"calc", "kind"},
     "kind",
     nullptr},
};

class NameValueDictCases : public NameValueDictTest,
                           public ::testing::WithParamInterface<DictCase> {};

TEST_P(NameValueDictCases, GivesTheExpectedKeys) {
    const DictCase& c = GetParam();
    bindKeyListingEvaluator();
    auto dict =
        dao()->customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
            c.item, c.names, c.withRelations ? std::optional(relations_) : std::nullopt,
            c.evaluate);
    EXPECT_EQ(keysOf(dict), c.keys);
    if (c.calc) {
        ASSERT_TRUE(dict && dict->count("calc"));
        EXPECT_EQ(dict->at("calc").stringValue(), c.calc);
    }
    if (dict && dict->count("depth")) {
        EXPECT_EQ(dict->at("depth").doubleValueWithDefaultValue(0), 3.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NameValueDictCases, ::testing::ValuesIn(kDictCases),
                         [](const ::testing::TestParamInfo<DictCase>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST_F(NameValueDictTest, NoNamesGiveNil) {
    EXPECT_FALSE(
        dao()->customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
            kWithoutScriptRow, std::nullopt, relations_, true));
    EXPECT_FALSE(
        dao()->customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
            kWithoutScriptRow, std::set<std::string>(), relations_, true));
}

// Unbound, the dictionary hands out the script itself.
TEST_F(NameValueDictTest, UnboundEvaluatorLeavesTheScriptText) {
    TRSetScriptValueInDictionaryEvaluator({});
    auto dict =
        dao()->customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
            kWithoutScriptRow, std::set<std::string>{"calc"}, relations_, true);
    ASSERT_TRUE(dict && dict->count("calc"));
    EXPECT_EQ(dict->at("calc").stringValue(), "'class script'");
    EXPECT_EQ(dict->at("calc").intentValueType(), DTValueIntentTypeJavaScript);
}

// An evaluation that gives nothing leaves an empty text, not the script.
TEST_F(NameValueDictTest, ScriptWithoutOutcomeBecomesEmptyText) {
    TRSetScriptValueInDictionaryEvaluator(
        [](const Dict&, const std::string&) { return std::optional<std::string>(); });
    auto dict =
        dao()->customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
            kWithScriptRow, std::set<std::string>{"calc"}, relations_, true);
    ASSERT_TRUE(dict && dict->count("calc"));
    EXPECT_EQ(dict->at("calc").stringValue(), "");
    EXPECT_EQ(dict->at("calc").intentValueType(), DTValueIntentTypeText);
}

TEST_F(NameValueDictTest, FieldNamesGiveTitleAndSubtitleOnly) {
    auto dict = dao()->propertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
        kWithoutScriptRow, std::set<std::string>{"[:name]", "[:description]", "[:size]", "kind"},
        relations_, false);
    EXPECT_EQ(keysOf(dict), "[:description] [:name] kind");
    EXPECT_EQ(dict->at("[:name]").stringValue(), "Oak");
    EXPECT_EQ(dict->at("[:description]").stringValue(), "old");
    EXPECT_EQ(dict->at("kind").stringValue(), "pine");

    EXPECT_FALSE(dao()->propertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
        kWithoutScriptRow, std::nullopt, relations_, false));
    EXPECT_EQ(
        keysOf(dao()->propertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
            kWithoutScriptRow, std::set<std::string>{"[:size]"}, std::nullopt, false)),
        "");
}

// Private-only reads leave the public value out; no row order is imposed.
TEST_F(NameValueDictTest, OnlyPrivateLeavesPublicValuesOut) {
    EXPECT_EQ(keysOf(dao()->customPropertyNameValueDictForItemOfIDOnlyPrivate(kWithScriptRow, true)),
              "calc depth kind");
    EXPECT_EQ(
        keysOf(dao()->customPropertyNameValueDictForItemOfIDOnlyPrivate(kWithScriptRow, false)),
        "calc depth kind note");
}

} // namespace
