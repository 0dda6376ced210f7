/*
 * Lets two devices find each other, agree, and move one file. Transport callbacks decide at once,
 * under acceptedMutex_, whose answer or file is allowed, and pass the rest through onMain() to the
 * main thread, where the peer list, alerts and progress are kept. A tapped peer gets
 * MessageRequest; its user accepts or declines, and after an acceptance the panel in ModeSend
 * starts the file while the one in ModeReceive lets a single file in. Closing goes through
 * dismissWithFilePathError(), which hands the result to the completion block at most once.
 */
#include "webshare/wireless/TRWirelessDevicePanelController.h"

#include <unistd.h>

#include <filesystem>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "foundation/text/KSStringComposed.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::MCPeerID;
using platform::MCProgress;
using platform::MCSession;

namespace {

std::string wirelessLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Allocated once and never deleted, so it stays usable while the process exits. The returned
// reference serves for reading and replacing; an empty function makes the constructor use the host
// name.
std::function<std::optional<std::string>()>& wirelessDeviceNameProvider() {
    static auto* provider = new std::function<std::optional<std::string>()>();
    return *provider;
}

std::optional<std::string> wirelessHostName() {
    // One byte more than gethostname() is told of: a name cut to fit need not end in a zero byte,
    // and the last byte here stays zero.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return std::nullopt;
    return std::string(name);
}

// Folds a message into those of its peer still waiting for the main thread.
// A request repeated, or asked again after being taken back ("request,
// withdrawn, request"), ends as the one request it stands for; a withdrawal
// repeated is one. Answers count once each and come only as asked.
void wirelessFoldMessage(std::vector<uint8_t>& messageIDs, uint8_t messageID) {
    using Panel = TRWirelessDevicePanelController;
    const size_t count = messageIDs.size();
    if (count > 0 && messageIDs.back() == messageID &&
        (messageID == Panel::MessageRequest || messageID == Panel::MessageRequestWithdrawn))
        return;
    // Example: [request, withdrawn] waits and another request comes; the withdrawal is taken off
    // and nothing added, which leaves [request]. However often a peer alternates the two, the list
    // holds at most three entries as long as no answers come between.
    if (messageID == Panel::MessageRequest && count >= 2 &&
        messageIDs[count - 2] == Panel::MessageRequest &&
        messageIDs[count - 1] == Panel::MessageRequestWithdrawn) {
        messageIDs.pop_back();
        return;
    }
    messageIDs.push_back(messageID);
}

bool wirelessAlertIsUp(const std::shared_ptr<KSPopAlertController>& alert) {
    // Asks the alert controller rather than a flag here, so an alert still held by a pointer but
    // gone from the screen counts as not up.
    return alert && KSPopAlertController::currentVisibleAlerts().count(alert) > 0;
}

void wirelessRemoveReceivedFile(const std::optional<std::string>& path) {
    if (!path)
        return;
    // The error code overloads do not throw, so a file already gone does not stop the cleanup. The
    // folder is removed only when empty, since remove() does not delete a folder with contents.
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    // The transport gives every file a folder of its own.
    std::filesystem::remove(std::filesystem::path(*path).parent_path(), ec);
}

} // namespace

std::string TRWirelessDevicePanelController::localPeerNameForDeviceName(
    const std::optional<std::string>& deviceName, const std::optional<std::string>& modelName) {
    std::string name;
    if (deviceName && !deviceName->empty())
        name = *deviceName;
    else if (modelName && !modelName->empty())
        name = *modelName;
    else
        name = wirelessLocalized("Wireless_Unknown_Device_Name");
    // This limit counts bytes, the cut below counts string units. Example: 80 ASCII letters exceed
    // 63, min(79, 48) gives index 48, and the first 49 letters stay. Past this line the name is
    // not empty, so length - 1 cannot wrap.
    if (name.size() <= 63)
        return name;
    // Cut after the whole character holding the unit at index
    // min(length - 1, 48): the one cut the name gets, other devices and the
    // kept identity see it as it is.
    uint64_t length = KSString::length(name);
    KSRange last =
        KSString::rangeOfComposedCharacterSequenceAtIndex(name, std::min<uint64_t>(length - 1, 48));
    return KSString::substringToIndex(name, last.location + last.length);
}

// Takes effect for panels made afterwards, as the constructor reads it. A provider that returns
// nothing leads to the model name, not to the host name.
void TRWirelessDevicePanelController::setDeviceNameProvider(
    std::function<std::optional<std::string>()> provider) {
    wirelessDeviceNameProvider() = std::move(provider);
}

std::shared_ptr<TRWirelessDevicePanelController>
TRWirelessDevicePanelController::senderPanelWithFilePathCompletionBlock(const std::string& filePath,
                                                                        CompletionBlock block) {
    std::error_code ec;
    // Checked before a panel exists; the caller gets null and has to test for it.
    if (!std::filesystem::exists(filePath, ec)) {
        KSLogError("Can not send file not exist.");
        return nullptr;
    }
    auto panel = std::make_shared<TRWirelessDevicePanelController>(ModeSend);
    panel->filePath_ = filePath;
    panel->fileSize_ = KSFileSizeAtPath(filePath);
    panel->completionBlock_ = std::move(block);
    return panel;
}

std::shared_ptr<TRWirelessDevicePanelController>
TRWirelessDevicePanelController::receiverPanelWithCompletionBlock(CompletionBlock block) {
    auto panel = std::make_shared<TRWirelessDevicePanelController>(ModeReceive);
    panel->completionBlock_ = std::move(block);
    return panel;
}

