// Two devices as two processes: the test's panel here, the other device's
// panel (or a bare session) in a child process of this same program, which
// runs the test "WirelessPeerChild.Run" in the role given by the
// environment. Both meet in the peer directory the test names. The child
// writes what it saw as lines to a log file; a file next to it tells it to
// go on or to stop.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/peer/MCNearbyService.h"
#include "http/peer/MCPeerSocket.h"
#include "http/peer/MCPeerWire.h"
#include "platform/Clock.h"
#include "support/NavigationScreenTest.h"
#include "support/PeerRawClient.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/panel/TRProgressPanel.h"
#include "webshare/wireless/TRWirelessDevicePanelController.h"

// Under the address sanitizer its allocator counts the bytes the program
// holds, apart from its own red zones and shadow.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
// The value 1 makes hold() log the allocator's count of live bytes and makes the idle connection
// test check that figure as well as the resident size. It needs a compiler that knows
// __has_feature and a build with the address sanitizer; otherwise the fallback below picks 0.
#define TERVIO_PEER_TEST_HEAP_COUNTED 1
#endif
#endif
#ifndef TERVIO_PEER_TEST_HEAP_COUNTED
#define TERVIO_PEER_TEST_HEAP_COUNTED 0
#endif

// spawnChild() copies this whole environment into the child's, which is how the peer directory set
// in SetUp() reaches the other process.
extern char** environ;

namespace fs = std::filesystem;
using platform::MCPeerID;

namespace {

// The longest any child or wait of these tests runs, in seconds.
constexpr double kPeerProcessLimit = 60;

// An unset variable and an empty one read the same. Run depends on it: an empty role means that no
// parent started this process.
std::string peerProcessEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The error code overload turns a failed lookup into "not there" instead of an exception, so this
// can be polled for files the other process has yet to make.
bool peerProcessFileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A substring match, so a caller can look for just the device name or just the fixed part of a
// request. Alerts without a message are passed over, and the first match in the order of the
// visible alerts wins.
KSPopAlertController::Ptr peerProcessAlertSaying(const std::string& text) {
    for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
        if (alert->alertMessage() && alert->alertMessage()->find(text) != std::string::npos)
            return alert;
    return nullptr;
}

// Presses the alert's button of that title; false when it has none.
bool peerProcessPress(const KSPopAlertController::Ptr& alert, const std::string& title) {
    // A null alert, or one with no view yet, counts as not pressed. runPanel() builds on that: it
    // keeps trying on later turns until a press has really been made.
    auto* view = alert ? static_cast<KSPopAlertView*>(alert->viewIfLoaded().get()) : nullptr;
    if (!view)
        return false;
    for (const auto& button : view->buttons())
        if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
            // Goes through the control event a finger would raise, so the alert's own button
            // handling runs and not a shortcut past it.
            button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
            return true;
        }
    return false;
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The generator
// yields 8 bytes at a time and the last copy is cut to fit: for 3 MiB + 5 bytes the final pass
// copies 5.
std::string peerProcessRandomBytes(size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (size_t at = 0; at < size; at += 8) {
        uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, std::min<size_t>(8, size - at));
    }
    return bytes;
}

// What both sides share: a screen that has to be driven by hand while another process works in
// real time. Waiting in these tests therefore means polling a condition through driveFor(), not
// blocking.
class WirelessPeerProcessBase : public NavigationScreenTest {
protected:
    // Moves the screens on, then sleeps for a moment of real time so that the session's threads
    // and the other process get to run between two looks at a condition.
    void drive() {
        driver->advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Drives the screens until the condition holds or the limit passes.
    bool driveFor(const std::function<bool()>& condition, double limit = kPeerProcessLimit) {
        // The condition is tested before the first step, so one that already holds costs no time.
        // It may also store what it found in the caller's variables, as several callers do with a
        // peer or a port.
        double start = platform::monotonicSeconds();
        while (!condition()) {
            // Past the limit the condition is asked one last time, and that answer is returned, so
            // a change arriving at the very end still counts.
            if (platform::monotonicSeconds() - start > limit)
                return condition();
            drive();
        }
        return true;
    }
};

// --- The child's side.

class WirelessPeerChild : public WirelessPeerProcessBase {
protected:
    // The file is opened, appended to and closed for each line, so a line is there for the parent
    // to read as soon as this returns.
    void log(const std::string& line) { std::ofstream(out_, std::ios::app) << line << "\n"; }
    // The parent speaks by creating a file named after the log, such as child-0.quit for the word
    // "quit". The file stays, so a word once told remains told.
    bool told(const std::string& word) { return peerProcessFileExists(out_ + "." + word); }

    // A bare session that finds the receiver and pushes a file to it
    // without any request: what a hostile device would do.
    void push() {
        // Both the browser's and the session's delegate. It invites whatever peer it finds, and
        // records the one that connects under the mutex, because the callbacks may run on another
        // thread than the loop in driveFor().
        struct Pusher : platform::MCSessionDelegate, platform::MCNearbyServiceBrowserDelegate {
            std::shared_ptr<platform::MCSession> session;
            std::mutex mutex;
            std::shared_ptr<MCPeerID> connected;
            void browserFoundPeer(platform::MCNearbyServiceBrowser& b,
                                  const std::shared_ptr<MCPeerID>& p) override {
                b.invitePeerToSession(p, session, 30);
            }
            void sessionPeerDidChangeState(platform::MCSession&, const std::shared_ptr<MCPeerID>& p,
                                           platform::MCSessionState state) override {
                std::lock_guard lock(mutex);
                if (state == platform::MCSessionState::Connected)
                    connected = p;
            }
        };
        auto me = std::make_shared<MCPeerID>(peerProcessEnv("TERVIO_PEER_CHILD_NAME"));
        auto pusher = std::make_shared<Pusher>();
        pusher->session = platform::MCSession::create(me);
        pusher->session->setDelegate(pusher);
        // The service type under which a receiving panel advertises itself; the flood tests look
        // for the same one in the peer directory.
        auto browser = platform::MCNearbyServiceBrowser::create(me, "hv-wi-recv");
        browser->setDelegate(pusher);
        browser->startBrowsingForPeers();
        std::shared_ptr<MCPeerID> peer;
        // The peer is copied out under the lock while polling, so the code after this uses its own
        // pointer and needs no lock. A failed assertion leaves push() at once, and the parent then
        // misses the "pushed" line.
        ASSERT_TRUE(driveFor([&] {
            std::lock_guard lock(pusher->mutex);
            peer = pusher->connected;
            return peer != nullptr;
        }));
        log("connected");
        // Result and mutex live on the heap and are shared with the completion block: should the
        // wait below give up first, a late call of the block still writes to live memory.
        auto result = std::make_shared<std::optional<int64_t>>();
        auto mutex = std::make_shared<std::mutex>();
        // The name given to the file climbs two folders. Joined to a folder inside the test's
        // inbox, as in inbox/x/../../pushed, it would land beside the inbox, which is where the
        // test checks that nothing has appeared.
        pusher->session->sendResourceAtPathWithNameToPeer(peerProcessEnv("TERVIO_PEER_CHILD_FILE"),
                                                          "../../pushed", peer,
                                                          [result, mutex](const KSError& error) {
                                                              std::lock_guard lock(*mutex);
                                                              *result = error ? error.code() : 0;
                                                          });
        ASSERT_TRUE(driveFor([&] {
            std::lock_guard lock(*mutex);
            return result->has_value();
        }));
        // A 0 here stands for a transfer that ended without error, so the parent takes "pushed 0"
        // as delivered and another number as refused.
        log("pushed " + std::to_string(**result));
        // Browsing stops before the session closes, so that a peer found late is not invited into
        // a session on its way out.
        browser->stopBrowsingForPeers();
        pusher->session->disconnect();
    }

