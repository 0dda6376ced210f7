#include "foundation/xml/KSXMLNameTable.h"

const std::string& KSXMLNameTable::lookUp(size_t first, const char* local, const char* prefix,
                                          StablePredicate isStable, const void* context) {
    Name* free = nullptr;
    for (size_t i = first; i < first + 2; ++i) {
        Name& name = m_names[i];
        if (name.local == local && name.prefix == prefix && textMatches(name, local, prefix))
            return name.text;
        if (!name.local && !free)
            free = &name;
    }
    // A new name; with both slots taken, the second one gives way (the
    // first keeps the name seen earlier, which is likely the more common).
    Name& slot = free ? *free : m_names[first + 1];
    assign(slot, local, prefix);
    slot.stable = isStable(context, local) && (!prefix || isStable(context, prefix));
    return slot.text;
}

void KSXMLNameTable::clear() {
    m_names.fill(Name());
}

bool KSXMLNameTable::textMatches(const Name& name, const char* local, const char* prefix) {
    // Names are short: a plain loop beats a call to strcmp.
    auto skipEqual = [](const char*& a, const char*& b) {
        while (*a != '\0' && *a == *b)
            ++a, ++b;
    };
    const char* text = name.text.c_str();
    if (prefix) {
        skipEqual(text, prefix);
        if (*prefix != '\0' || *text != ':' ||
            size_t(text - name.text.c_str()) != name.prefixLength)
            return false;
        ++text;
    }
    skipEqual(text, local);
    return *text == '\0' && *local == '\0';
}

void KSXMLNameTable::assign(Name& slot, const char* local, const char* prefix) {
    slot.local = local;
    slot.prefix = prefix;
    if (prefix) {
        slot.text.assign(prefix);
        slot.prefixLength = slot.text.size();
        slot.text += ':';
        slot.text += local;
    } else {
        slot.prefixLength = 0;
        slot.text.assign(local);
    }
}
