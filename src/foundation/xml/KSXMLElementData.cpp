/*
 * Holds XML as a tree of shared elements and finds, copies and writes parts of it. Paths are names
 * joined by ">", counted from the element that is asked; where several children share a name, a
 * single lookup takes the last one. Lookups return the tree's own elements, so changing a result
 * changes the tree, while the copying methods build separate elements. The methods that write an
 * element with its children share writeXML. Copying, writing and taking apart use work lists
 * instead of recursion, so deep trees do not exhaust the stack.
 */
#include "foundation/xml/KSXMLElementData.h"

#include <algorithm>

#include "foundation/text/KSStringEscaping.h"
#include "foundation/xml/KSXMLEscaping.h"

namespace {

// The components of a ">" path.
std::vector<std::string_view> pathComponents(std::string_view path) {
    // Returns at least one component: "a>b" gives a and b, "a>" gives a and an empty one, and the
    // empty path gives one empty component. The parts are views into path and must not outlive its
    // text.
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('>', start);
        if (end == std::string_view::npos) {
            parts.push_back(path.substr(start));
            return parts;
        }
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

// Gives an empty container for a null source, never null.
KSXMLAttributesRef copiedAttributes(const KSXMLAttributesRef& source) {
    auto copy = std::make_shared<KSXMLAttributes>(source ? source->count() : 0);
    if (source)
        for (const auto& pair : source->allKeyValuePairs())
            copy->setObjectForKey(pair->value(), pair->key());
    return copy;
}

// Copies a tree without recursion: each element through copyOne, children
// appended to their parent's copy in order.
template <typename CopyOne>
KSXMLElementDataRef copyTree(const KSXMLElementData& root, const CopyOne& copyOne) {
    KSXMLElementDataRef rootCopy = copyOne(root);
    // Pairs of an element and its copy whose children are still to be copied. The raw pointers
    // hold because each copy is stored in its parent's array before it is listed here.
    std::vector<std::pair<const KSXMLElementData*, KSXMLElementData*>> pending{
        {&root, rootCopy.get()}};
    while (!pending.empty()) {
        auto [source, target] = pending.back();
        pending.pop_back();
        if (!source->subElements())
            continue;
        for (const auto& child : *source->subElements()) {
            if (!child)
                continue;
            KSXMLElementDataRef copy = copyOne(*child);
            // Made on the first child, so an empty array in the source gives no array here unless
            // copyOne has already set one. Null children are dropped.
            if (!target->subElements())
                target->setSubElements(std::make_shared<KSXMLElementDataArray>());
            target->subElements()->push_back(copy);
            pending.emplace_back(child.get(), copy.get());
        }
    }
    return rootCopy;
}

} // namespace

KSXMLElementData::KSXMLElementData(std::string name) : name_(std::move(name)) {}

KSXMLElementData::~KSXMLElementData() {
    // Deep trees are taken apart iteratively: a chain of destructors, one
    // per level, could exhaust the stack. Only children that nothing else
    // holds, in arrays that nothing else holds, are taken over.
    if (!subElements_ || subElements_.use_count() != 1)
        return;
    // Children without children of their own (the common case, and every
    // element a streaming reader lets go) end one level down: no work list.
    auto hasChildren = [](const KSXMLElementDataRef& child) {
        return child && child.use_count() == 1 && child->subElements_ &&
               !child->subElements_->empty();
    };
    if (std::none_of(subElements_->begin(), subElements_->end(), hasChildren))
        return;
    std::vector<KSXMLElementDataRef> pending;
    auto takeChildren = [&pending](const std::shared_ptr<KSXMLElementDataArray>& children) {
        if (!children || children.use_count() != 1)
            return;
        for (auto& child : *children)
            if (child && child.use_count() == 1)
                pending.push_back(std::move(child));
    };
    takeChildren(subElements_);
    while (!pending.empty()) {
        // The element dies at the end of this round. The children that only it held have moved to
        // pending by then, so its own destructor has nothing left to descend into.
        KSXMLElementDataRef element = std::move(pending.back());
        pending.pop_back();
        takeChildren(element->subElements_);
    }
}

KSXMLElementDataRef KSXMLElementData::newInstance() const {
    return std::make_shared<KSXMLElementData>();
}

KSXMLElementDataRef KSXMLElementData::clone() const {
    return copyTree(*this, [](const KSXMLElementData& e) {
        KSXMLElementDataRef copy = e.newInstance();
        copy->name_ = e.name_;
        copy->content_ = e.content_;
        copy->contentCDATAPriority_ = e.contentCDATAPriority_;
        copy->namespaces_ = e.namespaces_;
        // An empty attribute container is not carried over; the copy then has none.
        if (e.attributes_ && !e.attributes_->empty())
            copy->attributes_ = copiedAttributes(e.attributes_);
        return copy;
    });
}

// Copies this element alone. The copy has an attribute container even if the source has none, and
// an empty child array exactly when the source has an array.
KSXMLElementDataRef KSXMLElementData::dataWithEmptySubElements() const {
    auto copy = std::make_shared<KSXMLElementData>(name_);
    copy->content_ = content_;
    copy->contentCDATAPriority_ = contentCDATAPriority_;
    copy->namespaces_ = namespaces_;
    copy->attributes_ = copiedAttributes(attributes_);
    if (subElements_)
        copy->subElements_ = std::make_shared<KSXMLElementDataArray>();
    return copy;
}

KSXMLElementDataRef KSXMLElementData::dataByCopyStructure() const {
    // Each copy of an element with a child array already has an empty one, which copyTree fills;
    // so unlike clone this keeps empty child arrays.
    return copyTree(*this, [](const KSXMLElementData& e) { return e.dataWithEmptySubElements(); });
}

const KSXMLElementData* KSXMLElementData::lastChildNamed(std::string_view name) const {
    if (!subElements_)
        return nullptr;
    for (auto it = subElements_->rbegin(); it != subElements_->rend(); ++it)
        if (*it && (*it)->name_ == name)
            return it->get();
    return nullptr;
}

// Each step but the last goes into the last child of that name; only the final name collects
// several. With two children named a, "a>b" gives the b elements of the second a. Null means that
// a step or the child array is missing; an array without a match gives an empty list.
std::optional<KSXMLElementDataArray>
KSXMLElementData::subElementDatasAtPath(std::string_view path) const {
    auto parts = pathComponents(path);
    const KSXMLElementData* element = this;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        element = element->lastChildNamed(parts[i]);
        if (!element)
            return std::nullopt;
    }
    if (!element->subElements_)
        return std::nullopt;
    KSXMLElementDataArray matches;
    for (const auto& child : *element->subElements_)
        if (child && child->name_ == parts.back())
            matches.push_back(child);
    return matches;
}

