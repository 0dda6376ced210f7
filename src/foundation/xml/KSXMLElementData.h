#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/collections/KSOrderedDictionary.h"
#include "foundation/collections/KSTreeTraversal.h"

class KSXMLElementData;
class KSXMLElementRecycler;
using KSXMLElementDataRef = std::shared_ptr<KSXMLElementData>;
using KSXMLElementDataArray = std::vector<KSXMLElementDataRef>;
// Attribute name to value, in document (or insertion) order.
using KSXMLAttributes = KSMutableOrderedDictionary<std::string, std::string>;
using KSXMLAttributesRef = std::shared_ptr<KSXMLAttributes>;
// A namespace declaration of an element: the prefix ("" for the default
// namespace) and the namespace name.
struct KSXMLNamespaceDeclaration {
    std::string prefix;
    std::string uri;
    bool operator==(const KSXMLNamespaceDeclaration&) const = default;
};
using KSXMLNamespaceDeclarations = std::vector<KSXMLNamespaceDeclaration>;

// Asked at the end of every element while writing: true leaves the element
// open. Gets the ancestors (root first), the index path of the element among
// them and the element.
using KSXMLNoClosureBlock =
    std::function<bool(const std::vector<const KSXMLElementData*>& ancestors,
                       const std::vector<uint64_t>& indexPath, const KSXMLElementData& element)>;

// An XML element in memory: the trees the SAX parser builds, the templates
// of the template writer and the small documents the program writes.
//
// Texts and attribute values are plain text (entities decoded); writing
// escapes them. A path is element names joined by ">", resolved from the
// receiver downwards (its own name is not part of it); wherever several
// children share a name, the last one is taken.
class KSXMLElementData : public KSTreeTraversalSupportOf<KSXMLElementDataRef> {
public:
    KSXMLElementData() = default;
    explicit KSXMLElementData(std::string name);
    ~KSXMLElementData() override;

    template <typename T = KSXMLElementData>
    static std::shared_ptr<T> dataWithName(std::string name) {
        return std::make_shared<T>(std::move(name));
    }
    template <typename T = KSXMLElementData>
    static std::shared_ptr<T> dataWithNameContent(std::string name,
                                                  std::optional<std::string> content) {
        auto data = std::make_shared<T>(std::move(name));
        data->setContent(std::move(content));
        return data;
    }
    // Optionally prepares an empty attribute dictionary and sub-element array.
    template <typename T = KSXMLElementData>
    static std::shared_ptr<T>
    dataWithNameWillHaveAttributesWillHaveSubElements(std::string name, bool willHaveAttributes,
                                                      bool willHaveSubElements) {
        auto data = std::make_shared<T>(std::move(name));
        if (willHaveAttributes)
            data->setAttributes(std::make_shared<KSXMLAttributes>());
        if (willHaveSubElements)
            data->setSubElements(std::make_shared<KSXMLElementDataArray>());
        return data;
    }

    // With a namespace prefix: the prefix, a colon and the local name.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // Nil: no content (written as an empty-element tag); "" is empty text.
    const std::optional<std::string>& content() const { return content_; }
    void setContent(std::optional<std::string> content) { content_ = std::move(content); }
    // Content that holds markup characters is written as one CDATA section
    // instead of with entities (HTML descriptions stay readable that way);
    // content holding "]]>" is escaped as usual.
    bool isContentCDATAPriority() const { return contentCDATAPriority_; }
    void setContentCDATAPriority(bool priority) { contentCDATAPriority_ = priority; }
    // Children in document order; nil until the first child.
    const std::shared_ptr<KSXMLElementDataArray>& subElements() const { return subElements_; }
    void setSubElements(std::shared_ptr<KSXMLElementDataArray> subElements) {
        subElements_ = std::move(subElements);
    }
    // Nil when never needed. Keys are the names as written, a prefixed
    // name with its prefix ("xlink:href"), so attributes that share a local
    // name in different namespaces stay apart.
    const KSXMLAttributesRef& attributes() const { return attributes_; }
    void setAttributes(KSXMLAttributesRef attributes) { attributes_ = std::move(attributes); }
    // The namespaces the element declares, in order; they are no attributes
    // but are written with the start tag, so that the prefixes of a tree
    // written back stay bound.
    const KSXMLNamespaceDeclarations& namespaceDeclarations() const { return namespaces_; }
    void setNamespaceDeclarations(KSXMLNamespaceDeclarations namespaces) {
        namespaces_ = std::move(namespaces);
    }

