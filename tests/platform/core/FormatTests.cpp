/*
 * Compares what KSFormat returns with literal strings: the printf directives, %@ for objects,
 * widths and precisions on text, and arguments that do not fit their directive. The larger tables
 * call KSFormat while their rows are built, and a loop then compares got with want, so a failure
 * prints both strings but not the row. The tests share no state and can run in any order.
 */
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/Format.h"
#include "platform/KSError.h"

namespace {

// Has nothing but description(), so %@ can only get its text through that member.
struct Described {
    std::string description() const { return "<described>"; }
};

// 2.25 is exact in binary, so "%+.1f" meets a true tie and goes to the even digit: +2.2. The
// int32_t of -1 has to stay 32 bits wide under %u to print 4294967295. Each star takes its own
// argument ahead of the value: 4 and 7 give "   7", 3 and 1 give "1  ", 2 and 3.14159 give "3.14".
TEST(Format, PrintfDirectivesMatchTheCLibrary) {
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {KSFormat("%d|%i|%5d|%-5d|%05d", 42, -7, 3, 3, 3), "42|-7|    3|3    |00003"},
        {KSFormat("%ld %lu %lld %llu", int64_t(-9), uint64_t(9), int64_t(1) << 40,
                  UINT64_MAX),
         "-9 9 1099511627776 18446744073709551615"},
        {KSFormat("%x %X %o %#x", 255, 255, 8, 255), "ff FF 10 0xff"},
        {KSFormat("%u", int32_t(-1)), "4294967295"},
        {KSFormat("%f %.2f %lf %e %g", 1.5, 3.14159, 2.0, 1234.5, 0.0001), "1.500000 3.14 2.000000 1.234500e+03 0.0001"},
        {KSFormat("%+.1f|%8.3f|%-8.1f|", 2.25, -1.0, 0.5), "+2.2|  -1.000|0.5     |"},
        {KSFormat("%s and %s", "abc", std::string("def")), "abc and def"},
        {KSFormat("[%5s][%-5s][%.2s]", "ab", "ab", "abcdef"), "[   ab][ab   ][ab]"},
        {KSFormat("%c%c", 'o', 'k'), "ok"},
        {KSFormat("100%% sure"), "100% sure"},
        {KSFormat("%*d|%-*d|%.*f", 4, 7, 3, 1, 2, 3.14159), "   7|1  |3.14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// An empty optional and a null char pointer both print as "(null)", and the pointer does so under
// %s as well as %@.
TEST(Format, ObjectDirectiveDescribesAnyValue) {
    std::optional<std::string> none;
    const char* nullText = nullptr;
    EXPECT_EQ(KSFormat("%@ %@ %@ %@", std::string("s"), 12, 2.5, true), "s 12 2.5 1");
    EXPECT_EQ(KSFormat("%@|%@|%s", none, nullText, nullText), "(null)|(null)|(null)");
    EXPECT_EQ(KSFormat("%@", Described{}), "<described>");
    EXPECT_EQ(KSFormat("%@", platform::Value(0.1)), "0.1");
    EXPECT_EQ(KSFormat("%@", platform::Value(platform::Array{1, "x y"})), "(\n    1,\n    \"x y\"\n)");
    auto err = KSError::errorWithDomainCodeSimpleMessage("D", 3, "m");
    // rfind with position 0 can only match at the very start, so this checks the prefix and leaves
    // the rest of the description open.
    EXPECT_EQ(KSFormat("%@", err).rfind("Error Domain=D Code=3", 0), 0u);
}

// Precision cuts before width pads: "[%5.1s]" has one unit for a two-unit emoji, drops it whole
// and pads the empty text with five spaces.
TEST(Format, TextPrecisionAndWidthCountUTF16Units) {
    // "é" is two bytes and one unit; "😀" four bytes and two units (a
    // surrogate pair), kept or dropped whole.
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {KSFormat("[%.1s]", "é"), "[é]"},
        {KSFormat("[%.2s]", "aéb"), "[aé]"},
        {KSFormat("[%.1@]", std::string("😀x")), "[]"},
        {KSFormat("[%.2@]", std::string("😀x")), "[😀]"},
        {KSFormat("[%.3s]", "😀x"), "[😀x]"},
        {KSFormat("[%.*s]", 3, "a😀😀"), "[a😀]"},
        {KSFormat("[%.0s]", "é"), "[]"},
        {KSFormat("[%.9s]", "日本"), "[日本]"},
        {KSFormat("[%4s]", "é"), "[   é]"},
        {KSFormat("[%-4@]", std::string("日本")), "[日本  ]"},
        {KSFormat("[%3s]", "😀"), "[ 😀]"},
        {KSFormat("[%5.1s]", "😀"), "[     ]"},
        {KSFormat("[%-*s]", 3, "é"), "[é  ]"},
        {KSFormat("[%05s]", "ab"), "[   ab]"},
        {KSFormat("[%2s]", "abc"), "[abc]"},
        // A byte that starts no character counts as one unit and stays.
        {KSFormat("[%.1s]", "\xFF\xC3"), "[\xFF]"},
        {KSFormat("[%.2s]", "a\xC3"), "[a\xC3]"},
        // Text with a NUL inside is not cut short at it.
        {KSFormat("[%4s]", std::string("a\0b", 3)), std::string("[ a\0b]", 6)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, MismatchedArgumentsStaySafe) {
    // The argument's own type decides; nothing is read past the arguments.
    EXPECT_EQ(KSFormat("%d", std::string("12")), "12");
    EXPECT_EQ(KSFormat("%f", 3), "3.000000");
    EXPECT_EQ(KSFormat("%d", 2.9), "2");
    EXPECT_EQ(KSFormat("%s", 5), "5");
    // A directive with no argument left prints nothing, while surplus arguments, as in the next
    // line, are ignored.
    EXPECT_EQ(KSFormat("%d and %d", 1), "1 and ");
    EXPECT_EQ(KSFormat("only text", 1, 2), "only text");
    EXPECT_EQ(KSFormat("trailing %"), "trailing %");
    EXPECT_EQ(KSFormat("%k stays"), "%k stays");
    // The argument is unsigned, so %d prints its full value and not -1.
    EXPECT_EQ(KSFormat("%d", UINT64_MAX), "18446744073709551615");
    int x = 0;
    EXPECT_EQ(KSFormat("%p", &x).rfind("0x", 0), 0u);
    EXPECT_EQ(KSFormat("%p", static_cast<void*>(nullptr)), "0x0");
}

} // namespace
