#include "webshare/server/TRWebShareServer.h"

#include <algorithm>
#include <chrono>

#include "foundation/files/KSFileUtilities.h"
#include "platform/Paths.h"
#include "webshare/actions/TRWebShareAction.h"

TRWebShareServer::TRWebShareServer() {
    KSFileRemoveIfExistAtPath(temporaryFileDirectory());
}

TRWebShareServer::~TRWebShareServer() {
    KSFileRemoveIfExistAtPath(temporaryFileDirectory());
    if (auto action = currentExclusiveAction())
        action->cancel();
}

std::string TRWebShareServer::temporaryFileDirectory() {
    return platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.webshare");
}

std::string TRWebShareServer::uploadFileTempDirectory() {
    return platform::paths::join(temporaryFileDirectory(), "upload");
}

std::string TRWebShareServer::exportFileTempDirectory() {
    return platform::paths::join(temporaryFileDirectory(), "download");
}

std::shared_ptr<TRWebShareAction> TRWebShareServer::currentExclusiveAction() const {
    std::lock_guard lock(actionMutex_);
    return currentExclusiveAction_;
}

void TRWebShareServer::setCurrentExclusiveAction(std::shared_ptr<TRWebShareAction> action) {
    std::shared_ptr<TRWebShareAction> previous;
    {
        std::lock_guard lock(actionMutex_);
        previous = std::move(currentExclusiveAction_);
        currentExclusiveAction_ = std::move(action);
    }
    // The previous one is let go outside the lock: its importer may be large.
}

bool TRWebShareServer::startOnInterfaceFirstFreeOfPorts(const std::optional<std::string>& interface,
                                                        const std::vector<uint16_t>& ports,
                                                        KSError* error) {
    setInterface(interface);
    for (uint16_t port : ports) {
        setPort(port);
        KSError attempt;
        if (start(&attempt))
            return true;
        if (error)
            *error = attempt;
    }
    return false;
}

bool TRWebShareServer::stopSharingWaitingForJob(double waitSeconds) {
    stop();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    bool finished = true;
    auto action = currentExclusiveAction();
    if (action)
        action->cancel();
    // The dropped connections abandoned their deferred answers, which end
    // soon; one of them may still queue an import, which the action's wait
    // then covers.
    finished = waitForDeferredWorkWithTimeout(waitSeconds);
    action = currentExclusiveAction();
    if (action) {
        action->cancel();
        double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        finished = action->waitForJobWithTimeout(std::max(left, 0.0)) && finished;
    }
    KSFileRemoveIfExistAtPath(temporaryFileDirectory());
    return finished;
}

void TRWebShareServer::deferredWorkDidStart() {
    std::lock_guard lock(deferredMutex_);
    ++deferredWorkCount_;
}

void TRWebShareServer::deferredWorkDidEnd() {
    {
        std::lock_guard lock(deferredMutex_);
        --deferredWorkCount_;
    }
    deferredChanged_.notify_all();
}

bool TRWebShareServer::waitForDeferredWorkWithTimeout(double seconds) {
    std::unique_lock lock(deferredMutex_);
    return deferredChanged_.wait_for(lock, std::chrono::duration<double>(seconds),
                                     [this] { return deferredWorkCount_ == 0; });
}
