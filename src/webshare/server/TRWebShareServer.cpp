#include "webshare/server/TRWebShareServer.h"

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
    bool finished = true;
    if (auto action = currentExclusiveAction()) {
        action->cancel();
        finished = action->waitForJobWithTimeout(waitSeconds);
    }
    KSFileRemoveIfExistAtPath(temporaryFileDirectory());
    return finished;
}
