#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "http/peer/MCNearbyService.h"
#include "http/peer/MCPeerWire.h"
#include "platform/Value.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/NavigationScreenTest.h"
#include "support/PeerRawClient.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/panel/TRProgressPanel.h"
#include "webshare/wireless/TRWirelessDevicePanelController.h"

using platform::IndexPath;
using platform::MCPeerID;
namespace fs = std::filesystem;

namespace {

struct PanelResult {
    bool called = false;
    std::optional<std::string> path;
    KSError error;
};

class WirelessPanelTest : public NavigationScreenTest {
protected:
    void SetUp() override {
        NavigationScreenTest::SetUp();
        setenv("TERVIO_PEER_DIRECTORY", (tervio::test::testHome() + "/peers").c_str(), 1);
        TRWirelessDevicePanelController::setDeviceNameProvider([this] { return deviceName; });
    }
    void TearDown() override {
        for (auto& panel : panels)
            panel->clickCloseButton();
        driver->advance(1);
        panels.clear();
        TRWirelessDevicePanelController::setDeviceNameProvider(nullptr);
        unsetenv("TERVIO_PEER_DIRECTORY");
        NavigationScreenTest::TearDown();
    }

    std::shared_ptr<TRWirelessDevicePanelController>
    show(std::shared_ptr<TRWirelessDevicePanelController> panel) {
        root->showChildViewControllerAnimatedCompletion(panel, false, nullptr);
        driver->advance(0.5);
        panels.push_back(panel);
        return panel;
    }
    std::shared_ptr<TRWirelessDevicePanelController> sender(const std::string& path,
                                                            PanelResult& result) {
        deviceName = "Field laptop";
        return show(TRWirelessDevicePanelController::senderPanelWithFilePathCompletionBlock(
            path, [&result](const std::optional<std::string>& p, const KSError& e) {
                result = {true, p, e};
            }));
    }
    std::shared_ptr<TRWirelessDevicePanelController> receiver(PanelResult& result) {
        deviceName = "Office desktop";
        return show(TRWirelessDevicePanelController::receiverPanelWithCompletionBlock(
            [&result](const std::optional<std::string>& p, const KSError& e) {
                result = {true, p, e};
            }));
    }
    std::vector<std::string> rowNames(TRWirelessDevicePanelController& panel) {
        std::vector<std::string> names;
        auto table = panel.tableView();
        for (int64_t row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = table->cellForRowAtIndexPath(IndexPath::indexPathForRowInSection(row, 0));
            names.push_back(cell && cell->textLabel() ? cell->textLabel()->text() : "");
        }
        return names;
    }
    void pick(TRWirelessDevicePanelController& panel, int64_t row) {
        auto table = panel.tableView();
        auto index = IndexPath::indexPathForRowInSection(row, 0);
        panel.tableViewDidSelectRowAtIndexPath(*table, index);
        driver->advance(0.5);
    }
    static KSPopAlertController::Ptr alertSaying(const std::string& text) {
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            if (alert->alertMessage() && alert->alertMessage()->find(text) != std::string::npos)
                return alert;
        return nullptr;
    }
    void press(const KSPopAlertController::Ptr& alert, const std::string& title) {
        ASSERT_TRUE(alert);
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_TRUE(view);
        // Two devices' alerts share one window here and may overlap: the
        // button is pressed on its own alert rather than tapped where it is.
        const auto& buttons = view->buttons();
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->titleForState(platform::ControlStateNormal).value_or("") == title) {
                buttons[i]->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
                driver->advance(0.5);
                return;
            }
        FAIL() << "no button " << title;
    }
    std::string errorLog() {
        return tervio::test::readFile(tervio::test::testHome() + "/errors.log");
    }
    // The log's lines but the peer folder watcher's: a report of a watch
    // already stopped is logged on the watcher's own time.
    std::string errorLogButWatcher() {
        std::istringstream log(errorLog());
        std::string kept;
        for (std::string line; std::getline(log, line);)
            if (line.find("dirKQRef in kqueueFired") == std::string::npos)
                kept += line + "\n";
        return kept;
    }
    // Both panels list each other as connected.
    bool paired(TRWirelessDevicePanelController& a, TRWirelessDevicePanelController& b) {
        return driveUntil([&] {
            return a.listPeers().size() == 1 && b.listPeers().size() == 1 &&
                   a.isPeerConnected(*a.listPeers()[0]) && b.isPeerConnected(*b.listPeers()[0]);
        });
    }

