#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/peer/MCNearbyService.h"
#include "http/peer/MCSession.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "support/PeerRawClient.h"
#include "support/TestHome.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr double kWait = 20; // seconds; every wait below ends as soon as its condition holds

// One device: a session with its advertiser and browser, wired as a
// transfer panel wires them (found peers invited, invitations accepted), and
// everything they report kept for the test.
class Device : public MCSessionDelegate,
               public MCNearbyServiceAdvertiserDelegate,
               public MCNearbyServiceBrowserDelegate,
               public std::enable_shared_from_this<Device> {
public:
    static std::shared_ptr<Device> make(const std::string& name, const std::string& advertises,
                                        const std::string& browses) {
        auto d = std::make_shared<Device>();
        d->peer = std::make_shared<MCPeerID>(name);
        d->session = MCSession::create(d->peer);
        d->session->setDelegate(d);
        d->session->setReceiveDirectory(tervio::test::testHome() + "/received-" + name);
        d->advertiser = MCNearbyServiceAdvertiser::create(d->peer, advertises);
        d->advertiser->setDelegate(d);
        d->browser = MCNearbyServiceBrowser::create(d->peer, browses);
        d->browser->setDelegate(d);
        return d;
    }
    void start() {
        advertiser->startAdvertisingPeer();
        browser->startBrowsingForPeers();
    }

    void advertiserDidReceiveInvitationFromPeer(MCNearbyServiceAdvertiser&,
                                                const std::shared_ptr<MCPeerID>&,
                                                InvitationHandler handler) override {
        handler(true, session);
    }
    void browserFoundPeer(MCNearbyServiceBrowser& b, const std::shared_ptr<MCPeerID>& p) override {
        record([&] { found.push_back(p->displayName()); });
        b.invitePeerToSession(p, session, 30);
    }
    void browserLostPeer(MCNearbyServiceBrowser&, const std::shared_ptr<MCPeerID>& p) override {
        record([&] { lost.push_back(p->displayName()); });
    }
    void sessionPeerDidChangeState(MCSession&, const std::shared_ptr<MCPeerID>& p,
                                   MCSessionState state) override {
        record([&] {
            if (state == MCSessionState::Connected)
                connected.insert(p->displayName());
            else if (state == MCSessionState::NotConnected) {
                connected.erase(p->displayName());
                ++notConnectedCount;
            }
        });
        // At once, on the session's queue: before the peer's own invitation
        // may have crossed this connection.
        if (state == MCSessionState::Connected && !sayOnConnect.empty() && !said.exchange(true))
            session->sendDataToPeers(sayOnConnect, {p}, nullptr);
    }
    void sessionDidReceiveDataFromPeer(MCSession&, const Bytes& data,
                                       const std::shared_ptr<MCPeerID>& p) override {
        record([&] { messages.push_back(data); });
        if (!answer.empty())
            session->sendDataToPeers(answer, {p}, nullptr);
    }
    bool sessionShouldAcceptResourceFromPeer(MCSession&, const std::string&,
                                             const std::shared_ptr<MCPeerID>& p,
                                             uint64_t) override {
        std::lock_guard lock(mutex);
        return acceptsFrom == "*" || acceptsFrom == p->displayName();
    }
    void sessionDidStartReceivingResource(MCSession&, const std::string&,
                                          const std::shared_ptr<MCPeerID>&,
                                          const std::shared_ptr<MCProgress>& progress) override {
        record([&] { started = progress; });
        if (cancelOnStart)
            progress->cancel();
    }
    void sessionDidFinishReceivingResource(MCSession&, const std::string& name,
                                           const std::shared_ptr<MCPeerID>&,
                                           const std::optional<std::string>& path,
                                           const KSError& error) override {
        record([&] {
            finished = true;
            receivedName = name;
            receivedPath = path;
            receiveError = error;
        });
    }

    template <typename F> void record(F&& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        // Wakes the waiting main loop, which looks at its condition again.
        DispatchQueue::main()->async([] {});
    }
    template <typename F> bool waitFor(F&& condition) {
        return RunLoop::runMainUntil(
            [&] {
                std::lock_guard lock(mutex);
                return condition();
            },
            kWait);
    }

    std::shared_ptr<MCPeerID> peer;
    std::shared_ptr<MCSession> session;
    std::shared_ptr<MCNearbyServiceAdvertiser> advertiser;
    std::shared_ptr<MCNearbyServiceBrowser> browser;

    // Said once to the first peer connected, and said back to every message.
    Bytes sayOnConnect, answer;
    std::atomic<bool> said{false};
    int notConnectedCount = 0;

    std::mutex mutex;
    std::string acceptsFrom;
    bool cancelOnStart = false;
    std::vector<std::string> found, lost;
    std::set<std::string> connected;
    std::vector<Bytes> messages;
    std::shared_ptr<MCProgress> started;
    bool finished = false;
    std::optional<std::string> receivedPath;
    std::string receivedName;
    KSError receiveError;
};

