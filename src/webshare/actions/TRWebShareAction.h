#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "platform/KSError.h"

class HTTPConnection;
class TRUserItemImportDAO;

// Status of an exclusive action.
inline constexpr uint32_t TRWebShareActionStatusNew = 0;
inline constexpr uint32_t TRWebShareActionStatusRunning = 1;
inline constexpr uint32_t TRWebShareActionStatusDone = 2;
inline constexpr uint32_t TRWebShareActionStatusCancelled = 3;
inline constexpr uint32_t TRWebShareActionStatusFailed = 5;

// What an exclusive action does.
inline constexpr uint32_t TRWebShareActionIDNone = 0;
inline constexpr uint32_t TRWebShareActionIDAtomic = 1;
inline constexpr uint32_t TRWebShareActionIDUpload = 2;
inline constexpr uint32_t TRWebShareActionIDExport = 3;

// The one exclusive long action of a web share: an export, an upload with its
// import or an atomic JSON call. While it runs (status 1) the share refuses
// every other exclusive request; once it ends it stays the share's current
// action, so its progress still reports how it ended.
//
// Status and progress are written by the connection queue and by the
// action's job on a global queue, each whole; the job never overwrites a
// cancellation (its end is a compare-and-set from running). The job that
// works for the action registers itself, so a share that stops can wait for
// it.
class TRWebShareAction {
public:
    // Nil when the connection is nil or has no request yet.
    static std::shared_ptr<TRWebShareAction>
    actionWithConnectionActionID(const std::shared_ptr<HTTPConnection>& connection,
                                 uint32_t actionID);
    TRWebShareAction(std::weak_ptr<HTTPConnection> connection, uint32_t actionID);
    ~TRWebShareAction();
    TRWebShareAction(const TRWebShareAction&) = delete;
    TRWebShareAction& operator=(const TRWebShareAction&) = delete;

    // Only while running: status 3 and the cancel flag set.
    void cancel();
    // Counts received body bytes into the progress while the length is known.
    void updateProgressWithNewlyLoads(uint64_t count);
    // The quit flag handed to export and import.
    KSQuitFlag* cancelPointer() { return &m_cancel; }
    bool isCancelled() const { return m_cancel.load(); }

    // Always nil.
    static std::optional<std::string> titleForActionID(uint32_t actionID);
    // "upload"/"import" 2, "export" 3, "json" 1, anything else 0.
    static uint32_t actionIDFormTypeString(const std::optional<std::string>& type);

    uint32_t status() const { return status_.load(); }
    void setStatus(uint32_t status) { status_.store(status); }
    bool isRunning() const { return status() == TRWebShareActionStatusRunning; }
    // Running -> the new status; NO (nothing changed) when it no longer ran.
    bool finishIfRunning(uint32_t newStatus);
    // Running -> failed with the error kept as the last error.
    bool failIfRunning(const KSError& error);

    uint32_t actionID() const { return actionID_; }
    float progress() const { return progress_.load(); }
    void setProgress(float progress) { progress_.store(progress); }

    KSError lastError() const;
    void setLastError(const KSError& error);
    // What a finished job left out and why (rows an import skipped); empty
    // when nothing was. Set before the status tells a poll the job is done.
    std::string finishedNotice() const;
    void setFinishedNotice(const std::string& notice);

    std::shared_ptr<TRUserItemImportDAO> itemImportDAO() const;
    void setItemImportDAO(std::shared_ptr<TRUserItemImportDAO> dao);

    uint64_t contentLength() const { return contentLength_.load(); }
    void setContentLength(uint64_t length) { contentLength_.store(length); }
    uint64_t contentLoaded() const { return contentLoaded_.load(); }
    void setContentLoaded(uint64_t loaded) { contentLoaded_.store(loaded); }

    // The connection that started the action (not retained).
    std::shared_ptr<HTTPConnection> connection() const { return connection_.lock(); }
    bool wasStartedByConnection(const HTTPConnection* connection) const;

    // --- The job working for the action ---
    // A job is queued (its body calls jobDidStart, then jobDidEnd).
    void jobWasQueued();
    void jobDidStart();
    void jobDidEnd();
    // Whether a job was ever queued for the action.
    bool hadJobQueued() const;
    // Waits until no job is queued or running, at most `seconds`; YES when
    // none is left.
    bool waitForJobWithTimeout(double seconds);

    // --- What the page that started the action follows ---
    // Given by the share when it installs the action, unique in the process
    // (0 before): the page asks for the progress and the file of its own
    // action by it, whatever other pages started since.
    uint64_t serial() const { return serial_.load(); }
    void setSerial(uint64_t serial) { serial_.store(serial); }
    // A progress answer told how the action ended.
    bool endWasReported() const { return endWasReported_.load(); }
    void setEndWasReported() { endWasReported_.store(true); }
    // The export's file was handed out.
    bool fileWasFetched() const { return fileWasFetched_.load(); }
    void setFileWasFetched() { fileWasFetched_.store(true); }
    // Its page is done with it: the end told and, for an export that wrote
    // its file, the file fetched.
    bool isCollected() const;
    // When the action was installed or its page last asked about it
    // (monotonic seconds).
    double lastUsed() const { return lastUsed_.load(); }
    void touch();

    // The file an export writes: set when its job is queued.
    struct ExportFile {
        uint64_t itemID = 0;
        uint8_t exportType = 0;
        std::string folder;
        std::string path;
    };
    std::optional<ExportFile> exportFile() const;
    void setExportFile(ExportFile file);

private:
    KSQuitFlag m_cancel{false};
    std::atomic<uint32_t> status_{TRWebShareActionStatusNew};
    uint32_t actionID_;
    std::atomic<float> progress_{0};
    mutable std::mutex mutex_;
    KSError lastError_;
    std::string finishedNotice_;
    std::shared_ptr<TRUserItemImportDAO> itemImportDAO_;
    std::atomic<uint64_t> contentLength_{0};
    std::atomic<uint64_t> contentLoaded_{0};
    std::weak_ptr<HTTPConnection> connection_;
    const HTTPConnection* connectionAddress_;
    std::condition_variable jobsChanged_;
    int queuedJobs_ = 0;
    int runningJobs_ = 0;
    bool hadJobQueued_ = false;
    std::atomic<uint64_t> serial_{0};
    std::atomic<bool> endWasReported_{false};
    std::atomic<bool> fileWasFetched_{false};
    std::atomic<double> lastUsed_{0};
    std::optional<ExportFile> exportFile_;
};