TRWirelessDevicePanelController::TRWirelessDevicePanelController(Mode mode) : mode_(mode) {
    listPeers_.reserve(8);
    auto& provider = wirelessDeviceNameProvider();
    std::string localName = localPeerNameForDeviceName(provider ? provider() : wirelessHostName(),
                                                       platform::currentDevice().model);
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // The stored identity is used again only while its name matches the one made now, so a renamed
    // device gets a new identity, stored for the next panel. An archive that gives no peer leaves
    // localPeer_ empty and takes the same path.
    if (auto archived = settings.reusableLocalPeerID())
        if (auto kept = MCPeerID::peerWithArchivedJSON(*archived);
            kept && kept->displayName() == MCPeerID::displayNameFor(localName))
            localPeer_ = kept;
    if (!localPeer_) {
        localPeer_ = std::make_shared<MCPeerID>(localName);
        settings.setReusableLocalPeerID(localPeer_->archivedJSON());
    }
    session_ = MCSession::create(localPeer_);
    // The two modes mirror each other: a sender advertises the send type and browses for
    // receivers, a receiver does the reverse, so two panels of the same mode do not find each
    // other.
    const char* advertises = mode == ModeSend ? kSendServiceType : kReceiveServiceType;
    const char* browses = mode == ModeSend ? kReceiveServiceType : kSendServiceType;
    nearbyServiceAdvertiser_ = platform::MCNearbyServiceAdvertiser::create(localPeer_, advertises);
    nearbyServiceBrowser_ = platform::MCNearbyServiceBrowser::create(localPeer_, browses);
}

TRWirelessDevicePanelController::~TRWirelessDevicePanelController() {
    stopTransport();
    if (progressTimer_)
        progressTimer_->invalidate();
    // Dropped without being called: a panel destroyed before it was dismissed reports nothing.
    completionBlock_ = nullptr;
    // Nothing is left to animate for: the alert goes at once.
    if (currentAlertView_)
        currentAlertView_->dismissAnimated(false);
}

void TRWirelessDevicePanelController::stopTransport() {
    // An invitation read just before the advertiser stops is not taken
    // into the session being closed.
    transportStopped_ = true;
    // Runs on closing and again in the destructor, so each step has to bear being repeated.
    nearbyServiceAdvertiser_->stopAdvertisingPeer();
    nearbyServiceBrowser_->stopBrowsingForPeers();
    session_->disconnect();
}

void TRWirelessDevicePanelController::viewDidLoad() {
    TRBasicTablePanelController::viewDidLoad();
    // Set here because a constructor has no shared owner to hand out yet, and before
    // viewDidAppear() starts the transport, so the first events find their delegate.
    auto self = selfAs<TRWirelessDevicePanelController>();
    session_->setDelegate(std::shared_ptr<platform::MCSessionDelegate>(self));
    nearbyServiceAdvertiser_->setDelegate(
        std::shared_ptr<platform::MCNearbyServiceAdvertiserDelegate>(self));
    nearbyServiceBrowser_->setDelegate(
        std::shared_ptr<platform::MCNearbyServiceBrowserDelegate>(self));
}

void TRWirelessDevicePanelController::viewDidAppear(bool animated) {
    TRBasicTablePanelController::viewDidAppear(animated);
    nearbyServiceAdvertiser_->startAdvertisingPeer();
    nearbyServiceBrowser_->startBrowsingForPeers();
}

TRBasicViewController* TRWirelessDevicePanelController::parentBasicVC() const {
    return dynamic_cast<TRBasicViewController*>(parentViewController());
}

void TRWirelessDevicePanelController::onMain(
    std::function<void(TRWirelessDevicePanelController&)> block) {
    std::weak_ptr<TRWirelessDevicePanelController> weak = selfAs<TRWirelessDevicePanelController>();
    // Posted even when the caller is on the main thread, so the block runs after the current work,
    // and not at all once the panel is gone. Transport callbacks use this to leave their queue
    // without waiting.
    KSDispatchAsyncOnMainThread([weak, block = std::move(block)] {
        if (auto self = weak.lock())
            block(*self);
    });
}

int64_t TRWirelessDevicePanelController::indexOfPeer(const MCPeerID& peer) const {
    // Compares the peers by value, not by pointer, so another object for the same device finds its
    // row.
    for (size_t i = 0; i < listPeers_.size(); ++i)
        if (*listPeers_[i] == peer)
            return static_cast<int64_t>(i);
    return -1;
}

bool TRWirelessDevicePanelController::isPeerConnected(const MCPeerID& peer) const {
    // find() instead of [], which would add an entry for an unknown peer. This is the main
    // thread's view for the table; sending asks session_ itself.
    auto found = peersConnectedDict_.find(peer.idText());
    return found != peersConnectedDict_.end() && found->second;
}

bool TRWirelessDevicePanelController::isPeerFound(const MCPeerID& peer) const {
    return browsedPeerIDs_.count(peer.idText()) > 0;
}

void TRWirelessDevicePanelController::animateLayout() {
    // The rows take their places and their cells their contents first, at
    // once: laid out for the first time inside the animation, a new row's
    // name would be drawn stretched from nothing. Only the panel's size
    // then animates.
    if (auto table = tableView()) {
        table->layoutIfNeeded();
        for (const auto& cell : table->visibleCells())
            cell->layoutIfNeeded();
    }
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.25, 0, platform::ViewAnimationOptionCurveEaseOut,
        [weak = std::weak_ptr<platform::View>(view())] {
            if (auto v = weak.lock())
                v->layoutIfNeeded();
        },
        nullptr);
}

// --- Peer list.

void TRWirelessDevicePanelController::handleFoundPeer(const std::shared_ptr<MCPeerID>& peer) {
    listPeer(peer, true);
}