    // A sender at the message level, as a device of the same id each time:
    // it asks, leaves when told, then comes back and pushes its file
    // without asking again.
    void requestLeavePush() {
        // One life of the device: its session and the peer it connected to. join() makes a fresh
        // one for each visit, so nothing of the first connection is carried over but the id.
        struct Device : platform::MCSessionDelegate, platform::MCNearbyServiceBrowserDelegate {
            std::shared_ptr<platform::MCSession> session;
            std::mutex mutex;
            std::shared_ptr<MCPeerID> connected;
            void browserFoundPeer(platform::MCNearbyServiceBrowser& b,
                                  const std::shared_ptr<MCPeerID>& p) override {
                b.invitePeerToSession(p, session, 30);
            }
            void sessionPeerDidChangeState(platform::MCSession&, const std::shared_ptr<MCPeerID>& p,
                                           platform::MCSessionState state) override {
                std::lock_guard lock(mutex);
                if (state == platform::MCSessionState::Connected)
                    connected = p;
            }
        };
        // The id is fixed at 32 times 'd', and both visits use this one object. The receiver thus
        // meets the same device again on a new connection, which is the point of the role: an old
        // request must not speak for a new visit.
        auto me = std::make_shared<MCPeerID>(peerProcessEnv("TERVIO_PEER_CHILD_NAME"),
                                             std::string(32, 'd'));
        // Sets up a new session and browser and waits for the receiver to connect. It answers null
        // on a timeout, and uses EXPECT because a fatal assertion cannot be used in a lambda that
        // returns a value; the callers assert on the peer instead.
        auto join = [&](std::shared_ptr<Device>& device,
                        std::shared_ptr<platform::MCNearbyServiceBrowser>& browser) {
            device = std::make_shared<Device>();
            device->session = platform::MCSession::create(me);
            device->session->setDelegate(device);
            browser = platform::MCNearbyServiceBrowser::create(me, "hv-wi-recv");
            browser->setDelegate(device);
            browser->startBrowsingForPeers();
            std::shared_ptr<MCPeerID> peer;
            EXPECT_TRUE(driveFor([&] {
                std::lock_guard lock(device->mutex);
                peer = device->connected;
                return peer != nullptr;
            }));
            return peer;
        };
        std::shared_ptr<Device> device;
        std::shared_ptr<platform::MCNearbyServiceBrowser> browser;
        auto peer = join(device, browser);
        ASSERT_TRUE(peer);
        // The message that asks to pass a file: its third byte is 1 for a request, where the flood
        // test below sends 2 to take one back.
        ASSERT_TRUE(
            device->session->sendDataToPeers({'H', 'V', 1, 0, 0, 0, 0, 0}, {peer}, nullptr));
        log("requested");
        // The device stays until told, so the test can first see the request's alert and note
        // which peer it belongs to.
        ASSERT_TRUE(driveFor([&] { return told("leave"); }));
        browser->stopBrowsingForPeers();
        device->session->disconnect();
        // The old session and browser are let go before "left" is logged, so join() later starts
        // from nothing.
        device.reset();
        browser.reset();
        log("left");
        // The return waits for its own word: the test first makes sure that the alert of the first
        // visit has closed.
        ASSERT_TRUE(driveFor([&] { return told("push"); }));
        peer = join(device, browser);
        ASSERT_TRUE(peer);
        log("back");
        auto result = std::make_shared<std::optional<int64_t>>();
        auto mutex = std::make_shared<std::mutex>();
        // No request goes out on this second connection; the file is sent straight away, and the
        // code it ends with tells the parent whether it was taken.
        device->session->sendResourceAtPathWithNameToPeer(peerProcessEnv("TERVIO_PEER_CHILD_FILE"),
                                                          "file", peer,
                                                          [result, mutex](const KSError& error) {
                                                              std::lock_guard lock(*mutex);
                                                              *result = error ? error.code() : 0;
                                                          });
        ASSERT_TRUE(driveFor([&] {
            std::lock_guard lock(*mutex);
            return result->has_value();
        }));
        log("pushed " + std::to_string(**result));
        browser->stopBrowsingForPeers();
        device->session->disconnect();
    }

    // A bare listener that keeps every connection and reads what comes, as
    // a session reads: what an idle connection costs, and nothing more.
    void hold() {
        // Asks for more after each read, so a connection always has a read pending, as it would in
        // a session. The counter is atomic because the queue raises it while the loop in hold()
        // looks at it.
        struct Reader : platform::MCPeerSocketDelegate {
            std::atomic<size_t> reads{0};
            void peerSocketDidReadData(platform::MCPeerSocket& s, platform::Bytes) override {
                ++reads;
                s.readData(0);
            }
        };
        auto reader = std::make_shared<Reader>();
        auto queue = platform::DispatchQueue::createSerial("test.peer.hold");
        // The accept block captures the mutex and the list by reference. Both are declared before
        // the listener, so they outlive it when the function ends.
        std::mutex mutex;
        std::vector<std::shared_ptr<platform::MCPeerSocket>> held;
        auto listener = platform::MCPeerListener::listenOnLoopback(
            [&](std::shared_ptr<platform::MCPeerSocket> socket) {
                // The delegate is set before the first read is asked for, so that the data has
                // somewhere to go. Keeping the socket in the list is what holds the connection
                // open.
                socket->setDelegateAndQueue(reader, queue);
                socket->readData(0);
                std::lock_guard lock(mutex);
                held.push_back(std::move(socket));
            },
            nullptr);
        ASSERT_TRUE(listener);
        // The listener picks its own port and puts nothing in the peer directory, so this line is
        // how the test learns where to connect.
        log("port " + std::to_string(listener->port()));
        size_t reported = 0;
        // Logs on a change of the count and not per read: several reads within 20 ms give one line
        // with the latest total. The parent therefore waits for "at least" a number, not for an
        // exact one.
        while (!told("quit")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (reader->reads != reported) {
                reported = reader->reads;
#if TERVIO_PEER_TEST_HEAP_COUNTED
                // Written before the "read" line on purpose: a parent that has seen the read count
                // can rely on finding a heap figure already in the log.
                log("heap " + std::to_string(__sanitizer_get_current_allocated_bytes()));
#endif
                log("read " + std::to_string(reported));
            }
        }
        listener->close();
    }

