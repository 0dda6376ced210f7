/*
 * Lets a test run the import driver from a file path to its posts, with a scripted importer in
 * place of a real one. A test registers a behaviour, runImport() starts the driver and spins the
 * main run loop, and the behaviour fills the results on the import queue. The completion and both
 * notifications are then recorded in one list, whose order tests compare. That list and the
 * console lines share a mutex, and tests read copies of them. The importer must be registered
 * before the import runs, and the registry is reset at teardown.
 */
#pragma once

// A store, a headless host and presenter, a test importer registered for
// the OziExplorer event type ("evt", which has no importer of its own yet),
// and a recorder of what the driver hands back and posts.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "io/import/TRImportFileWithBusyScreen.h"
#include "io/import/TRImporterRegistry.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "store/dao/StoreTestSupport.h"
#include "uikit/host/TRHeadlessAlertPresenter.h"
#include "uikit/host/TRHeadlessOperationHost.h"

namespace tervio::test {

// Tests compare against the text looked up by key, so they hold whatever wording the bundle
// carries.
inline std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// What the test importer does, on the import queue.
struct ImporterCall {
    uint64_t categoryID = 0;
    // The driver's own dictionary: a behaviour reports its results by writing into it.
    platform::Dictionary* results = nullptr;
    // Points at the flag the driver passed in. Tests also compare the address, to show that it is
    // the busy screen's flag.
    const KSQuitFlag* quit = nullptr;
    // Can be empty, so a behaviour checks it before calling.
    KSProgressBlock progress;
    KSError* error = nullptr;
};
using ImporterBehaviour = std::function<bool(ImporterCall& call)>;

// Passes the driver's call on to a function, so each test scripts its importer in a lambda. What
// the function returns is the importer's answer: true for success, false for failure or a
// cancelled run.
class TestImporter : public TRUserItemImportFromFileSupport {
public:
    TestImporter(ImporterBehaviour behaviour, bool progress)
        : behaviour_(std::move(behaviour)), progress_(progress) {}
    bool isSupportedProgress() const override { return progress_; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary&, bool, const KSProgressBlock& onProgress,
        platform::Dictionary* results, const KSQuitFlag* quit, KSError* error) override {
        // Filled by position in the order of the struct's fields, which differs from the parameter
        // order: `results` and `quit` come before the progress block. Reordering the fields means
        // changing this line.
        ImporterCall call{categoryID, results, quit, onProgress, error};
        return behaviour_(call);
    }
    std::optional<platform::Dictionary> fileMetadatas(KSError*) override { return std::nullopt; }

private:
    ImporterBehaviour behaviour_;
    bool progress_;
};

// One event of the driver's outcome, in the order they happened.
struct DriverEvent {
    // Tells which of the fields below count: the completion's fields for Completion, the
    // notification for the two posts. The rest keep empty values.
    enum Kind { Completion, ImportPost, EditPost } kind;
    bool onMainThread = false;
    // Completion.
    std::optional<std::vector<std::shared_ptr<TRItem>>> rootItems;
    KSError error;
    bool cancelled = false;
    // Posts.
    platform::Notification notification;
};

// Base for the driver tests. The host and presenter are shared pointers that a test may replace
// before runImport(), which hands over whatever they hold at that moment.
class ImportDriverTest : public StoreTest {
protected:
    static constexpr uint64_t kCategory = 1;

    void SetUp() override {
        StoreTest::SetUp();
        host_ = std::make_shared<TRHeadlessOperationHost>();
        presenter_ = std::make_shared<TRHeadlessAlertPresenter>();
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name : {TRItemImportNotification, TRItemEditNotification})
            center.addObserver(
                name, nullptr,
                [this](const platform::Notification& n) {
                    // One callback serves both names and tells them apart here. The thread is
                    // noted at delivery, since it cannot be found out later.
                    record({n.name == TRItemImportNotification ? DriverEvent::ImportPost
                                                               : DriverEvent::EditPost,
                            platform::isMainThread(), std::nullopt, KSError(), false, n});
                },
                this);
        platform::setConsoleSink([this](const std::string& line) {
            // The driver works on the import queue as well as the main thread, so lines are added
            // under the lock.
            std::lock_guard lock(mutex_);
            console_.push_back(line);
        });
        KSSetupApplicationEventLog("log/events.log");
    }
    void TearDown() override {
        // The observers capture `this`, so they have to be gone before the fixture is.
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
        // The registry is global; without the reset, the test importer would still answer for
        // "evt" in the next test.
        TRImporterRegistry::resetForTesting();
        StoreTest::TearDown();
    }

    void registerImporter(ImporterBehaviour behaviour, bool progress = false) {
        auto importerClass = std::make_shared<TRImporterClass>();
        importerClass->name = "TestImporter";
        // The factory holds its own copy of the behaviour and hands a copy to each importer.
        // Anything the behaviour captures by reference must live until the import is over.
        importerClass->initWithFilePath = [behaviour, progress](const std::string&) {
            return std::make_shared<TestImporter>(behaviour, progress);
        };
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(TRImporterRegistry::registerImporterClassForDocumentType(
            importerClass, TRDocumentItemTypeOziExplorerEvent));
    }

    // Runs the driver from the main thread and the main run loop until the
    // completion ran, then drains what it queued after.
    void runImport(const std::string& path, const void* sender = nullptr) {
        bool completed = false;
        TRImportFileWithBusyScreen(
            path, kCategory, std::nullopt, host_, presenter_, sender,
            [this, &completed](const std::optional<std::vector<std::shared_ptr<TRItem>>>& roots,
                               const KSError& error, bool cancelled) {
                // Recorded before `completed` is set, so the event is in the list when the wait
                // ends.
                record({DriverEvent::Completion,
                        platform::isMainThread(),
                        roots,
                        error,
                        cancelled,
                        {}});
                completed = true;
            });
        ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return completed; }, 60));
        // The posts are queued behind the completion; without this drain a test would see only the
        // completion.
        platform::RunLoop::drainMain();
    }

    std::string evtFile() {
        // The extension is what selects the test importer. The behaviour is never given the path,
        // so the content does not matter.
        std::string path = testHome() + "/trip.evt";
        std::ofstream(path) << "events\n";
        return path;
    }

    // A new host and presenter and no records: the next case of a table.
    void startAfresh() {
        // The objects are replaced, not cleared, so a pointer or observer set on the old host or
        // presenter has no effect on the next case.
        host_ = std::make_shared<TRHeadlessOperationHost>();
        presenter_ = std::make_shared<TRHeadlessAlertPresenter>();
        std::lock_guard lock(mutex_);
        events_.clear();
        console_.clear();
    }

    std::vector<DriverEvent> events() {
        // The lock covers only the copying, so a test can go through its copy without holding up
        // the recorder.
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> consoleLines() {
        std::lock_guard lock(mutex_);
        return console_;
    }
    // Index of the first console line containing the text at or after `from`.
    std::optional<size_t> consoleLineWith(const std::string& text, size_t from = 0) {
        // Searches one snapshot. A found index can be passed as `from` in a later call to check
        // that one line follows another.
        std::vector<std::string> lines = consoleLines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return i;
        return std::nullopt;
    }

    std::shared_ptr<TRHeadlessOperationHost> host_;
    std::shared_ptr<TRHeadlessAlertPresenter> presenter_;

private:
    void record(DriverEvent event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    // Guards both lists below.
    std::mutex mutex_;
    std::vector<DriverEvent> events_;
    std::vector<std::string> console_;
};

} // namespace tervio::test
