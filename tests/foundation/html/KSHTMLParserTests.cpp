/*
 * Checks an HTML parser that hands out nodes for searching by tag or attribute, reading text and
 * walking to neighbours. Most tests parse one small shared page, take its body and compare what
 * the searches return; the others feed in empty input, raw bytes, a file and a page from a local
 * server. Nodes refer to the document they came from, and one test holds on to a node after its
 * parser is gone.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../net/LocalHTTPServer.h"
#include "foundation/html/KSHTMLParser.h"
#include "support/TestHome.h"

namespace {

// Written without blanks between the tags, since a blank would become a text node and turn up in
// the sibling and children checks. The first link has two classes and the second only "x", which
// separates exact from partial matching.
const char* kPage =
    "<html><head><title>T</title></head><body>"
    "<p>Hello <b>big</b> world</p>"
    "<a href=\"/one\" class=\"x y\">One</a><!-- note -->"
    "<div><a href=\"/two\" class=\"x\">Two &amp; more</a><span class=\"y\">s</span></div>"
    "<ul><li>1</li><li>2</li></ul><img src=\"i.png\" alt></body></html>";

// Keeps the order of the nodes, so a comparison also checks document order. A node without a tag
// name shows up as "?".
std::vector<std::string> tags(const std::vector<KSHTMLNodeRef>& nodes) {
    std::vector<std::string> names;
    for (const auto& n : nodes)
        names.push_back(n->tagName().value_or("?"));
    return names;
}

} // namespace

// The parser object still exists after the failure, and its accessors give null, so a caller must
// test them or the error before going on.
TEST(KSHTMLParser, EmptyInputGivesNoDocument) {
    KSError error;
    KSHTMLParser parser("", &error);
    EXPECT_EQ(error.domain(), "HTMLParserdomain");
    EXPECT_EQ(error.code(), 1);
    EXPECT_FALSE(error.userInfo());
    EXPECT_EQ(parser.doc(), nullptr);
    EXPECT_EQ(parser.html(), nullptr);
    EXPECT_EQ(parser.head(), nullptr);
    EXPECT_EQ(parser.body(), nullptr);

    KSError dataError;
    auto fromData = KSHTMLParser::initWithDataError({}, &dataError);
    EXPECT_EQ(dataError.code(), 1);
    EXPECT_EQ(fromData->body(), nullptr);
}

TEST(KSHTMLParser, FindsTagsAndAttributesInDocumentOrder) {
    KSError error;
    KSHTMLParser parser(kPage, &error);
    EXPECT_FALSE(error);
    auto body = parser.body();
    ASSERT_TRUE(body);
    // The search covers the whole subtree: the second link sits inside a div, not directly in the
    // body.
    auto links = body->findChildTags("a");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]->getAttributeNamed("href"), "/one");
    EXPECT_EQ(links[1]->getAttributeNamed("href"), "/two");
    EXPECT_EQ(links[0]->getAttributeNamed("none"), std::nullopt);
    EXPECT_EQ(body->findChildTag("a")->allContents(), "One");
    EXPECT_EQ(body->findChildTag("nothing"), nullptr);
    EXPECT_TRUE(body->findChildTags("nothing").empty());
    EXPECT_EQ(parser.head()->findChildTag("title")->contents(), "T");
    EXPECT_EQ(parser.html()->tagName(), "html");
    // An attribute written without a value reads as an empty string, which differs from the
    // missing result for an absent one.
    EXPECT_EQ(body->findChildTag("img")->getAttributeNamed("alt"), "");

    // Class: exact equality, unless partial matches are allowed.
    EXPECT_EQ(body->findChildOfClass("x")->getAttributeNamed("href"), "/two");
    // "x" is part of "x y", so the first link matches now, where the exact search passed on to the
    // second.
    EXPECT_EQ(body->findChildWithAttributeMatchingNameAllowPartial("class", "x", true)
                  ->getAttributeNamed("href"),
              "/one");
    EXPECT_EQ(tags(body->findChildrenOfClass("y")), std::vector<std::string>{"span"});
    EXPECT_EQ(tags(body->findChildrenWithAttributeMatchingNameAllowPartial("class", "y", true)),
              (std::vector<std::string>{"a", "span"}));
    EXPECT_EQ(body->findChildWithAttributeMatchingNameAllowPartial("href", "/three", false),
              nullptr);
}

TEST(KSHTMLParser, ReadsTextAndWalksNeighbours) {
    KSHTMLParser parser(kPage, nullptr);
    auto body = parser.body();
    auto p = body->findChildTag("p");
    // Stops at the first piece of text, before the bold element; allContents() goes on through the
    // nested elements.
    EXPECT_EQ(p->contents(), "Hello ");
    EXPECT_EQ(p->allContents(), "Hello big world");
    EXPECT_EQ(body->findChildOfClass("x")->allContents(), "Two & more");
    EXPECT_EQ(p->firstChild()->tagName(), "text");
    EXPECT_EQ(p->firstChild()->nodetype(), KSHTMLTextNode);
    EXPECT_EQ(p->firstChild()->firstChild(), nullptr);
    EXPECT_EQ(parser.doc()->parent(), nullptr);
    EXPECT_EQ(p->nextSibling()->tagName(), "a");
    EXPECT_EQ(p->nextSibling()->previousSibling()->tagName(), "p");
    EXPECT_EQ(p->previousSibling(), nullptr);
    EXPECT_EQ(p->parent()->tagName(), "body");
    // Lists direct children only, so the span inside the div is missing, but the comment counts as
    // a node.
    EXPECT_EQ(tags(body->children()),
              (std::vector<std::string>{"p", "a", "comment", "div", "ul", "img"}));
    // The markup is written out again from the tree and not copied from the input, hence the line
    // breaks that the page does not have.
    EXPECT_EQ(body->findChildTag("ul")->rawContents(), "<ul>\n<li>1</li>\n<li>2</li>\n</ul>\n");

    // Starts out non-empty to show that the call appends. From the first list item it goes on
    // through the siblings, which gives both "1" and "2".
    std::string text = "[";
    KSHTMLNode::appendChildContentsToStringInNode(
        text, body->findChildTag("ul")->firstChild()->xmlNodePointer());
    EXPECT_EQ(text, "[12");

    struct Case {
        const char* tag;
        KSHTMLNodeType type;
    };
    for (auto c : {Case{"a", KSHTMLHrefNode}, Case{"p", KSHTMLPNode}, Case{"span", KSHTMLSpanNode},
                   Case{"li", KSHTMLLiNode}, Case{"ul", KSHTMLUlNode},
                   Case{"div", KSHTMLUnknownNode}, Case{"img", KSHTMLUnknownNode}})
        EXPECT_EQ(body->findChildTag(c.tag)->nodetype(), c.type) << c.tag;
    // A wrapper around no node is allowed and answers with the unknown type.
    EXPECT_EQ(KSHTMLNode(nullptr).nodetype(), KSHTMLUnknownNode);
}

TEST(KSHTMLParser, NodesKeepTheirDocumentAlive) {
    KSHTMLNodeRef link;
    {
        // The parser ends with this block, and only the link remains. Asking for its parent
        // afterwards needs the rest of the tree too.
        KSHTMLParser parser(kPage, nullptr);
        link = parser.body()->findChildTag("a");
    }
    EXPECT_EQ(link->getAttributeNamed("href"), "/one");
    EXPECT_EQ(link->parent()->tagName(), "body");
}

TEST(KSHTMLParser, DataIsReadAsExactlyItsBytes) {
    // The two escaped bytes are é in UTF-8. Nothing in the markup declares an encoding, yet they
    // must come back unchanged.
    std::string html = "<p>caf\xC3\xA9</p><p>second</p>";
    platform::Bytes bytes(html.begin(), html.end());
    bytes.insert(bytes.end(),
                 {'<', 'p', '>', 'h', 'i', 'd', 'd', 'e', 'n'}); // beyond the length given
    // A copy cut at the original length. Reading past it would turn up a third paragraph.
    platform::Bytes exact(bytes.begin(), bytes.begin() + ptrdiff_t(html.size()));
    KSError error;
    auto parser = KSHTMLParser::initWithDataError(exact, &error);
    EXPECT_FALSE(error);
    auto ps = parser->body()->findChildTags("p");
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0]->contents(), "caf\xC3\xA9");
    EXPECT_EQ(parser->body()->allContents(), "caf\xC3\xA9second");
}

TEST(KSHTMLParser, ReadsFilesAndWebPages) {
    std::string path = tervio::test::testHome() + "/page.html";
    std::ofstream(path) << kPage;
    KSError error;
    auto fromFile = KSHTMLParser::initWithContentsOfURLError("file://" + path, &error);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->body()->findChildTags("a").size(), 2u);
    // A file that cannot be read gives no parser at all, unlike empty input, and the error comes
    // from the POSIX domain.
    EXPECT_EQ(KSHTMLParser::initWithContentsOfURLError("file://" + path + ".none", &error),
              nullptr);
    EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");

    // Answers every request with the same small page, so the web case needs no outside network.
    tervio::test::LocalHTTPServer server([](const tervio::test::HTTPRequest&) {
        tervio::test::HTTPAnswer answer;
        answer.body = "<html><body><a href=\"x\">web</a></body></html>";
        return answer;
    });
    auto fromWeb = KSHTMLParser::initWithContentsOfURLError(server.url("/"), &error);
    ASSERT_TRUE(fromWeb);
    EXPECT_EQ(fromWeb->body()->findChildTag("a")->contents(), "web");
}