void TRWirelessDevicePanelController::listPeer(const std::shared_ptr<MCPeerID>& peer,
                                               bool browsed) {
    onMain([peer, browsed](TRWirelessDevicePanelController& self) {
        if (!peer)
            return;
        // Noted before the check for duplicates: a device first listed for its connection and
        // found later counts as browsed from then on, and keeps its row when it disconnects.
        if (browsed)
            self.browsedPeerIDs_.insert(peer->idText());
        if (self.indexOfPeer(*peer) >= 0)
            return;
        self.listPeers_.push_back(peer);
        self.peersConnectedDict_[peer->idText()] = false;
        auto table = self.tableView();
        if (table) {
            // The empty list already shows one row, the searching one, so the first peer changes 1
            // row to 1 row and the section is reloaded; an insert would not match the row count.
            // The footer text changes too, hence the cleared heights.
            if (self.listPeers_.size() == 1) {
                self.clearAllCachedFooterHeight();
                table->reloadSectionsWithRowAnimation({0}, platform::TableViewRowAnimation::Bottom);
            } else {
                table->insertRowsAtIndexPathsWithRowAnimation(
                    {platform::IndexPath::indexPathForRowInSection(
                        static_cast<int64_t>(self.listPeers_.size()) - 1, 0)},
                    platform::TableViewRowAnimation::Bottom);
            }
        }
        self.animateLayout();
    });
}

void TRWirelessDevicePanelController::handleLostPeer(const std::shared_ptr<MCPeerID>& peer) {
    onMain([peer](TRWirelessDevicePanelController& self) {
        if (!peer)
            return;
        self.browsedPeerIDs_.erase(peer->idText());
        // Its record may go before its connection: the device has left.
        self.closeAlertOfLeavingPeer(*peer);
        // The row goes even while the session still holds the peer. A disconnect that follows
        // finds no row and stops there; a new connection lists the peer again.
        self.removePeerRow(*peer);
    });
}

void TRWirelessDevicePanelController::removePeerRow(const MCPeerID& peer) {
    int64_t index = indexOfPeer(peer);
    if (index < 0)
        return;
    // The list changes before the table is told, since the table then asks for the new row count.
    // Removing the last peer brings back the searching row, so the count stays 1 and the section
    // is reloaded.
    listPeers_.erase(listPeers_.begin() + index);
    peersConnectedDict_.erase(peer.idText());
    if (auto table = tableView()) {
        if (listPeers_.empty()) {
            clearAllCachedFooterHeight();
            table->reloadSectionsWithRowAnimation({0}, platform::TableViewRowAnimation::Bottom);
        } else {
            table->deleteRowsAtIndexPathsWithRowAnimation(
                {platform::IndexPath::indexPathForRowInSection(index, 0)},
                platform::TableViewRowAnimation::Bottom);
        }
    }
    animateLayout();
}

void TRWirelessDevicePanelController::handleConnectedPeer(const std::shared_ptr<MCPeerID>& peer) {
    // Posts its block first, so the row exists when the block below looks for it. A device that
    // invited this one may not have been browsed yet, hence false.
    listPeer(peer, false);
    onMain([peer](TRWirelessDevicePanelController& self) {
        int64_t index = self.indexOfPeer(*peer);
        if (index < 0)
            return;
        self.peersConnectedDict_[peer->idText()] = true;
        if (auto table = self.tableView())
            table->reloadRowsAtIndexPathsWithRowAnimation(
                {platform::IndexPath::indexPathForRowInSection(index, 0)},
                platform::TableViewRowAnimation::Fade);
    });
}

void TRWirelessDevicePanelController::handleDisconnectedPeer(
    const std::shared_ptr<MCPeerID>& peer) {
    onMain([peer](TRWirelessDevicePanelController& self) {
        // Its request can no longer be answered, even when its record went
        // first and took its row.
        self.closeAlertOfLeavingPeer(*peer);
        int64_t index = self.indexOfPeer(*peer);
        if (index < 0)
            return;
        // Listed for its connection alone: nothing of it is left to show.
        if (!self.browsedPeerIDs_.count(peer->idText())) {
            self.removePeerRow(*peer);
            return;
        }
        // Still found by the browser: the row stays, dimmed, and a tap on it invites the device
        // again.
        self.peersConnectedDict_[peer->idText()] = false;
        if (auto table = self.tableView())
            table->reloadRowsAtIndexPathsWithRowAnimation(
                {platform::IndexPath::indexPathForRowInSection(index, 0)},
                platform::TableViewRowAnimation::Fade);
    });
}

void TRWirelessDevicePanelController::closeAlertOfLeavingPeer(const MCPeerID& peer) {
    deferredRequests_.erase(peer.idText());
    if (!currentAlertView_ || requestAlertPeerID_ != peer.idText())
        return;
    // Both kinds of alert carry the peer's ID in requestAlertPeerID_; the flag tells a request
    // from that peer from our own wait for it.
    if (!currentAlertIsRequest_) {
        // Our wait for its answer ends: an answer that still came would
        // start what nobody is shown waiting for.
        std::lock_guard lock(acceptedMutex_);
        // Only when still set for this peer: the transport's queue may have taken the answer
        // already.
        if (requestedPeerID_ == peer.idText())
            requestedPeerID_.clear();
    }
    closeCurrentAlertAnimated(true);
}

// --- Transport callbacks.

void TRWirelessDevicePanelController::browserFoundPeer(platform::MCNearbyServiceBrowser& browser,
                                                       const std::shared_ptr<MCPeerID>& peer) {
    handleFoundPeer(peer);
    // Devices are invited as soon as they are found, so a row can be connected before anyone taps
    // it; a tap on an unconnected row invites again.
    if (peer && !(*peer == *localPeer_))
        browser.invitePeerToSession(peer, session_, kInvitationTimeout);
}

void TRWirelessDevicePanelController::browserLostPeer(platform::MCNearbyServiceBrowser&,
                                                      const std::shared_ptr<MCPeerID>& peer) {
    handleLostPeer(peer);
}

void TRWirelessDevicePanelController::browserDidNotStartBrowsingForPeers(
    platform::MCNearbyServiceBrowser&, const KSError& error) {
    // Only logged: devices that browse for this one can still invite it, and handleConnectedPeer()
    // then lists them.
    KSLogError("Could not browsing wireless peer with error: %@", error.description());
}