    std::optional<std::string> deviceName;
    PanelResult sent, received;
    std::vector<std::shared_ptr<TRWirelessDevicePanelController>> panels;
};

std::string randomBytes(size_t size) {
    std::mt19937 random(11);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

TEST_F(WirelessPanelTest, TheLocalNameKeepsItsFirst49CharactersWhenTooLong) {
    struct Case {
        std::optional<std::string> device, model;
        std::string name;
    };
    auto times = [](const std::string& text, int n) {
        std::string all;
        for (int i = 0; i < n; ++i)
            all += text;
        return all;
    };
    std::string accented = times("\xC3\xA9", 70); // 70 two-byte characters
    // Counted in UTF-16 units, cut after the whole character holding unit
    // 48: an "e" with its combining acute (two units) and an emoji (a
    // surrogate pair) each keep 25 whole characters, 50 units.
    const std::string combined = "e\xCC\x81";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const Case cases[] = {
        {std::string(70, 'a'), "Linux", std::string(49, 'a')},
        {std::string(63, 'b'), "Linux", std::string(63, 'b')},
        {accented, "Linux", accented.substr(0, 49 * 2)},
        {times("\xC3\xA9", 32), "Linux", times("\xC3\xA9", 32)},
        {times(combined, 40), "Linux", times(combined, 25)},
        {times(emoji, 40), "Linux", times(emoji, 25)},
        {std::nullopt, "Linux", "Linux"},
        {std::string(""), "Linux", "Linux"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRWirelessDevicePanelController::localPeerNameForDeviceName(c.device, c.model),
                  c.name);
}

TEST_F(WirelessPanelTest, SendModeHasOneSectionReceiveModeTheGUIDSwitch) {
    writeFile("a.trz", "x");
    auto send = sender(documents + "/a.trz", sent);
    EXPECT_EQ(send->tableView()->numberOfSections(), 1);
    EXPECT_FALSE(TRWirelessDevicePanelController::senderPanelWithFilePathCompletionBlock(
        documents + "/missing.trz", nullptr));

    TRSettingsDAO::sharedDAO().setWirelessTransmissionSyncWithGUID(false);
    auto receive = receiver(received);
    auto table = receive->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
    auto cell = std::dynamic_pointer_cast<TRSwitchCell>(
        table->cellForRowAtIndexPath(IndexPath::indexPathForRowInSection(0, 1)));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->theSwitch().isOn());
    driver->tap(middleOf(cell->theSwitch()));
    driver->advance(0.5);
    EXPECT_TRUE(TRSettingsDAO::sharedDAO().wirelessTransmissionSyncWithGUID());
    // The same device keeps its id between panels.
    auto again = receiver(received);
    EXPECT_EQ(again->localPeer()->idText(), receive->localPeer()->idText());
}

TEST_F(WirelessPanelTest, TwoPanelsPairAndPassTheFileOnceTheReceiverAccepts) {
    std::string content = randomBytes(2 * 1024 * 1024 + 3);
    writeFile("export.trz", content);
    auto send = sender(documents + "/export.trz", sent);
    auto receive = receiver(received);
    ASSERT_TRUE(paired(*send, *receive));
    EXPECT_EQ(rowNames(*send), std::vector<std::string>{"Office desktop"});
    EXPECT_EQ(rowNames(*receive), std::vector<std::string>{"Field laptop"});
    driver->advance(1);
    std::string picture = tervio::test::testHome() + "/wireless-pair.png";
    ASSERT_TRUE(driver->renderPNG(picture, nullptr));
    if (const char* keep = std::getenv("TERVIO_KEEP_PICTURES"))
        fs::copy_file(picture, std::string(keep) + "/wireless-pair.png",
                      fs::copy_options::overwrite_existing);

    pick(*send, 0);
    ASSERT_TRUE(driveUntil([&] { return alertSaying("Field laptop") != nullptr; }));
    press(alertSaying("Field laptop"), localized("Wireless_Accept_Connect_Request"));
    ASSERT_TRUE(driveUntil([&] { return received.called && sent.called; }));
    EXPECT_FALSE(received.error);
    ASSERT_TRUE(received.path);
    EXPECT_EQ(tervio::test::readFile(*received.path), content);
    EXPECT_EQ(sent.path, documents + "/export.trz");
    EXPECT_FALSE(sent.error);
}

TEST_F(WirelessPanelTest, DecliningOrWithdrawingClosesTheOtherSidesAlert) {
    writeFile("a.trz", "abc");
    auto send = sender(documents + "/a.trz", sent);
    auto receive = receiver(received);
    ASSERT_TRUE(paired(*send, *receive));

    pick(*send, 0);
    ASSERT_TRUE(
        driveUntil([&] { return alertSaying("Field laptop") && send->currentAlertView(); }));
    press(alertSaying("Field laptop"), localized("Wireless_Decline_Connect_Request"));
    ASSERT_TRUE(driveUntil([&] { return !send->currentAlertView(); }));

    pick(*receive, 0);
    ASSERT_TRUE(
        driveUntil([&] { return send->currentAlertView() && receive->currentAlertView(); }));
    press(receive->currentAlertView(), KSPopAlertController::defaultCancelButtonTitle());
    ASSERT_TRUE(driveUntil([&] { return !send->currentAlertView(); }));

    // Asked, and the device leaves: nobody is left to answer.
    pick(*send, 0);
    ASSERT_TRUE(
        driveUntil([&] { return alertSaying("Field laptop") && send->currentAlertView(); }));
    receive->session()->disconnect();
    ASSERT_TRUE(driveUntil([&] { return !send->currentAlertView(); }));
    EXPECT_FALSE(sent.called);
    EXPECT_FALSE(received.called);
}

TEST_F(WirelessPanelTest, AReceiverThatCancelsTheBusyScreenKeepsNoFile) {
    writeFile("big.trz", randomBytes(64 * 1024 * 1024));
    auto send = sender(documents + "/big.trz", sent);
    auto receive = receiver(received);
    ASSERT_TRUE(paired(*send, *receive));
    pick(*receive, 0);
    ASSERT_TRUE(driveUntil([&] { return send->currentAlertView() != nullptr; }));
    press(send->currentAlertView(), localized("Wireless_Accept_Connect_Request"));
    ASSERT_TRUE(driveUntil([&] { return receive->progress() && receive->progressPanel(); }));
    receive->progressPanelDidClickCancel(*receive->progressPanel());
    ASSERT_TRUE(driveUntil([&] { return received.called; }));
    EXPECT_FALSE(received.path);
    EXPECT_TRUE(received.error);
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(receive->session()->receiveDirectory(), ec))
        EXPECT_FALSE(e.is_regular_file()) << e.path();
}

