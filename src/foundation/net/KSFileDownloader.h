#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/net/KSOperation.h"
#include "foundation/net/URLSession.h"
#include "platform/Dispatch.h"
#include "platform/FileHandle.h"
#include "platform/KSError.h"

// The downloader's own errors: a write that failed (code 0) and an answer
// the download cannot use (an HTTP status outside 2xx, a partial answer that
// does not start where the file ends).
inline constexpr const char* KSErrorDomainFileDownloader = "KSErrorDomainFileDownloader";

// The scratch folder of downloads inside the private temporary folder; each
// download without a folder of its own gets a sub-folder named by a new UUID.
inline constexpr const char* KSFileDownloaderTemporaryDirectoryName = "com.kesora.download";

// Fetches one URL into a file, writing each piece as it arrives on the serial
// queue "com.kesora.downloadfile.savedata", reporting progress, and able to
// pause, resume (with an HTTP byte range from the bytes already written) and
// cancel. Must be owned by a shared pointer; a running download keeps itself
// alive until its final report.
//
// Contexts: the caller's thread (start, pause, cancel, resume), the session's
// serial delegate queue (response, data, end) and the save queue (writes,
// progress and the final report, in that order).
class KSFileDownloader : public KSOperation, public std::enable_shared_from_this<KSFileDownloader> {
public:
    using ResponseBlock = std::function<void(const net::URLResponseRef& response)>;
    // Total (-1 when unknown), received, and the fraction: received / total
    // capped at 0.99 while running (positive infinity for an unknown total),
    // 1.0 at the end.
    using ReceivedDataBlock =
        std::function<void(int64_t totalLength, int64_t receivedLength, float fraction)>;
    // The file path (nil on an error), whether the download was paused or
    // cancelled, the error, and a stop flag: set it to keep the file, which
    // is otherwise removed after every report but a pause.
    using CompletionBlock =
        std::function<void(const std::optional<std::string>& filePath, bool paused, bool canceled,
                           const KSError& error, bool* stop)>;
    using HrefsProgressBlock = std::function<void(float rate)>;
    // Cancels the downloads of a list of links; answers true.
    using Canceller = std::function<bool()>;
    using CancelHook = std::function<void(Canceller canceller)>;

    static std::shared_ptr<KSFileDownloader> downloaderWithURL(const std::string& url);

    // No folder of its own (one is made at the first answer); a file found
    // at the target is replaced.
    explicit KSFileDownloader(std::string url);
    KSFileDownloader(std::string url, std::optional<std::string> targetFolder, bool deleteIfExist);
    // Takes up a download interrupted earlier: the file name and lengths
    // recorded then, and deleteIfExist false.
    KSFileDownloader(std::string url, std::optional<std::string> targetFolder, bool deleteIfExist,
                     std::optional<std::string> fileName, std::optional<std::string> MIMEType,
                     int64_t totalLength, int64_t receivedLength);
    ~KSFileDownloader() override;
    KSFileDownloader(const KSFileDownloader&) = delete;
    KSFileDownloader& operator=(const KSFileDownloader&) = delete;

    void startDownloadWithTimeoutOnResponseReceivedDataCompletion(double timeout,
                                                                  ResponseBlock onResponse,
                                                                  ReceivedDataBlock receivedData,
                                                                  CompletionBlock completion);
    // Downloads on the calling thread's behalf and waits for the end; the
    // file is kept (the caller owns the folder afterwards). A cancelled or
    // paused download answers the path of the part written; a failed one
    // answers no path and has removed what it wrote. Must not be called on
    // the save queue.
    std::optional<std::string>
    fileDownloadedWithTimeoutOnResponseReceivedData(double timeout, ResponseBlock onResponse,
                                                    ReceivedDataBlock receivedData, KSError* error);

