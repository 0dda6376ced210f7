/*
 * Exercises the file logs and the console lines that go with them. Installing a log only sets its
 * path; its file appears with the first entry, starting with a banner, and rolls over to one older
 * copy at its size limit. The error and event logs are reached through free functions that share
 * one installed log of each kind, while other tests build a log object of their own. The fixture
 * collects console lines in memory so that they can be compared exactly.
 */
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "support/ScopedTimeZone.h"
#include "support/TestHome.h"

namespace fs = std::filesystem;
using tervio::test::readFile;

namespace {

using tervio::test::ScopedTimeZone;

// Routes console output into a vector, in the order it is written, so a test can check the exact
// lines as well as their number.
class LogTest : public testing::Test {
protected:
    void SetUp() override {
        platform::setConsoleSink([this](const std::string& line) { console.push_back(line); });
    }
    std::vector<std::string> console;
};

// Matches a time stamp with two decimals and either Z or a signed offset. The zone part is a
// capture group, so any group after it in a larger pattern is numbered one higher.
const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{2}(Z|[+-]\d{2}:\d{2}))";

// Needs to start with neither log installed. Logging then has no effect at all: no console line,
// no folder and no path.
TEST_F(LogTest, SilentBeforeTheLogsAreInstalled) {
    KSLogError("nothing %d", 1);
    KSLog("nothing %d", 2);
    EXPECT_TRUE(console.empty());
    EXPECT_FALSE(fs::exists(platform::paths::documents() + "/log"));
    EXPECT_FALSE(KSApplicationErrorLogContent());
    EXPECT_FALSE(KSApplicationEventLogFilePath());
}

TEST_F(LogTest, FirstEntryCreatesTheFileWithItsBanner) {
    ScopedTimeZone tz("UTC");
    KSSetupApplicationErrorLog("log/errors.log");
    KSLogError("failed %@ at %d", std::string("open"), 3);

    std::string path = platform::paths::documents() + "/log/errors.log";
    EXPECT_EQ(KSApplicationErrorLogFilePath(), path);
    std::string stars(46, '*');
    std::string starsPattern = R"(\*{46})";
    // The match covers the whole file, so nothing may follow the entry. An entry brings its
    // newline in front of it, which is why the file does not end with one.
    std::regex whole(starsPattern + "\nLog File Created at " + kStamp + "  \n[^\n]+\n" +
                     starsPattern + R"(\n\[)" + kStamp + R"(\]\[v1\.0\.0\]: failed open at 3)");
    std::string content = readFile(path);
    EXPECT_TRUE(std::regex_match(content, whole)) << content;
    EXPECT_EQ(content.find(stars + "\n["), content.rfind(stars)); // entry right after the stars
    // The console line has a fixed prefix but neither the time stamp nor the version that the file
    // entry has.
    EXPECT_EQ(console, std::vector<std::string>{"[KSLogError] >>>>>>>> failed open at 3"});
    auto bytes = KSApplicationErrorLogContent();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
}

TEST_F(LogTest, EventLogAndEmptyErrorText) {
    KSSetupApplicationEventLog("log/common.log");
    KSSetupApplicationErrorLog("log/errors.log");
    KSLog("");
    KSLogError("");
    // Empty text is replaced only in the error log; an event entry keeps it empty, so the event
    // file must end right after the "]: " that closes the entry's header.
    EXPECT_EQ(console,
              (std::vector<std::string>{"[KSLog] ", "[KSLogError] >>>>>>>> [unknown error]"}));
    std::string errors = readFile(*KSApplicationErrorLogFilePath());
    EXPECT_NE(errors.find("]: [unknown error]"), std::string::npos);
    std::string events = readFile(*KSApplicationEventLogFilePath());
    EXPECT_EQ(events.substr(events.size() - 3), "]: ");
}

