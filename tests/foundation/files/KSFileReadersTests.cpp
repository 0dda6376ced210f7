/*
 * Exercises the chunk, line and CSV row readers, the SHA-1 text, the content comparison and the
 * folder sizes on real files. The readers push data into a callback that answers true to go on or
 * false to refuse; the chunk and line tests pin down that a refusal makes the reader return false,
 * while a raised quit flag ends it early with true. The fixture's helpers write the content, run a
 * reader and hand back what the callback collected. Two CSV tests and the SHA-1 test take their
 * expected text from python3, so those need it.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilesTestSupport.h"
#include "foundation/files/KSFileReaders.h"
#include "platform/Format.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

// The helpers check with EXPECT because ASSERT returns without a value and so cannot stand in a
// function that returns one. After a failed check they still return what was collected.
class FileReadersTest : public LoggedTest {
protected:
    std::vector<std::string> lines(const std::string& content) {
        writeFile(path("lines.txt"), content);
        std::vector<std::string> out;
        int64_t expected = 0;
        EXPECT_TRUE(KSFileEnumerateLines(
            path("lines.txt"),
            [&](int64_t index, std::string_view line, KSError*) {
                EXPECT_EQ(index, expected++);
                // The byte just past the view must be a NUL, so a callback may hand data() to code
                // that wants a C string. The view's length does not count it, which matters for
                // lines that hold NUL bytes themselves.
                EXPECT_EQ(line.data()[line.size()], '\0');
                out.emplace_back(line);
                return true;
            },
            nullptr, nullptr, nullptr));
        return out;
    }

    // Pairs each row with the index the reader gave it and does not ask for consecutive indexes,
    // because a skip mode leaves gaps: with the middle one of three rows skipped, the result holds
    // 0 and 2.
    std::vector<std::pair<int64_t, std::vector<std::string>>>
    rows(const std::string& content, uint8_t skipMode, KSStringEncoding enc = 0) {
        writeFile(path("rows.csv"), content);
        std::vector<std::pair<int64_t, std::vector<std::string>>> out;
        EXPECT_TRUE(KSFileEnumerateCSVRows(
            path("rows.csv"), enc, skipMode,
            [&](int64_t index, const std::vector<std::string>& values, KSError*) {
                out.emplace_back(index, values);
                return true;
            },
            nullptr, nullptr, nullptr));
        return out;
    }
};

using Rows = std::vector<std::pair<int64_t, std::vector<std::string>>>;

} // namespace

TEST_F(FileReadersTest, ChunksWithProgressCancelAndRefusal) {
    std::string content(100000, 'x');
    writeFile(path("c.bin"), content);
    std::string seen;
    std::vector<float> reports;
    EXPECT_TRUE(KSFileReadInChunks(
        path("c.bin"), 32768,
        [&](const platform::Bytes& chunk, KSError*) {
            EXPECT_LE(chunk.size(), 32768u);
            seen.append(chunk.begin(), chunk.end());
            return true;
        },
        [&](float r) { reports.push_back(r); }, nullptr, nullptr));
    EXPECT_EQ(seen, content);
    ASSERT_FALSE(reports.empty());
    EXPECT_FLOAT_EQ(reports.back(), 1.0f);

    KSError error;
    // The callback's own error must come out through the caller's error pointer; code 42 shows
    // that the reader does not put another in its place.
    EXPECT_FALSE(KSFileReadInChunks(
        path("c.bin"), 1000,
        [](const platform::Bytes&, KSError* e) {
            *e = KSError("test", 42);
            return false;
        },
        nullptr, nullptr, &error));
    EXPECT_EQ(error.code(), 42);

    // A cancel is not a failure of the chunk reader.
    std::atomic<bool> quit{false};
    int calls = 0;
    EXPECT_TRUE(KSFileReadInChunks(
        path("c.bin"), 1000,
        [&](const platform::Bytes&, KSError*) {
            // The comparison binds tighter than the assignment: quit stays false in calls 1 and 2
            // and turns true in call 3. At 1000 bytes a chunk the file needs at least 100 calls,
            // so ending at 3 shows that the flag is looked at between chunks.
            quit = ++calls == 3;
            return true;
        },
        nullptr, &quit, nullptr));
    EXPECT_EQ(calls, 3);

    EXPECT_FALSE(KSFileReadInChunks(path("missing"), 10, nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(error.domain(), KSErrorDomainFileUltilities);
    EXPECT_EQ(error.code(), KSFileErrorOpenForReadingFailed);
}

TEST_F(FileReadersTest, LinesOfAllThreeLineEnds) {
    struct Case {
        std::string content;
        std::vector<std::string> expected;
    };
    // A line end arrives as a single \n whichever form the file used, and the text after the last
    // end is a line of its own even when empty. So a\nb\n gives three lines, the empty file gives
    // one, and \r\n is one end while \n\r is two.
    const std::vector<Case> cases = {
        {"a\rb\r\nc", {"a\n", "b\n", "c"}},
        {"a\nb\n", {"a\n", "b\n", ""}},
        {"", {""}},
        {"\r\n\r\n", {"\n", "\n", ""}},
        {"\n\r", {"\n", "\n", ""}},
        // A NUL byte is a byte of its line, not the end of the rest.
        {std::string("a\0b\nc", 5), {std::string("a\0b\n", 4), "c"}},
        // Lines longer than one read block are assembled.
        {std::string(70000, 'L') + "\nend", {std::string(70000, 'L') + "\n", "end"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(c.content), c.expected);
}

TEST_F(FileReadersTest, LineReaderStopsOnRefusalAndQuit) {
    writeFile(path("l.txt"), "1\n2\n3\n4\n");
    int calls = 0;
    EXPECT_FALSE(KSFileEnumerateLines(
        path("l.txt"), [&](int64_t, std::string_view, KSError*) { return ++calls < 2; }, nullptr,
        nullptr, nullptr));
    EXPECT_EQ(calls, 2);
    // Quit is set before the start: no line is delivered, and the answer is still true because a
    // cancel is no failure here either.
    std::atomic<bool> quit{true};
    calls = 0;
    EXPECT_TRUE(KSFileEnumerateLines(
        path("l.txt"), [&](int64_t, std::string_view, KSError*) { return ++calls > 0; }, nullptr,
        &quit, nullptr));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(KSFileEnumerateLines(path("l.txt"), nullptr, nullptr, nullptr, nullptr));
    // A file that cannot be opened: NO, no callback and no error, from both
    // the line and the row reader.
    KSError error;
    calls = 0;
    EXPECT_FALSE(KSFileEnumerateLines(
        path("missing"), [&](int64_t, std::string_view, KSError*) { return ++calls > 0; }, nullptr,
        nullptr, &error));
    EXPECT_FALSE(KSFileEnumerateCSVRows(
        path("missing"), 0, KSCSVSkipNone,
        [&](int64_t, const std::vector<std::string>&, KSError*) { return ++calls > 0; }, nullptr,
        nullptr, &error));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(error);
}

TEST_F(FileReadersTest, CSVRows) {
    // A quoted value with a line break is one value of one row.
    EXPECT_EQ(rows("name,note\r\nx,\"two\nlines\"\ny,z\n", KSCSVSkipNone),
              (Rows{{0, {"name", "note"}}, {1, {"x", "two\nlines"}}, {2, {"y", "z"}}}));
    // Skipped rows still take their index.
    EXPECT_EQ(rows("a,b\n  , ,\nc,d\n", KSCSVSkipBlankRow),
              (Rows{{0, {"a", "b"}}, {2, {"c", "d"}}}));
    // The lone comma makes a row of two empty values, which this mode drops; b keeps index 2.
    // Without skipping, the same row is delivered as two empty strings.
    EXPECT_EQ(rows("a\n,\nb\n", KSCSVSkipEmptyRow), (Rows{{0, {"a"}}, {2, {"b"}}}));
    EXPECT_EQ(rows("a\n,\n", KSCSVSkipNone), (Rows{{0, {"a"}}, {1, {"", ""}}}));
    // A file ending inside a quoted value delivers what the value holds.
    EXPECT_EQ(rows("a,\"open\nvalue", KSCSVSkipNone), (Rows{{0, {"a", "open\nvalue"}}}));
    // Without a final line end the last row still comes.
    EXPECT_EQ(rows("a,b", KSCSVSkipNone), (Rows{{0, {"a", "b"}}}));
    // Other encodings.
    EXPECT_EQ(rows("caf\xE9,\"x\"\n", KSCSVSkipNone, KSISOLatin1StringEncoding),
              (Rows{{0, {"café", "x"}}}));
}

// A stray quote early in a large file leaves one value open over every
// line after it: the value grows line by line without being copied whole
// for each (which took minutes for a file of one megabyte).
TEST_F(FileReadersTest, AValueLeftOpenOverManyLinesStaysFast) {
    // Inside the open value a comma is plain text and a doubled quote stands for one quote, so
    // each 24-byte line adds 23 bytes. The 20000 lines bring the value to about 460000 bytes
    // before the quote after end closes it.
    std::string line = "0123456789,\"\"0123456789\n";
    std::string content = "a,\"b,\"\"q\"\"\n";
    for (int i = 0; i < 20000; ++i)
        content += line;
    content += "end\",c\nd\n";
    std::string expected = "b,\"q\"\n";
    for (int i = 0; i < 20000; ++i)
        expected += "0123456789,\"0123456789\n";
    expected += "end";
    auto started = std::chrono::steady_clock::now();
    Rows found = rows(content, KSCSVSkipNone);
    // Copying the whole value for each line would make the work grow with the square of the line
    // count, far beyond this loose bound. steady_clock keeps changes of the system time out of the
    // measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (std::pair<int64_t, std::vector<std::string>>{0, {"a", expected, "c"}}));
    EXPECT_EQ(found[1], (std::pair<int64_t, std::vector<std::string>>{1, {"d"}}));
    // Open to the end of the file, and a value that closes and opens again.
    EXPECT_EQ(rows("x,\"1\n2\n3", KSCSVSkipNone), (Rows{{0, {"x", "1\n2\n3"}}}));
    EXPECT_EQ(rows("x,\"1\n2\",\"3\n4\"\ny\n", KSCSVSkipNone),
              (Rows{{0, {"x", "1\n2", "3\n4"}}, {1, {"y"}}}));
}

TEST_F(FileReadersTest, CSVRowsMatchPythonsCsvModule) {
    std::string content =
        "id,name,remark\n1,\"Smith, J\",\"said \"\"hi\"\"\"\n2,Ø,\"multi\nline\"\n"
        "3,,\n";
    writeFile(path("py.csv"), content);
    // newline='' keeps python from translating line ends before its csv module sees them. Inner
    // line breaks become ~, so each row takes one output line and can be compared as text.
    auto python = run("python3 -c \"import csv,sys\nfor r in csv.reader(open(sys.argv[1], "
                      "newline='')): print('|'.join(r).replace('\\n','~'))\" " +
                      path("py.csv"));
    ASSERT_EQ(python.status, 0) << python.output;
    std::string ours;
    EXPECT_TRUE(KSFileEnumerateCSVRows(
        path("py.csv"), 0, KSCSVSkipNone,
        [&](int64_t, const std::vector<std::string>& values, KSError*) {
            std::string line;
            for (size_t i = 0; i < values.size(); ++i)
                line += (i ? "|" : "") + values[i];
            for (char& c : line)
                if (c == '\n')
                    c = '~';
            ours += line + "\n";
            return true;
        },
        nullptr, nullptr, nullptr));
    EXPECT_EQ(ours, python.output);
}

// Each row is told the line it begins on as an editor numbers the lines:
// python's csv module counts the same lines over every line end, blank
// lines, and quoted values that span lines.
TEST_F(FileReadersTest, CSVRowsBeginAtTheLinesPythonsCsvModuleCounts) {
    std::string content = "\xEF\xBB\xBF"
                          "a,b\r\n\r\nc,\"x\ny\"\rd,e\n  ,\n\"f\r\ng\r\nh\",i\n\nj,\"\"\"k\"\"\"\r"
                          "l,\"open\nto the end";
    writeFile(path("lines.csv"), content);
    // line_num is the number of lines read so far, so the next row begins at line_num + 1; start
    // moves on for skipped rows as well. The any(...) test drops what KSCSVSkipBlankRow drops,
    // utf-8-sig removes the leading mark, and \r is taken out because our values hold \n alone for
    // a break.
    auto python =
        run("python3 -c \"import csv,sys\nf = open(sys.argv[1], newline='', encoding='utf-8-sig')\n"
            "r = csv.reader(f)\nstart = 1\nfor row in r:\n"
            "    if any(c.strip() for c in row): print(start, "
            "row[0].replace('\\r','').replace('\\n','~'))\n"
            "    start = r.line_num + 1\" " +
            path("lines.csv"));
    ASSERT_EQ(python.status, 0) << python.output;
    std::string ours;
    EXPECT_TRUE(KSFileEnumerateCSVRowsAtLines(
        path("lines.csv"), 0, KSCSVSkipBlankRow,
        [&](int64_t, int64_t lineIndex, const std::vector<std::string>& values, KSError*) {
            std::string first = values.empty() ? std::string() : values[0];
            for (char& c : first)
                if (c == '\n')
                    c = '~';
            // lineIndex starts at 0 and python's count at 1: the row of c has lineIndex 2 and
            // prints as 3.
            ours += KSFormat("%lld %@\n", (long long)(lineIndex + 1), first);
            return true;
        },
        nullptr, nullptr, nullptr));
    EXPECT_EQ(ours, python.output);
    // Which is, spelled out: a on 1, c on 3, d on 5, f on 7, j on 11, l on 12.
    EXPECT_EQ(ours, "1 a\n3 c\n5 d\n7 f~g~h\n11 j\n12 l\n");
}

TEST_F(FileReadersTest, SHA1StoredTextIsBlankPadded) {
    writeFile(path("empty"), "");
    // da39a3ee5e6b4b0d3255bfef95601890afd80709 with every leading zero of a
    // byte written as a blank.
    EXPECT_EQ(KSFileSHA1HexString(path("empty")), "da39a3ee5e6b4b d3255bfef95601890afd8 7 9");
    EXPECT_EQ(KSFileSHA1HexString(path("empty"))->size(), 40u);
    EXPECT_EQ(KSFileSHA1HexString(path("missing")), std::nullopt);

    std::string content;
    // The pattern repeats every 251 bytes, an odd length, so neighbouring blocks of a power of two
    // in size differ, and a block read twice or out of order would change the hash.
    for (int i = 0; i < 200000; ++i)
        content.push_back(char(i * 31 % 251));
    writeFile(path("data.bin"), content);
    // The format %2x pads with a blank as the stored text does, and end='' leaves out the newline
    // that would break the comparison.
    auto python = run("python3 -c \"import hashlib,sys; d=hashlib.sha1(open(sys.argv[1],'rb')"
                      ".read()).digest(); print(''.join('%2x' % b for b in d), end='')\" " +
                      path("data.bin"));
    ASSERT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(KSFileSHA1HexString(path("data.bin")), python.output);
}

TEST_F(FileReadersTest, ContentComparison) {
    std::string base(100, 'a');
    std::string late = base;
    late[80] = 'b';
    writeFile(path("a"), base);
    writeFile(path("b"), late);
    writeFile(path("c"), base);
    writeFile(path("short"), "a");
    writeFile(path("e1"), "");
    writeFile(path("e2"), "");
    EXPECT_TRUE(KSFileContentsEqual(path("a"), path("c"), 0));
    EXPECT_FALSE(KSFileContentsEqual(path("a"), path("b"), 0));
    // A length compares whole steps: 10 compares the first 64 bytes only.
    EXPECT_TRUE(KSFileContentsEqual(path("a"), path("b"), 10));
    EXPECT_FALSE(KSFileContentsEqual(path("a"), path("b"), 100));
    EXPECT_FALSE(KSFileContentsEqual(path("a"), path("short"), 0));
    EXPECT_TRUE(KSFileContentsEqual(path("e1"), path("e2"), 0));
    EXPECT_FALSE(KSFileContentsEqual(path("a"), path("missing"), 0));
    EXPECT_FALSE(KSFileContentsEqual("", path("a"), 0));
}

TEST_F(FileReadersTest, FolderSizes) {
    writeFile(path("f/a"), std::string(1000, 'a'));
    writeFile(path("f/sub/b"), std::string(234, 'b'));
    writeFile(path("f/.hidden"), std::string(5000, 'h'));
    writeFile(path("f/.git/objects"), std::string(7000, 'g'));
    fs::create_symlink(path("f/a"), path("f/link"));
    // The plain files give 1000 + 234 bytes, and the link counts as the length of its target path,
    // not as the 1000 bytes behind it. The file .hidden and the content of .git stay out of the
    // sum.
    EXPECT_EQ(KSDirectorySize(path("f")), 1234u + fs::read_symlink(path("f/link")).string().size());
    EXPECT_EQ(KSDirectorySize(path("missing")), 0u);
    EXPECT_TRUE(KSDirectorySizeExceeds(path("f"), 1000));
    EXPECT_FALSE(KSDirectorySizeExceeds(path("f"), 100000));

    std::vector<uint64_t> sums;
    EXPECT_EQ(KSDirectorySizeWithProgress(path("f"), nullptr,
                                          [&](uint64_t s) {
                                              sums.push_back(s);
                                              return true;
                                          }),
              KSDirectorySize(path("f")));
    ASSERT_FALSE(sums.empty());
    EXPECT_EQ(sums.back(), KSDirectorySize(path("f")));
    std::atomic<bool> quit{true};
    // Cancelled before the start, the result is 0, the same as for a missing folder.
    EXPECT_EQ(KSDirectorySizeWithProgress(path("f"), &quit, nullptr), 0u);
}
