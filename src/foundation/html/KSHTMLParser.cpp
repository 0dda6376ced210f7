/*
 * Reads HTML through libxml2 and offers the resulting tree as small node views. Input from a
 * string, a byte buffer or a URL ends up in parse(), which stores the document in _doc, or sets
 * the error and leaves _doc empty. doc() wraps that document as a node, and html(), head() and
 * body() search down from it. A view made from another by wrap() shares its owner_, which is what
 * keeps the tree allocated. The searches and the collecting of text run on one iterative walk(),
 * steered by the visitor's answer.
 */
#include "foundation/html/KSHTMLParser.h"

#include <cstring>
#include <functional>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/xmlIO.h>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/KSURLConnection.h"
#include "foundation/text/KSStringCore.h"
#include "platform/FileHandle.h"

namespace {

// A null node or one without a name matches nothing, so nodetype() can pass _node unchecked.
bool nameIs(const xmlNode* node, std::string_view name) {
    return node && node->name && reinterpret_cast<const char*>(node->name) == name;
}

std::string text(const xmlChar* content) {
    return content ? reinterpret_cast<const char*>(content) : "";
}

// Walks the start node, the nodes after it among its siblings and all their
// descendants in document order, without recursion; stops when the visitor
// answers true.
void walk(xmlNode* start, const std::function<bool(xmlNode*)>& visit) {
    if (!start)
        return;
    // The parent of the start node marks the end: climbing back to it means that the last
    // sibling's subtree is done. It is null for a start without parent, and the climb ends on the
    // same test.
    xmlNode* top = start->parent;
    xmlNode* node = start;
    while (node) {
        if (visit(node))
            return;
        // In libxml2 the child of an entity reference is the entity's declaration, outside this
        // subtree. Descending there would let the climb by parent miss top.
        if (node->children && node->type != XML_ENTITY_REF_NODE) {
            node = node->children;
            continue;
        }
        // Climbs to the nearest ancestor with a following sibling. With a div that holds a p with
        // a text, followed by a ul, the climb from the text passes p, stops at div and goes on to
        // ul.
        while (node && !node->next) {
            node = node->parent;
            if (node == top)
                return;
        }
        if (node)
            node = node->next;
    }
}

// The first attribute of that name holds (or, partially, contains) the text.
bool attributeMatches(const xmlNode* node, std::string_view attribute, std::string_view value,
                      bool allowPartial) {
    // Must come before properties is read: the document node from doc() is really an xmlDoc, which
    // has other fields at that place.
    if (node->type != XML_ELEMENT_NODE)
        return false;
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (!a->name || reinterpret_cast<const char*>(a->name) != attribute)
            continue;
        // The value is held in child nodes, each tested on its own and not joined. An attribute
        // without a value has no children and so never matches.
        for (const xmlNode* t = a->children; t; t = t->next) {
            if (!t->content)
                continue;
            std::string_view content(reinterpret_cast<const char*>(t->content));
            // With allowPartial "nav" matches the value "main-nav top"; without it only the whole
            // value "nav" does.
            if (allowPartial ? content.find(value) != std::string_view::npos : content == value)
                return true;
        }
        return false; // only the first attribute of the name is tested
    }
    return false;
}

} // namespace

// ---- nodes ----

KSHTMLNode::KSHTMLNode(xmlNode* node) : _node(node) {}

// The owner is only held, never read, so its type does not matter here.
KSHTMLNode::KSHTMLNode(xmlNode* node, std::shared_ptr<const void> owner)
    : _node(node), owner_(std::move(owner)) {}

// A null link becomes nil, which is how navigation ends at the edges of the tree. Each call makes
// a new view, so two views of the same node compare equal by xmlNodePointer() and not by their
// shared pointers. A view without owner hands on none.
KSHTMLNodeRef KSHTMLNode::wrap(xmlNode* node) const {
    return node ? std::make_shared<KSHTMLNode>(node, owner_) : nullptr;
}

// The parent of the root element is the document itself, so climbing gives one more node before
// nil.
KSHTMLNodeRef KSHTMLNode::parent() const {
    return _node ? wrap(_node->parent) : nullptr;
}

KSHTMLNodeRef KSHTMLNode::nextSibling() const {
    return _node ? wrap(_node->next) : nullptr;
}

KSHTMLNodeRef KSHTMLNode::previousSibling() const {
    return _node ? wrap(_node->prev) : nullptr;
}

KSHTMLNodeRef KSHTMLNode::firstChild() const {
    return _node ? wrap(_node->children) : nullptr;
}

std::vector<KSHTMLNodeRef> KSHTMLNode::children() const {
    std::vector<KSHTMLNodeRef> all;
    for (xmlNode* c = _node ? _node->children : nullptr; c; c = c->next)
        all.push_back(wrap(c));
    return all;
}

