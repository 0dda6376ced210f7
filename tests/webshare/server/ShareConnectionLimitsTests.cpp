// The item share under many clients at once: forms too large to keep in
// memory, and ab's fifty connections at a time on a static file and on
// "/json".

#include <regex>
#include <thread>

#include "WebShareServerTestSupport.h"

namespace tervio::test {
namespace {

bool shareLimitsStress() {
    const char* stress = std::getenv("TERVIO_STRESS");
    return stress && std::string(stress) == "1";
}

// Sends what it can of `body`; stops once the server no longer takes it.
void shareLimitsSendWhatIsTaken(int fd, const std::string& body) {
    size_t sent = 0;
    while (sent < body.size()) {
        ssize_t n = ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

int shareLimitsABCount(const std::string& output, const char* label) {
    std::smatch m;
    if (std::regex_search(output, m, std::regex(std::string(label) + ":\\s+(\\d+)")))
        return std::stoi(m[1]);
    return -1;
}

} // namespace

class ShareConnectionLimitsTest : public WebShareServerTest {};

// Sixteen clients each announce a 32 MiB form and send it slowly, holding
// back its end: each is refused from its length at once, and the share's
// memory stays where it was.
TEST_F(ShareConnectionLimitsTest, LargeFormsAreRefusedBeforeTheirBodyIsRead) {
    constexpr size_t kAnnounced = 32u << 20;
    // Small by default; the whole body but its last byte by hand.
    const size_t sentPart = shareLimitsStress() ? kAnnounced - 1 : 256u << 10;
    const std::string body(sentPart, 'a');
    // The first answer warms the share up, so what it allocates for any
    // request is not counted.
    EXPECT_EQ(get("/base/x.html").status, 200);
    uint64_t before = httptest::residentBytes();

    std::vector<std::unique_ptr<httptest::RawClient>> clients;
    std::vector<std::thread> senders;
    for (int i = 0; i < 16; ++i) {
        auto client = std::make_unique<httptest::RawClient>(port_, 10);
        ASSERT_TRUE(client->connected());
        ASSERT_TRUE(client->send(
            "POST /json HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " +
            std::to_string(kAnnounced) + "\r\n\r\n"));
        int fd = client->fd();
        senders.emplace_back([fd, &body] { shareLimitsSendWhatIsTaken(fd, body); });
        clients.push_back(std::move(client));
    }
    for (auto& client : clients) {
        httptest::RawResponse r = client->readResponse();
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.status, 413);
        EXPECT_EQ(r.header("Connection"), "close");
    }
    uint64_t during = httptest::residentBytes();
    for (auto& sender : senders)
        sender.join();
    EXPECT_LT(during, before + (16u << 20)) << "before " << before << ", during " << during;
    EXPECT_EQ(server_->bodyMemoryInUse(), 0u);

    // A form within the limit is still read whole.
    std::string fields = "operation=exclusive&pad=" + std::string(900000, 'x');
    EXPECT_EQ(json(fields), "{\"idle\":true}");
}

// ab keeps at most fifty connections open: none of its requests may find
// the share full, with or without keep-alive.
TEST_F(ShareConnectionLimitsTest, ABWithFiftyAtOnceLosesNoRequest) {
    std::string form = testHome() + "/ab-form.txt";
    httptest::writeFile(form, "operation=exclusive");
    const int n = shareLimitsStress() ? 10000 : 1000;
    struct Case {
        const char* name;
        std::string arguments;
        std::string path;
    };
    const Case cases[] = {
        {"static file", "", "/base/x.html"},
        {"static file, keep-alive", "-k", "/base/x.html"},
        {"/json", "-p " + shellQuoted(form) + " -T application/x-www-form-urlencoded", "/json"},
        {"/json, keep-alive",
         "-k -p " + shellQuoted(form) + " -T application/x-www-form-urlencoded", "/json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = runCommand(KSFormat("ab -r -s 20 -n %d -c 50 ", n) + c.arguments + " " +
                            url(c.path) + " 2>&1");
        EXPECT_EQ(shareLimitsABCount(r.output, "Complete requests"), n) << r.output;
        EXPECT_EQ(shareLimitsABCount(r.output, "Failed requests"), 0) << r.output;
        EXPECT_EQ(shareLimitsABCount(r.output, "Non-2xx responses"), -1) << r.output;
    }
}

} // namespace tervio::test
