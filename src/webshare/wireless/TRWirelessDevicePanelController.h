#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "http/peer/MCNearbyService.h"
#include "http/peer/MCSession.h"
#include "ui/UIClock.h"
#include "uikit/panel/TRBasicTablePanelController.h"

class KSPopAlertController;

// The panel through which one file passes to a nearby device: it lists the
// devices found (a sender only finds receivers and a receiver only
// senders), asks the other side with a small message and sends or receives
// the file with progress. The completion block gets the received or sent
// file's path and an error when the panel closes. Main thread only (the
// transport's calls are moved there); made by the class factories.
class TRWirelessDevicePanelController : public TRBasicTablePanelController,
                                        public platform::MCSessionDelegate,
                                        public platform::MCNearbyServiceAdvertiserDelegate,
                                        public platform::MCNearbyServiceBrowserDelegate {
public:
    using CompletionBlock =
        std::function<void(const std::optional<std::string>& filePath, const KSError& error)>;

    enum Mode : int64_t { ModeSend = 0, ModeReceive = 1 };
    enum MessageID : uint8_t {
        MessageRequest = 1,
        MessageRequestWithdrawn = 2,
        MessageAccepted = 3,
        MessageDeclined = 4,
    };
    static constexpr const char* kSendServiceType = "hv-wi-send";
    static constexpr const char* kReceiveServiceType = "hv-wi-recv";
    static constexpr double kInvitationTimeout = 30;
    static constexpr int64_t kKeepAwakeReason = 4;

    static std::shared_ptr<TRWirelessDevicePanelController>
    senderPanelWithFilePathCompletionBlock(const std::string& filePath, CompletionBlock block);
    static std::shared_ptr<TRWirelessDevicePanelController>
    receiverPanelWithCompletionBlock(CompletionBlock block);
    explicit TRWirelessDevicePanelController(Mode mode);
    ~TRWirelessDevicePanelController() override;

    // The name other devices see: the device's name, else its model, else
    // "Wireless_Unknown_Device_Name"; over 63 bytes of UTF-8 it is cut after
    // the character at index min(length - 1, 48).
    static std::string localPeerNameForDeviceName(const std::optional<std::string>& deviceName,
                                                  const std::optional<std::string>& modelName);
    // The device's name (the host name here); tests set their own.
    static void setDeviceNameProvider(std::function<std::optional<std::string>()> provider);

    Mode mode() const { return mode_; }
    const std::string& filePath() const { return filePath_; }
    const std::vector<std::shared_ptr<platform::MCPeerID>>& listPeers() const { return listPeers_; }
    bool isPeerConnected(const platform::MCPeerID& peer) const;
    // Found through its record, not only listed for a connection it made:
    // such a row stays, greyed, once that connection ends.
    bool isPeerFound(const platform::MCPeerID& peer) const;
    const std::shared_ptr<platform::MCPeerID>& localPeer() const { return localPeer_; }
    const std::shared_ptr<platform::MCSession>& session() const { return session_; }
    const std::shared_ptr<KSPopAlertController>& currentAlertView() const {
        return currentAlertView_;
    }
    const std::shared_ptr<platform::MCProgress>& progress() const { return progress_; }

    // --- Peer list (main thread at once, else queued to it).
    void handleFoundPeer(const std::shared_ptr<platform::MCPeerID>& peer);
    void handleLostPeer(const std::shared_ptr<platform::MCPeerID>& peer);
    void handleConnectedPeer(const std::shared_ptr<platform::MCPeerID>& peer);
    void handleDisconnectedPeer(const std::shared_ptr<platform::MCPeerID>& peer);

    // --- Messages.
    bool sendMessageOfIDToPeer(uint8_t messageID, const std::shared_ptr<platform::MCPeerID>& peer);
    bool handleDidReceiveMessageDataFromPeer(const platform::Bytes& data,
                                             const std::shared_ptr<platform::MCPeerID>& peer);

    // --- Transfer.
    void startSendingFileToPeer(const std::shared_ptr<platform::MCPeerID>& peer);
    void startProgressUIForProgress(const std::shared_ptr<platform::MCProgress>& progress);
    void handleFireProgressTimer();
    void stopProgressUI();
    void progressPanelDidClickCancel(TRProgressPanel& panel) override;

    // --- Closing.
    bool willLoadCloseButtonWhenInit() const override { return true; }
    void clickCloseButton() override;
    void clickBackground() override {}
    void dismissWithFilePathError(const std::optional<std::string>& filePath, const KSError& error);
    TRBasicViewController* parentBasicVC() const;

    // --- Screen.
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    std::string className() const override { return "TRWirelessDevicePanelController"; }

    // --- Transport callbacks (their own queues).
    void browserFoundPeer(platform::MCNearbyServiceBrowser& browser,
                          const std::shared_ptr<platform::MCPeerID>& peer) override;
    void browserLostPeer(platform::MCNearbyServiceBrowser& browser,
                         const std::shared_ptr<platform::MCPeerID>& peer) override;
    void browserDidNotStartBrowsingForPeers(platform::MCNearbyServiceBrowser& browser,
                                            const KSError& error) override;
    void advertiserDidReceiveInvitationFromPeer(platform::MCNearbyServiceAdvertiser& advertiser,
                                                const std::shared_ptr<platform::MCPeerID>& peer,
                                                InvitationHandler handler) override;
    void advertiserDidNotStartAdvertisingPeer(platform::MCNearbyServiceAdvertiser& advertiser,
                                              const KSError& error) override;
    void sessionPeerDidChangeState(platform::MCSession& session,
                                   const std::shared_ptr<platform::MCPeerID>& peer,
                                   platform::MCSessionState state) override;
    void sessionDidReceiveDataFromPeer(platform::MCSession& session, const platform::Bytes& data,
                                       const std::shared_ptr<platform::MCPeerID>& peer) override;
    bool sessionShouldAcceptResourceFromPeer(platform::MCSession& session, const std::string& name,
                                             const std::shared_ptr<platform::MCPeerID>& peer,
                                             uint64_t size) override;
    void sessionDidStartReceivingResource(
        platform::MCSession& session, const std::string& name,
        const std::shared_ptr<platform::MCPeerID>& peer,
        const std::shared_ptr<platform::MCProgress>& progress) override;
    void sessionDidFinishReceivingResource(platform::MCSession& session, const std::string& name,
                                           const std::shared_ptr<platform::MCPeerID>& peer,
                                           const std::optional<std::string>& localPath,
                                           const KSError& error) override;

private:
    void onMain(std::function<void(TRWirelessDevicePanelController&)> block);
    void animateLayout();
    void listPeer(const std::shared_ptr<platform::MCPeerID>& peer, bool browsed);
    void removePeerRow(const platform::MCPeerID& peer);
    // The alert waiting on the peer (its request, or our wait for its
    // answer) goes when the peer leaves, whichever report comes first.
    void closeAlertOfLeavingPeer(const platform::MCPeerID& peer);
    void closeCurrentAlertAnimated(bool animated);
    // Transport queue: the message joins the peer's pending ones; the main
    // thread takes them all at once.
    void postMessageFromPeer(uint8_t messageID, const std::shared_ptr<platform::MCPeerID>& peer);
    void deliverMessagesOfPeer(const std::string& peerID);
    void handleMessageFromPeer(uint8_t messageID, const std::shared_ptr<platform::MCPeerID>& peer);
    void showRequestAlertFromPeer(const std::shared_ptr<platform::MCPeerID>& peer);
    void requestAlertDidGo(const std::string& peerID, const KSPopAlertController* alert);
    void showWaitingAlertForPeer(const std::shared_ptr<platform::MCPeerID>& peer);
    // Sends "accepted" and, only when it went out, accepts the peer's file.
    bool sendAcceptedToPeer(const std::shared_ptr<platform::MCPeerID>& peer);
    void setAcceptedPeer(const std::shared_ptr<platform::MCPeerID>& peer);
    void setRequestedPeer(const std::shared_ptr<platform::MCPeerID>& peer);
    // True once for an answer from the peer last sent a request.
    bool takeRequestedPeerAnswer(const std::shared_ptr<platform::MCPeerID>& peer);
    void finishReceiving(const std::optional<std::string>& path, const KSError& error);
    void stopTransport();
    int64_t indexOfPeer(const platform::MCPeerID& peer) const;

    Mode mode_;
    std::string filePath_;
    uint64_t fileSize_ = 0;
    CompletionBlock completionBlock_;
    std::vector<std::shared_ptr<platform::MCPeerID>> listPeers_;
    std::map<std::string, bool> peersConnectedDict_; // by peer id
    // Peers the browser found (their record), by id: a peer listed only for
    // its connection leaves the list when the connection ends.
    std::set<std::string> browsedPeerIDs_;
    std::shared_ptr<platform::MCPeerID> localPeer_;
    std::shared_ptr<platform::MCSession> session_;
    std::shared_ptr<platform::MCNearbyServiceAdvertiser> nearbyServiceAdvertiser_;
    std::shared_ptr<platform::MCNearbyServiceBrowser> nearbyServiceBrowser_;
    std::shared_ptr<KSPopAlertController> currentAlertView_;
    // The peer the current alert waits on (its request, or the answer to
    // ours), if it is one: the alert goes when the peer does.
    std::string requestAlertPeerID_;
    bool currentAlertIsRequest_ = false;
    // Request alerts still going away (their closing animation), by peer,
    // and a request that peer made meanwhile: shown once the old one has
    // gone, so one peer never has more than two alerts alive.
    std::map<std::string, std::weak_ptr<KSPopAlertController>> closingRequestAlerts_;
    std::map<std::string, std::shared_ptr<platform::MCPeerID>> deferredRequests_;
    std::shared_ptr<platform::Timer> progressTimer_;
    std::shared_ptr<platform::MCProgress> progress_;
    bool didClickCancel_ = false;
    // The one peer whose file is taken: the one "accepted" was exchanged
    // with, for one file; asked on the transport's queue. The peer our
    // request went to, whose answer alone counts.
    mutable std::mutex acceptedMutex_;
    std::string acceptedPeerID_;
    std::string requestedPeerID_;
    bool receiving_ = false;
    // Messages read and not yet handled on the main thread, by peer (under
    // acceptedMutex_): one delivery queued per peer, and repeats folded, so
    // a peer's flood holds a few bytes here, not a block per message.
    struct PendingMessages {
        std::shared_ptr<platform::MCPeerID> peer;
        std::vector<uint8_t> messageIDs;
    };
    std::map<std::string, PendingMessages> pendingMessages_;
    // Set once the panel closes its transport (main thread); read on the
    // advertiser's queue.
    std::atomic<bool> transportStopped_{false};
};
