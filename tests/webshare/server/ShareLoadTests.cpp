// The share under a long answer: a "mapjson" of 20,000 ids runs off the
// connection queue, so static files keep coming while it is made, and ids
// that name no item cost one log line in all.

#include <chrono>
#include <future>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "webshare/server/WebShareServerTestSupport.h"

namespace tervio::test {
namespace {

class ShareLoadTest : public WebShareServerTest {
protected:
    void TearDown() override {
        KSSetupApplicationErrorLog(std::nullopt);
        platform::setConsoleSink({});
        WebShareServerTest::TearDown();
    }
};

size_t shareLoadLogEntries(const std::string& path) {
    if (!std::filesystem::exists(path))
        return 0;
    std::string text = readFile(path);
    size_t count = 0;
    for (size_t at = text.find("\n["); at != std::string::npos; at = text.find("\n[", at + 1))
        ++count;
    return count;
}

TEST_F(ShareLoadTest, StaticFilesComeWhileAMapAnswerOfTwentyThousandIDsIsMade) {
    platform::setConsoleSink([](const std::string&) {});
    KSSetupApplicationErrorLog("log/errors.log");
    const std::string errorLog = *KSApplicationErrorLogFilePath();
    WebShareSurvey s = buildSurvey();
    // Two items among ids that name none (as a page holding ids of items
    // deleted meanwhile sends them).
    constexpr int kIDs = 20000;
    std::string ids;
    for (int i = 0; i < kIDs; ++i) {
        uint64_t id = i == 5000 ? s.placemark : i == 15000 ? s.polyline : 9000000 + uint64_t(i);
        ids += (i ? "," : "") + std::to_string(id);
    }
    const size_t entriesBefore = shareLoadLogEntries(errorLog);

    httptest::RawClient mapClient(port_, 60);
    ASSERT_TRUE(mapClient.connected());
    std::string body = "operation=mapjson&ctype=0&ids=" + ids;
    ASSERT_TRUE(
        mapClient.send("POST /json HTTP/1.1\r\nHost: t\r\nConnection: close\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body));
    auto mapAnswer =
        std::async(std::launch::async, [&mapClient] { return mapClient.readResponse(); });

    // Static files while the answer is made (and a few after, whatever its
    // speed): each one within half a second.
    int gets = 0;
    while (gets < 5 || (gets < 400 &&
                        mapAnswer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)) {
        auto start = std::chrono::steady_clock::now();
        httptest::RawResponse r = get("/app.css");
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "body{}");
        EXPECT_LT(seconds, 0.5) << "GET " << gets;
        ++gets;
    }

    httptest::RawResponse r = mapAnswer.get();
    ASSERT_EQ(r.status, 200);
    nlohmann::json objects = parsedByPython(r.body);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["itemID"], s.placemark);
    EXPECT_EQ(objects[1]["itemID"], s.polyline);
    // One summary line for the 19,998 ids that name no item.
    const size_t entriesAfter = shareLoadLogEntries(errorLog);
    EXPECT_LE(entriesAfter, entriesBefore + 1);
    EXPECT_NE(readFile(errorLog).find("passed over 19998 of 20000 ids"), std::string::npos);
}

} // namespace
} // namespace tervio::test