    // Nothing while a session exists.
    void start();
    bool pause() override;
    bool cancel() override;
    // Continues a paused download from the bytes already written; false
    // while a session exists.
    bool resume() override;
    bool isBusy() const override;
    // Removes the download: its whole folder when the folder is one of the
    // downloader's own scratch folders, else only the target file.
    bool clearFile();

    // folder/fileName; nil while either is unknown.
    std::optional<std::string> filePath() const;
    bool hasPaused() const { return hasPaused_.load(); }
    bool hasCanceled() const { return hasCanceled_.load(); }
    const std::string& url() const { return url_; }
    std::optional<std::string> folder() const;
    std::optional<std::string> fileName() const;
    void setFileName(std::optional<std::string> fileName);
    std::optional<std::string> MIMEType() const;
    void setMIMEType(std::optional<std::string> type);
    int64_t totalLength() const;
    void setTotalLength(int64_t length);
    int64_t receivedLength() const;
    void setReceivedLength(int64_t length);
    std::shared_ptr<net::URLSession> session() const;
    void setResponseBlock(ResponseBlock block);
    void setReceivedDataBlock(ReceivedDataBlock block);
    void setCompletionBlock(CompletionBlock block);

    // Downloads the links four at a time into dirPath/<UUID>/<file name>.
    // Answers link -> path, or nil for a link that failed or was cancelled
    // while running; links cancelled before they started have no entry. The
    // cancel hook, when given, is called at once with the canceller.
    static std::map<std::string, std::optional<std::string>>
    downloadFilesWithHrefsToDirAtPathWithTimeoutOnProgressCancel(
        const std::vector<std::string>& hrefs, const std::string& dirPath, double timeout,
        HrefsProgressBlock onProgress, CancelHook cancel);

private:
    using Lock = std::unique_lock<std::recursive_mutex>;

    std::optional<std::string> filePathLocked() const;
    void checkFileExistAndGetSize(Lock& lock);
    void queueProgressReport(int64_t total, int64_t received, float fraction);
    void startTaskWithRequest(const net::URLRequest& request);
    void reconnect();
    void dropSession();
    net::URLSessionResponseDisposition handleResponse(uint64_t generation,
                                                      const net::URLResponseRef& response);
    bool acceptsResponse(const net::URLResponse& response, const std::string& suggested,
                         bool* restart);
    bool prepareTargetFile();
    void handleData(uint64_t generation, std::span<const uint8_t> data);
    void writeData(const platform::Bytes& data);
    void handleTaskEnd(uint64_t generation, const KSError& error);
    KSError syncFinishedFile();
    void stopWithReport(bool paused, bool canceled, const KSError& error);
    void readyForFinishWithPausedCanceled(bool paused, bool canceled, const KSError& error);
    bool ownsFolder() const;

    const std::string url_;
    std::shared_ptr<platform::DispatchQueue> m_saveDataQueue;
    mutable std::recursive_mutex mutex_;
    bool m_fileExist = false;
    int64_t m_existFileSize = 0;
    std::shared_ptr<platform::FileHandle> m_fWriteHandle;
    bool m_deleteIfExist = true;
    double m_timeout = 60;
    std::atomic<bool> hasPaused_{false};
    std::atomic<bool> hasCanceled_{false};
    std::optional<std::string> folder_;
    // The highest folder that the finished file's sync must reach: the
    // nearest one that existed before the download made its folder.
    std::optional<std::string> syncTop_;
    std::optional<std::string> fileName_;
    std::optional<std::string> MIMEType_;
    int64_t totalLength_ = 0;
    int64_t receivedLength_ = 0;
    std::shared_ptr<net::URLSession> session_;
    // Every task gets a new number; callbacks of a task that was given up
    // (paused, cancelled, restarted) find another number and are ignored.
    uint64_t generation_ = 0;
    // Why the current task's answer was refused, reported at its end.
    KSError refusal_;
    ResponseBlock responseBlock_;
    ReceivedDataBlock receivedDataBlock_;
    CompletionBlock completionBlock_;
};
