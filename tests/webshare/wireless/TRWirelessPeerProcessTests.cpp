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

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/peer/MCNearbyService.h"
#include "platform/Clock.h"
#include "support/NavigationScreenTest.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/panel/TRProgressPanel.h"
#include "webshare/wireless/TRWirelessDevicePanelController.h"

extern char** environ;

namespace fs = std::filesystem;
using platform::MCPeerID;

namespace {

// The longest any child or wait of these tests runs, in seconds.
constexpr double kPeerProcessLimit = 60;

std::string peerProcessEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool peerProcessFileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

KSPopAlertController::Ptr peerProcessAlertSaying(const std::string& text) {
    for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
        if (alert->alertMessage() && alert->alertMessage()->find(text) != std::string::npos)
            return alert;
    return nullptr;
}

// Presses the alert's button of that title; false when it has none.
bool peerProcessPress(const KSPopAlertController::Ptr& alert, const std::string& title) {
    auto* view = alert ? static_cast<KSPopAlertView*>(alert->viewIfLoaded().get()) : nullptr;
    if (!view)
        return false;
    for (const auto& button : view->buttons())
        if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
            button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
            return true;
        }
    return false;
}

std::string peerProcessRandomBytes(size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (size_t at = 0; at < size; at += 8) {
        uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, std::min<size_t>(8, size - at));
    }
    return bytes;
}

