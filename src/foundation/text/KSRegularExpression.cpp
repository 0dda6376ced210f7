/*
 * Wraps a compiled ICU pattern for counting, finding and replacing matches. Text comes in as UTF-8
 * and is converted to UTF-16 for ICU, so ranges handed out count UTF-16 units, not bytes. The
 * pattern is compiled once by the factory, and each operation makes its own matcher from it, so no
 * match position carries over between calls. Compilation failures are reported through the error
 * argument, while failures during matching turn into a neutral result.
 */
#include "foundation/text/KSRegularExpression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/Format.h"

namespace {

icu::UnicodeString toICU(std::string_view text) {
    std::u16string u = KSString::utf16(text);
    return icu::UnicodeString(u.data(), int32_t(u.size()));
}

std::string fromICU(const icu::UnicodeString& s) {
    // The buffer is not necessarily NUL-terminated, so its length goes along; the view is used up
    // before s can change.
    return KSString::fromUTF16(std::u16string_view(s.getBuffer(), size_t(s.length())));
}

// Translates option bits one by one, since the two sets of flags are numbered independently. Bits
// with no counterpart here are ignored.
uint32_t icuFlags(uint64_t options) {
    uint32_t flags = 0;
    if (options & KSRegularExpression::KSRegularExpressionCaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & KSRegularExpression::KSRegularExpressionAllowCommentsAndWhitespace)
        flags |= UREGEX_COMMENTS;
    if (options & KSRegularExpression::KSRegularExpressionIgnoreMetacharacters)
        flags |= UREGEX_LITERAL;
    if (options & KSRegularExpression::KSRegularExpressionDotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (options & KSRegularExpression::KSRegularExpressionAnchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    if (options & KSRegularExpression::KSRegularExpressionUseUnixLineSeparators)
        flags |= UREGEX_UNIX_LINES;
    if (options & KSRegularExpression::KSRegularExpressionUseUnicodeWordBoundaries)
        flags |= UREGEX_UWORD;
    return flags;
}

} // namespace

KSRegularExpression::KSRegularExpression(std::string pattern,
                                         std::unique_ptr<icu::RegexPattern> compiled)
    : pattern_(std::move(pattern)), compiled_(std::move(compiled)) {}

// Defined here, where unicode/regex.h makes RegexPattern a complete type, as unique_ptr needs to
// delete it.
KSRegularExpression::~KSRegularExpression() = default;

std::shared_ptr<KSRegularExpression>
KSRegularExpression::regularExpressionWithPatternOptions(std::string_view pattern, uint64_t options,
                                                         KSError* error) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toICU(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              std::string("KSRegularExpressionError"), int64_t(status),
                              KSFormat("The pattern \"%@\" is invalid.", std::string(pattern)),
                              std::string(u_errorName(status))));
        return nullptr;
    }
    return std::shared_ptr<KSRegularExpression>(
        new KSRegularExpression(std::string(pattern), std::move(compiled)));
}

uint64_t KSRegularExpression::numberOfMatchesInString(std::string_view text) const {
    // The matcher refers to this string without copying it, so the string is declared first and
    // outlives the matcher. The other matching methods depend on the same order.
    icu::UnicodeString input = toICU(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(input, status));
    if (U_FAILURE(status))
        return 0;
    uint64_t count = 0;
    // Each search resumes after the previous match, so matches do not overlap: aa is counted twice
    // in aaaa. An error ends the loop and leaves the count reached so far.
    while (matcher->find(status) && U_SUCCESS(status))
        ++count;
    return count;
}

std::optional<std::vector<KSRange>>
KSRegularExpression::firstMatchInString(std::string_view text) const {
    icu::UnicodeString input = toICU(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    std::vector<KSRange> ranges;
    // Group 0 is the whole match, hence the <= and one range more than the pattern has groups.
    for (int32_t g = 0; g <= matcher->groupCount(); ++g) {
        int32_t start = matcher->start(g, status);
        int32_t end = matcher->end(g, status);
        // ICU gives -1 for a group that took no part. A default range holds its place, so that an
        // index still equals its group number: (a)|(b) on xb gives location 1 length 1, the
        // default, then 1 and 1 again.
        if (U_FAILURE(status) || start < 0)
            ranges.push_back(KSRange{});
        else
            ranges.push_back(KSRange{uint64_t(start), uint64_t(end - start)});
    }
    return ranges;
}

std::string
KSRegularExpression::stringByReplacingMatchesInStringWithTemplate(std::string_view text,
                                                                  std::string_view templ) const {
    icu::UnicodeString input = toICU(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(input, status));
    if (U_FAILURE(status))
        return std::string(text);
    // The template follows ICU's syntax, where $1 inserts group 1 and a backslash makes the next
    // character literal. Naming a group the pattern lacks is an error, and the text then comes
    // back unchanged.
    icu::UnicodeString result = matcher->replaceAll(toICU(templ), status);
    if (U_FAILURE(status))
        return std::string(text);
    return fromICU(result);
}
