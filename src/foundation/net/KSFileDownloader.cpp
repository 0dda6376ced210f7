/*
 * Runs one HTTP download as a chain of numbered tasks whose pieces land in a target file, and
 * builds a four-wide batch download on top of it. A start compares the recorded length with the
 * file on disk, then sends a plain or a ranged request; the answer is checked and the file opened
 * before data is let through. Session callbacks hand their work to the serial save queue, so
 * writes, the final sync and the completion report keep their order. One recursive mutex guards
 * the shared state, and the caller's blocks are called with it released. Stopping or restarting
 * raises the task number, which silences callbacks still on their way.
 */
#include "foundation/net/KSFileDownloader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>
#include <limits>

#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/KSNetExtensions.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"

namespace {

// Keeps 1.0 for the report made once the file is synced: 999 of 1000 bytes would be 0.999 but is
// reported as 0.99.
constexpr float kRunningFractionCap = 0.99f;

std::string downloadScratchFolder() {
    return platform::paths::join(platform::paths::temporary(),
                                 KSFileDownloaderTemporaryDirectoryName);
}

// The fraction of a file check: 0 unless both lengths are known.
float checkedFraction(int64_t received, int64_t total) {
    if (received < 1 || total < 1)
        return 0;
    // 5000 of 10000 bytes gives 0.5; a file already complete gives 0.99, since the server has not
    // yet confirmed it.
    return std::min(kRunningFractionCap, float(received) / float(total));
}

// Called after a write. 300 of 400 bytes gives 0.75, while a total of -1 gives infinity, so a
// caller must test for that before drawing a bar.
float runningFraction(int64_t received, int64_t total) {
    if (total == -1)
        return std::numeric_limits<float>::infinity();
    return std::min(kRunningFractionCap, float(received) / float(total));
}

// The server's name for the file, reduced to one safe name: a name that
// carried folders ("../../x") or characters no file name may hold must not
// reach the file system as it stands.
std::string safeSuggestedName(const net::URLResponse& response) {
    std::string name = KSURLResponse::suggestedFilenameWithRealEncoding(response);
    return KSFileSafeFileName(KSString::lastPathComponent(name), true);
}

// The first byte of a "Content-Range" value ("bytes 5000-9999/10000");
// nil when the value does not say.
std::optional<int64_t> contentRangeStart(const std::string& value) {
    if (!value.starts_with("bytes"))
        return std::nullopt;
    // Starts behind the five letters of "bytes"; blanks and '=' are both accepted as the
    // separator.
    size_t i = 5;
    while (i < value.size() && (value[i] == ' ' || value[i] == '='))
        ++i;
    if (i >= value.size() || !std::isdigit(static_cast<unsigned char>(value[i])))
        return std::nullopt;
    int64_t start = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        // Checked before multiplying, since signed overflow is undefined. The limit leaves room
        // for the largest digit: 922337203685477579 * 10 + 9 still fits in 64 bits, and a larger
        // prefix is turned down.
        if (start > (std::numeric_limits<int64_t>::max() - 9) / 10)
            return std::nullopt;
        start = start * 10 + (value[i] - '0');
    }
    // The loop stops at the first character that is no digit, so "bytes 5000-9999/10000" gives
    // 5000.
    return start;
}

// The code is 0 for refused answers and failed writes alike, so callers can tell them apart by the
// texts alone.
KSError downloaderError(const std::string& description, const std::string& reason) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        KSErrorDomainFileDownloader, 0, description, reason);
}

} // namespace

// ---- creation ----

std::shared_ptr<KSFileDownloader> KSFileDownloader::downloaderWithURL(const std::string& url) {
    return std::make_shared<KSFileDownloader>(url);
}

KSFileDownloader::KSFileDownloader(std::string url)
    : KSFileDownloader(std::move(url), std::nullopt, true) {}

