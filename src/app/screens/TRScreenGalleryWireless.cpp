/*
 * Shows the nearby-device panel over a list of field notes, as sender or receiver, with peers
 * passed to its handlers by hand. The peer directory and the device name are set before the panel
 * is made. The name provider is taken back at the end, while the environment variable stays set
 * for the process.
 */
#include "app/screens/TRScreenGalleryWireless.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/screens/TRScreenGallerySetup.h"
#include "platform/Paths.h"
#include "webshare/wireless/TRWirelessDevicePanelController.h"

using namespace platform;

namespace {

// The panel over a list screen, in a peer directory of the gallery's own so
// that no other device is found by accident; the devices shown are put in
// by hand (the first connected).
std::shared_ptr<TRWirelessDevicePanelController>
wirelessGalleryPanel(View& root, TestDriver& driver, bool send,
                     const std::vector<std::string>& peers) {
    const std::string directory = paths::join(paths::temporary(), "gallery-peers");
    std::filesystem::create_directories(directory);
    // Must come before the panel is made, so that the panel already looks in the gallery's own
    // directory.
    setenv("TERVIO_PEER_DIRECTORY", directory.c_str(), 1);
    TRWirelessDevicePanelController::setDeviceNameProvider(
        [] { return std::optional<std::string>("Field tablet"); });
    auto host = TRScreenGallerySetup::fieldNotesScreen(
        {"Boundary walk", "Well 14", "North pasture", "Fence repairs", "Spring survey"},
        Color::rgb(40, 44, 52));
    TRScreenGallerySetup::showScreen(root, driver, host);
    std::shared_ptr<TRWirelessDevicePanelController> panel;
    if (send) {
        const std::string file = paths::join(paths::temporary(), "Boundary walk.trz");
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the sender panel gets its path.
        std::ofstream(file) << "package";
        panel =
            TRWirelessDevicePanelController::senderPanelWithFilePathCompletionBlock(file, nullptr);
    } else {
        panel = TRWirelessDevicePanelController::receiverPanelWithCompletionBlock(nullptr);
    }
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    // The panel finishes appearing before any peer arrives.
    driver.settle();
    for (size_t i = 0; i < peers.size(); ++i) {
        auto peer = std::make_shared<MCPeerID>(peers[i]);
        // For the two-peer picture, "Office desktop" arrives as connected and "Survey phone" as
        // merely found. An empty list leaves the sender searching.
        if (i == 0)
            panel->handleConnectedPeer(peer);
        else
            panel->handleFoundPeer(peer);
        driver.advance(0.1);
    }
    driver.advance(1);
    driver.settle();
    // The provider is shared by all panels, so it is cleared once this picture has settled.
    TRWirelessDevicePanelController::setDeviceNameProvider(nullptr);
    return panel;
}

} // namespace

namespace TRScreenGalleryWireless {

void sendSearching(View& root, TestDriver& driver) {
    wirelessGalleryPanel(root, driver, true, {});
}

void sendTwoPeers(View& root, TestDriver& driver) {
    wirelessGalleryPanel(root, driver, true, {"Office desktop", "Survey phone"});
}

void receive(View& root, TestDriver& driver) {
    wirelessGalleryPanel(root, driver, false, {"Field laptop"});
}

} // namespace TRScreenGalleryWireless
