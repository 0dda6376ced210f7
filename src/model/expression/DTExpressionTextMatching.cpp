#include "model/expression/DTExpressionTextMatching.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace {

// In ICU's match steps, roughly milliseconds: ample for any sensible
// pattern over a label text, short enough not to stall a map redraw.
constexpr int32_t kTimeLimit = 200;
// Labels and rules use few patterns; past this many the cache starts over.
constexpr size_t kCacheLimit = 256;

// Compiled patterns by text; null where a pattern does not compile. A
// compiled pattern is immutable and makes matchers for any thread.
std::shared_ptr<const icu::RegexPattern> compiledPattern(std::string_view pattern) {
    static std::mutex* lock = new std::mutex;
    static auto* cache =
        new std::unordered_map<std::string, std::shared_ptr<const icu::RegexPattern>>;
    std::string key(pattern);
    {
        std::lock_guard<std::mutex> guard(*lock);
        auto it = cache->find(key);
        if (it != cache->end())
            return it->second;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status))
        compiled.reset();
    std::lock_guard<std::mutex> guard(*lock);
    if (cache->size() >= kCacheLimit)
        cache->clear();
    cache->emplace(std::move(key), compiled);
    return compiled;
}

} // namespace

bool DTExpressionTextMatches(std::string_view text, std::string_view pattern) {
    if (pattern.empty())
        return text.empty();
    if (text.empty())
        return false;
    auto compiled = compiledPattern(pattern);
    if (!compiled)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status))
        return false;
    matcher->setTimeLimit(kTimeLimit, status);
    bool found = matcher->find(status);
    // A search that ran out of time (U_REGEX_TIME_OUT) or failed finds nothing.
    return U_SUCCESS(status) && found;
}

bool DTExpressionTextLikes(std::string_view text, std::string_view pattern) {
    std::string replaced;
    replaced.reserve(pattern.size() + 8);
    static constexpr std::string_view fullWidthQuestionMark = "\xEF\xBC\x9F"; // U+FF1F
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '?') {
            replaced += ".*";
        } else if (pattern.substr(i, 3) == fullWidthQuestionMark) {
            replaced += ".*";
            i += 2;
        } else {
            replaced += pattern[i];
        }
    }
    return DTExpressionTextMatches(text, replaced);
}