KSFileDownloader::KSFileDownloader(std::string url, std::optional<std::string> targetFolder,
                                   bool deleteIfExist)
    : url_(std::move(url)),
      m_saveDataQueue(platform::DispatchQueue::createSerial("com.kesora.downloadfile.savedata")),
      m_deleteIfExist(deleteIfExist), folder_(std::move(targetFolder)) {}

KSFileDownloader::KSFileDownloader(std::string url, std::optional<std::string> targetFolder,
                                   bool deleteIfExist, std::optional<std::string> fileName,
                                   std::optional<std::string> MIMEType, int64_t totalLength,
                                   int64_t receivedLength)
    : KSFileDownloader(std::move(url), std::move(targetFolder), deleteIfExist) {
    // Assigned in the body because a delegating constructor may not initialise members itself. The
    // values are not checked here: the next start compares the received length with the file on
    // disk and falls back to 0 when they differ.
    fileName_ = std::move(fileName);
    MIMEType_ = std::move(MIMEType);
    totalLength_ = totalLength;
    receivedLength_ = receivedLength;
}

// The task's callbacks hold a shared pointer to the downloader, so this runs after they have let
// go of it, and no lock is needed.
KSFileDownloader::~KSFileDownloader() {
    if (session_)
        session_->invalidateAndCancel();
}

// ---- accessors ----

std::optional<std::string> KSFileDownloader::filePathLocked() const {
    // Reads folder_ and fileName_ without locking, so the caller must hold mutex_.
    if (!folder_ || !fileName_)
        return std::nullopt;
    return platform::paths::join(*folder_, *fileName_);
}

std::optional<std::string> KSFileDownloader::filePath() const {
    Lock lock(mutex_);
    return filePathLocked();
}

std::optional<std::string> KSFileDownloader::folder() const {
    Lock lock(mutex_);
    return folder_;
}

std::optional<std::string> KSFileDownloader::fileName() const {
    Lock lock(mutex_);
    return fileName_;
}

void KSFileDownloader::setFileName(std::optional<std::string> fileName) {
    Lock lock(mutex_);
    fileName_ = std::move(fileName);
}

std::optional<std::string> KSFileDownloader::MIMEType() const {
    Lock lock(mutex_);
    return MIMEType_;
}

void KSFileDownloader::setMIMEType(std::optional<std::string> type) {
    Lock lock(mutex_);
    MIMEType_ = std::move(type);
}

int64_t KSFileDownloader::totalLength() const {
    Lock lock(mutex_);
    return totalLength_;
}

void KSFileDownloader::setTotalLength(int64_t length) {
    Lock lock(mutex_);
    totalLength_ = length;
}

int64_t KSFileDownloader::receivedLength() const {
    Lock lock(mutex_);
    return receivedLength_;
}

void KSFileDownloader::setReceivedLength(int64_t length) {
    Lock lock(mutex_);
    receivedLength_ = length;
}

std::shared_ptr<net::URLSession> KSFileDownloader::session() const {
    Lock lock(mutex_);
    return session_;
}

void KSFileDownloader::setResponseBlock(ResponseBlock block) {
    Lock lock(mutex_);
    responseBlock_ = std::move(block);
}

void KSFileDownloader::setReceivedDataBlock(ReceivedDataBlock block) {
    Lock lock(mutex_);
    receivedDataBlock_ = std::move(block);
}

void KSFileDownloader::setCompletionBlock(CompletionBlock block) {
    Lock lock(mutex_);
    completionBlock_ = std::move(block);
}

// The session is given up as soon as the task ends or is stopped, before the report queued on the
// save queue has run. False therefore does not mean that the completion block has been called.
bool KSFileDownloader::isBusy() const {
    Lock lock(mutex_);
    return session_ != nullptr;
}

// ---- starting ----

