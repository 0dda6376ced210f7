/*
 * Text helpers for matching column names and for putting names into SQL. Comparison lowers both
 * sides through one function, so keys lowered with it match. A name bound for SQL is checked part
 * by part between its dots, and one failing part gets the whole name quoted.
 */
#include "foundation/sqlite/KSSqliteSupport.h"

#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSStringCore.h"

namespace ks_sqlite {

std::string localizedString(const std::string& key) { return KSLibraryLocalizedString(key); }

std::string lowercase(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }
    return KSString::lowercaseString(text);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return lowercase(a) == lowercase(b);
}

namespace {

bool isPlainName(std::string_view part) {
    if (part.empty() || (part[0] >= '0' && part[0] <= '9'))
        return false;
    for (char c : part) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    // The length is passed because a view need not end in a NUL. A keyword such as order fails
    // here and so gets quoted.
    return !sqlite3_keyword_check(part.data(), int(part.size()));
}

bool isPlainOrDottedName(std::string_view name) {
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        if (!isPlainName(name.substr(start, dot == std::string_view::npos ? dot : dot - start)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

} // namespace

std::string quotedIdentifier(std::string_view name) {
    if (name == "*" || isPlainOrDottedName(name))
        return std::string(name);
    // The quotes enclose the whole name, dots included: a"b becomes "a""b", and a..b, with its
    // empty middle part, becomes "a..b".
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace ks_sqlite