void TRWirelessDevicePanelController::advertiserDidReceiveInvitationFromPeer(
    platform::MCNearbyServiceAdvertiser&, const std::shared_ptr<MCPeerID>&,
    InvitationHandler handler) {
    // Joining a session shows a device in the list, nothing more: files are
    // taken only from the peer the user accepted.
    handler(!transportStopped_, session_);
}

void TRWirelessDevicePanelController::advertiserDidNotStartAdvertisingPeer(
    platform::MCNearbyServiceAdvertiser&, const KSError& error) {
    KSLogError("Can not start advertising due to error: %@", error.description());
    onMain([error](TRWirelessDevicePanelController& self) {
        std::weak_ptr<TRWirelessDevicePanelController> weak =
            self.selfAs<TRWirelessDevicePanelController>();
        KSPopAlertController::showAlertWithTitleMessageButtonTitleOnClickedInViewController(
            std::nullopt, wirelessLocalized("Wireless_Cannot_Advertise_MSG"),
            wirelessLocalized("OK"),
            [weak, error] {
                KSDispatchAsyncOnMainThread([weak, error] {
                    // A receiver's filePath_ is empty and becomes no path; a sender reports its
                    // own file together with the error.
                    if (auto s = weak.lock())
                        s->dismissWithFilePathError(s->filePath_.empty()
                                                        ? std::nullopt
                                                        : std::optional<std::string>(s->filePath_),
                                                    error);
                });
            },
            &self);
    });
}

void TRWirelessDevicePanelController::sessionPeerDidChangeState(
    MCSession&, const std::shared_ptr<MCPeerID>& peer, platform::MCSessionState state) {
    if (state == platform::MCSessionState::NotConnected && peer) {
        // Told on the transport's queue before any frame of a later
        // connection: what was accepted on the one that ended goes with it.
        std::lock_guard lock(acceptedMutex_);
        if (acceptedPeerID_ == peer->idText())
            acceptedPeerID_.clear();
        if (requestedPeerID_ == peer->idText())
            requestedPeerID_.clear();
    }
    // Other states, such as connecting, change neither permissions nor rows. The row changes are
    // posted, so they come after the permission is gone.
    if (state == platform::MCSessionState::Connected)
        handleConnectedPeer(peer);
    else if (state == platform::MCSessionState::NotConnected)
        handleDisconnectedPeer(peer);
}

void TRWirelessDevicePanelController::sessionDidReceiveDataFromPeer(
    MCSession&, const platform::Bytes& data, const std::shared_ptr<MCPeerID>& peer) {
    handleDidReceiveMessageDataFromPeer(data, peer);
}

void TRWirelessDevicePanelController::setAcceptedPeer(const std::shared_ptr<MCPeerID>& peer) {
    std::lock_guard lock(acceptedMutex_);
    acceptedPeerID_ = peer ? peer->idText() : "";
}

void TRWirelessDevicePanelController::setRequestedPeer(const std::shared_ptr<MCPeerID>& peer) {
    std::lock_guard lock(acceptedMutex_);
    requestedPeerID_ = peer ? peer->idText() : "";
}

bool TRWirelessDevicePanelController::takeRequestedPeerAnswer(
    const std::shared_ptr<MCPeerID>& peer) {
    // Test and clear happen under one lock, so each request is answered once: an accepted followed
    // by a declined from the same peer has the second refused.
    std::lock_guard lock(acceptedMutex_);
    if (!peer || requestedPeerID_.empty() || requestedPeerID_ != peer->idText())
        return false;
    requestedPeerID_.clear();
    return true;
}

bool TRWirelessDevicePanelController::sessionShouldAcceptResourceFromPeer(
    MCSession&, const std::string&, const std::shared_ptr<MCPeerID>& peer, uint64_t) {
    // Answered on the spot, not through the main thread, so apart from the mode it rests on fields
    // the mutex guards. receiving_ turns away a second file while one is coming in, and
    // sessionDidFinishReceivingResource() clears it.
    std::lock_guard lock(acceptedMutex_);
    if (mode_ != ModeReceive || receiving_ || acceptedPeerID_.empty() ||
        acceptedPeerID_ != peer->idText())
        return false;
    // One file per "accepted".
    acceptedPeerID_.clear();
    receiving_ = true;
    return true;
}

void TRWirelessDevicePanelController::sessionDidStartReceivingResource(
    MCSession&, const std::string&, const std::shared_ptr<MCPeerID>&,
    const std::shared_ptr<MCProgress>& progress) {
    onMain([progress](TRWirelessDevicePanelController& self) {
        self.startProgressUIForProgress(progress);
    });
}

void TRWirelessDevicePanelController::sessionDidFinishReceivingResource(
    MCSession&, const std::string&, const std::shared_ptr<MCPeerID>&,
    const std::optional<std::string>& localPath, const KSError& error) {
    {
        // Cleared here, not in the posted block, so that a slow main thread does not get the next
        // accepted file refused.
        std::lock_guard lock(acceptedMutex_);
        receiving_ = false;
    }
    onMain([localPath, error](TRWirelessDevicePanelController& self) {
        self.finishReceiving(localPath, error);
    });
}

void TRWirelessDevicePanelController::finishReceiving(const std::optional<std::string>& path,
                                                      const KSError& error) {
    // Read before stopProgressUI(), which drops progress_.
    bool cancelled = progress_ && progress_->isCancelled();
    stopProgressUI();
    std::weak_ptr<TRWirelessDevicePanelController> weak = selfAs<TRWirelessDevicePanelController>();
    auto closeWithError = [weak, error] {
        if (auto s = weak.lock())
            s->dismissWithFilePathError(std::nullopt, error);
    };
    // The user's own cancel comes first and closes without an alert, and a file that arrived
    // complete all the same is removed. A cancel from elsewhere is told as such even when it also
    // brought an error.
    if (didClickCancel_) {
        wirelessRemoveReceivedFile(path);
        dismissWithFilePathError(std::nullopt, error);
    } else if (cancelled) {
        wirelessRemoveReceivedFile(path);
        KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
            std::nullopt, wirelessLocalized("Wireless_Transmit_Canceled"), closeWithError, this);
    } else if (error) {
        KSLogError("Wireless receive failed with error: %@", error.description());
        wirelessRemoveReceivedFile(path);
        KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
            std::nullopt, wirelessLocalized("Wireless_Receive_Failed"), closeWithError, this);
    } else {
        std::error_code ec;
        // On success the file and its folder stay: from here they belong to whoever gets the path
        // in the completion block.
        if (path && std::filesystem::is_regular_file(*path, ec)) {
            dismissWithFilePathError(path, KSError());
        } else {
            // Told as the failure it is, not closed as if nothing came.
            KSLogError("Could not find file send at path:%@", path.value_or(""));
            wirelessRemoveReceivedFile(path);
            KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
                std::nullopt, wirelessLocalized("Wireless_Receive_Failed"), closeWithError, this);
        }
    }
}