void KSFileDownloader::startDownloadWithTimeoutOnResponseReceivedDataCompletion(
    double timeout, ResponseBlock onResponse, ReceivedDataBlock receivedData,
    CompletionBlock completion) {
    {
        // Stored before start(), whose file check may already queue a progress report. If a
        // session exists, start() does nothing, but the new blocks are in place and serve the
        // running task.
        Lock lock(mutex_);
        m_timeout = timeout;
        responseBlock_ = std::move(onResponse);
        receivedDataBlock_ = std::move(receivedData);
        completionBlock_ = std::move(completion);
    }
    start();
}

std::optional<std::string> KSFileDownloader::fileDownloadedWithTimeoutOnResponseReceivedData(
    double timeout, ResponseBlock onResponse, ReceivedDataBlock receivedData, KSError* error) {
    // The final report runs on the save queue, so waiting for it there would block the queue that
    // has to deliver it.
    if (!KSExpect(!m_saveDataQueue->isCurrent()))
        return std::nullopt;
    struct Outcome {
        std::optional<std::string> path;
        KSError error;
    };
    // A std::function must be copyable and a promise is not, hence the shared pointer.
    auto done = std::make_shared<std::promise<Outcome>>();
    // A pause leaves the completion block in place, so a later cancel can report again. Setting a
    // promise twice throws, so the first report wins.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    // The block sets the stop flag, which keeps the file in place for the caller after the report.
    startDownloadWithTimeoutOnResponseReceivedDataCompletion(
        timeout, std::move(onResponse), std::move(receivedData),
        [done, reported](const std::optional<std::string>& path, bool, bool, const KSError& e,
                         bool* stop) {
            *stop = true;
            if (!reported->exchange(true))
                done->set_value(Outcome{path, e});
        });
    // Blocks until the first report, and a pause from another thread counts as one.
    Outcome outcome = done->get_future().get();
    // A failure hands out no path, so the caller could not clear what was
    // written: it goes before the answer.
    if (outcome.error)
        clearFile();
    KSSetError(error, outcome.error);
    return outcome.path;
}

// Can be entered with the mutex already held, as resume() does; the mutex is recursive for such
// nested calls.
void KSFileDownloader::start() {
    Lock lock(mutex_);
    if (session_)
        return;
    // Must come before the request is built: it may set receivedLength_ back to 0, and that length
    // decides whether a range is asked for.
    checkFileExistAndGetSize(lock);
    net::URLRequest request(url_, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                            m_timeout);
    // With 5000 bytes on disk the header reads "bytes=5000-", which asks for everything from
    // offset 5000, the first byte not yet held.
    if (receivedLength_ > 0)
        request.setValueForHTTPHeaderField(KSFormat("bytes=%llu-", uint64_t(receivedLength_)),
                                           "Range");
    // Cleared before the task starts, since the callbacks turn away answers and data while either
    // flag is set.
    hasPaused_ = false;
    hasCanceled_ = false;
    startTaskWithRequest(request);
}

bool KSFileDownloader::resume() {
    Lock lock(mutex_);
    if (session_)
        return false;
    // Otherwise the file check in start() would delete the part being continued. The setting is
    // not restored, so later starts keep a matching file too.
    m_deleteIfExist = false;
    start();
    return true;
}

// Expects mutex_ to be held. Taking a new number here is what makes callbacks of the previous task
// stale, and a refusal left by that task is cleared with it.
void KSFileDownloader::startTaskWithRequest(const net::URLRequest& request) {
    uint64_t generation = ++generation_;
    refusal_ = KSError();
    session_ = net::URLSession::sessionWithConfigurationDelegateQueue(
        net::URLSessionConfiguration::defaultSessionConfiguration(), nullptr);
    // Each callback holds this pointer, which keeps the downloader alive while the task runs even
    // if the caller drops its own.
    auto self = shared_from_this();
    net::URLSessionDataTaskCallbacks callbacks;
    callbacks.didReceiveResponse = [self, generation](const net::URLResponseRef& response) {
        return self->handleResponse(generation, response);
    };
    callbacks.didReceiveData = [self, generation](std::span<const uint8_t> data) {
        self->handleData(generation, data);
    };
    callbacks.didComplete = [self, generation](const KSError& error) {
        self->handleTaskEnd(generation, error);
    };
    auto task = session_->dataTaskWithRequestCallbacks(request, std::move(callbacks));
    session_->finishTasksAndInvalidate();
    task->resume();
}