std::string writeRandomFile(const std::string& path, size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(random());
    return tervio::test::writeFileMakingFolders(path, bytes);
}

// Files left anywhere under the folder (hidden ones included).
std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file())
            files.push_back(e.path().string());
    return files;
}

class MCSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = tervio::test::testHome() + "/peers";
        setenv("TERVIO_PEER_DIRECTORY", directory_.c_str(), 1);
    }
    void TearDown() override { unsetenv("TERVIO_PEER_DIRECTORY"); }

    // A sender and a receiver that found and joined each other.
    void connectPair() {
        sender_ = Device::make("Sender", "hv-wi-send", "hv-wi-recv");
        receiver_ = Device::make("Receiver", "hv-wi-recv", "hv-wi-send");
        sender_->start();
        receiver_->start();
        ASSERT_TRUE(sender_->waitFor(
            [&] { return sender_->connected.count("Receiver") > 0 && !sender_->found.empty(); }));
        ASSERT_TRUE(receiver_->waitFor(
            [&] { return receiver_->connected.count("Sender") > 0 && !receiver_->found.empty(); }));
    }

    // A file on its way from the sender to the receiver: its progress and,
    // once it came, the sender's completion.
    struct Sending {
        std::shared_ptr<MCProgress> progress;
        std::mutex mutex;
        std::optional<KSError> result;
        // Runs the main queue until the completion came.
        bool waitForEnd() {
            return RunLoop::runMainUntil(
                [&] {
                    std::lock_guard l(mutex);
                    return result.has_value();
                },
                kWait);
        }
        KSError error() {
            std::lock_guard l(mutex);
            return *result;
        }
    };
    std::shared_ptr<Sending> sendFile(const std::string& source) {
        auto sending = std::make_shared<Sending>();
        sending->progress = sender_->session->sendResourceAtPathWithNameToPeer(
            source, "file", sender_->session->connectedPeers()[0], [sending](const KSError& e) {
                std::lock_guard lock(sending->mutex);
                sending->result = e;
                DispatchQueue::main()->async([] {});
            });
        return sending;
    }

    std::string directory_;
    std::shared_ptr<Device> sender_, receiver_;
};

TEST_F(MCSessionTest, TwoPeersFindEachOtherAndPassAFileByteForByte) {
    connectPair();
    EXPECT_EQ(sender_->found, std::vector<std::string>{"Receiver"});
    EXPECT_EQ(receiver_->found, std::vector<std::string>{"Sender"});
    // Both invited each other: one connection survives, on both sides.
    EXPECT_EQ(sender_->session->connectedPeers().size(), 1u);
    EXPECT_EQ(receiver_->session->connectedPeers().size(), 1u);

    Bytes request{'H', 'V', 1, 0, 0, 0, 0, 0};
    ASSERT_TRUE(
        sender_->session->sendDataToPeers(request, sender_->session->connectedPeers(), nullptr));
    ASSERT_TRUE(receiver_->waitFor([&] { return !receiver_->messages.empty(); }));
    EXPECT_EQ(receiver_->messages[0], request);

    receiver_->acceptsFrom = "Sender";
    std::string source =
        writeRandomFile(tervio::test::testHome() + "/out/photo.trz", 3 * 1024 * 1024 + 17);
    auto sending = sendFile(source);
    auto progress = sending->progress;
    ASSERT_TRUE(progress);
    ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->finished; }));
    ASSERT_TRUE(sending->waitForEnd());
    EXPECT_FALSE(sending->error());
    EXPECT_FALSE(receiver_->receiveError);
    ASSERT_TRUE(receiver_->receivedPath);
    EXPECT_EQ(fs::path(*receiver_->receivedPath).filename(), "received");
    EXPECT_EQ(tervio::test::readFile(*receiver_->receivedPath), tervio::test::readFile(source));
    EXPECT_EQ(filesUnder(tervio::test::testHome() + "/received-Receiver"),
              std::vector<std::string>{*receiver_->receivedPath});
    EXPECT_EQ(progress->completedUnitCount(), progress->totalUnitCount());
}

