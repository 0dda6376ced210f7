// Properties objects of items, the JSON text of value dictionaries and the
// evaluation of script properties in a real JavaScript engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/values/DTValue.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/KSJavaScriptEvaluator.h"
#include "model/script/TRFeatureScripts.h"
#include "model/script/TRScriptValueEvaluation.h"
#include "support/Sanitizers.h"

namespace {

// Script text is wrapped as a JavaScript string value, while text for the other types is parsed by
// the formatted-string factory, so "12" with the number type becomes a number. Passing no text
// gives a relation without a value on either path.
std::shared_ptr<TRPropertyRelationItem> relation(uint64_t propertyID, const std::string& name,
                                                 TRPropertyValueType valueType,
                                                 std::optional<std::string> text) {
    auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
        propertyID, TRItemPropertyTypeUserDefine, valueType, name);
    if (valueType == TRPropertyValueTypeScript) {
        // Built even when there is no text; the null pointer passed below is what marks the
        // relation as having no value.
        DTValue script = DTValue::javascriptStringValueOf(text);
        return TRPropertyRelationItem::relationWithPropertyAndValue(property,
                                                                    text ? &script : nullptr);
    }
    return TRPropertyRelationItem::relationWithPropertyAndFormattedString(property, text);
}

std::shared_ptr<TRPropertyRelationItem> script(uint64_t id, const std::string& name,
                                               std::optional<std::string> text) {
    return relation(id, name, TRPropertyValueTypeScript, std::move(text));
}

} // namespace

TEST(FeaturePropertiesObjectTest, NumberAndTextInRelationOrder) {
    // The value type decides the notation: the number goes out bare as 12, the text in quotes.
    TRPropertyRelationList relations = {relation(1, "Height", TRPropertyValueTypeNumber, "12"),
                                        relation(2, "Note", TRPropertyValueTypeText, "x")};
    EXPECT_EQ(TRFeaturePropertiesScriptObject(relations, false, false, false, {}),
              "{\n  \"Height\":12,\n  \"Note\":\"x\"\n}");
}

TEST(FeaturePropertiesObjectTest, RepeatedNamesGetTheSmallestFreeNumber) {
    // The first Height keeps its name and the second relation already owns Height(1), so the third
    // skips that number and becomes Height(2). The relation with an empty name is left out. The
    // extra :guid entry comes first, and its value is already JSON text, which is why it carries
    // its own quotes.
    TRPropertyRelationList relations = {relation(1, "Height", TRPropertyValueTypeNumber, "12"),
                                        relation(2, "Height(1)", TRPropertyValueTypeText, "a"),
                                        relation(3, "Height", TRPropertyValueTypeNumber, "3"),
                                        relation(4, "", TRPropertyValueTypeText, "unnamed")};
    EXPECT_EQ(
        TRFeaturePropertiesScriptObject(relations, false, false, false, {{":guid", "\"G-1\""}}),
        "{\n  \":guid\":\"G-1\",\n  \"Height\":12,\n  \"Height(1)\":\"a\",\n"
        "  \"Height(2)\":3\n}");
}

TEST(FeaturePropertiesObjectTest, EmptyWithoutRelationsAndSkippedMediaAreNull) {
    EXPECT_EQ(TRFeaturePropertiesScriptObject({}, false, false, false, {}), "{}");
    // Both media relations get an ID, so null in the output does not come from a missing value: it
    // comes from the skip flags in one pass and from the missing store in the other.
    auto photo = relation(1, "Photo", TRPropertyValueTypePhoto, std::nullopt);
    photo->setImageIDValue(5);
    auto file = relation(2, "File", TRPropertyValueTypeFile, std::nullopt);
    file->setFileIDValue(6);
    // Without a store the names cannot be read either.
    for (bool skip : {true, false})
        EXPECT_EQ(TRFeaturePropertiesScriptObject({photo, file}, skip, skip, false, {}),
                  "{\n  \"Photo\":null,\n  \"File\":null\n}");
}

