/*
 * Checks that a tree of elements is written as XML, searched by path, changed and copied with
 * exact, predictable results. The trees are built by hand or parsed from short strings, then
 * compared with literal text, so the expected strings pin down indentation, escaping and the
 * difference between empty and absent content. Where the meaning of the output matters as much as
 * its text, it is read back by KSXMLParser, by a Python script, or by both, so that the writer and
 * the parser cannot merely agree on a shared mistake. Each test builds its own tree and shares no
 * state with the others.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "XMLPython.h"
#include "foundation/xml/KSXMLCreator.h"
#include "foundation/xml/KSXMLElementData.h"
#include "foundation/xml/KSXMLParser.h"

namespace {

KSXMLElementDataRef exampleTree() {
    // The two flags ask for an attribute set and a child list up front. Without them both would be
    // null, and the calls below go straight through those pointers.
    auto a = KSXMLElementData::dataWithNameWillHaveAttributesWillHaveSubElements("a", true, true);
    a->attributes()->setObjectForKey("1", "x");
    a->subElements()->push_back(KSXMLElementData::dataWithNameContent("b", "t"));
    a->subElements()->push_back(KSXMLElementData::dataWithName("c"));
    return a;
}

} // namespace

TEST(KSXMLElementData, WritesOneElementPerIndentedLine) {
    auto a = exampleTree();
    EXPECT_EQ(a->xmlString(), "<a x=\"1\">\n  <b>t</b>\n  <c/>\n</a>\n");
    // The base counts levels, not spaces. A level is two spaces, so base 2 puts four before the
    // root and six before its children.
    EXPECT_EQ(a->xmlStringWithBaseIndentation(2),
              "    <a x=\"1\">\n      <b>t</b>\n      <c/>\n    </a>\n");
    // Only the line breaks are dropped. The indentation stays, which is why two spaces remain in
    // front of each child.
    EXPECT_EQ(a->xmlStringNotWithNewLine(), "<a x=\"1\">  <b>t</b>  <c/></a>");
    EXPECT_EQ(
        a->xmlStringWithHeader(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\">\n  <b>t</b>\n  <c/>\n</a>\n");
    EXPECT_EQ(a->debugDescription(), a->xmlString());
    (*a->subElements())[1]->setContent("");
    // Content set to an empty string is not the same as no content: the element that was written
    // as <c/> now gets an opening and a closing tag.
    EXPECT_EQ(a->xmlString(), "<a x=\"1\">\n  <b>t</b>\n  <c></c>\n</a>\n");

    EXPECT_EQ(KSXMLElementData::dataWithName("lone")->xmlString(), "<lone/>\n");
    EXPECT_EQ(KSXMLElementData::dataWithNameContent("lone", "")->xmlString(), "<lone></lone>\n");
    EXPECT_EQ(KSXMLElementData::xmlSpaceOfIndentation(3), "      ");
}

TEST(KSXMLElementData, ARootLeftOpenCloses) {
    auto a = exampleTree();
    for (uint64_t base : {0, 1, 3}) {
        // With true the root's closing tag is left off, so a caller can add more children before
        // closing it. The closure string for the same base must supply exactly the missing tail,
        // indentation and line break included.
        std::string open = a->xmlStringWithBaseIndentationRootNoClosure(base, true);
        EXPECT_EQ(open + a->xmlRootClosureStringWithBaseIndentation(base),
                  a->xmlStringWithBaseIndentation(base));
        // With false the flag changes nothing and the text is the whole element.
        EXPECT_EQ(a->xmlStringWithBaseIndentationRootNoClosure(base, false),
                  a->xmlStringWithBaseIndentation(base));
    }
    std::vector<std::string> asked;
    // The callback is asked about children before their parent, and the root comes last. Each
    // record holds the name, the number of ancestors and the element's index in its parent, so
    // "c:1:1" is the second child of the root.
    a->xmlStringWithBaseIndentationOnNoClosure(
        0, [&](const std::vector<const KSXMLElementData*>& ancestors,
               const std::vector<uint64_t>& indexPath, const KSXMLElementData& element) {
            // The root's index path is empty, and calling back() on an empty vector is undefined,
            // so a dash stands in for it.
            asked.push_back(element.name() + ":" + std::to_string(ancestors.size()) + ":" +
                            (indexPath.empty() ? "-" : std::to_string(indexPath.back())));
            return false;
        });
    EXPECT_EQ(asked, (std::vector<std::string>{"b:1:0", "c:1:1", "a:0:-"}));
}

// Trees hold plain text: what the parser decoded is escaped again when
// written, so a document read and written back is the same document.
TEST(KSXMLElementData, EscapesTextAndAttributeValuesSoATreeReadsBackTheSame) {
    auto root =
        KSXMLElementData::dataWithNameWillHaveAttributesWillHaveSubElements("r", true, true);
    // XML readers turn a literal tab or line break inside an attribute value into a space. These
    // characters survive only if they are written as character references.
    root->attributes()->setObjectForKey("a & b < c > \"d\" 'e'\tf\ng\rh", "v");
    // This text gathers the hard cases: "]]>" may not appear literally in text, a bare carriage
    // return would be normalised to a line feed on reading, and \x01 is not allowed in XML 1.0
    // even as a reference, so the writer drops it.
    root->subElements()->push_back(
        KSXMLElementData::dataWithNameContent("t", "x < y && z > \"w\" ]]> \r\n caf\xC3\xA9 \x01"));
    std::string xml = root->xmlString();
    // An escaped ampersand is followed by its entity name and a tag's bracket by a name or a
    // slash. Either character followed by a space would therefore be one that was left unescaped.
    EXPECT_EQ(xml.find("& "), std::string::npos) << xml;
    EXPECT_EQ(xml.find("< "), std::string::npos) << xml;

    std::string dump = tervio::test::runPythonOnXML(xml, tervio::test::kMinidomDump);
    // The root's own text is the layout whitespace around its child: a line break and two spaces
    // before <t>, and a line break after it.
    EXPECT_EQ(dump, "[\"r\", [[\"v\", \"a & b < c > \\\"d\\\" 'e'\\tf\\ng\\rh\"]], \"\\n  \\n\"]\n"
                    "[\"t\", [], \"x < y && z > \\\"w\\\" ]]> \\r\\n caf\\u00e9 \"]\n");

    // Our own parser reads it back to the same tree (the forbidden control
    // character is the only loss).
    KSError error;
    auto again = KSXMLParser::parseUTF8String(xml, &error);
    ASSERT_TRUE(again) << error.description();
    EXPECT_EQ(again->attributeNamed("v"), root->attributeNamed("v"));
    EXPECT_EQ(again->objectForKeyedSubscript("t"), "x < y && z > \"w\" ]]> \r\n caf\xC3\xA9 ");
    // Writing the reread tree gives the same text again, so the indentation of the first write is
    // not carried into the second.
    EXPECT_EQ(again->xmlString(), xml);
}

// Prefixed attributes keep their prefixes, so names that share a local
// name stay apart, and the namespace declarations are written back, so a
// namespace-aware reader finds every prefix bound.
TEST(KSXMLElementData, NamespacesSurviveAReadAndAWrite) {
    const std::string document =
        R"(<k:a xmlns:k="urn:k" xmlns="urn:d" xmlns:p="urn:p" xmlns:q="urn:q" p:x="1" q:x="2">)"
        R"(<k:b k:id="7"/><c y="3">t</c></k:a>)";
    KSError error;
    auto root = KSXMLParser::parseUTF8String(document, &error);
    ASSERT_TRUE(root) << error.description();
    // The default namespace is listed under an empty prefix. Declarations are held apart from the
    // attributes, so the key list checked below has only the two real ones.
    EXPECT_EQ(root->namespaceDeclarations(),
              (KSXMLNamespaceDeclarations{
                  {"k", "urn:k"}, {"", "urn:d"}, {"p", "urn:p"}, {"q", "urn:q"}}));
    ASSERT_TRUE(root->attributes());
    EXPECT_EQ(root->attributes()->allKeys(), (std::vector<std::string>{"p:x", "q:x"}));
    EXPECT_EQ(root->attributeNamed("p:x"), "1");
    EXPECT_EQ(root->attributeNamed("q:x"), "2");
    // A local name still finds a prefixed attribute (the last of that name);
    // a declaration is no attribute.
    EXPECT_EQ(root->attributeNamed("x"), "2");
    EXPECT_FALSE(root->attributeNamed("k"));
    EXPECT_FALSE(root->attributeNamed("xmlns:k"));
    // A key with a prefix must match in full. Unlike the bare "x", it does not fall back to the
    // local name.
    EXPECT_FALSE(root->attributeNamed("r:x"));
    auto b = root->subElementDataAtPath("k:b");
    ASSERT_TRUE(b);
    // Declarations stay on the element that carried them, so this child lists none although it
    // uses the prefix k.
    EXPECT_TRUE(b->namespaceDeclarations().empty());
    EXPECT_EQ(b->attributeNamed("id"), "7");
    EXPECT_EQ(b->attributeNamed("k:id"), "7");
    // The filter accepts a local attribute name too: "id" matches k:id. It returns the same
    // element object as the plain path lookup, not a copy.
    EXPECT_EQ(root->subElementDataAtPathWithAttributeIsEqualTo("k:b", "id", "7"), b);

    std::string xml = root->xmlString();
    // The self-closing k:b comes back as a pair of tags, because an element that was parsed has
    // empty content rather than none.
    EXPECT_EQ(xml, "<k:a xmlns:k=\"urn:k\" xmlns=\"urn:d\" xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" "
                   "p:x=\"1\" q:x=\"2\">\n  <k:b k:id=\"7\"></k:b>\n  <c y=\"3\">t</c>\n</k:a>\n");
    // A default namespace covers elements but not attributes, so c is in urn:d while its y has no
    // namespace. The last field is only the text before the first child, unlike in the other dump.
    const std::string expected = "[\"{urn:k}a\", [[\"{urn:p}x\", \"1\"], [\"{urn:q}x\", \"2\"]], "
                                 "\"\\n  \"]\n"
                                 "[\"{urn:k}b\", [[\"{urn:k}id\", \"7\"]], \"\"]\n"
                                 "[\"{urn:d}c\", [[\"y\", \"3\"]], \"t\"]\n";
    EXPECT_EQ(tervio::test::runPythonOnXML(xml, tervio::test::kNamespaceDump), expected);
    // Copies write the same document.
    EXPECT_EQ(root->clone()->xmlString(), xml);
    EXPECT_EQ(root->dataByCopyStructure()->xmlString(), xml);

    // A tree built by hand declares what it is given.
    auto kml = KSXMLElementData::dataWithName("kml");
    // The ampersand in the second URI has to be escaped in the declaration as well, or the reader
    // below would reject the document.
    kml->setNamespaceDeclarations({{"", "urn:kml"}, {"gx", "urn:gx & more"}});
    // The value comes first and the path second. Both elements of the path are missing here and
    // are created on the way.
    kml->setObjectForKeyedSubscript("0", "gx:Track>gx:coord");
    EXPECT_EQ(tervio::test::runPythonOnXML(kml->xmlString(), tervio::test::kNamespaceDump),
              "[\"{urn:kml}kml\", [], \"\\n  \"]\n"
              "[\"{urn:gx & more}Track\", [], \"\\n    \"]\n"
              "[\"{urn:gx & more}coord\", [], \"0\"]\n");
}

// Each step of a path goes into the last element of that name. Only the second "a" is ever
// searched here, so ids 1 and 2 are out of reach.
TEST(KSXMLElementData, FindsElementsByPathTakingTheLastOfAName) {
    auto root =
        KSXMLParser::parseUTF8String("<r><a><b id=\"1\"><n>one</n></b><b "
                                     "id=\"2\"><n>two</n></b><c/></a><a><b id=\"3\"><n>three</n>"
                                     "</b><b id=\"4\"><n>four</n></b><b id=\"5\"/></a></r>",
                                     nullptr);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->subElementDataAtPath("a>b")->attributeNamed("id"), "5");
    // The plural form collects every match at the final step only: the three b elements of the
    // last "a", not all five in the document.
    auto all = root->subElementDatasAtPath("a>b");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0]->attributeNamed("id"), "3");
    // A parent that exists but has no match gives an empty list. A parent that cannot be reached
    // gives null, as the next check shows, so callers must test the pointer before its size.
    EXPECT_EQ(root->subElementDatasAtPath("a>none")->size(), 0u);
    EXPECT_FALSE(root->subElementDatasAtPath("x>b"));
    EXPECT_FALSE(root->subElementDatasAtPath("a>b>n>q")); // "n" has no children
    EXPECT_EQ(root->subElementDataAtPath("a>x"), nullptr);
    // The filter looks through all matches of the final step, so it can find id 3 although a plain
    // lookup would take id 5.
    EXPECT_EQ(root->subElementDataAtPathWithSubElementContentIsEqualTo("a>b", "n", "three")
                  ->attributeNamed("id"),
              "3");
    // "one" does occur in the document, but under the first "a", which the path never enters.
    EXPECT_EQ(root->subElementDataAtPathWithSubElementContentIsEqualTo("a>b", "n", "one"), nullptr);
    EXPECT_EQ(root->subElementDataAtPathWithAttributeIsEqualTo("a>b", "id", "4")
                  ->objectForKeyedSubscript("n"),
              "four");
    EXPECT_EQ(root->subElementContentsAtPath("a>b"), std::vector<std::string>{""}); // only the leaf
    EXPECT_TRUE(root->subElementContentsAtPath("a>b>n").empty());    // the last b has no children
    EXPECT_EQ(root->objectForKeyedSubscript("a>b>n"), std::nullopt); // the last b has no n
    EXPECT_EQ(root->objectForKeyedSubscript(""), std::nullopt);
    EXPECT_EQ(root->attributeNamed("none"), std::nullopt);
    EXPECT_TRUE(root->hasSubElements());
    EXPECT_TRUE(root->isValid());
    EXPECT_FALSE(KSXMLElementData::dataWithName("")->isValid());

    auto lastA = root->subElementDataAtPath("a");
    lastA->removeSubElementOfName("b");
    // All the b elements are gone but the list itself remains, so a non-null list does not mean
    // that there are children.
    EXPECT_FALSE(lastA->hasSubElements());
    EXPECT_TRUE(lastA->subElements());
}

TEST(KSXMLElementData, CreatesMissingElementsOnRequest) {
    auto e = KSXMLElementData::dataWithName("e");
    // Without permission to create, a missing path gives null. With it, the call below builds the
    // whole chain and returns its deepest element.
    EXPECT_EQ(e->subElementDataAtPathCreateIfNotExist("x>y", false), nullptr);
    auto deepest = e->subElementDataAtPathCreateIfNotExist("x>y>z", true);
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->name(), "z");
    EXPECT_EQ(e->subElementDataAtPath("x>y>z"), deepest);
    e->setObjectForKeyedSubscript("v", "b>c");
    EXPECT_EQ(e->objectForKeyedSubscript("b>c"), "v");
    // An empty path addresses the element itself, so this sets its own content.
    e->setObjectForKeyedSubscript("self", "");
    EXPECT_EQ(e->content(), "self");
    // The content "self" does not appear in the output: an element that has children is written
    // with those and without its own text.
    EXPECT_EQ(e->xmlString(),
              "<e>\n  <x>\n    <y>\n      <z/>\n    </y>\n  </x>\n  <b>\n    <c>v</c>\n  "
              "</b>\n</e>\n");
}

TEST(KSXMLElementData, CopiesKeepShapeOrderAndClass) {
    struct Special : KSXMLElementData {
        using KSXMLElementData::KSXMLElementData;
        // clone() gets its new elements from here, which is how a copy keeps its class. A subclass
        // without this override would not be cloned as itself.
        KSXMLElementDataRef newInstance() const override { return std::make_shared<Special>(); }
    };
    auto root = KSXMLElementData::dataWithName<Special>("r");
    root->setSubElements(std::make_shared<KSXMLElementDataArray>());
    // The repeated and interleaved names matter: a copy that grouped or merged children by name
    // would lose the order p, q, p, p.
    for (const char* name : {"p", "q", "p", "p"}) {
        auto child = KSXMLElementData::dataWithNameWillHaveAttributesWillHaveSubElements<Special>(
            name, true, false);
        child->attributes()->setObjectForKey(name, "k");
        child->setObjectForKeyedSubscript(std::string(name) + "!", "leaf");
        root->subElements()->push_back(child);
    }
    auto clone = root->clone();
    auto structure = root->dataByCopyStructure();
    EXPECT_EQ(clone->xmlString(), root->xmlString());
    EXPECT_EQ(structure->xmlString(), root->xmlString());
    EXPECT_TRUE(std::dynamic_pointer_cast<Special>(clone));
    EXPECT_TRUE(std::dynamic_pointer_cast<Special>((*clone->subElements())[2]));
    // The structure copy is made of plain elements, whatever the class of the source.
    EXPECT_FALSE(std::dynamic_pointer_cast<Special>(structure));
    EXPECT_FALSE(clone->attributes()); // the root had none
    // Unlike the clone, the structure copy has an attribute set even where the source had none.
    EXPECT_TRUE(structure->attributes());
    // Deep copies: changing the copy leaves the source alone.
    (*clone->subElements())[0]->attributes()->setObjectForKey("changed", "k");
    EXPECT_EQ((*root->subElements())[0]->attributeNamed("k"), "p");

    // This gives an element with an empty child list and an attribute set, although the source has
    // four children and no attributes.
    auto alone = root->dataWithEmptySubElements();
    EXPECT_TRUE(alone->subElements());
    EXPECT_TRUE(alone->subElements()->empty());
    EXPECT_TRUE(alone->attributes());
}

TEST(KSXMLElementData, DeepTreesAreWrittenCopiedAndFreedWithoutRecursion) {
    // Builds a single line of nested elements, depth + 1 in all counting the root.
    auto chain = [](int depth) {
        auto root = KSXMLElementData::dataWithName("d");
        KSXMLElementData* tip = root.get();
        for (int i = 0; i < depth; ++i) {
            auto child = KSXMLElementData::dataWithName("d");
            tip->setSubElements(std::make_shared<KSXMLElementDataArray>(1, child));
            // The raw pointer stays valid after the local reference goes away, because the
            // parent's list now owns the child.
            tip = child.get();
        }
        return root;
    };
    // Far deeper than a recursive copy or destructor could go on the stack.
    auto deep = chain(300000);
    auto copy = deep->clone();
    auto structure = copy->dataByCopyStructure();
    // Each tree is released on its own, so the destructor has to take apart three separate chains
    // of this depth.
    deep.reset();
    copy.reset();
    structure.reset();
    // Writing indents every level, so its text grows with the square of the
    // depth: a few thousand levels show it walks without recursion too.
    auto tall = chain(3000);
    std::string xml = tall->xmlStringNotWithNewLine();
    EXPECT_EQ(xml.substr(xml.size() - 8), "</d></d>");
    // There are 3001 elements with two tags each, except the innermost, which is a single <d/>.
    // That makes 2 * 3001 - 1 = 6001 opening brackets.
    EXPECT_EQ(std::count(xml.begin(), xml.end(), '<'), 2 * 3001 - 1);
}

// HTML in a description stays readable as one CDATA section; what a reader
// gets back is the plain text either way, and text that cannot stand in a
// CDATA section is escaped. Copies and the template writer keep the choice.
TEST(KSXMLElementData, CDATAPriorityContentReadsBackAsThePlainText) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The cases cover the three outcomes: markup goes into a CDATA section, text with nothing to
    // escape stays bare, and text holding "]]>", which would end the section early, is escaped
    // instead.
    const Case cases[] = {
        {"<b>x & y</b>", "<![CDATA[<b>x & y</b>]]>"},
        {"plain", "plain"},
        {"a]]>b<", "a]]&gt;b&lt;"},
    };
    for (const Case& c : cases) {
        auto root =
            KSXMLElementData::dataWithNameWillHaveAttributesWillHaveSubElements("r", false, true);
        auto d = KSXMLElementData::dataWithNameContent("d", c.text);
        d->setContentCDATAPriority(true);
        root->subElements()->push_back(d);
        // The same text without the flag is the control: it must read back equal to its CDATA
        // twin.
        root->subElements()->push_back(KSXMLElementData::dataWithNameContent("e", c.text));
        for (const auto& tree : {root, root->clone(), root->dataByCopyStructure()}) {
            std::string xml = tree->xmlString();
            EXPECT_NE(xml.find("<d>" + c.written + "</d>"), std::string::npos) << xml;
            KSError error;
            auto again = KSXMLParser::parseUTF8String(xml, &error);
            ASSERT_TRUE(again) << error.description();
            EXPECT_EQ(again->objectForKeyedSubscript("d"), c.text) << xml;
            EXPECT_EQ(again->objectForKeyedSubscript("e"), c.text) << xml;
        }
        std::string streamed;
        // With no callbacks for attributes, content or children, the template is written as it
        // stands. The output arrives in pieces, so they are joined before searching.
        ASSERT_TRUE(
            KSXMLCreator::
                createWithTemplateDataBaseIndentationOnFillAttributeOnFillContentOnInsertSubElementsOnOutput(
                    root, 0, nullptr, nullptr, nullptr,
                    [&](const std::string& piece) { streamed += piece; }));
        EXPECT_NE(streamed.find("<d>" + c.written + "</d>"), std::string::npos) << streamed;
        std::string dump = tervio::test::runPythonOnXML(streamed, tervio::test::kMinidomDump);
        // The dump prints strings as JSON, so the text is quoted the same way before it is looked
        // up.
        EXPECT_NE(dump.find(nlohmann::json(c.text).dump()), std::string::npos) << dump;
    }
}
