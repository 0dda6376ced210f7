// String tests, comparison, version order and search.
#include <gtest/gtest.h>

#include "foundation/text/KSStringSearch.h"

using namespace KSString;

// The sign runs against the usual compare: 1 says the receiver is the lower version, -1 that it is
// the higher. Swapping the two would turn every update check round.
TEST(KSStringSearch, CompareVersionAnswersOneForTheLowerReceiver) {
    struct Case {
        const char* receiver;
        const char* other;
        int64_t expected;
    };
    // Components are compared as numbers from the left: in "1.2" against "1.10" the first are
    // equal and 2 is below 10, so the answer is 1, where a text compare would say the reverse.
    // Missing components count as 0, which makes "1.2.0" equal to "1.2" and "" equal to "0". Of
    // "3beta" only the leading 3 is read.
    const Case cases[] = {
        {"1.2", "1.10", 1},      {"1.10", "1.2", -1}, {"1.2.0", "1.2", 0},
        {"2", "10", 1},          {"", "0", 0},        {"3beta.1", "3.1", 0},
        {"2.8.14", "2.8.9", -1}, {"-1", "5", -1}, // -1 counts as 4294967295
        {"1.0.1", "1", -1},      {" 7", "7", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareVersion(c.receiver, c.other), c.expected)
            << c.receiver << " vs " << c.other;
    EXPECT_TRUE(isBelowVersion("2.8.9", "2.8.14"));
    // Below is strict: a version is not below itself.
    EXPECT_FALSE(isBelowVersion("2.8.14", "2.8.14"));
    EXPECT_FALSE(isBelowVersion("3", "2.9"));
}

// Unlike compareVersion, the sign here is the usual one, -1 for a lower first argument. "-1" reads
// as a huge unsigned value and so ranks above 5.
TEST(KSStringSearch, CompareIntegerIsUnsigned) {
    EXPECT_EQ(compareInteger("-1", "5"), 1);
    EXPECT_EQ(compareInteger("4", "5"), -1);
    EXPECT_EQ(compareInteger("05", "5"), 0);
    // As texts "10" would sort before "9"; the values decide.
    EXPECT_EQ(compareInteger("10", "9"), 1);
}

// An absent string equals only another absent one and differs from an empty string, in either
// argument position.
TEST(KSStringSearch, EqualityOfOptionalStrings) {
    EXPECT_TRUE(stringIsEqualToString(std::nullopt, std::nullopt));
    EXPECT_FALSE(stringIsEqualToString(std::nullopt, ""));
    EXPECT_FALSE(stringIsEqualToString("", std::nullopt));
    EXPECT_TRUE(stringIsEqualToString("a", "a"));
    EXPECT_FALSE(stringIsEqualToString("a", "A"));
    EXPECT_TRUE(caseInsensitiveEqualToString("Hello", "hELLO"));
    EXPECT_TRUE(orderedSameToOptions("Abc", "aBC", KSCaseInsensitiveSearch));
    EXPECT_FALSE(orderedSameToOptions("Abc", "aBC", KSLiteralSearch));
    EXPECT_TRUE(isEqualToOneOfStrings("b", {"a", "b"}));
    // Membership is exact here; the call below finds the same "B" because it ignores case.
    EXPECT_FALSE(isEqualToOneOfStrings("B", {"a", "b"}));
    EXPECT_TRUE(containedInCaseInsensitiveStrings("B", {"a", "b"}));
    EXPECT_FALSE(containedInStringsOptions("B", {"a", "b"}, KSLiteralSearch));
}

TEST(KSStringSearch, PrefixesAndSuffixes) {
    // The last argument set to true means that case is ignored.
    EXPECT_TRUE(startWithCaseInsensitive("ABCdef", "abc", true));
    EXPECT_FALSE(startWithCaseInsensitive("ABCdef", "abc", false));
    EXPECT_TRUE(startWithCaseInsensitive("ABCdef", "ABC", false));
    EXPECT_FALSE(startWithCaseInsensitive("ab", "abc", true));
    // An absent prefix never matches, whereas the empty one in the next line matches any text.
    EXPECT_FALSE(startWithCaseInsensitive("ab", std::nullopt, true));
    EXPECT_TRUE(startWithCaseInsensitive("ab", "", false));
    EXPECT_TRUE(endWithCaseInsensitive("file.KML", ".kml", true));
    EXPECT_FALSE(endWithCaseInsensitive("file.KML", ".kml", false));
    EXPECT_TRUE(hasCaseInsensitivePrefix("/VAR/a", "/var/"));
    // The suffix starts with a character that takes two UTF-16 units, so the match has to line up
    // on that character and still fold the "B".
    EXPECT_TRUE(hasCaseInsensitiveSuffix("a😀B", "😀b"));
    EXPECT_FALSE(hasCaseInsensitiveSuffix("a", std::nullopt));
}

TEST(KSStringSearch, Substrings) {
    EXPECT_TRUE(containsSubstring("hello", "ell"));
    EXPECT_FALSE(containsSubstring("hello", "ELL"));
    EXPECT_TRUE(containsCaseInsensitiveSubstring("hello", "ELL"));
    // Found as compare sees it, though the needle has more units.
    EXPECT_TRUE(containsCaseInsensitiveSubstring("Die Straße", "STRASSE"));
    // The text spells é as e plus a combining accent, the needle as one character; they match
    // because they are canonically equivalent.
    EXPECT_TRUE(containsSubstringCaseInsensitive("Un cafe\u0301 noir", "caf\u00e9", true));
    EXPECT_FALSE(containsSubstring("ab", "abc"));
    // An empty needle is not found, though an empty prefix does match in startWithCaseInsensitive.
    EXPECT_FALSE(containsSubstring("ab", ""));
    // The argument order is turned round here: the needle comes first, then the text.
    EXPECT_TRUE(isSubstringCaseInsensitive("ELL", "hello", true));
    EXPECT_FALSE(isSubstringCaseInsensitive("ELL", "hello", false));
    uint64_t location = 0;
    EXPECT_TRUE(containsSubstringFirstLocation("😀abab", "ab", &location));
    // Locations count UTF-16 units, not bytes or characters: the emoji takes 0 and 1, so the first
    // "ab" is at 2.
    EXPECT_EQ(location, 2u);
    EXPECT_FALSE(containsSubstringFirstLocation("abc", "x", &location));
    // A miss overwrites the location, so the 2 of the call before does not linger.
    EXPECT_EQ(location, uint64_t(KSNotFound));
    // Matches don't overlap: after the one at 0 the search goes on at 2, so 1 is not in the set.
    EXPECT_EQ(indexSetOfSubstring("aaaa", "aa"), (std::set<uint64_t>{0, 2}));
    EXPECT_EQ(indexSetOfSubstring("abcabc", "c"), (std::set<uint64_t>{2, 5}));
    EXPECT_TRUE(indexSetOfSubstring("abc", "x").empty());
}

TEST(KSStringSearch, CharacterTests) {
    EXPECT_TRUE(containsOneOfCharactersInString("a,b", ",;"));
    EXPECT_FALSE(containsOneOfCharactersInString("ab", ",;"));
    EXPECT_TRUE(containsCharacterFromSet("a1", KSCharacterSet::asciiDigitCharacterSet()));
    // With no character to break the rule, the empty text passes.
    EXPECT_TRUE(containsOnlyCharactersInString("", "abc"));
    EXPECT_TRUE(containsOnlyCharactersInString("abba", "ab"));
    EXPECT_FALSE(containsOnlyCharactersInString("abc", "ab"));
    const auto& digits = KSCharacterSet::asciiDigitCharacterSet();
    // Blanks are skipped before the set is asked, so this passes although a space is no digit, and
    // so does a text of blanks alone.
    EXPECT_TRUE(onlyContainsCharactersInSet("  12", digits));
    EXPECT_TRUE(onlyContainsCharactersInSet("   ", digits));
    EXPECT_TRUE(onlyContainsCharactersInSet("1x", digits)); // the scanner's answer
    EXPECT_FALSE(onlyContainsCharactersInSet("x1", digits));
    EXPECT_TRUE(isEmpty(""));
    EXPECT_TRUE(isNotEmpty(" "));
    EXPECT_TRUE(isBlank(" \t\r\n"));
    EXPECT_FALSE(isBlank(" x "));
}

TEST(KSStringSearch, CountingBytes) {
    EXPECT_EQ(countOfCharacter("a,b,,c", ','), 3u);
    // 0xC3 is the first byte of é in UTF-8; counting raw bytes would give 1.
    EXPECT_EQ(countOfCharacter("é", char(0xC3)), 0u); // not ASCII
    struct Case {
        const char* text;
        uint64_t expected;
    };
    // Components are one more than separators, empty ones included: three commas give 4, and ","
    // alone gives 2. Empty or blank text is the exception, with 0 instead of 1.
    const Case cases[] = {{"a,b,,c", 4}, {"   ", 0}, {",", 2}, {"", 0}, {"abc", 1}, {" \t\r\n", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(countOfComponentsSeperatedByCharacter(c.text, ','), c.expected) << c.text;
    EXPECT_EQ(countOfComponentsSeperatedByCharacter("a,b", char(-1)), 0u);
}

TEST(KSStringSearch, FileExtensionsCompareWhole) {
    struct Case {
        const char* ext;
        bool image;
        bool video;
    };
    // Pieces of known names, such as "jp", "p4" or "g.p", must not pass, as they could in a
    // substring search through a joined list. Case is ignored, and one leading point is allowed.
    const Case cases[] = {
        {"JPG", true, false},       {"jpeg", true, false}, {"png", true, false},
        {"HEIC", true, false},      {"j", false, false},   {"doc", false, false},
        {"if", false, false},       {"jp", false, false},  {"g.p", false, false},
        {"tiff.tif", false, false}, {"MOV", false, true},  {"mp4", false, true},
        {"p4", false, false},       {"mpeg", false, true}, {".jpg", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isImageFileExtension(c.ext), c.image) << c.ext;
        EXPECT_EQ(isVideoFileExtension(c.ext), c.video) << c.ext;
    }
}