// The unused lock parameter makes the caller show that it holds the mutex. Afterwards either the
// file size equals receivedLength_, or there is no file and the length is 0.
void KSFileDownloader::checkFileExistAndGetSize(Lock&) {
    m_fileExist = false;
    m_existFileSize = 0;
    auto path = filePathLocked();
    if (path && KSFileExistAtPath(*path)) {
        if (m_deleteIfExist) {
            KSFileRemoveIfExistAtPath(*path);
        } else {
            m_fileExist = true;
            m_existFileSize = int64_t(KSFileSizeAtPath(*path));
        }
    }
    // File and record must agree to the byte. With 5000 recorded and 5000 on disk the download
    // continues; with 4096 on disk neither number can be relied on, so the file goes and the count
    // returns to 0.
    if (m_existFileSize != receivedLength_) {
        if (receivedLength_ > 0)
            receivedLength_ = 0;
        if (m_fileExist) {
            KSFileRemoveIfExistAtPath(*path);
            m_fileExist = false;
            m_existFileSize = 0;
        }
    }
    // Queued rather than called, because the mutex is held here and the block is the caller's
    // code.
    if (receivedDataBlock_)
        queueProgressReport(totalLength_, receivedLength_,
                            checkedFraction(receivedLength_, totalLength_));
}

// The numbers are those of the moment of queuing, but the block is looked up when the report runs.
// A report that runs after the blocks were dropped therefore calls nothing.
void KSFileDownloader::queueProgressReport(int64_t total, int64_t received, float fraction) {
    auto self = shared_from_this();
    m_saveDataQueue->async([self, total, received, fraction] {
        ReceivedDataBlock block;
        {
            Lock lock(self->mutex_);
            block = self->receivedDataBlock_;
        }
        if (block)
            block(total, received, fraction);
    });
}

// Leaves generation_ alone, so whoever calls this must also raise it, as starting a new task does;
// otherwise the dropped task's end would be reported as a result.
void KSFileDownloader::dropSession() {
    if (session_)
        session_->invalidateAndCancel();
    session_ = nullptr;
}

// The server ignored the range or the resource changed: start over from
// byte 0 with a plain request.
void KSFileDownloader::reconnect() {
    dropSession();
    if (m_fileExist) {
        if (auto path = filePathLocked())
            KSFileRemoveIfExistAtPath(*path);
        m_fileExist = false;
        m_existFileSize = 0;
    }
    // Pieces of the old task may still wait on the save queue. With the handle gone writeData()
    // drops them instead of mixing them into the new file.
    if (m_fWriteHandle) {
        m_fWriteHandle->closeFile();
        m_fWriteHandle = nullptr;
    }
    receivedLength_ = 0;
    if (receivedDataBlock_)
        queueProgressReport(totalLength_, 0, 0);
    // Carries no Range header, so the server is asked for the whole file. It bypasses start(),
    // whose file check is not needed after the clearing above.
    startTaskWithRequest(
        net::URLRequest(url_, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, m_timeout));
}

// ---- the session's callbacks ----

