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
#include "support/TestHome.h"
#include "support/ScopedTimeZone.h"

namespace fs = std::filesystem;
using tervio::test::readFile;

namespace {

using tervio::test::ScopedTimeZone;

class LogTest : public testing::Test {
protected:
    void SetUp() override {
        platform::setConsoleSink([this](const std::string& line) { console.push_back(line); });
    }
    std::vector<std::string> console;
};

const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{2}(Z|[+-]\d{2}:\d{2}))";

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
    std::regex whole(starsPattern + "\nLog File Created at " + kStamp + "  \n[^\n]+\n" + starsPattern +
                     R"(\n\[)" + kStamp + R"(\]\[v1\.0\.0\]: failed open at 3)");
    std::string content = readFile(path);
    EXPECT_TRUE(std::regex_match(content, whole)) << content;
    EXPECT_EQ(content.find(stars + "\n["), content.rfind(stars)); // entry right after the stars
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
    EXPECT_EQ(console, (std::vector<std::string>{"[KSLog] ", "[KSLogError] >>>>>>>> [unknown error]"}));
    std::string errors = readFile(*KSApplicationErrorLogFilePath());
    EXPECT_NE(errors.find("]: [unknown error]"), std::string::npos);
    std::string events = readFile(*KSApplicationEventLogFilePath());
    EXPECT_EQ(events.substr(events.size() - 3), "]: ");
}

TEST(LogDate, InstantFormatTruncatesHundredthsAndWritesZone) {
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
    fs::create_directories(platform::paths::documents() + "/folder");
    KSFileLog folderLog(platform::paths::documents() + "/folder");
    EXPECT_EQ(folderLog.filePath(), platform::paths::documents() + "/application.log");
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
    log->clear();
    EXPECT_EQ(log->fileSize(), size);
    fs::remove(*log->filePath());
    KSLog("two");
    std::string content = readFile(*log->filePath());
    EXPECT_EQ(content.rfind(std::string(46, '*'), 0), 0u);
    EXPECT_EQ(content.find("one"), std::string::npos);
    EXPECT_NE(content.find("]: two"), std::string::npos);
}

TEST_F(LogTest, FileSizeOfAMissingFileLogsAnError) {
    KSSetupApplicationErrorLog("log/errors.log");
    KSFileLog missing(platform::paths::documents() + "/nope/missing.log");
    EXPECT_EQ(missing.fileSize(), 0u);
    ASSERT_EQ(console.size(), 1u);
    EXPECT_EQ(console[0].rfind("[KSLogError] >>>>>>>> Error when get file size of :", 0), 0u);
}

TEST_F(LogTest, EntriesFromManyThreadsStayWhole) {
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
    std::regex entry(R"(\n\[)" + kStamp + R"(\]\[v1\.0\.0\]: T\d-\d+ x{3000} end)");
    size_t count = std::distance(std::sregex_iterator(content.begin(), content.end(), entry),
                                 std::sregex_iterator());
    EXPECT_EQ(count, 200u);
}

void expectSomething(int value) {
    EXPECT_FALSE(KSExpect(value > 5));
}

TEST_F(LogTest, ExpectLogsTheConditionFunctionFileAndLine) {
    KSSetupApplicationErrorLog("log/errors.log");
    EXPECT_TRUE(KSExpect(1 + 1 == 2));
    EXPECT_TRUE(console.empty());
    expectSomething(1);
    ASSERT_EQ(console.size(), 1u);
    std::regex want(R"(\[KSLogError\] >>>>>>>> Not meet expectation! \(value > 5\), function: )"
                    R"(.*expectSomething.*, file KSFileLogTests\.cpp, line \d+\.)");
    EXPECT_TRUE(std::regex_match(console[0], want)) << console[0];
}

} // namespace