    // Plays a user at the panel. Each turn it drives the screens, logs what changed since the turn
    // before, and makes the moves its role calls for. It ends when the panel's block is called,
    // when the parent says "quit", or at the time limit.
    void runPanel(const std::string& role) {
        bool done = false;
        std::optional<std::string> path;
        KSError error;
        // Called from within drive(), and captures this function's locals by reference. That is
        // why an unfinished panel is closed at the end, before those locals go.
        auto block = [&](const std::optional<std::string>& p, const KSError& e) {
            done = true;
            path = p;
            error = e;
        };
        // The start of the role decides the side: "receive-accept", "receive-decline" and
        // "receive-watch" open the receiving panel, while "send-pick" and "send-withdraw" open the
        // sending one with the file from the environment.
        std::shared_ptr<TRWirelessDevicePanelController> panel =
            role.rfind("receive", 0) == 0
                ? TRWirelessDevicePanelController::receiverPanelWithCompletionBlock(block)
                : TRWirelessDevicePanelController::senderPanelWithFilePathCompletionBlock(
                      peerProcessEnv("TERVIO_PEER_CHILD_FILE"), block);
        ASSERT_TRUE(panel);
        if (std::string folder = peerProcessEnv("TERVIO_PEER_CHILD_RECEIVE_DIR"); !folder.empty())
            panel->session()->setReceiveDirectory(folder);
        root->showChildViewControllerAnimatedCompletion(panel, false, nullptr);
        // Each move is made once, and these flags remember it. The role "receive-watch" sets none
        // of the answering ones: it leaves the alerts alone and just reports.
        bool listed = false, picked = false, answered = false, withdrew = false, failed = false,
             dropped = false;
        size_t peerCount = 0, alertCount = 0;
        std::set<std::string> connected;
        double start = platform::monotonicSeconds();
        while (!done && !told("quit") && platform::monotonicSeconds() - start < kPeerProcessLimit) {
            drive();
            const auto& peers = panel->listPeers();
            // Each device listed as connected, each time it connects again,
            // with its id; how many are listed, how many connected.
            std::set<std::string> nowConnected;
            // Compares this turn's connected ids with those of the last turn. An id that drops out
            // and comes back is logged as "listed" again, which the long names test counts on to
            // tell one panel's visit from the next.
            for (const auto& peer : peers)
                if (panel->isPeerConnected(*peer)) {
                    nowConnected.insert(peer->idText());
                    if (!connected.count(peer->idText()))
                        log("listed " + peer->displayName() + " " + peer->idText());
                }
            // Goes by the number alone, so one device replacing another within a single turn gives
            // a new "listed" line but no "connected" line.
            if (nowConnected.size() != connected.size())
                log("connected " + std::to_string(nowConnected.size()));
            connected = std::move(nowConnected);
            listed = listed || !connected.empty();
            // Counts rows whether connected or not, so it can differ from the "connected" figure.
            // The cap test compares this number with the connections that were answered.
            if (peers.size() != peerCount) {
                peerCount = peers.size();
                log("peers " + std::to_string(peerCount));
            }
            // Alerts alive (shown, or going away).
            if (KSPopAlertController::currentVisibleAlerts().size() != alertCount) {
                // Both counts start at 0, so "alerts 0" is not logged until an alert has been up
                // and gone. The request flood test uses those lines to know that an alert has come
                // and closed.
                alertCount = KSPopAlertController::currentVisibleAlerts().size();
                log("alerts " + std::to_string(alertCount));
            }
            if (!answered && (role == "receive-accept" || role == "receive-decline")) {
                auto request = peerProcessAlertSaying(" wants to pass a file");
                // Stays false while no request is up or its button cannot be pressed yet, so the
                // attempt is repeated on the next turn. "answered" is logged for a press that
                // really happened.
                answered =
                    peerProcessPress(request, localized(role == "receive-accept"
                                                            ? "Wireless_Accept_Connect_Request"
                                                            : "Wireless_Decline_Connect_Request"));
                if (answered)
                    log("answered");
            }
            // Waits until some device has connected, since picking a row that is not connected
            // invites the device again instead of sending a request.
            if (!picked && listed && (role == "send-pick" || role == "send-withdraw")) {
                picked = true;
                panel->tableViewDidSelectRowAtIndexPath(
                    *panel->tableView(), platform::IndexPath::indexPathForRowInSection(0, 0));
                log("requested");
            }
            // The request is taken back on the parent's "go", which gives the test time to see the
            // alert on its own side before it must vanish.
            if (role == "send-withdraw" && picked && !withdrew && told("go") &&
                panel->currentAlertView()) {
                withdrew = peerProcessPress(panel->currentAlertView(),
                                            KSPopAlertController::defaultCancelButtonTitle());
                if (withdrew)
                    log("withdrew");
            }
            // Cuts the session under the panel while the panel stays open, so this device can
            // still be found but is no longer connected.
            if (!dropped && told("drop")) {
                dropped = true;
                panel->session()->disconnect();
                log("dropped");
            }
            if (!failed && peerProcessAlertSaying(localized("Wireless_Send_Failed"))) {
                failed = true;
                log("sendfailed");
            }
        }
        // The received file is copied beside the log before the "result" line is written, so a
        // parent that has seen the line can read the copy. A missing path is written as "-",
        // giving for instance "result - 5" for a block called with error code 5 and no path.
        if (done) {
            if (path && role.rfind("receive", 0) == 0)
                fs::copy_file(*path, out_ + ".received", fs::copy_options::overwrite_existing);
            log("result " + path.value_or("-") + " " + std::to_string(error.code()));
        } else {
            // Stopped by "quit" or by the limit: the panel is closed and given a second of screen
            // time to finish, so that it leaves the peer directory and its sessions in an orderly
            // way.
            panel->clickCloseButton();
            driver->advance(1);
        }
    }