TEST_F(WirelessPanelTest, ASenderThatCancelsMidFileShowsTheReceiverACancelNotAFailure) {
    writeFile("big.trz", randomBytes(64 * 1024 * 1024));
    auto send = sender(documents + "/big.trz", sent);
    auto receive = receiver(received);
    ASSERT_TRUE(paired(*send, *receive));
    pick(*receive, 0);
    ASSERT_TRUE(driveUntil([&] { return send->currentAlertView() != nullptr; }));
    press(send->currentAlertView(), localized("Wireless_Accept_Connect_Request"));
    ASSERT_TRUE(driveUntil(
        [&] { return send->progress() && send->progressPanel() && receive->progress(); }));
    send->progressPanelDidClickCancel(*send->progressPanel());
    ASSERT_TRUE(driveUntil(
        [&] { return alertSaying(localized("Wireless_Transmit_Canceled")) != nullptr; }));
    EXPECT_FALSE(alertSaying(localized("Wireless_Receive_Failed")));
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(receive->session()->receiveDirectory(), ec))
        EXPECT_FALSE(e.is_regular_file()) << e.path();
}

TEST_F(WirelessPanelTest, AFilePushedByADeviceNobodyAcceptedIsRefused) {
    auto receive = receiver(received);
    // The panel's record in the peer directory gives its port.
    std::string record = tervio::test::readFile(tervio::test::testHome() + "/peers/hv-wi-recv." +
                                                receive->localPeer()->idText() + ".json");
    auto port = platform::Value::fromJSON(record).value()["port"].int64Value();
    tervio::test::PeerRawClient intruder(static_cast<uint16_t>(port));
    ASSERT_TRUE(intruder.connected());
    intruder.sendHello("hv-wi-recv", "Intruder", 'e');
    // An "accepted" nobody asked for does not open the door either.
    intruder.send(platform::MCPeerFrameType::Data, platform::Bytes{'H', 'V', 3, 0, 0, 0, 0, 0});
    intruder.send(platform::MCPeerFrameType::ResourceHeader,
                  platform::MCPeerEncodeResourceHeader({3, "x"}));
    intruder.send(platform::MCPeerFrameType::ResourceChunk, platform::Bytes{'a', 'b', 'c'});
    // Its hello answered, then the file refused.
    EXPECT_EQ(intruder.readFrameType(), 1);
    EXPECT_EQ(intruder.readFrameType(), 5);
    intruder.close();
    driver->advance(0.5);
    EXPECT_FALSE(received.called);
    EXPECT_FALSE(receive->progress());
    std::error_code ec;
    EXPECT_FALSE(fs::exists(receive->session()->receiveDirectory(), ec) &&
                 !fs::is_empty(receive->session()->receiveDirectory(), ec));
}

