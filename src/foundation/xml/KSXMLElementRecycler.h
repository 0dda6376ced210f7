#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml/KSXMLElementData.h"

// Keeps the parts of elements that die while a parse streams (attribute
// dictionaries with their entries, child arrays, text buffers) and hands
// them to the elements that follow. A reader that removes each element it
// has read then costs the parser almost no memory allocation per element.
//
// Only parts that nothing else holds are kept, and a part handed out again
// holds exactly what a new one would once it is filled, so no reader can
// tell the difference (short of a weak pointer to an element it let go,
// which may come back to life as a later element). Few parts of modest size
// are kept. Not thread-safe: it belongs to one parser and is used under that
// parser's lock.
class KSXMLElementRecycler {
public:
    // An element and, when it has one, a second reference to it that
    // nothing else holds either: the two can take the places of the
    // parser's and the parent's references without counting up and down.
    struct Element {
        KSXMLElementDataRef element;
        KSXMLElementDataRef second;
    };

    // A new element with the name and nothing else.
    Element takeElement(const std::string& name) {
        if (m_elements.empty())
            return newElement(name);
        Element kept = std::move(m_elements.back());
        m_elements.pop_back();
        // Elements are kept in the order in which a repeated structure asks
        // for them again, so the name is mostly the same already.
        if (!equalText(kept.element->name_, name))
            kept.element->name_ = name;
        return kept;
    }
    // Keeps an element that recycle has taken apart; nothing but these
    // references (second may be null) holds it.
    void keepElement(KSXMLElementDataRef&& element, KSXMLElementDataRef&& second);
    // An empty child array (with room for two children).
    std::shared_ptr<KSXMLElementDataArray> takeSubElementArray();
    // A dictionary to fill through fillAttributes.
    KSXMLAttributesRef takeAttributes(uint64_t capacity);
    // Sets the element's content to a copy of the text, in a kept buffer
    // when one of a fitting size is at hand.
    void setContent(KSXMLElementData& element, std::string_view text);
    // Takes the parts of an element that is about to be destroyed, and its
    // children that die with it: nothing but the caller holds it.
    void recycle(KSXMLElementData& element);
    // Lets every kept part go.
    void clear();

    // Fills a dictionary from takeAttributes with the entries that
    // setObjectForKey of each key and value, in order, gives an empty one.
    // A kept dictionary whose leading entries have the same keys keeps those
    // entries and takes the new values (a repeated layout, such as the lat
    // and lon of every track point, then allocates nothing). keyOf(i)
    // answers the i-th key as a NUL-terminated text, valueOf(i) its value.
    template <typename KeyOf, typename ValueOf>
    static void fillAttributes(KSXMLAttributes& dictionary, size_t count, const KeyOf& keyOf,
                               const ValueOf& valueOf);

private:
    void takeParts(KSXMLElementData& element);
    void keepAttributes(KSXMLAttributesRef& attributes);
    static void truncate(KSXMLAttributes& dictionary, uint64_t count);
    static Element newElement(const std::string& name);
    // Element names are short: a plain loop beats a call to memcmp.
    static bool equalText(const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    // Whether the key is the NUL-terminated text (keys are short).
    static bool keyIs(const std::string& key, const char* text) {
        for (char c : key)
            if (c == '\0' || c != *text++)
                return false;
        return *text == '\0';
    }

    std::vector<Element> m_elements;
    std::vector<KSXMLAttributesRef> m_attributes;
    std::vector<std::shared_ptr<KSXMLElementDataArray>> m_arrays;
    std::vector<std::string> m_texts;
};

template <typename KeyOf, typename ValueOf>
void KSXMLElementRecycler::fillAttributes(KSXMLAttributes& dictionary, size_t count,
                                          const KeyOf& keyOf, const ValueOf& valueOf) {
    // The kept entries are only referenced by this dictionary (see recycle):
    // changing their values in place is unseen by anyone.
    size_t reused = 0;
    for (size_t i = 0; i < count; ++i) {
        const char* name = keyOf(i);
        const auto& pairs = dictionary.allKeyValuePairs();
        if (reused == i && i < pairs.size()) {
            if (keyIs(pairs[i]->key(), name)) {
                pairs[i]->setValue(valueOf(i));
                ++reused;
                continue;
            }
            truncate(dictionary, i);
        }
        dictionary.setObjectForKey(valueOf(i), std::string(name));
    }
    if (reused == count)
        truncate(dictionary, count);
}