// A plain expression is wrapped in return ( ); with its white space kept, while text with
// statements is used unchanged, even if it has no return, as in "var x = 2;\nx * 2". The keyword
// counts when a bracket follows it directly, but not as the start of a longer word such as
// returned. No text and blank text both return an empty string.
TEST(FeaturePropertiesObjectTest, ScriptBodies) {
    struct Case {
        std::optional<std::string> text;
        std::string body;
    } cases[] = {
        {"a + b", "return (a + b);"},
        {"var x = 1; return x;", "var x = 1; return x;"},
        {"return(1)", "return(1)"},
        {"return[1][0]", "return[1][0]"},
        {"return{a:1}.a", "return{a:1}.a"},
        {"var x = 2;\nx * 2", "var x = 2;\nx * 2"},
        {"  ValueOf('a')\n", "return (  ValueOf('a')\n);"},
        {"returned", "return (returned);"},
        {std::nullopt, "return \"\";"},
        {"", "return \"\";"},
        {" \n\t ", "return \"\";"},
    };
    for (const Case& c : cases) {
        // The body is checked alone and then inside the properties object, where a script becomes
        // a function, so building the object does not run it.
        EXPECT_EQ(TRFeatureScriptFunctionText(c.text), c.body) << c.text.value_or("(none)");
        EXPECT_EQ(TRFeaturePropertiesScriptObject({script(1, "S", c.text)}, true, true, false, {}),
                  "{\n  \"S\":function(){\n" + c.body + "\n}\n}");
    }
}

TEST(FeaturePropertiesObjectTest, QuotesInNamesStayInsideTheKey) {
    // Written without escapes, the second name would close its key early and yield two entries, x
    // with 1 and y with "w". Escaped, it stays one key.
    auto quoted = relation(1, "a\"b", TRPropertyValueTypeText, "v");
    auto breaking = relation(2, "x\":1,\"y", TRPropertyValueTypeText, "w");
    EXPECT_EQ(TRFeaturePropertiesScriptObject({quoted, breaking}, false, false, false, {}),
              "{\n  \"a\\\"b\":\"v\",\n  \"x\\\":1,\\\"y\":\"w\"\n}");
}

