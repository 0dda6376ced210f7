// The prelude of HTML notes: which script blocks ask for what, the
// QueryTableBy calls and the values they compare with.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/values/DTValue.h"
#include "model/item/TRItem.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/KSJavaScriptEvaluator.h"
#include "model/script/TRFeatureNoteHTML.h"
#include "model/script/TRFeatureScripts.h"
#include "platform/Bundle.h"
#include "support/TestHome.h"

namespace {

// For a script property, the text is JavaScript source to be evaluated later, so it is wrapped as
// a script value. For the other types it is handed over as formatted text for the property to
// interpret.
std::shared_ptr<TRPropertyRelationItem> relation(uint64_t propertyID, const std::string& name,
                                                 TRPropertyValueType valueType,
                                                 const std::string& text) {
    auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
        propertyID, TRItemPropertyTypeUserDefine, valueType, name);
    if (valueType == TRPropertyValueTypeScript) {
        DTValue script = DTValue::javascriptStringValueOf(text);
        return TRPropertyRelationItem::relationWithPropertyAndValue(property, &script);
    }
    return TRPropertyRelationItem::relationWithPropertyAndFormattedString(property, text);
}

// Flattens the calls into one string in the order found, so a single comparison covers their
// number, their kinds and their raw arguments.
std::string callsText(std::string_view script) {
    std::string text;
    for (const TRQueryTableByCall& call : TRQueryTableByCallsOfScript(script))
        text += "[" + call.kind + "|" + call.arguments + "]";
    return text;
}

// Gives an empty string when the resource is not in the bundle.
std::string libraryScript() {
    auto path = platform::Bundle::main()->pathForResourceOfType("feature-note", "js", "js");
    return path ? tervio::test::readFile(*path) : "";
}

} // namespace

TEST(QueryTableByScannerTest, CallsOfABlock) {
    struct Case {
        std::string script, calls;
    } cases[] = {
        {"var r = QueryTableByField(T, F, Height);", "[Field|T, F, Height]"},
        // A block that starts with the call is read too.
        {"QueryTableByField('T','F','H');", "[Field|'T','F','H']"},
        {"a = QueryTableByField(T,F,H); b = QueryTableByValue( T , F , 3 );",
         "[Field|T,F,H][Value|T , F , 3 ]"},
        // A call directly after the previous one ends the reading.
        {"x(QueryTableByA(1,2,3)QueryTableByB(4,5,6); QueryTableByC(7,8,9))", "[A|1,2,3]"},
        {"x(QueryTableByA(1,2,3) QueryTableByB(4,5,6))", "[A|1,2,3]"},
        // A broken call ends it as well.
        {"f(QueryTableBy(1,2,3)); g(QueryTableByField(1,2,3))", ""},
        {"f(QueryTableByField()); g(QueryTableByField(1,2,3))", ""},
        {"f(QueryTableByField(1,2,3", ""},
        {"QueryTableByField", ""},
        {"no calls here", ""},
        {"", ""},
    };
    // The kind is whatever stands between "QueryTableBy" and the bracket; a call with no kind, no
    // arguments or no closing bracket counts as broken. Arguments come back untouched, as in "3 "
    // with its trailing blank, because trimming is a separate step.
    for (const Case& c : cases)
        EXPECT_EQ(callsText(c.script), c.calls) << c.script;
}

