#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

#include "platform/KSError.h"
#include "platform/Value.h"

inline constexpr const char* KSHTMLParserErrorDomain = "HTMLParserdomain";
inline constexpr int64_t KSHTMLParserErrorNoDocument = 1;

// The kind of a node, by its name.
enum KSHTMLNodeType : int32_t {
    KSHTMLHrefNode = 0,       // "a"
    KSHTMLTextNode = 1,       // "text"
    KSHTMLUnknownNode = 2,    // any other name, or no node or name
    KSHTMLCodeNode = 3,       // "code"
    KSHTMLSpanNode = 4,       // "span"
    KSHTMLPNode = 5,          // "p"
    KSHTMLLiNode = 6,         // "li"
    KSHTMLUlNode = 7,         // "ul"
    KSHTMLImageNode = 8,      // "image"
    KSHTMLOlNode = 9,         // "ol"
    KSHTMLStrongNode = 10,    // "strong"
    KSHTMLPreNode = 11,       // "pre"
    KSHTMLBlockQuoteNode = 12 // "blockquote"
};

class KSHTMLNode;
using KSHTMLNodeRef = std::shared_ptr<KSHTMLNode>;

// A read-only view of one node of a parsed HTML document, with searches by
// tag name and attribute. Nodes handed out by a parser keep its document
// alive, so they stay valid after the parser is gone. Names are compared
// exactly as libxml2 gives them (element names in lower case, text nodes
// named "text"). Searches walk the descendants depth-first in document
// order; the node itself is not tested.
class KSHTMLNode {
public:
    // A view of a node whose document the caller keeps alive.
    explicit KSHTMLNode(xmlNode* node);
    KSHTMLNode(xmlNode* node, std::shared_ptr<const void> owner);

    xmlNode* xmlNodePointer() const { return _node; }

    KSHTMLNodeRef parent() const;
    KSHTMLNodeRef nextSibling() const;
    KSHTMLNodeRef previousSibling() const;
    KSHTMLNodeRef firstChild() const;
    // Every direct child of every kind (elements, text, comments), in order.
    std::vector<KSHTMLNodeRef> children() const;

    std::optional<std::string> tagName() const;
    // The value of the first attribute of that name ("" when it has none).
    std::optional<std::string> getAttributeNamed(std::string_view name) const;
    std::optional<std::string> className() const;

    KSHTMLNodeRef findChildTag(std::string_view tagName) const;
    std::vector<KSHTMLNodeRef> findChildTags(std::string_view tagName) const;
    // Descendants whose first attribute of that name has the value, or with
    // allowPartial a value containing it.
    KSHTMLNodeRef findChildWithAttributeMatchingNameAllowPartial(std::string_view attribute,
                                                                 std::string_view name,
                                                                 bool allowPartial) const;
    std::vector<KSHTMLNodeRef> findChildrenWithAttributeMatchingNameAllowPartial(
        std::string_view attribute, std::string_view name, bool allowPartial) const;
    KSHTMLNodeRef findChildOfClass(std::string_view className) const;
    std::vector<KSHTMLNodeRef> findChildrenOfClass(std::string_view className) const;

    // The text of the first child.
    std::optional<std::string> contents() const;
    // All text of the node and its descendants ("" when none).
    std::string allContents() const;
    // The node written as HTML.
    std::optional<std::string> rawContents() const;
    KSHTMLNodeType nodetype() const;

    // Appends the text of the node, of the nodes after it among its
    // siblings, and of all their descendants, depth-first.
    static void appendChildContentsToStringInNode(std::string& string, xmlNode* node);

private:
    KSHTMLNodeRef wrap(xmlNode* node) const;

    xmlNode* _node;
    std::shared_ptr<const void> owner_;
};

// Parses HTML text into a libxml2 HTML document. A parser without document
// (empty input, or input that does not parse) answers nil for every node.
class KSHTMLParser {
public:
    // The text as UTF-8, leniently (recovering from errors); an empty text
    // gives error code 1 and no document.
    KSHTMLParser(std::string_view string, KSError* error);
    // Exactly the given bytes, as UTF-8, without recovery; empty data gives
    // error code 1 and no document.
    static std::shared_ptr<KSHTMLParser> initWithDataError(const platform::Bytes& data,
                                                           KSError* error);
    // The bytes of a file:// or http(s) URL; nil (with the read error) when
    // they cannot be fetched.
    static std::shared_ptr<KSHTMLParser> initWithContentsOfURLError(const std::string& url,
                                                                    KSError* error);

    KSHTMLNodeRef doc() const;
    KSHTMLNodeRef html() const;
    KSHTMLNodeRef head() const;
    KSHTMLNodeRef body() const;

private:
    KSHTMLParser() = default;
    void parse(const char* bytes, size_t length, const char* baseURL, int options, KSError* error);

    std::shared_ptr<xmlDoc> _doc;
};