// --- Messages.

bool TRWirelessDevicePanelController::sendMessageOfIDToPeer(uint8_t messageID,
                                                            const std::shared_ptr<MCPeerID>& peer) {
    // Asks the session, not peersConnectedDict_: sendAcceptedToPeer() calls this on the
    // transport's queue, while that table belongs to the main thread.
    if (!peer || !session_->isPeerConnected(*peer)) {
        KSLogError("Can not send message %d to peer while it is not connected %@",
                   static_cast<int>(messageID), peer ? peer->displayName() : std::string());
        return false;
    }
    // Eight bytes: two marker letters, the message ID, and five zeros. The receiver refuses
    // anything shorter and reads only the first three.
    platform::Bytes packet{'H', 'V', messageID, 0, 0, 0, 0, 0};
    KSError error;
    if (!session_->sendDataToPeers(packet, {peer}, &error)) {
        KSLogError("Can not send message (%d) to peer with error: %@", static_cast<int>(messageID),
                   error.description());
        return false;
    }
    return true;
}

bool TRWirelessDevicePanelController::handleDidReceiveMessageDataFromPeer(
    const platform::Bytes& data, const std::shared_ptr<MCPeerID>& peer) {
    if (data.size() < 8) {
        KSLogError("Not a valid message data with invalid length. %@",
                   KSFormat("<%zu bytes>", data.size()));
        return false;
    }
    if (data[0] != 'H' || data[1] != 'V') {
        KSLogError("Not a valid message data with invalid header. %@",
                   KSFormat("<%zu bytes>", data.size()));
        return false;
    }
    uint8_t messageID = data[2];
    // Relies on MessageRequest being the lowest ID and MessageDeclined the highest; an ID added
    // outside that range would be dropped here.
    if (messageID < MessageRequest || messageID > MessageDeclined)
        return false;
    // An answer counts only from the device we asked: any other could
    // otherwise push a file in or, from a sender, pull ours out.
    if ((messageID == MessageAccepted || messageID == MessageDeclined) &&
        !takeRequestedPeerAnswer(peer)) {
        KSLogError("Ignored an answer (%d) not asked for from %@", static_cast<int>(messageID),
                   peer ? peer->displayName() : std::string());
        return true;
    }
    // Before the next frame is read: the file that follows "accepted" on the
    // same connection must find its sender allowed.
    if (messageID == MessageAccepted)
        setAcceptedPeer(peer);
    postMessageFromPeer(messageID, peer);
    return true;
}

void TRWirelessDevicePanelController::postMessageFromPeer(uint8_t messageID,
                                                          const std::shared_ptr<MCPeerID>& peer) {
    if (!peer)
        return;
    bool schedule = false;
    {
        std::lock_guard lock(acceptedMutex_);
        // A new box means no delivery is on its way, so one is scheduled; further messages join
        // the box until it is taken. Request, withdrawn, request sent before the main thread gets
        // to run thus cost one block and deliver one request.
        auto [box, added] = pendingMessages_.try_emplace(peer->idText());
        box->second.peer = peer;
        wirelessFoldMessage(box->second.messageIDs, messageID);
        schedule = added;
    }
    if (schedule)
        onMain([peerID = peer->idText()](TRWirelessDevicePanelController& self) {
            self.deliverMessagesOfPeer(peerID);
        });
}

void TRWirelessDevicePanelController::deliverMessagesOfPeer(const std::string& peerID) {
    PendingMessages box;
    {
        std::lock_guard lock(acceptedMutex_);
        auto found = pendingMessages_.find(peerID);
        if (found == pendingMessages_.end())
            return;
        // Taken out and erased under the lock, then handled outside it, so alerts do not hold up
        // the transport's queue. A message arriving from here on makes a new box and its own
        // delivery.
        box = std::move(found->second);
        pendingMessages_.erase(found);
    }
    for (uint8_t messageID : box.messageIDs)
        handleMessageFromPeer(messageID, box.peer);
}

void TRWirelessDevicePanelController::handleMessageFromPeer(uint8_t messageID,
                                                            const std::shared_ptr<MCPeerID>& peer) {
    switch (messageID) {
    case MessageRequest:
        showRequestAlertFromPeer(peer);
        break;
    case MessageRequestWithdrawn:
        // Only the device that asked can take its request back: another
        // cannot close what is shown for someone else.
        deferredRequests_.erase(peer->idText());
        if (currentAlertView_ && currentAlertIsRequest_ && requestAlertPeerID_ == peer->idText())
            closeCurrentAlertAnimated(true);
        break;
    case MessageAccepted:
        // The waiting alert goes. A receiver has nothing more to do here, since the permission was
        // set when the packet was read; a sender starts the transfer.
        closeCurrentAlertAnimated(true);
        if (mode_ == ModeSend)
            startSendingFileToPeer(peer);
        break;
    default:
        // MessageDeclined ends here: the waiting alert closes and the panel stays, so another
        // device can be chosen.
        closeCurrentAlertAnimated(true);
        break;
    }
}

