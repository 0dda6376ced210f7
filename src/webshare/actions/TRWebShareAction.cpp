/*
 * Tracks one web share action from its start to its end: status, progress, last error, jobs and
 * the exported file. The status leaves running by compare-and-exchange, so the first ending wins
 * and later ones change nothing. Counters and flags are atomic, while the larger values and the
 * job counts share one mutex. A job is reported as queued, then started, then ended, and
 * waitForJobWithTimeout relies on that order.
 */
#include "webshare/actions/TRWebShareAction.h"

#include <chrono>

#include "http/core/HTTPConnection.h"
#include "io/import/TRUserItemImportDAO.h"
#include "platform/Clock.h"

std::shared_ptr<TRWebShareAction>
TRWebShareAction::actionWithConnectionActionID(const std::shared_ptr<HTTPConnection>& connection,
                                               uint32_t actionID) {
    if (!connection || !connection->requestURI())
        return nullptr;
    return std::make_shared<TRWebShareAction>(connection, actionID);
}

TRWebShareAction::TRWebShareAction(std::weak_ptr<HTTPConnection> connection, uint32_t actionID)
    : actionID_(actionID), connection_(std::move(connection)) {
    touch();
    auto strong = connection_.lock();
    // The raw address is kept for comparison and is not dereferenced; the weak pointer does not
    // keep the connection alive.
    connectionAddress_ = strong.get();
}

TRWebShareAction::~TRWebShareAction() = default;

void TRWebShareAction::cancel() {
    uint32_t running = TRWebShareActionStatusRunning;
    // The cancel flag is raised only by the call that really ended a running action, so a finished
    // one is left as it was.
    if (status_.compare_exchange_strong(running, TRWebShareActionStatusCancelled))
        m_cancel.store(true);
}

void TRWebShareAction::updateProgressWithNewlyLoads(uint64_t count) {
    uint64_t length = contentLength_.load();
    // A length of 0 leaves progress and the loaded count alone, which also avoids dividing by
    // zero.
    if (length == 0)
        return;
    // fetch_add returns the old total, so count is added again to get the new one. 50 of 200 gives
    // 0.25, and 250 of 200 is held at 1.
    uint64_t loaded = contentLoaded_.fetch_add(count) + count;
    progress_.store(loaded > length ? 1.0f : float(double(loaded) / double(length)));
}

std::optional<std::string> TRWebShareAction::titleForActionID(uint32_t) {
    return std::nullopt;
}

uint32_t TRWebShareAction::actionIDFormTypeString(const std::optional<std::string>& type) {
    if (!type)
        return TRWebShareActionIDNone;
    // The match is exact and case-sensitive; unknown strings end up as none.
    if (*type == "upload" || *type == "import")
        return TRWebShareActionIDUpload;
    if (*type == "export")
        return TRWebShareActionIDExport;
    if (*type == "json")
        return TRWebShareActionIDAtomic;
    return TRWebShareActionIDNone;
}

bool TRWebShareAction::finishIfRunning(uint32_t newStatus) {
    uint32_t running = TRWebShareActionStatusRunning;
    return status_.compare_exchange_strong(running, newStatus);
}

bool TRWebShareAction::failIfRunning(const KSError& error) {
    // This check keeps a later failure from replacing the error of an action that has already
    // ended.
    if (!isRunning())
        return false;
    // The error is in place before the status tells a poll to read it.
    setLastError(error);
    return finishIfRunning(TRWebShareActionStatusFailed);
}

KSError TRWebShareAction::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void TRWebShareAction::setLastError(const KSError& error) {
    std::lock_guard lock(mutex_);
    lastError_ = error;
}

std::string TRWebShareAction::finishedNotice() const {
    std::lock_guard lock(mutex_);
    return finishedNotice_;
}

void TRWebShareAction::setFinishedNotice(const std::string& notice) {
    std::lock_guard lock(mutex_);
    finishedNotice_ = notice;
}

std::shared_ptr<TRUserItemImportDAO> TRWebShareAction::itemImportDAO() const {
    std::lock_guard lock(mutex_);
    return itemImportDAO_;
}

void TRWebShareAction::setItemImportDAO(std::shared_ptr<TRUserItemImportDAO> dao) {
    std::lock_guard lock(mutex_);
    itemImportDAO_ = std::move(dao);
}

bool TRWebShareAction::wasStartedByConnection(const HTTPConnection* connection) const {
    return connection && connection == connectionAddress_;
}

void TRWebShareAction::jobWasQueued() {
    std::lock_guard lock(mutex_);
    ++queuedJobs_;
    hadJobQueued_ = true;
}

void TRWebShareAction::jobDidStart() {
    std::lock_guard lock(mutex_);
    // The job moves from queued to running under one lock, so a waiter cannot see both counts at
    // zero in between.
    if (queuedJobs_ > 0)
        --queuedJobs_;
    ++runningJobs_;
}

void TRWebShareAction::jobDidEnd() {
    {
        // The lock is released before notifying, so a woken waiter can take the mutex at once.
        std::lock_guard lock(mutex_);
        if (runningJobs_ > 0)
            --runningJobs_;
    }
    jobsChanged_.notify_all();
}

bool TRWebShareAction::hadJobQueued() const {
    std::lock_guard lock(mutex_);
    return hadJobQueued_;
}

bool TRWebShareAction::waitForJobWithTimeout(double seconds) {
    std::unique_lock lock(mutex_);
    // True as soon as no job is queued or running, even if none ever was; false when the time runs
    // out first. Negative times count as 0, which just tests the current state.
    return jobsChanged_.wait_for(lock, std::chrono::duration<double>(seconds > 0 ? seconds : 0),
                                 [this] { return queuedJobs_ == 0 && runningJobs_ == 0; });
}

bool TRWebShareAction::isCollected() const {
    if (isRunning() || !endWasReported())
        return false;
    // A finished action with an export file must also have had it fetched; failed and cancelled
    // ones need only their end reported.
    return status() != TRWebShareActionStatusDone || !exportFile() || fileWasFetched();
}

void TRWebShareAction::touch() {
    lastUsed_.store(platform::monotonicSeconds());
}

std::optional<TRWebShareAction::ExportFile> TRWebShareAction::exportFile() const {
    // The caller gets a copy made under the lock, so a later setExportFile does not change it.
    std::lock_guard lock(mutex_);
    return exportFile_;
}

void TRWebShareAction::setExportFile(ExportFile file) {
    std::lock_guard lock(mutex_);
    exportFile_ = std::move(file);
}
