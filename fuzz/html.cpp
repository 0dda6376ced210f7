// The HTML parser and its nodes, and the tag stripper of the text
// functions. The bytes are parsed leniently as text and strictly as data;
// every node is visited and asked for its contents and attributes.
#include <string>

#include "FuzzSupport.h"
#include "foundation/html/KSHTMLParser.h"
#include "foundation/text/KSStringEscaping.h"

using namespace tervio::fuzz;

namespace {

void useNode(const KSHTMLNodeRef& node, int depth) {
    if (!node || depth > 300)
        return;
    node->tagName();
    node->className();
    node->contents();
    node->rawContents();
    node->nodetype();
    node->getAttributeNamed("href");
    node->parent();
    node->previousSibling();
    for (const auto& child : node->children())
        useNode(child, depth + 1);
}

void useParser(const KSHTMLParser& parser) {
    auto doc = parser.doc();
    parser.html();
    parser.head();
    auto body = parser.body();
    useNode(doc, 0);
    if (!body)
        return;
    body->allContents();
    body->findChildTags("a");
    body->findChildTag("p");
    body->findChildrenOfClass("x");
    body->findChildWithAttributeMatchingNameAllowPartial("id", "a", true);
    body->findChildrenWithAttributeMatchingNameAllowPartial("class", "b", false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::string text(reinterpret_cast<const char*>(data), size);
    KSError error;
    KSHTMLParser lenient(text, &error);
    useParser(lenient);

    KSError strictError;
    if (auto strict =
            KSHTMLParser::initWithDataError(platform::Bytes(data, data + size), &strictError))
        useParser(*strict);

    KSString::stringByDeletingHTMLTags(text);
    return 0;
}
