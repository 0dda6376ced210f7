#include "app/headless/TRHeadlessService.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/log/KSFileLog.h"
#include "io/upgrade/TRVersion1UpdateReaders.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "settings/backup/TRRestoreSwap.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/setup/KSUIKitGraphics.h"
#include "webshare/actions/TRWebShareAction.h"
#include "webshare/file/TRFileWebShareHTTPServer.h"
#include "webshare/server/TRWebShareHTTPServer.h"

namespace {

// The category the item share starts from: the root of the user's items.
constexpr uint64_t kHeadlessRootCategoryID = 1;

std::string headlessPortList(const std::vector<uint16_t>& ports) {
    std::string list;
    for (uint16_t port : ports)
        list +=
            (list.empty() ? "" : ", ") +
            (port == 0 ? std::string("any free one") : KSFormat("%u", static_cast<unsigned>(port)));
    return list;
}

// A folder the program writes into, made when missing and tried with a
// file of its own: a read-only home is said at the start, naming the folder
// and the cause, not at the first change.
bool headlessFolderIsWritable(const std::string& folder, std::string* failure) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        *failure = KSFormat("cannot make the folder %@: %@", folder, ec.message());
        return false;
    }
    std::string probe = platform::paths::join(folder, ".write-test-XXXXXX");
    int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        *failure = KSFormat("the folder %@ cannot be written: %s", folder, std::strerror(errno));
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string headlessErrorText(const KSError& error) {
    return error ? error.localizedDescription() : std::string("unknown error");
}

} // namespace

TRHeadlessService::~TRHeadlessService() = default;

bool TRHeadlessService::prepareHome(std::string* failure) {
    std::string home = platform::paths::home();
    for (const std::string& folder : {home, platform::paths::documents(),
                                      platform::paths::library(), platform::paths::temporary()}) {
        std::string reason;
        if (!headlessFolderIsWritable(folder, &reason)) {
            *failure = KSFormat("%@ (the home folder %@)", reason, home);
            return false;
        }
    }
    KSSetupApplicationEventLog("log/common.log");
    KSSetupApplicationErrorLog("log/errors.log");
    KSFileRemoveLeftoverTemporarySubDiretories();
    KSUIKitSetUpGraphics();
    TRInstallVersion1UpdateReaders();
    TRMapRegisterTiledMapItemClasses();
    return true;
}

bool TRHeadlessService::openStore(const NoteBlock& note, std::string* failure) {
    std::string path = TRUserDataDAO::databaseFilePath();
    // As at the program's start: a restore a kill interrupted is finished
    // (or its staged copy thrown away) before the store opens the data
    // folder, which would otherwise make an empty one where it is missing.
    TRRestoreSwap::completeInterruptedRestore();
    KSError error;
    if (!TRUserDataDAO::buildSharedDAO(&error)) {
        // A damaged file stays the shared store (for a repair screen); the
        // program has none, so it lets it go.
        TRUserDataDAO::destorySharedDAO();
        *failure = KSFormat("cannot open the item database %@: %@", path, headlessErrorText(error));
        return false;
    }
    storeOpen_ = true;
    auto dao = TRUserDataDAO::sharedDAO();
    // Nothing else reads the store yet; the lock is what every use of its
    // connection holds.
    dao->lockForAccess();
    bool upgraded = true;
    if (dao->needVersionUpdate()) {
        note(KSFormat("Upgrading the item database %@ (data model %@)", path,
                      dao->currentVersion()));
        upgraded = dao->versionUpdateWithTransactionOnProgressAlertBlock(
            {},
            [&note](const std::string& title, const std::string& message) {
                note(KSFormat("%@: %@", title, message));
            },
            &error);
    }
    dao->unlockForAccess();
    if (!upgraded) {
        dao.reset();
        TRUserDataDAO::destorySharedDAO();
        storeOpen_ = false;
        *failure =
            KSFormat("cannot upgrade the item database %@: %@", path, headlessErrorText(error));
        return false;
    }
    return true;
}

bool TRHeadlessService::startShares(const TRHeadlessOptions& options, bool isRoot,
                                    std::string* failure) {
    address_ = options.address;
    shareFailures_.clear();
    std::string reasons;
    auto note = [&](const char* share, const std::vector<uint16_t>& ports, const KSError& error) {
        shareFailures_.push_back({ports, error});
        reasons +=
            KSFormat("%@cannot start the %@ share on %@, port %@: %@", reasons.empty() ? "" : "; ",
                     share, options.address, headlessPortList(ports), headlessErrorText(error));
    };
    std::vector<uint16_t> itemPorts = TRHeadlessPortsToTry(options.itemPort, isRoot);
    KSError error;
    itemShare_ = TRWebShareHTTPServer::serverStartedWithCategoryIDInterfacePorts(
        kHeadlessRootCategoryID, options.address, itemPorts, &error);
    if (!itemShare_)
        note("item", itemPorts, error);
    std::vector<uint16_t> filePorts = TRHeadlessPortsToTry(options.filePort, isRoot);
    error = KSError();
    fileShare_ = TRFileWebShareHTTPServer::serverStartedWithInterfacePorts(options.address,
                                                                           filePorts, &error);
    if (!fileShare_)
        note("file", filePorts, error);
    if (reasons.empty())
        return true;
    *failure = reasons;
    return false;
}

std::string TRHeadlessService::itemShareURL() const {
    return itemShare_ ? TRHeadlessShareURL(address_, itemShare_->listeningPort()) : "";
}

std::string TRHeadlessService::fileShareURL() const {
    return fileShare_ ? TRHeadlessShareURL(address_, fileShare_->listeningPort()) : "";
}

bool TRHeadlessService::stop(double waitSeconds) {
    // Neither share takes new work while the other winds down: they share
    // the temporary folder.
    // Both running jobs are told to end before either is waited for.
    for (TRWebShareServer* share : {static_cast<TRWebShareServer*>(itemShare_.get()),
                                    static_cast<TRWebShareServer*>(fileShare_.get())}) {
        if (!share)
            continue;
        share->stop();
        if (auto action = share->currentExclusiveAction())
            action->cancel();
    }
    double deadline = platform::monotonicSeconds() + waitSeconds;
    auto remaining = [deadline] { return std::max(0.0, deadline - platform::monotonicSeconds()); };
    bool jobsEnded = true;
    if (itemShare_)
        jobsEnded &= itemShare_->stopSharingWaitingForJob(remaining());
    if (fileShare_)
        jobsEnded &= fileShare_->stopSharingWaitingForJob(remaining());
    // What the jobs posted to the main queue (the did-import notification)
    // runs before the store goes.
    if (platform::isMainThread())
        platform::RunLoop::drainMain();
    TRSettingsDAO::sharedDAO().synchronize();
    if (!jobsEnded)
        return false;
    if (storeOpen_) {
        TRUserDataDAO::destorySharedDAO();
        storeOpen_ = false;
    }
    itemShare_.reset();
    fileShare_.reset();
    // Scratch folders the jobs left (an import's work folder) belong to
    // nothing once they have ended.
    KSFileRemoveLeftoverTemporarySubDiretories();
    return true;
}