KSXMLElementDataRef KSXMLElementData::subElementDataAtPath(std::string_view path) const {
    return const_cast<KSXMLElementData*>(this)->subElementDataAtPathCreateIfNotExist(path, false);
}

KSXMLElementDataRef KSXMLElementData::subElementDataAtPathCreateIfNotExist(std::string_view path,
                                                                           bool create) {
    // pathComponents would turn the empty path into one empty name, and creating would then add a
    // nameless child.
    if (path.empty())
        return nullptr;
    KSXMLElementData* element = this;
    KSXMLElementDataRef found;
    for (std::string_view part : pathComponents(path)) {
        // The raw pointer element stays valid when found lets go, since the parent's array holds
        // the element too.
        found = nullptr;
        if (element->subElements_) {
            for (auto it = element->subElements_->rbegin(); it != element->subElements_->rend();
                 ++it) {
                if (*it && (*it)->name_ == part) {
                    found = *it;
                    break;
                }
            }
        }
        // From the first missing name on, each part is appended as a new last child. If only a
        // exists, "a>b>c" adds b to a and then c to b.
        if (!found) {
            if (!create)
                return nullptr;
            found = std::make_shared<KSXMLElementData>(std::string(part));
            if (!element->subElements_)
                element->subElements_ = std::make_shared<KSXMLElementDataArray>();
            element->subElements_->push_back(found);
        }
        element = found.get();
    }
    return found;
}