void TRWirelessDevicePanelController::closeCurrentAlertAnimated(bool animated) {
    // The state is taken out and reset first, because the alert's completion compares itself with
    // currentAlertView_: finding it empty or newer, it leaves the state of a later alert alone.
    std::string peerID = std::move(requestAlertPeerID_);
    requestAlertPeerID_.clear();
    const bool wasRequest = currentAlertIsRequest_;
    currentAlertIsRequest_ = false;
    if (!currentAlertView_)
        return;
    auto alert = std::move(currentAlertView_);
    currentAlertView_.reset();
    // Gone once its closing ends (requestAlertDidGo); one that never showed
    // has nothing to wait for.
    if (wasRequest && !peerID.empty() && wirelessAlertIsUp(alert))
        closingRequestAlerts_[peerID] = alert;
    alert->dismissAnimated(animated);
}

void TRWirelessDevicePanelController::showRequestAlertFromPeer(
    const std::shared_ptr<MCPeerID>& peer) {
    const std::string peerID = peer->idText();
    // Asked again while its request is up: the same request.
    if (currentAlertIsRequest_ && requestAlertPeerID_ == peerID &&
        wirelessAlertIsUp(currentAlertView_))
        return;
    // Asked again while its last request alert is still going away: shown
    // once that one has gone.
    if (auto closing = closingRequestAlerts_.find(peerID); closing != closingRequestAlerts_.end()) {
        // Example: a device withdraws and asks again while its alert is still closing. The new
        // request waits in deferredRequests_, and requestAlertDidGo() shows it. Once the old alert
        // is gone, the entry is stale and is removed below.
        if (wirelessAlertIsUp(closing->second.lock())) {
            deferredRequests_[peerID] = peer;
            return;
        }
        closingRequestAlerts_.erase(closing);
    }
    // One alert is up at a time: a request from another device closes the present one, be it a
    // request or a wait, and takes its place.
    closeCurrentAlertAnimated(true);
    std::weak_ptr<TRWirelessDevicePanelController> weak = selfAs<TRWirelessDevicePanelController>();
    // The completion needs its alert, which exists only after the call returns, so it reads this
    // holder, filled in below. Being weak, the holder does not keep the alert alive through its
    // own block.
    auto shown = std::make_shared<std::weak_ptr<KSPopAlertController>>();
    currentAlertView_ = KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletionInViewController(
            std::nullopt,
            KSFormat(wirelessLocalized("Wireless_Device_Request_Connect_Format"),
                     peer->displayName()),
            wirelessLocalized("Wireless_Decline_Connect_Request"),
            [weak, peer] {
                if (auto s = weak.lock())
                    s->sendMessageOfIDToPeer(MessageDeclined, peer);
            },
            wirelessLocalized("Wireless_Accept_Connect_Request"),
            [weak, peer] {
                auto s = weak.lock();
                // In ModeReceive the sent acceptance is all; the file then comes from the other
                // side. In ModeSend the transfer is posted, so it starts after this alert's click
                // handling. When the message could not go out, nothing starts.
                if (s && s->sendAcceptedToPeer(peer) && s->mode_ == ModeSend)
                    s->onMain([peer](TRWirelessDevicePanelController& self) {
                        self.startSendingFileToPeer(peer);
                    });
            },
            [weak, shown, peerID] {
                auto s = weak.lock();
                if (!s)
                    return;
                auto alert = shown->lock();
                // Still current means the alert was not closed by closeCurrentAlertAnimated(),
                // which takes it out beforehand; in that case the fields may already belong to a
                // newer alert and are left alone.
                if (s->currentAlertView_ && s->currentAlertView_ == alert) {
                    s->currentAlertView_.reset();
                    s->currentAlertIsRequest_ = false;
                    s->requestAlertPeerID_.clear();
                }
                s->requestAlertDidGo(peerID, alert.get());
            },
            this);
    *shown = currentAlertView_;
    requestAlertPeerID_ = peerID;
    currentAlertIsRequest_ = true;
}

void TRWirelessDevicePanelController::requestAlertDidGo(const std::string& peerID,
                                                        const KSPopAlertController* alert) {
    if (auto closing = closingRequestAlerts_.find(peerID); closing != closingRequestAlerts_.end()) {
        auto held = closing->second.lock();
        // An entry for a newer closing alert of the same peer stays. The deferred request is then
        // posted all the same, and showRequestAlertFromPeer() defers it again if that alert is
        // still up.
        if (!held || held.get() == alert)
            closingRequestAlerts_.erase(closing);
    }
    auto deferred = deferredRequests_.find(peerID);
    if (deferred == deferredRequests_.end())
        return;
    auto peer = std::move(deferred->second);
    deferredRequests_.erase(deferred);
    // After the alert has left the screen; only while the device is there.
    onMain([peer](TRWirelessDevicePanelController& self) {
        if (self.isPeerConnected(*peer))
            self.showRequestAlertFromPeer(peer);
    });
}

bool TRWirelessDevicePanelController::sendAcceptedToPeer(const std::shared_ptr<MCPeerID>& peer) {
    // Called on the main thread, which waits for the transport's queue. The callbacks on that
    // queue must therefore never wait for the main thread in turn; they post with onMain().
    bool sent = false;
    // On the transport's queue, so that no frame of the peer is read between
    // the two: the acceptance holds for the connection "accepted" went out
    // on, and goes with it (sessionPeerDidChangeState). A peer that left
    // before is not accepted, whatever connection it comes back on.
    session_->queue()->sync([&] {
        sent = sendMessageOfIDToPeer(MessageAccepted, peer);
        if (sent)
            setAcceptedPeer(peer);
    });
    return sent;
}

