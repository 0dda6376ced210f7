#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/document/TRDocumentItem.h"
#include "platform/KSError.h"

// One result of a cloud metadata query with its transfer percentages.
struct TRCloudQueryResult {
    TRCloudMetadataItem item;
    std::optional<double> downloadedPercent;
    std::optional<double> uploadedPercent;
};

// A metadata query over the cloud container's documents whose path begins
// with a prefix: it gathers once, then reports updates, both on the main
// queue. Linux has no cloud service: the query here reads a folder that
// stands for the container, and the transfer states of its documents are
// scripted (all downloaded and uploaded unless a state is set).
class TRCloudMetadataQuery : public std::enable_shared_from_this<TRCloudMetadataQuery> {
public:
    using Handler = std::function<void()>;

    explicit TRCloudMetadataQuery(std::string pathPrefix);
    virtual ~TRCloudMetadataQuery() = default;

    // The states of documents by their file URL, as the cloud would report
    // them; every running query hears of a change.
    static void setScriptedState(const std::string& url, const TRCloudQueryResult& state);
    static void clearScriptedStates();
    // Tells every running query that the container changed.
    static void postUpdate();
    // Starts the download of a document of the container: here it is
    // scripted as downloading from 0 %; false (with the error) when there is
    // no such document.
    static bool startDownloadingUbiquitousItemAtURL(const std::string& url, KSError* error);
    // Drops the local copy of a document of the container: here it is
    // scripted as not downloaded (its upload state kept); false (with the
    // error) when there is no such document.
    static bool evictUbiquitousItemAtURL(const std::string& url, KSError* error);

    const std::string& pathPrefix() const { return pathPrefix_; }
    void setHandlers(Handler didFinishGathering, Handler didUpdate);
    void start();
    void stop();
    void enableUpdates() { updatesEnabled_ = true; }
    void disableUpdates() { updatesEnabled_ = false; }
    bool isStarted() const { return started_; }
    std::vector<TRCloudQueryResult> results() const;

private:
    void gather();
    void update();

    std::string pathPrefix_;
    Handler didFinishGathering_;
    Handler didUpdate_;
    bool started_ = false;
    bool updatesEnabled_ = true;
    mutable std::mutex mutex_;
    std::vector<TRCloudQueryResult> results_;
};