TEST_F(MCSessionTest, APipeOrAHugeFileAmongTheRecordsIsPassedOver) {
    fs::create_directories(directory_);
    ASSERT_EQ(
        ::mkfifo((directory_ + "/hv-wi-send." + std::string(32, 'd') + ".json").c_str(), 0600), 0);
    {
        std::ofstream big(directory_ + "/hv-wi-send." + std::string(32, 'e') + ".json");
        big << std::string(kMCPeerMaxControlSize + 1, ' ');
    }
    connectPair();
    std::lock_guard lock(receiver_->mutex);
    EXPECT_EQ(receiver_->found.size(), 1u);
}

TEST_F(MCSessionTest, AFileNobodyAskedForIsRefusedAndNothingIsWritten) {
    connectPair();
    std::string source = writeRandomFile(tervio::test::testHome() + "/out/a.bin", 100000);
    auto sending = sendFile(source);
    ASSERT_TRUE(sending->waitForEnd());
    EXPECT_TRUE(sending->error());
    EXPECT_FALSE(receiver_->finished);
    EXPECT_TRUE(filesUnder(tervio::test::testHome() + "/received-Receiver").empty());
    // The connection stays usable.
    EXPECT_EQ(receiver_->session->connectedPeers().size(), 1u);
}

TEST_F(MCSessionTest, AReceiverThatCancelsKeepsNoPartOfTheFile) {
    connectPair();
    receiver_->acceptsFrom = "Sender";
    receiver_->cancelOnStart = true;
    std::string source =
        writeRandomFile(tervio::test::testHome() + "/out/big.bin", 8 * 1024 * 1024);
    auto sending = sendFile(source);
    ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->finished; }));
    ASSERT_TRUE(sending->waitForEnd());
    EXPECT_TRUE(sending->error());
    EXPECT_EQ(receiver_->receiveError.code(), MCErrorCancelled);
    EXPECT_FALSE(receiver_->receivedPath);
    EXPECT_TRUE(filesUnder(tervio::test::testHome() + "/received-Receiver").empty());
}

// A client of our own, saying whatever a test wants.
using RawPeer = tervio::test::PeerRawClient;

class MCSessionRawPeerTest : public MCSessionTest {
protected:
    void SetUp() override {
        MCSessionTest::SetUp();
        receiver_ = Device::make("Receiver", "hv-wi-recv", "hv-wi-send");
        receiver_->advertiser->startAdvertisingPeer();
        receiver_->acceptsFrom = "*";
    }
    std::unique_ptr<RawPeer> joined() {
        auto raw = std::make_unique<RawPeer>(receiver_->advertiser->port());
        EXPECT_TRUE(raw->connected());
        raw->sendHello("hv-wi-recv");
        EXPECT_EQ(raw->readFrameType(), static_cast<uint8_t>(MCPeerFrameType::Hello));
        EXPECT_TRUE(receiver_->waitFor([&] { return receiver_->connected.count("Stranger") > 0; }));
        return raw;
    }
    std::string receiveFolder() { return tervio::test::testHome() + "/received-Receiver"; }
};

TEST_F(MCSessionRawPeerTest, ACutConnectionLeavesNoPartialFile) {
    auto raw = joined();
    raw->send(MCPeerFrameType::ResourceHeader, MCPeerEncodeResourceHeader({1 << 20, "file"}));
    raw->send(MCPeerFrameType::ResourceChunk, Bytes(50000, 1));
    ASSERT_TRUE(receiver_->waitFor(
        [&] { return receiver_->started && receiver_->started->completedUnitCount() == 50000; }));
    EXPECT_EQ(filesUnder(receiveFolder()).size(), 1u); // the work file, while it comes
    raw->close();
    ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->finished; }));
    EXPECT_TRUE(receiver_->receiveError);
    EXPECT_FALSE(receiver_->receivedPath);
    EXPECT_TRUE(filesUnder(receiveFolder()).empty());
}

