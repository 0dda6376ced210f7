/*
 * Checks how connections fed from a local source (a file, a block of memory or an input stream)
 * behave, plus one case of a URL connection that has nothing to load. A test usually builds a
 * connection, hands it a recording delegate, calls start() and compares the delegate's ordered
 * event strings, such as "data:524288" or "finish", with the expected list. The end event can
 * reach the delegate before the connection's status changes, so tests poll for the Ended status
 * before they reuse a connection. The synchronous path skips start() and returns data or fills in
 * an error directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "RecordingDelegate.h"
#include "foundation/net/KSLocalConnections.h"
#include "foundation/net/KSURLConnection.h"
#include "platform/Dispatch.h"
#include "support/TestHome.h"

using tervio::test::eventually;
using tervio::test::RecordingDelegate;

namespace {

// Creates a file of exactly the given size under the test home and returns its path. The stream is
// closed when the function returns, so the content is complete before a connection opens it. An
// existing file of the same name is overwritten, which lets several tests use "big.bin" or
// "small.bin".
std::string writeFile(const std::string& name, size_t size) {
    std::string path = tervio::test::testHome() + "/" + name;
    std::ofstream out(path, std::ios::binary);
    // The byte pattern repeats every 251 bytes, which does not divide the 524288-byte piece size:
    // the second piece starts at offset 200 of the pattern. Pieces that were swapped or delivered
    // twice would therefore fail a byte comparison.
    for (size_t i = 0; i < size; ++i)
        out.put(char(i * 31 % 251));
    return path;
}

// A caller's queue held up by its first operation until released, so
// deliveries pile up behind it.
struct BlockedQueue {
    std::shared_ptr<platform::OperationQueue> queue =
        platform::OperationQueue::create("test.blocked");
    // Declared after the queue and so destroyed before it. If open() was never called, destroying
    // the promise still makes the future ready and the waiting block returns.
    std::promise<void> release;
    BlockedQueue() {
        // The block owns its own share of the future through the shared pointer, so it does not
        // refer back to this struct while it waits.
        auto gate = std::make_shared<std::shared_future<void>>(release.get_future().share());
        queue->addOperationWithBlock([gate] { gate->wait(); });
    }
    // Call this at most once, since a second set_value() throws std::future_error.
    void open() { release.set_value(); }
};

} // namespace

TEST(KSFileConnection, DeliversAFileInPiecesOf512KiBThenFinishes) {
    std::string path = writeFile("big.bin", 1100000);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection = KSFileConnection::connectionWithFilePathDelegate(path, delegate);
    EXPECT_EQ(connection->delegateQueue()->name(), "com.kesora.queue.KSFileConnection");
    connection->start(); // returns once the whole file has been handed out
    ASSERT_TRUE(delegate->waitForEnd());
    // Two full pieces make 1048576 bytes, which leaves 1100000 - 1048576 = 51424 for the last one.
    EXPECT_EQ(delegate->events(),
              (std::vector<std::string>{"data:524288", "data:524288", "data:51424", "finish"}));
    EXPECT_EQ(connection->expectedContentLength(), 1100000);
    EXPECT_EQ(connection->receivedContentLength(), 1100000);
    auto bytes = delegate->bytes();
    std::ifstream in(path, std::ios::binary);
    // The empty braces become a default iterator, which marks the end of the stream, so the whole
    // file is read back for comparison.
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(
        eventually([&] { return connection->connectionStatus() == KSConnectionStatusEnded; }));
    EXPECT_FALSE(connection->isBusy());
    // The end of the run forgets the delegate.
    EXPECT_EQ(connection->delegate(), nullptr);
}

TEST(KSFileConnection, MissingFileFailsWithCodeZeroAndNothingElse) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection = KSFileConnection::connectionWithFilePathDelegate(
        tervio::test::testHome() + "/none.xml", delegate);
    connection->start();
    ASSERT_TRUE(delegate->waitForEnd());
    // The pause gives a stray event after the failure time to arrive; without it the comparison
    // below could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"fail:KSConnectionErrorDomain:0"}));
    EXPECT_TRUE(
        eventually([&] { return connection->connectionStatus() == KSConnectionStatusEnded; }));
    EXPECT_EQ(connection->error().code(), KSConnectionErrorCannotOpen);
}

TEST(KSFileConnection, NoDataReachesTheDelegateAfterCancel) {
    // The size gives four pieces, three full ones and one of 10 bytes, so plenty of data is still
    // to come when the first piece triggers the cancel.
    std::string path = writeFile("big.bin", 3 * KSFileConnection::kChunkSize + 10);
    auto delegate = std::make_shared<RecordingDelegate>();
    // Encodes both answers in one number: 1 means only the first cancel was accepted, 10 only the
    // second, 11 both and 0 neither. It is atomic because the callback may run on a different
    // thread from the test.
    std::atomic<int> cancelAnswers{0};
    delegate->onData = [&](KSConnection& connection, size_t index) {
        if (index == 0) {
            cancelAnswers += connection.cancel() ? 1 : 0;
            cancelAnswers += connection.cancel() ? 10 : 0; // a second cancel does nothing
        }
    };
    auto connection = KSFileConnection::connectionWithFilePathDelegate(path, delegate);
    connection->start();
    ASSERT_TRUE(delegate->waitForEnd());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The cancel takes the place of "finish" as the end event, so it also wakes waitForEnd().
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"data:524288", "cancel"}));
    EXPECT_EQ(cancelAnswers.load(), 1);
    EXPECT_TRUE(
        eventually([&] { return connection->connectionStatus() == KSConnectionStatusEnded; }));
}

TEST(KSFileConnection, RestartAfterTheFileWentAwayIsReported) {
    std::string path = writeFile("small.bin", 10);
    auto first = std::make_shared<RecordingDelegate>();
    auto connection = KSFileConnection::connectionWithFilePathDelegate(path, first);
    connection->start();
    ASSERT_TRUE(first->waitForEnd());
    // The new delegate must not be set before the first run is really over, because the end of a
    // run clears the delegate and could wipe out the new one.
    ASSERT_TRUE(
        eventually([&] { return connection->connectionStatus() == KSConnectionStatusEnded; }));
    // The path was good when the connection was made, so the failure below shows that the file is
    // opened anew for each run.
    std::remove(path.c_str());
    auto second = std::make_shared<RecordingDelegate>();
    connection->setDelegate(second);
    connection->start();
    ASSERT_TRUE(second->waitForEnd());
    EXPECT_EQ(second->events(), (std::vector<std::string>{"fail:KSConnectionErrorDomain:0"}));
    EXPECT_TRUE(
        eventually([&] { return connection->connectionStatus() == KSConnectionStatusEnded; }));
}

TEST(KSFileConnection, SynchronousDataAndClones) {
    std::string path = writeFile("small.bin", 1000);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection = KSFileConnection::connectionWithFilePathDelegate(path, delegate);
    KSError error;
    auto data = connection->synchronousData(&error);
    ASSERT_TRUE(data);
    EXPECT_FALSE(error);
    EXPECT_EQ(data->size(), 1000u);
    EXPECT_EQ(connection->receivedContentLength(), 1000);
    // No polling is needed here: the synchronous call has already ended the run when it returns,
    // and it reports nothing to the delegate.
    EXPECT_EQ(connection->connectionStatus(), KSConnectionStatusEnded);
    EXPECT_TRUE(delegate->events().empty());

    auto clone = std::dynamic_pointer_cast<KSFileConnection>(connection->cloneConnect());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->filePath(), path);
    // A synchronous run leaves the delegate in place, unlike a started one, so there is still a
    // delegate for the clone to take over.
    EXPECT_EQ(clone->delegate(), delegate);
    EXPECT_NE(clone->delegateQueue(), connection->delegateQueue()); // an own queue is not shared

    auto missing = KSFileConnection::connectionWithFilePathDelegate(path + ".none", nullptr);
    EXPECT_FALSE(missing->synchronousData(&error));
    EXPECT_EQ(error.domain(), KSConnectionErrorDomain);
    // The synchronous path reports a missing file as NoSource, whereas start() reports CannotOpen
    // for it.
    EXPECT_EQ(error.code(), KSConnectionErrorNoSource);
}

// The blocked queue holds back every delivery, so the cancel is certain to come after start() has
// returned and before the delegate has seen anything. cancel() answers true only for the first
// call during the run, and false before the start or when repeated.
TEST(KSDataConnection, CancelDropsDeliveriesAlreadyQueued) {
    BlockedQueue blocked;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto bytes = std::make_shared<const platform::Bytes>(100, 7);
    auto connection = std::make_shared<KSDataConnection>(bytes, delegate, blocked.queue);
    EXPECT_FALSE(connection->cancel()); // not running yet
    connection->start();
    EXPECT_EQ(connection->connectionStatus(), KSConnectionStatusRunning);
    EXPECT_TRUE(connection->cancel());
    EXPECT_FALSE(connection->cancel());
    blocked.open();
    ASSERT_TRUE(delegate->waitForEnd());
    // Draining the queue lets any delivery that was not dropped show up in the events before they
    // are compared.
    blocked.queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(connection->connectionStatus(), KSConnectionStatusEnded);
}

TEST(KSDataConnection, SynchronousDataIsTheVeryDataObject) {
    auto bytes = std::make_shared<const platform::Bytes>(platform::Bytes{1, 2, 3});
    auto connection = KSDataConnection::connectionWithDataNoCopyDelegate(bytes, nullptr);
    KSError error;
    // This compares shared pointers, not contents, so an equal copy of the bytes would fail.
    EXPECT_EQ(connection->synchronousData(&error), bytes);
    EXPECT_EQ(connection->expectedContentLength(), 3);
    EXPECT_EQ(connection->receivedContentLength(), 3);
    EXPECT_EQ(connection->connectionStatus(), KSConnectionStatusEnded);

    // Null data is accepted at construction and only fails on use. The failed synchronous call
    // does not stop a later start(), which reports its failure through the delegate.
    auto none = KSDataConnection::connectionWithDataNoCopyDelegate(nullptr, nullptr);
    EXPECT_FALSE(none->synchronousData(&error));
    EXPECT_EQ(error.code(), KSConnectionErrorNoSource);
    auto delegate = std::make_shared<RecordingDelegate>();
    none->setDelegate(delegate);
    none->start();
    ASSERT_TRUE(delegate->waitForEnd());
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"fail:KSConnectionErrorDomain:4"}));
}

TEST(KSDataConnection, ADelegateThatAnswersNothingStillSeesTheEnd) {
    // Overrides nothing, so it relies on the default bodies of the delegate callbacks. With no
    // events to record, the status is the only sign that the run ended.
    struct Silent : KSConnectionDelegate {};
    auto delegate = std::make_shared<Silent>();
    auto bytes = std::make_shared<const platform::Bytes>(10, 1);
    // The second pass runs with no delegate at all, and the streamed flag tells which pass failed.
    for (bool withDelegate : {true, false}) {
        auto connection = KSDataConnection::connectionWithDataNoCopyDelegate(
            bytes,
            withDelegate ? std::static_pointer_cast<KSConnectionDelegate>(delegate) : nullptr);
        connection->start();
        EXPECT_TRUE(eventually([&] {
            return connection->connectionStatus() == KSConnectionStatusEnded;
        })) << withDelegate;
    }
}

TEST(KSDataConnection, KeepsItselfAndItsDelegateAliveWhileRunning) {
    BlockedQueue blocked;
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<RecordingDelegate> weakDelegate = delegate;
    std::weak_ptr<KSDataConnection> weakConnection;
    {
        // The inner scope drops the test's only strong pointer to the connection while its
        // deliveries are still stuck behind the gate. From then on, only the run itself can keep
        // the connection and its delegate alive.
        auto connection = std::make_shared<KSDataConnection>(
            std::make_shared<const platform::Bytes>(5, 5), delegate, blocked.queue);
        weakConnection = connection;
        connection->start();
    }
    delegate.reset();
    EXPECT_FALSE(weakConnection.expired());
    EXPECT_FALSE(weakDelegate.expired());
    blocked.open();
    blocked.queue->waitUntilAllOperationsAreFinished();
    // Polled because the last references may be let go slightly after the queue has run its
    // operations. Expiry of both pointers also shows that the run leaves no ownership cycle
    // behind.
    EXPECT_TRUE(eventually([&] { return weakConnection.expired() && weakDelegate.expired(); }));
}

TEST(KSInputStreamConnection, ReadsTheStreamInPiecesOnTheMainRunLoop) {
    platform::Bytes content(10000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = uint8_t(i);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection = KSInputStreamConnection::connectionWithInputStreamDelegate(
        platform::InputStream::inputStreamWithData(content), delegate);
    EXPECT_EQ(connection->cloneConnect(), nullptr);
    connection->start();
    // Reading happens on the main run loop, so the test has to run that loop itself until "finish"
    // is recorded. The empty check must come first, because back() on an empty vector is
    // undefined.
    ASSERT_TRUE(platform::RunLoop::runMainUntil(
        [&] { return !delegate->events().empty() && delegate->events().back() == "finish"; }, 10));
    // Pieces are at most 4096 bytes here, far smaller than for files: 10000 - 2 * 4096 = 1808
    // remain for the last one.
    EXPECT_EQ(delegate->events(),
              (std::vector<std::string>{"data:4096", "data:4096", "data:1808", "finish"}));
    EXPECT_EQ(delegate->bytes(), content);
    // A stream runs once.
    auto again = std::make_shared<RecordingDelegate>();
    ASSERT_TRUE(
        eventually([&] { return connection->connectionStatus() == KSConnectionStatusEnded; }));
    connection->setDelegate(again);
    connection->start();
    ASSERT_TRUE(again->waitForEnd());
    EXPECT_EQ(again->events(), (std::vector<std::string>{"fail:KSConnectionErrorDomain:4"}));
}

TEST(KSInputStreamConnection, SynchronousDataAndStreamsThatCannotConnect) {
    platform::Bytes content(5000, 9);
    auto connection = KSInputStreamConnection::connectionWithInputStreamDelegate(
        platform::InputStream::inputStreamWithData(content), nullptr);
    KSError error;
    auto data = connection->synchronousData(&error);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, content);
    EXPECT_EQ(connection->receivedContentLength(), 5000);

    // A stream that someone else has already opened is refused with NoSource, even though its data
    // is still unread.
    auto opened = platform::InputStream::inputStreamWithData(content);
    opened->open();
    auto refused = KSInputStreamConnection::connectionWithInputStreamDelegate(opened, nullptr);
    EXPECT_FALSE(refused->synchronousData(&error));
    EXPECT_EQ(error.code(), KSConnectionErrorNoSource);

    auto missing = KSInputStreamConnection::connectionWithInputStreamDelegate(
        platform::InputStream::inputStreamWithFileAtPath(tervio::test::testHome() + "/none"),
        nullptr);
    EXPECT_FALSE(missing->synchronousData(&error));
    // An unopened stream is accepted, so the failure comes from opening it, and the caller gets an
    // error in the POSIX domain instead of the connection's own.
    EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
}

// Making the connection still succeeds. The lack of a URL shows only on use, as a null clone and
// as a synchronous load that returns nothing and sets NoSource.
TEST(KSURLConnection, CannotBeClonedWithoutURL) {
    auto connection = KSURLConnection::connectionWithURLTimeoutDelegate("", 5, nullptr);
    EXPECT_EQ(connection->cloneConnect(), nullptr);
    KSError error;
    EXPECT_FALSE(connection->synchronousData(&error));
    EXPECT_EQ(error.code(), KSConnectionErrorNoSource);
}