class WirelessPeerProcessBase : public NavigationScreenTest {
protected:
    void drive() {
        driver->advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Drives the screens until the condition holds or the limit passes.
    bool driveFor(const std::function<bool()>& condition, double limit = kPeerProcessLimit) {
        double start = platform::monotonicSeconds();
        while (!condition()) {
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
    void log(const std::string& line) { std::ofstream(out_, std::ios::app) << line << "\n"; }
    bool told(const std::string& word) { return peerProcessFileExists(out_ + "." + word); }

    // A bare session that finds the receiver and pushes a file to it
    // without any request: what a hostile device would do.
    void push() {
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
        auto browser = platform::MCNearbyServiceBrowser::create(me, "hv-wi-recv");
        browser->setDelegate(pusher);
        browser->startBrowsingForPeers();
        std::shared_ptr<MCPeerID> peer;
        ASSERT_TRUE(driveFor([&] {
            std::lock_guard lock(pusher->mutex);
            peer = pusher->connected;
            return peer != nullptr;
        }));
        log("connected");
        auto result = std::make_shared<std::optional<int64_t>>();
        auto mutex = std::make_shared<std::mutex>();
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
        log("pushed " + std::to_string(**result));
        browser->stopBrowsingForPeers();
        pusher->session->disconnect();
    }

    void runPanel(const std::string& role) {
        bool done = false;
        std::optional<std::string> path;
        KSError error;
        auto block = [&](const std::optional<std::string>& p, const KSError& e) {
            done = true;
            path = p;
            error = e;
        };
        std::shared_ptr<TRWirelessDevicePanelController> panel =
            role.rfind("receive", 0) == 0
                ? TRWirelessDevicePanelController::receiverPanelWithCompletionBlock(block)
                : TRWirelessDevicePanelController::senderPanelWithFilePathCompletionBlock(
                      peerProcessEnv("TERVIO_PEER_CHILD_FILE"), block);
        ASSERT_TRUE(panel);
        if (std::string folder = peerProcessEnv("TERVIO_PEER_CHILD_RECEIVE_DIR"); !folder.empty())
            panel->session()->setReceiveDirectory(folder);
        root->showChildViewControllerAnimatedCompletion(panel, false, nullptr);
        bool listed = false, picked = false, answered = false, withdrew = false, failed = false,
             dropped = false;
        double start = platform::monotonicSeconds();
        while (!done && !told("quit") && platform::monotonicSeconds() - start < kPeerProcessLimit) {
            drive();
            const auto& peers = panel->listPeers();
            if (!listed && !peers.empty() && panel->isPeerConnected(*peers[0])) {
                listed = true;
                log("listed " + peers[0]->displayName());
            }
            if (!answered && (role == "receive-accept" || role == "receive-decline")) {
                auto request = peerProcessAlertSaying(" wants to pass a file");
                answered =
                    peerProcessPress(request, localized(role == "receive-accept"
                                                            ? "Wireless_Accept_Connect_Request"
                                                            : "Wireless_Decline_Connect_Request"));
                if (answered)
                    log("answered");
            }
            if (!picked && listed && (role == "send-pick" || role == "send-withdraw")) {
                picked = true;
                panel->tableViewDidSelectRowAtIndexPath(
                    *panel->tableView(), platform::IndexPath::indexPathForRowInSection(0, 0));
                log("requested");
            }
            if (role == "send-withdraw" && picked && !withdrew && told("go") &&
                panel->currentAlertView()) {
                withdrew = peerProcessPress(panel->currentAlertView(),
                                            KSPopAlertController::defaultCancelButtonTitle());
                if (withdrew)
                    log("withdrew");
            }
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
        if (done) {
            if (path && role.rfind("receive", 0) == 0)
                fs::copy_file(*path, out_ + ".received", fs::copy_options::overwrite_existing);
            log("result " + path.value_or("-") + " " + std::to_string(error.code()));
        } else {
            panel->clickCloseButton();
            driver->advance(1);
        }
    }

    std::string out_ = peerProcessEnv("TERVIO_PEER_CHILD_OUT");
};

TEST_F(WirelessPeerChild, Run) {
    const std::string role = peerProcessEnv("TERVIO_PEER_CHILD_ROLE");
    if (role.empty())
        GTEST_SKIP() << "the other device of the peer process tests, run by them";
    std::string name = peerProcessEnv("TERVIO_PEER_CHILD_NAME");
    TRWirelessDevicePanelController::setDeviceNameProvider([name] { return name; });
    if (role == "push")
        push();
    else
        runPanel(role);
    TRWirelessDevicePanelController::setDeviceNameProvider(nullptr);
}

// --- The test's side.

struct PeerProcessResult {
    bool called = false;
    std::optional<std::string> path;
    KSError error;
};

class WirelessPeerProcessTest : public WirelessPeerProcessBase {
protected:
    void SetUp() override {
        WirelessPeerProcessBase::SetUp();
        peers_ = tervio::test::testHome() + "/peers";
        setenv("TERVIO_PEER_DIRECTORY", peers_.c_str(), 1);
        TRWirelessDevicePanelController::setDeviceNameProvider([this] { return deviceName_; });
    }
    void TearDown() override {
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
                           const std::string& file = "", const std::string& receiveDir = "") {
        std::string out = tervio::test::testHome() + "/child-" + std::to_string(children_.size());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("TERVIO_PEER_CHILD_ROLE=" + role);
        env.push_back("TERVIO_PEER_CHILD_NAME=" + name);
        env.push_back("TERVIO_PEER_CHILD_OUT=" + out);
        env.push_back("TERVIO_PEER_CHILD_FILE=" + file);
        env.push_back("TERVIO_PEER_CHILD_RECEIVE_DIR=" + receiveDir);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=WirelessPeerChild.Run";
        char* argv[] = {exe.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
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
        return out;
    }
    static bool childSaid(const std::string& out, const std::string& line) {
        std::ifstream in(out);
        std::string got;
        while (std::getline(in, got))
            if (got.rfind(line, 0) == 0)
                return true;
        return false;
    }
    static std::string childLine(const std::string& out, const std::string& prefix) {
        std::ifstream in(out);
        std::string got;
        while (std::getline(in, got))
            if (got.rfind(prefix, 0) == 0)
                return got;
        return "";
    }
    bool childEnded(size_t index) {
        int status = 0;
        return index < children_.size() &&
               ::waitpid(children_[index], &status, WNOHANG) == children_[index];
    }

    std::shared_ptr<TRWirelessDevicePanelController>
    show(std::shared_ptr<TRWirelessDevicePanelController> panel,
         const std::string& receiveDir = "") {
        if (!receiveDir.empty())
            panel->session()->setReceiveDirectory(receiveDir);
        root->showChildViewControllerAnimatedCompletion(panel, false, nullptr);
        driver->advance(0.5);
        panels_.push_back(panel);
        return panel;
    }
    std::shared_ptr<TRWirelessDevicePanelController> sender(const std::string& path) {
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
    bool listsConnected(TRWirelessDevicePanelController& panel, const std::string& name) {
        return driveFor([&] {
            const auto& peers = panel.listPeers();
            return peers.size() == 1 && peers[0]->displayName() == name &&
                   panel.isPeerConnected(*peers[0]);
        });
    }
    void pickFirst(TRWirelessDevicePanelController& panel) {
        panel.tableViewDidSelectRowAtIndexPath(*panel.tableView(),
                                               platform::IndexPath::indexPathForRowInSection(0, 0));
        driver->advance(0.2);
    }
    static std::vector<std::string> regularFilesUnder(const std::string& folder) {
        std::vector<std::string> files;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(folder, ec))
            if (e.is_regular_file())
                files.push_back(e.path().string());
        return files;
    }

    std::string peers_;
    std::optional<std::string> deviceName_;
    PeerProcessResult sent_, received_;
    std::vector<std::shared_ptr<TRWirelessDevicePanelController>> panels_;
    std::vector<pid_t> children_;
};

TEST_F(WirelessPeerProcessTest, TwoDevicesListEachOtherAndPassTheFileByteForByte) {
    std::string content = peerProcessRandomBytes(3 * 1024 * 1024 + 5, 3);
    writeFile("export.trz", content);
    auto send = sender(documents + "/export.trz");
    std::string child = spawnChild("receive-accept", "Office desktop");
    ASSERT_TRUE(listsConnected(*send, "Office desktop"));
    ASSERT_TRUE(driveFor([&] { return childSaid(child, "listed Field laptop"); }));

    pickFirst(*send);
    ASSERT_TRUE(driveFor([&] { return sent_.called; }));
    EXPECT_FALSE(sent_.error);
    EXPECT_EQ(sent_.path, documents + "/export.trz");
    ASSERT_TRUE(driveFor([&] { return childSaid(child, "result "); }));
    // The receiver's block got the received file's path, under our name.
    std::string result = childLine(child, "result ");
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
        ASSERT_TRUE(send->currentAlertView());
        ASSERT_TRUE(driveFor([&] { return !send->currentAlertView(); }));
        EXPECT_TRUE(childSaid(child, "answered"));
        EXPECT_FALSE(sent_.called);
        send->clickCloseButton();
        driver->advance(1);
        // Gone before the next pair meets, so it is not found instead.
        std::ofstream(child + ".quit") << "";
        ASSERT_TRUE(driveFor([&] { return childEnded(0); }));
    }
    std::string file =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/b.trz", "b");
    auto receive = receiver(tervio::test::testHome() + "/inbox");
    std::string child = spawnChild("send-withdraw", "Field laptop", file);
    ASSERT_TRUE(listsConnected(*receive, "Field laptop"));
    ASSERT_TRUE(driveFor([&] { return peerProcessAlertSaying("Field laptop") != nullptr; }));
    EXPECT_EQ(receive->currentAlertView(), peerProcessAlertSaying("Field laptop"));
    std::ofstream(child + ".go") << "";
    ASSERT_TRUE(driveFor([&] { return !receive->currentAlertView(); }));
    EXPECT_TRUE(childSaid(child, "withdrew"));
    EXPECT_FALSE(received_.called);
}

TEST_F(WirelessPeerProcessTest, AReceiverCancellingTheBusyScreenKeepsNoPartAndTheSenderIsTold) {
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
    ASSERT_TRUE(driveFor([&] { return childSaid(child, "pushed "); }));
    EXPECT_FALSE(childSaid(child, "pushed 0"));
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
        ASSERT_EQ(children_.size(), 1u);
        ::kill(children_[0], SIGKILL);
        ::waitpid(children_[0], nullptr, 0);
        children_.clear();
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
    auto receive = receiver(inbox);
    spawnChild("send-pick", "Field laptop", small);
    ASSERT_TRUE(driveFor([&] { return peerProcessAlertSaying("Field laptop") != nullptr; }));
    ASSERT_TRUE(peerProcessPress(peerProcessAlertSaying("Field laptop"),
                                 localized("Wireless_Accept_Connect_Request")));
    ASSERT_TRUE(driveFor([&] { return received_.called; }));
    ASSERT_TRUE(received_.path);
    EXPECT_EQ(regularFilesUnder(inbox), std::vector<std::string>{*received_.path});
}

TEST_F(WirelessPeerProcessTest, AListedDeviceNoLongerConnectedIsInvitedAgainWhenPicked) {
    writeFile("a.trz", "abc");
    auto send = sender(documents + "/a.trz");
    std::string child = spawnChild("receive-accept", "Office desktop");
    ASSERT_TRUE(listsConnected(*send, "Office desktop"));
    std::ofstream(child + ".drop") << "";
    ASSERT_TRUE(driveFor([&] { return !send->isPeerConnected(*send->listPeers()[0]); }));
    ASSERT_EQ(send->listPeers().size(), 1u); // still found, not connected
    // The error log's lines about the peers; the Documents folder's watcher
    // may still report a write made before, on its own time.
    const std::string errors = tervio::test::testHome() + "/errors.log";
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
    EXPECT_FALSE(childSaid(child, "answered"));
    EXPECT_EQ(peerErrors(), logBefore);
}

} // namespace
