/*
 * Plays the cloud service from a local folder: a process-wide registry under one mutex holds the
 * states set by file URL and weak references to the started queries. Setting a state, starting a
 * download or evicting a document writes the registry, then queues an update on the main queue for
 * the queries still running. gather() walks the folder, merges those states into the files it
 * finds and publishes the list under the query's own mutex.
 */
#include "documents/picker/TRCloudMetadataQuery.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "foundation/text/KSURLExtension.h"
#include "platform/Dispatch.h"

namespace {

struct CloudQueryRegistry {
    std::mutex lock;
    std::map<std::string, TRCloudQueryResult> states;
    // Ordered by control block and not by target, so an entry keeps its place and can still be
    // found after its query has died.
    std::set<std::weak_ptr<TRCloudMetadataQuery>, std::owner_less<>> running;
};

CloudQueryRegistry& cloudQueryRegistry() {
    // Created once and never freed, so it stays usable while other statics are destroyed at exit.
    static CloudQueryRegistry* registry = new CloudQueryRegistry;
    return *registry;
}

std::string cloudQueryFileURL(const std::filesystem::path& path) {
    return KSURL::fileURLWithPath(path.string());
}

} // namespace

TRCloudMetadataQuery::TRCloudMetadataQuery(std::string pathPrefix)
    : pathPrefix_(std::move(pathPrefix)) {}

void TRCloudMetadataQuery::setScriptedState(const std::string& url,
                                            const TRCloudQueryResult& state) {
    {
        // This block must close before postUpdate(), which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> hold(cloudQueryRegistry().lock);
        cloudQueryRegistry().states[url] = state;
    }
    postUpdate();
}

void TRCloudMetadataQuery::clearScriptedStates() {
    std::lock_guard<std::mutex> hold(cloudQueryRegistry().lock);
    cloudQueryRegistry().states.clear();
}

void TRCloudMetadataQuery::postUpdate() {
    std::vector<std::shared_ptr<TRCloudMetadataQuery>> queries;
    {
        std::lock_guard<std::mutex> hold(cloudQueryRegistry().lock);
        for (const auto& weak : cloudQueryRegistry().running)
            if (auto query = weak.lock())
                queries.push_back(query);
    }
    for (const auto& query : queries) {
        // The queued block holds the query weakly, so a pending update does not keep a dropped
        // query alive.
        std::weak_ptr<TRCloudMetadataQuery> weak = query;
        platform::DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock())
                self->update();
        });
    }
}

bool TRCloudMetadataQuery::startDownloadingUbiquitousItemAtURL(const std::string& url,
                                                               KSError* error) {
    std::error_code ec;
    if (!KSURL::isFileURL(url) || !std::filesystem::exists(KSURL::path(url), ec)) {
        if (error)
            *error = KSError::errorWithDomainCodeSimpleMessage(
                std::nullopt, 4, std::string("No such document in the cloud container"));
        return false;
    }
    TRCloudQueryResult state;
    {
        // An existing entry keeps its upload fields; the lock is released before
        // setScriptedState() takes it again.
        std::lock_guard<std::mutex> hold(cloudQueryRegistry().lock);
        auto it = cloudQueryRegistry().states.find(url);
        if (it != cloudQueryRegistry().states.end())
            state = it->second;
    }
    state.item.isDownloading = true;
    state.item.downloadingStatus = TRCloudDownloadingStatus::NotDownloaded;
    state.downloadedPercent = 0;
    setScriptedState(url, state);
    return true;
}

bool TRCloudMetadataQuery::evictUbiquitousItemAtURL(const std::string& url, KSError* error) {
    std::error_code ec;
    if (!KSURL::isFileURL(url) || !std::filesystem::exists(KSURL::path(url), ec)) {
        if (error)
            *error = KSError::errorWithDomainCodeSimpleMessage(
                std::nullopt, 4, std::string("No such document in the cloud container"));
        return false;
    }
    TRCloudQueryResult state;
    // Matches what gather() reports for a file without a state; an existing entry replaces the
    // whole state, this flag included.
    state.item.isUploaded = true;
    {
        std::lock_guard<std::mutex> hold(cloudQueryRegistry().lock);
        auto it = cloudQueryRegistry().states.find(url);
        if (it != cloudQueryRegistry().states.end())
            state = it->second;
    }
    state.item.isDownloading = false;
    state.item.downloadingStatus = TRCloudDownloadingStatus::NotDownloaded;
    // Empty and not 0, which would mean a download that has just begun.
    state.downloadedPercent.reset();
    setScriptedState(url, state);
    return true;
}

// The main-queue blocks read the handlers without a lock, so set them on the main thread before
// start().
void TRCloudMetadataQuery::setHandlers(Handler didFinishGathering, Handler didUpdate) {
    didFinishGathering_ = std::move(didFinishGathering);
    didUpdate_ = std::move(didUpdate);
}

void TRCloudMetadataQuery::start() {
    if (started_)
        return;
    started_ = true;
    {
        std::lock_guard<std::mutex> hold(cloudQueryRegistry().lock);
        // Needs a query owned by a shared_ptr; otherwise the weak pointer is empty and the block
        // below finds nothing to gather.
        cloudQueryRegistry().running.insert(weak_from_this());
    }
    std::weak_ptr<TRCloudMetadataQuery> weak = weak_from_this();
    platform::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        // A stop() made before this block runs cancels both the gathering and its report.
        if (!self || !self->started_)
            return;
        self->gather();
        if (self->didFinishGathering_)
            self->didFinishGathering_();
    });
}

void TRCloudMetadataQuery::stop() {
    started_ = false;
    std::lock_guard<std::mutex> hold(cloudQueryRegistry().lock);
    cloudQueryRegistry().running.erase(weak_from_this());
}

std::vector<TRCloudQueryResult> TRCloudMetadataQuery::results() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return results_;
}

void TRCloudMetadataQuery::gather() {
    namespace fs = std::filesystem;
    std::vector<TRCloudQueryResult> found;
    std::error_code ec;
    // A folder that cannot be opened sets ec, so the loop is skipped and the results become empty.
    fs::recursive_directory_iterator it(pathPrefix_, ec), end;
    std::map<std::string, TRCloudQueryResult> states;
    {
        // Copied so that the registry is not locked during the disk walk.
        std::lock_guard<std::mutex> hold(cloudQueryRegistry().lock);
        states = cloudQueryRegistry().states;
    }
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // Looks at the first character alone: ".cache" is skipped, "a.txt" is kept.
        if (path.filename().string().rfind('.', 0) == 0)
            continue;
        const std::string url = cloudQueryFileURL(path);
        TRCloudQueryResult result;
        auto scripted = states.find(url);
        if (scripted != states.end())
            result = scripted->second;
        // Written after the scripted state is copied in, so the file's real URL and name win over
        // those in the state.
        result.item.url = url;
        result.item.fileSystemName = path.filename().string();
        const bool folder = it->is_directory(ec);
        result.item.contentType = folder ? "public.folder" : "public.data";
        if (!folder)
            result.item.fileSize = it->file_size(ec);
        if (scripted == states.end())
            result.item.isUploaded = true;
        found.push_back(std::move(result));
    }
    // Locked just for the move, so results() does not wait for the disk.
    std::lock_guard<std::mutex> hold(mutex_);
    results_ = std::move(found);
}

void TRCloudMetadataQuery::update() {
    // A change posted while updates are off is dropped, not kept: enableUpdates() does not gather
    // by itself.
    if (!started_ || !updatesEnabled_)
        return;
    gather();
    if (didUpdate_)
        didUpdate_();
}