std::optional<std::string> KSHTMLNode::tagName() const {
    if (!_node || !_node->name)
        return std::nullopt;
    return text(_node->name);
}

std::optional<std::string> KSHTMLNode::getAttributeNamed(std::string_view name) const {
    // Guards the read of properties, as in attributeMatches.
    if (!_node || _node->type != XML_ELEMENT_NODE)
        return std::nullopt;
    for (const xmlAttr* a = _node->properties; a; a = a->next) {
        // A bare "disabled" gives an empty string, while a missing attribute gives nullopt.
        if (a->name && reinterpret_cast<const char*>(a->name) == name)
            return a->children ? text(a->children->content) : std::string();
    }
    return std::nullopt;
}

std::optional<std::string> KSHTMLNode::className() const {
    return getAttributeNamed("class");
}

KSHTMLNodeRef KSHTMLNode::findChildTag(std::string_view tagName) const {
    xmlNode* found = nullptr;
    // The assignment records the hit and, being non-null, also answers true, which ends the walk
    // at the first match.
    if (_node)
        walk(_node->children, [&](xmlNode* n) { return nameIs(n, tagName) && (found = n); });
    return wrap(found);
}

std::vector<KSHTMLNodeRef> KSHTMLNode::findChildTags(std::string_view tagName) const {
    std::vector<KSHTMLNodeRef> all;
    // Answering false keeps the walk going, so matches nested inside other matches are collected
    // too.
    if (_node)
        walk(_node->children, [&](xmlNode* n) {
            if (nameIs(n, tagName))
                all.push_back(wrap(n));
            return false;
        });
    return all;
}

KSHTMLNodeRef KSHTMLNode::findChildWithAttributeMatchingNameAllowPartial(std::string_view attribute,
                                                                         std::string_view name,
                                                                         bool allowPartial) const {
    xmlNode* found = nullptr;
    if (_node)
        walk(_node->children, [&](xmlNode* n) {
            return attributeMatches(n, attribute, name, allowPartial) && (found = n);
        });
    return wrap(found);
}

std::vector<KSHTMLNodeRef> KSHTMLNode::findChildrenWithAttributeMatchingNameAllowPartial(
    std::string_view attribute, std::string_view name, bool allowPartial) const {
    std::vector<KSHTMLNodeRef> all;
    if (_node)
        walk(_node->children, [&](xmlNode* n) {
            if (attributeMatches(n, attribute, name, allowPartial))
                all.push_back(wrap(n));
            return false;
        });
    return all;
}

// The whole attribute is compared: class "a b" is found by "a b" but not by "a".
KSHTMLNodeRef KSHTMLNode::findChildOfClass(std::string_view className) const {
    return findChildWithAttributeMatchingNameAllowPartial("class", className, false);
}

std::vector<KSHTMLNodeRef> KSHTMLNode::findChildrenOfClass(std::string_view className) const {
    return findChildrenWithAttributeMatchingNameAllowPartial("class", className, false);
}

std::optional<std::string> KSHTMLNode::contents() const {
    if (!_node || !_node->children)
        return std::nullopt;
    // Joins the text of the first child's whole subtree, without its siblings, in a new string
    // that must be released with xmlFree; hence the copy before it is freed.
    xmlChar* content = xmlNodeGetContent(_node->children);
    if (!content)
        return std::nullopt;
    std::string result = text(content);
    xmlFree(content);
    return result;
}

void KSHTMLNode::appendChildContentsToStringInNode(std::string& string, xmlNode* node) {
    walk(node, [&](xmlNode* n) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
            string += text(n->content);
        return false;
    });
}

std::string KSHTMLNode::allContents() const {
    std::string result;
    if (!_node)
        return result;
    // The node's own text is added here because the walk below starts at its children. Starting at
    // _node would also take in the siblings after it.
    if ((_node->type == XML_TEXT_NODE || _node->type == XML_CDATA_SECTION_NODE) && _node->content)
        result += text(_node->content);
    appendChildContentsToStringInNode(result, _node->children);
    return result;
}

std::optional<std::string> KSHTMLNode::rawContents() const {
    if (!_node)
        return std::nullopt;
    xmlBufferPtr buffer = xmlBufferCreateSize(1000);
    if (!buffer)
        return std::nullopt;
    // Without an encoder the output stays in UTF-8, libxml2's internal encoding.
    xmlOutputBufferPtr output = xmlOutputBufferCreateBuffer(buffer, nullptr);
    if (!output) {
        xmlBufferFree(buffer);
        return std::nullopt;
    }
    const char* encoding = _node->doc && _node->doc->encoding
                               ? reinterpret_cast<const char*>(_node->doc->encoding)
                               : nullptr;
    htmlNodeDumpOutput(output, _node->doc, _node, encoding);
    // The output collects bytes of its own first; without the flush the buffer could lack the end
    // of the text.
    xmlOutputBufferFlush(output);
    std::string result(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                       size_t(xmlBufferLength(buffer)));
    // Closing frees the output but not the buffer it writes to, so both are released, the output
    // first because it still refers to the buffer.
    xmlOutputBufferClose(output);
    xmlBufferFree(buffer);
    return result;
}