    std::string out_ = peerProcessEnv("TERVIO_PEER_CHILD_OUT");
};

// The entry point of the child process, listed among the ordinary tests. In a normal run of the
// program no role is set and it skips itself; started by spawnChild(), it is the one test the
// filter lets through.
TEST_F(WirelessPeerChild, Run) {
    const std::string role = peerProcessEnv("TERVIO_PEER_CHILD_ROLE");
    if (role.empty())
        GTEST_SKIP() << "the other device of the peer process tests, run by them";
    std::string name = peerProcessEnv("TERVIO_PEER_CHILD_NAME");
    // The provider is shared by all panels of the process, so it is set before any is made and
    // taken back at the end. It holds its own copy of the name.
    TRWirelessDevicePanelController::setDeviceNameProvider([name] { return name; });
    if (role == "push")
        push();
    else if (role == "request-leave-push")
        requestLeavePush();
    else if (role == "hold")
        hold();
    else
        runPanel(role);
    TRWirelessDevicePanelController::setDeviceNameProvider(nullptr);
}

// --- The test's side.

// Many TLS connections to one port, each saying a hello of its own device
// (or only connecting): what one hostile local process can open. Each
// ends closed by the other side or answered.
class PeerFlood : public platform::MCPeerSocketDelegate,
                  public std::enable_shared_from_this<PeerFlood> {
public:
    // The object must be owned by a shared pointer, or weak_from_this() hands the sockets no
    // delegate. A connection that could not be opened is skipped, so callers compare opened() with
    // the number they asked for.
    void open(uint16_t port, size_t count, const std::string& serviceType, bool hello) {
        for (size_t i = 0; i < count; ++i) {
            auto socket = platform::MCPeerSocket::connectToLoopbackPort(port, weak_from_this(),
                                                                        queue_, nullptr);
            if (!socket)
                continue;
            if (hello) {
                char id[33];
                // Gives each device of this call its own id of 32 hex digits, the first being 31
                // zeros and a 1; the 33rd byte holds the terminator. The numbering starts over
                // with each call, so batches repeat ids.
                std::snprintf(id, sizeof id, "%032zx", i + 1);
                socket->writeData(platform::MCPeerEncodeFrame(
                                      platform::MCPeerFrameType::Hello,
                                      platform::MCPeerEncodeHello(
                                          {id, "Flood " + std::to_string(i), serviceType})),
                                  0);
            }
            // Without a pending read an answer from the other side would not be delivered, and
            // answered() would stay short.
            socket->readData(0);
            std::lock_guard lock(mutex_);
            sockets_.push_back(std::move(socket));
        }
    }
    size_t opened() const {
        std::lock_guard lock(mutex_);
        return sockets_.size();
    }
    // Connections the other side closed, and those it answered.
    size_t closed() const {
        // closed() and answered() do not overlap, as a disconnect takes the socket out of the
        // answered set. When their sum reaches the number opened, the fate of each connection is
        // known.
        std::lock_guard lock(mutex_);
        return closed_.size();
    }
    size_t answered() const {
        std::lock_guard lock(mutex_);
        return answered_.size();
    }
    void closeAll() {
        // The lock is held while disconnecting and the disconnect callback takes it too. The mutex
        // is not recursive, so those callbacks have to arrive on queue_ and not from inside this
        // loop.
        std::lock_guard lock(mutex_);
        for (auto& socket : sockets_)
            socket->disconnect();
    }

    void peerSocketDidReadData(platform::MCPeerSocket& socket, platform::Bytes) override {
        std::lock_guard lock(mutex_);
        // A set, so a connection that gets several answers counts once.
        answered_.insert(&socket);
    }
    void peerSocketDidDisconnectWithError(platform::MCPeerSocket& socket, const KSError&) override {
        std::lock_guard lock(mutex_);
        // A connection first answered and then dropped ends up as closed alone, so answered()
        // tells how many the other side is keeping.
        closed_.insert(&socket);
        answered_.erase(&socket);
    }

private:
    std::shared_ptr<platform::DispatchQueue> queue_ =
        platform::DispatchQueue::createSerial("test.peer.flood");
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<platform::MCPeerSocket>> sockets_;
    // Plain pointers serve as identities here. They stay unique because sockets_ keeps each opened
    // socket alive as long as this object, so no address is used twice.
    std::set<platform::MCPeerSocket*> closed_;
    std::set<platform::MCPeerSocket*> answered_;
};

struct PeerProcessResult {
    // Tells a block that was called with nothing from one that was not called, which path and
    // error alone could not.
    bool called = false;
    std::optional<std::string> path;
    KSError error;
};

// The parent's fixture. It owns the panels shown in this process and the child processes, and its
// helpers read the children's logs. Panels opened through show() and children started here are
// cleaned up in TearDown() even when an assertion ends a test early.
class WirelessPeerProcessTest : public WirelessPeerProcessBase {
protected:
    void SetUp() override {
        WirelessPeerProcessBase::SetUp();
        // The directory lies in the test's own home, so devices of another test are not found. It
        // has to be in the environment before a panel is shown or a child is started, since the
        // child gets a copy.
        peers_ = tervio::test::testHome() + "/peers";
        setenv("TERVIO_PEER_DIRECTORY", peers_.c_str(), 1);
        // Reads deviceName_ at the time of the call, so a test can change the name between two
        // panels.
        TRWirelessDevicePanelController::setDeviceNameProvider([this] { return deviceName_; });
    }
    void TearDown() override {
        // The order matters: the panels close while their sessions can still end normally, the
        // children are then killed and waited for so that none lingers, and the provider, which
        // points to this fixture, is removed before the fixture goes.
        for (auto& panel : panels_)
            panel->clickCloseButton();
        driver->advance(1);
        panels_.clear();
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        TRWirelessDevicePanelController::setDeviceNameProvider(nullptr);
        unsetenv("TERVIO_PEER_DIRECTORY");
        WirelessPeerProcessBase::TearDown();
    }

