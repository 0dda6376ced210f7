// The string primitives: UTF-16 counting, comparison, case mapping, numbers
// read from text, paths, percent encoding, the scanner and regular expressions.
#include <gtest/gtest.h>

#include "foundation/runtime/KSException.h"
#include "foundation/text/KSRegularExpression.h"
#include "foundation/text/KSStringComposed.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSTextScanner.h"
#include "platform/Device.h"

using namespace KSString;

// Covers the primitives that the other text helpers can build on, with text passed in as UTF-8 but
// each index, length and KSRange counted in UTF-16 units. Search and comparison are tied together:
// what rangeOfString finds is cut out with substringWithRange and must compare as the same under
// the same options. The scanner tests are sequences, in which a successful scan moves the location
// that the next one starts from and a failed one must leave it alone. Malformed input has several
// outcomes, depending on the function: a replacement character, a zero, no value or an exception.
TEST(KSStringCore, LengthsCountUTF16Units) {
    EXPECT_EQ(length(""), 0u);
    EXPECT_EQ(length("abc"), 3u);
    EXPECT_EQ(length("é"), 1u);
    EXPECT_EQ(length("中文"), 2u);
    EXPECT_EQ(length("😀"), 2u); // a surrogate pair
    EXPECT_EQ(utf16("a😀").size(), 3u);
    EXPECT_EQ(fromUTF16(utf16("a😀é中")), "a😀é中");
    // Invalid UTF-8 and lone surrogates read as U+FFFD.
    EXPECT_EQ(fromUTF16(utf16("a\xff")), "a\xEF\xBF\xBD");
    // A high surrogate without its partner has no UTF-8 form, so it is replaced instead of being
    // written out as invalid bytes.
    EXPECT_EQ(fromUTF16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(KSStringCore, SubstringsByUnitsAndOutOfRange) {
    // The units are "a" at 0, the emoji at 1 and 2, and "b" at 3.
    EXPECT_EQ(substringWithRange("a😀b", 1, 2), "😀");
    EXPECT_EQ(substringFromIndex("a😀b", 3), "b");
    // An end equal to the length is still valid and gives the whole text; one more throws.
    EXPECT_EQ(substringToIndex("abc", 3), "abc");
    EXPECT_THROW(substringToIndex("abc", 4), KSException);
    // Caught by hand because the name of the exception is checked as well. FAIL covers the case
    // where nothing is thrown.
    try {
        substringFromIndex("abc", 5);
        FAIL();
    } catch (const KSException& e) {
        EXPECT_EQ(e.name(), "KSOutOfBoundsAccessException");
    }
}

// The whole user-perceived character around a unit: a letter with its
// combining marks, a surrogate pair, a flag of two regional indicators.
TEST(KSStringCore, ComposedCharacterSequencesHoldTheirUnits) {
    // Any unit of a character must lead to the same range. In the accented text the "e" is unit 1
    // and its mark unit 2, and both give {1, 2}. The flag is two indicators of two units each, so
    // unit 3, inside the second one, gives {0, 4}.
    struct Case {
        const char* text;
        uint64_t index;
        KSRange range;
    } cases[] = {
        {"abc", 1, {1, 1}},
        {"ae\xCC\x81x", 1, {1, 2}}, // e + combining acute
        {"ae\xCC\x81x", 2, {1, 2}},
        {"a\xF0\x9F\x98\x80"
         "b",
         2,
         {1, 2}},                                         // the trail of a surrogate pair
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", 3, {0, 4}}, // a flag
        {"x", 0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rangeOfComposedCharacterSequenceAtIndex(c.text, c.index), c.range);
    }
    // An index equal to the length has no character to answer for, so it throws, although the same
    // number is a valid end for substringToIndex.
    EXPECT_THROW(rangeOfComposedCharacterSequenceAtIndex("abc", 3), KSException);
}

TEST(KSStringCore, CompareWithOptions) {
    EXPECT_EQ(compare("a", "b"), KSOrderedAscending);
    EXPECT_EQ(compare("b", "a"), KSOrderedDescending);
    EXPECT_EQ(compare("ABC", "abc", KSCaseInsensitiveSearch), KSOrderedSame);
    EXPECT_NE(compare("ABC", "abc", KSLiteralSearch), KSOrderedSame);
    // Canonically equivalent forms are the same unless the search is literal.
    EXPECT_EQ(compare("caf\u00e9", "cafe\u0301"), KSOrderedSame);
    EXPECT_NE(compare("caf\u00e9", "cafe\u0301", KSLiteralSearch), KSOrderedSame);
    // Folding turns "ß" into "ss", so texts of different lengths can be equal. A shortcut that
    // compares lengths first would break this.
    EXPECT_EQ(caseInsensitiveCompare("Straße", "STRASSE"), KSOrderedSame);
}

TEST(KSStringCore, LocalizedStandardCompareOrdersDigitRunsByValue) {
    // The order depends on the language, so it is fixed here and not left to whatever was set
    // before.
    platform::setPreferredLanguages(std::vector<std::string>{"en"});
    // Character by character "1" sorts before "9" and would put "a10" first; by value 9 comes
    // before 10.
    EXPECT_EQ(localizedStandardCompare("a9", "a10"), KSOrderedAscending);
    // The difference in case between "File" and "file" must not outweigh the numbers.
    EXPECT_EQ(localizedStandardCompare("File 2", "file 10"), KSOrderedAscending);
    EXPECT_EQ(localizedStandardCompare("b", "A"), KSOrderedDescending);
    EXPECT_EQ(localizedStandardCompare("abc", "abc"), KSOrderedSame);
    // Distinct texts never compare the same.
    EXPECT_NE(localizedStandardCompare("a", "A"), KSOrderedSame);
}

TEST(KSStringCore, RangeOfString) {
    EXPECT_EQ(rangeOfString("hello world", "o"), (KSRange{4, 1}));
    EXPECT_EQ(rangeOfString("hello world", "o", KSBackwardsSearch), (KSRange{7, 1}));
    EXPECT_EQ(rangeOfString("Hello", "hEL", KSCaseInsensitiveSearch), (KSRange{0, 3}));
    EXPECT_FALSE(rangeOfString("Hello", "hEL").found());
    // An empty needle is never found, not even at the start.
    EXPECT_FALSE(rangeOfString("Hello", "").found());
    EXPECT_EQ(rangeOfString("😀x", "x"), (KSRange{2, 1}));
    // The search starts at unit 1 and so misses the first "abc". The location in the answer counts
    // from the start of the whole text, not of the range.
    EXPECT_EQ(rangeOfStringInRange("abcabc", "abc", 0, KSRange{1, 5}), (KSRange{3, 3}));
}

// Search agrees with compare: what is found compares the same as the
// needle under the same options, even where folding changes lengths, and
// never splits a letter from its combining marks.
TEST(KSStringCore, RangeOfStringFindsWhatCompareCallsTheSame) {
    const uint64_t ci = KSCaseInsensitiveSearch, lit = KSLiteralSearch, back = KSBackwardsSearch;
    const std::string composed = "caf\u00e9", decomposed = "cafe\u0301";
    struct Case {
        std::string text, needle;
        uint64_t options;
        KSRange expected;
    };
    // A default KSRange equals the answer for "not found", so such cases can share the table.
    const KSRange none;
    // Expected ranges are in units of the text, not of the needle: "STRASSE" has 7 units but
    // covers the 6 of "straße". The composed "café" has 4 units and the decomposed one 5, so
    // searching one for the other changes the length found. Searching backwards, "aa" in "aaa"
    // gives the last possible place, {1, 2}, even though it overlaps an earlier one.
    std::vector<Case> cases = {
        {"straße", "STRASSE", ci, {0, 6}},
        {"Die Straße ist", "STRASSE", ci, {4, 6}},
        {"STRASSE", "straße", ci, {0, 7}},
        {"😀Straße", "strasse", ci, {2, 6}},
        {"ß und SS", "ss", ci, {0, 1}},
        {"ß und SS", "ss", ci | back, {6, 2}},
        {"ß", "s", ci, none}, // half of a folded letter
        {composed, decomposed, 0, {0, 4}},
        {decomposed, composed, 0, {0, 5}},
        {"Un " + decomposed + " noir", composed, back, {3, 5}},
        {"CAF\u00c9 au lait", decomposed, ci, {0, 4}},
        {decomposed, "cafe", 0, none}, // would leave the accent behind
        {decomposed, "e", 0, none},
        {decomposed, "\u0301", 0, none},
        {decomposed, composed, lit, none},
        {composed, decomposed, ci | lit, none},
        {"maße", "MASSE", ci | lit, {0, 4}},
        {"\uFB01sh", "FISH", ci, {0, 3}}, // the ligature folds to two letters
        {"abcABC", "abc", ci | back, {3, 3}},
        {"abcABC", "abc", back, {0, 3}},
        {"aaa", "aa", back, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.needle + " / " + std::to_string(c.options));
        KSRange found = rangeOfString(c.text, c.needle, c.options);
        EXPECT_EQ(found, c.expected);
        if (found.found()) {
            // The direction of the search means nothing to a comparison, so that flag is masked
            // out while the others are passed on.
            EXPECT_EQ(compare(substringWithRange(c.text, found.location, found.length), c.needle,
                              c.options & ~uint64_t(KSBackwardsSearch)),
                      KSOrderedSame);
        }
    }
    // The search range is searched as if it were the whole text.
    EXPECT_EQ(rangeOfStringInRange("straße straße", "STRASSE", ci | back, {0, 6}), (KSRange{0, 6}));
    // The range starts inside the first word, which takes units 0 to 5, so only the second one, at
    // 7, lies wholly within it.
    EXPECT_EQ(rangeOfStringInRange("straße straße", "STRASSE", ci, {1, 12}), (KSRange{7, 6}));
    EXPECT_FALSE(rangeOfStringInRange("straße", "STRASSE", ci, {0, 5}).found());
    // With 5 units the accent is in range and "cafe" would split it from its letter. With 4 units,
    // as below, the accent is outside and is not looked at, so the same needle is found.
    EXPECT_FALSE(rangeOfStringInRange(decomposed, "cafe", 0, {0, 5}).found());
    EXPECT_EQ(rangeOfStringInRange(decomposed, "cafe", 0, {0, 4}), (KSRange{0, 4}));
}

TEST(KSStringCore, CaseMapping) {
    // Case mapping can change the length, here from 6 units to 7, so ranges taken in the original
    // do not carry over to the result.
    EXPECT_EQ(uppercaseString("straße"), "STRASSE");
    EXPECT_EQ(lowercaseString("ÀB"), "àb");
    EXPECT_EQ(capitalizedString("hello wORLD\tagain"), "Hello World\tAgain");
    // An apostrophe does not start a new word, so the "t" stays small.
    EXPECT_EQ(capitalizedString("don't stop"), "Don't Stop");
}

TEST(KSStringCore, IntegerAndDoubleValuesOfText) {
    struct Case {
        const char* text;
        int32_t i;
        double d;
    };
    // Leading white space, line feeds included, is skipped, and then as much as forms a number is
    // read; without one the answer is 0. An exponent counts for doubles only, so "1e3" is 1 and
    // 1000, and the incomplete "1e" falls back to 1. A sign has to touch its digits, so "- 3"
    // gives 0.
    const Case cases[] = {
        {"  42abc", 42, 42}, {"-7", -7, -7},    {"+3.5", 3, 3.5}, {"abc", 0, 0},
        {"", 0, 0},          {" \n12", 12, 12}, {"1e3", 1, 1000}, {".5", 0, 0.5},
        {"3beta", 3, 3},     {"1e", 1, 1},      {"- 3", 0, 0},    {"12.5.6", 12, 12.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intValue(c.text), c.i) << c.text;
        EXPECT_DOUBLE_EQ(doubleValue(c.text), c.d) << c.text;
    }
    // Numbers out of range are held at the nearest limit and do not wrap around.
    EXPECT_EQ(intValue("99999999999"), INT32_MAX);
    EXPECT_EQ(intValue("-99999999999"), INT32_MIN);
    // The smallest value has no positive counterpart in 64 bits, so reading the digits first and
    // negating afterwards would overflow.
    EXPECT_EQ(integerValue("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(integerValue("99999999999999999999"), INT64_MAX);
}

TEST(KSStringCore, PathComponents) {
    EXPECT_EQ(stringByAppendingPathComponent("/tmp/", "x.txt"), "/tmp/x.txt");
    EXPECT_EQ(stringByAppendingPathComponent("/tmp", "/x"), "/tmp/x");
    // An empty base adds no slash, or the relative "x" would turn into an absolute path.
    EXPECT_EQ(stringByAppendingPathComponent("", "x"), "x");
    EXPECT_EQ(stringByAppendingPathComponent("/", "x"), "/x");
    // Doubled slashes are merged and a closing one is dropped, in the base as well as in the added
    // part.
    EXPECT_EQ(stringByAppendingPathComponent("a//b", "c/"), "a/b/c");
    EXPECT_EQ(lastPathComponent("/a/b.txt/"), "b.txt");
    EXPECT_EQ(pathExtension("/a.d/b.TXT"), "TXT");
    // The dot belongs to the directory "a.d"; only the last component is looked at.
    EXPECT_EQ(pathExtension("/a.d/b"), "");
    EXPECT_EQ(stringByStandardizingPath("/a/./b/../c"), "/a/c");
    // Going up from the root stays at the root.
    EXPECT_EQ(stringByStandardizingPath("/../a"), "/a");
}

TEST(KSStringCore, PercentEncodingRoundTrip) {
    auto allowed = KSCharacterSet::characterSetWithCharactersInString("abc");
    // Only the three letters in the set stay, so even the harmless "d" becomes %64. The "é" is
    // escaped byte by byte as UTF-8.
    EXPECT_EQ(stringByAddingPercentEncodingWithAllowedCharacters("ab d\xC3\xA9", allowed),
              "ab%20%64%C3%A9");
    EXPECT_EQ(stringByRemovingPercentEncoding("a%20b%C3%A9"), "a bé");
    // A single malformed escape makes the whole answer empty of a value, whereas KSURL::path keeps
    // such escapes as text.
    EXPECT_EQ(stringByRemovingPercentEncoding("100%"), std::nullopt);
    EXPECT_EQ(stringByRemovingPercentEncoding("%zz"), std::nullopt);
    EXPECT_EQ(stringByRemovingPercentEncoding("%FF"), std::nullopt); // not UTF-8
}

TEST(KSTextScanner, SkipsBlanksAndRestoresOnFailure) {
    KSTextScanner scanner("  12.5 abc");
    double d = 0;
    EXPECT_TRUE(scanner.scanDouble(&d));
    EXPECT_DOUBLE_EQ(d, 12.5);
    // Two blanks and the four characters of "12.5" make 6.
    EXPECT_EQ(scanner.scanLocation(), 6u);
    EXPECT_FALSE(scanner.scanDouble(&d));
    // The failed scan has also given back the blank it skipped, so the location is 6 and not 7.
    EXPECT_EQ(scanner.scanLocation(), 6u);
    EXPECT_TRUE(scanner.scanString("ABC")); // case-insensitive by default
    EXPECT_TRUE(scanner.isAtEnd());
}

// Case-insensitive matching folds like ICU whether or not the texts are
// ASCII: ASCII letters against each other, accented and special letters
// (the Kelvin sign folds to k), and ASCII punctuation that has no case.
TEST(KSTextScanner, CaseInsensitiveMatchesFoldAsICUDoes) {
    struct Case {
        const char* text;
        const char* needle;
        bool matches;
    };
    // The needle only has to match at the current location, so "POINTS" matches "POINT", while
    // "POIN" ends too soon. The pairs "[" and "{" and "@" and "`" differ by 0x20, just as small
    // and capital letters do, so a comparison that simply ignored that bit would match them by
    // mistake.
    const Case cases[] = {
        {"point (1 2)", "POINT", true},
        {"PoInT", "pOiNt", true},
        {"POINTS", "POINT", true},
        {"POIN", "POINT", false},
        {"[x]", "{X}", false},
        {"@a", "`A", false},
        {"T10", "t", true},
        {"Z", "z", true},
        {"_", "-", false},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true}, // Été / éTÉ
        {"\xE2\x84\xAA", "k", true},                      // Kelvin sign
        {"k", "\xE2\x84\xAA", true},
        {"\xC3\xA9", "e", false},
    };
    for (const Case& c : cases) {
        KSTextScanner scanner(c.text);
        EXPECT_EQ(scanner.scanString(c.needle), c.matches) << c.text << " / " << c.needle;
    }
}

TEST(KSTextScanner, CaseSensitiveWithoutSkipping) {
    KSTextScanner scanner(" <b>x");
    // Without a set to skip, the leading blank is text: it stops the scan for "<" and is then
    // collected by scanUpToString.
    scanner.setCharactersToBeSkipped(std::nullopt);
    scanner.setCaseSensitive(true);
    std::string text;
    EXPECT_FALSE(scanner.scanString("<"));
    EXPECT_TRUE(scanner.scanUpToString("<", &text));
    EXPECT_EQ(text, " ");
    EXPECT_FALSE(scanner.scanUpToString("<")); // nothing before it
    EXPECT_TRUE(scanner.scanString("<"));
    EXPECT_FALSE(scanner.scanString("B"));
    // Stops in front of ">" without consuming it, so the collected text is just "b".
    EXPECT_TRUE(scanner.scanUpToCharactersFromSet(
        KSCharacterSet::characterSetWithCharactersInString(">"), &text));
    EXPECT_EQ(text, "b");
}

TEST(KSTextScanner, NumbersAndCharacterSets) {
    KSTextScanner scanner("N30°15'20\"");
    auto letters = KSCharacterSet::characterSetWithCharactersInString("N北");
    EXPECT_TRUE(scanner.scanCharactersFromSet(letters));
    int32_t i = 0;
    EXPECT_TRUE(scanner.scanInt(&i));
    EXPECT_EQ(i, 30);
    EXPECT_TRUE(
        scanner.scanCharactersFromSet(KSCharacterSet::characterSetWithCharactersInString("°")));
    double d = 0;
    // Reading ends at the minute sign, which cannot continue a number.
    EXPECT_TRUE(scanner.scanDouble(&d));
    EXPECT_EQ(d, 15);
    KSTextScanner exponent("1.5e2x");
    EXPECT_TRUE(exponent.scanDouble(&d));
    EXPECT_EQ(d, 150);
    KSTextScanner sign("-.5");
    EXPECT_TRUE(sign.scanDouble(&d));
    EXPECT_EQ(d, -0.5);
    // A sign alone is not a number. The scan fails, and the location goes back to before the sign.
    KSTextScanner none("-x");
    EXPECT_FALSE(none.scanDouble(&d));
    EXPECT_EQ(none.scanLocation(), 0u);
}

TEST(KSRegularExpression, ICUSyntaxMatchesAndReplacement) {
    KSError error;
    // The open group is never closed, so no expression is made and the error is filled in.
    auto bad = KSRegularExpression::regularExpressionWithPatternOptions("(", 0, &error);
    EXPECT_FALSE(bad);
    EXPECT_TRUE(error);
    auto re = KSRegularExpression::regularExpressionWithPatternOptions(
        "^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\.[^.]*)$", 0);
    ASSERT_TRUE(re);
    // The backslash in the template makes the underscore literal and keeps it apart from the group
    // number. Group 1 is "CON" and group 2 ".txt", giving "CON_.txt".
    EXPECT_EQ(re->stringByReplacingMatchesInStringWithTemplate("CON.txt", "$1\\_$2"), "CON_.txt");
    // The anchors require the whole name to match, and the extra "S" prevents that, so the text
    // comes back unchanged.
    EXPECT_EQ(re->stringByReplacingMatchesInStringWithTemplate("CONS.txt", "$1\\_$2"), "CONS.txt");
    auto words = KSRegularExpression::regularExpressionWithPatternOptions("\\w+", 0);
    EXPECT_EQ(words->numberOfMatchesInString("one two  three"), 3u);
    auto groups = words->firstMatchInString("  héllo");
    ASSERT_TRUE(groups);
    // Entry 0 is the whole match. Its length is 5 units, although "héllo" takes 6 bytes, and the
    // accented letter counts as a word character.
    EXPECT_EQ((*groups)[0], (KSRange{2, 5}));
    auto insensitive = KSRegularExpression::regularExpressionWithPatternOptions(
        "abc", KSRegularExpression::KSRegularExpressionCaseInsensitive);
    EXPECT_EQ(insensitive->numberOfMatchesInString("ABC abc"), 2u);
}
