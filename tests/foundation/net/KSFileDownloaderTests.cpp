/*
 * Runs the downloader against a local streaming server and checks what reaches its callbacks, its
 * files and the server. The server's answers are scripted per test: held after some bytes, cut
 * short, silent, or without a length. A `Recorder` collects progress and completion reports under
 * a lock, and tests poll it with `eventually`, because asynchronous downloads report from
 * elsewhere. Downloads with no folder given work below one scratch folder, which several tests
 * expect to hold no files afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "RecordingDelegate.h"
#include "StreamingHTTPServer.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/net/KSFileDownloader.h"
#include "platform/Paths.h"

using tervio::test::eventually;
using tervio::test::StreamingAnswer;
using tervio::test::StreamingHTTPServer;
using tervio::test::StreamingRequest;

namespace fs = std::filesystem;

namespace {

// Tests stop transfers at 4000 or 5000 bytes, so this must stay above those points.
constexpr size_t kSize = 10000;

// The second term keeps the pattern from repeating each 256 bytes: byte 0 is 0, but byte 256 is
// (1792 + 1) % 256 = 1. Pieces joined at a wrong offset therefore differ from the expected
// content.
std::string payload(size_t n = kSize) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) % 256);
    return s;
}

// A file that cannot be opened gives an empty string, so comparing with a non-empty body also
// proves that the file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes missing parent folders and replaces old content. The stream is a temporary, closed at the
// end of the statement, so the data can be read back at once.
void writeFile(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

StreamingAnswer answerOf(int status, std::vector<std::pair<std::string, std::string>> headers,
                         std::string body) {
    StreamingAnswer answer;
    answer.status = status;
    answer.headers = std::move(headers);
    answer.body = std::move(body);
    return answer;
}

// The common parent of the folders made for single downloads; tests look below it for leftovers.
std::string scratchFolder() {
    return platform::paths::join(platform::paths::temporary(), "com.kesora.download");
}

// Regular files below the folder (which may be changing meanwhile).
size_t filesUnder(const std::string& folder) {
    // The forms taking an error code are used so that a missing folder counts as 0 and one that
    // vanishes during the walk ends the count, instead of throwing.
    std::error_code ec;
    size_t n = 0;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            ++n;
    return n;
}

// Answers a byte range of the payload with 206, anything else with the
// whole payload.
StreamingAnswer rangedAnswer(const StreamingRequest& request, const std::string& body) {
    // For "bytes=5000-" the number after "bytes=" is read up to the dash, giving 5000, and a body
    // of 10000 is answered with "bytes 5000-9999/10000" and its last 5000 bytes. An end given in
    // the range is ignored, and a start beyond the body would throw.
    StreamingAnswer answer;
    auto range = request.header("Range");
    if (range && range->starts_with("bytes=")) {
        size_t start = std::stoul(range->substr(6));
        answer.status = 206;
        answer.headers = {{"Content-Range", "bytes " + std::to_string(start) + "-" +
                                                std::to_string(body.size() - 1) + "/" +
                                                std::to_string(body.size())}};
        answer.body = body.substr(start);
    } else {
        answer.body = body;
    }
    return answer;
}

// What the blocks of one download saw.
struct Recorder {
    // Guards the fields below, which the blocks write while the test thread reads them. It is not
    // recursive: a test holding it must not call `reportCount` or `lastReceived`.
    std::mutex mutex;
    std::vector<std::tuple<int64_t, int64_t, float>> progress;
    // Counts completions, so tests can tell a second report from the first and prove that no extra
    // one came.
    int reports = 0;
    std::optional<std::string> path;
    std::string content; // the file at the final report
    bool paused = false, canceled = false;
    KSError error;
    // Must be set before the download starts. Left false, the downloader removes the file after
    // the completion returns.
    bool keep = false; // set stop in the completion

    // The block holds a bare pointer to this recorder, which therefore has to outlive the
    // download; the same goes for the completion block.
    KSFileDownloader::ReceivedDataBlock progressBlock() {
        return [this](int64_t total, int64_t received, float fraction) {
            std::lock_guard lock(mutex);
            progress.emplace_back(total, received, fraction);
        };
    }
    KSFileDownloader::CompletionBlock completionBlock() {
        return [this](const std::optional<std::string>& p, bool isPaused, bool isCanceled,
                      const KSError& e, bool* stop) {
            std::lock_guard lock(mutex);
            ++reports;
            path = p;
            paused = isPaused;
            canceled = isCanceled;
            error = e;
            // Read here, inside the completion, because a file that is not kept may be gone as
            // soon as the block returns.
            content = p ? readFile(*p) : std::string();
            if (keep)
                *stop = true;
        };
    }
    int reportCount() {
        std::lock_guard lock(mutex);
        return reports;
    }
    // -1 means that nothing has been reported yet, which keeps it apart from a real report of 0
    // bytes.
    int64_t lastReceived() {
        std::lock_guard lock(mutex);
        return progress.empty() ? -1 : std::get<1>(progress.back());
    }
};

} // namespace

// One download goes through start, pause and resume with the same blocks, so the recorder sees two
// completions: the first says paused and carries the half file, the second carries the whole one.
TEST(KSFileDownloader, PausedAtHalfResumesWithARangeAndCompletesTheFile) {
    const std::string body = payload();
    StreamingHTTPServer server([&](const StreamingRequest& request) {
        StreamingAnswer answer = rangedAnswer(request, body);
        // Only the first, full answer is held at 5000 bytes. The ranged answer after the resume
        // has status 206 and runs to its end.
        if (answer.status == 200)
            answer.holdAfter = 5000;
        return answer;
    });
    Recorder recorder;
    auto downloader = KSFileDownloader::downloaderWithURL(server.url("/file.bin"));
    downloader->startDownloadWithTimeoutOnResponseReceivedDataCompletion(
        10, nullptr, recorder.progressBlock(), recorder.completionBlock());
    // Waiting for exactly 5000 makes the pause fall at a known byte; the numbers checked below
    // depend on it.
    ASSERT_TRUE(eventually([&] { return recorder.lastReceived() == 5000; }));
    EXPECT_TRUE(downloader->isBusy());

    EXPECT_TRUE(downloader->pause());
    ASSERT_TRUE(eventually([&] { return recorder.reportCount() == 1; }));
    // Declared outside the block because it is compared again after the resume. The block releases
    // the lock before `reportCount` is polled again, which would otherwise lock the same mutex
    // twice.
    std::string partPath;
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_TRUE(recorder.paused);
        EXPECT_FALSE(recorder.error);
        ASSERT_TRUE(recorder.path);
        partPath = *recorder.path;
        EXPECT_EQ(recorder.content, body.substr(0, 5000));
    }
    EXPECT_FALSE(downloader->isBusy());
    EXPECT_EQ(downloader->receivedLength(), 5000);
    EXPECT_EQ(downloader->totalLength(), 10000);
    // The reported length and the bytes on disk must agree, since the resume asks for the range
    // starting there.
    EXPECT_EQ(fs::file_size(partPath), 5000u);

    EXPECT_TRUE(downloader->resume());
    ASSERT_TRUE(eventually([&] { return recorder.reportCount() == 2; }));
    auto requests = server.requests();
    // Stops the test here if a request is missing, before the list is indexed.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].header("Range"));
    EXPECT_EQ(requests[1].header("Range"), "bytes=5000-");
    std::lock_guard lock(recorder.mutex);
    EXPECT_FALSE(recorder.paused);
    EXPECT_FALSE(recorder.error) << recorder.error.description();
    // The resumed download goes on in the same file; comparing the content with the whole body
    // shows that the second half was appended, neither doubled nor written over the first.
    EXPECT_EQ(recorder.path, partPath);
    EXPECT_EQ(recorder.content, body);
    EXPECT_EQ(downloader->receivedLength(), 10000);
    EXPECT_EQ(std::get<2>(recorder.progress.back()), 1.0f);
    // Written at the end, never past it: no fraction reached 1 before the end.
    for (size_t i = 0; i + 1 < recorder.progress.size(); ++i)
        EXPECT_LE(std::get<2>(recorder.progress[i]), 0.99f);
    // The block did not keep the file: its folder is gone.
    EXPECT_TRUE(eventually([&] { return !fs::exists(fs::path(partPath).parent_path()); }));
}

// A resumed download continues only with a partial answer that starts where
// the file ends; anything else starts over from byte 0.
TEST(KSFileDownloader, ResumeWithoutAMatchingPartialAnswerStartsOver) {
    const std::string body = payload();
    struct Case {
        const char* name;
        std::function<StreamingAnswer(const StreamingRequest&)> ranged;
    };
    // Each entry is a wrong reply to "bytes=5000-": the whole file, a part that begins at 4000, or
    // the right bytes with no header saying where they begin.
    std::vector<Case> cases = {
        {"plain 200", [&](const StreamingRequest&) { return answerOf(200, {}, body); }},
        {"206 from the wrong byte",
         [&](const StreamingRequest&) {
             // Appending this part at 5000 would repeat 1000 bytes, so the stated start has to be
             // compared with the file's end.
             return answerOf(206, {{"Content-Range", "bytes 4000-9999/10000"}}, body.substr(4000));
         }},
        {"206 without Content-Range",
         [&](const StreamingRequest&) { return answerOf(206, {}, body.substr(5000)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingHTTPServer server([&](const StreamingRequest& request) {
            // The bad reply is given only while a range is asked for. The request without one gets
            // the whole body, so the restart can succeed.
            return request.header("Range") ? c.ranged(request) : answerOf(200, {}, body);
        });
        std::string folder = platform::paths::join(platform::paths::documents(), "downloads");
        writeFile(folder + "/file.bin", body.substr(0, 5000));
        // A bystander in the caller's own folder: starting over may replace the download's file
        // but must not clear the folder.
        writeFile(folder + "/other.txt", "keep me");
        // The last two arguments claim a total of 10000 with 5000 received. That agrees with the
        // 5000 bytes just written, which is what makes the first request ask for a range.
        auto downloader = std::make_shared<KSFileDownloader>(server.url("/file.bin"), folder, false,
                                                             "file.bin", std::nullopt, 10000, 5000);
        Recorder recorder;
        recorder.keep = true;
        downloader->startDownloadWithTimeoutOnResponseReceivedDataCompletion(
            10, nullptr, recorder.progressBlock(), recorder.completionBlock());
        ASSERT_TRUE(eventually([&] { return recorder.reportCount() == 1; }));
        auto requests = server.requests();
        // Two requests are expected even for the plain 200, although that answer already carried
        // the whole file: it is dropped and the file asked for again without a range.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].header("Range"), "bytes=5000-");
        EXPECT_FALSE(requests[1].header("Range"));
        std::lock_guard lock(recorder.mutex);
        EXPECT_FALSE(recorder.error) << recorder.error.description();
        EXPECT_EQ(recorder.content, body);
        EXPECT_EQ(readFile(folder + "/file.bin"), body);
        // The restart reported progress 0 before any byte of the new answer.
        auto zero = std::find_if(recorder.progress.begin(), recorder.progress.end(),
                                 [](const auto& p) { return std::get<1>(p) == 0; });
        // Guards the dereference below: when no report of 0 bytes exists, the iterator is the end.
        ASSERT_NE(zero, recorder.progress.end());
        EXPECT_EQ(std::get<2>(*zero), 0.0f);
        EXPECT_EQ(readFile(folder + "/other.txt"), "keep me");
    }
}

// The downloader is told that 5000 bytes were received, but the file holds 3000. The state cannot
// be trusted, so the old part is thrown away and a single plain request fetches everything.
TEST(KSFileDownloader, AFileOfAnotherSizeIsDeletedAndNoRangeIsAsked) {
    const std::string body = payload();
    StreamingHTTPServer server([&](const StreamingRequest& r) { return rangedAnswer(r, body); });
    std::string folder = platform::paths::join(platform::paths::documents(), "downloads");
    writeFile(folder + "/file.bin", body.substr(0, 3000));
    auto downloader = std::make_shared<KSFileDownloader>(server.url("/file.bin"), folder, false,
                                                         "file.bin", std::nullopt, 10000, 5000);
    KSError error;
    auto path =
        downloader->fileDownloadedWithTimeoutOnResponseReceivedData(10, nullptr, nullptr, &error);
    EXPECT_FALSE(error);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].header("Range"));
    ASSERT_TRUE(path);
    EXPECT_EQ(readFile(*path), body);
}

// The body of an error answer is a page about the error, not the file. It must not be stored or
// reported as a path, and the error comes from the downloader's own domain.
TEST(KSFileDownloader, AnHTTPErrorFailsAndLeavesNoFile) {
    for (int status : {404, 500, 403}) {
        SCOPED_TRACE(status);
        StreamingHTTPServer server([&](const StreamingRequest&) {
            return answerOf(status, {}, "<html>not the file</html>");
        });
        Recorder recorder;
        auto downloader = KSFileDownloader::downloaderWithURL(server.url("/file.bin"));
        downloader->startDownloadWithTimeoutOnResponseReceivedDataCompletion(
            10, nullptr, recorder.progressBlock(), recorder.completionBlock());
        ASSERT_TRUE(eventually([&] { return recorder.reportCount() == 1; }));
        // Polled, because the completion's report does not by itself say that the downloader is
        // already idle.
        EXPECT_TRUE(eventually([&] { return !downloader->isBusy(); }));
        std::lock_guard lock(recorder.mutex);
        EXPECT_FALSE(recorder.path);
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.error.domain(), KSErrorDomainFileDownloader);
        EXPECT_EQ(filesUnder(scratchFolder()), 0u);
    }
}

// Two downloads of the same URL would collide on one name, so each needs a folder of its own below
// the scratch folder. The query "?x=1" does not become part of the name.
TEST(KSFileDownloader, SynchronousDownloadsGetFoldersOfTheirOwn) {
    const std::string body = payload(70000);
    StreamingHTTPServer server([&](const StreamingRequest& r) { return rangedAnswer(r, body); });
    auto first = KSFileDownloader::downloaderWithURL(server.url("/files/track.gpx?x=1"));
    auto second = KSFileDownloader::downloaderWithURL(server.url("/files/track.gpx?x=1"));
    std::vector<net::URLResponseRef> responses;
    KSError error;
    auto a = first->fileDownloadedWithTimeoutOnResponseReceivedData(
        10, [&](const net::URLResponseRef& r) { responses.push_back(r); }, nullptr, &error);
    EXPECT_FALSE(error);
    auto b = second->fileDownloadedWithTimeoutOnResponseReceivedData(10, nullptr, nullptr, &error);
    ASSERT_TRUE(a && b);
    // The response block is called once for the whole download, although the body may arrive in
    // several pieces.
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0]->statusCode(), 200);
    EXPECT_EQ(fs::path(*a).filename(), "track.gpx");
    EXPECT_NE(fs::path(*a).parent_path(), fs::path(*b).parent_path());
    // The layout is scratch folder, then the download's own folder, then the file, hence two steps
    // up.
    EXPECT_EQ(fs::path(*a).parent_path().parent_path(), fs::path(scratchFolder()));
    EXPECT_EQ(readFile(*a), body);
    EXPECT_EQ(readFile(*b), body);
    // The synchronous form keeps the file for the caller, who clears it.
    EXPECT_TRUE(first->clearFile());
    // Clearing takes away the download's folder as well as the file; the second download is
    // untouched by this and keeps its own.
    EXPECT_FALSE(fs::exists(fs::path(*a).parent_path()));
}

// The server's name for the file cannot lead the file out of its folder.
TEST(KSFileDownloader, TheSuggestedNameIsOneSafeName) {
    // `disposition` is null when the name is to come from the URL, and `expected` is null when
    // only the general rules for a name are checked.
    struct Case {
        const char* path;
        const char* disposition;
        const char* expected;
    };
    // In the first row the decoded "../../escape.txt" must shrink to its last part. In the second,
    // ".." names no file and gives way to "untitled". The third has characters that some file
    // systems refuse.
    std::vector<Case> cases = {
        {"/dl/..%2F..%2Fescape.txt", nullptr, "escape.txt"},
        {"/dl/x", "attachment; filename=\"..\"", "untitled"},
        {"/dl/x", "attachment; filename=\"a:b?.kml\"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        StreamingHTTPServer server([&](const StreamingRequest&) {
            StreamingAnswer answer = answerOf(200, {}, "data");
            if (c.disposition)
                answer.headers = {{"Content-Disposition", c.disposition}};
            return answer;
        });
        auto downloader = KSFileDownloader::downloaderWithURL(server.url(c.path));
        auto path = downloader->fileDownloadedWithTimeoutOnResponseReceivedData(10, nullptr,
                                                                                nullptr, nullptr);
        ASSERT_TRUE(path);
        // Shows that the file lies directly in the download's folder, neither above it nor in a
        // subfolder made from a slash in the name.
        EXPECT_EQ(fs::path(*path).parent_path(), fs::path(*downloader->folder()));
        std::string name = fs::path(*path).filename();
        EXPECT_EQ(name.find('/'), std::string::npos);
        // Passing the name through the same cleaning again must change nothing, which checks it
        // without spelling out the cleaned form.
        EXPECT_EQ(name, KSFileSafeFileName(name, true));
        if (c.expected) {
            EXPECT_EQ(name, c.expected);
        }
        EXPECT_EQ(readFile(*path), "data");
        // The synchronous form leaves its file to the caller, so each round removes its own.
        downloader->clearFile();
    }
}

// With no Content-Length the total is reported as -1 and the fraction as infinity. Code showing
// progress must cope with that until the last report, which gives fraction 1 with the real count
// of 3000.
TEST(KSFileDownloader, WithoutALengthTheFractionIsInfiniteUntilTheEnd) {
    StreamingHTTPServer server([&](const StreamingRequest&) {
        StreamingAnswer answer = answerOf(200, {}, payload(3000));
        answer.sendContentLength = false;
        return answer;
    });
    Recorder recorder;
    auto downloader = KSFileDownloader::downloaderWithURL(server.url("/stream"));
    downloader->startDownloadWithTimeoutOnResponseReceivedDataCompletion(
        10, nullptr, recorder.progressBlock(), recorder.completionBlock());
    ASSERT_TRUE(eventually([&] { return recorder.reportCount() == 1; }));
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.content, payload(3000));
    // At least one report before the last is needed, or the loop below would check nothing.
    ASSERT_GE(recorder.progress.size(), 2u);
    // The reports of written pieces (the file checks before them report 0).
    for (size_t i = 0; i + 1 < recorder.progress.size(); ++i) {
        // Reports of 0 bytes come before any data and do not follow the rule for written pieces.
        if (std::get<1>(recorder.progress[i]) == 0)
            continue;
        EXPECT_EQ(std::get<0>(recorder.progress[i]), -1);
        EXPECT_TRUE(std::isinf(std::get<2>(recorder.progress[i])));
    }
    EXPECT_EQ(std::get<2>(recorder.progress.back()), 1.0f);
    EXPECT_EQ(std::get<1>(recorder.progress.back()), 3000);
    // Not kept by the completion: nothing is left behind (removed right
    // after the completion returns).
    EXPECT_TRUE(eventually([] { return filesUnder(scratchFolder()) == 0; }));
}

// The transfer is held at 4000 bytes, so the cancel surely meets a running download. The
// completion must then come once, marked as canceled, and the part must be gone.
TEST(KSFileDownloader, CancelReportsOnceAndRemovesThePart) {
    const std::string body = payload();
    StreamingHTTPServer server([&](const StreamingRequest& request) {
        StreamingAnswer answer = rangedAnswer(request, body);
        answer.holdAfter = 4000;
        return answer;
    });
    Recorder recorder;
    auto downloader = KSFileDownloader::downloaderWithURL(server.url("/file.bin"));
    downloader->startDownloadWithTimeoutOnResponseReceivedDataCompletion(
        10, nullptr, recorder.progressBlock(), recorder.completionBlock());
    ASSERT_TRUE(eventually([&] { return recorder.lastReceived() == 4000; }));
    EXPECT_TRUE(downloader->cancel());
    ASSERT_TRUE(eventually([&] { return recorder.reportCount() == 1; }));
    // Lets the held answer go on after the cancel, so that a late end of the old transfer has its
    // chance to cause a wrong second report.
    server.release();
    // The stopped task's own end reaches nobody.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(recorder.mutex);
    // Checked after the pause above; without that wait a second report could arrive unnoticed.
    EXPECT_EQ(recorder.reports, 1);
    EXPECT_TRUE(recorder.canceled);
    EXPECT_TRUE(downloader->hasCanceled());
    EXPECT_EQ(filesUnder(scratchFolder()), 0u);
}

// The result is keyed by link. A failed link stays in it with an empty path, so callers can tell a
// failure from a link that was never tried, and the other links are still downloaded.
TEST(KSFileDownloader, ListsOfLinksGivePathsAndNilForFailures) {
    StreamingHTTPServer server([&](const StreamingRequest& request) {
        if (request.path == "/missing.png")
            return answerOf(404, {}, "no");
        return answerOf(200, {}, "icon " + request.path);
    });
    std::vector<std::string> links = {server.url("/a.png"), server.url("/missing.png"),
                                      server.url("/b.png")};
    std::string destination = platform::paths::join(platform::paths::documents(), "icons");
    std::vector<float> progress;
    // The progress block takes no thread for granted, so the list is locked while it grows.
    std::mutex progressMutex;
    bool hookCalled = false;
    auto result = KSFileDownloader::downloadFilesWithHrefsToDirAtPathWithTimeoutOnProgressCancel(
        links, destination, 10,
        [&](float rate) {
            std::lock_guard lock(progressMutex);
            progress.push_back(rate);
        },
        [&](KSFileDownloader::Canceller canceller) { hookCalled = bool(canceller); });
    EXPECT_TRUE(hookCalled);
    // Has to come before the lookups below: indexing the result with an absent link would add an
    // empty entry and look like a failed download.
    ASSERT_EQ(result.size(), 3u);
    EXPECT_FALSE(result[links[1]]);
    for (size_t i : {0u, 2u}) {
        ASSERT_TRUE(result[links[i]]);
        const std::string& path = *result[links[i]];
        // Each file sits in a folder of its own inside the destination, so two links ending in the
        // same name do not collide.
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(destination));
        EXPECT_EQ(readFile(path), "icon " + std::string(i == 0 ? "/a.png" : "/b.png"));
    }
    ASSERT_FALSE(progress.empty());
    // Progress reaches 1 although one link failed, so it measures links dealt with, not links that
    // succeeded.
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(filesUnder(scratchFolder()), 0u);
}

// The answers stop at 1000 of 2000 bytes, so no download can finish before the cancel. Six links
// with four running at a time leave two waiting, and both groups have to be stopped.
TEST(KSFileDownloader, TheCancellerStopsRunningAndWaitingLinks) {
    StreamingHTTPServer server([&](const StreamingRequest&) {
        StreamingAnswer answer = answerOf(200, {}, payload(2000));
        answer.holdAfter = 1000;
        return answer;
    });
    std::vector<std::string> links;
    for (int i = 0; i < 6; ++i)
        links.push_back(server.url("/f" + std::to_string(i)));
    KSFileDownloader::Canceller canceller;
    std::thread cancelling;
    auto result = KSFileDownloader::downloadFilesWithHrefsToDirAtPathWithTimeoutOnProgressCancel(
        links, platform::paths::documents(), 10, nullptr, [&](KSFileDownloader::Canceller c) {
            canceller = c;
            // The list call blocks until it is over, so the cancel has to come from another
            // thread, started while the hook hands over the canceller.
            cancelling = std::thread([&] {
                eventually([&] { return server.requests().size() == 4; });
                // Gives a fifth request time to show up if more than four links were allowed to
                // run at once.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                EXPECT_TRUE(canceller());
            });
        });
    // Needed before the locals it refers to go away; destroying a thread that is still joinable
    // would end the program.
    cancelling.join();
    // Four were running and end without a file; the two waiting never ran.
    EXPECT_EQ(result.size(), 4u);
    for (const auto& [link, path] : result)
        EXPECT_FALSE(path) << link;
    // Read after the call has returned: cancelling must not let the waiting links start in the
    // places that became free.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(filesUnder(scratchFolder()), 0u);
}

// A transfer that stops moving fails once the time-out has passed without a
// byte, however much came before; a failed synchronous download leaves no
// scratch folder behind (the caller gets no path to clear it by).
TEST(KSFileDownloader, AStalledOrBrokenTransferFailsInTimeAndLeavesNoFolder) {
    const std::string body = payload();
    constexpr double kTimeout = 0.5;
    // `answer` is a function because each case builds a fresh answer twice, once for the server
    // and once for the check of the received bytes.
    struct Case {
        const char* name;
        std::function<StreamingAnswer()> answer;
        int64_t code;
    };
    std::vector<Case> cases = {
        {"accepted, never answered",
         [] {
             StreamingAnswer answer;
             answer.silent = true;
             return answer;
         },
         net::URLErrorTimedOut},
        {"stalled in the body",
         [&] {
             StreamingAnswer answer = answerOf(200, {}, body);
             answer.holdAfter = 4000;
             return answer;
         },
         net::URLErrorTimedOut},
        {"closed in the body",
         [&] {
             // Announces 10000 bytes but carries 4000. The server's own length header is switched
             // off, since it would not give this false length; the early close then has to be seen
             // as a lost connection, not as a complete file.
             StreamingAnswer answer =
                 answerOf(200, {{"Content-Length", std::to_string(kSize)}}, body.substr(0, 4000));
             answer.sendContentLength = false;
             return answer;
         },
         net::URLErrorNetworkConnectionLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingHTTPServer server([&](const StreamingRequest&) { return c.answer(); });
        auto downloader = KSFileDownloader::downloaderWithURL(server.url("/file.bin"));
        int64_t received = 0;
        KSError error;
        // A steady clock is used so that a change of the system time cannot disturb the measured
        // wait.
        auto started = std::chrono::steady_clock::now();
        auto path = downloader->fileDownloadedWithTimeoutOnResponseReceivedData(
            kTimeout, nullptr, [&](int64_t, int64_t r, float) { received = r; }, &error);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_FALSE(path);
        EXPECT_EQ(error.domain(), net::URLErrorDomain);
        EXPECT_EQ(error.code(), c.code) << error.description();
        if (c.code == net::URLErrorTimedOut) {
            // The wait must be close to the time-out: between 0.45 and 1.5 seconds for 0.5. The
            // slack below covers timer accuracy, the second above a slow machine. A closed
            // connection is not timed, as it fails without waiting.
            EXPECT_GE(seconds, kTimeout * 0.9);
            EXPECT_LT(seconds, kTimeout + 1.0);
        }
        // Bytes that came before the failure were still reported, though no path is given. The
        // silent server sent none, so the count keeps its start value of 0.
        EXPECT_EQ(received, c.answer().silent ? 0 : 4000);
        // Frees the answer that is still being held, before the server is destroyed at the end of
        // the round.
        server.release();
        std::error_code ec;
        // Looks for folders too, which `filesUnder` would not count. For a missing scratch folder
        // `is_empty` gives false and sets the error code, so the second half accepts that case.
        EXPECT_TRUE(fs::is_empty(scratchFolder(), ec) || !fs::exists(scratchFolder()))
            << filesUnder(scratchFolder());
    }
}

// A download reported whole is on disk: the file's content, then its folder
// and the folders made for it, before the completion hears of it; a list of
// links syncs the folders it moves each file into before it answers.
TEST(KSFileDownloader, AFinishedDownloadIsOnDiskBeforeItIsReported) {
    const std::string body = payload();
    StreamingHTTPServer server([&](const StreamingRequest& r) { return rangedAnswer(r, body); });
    // Syncs and the final report can be recorded from different threads; the one list gives them a
    // common order.
    std::mutex mutex;
    std::vector<std::string> events;
    auto record = [&](const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    };
    // Gives the position of the first matching event, or -1 if it never happened.
    auto indexOf = [&](const std::string& event) {
        std::lock_guard lock(mutex);
        auto it = std::find(events.begin(), events.end(), event);
        return it == events.end() ? -1 : int(it - events.begin());
    };
    // Removes the observer on any way out, including a failed assertion. It is declared after the
    // list and the mutex, so it is destroyed before them and the observer cannot be left pointing
    // at dead locals.
    struct ObserverGuard {
        ~ObserverGuard() { KSFileSetSyncObserverForTesting(nullptr); }
    } guard;
    KSFileSetSyncObserverForTesting([&](const std::string& path) {
        // Paths are normalised so that they can be compared as plain strings with the ones built
        // below.
        record("sync " + fs::path(path).lexically_normal().string());
    });

    Recorder recorder;
    recorder.keep = true;
    auto downloader = KSFileDownloader::downloaderWithURL(server.url("/file.bin"));
    downloader->startDownloadWithTimeoutOnResponseReceivedDataCompletion(
        10, nullptr, nullptr,
        [&, completion = recorder.completionBlock()](const std::optional<std::string>& p,
                                                     bool paused, bool canceled, const KSError& e,
                                                     bool* stop) {
            // Recorded before the recorder's block runs, so this marks the moment the completion
            // is told of the file.
            record("report");
            completion(p, paused, canceled, e, stop);
        });
    ASSERT_TRUE(eventually([&] { return recorder.reportCount() == 1; }));
    ASSERT_TRUE(recorder.path);
    std::string folder = fs::path(*recorder.path).parent_path().string();
    // The expected order is file, its folder, the scratch folder, then the report. A folder's sync
    // makes the entry in it lasting, so it has to follow what it holds. As the first position must
    // be at least 0 and the others grow, a missing event fails too.
    int file = indexOf("sync " + *recorder.path);
    int own = indexOf("sync " + folder);
    int scratch = indexOf("sync " + scratchFolder());
    int report = indexOf("report");
    EXPECT_GE(file, 0);
    EXPECT_GT(own, file);
    EXPECT_GT(scratch, own);
    EXPECT_GT(report, scratch);
    EXPECT_EQ(recorder.content, body);
    downloader->clearFile();

    std::string destination = platform::paths::join(platform::paths::documents(), "icons");
    // The destination exists beforehand, so its sync is expected because a new folder is placed in
    // it, not because it was created itself.
    fs::create_directories(destination);
    auto result = KSFileDownloader::downloadFilesWithHrefsToDirAtPathWithTimeoutOnProgressCancel(
        {server.url("/icon.png")}, destination, 10, nullptr, nullptr);
    ASSERT_TRUE(result.begin()->second);
    std::string moved = *result.begin()->second;
    // Only the presence of these syncs is checked, not their order. Both are looked up after the
    // call has returned, so they happened before it answered.
    EXPECT_GE(indexOf("sync " + fs::path(moved).parent_path().string()), 0);
    EXPECT_GE(indexOf("sync " + destination), 0);
    EXPECT_EQ(readFile(moved), body);
}
