#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The element names of a parse, looked up by the addresses of the name
// texts that libxml2 hands to every start and end tag: libxml2 keeps one
// copy of each name in its dictionary for the whole parse, so the same
// element comes with the same addresses and its "prefix:local" text need
// not be built anew each time.
//
// An address is trusted alone only when the caller's isStable says that its
// text stays unchanged where it is for the rest of the parse (it is in the
// parser's dictionary); any other name is compared by its text. Not
// thread-safe; cleared between parses.
class KSXMLNameTable {
public:
    using StablePredicate = bool (*)(const void* context, const char* text);

    // "prefix:local" with a prefix, else the local name. The answer stays
    // valid until the next call or clear().
    const std::string& elementName(const char* local, const char* prefix, StablePredicate isStable,
                                   const void* context) {
        size_t first = firstSlot(local, prefix);
        for (size_t i = first; i < first + 2; ++i) {
            const Name& name = m_names[i];
            if (name.local == local && name.prefix == prefix && name.stable)
                return name.text;
        }
        return lookUp(first, local, prefix, isStable, context);
    }
    void clear();

private:
    struct Name {
        const char* local = nullptr;
        const char* prefix = nullptr;
        bool stable = false;
        size_t prefixLength = 0;
        std::string text;
    };
    // An even slot for the two addresses (a multiplicative hash).
    static size_t firstSlot(const char* local, const char* prefix) {
        auto address = [](const char* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); };
        uint64_t hash = (address(local) ^ (address(prefix) << 1)) * 0x9E3779B97F4A7C15ull;
        return size_t(hash >> 58) & ~size_t(1);
    }
    const std::string& lookUp(size_t first, const char* local, const char* prefix,
                              StablePredicate isStable, const void* context);
    static bool textMatches(const Name& name, const char* local, const char* prefix);
    static void assign(Name& slot, const char* local, const char* prefix);

    // Two neighbouring slots for each hash value (64 in all).
    std::array<Name, 64> m_names;
};