TEST_F(MCSessionRawPeerTest, ASenderThatCancelsMidFileCancelsTheReceiversProgress) {
    auto raw = joined();
    raw->send(MCPeerFrameType::ResourceHeader, MCPeerEncodeResourceHeader({1 << 20, "file"}));
    raw->send(MCPeerFrameType::ResourceChunk, Bytes(50000, 1));
    ASSERT_TRUE(receiver_->waitFor(
        [&] { return receiver_->started && receiver_->started->completedUnitCount() == 50000; }));
    raw->send(MCPeerFrameType::ResourceCancel, {});
    ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->finished; }));
    EXPECT_EQ(receiver_->receiveError.code(), MCErrorCancelled);
    EXPECT_TRUE(receiver_->started->isCancelled());
    EXPECT_FALSE(receiver_->receivedPath);
    EXPECT_TRUE(filesUnder(receiveFolder()).empty());
    // No cancel is sent back, and the connection carries the next file.
    raw->send(MCPeerFrameType::ResourceHeader, MCPeerEncodeResourceHeader({0, "empty"}));
    EXPECT_EQ(raw->readFrameType(), static_cast<uint8_t>(MCPeerFrameType::ResourceReceived));
}

TEST_F(MCSessionRawPeerTest, HostileNamesAreToldFlattenedOrRefusedAndNeverWritten) {
    struct Case {
        std::string name;
        std::optional<std::string> kept;
    };
    const Case cases[] = {
        {"../x", "x"},
        {"/etc/passwd", "passwd"},
        {"../../" + std::string(200, 'a'), std::string(200, 'a')},
        {"..", std::nullopt},
        {"sub/", std::nullopt},
        {"a.b/../c.gpx", "c.gpx"},
        {"x.t r z", "x.t r z"},
        {"y." + std::string(17, 'e'), "y." + std::string(17, 'e')},
    };
    auto raw = joined();
    for (const auto& c : cases) {
        {
            std::lock_guard lock(receiver_->mutex);
            receiver_->finished = false;
            receiver_->receivedPath.reset();
        }
        raw->send(MCPeerFrameType::ResourceHeader, MCPeerEncodeResourceHeader({3, c.name}));
        raw->send(MCPeerFrameType::ResourceChunk, Bytes{'a', 'b', 'c'});
        uint8_t answer = raw->readFrameType();
        if (!c.kept) {
            EXPECT_EQ(answer, static_cast<uint8_t>(MCPeerFrameType::ResourceCancel)) << c.name;
            continue;
        }
        EXPECT_EQ(answer, static_cast<uint8_t>(MCPeerFrameType::ResourceReceived)) << c.name;
        ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->finished; })) << c.name;
        ASSERT_TRUE(receiver_->receivedPath) << c.name;
        fs::path path(*receiver_->receivedPath);
        // Written under our name; the sender's, made safe, is only told,
        // but for a plain short extension, which is kept.
        const bool plainExtension = c.name.size() > 4 && c.name.ends_with(".gpx");
        EXPECT_EQ(path.filename().string(), plainExtension ? "received.gpx" : "received") << c.name;
        EXPECT_EQ(receiver_->receivedName, *c.kept);
        EXPECT_EQ(path.parent_path().parent_path().string(), receiveFolder()) << c.name;
        EXPECT_EQ(tervio::test::readFile(path.string()), "abc");
    }
    // Nothing anywhere but the kept files in their own folders.
    for (const auto& file : filesUnder(tervio::test::testHome()))
        EXPECT_TRUE(file.rfind(receiveFolder(), 0) == 0 || file.rfind(directory_, 0) == 0) << file;
}

TEST_F(MCSessionRawPeerTest, BytesBeyondTheAnnouncedSizeAreRefused) {
    auto raw = joined();
    raw->send(MCPeerFrameType::ResourceHeader, MCPeerEncodeResourceHeader({3, "file"}));
    raw->send(MCPeerFrameType::ResourceChunk, Bytes(5, 'x'));
    EXPECT_EQ(raw->readFrameType(), static_cast<uint8_t>(MCPeerFrameType::ResourceCancel));
    ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->finished; }));
    EXPECT_FALSE(receiver_->receivedPath);
    EXPECT_TRUE(filesUnder(receiveFolder()).empty());
}

