// A reader that removes each element it has read lets the parser reuse the
// element's parts for the elements that follow. None of that may show: every
// element must look exactly as in a parse that keeps the whole tree, and
// whatever a reader keeps must stay as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/xml/KSXMLParser.h"

namespace {

std::string describe(const KSXMLAttributes& attributes) {
    std::string out = "{";
    for (const auto& pair : attributes.allKeyValuePairs())
        out += pair->key() + "=" + pair->value().value_or("<nil>") + ";";
    return out + "}";
}

std::string describe(const KSXMLAttributesRef& attributes) {
    return attributes ? describe(*attributes) : "nil";
}

std::string describe(const KSXMLElementData& element) {
    return element.name() + " " + describe(element.attributes()) + " " +
           (element.subElements() ? std::to_string(element.subElements()->size()) : "nil") + " " +
           (element.content() ? "'" + *element.content() + "'" : "nil") + "\n" +
           element.xmlString();
}

// Items of every shape a reader meets: attribute sets that change order,
// size, prefixes and entities; namespace declarations; texts short and
// long; children or none; nested children.
std::string itemsDocument() {
    const std::vector<std::string> items = {
        R"(<item id="1" lat="1.5" lon="2.5"><v>short</v><t>a text longer than fifteen</t></item>)",
        R"(<item lat="3" lon="4" id="2"><v>x</v></item>)",
        R"(<item><v/><t>another text longer than fifteen</t><extra><deep>d</deep></extra></item>)",
        R"(<item a:k="1" b:k="2" k="3"/>)",
        R"(<item xmlns:c="urn:c" c:k="4"><c:v>w</c:v></item>)",
        R"(<item lat="5" lon="6"><t>once more a long text here</t><v>y</v></item>)",
        R"(<item lat="&amp;&lt;" lon="6">text &amp; more text in the item</item>)",
        R"(<item lat="7" lon="8" id="4" extra="e"><v></v></item>)",
        R"(<item lat="9"><v>a text that is much longer than the earlier ones were, by far</v></item>)",
        R"(<item lat="9" lon="10"><v>z</v><t>short</t></item>)",
        R"(<item/>)",
    };
    std::string document = R"(<list xmlns:a="urn:a" xmlns:b="urn:b">)";
    for (int round = 0; round < 4; ++round)
        for (const auto& item : items)
            document += item + "\n";
    return document + "</list>";
}

// Removes each item at its end after recording it; a test may keep what it
// likes through onItemEnd.
class StreamingReader : public KSXMLParser {
public:
    using KSXMLParser::KSXMLParser;
    std::vector<std::string> atStart;
    std::vector<std::string> atEnd;
    std::function<void(StreamingReader&)> onItemEnd;
    std::function<void(StreamingReader&, const std::string&)> onStart;

protected:
    void didStartElementAttributes(const std::string& name,
                                   const KSXMLAttributesRef& attributes) override {
        // A new element has its attributes, no children and no content.
        auto element = currentElementData();
        atStart.push_back(name + " " + describe(attributes) + " " +
                          (element->subElements() ? "children" : "nil") + " " +
                          (element->content() ? "content" : "nil") +
                          (element->attributes() == attributes ? "" : " other-attributes"));
        if (onStart)
            onStart(*this, name);
    }
    void didEndElement(const std::string& name) override {
        if (name != "item")
            return;
        atEnd.push_back(describe(*currentElementData()));
        if (onItemEnd)
            onItemEnd(*this);
        removeCurrentElementData();
    }
};

// The same records from a parse that keeps everything.
struct Reference {
    std::vector<std::string> atStart;
    std::vector<std::string> atEnd;
    KSXMLElementDataRef root;
};

Reference referenceOf(const std::string& document) {
    class KeepingReader : public KSXMLParser {
    public:
        using KSXMLParser::KSXMLParser;
        std::vector<std::string> atStart;

    protected:
        void didStartElementAttributes(const std::string& name,
                                       const KSXMLAttributesRef& attributes) override {
            atStart.push_back(name + " " + describe(attributes) + " nil nil");
        }
    };
    auto parser = KSXMLParser::initWithUTF8String<KeepingReader>(document);
    EXPECT_TRUE(parser->parseWithError(nullptr));
    Reference reference{parser->atStart, {}, parser->rootElementData()};
    for (const auto& item : *reference.root->subElements())
        reference.atEnd.push_back(describe(*item));
    return reference;
}

} // namespace

TEST(KSXMLParserStreaming, ElementsAfterRemovedOnesLookAsInAFullParse) {
    std::string document = itemsDocument();
    Reference reference = referenceOf(document);
    auto parser = KSXMLParser::initWithUTF8String<StreamingReader>(document);
    ASSERT_TRUE(parser->parseWithError(nullptr));
    EXPECT_EQ(parser->atStart, reference.atStart);
    EXPECT_EQ(parser->atEnd, reference.atEnd);
    // Attributes that share a local name stay apart.
    EXPECT_NE(std::find(parser->atStart.begin(), parser->atStart.end(),
                        "item {a:k=1;b:k=2;k=3;} nil nil"),
              parser->atStart.end());
    EXPECT_FALSE(parser->rootElementData()->hasSubElements());
}