net::URLSessionResponseDisposition
KSFileDownloader::handleResponse(uint64_t generation, const net::URLResponseRef& response) {
    using Disposition = net::URLSessionResponseDisposition;
    ResponseBlock responseBlock;
    {
        Lock lock(mutex_);
        // A stale task is refused here, before it can touch the file name or lengths that now
        // belong to its successor.
        if (generation != generation_ || hasPaused_ || hasCanceled_)
            return Disposition::Cancel;
        bool restart = false;
        // A refusal without restart leaves its reason in refusal_, and handleTaskEnd() reports it
        // once the cancelled task ends. After a restart the number has changed, so the old task's
        // end is ignored.
        if (!acceptsResponse(*response, safeSuggestedName(*response), &restart)) {
            if (restart)
                reconnect();
            return Disposition::Cancel;
        }
        responseBlock = responseBlock_;
    }
    // Called without the mutex, so the block may take its time or stop the download without
    // holding up other threads.
    if (responseBlock)
        responseBlock(response);
    // The lock was released for the block, so a pause or cancel may have come in between; the same
    // test is repeated before a file is created.
    Lock lock(mutex_);
    if (generation != generation_ || hasPaused_ || hasCanceled_)
        return Disposition::Cancel;
    return prepareTargetFile() ? Disposition::Allow : Disposition::Cancel;
}

// Whether the answer can be written to the target file as it comes. An
// HTTP status outside 2xx is a failure, not a file; a resumed download
// continues only with a partial answer that starts exactly where the file
// ends, and otherwise starts over (restart).
bool KSFileDownloader::acceptsResponse(const net::URLResponse& response,
                                       const std::string& suggested, bool* restart) {
    int64_t status = response.statusCode();
    // A status of 0 marks an answer that is not HTTP, and the status tests are skipped for it.
    bool isHTTP = status != 0;
    if (isHTTP && (status < 200 || status > 299)) {
        refusal_ =
            downloaderError(KSFormat("The server answered with HTTP status %lld.", status), url_);
        return false;
    }
    int64_t expected = response.expectedContentLength();
    if (fileName_) {
        // The expected length of a partial answer counts the remaining bytes. With 5000 received
        // of 10000, a further 5000 fits. A full answer of 10000 would make 15000, so it counts as
        // changed; after the restart 0 + 10000 sets the total right again. Unknown lengths are
        // left out of the comparison.
        bool changed = *fileName_ != suggested || (totalLength_ >= 0 && expected >= 0 &&
                                                   receivedLength_ + expected != totalLength_);
        if (changed) {
            // Has to happen before fileName_ is replaced, because the path of the old file is
            // built from the old name.
            if (m_fileExist) {
                if (auto path = filePathLocked())
                    KSFileRemoveIfExistAtPath(*path);
                m_fileExist = false;
                m_existFileSize = 0;
            }
            fileName_ = suggested;
            totalLength_ = expected < 0 ? -1 : receivedLength_ + expected;
            // The bytes held belong to another file. With none held, this answer already starts a
            // fresh download and can be used as it is.
            if (receivedLength_ > 0) {
                *restart = true;
                return false;
            }
        }
    } else {
        fileName_ = suggested;
        totalLength_ = expected;
    }
    auto range = response.valueForHTTPHeaderField("Content-Range");
    // -1 when the answer names no range.
    const int64_t rangeStart = range ? contentRangeStart(*range).value_or(-1) : -1;
    if (receivedLength_ > 0) {
        // After 5000 bytes, a 206 with "bytes 5000-9999/10000" continues the file. A 200 sends the
        // whole file, and a 206 from another offset would leave a gap or an overlap.
        if ((isHTTP && status != 206) || rangeStart != int64_t(receivedLength_)) {
            *restart = true;
            return false;
        }
    } else if (status == 206 && rangeStart != 0) {
        // No range was asked for when nothing has been received, so a restart would send the same
        // request again; the download fails instead.
        refusal_ = downloaderError("The server answered with a part of the file.", url_);
        return false;
    }
    return true;
}