    // Starts the other device; answers the path of its log.
    std::string spawnChild(const std::string& role, const std::string& name,
                           const std::string& file = "", const std::string& receiveDir = "",
                           bool measured = false) {
        // The number of children so far makes the name, child-0 and then child-1, so two children
        // running side by side write to separate logs. Their position in children_ is the index
        // that childEnded() and childRSSKiB() take.
        std::string out = tervio::test::testHome() + "/child-" + std::to_string(children_.size());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        // A child whose memory is measured gives back what it frees: the
        // sanitizer's quarantine would count freed bytes as held.
        if (measured) {
            // Options already in the environment are kept and the new ones are put behind them,
            // because the sanitizer lets a later setting override an earlier one.
            auto asan = std::find_if(env.begin(), env.end(), [](const std::string& e) {
                return e.rfind("ASAN_OPTIONS=", 0) == 0;
            });
            if (asan == env.end())
                env.push_back("ASAN_OPTIONS=quarantine_size_mb=0");
            else
                *asan += ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
        }
        env.push_back("TERVIO_PEER_CHILD_ROLE=" + role);
        env.push_back("TERVIO_PEER_CHILD_NAME=" + name);
        env.push_back("TERVIO_PEER_CHILD_OUT=" + out);
        env.push_back("TERVIO_PEER_CHILD_FILE=" + file);
        env.push_back("TERVIO_PEER_CHILD_RECEIVE_DIR=" + receiveDir);
        // The pointers lead into the strings of env, so env must not change from here until the
        // spawn is done. The list ends with a null pointer, as posix_spawn needs to find its end.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // The link names the program now running, so the child is the same build whatever path or
        // working directory the tests were started from.
        std::string exe = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=WirelessPeerChild.Run";
        char* argv[] = {exe.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's own test output goes to a file beside its log, with its errors joined to it,
        // so it does not mix with the parent's report and can be read after a failure.
        posix_spawn_file_actions_addopen(&actions, 1, (out + ".stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        // A failed spawn must not leave a pid of 0 to kill: that would be
        // our whole process group.
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0 || pid <= 0)
            ADD_FAILURE() << "could not start the other device";
        else
            children_.push_back(pid);
        posix_spawn_file_actions_destroy(&actions);
        // The path is returned even when the spawn failed. The failure is already recorded, and
        // waits on that log then simply find nothing.
        return out;
    }
    // Matches the start of a line, so "listed Field laptop" holds whatever id follows. A log that
    // does not exist yet has no lines and reads as "not said", which lets callers poll from the
    // moment of the spawn.
    static bool childSaid(const std::string& out, const std::string& line) {
        std::ifstream in(out);
        std::string got;
        while (std::getline(in, got))
            if (got.rfind(line, 0) == 0)
                return true;
        return false;
    }
    // The first line with the prefix, whole; childNumber() takes the last one instead.
    static std::string childLine(const std::string& out, const std::string& prefix) {
        std::ifstream in(out);
        std::string got;
        while (std::getline(in, got))
            if (got.rfind(prefix, 0) == 0)
                return got;
        return "";
    }
    // Does not block. The call that finds the child ended also reaps it, so it answers true once
    // for a child and false afterwards; use it as the end of a wait, not as a lasting state.
    bool childEnded(size_t index) {
        int status = 0;
        return index < children_.size() &&
               ::waitpid(children_[index], &status, WNOHANG) == children_[index];
    }

    std::shared_ptr<TRWirelessDevicePanelController>
    show(std::shared_ptr<TRWirelessDevicePanelController> panel,
         const std::string& receiveDir = "") {
        // The folder is set before the panel is shown, so it is in place before a device can
        // connect and send. The half second lets the panel finish appearing.
        if (!receiveDir.empty())
            panel->session()->setReceiveDirectory(receiveDir);
        root->showChildViewControllerAnimatedCompletion(panel, false, nullptr);
        driver->advance(0.5);
        panels_.push_back(panel);
        return panel;
    }
    std::shared_ptr<TRWirelessDevicePanelController> sender(const std::string& path) {
        // The name is set before the panel is made, because the provider answers with whatever
        // name is current when it is asked.
        deviceName_ = "Field laptop";
        return show(TRWirelessDevicePanelController::senderPanelWithFilePathCompletionBlock(
            path, [this](const std::optional<std::string>& p, const KSError& e) {
                sent_ = {true, p, e};
            }));
    }
    std::shared_ptr<TRWirelessDevicePanelController> receiver(const std::string& receiveDir) {
        deviceName_ = "Office desktop";
        return show(TRWirelessDevicePanelController::receiverPanelWithCompletionBlock(
                        [this](const std::optional<std::string>& p, const KSError& e) {
                            received_ = {true, p, e};
                        }),
                    receiveDir);
    }
    // Asks for exactly one row, so a device left over from an earlier step makes this time out
    // instead of being picked by mistake.
    bool listsConnected(TRWirelessDevicePanelController& panel, const std::string& name) {
        return driveFor([&] {
            const auto& peers = panel.listPeers();
            return peers.size() == 1 && peers[0]->displayName() == name &&
                   panel.isPeerConnected(*peers[0]);
        });
    }
    void pickFirst(TRWirelessDevicePanelController& panel) {
        // Picks row 0, so a test first makes sure through listsConnected() that one device is
        // listed. The short advance lets the waiting alert come up before the test looks for it.
        panel.tableViewDidSelectRowAtIndexPath(*panel.tableView(),
                                               platform::IndexPath::indexPathForRowInSection(0, 0));
        driver->advance(0.2);
    }
    // A folder that does not exist gives an empty list through the error code, so a test can
    // expect "no files" without caring whether the inbox was ever made.
    static std::vector<std::string> regularFilesUnder(const std::string& folder) {
        std::vector<std::string> files;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(folder, ec))
            if (e.is_regular_file())
                files.push_back(e.path().string());
        return files;
    }

    // The resident memory of a child, in KiB (0 when unknown).
    uint64_t childRSSKiB(size_t index) {
        std::ifstream status("/proc/" + std::to_string(children_.at(index)) + "/status");
        // The line looks like "VmRSS:   51200 kB". Cutting the 6 characters of the label leaves
        // the blanks, which stoull skips, and it stops at the unit, giving 51200.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stoull(line.substr(6));
        return 0;
    }
    // The last number a child wrote after the prefix, if any.
    static std::optional<uint64_t> childNumber(const std::string& out, const std::string& prefix) {
        std::ifstream in(out);
        std::optional<uint64_t> last;
        for (std::string got; std::getline(in, got);)
            if (got.rfind(prefix, 0) == 0)
                last = std::stoull(got.substr(prefix.size()));
        return last;
    }
    // Lines of a child starting with the prefix.
    static std::vector<std::string> childLines(const std::string& out, const std::string& prefix) {
        std::ifstream in(out);
        std::vector<std::string> lines;
        for (std::string got; std::getline(in, got);)
            if (got.rfind(prefix, 0) == 0)
                lines.push_back(got);
        return lines;
    }
    // The port an advertiser of the service type left in the peer directory.
    uint16_t advertisedPort(const std::string& serviceType) {
        std::error_code ec;
        // Records are files named by the type, a dot, more text and .json. Asking for the dot
        // keeps a longer type with the same beginning from matching. A record that does not parse
        // is passed over, and 0 means none was found, so callers poll until the port is not 0.
        for (const auto& entry : fs::directory_iterator(peers_, ec)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(serviceType + ".", 0) != 0 || entry.path().extension() != ".json")
                continue;
            auto record = platform::Value::fromJSON(tervio::test::readFile(entry.path().string()));
            if (record && record->isDictionary())
                return uint16_t((*record)["port"].int64Value());
        }
        return 0;
    }

    std::string peers_;
    std::optional<std::string> deviceName_;
    PeerProcessResult sent_, received_;
    std::vector<std::shared_ptr<TRWirelessDevicePanelController>> panels_;
    std::vector<pid_t> children_;
};

TEST_F(WirelessPeerProcessTest, TwoDevicesListEachOtherAndPassTheFileByteForByte) {
    // The size is no multiple of 1 MiB, nor of any power of two above 1, so a transfer that loses
    // or pads its last piece would show in the comparison.
    std::string content = peerProcessRandomBytes(3 * 1024 * 1024 + 5, 3);
    writeFile("export.trz", content);
    auto send = sender(documents + "/export.trz");
    std::string child = spawnChild("receive-accept", "Office desktop");
    ASSERT_TRUE(listsConnected(*send, "Office desktop"));
    // Connected is a matter for each side: the child must show this device too before the file is
    // offered.
    ASSERT_TRUE(driveFor([&] { return childSaid(child, "listed Field laptop"); }));

    pickFirst(*send);
    ASSERT_TRUE(driveFor([&] { return sent_.called; }));
    EXPECT_FALSE(sent_.error);
    EXPECT_EQ(sent_.path, documents + "/export.trz");
    ASSERT_TRUE(driveFor([&] { return childSaid(child, "result "); }));
    // The receiver's block got the received file's path, under our name.
    std::string result = childLine(child, "result ");
    // The line ends with the path, a blank and the error code, so this one search checks both the
    // file's name and that there was no error.
    EXPECT_NE(result.find("/received 0"), std::string::npos) << result;
    EXPECT_EQ(tervio::test::readFile(child + ".received"), content);
}

TEST_F(WirelessPeerProcessTest, ADeclineOrAWithdrawnRequestClosesTheOtherSidesAlert) {
    writeFile("a.trz", "abc");
    {
        auto send = sender(documents + "/a.trz");
        std::string child = spawnChild("receive-decline", "Office desktop");
        ASSERT_TRUE(listsConnected(*send, "Office desktop"));
        pickFirst(*send);
        // The pick puts up the waiting alert at once; the wait after it ends when the other
        // device's decline has taken it down.
        ASSERT_TRUE(send->currentAlertView());
        ASSERT_TRUE(driveFor([&] { return !send->currentAlertView(); }));
        EXPECT_TRUE(childSaid(child, "answered"));
        // A decline is no outcome of the panel: its block is not called and the user may pick
        // again, so the test has to close the panel itself.
        EXPECT_FALSE(sent_.called);
        send->clickCloseButton();
        driver->advance(1);
        // Gone before the next pair meets, so it is not found instead.
        std::ofstream(child + ".quit") << "";
        ASSERT_TRUE(driveFor([&] { return childEnded(0); }));
    }
    std::string file =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/b.trz", "b");
    // The second half turns the roles round: this process receives and the child asks, then takes
    // its request back.
    auto receive = receiver(tervio::test::testHome() + "/inbox");
    std::string child = spawnChild("send-withdraw", "Field laptop", file);
    ASSERT_TRUE(listsConnected(*receive, "Field laptop"));
    ASSERT_TRUE(driveFor([&] { return peerProcessAlertSaying("Field laptop") != nullptr; }));
    // The visible alert must be the one the panel regards as its own, as the wait below watches
    // the panel's.
    EXPECT_EQ(receive->currentAlertView(), peerProcessAlertSaying("Field laptop"));
    std::ofstream(child + ".go") << "";
    ASSERT_TRUE(driveFor([&] { return !receive->currentAlertView(); }));
    EXPECT_TRUE(childSaid(child, "withdrew"));
    EXPECT_FALSE(received_.called);
}

TEST_F(WirelessPeerProcessTest, AReceiverCancellingTheBusyScreenKeepsNoPartAndTheSenderIsTold) {
    // At 96 MiB the transfer lasts long enough for the busy screen to appear and be cancelled
    // while data is still coming.
    std::string file = tervio::test::writeFileMakingFolders(
        tervio::test::testHome() + "/big.trz", peerProcessRandomBytes(96 * 1024 * 1024, 5));
    std::string inbox = tervio::test::testHome() + "/inbox";
    auto receive = receiver(inbox);
    std::string child = spawnChild("send-pick", "Field laptop", file);
    ASSERT_TRUE(driveFor([&] { return peerProcessAlertSaying("Field laptop") != nullptr; }));
    ASSERT_TRUE(peerProcessPress(peerProcessAlertSaying("Field laptop"),
                                 localized("Wireless_Accept_Connect_Request")));
    ASSERT_TRUE(driveFor([&] { return receive->progress() && receive->progressPanel(); }));
    receive->progressPanelDidClickCancel(*receive->progressPanel());
    ASSERT_TRUE(driveFor([&] { return received_.called; }));
    // A cancelled receive does call the block, with an error and without a path, unlike a declined
    // request.
    EXPECT_FALSE(received_.path);
    EXPECT_TRUE(received_.error);
    // Nothing of it left, not even its folder.
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(inbox, ec) || fs::is_empty(inbox, ec));
    // The sender's busy screen went away with an alert saying why.
    ASSERT_TRUE(driveFor([&] { return childSaid(child, "sendfailed"); }));
}