TEST(KSXMLParserStreaming, WhatAReaderKeepsStaysAsItWas) {
    std::string document = itemsDocument();
    Reference reference = referenceOf(document);
    auto parser = KSXMLParser::initWithUTF8String<StreamingReader>(document);
    auto holder =
        KSXMLElementData::dataWithNameWillHaveAttributesWillHaveSubElements("holder", false, true);
    struct Kept {
        KSXMLElementDataRef element;
        std::string expected;
    };
    std::vector<Kept> kept;
    std::vector<std::pair<KSXMLAttributes, std::string>> copies;
    size_t index = 0;
    parser->onItemEnd = [&](StreamingReader& reader) {
        auto item = reader.currentElementData();
        switch (index % 4) {
        case 0: // the element itself
            kept.push_back({item, reference.atEnd[index]});
            break;
        case 1: // its last child only
            if (item->hasSubElements())
                kept.push_back(
                    {item->subElements()->back(), describe(*item->subElements()->back())});
            break;
        case 2: // a copy of its attributes, which shares their entries
            if (item->attributes())
                copies.emplace_back(*item->attributes(), describe(item->attributes()));
            break;
        default: // moved into a tree of the reader's own
            holder->subElements()->push_back(item);
            kept.push_back({item, reference.atEnd[index]});
            break;
        }
        ++index;
    };
    ASSERT_TRUE(parser->parseWithError(nullptr));
    EXPECT_EQ(parser->atEnd, reference.atEnd);
    ASSERT_GT(kept.size(), 20u);
    ASSERT_GT(copies.size(), 5u);
    for (const auto& [element, expected] : kept)
        EXPECT_EQ(describe(*element), expected);
    for (const auto& [copy, expected] : copies)
        EXPECT_EQ(describe(copy), expected);
    EXPECT_EQ(holder->subElements()->size(), index / 4);
}

TEST(KSXMLParserStreaming, AReadersOwnElementsNeverTurnUpAsParsedOnes) {
    class Marker : public KSXMLElementData {
    public:
        using KSXMLElementData::KSXMLElementData;
    };
    std::string document = itemsDocument();
    auto parser = KSXMLParser::initWithUTF8String<StreamingReader>(document);
    int parsed = 0, foreign = 0;
    parser->onStart = [&](StreamingReader& reader, const std::string& name) {
        ++parsed;
        const auto& current = *reader.currentElementData();
        if (typeid(current) != typeid(KSXMLElementData))
            ++foreign;
        // Each item gets a child of the reader's own class, which dies with
        // the item.
        if (name == "item") {
            auto item = reader.currentElementData();
            if (!item->subElements())
                item->setSubElements(std::make_shared<KSXMLElementDataArray>());
            item->subElements()->push_back(std::make_shared<Marker>("marker"));
        }
    };
    ASSERT_TRUE(parser->parseWithError(nullptr));
    EXPECT_GT(parsed, 50);
    EXPECT_EQ(foreign, 0);
}

TEST(KSXMLParserStreaming, ManyDistinctNamesKeepTheirPrefixes) {
    // More names than the parser keeps at hand at once, with and without
    // prefixes, in alternation.
    std::string document = R"(<root xmlns:p="urn:p" xmlns:q="urn:q">)";
    std::vector<std::string> expected;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 150; ++i) {
            std::string local = "n" + std::to_string(i);
            std::string name = i % 3 == 0 ? local : (i % 3 == 1 ? "p:" + local : "q:" + local);
            document += "<" + name + "><" + local + "/></" + name + ">";
            expected.push_back("start " + name + " path=" + name);
            expected.push_back("start " + local + " path=" + name + ">" + local);
            expected.push_back("end " + local);
            expected.push_back("end " + name);
        }
    }
    document += "</root>";
    class NameReader : public KSXMLParser {
    public:
        using KSXMLParser::KSXMLParser;
        std::vector<std::string> events;

    protected:
        void didStartElementAttributes(const std::string& name,
                                       const KSXMLAttributesRef&) override {
            if (name != "root")
                events.push_back("start " + name + " path=" + currentPath());
        }
        void didEndElement(const std::string& name) override {
            if (name == "root")
                return;
            events.push_back("end " + name);
            removeCurrentElementData();
        }
    };
    auto parser = KSXMLParser::initWithUTF8String<NameReader>(document);
    ASSERT_TRUE(parser->parseWithError(nullptr));
    EXPECT_EQ(parser->events, expected);
}