// Runs with the mutex held by handleResponse(). On failure the reason is left in refusal_ for the
// end of the task.
bool KSFileDownloader::prepareTargetFile() {
    if (!folder_)
        folder_ = platform::paths::join(downloadScratchFolder(), KSString::aUUID());
    // Looked up before the folder is made: afterwards the new folder would be its own nearest
    // existing ancestor, and the entries created above it would not be synced.
    syncTop_ = KSFileExistingAncestorOfPath(*folder_);
    KSError error;
    if (!KSDirectoryExistAtPath(*folder_) && !KSFileCreateDirectoryAtPath(*folder_, &error)) {
        refusal_ = error;
        return false;
    }
    Lock lock(mutex_);
    // The check in start() may have run without a folder or file name. Both are known now, so a
    // file already at the target is found here.
    checkFileExistAndGetSize(lock);
    auto path = filePathLocked();
    // A file that passed the check holds the bytes received so far and is kept as it is.
    if (!m_fileExist) {
        if (!KSFileCreateFileAtPath(*path, &error)) {
            refusal_ = error;
            return false;
        }
        m_fileExist = true;
    }
    int openError = 0;
    m_fWriteHandle = platform::FileHandle::fileHandleForWritingAtPath(*path, &openError);
    if (!m_fWriteHandle) {
        refusal_ = KSFileSystemError(openError, *path);
        return false;
    }
    // The handle starts at offset 0, so without the seek a continued download would overwrite its
    // own beginning.
    if (receivedLength_ > 0)
        m_fWriteHandle->seekToFileOffset(uint64_t(receivedLength_));
    return true;
}

// Runs on the session's queue and leaves the disk to the save queue. The bytes are copied because
// the span may no longer be valid when the write runs.
void KSFileDownloader::handleData(uint64_t generation, std::span<const uint8_t> data) {
    Lock lock(mutex_);
    if (generation != generation_ || hasPaused_ || hasCanceled_)
        return;
    // Queued under the lock, so a pause or cancel queues its report after
    // every write of the task it stops.
    auto bytes = std::make_shared<platform::Bytes>(data.begin(), data.end());
    auto self = shared_from_this();
    m_saveDataQueue->async([self, bytes] { self->writeData(*bytes); });
}

void KSFileDownloader::writeData(const platform::Bytes& data) {
    ReceivedDataBlock block;
    int64_t total, received;
    {
        Lock lock(mutex_);
        // The handle is closed by a final report, a restart or a failed write; pieces still queued
        // after that are dropped.
        if (!m_fWriteHandle)
            return;
        if (!m_fWriteHandle->writeBytes(data.data(), data.size())) {
            // Read at once, before another call can overwrite errno.
            int code = errno;
            // Makes the end of the dropped task stale, so the failure is reported once, by the
            // block queued below.
            ++generation_;
            dropSession();
            m_fWriteHandle->closeFile();
            m_fWriteHandle = nullptr;
            KSError error =
                downloaderError("NSFileHandleOperationException",
                                KSFormat("Can not write the download: %s", std::strerror(code)));
            auto self = shared_from_this();
            // Queued because the mutex is held here and the report calls the caller's completion
            // block.
            m_saveDataQueue->async(
                [self, error] { self->readyForFinishWithPausedCanceled(false, false, error); });
            return;
        }
        // Counted after the write, not on arrival, so the length matches the file size that a
        // later resume compares it with.
        receivedLength_ += int64_t(data.size());
        total = totalLength_;
        received = receivedLength_;
        block = receivedDataBlock_;
    }
    if (block)
        block(total, received, runningFraction(received, total));
}

void KSFileDownloader::handleTaskEnd(uint64_t generation, const KSError& error) {
    Lock lock(mutex_);
    if (generation != generation_)
        return;
    ++generation_;
    session_ = nullptr;
    // A refused task ends with nothing more telling than its cancellation, so the refusal comes
    // first: for a 404 the caller sees the HTTP status.
    KSError reported = refusal_ ? refusal_ : error;
    auto self = shared_from_this();
    m_saveDataQueue->async([self, reported]() mutable {
        // Runs after every queued write: a download reported whole is on disk.
        if (!reported)
            reported = self->syncFinishedFile();
        // The 1.0 report is made after the sync has succeeded and before the completion block. For
        // an unknown size the total is still passed as -1.
        if (!reported) {
            ReceivedDataBlock block;
            int64_t total, received;
            {
                Lock lock(self->mutex_);
                block = self->receivedDataBlock_;
                total = self->totalLength_;
                received = self->receivedLength_;
            }
            if (block)
                block(total, received, 1.0f);
        }
        self->readyForFinishWithPausedCanceled(false, false, reported);
    });
}