TEST(EvaluateScriptPropertyTest, ValuesOfProperties) {
    // Double gives 12 * 2 = 24 and Block, a body with its own return, 12 + 1 = 13. A null result,
    // a relation without a value and an unknown name all read as the empty string, unlike a failed
    // evaluation, which reads as "undefined".
    TRPropertyRelationList relations = {
        relation(1, "Height", TRPropertyValueTypeNumber, "12"),
        script(2, "Five", "5"),
        script(3, "Double", "ValueOf('Height') * 2"),
        script(4, "Block", "var h = ValueOf('Height');\nreturn h + 1;"),
        script(5, "Empty", std::nullopt),
        script(6, "Nothing", "null"),
        relation(7, "a\"b", TRPropertyValueTypeText, "quoted"),
        relation(8, "it's", TRPropertyValueTypeText, "apostrophe"),
        relation(9, "Note", TRPropertyValueTypeText, std::nullopt),
    };
    struct Case {
        std::string name, result;
    } cases[] = {
        {"Five", "5"},          {"Double", "24"}, {"Block", "13"}, {"Height", "12"},
        {"Empty", ""},          {"Nothing", ""},  {"Unknown", ""}, {"a\"b", "quoted"},
        {"it's", "apostrophe"}, {"Note", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TREvaluateScriptPropertyValue(relations, c.name), c.result) << c.name;
}

// A blank script is a property without a text: written as an expression
// it would be a syntax error that takes every other value with it.
TEST(EvaluateScriptPropertyTest, BlankScriptsLeaveTheOtherValues) {
    // The text is present but blank here, which is a different input from the absent text of the
    // Empty property above. Height and Twice are checked as well because all properties share one
    // object, so one bad body would fail them too.
    for (const char* blank : {"", "   ", " \n "}) {
        TRPropertyRelationList relations = {relation(1, "Height", TRPropertyValueTypeNumber, "12"),
                                            script(2, "Blank", std::string(blank)),
                                            script(3, "Twice", "ValueOf('Height') * 2")};
        EXPECT_EQ(TREvaluateScriptPropertyValue(relations, "Height"), "12") << "'" << blank << "'";
        EXPECT_EQ(TREvaluateScriptPropertyValue(relations, "Twice"), "24") << "'" << blank << "'";
        EXPECT_EQ(TREvaluateScriptPropertyValue(relations, "Blank"), "") << "'" << blank << "'";
    }
}

// A name written into the call cannot run code of its own.
TEST(EvaluateScriptPropertyTest, NameCannotInjectScript) {
    TRPropertyRelationList relations = {script(1, "x", "'plain'")};
    // The empty result shows that the whole string was looked up as an unknown name; a broken call
    // would have given "undefined". Both quote styles are tried, since the call could be written
    // with either.
    EXPECT_EQ(TREvaluateScriptPropertyValue(relations, "x') + 'injected"), "");
    EXPECT_EQ(TREvaluateScriptPropertyValue(relations, "x\") + \"injected"), "");
    EXPECT_EQ(TREvaluateScriptPropertyValue(relations, "x"), "plain");
}

namespace {

// The exit code of the round below (its own process: the engine's time
// limit is fixed once the first context exists).
int hostileScriptPropertiesRound() {
    constexpr double kLimit = 0.2;
    // This must come before any evaluation in the process. Exit code 2 tells a limit that could
    // not be set from a failed check, which gives 1.
    if (!KSJavaScriptEvaluator::setTimeLimitForTesting(kLimit))
        return 2;
    // The call is given up at twice the limit and a second more (the engine
    // itself would have stopped a script of its own code long before).
    const auto given = std::chrono::duration<double>(2 * kLimit + 1 - 0.05);
    // With a limit of 0.2 s the call is given up at 1.4 s, so given is 1.35 s and bound 2.9 s. The
    // check in the threads adds 3 s for making the context and so accepts 1.35 to 5.9 s.
    const auto bound = std::chrono::duration<double>(2 * kLimit + 1 + 1.5); // and a busy machine
    // The text has no b, so a backtracking matcher tries every way to share the letters among the
    // three stars before it fails: for 5000 letters about 20 billion ways from the first position
    // alone. The four scripts reach the matcher through different string and regular expression
    // methods.
    TRPropertyRelationList relations = {
        relation(1, "Text", TRPropertyValueTypeText, std::string(5000, 'a')),
        relation(2, "Height", TRPropertyValueTypeNumber, "12"),
        script(3, "Test", "/a*a*a*b/.test(ValueOf('Text'))"),
        script(4, "Match", "ValueOf('Text').match(/a*?a*?a*?b/)"),
        script(5, "MatchAll", "[...ValueOf('Text').matchAll(/a*a*a*b/g)].length"),
        script(6, "Replace", "ValueOf('Text').replace(/a*a*a*b/, 'x')"),
        script(7, "Twice", "ValueOf('Height') * 2"),
    };
    // Atomic because four threads may count at once. They only count, and the result leaves the
    // process as its exit code.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // The name is captured by value because the loop variable moves on while the thread runs.
    // Everything else is captured by reference, which holds because the threads are joined before
    // the function returns.
    for (const char* name : {"Test", "Match", "MatchAll", "Replace"}) {
        threads.emplace_back([&, name] {
            auto start = std::chrono::steady_clock::now();
            if (TREvaluateScriptPropertyValue(relations, name) != "undefined")
                ++wrong;
            // Making its context is not counted, but takes its time.
            auto took = std::chrono::steady_clock::now() - start;
            if (took < given || took > bound + std::chrono::seconds(3))
                ++wrong;
        });
    }
    // Meanwhile other properties evaluate as ever.
    bool others = TREvaluateScriptPropertyValue(relations, "Twice") == "24";
    // Joining waits for the calls, not for the matches, which run on after their calls were given
    // up. Only after it are all four known to be left behind, which the refusal check needs.
    for (std::thread& thread : threads)
        thread.join();
    // With as many runaway matches as allowed, evaluations fail at once.
    auto start = std::chrono::steady_clock::now();
    // Twice, which gave 24 before, must now fail, and in under a second: a call that waited to be
    // given up would take 1.4 s. The evaluation stands left of && so that it has finished when the
    // clock is read.
    bool refused = TREvaluateScriptPropertyValue(relations, "Twice") == "undefined" &&
                   std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
    return wrong.load() == 0 && others && refused ? 0 : 1;
}

} // namespace

// Regular expressions match in native code that the engine's time limit
// does not reach: the evaluation still ends, as a failed one.
TEST(EvaluateScriptPropertyTest, BacktrackingRegularExpressionsEndTheEvaluation) {
#if TERVIO_TEST_UNDER_THREAD_SANITIZER
    GTEST_SKIP() << "signals to compiled JavaScript wait forever under ThreadSanitizer";
#endif
    // The threadsafe style runs the test binary anew for the child instead of only forking, so no
    // context exists there yet and the limit can still be set. std::_Exit then skips static
    // destructors, which could pull objects away from threads still matching.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The runaway matches still run when the round ends: leave at once.
    EXPECT_EXIT(std::_Exit(hostileScriptPropertiesRound()), testing::ExitedWithCode(0), "");
}

TEST(JSONObjectTextTest, EntriesInKeyOrderWithoutEmptyKeys) {
    // A null pointer and an empty map give the same text.
    EXPECT_EQ(TRJSONObjectTextOfValueDictionary(nullptr), "{}");
    std::map<std::string, DTValue> empty;
    EXPECT_EQ(TRJSONObjectTextOfValueDictionary(&empty), "{}");
    // std::map already sorts the keys, so the output order follows from the container. The line
    // break in the value and the quote in the key must both come out escaped.
    std::map<std::string, DTValue> dictionary = {
        {"", DTValue::stringValueOf("dropped")},
        {"Height", DTValue::int32ValueOf(12)},
        {"Note", DTValue::stringValueOf("x\ny")},
        {"q\"", DTValue::booleanValueOf(true)},
    };
    EXPECT_EQ(TRJSONObjectTextOfValueDictionary(&dictionary),
              "{\n\"Height\": 12,\n\"Note\": \"x\\ny\",\n\"q\\\"\": true\n}");
}

TEST(JSONObjectTextTest, DictionaryScriptsThroughTheHook) {
    // Dictionary scripts see the other entries through ValueOf, so Area is 12 * 3 = 36. The key
    // with a quote must survive both the object text and the call.
    std::map<std::string, DTValue> dictionary = {
        {"Height", DTValue::int32ValueOf(12)},
        {"Area", DTValue::javascriptStringValueOf("ValueOf('Height') * 3")},
        {"a\"b", DTValue::javascriptStringValueOf("'odd name'")},
    };
    EXPECT_EQ(TRJavaScriptValueInDictionary(dictionary, "Area"), "36");
    EXPECT_EQ(TRJavaScriptValueInDictionary(dictionary, "a\"b"), "odd name");
    EXPECT_EQ(TRJavaScriptValueInDictionary(dictionary, "none"), "");
    // The hook starts bound to this evaluation.
    ASSERT_TRUE(TRScriptValueInDictionaryEvaluatorIsBound());
    // The hook returns an optional, so an unset result fails here too, not just a wrong text.
    EXPECT_EQ(TREvaluateScriptValueInDictionary(dictionary, "Area"),
              std::optional<std::string>("36"));
}

// Without a store an item has no rows: a class with scripts gives it the
// class's scripts, the other properties without values.
TEST(CustomPropertyRelationsTest, RowlessItemGetsItsClassScripts) {
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    // The class has a value for Height on purpose: the test shows that it does not reach the item.
    featureClass->customPropertyRelations() = {
        relation(1, "Height", TRPropertyValueTypeNumber, "12"),
        script(2, "Label", "'class ' + (ValueOf('Height') === '' ? 'none' : 'set')"),
    };
    TRPropertyRelationList relations =
        TRCustomPropertyRelationsOfItem(0, featureClass, false, true);
    // Stops here on a wrong count, because the next line indexes the list.
    ASSERT_EQ(relations.size(), 2u);
    EXPECT_TRUE(relations[0]->hasNullValue());
    // Height has no value in the item, so ValueOf gives '' and the label ends in none; "class set"
    // would mean that the class's 12 had leaked through.
    EXPECT_EQ(TREvaluateScriptPropertyValue(relations, "Label"), "class none");

    auto plainClass = std::make_shared<TRUserFeatureClass>();
    // With no script in the class there is nothing to hand on, so the list is empty instead of
    // holding a valueless Height.
    plainClass->customPropertyRelations() = {relation(1, "Height", TRPropertyValueTypeNumber, "1")};
    EXPECT_TRUE(TRCustomPropertyRelationsOfItem(0, plainClass, false, true).empty());
}