TEST(LogDate, InstantFormatTruncatesHundredthsAndWritesZone) {
    // Hundredths are cut, not rounded: .129 gives .12, and .999 gives .99 without carrying into
    // the next second. The Shanghai instant is 28800 seconds earlier than the first one, so its
    // +08:00 clock shows the same 14:07:09. St John's covers a negative offset that is not a whole
    // hour: 14:07:09 less 3:30 is 10:37:09.
    struct Case {
        const char* tz;
        double seconds;
        const char* want;
    } cases[] = {
        {"UTC", 1709647629.129, "2024-03-05 14:07:09.12Z"},
        {"UTC", 1709647629.999, "2024-03-05 14:07:09.99Z"},
        {"UTC", 0, "1970-01-01 00:00:00.00Z"},
        {"Asia/Shanghai", 1709618829.129, "2024-03-05 14:07:09.12+08:00"},
        {"America/St_Johns", 1709647629.5, "2024-03-05 10:37:09.50-03:30"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.tz);
        EXPECT_EQ(KSFileLog::dateString(c.seconds), c.want) << c.tz;
    }
}

TEST_F(LogTest, FilePathRules) {
    auto defaultLog = KSFileLog::initWithFileInDocument(std::nullopt);
    EXPECT_EQ(defaultLog->filePath(), platform::paths::documents() + "/default");
    // The folder has to exist before the log is made, because a path that names a directory is
    // handled differently: the log goes into application.log beside that folder, not inside it.
    fs::create_directories(platform::paths::documents() + "/folder");
    KSFileLog folderLog(platform::paths::documents() + "/folder");
    EXPECT_EQ(folderLog.filePath(), platform::paths::documents() + "/application.log");
    // A log without a path accepts entries and drops them. The factory function above instead
    // turns a missing name into "default" in the documents folder.
    KSFileLog none(std::nullopt);
    none.log("dropped");
    EXPECT_EQ(none.fileSize(), 0u);
}

TEST_F(LogTest, ClearKeepsTheFileAndDeletedFilesStartAgain) {
    KSSetupApplicationEventLog("log/common.log");
    KSLog("one");
    auto log = KSFileLog::applicationEventLog();
    uint64_t size = log->fileSize();
    EXPECT_GT(size, 0u);
    // clear() leaves the file and its size as they are, which the next check pins down.
    log->clear();
    EXPECT_EQ(log->fileSize(), size);
    // Removing the file behind the log's back must not stop later entries. The next one creates
    // the file again with a new banner, and the old entry is gone.
    fs::remove(*log->filePath());
    KSLog("two");
    std::string content = readFile(*log->filePath());
    EXPECT_EQ(content.rfind(std::string(46, '*'), 0), 0u);
    EXPECT_EQ(content.find("one"), std::string::npos);
    EXPECT_NE(content.find("]: two"), std::string::npos);
}

TEST_F(LogTest, FileSizeOfAMissingFileLogsAnError) {
    // The error log is installed first because the failure is reported through it and would
    // otherwise leave no trace. The caller just gets size 0.
    KSSetupApplicationErrorLog("log/errors.log");
    KSFileLog missing(platform::paths::documents() + "/nope/missing.log");
    EXPECT_EQ(missing.fileSize(), 0u);
    ASSERT_EQ(console.size(), 1u);
    EXPECT_EQ(console[0].rfind("[KSLogError] >>>>>>>> Error when get file size of :", 0), 0u);
}

TEST_F(LogTest, EntriesFromManyThreadsStayWhole) {
    // Replaces the fixture's sink, whose vector has no lock and would be filled from eight threads
    // at once.
    platform::setConsoleSink([](const std::string&) {});
    KSSetupApplicationEventLog("log/common.log");
    const std::string payload(3000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                KSLog("T%d-%d %@ end", t, i, payload);
        });
    for (auto& th : threads)
        th.join();
    std::string content = readFile(*KSApplicationEventLogFilePath());
    // Text from another thread inside an entry would break the run of 3000 letters and lose the
    // match. 8 threads with 25 entries each give the 200 expected, about 0.6 MB in total, so the
    // 10 MiB limit is not reached and all of them stay in one file.
    std::regex entry(R"(\n\[)" + kStamp + R"(\]\[v1\.0\.0\]: T\d-\d+ x{3000} end)");
    size_t count = std::distance(std::sregex_iterator(content.begin(), content.end(), entry),
                                 std::sregex_iterator());
    EXPECT_EQ(count, 200u);
}