TEST_F(WirelessPeerProcessTest, AFilePushedUnaskedByAThirdProcessIsRefused) {
    std::string file = tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/p.bin",
                                                            peerProcessRandomBytes(200000, 7));
    std::string inbox = tervio::test::testHome() + "/inbox";
    auto receive = receiver(inbox);
    std::string child = spawnChild("push", "Pusher", file);
    // The result has to be in before the checks: until the push has ended, the absence of "pushed
    // 0" would prove nothing.
    ASSERT_TRUE(driveFor([&] { return childSaid(child, "pushed "); }));
    EXPECT_FALSE(childSaid(child, "pushed 0"));
    // Time for anything the push may still have queued for the screens, so that the checks below
    // do not merely come too early.
    driver->advance(0.5);
    EXPECT_FALSE(received_.called);
    EXPECT_FALSE(receive->progress());
    EXPECT_TRUE(regularFilesUnder(inbox).empty());
    EXPECT_FALSE(peerProcessFileExists(tervio::test::testHome() + "/pushed"));
}

TEST_F(WirelessPeerProcessTest, AReceiverKilledMidFileLeavesAFolderTheNextReceiveClears) {
    std::string inbox = tervio::test::testHome() + "/inbox";
    std::string file = tervio::test::writeFileMakingFolders(
        tervio::test::testHome() + "/big.trz", peerProcessRandomBytes(128 * 1024 * 1024, 9));
    {
        auto send = sender(file);
        std::string child = spawnChild("receive-accept", "Office desktop", "", inbox);
        ASSERT_TRUE(listsConnected(*send, "Office desktop"));
        pickFirst(*send);
        // Killed while the file comes.
        ASSERT_TRUE(driveFor([&] {
            for (const auto& f : regularFilesUnder(inbox))
                if (std::error_code ec;
                    fs::path(f).filename() == ".receiving" && fs::file_size(f, ec) > 0 && !ec)
                    return true;
            return false;
        }));
        // The kill below takes the first child, so it must be the sole one.
        ASSERT_EQ(children_.size(), 1u);
        ::kill(children_[0], SIGKILL);
        ::waitpid(children_[0], nullptr, 0);
        // Already killed and waited for, so its pid is taken off the list and TearDown() does not
        // signal a number the system may have given to another process.
        children_.clear();
        // The killed process could not clean up, so its unfinished file is still there. This
        // confirms the starting point for the second half.
        EXPECT_EQ(regularFilesUnder(inbox).size(), 1u);
        // The sender's transfer failed: its panel stays, with an alert.
        ASSERT_TRUE(driveFor(
            [&] { return peerProcessAlertSaying(localized("Wireless_Send_Failed")) != nullptr; }));
        EXPECT_FALSE(sent_.called);
        send->clickCloseButton();
        driver->advance(1);
    }
    std::string small =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/s.trz", "small");
    // A new receiver on the same inbox, as after a restart: it has to deal with a folder it did
    // not make.
    auto receive = receiver(inbox);
    spawnChild("send-pick", "Field laptop", small);
    ASSERT_TRUE(driveFor([&] { return peerProcessAlertSaying("Field laptop") != nullptr; }));
    ASSERT_TRUE(peerProcessPress(peerProcessAlertSaying("Field laptop"),
                                 localized("Wireless_Accept_Connect_Request")));
    ASSERT_TRUE(driveFor([&] { return received_.called; }));
    ASSERT_TRUE(received_.path);
    // Exactly the new file and nothing else, so the unfinished one from the killed receiver has
    // been removed.
    EXPECT_EQ(regularFilesUnder(inbox), std::vector<std::string>{*received_.path});
}

