#pragma once

#include <string>
#include <string_view>

#include "foundation/text/KSStringCore.h"

// Scheme, host and query of a link on an item's note page. The page is the
// item's own text (imported or typed), so the link is only split here and
// nothing in it is trusted: no scheme when the text before the first colon
// holds "/", "?" or "#"; the host only after "//"; the fragment dropped.
struct TRMainNoteLinkParts {
    std::string scheme;
    std::string host;
    std::string query;
};

inline TRMainNoteLinkParts TRMainNoteLinkPartsOfURL(std::string_view url) {
    TRMainNoteLinkParts parts;
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos ||
        url.substr(0, colon).find_first_of("/?#") != std::string_view::npos)
        return parts;
    parts.scheme = std::string(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    if (const size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        parts.host = std::string(rest.substr(0, rest.find('/')));
    }
    return parts;
}

// Whether every name and value of parameter text ("a=1&b=x+y") decodes to
// text without a NUL. The parameter reader takes a value it cannot decode as
// empty, so a damaged link would otherwise blank the field it names.
inline bool TRMainNoteLinkParametersDecode(std::string_view text) {
    const std::string spaced = KSString::stringByReplacingOccurrencesOfString(text, "+", " ");
    for (const std::string& part : KSString::componentsSeparatedByString(spaced, "&")) {
        const size_t equals = part.find('=');
        if (equals == std::string::npos)
            continue;
        for (std::string_view piece : {std::string_view(part).substr(0, equals),
                                       std::string_view(part).substr(equals + 1)}) {
            const auto decoded = KSString::stringByRemovingPercentEncoding(piece);
            if (!decoded || decoded->find('\0') != std::string::npos)
                return false;
        }
    }
    return true;
}
