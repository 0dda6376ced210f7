// Escaping for XML, HTML, JSON, LIKE patterns and joined values; CSV.
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "foundation/text/KSStringEscaping.h"

using namespace KSString;

// Checks the functions that make text fit for another format, and those that read it back. Tables
// pin the exact output, and three tests also hand it to Python's own XML, JSON and CSV modules, so
// that an error shared by a writer and its reader here would still show. CSV is read one line at a
// time: a quoted value still open at the end of a line is kept in an optional that the next call
// continues from, so the lines must be given in order and with the same optional.
TEST(KSStringEscaping, XMLContent) {
    EXPECT_EQ(stringForXMLContent("a<b & \"c\" 'd' >"),
              "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;");
    EXPECT_EQ(stringForXMLContent(""), "");
    EXPECT_EQ(stringForXMLContent("中文"), "中文");
    // Characters XML 1.0 forbids are dropped; tab, line feed and return stay.
    EXPECT_EQ(stringForXMLContent(std::string("a\x01\x08\x0B\x0C\x1F\tb\n\rc\0d", 13)),
              "a\tb\n\rcd");
    // U+FFFE and U+FFFF are dropped as well, while their neighbour U+FFFD is allowed and stays.
    EXPECT_EQ(stringForXMLContent("x\xEF\xBF\xBEy\xEF\xBF\xBFz\xEF\xBF\xBD"), "xyz\xEF\xBF\xBD");
}

TEST(KSStringEscaping, XMLContentWithCDATAPriority) {
    EXPECT_EQ(stringForXMLContentWithCDATAPriority("a<b", true), "<![CDATA[a<b]]>");
    // "]]>" would end the section early, so such text falls back to entities even when CDATA is
    // preferred.
    EXPECT_EQ(stringForXMLContentWithCDATAPriority("a]]><b", true), "a]]&gt;&lt;b");
    // Text with nothing to escape gets no section around it.
    EXPECT_EQ(stringForXMLContentWithCDATAPriority("plain text", true), "plain text");
    EXPECT_EQ(stringForXMLContentWithCDATAPriority("a<b", false), "a&lt;b");
    EXPECT_EQ(stringForXMLContentWithCDATAPriority("a\x02<b", true), "<![CDATA[a<b]]>");
    EXPECT_EQ(stringForXMLContentWithCDATAPriority("a\x02", true), "a");
    // The terminator appears only once the control character is dropped: "]]", 01, ">" becomes
    // "]]>". The check must therefore follow the dropping, or the section would close in the
    // middle.
    EXPECT_EQ(stringForXMLContentWithCDATAPriority("]]\x01><x/>", true), "]]&gt;&lt;x/&gt;");
}

TEST(KSStringEscaping, XMLOutputParsesWithAnIndependentParser) {
    const std::string text = "R&D <\"quoted\"> it's\x01\x1b ok\t\xEF\xBF\xBF 中";
    std::string element = "<v>" + stringForXMLContent(text) + "</v>";
    std::string cdata = "<v>" + stringForXMLContentWithCDATAPriority(text, true) + "</v>";
    // Splits the input at the "--" line, parses each document and writes its joined text followed
    // by "|". Both forms must yield the same text, hence the expected value twice.
    const std::string program = "import sys, xml.dom.minidom as m\n"
                                "for line in sys.stdin.buffer.read().split(b'\\n--\\n'):\n"
                                "    d = m.parseString(line)\n"
                                "    sys.stdout.buffer.write(''.join(n.data for n in "
                                "d.documentElement.childNodes).encode() + b'|')\n";
    std::string expected = "R&D <\"quoted\"> it's ok\t 中|";
    EXPECT_EQ(tervio::test::runPython(program, element + "\n--\n" + cdata), expected + expected);
}

TEST(KSStringEscaping, HTMLInnerText) {
    // A return and line feed together make one break, not two.
    EXPECT_EQ(stringForHTMLInnerText("a b\r\nc<d>&"), "a&nbsp;b<br/>c&lt;d&gt;&amp;");
    EXPECT_EQ(stringForHTMLInnerText(""), "");
}