// Walks from the back, so the last match wins. An empty subPath compares the candidate's own text.
// Missing text is no match, not even for an empty one.
KSXMLElementDataRef KSXMLElementData::subElementDataAtPathWithSubElementContentIsEqualTo(
    std::string_view path, std::string_view subPath, std::string_view text) const {
    auto all = subElementDatasAtPath(path);
    if (!all)
        return nullptr;
    for (auto it = all->rbegin(); it != all->rend(); ++it) {
        auto content = (*it)->objectForKeyedSubscript(subPath);
        if (content && *content == text)
            return *it;
    }
    return nullptr;
}

// The comparison goes through attributeNamed, so "id" also finds an element whose only such
// attribute is k:id.
KSXMLElementDataRef KSXMLElementData::subElementDataAtPathWithAttributeIsEqualTo(
    std::string_view path, std::string_view attribute, std::string_view text) const {
    auto all = subElementDatasAtPath(path);
    if (!all)
        return nullptr;
    for (auto it = all->rbegin(); it != all->rend(); ++it) {
        auto value = (*it)->attributeNamed(attribute);
        if (value && *value == text)
            return *it;
    }
    return nullptr;
}

// Elements without text are left out, so positions can differ from those in subElementDatasAtPath.
// A missing path gives an empty list.
std::vector<std::string> KSXMLElementData::subElementContentsAtPath(std::string_view path) const {
    std::vector<std::string> contents;
    if (auto all = subElementDatasAtPath(path))
        for (const auto& e : *all)
            if (e->content_)
                contents.push_back(*e->content_);
    return contents;
}

std::optional<std::string> KSXMLElementData::attributeNamed(std::string_view name) const {
    if (!attributes_)
        return std::nullopt;
    if (auto value = attributes_->objectForKey(std::string(name));
        value || name.find(':') != std::string_view::npos)
        return value;
    // Readers ask for "id" and mean k:id as well: the namespace of an
    // attribute rarely matters to them.
    const auto& pairs = attributes_->allKeyValuePairs();
    // Of several prefixed matches the last wins. For k:id the colon is at 1 and the rest from 2 on
    // is "id".
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        std::string_view key = (*it)->key();
        size_t colon = key.find(':');
        if (colon != std::string_view::npos && key.substr(colon + 1) == name)
            return (*it)->value();
    }
    return std::nullopt;
}

bool KSXMLElementData::hasSubElements() const {
    return subElements_ && !subElements_->empty();
}

// Null stands for a missing element as well as for one without text; a caller who must tell them
// apart needs subElementDataAtPath.
std::optional<std::string> KSXMLElementData::objectForKeyedSubscript(std::string_view path) const {
    if (path.empty())
        return content_;
    auto element = subElementDataAtPath(path);
    return element ? element->content_ : std::nullopt;
}

void KSXMLElementData::setObjectForKeyedSubscript(std::optional<std::string> content,
                                                  std::string_view path) {
    if (path.empty()) {
        content_ = std::move(content);
        return;
    }
    // With create set and a path that is not empty the lookup cannot return null. Missing elements
    // along the path are created even when content is null.
    subElementDataAtPathCreateIfNotExist(path, true)->content_ = std::move(content);
}

// Removes each direct child of that name, not deeper ones. The array stays, even when it ends up
// empty.
void KSXMLElementData::removeSubElementOfName(std::string_view name) {
    if (subElements_)
        std::erase_if(*subElements_,
                      [&](const KSXMLElementDataRef& e) { return e && e->name_ == name; });
}

bool KSXMLElementData::isValid() const {
    return !name_.empty();
}

// ---- writing ----

std::string KSXMLElementData::xmlHeaderString() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

std::string KSXMLElementData::xmlSpaceOfIndentation(uint64_t indentation) {
    return std::string(size_t(indentation) * 2, ' ');
}

std::string KSXMLElementData::xmlString() const {
    return writeXML(0, true, nullptr);
}

std::string KSXMLElementData::xmlStringWithHeader() const {
    return xmlHeaderString() + xmlString();
}

std::string KSXMLElementData::xmlStringWithBaseIndentation(uint64_t baseIndentation) const {
    return writeXML(baseIndentation, true, nullptr);
}