// The file's content, then its folder and the folders the download made
// above it: the caller may move the file away or keep it where it is, and
// either way it must survive a power loss once reported.
KSError KSFileDownloader::syncFinishedFile() {
    Lock lock(mutex_);
    auto path = filePathLocked();
    if (!m_fWriteHandle || !path)
        return KSError();
    KSError error;
    // The folders are synced once the content is, and the first failure is the one returned.
    if (KSFileSyncDescriptor(m_fWriteHandle->fileDescriptor(), *path, &error))
        KSFileSyncDirectoryChain(*folder_, syncTop_.value_or(*folder_), &error);
    return error;
}

// ---- pause, cancel and the final report ----

bool KSFileDownloader::pause() {
    stopWithReport(true, false, KSError());
    return true;
}

bool KSFileDownloader::cancel() {
    stopWithReport(false, true, KSError());
    return true;
}

void KSFileDownloader::stopWithReport(bool paused, bool canceled, const KSError& error) {
    Lock lock(mutex_);
    if (paused)
        hasPaused_ = true;
    if (canceled)
        hasCanceled_ = true;
    // Raised before the session is cancelled, so callbacks caused by the cancel already find
    // themselves stale.
    ++generation_;
    dropSession();
    auto self = shared_from_this();
    // Queued behind the writes already accepted, so a paused download reports with those pieces on
    // disk and counted.
    m_saveDataQueue->async([self, paused, canceled, error] {
        self->readyForFinishWithPausedCanceled(paused, canceled, error);
    });
}

// Runs on the save queue as the last step of a task, whether it ended, failed or was stopped. The
// handle is closed first, so the completion block can move or open the file.
void KSFileDownloader::readyForFinishWithPausedCanceled(bool paused, bool canceled,
                                                        const KSError& error) {
    CompletionBlock completion;
    std::optional<std::string> path;
    {
        Lock lock(mutex_);
        if (m_fWriteHandle) {
            m_fWriteHandle->closeFile();
            m_fWriteHandle = nullptr;
        }
        completion = completionBlock_;
        path = filePathLocked();
    }
    bool stop = false;
    if (completion)
        completion(error ? std::nullopt : path, paused, canceled, error, &stop);
    // The blocks and the partial file stay for resume().
    if (paused)
        return;
    {
        // Lets go of what the blocks captured; a block holding the downloader itself would
        // otherwise keep it alive for good.
        Lock lock(mutex_);
        responseBlock_ = nullptr;
        receivedDataBlock_ = nullptr;
        completionBlock_ = nullptr;
    }
    // The path is still set after an error although the block was given none, so a failed
    // download's part is removed too unless the flag was set.
    if (!stop && path)
        clearFile();
}

// True for a direct child of the scratch folder: scratch/<UUID> qualifies, scratch/<UUID>/sub and
// the scratch folder itself do not. Both sides are standardized, so different spellings of one
// path compare equal.
bool KSFileDownloader::ownsFolder() const {
    if (!folder_)
        return false;
    std::string folder = KSString::stringByStandardizingPath(*folder_);
    size_t slash = folder.rfind('/');
    return slash != std::string::npos && slash > 0 &&
           folder.substr(0, slash) == KSString::stringByStandardizingPath(downloadScratchFolder());
}

bool KSFileDownloader::clearFile() {
    Lock lock(mutex_);
    // No folder means that nothing has been written, which counts as cleared.
    if (!folder_)
        return true;
    if (ownsFolder())
        return KSFileRemoveIfExistAtPath(*folder_);
    // A folder of the caller's may hold other files: only the download goes.
    auto path = filePathLocked();
    return !path || KSFileRemoveIfExistAtPath(*path);
}