TEST_F(MCSessionRawPeerTest, ASizeBeyondTheFreeDiskIsRefusedEvenNearTheTopOfTheRange) {
    auto raw = joined();
    for (uint64_t size : {~0ull, ~0ull - (1ull << 19), 1ull << 62}) {
        raw->send(MCPeerFrameType::ResourceHeader, MCPeerEncodeResourceHeader({size, "file"}));
        EXPECT_EQ(raw->readFrameType(), static_cast<uint8_t>(MCPeerFrameType::ResourceCancel))
            << size;
    }
    {
        std::lock_guard lock(receiver_->mutex);
        EXPECT_FALSE(receiver_->started);
    }
    EXPECT_TRUE(filesUnder(receiveFolder()).empty());
}

TEST_F(MCSessionRawPeerTest, AStrangerForTheOtherServiceOrWithGarbageIsNotLetIn) {
    for (const std::string& service : {"hv-wi-send", ""}) {
        RawPeer raw(receiver_->advertiser->port());
        ASSERT_TRUE(raw.connected());
        if (service.empty())
            raw.send(MCPeerFrameType::Data, Bytes{'H', 'V', 1, 0, 0, 0, 0, 0});
        else
            raw.sendHello(service);
        EXPECT_EQ(raw.readFrameType(), 0) << service;
    }
    EXPECT_TRUE(receiver_->connected.empty());
}

// Two devices that find each other at once invite each other, and one of
// the two connections is let go. A message sent on the one let go, before
// its sender knew of the other, still arrives, and so does its answer; the
// peer never reads as gone meanwhile.
TEST_F(MCSessionTest, AMessageSentWhileTheConnectionsCrossIsNeitherLostNorSeenAsALeaving) {
    const Bytes request{'H', 'V', 1, 0, 0, 0, 0, 0};
    const Bytes answer{'H', 'V', 4, 0, 0, 0, 0, 0};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::string send = "hv-s" + std::to_string(round), recv = "hv-r" + std::to_string(round);
        auto sender = Device::make("Sender", send, recv);
        auto receiver = Device::make("Receiver", recv, send);
        sender->sayOnConnect = request;
        receiver->answer = answer;
        // Each finds the other on its first look: both invite at once.
        sender->advertiser->startAdvertisingPeer();
        receiver->advertiser->startAdvertisingPeer();
        sender->browser->startBrowsingForPeers();
        receiver->browser->startBrowsingForPeers();
        ASSERT_TRUE(receiver->waitFor([&] { return !receiver->messages.empty(); }));
        ASSERT_TRUE(sender->waitFor([&] { return !sender->messages.empty(); }));
        EXPECT_EQ(receiver->messages, std::vector<Bytes>{request});
        EXPECT_EQ(sender->messages, std::vector<Bytes>{answer});
        // Settled on one connection each.
        ASSERT_TRUE(sender->waitFor([&] {
            return sender->session->connectedPeers().size() == 1 &&
                   receiver->session->connectedPeers().size() == 1;
        }));
        EXPECT_EQ(sender->notConnectedCount, 0);
        EXPECT_EQ(receiver->notConnectedCount, 0);
        for (auto& d : {sender, receiver}) {
            d->advertiser->stopAdvertisingPeer();
            d->browser->stopBrowsingForPeers();
            d->session->disconnect();
        }
    }
}

TEST_F(MCSessionTest, LosingTheSecondOfThreePeersKeepsTheOthers) {
    auto receiver = Device::make("Receiver", "hv-wi-recv", "hv-wi-send");
    receiver->browser->startBrowsingForPeers();
    std::vector<std::shared_ptr<Device>> senders;
    for (const char* name : {"One", "Two", "Three"}) {
        senders.push_back(Device::make(name, "hv-wi-send", "hv-wi-recv"));
        senders.back()->advertiser->startAdvertisingPeer();
        ASSERT_TRUE(receiver->waitFor([&] { return receiver->connected.count(name) > 0; }));
    }
    EXPECT_EQ(receiver->found, (std::vector<std::string>{"One", "Two", "Three"}));
    senders[1]->advertiser->stopAdvertisingPeer();
    senders[1]->session->disconnect();
    ASSERT_TRUE(receiver->waitFor([&] { return receiver->lost.size() == 1; }));
    EXPECT_EQ(receiver->lost, std::vector<std::string>{"Two"});
    ASSERT_TRUE(receiver->waitFor([&] { return receiver->connected.size() == 2; }));
    EXPECT_EQ(receiver->connected, (std::set<std::string>{"One", "Three"}));
}

} // namespace