KSHTMLNodeType KSHTMLNode::nodetype() const {
    static const std::pair<const char*, KSHTMLNodeType> kinds[] = {
        {"a", KSHTMLHrefNode},    {"text", KSHTMLTextNode},
        {"code", KSHTMLCodeNode}, {"span", KSHTMLSpanNode},
        {"p", KSHTMLPNode},       {"li", KSHTMLLiNode},
        {"ul", KSHTMLUlNode},     {"image", KSHTMLImageNode},
        {"ol", KSHTMLOlNode},     {"strong", KSHTMLStrongNode},
        {"pre", KSHTMLPreNode},   {"blockquote", KSHTMLBlockQuoteNode},
    };
    for (const auto& [name, kind] : kinds)
        if (nameIs(_node, name))
            return kind;
    return KSHTMLUnknownNode;
}

// ---- parser ----

KSHTMLParser::KSHTMLParser(std::string_view string, KSError* error) {
    parse(string.data(), string.size(), nullptr,
          HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET, error);
}

std::shared_ptr<KSHTMLParser> KSHTMLParser::initWithDataError(const platform::Bytes& data,
                                                              KSError* error) {
    // The default constructor is private, out of reach of make_shared. The parser is returned even
    // when parsing fails, so callers must look at the error or at doc().
    auto parser = std::shared_ptr<KSHTMLParser>(new KSHTMLParser());
    parser->parse(reinterpret_cast<const char*>(data.data()), data.size(), "",
                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET, error);
    return parser;
}

std::shared_ptr<KSHTMLParser> KSHTMLParser::initWithContentsOfURLError(const std::string& url,
                                                                       KSError* error) {
    std::shared_ptr<const platform::Bytes> data;
    KSError failure;
    if (url.starts_with("file://")) {
        std::string path = KSString::stringByRemovingPercentEncoding(url.substr(7)).value_or("");
        int openErrno = 0;
        auto handle = platform::FileHandle::fileHandleForReadingAtPath(path, &openErrno);
        if (handle)
            data = std::make_shared<const platform::Bytes>(handle->readDataToEndOfFile());
        else
            failure = KSFileSystemError(openErrno, path);
    } else {
        auto connection = std::make_shared<KSURLConnection>(url, 60, nullptr, nullptr);
        data = connection->synchronousData(&failure);
        // Covers a result with neither data nor error, so that the nil returned below comes with a
        // reason.
        if (!data && !failure)
            failure = KSConnectionError(KSConnectionErrorNoSource);
    }
    if (!data) {
        KSLogError("Can not fetch data from URL: %@, error: %@", url, failure);
        KSSetError(error, failure);
        return nullptr;
    }
    return initWithDataError(*data, error);
}

void KSHTMLParser::parse(const char* bytes, size_t length, const char* baseURL, int options,
                         KSError* error) {
    // xmlInitParser sets up state shared by the whole process; call_once lets parsers on several
    // threads start at the same time.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    htmlDocPtr doc = nullptr;
    // htmlReadMemory takes an int, so the bound keeps the cast from overflowing. Empty and too
    // long input both end in the error below.
    if (length > 0 && length <= size_t(INT32_MAX))
        doc = htmlReadMemory(bytes, int(length), baseURL, "UTF-8", options);
    if (!doc) {
        KSSetError(error, KSError(KSHTMLParserErrorDomain, KSHTMLParserErrorNoDocument));
        return;
    }
    // From here the last holder frees the tree, be it the parser or a node view.
    _doc = std::shared_ptr<xmlDoc>(doc, xmlFreeDoc);
}

KSHTMLNodeRef KSHTMLParser::doc() const {
    // xmlDoc begins with the same fields as xmlNode, from type to doc, so the document can be
    // navigated as a node. Passing _doc as owner is what lets views outlive the parser.
    return _doc ? std::make_shared<KSHTMLNode>(reinterpret_cast<xmlNode*>(_doc.get()), _doc)
                : nullptr;
}

KSHTMLNodeRef KSHTMLParser::html() const {
    auto d = doc();
    return d ? d->findChildTag("html") : nullptr;
}

KSHTMLNodeRef KSHTMLParser::head() const {
    auto d = doc();
    return d ? d->findChildTag("head") : nullptr;
}

KSHTMLNodeRef KSHTMLParser::body() const {
    auto d = doc();
    return d ? d->findChildTag("body") : nullptr;
}
