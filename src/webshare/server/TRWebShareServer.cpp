/*
 * Keeps the record of a share's actions and starts and stops the share. A new action gets a serial
 * and is held in keptActions_, oldest first, so pages can look it up after another has become
 * current; setting an action prunes the list and removes the export folders of what it drops.
 * Shares of the process count themselves, because they use one temporary folder: it is emptied
 * when the first arrives or the last leaves. Stopping cancels the current action, waits for
 * deferred answers and then for the job, within one time limit.
 */
#include "webshare/server/TRWebShareServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "foundation/files/KSFileUtilities.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "webshare/actions/TRWebShareAction.h"

namespace {

// The shares alive in the process, which share one temporary folder.
std::mutex& shareServerLiveMutex() {
    // Never deleted, so shares destroyed while the process exits still find the mutex.
    static auto* mutex = new std::mutex();
    return *mutex;
}
int64_t shareServerLiveCount = 0;

// Serials of actions, unique across the shares of the process: export
// folders are named by them in the one temporary folder.
std::atomic<uint64_t> shareServerLastSerial{0};

} // namespace

TRWebShareServer::TRWebShareServer() {
    std::lock_guard lock(shareServerLiveMutex());
    // The count before the increment is tested: 0 means this is the first share, and files found
    // then are left over from earlier use.
    if (shareServerLiveCount++ == 0)
        KSFileRemoveIfExistAtPath(temporaryFileDirectory());
}

TRWebShareServer::~TRWebShareServer() {
    bool last = false;
    {
        std::lock_guard lock(shareServerLiveMutex());
        last = --shareServerLiveCount == 0;
    }
    if (last)
        KSFileRemoveIfExistAtPath(temporaryFileDirectory());
    else
        removeExportsOfShare();
    if (auto action = currentExclusiveAction())
        action->cancel();
}

void TRWebShareServer::removeTemporaryFilesOfShare() {
    {
        std::lock_guard lock(shareServerLiveMutex());
        // This share is still counted here, so 1 means it is alone. The folder is removed under
        // the lock, so no new share can start using it meanwhile; with two shares counted, just
        // this one's exports go.
        if (shareServerLiveCount <= 1) {
            KSFileRemoveIfExistAtPath(temporaryFileDirectory());
            return;
        }
    }
    removeExportsOfShare();
}

void TRWebShareServer::removeExportsOfShare() {
    std::vector<std::shared_ptr<TRWebShareAction>> kept;
    {
        std::lock_guard lock(actionMutex_);
        kept.assign(keptActions_.begin(), keptActions_.end());
    }
    removeFilesOfActions(kept);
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
    // Declared outside the locked block, so the replaced action, if this was its last owner, is
    // destroyed after the lock is released.
    std::shared_ptr<TRWebShareAction> previous;
    std::vector<std::shared_ptr<TRWebShareAction>> dropped;
    // Counting starts at 1, as the increment comes first; 0 means no serial yet, and
    // keptActionOfSerial() refuses it. An action set a second time keeps its number.
    if (action && action->serial() == 0)
        action->setSerial(++shareServerLastSerial);
    {
        std::lock_guard lock(actionMutex_);
        previous = std::move(currentExclusiveAction_);
        currentExclusiveAction_ = action;
        if (action &&
            std::find(keptActions_.begin(), keptActions_.end(), action) == keptActions_.end())
            keptActions_.push_back(std::move(action));
        dropped = pruneKeptActionsLocked();
    }
    // What is let go goes outside the lock: an importer may be large, an
    // export folder takes a while to remove.
    removeFilesOfActions(dropped);
}

std::shared_ptr<TRWebShareAction> TRWebShareServer::keptActionOfSerial(uint64_t serial) const {
    if (serial == 0)
        return nullptr;
    std::lock_guard lock(actionMutex_);
    for (const auto& action : keptActions_)
        if (action->serial() == serial) {
            action->touch();
            return action;
        }
    return nullptr;
}

std::shared_ptr<TRWebShareAction>
TRWebShareServer::latestDoneExportOfItemType(uint64_t itemID, uint8_t exportType) const {
    std::lock_guard lock(actionMutex_);
    for (auto at = keptActions_.rbegin(); at != keptActions_.rend(); ++at) {
        const auto& action = *at;
        if (action->status() != TRWebShareActionStatusDone)
            continue;
        auto file = action->exportFile();
        if (file && file->itemID == itemID && file->exportType == exportType) {
            action->touch();
            return action;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<TRWebShareAction>> TRWebShareServer::pruneKeptActionsLocked() {
    std::vector<std::shared_ptr<TRWebShareAction>> dropped;
    auto drop = [&](auto at) {
        dropped.push_back(*at);
        return keptActions_.erase(at);
    };
    const double now = platform::monotonicSeconds();
    // Example: with ten collected actions, none idle, the walk from the newest counts to 8 without
    // dropping, and the ninth and tenth, the oldest two, go. Walking by falling index also keeps
    // the positions still to visit valid after an erase.
    size_t collectedSeen = 0;
    // Newest first, so the newest collected ones stay.
    for (size_t i = keptActions_.size(); i-- > 0;) {
        const auto& action = keptActions_[i];
        if (action == currentExclusiveAction_ && action->isRunning())
            continue;
        bool idle = !action->isRunning() && now - action->lastUsed() > kKeptActionIdleSeconds;
        bool surplus = action->isCollected() && ++collectedSeen > kKeptCollectedActions;
        if (idle || surplus)
            drop(keptActions_.begin() + std::ptrdiff_t(i));
    }
    // Then the hard limit, oldest first. Running actions are skipped rather than dropped, so the
    // list can stay above kMostKeptActions while enough of them run.
    for (auto at = keptActions_.begin();
         keptActions_.size() > kMostKeptActions && at != keptActions_.end();) {
        if ((*at)->isRunning())
            ++at;
        else
            at = drop(at);
    }
    return dropped;
}

void TRWebShareServer::removeFilesOfActions(
    const std::vector<std::shared_ptr<TRWebShareAction>>& actions) {
    for (const auto& action : actions)
        if (auto file = action->exportFile())
            KSFileRemoveIfExistAtPath(file->folder);
}

bool TRWebShareServer::startOnInterfaceFirstFreeOfPorts(const std::optional<std::string>& interface,
                                                        const std::vector<uint16_t>& ports,
                                                        KSError* error) {
    setInterface(interface);
    for (uint16_t port : ports) {
        setPort(port);
        KSError attempt;
        // Any failure to start moves on to the next port. Callers go by the return value: after a
        // success on a later port, *error still holds the failure of an earlier one, and an empty
        // list returns false without touching it.
        if (start(&attempt))
            return true;
        if (error)
            *error = attempt;
    }
    return false;
}

bool TRWebShareServer::stopSharingWaitingForJob(double waitSeconds) {
    stop();
    // One deadline covers both waits: with 5 seconds given and 2 spent on deferred answers, the
    // job gets the remaining 3.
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
        // The wait stands left of &&, so it runs even when the deferred work already timed out; a
        // passed deadline becomes a wait of 0.
        finished = action->waitForJobWithTimeout(std::max(left, 0.0)) && finished;
    }
    removeTemporaryFilesOfShare();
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