// ---- several links ----

std::map<std::string, std::optional<std::string>>
KSFileDownloader::downloadFilesWithHrefsToDirAtPathWithTimeoutOnProgressCancel(
    const std::vector<std::string>& hrefs, const std::string& dirPath, double timeout,
    HrefsProgressBlock onProgress, CancelHook cancel) {
    // Held by shared pointer because the canceller handed to the caller may outlive the call. The
    // mutex guards the active list and the results.
    struct Shared {
        std::mutex mutex;
        std::vector<std::shared_ptr<KSFileDownloader>> active;
        std::map<std::string, std::optional<std::string>> result;
        std::shared_ptr<KSProgressCounter> counter;
    };
    auto shared = std::make_shared<Shared>();
    if (!hrefs.empty() && onProgress)
        shared->counter =
            KSProgressCounter::counterWithTotalCountOnProgress(hrefs.size(), std::move(onProgress));
    auto queue = platform::OperationQueue::create("com.kesora.downloadfiles", 4);
    for (const std::string& href : hrefs) {
        queue->addOperationWithBlock([shared, href, dirPath, timeout] {
            auto downloader = downloaderWithURL(href);
            {
                // Listed before the download begins to block this thread, so the canceller can
                // reach it.
                std::lock_guard lock(shared->mutex);
                shared->active.push_back(downloader);
            }
            auto path = downloader->fileDownloadedWithTimeoutOnResponseReceivedData(timeout, {}, {},
                                                                                    nullptr);
            std::optional<std::string> moved;
            // A cancelled download leaves only a part of the file: no result.
            if (path && !downloader->hasCanceled() && !downloader->hasPaused()) {
                // A folder per link keeps two links with the same file name from colliding.
                std::string folder = platform::paths::join(dirPath, KSString::aUUID());
                std::string target =
                    platform::paths::join(folder, KSString::lastPathComponent(*path));
                // The file is on disk already; its new name and folder too
                // before the link counts as downloaded.
                std::string syncTop = KSFileExistingAncestorOfPath(folder);
                if (KSFileMoveItem(*path, target, nullptr)) {
                    // If the new name cannot be synced, the moved file is removed and the link
                    // counts as failed.
                    if (KSFileSyncDirectoryChain(folder, syncTop, nullptr))
                        moved = target;
                    else
                        KSFileRemoveIfExistAtPath(folder);
                }
            }
            // After a move this removes the emptied scratch folder, after a cancel the part that
            // was written.
            downloader->clearFile();
            std::lock_guard lock(shared->mutex);
            std::erase(shared->active, downloader);
            // A link given twice has one entry, that of the download that finished last.
            shared->result[href] = moved;
            // Failed links count as well, so progress reaches the total when each link has run.
            if (shared->counter)
                shared->counter->increase();
        });
    }
    if (cancel) {
        // Weak, so a canceller kept after the call does not keep the queue alive.
        std::weak_ptr<platform::OperationQueue> weakQueue = queue;
        cancel([weakQueue, shared] {
            // Waiting links are cancelled first; otherwise each download stopped below would free
            // a place for the next one.
            if (auto q = weakQueue.lock())
                q->cancelAllOperations();
            std::vector<std::shared_ptr<KSFileDownloader>> active;
            {
                std::lock_guard lock(shared->mutex);
                // Copied so that cancel() is called without the shared mutex, which finishing
                // operations need in order to leave the list.
                active = shared->active;
            }
            for (const auto& downloader : active)
                downloader->cancel();
            return true;
        });
    }
    // Blocks the calling thread until running downloads have ended, cancelled ones included, so no
    // operation still writes to the result copied below.
    queue->waitUntilAllOperationsAreFinished();
    std::lock_guard lock(shared->mutex);
    return shared->result;
}