TEST_F(WirelessPanelTest, MessagesListsAndProgress) {
    auto receive = receiver(received);
    auto peer = std::make_shared<MCPeerID>("Somebody");
    // Packets: an unknown ID is dropped quietly, a short one with a log line.
    EXPECT_FALSE(receive->handleDidReceiveMessageDataFromPeer({'H', 'V', 5, 0, 0, 0, 0, 0}, peer));
    EXPECT_EQ(errorLog().find("Not a valid message"), std::string::npos);
    EXPECT_FALSE(receive->handleDidReceiveMessageDataFromPeer({'H', 'V', 1, 0, 0, 0, 0}, peer));
    EXPECT_NE(errorLog().find("Not a valid message data with invalid length."), std::string::npos);
    EXPECT_FALSE(receive->handleDidReceiveMessageDataFromPeer({'X', 'V', 1, 0, 0, 0, 0, 0}, peer));
    EXPECT_NE(errorLog().find("Not a valid message data with invalid header."), std::string::npos);

    // Three peers, the second lost: the others keep their names.
    std::vector<std::shared_ptr<MCPeerID>> peers;
    for (const char* name : {"One", "Two", "Three"}) {
        peers.push_back(std::make_shared<MCPeerID>(name));
        receive->handleFoundPeer(peers.back());
    }
    driver->advance(0.5);
    EXPECT_EQ(rowNames(*receive), (std::vector<std::string>{"One", "Two", "Three"}));
    receive->handleLostPeer(peers[1]);
    driver->advance(0.5);
    EXPECT_EQ(rowNames(*receive), (std::vector<std::string>{"One", "Three"}));

    // An unconnected device picked: invited again, no message, no alert.
    std::string logBefore = errorLogButWatcher();
    pick(*receive, 0);
    EXPECT_FALSE(receive->currentAlertView());
    EXPECT_EQ(errorLogButWatcher(), logBefore);

    // Progress shown at 1 s ticks.
    auto progress = std::make_shared<platform::MCProgress>(200);
    receive->startProgressUIForProgress(progress);
    driver->advance(0.1);
    ASSERT_TRUE(receive->progressPanel());
    progress->setCompletedUnitCount(50);
    driver->advance(1.0);
    EXPECT_DOUBLE_EQ(receive->progressPanel()->progress(), 0.25);
    progress->setCompletedUnitCount(150);
    driver->advance(0.5);
    EXPECT_DOUBLE_EQ(receive->progressPanel()->progress(), 0.25);
    driver->advance(0.5);
    EXPECT_DOUBLE_EQ(receive->progressPanel()->progress(), 0.75);
    receive->stopProgressUI();
}

} // namespace