TEST(KSStringEscaping, PlainTextOfHTML) {
    struct Case {
        const char* html;
        const char* text;
    };
    // Entities are decoded only after the tags are gone, so "&lt;b&gt;" ends as the visible text
    // "<b>" and is not removed as a tag. Numeric entities and unknown names are left undecoded,
    // and a comment that is never closed takes the rest of the text with it.
    const Case cases[] = {
        {"<div>Hello<br>World</div><!-- note -->", "Hello\nWorld"},
        {"a &amp; b &#39; c", "a & b &#39; c"},
        {"<SCRIPT>x()</SCRIPT>y", "x()y"},
        {"<script>x()</script>y", "y"},
        {"<style>p{}</style><head>h</head>t", "t"},
        {"<p>one</p><p>two</p>", "one\ntwo"},
        {"<table><tr><td>a</td><td>b</td></tr></table>", "a b "},
        {"<li>x<li>y<br/>", "x\ny\n"},
        {"&euro;5 &nbsp;&mdash;&Dagger;&unknown;&;x", "€5 \u00a0—‡&unknown;x"},
        {"tail &amp", "tail &"},
        {"tail &zz", "tail &zz;"},
        {"&lt;b&gt;", "<b>"},
        {"a<!-- open", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringByDeletingHTMLTags(c.html), c.text) << c.html;
}

TEST(KSStringEscaping, JSONStringContent) {
    EXPECT_EQ(stringByAddingDashExcapseForJsonString("a\"b\\c/d\b\t\n\f\r"),
              "a\\\"b\\\\c\\/d\\b\\t\\n\\f\\r");
    // The explicit length keeps the NUL inside the string. Control characters without a short form
    // are written as four hex digits.
    EXPECT_EQ(stringByAddingDashExcapseForJsonString(std::string("\x01\x1f\0x", 4)),
              "\\u0001\\u001f\\u0000x");
    EXPECT_EQ(stringByAddingDashExcapseForJsonString("中"), "中");
}

TEST(KSStringEscaping, JSONOutputParsesWithAnIndependentParser) {
    std::string text;
    // Runs through all of ASCII, NUL included, so no control character can be missed.
    for (int c = 0; c < 0x80; ++c)
        text += char(c);
    text += "é中😀";
    std::string json = "\"" + stringByAddingDashExcapseForJsonString(text) + "\"";
    const std::string program = "import sys, json\n"
                                "s = json.loads(sys.stdin.buffer.read().decode())\n"
                                "sys.stdout.buffer.write(s.encode())\n";
    EXPECT_EQ(tervio::test::runPython(program, json), text);
}

TEST(KSStringEscaping, LikePatternsOfTheItemSearch) {
    struct Case {
        const char* search;
        const char* pattern;
    };
    // "*" becomes "%" and "?" becomes "_", while a "%" or "_" that was typed is escaped to stand
    // for itself. The pattern is wrapped in "%", and a star at either end merges with that. A
    // backslash before "*" or "?" makes it literal; before anything else, or at the end, it is
    // doubled. An empty search stays empty and does not become a pattern that matches everything.
    const Case cases[] = {
        {"ab", "%ab%"},     {"a*b", "%a%b%"},   {"*ab", "%ab%"},      {"ab*", "%ab%"},
        {"50%", "%50\\%%"}, {"a_b", "%a\\_b%"}, {"a?b", "%a_b%"},     {"a\\*b", "%a*b%"},
        {"a\\?", "%a?%"},   {"a\\*", "%a*%"},   {"a\\b", "%a\\\\b%"}, {"a\\", "%a\\\\%"},
        {"*", "%"},         {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringByAddingDashExcapseForSqliteSearch(c.search), c.pattern) << c.search;
}

TEST(KSStringEscaping, SeparatorEscapeRoundTrips) {
    std::string escaped = stringByAddingDashExcapseForSeperator("a,b\\c", ',');
    // The separator is written as "\1" and not merely preceded by a backslash, so escaped values
    // hold no separator and a joined text can be split at each one.
    EXPECT_EQ(escaped, "a\\1b\\\\c");
    EXPECT_EQ(stringByRemoveingDashExcapseForSeperator(escaped, ','), "a,b\\c");
    // An escaped character with no special meaning stands for itself, and a single backslash at
    // the end is dropped.
    EXPECT_EQ(stringByRemoveingDashExcapseForSeperator("a\\xb\\", ','), "axb");
    // "\1" as plain text is the delicate case: its backslash is doubled first, so it is not
    // mistaken for an escaped separator on the way back.
    for (std::string s : {"", ",,", "\\1", "1,\\,1", "中,文"})
        EXPECT_EQ(stringByRemoveingDashExcapseForSeperator(
                      stringByAddingDashExcapseForSeperator(s, ','), ','),
                  s)
            << s;
}

TEST(KSStringEscaping, CSVQuoting) {
    struct Case {
        const char* value;
        const char* field;
    };
    // Quotes are added for a comma, a quote, a line break, or a blank at either end. A closing tab
    // does not need them.
    const Case cases[] = {
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"trailing ", "\"trailing \""},
        {" leading", "\" leading\""},
        {"a,b", "\"a,b\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\r", "\"cr\r\""},
        {"plain", "plain"},
        {"", ""},
        {"tab\t", "tab\t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringForCSV(c.value), c.field) << c.value;
}

TEST(KSStringEscaping, CSVSplitting) {
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V values;
    };
    // A separator at the end announces one more, empty value, and an empty line is one empty
    // value, not none. The line ending itself is not part of the last value.
    const Case cases[] = {
        {"x,\"a,b\",\"c\"\"d\"", {"x", "a,b", "c\"d"}},
        {"a,", {"a", ""}},
        {"a,b,c", {"a", "b", "c"}},
        {"", {""}},
        {"a,b\n", {"a", "b"}},
        {"a,\r\n", {"a", ""}},
        {"\"abc\" \n", {"abc"}},
        {"  \"q\",x", {"q", "x"}},     // blanks before an opening quote are dropped
        {"pre\"q\",x", {"preq", "x"}}, // other text before it is kept
        {"\"q\"junk,x", {"q", "x"}},   // text after a closing quote is dropped
        {",", {"", ""}},
        {"\"\"", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csvValues(c.line), c.values) << c.line;
}

TEST(KSStringEscaping, CSVValuesCarryAnOpenQuoteToTheNextLine) {
    std::optional<std::string> open;
    // Only finished values are returned. The open one, line feed included, goes into the optional.
    auto first = csvValuesWithNotCompletedValue("1,\"multi\n", &open);
    EXPECT_EQ(first, (std::vector<std::string>{"1"}));
    ASSERT_TRUE(open);
    EXPECT_EQ(*open, "multi\n");
    // This line starts inside the quotes, so its first comma is content and doubled quotes become
    // single ones. The closing quote finishes the value and clears the optional.
    auto second = csvValuesWithNotCompletedValue("line, with \"\"quote\"\" \",2\n", &open);
    EXPECT_EQ(second, (std::vector<std::string>{"multi\nline, with \"quote\" ", "2"}));
    EXPECT_FALSE(open);
    // Without a carry-over argument the open value is simply not answered.
    EXPECT_EQ(csvValues("a,\"open"), (std::vector<std::string>{"a"}));
}

TEST(KSStringEscaping, CSVFieldsReadBackWithAnIndependentReaderAndOurs) {
    const std::vector<std::string> values = {
        "plain", "a,b", "say \"hi\"", " padded ", "two\nlines", "", "中文", "x\r\ny", "\"", "end "};
    std::string record;
    for (size_t i = 0; i < values.size(); ++i)
        record += (i ? "," : "") + stringForCSV(values[i]);
    record += "\r\n";

    // The empty newline setting stops Python from changing line ends, which "x\r\ny" needs. The
    // values are joined with the character 1E, which none of them contains.
    const std::string program =
        "import sys, csv, io\n"
        "rows = list(csv.reader(io.StringIO(sys.stdin.buffer.read().decode(), newline='')))\n"
        "sys.stdout.buffer.write('\\x1e'.join(rows[0]).encode())\n";
    std::string out = tervio::test::runPython(program, record);
    std::vector<std::string> theirs;
    size_t start = 0;
    for (size_t sep; (sep = out.find('\x1e', start)) != std::string::npos; start = sep + 1)
        theirs.push_back(out.substr(start, sep - start));
    // The text after the last separator is a value too, and the loop does not reach it.
    theirs.push_back(out.substr(start));
    EXPECT_EQ(theirs, values);

    // Our reader, fed line by line as a file reader does.
    std::vector<std::string> ours;
    std::optional<std::string> open;
    start = 0;
    while (start < record.size()) {
        // Each piece keeps its line feed, since "two\nlines" and "x\r\ny" are cut inside their
        // quotes and need it to come back whole.
        size_t end = record.find('\n', start);
        end = end == std::string::npos ? record.size() : end + 1;
        auto part = csvValuesWithNotCompletedValue(record.substr(start, end - start), &open);
        ours.insert(ours.end(), part.begin(), part.end());
        start = end;
    }
    EXPECT_FALSE(open);
    EXPECT_EQ(ours, values);
}
