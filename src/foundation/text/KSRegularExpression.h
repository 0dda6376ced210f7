#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "platform/KSError.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

// Regular expressions with ICU syntax, like the platform's. A compiled
// expression is immutable and may be used from any thread. Ranges count
// UTF-16 units.
class KSRegularExpression {
public:
    enum Options : uint64_t {
        KSRegularExpressionCaseInsensitive = 1,
        KSRegularExpressionAllowCommentsAndWhitespace = 2,
        KSRegularExpressionIgnoreMetacharacters = 4,
        KSRegularExpressionDotMatchesLineSeparators = 8,
        KSRegularExpressionAnchorsMatchLines = 16,
        KSRegularExpressionUseUnixLineSeparators = 32,
        KSRegularExpressionUseUnicodeWordBoundaries = 64,
    };

    // Empty pointer and an error (domain "KSRegularExpressionError", the ICU
    // status as code) when the pattern does not compile.
    static std::shared_ptr<KSRegularExpression>
    regularExpressionWithPatternOptions(std::string_view pattern, uint64_t options,
                                        KSError* error = nullptr);
    ~KSRegularExpression();

    const std::string& pattern() const { return pattern_; }

    uint64_t numberOfMatchesInString(std::string_view text) const;
    // The whole match and each capture group (a group that took no part has
    // a not-found range); nullopt when nothing matches.
    std::optional<std::vector<KSRange>> firstMatchInString(std::string_view text) const;
    // Every match replaced by the template ("$1" for a group, a backslash
    // escapes the next character).
    std::string stringByReplacingMatchesInStringWithTemplate(std::string_view text,
                                                             std::string_view templ) const;

private:
    KSRegularExpression(std::string pattern, std::unique_ptr<icu::RegexPattern> compiled);

    std::string pattern_;
    std::unique_ptr<icu::RegexPattern> compiled_;
};
