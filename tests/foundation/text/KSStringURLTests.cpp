// URL query text, digests of strings and Base64 alphabets.
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "foundation/text/KSStringURL.h"
#include "platform/Value.h"

using namespace KSString;

TEST(KSStringURL, PercentEncodingOfQueryValues) {
    // Each byte of the UTF-8 form outside letters, digits and "-_.~" becomes its own escape, so é
    // gives two: %C3%A9.
    EXPECT_EQ(urlQueryValueStringByAddingPercentEncoding("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(urlQueryValueStringByAddingPercentEncoding("AZaz09-_.~"), "AZaz09-_.~");
    EXPECT_EQ(urlQueryValueStringByAddingPercentEncoding("+?#%😀"), "%2B%3F%23%25%F0%9F%98%80");
    // For a whole URL the characters that divide it, such as "?", "=" and "&", stay as they are.
    // "#" is escaped, so what follows it becomes part of the query.
    EXPECT_EQ(urlStringByAddingPercentEncoding("http://h/p?q=a b&x=é#f"),
              "http://h/p?q=a%20b&x=%C3%A9%23f");
}

TEST(KSStringURL, PercentEncodingAgreesWithPython) {
    std::string text;
    // Starts at 1 to leave out the NUL and covers the rest of ASCII, control characters included.
    for (int c = 1; c < 0x80; ++c)
        text += char(c);
    text += "é中😀";
    // Python quotes the raw bytes of its input, so no decoding on its side can change the
    // comparison.
    const std::string program = "import sys, urllib.parse\n"
                                "sys.stdout.write(urllib.parse.quote(sys.stdin.buffer.read(), "
                                "safe='-_.~'))\n";
    EXPECT_EQ(urlQueryValueStringByAddingPercentEncoding(text),
              tervio::test::runPython(program, text));
}

TEST(KSStringURL, BuildingQueryText) {
    // The list keeps its order, "q" before "limit", and "&" goes only between pairs, not after the
    // "?".
    EXPECT_EQ(stringByAddingURLQueryParams("https://example.org/search?",
                                           {{{"q", "coffee shop"}}, {{"limit", "10"}}}),
              "https://example.org/search?q=coffee%20shop&limit=10");
    EXPECT_EQ(stringByAddingURLQueryParams("x?", {}), "x?");
    EXPECT_EQ(stringByAddingURLQueryKeyAndValueIgnoreIfValueIsNil("u?", "k", std::nullopt, false),
              "u?k=");
    EXPECT_EQ(stringByAddingURLQueryKeyAndValueIgnoreIfValueIsNil("u?", "k", std::nullopt, true),
              "u?");
    // Only an absent value makes the pair vanish; an absent key leaves an empty name.
    EXPECT_EQ(stringByAddingURLQueryKeyAndValueIgnoreIfValueIsNil("u?", std::nullopt, "v", true),
              "u?=v");
    EXPECT_EQ(stringByAddingURLQueryKeyAndValueIgnoreIfValueIsNil("", "a b", "c&d", true),
              "a%20b=c%26d");
    std::string url = "u?";
    // Pairs that share one map come out sorted by key, so "a" precedes "b" although it was given
    // second.
    KSMutableString::appendURLQueryParams(url, {{{"b", "2"}, {"a", "1"}}});
    EXPECT_EQ(url, "u?a=1&b=2");
    KSMutableString::appendURLQueryParams(url, {});
    EXPECT_EQ(url, "u?a=1&b=2");
}

TEST(KSStringURL, ReadingQueryText) {
    using M = std::map<std::string, std::string>;
    // A repeated name keeps its last value, "c" without "=" is dropped, and "=2" is stored under
    // the empty name.
    EXPECT_EQ(httpParams("a=1&b=x+y&c&=2&a=3"), (M{{"a", "3"}, {"b", "x y"}, {"", "2"}}));
    // A broken escape in a name drops the pair, while one in a value keeps the name with an empty
    // value.
    EXPECT_EQ(httpParams("k=%E4%B8%AD&bad%zz=1&v=%zz&e=&&"),
              (M{{"k", "中"}, {"v", ""}, {"e", ""}}));
    // Only the first "=" splits, so a value may contain more of them.
    EXPECT_EQ(httpParams("a=b=c"), (M{{"a", "b=c"}}));
    // The number picks the case of the names: 1 upper, 2 lower, 3 a capital for each word. Values
    // keep theirs, and the last argument decides whether "+" becomes a space.
    EXPECT_EQ(httpParamsWithNameCaseTransformTypeAndReplacePlusWithSpace("Name=x+y", 2, false),
              (M{{"name", "x+y"}}));
    EXPECT_EQ(httpParamsWithNameCaseTransformTypeAndReplacePlusWithSpace("name=1", 1, true),
              (M{{"NAME", "1"}}));
    EXPECT_EQ(httpParamsWithNameCaseTransformTypeAndReplacePlusWithSpace("my%20name=1", 3, true),
              (M{{"My Name", "1"}}));
}

TEST(KSStringURL, DigestsMatchPythonHashlib) {
    const std::string program = "import sys, hashlib\n"
                                "d = sys.stdin.buffer.read()\n"
                                "print(' '.join(hashlib.new(n, d).hexdigest() for n in "
                                "['md5','sha1','sha224','sha256','sha384','sha512']), end='')\n";
    for (std::string text : {std::string(), std::string("abc"), std::string("中文 text 😀")}) {
        std::string ours = md5(text) + " " + sha1(text) + " " + sha224(text) + " " + sha256(text) +
                           " " + sha384(text) + " " + sha512(text);
        EXPECT_EQ(ours, tervio::test::runPython(program, text)) << text;
    }
    // A fixed digest anchors the result without needing Python.
    EXPECT_EQ(md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Empty input still gives a digest of full length, two hex characters a byte: 20 bytes make
    // 40, and 64 make 128.
    EXPECT_EQ(sha1("").size(), 40u);
    EXPECT_EQ(sha512("").size(), 128u);
}

TEST(KSStringURL, Base64Alphabets) {
    std::string base64 =
        platform::Base64Encode(reinterpret_cast<const uint8_t*>("\xfb\xff\xbf?\?>~"), 7);
    std::string safe = replaceBase64StringForURLSafe(base64);
    EXPECT_EQ(safe.find_first_of("+/="), std::string::npos) << safe;
    EXPECT_EQ(replaceBase64StringForOriginal(safe), base64);
    // Each "=" turns into one comma, so the length stays the same and the way back is unambiguous.
    EXPECT_EQ(replaceBase64StringForURLSafe("a+b/c=="), "a-b_c,,");
    EXPECT_EQ(replaceBase64StringForOriginal("a-b_c,,"), "a+b/c==");
}

TEST(KSStringURL, SubstitutionEncodingRoundTrips) {
    std::string all;
    for (int c = 32; c < 127; ++c)
        all += char(c);
    all += "中文";
    std::string encoded = encodedStringWithMethod(all, 0);
    EXPECT_NE(encoded, all);
    // The substitution works byte for byte, so the length must not change, even with Chinese text
    // at the end.
    EXPECT_EQ(encoded.size(), all.size());
    EXPECT_EQ(decodedStringWithMethod(encoded, 0), all);
    // Bytes outside "0"-"z" are copied.
    EXPECT_EQ(encodedStringWithMethod(" {|}~中", 0), " {|}~中");
    // A method number other than 0 returns the text as it came, in both directions.
    EXPECT_EQ(encodedStringWithMethod("abc", 1), "abc");
    EXPECT_EQ(decodedStringWithMethod("abc", -1), "abc");
    EXPECT_EQ(encodedStringWithMethod("", 0), "");
}
