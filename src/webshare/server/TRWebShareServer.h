#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/core/HTTPServer.h"
#include "platform/KSError.h"

class TRWebShareAction;

// The ports a share tries in turn when none is asked for.
inline const std::vector<uint16_t>& TRWebShareDefaultPorts();
// The ports a panel's share tries: the usual ones, then one the system
// gives. The program's own shares, started at launch, or another program
// may hold all the usual ones; a person shares with a phone all the same.
inline const std::vector<uint16_t>& TRWebSharePanelPorts();

// What the item share and the file share have in common as servers: the one
// exclusive action, the shared temporary folder and how a share starts and
// stops.
//
// The temporary folder (platform temporary folder +
// "com.kesora.tervio.webshare", with "upload" and "download" below it) is
// emptied when a share is made and when it goes away, while no other share
// of the process uses it (the panel's share runs beside the shares started
// at launch); going away also cancels a running action.
//
// Several browsers use one share: the actions that ended are kept beside
// the current one, so the page that started one is told how it ended and
// fetches its file although another page started the next action. They
// are let go once their page is done with them, or idle past a limit.
class TRWebShareServer : public HTTPServer {
public:
    TRWebShareServer();
    ~TRWebShareServer() override;

    static std::string temporaryFileDirectory();
    static std::string uploadFileTempDirectory();
    static std::string exportFileTempDirectory();

    // The current exclusive action, or nil. Read and replaced by the
    // connection queue; read by whoever stops the share. A new action gets
    // its serial here and is kept for its page.
    std::shared_ptr<TRWebShareAction> currentExclusiveAction() const;
    void setCurrentExclusiveAction(std::shared_ptr<TRWebShareAction> action);
    // The kept action of the serial, or nil; counts as its page asking.
    std::shared_ptr<TRWebShareAction> keptActionOfSerial(uint64_t serial) const;
    // The newest export of the item as the type that ended done, or nil.
    std::shared_ptr<TRWebShareAction> latestDoneExportOfItemType(uint64_t itemID,
                                                                 uint8_t exportType) const;
    // Ended actions kept: those whose page is done with them beyond the
    // newest few, any idle past the limit, the oldest beyond the most.
    static constexpr size_t kKeptCollectedActions = 8;
    static constexpr size_t kMostKeptActions = 128;
    static constexpr double kKeptActionIdleSeconds = 3600;

    // Starts the share on the interface (an address such as "127.0.0.1";
    // nil: every interface) on the first of the ports that is free (0: any
    // free port); the error is that of the last port tried. YES once one
    // started; listeningPort() then tells which.
    bool startOnInterfaceFirstFreeOfPorts(const std::optional<std::string>& interface,
                                          const std::vector<uint16_t>& ports, KSError* error);

    // Stops the share for good: no new connections, the open ones dropped, a
    // running action cancelled, its job waited for at most `waitSeconds`,
    // then the temporary folder emptied. YES when no job was left running.
    bool stopSharingWaitingForJob(double waitSeconds);

    // Answers made off the connection queue count themselves in and out,
    // so a share that stops waits for them before the store goes away.
    void deferredWorkDidStart();
    void deferredWorkDidEnd();
    // YES once none runs; waits at most `seconds`.
    bool waitForDeferredWorkWithTimeout(double seconds);

private:
    // Drops what the limits above let go, under the lock; answers them so
    // their files are removed outside it.
    std::vector<std::shared_ptr<TRWebShareAction>> pruneKeptActionsLocked();
    static void removeFilesOfActions(const std::vector<std::shared_ptr<TRWebShareAction>>& actions);
    // Empties the temporary folder unless another share of the process is
    // alive; then only this share's exports go.
    void removeTemporaryFilesOfShare();
    void removeExportsOfShare();

    mutable std::mutex actionMutex_;
    std::shared_ptr<TRWebShareAction> currentExclusiveAction_;
    std::deque<std::shared_ptr<TRWebShareAction>> keptActions_;
    std::mutex deferredMutex_;
    std::condition_variable deferredChanged_;
    int64_t deferredWorkCount_ = 0;
};

inline const std::vector<uint16_t>& TRWebShareDefaultPorts() {
    static const std::vector<uint16_t> ports = {80, 8888, 8889};
    return ports;
}

inline const std::vector<uint16_t>& TRWebSharePanelPorts() {
    static const auto* ports = new std::vector<uint16_t>{80, 8888, 8889, 0};
    return *ports;
}

// The ports of the list a person can be told of: 0 (a port the system
// gives) names none.
inline std::vector<uint16_t> TRWebSharePortsToName(const std::vector<uint16_t>& ports) {
    std::vector<uint16_t> named;
    for (uint16_t port : ports)
        if (port != 0)
            named.push_back(port);
    return named;
}