#include "webshare/wireless/TRSendWithWirelessActivity.h"

namespace {

TEST_F(WirelessPanelTest, TheShareActivityMakesTheFileThenShowsTheSenderPanel) {
    auto activity = TRSendWithWirelessActivity::activity();
    EXPECT_EQ(activity->activityType(), "com.halvek.activity.sendwithwireless");
    EXPECT_FALSE(activity->canPerformWithActivityItems({std::string("text only")}));
    auto item = KSActivityFileItem::itemWithCreateBlock(
        [](const std::optional<std::string>&, const std::string& folder,
           const KSProgressBlock&) -> std::optional<std::string> {
            return tervio::test::writeFileMakingFolders(folder + "/export.trz", "package");
        });
    KSActivityItems items{std::string("Shared"), item};
    ASSERT_TRUE(activity->canPerformWithActivityItems(items));
    activity->setDelegate(root);
    deviceName = "Field laptop";
    activity->performWithActivityItems(items);
    std::shared_ptr<TRWirelessDevicePanelController> panel;
    ASSERT_TRUE(driveUntil([&] {
        for (const auto& child : root->childViewControllers())
            if (auto p = std::dynamic_pointer_cast<TRWirelessDevicePanelController>(child))
                panel = p;
        return panel != nullptr;
    }));
    ASSERT_TRUE(item->filePath());
    EXPECT_EQ(panel->mode(), TRWirelessDevicePanelController::ModeSend);
    EXPECT_EQ(panel->filePath(), *item->filePath());
    // Closed with the path: the made file is cleared.
    std::string made = *item->filePath();
    panel->clickCloseButton();
    ASSERT_TRUE(driveUntil([&] { return !item->dirPath(); }));
    EXPECT_FALSE(fs::exists(made));
}

} // namespace

namespace {

TEST_F(WirelessPanelTest, AnAcceptedNobodyAskedForPullsNoFileOutOfASender) {
    writeFile("secret.trz", "private");
    auto send = sender(documents + "/secret.trz", sent);
    std::string record = tervio::test::readFile(tervio::test::testHome() + "/peers/hv-wi-send." +
                                                send->localPeer()->idText() + ".json");
    auto port = platform::Value::fromJSON(record).value()["port"].int64Value();
    tervio::test::PeerRawClient taker(static_cast<uint16_t>(port));
    taker.sendHello("hv-wi-send", "Taker", 'f');
    EXPECT_EQ(taker.readFrameType(), 1);
    ASSERT_TRUE(driveUntil([&] { return send->listPeers().size() == 1; }));
    taker.send(platform::MCPeerFrameType::Data, platform::Bytes{'H', 'V', 3, 0, 0, 0, 0, 0});
    driver->advance(0.5);
    // No file header comes, the panel shows no busy screen.
    EXPECT_EQ(taker.readFrameType(1), 0);
    EXPECT_FALSE(send->progress());
    EXPECT_FALSE(sent.called);
}

} // namespace

namespace {

// A device of the test's own: it advertises as a sender (its record in the
// peer directory), takes every invitation into its session and says what a
// test wants. Its record and its connection go apart, as a device's do.
struct RecordedDevice : platform::MCSessionDelegate, platform::MCNearbyServiceAdvertiserDelegate {
    std::shared_ptr<MCPeerID> me;
    std::shared_ptr<platform::MCSession> session;
    std::shared_ptr<platform::MCNearbyServiceAdvertiser> advertiser;