TEST_F(WirelessPeerProcessTest, AListedDeviceNoLongerConnectedIsInvitedAgainWhenPicked) {
    writeFile("a.trz", "abc");
    auto send = sender(documents + "/a.trz");
    std::string child = spawnChild("receive-accept", "Office desktop");
    ASSERT_TRUE(listsConnected(*send, "Office desktop"));
    // Listed, not only connected: the child's browser may find this panel
    // and connect before this panel's browser has read the child's record,
    // and a row held by its connection alone goes with it. Only once both
    // have happened is the device listed, whatever its connection does.
    ASSERT_TRUE(driveFor([&] {
        const auto& peers = send->listPeers();
        return peers.size() == 1 && send->isPeerFound(*peers[0]) &&
               send->isPeerConnected(*peers[0]);
    }));
    std::ofstream(child + ".drop") << "";
    // An empty list ends the wait as well, so a row wrongly dropped is reported by the next
    // assertion and not by a timeout.
    ASSERT_TRUE(driveFor([&] {
        const auto& peers = send->listPeers();
        return peers.empty() || !send->isPeerConnected(*peers[0]);
    }));
    ASSERT_EQ(send->listPeers().size(), 1u); // still found, not connected
    EXPECT_TRUE(send->isPeerFound(*send->listPeers()[0]));
    // The error log's lines about the peers; the Documents folder's watcher
    // may still report a write made before, on its own time.
    const std::string errors = tervio::test::testHome() + "/errors.log";
    // Keeps the log lines holding "][v" except the watcher's. Comparing them before and after the
    // pick shows whether inviting the device again raised an error.
    auto peerErrors = [&] {
        std::vector<std::string> lines;
        std::istringstream log(peerProcessFileExists(errors) ? tervio::test::readFile(errors) : "");
        for (std::string line; std::getline(log, line);)
            if (line.find("][v") != std::string::npos &&
                line.find("dirKQRef in kqueueFired") == std::string::npos)
                lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> logBefore = peerErrors();
    pickFirst(*send);
    // No request, no waiting alert: the device is asked into the session again.
    EXPECT_FALSE(send->currentAlertView());
    ASSERT_TRUE(listsConnected(*send, "Office desktop"));
    EXPECT_FALSE(send->currentAlertView());
    // The child would have accepted any request it was shown, so this shows that none was sent.
    EXPECT_FALSE(childSaid(child, "answered"));
    EXPECT_EQ(peerErrors(), logBefore);
}

// 300 connections of one local process, each with a valid hello: the
// receiving device takes no more peers than a session holds (seven besides
// itself), lists no more, and its memory grows by a few MiB, not by a
// quarter of a MiB per connection.
TEST_F(WirelessPeerProcessTest, ManyConnectionsWithHellosStayUnderTheCapAndAMemoryBound) {
    std::string child = spawnChild("receive-watch", "Office desktop", "", "", true);
    uint16_t port = 0;
    // The condition stores the port as it tests it. Once it is not 0, the child's panel is up and
    // advertising.
    ASSERT_TRUE(driveFor([&] { return (port = advertisedPort("hv-wi-recv")) != 0; }));
    driver->advance(1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Taken after a pause, so that the cost of starting the panel is not charged to the
    // connections.
    const uint64_t before = childRSSKiB(0);
    ASSERT_GT(before, 0u);

    auto flood = std::make_shared<PeerFlood>();
    flood->open(port, 300, "hv-wi-recv", true);
    ASSERT_EQ(flood->opened(), 300u);
    // Every connection refused or taken.
    ASSERT_TRUE(driveFor([&] { return flood->closed() + flood->answered() == 300; }))
        << flood->closed() << " closed, " << flood->answered() << " answered";
    EXPECT_LE(flood->answered(), platform::kMCSessionMaximumNumberOfPeers - 1);
    // At least one is taken, since a device that refused everybody would also pass the upper
    // bounds.
    EXPECT_GE(flood->answered(), 1u);
    // The child logs its rows a little after the connections are answered, so the two figures are
    // waited for until they agree.
    ASSERT_TRUE(driveFor([&] {
        return childNumber(child, "peers ") == std::optional<uint64_t>(flood->answered());
    }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t after = childRSSKiB(0);
    EXPECT_LE(childNumber(child, "peers ").value_or(0),
              platform::kMCSessionMaximumNumberOfPeers - 1);
    // Subtracting the smaller value keeps the unsigned result at 0 when memory has shrunk. The
    // limit is 16 MiB in KiB; a quarter of a MiB for each of 300 connections would make 75 MiB.
    EXPECT_LT(after - std::min(after, before), 16u * 1024) << before << " KiB before";
    flood->closeAll();
}

// An idle connection holds little: 300 connections kept open by a bare
// listener, each having said its hello, cost it under 100 KiB each (its
// read buffers grow only with the data that comes).
TEST_F(WirelessPeerProcessTest, AnIdleConnectionHoldsUnder100KiB) {
    std::string child = spawnChild("hold", "Holder", "", "", true);
    ASSERT_TRUE(driveFor([&] { return childNumber(child, "port ").has_value(); }));
    const auto port = uint16_t(*childNumber(child, "port "));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A few connections first, so one-time costs (the key, the thread) are in.
    auto warm = std::make_shared<PeerFlood>();
    warm->open(port, 4, "hv-wi-recv", true);
    // An empty optional compares less than any value, so a log without a "read" line yet just
    // keeps the wait going. Each hello causes at least one read.
    ASSERT_TRUE(
        driveFor([&] { return childNumber(child, "read ") >= std::optional<uint64_t>(4); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t before = childRSSKiB(0);
    const uint64_t heapAtWarm = childNumber(child, "heap ").value_or(0);
    (void)heapAtWarm;

    // A batch at a time, as devices come: what stays is what idle
    // connections hold, not the handshakes all running at once.
    constexpr size_t kConnections = 300, kBatch = 25;
    auto flood = std::make_shared<PeerFlood>();
    // Each batch must be read before the next opens. The awaited totals include the 4 warming
    // connections: 29 after the first batch, 304 after the last.
    for (size_t opened = 0; opened < kConnections; opened += kBatch) {
        flood->open(port, kBatch, "hv-wi-recv", true);
        ASSERT_TRUE(driveFor([&] {
            return childNumber(child, "read ") >= std::optional<uint64_t>(4 + opened + kBatch);
        }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t after = childRSSKiB(0);
    // All must still be open, or the memory would be divided by connections that no longer hold
    // any.
    EXPECT_EQ(flood->closed(), 0u);
    // Whole KiB per connection, rounded down: a growth of 29999 KiB gives 99 and passes the limit
    // of 100, while 30000 gives 100 and does not.
    const uint64_t residentPerConnection = (after - std::min(after, before)) / kConnections;
#if TERVIO_PEER_TEST_HEAP_COUNTED
    // What the connections hold, as the allocator counts it; resident, the
    // sanitizer's red zones and shadow add about a quarter to it.
    const uint64_t heapAfter = childNumber(child, "heap ").value_or(0);
    // The heap figures are in bytes, unlike the resident ones, hence the factor of 1024 in the
    // limit.
    EXPECT_LT((heapAfter - std::min(heapAfter, heapAtWarm)) / kConnections, 100u * 1024);
    EXPECT_LT(residentPerConnection, 128u) << before << " KiB before, " << after << " KiB after";
#else
    EXPECT_LT(residentPerConnection, 100u) << before << " KiB before, " << after << " KiB after";
#endif
    std::ofstream(child + ".quit") << "";
}

// A device asks, then leaves before the user answers; the user's accept
// lands as it leaves: "accepted" cannot be sent, so nothing is accepted,
// and the device, back on a new connection, pushing its file unasked, is
// refused. Without the answer, its request alert closes once it left.
TEST_F(WirelessPeerProcessTest, AnAcceptanceNeverSentTakesNoFile) {
    std::string file = tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/p.trz",
                                                            peerProcessRandomBytes(50000, 11));
    std::string inbox = tervio::test::testHome() + "/inbox";
    // Both rounds run in one fixture, so the result is reset at the start, and the panel and the
    // child are gone before the next round begins.
    for (bool pressAsItLeaves : {true, false}) {
        SCOPED_TRACE(pressAsItLeaves ? "accepted as it leaves" : "left unanswered");
        received_ = {};
        auto receive = receiver(inbox);
        std::string child = spawnChild("request-leave-push", "Field laptop", file);
        ASSERT_TRUE(driveFor([&] { return peerProcessAlertSaying("Field laptop") != nullptr; }));
        auto request = peerProcessAlertSaying("Field laptop");
        ASSERT_EQ(receive->currentAlertView(), request)
            << KSPopAlertController::currentVisibleAlerts().size() << " alerts\n"
            << tervio::test::readFile(child);
        ASSERT_EQ(receive->listPeers().size(), 1u);
        auto device = receive->listPeers()[0];
        std::ofstream(child + ".leave") << "";
        if (pressAsItLeaves) {
            // The transport sees it gone; the screens have not heard yet.
            double start = platform::monotonicSeconds();
            // Sleeps without driving the screens, on purpose: drive() would let the panel learn of
            // the departure and close the alert before it can be pressed.
            while (receive->session()->isPeerConnected(*device) &&
                   platform::monotonicSeconds() - start < kPeerProcessLimit)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_FALSE(receive->session()->isPeerConnected(*device));
            ASSERT_TRUE(peerProcessPress(request, localized("Wireless_Accept_Connect_Request")));
        }
        // In both rounds the alert must go, once by the press and once because the device has
        // left. Only then is the device told to come back, so that no old alert is up during its
        // push.
        ASSERT_TRUE(driveFor([&] { return !receive->currentAlertView(); }));
        EXPECT_TRUE(driveFor([&] { return !peerProcessAlertSaying("Field laptop"); }));
        std::ofstream(child + ".push") << "";
        ASSERT_TRUE(driveFor([&] { return childSaid(child, "pushed "); }));
        EXPECT_FALSE(childSaid(child, "pushed 0"));
        driver->advance(0.5);
        EXPECT_FALSE(received_.called);
        EXPECT_FALSE(receive->progress());
        EXPECT_TRUE(regularFilesUnder(inbox).empty());
        receive->clickCloseButton();
        driver->advance(1);
        panels_.clear();
        // The last child started is the one of this round. Its end is awaited so that the next
        // receiver does not meet it.
        ASSERT_TRUE(driveFor([&] { return childEnded(children_.size() - 1); }));
    }
}

// One device sending "request" back to back, 13 bytes each on the wire, as
// fast as its connection takes them: the receiving device shows its request
// once, and holds about what it held before: not an alert, nor a block
// queued, per message.
TEST_F(WirelessPeerProcessTest, OnePeersFloodOfRequestsShowsOneAlertAndHoldsLittle) {
    // Setting TERVIO_STRESS sends ten times as many messages; the limits stay the same, so what is
    // held must not grow with the count.
    const size_t count = std::getenv("TERVIO_STRESS") ? 200000 : 20000;
    std::string child = spawnChild("receive-watch", "Office desktop", "", "", true);
    uint16_t port = 0;
    ASSERT_TRUE(driveFor([&] { return (port = advertisedPort("hv-wi-recv")) != 0; }));
    // Speaks the wire format directly, with no session on this side to pace or merge what it
    // sends.
    tervio::test::PeerRawClient device(port);
    ASSERT_TRUE(device.connected());
    device.sendHello("hv-wi-recv", "Field laptop", 'a');
    ASSERT_EQ(device.readFrameType(), 1);
    const platform::Bytes request =
        platform::MCPeerEncodeFrame(platform::MCPeerFrameType::Data, {'H', 'V', 1, 0, 0, 0, 0, 0});
    const platform::Bytes withdrawn =
        platform::MCPeerEncodeFrame(platform::MCPeerFrameType::Data, {'H', 'V', 2, 0, 0, 0, 0, 0});
    ASSERT_EQ(request.size(), 13u);
    // Counts the times the alerts went back to none. The number must match exactly, so a flood
    // that made the alert come and go more than once can miss the mark and fail.
    auto alertsGone = [&](size_t times) {
        return driveFor([&] { return childLines(child, "alerts 0").size() == times; });
    };
    // Asked and taken back once first: what the first alert costs (its
    // images, its fonts) is in before.
    platform::Bytes once = request;
    once.insert(once.end(), withdrawn.begin(), withdrawn.end());
    device.sendBytes(once);
    ASSERT_TRUE(alertsGone(1)) << tervio::test::readFile(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t before = childRSSKiB(0);
    ASSERT_GT(before, 0u);

    platform::Bytes flood;
    // Room for the requests and the withdrawal behind them: with 20000 requests that is 20001
    // times 13, or 260013 bytes, sent in one go.
    flood.reserve((count + 1) * request.size());
    for (size_t i = 0; i < count; ++i)
        flood.insert(flood.end(), request.begin(), request.end());
    // Taken back at the end: once its alert has gone, every message was read.
    flood.insert(flood.end(), withdrawn.begin(), withdrawn.end());
    device.sendBytes(flood);
    ASSERT_TRUE(alertsGone(2)) << tervio::test::readFile(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t after = childRSSKiB(0);
    uint64_t most = 0;
    // The highest number of alerts at any time, cut from behind the 7 characters of the prefix.
    // One means that repeated requests did not stack up.
    for (const auto& line : childLines(child, "alerts "))
        most = std::max<uint64_t>(most, std::stoull(line.substr(7)));
    EXPECT_EQ(most, 1u);
    // The limit is 8 MiB, or about 419 bytes for each of 20000 messages.
    EXPECT_LT(after - std::min(after, before), 8u * 1024) << before << " KiB before";

    // Asked once more: its alert is up again, one.
    device.sendBytes(request);
    // The third time one alert is up: the first was the warming request, the second the flood. A
    // device whose earlier requests were taken back can still ask again.
    ASSERT_TRUE(driveFor([&] { return childLines(child, "alerts 1").size() == 3; }));
    EXPECT_EQ(childLines(child, "alerts ").back(), "alerts 1");
    std::ofstream(child + ".quit") << "";
}

// Names of 32 and of 60 "é" (64 and 120 bytes): the one cut (after the
// 49th character) leaves the first whole and the second at 49 "é"; the
// other device lists them so, and the next panel keeps the same identity.
TEST_F(WirelessPeerProcessTest, LongNamesKeepTheirIdentityAcrossPanels) {
    writeFile("a.trz", "abc");
    std::string child = spawnChild("receive-watch", "Office desktop");
    // Builds the name from a letter of two bytes in UTF-8, so counting bytes and counting
    // characters give different results and a cut inside a letter would show.
    auto repeat = [](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += "\xC3\xA9";
        return text;
    };
    struct Case {
        size_t characters;
        size_t kept;
    };
    for (const Case& c : {Case{32, 32}, Case{60, 49}}) {
        SCOPED_TRACE(c.characters);
        // The blank ends the name in the child's log line. Without it, the search for 32 letters
        // would also match a line with 49.
        const std::string expected = repeat(c.kept) + " ";
        std::vector<std::string> ids;
        for (int panel = 0; panel < 2; ++panel) {
            // Counted before the panel is shown, so that the line of the panel before it is not
            // taken for this one's.
            const size_t seen = childLines(child, "listed " + expected).size();
            deviceName_ = repeat(c.characters);
            auto send =
                show(TRWirelessDevicePanelController::senderPanelWithFilePathCompletionBlock(
                    documents + "/a.trz", nullptr));
            // The name is already cut on this side, so both devices work with the same text and
            // not with a long and a short form.
            EXPECT_EQ(send->localPeer()->displayName(), repeat(c.kept));
            ids.push_back(send->localPeer()->idText());
            ASSERT_TRUE(
                driveFor([&] { return childLines(child, "listed " + expected).size() > seen; }));
            // The whole line must match, so the other device has the same id as well as the same
            // name.
            EXPECT_EQ(childLines(child, "listed " + expected).back(),
                      "listed " + expected + ids.back());
            send->clickCloseButton();
            driver->advance(1);
            panels_.clear();
            // Gone from the other device before the next one comes.
            ASSERT_TRUE(driveFor([&] { return childNumber(child, "connected ") == 0u; }))
                << tervio::test::readFile(child);
        }
        // Two panels with the same name, one after the other, are the same device to others. For
        // the 60 letter name this also shows that the cut does not lead to a new identity each
        // time.
        EXPECT_EQ(ids[0], ids[1]);
    }
}

} // namespace