std::string KSXMLElementData::xmlStringWithBaseIndentationOnNoClosure(
    uint64_t baseIndentation, const KSXMLNoClosureBlock& onNoClosure) const {
    return writeXML(baseIndentation, true, onNoClosure);
}

std::string KSXMLElementData::xmlStringWithBaseIndentationRootNoClosure(uint64_t baseIndentation,
                                                                        bool rootNoClosure) const {
    return writeXML(baseIndentation, true,
                    [rootNoClosure](const std::vector<const KSXMLElementData*>& ancestors,
                                    const std::vector<uint64_t>&, const KSXMLElementData&) {
                        // No ancestors means the root; deeper elements are still closed. The
                        // root's end can be written later with
                        // xmlRootClosureStringWithBaseIndentation, given the same base.
                        return rootNoClosure && ancestors.empty();
                    });
}

std::string
KSXMLElementData::xmlRootClosureStringWithBaseIndentation(uint64_t baseIndentation) const {
    return xmlSpaceOfIndentation(baseIndentation) + "</" + name_ + ">\n";
}

std::string KSXMLElementData::xmlStringNotWithNewLine() const {
    return writeXML(0, false, nullptr);
}

// Walks depth first with an explicit stack. ancestors and indexPath describe the element at hand:
// its depth is ancestors.size(), and both are empty for the root.
std::string KSXMLElementData::writeXML(uint64_t baseIndentation, bool newLines,
                                       const KSXMLNoClosureBlock& onNoClosure) const {
    std::string out;
    std::vector<const KSXMLElementData*> ancestors;
    std::vector<uint64_t> indexPath;
    struct Frame {
        const KSXMLElementData* element;
        size_t next;
    };
    std::vector<Frame> stack;

    // Writes the start tag and, for a leaf, its text. With children the element's own text is left
    // out; with neither, the tag stays unfinished until close ends it with the short form.
    auto open = [&](const KSXMLElementData& e) {
        out += xmlSpaceOfIndentation(baseIndentation + ancestors.size());
        out += '<';
        out += e.name_;
        for (const auto& declaration : e.namespaces_)
            out += ks_xml::namespaceDeclaration(declaration.prefix, declaration.uri);
        if (e.attributes_) {
            for (const auto& pair : e.attributes_->allKeyValuePairs()) {
                out += ' ';
                out += pair->key();
                out += "=\"";
                if (pair->value())
                    out += ks_xml::escapedAttributeValue(*pair->value());
                out += '"';
            }
        }
        if (e.hasSubElements()) {
            out += '>';
            if (newLines)
                out += '\n';
        } else if (e.content_) {
            out += '>';
            out += e.contentCDATAPriority_
                       ? KSString::stringForXMLContentWithCDATAPriority(*e.content_, true)
                       : ks_xml::escapedText(*e.content_);
        }
        stack.push_back({&e, 0});
    };
    auto close = [&](const KSXMLElementData& e) {
        // A true answer leaves out the newline as well as the end tag.
        if (onNoClosure && onNoClosure(ancestors, indexPath, e))
            return;
        if (e.hasSubElements()) {
            out += xmlSpaceOfIndentation(baseIndentation + ancestors.size());
            out += "</" + e.name_ + ">";
        } else if (e.content_) {
            out += "</" + e.name_ + ">";
        } else {
            out += "/>";
        }
        if (newLines)
            out += '\n';
    };

    open(*this);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto& children = top.element->subElements_;
        if (children && top.next < children->size()) {
            // Advanced before the null test, so null children are passed over yet still count in
            // indexPath.
            size_t index = top.next++;
            const KSXMLElementData* child = (*children)[index].get();
            if (!child)
                continue;
            // Pushed before open, whose indentation counts the parent. open also grows the stack,
            // which can invalidate top, so top is not used after it.
            ancestors.push_back(top.element);
            indexPath.push_back(index);
            open(*child);
            continue;
        }
        const KSXMLElementData* element = top.element;
        stack.pop_back();
        // Runs before the ancestors are popped, so the end tag gets the same indentation as the
        // start tag.
        close(*element);
        if (!ancestors.empty()) {
            ancestors.pop_back();
            indexPath.pop_back();
        }
    }
    return out;
}