    // Copies (namespace declarations included). `clone` copies the whole
    // tree, each copy of the copied element's class, with attributes and
    // children only where the source has some. `dataWithEmptySubElements` copies this element alone
    // (always with an attribute dictionary; an empty child array where the source has an array).
    // `dataByCopyStructure` deep-copies in that form.
    KSXMLElementDataRef clone() const;
    KSXMLElementDataRef dataWithEmptySubElements() const;
    KSXMLElementDataRef dataByCopyStructure() const;

    // Lookup by path.
    // Every child named by the last component under the element the other
    // components reach; nil when a step is missing or that element has no
    // child array.
    std::optional<KSXMLElementDataArray> subElementDatasAtPath(std::string_view path) const;
    KSXMLElementDataRef subElementDataAtPath(std::string_view path) const;
    // When a step is missing: nil, or with create, a new element of that
    // name appended and the walk goes on from it.
    KSXMLElementDataRef subElementDataAtPathCreateIfNotExist(std::string_view path, bool create);
    // Among the elements at the path, the last whose content at subPath
    // equals the text.
    KSXMLElementDataRef subElementDataAtPathWithSubElementContentIsEqualTo(
        std::string_view path, std::string_view subPath, std::string_view text) const;
    // Among the elements at the path, the last whose attribute equals the text.
    KSXMLElementDataRef subElementDataAtPathWithAttributeIsEqualTo(std::string_view path,
                                                                   std::string_view attribute,
                                                                   std::string_view text) const;
    // The contents (non-nil ones) of all elements at the path, in order.
    std::vector<std::string> subElementContentsAtPath(std::string_view path) const;
    // The attribute of that name; a name without a prefix that no attribute
    // has also finds a prefixed attribute of that local name (the last one).
    std::optional<std::string> attributeNamed(std::string_view name) const;
    bool hasSubElements() const;
    // The content of the element at a path ("" is the element itself).
    std::optional<std::string> objectForKeyedSubscript(std::string_view path) const;
    // Sets the content at a path, creating missing elements.
    void setObjectForKeyedSubscript(std::optional<std::string> content, std::string_view path);
    // Removes every direct child of that name.
    void removeSubElementOfName(std::string_view name);
    // A name that is not empty.
    bool isValid() const;
    KSTreeTraversalChildren<KSXMLElementDataRef> children() override { return subElements_; }

    // Writing XML text: one element per line, indented two blanks a level.
    static std::string xmlHeaderString();
    static std::string xmlSpaceOfIndentation(uint64_t indentation);
    std::string xmlString() const;
    std::string xmlStringWithHeader() const;
    std::string xmlStringWithBaseIndentation(uint64_t baseIndentation) const;
    std::string
    xmlStringWithBaseIndentationOnNoClosure(uint64_t baseIndentation,
                                            const KSXMLNoClosureBlock& onNoClosure) const;
    // Leaves the root open when asked (its children can follow later); the
    // root must then have sub-elements.
    std::string xmlStringWithBaseIndentationRootNoClosure(uint64_t baseIndentation,
                                                          bool rootNoClosure) const;
    std::string xmlRootClosureStringWithBaseIndentation(uint64_t baseIndentation) const;
    std::string xmlStringNotWithNewLine() const;
    std::string debugDescription() const { return xmlString(); }

protected:
    // A new, empty element of this element's class (for clone).
    virtual KSXMLElementDataRef newInstance() const;

private:
    friend class KSXMLElementRecycler;

    std::string writeXML(uint64_t baseIndentation, bool newLines,
                         const KSXMLNoClosureBlock& onNoClosure) const;
    const KSXMLElementData* lastChildNamed(std::string_view name) const;

    std::string name_;
    std::optional<std::string> content_;
    std::shared_ptr<KSXMLElementDataArray> subElements_;
    KSXMLAttributesRef attributes_;
    KSXMLNamespaceDeclarations namespaces_;
    bool contentCDATAPriority_ = false;
};
