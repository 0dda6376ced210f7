#include "foundation/xml/KSXMLElementRecycler.h"

#include <algorithm>
#include <typeinfo>

namespace {

// Enough for the elements that die together while a reader streams (a track
// point with its children), small enough to hold little memory.
constexpr size_t kMaxKeptParts = 8;
// Parts larger than this are let go rather than handed to small elements.
constexpr uint64_t kMaxKeptEntries = 16;
constexpr size_t kMaxKeptTextCapacity = 4096;

// A text this short lives inside the string itself: a kept buffer gains
// nothing.
const size_t kInlineTextCapacity = std::string().capacity();

} // namespace

KSXMLElementRecycler::Element KSXMLElementRecycler::newElement(const std::string& name) {
    return {std::make_shared<KSXMLElementData>(name), nullptr};
}

std::shared_ptr<KSXMLElementDataArray> KSXMLElementRecycler::takeSubElementArray() {
    if (m_arrays.empty()) {
        auto array = std::make_shared<KSXMLElementDataArray>();
        array->reserve(2);
        return array;
    }
    std::shared_ptr<KSXMLElementDataArray> array = std::move(m_arrays.back());
    m_arrays.pop_back();
    return array;
}

KSXMLAttributesRef KSXMLElementRecycler::takeAttributes(uint64_t capacity) {
    if (m_attributes.empty())
        return std::make_shared<KSXMLAttributes>(capacity);
    KSXMLAttributesRef attributes = std::move(m_attributes.back());
    m_attributes.pop_back();
    return attributes;
}

void KSXMLElementRecycler::setContent(KSXMLElementData& element, std::string_view text) {
    // A kept buffer at least as large, but not wastefully so: the element
    // may stay in the tree for good. The last one kept fits most often.
    if (text.size() > kInlineTextCapacity && !m_texts.empty()) {
        std::string& kept = m_texts.back();
        if (kept.capacity() >= text.size() && kept.capacity() <= 2 * text.size() + 32) {
            kept.assign(text);
            element.content_.emplace(std::move(kept));
            m_texts.pop_back();
            return;
        }
    }
    element.content_.emplace(text);
}

void KSXMLElementRecycler::recycle(KSXMLElementData& element) {
    takeParts(element);
    // Whatever is not kept goes with the element's array, so that a kept
    // element holds nothing but its name.
    std::shared_ptr<KSXMLElementDataArray> children = std::move(element.subElements_);
    if (!children || children.use_count() != 1)
        return;
    // The children die with the element: their parts and they themselves
    // are kept too (one level down; deeper ones are destroyed as usual).
    // Last child first: the next element of the same structure asks for its
    // children first to last.
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
        KSXMLElementDataRef& child = *it;
        if (!child || child.use_count() != 1)
            continue;
        takeParts(*child);
        child->subElements_.reset(); // deeper elements are destroyed as usual
        keepElement(std::move(child), nullptr);
    }
    if (m_arrays.size() < kMaxKeptParts && children->capacity() <= kMaxKeptEntries) {
        children->clear();
        m_arrays.push_back(std::move(children));
    }
}

namespace {

bool isPlainElement(const KSXMLElementData& element) {
    return typeid(element) == typeid(KSXMLElementData);
}

} // namespace

void KSXMLElementRecycler::keepElement(KSXMLElementDataRef&& element,
                                       KSXMLElementDataRef&& second) {
    // Only plain elements: a reader's own element class must not turn up
    // among the parsed ones.
    if (m_elements.size() < kMaxKeptParts && element.use_count() == (second ? 2 : 1) &&
        isPlainElement(*element))
        m_elements.push_back({std::move(element), std::move(second)});
}

void KSXMLElementRecycler::takeParts(KSXMLElementData& element) {
    element.namespaces_.clear();
    element.contentCDATAPriority_ = false;
    if (element.attributes_)
        keepAttributes(element.attributes_);
    if (element.content_) {
        std::string& text = *element.content_;
        if (text.capacity() > kInlineTextCapacity && text.capacity() <= kMaxKeptTextCapacity) {
            if (m_texts.size() >= kMaxKeptParts)
                m_texts.erase(m_texts.begin()); // the oldest goes
            m_texts.push_back(std::move(text));
        }
        element.content_.reset();
    }
}

void KSXMLElementRecycler::keepAttributes(KSXMLAttributesRef& attributes) {
    if (attributes.use_count() != 1 || m_attributes.size() >= kMaxKeptParts ||
        attributes->count() > kMaxKeptEntries) {
        attributes.reset();
        return;
    }
    // Entries that another dictionary shares (a copy was made) must not
    // change: only a dictionary whose entries are all its own keeps them.
    const auto& pairs = attributes->allKeyValuePairs();
    if (std::any_of(pairs.begin(), pairs.end(), [](const auto& p) { return p.use_count() != 1; }))
        attributes->removeAllObjects();
    m_attributes.push_back(std::move(attributes));
}

void KSXMLElementRecycler::truncate(KSXMLAttributes& dictionary, uint64_t count) {
    while (dictionary.count() > count)
        dictionary.removeKeyAtIndex(dictionary.count() - 1);
}

void KSXMLElementRecycler::clear() {
    m_elements.clear();
    m_attributes.clear();
    m_arrays.clear();
    m_texts.clear();
}
