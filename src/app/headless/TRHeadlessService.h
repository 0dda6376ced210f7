#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/headless/TRHeadlessOptions.h"
#include "platform/KSError.h"

class TRFileWebShareHTTPServer;
class TRWebShareHTTPServer;

// The program's work without screens: the home folder, the item store and
// the two web shares, started and stopped in order. Every step answers NO
// with a one-line reason for the user.
class TRHeadlessService {
public:
    // Tells the user about a long step (the store's upgrade).
    using NoteBlock = std::function<void(const std::string& line)>;

    TRHeadlessService() = default;
    ~TRHeadlessService();
    TRHeadlessService(const TRHeadlessService&) = delete;
    TRHeadlessService& operator=(const TRHeadlessService&) = delete;

    // The home folder with Documents, Library and tmp; the logs; what the
    // store's upgrade and reads need installed (the version-1 readers, the
    // tiled-map item classes, the graphics set-up). Leftover scratch folders
    // of an earlier run are removed.
    static bool prepareHome(std::string* failure);

    // Opens the item store, making a new one with the fixed categories, and
    // brings an older one (version 1 too) to the current data model. A
    // store that cannot be opened or upgraded is closed again, its file as
    // it was.
    bool openStore(const NoteBlock& note, std::string* failure);

    // The store another part opens (the main screen, with its panels) is
    // closed by stop() as if openStore had opened it.
    void adoptOpenStore() { storeOpen_ = true; }

    // A share that did not start: the ports it tried and the error of the
    // last one.
    struct ShareFailure {
        std::vector<uint16_t> portsTried;
        KSError error;
    };

    // The item share (of the root category), then the file share (of
    // Documents), on the address, each on the first free of its ports.
    // Each is tried whatever became of the other; NO when one did not
    // start, with a line naming each that did not (shareFailures() holds
    // them).
    bool startShares(const TRHeadlessOptions& options, bool isRoot, std::string* failure);
    const std::vector<ShareFailure>& shareFailures() const { return shareFailures_; }

    // The URLs a browser on this machine opens; "" for a share that is not
    // running.
    std::string itemShareURL() const;
    std::string fileShareURL() const;

    // Stops accepting on both shares, cancels a running export or import,
    // waits for its job (`waitSeconds` at most for both shares together),
    // empties the shares' temporary folder, writes the settings, closes the
    // store and removes the scratch folders the jobs left. NO when a job was
    // still running at the limit; the store is then left open (its
    // transaction rolls back when the store is next opened).
    bool stop(double waitSeconds);

private:
    std::string address_;
    bool storeOpen_ = false;
    std::shared_ptr<TRWebShareHTTPServer> itemShare_;
    std::shared_ptr<TRFileWebShareHTTPServer> fileShare_;
    std::vector<ShareFailure> shareFailures_;
};