TEST(QueryTableByScannerTest, ArgumentsAreTrimmedOfBlanksAndQuotes) {
    // Line breaks count as blanks here, since a call in a note may run over several lines.
    EXPECT_EQ(TRQueryTableByArguments(" \"T-1\" ,\n'F' , Height\r"),
              (std::vector<std::string>{"T-1", "F", "Height"}));
    // An empty argument keeps its place, so the ones after it do not move up.
    EXPECT_EQ(TRQueryTableByArguments("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(TRQueryTableByArguments("one"), (std::vector<std::string>{"one"}));
}

TEST(FeatureNoteBlocksTest, ScriptBlocks) {
    struct Case {
        std::string note;
        std::vector<std::string> blocks;
    } cases[] = {
        {"<p>no script</p>", {}},
        {"<script></script><script>Title()</script>", {}},
        {"<SCRIPT>a</Script> text <script>b</script>", {"a", "b"}},
        {"<script type=\"x\">a</script>", {}},
        {"<script>open to the end", {"open to the end"}},
    };
    // Tags match in either case, but only without attributes, and a block that is never closed
    // runs to the end of the note. An empty block ends the reading, so the Title() block after it
    // is not returned.
    for (const Case& c : cases)
        EXPECT_EQ(TRFeatureNoteScriptBlocks(c.note), c.blocks) << c.note;
}

TEST(FeatureNoteNeedsTest, WordsOfTheBlocks) {
    // No lookup for property values is passed, as none of these notes contains a table query.
    auto needs = [](const std::string& note) {
        return TRFeatureNoteScriptNeedsOfNote(note, nullptr);
    };
    EXPECT_TRUE(needs("<script>TITLE()</script>").title);
    // This line and the next differ only in the bracket after the dollar sign: "$(" asks for
    // nothing, while "${" asks for the title.
    EXPECT_TRUE(needs("<script>$(\"#a\")</script>").empty());
    EXPECT_TRUE(needs("<script>${\"#a\"}</script>").title);
    EXPECT_TRUE(needs("<script>SortByField(rows)</script>").properties);
    // Unlike Title above, this name has to be written in its exact case.
    EXPECT_FALSE(needs("<script>sortbyfield(rows)</script>").properties);
    EXPECT_TRUE(needs("<script>CountOfChildren(x)</script>").children);
    TRFeatureNoteScriptNeeds links = needs("<script>AllConnectFrom()</script> "
                                           "<script>AllConnectTo()</script>");
    // The needs of all blocks of a note are added up: each of the two links comes from a block of
    // its own.
    EXPECT_TRUE(links.connectFroms && links.connectTos && !links.title && !links.properties);
    EXPECT_TRUE(needs("<p>Title()</p>").empty());
}

TEST(FeatureNoteNeedsTest, FieldQueriesCompareWithThePropertyValue) {
    TRPropertyRelationList relations = {
        relation(1, "Height", TRPropertyValueTypeNumber, "12"),
        relation(2, "Kind", TRPropertyValueTypeText, "oak \"big\""),
        relation(3, "Seven", TRPropertyValueTypeScript, "3 + 4"),
        relation(4, "Word", TRPropertyValueTypeScript, "'pine'"),
        relation(5, "Undefined", TRPropertyValueTypeScript, "null.x"),
        relation(6, "Path", TRPropertyValueTypeText, "a/b\\c"),
    };
    // The lookup given to the scanner: it turns the property name in the third argument into the
    // value to compare with.
    auto valueOf = [&](const std::string& name) {
        return TRQueryTableFieldValueOfProperty(relations, name);
    };
    std::string note = "<script>var rows = QueryTableByField(T, F, Height);\n"
                       "var kinds = QueryTableByField(\"T2\", 'F2', Kind);\n"
                       "var s = QueryTableByField(T, F, Seven);\n"
                       "var w = QueryTableByField(T, F, Word);\n"
                       "var u = QueryTableByField(T, F, Undefined);\n"
                       "var n = QueryTableByField(T, F, Missing);\n"
                       "var v = QueryTableByValue(T, F, Height);\n"
                       "var p = QueryTableByField(T, F, Path);\n"
                       "var bad = QueryTableByField(T, F);\n</script>";
    TRFeatureNoteScriptNeeds needs = TRFeatureNoteScriptNeedsOfNote(note, valueOf);
    EXPECT_TRUE(needs.properties);
    // Queries come in the order of the calls. Scripts are evaluated first, so "3 + 4" compares as
    // 7 and 'pine' loses its quotes. The script that fails gives "undefined", and a property that
    // does not exist gives "null". QueryTableByValue takes the word Height as it stands instead of
    // looking it up, and the call with two arguments yields no query, so nine calls make eight
    // queries.
    EXPECT_EQ(needs.tableQueries, (std::vector<TRDataTableQuery>{
                                      {"T", "F", "12"},
                                      {"T2", "F2", "oak \"big\""},
                                      {"T", "F", "7"},
                                      {"T", "F", "pine"},
                                      {"T", "F", "undefined"},
                                      {"T", "F", "null"},
                                      {"T", "F", "Height"},
                                      {"T", "F", "a/b\\c"},
                                  }));
}

TEST(FeatureNotePreludeTest, NotesWithoutScriptsGetNone) {
    auto item = TRItem::itemWithIDTitleSubtitle(7, "Oak", "tall");
    // The last note does have a block that is read, but nothing in it asks for feature data, so it
    // gets no prelude either.
    for (const char* note : {"<p>plain</p>", "<script></script><script>Title()</script>",
                             "<script> var a = 1; </script>"})
        EXPECT_EQ(TRFeatureNoteScriptOfItem(item, std::string(note), false, nullptr), std::nullopt)
            << note;
    EXPECT_EQ(TRFeatureNoteScriptOfItem(item, std::nullopt, false, nullptr), std::nullopt);
    EXPECT_EQ(
        TRFeatureNoteScriptOfItem(nullptr, std::string("<script>Title()</script>"), false, nullptr),
        std::nullopt);
    // Nor does an item without an id.
    EXPECT_EQ(TRFeatureNoteScriptOfItem(TRItem::itemWithIDTitleSubtitle(0, "Oak", "tall"),
                                        std::string("<script>Title()</script>"), false, nullptr),
              std::nullopt);
}

TEST(FeatureNotePreludeTest, TitleOnly) {
    std::string library = libraryScript();
    ASSERT_FALSE(library.empty());
    auto item = TRItem::itemWithIDTitleSubtitle(7, "Oak \"1\"", std::nullopt);
    // Starts with a text so that the check at the end proves the call resets it, and does not
    // merely leave it alone.
    std::optional<std::string> folder = "unchanged";
    // Compared in full, because the prelude is itself source code: the quotes in the title must be
    // escaped, and the missing subtitle is written as an empty string. The library has to follow
    // the assignments.
    EXPECT_EQ(
        TRFeatureNoteScriptOfItem(item, std::string("<script>Title()</script>"), false, &folder),
        "var feature = feature || {};\nfeature.title=\"Oak \\\"1\\\"\";\n"
        "feature.subtitle=\"\";\n" +
            library);
    EXPECT_EQ(folder, std::nullopt);
}

// The prelude and the library run together in a real engine: the note's
// functions read what the prelude gave them.
TEST(FeatureNotePreludeTest, LibraryFunctionsReadThePrelude) {
    // Written by hand, so this test depends only on the shape of the data and not on the code that
    // produces it. Height is a plain value, while Twice is a function that the library has to
    // call, and which itself calls back into the library through ValueOf.
    std::string prelude = "var feature = feature || {};\nfeature.title=\"Oak\";\n"
                          "feature.property={\n  \"Height\":12,\n  \"Twice\":function(){\n"
                          "return (ValueOf('Height') * 2);\n}\n};\n"
                          "feature.children=[{\":guid\":\"G\",\"Name\":\"c1\"}];\n"
                          "feature.tables=[\n{\"table\":\"T\", \"condition\":\"F=12\", "
                          "\"data\":[\n{\"F\":\"12\", \"G\":\"x\"}]}];\n" +
                          libraryScript();
    // The field query builds its condition from the property's value: Height gives "F=12", which
    // matches the stored table, while Twice gives 24, for which no table was stored, so the list
    // is empty. The sort has to compare as numbers, since as texts '10' would come before '9'. In
    // the select, the number 12 has to match the option text '12'.
    struct Case {
        std::string expression, result;
    } cases[] = {
        {"Title()", "Oak"},
        {"Subtitle()", ""},
        {"ValueOf('Twice')", "24"},
        {"ValueOf('Missing')", ""},
        {"CountOfChildren()", "1"},
        {"ValueOfChild(0, 'Name')", "c1"},
        {"AllConnectTo().length", "0"},
        {"QueryTableByField('T', 'F', 'Height')[0].G", "x"},
        {"QueryTableByField('T', 'F', 'Twice').length", "0"},
        {"SortByField([{a:'10'},{a:'9'},{a:'b'}], 'a')[0].a", "9"},
        {"SelectHTMLFor('Height', ['1', '12'])",
         "<select onchange=\"vesk.set('Height', this.value)\"><option value=\"1\">1</option>"
         "<option value=\"12\" selected>12</option></select>"},
    };
    // Each expression is evaluated together with the whole prelude, and the value of this last
    // expression is the result, as text.
    for (const Case& c : cases)
        EXPECT_EQ(KSJavaScriptEvaluator::evaluateScriptOnce(prelude + "\n" + c.expression),
                  c.result)
            << c.expression;
}

// A property name imported from elsewhere reaches the page's script only as
// the text handed to vesk.set: the attribute is decoded as a browser would,
// then run.
TEST(FeatureNotePreludeTest, SelectHTMLForKeepsTheNameInsideItsLiteral) {
    // The names try to leave the literal by a quote, by a backslash before the quote, by
    // characters special in HTML and by line breaks, including U+2028. The entity for "&" is
    // decoded last, as otherwise "&amp;lt;" would wrongly end up as "<". No select element exists
    // here, so this.value is replaced by an empty text. The variable handed keeps its value from
    // the round before, but as the names all differ, a call that never happens still counts as a
    // failure.
    std::string check = libraryScript() + R"JS(
feature.property = {};
var names = ["Height", "x');injected=1;('", "x\\');injected=1;//", "q\"<b>&amp;",
             "line\nbreak\u2028", "back\\slash"];
var failures = [];
for (var i = 0; i < names.length; i++) {
  var html = SelectHTMLFor(names[i], []);
  var code = html.match(/onchange="([^"]*)"/)[1].replace(/&quot;/g, '"').replace(/&#39;/g, "'")
      .replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
  var handed;
  try {
    (new Function("vesk", code.replace("this.value", "''")))({set: function(n) { handed = n; }});
  } catch (e) {
    handed = "threw " + e;
  }
  if (handed !== names[i])
    failures.push(JSON.stringify(names[i]) + " -> " + JSON.stringify(handed));
}
if (typeof injected !== "undefined")
  failures.push("injected");
failures.length ? failures.join("; ") : "ok";
)JS";
    // On failure the script returns each name with what was handed over, so the mismatch printed
    // here shows which one went wrong.
    EXPECT_EQ(KSJavaScriptEvaluator::evaluateScriptOnce(check), "ok");
}
