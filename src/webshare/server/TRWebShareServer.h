#pragma once

#include <condition_variable>
#include <cstdint>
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

// What the item share and the file share have in common as servers: the one
// exclusive action, the shared temporary folder and how a share starts and
// stops.
//
// The temporary folder (platform temporary folder +
// "com.kesora.tervio.webshare", with "upload" and "download" below it) is
// emptied when a share is made and when it goes away; going away also
// cancels a running action.
class TRWebShareServer : public HTTPServer {
public:
    TRWebShareServer();
    ~TRWebShareServer() override;

    static std::string temporaryFileDirectory();
    static std::string uploadFileTempDirectory();
    static std::string exportFileTempDirectory();

    // The current exclusive action, or nil. Read and replaced by the
    // connection queue; read by whoever stops the share.
    std::shared_ptr<TRWebShareAction> currentExclusiveAction() const;
    void setCurrentExclusiveAction(std::shared_ptr<TRWebShareAction> action);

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
    mutable std::mutex actionMutex_;
    std::shared_ptr<TRWebShareAction> currentExclusiveAction_;
    std::mutex deferredMutex_;
    std::condition_variable deferredChanged_;
    int64_t deferredWorkCount_ = 0;
};

inline const std::vector<uint16_t>& TRWebShareDefaultPorts() {
    static const std::vector<uint16_t> ports = {80, 8888, 8889};
    return ports;
}