void TRWirelessDevicePanelController::showWaitingAlertForPeer(
    const std::shared_ptr<MCPeerID>& peer) {
    std::weak_ptr<TRWirelessDevicePanelController> weak = selfAs<TRWirelessDevicePanelController>();
    auto shown = std::make_shared<std::weak_ptr<KSPopAlertController>>();
    currentAlertView_ = KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletionInViewController(
            std::nullopt,
            KSFormat(wirelessLocalized("Wireless_Waiting_For_Device_Format"), peer->displayName()),
            KSPopAlertController::defaultCancelButtonTitle(),
            [weak, peer] {
                if (auto s = weak.lock()) {
                    // Cleared before the withdrawal goes out, so an acceptance already on its way
                    // is refused by takeRequestedPeerAnswer() and starts nothing.
                    s->setRequestedPeer(nullptr);
                    s->sendMessageOfIDToPeer(MessageRequestWithdrawn, peer);
                }
            },
            std::nullopt, nullptr,
            [weak, shown] {
                auto s = weak.lock();
                if (s && s->currentAlertView_ && s->currentAlertView_ == shown->lock())
                    s->currentAlertView_.reset();
            },
            this);
    *shown = currentAlertView_;
    // A device that leaves can no longer answer: the wait ends with it.
    requestAlertPeerID_ = peer->idText();
    currentAlertIsRequest_ = false;
}

// --- Transfer.

void TRWirelessDevicePanelController::startSendingFileToPeer(
    const std::shared_ptr<MCPeerID>& peer) {
    if (mode_ != ModeSend)
        return;
    std::weak_ptr<TRWirelessDevicePanelController> weak = selfAs<TRWirelessDevicePanelController>();
    // The completion comes back to the main thread before touching the panel. When the call
    // returns no progress, no busy screen is shown.
    auto progress = session_->sendResourceAtPathWithNameToPeer(
        filePath_, "file", peer, [weak](const KSError& error) {
            KSDispatchAsyncOnMainThread([weak, error] {
                auto s = weak.lock();
                if (!s)
                    return;
                s->stopProgressUI();
                if (!error) {
                    s->dismissWithFilePathError(s->filePath_, KSError());
                } else if (!s->didClickCancel_) {
                    // The panel stays for another try; the user is told why
                    // the busy screen went away.
                    KSLogError("Wireless send failed with error: %@", error.description());
                    KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
                        std::nullopt, wirelessLocalized("Wireless_Send_Failed"), nullptr, s.get());
                }
                // Reset for the next try, as the panel stays open after a cancel; otherwise a
                // later failure would go untold.
                s->didClickCancel_ = false;
            });
        });
    if (progress)
        startProgressUIForProgress(progress);
}

void TRWirelessDevicePanelController::startProgressUIForProgress(
    const std::shared_ptr<MCProgress>& progress) {
    if (progressTimer_)
        progressTimer_->invalidate();
    progressTimer_.reset();
    if (mode_ == ModeSend) {
        std::weak_ptr<TRWirelessDevicePanelController> weak =
            selfAs<TRWirelessDevicePanelController>();
        // Only a sender hides the busy screen through this handler. A receiver must keep progress_
        // until finishReceiving() has asked whether it was cancelled.
        progress->setCancellationHandler([weak] {
            KSDispatchAsyncOnMainThread([weak] {
                if (auto s = weak.lock())
                    s->stopProgressUI();
            });
        });
    }
    progress_ = progress;
    closeCurrentAlertAnimated(false);
    showBusyScreenWithTitleProgressCancelButtonAnimated(
        wirelessLocalized(mode_ == ModeSend ? "Wireless_Sending" : "Wireless_Receiving"), true,
        true, true);
    std::weak_ptr<TRWirelessDevicePanelController> weak = selfAs<TRWirelessDevicePanelController>();
    progressTimer_ = platform::Timer::scheduledTimerWithTimeIntervalRepeatsBlock(
        1.0, true, [weak](platform::Timer&) {
            if (auto s = weak.lock())
                s->handleFireProgressTimer();
        });
}

void TRWirelessDevicePanelController::handleFireProgressTimer() {
    if (progress_ && progress_->totalUnitCount() > 0) {
        uint64_t completed = progress_->completedUnitCount();
        uint64_t total = progress_->totalUnitCount();
        // Both counts are turned to double before dividing: 25 of 100 gives 0.25 and the timer
        // runs on, 100 of 100 gives 1.0 and the code below ends it.
        updateProgress(static_cast<double>(completed) / static_cast<double>(total));
        if (completed != total)
            return;
    }
    if (progressTimer_)
        progressTimer_->invalidate();
    progressTimer_.reset();
}

void TRWirelessDevicePanelController::stopProgressUI() {
    if (progressTimer_)
        progressTimer_->invalidate();
    progressTimer_.reset();
    // The handler is removed first, so cancelling this progress later does not hide the busy
    // screen of the next transfer. The method may run twice for one transfer, from the cancel
    // handler and from the completion; the second time finds no timer and no progress.
    if (progress_)
        progress_->setCancellationHandler(nullptr);
    progress_.reset();
    hideAllBusyScreenAnimated(true);
}

void TRWirelessDevicePanelController::progressPanelDidClickCancel(TRProgressPanel& panel) {
    // Set before anything is cancelled, because the send and receive completions read it to tell
    // the user's own cancel from a failure.
    didClickCancel_ = true;
    // A copy keeps the progress alive through the calls below, even if progress_ is reset
    // meanwhile.
    auto progress = progress_;
    TRBasicTablePanelController::progressPanelDidClickCancel(panel);
    if (progress && !progress->isCancelled())
        progress->cancel();
    // Drops the connections but leaves advertiser and browser running, unlike stopTransport(), so
    // a sender can connect again for another try.
    session_->disconnect();
}

// --- Closing.

void TRWirelessDevicePanelController::clickCloseButton() {
    // Stopped first, so no new peer or file comes in while the panel closes. A sender gives its
    // path to the completion block here too, just as after a finished send.
    stopTransport();
    if (progress_)
        progress_->cancel();
    dismissWithFilePathError(
        mode_ == ModeSend ? std::optional<std::string>(filePath_) : std::nullopt, KSError());
}