namespace {

TEST_F(MCSessionRawPeerTest, AHelloTrickledByteByByteMeetsOneDeadline) {
    receiver_->advertiser->setHelloTimeout(1);
    RawPeer raw(receiver_->advertiser->port());
    ASSERT_TRUE(raw.connected());
    Bytes hello = MCPeerEncodeFrame(
        MCPeerFrameType::Hello, MCPeerEncodeHello({std::string(32, 'c'), "Slow", "hv-wi-recv"}));
    double start = monotonicSeconds();
    size_t sent = 0;
    // A byte every 0.25 s would keep a time-out restarted per read alive for
    // the whole hello; the one deadline closes the connection after 1 s.
    while (!raw.isClosed() && sent < hello.size() && monotonicSeconds() - start < 8) {
        raw.sendBytes(Bytes{hello[sent++]});
        raw.readFrameType(0.25);
    }
    EXPECT_TRUE(raw.isClosed());
    EXPECT_LT(monotonicSeconds() - start, 4);
    EXPECT_TRUE(receiver_->connected.empty());
}

// A connection let go for another of the same peer is read on for a while;
// a peer that keeps making new ones keeps at most one such open, and none
// once the connection kept has ended (the peer is gone, and no slot of the
// session is held by what it left behind).
TEST_F(MCSessionRawPeerTest, APeerJoiningAgainAndAgainKeepsAtMostOneConnectionLetGo) {
    std::vector<std::unique_ptr<RawPeer>> again;
    // An id above any the receiver makes: the first connection is the one kept.
    for (int i = 0; i < 5; ++i) {
        again.push_back(std::make_unique<RawPeer>(receiver_->advertiser->port()));
        again.back()->sendHello("hv-wi-recv", "Stranger", 'f');
        ASSERT_EQ(again.back()->readFrameType(), static_cast<uint8_t>(MCPeerFrameType::Hello));
    }
    auto open = [&] {
        return std::count_if(again.begin(), again.end(), [](auto& r) { return !r->isClosed(); });
    };
    auto waitForOpen = [&](long most) {
        double start = monotonicSeconds();
        while (open() > most && monotonicSeconds() - start < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return open();
    };
    EXPECT_LE(waitForOpen(2), 2);
    EXPECT_FALSE(again[0]->isClosed());
    EXPECT_EQ(receiver_->session->connectedPeers().size(), 1u);
    again[0]->close();
    again.erase(again.begin());
    ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->connected.empty(); }));
    EXPECT_EQ(waitForOpen(0), 0);
}

TEST_F(MCSessionRawPeerTest, ConnectionsThatSayNothingAreCapped) {
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 16; ++i)
        silent.push_back(std::make_unique<RawPeer>(receiver_->advertiser->port()));
    // The seventeenth is closed at once; the first sixteen wait for their hello.
    RawPeer extra(receiver_->advertiser->port());
    EXPECT_EQ(extra.readFrameType(5), 0);
    EXPECT_TRUE(extra.isClosed());
    EXPECT_FALSE(silent[0]->isClosed());
    // One of them says hello and joins, which frees its place.
    silent[3]->sendHello("hv-wi-recv");
    EXPECT_EQ(silent[3]->readFrameType(), static_cast<uint8_t>(MCPeerFrameType::Hello));
    RawPeer another(receiver_->advertiser->port());
    another.sendHello("hv-wi-recv", "Another", 'd');
    EXPECT_EQ(another.readFrameType(), static_cast<uint8_t>(MCPeerFrameType::Hello));
}

TEST_F(MCSessionRawPeerTest, APeerSpeakingWithoutTLSGetsNothing) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(receiver_->advertiser->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Bytes hello = MCPeerEncodeFrame(
        MCPeerFrameType::Hello, MCPeerEncodeHello({std::string(32, 'c'), "Plain", "hv-wi-recv"}));
    ASSERT_EQ(::write(fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    // The handshake fails: the connection closes, maybe after a TLS alert,
    // never with a frame of ours.
    std::string answer;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    EXPECT_TRUE(answer.empty() || static_cast<uint8_t>(answer[0]) == 0x15) << answer.size();
    EXPECT_TRUE(receiver_->connected.empty());
}

} // namespace