    static std::shared_ptr<RecordedDevice> advertising(const std::string& name) {
        auto device = std::make_shared<RecordedDevice>();
        device->me = std::make_shared<MCPeerID>(name);
        device->session = platform::MCSession::create(device->me);
        device->session->setDelegate(device);
        device->advertiser = platform::MCNearbyServiceAdvertiser::create(device->me, "hv-wi-send");
        device->advertiser->setDelegate(device);
        device->advertiser->startAdvertisingPeer();
        return device;
    }
    void advertiserDidReceiveInvitationFromPeer(platform::MCNearbyServiceAdvertiser&,
                                                const std::shared_ptr<MCPeerID>&,
                                                InvitationHandler handler) override {
        handler(true, session);
    }
    bool say(uint8_t messageID, const std::shared_ptr<MCPeerID>& to) {
        return session->sendDataToPeers({'H', 'V', messageID, 0, 0, 0, 0, 0}, {to}, nullptr);
    }
};

// The device leaves by both reports, in either order: its record goes
// (the browser loses it) and its connection ends. The request alert goes
// with the first; the row goes once the record has.
TEST_F(WirelessPanelTest, ARequestAlertClosesWithTheFirstReportOfItsDeviceLeaving) {
    for (bool recordFirst : {true, false}) {
        SCOPED_TRACE(recordFirst ? "record first" : "connection first");
        auto receive = receiver(received);
        auto device = RecordedDevice::advertising("Field laptop");
        ASSERT_TRUE(driveUntil([&] {
            return receive->listPeers().size() == 1 &&
                   receive->isPeerConnected(*receive->listPeers()[0]) &&
                   device->session->isPeerConnected(*receive->localPeer());
        }));
        ASSERT_TRUE(device->say(1, receive->localPeer()));
        ASSERT_TRUE(driveUntil([&] { return alertSaying("Field laptop") != nullptr; }));
        ASSERT_EQ(receive->currentAlertView().get(), alertSaying("Field laptop").get());
        if (recordFirst) {
            device->advertiser->stopAdvertisingPeer();
            ASSERT_TRUE(driveUntil([&] { return !receive->currentAlertView(); }));
            // Closed on the record alone: the connection is still there.
            EXPECT_TRUE(receive->session()->isPeerConnected(*device->me));
            EXPECT_TRUE(receive->listPeers().empty());
            device->session->disconnect();
        } else {
            device->session->disconnect();
            ASSERT_TRUE(driveUntil([&] { return !receive->currentAlertView(); }));
            // Still found by its record: listed, not connected.
            ASSERT_EQ(receive->listPeers().size(), 1u);
            EXPECT_FALSE(receive->isPeerConnected(*receive->listPeers()[0]));
            device->advertiser->stopAdvertisingPeer();
            ASSERT_TRUE(driveUntil([&] { return receive->listPeers().empty(); }));
        }
        EXPECT_TRUE(driveUntil([&] { return !alertSaying("Field laptop"); }));
        receive->clickCloseButton();
        driver->advance(1);
        panels.clear();
    }
}

// Our wait for a device's answer ends when its record goes: an "accepted"
// that still comes on its connection sends nothing.
TEST_F(WirelessPanelTest, AWaitEndedByTheDevicesRecordGoingTakesNoLateAnswer) {
    auto receive = receiver(received);
    auto device = RecordedDevice::advertising("Field laptop");
    ASSERT_TRUE(driveUntil([&] {
        return receive->listPeers().size() == 1 &&
               receive->isPeerConnected(*receive->listPeers()[0]) &&
               device->session->isPeerConnected(*receive->localPeer());
    }));
    pick(*receive, 0);
    ASSERT_TRUE(receive->currentAlertView());
    device->advertiser->stopAdvertisingPeer();
    ASSERT_TRUE(driveUntil([&] { return !receive->currentAlertView(); }));
    ASSERT_TRUE(device->say(3, receive->localPeer()));
    ASSERT_TRUE(driveUntil([&] {
        return errorLog().find("Ignored an answer (3) not asked for from Field laptop") !=
               std::string::npos;
    }));
    driver->advance(0.5);
    EXPECT_FALSE(receive->progress());
    device->session->disconnect();
}

// Devices that join by invitation alone (no record: the browser never
// finds them) and leave, each under a new id: no row stays for any.
TEST_F(WirelessPanelTest, DevicesThatJoinedByInvitationAloneLeaveNoRows) {
    auto receive = receiver(received);
    std::string record = tervio::test::readFile(tervio::test::testHome() + "/peers/hv-wi-recv." +
                                                receive->localPeer()->idText() + ".json");
    const auto port =
        static_cast<uint16_t>(platform::Value::fromJSON(record).value()["port"].int64Value());
    // A device with a record keeps its row while it is found: found, not
    // only connected (its own browser may connect first).
    auto recorded = RecordedDevice::advertising("Field laptop");
    ASSERT_TRUE(driveUntil([&] {
        return receive->listPeers().size() == 1 && receive->isPeerFound(*receive->listPeers()[0]) &&
               receive->isPeerConnected(*receive->listPeers()[0]);
    }));
    const int visitors = std::getenv("TERVIO_STRESS") ? 600 : 120;
    for (int i = 0; i < visitors; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%032x", i + 1);
        const std::string name = "Visitor " + std::to_string(i);
        tervio::test::PeerRawClient visitor(port);
        ASSERT_TRUE(visitor.connected());
        visitor.send(platform::MCPeerFrameType::Hello,
                     platform::MCPeerEncodeHello({id, name, "hv-wi-recv"}));
        ASSERT_EQ(visitor.readFrameType(), 1) << name;
        ASSERT_TRUE(driveUntil([&] {
            for (const auto& peer : receive->listPeers())
                if (peer->idText() == id)
                    return receive->isPeerConnected(*peer) && !receive->isPeerFound(*peer);
            return false;
        })) << name;
        visitor.close();
    }
    recorded->session->disconnect();
    // Every visitor's row gone; the recorded device's stays, not connected.
    ASSERT_TRUE(driveUntil([&] {
        return receive->listPeers().size() == 1 &&
               !receive->isPeerConnected(*receive->listPeers()[0]);
    })) << receive->listPeers().size()
        << " rows";
    EXPECT_EQ(rowNames(*receive), std::vector<std::string>{"Field laptop"});
    recorded->advertiser->stopAdvertisingPeer();
    ASSERT_TRUE(driveUntil([&] { return receive->listPeers().empty(); }));
    EXPECT_EQ(receive->tableView()->numberOfRowsInSection(0), 1); // the "searching" row
}

// One device asking, taking it back and asking again as fast as the main
// thread takes its messages: at most its alert and the one going away are
// alive, and its request is up at the end, once.
TEST_F(WirelessPanelTest, ARequestRepeatedOrTakenBackAndAskedAgainKeepsOneAlert) {
    auto receive = receiver(received);
    auto peer = std::make_shared<MCPeerID>("Field laptop");
    receive->handleConnectedPeer(peer);
    driver->settle();
    ASSERT_TRUE(receive->isPeerConnected(*peer));
    const platform::Bytes request{'H', 'V', 1, 0, 0, 0, 0, 0};
    const platform::Bytes withdrawn{'H', 'V', 2, 0, 0, 0, 0, 0};
    size_t most = 0;
    KSPopAlertController::Ptr first;
    for (int i = 0; i < 300; ++i) {
        receive->handleDidReceiveMessageDataFromPeer(request, peer);
        driver->settle();
        if (!first)
            first = receive->currentAlertView();
        // Repeated: the same alert.
        receive->handleDidReceiveMessageDataFromPeer(request, peer);
        driver->settle();
        if (i == 0)
            EXPECT_EQ(receive->currentAlertView().get(), first.get());
        // Taken back, one frame of the alert's closing passes.
        receive->handleDidReceiveMessageDataFromPeer(withdrawn, peer);
        driver->advance(1.0 / 60);
        most = std::max(most, KSPopAlertController::currentVisibleAlerts().size());
    }
    EXPECT_LE(most, 2u);
    receive->handleDidReceiveMessageDataFromPeer(request, peer);
    driver->advance(1);
    ASSERT_EQ(KSPopAlertController::currentVisibleAlerts().size(), 1u);
    EXPECT_EQ(receive->currentAlertView().get(), alertSaying("Field laptop").get());

    // Another device's withdrawal does not close it.
    auto other = std::make_shared<MCPeerID>("Somebody else");
    receive->handleConnectedPeer(other);
    receive->handleDidReceiveMessageDataFromPeer(withdrawn, other);
    driver->advance(1);
    ASSERT_TRUE(receive->currentAlertView());
    EXPECT_EQ(receive->currentAlertView().get(), alertSaying("Field laptop").get());
    // Its own does.
    receive->handleDidReceiveMessageDataFromPeer(withdrawn, peer);
    driver->advance(1);
    EXPECT_FALSE(receive->currentAlertView());
    EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());
}

} // namespace