void TRWirelessDevicePanelController::dismissWithFilePathError(
    const std::optional<std::string>& filePath, const KSError& error) {
    KSScreenAlwaysOnManager::disableForReason(kKeepAwakeReason);
    std::weak_ptr<TRWirelessDevicePanelController> weak = selfAs<TRWirelessDevicePanelController>();
    hideFromParentViewControllerAnimatedCompletion(true, [weak, filePath, error] {
        auto s = weak.lock();
        if (!s)
            return;
        // Moved out and cleared before the call, so the block runs once even when two ways of
        // closing meet, such as a finished send and the close button. It runs after the panel is
        // hidden, and not if the panel is destroyed before that.
        auto block = std::move(s->completionBlock_);
        s->completionBlock_ = nullptr;
        if (block)
            block(filePath, error);
    });
}

// --- Table.

int64_t TRWirelessDevicePanelController::numberOfSectionsInTableView(platform::TableView&) {
    return mode_ == ModeReceive ? 2 : 1;
}

int64_t TRWirelessDevicePanelController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                        int64_t section) {
    // Never 0: with no peers the searching row stands in. listPeer() and removePeerRow() count on
    // this when they reload instead of inserting or deleting.
    if (section == 0)
        return std::max<int64_t>(1, static_cast<int64_t>(listPeers_.size()));
    return 1;
}

std::optional<std::string>
TRWirelessDevicePanelController::tableViewTitleForHeaderInSection(platform::TableView&,
                                                                  int64_t section) {
    if (section != 0)
        return std::nullopt;
    return wirelessLocalized(mode_ == ModeSend ? "Wireless_Send_TT" : "Wireless_Receive_TT");
}

std::optional<std::string>
TRWirelessDevicePanelController::tableViewTitleForFooterInSection(platform::TableView&,
                                                                  int64_t section) {
    if (section != 0)
        return std::nullopt;
    // The text depends on the list being empty, which is why the cached footer height is cleared
    // when the first peer comes or the last goes.
    if (!listPeers_.empty())
        return wirelessLocalized("Wireless_Select_Device_Operation");
    return KSFormat(wirelessLocalized(mode_ == ModeSend ? "Wireless_Send_Waiting_Operation"
                                                        : "Wireless_Receive_Waiting_Operation"),
                    TRAppInfo::appName().value_or(""));
}

double
TRWirelessDevicePanelController::tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                                  platform::IndexPath indexPath) {
    // The searching row is half as high again: a row height of 44 gives 66.
    if (indexPath.section == 0 && listPeers_.empty() && indexPath.row == 0)
        return tableView.rowHeight() * 1.5;
    return tableView.rowHeight();
}

std::shared_ptr<platform::TableViewCell>
TRWirelessDevicePanelController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                platform::IndexPath indexPath) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    if (indexPath.section == 1) {
        std::weak_ptr<TRWirelessDevicePanelController> weak =
            selfAs<TRWirelessDevicePanelController>();
        return TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(
            wirelessLocalized("ImportOption_SyncWithGUID_TT"),
            wirelessLocalized("ImportOption_SyncWithGUID_MSG"),
            TRSettingsDAO::sharedDAO().wirelessTransmissionSyncWithGUID(),
            [](TRSwitchCell&, bool isOn, bool*) {
                TRSettingsDAO::sharedDAO().setWirelessTransmissionSyncWithGUID(isOn);
            });
    }
    if (listPeers_.empty()) {
        if (indexPath.row == 0) {
            auto cell = std::dynamic_pointer_cast<TRInfomationCell>(
                tableView.dequeueReusableCellWithIdentifier("searching"));
            if (!cell)
                cell = std::make_shared<TRInfomationCell>(platform::TableViewCellStyle::Default,
                                                          "searching");
            cell->setInfoText(wirelessLocalized("Wireless_Looking_For_Device"));
            return cell;
        }
        auto blank = tableView.dequeueReusableCellWithIdentifier("blank");
        if (!blank)
            blank = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                              "blank");
        blank->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        return blank;
    }
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier("peer"));
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle, "peer");
    const auto& peer = listPeers_[static_cast<size_t>(indexPath.row)];
    bool connected = isPeerConnected(*peer);
    cell->imageView()->setImage(KSImageNamed("featureicon_wireless"));
    // Both looks are set each time, since a reused cell still has those of the peer it showed
    // before.
    cell->imageView()->setAlpha(connected ? 1.0 : 0.2);
    cell->textLabel()->setText(peer->displayName());
    cell->textLabel()->setTextColor(connected ? scheme.cellDefaultTitleColor()
                                              : scheme.cellDisabledTitleColor());
    return cell;
}

std::optional<platform::IndexPath>
TRWirelessDevicePanelController::tableViewWillSelectRowAtIndexPath(platform::TableView&,
                                                                   platform::IndexPath indexPath) {
    // The searching row and the switch row cannot be selected: with no peers, row 0 fails 0 < 0.
    if (indexPath.section == 0 && indexPath.row < static_cast<int64_t>(listPeers_.size()))
        return indexPath;
    return std::nullopt;
}

void TRWirelessDevicePanelController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    // Guards the index below, as the list may have changed since the row was shown.
    if (indexPath.section != 0 || indexPath.row >= static_cast<int64_t>(listPeers_.size()))
        return;
    auto peer = listPeers_[static_cast<size_t>(indexPath.row)];
    if (!isPeerConnected(*peer)) {
        // An unconnected device is only invited; asking it to agree takes another tap once it is
        // connected.
        nearbyServiceBrowser_->invitePeerToSession(peer, session_, kInvitationTimeout);
        return;
    }
    // Set before sending, because the answer can reach the transport's queue before the send
    // returns, and would be refused as not asked for. A failed send takes it back.
    setRequestedPeer(peer);
    if (sendMessageOfIDToPeer(MessageRequest, peer))
        showWaitingAlertForPeer(peer);
    else
        setRequestedPeer(nullptr);
}
