// String building, editing, shortening and text encodings.
#include <gtest/gtest.h>

#include <set>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSException.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringEncoding.h"
#include "platform/Device.h"

using namespace KSString;

// Exercises the helpers that cut, fill in, rename and shorten text, the edits made in place on a
// std::string, and the reading of bytes in a given or detected encoding. Text is held as UTF-8,
// but lengths and indexes count UTF-16 units, so many cases put an emoji, two units in four bytes,
// right where a cut falls. Helpers that are handed an index or length beyond the text throw
// KSException, while a search text that is not found leaves the input as it was. The test on
// Chinese text sets the preferred languages, and has to do so before it detects anything.
TEST(KSStringBuilding, UUIDsAreUpperCaseAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string uuid = aUUID();
        ASSERT_EQ(uuid.size(), 36u);
        for (size_t k = 0; k < uuid.size(); ++k) {
            // These positions give the usual groups of 8, 4, 4, 4 and 12 digits, 36 characters
            // with the four hyphens.
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(uuid[k], '-');
            else
                EXPECT_TRUE(isxdigit(uuid[k]) && !islower(uuid[k])) << uuid;
        }
        seen.insert(uuid);
    }
    // A set keeps one copy of equal strings, so a size of 50 means that no two were the same.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(KSStringBuilding, CaseTransformAndParts) {
    EXPECT_EQ(stringByCaseTransformingWithType("hello wORLD", 1), "HELLO WORLD");
    EXPECT_EQ(stringByCaseTransformingWithType("hello wORLD", 2), "hello world");
    EXPECT_EQ(stringByCaseTransformingWithType("hello wORLD", 3), "Hello World");
    // A type number outside 1 to 3, here 9, returns the text unchanged.
    EXPECT_EQ(stringByCaseTransformingWithType("hello wORLD", 9), "hello wORLD");
    // Three units are the "a" and both halves of the emoji. A length of 2 would end in the middle
    // of the pair.
    EXPECT_EQ(prefixOfLength("a😀b", 3), "a😀");
    EXPECT_EQ(suffixOfLength("a😀b", 1), "b");
    // A length beyond the text throws; it is not cut down to what is there.
    EXPECT_THROW(prefixOfLength("ab", 3), KSException);
    EXPECT_THROW(suffixOfLength("ab", 3), KSException);
    EXPECT_EQ(substringFromString("abc", "b"), "bc");
    EXPECT_EQ(substringFromString("abc", "x"), "abc");
    // The order of the list decides, not the position in the text: "x" is absent, then "_" is
    // found and wins, although "-" comes earlier in "a-b_c".
    EXPECT_EQ(substringFromStrings("a-b_c", {"x", "_", "-"}), "_c");
    EXPECT_EQ(substringFromStrings("abc", {"x"}), "abc");
    EXPECT_EQ(stringByTrimmingWhitespace(" \t a b \t"), "a b");
    // Line feeds are not trimmed, only blanks and tabs.
    EXPECT_EQ(stringByTrimmingWhitespace("\na\n"), "\na\n");
    // A part that is empty after trimming stays in the list, so the later parts keep their
    // positions.
    EXPECT_EQ(componentsTrimmedWhitespaceAndSeparatedByString(" a , ,b ", ","),
              (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(stringByAppendingPathComponents("/root", {"a", "b/", "c.txt"}), "/root/a/b/c.txt");
    EXPECT_EQ(stringByDeletingSuffix("name.kml", ".kml"), "name");
    EXPECT_EQ(stringByDeletingSuffix("name.kml", ".gpx"), "name.kml");
}

TEST(KSStringBuilding, ReplacementAndNamedParameters) {
    EXPECT_EQ(stringByReplacingWithDictionary("a-b-a", {{"a", "x"}, {"b", "yy"}}), "x-yy-x");
    const std::map<std::string, std::string> values{{"z", "12"}, {"x", "3"}};
    struct Case {
        const char* in;
        const char* out;
    };
    // Whatever cannot be filled in is copied through together with its tags, so a template may be
    // filled in more than one pass.
    const Case cases[] = {
        {"t/{z}/{x}/{y}.png", "t/12/3/{y}.png"}, // a name without a value stays
        {"{z}{x}", "123"},
        {"a{z", "a{z"}, // unterminated tag
        {"{}x", "{}x"}, // empty name
        {"plain", "plain"},
        {"{Z}", "{Z}"}, // names are case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            stringByReplacingDynamicParametersWithStartTagEndTagReplaceDict(c.in, "{", "}", values),
            c.out)
            << c.in;
    // With an empty start tag the bare name "x" is replaced where it stands and both braces remain
    // as ordinary text, giving "{3}".
    EXPECT_EQ(
        stringByReplacingDynamicParametersWithStartTagEndTagReplaceDict("{x}", "", "}", values),
        "{3}");
    EXPECT_EQ(stringByReplacingDynamicParametersWithStartTagEndTagReplaceDict("{x}", "{", "}", {}),
              "{x}");
    // Tags may be longer than one character. The "x" before "=" and the one in square brackets are
    // outside such tags and stay.
    EXPECT_EQ(stringByReplacingDynamicParametersWithStartTagEndTagReplaceDict("u={{z}}&x=[x]", "{{",
                                                                              "}}", values),
              "u=12&x=[x]");
}

TEST(KSStringBuilding, RenamedStringAvoidsTakenNames) {
    // The new number is one above the highest already taken: "Name_2" leads to 3, and "Name_x" is
    // passed over because it has no number.
    EXPECT_EQ(renamedStringDifferentFromOtherStringsWithSuffixPattern(
                  "Name", {"Name", "Name_2", "Name_x"}, "_%d"),
              "Name_3");
    EXPECT_EQ(renamedStringDifferentFromOtherStringsWithSuffixPattern("Other", {"Name"}, "_%d"),
              "Other");
    // The unnumbered name counts as the first, so numbering starts at 2.
    EXPECT_EQ(renamedStringDifferentFromOtherStringsWithSuffixPattern("N", {"N"}, "_%d"), "N_2");
    // Gaps are not filled: with only "N_5" taken the answer is 6, although 2 to 4 are free.
    EXPECT_EQ(renamedStringDifferentFromOtherStringsWithSuffixPattern("N", {"N", "N_5"}, "_%d"),
              "N_6");
    // The parentheses in the pattern are plain text when taken names are matched against it.
    EXPECT_EQ(renamedStringDifferentFromOtherStringsWithSuffixPattern("N", {"N", "N (4)"}, " (%d)"),
              "N (5)");
}

TEST(KSStringBuilding, Repeat) {
    EXPECT_EQ(stringByRepeatTimes("ab", 3), "ababab");
    EXPECT_EQ(stringByRepeatTimes("ab", 0), "");
    EXPECT_EQ(stringByRepeatTimesSeparator("?", 3, ","), "?,?,?");
    EXPECT_EQ(stringByRepeatTimesSeparator("?", 0, ","), "");
}

TEST(KSStringBuilding, TruncationByWidthAndInTheMiddle) {
    struct Case {
        const char* in;
        uint64_t max;
        const char* out;
    };
    // Width is counted in columns, and a Chinese character takes two. "中文字" is 6 wide and does not
    // fit in 5, while "中..." is 2 + 3 = 5. For "abcdefgh" the three dots leave room for two
    // letters.
    const Case tail[] = {
        {"abcdefgh", 5, "ab..."}, {"abc", 5, "abc"}, {"中文字", 5, "中..."}, {"", 3, ""},
        {"abcdef", 2, "ab..."}, // below 3: the first step stops
        {"abcdef", 6, "abcdef"},
    };
    for (const auto& c : tail)
        EXPECT_EQ(stringByTruncatingTailWithMaxWidth(c.in, c.max), c.out) << c.in << " " << c.max;
    // A limit of 10 leaves 7 units beside the dots, 3 for the head and 4 for the tail. At 5 the
    // dots are left out and the result is a plain prefix. A text exactly as long as the limit, 16
    // here, is not shortened.
    const Case middle[] = {
        {"abcdefghijklmnop", 10, "abc...mnop"},
        {"abcdefghijklmnop", 5, "abcde"},
        {"abcdefghijklmnop", 20, "abcdefghijklmnop"},
        {"abcdefghijklmnop", 16, "abcdefghijklmnop"},
    };
    for (const auto& c : middle)
        EXPECT_EQ(stringByTuncateMiddleWithMaxLength(c.in, c.max), c.out) << c.in << " " << c.max;
}

TEST(KSStringBuilding, TruncationNeverSplitsSurrogatePairs) {
    // Emoji are two UTF-16 units each; any cut through one would leave half a
    // character (U+FFFD once written as UTF-8).
    const std::string emoji = "😀😀😀😀😀😀😀😀";
    // The text is 16 units long, so the limits run from nothing, through every odd and even cut,
    // to one past the full length.
    for (uint64_t max = 0; max < 18; ++max) {
        std::string middle = stringByTuncateMiddleWithMaxLength(emoji, max);
        std::string tail = stringByTruncatingTailWithMaxWidth(emoji, max);
        EXPECT_EQ(middle.find("\xEF\xBF\xBD"), std::string::npos) << max << " " << middle;
        EXPECT_EQ(tail.find("\xEF\xBF\xBD"), std::string::npos) << max << " " << tail;
        // Only the middle form is held to the limit; the tail form may exceed it, as "ab..." does
        // for a limit of 2 above.
        EXPECT_LE(length(middle), max);
    }
    // Of 8 units, 5 are left beside the dots: 2 for the head and 3 for the tail. Three would split
    // an emoji, so the tail keeps one, and the result is 7 units long.
    EXPECT_EQ(stringByTuncateMiddleWithMaxLength("😀😀😀😀😀😀", 8), "😀...😀");
    EXPECT_EQ(stringByTuncateMiddleWithMaxLength("a😀😀😀😀😀😀", 9), "a😀...😀");
    EXPECT_EQ(stringByTruncatingTailWithMaxWidth("ab😀😀", 7), "ab...");
    // A plain prefix of 3 units would end inside the second emoji, so only the first is kept.
    EXPECT_EQ(stringByTuncateMiddleWithMaxLength("😀😀😀", 3), "😀");
}

TEST(KSMutableString, Edits) {
    std::string s = "a/b/c";
    // The last separator goes along with everything after it: "a/b/c" becomes "a/b". A search text
    // that is absent changes nothing.
    KSMutableString::deleteEndFromBackwardsSearchString(s, "/");
    EXPECT_EQ(s, "a/b");
    KSMutableString::deleteEndFromBackwardsSearchString(s, "x");
    EXPECT_EQ(s, "a/b");
    KSMutableString::deleteTailOfLength(s, 2);
    EXPECT_EQ(s, "a");
    s = "a😀bc";
    KSMutableString::deleteFromIndex(s, 3);
    EXPECT_EQ(s, "a😀");
    // The string now holds 3 units, so an index or a tail length of 4 is out of range.
    EXPECT_THROW(KSMutableString::deleteFromIndex(s, 4), KSException);
    EXPECT_THROW(KSMutableString::deleteTailOfLength(s, 4), KSException);
    KSMutableString::clear(s);
    EXPECT_EQ(s, "");
}

TEST(KSStringEncoding, DetectsAndConvertsCStrings) {
    // Starts from a value that none of the checks expects, so a call that failed to write the
    // encoding would show.
    KSStringEncoding encoding = 99;
    // Pure ASCII is valid UTF-8 too, but is reported as the narrower encoding.
    EXPECT_EQ(stringWithCStringUsedEncoding("plain", &encoding), "plain");
    EXPECT_EQ(encoding, KSASCIIStringEncoding);
    EXPECT_EQ(stringWithCStringUsedEncoding("caf\xC3\xA9 \xE4\xB8\xAD", &encoding), "café 中");
    EXPECT_EQ(encoding, KSUTF8StringEncoding);

    // "Umlaute in einem längeren Text über Größe" in ISO-8859-1 / windows-1252.
    const char* latin = "Umlaute in einem l\xE4ngeren deutschen Text \xFC"
                        "ber die Gr\xF6\xDF"
                        "e und die Sch\xF6nheit der Stra\xDF"
                        "en.";
    auto text = stringWithCStringUsedEncoding(latin, &encoding);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Größe"), std::string::npos) << *text;
    // Both encodings give these letters the same bytes, so either answer is right.
    EXPECT_TRUE(encoding == KSISOLatin1StringEncoding || encoding == KSWindowsCP1252StringEncoding)
        << encoding;
    EXPECT_EQ(stringEncodingForCString(latin), encoding);

    // A null pointer is accepted and gives no text, and 0 as its encoding.
    EXPECT_EQ(stringWithCString(nullptr), std::nullopt);
    EXPECT_EQ(stringEncodingForCString(nullptr), 0u);
}

TEST(KSStringEncoding, TheUserLanguageHelpsChineseText) {
    // Has to come before the detection below, so that the guess is made for a reader of simplified
    // Chinese.
    platform::setPreferredLanguages(std::vector<std::string>{"zh-Hans"});
    // "中华人民共和国的首都是北京，这是一个历史悠久的城市。" in GB18030.
    auto gb = stringWithBytesEncoding("中华人民共和国的首都是北京，这是一个历史悠久的城市。",
                                      KSUTF8StringEncoding);
    ASSERT_TRUE(gb);
    // Each character of this sentence, punctuation included, takes two bytes here: "中" is D6 D0.
    const char bytes[] = "\xD6\xD0\xBB\xAA\xC8\xCB\xC3\xF1\xB9\xB2\xBA\xCD\xB9\xFA\xB5\xC4\xCA\xD7"
                         "\xB6\xBC\xCA\xC7\xB1\xB1\xBE\xA9\xA3\xAC\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6"
                         "\xC0\xFA\xCA\xB7\xD3\xC6\xBE\xC3\xB5\xC4\xB3\xC7\xCA\xD0\xA1\xA3";
    KSStringEncoding encoding = 0;
    auto text = stringWithCStringUsedEncoding(bytes, &encoding);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, *gb);
    EXPECT_EQ(encoding, KSGB18030StringEncoding);
}

TEST(KSStringEncoding, ConversionIsNeverLossy) {
    // The bytes FF and FE never occur in valid UTF-8, so there is no text at all instead of one
    // with replacement characters.
    EXPECT_EQ(stringWithBytesEncoding("\xFF\xFE", KSUTF8StringEncoding), std::nullopt);
    EXPECT_EQ(stringWithBytesEncoding("caf\xE9", KSASCIIStringEncoding), std::nullopt);
    EXPECT_EQ(stringWithBytesEncoding("caf\xE9", KSISOLatin1StringEncoding), "café");
    EXPECT_EQ(stringWithBytesEncoding("\x82\xA0", KSShiftJISStringEncoding), "あ");
    // 81 is the first byte of a two-byte character, and its second byte is absent.
    EXPECT_EQ(stringWithBytesEncoding("\x81", KSShiftJISStringEncoding), std::nullopt);
    EXPECT_EQ(stringWithBytesEncoding("x", 0xDEAD), std::nullopt);
}