// Every log of the program rolls over at its size: the installed logs at
// 10 MiB, a log made with a small size at that size, keeping one older copy.
TEST_F(LogTest, FilesRollOverAtTheirSizeKeepingOneOlderCopy) {
    KSSetupApplicationErrorLog("log/errors.log");
    KSSetupApplicationEventLog("log/common.log");
    EXPECT_EQ(KSFileLog::applicationErrorLog()->maximumFileSize(), 10ull << 20);
    EXPECT_EQ(KSFileLog::applicationEventLog()->maximumFileSize(), 10ull << 20);

    platform::setConsoleSink([](const std::string&) {});
    const std::string path = platform::paths::documents() + "/log/small.log";
    const std::string older = path + ".1";
    EXPECT_EQ(KSFileLog::olderCopyPathOfPath(path), older);
    constexpr uint64_t limit = 4096;
    KSFileLog log(path, limit);
    const std::string payload(200, 'p');
    // 200 entries of more than 200 bytes each make over 40000 bytes against a limit of 4096, so
    // the file rolls over many times. The size is checked after each entry because the limit may
    // not be exceeded even briefly, which means the roll has to come before the write that would
    // not fit.
    for (int i = 0; i < 200; ++i) {
        log.log(KSFormat("entry %03d %@", i, payload));
        ASSERT_LE(fs::file_size(path), limit) << i;
    }
    ASSERT_TRUE(fs::exists(older));
    EXPECT_LE(fs::file_size(older), limit);
    // One older copy, nothing else beside them.
    std::vector<std::string> names;
    // The error and event logs were installed in this same folder, but their files are absent from
    // the listing because nothing has been logged to them.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"small.log", "small.log.1"}));

    // Each file starts with its banner and holds whole entries; the current
    // one ends with the last entry and the older copy carries on right
    // before the current file's first entry.
    std::string current = readFile(path);
    std::string previous = readFile(older);
    EXPECT_EQ(current.rfind(std::string(46, '*'), 0), 0u);
    EXPECT_EQ(previous.rfind(std::string(46, '*'), 0), 0u);
    // Requires the full payload after the number, so an entry that was cut short is not counted.
    std::regex number(R"(\]: entry (\d{3}) p{200})");
    auto numbersIn = [&](const std::string& text) {
        std::vector<int> numbers;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
             it != std::sregex_iterator(); ++it)
            numbers.push_back(std::stoi((*it)[1].str()));
        return numbers;
    };
    std::vector<int> inCurrent = numbersIn(current);
    std::vector<int> inPrevious = numbersIn(previous);
    ASSERT_FALSE(inCurrent.empty());
    ASSERT_FALSE(inPrevious.empty());
    EXPECT_EQ(inCurrent.back(), 199);
    // Consecutive numbers across the two files prove that no entry was lost or written twice at
    // the roll.
    EXPECT_EQ(inPrevious.back() + 1, inCurrent.front());
    for (size_t i = 1; i < inCurrent.size(); ++i)
        EXPECT_EQ(inCurrent[i], inCurrent[i - 1] + 1);
}

// The failing check sits in a function of its own so that the logged message has a known function
// name and a known condition text to match.
void expectSomething(int value) {
    EXPECT_FALSE(KSExpect(value > 5));
}

TEST_F(LogTest, ExpectLogsTheConditionFunctionFileAndLine) {
    KSSetupApplicationErrorLog("log/errors.log");
    // KSExpect returns the condition's value and writes nothing when it holds.
    EXPECT_TRUE(KSExpect(1 + 1 == 2));
    EXPECT_TRUE(console.empty());
    expectSomething(1);
    ASSERT_EQ(console.size(), 1u);
    // The pattern leaves room around the function name and accepts any line number, so moving the
    // code does not break the test.
    std::regex want(R"(\[KSLogError\] >>>>>>>> Not meet expectation! \(value > 5\), function: )"
                    R"(.*expectSomething.*, file KSFileLogTests\.cpp, line \d+\.)");
    EXPECT_TRUE(std::regex_match(console[0], want)) << console[0];
}

} // namespace
